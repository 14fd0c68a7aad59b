"""Tests of the data grid view zorvex.wrangler.Wrangler."""

import html
import re

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection, TabViewable, Window
from zorvex.wrangler import MAX_ROWS_PER_REQUEST, PAGE_SIZE as PAGE, Wrangler


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1.0, None, 3.0], "b": ["x", "y", None]})


@pytest.fixture
def keeper(df):
    return FrameKeeper(df, symbols={"df": df}, df_name="df")


@pytest.fixture
def wrangler(keeper):
    return Wrangler(frame_keeper=keeper, parent_tabs=None)


def test_wrangler_is_a_tab_view_that_registers_with_its_keeper(keeper, wrangler):
    assert isinstance(wrangler, TabViewable)
    assert keeper.wrangler is wrangler
    assert wrangler.frame_keeper is keeper
    assert isinstance(wrangler.side_window_outlet, Window)
    assert isinstance(wrangler.grid, widgets.DOMWidget)


def test_wrangler_takes_keywords_only(keeper):
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        Wrangler(keeper)


def test_wrangler_needs_a_keeper():
    with pytest.raises(ValueError, match="frame_keeper"):
        Wrangler(parent_tabs=None)


def test_grid_sends_pages_of_rows_as_escaped_text():
    frame = pd.DataFrame({"<b>col</b>": ["<script>alert(1)</script>"] * 25, "n": range(25)})
    keeper = FrameKeeper(frame, symbols={"frame": frame}, df_name="frame")
    wrangler = Wrangler(frame_keeper=keeper)
    grid = wrangler.grid
    assert grid.columns == [{"name": "&lt;b&gt;col&lt;/b&gt;", "dtype": "object"}, {"name": "n", "dtype": "int64"}]
    assert grid.row_count == 25
    page = grid.get_rows_page(20, 40)
    assert page["start"] == 20 and page["generation"] == grid.generation
    assert page["rows"][0] == ["20", "&lt;script&gt;alert(1)&lt;/script&gt;", "20"]
    assert len(page["rows"]) == 5  # clamped to the frame
    assert "25 rows, 2 columns" in wrangler.shape_info.value


def test_grid_answers_fetch_messages_and_refuses_bad_ones(wrangler):
    grid = wrangler.grid
    pages = []
    grid._send_to_view = pages.append
    for bad in [
        {"type": "fetch_rows", "start": 0, "stop": MAX_ROWS_PER_REQUEST + 1},
        {"type": "fetch_rows", "start": -1, "stop": 3},
        {"type": "fetch_rows", "start": 2, "stop": 1},
        {"type": "fetch_rows", "start": "0", "stop": 3},
        {"type": "fetch_rows", "start": True, "stop": 3},
        {"type": "fetch_rows"},
        {"type": "other"},
        {},
    ]:
        grid._handle_message_from_js(grid, bad)
    assert pages == []
    grid._handle_message_from_js(grid, {"type": "fetch_rows", "start": 1, "stop": 3, "generation": 0})
    (page,) = pages
    assert page["rows"] == [["1", "NaN", "y"], ["2", "3.0", "None"]]
    assert grid.sent_messages == []  # pages are not recorded with the exports


@pytest.mark.parametrize(
    "column, expected",
    [
        (pd.array([1, None], dtype="Int64"), ["1", "&lt;NA&gt;"]),
        (pd.array([True, None], dtype="boolean"), ["True", "&lt;NA&gt;"]),
        (pd.Categorical(["u", None]), ["u", "nan"]),
        (pd.to_datetime(["2024-01-01", None]).tz_localize("Europe/Berlin"), ["2024-01-01 00:00:00+01:00", "NaT"]),
        # timestamps that all fall on midnight read as dates, as pandas prints them
        (pd.to_datetime(["2024-01-01", None]), ["2024-01-01", "NaT"]),
        (pd.to_datetime(["2024-01-01 00:00", "2024-01-02 13:30"]), ["2024-01-01 00:00:00", "2024-01-02 13:30:00"]),
        (pd.to_datetime([None, None]), ["NaT", "NaT"]),
        (pd.to_timedelta(["1 day", None]), ["1 days 00:00:00", "NaT"]),
        (pd.period_range("2024-01", periods=2, freq="M"), ["2024-01", "2024-02"]),
        ([[1, 2], {"k": "<v>"}], ["[1, 2]", "{&#x27;k&#x27;: &#x27;&lt;v&gt;&#x27;}"]),
        (["lone \ud800 surrogate", "x" * 400], ["lone \\ud800 surrogate", "x" * 300 + "\u2026"]),
    ],
)
def test_grid_shows_any_dtype_as_text(column, expected):
    frame = pd.DataFrame({"c": column})
    keeper = FrameKeeper(frame, symbols={"frame": frame}, df_name="frame")
    grid = Wrangler(frame_keeper=keeper).grid
    page = grid.get_rows_page(0, 2)
    assert [row[1] for row in page["rows"]] == expected
    page["rows"][0][1].encode("utf-8")  # every text can be sent


