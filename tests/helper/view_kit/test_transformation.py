"""Transformation: its form, the code preview, a run against a frame keeper and the step record."""

import html

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.helper import utils, view_kit, window_frames
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.helper.view_kit import TabSection, Transformation
from zorvex.widgets import Button, Text


def press_enter(text):
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])


@pytest.fixture
def step(DropMissing, keeper):
    return DropMissing(frame_keeper=keeper)


@pytest.fixture
def shown(step, outlet, events):
    """The step rendered into a recording outlet."""
    step.render_in(outlet)
    return step


# ------------------------------------------------------------------ the form


def test_form_widgets_after_construction(step, keeper):
    assert step.result is None
    assert isinstance(step._zvx_transformation_insight_outlet, widgets.VBox)
    assert step._zvx_transformation_insight_outlet.children == ()
    assert isinstance(step.code_preview_outlet, widgets.HTML) and step.code_preview_outlet.value == ""

    button = step.code_preview_update_button
    assert isinstance(button, Button) and button.icon == "refresh" and button.description == ""
    spacer, row, preview = step.code_preview_group.children
    assert spacer is step.spacer and preview is step.code_preview_outlet
    assert row.children[0] is button and row.children[1].value == "<b>Code preview:</b>"

    name = step.new_df_name_input
    assert isinstance(name, Text)
    assert name.value == keeper.get_current_df_name() == "df"
    assert name.description == "New dataframe name"
    assert "zorvex-width-lg" in name._input._dom_classes
    assert name._input.focus_after_init is False
    assert list(step.rename_df_group.children) == [step.spacer, name]

    column = step.new_column_name_input
    assert column.value == "" and column.description == "New column name"
    assert "zorvex-width-lg" in column._input._dom_classes
    assert list(step.rename_column_group.children) == [step.spacer, column]

    assert step.execute_button.description == "Execute"
    assert "zorvex-button-primary" in step.execute_button._dom_classes
    assert not hasattr(step, "column")


def test_attributes_are_created_in_order(step):
    names = list(vars(step))
    order = ["frame_keeper", "kwargs", "spacer", "_did_render_callbacks", "result",
             "_zvx_transformation_insight_outlet", "code_preview_outlet", "code_preview_update_button",
             "code_preview_group", "new_df_name_input", "rename_df_group", "new_column_name_input",
             "rename_column_group", "execute_button"]
    assert [name for name in names if name in order] == order


def test_a_transformation_needs_a_keeper(DropMissing):
    with pytest.raises(AttributeError):
        DropMissing()


def test_positional_argument_names_the_subclass(DropMissing, keeper):
    with pytest.raises(ValueError, match="^DropMissing only accepts keyword arguments, e.g. DropMissing\\(df=df\\)$"):
        DropMissing(keeper)


def test_set_column_fills_the_new_column_name(step):
    step.set_column("price")
    assert step.column == "price"
    assert step.new_column_name_input.value == "price"


@pytest.mark.parametrize("count", [0, 2])
def test_set_content_wraps_the_form_in_an_attention_frame(step, outlet, count):
    from zorvex.widgets.attention_frame import AttentionFrame

    items = [widgets.HTML(str(i)) for i in range(count)]
    step.outlet = outlet
    step.set_content(*items, ignored=1)
    frame = outlet.content
    assert isinstance(frame, AttentionFrame)
    (box,) = frame.children
    assert isinstance(box, widgets.VBox)
    assert list(box.children) == items + [step.spacer, step.execute_button]


def test_get_type_is_the_subclass_name(step, make_transformation_class, keeper):
    assert step._get_type() == "DropMissing"
    assert make_transformation_class(name="MyPlugin")(frame_keeper=keeper)._get_type() == "MyPlugin"


@pytest.mark.parametrize("hook, expected", [
    ("is_valid_transformation", True),
    ("get_metainfos", {}),
    ("reset_preview_columns_selection", False),
    ("get_exception_message", None),
])
def test_neutral_hooks(keeper, hook, expected):
    plain = Transformation(frame_keeper=keeper)
    args = (ValueError(),) if hook == "get_exception_message" else ()
    assert getattr(plain, hook)(*args) == expected


