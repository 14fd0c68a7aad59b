"""Loader: the form that creates the first frame and opens it in a tab section."""

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.helper import window_frames
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW
from zorvex.helper.view_kit import Loader, TabSection
from zorvex.widgets import Button, Text

NUMBERS_CODE = "import pandas as pd\n" + DF_NEW + " = pd.DataFrame({'n': [1, 2]})"


class NumbersLoader(Loader):
    code = NUMBERS_CODE

    def render(self, *args, **kwargs):
        self.set_title("Numbers")
        self.set_content(self.new_df_name_group, self.spacer, self.execute_button)

    def get_code(self):
        return self.code


@pytest.fixture
def namespace():
    return {"given": True}


@pytest.fixture
def parent():
    return widgets.VBox()


@pytest.fixture
def loader(namespace, parent):
    return NumbersLoader(symbols=namespace, parent_outlet=parent)


def test_form_after_construction(loader, namespace, parent):
    assert Loader.new_df_name_placeholder == "data"
    assert loader.symbols is namespace
    assert loader._parent_outlet is parent
    assert loader.frame_keeper is None
    name = loader.new_df_name_input
    assert isinstance(name, Text)
    assert name.value == "data" and name.description == "Dataframe name"
    assert "zorvex-width-lg" in name._input._dom_classes
    assert list(loader.new_df_name_group.children) == [loader.spacer, name]
    assert isinstance(loader.execute_button, Button)
    assert loader.execute_button.description == "Execute"
    assert "zorvex-button-primary" in loader.execute_button._dom_classes
    assert list(vars(loader)) == [
        "frame_keeper", "kwargs", "spacer", "_did_render_callbacks", "parent_tabs", "_df_is_outdated",
        "symbols", "_parent_outlet", "new_df_name_input", "new_df_name_group", "execute_button"]


def test_a_subclass_proposes_its_own_name(namespace, parent):
    class SalesLoader(NumbersLoader):
        new_df_name_placeholder = "sales"

    assert SalesLoader(symbols=namespace, parent_outlet=parent).new_df_name_input.value == "sales"


def test_positional_arguments_are_refused():
    with pytest.raises(ValueError, match=r"^NumbersLoader only accepts keyword arguments, e.g. NumbersLoader\(df=df\)$"):
        NumbersLoader({})


def test_keeper_keywords_do_not_give_a_loader_a_keeper(keeper, frame, namespace, parent):
    assert NumbersLoader(frame_keeper=keeper, symbols=namespace, parent_outlet=parent).frame_keeper is None
    assert NumbersLoader(df=frame, symbols=namespace, parent_outlet=parent).frame_keeper is None


def test_defaults_are_fresh_per_loader(user_ns):
    # every loader gets a box of its own and the user's namespace, never a dict or box shared by
    # every loader made without them
    first, second = NumbersLoader(), NumbersLoader()
    assert first._parent_outlet is not second._parent_outlet
    assert isinstance(first._parent_outlet, widgets.VBox)
    assert first.symbols is user_ns and second.symbols is user_ns


def test_a_run_opens_a_section_with_the_loader_and_the_data_grid(loader, namespace, parent, sync, events):
    from zorvex.frame_keeper import FrameKeeper
    from zorvex.wrangler import Wrangler

    assert loader.execute() is None
    keeper = loader.frame_keeper
    assert isinstance(keeper, FrameKeeper)
    assert_frame_equal(keeper.get_current_df(), pd.DataFrame({"n": [1, 2]}))
    assert keeper.symbols is namespace
    assert keeper.get_current_df_name() == "data"
    assert keeper._setup_code == "import pandas as pd\ndata = pd.DataFrame({'n': [1, 2]})\n"
    assert namespace["data"] is keeper._original_df

    (section,) = parent.children
    assert isinstance(section, TabSection) and section.frame_keeper is keeper
    first, second = section.tab_windows
    assert loader.outlet is first
    assert isinstance(keeper.wrangler, Wrangler) and keeper.wrangler.outlet is second
    assert keeper.wrangler.parent_tabs is section
    assert first.tab.closable is False and second.tab.closable is False


def test_a_name_with_blanks_and_indented_code(loader, namespace, sync, events):
    loader.code = "\n    import pandas as pd\n    " + DF_NEW + " = pd.DataFrame({'x': [1]})\n"
    loader.new_df_name_input.value = "  sales  "
    assert loader.get_final_code() == "\nimport pandas as pd\nsales = pd.DataFrame({'x': [1]})\n"
    loader.execute()
    assert loader.frame_keeper.get_current_df_name() == "sales"
    assert "sales" in namespace


