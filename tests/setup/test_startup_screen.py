"""The start window: the package wrapper, its window of loader buttons, and the CSV and Excel
loaders that replace the window by the tab section of a new frame keeper."""

import sys
import types

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

import zorvex
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection, Window, WindowWithLoaderAndErrorModal, window_frames
from zorvex.helper.error import ZorvexError
from zorvex.plugins import LoaderPlugin, forget_plugin
from zorvex.setup import startup_screen, user_names
from zorvex.setup.startup_screen import (Overview, ReadCSV, ReadExcel, ZorvexModuleWindow,
                                         ZorvexModuleWrapper, setup_startup_screen)
from zorvex.views.source_loader import CSVLoader, CSVOptions, ExcelLoader, ExcelOptions
from zorvex.widgets import Button
from zorvex.wrangler import Wrangler

GREY = "<p style='color:#808080'>{}</p>"


def make_module(name="fake_package"):
    module = types.ModuleType(name, "A package for the tests.")
    module.__file__ = f"/somewhere/{name}/__init__.py"
    module.__version__ = "9.9"
    module.answer = 42
    return module


@pytest.fixture
def shown(monkeypatch):
    """What the start screen module displays."""
    objects = []
    monkeypatch.setattr(startup_screen, "display", lambda *o, **k: objects.extend(o))
    return objects


@pytest.fixture
def no_plugins(monkeypatch):
    class NoPlugins:
        @staticmethod
        def get_plugins():
            return []

    monkeypatch.setattr(startup_screen, "LoaderPlugin", NoPlugins)


@pytest.fixture(autouse=True)
def fresh_errors():
    window_frames.clear_caught_exceptions()
    yield
    window_frames.clear_caught_exceptions()


def start_content(window):
    """The start content's widgets: the button column, the spacer, the two grey lines."""
    [content] = window.main_window.content_outlet.children
    return content.children


def buttons(window):
    return list(start_content(window)[0].children)


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


def open_csv_loader(window):
    click(buttons(window)[0])
    [view] = window.modal_outlet.get_views()
    return view


# ---------------------------------------------------------------- the wrapper


def test_the_wrapper_is_a_snapshot_of_the_module():
    module = make_module()
    wrapper = ZorvexModuleWrapper(module)
    assert wrapper.__original_module__ is module
    assert wrapper.__user_names__ == {}
    for name in dir(module):
        assert getattr(wrapper, name) is getattr(module, name), name
    assert wrapper.__name__ == "fake_package" and wrapper.__doc__ == "A package for the tests."
    module.added_later = 1
    module.answer = 43
    assert not hasattr(wrapper, "added_later") and wrapper.answer == 42
    wrapper.only_on_wrapper = 2
    assert not hasattr(module, "only_on_wrapper")
    assert not hasattr(wrapper, "anything_else")  # no attribute fallback


def test_setup_startup_screen_swaps_the_module_table_entry():
    module = make_module("zvx_test_swapped_module")
    sys.modules[module.__name__] = module
    try:
        assert setup_startup_screen(module.__name__) is None
        wrapper = sys.modules[module.__name__]
        assert isinstance(wrapper, ZorvexModuleWrapper) and wrapper.__original_module__ is module
    finally:
        del sys.modules[module.__name__]
    with pytest.raises(KeyError):
        setup_startup_screen("zvx_test_no_such_module")
    assert "zvx_test_no_such_module" not in sys.modules


def test_displaying_the_wrapper_refreshes_the_namespace_and_shows_a_window(user_ns, shown, no_plugins):
    wrapper = ZorvexModuleWrapper(make_module())
    assert wrapper._ipython_display_("ignored", include=None) is None
    assert wrapper.__user_names__ is user_ns
    [window] = shown
    assert isinstance(window, ZorvexModuleWindow)
    # IPython finds the hook: the display formatter hands the object to it and shows nothing else.
    from IPython.core.formatters import DisplayFormatter

    assert DisplayFormatter().format(wrapper) == ({}, {})
    assert len(shown) == 2 and shown[1] is not window