def test_base_hooks_that_must_be_supplied(keeper):
    plain = Transformation(frame_keeper=keeper)
    for hook in ["render", "get_code", "get_description"]:
        with pytest.raises(NotImplementedError) as info:
            getattr(plain, hook)()
        assert str(info.value) == ""
    insight = plain.get_transformation_insight()
    assert isinstance(insight, widgets.VBox) and insight.children == ()
    assert plain.get_transformation_insight() is not insight
    assert plain.get_metainfos() is not plain.get_metainfos()


# ------------------------------------------------------------------ the code preview


def test_preview_after_render(shown):
    assert shown.code_preview_outlet.value == "<code>df = df.dropna()</code>"


def test_preview_follows_the_new_name(shown):
    shown.new_df_name_input.value = "clean"
    assert shown.code_preview_outlet.value == "<code>clean = df.dropna()</code>"


def test_preview_follows_the_new_column_name(make_transformation_class, keeper, outlet, events):
    class ColumnStep(make_transformation_class()):
        def get_code(self):
            return f"{DF_NEW} = {DF_OLD}.assign(**{{{self.new_column_name_input.value!r}: 1}})"

    step = ColumnStep(frame_keeper=keeper)
    step.render_in(outlet)
    step.new_column_name_input.value = "c"
    assert step.code_preview_outlet.value == "<code>" + html.escape("df = df.assign(**{'c': 1})") + "</code>"


def test_preview_escapes_markup_and_keeps_line_breaks(make_transformation_class, keeper, outlet, events):
    code = f"{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}['<img src=x onerror=alert(1)> & co'] = 1"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.render_in(outlet)
    value = step.code_preview_outlet.value
    assert value.startswith("<code>") and value.endswith("</code>")
    assert "<img" not in value
    assert "&lt;img src=x onerror=alert(1)&gt; &amp; co" in value
    assert "df = df.copy()<br>df[" in value


def test_preview_keeps_indentation_visible(make_transformation_class, keeper, outlet, events):
    code = f"for _ in range(1):\n    {DF_NEW} = {DF_OLD}"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.render_in(outlet)
    assert "<br>&nbsp;&nbsp;&nbsp;&nbsp;df = df</code>" in step.code_preview_outlet.value


@pytest.mark.parametrize("label", ["a\udc80", "\ud800", "nul\x00here", "<b>&\"'</b>", "new\nline", "  lead", 3.5],
                         ids=["lone-low-surrogate", "lone-high-surrogate", "nul", "markup", "newline", "blanks",
                              "number"])
def test_preview_of_code_with_any_label(make_transformation_class, keeper, outlet, events, comm_messages, label):
    # labels enter code as literals; the preview shows that code as text and reaches the front end
    code = f"{DF_NEW} = {DF_OLD}.rename(columns={{'a': {utils.string_to_code(label)}}})"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.render_in(outlet)
    final = step.get_final_code()
    expected = "<code>" + html.escape(final).replace("\n", "<br>") + "</code>"
    assert step.code_preview_outlet.value == expected
    assert comm_messages.synced(step.code_preview_outlet, "value")[-1] == expected


def test_preview_of_code_holding_raw_surrogates_and_nul(make_transformation_class, keeper, outlet, events,
                                                         comm_messages):
    # a plugin may write any text into its code; characters that cannot reach the page show escaped
    code = f"{DF_NEW} = {DF_OLD}  # a\udc80 b\ud800 c\x00 <i>\n  {DF_NEW}['x'] = 1"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.render_in(outlet)
    expected = "<code>df = df  # a\\udc80 b\\ud800 c\x00 &lt;i&gt;<br>&nbsp;&nbsp;df[&#x27;x&#x27;] = 1</code>"
    assert step._get_code_preview_value() == expected
    assert comm_messages.synced(step.code_preview_outlet, "value")[-1] == expected


def test_preview_swallows_errors_after_render_and_name_change(make_transformation_class, keeper, outlet, events):
    class Incomplete(make_transformation_class()):
        def get_code(self):
            raise ValueError("form incomplete")

    step = Incomplete(frame_keeper=keeper)
    step.render_in(outlet)
    step.new_df_name_input.value = "other"
    assert step.code_preview_outlet.value == ""
    with pytest.raises(ValueError, match="form incomplete"):
        step.update_code_preview()