FLOATS = pd.DataFrame({
    "computed": [4.2 * 6, 1.5, np.nan],
    "mean": [496.981322033898, 12.0, 3.25],
    "wide range": [1e12 / 7, 2.0, 1e-9],
    "whole": [1.0, 2.0, 3.0],
    "nullable": pd.array([0.1 + 0.2, None, 2.0], dtype="Float64"),
    "complex": [1 / 3 + 2j, 0.5j, 1 + 0j],
}, index=[0.5, 1 / 3, 2.0])


@pytest.mark.parametrize("option", [("display.precision", 6), ("display.precision", 2), ("display.precision", 9),
                                    ("display.float_format", "{:,.1f}".format)])
def test_grid_shows_floats_as_pandas_prints_them_and_keeps_the_whole_value(option):
    from zorvex.wrangler import DataGrid

    grid = DataGrid()
    grid.show_frame(FLOATS)
    with pd.option_context(*option):
        rows = grid.get_rows_page(0, 3)["rows"]
        printed = [html.escape(line).split() for line in FLOATS.to_string(header=False).splitlines()]
    assert [[cell[0] if isinstance(cell, list) else cell for cell in row] for row in rows] == printed
    # a value shown otherwise than Python writes it comes with its whole text, for the hover
    for row, *values in zip(rows, FLOATS.index, *[FLOATS[column] for column in FLOATS]):
        for cell, value in zip(row, values):
            if isinstance(cell, list):
                assert cell[1] == str(value) != cell[0]
            else:
                assert cell == str(value) or pd.isna(value)
    assert rows[0][1] == ["25.2", "25.200000000000003"]


def test_grid_decides_the_decimals_of_floats_on_each_page_alone():
    from zorvex.wrangler import DataGrid

    # pandas prints the rows it shows: the decimals of one page do not depend on another
    frame = pd.DataFrame({"f": [0.125] * PAGE + [1.5] * PAGE})
    grid = DataGrid()
    grid.show_frame(frame)
    assert grid.get_rows_page(0, 1)["rows"] == [["0", "0.125"]]
    assert grid.get_rows_page(PAGE, PAGE + 1)["rows"] == [[str(PAGE), "1.5"]]


def test_grid_marks_columns_of_numbers_and_shows_a_date_index_as_dates():
    from zorvex.wrangler import DataGrid

    frame = pd.DataFrame({
        "float": [1.5, None], "int": [1, 2], "nullable": pd.array([1, None], dtype="Int64"),
        "flag": [True, False], "text": ["1", "2"], "when": pd.to_datetime(["2024-01-01", None]),
    }, index=pd.to_datetime(["2024-03-01", "2024-03-02"]))
    grid = DataGrid()
    grid.show_frame(frame)
    assert grid.numeric_columns == [0, 1, 2]
    rows = grid.get_rows_page(0, 2)["rows"]
    assert [row[0] for row in rows] == ["2024-03-01", "2024-03-02"]
    assert [row[-1] for row in rows] == ["2024-01-01", "NaT"]
    grid.show_frame(frame[["text", "float"]])
    assert grid.numeric_columns == [1]


def test_grid_keeps_the_frame_by_reference_and_leaves_it_unchanged():
    frame = pd.DataFrame({"a": range(1000), "b": ["x"] * 1000})
    before = frame.copy()
    keeper = FrameKeeper(frame, symbols={"frame": frame}, df_name="frame")
    grid = Wrangler(frame_keeper=keeper).grid
    assert grid._df is keeper.get_current_df()
    grid.get_rows_page(990, 1000)
    pd.testing.assert_frame_equal(frame, before)