def test_the_package_object_shows_the_start_window(user_ns, shown):
    zorvex._ipython_display_()
    [window] = shown
    version, module_text = start_content(window)[2:]
    assert version.value == GREY.format("zorvex version " + zorvex.__version__)
    assert module_text.value == GREY.format(
        "&lt;module 'zorvex' from '" + zorvex.__original_module__.__file__ + "'&gt;")


# ---------------------------------------------------------------- the window


def test_window_layout(no_plugins):
    window = ZorvexModuleWindow(ZorvexModuleWrapper(make_module()))
    assert "zorvex-ui" in window._dom_classes
    assert list(window.children) == [window.main_window, window.modal_outlet]
    assert type(window.main_window) is Window and not window.main_window.show_header
    assert "zorvex-window-without-border" in window.main_window._dom_classes
    assert isinstance(window.modal_outlet, WindowWithLoaderAndErrorModal) and window.modal_outlet.show_header
    assert window.main_window.is_visible() and not window.modal_outlet.is_visible()
    [overview] = window.main_window.get_views()
    assert isinstance(overview, Overview)
    assert overview._module_outlet is window and overview.modal_outlet is window.modal_outlet


def test_start_content_without_plugins(no_plugins):
    window = ZorvexModuleWindow(ZorvexModuleWrapper(make_module()))
    column, spacer, version, module_text = start_content(window)
    assert [(b.description, type(b)) for b in column.children] == [("Read CSV file", Button),
                                                                   ("Read Excel file", Button)]
    assert "zorvex-button-primary" in column.children[0]._dom_classes
    assert "zorvex-button-secondary" in column.children[1]._dom_classes
    assert "zorvex-vspace-xxl" in spacer._dom_classes
    # The version of the package as imported by the start screen module, not of the wrapped module.
    assert version.value == GREY.format("zorvex version " + zorvex.__version__)
    assert module_text.value == GREY.format("&lt;module 'fake_package' from '/somewhere/fake_package/__init__.py'&gt;")


def test_module_text_is_escaped():
    module = make_module()
    module.__file__ = "/a&b/<x>/__init__.py"
    overview = Overview(ZorvexModuleWrapper(module), types.SimpleNamespace(modal_outlet=None))
    assert overview._grey_html(7).value == GREY.format("7")
    window = ZorvexModuleWindow(ZorvexModuleWrapper(module))
    assert start_content(window)[3].value == GREY.format(
        "&lt;module 'fake_package' from '/a&amp;b/&lt;x&gt;/__init__.py'&gt;")


@pytest.fixture
def loader_plugins():
    class Meta(type):
        @property
        def name(cls):
            raise RuntimeError("no name")

    class FirstLoader(LoaderPlugin):
        name = "First loader"

        def get_code(self):
            return "import pandas as pd\nDF_NEW = pd.DataFrame({'a': [1]})"

    class NamelessLoader(LoaderPlugin, metaclass=Meta):
        pass

    class NumberNamedLoader(LoaderPlugin):
        name = 5

    class SecondLoader(FirstLoader):
        name = "Second loader"

    classes = [FirstLoader, NamelessLoader, NumberNamedLoader, SecondLoader]
    yield classes
    for cls in classes:
        forget_plugin(cls)


def test_plugin_buttons_follow_the_built_in_ones(loader_plugins):
    first, _, _, second = loader_plugins
    window = ZorvexModuleWindow(ZorvexModuleWrapper(make_module()))
    labels = [b.description for b in buttons(window)]
    assert labels[:2] == ["Read CSV file", "Read Excel file"]
    # Plugins whose name cannot be read or shown are left out; the others keep their order.
    assert labels[-2:] == ["First loader", "Second loader"]
    assert labels.count("First loader") == 1 and "5" not in labels
    assert all("zorvex-button-secondary" in b._dom_classes for b in buttons(window)[1:])
    [overview] = window.main_window.get_views()
    entries = overview._get_plugins()
    assert entries[0] == {"name": "Read CSV file", "loader": ReadCSV, "style": "primary"}
    assert list(entries[0]) == ["name", "loader", "style"]
    assert entries[-1] == {"name": "Second loader", "loader": second, "style": "secondary"}
    assert entries[-2]["loader"] is first