def test_preview_keeps_its_last_value_when_the_code_fails(shown):
    shown.get_code = lambda: 1 / 0
    shown.new_df_name_input.value = "other"
    assert shown.code_preview_outlet.value == "<code>df = df.dropna()</code>"


def test_refresh_button_updates_the_preview(step):
    step.new_df_name_input.value = "fresh"
    step.code_preview_outlet.value = ""
    step.code_preview_update_button.click()
    assert step.code_preview_outlet.value == "<code>fresh = df.dropna()</code>"


# ------------------------------------------------------------------ running a step


def test_first_run_fills_the_step_record(step, keeper, frame, sync, events):
    assert step.execute() is None
    record = step.result
    assert list(record) == ["result_df", "description", "code", "type", "old_df_name", "new_df_name",
                            "preview_columns_selection"]
    assert_frame_equal(keeper.get_current_df(), frame.dropna())
    assert record["description"] == "<b>Drop missing values</b>"
    assert record["code"] == f"{DF_NEW} = {DF_OLD}.dropna()"
    assert record["type"] == "DropMissing"
    assert record["old_df_name"] == record["new_df_name"] == "df"
    assert record["preview_columns_selection"] is None
    assert keeper.transformations == [step]
    actions = [e for e in events if e[0] == "log_action"]
    assert actions == [("log_action", "transformation", "DropMissing", "execute first time", {"renamed_df": False})]


def test_execute_internal_answers_true(step, sync, events):
    assert step._execute_internal("ignored", key="ignored") is True


def test_a_run_does_not_touch_the_keeper_frames_or_the_namespace(make_transformation_class, keeper, frame,
                                                                 symbols, sync, events):
    code = f"{DF_OLD}['a'] = 0\nhelper_name = 1\npd = None\n{DF_NEW} = {DF_OLD}"
    before = frame.copy()
    names = dict(symbols)
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.new_df_name_input.value = "changed"
    step.execute()
    assert_frame_equal(frame, before)
    assert keeper.get_current_df()["a"].tolist() == [0, 0, 0]
    assert "helper_name" not in symbols
    assert {k: v for k, v in symbols.items() if k in names} == names


def test_pd_and_np_are_bound_for_the_code(make_transformation_class, keeper, symbols, sync, events):
    symbols["pd"] = "not pandas"
    symbols["np"] = "not numpy"
    code = f"{DF_NEW} = pd.DataFrame({{'n': [np.int64(len({DF_OLD}))]}})"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.new_df_name_input.value = "counted"
    step.execute()
    assert keeper.get_current_df()["n"].tolist() == [3]
    assert symbols["pd"] == "not pandas"


def test_a_new_name_is_stripped_everywhere(step, keeper, sync, events):
    step.new_df_name_input.value = "  clean \t"
    step.execute()
    assert step.result["new_df_name"] == "clean"
    assert keeper.get_current_df_name() == "clean"
    assert step.get_final_code() == "clean = df.dropna()"
    assert [e[4] for e in events if e[0] == "log_action"] == [{"renamed_df": True}]


@pytest.mark.parametrize("name, shown_name", [
    ("my df", "my df"),
    ("", ""),
    ("   ", ""),
    ("1abc", "1abc"),
    ("a-b", "a-b"),
    ("<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"),
    ("class", "class"),
    ("None", "None"),
])
def test_an_invalid_new_name_stops_the_run(step, keeper, sync, events, invalid_name_message, name, shown_name):
    step.new_df_name_input.value = name
    with pytest.raises(ZorvexError) as info:
        step.execute()
    assert str(info.value) == invalid_name_message(shown_name)
    assert step.result is None
    assert keeper.transformations == []
    assert [e for e in events if e[0] == "log_action"] == []


def test_names_python_rewrites_or_that_hide_something_are_refused(step, keeper, symbols, sync, events,
                                                                   refused_name):
    name, reason = refused_name
    before = dict(symbols)
    step.new_df_name_input.value = name
    with pytest.raises(ZorvexError) as info:
        step.execute()
    message = str(info.value)
    assert reason in message and "Please" in message
    assert step.result is None and keeper.transformations == []
    assert symbols == before


