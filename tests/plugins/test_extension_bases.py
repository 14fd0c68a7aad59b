"""Tests of the plugin classes: a plugin written in Python renders, previews, executes through a
frame keeper, appears in the history, undoes and redoes, and reaches the live code export."""

import ipywidgets as widgets
import pandas as pd
import pytest

import zorvex.plugins as plugins
from zorvex import _environment as env
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Loader, TabSection, TabViewable, Transformation, Window, window_frames
from zorvex.plugins import DF_NEW, DF_OLD, LoaderPlugin, TransformationPlugin, ViewPlugin
from zorvex.plugins import _extension_bases
from zorvex.wrangler import Wrangler


@pytest.fixture(autouse=True)
def forget_test_plugins():
    before = set(plugins.get_plugins())
    window_frames.clear_caught_exceptions()
    yield
    for cls in set(plugins.get_plugins()) - before:
        plugins.forget_plugin(cls)
    window_frames.clear_caught_exceptions()


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1.0, None, 3.0], "b": ["x", "y", "z"]})


@pytest.fixture
def symbols(df):
    return {"df": df}


@pytest.fixture
def keeper(df, symbols):
    return FrameKeeper(df, symbols=symbols, df_name="df")


@pytest.fixture
def dropna_class():
    class DropMissing(TransformationPlugin):
        name = "Drop missing rows"
        description = "Drops rows with missing values"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.dropna()"

    return DropMissing


class Host:
    """A window that shows one view, as the data grid's side window does."""

    def __init__(self, view):
        self.window = Window()
        view.render_in(self.window)

    @property
    def content(self):
        return self.window.content_outlet.children[0]


# --- the classes -----------------------------------------------------------------------------------

def test_module_defines_the_three_bases_in_order_over_the_framework():
    names = [name for name in vars(_extension_bases) if name.endswith("Plugin")]
    assert names == ["TransformationPlugin", "LoaderPlugin", "ViewPlugin"]
    assert TransformationPlugin.__bases__ == (Transformation,)
    assert LoaderPlugin.__bases__ == (Loader,)
    assert ViewPlugin.__bases__ == (TabViewable,)
    # The load-time imports are names of the module, as in a Python module.
    assert (_extension_bases.Transformation, _extension_bases.Loader, _extension_bases.TabViewable) == (
        Transformation, Loader, TabViewable)
    assert _extension_bases.create_plugin_base_class is plugins.create_plugin_base_class
    for cls in (TransformationPlugin, LoaderPlugin, ViewPlugin):
        assert cls.name is None and cls.description == ""
        assert "Base class for" in cls.__doc__
        assert getattr(plugins, cls.__name__) is cls


def test_get_plugins_lists_each_kind_alone(dropna_class):
    class MyLoader(LoaderPlugin):
        name = "My loader"

    class MyView(ViewPlugin):
        name = "My view"

    assert dropna_class in TransformationPlugin.get_plugins()
    assert LoaderPlugin.get_plugins()[-1:] == [MyLoader]
    assert dropna_class not in LoaderPlugin.get_plugins()
    assert ViewPlugin.get_plugins()[-1:] == [MyView]


# --- TransformationPlugin -------------------------------------------------------------------------

def test_default_render_shows_the_name_and_an_empty_form(keeper):
    class Unnamed(TransformationPlugin):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}"

    plugin = Unnamed(frame_keeper=keeper)
    host = Host(plugin)
    assert host.window.title_html.value == "<b>None</b>"
    (inner,) = host.content.children
    assert list(inner.children) == [plugin.spacer, plugin.execute_button]
    assert plugin.get_description() == "<b>None</b>"


def test_methods_accept_extra_arguments(keeper, dropna_class):
    plugin = dropna_class(frame_keeper=keeper)
    plugin.render_in(Window())
    plugin.render(1, key=2)
    assert plugin.get_description(1, key=2) == "<b>Drop missing rows</b>"


@pytest.mark.parametrize("base", [TransformationPlugin, LoaderPlugin])
def test_get_code_of_the_bases_raises_the_bare_exception_with_any_arguments(base):
    for args, kwargs in [((), {}), ((1, 2), {"k": 3})]:
        with pytest.raises(NotImplementedError) as error:
            base.get_code(object(), *args, **kwargs)
        assert error.value.args == ()