def test_grid_send_records_and_carries_the_live_code_export(keeper, wrangler):
    keeper._update_jupyter_cell()
    message = wrangler.grid.sent_messages[-1]
    assert message["type"] == "zvx_live_code_export"
    assert set(message) == {"type", "code_export", "initial_user_code"}


def test_recorded_exports_are_bounded_newest_last(keeper, wrangler):
    limit = wrangler.grid.MAX_SENT_MESSAGES
    for _ in range(limit + 3):
        keeper._update_jupyter_cell()
    wrangler.grid.send({"type": "marker"})
    assert len(wrangler.grid.sent_messages) == limit
    assert wrangler.grid.sent_messages[-1] == {"type": "marker"}


def test_shown_as_an_unclosable_tab_of_a_section(keeper):
    section = TabSection(keeper)
    wrangler = Wrangler(frame_keeper=keeper, parent_tabs=section)
    section.add_tab(wrangler, closable=False)
    window = section.tab_windows[0]
    assert window.tab.title == "Data"
    assert section.active_window is window
    (content,) = window.outlet.children
    assert "zorvex-min-height-for-tab-viewables" in content._dom_classes
    assert wrangler.side_window_outlet in content.children[0].children


def test_df_did_change_refreshes_the_grid(keeper, wrangler, df):
    generation = wrangler.grid.generation
    keeper.get_current_df().loc[0, "b"] = "changed-value"
    wrangler.df_did_change()
    wrangler.df_did_change()  # idempotent
    assert wrangler.grid.generation > generation
    assert wrangler.grid.get_rows_page(0, 1)["rows"] == [["0", "1.0", "changed-value"]]


def fill_with_zero(monkeypatch):
    """A plugin step that fills missing values with zero, run at once (no asynchronous calls)."""
    from zorvex import _environment as env
    from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin, forget_plugin

    class Fill(TransformationPlugin):
        name = "Fill with zero"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.fillna(0)"

    forget_plugin(Fill)
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    return Fill


def test_a_grid_that_fails_to_draw_leaves_the_toolbar_history_and_code_up_to_date(keeper, wrangler, monkeypatch):
    # drawing a large frame may run out of memory after the keeper took a step: the rest of the
    # view still tells the keeper's state, so Undo can take the step back
    Fill = fill_with_zero(monkeypatch)

    def failing_draw(df):
        raise MemoryError("Unable to allocate 8.00 GiB")

    wrangler.grid.show_frame = failing_draw
    with pytest.raises(MemoryError):
        Fill(frame_keeper=keeper).execute()
    assert wrangler.undo_button.disabled is False
    (history,) = wrangler.history_outlet.children
    assert history.children[0].value == "<b>Fill with zero</b>"
    assert ".fillna(0)" in wrangler.copy_code_button.copy_string
    del wrangler.grid.show_frame   # drawing works again
    wrangler.undo_button.click()
    assert keeper.transformations == [] and wrangler.grid.get_rows_page(0, 3)["rows"][1] == ["1", "NaN", "y"]


class Recorder:
    def __init__(self):
        self.outlets = []

    def add_to(self, outlet):
        self.outlets.append(outlet)


def test_display_transformation_pushes_onto_the_side_window(wrangler):
    transformation = Recorder()
    wrangler.display_transformation(transformation)
    assert transformation.outlets == [wrangler.side_window_outlet]


def test_undo_and_redo_buttons_follow_the_keeper(wrangler):
    assert wrangler.undo_button.disabled is True
    assert wrangler.redo_button.disabled is True
    assert wrangler.redo_is_possible() is False


def test_history_lists_the_steps_and_edit_last_step_reopens_it(keeper, wrangler, monkeypatch):
    Fill = fill_with_zero(monkeypatch)
    step = Fill(frame_keeper=keeper)
    wrangler.display_transformation(step)
    step.execute()
    assert wrangler.undo_button.disabled is False
    (history,) = wrangler.history_outlet.children
    assert history.children[0].value == "<b>Fill with zero</b>"
    wrangler.side_window_outlet.hide()
    edit_button = history.children[-1]
    edit_button.click()
    assert wrangler.side_window_outlet.does_display(step)
    assert wrangler.side_window_outlet.is_visible()
    wrangler.undo_button.click()
    assert wrangler.redo_button.disabled is False
    assert keeper.get_current_df()["a"].isna().any()
    wrangler.redo_button.click()
    assert not keeper.get_current_df()["a"].isna().any()