@pytest.mark.parametrize("name", ["df_2", "r\u00e9sultat", "_hidden", "Len", "pd_clean", "_1a", "__private",
                                  "Out_2", "ZVX_DF_OLD_PLACEHOLDER_copy"])
def test_ordinary_names_pass_the_check(step, keeper, sync, events, name):
    step.new_df_name_input.value = name
    step.execute()
    assert keeper.get_current_df_name() == name


def test_the_name_check_comes_before_validation(step, sync):
    step.new_df_name_input.value = "bad name"
    step.is_valid_transformation = lambda: pytest.fail("validation ran before the name check")
    with pytest.raises(ZorvexError):
        step.execute()


def test_a_refused_run_does_nothing(step, keeper, sync, events):
    step.is_valid_transformation = lambda: False
    step.get_code = lambda: pytest.fail("code ran for a refused run")
    assert step.execute() is None
    assert step._execute_internal() is False
    assert step.result is None and keeper.transformations == []
    assert [e for e in events if e[0] == "log_action"] == []


def test_a_validation_error_stops_the_run(step, keeper, sync):
    def refuse():
        raise ZorvexError("Please choose a column")

    step.is_valid_transformation = refuse
    with pytest.raises(ZorvexError, match="Please choose a column"):
        step.execute()
    assert step.result is None


def test_code_without_the_new_name_fails_with_key_error(make_transformation_class, keeper, sync, events):
    step = make_transformation_class(code="other = 1")(frame_keeper=keeper)
    step.new_df_name_input.value = "result"
    with pytest.raises(KeyError, match="result"):
        step.execute()
    assert step.result is None and keeper.transformations == []


def test_a_failing_rerun_keeps_the_previous_record(step, keeper, sync, events):
    step.execute()
    record = step.result
    step.get_code = lambda: "raise RuntimeError('broken')"
    with pytest.raises(RuntimeError, match="broken"):
        step.execute()
    assert step.result is record


NOT_FRAMES = [
    (f"{DF_OLD}.style", "pandas.io.formats.style.Styler"),
    ("len(" + DF_OLD + ")", "builtins.int"),
    ("None", "builtins.NoneType"),
    (f"{DF_OLD}.columns.tolist()", "builtins.list"),
    (f"{DF_OLD}.to_numpy()", "numpy.ndarray"),
]


@pytest.mark.parametrize("rerun", [False, True], ids=["first run", "newest step run again"])
@pytest.mark.parametrize("expression, type_name", NOT_FRAMES, ids=[t for _, t in NOT_FRAMES])
def test_a_result_that_is_not_a_frame_is_refused_before_anything_changes(
        make_transformation_class, keeper, frame, sync, events, exported_result, expression, type_name, rerun):
    step = make_transformation_class()(frame_keeper=keeper)
    step.new_df_name_input.value = "shown"
    if rerun:
        step.execute()
    record, snapshot = step.result, dict(step.result or {})
    current, steps, logged = keeper.get_current_df(), list(keeper.transformations), len(events)
    step.get_code = lambda: f"{DF_NEW} = {expression}"
    step.get_description = lambda: pytest.fail("the step went on after its result was refused")
    with pytest.raises(ZorvexError) as info:
        step.execute()
    assert str(info.value).startswith(
        f"The code of this step did not create a dataframe: <b>shown</b> is a <b>{type_name}</b>.")
    assert step.result is record and (record is None or record == snapshot)
    assert keeper.transformations == steps and keeper.get_current_df() is current
    assert len(events) == logged
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_a_series_result_is_taken_as_a_frame(make_transformation_class, keeper, frame, sync, events):
    step = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}['a']")(frame_keeper=keeper)
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame[["a"]])


def _refusing_keeper_update(transformation):
    # what a keeper that fails half-way would leave in the record it was given
    transformation.result["result_df"] = None
    transformation.result["description"] += " and, afterwards, normalized dataframe"
    raise ValueError("the keeper refused the step")


def _refusing_usage_event(is_update=False):
    raise ValueError("the usage event failed")


