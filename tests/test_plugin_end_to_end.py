"""A plugin written in Python, end to end: shown, previewed, run through a frame keeper, listed in
the history, undone and redone, exported live; and a loader plugin that opens a new frame."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection, view_kit, window_frames
from zorvex.plugins import DF_NEW, DF_OLD, LoaderPlugin, TransformationPlugin, forget_plugin
from zorvex.wrangler import Wrangler


@pytest.fixture
def plugin_classes():
    """The plugins of this test, defined as a plugin author would, and forgotten afterwards."""

    class DropMissingRows(TransformationPlugin):
        name = "Drop missing rows"
        description = "Drops every row with a missing value"

        def get_code(self):
            return DF_NEW + " = " + DF_OLD + ".dropna()"

    class BrokenPlugin(TransformationPlugin):
        name = "Broken"

        def get_code(self):
            return DF_NEW + " = " + DF_OLD + "['no such column']"

    class NumbersLoader(LoaderPlugin):
        name = "Numbers"

        def get_code(self):
            return "import pandas as pd\n" + DF_NEW + " = pd.DataFrame({'n': [1, None, 3]})"

    yield DropMissingRows, BrokenPlugin, NumbersLoader
    for cls in (DropMissingRows, BrokenPlugin, NumbersLoader):
        forget_plugin(cls)


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1.0, np.nan, 3.0], "b": ["x", "y", None]})


@pytest.fixture
def symbols(frame):
    return {"df": frame}


@pytest.fixture
def keeper(frame, symbols):
    return FrameKeeper(frame, symbols, df_name="df")


@pytest.mark.parametrize("synchronous", [True, False])
def test_a_transformation_plugin_end_to_end(plugin_classes, keeper, frame, symbols, displayed, monkeypatch,
                                            synchronous, exported_result):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", synchronous)
    DropMissingRows = plugin_classes[0]
    assert DropMissingRows in TransformationPlugin.get_plugins()
    assert DropMissingRows not in LoaderPlugin.get_plugins()

    # shown as the value of a cell: a tab section whose data grid shows the plugin
    plugin = DropMissingRows(frame_keeper=keeper)
    plugin._ipython_display_()
    (section,) = displayed
    assert isinstance(section, TabSection) and keeper.tab_section is section
    wrangler = keeper.wrangler
    assert isinstance(wrangler, Wrangler)
    side = wrangler.side_window_outlet
    assert plugin.is_displayed() and plugin.outlet is side
    assert side.title_html.value == "<b>Drop missing rows</b>"
    assert plugin.code_preview_outlet.value == "<code>df = df.dropna()</code>"

    # a run under a new name
    plugin.new_df_name_input.value = "clean"
    assert plugin.code_preview_outlet.value == "<code>clean = df.dropna()</code>"
    plugin.execute()
    expected = frame.dropna()
    assert keeper.transformations == [plugin]
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert_frame_equal(symbols["clean"], expected)  # written back into the namespace
    assert plugin.result["description"] == "<b>Drop missing rows</b>"

    # the history lists the step and offers to edit it
    history = keeper.render_steps()
    values = [child.value for child in history.children if isinstance(child, widgets.HTML)]
    assert values == ["<b>Drop missing rows</b>"]
    edit_button = history.children[-1]
    assert edit_button.description == "Edit last step"

    # the live code export carries the step's code
    message = wrangler.grid.sent_messages[-1]
    assert message["type"] == "zvx_live_code_export"
    assert "clean = df.dropna()" in message["code_export"]
    assert message["code_export"].endswith("clean")

    # undo and redo
    keeper.undo()
    assert keeper.transformations == []
    assert keeper.get_current_df() is keeper.df   # the keeper's own copy of the given frame
    assert_frame_equal(keeper.get_current_df(), frame)
    assert symbols["df"] is frame                 # the user's name holds the user's frame again
    assert "dropna" not in wrangler.grid.sent_messages[-1]["code_export"]
    keeper.redo()
    assert keeper.transformations == [plugin]
    assert_frame_equal(keeper.get_current_df(), expected)
    assert "clean = df.dropna()" in wrangler.grid.sent_messages[-1]["code_export"]

    # "Edit last step" shows the step again; running it again updates it in place
    keeper.render_steps().children[-1].click()
    assert side.does_display(plugin)
    plugin.new_df_name_input.value = "clean_again"
    plugin.execute()
    assert keeper.transformations == [plugin]
    assert plugin.result["old_df_name"] == "df"
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert "clean_again = df.dropna()" in wrangler.grid.sent_messages[-1]["code_export"]


def test_errors_reach_the_caller_when_runs_are_direct(plugin_classes, keeper, displayed, monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    plugin = plugin_classes[1](frame_keeper=keeper)
    plugin._ipython_display_()
    with pytest.raises(KeyError, match="no such column"):
        plugin.execute()
    assert keeper.transformations == [] and plugin.result is None


def test_errors_reach_the_error_box_otherwise(plugin_classes, keeper, displayed, monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    plugin = plugin_classes[1](frame_keeper=keeper)
    plugin._ipython_display_()
    assert plugin.execute() is None
    error = keeper.wrangler.side_window_outlet.get_error()
    assert "no such column" in error.value
    assert keeper.transformations == [] and plugin.result is None


@pytest.mark.parametrize("synchronous", [True, False])
def test_a_loader_plugin_opens_a_new_frame(plugin_classes, monkeypatch, synchronous):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", synchronous)
    NumbersLoader = plugin_classes[2]
    assert NumbersLoader in LoaderPlugin.get_plugins()
    namespace, parent = {"x": 1}, widgets.VBox()
    loader = NumbersLoader(symbols=namespace, parent_outlet=parent)
    window = window_frames.Window()
    loader.render_in(window)
    assert window.title_html.value == "<b>Numbers</b>"
    assert loader.new_df_name_input.value == "data"

    loader.execute()
    keeper = loader.frame_keeper
    assert isinstance(keeper, FrameKeeper)
    assert_frame_equal(keeper.get_current_df(), pd.DataFrame({"n": [1, None, 3]}))
    assert namespace["data"] is keeper._original_df
    (section,) = parent.children
    assert isinstance(section, TabSection) and keeper.tab_section is section
    first, second = section.tab_windows
    assert loader.outlet is first and keeper.wrangler.outlet is second
    assert not first.tab.closable and not second.tab.closable