def test_refresh_closes_the_previous_history():
    """Each change makes a new step history; the old one's widgets are closed, not left registered."""
    import ipywidgets
    import pandas as pd

    from zorvex.frame_keeper import FrameKeeper
    from zorvex.wrangler import Wrangler

    df = pd.DataFrame({"a": [1, 2]})
    wrangler = Wrangler(frame_keeper=FrameKeeper(df, {"df": df}))
    wrangler.refresh_grid()
    old = wrangler.history_outlet.children[0]
    wrangler.refresh_grid()
    assert old.comm is None and old not in ipywidgets.Widget.widgets.values()
    assert wrangler.history_outlet.children[0].comm is not None


@pytest.fixture
def menu(monkeypatch):
    """A MENU with one entry of a module, one whose module does not exist and one plugin."""
    from zorvex import transformations
    from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin, forget_plugin

    class KeepHead(TransformationPlugin):
        name = "Keep the first rows"
        description = "head of the frame"

        def __init__(self, *args, **kwargs):
            super().__init__(*args, **kwargs)
            self.opened_with = kwargs

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.head(1)"

    class Broken(TransformationPlugin):
        name = "Broken form"

        def __init__(self, *args, **kwargs):
            raise RuntimeError("cannot <open>")

    monkeypatch.setattr(transformations, "MENU", [
        ("Built form", "zorvex.widgets.text", "Text"),
        ("Missing module", "zorvex.transformations.no_such_module", "Nothing"),
    ])
    yield KeepHead
    forget_plugin(KeepHead)
    forget_plugin(Broken)


def test_menu_lists_its_entries_and_plugins_and_searches_them(wrangler, menu):
    from zorvex.wrangler import menu_entries

    labels = [entry.label for entry in menu_entries()]
    assert labels[:2] == ["Built form", "Missing module"]
    assert {"Keep the first rows", "Broken form"} <= set(labels)
    assert [e.label for e in wrangler.get_menu_entries("FIRST rows")] == ["Keep the first rows"]
    assert [e.label for e in wrangler.get_menu_entries("head")] == ["Keep the first rows"]  # description
    wrangler.search_input.value = "first"
    assert wrangler.menu_is_open()
    (button,) = wrangler.menu_entries_box.children
    wrangler.search_input.value = "no such thing"
    assert "No transformation" in wrangler.menu_entries_box.children[0].value
    wrangler.search_input.value = "first"
    assert wrangler.menu_entries_box.children == (button,)  # the same widget, never closed
    button.click()
    assert not wrangler.menu_is_open()
    (shown,) = wrangler.side_window_outlet.get_views()
    assert isinstance(shown, menu) and shown.opened_with == {"frame_keeper": wrangler.frame_keeper}


def test_menu_opens_with_the_picked_column_and_enter_opens_the_first_match(wrangler, menu):
    grid = wrangler.grid
    grid._handle_message_from_js(grid, {"type": "select_column", "position": 1})
    assert grid.selected_column_label() == "b"
    wrangler.search_input.value = "keep"
    wrangler.search_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    (shown,) = wrangler.side_window_outlet.get_views()
    assert shown.opened_with["column"] == "b"
    grid._handle_message_from_js(grid, {"type": "select_column", "position": 7})  # out of range: ignored
    assert grid.selected_column == 1


def test_a_form_that_fails_to_open_shows_an_escaped_error(wrangler, menu):
    (entry,) = wrangler.get_menu_entries("broken")
    assert wrangler.open_transformation(entry) is None
    error = wrangler.side_window_outlet.get_error()
    assert "cannot &lt;open&gt;" in error.value and "Broken form" in error.value
    assert wrangler.side_window_outlet.is_visible()
    (missing,) = wrangler.get_menu_entries("missing module")
    assert wrangler.open_transformation(missing) is None
    assert "no_such_module" in wrangler.side_window_outlet.get_error().value


# --- one name per step ------------------------------------------------------------------------------

MENU_FRAME = pd.DataFrame({
    "number": [1.5, None, 3.0], "text": ["a", None, "c"], "flag": [True, False, True],
    "date": pd.to_datetime(["2024-01-01", None, "2024-03-01"]),
})


def _words(text):
    return "".join(str(text).casefold().split())