@pytest.mark.parametrize("refuse", ["keeper", "usage event"])
def test_a_step_that_fails_after_its_record_leaves_the_newest_step_as_it_was(
        DropMissing, make_transformation_class, keeper, frame, sync, events, exported_result, monkeypatch, refuse):
    # "Edit last step", run again with other code: when the keeper does not take the step, the
    # transformation keeps its previous record, which is what the keeper shows and exports
    step = DropMissing(frame_keeper=keeper)
    step.new_df_name_input.value = "dropped"
    step.execute()
    record, snapshot, current = step.result, dict(step.result), keeper.get_current_df()
    insight = step._zvx_transformation_insight_outlet.children
    if refuse == "keeper":
        monkeypatch.setattr(keeper, "update_transformation", _refusing_keeper_update)
    else:
        monkeypatch.setattr(step, "_log_metainfos", _refusing_usage_event)
    step.get_code = lambda: f"{DF_NEW} = {DF_OLD}.head(1)"
    step.new_df_name_input.value = "edited"
    with pytest.raises(ValueError, match="refused|failed"):
        step.execute()
    assert step.result is record and record == snapshot
    assert keeper.transformations == [step]
    assert keeper.get_current_df() is current and keeper.get_current_df_name() == "dropped"
    assert_frame_equal(exported_result(keeper), frame.dropna())
    assert step._zvx_transformation_insight_outlet.children == insight

    # a first run that fails the same way leaves its transformation new
    other = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}.head(1)", name="Head")(frame_keeper=keeper)
    if refuse == "usage event":
        monkeypatch.setattr(other, "_log_metainfos", _refusing_usage_event)
    with pytest.raises(ValueError):
        other.execute()
    assert other.result is None and keeper.transformations == [step]


class _NoText:
    """A column label that cannot be written as text."""

    def __str__(self):
        raise RuntimeError("this label has no text")

    __repr__ = __format__ = __str__


def test_edit_last_step_that_the_keeper_refuses_leaves_keeper_and_step_as_they_were(
        DropMissing, make_transformation_class, keeper, frame, symbols, sync, events, exported_result):
    first = DropMissing(frame_keeper=keeper)
    first.new_df_name_input.value = "dropped"
    first.execute()
    second = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}.assign(c=1)", name="Mark")(frame_keeper=keeper)
    second.execute()
    keeper.undo()  # the first step is the newest again; the second waits to be redone
    record, snapshot, current = first.result, dict(first.result), keeper.get_current_df()
    code = keeper.get_transformations_code()

    first.get_code = lambda: f"{DF_NEW} = {DF_OLD}.set_axis([label, 'b'], axis=1)"
    symbols["label"] = _NoText()
    with pytest.raises(RuntimeError, match="no text"):
        first.execute()  # the keeper cannot make the labels text
    assert first.result is record and record == snapshot
    assert keeper.transformations == [first] and keeper.redo_transformations == [second]
    assert keeper.get_current_df() is current and keeper.get_transformations_code() == code
    assert_frame_equal(exported_result(keeper), frame.dropna())
    keeper.redo()
    assert_frame_equal(keeper.get_current_df(), frame.dropna().assign(c=1))


def test_indented_code_is_dedented_for_the_run_and_in_the_record(make_transformation_class, keeper, frame,
                                                                 sync, events, exported_result):
    code = f"\n        {DF_NEW} = {DF_OLD}.dropna()\n        {DF_NEW} = {DF_NEW}.head(5)\n"
    step = make_transformation_class(code=code)(frame_keeper=keeper)
    step.execute()
    # The keeper records the code dedented, so that the exported code runs as the step did.
    assert step.result["code"] == f"\n{DF_NEW} = {DF_OLD}.dropna()\n{DF_NEW} = {DF_NEW}.head(5)\n"
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert step.get_final_code() == "\ndf = df.dropna()\ndf = df.head(5)\n"
    assert_frame_equal(keeper.get_current_df(), frame.dropna().head(5))


def test_debug_code_displays_the_final_code(step, monkeypatch, displayed, sync, events):
    monkeypatch.setattr(view_kit, "DEBUG_CODE", True)
    step.new_df_name_input.value = "shown"
    step.execute()
    assert displayed == ["shown = df.dropna()"]