def test_description_uses_the_string_form_of_the_name(keeper):
    class Name:
        def __str__(self):
            return "Shown"

        def __format__(self, format_spec):
            return "formatted"

    class Odd(TransformationPlugin):
        name = Name()

    assert Odd(frame_keeper=keeper).get_description() == "<b>Shown</b>"


@pytest.mark.parametrize("name, description, shown", [
    ("<img src=x onerror=alert(1)>", "<b>&lt;img src=x onerror=alert(1)&gt;</b>", None),
    ("Fish & chips \"quoted\" 'single'", "<b>Fish &amp; chips &quot;quoted&quot; &#x27;single&#x27;</b>", None),
    # the history writes a lone surrogate, which cannot be sent to the browser, as its escape
    ("a\udc80\x00b", "<b>a\udc80\x00b</b>", "<b>a\\udc80\x00b</b>"),
])
def test_the_default_description_shows_the_name_as_text(keeper, symbols, monkeypatch, name, description, shown):
    class Marked(TransformationPlugin):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.dropna()"

    Marked.name = name
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    plugin = Marked(frame_keeper=keeper)
    assert plugin.get_description() == description
    plugin.execute()
    history_line = keeper.render_steps().children[0].value  # the step history
    assert history_line == (shown or description)
    history_line.encode("utf-8")


def test_plugin_without_get_code_renders_but_fails_to_run(keeper, monkeypatch):
    class NoCode(TransformationPlugin):
        name = "No code"

    plugin = NoCode(frame_keeper=keeper)
    Host(plugin)  # the preview swallows the error
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    with pytest.raises(NotImplementedError):
        plugin.execute()
    with pytest.raises(NotImplementedError):
        TransformationPlugin.get_code(plugin, 1, k=2)


@pytest.mark.parametrize("deactivated", [True, False], ids=["direct", "decorated"])
def test_dropna_plugin_end_to_end(keeper, dropna_class, symbols, monkeypatch, deactivated):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", deactivated)
    wrangler = Wrangler(frame_keeper=keeper)
    plugin = dropna_class(frame_keeper=keeper)
    wrangler.display_transformation(plugin)
    assert wrangler.side_window_outlet.does_display(plugin)
    assert "df.dropna()" in plugin.code_preview_outlet.value

    plugin.new_df_name_input.value = "df_clean"
    plugin.execute()
    assert plugin.result["type"] == "DropMissing"
    assert plugin.result["description"] == "<b>Drop missing rows</b>"
    pd.testing.assert_frame_equal(keeper.get_current_df(), symbols["df"].dropna())
    assert keeper.get_current_df_name() == "df_clean"
    assert keeper.transformations[-1] is plugin
    history = keeper.render_steps()
    assert history.children[0].value == "<b>Drop missing rows</b>"
    # Written back under the new name: a frame of the user's with the step's result.
    assert symbols["df_clean"] is not keeper.get_current_df()
    pd.testing.assert_frame_equal(symbols["df_clean"], keeper.get_current_df())
    code_export = wrangler.grid.sent_messages[-1]["code_export"]
    assert "df_clean = df.dropna()" in code_export
    assert "3 rows" not in wrangler.shape_info.value and "2 rows" in wrangler.shape_info.value

    keeper.undo()
    assert keeper.get_current_df_name() == "df"
    assert "3 rows" in wrangler.shape_info.value
    keeper.redo()
    assert keeper.get_current_df_name() == "df_clean"
    assert "df_clean = df.dropna()" in wrangler.grid.sent_messages[-1]["code_export"]


def test_plugin_as_the_value_of_a_cell_opens_the_grid_with_the_plugin(keeper, dropna_class, monkeypatch):
    from zorvex.helper import view_kit

    shown = []
    monkeypatch.setattr(view_kit, "display", shown.append)
    plugin = dropna_class(frame_keeper=keeper)
    plugin._ipython_display_()
    (section,) = shown
    assert isinstance(section, TabSection)
    wrangler = section.tab_windows[0].view
    assert isinstance(wrangler, Wrangler)
    assert wrangler.side_window_outlet.does_display(plugin)
    assert wrangler.side_window_outlet.is_visible()
    assert plugin.outlet is wrangler.side_window_outlet


def test_exported_code_reproduces_the_frame(keeper, dropna_class, df, monkeypatch):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    Wrangler(frame_keeper=keeper)
    plugin = dropna_class(frame_keeper=keeper)
    plugin.render_in(Window())
    plugin.execute()
    namespace = {"df": df.copy()}
    exec(keeper.get_exported_code(with_setup_code=False), namespace)
    pd.testing.assert_frame_equal(namespace["df"], keeper.get_current_df())