def test_a_plugin_button_opens_its_loader(loader_plugins, user_ns, shown):
    zorvex._ipython_display_()
    [window] = shown
    click(buttons(window)[-1])
    [view] = window.modal_outlet.get_views()
    assert type(view) is loader_plugins[3]
    assert view.symbols is user_ns and view._parent_outlet is window


# ---------------------------------------------------------------- opening and closing loaders


def test_a_button_opens_the_loader_in_the_modal_outlet(user_ns, shown, no_plugins):
    ZorvexModuleWrapper(make_module())._ipython_display_()
    [window] = shown
    before = start_content(window)
    view = open_csv_loader(window)
    assert isinstance(view, ReadCSV)
    assert view.symbols is user_ns and view._parent_outlet is window and view.outlet is window.modal_outlet
    assert window.modal_outlet.is_visible() and not window.main_window.is_visible()
    window.modal_outlet.hide()  # the modal's close control
    assert window.main_window.is_visible() and start_content(window) == before
    second = open_csv_loader(window)
    assert second is not view
    click(buttons(window)[1])
    assert isinstance(window.modal_outlet.get_views()[0], ReadExcel)


def test_an_older_window_uses_the_namespace_of_the_latest_display(shown, no_plugins):
    wrapper = ZorvexModuleWrapper(make_module())
    first_names, second_names = {"a": 1}, {"b": 2}
    user_names.set_user_names(first_names)
    try:
        wrapper._ipython_display_()
        user_names.set_user_names(second_names)
        wrapper._ipython_display_()
    finally:
        user_names.set_user_names(None)
    older, newer = shown
    assert older is not newer
    assert open_csv_loader(older).symbols is second_names
    assert open_csv_loader(newer).symbols is second_names


# ---------------------------------------------------------------- ReadCSV and ReadExcel


@pytest.mark.parametrize("cls, form_class, options_class, attribute, callback, title", [
    (ReadCSV, CSVLoader, CSVOptions, "csv_loader", "open_csv", "Read CSV"),
    (ReadExcel, ExcelLoader, ExcelOptions, "excel_loader", "open_excel", "Read Excel"),
])
def test_loader_views_make_their_form_once(cls, form_class, options_class, attribute, callback, title):
    symbols, parent = {}, widgets.VBox()
    view = cls(symbols, parent, parent_tabs="tabs")
    form = getattr(view, attribute)
    assert type(form) is form_class and type(form.options) is options_class
    assert form.on_open_file == getattr(view, callback)
    assert view.symbols is symbols and view._parent_outlet is parent and view.frame_keeper is None
    assert view.parent_tabs == "tabs"
    outlet = Window()
    view.render_in(outlet)
    assert outlet._top().title == title
    [box] = outlet.content_outlet.children
    assert list(box.children) == [form] and "zorvex-min-height-for-tab-viewables" in box._dom_classes
    assert cls(symbols=symbols, parent_outlet=parent).__class__ is cls


@pytest.fixture
def keeper_calls(monkeypatch):
    """The arguments each new frame keeper gets (the keepers are real)."""
    calls = []

    def recording_keeper(*args, **kwargs):
        calls.append((args, kwargs))
        return FrameKeeper(*args, **kwargs)

    monkeypatch.setattr(startup_screen, "FrameKeeper", recording_keeper)
    return calls


@pytest.fixture
def csv_file(tmp_path):
    path = tmp_path / "sales.csv"
    pd.DataFrame({"region": ["North", "South"], "amount": [1.5, 2.0]}).to_csv(path, index=False)
    return path