def test_no_display_without_debug_code(step, displayed, sync, events):
    step.execute()
    assert displayed == []


def test_metainfos_are_reported_and_renamed_df_is_the_base_s(step, sync, events):
    step.get_metainfos = lambda: {"renamed_df": "overwritten", "columns": ["a"]}
    step.new_df_name_input.value = "other"
    step.execute()
    (event,) = [e for e in events if e[0] == "log_action"]
    assert event[1:4] == ("transformation", "DropMissing", "execute first time")
    assert event[4] == {"renamed_df": True, "columns": ["a"]}


def test_insight_appears_after_a_run(step, sync, events):
    insight = widgets.HTML("2 rows dropped")
    step.get_transformation_insight = lambda: insight
    step.execute()
    assert step._zvx_transformation_insight_outlet.children == (insight,)


@pytest.mark.parametrize("reset", [False, True])
def test_preview_columns_selection_is_carried_over_unless_reset(step, keeper, sync, events, reset):
    keeper.set_preview_columns_selection(["a"])
    step.reset_preview_columns_selection = lambda: reset
    step.execute()
    assert step.result["preview_columns_selection"] == (None if reset else ["a"])


def test_enter_in_either_name_input_runs_the_step(DropMissing, keeper, sync, events):
    for field in ["new_df_name_input", "new_column_name_input"]:
        step = DropMissing(frame_keeper=keeper)
        press_enter(getattr(step, field))
        assert step.result is not None
    assert len(keeper.transformations) == 2


def test_execute_button_runs_the_step(step, sync, events):
    step.execute_button.click()
    assert step.result is not None


# ------------------------------------------------------------------ re-running and the newest step


def test_rerunning_the_newest_step_updates_it_in_place(DropMissing, make_transformation_class, keeper, frame,
                                                        sync, events):
    first = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}.fillna({{'a': 0}})", name="Fill")(frame_keeper=keeper)
    first.new_df_name_input.value = "filled"
    first.execute()
    second = DropMissing(frame_keeper=keeper)
    second.new_df_name_input.value = "dropped"
    second.execute()
    assert second.get_name_of_df() == "filled"

    second.new_df_name_input.value = "dropped_again"
    second.execute()
    assert keeper.transformations == [first, second]
    assert second.result["old_df_name"] == "filled"
    assert second.result["new_df_name"] == "dropped_again"
    assert_frame_equal(keeper.get_current_df(), frame.fillna({"a": 0}).dropna())
    actions = [e[3] for e in events if e[0] == "log_action"]
    assert actions == ["execute first time", "execute first time", "execute update"]
    assert [e[4]["renamed_df"] for e in events if e[0] == "log_action"] == [True, True, True]


def test_get_df_of_the_newest_step_is_the_frame_before_it(step, keeper, frame, sync, events):
    step.execute()
    assert step.get_df() is keeper.get_penultimate_df()
    assert step.eval_code(f"len({DF_OLD})") == 3


def test_a_step_that_is_not_the_newest_runs_on_the_current_frame(DropMissing, make_transformation_class, keeper,
                                                                 frame, sync, events):
    # After an undo the step is no longer the newest: running it again must build on the current
    # frame and be recorded as a new step, never on the frame before the newest step.
    first = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}.fillna({{'a': 0}})", name="Fill")(frame_keeper=keeper)
    first.execute()
    second = DropMissing(frame_keeper=keeper)
    second.execute()
    keeper.undo()
    assert keeper.transformations == [first]
    assert second.get_df() is keeper.get_current_df()

    second.execute()
    assert keeper.transformations == [first, second]
    assert_frame_equal(keeper.get_current_df(), frame.fillna({"a": 0}).dropna())
    assert [e[3] for e in events if e[0] == "log_action"][-1] == "execute first time"