@pytest.mark.parametrize("label, module, class_name", __import__("zorvex.transformations").transformations.MENU)
def test_a_menu_entry_names_the_form_it_opens(label, module, class_name):
    import html
    import importlib

    keeper = FrameKeeper(MENU_FRAME, symbols={"df": MENU_FRAME}, df_name="df")
    window = Window(show_header=True)
    getattr(importlib.import_module(module), class_name)(frame_keeper=keeper).add_to(window)
    title = html.unescape(re.sub("<[^>]*>", "", window.title_html.value))
    assert _words(label) == _words(title)


@pytest.mark.parametrize("query, label", [
    ("bin", "Band column"), ("bucket", "Band column"), ("band", "Band column"),
    ("dedupe", "Remove Duplicates"), ("one-hot", "One Hot Encode column(s)"),
    ("dummies", "One Hot Encode column(s)"), ("label encoding", "Category codes"),
    ("set/update values", "Set values by conditions"), ("impute", "Fill missing values"),
    ("melt", "Unpivot / Melt wide to long format"), ("groupby", "Aggregate/Group by"),
    ("string manipulations lower", "Convert to lowercase"), ("split string", "Split text column"),
])
def test_search_finds_a_step_by_its_other_names(wrangler, query, label):
    assert label in [entry.label for entry in wrangler.get_menu_entries(query)]


# --- notes of the last step -------------------------------------------------------------------------


def _texts(widget):
    """The HTML texts of a widget and of every widget in it."""
    if isinstance(widget, widgets.Box):
        return "".join(_texts(child) for child in widget.children)
    return str(getattr(widget, "value", ""))


def _plugin_with_insight(text):
    from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin, forget_plugin

    class KeepHeadAndSaySo(TransformationPlugin):
        name = "Keep the first row"

        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.head(1)"

        def get_transformation_insight(self):
            return widgets.HTML(text)

    forget_plugin(KeepHeadAndSaySo)
    return KeepHeadAndSaySo


def _fill_with_zero(step):
    step.type_option.value.type_dropdown.value = "non-string value"
    step.type_option.value.value_input.value = "0"


def _sum_of_x(step):
    step.value_column_input.value = "x"


def _quartiles_of_x(step):
    step.binning_type.value = "Quantile bins"
    step.bin_provider.number_of_quantiles.value = "4"


NOTING_STEPS = {
    # pandas' warning that filling object columns of None with 0 will stop making numbers of them
    "fill missing values": ("zorvex.transformations.fill_missing_values", "FillMissingValues",
                            pd.DataFrame({"o": [None, None], "n": [1.0, None]}), _fill_with_zero,
                            "pandas notes about this step: <i>Downcasting object dtype arrays"),
    # numpy's overflow of a running sum
    "running sum": ("zorvex.transformation_plugins.running_calcs", "CumulativeSum",
                    pd.DataFrame({"x": [1e308, 1e308, 1.0]}), _sum_of_x, "<b>overflow encountered</b>"),
    # quartiles of tied values: fewer bins than asked for
    "quantile bins": ("zorvex.transformations.band_column", "BandColumn",
                      pd.DataFrame({"x": [0, 0, 0, 0, 0, 1, 1, 2]}), _quartiles_of_x,
                      "it was cut into 2 bins instead of 4"),
}


@pytest.mark.parametrize("kind", list(NOTING_STEPS))
def test_the_notes_of_a_step_run_from_the_menu_stand_above_the_grid_until_dismissed(kind):
    import importlib

    from zorvex.wrangler import MenuEntry

    module, class_name, frame, fill_in, said = NOTING_STEPS[kind]
    keeper = FrameKeeper(frame, symbols={"df": frame}, df_name="df")
    wrangler = Wrangler(frame_keeper=keeper, parent_tabs=None)
    window = Window(show_header=True)
    wrangler.render_in(window)
    (content,) = window.content_outlet.children
    main = content.children[0].children[0]
    assert list(main.children).index(wrangler.step_notes_box) == list(main.children).index(wrangler.grid) - 1
    assert not wrangler.step_notes_are_shown() and wrangler.step_notes_outlet.children == ()

    cls = getattr(importlib.import_module(module), class_name)
    step = wrangler.open_transformation(MenuEntry(class_name, cls=cls))
    fill_in(step)
    step.execute_button.click()  # as the user runs it: through the loader-and-error path
    assert keeper.transformations == [step]
    (insight,) = step._zvx_transformation_insight_outlet.children
    assert wrangler.step_notes_are_shown()
    assert wrangler.step_notes_outlet.children == (insight,)
    assert said in _texts(insight)
    assert wrangler.step_notes_title.value == (
        "<b>Notes about the last step</b>: " + keeper.transformations[-1].result["description"])

    wrangler.step_notes_dismiss_button.click()
    assert not wrangler.step_notes_are_shown() and wrangler.step_notes_outlet.children == ()
    # the notes stay the step's: its form still holds them, open
    assert step._zvx_transformation_insight_outlet.children == (insight,) and insight.comm is not None