def test_reading_a_csv_file_opens_the_tab_section(user_ns, shown, no_plugins, keeper_calls, csv_file):
    ZorvexModuleWrapper(make_module())._ipython_display_()
    [window] = shown
    view = open_csv_loader(window)
    view.csv_loader.test_open(csv_file, df_name="sales")
    assert window_frames.caught_exceptions == []

    setup_code = "import pandas as pd\nsales = pd.read_csv(" + repr(str(csv_file)) + ")\n"
    [(args, kwargs)] = keeper_calls
    assert_frame_equal(args[0], pd.read_csv(csv_file))
    assert args[1] is user_ns
    assert kwargs == {"setup_code": setup_code, "df_name": "sales", "initial_user_code": None}
    keeper = view.frame_keeper
    assert keeper.get_initial_user_code() == ""

    [section] = window.children
    assert isinstance(section, TabSection) and section.frame_keeper is keeper
    loader_tab, grid_tab = section.tab_windows
    assert loader_tab.view is view and view.outlet is loader_tab
    assert isinstance(grid_tab.view, Wrangler) and grid_tab.view.frame_keeper is keeper
    assert grid_tab.view.parent_tabs is section
    assert [w.tab.closable for w in section.tab_windows] == [False, False]
    assert loader_tab.tab.title == "Read CSV"
    # The form is the same widget in its tab as it was in the modal outlet.
    assert list(loader_tab.outlet.children[0].children) == [view.csv_loader]
    # The frame is in the user's namespace under its name, as after running the code.
    assert_frame_equal(user_ns["sales"], pd.read_csv(csv_file))
    assert user_ns["existing"] == 1


def test_a_second_read_carries_the_initial_user_code_over(keeper_calls, csv_file):
    parent = widgets.VBox()
    view = ReadCSV({}, parent)
    view.render_in(WindowWithLoaderAndErrorModal())
    view.csv_loader.test_open(csv_file, df_name="first")
    first_keeper, [first_section] = view.frame_keeper, parent.children
    first_keeper.set_initial_user_code("df = load()")
    view.csv_loader.test_open(csv_file, df_name="second")
    assert [kwargs["initial_user_code"] for _, kwargs in keeper_calls] == [None, "df = load()"]
    assert view.frame_keeper is not first_keeper
    [section] = parent.children
    assert section is not first_section and section.tab_windows[0].view is view
    assert window_frames.caught_exceptions == []


def test_a_failed_read_changes_nothing_and_shows_the_error(keeper_calls, tmp_path):
    parent = widgets.VBox([widgets.HTML("before")])
    children = parent.children
    symbols = {}
    view = ReadCSV(symbols, parent)
    outlet = WindowWithLoaderAndErrorModal()
    view.render_in(outlet)
    view.csv_loader.test_open(tmp_path / "missing.csv")
    [error] = window_frames.caught_exceptions
    assert isinstance(error, FileNotFoundError)
    assert outlet.get_error() is not None
    assert view.frame_keeper is None and keeper_calls == [] and parent.children == children
    assert view.outlet is outlet and "df" not in symbols


@pytest.mark.parametrize("name", ["class", "my df", "1x", "pd", "len", "ｄｆ", "", None])
def test_an_invalid_name_stops_the_read_before_any_code_runs(keeper_calls, name):
    symbols = {}
    view = ReadCSV(symbols, widgets.VBox())
    view.render_in(WindowWithLoaderAndErrorModal())
    view.open_csv(name, "__import__('os').environ.setdefault('ZVX_TEST_RAN', '1')")
    [error] = window_frames.caught_exceptions
    assert isinstance(error, ZorvexError)
    assert error.message.startswith("The name of the new dataframe")
    assert symbols == {} and keeper_calls == [] and "ZVX_TEST_RAN" not in __import__("os").environ


def test_reading_an_excel_sheet(tmp_path, keeper_calls):
    path = tmp_path / "book.xlsx"
    with pd.ExcelWriter(path) as writer:
        pd.DataFrame({"a": [1]}).to_excel(writer, sheet_name="First", index=False)
        pd.DataFrame({"b": ["x", "y"]}).to_excel(writer, sheet_name="Second", index=False)
    symbols, parent = {}, widgets.VBox()
    view = ReadExcel(symbols, parent)
    view.render_in(WindowWithLoaderAndErrorModal())
    view.excel_loader.test_open(path, df_name="book", sheet="Second")
    assert window_frames.caught_exceptions == []
    assert keeper_calls[0][1]["setup_code"] == (
        "import pandas as pd\nbook = pd.read_excel(" + repr(str(path)) + ", sheet_name='Second')\n")
    assert_frame_equal(symbols["book"], pd.DataFrame({"b": ["x", "y"]}))
    assert parent.children[0].tab_windows[0].tab.title == "Read Excel"