def test_an_older_step_cannot_be_run_again(DropMissing, make_transformation_class, keeper, frame, sync, events,
                                           exported_result):
    # The keeper reads each step from its object's record: running an older step again would
    # rewrite that step's record (its names and code) and break the history and the export.
    dropped = DropMissing(frame_keeper=keeper)
    dropped.new_df_name_input.value = "a1"
    dropped.execute()
    marked = make_transformation_class(code=f"{DF_NEW} = {DF_OLD}.assign(mark=1)", name="Mark")(frame_keeper=keeper)
    marked.new_df_name_input.value = "b1"
    marked.execute()
    record = dropped.result
    dropped.new_df_name_input.value = "a2"
    dropped.get_code = lambda: pytest.fail("code ran for an older step")
    with pytest.raises(ZorvexError, match="no longer the newest step"):
        dropped.execute()
    assert dropped.result is record
    assert keeper.transformations == [dropped, marked]
    assert [e[3] for e in events if e[0] == "log_action"] == ["execute first time"] * 2
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert_frame_equal(keeper.get_current_df(), frame.dropna().assign(mark=1))


def test_rerunning_the_newest_step_whose_input_was_dropped(DropMissing, frame, symbols, sync, events):
    from zorvex.config import set_option
    from zorvex.frame_keeper import FrameKeeper

    set_option("global.undo_levels", 0)
    keeper = FrameKeeper(frame, symbols, df_name="df")
    DropMissing(frame_keeper=keeper).execute()
    newest = DropMissing(frame_keeper=keeper)
    newest.execute()
    record = newest.result
    with pytest.raises(ZorvexError, match="no longer kept"):
        newest.execute()
    assert newest.result is record and len(keeper.transformations) == 2


# ------------------------------------------------------------------ eval_code and get_final_code


def test_eval_code_reads_the_input_frame_and_cannot_change_it(step, keeper):
    current = keeper.get_current_df()
    before = current.copy()
    assert_frame_equal(step.eval_code(DF_OLD), current)
    assert step.eval_code(f"{DF_OLD}.shape[0] + np.int64(1)") == 4
    column = current.columns[0]
    # Dropping a column of what it was given leaves the keeper's frame whole.
    assert_frame_equal(step.eval_code(f"{DF_OLD}.pop({column!r})").to_frame(), current[[column]])
    # Writes into its data are refused in words.
    for code in [f"{DF_OLD}[{column!r}].to_numpy().__setitem__(0, 99)",
                 f"{DF_OLD}.iloc[:, 0].values.fill(99)",
                 f"{DF_OLD}.fillna(99, inplace=True)"]:
        with pytest.raises(ZorvexError, match="tried to change the data of the frame it reads"):
            step.eval_code(code)
    assert keeper.get_current_df() is current
    assert_frame_equal(current, before)


def test_eval_code_leaves_the_new_placeholder(step):
    with pytest.raises(NameError, match=DF_NEW):
        step.eval_code(DF_NEW)


def test_get_final_code_replaces_both_placeholders(step):
    step.new_df_name_input.value = "out"
    assert step.get_final_code() == "out = df.dropna()"
    assert step.df_was_renamed() is True


# ------------------------------------------------------------------ execute: direct or decorated


def test_execute_passes_its_arguments_on_the_chosen_path(step, monkeypatch):
    seen = []
    step._execute_internal = lambda *a, **k: seen.append(("direct", a, k))
    step._execute_asynchronously_and_with_error_catching = lambda *a, **k: seen.append(("decorated", a, k))
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    assert step.execute(1, x=2) is None
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    assert step.execute(3) is None
    assert seen == [("direct", (1,), {"x": 2}), ("decorated", (3,), {})]


def test_decorated_method_returns_the_run_result(step, monkeypatch):
    # the body forwards to _execute_internal; the decorator decides what reaches the caller
    seen = []
    step._execute_internal = lambda *a, **k: seen.append((a, k)) or True
    step._execute_asynchronously_and_with_error_catching("x", y=1)
    assert seen == [(("x",), {"y": 1})]


def test_an_error_on_the_decorated_path_reaches_the_error_box(make_transformation_class, keeper, monkeypatch, events):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    window_frames.clear_caught_exceptions()
    step = make_transformation_class(code="raise ValueError('boom <b>')")(frame_keeper=keeper)
    window = window_frames.Window()
    step.render_in(window)
    assert step.execute() is None  # never raises
    assert step.result is None
    assert "boom &lt;b&gt;" in window.get_error().value
    assert [str(error) for error in window_frames.caught_exceptions] == ["boom <b>"]