@pytest.mark.parametrize("text, shown", [
    ("Kept <b>1</b> of 3 rows", True),
    ("  ", False),  # a blank text tells nothing
])
def test_a_plugins_own_insight_widget_is_shown_when_it_tells_something(wrangler, text, shown):
    step = _plugin_with_insight(text)(frame_keeper=wrangler.frame_keeper)
    wrangler.display_transformation(step)
    step.execute()
    assert wrangler.step_notes_are_shown() is shown
    assert wrangler.step_notes_outlet.children == ((step._zvx_transformation_insight_outlet.children[0],)
                                                   if shown else ())


def test_a_step_without_notes_leaves_the_grid_as_it_was_and_takes_earlier_notes_away():
    """Edit last step runs the step again: notes come back, go when the new run has none; any other
    change of the frame (a step without notes, undo) takes notes of an earlier step away."""
    from zorvex.transformation_plugins.running_calcs import CumulativeSum

    frame = pd.DataFrame({"x": [1e308, 1e308], "y": [1.0, 2.0]})
    keeper = FrameKeeper(frame, symbols={"df": frame}, df_name="df")
    wrangler = Wrangler(frame_keeper=keeper, parent_tabs=None)
    step = CumulativeSum(frame_keeper=keeper)
    wrangler.display_transformation(step)
    step.value_column_input.value = "y"
    step.execute()
    assert not wrangler.step_notes_are_shown() and wrangler.step_notes_outlet.children == ()

    def edit_last_step(column):
        wrangler.history_outlet.children[0].children[-1].click()
        assert wrangler.side_window_outlet.does_display(step)
        step.value_column_input.value = column
        step.execute_button.click()
        assert keeper.transformations == [step]

    edit_last_step("x")
    assert wrangler.step_notes_are_shown()
    wrangler.step_notes_dismiss_button.click()
    edit_last_step("x")
    assert wrangler.step_notes_are_shown()  # a new run says it again
    edit_last_step("y")
    assert not wrangler.step_notes_are_shown() and wrangler.step_notes_outlet.children == ()

    edit_last_step("x")
    plain = _plugin_with_insight("")(frame_keeper=keeper)
    wrangler.display_transformation(plain)
    plain.execute()
    assert len(keeper.transformations) == 2
    assert not wrangler.step_notes_are_shown()

    wrangler.undo()
    wrangler.redo()
    wrangler.undo()
    edit_last_step("x")
    assert wrangler.step_notes_are_shown()
    wrangler.undo()
    assert not wrangler.step_notes_are_shown()


def test_what_the_grid_made_to_show_notes_goes_with_them_and_the_steps_notes_stay_theirs(wrangler, monkeypatch):
    """A step's notes with a note about a replaced change stand in a box the grid makes; undo's own
    notes too. Taken down, those boxes and undo's notices are closed; the step's notes stay open."""
    keeper = wrangler.frame_keeper
    monkeypatch.setattr(keeper, "_replaced_user_changes_notes", lambda act: [f"df was changed ({act})"],
                        raising=False)
    step = _plugin_with_insight("Kept <b>1</b> row")(frame_keeper=keeper)
    wrangler.display_transformation(step)
    step.execute()
    warning, insight = step._zvx_transformation_insight_outlet.children
    (box,) = wrangler.step_notes_outlet.children
    assert box.children == (warning, insight)
    wrangler.undo()
    (undo_notes,) = wrangler.step_notes_outlet.children
    assert box.comm is None and box.layout.comm is None
    assert warning.comm is not None and insight.comm is not None
    wrangler.redo()
    assert undo_notes.comm is None and all(notice.comm is None for notice in undo_notes.children)