def test_errors_reach_the_caller_with_async_calls_deactivated(keeper, monkeypatch):
    class Broken(TransformationPlugin):
        name = "Broken"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}['no such column']"

    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    plugin = Broken(frame_keeper=keeper)
    Host(plugin)
    with pytest.raises(KeyError):
        plugin.execute()
    assert plugin.result is None


def test_errors_reach_the_error_box_by_default(keeper):
    class Broken(TransformationPlugin):
        name = "Broken"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}['no such column']"

    plugin = Broken(frame_keeper=keeper)
    host = Host(plugin)
    assert plugin.execute() is None
    assert "KeyError" in host.window.get_error().value
    assert [type(e) for e in window_frames.caught_exceptions] == [KeyError]
    assert plugin.result is None


def test_plugin_exception_message_is_shown(keeper):
    class Explained(TransformationPlugin):
        name = "Explained"

        def get_code(self):
            raise ValueError("bad input")

        def get_exception_message(self, exception):
            return widgets.HTML("Please check <b>" + str(exception) + "</b>")

    plugin = Explained(frame_keeper=keeper)
    host = Host(plugin)
    plugin.execute()
    assert host.window.get_error().value == "Please check <b>bad input</b>"


# --- LoaderPlugin --------------------------------------------------------------------------------

@pytest.fixture
def loader_class():
    class ListLoader(LoaderPlugin):
        name = "List loader"

        def get_code(self):
            return f"""
                import pandas as pd
                {DF_NEW} = pd.DataFrame({{"x": [1, 2, 3]}})
            """

    return ListLoader


def test_loader_plugin_renders_name_group_spacer_and_execute(loader_class):
    loader = loader_class(symbols={}, parent_outlet=widgets.VBox())
    host = Host(loader)
    assert host.window.title_html.value == "<b>List loader</b>"
    assert list(host.content.children) == [loader.new_df_name_group, loader.spacer, loader.execute_button]
    assert loader.new_df_name_input.value == "data"


@pytest.mark.parametrize("deactivated", [True, False])
def test_loader_plugin_opens_a_new_frame_with_its_tab_section(loader_class, deactivated, monkeypatch):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", deactivated)
    symbols, parent = {}, widgets.VBox()
    loader = loader_class(symbols=symbols, parent_outlet=parent)
    Host(loader)
    loader.execute()
    (section,) = parent.children
    assert isinstance(section, TabSection)
    assert [type(w.view) for w in section.tab_windows][:1] == [loader_class]
    assert isinstance(section.tab_windows[1].view, Wrangler)
    assert all(not w.tab.closable for w in section.tab_windows)
    pd.testing.assert_frame_equal(symbols["data"], pd.DataFrame({"x": [1, 2, 3]}))
    assert loader.frame_keeper.get_current_df_name() == "data"


# --- ViewPlugin ----------------------------------------------------------------------------------

def test_view_plugin_renders_its_title_above_empty_content(keeper):
    class Plain(ViewPlugin):
        name = "Plain view"

    view = Plain(frame_keeper=keeper)
    host = Host(view)
    assert host.window.title_html.value == "<b>Plain view</b>"
    assert list(host.content.children) == []


def test_loader_plugin_as_the_value_of_a_cell(loader_class, monkeypatch):
    from zorvex.helper import view_kit
    from zorvex.setup import user_names

    namespace = {}
    monkeypatch.setattr(user_names, "_substitute_names", namespace)
    shown = []
    monkeypatch.setattr(view_kit, "display", shown.append)
    loader = loader_class(symbols={"ignored": 1}, parent_outlet=widgets.VBox())
    loader._ipython_display_()
    (window,) = shown
    assert window.does_display(loader) and window.is_visible()
    loader.execute()
    (section,) = window.children
    assert isinstance(section, TabSection)
    assert "data" in namespace

    # A failing second run (from the loader's tab) shows its error in that tab and keeps the section.
    loader.get_code = lambda: "raise RuntimeError('cannot read')"
    loader.execute()
    assert [type(e) for e in window_frames.caught_exceptions] == [RuntimeError]
    assert "cannot read" in loader.outlet.get_error().value
    assert loader.outlet.tab_section is section
    assert list(window.children) == [section]