@pytest.mark.parametrize("name, shown_name", [
    ("my data", "my data"),
    ("", ""),
    ("2nd", "2nd"),
    ("import", "import"),
    ("x];__import__('os')#", "x];__import__(&#x27;os&#x27;)#"),
    ("ran[0]", "ran[0]"),  # valid as an assignment target: unchecked, the code would run
])
def test_the_name_is_checked_before_any_code_runs(loader, namespace, parent, sync, invalid_name_message,
                                                  name, shown_name):
    loader.code = "ran.append(1)\n" + DF_NEW + " = 1"
    namespace["ran"] = []
    loader.new_df_name_input.value = name
    with pytest.raises(ZorvexError) as info:
        loader.execute()
    assert str(info.value) == invalid_name_message(shown_name)
    assert namespace["ran"] == []
    assert loader.frame_keeper is None and parent.children == ()


def test_names_python_rewrites_or_that_hide_something_never_reach_the_namespace(loader, namespace, parent, sync,
                                                                               events, refused_name):
    name, reason = refused_name
    # the fullwidth "ｄｆ" would be run as "df": the user's df must not be overwritten
    users_df = pd.DataFrame({"mine": [1]})
    namespace.update(df=users_df, ran=[])
    loader.code = "ran.append(1)\nimport pandas as pd\n" + DF_NEW + " = pd.DataFrame({'n': [1, 2]})"
    before = dict(namespace)
    loader.new_df_name_input.value = name
    with pytest.raises(ZorvexError) as info:
        loader.execute()
    message = str(info.value)
    assert reason in message and "Please" in message
    assert namespace.keys() == before.keys() and all(namespace[k] is v for k, v in before.items())
    assert namespace["ran"] == [] and namespace["df"] is users_df
    assert loader.frame_keeper is None and parent.children == ()


def test_name_check_message(loader, invalid_name_message):
    loader.new_df_name_input.value = "a b"
    with pytest.raises(ZorvexError) as info:
        loader._if_new_df_name_is_invalid_raise_error()
    assert str(info.value) == invalid_name_message("a b")
    loader.new_df_name_input.value = "ab"
    assert loader._if_new_df_name_is_invalid_raise_error() is None


def test_running_twice_keeps_one_section_and_carries_the_initial_user_code(loader, parent, sync, events):
    loader.execute()
    first_keeper = loader.frame_keeper
    first_keeper.set_initial_user_code("df = load()")
    loader.execute()
    assert loader.frame_keeper is not first_keeper
    assert loader.frame_keeper.get_initial_user_code() == "df = load()"
    (section,) = parent.children
    assert section.frame_keeper is loader.frame_keeper


def test_a_failing_run_leaves_the_previous_one_in_place(loader, parent, sync, events):
    loader.execute()
    keeper, section = loader.frame_keeper, parent.children[0]
    loader.code = "raise OSError('file missing')"
    with pytest.raises(OSError, match="file missing"):
        loader.execute()
    assert loader.frame_keeper is keeper and parent.children == (section,)


def test_get_code_of_the_base_is_not_implemented(namespace, parent, sync):
    class Bare(Loader):
        def render(self):
            pass

    with pytest.raises(NotImplementedError):
        Bare(symbols=namespace, parent_outlet=parent).execute()


def test_a_loader_without_render_cannot_be_shown(namespace, parent):
    with pytest.raises(NotImplementedError):
        Loader(symbols=namespace, parent_outlet=parent).render_in(window_frames.Window())


def test_enter_and_the_button_run_the_loader(namespace, sync, events):
    for trigger in [lambda l: l.new_df_name_input._input._handle_custom_msg({"type": "on_press_enter"}, []),
                    lambda l: l.execute_button.click()]:
        loader = NumbersLoader(symbols=namespace, parent_outlet=widgets.VBox())
        trigger(loader)
        assert loader.frame_keeper is not None


def test_the_button_calls_execute_without_arguments(loader, monkeypatch):
    seen = []
    monkeypatch.setattr(loader, "execute", lambda *args, **kwargs: seen.append((args, kwargs)))
    loader.execute_button.click()
    assert seen == [((), {})]


def test_execute_chooses_the_path_at_each_call(loader, monkeypatch):
    seen = []
    loader._execute_internal = lambda *a, **k: seen.append(("direct", a, k))
    loader._execute_asynchronously_and_with_error_catching = lambda *a, **k: seen.append(("decorated", a, k))
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    loader.execute("x")
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    loader.execute(k=1)
    assert seen == [("direct", ("x",), {}), ("decorated", (), {"k": 1})]


def test_an_error_on_the_decorated_path_is_shown(loader, monkeypatch, events):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    window = window_frames.Window()
    loader.render_in(window)
    loader.new_df_name_input.value = "bad name"
    assert loader.execute() is None
    assert "is invalid because" in window.get_error().value


@pytest.mark.parametrize("hook", ["_ipython_display_", "_notebook_display_"])
def test_displaying_a_loader_builds_its_own_window(loader, user_ns, displayed, events, sync, hook):
    getattr(loader, hook)("ignored")
    assert loader.symbols is user_ns
    window = loader._parent_outlet
    assert isinstance(window, window_frames.WindowWithLoaderAndErrorModal)
    assert displayed == [window]
    assert loader.outlet is window and window.does_display(loader) and window.is_visible()
    loader.execute()
    (section,) = window.children
    assert isinstance(section, TabSection)
    assert "data" in user_ns