def test_the_view_s_exception_message_is_shown(make_transformation_class, keeper, monkeypatch, events):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    message = widgets.HTML("Please pick a column")

    class Explaining(make_transformation_class(code="raise KeyError('a')")):
        def get_exception_message(self, exception):
            return message if isinstance(exception, KeyError) else None

    step = Explaining(frame_keeper=keeper)
    window = window_frames.Window()
    step.render_in(window)
    step.execute()
    assert window.get_error() is message


# ------------------------------------------------------------------ displaying a transformation


@pytest.mark.parametrize("hook", ["_ipython_display_", "_notebook_display_"])
def test_displaying_a_transformation_opens_it_beside_the_data_grid(step, keeper, displayed, events, hook):
    from zorvex.wrangler import Wrangler

    getattr(step, hook)()
    (section,) = displayed
    assert isinstance(section, TabSection) and keeper.tab_section is section
    wrangler = keeper.wrangler
    assert isinstance(wrangler, Wrangler)
    assert [window for window in section.tab_windows] == [wrangler.outlet]
    assert wrangler.outlet.tab.closable is False
    assert step.outlet is wrangler.side_window_outlet
    assert step.code_preview_outlet.value == "<code>df = df.dropna()</code>"


# ------------------------------------------------------------------ the oracle


@pytest.mark.parametrize("new_name", ["df", "cleaned"])
def test_exported_code_reproduces_the_keeper_frame(make_transformation_class, hostile_frame, new_name, sync, events,
                                                   exported_result):
    from zorvex.frame_keeper import FrameKeeper

    original = hostile_frame.copy()
    keeper = FrameKeeper(original, {"df": original}, df_name="df")
    step = make_transformation_class()(frame_keeper=keeper)
    step.new_df_name_input.value = new_name
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    step.new_df_name_input.value = "again"
    step.execute()  # the newest step run again
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# ------------------------------------------------------------------ text that cannot reach the browser


def test_a_typed_lone_surrogate_never_leaves_a_step_without_its_record(comm_messages, make_transformation_class,
                                                                       monkeypatch):
    # Everything the views send goes through the recording comm, packed as the kernel packs it.
    from zorvex.frame_keeper import FrameKeeper
    from zorvex.transformations.expression_column import ExpressionColumn
    from zorvex.wrangler import Wrangler

    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    frame = pd.DataFrame({"s\udc80": [1, 2]})   # a label with a lone surrogate opens the form
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    wrangler = Wrangler(frame_keeper=keeper)
    formula = ExpressionColumn(frame_keeper=keeper)
    formula.new_column_input._input.set_state({"value": "n\ud800"})   # as typed in the browser
    formula.formula_input.value = "s\udc80 * 2"
    formula.execute()
    assert keeper.transformations == [formula] and formula.result is not None
    history = keeper.render_steps().children[0].value
    assert history == "<b>Create new column</b> n\\ud800 from formula 's\\udc80 * 2'"
    assert keeper.get_current_df()["n\ud800"].tolist() == [2, 4]

    # Code that cannot be sent to the notebook is refused before anything changes.
    raw = make_transformation_class(f"{DF_NEW} = {DF_OLD}.assign(x='\ud800')")(frame_keeper=keeper)
    before = keeper.get_current_df()
    with pytest.raises(ZorvexError, match="cannot be sent to the notebook"):
        raw.execute()
    assert raw.result is None and keeper.transformations == [formula]
    assert keeper.get_current_df() is before and wrangler.frame_keeper is keeper


def test_a_step_the_keeper_took_keeps_its_record_when_telling_the_views_fails(step, keeper, sync):
    class FailingGrid:
        grid = None

        def df_did_change(self):
            raise RuntimeError("the view failed")

    keeper.register_wrangler(FailingGrid())
    with pytest.raises(RuntimeError, match="the view failed") as info:
        step.execute()
    # a script that runs the step reads in the traceback that the step stays applied
    assert info.value.__notes__ == [
        "The step was applied: the frame keeper holds it. The error arose while showing it."]
    assert keeper.transformations == [step]
    assert step.result is not None and keeper.get_current_df() is step.result["result_df"]
    keeper.render_steps()   # the history reads every step's record
