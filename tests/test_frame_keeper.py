"""Tests of zorvex.frame_keeper: steps, undo window, normalisation, code export, write-back and the
step history view. Steps are run the way a transformation runs them: its code, with the placeholders
replaced, on a copy of the old frame in a copy of the user's namespace."""

import textwrap
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex import config
from zorvex import frame_keeper as fk_module
from zorvex.frame_keeper import FrameKeeper, remove_html_tags, updates_live_code_export
from zorvex.helper import utils
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, replace_code_placeholder
from zorvex.setup import user_names

SUFFIX = " and, afterwards, normalized dataframe"
NOTHING = "Currently, there is nothing to show. Please add some transformations"
NORMALIZATION_HEADING = "<b>Automatic dataframe normalization:</b>"
STEPS_HEADING = "<b>Manual user transformations:</b>"


# ---------------------------------------------------------------- fakes and helpers


class Recorder:
    """One shared log of calls, so tests can check the order across objects."""

    def __init__(self):
        self.calls = []


class FakeGrid:
    def __init__(self, keeper, log):
        self.keeper, self.log, self.messages, self.names_at_send = keeper, log, [], []

    def send(self, content):
        self.log.calls.append("send")
        self.messages.append(content)
        self.names_at_send.append(dict(self.keeper.symbols))


class FakeOutlet:
    def __init__(self):
        self.pushed = []

    def push_view(self, view):
        self.pushed.append(view)


class FakeWrangler:
    """The data grid view as far as the keeper uses it."""

    def __init__(self, keeper, log):
        self.log = log
        self.grid = FakeGrid(keeper, log)
        self.side_window_outlet = FakeOutlet()
        keeper.register_wrangler(self)

    def df_did_change(self):
        self.log.calls.append("wrangler")


class FakeTabSection:
    def __init__(self, keeper, log):
        self.log = log
        keeper.register_tab_section(self)

    def df_did_change(self):
        self.log.calls.append("tab_section")


class FakeStep:
    """A transformation as the keeper sees it: an object holding its step record in `result`."""

    def __init__(self, code, new_df_name=None, description="step"):
        self.code, self.new_df_name, self.description = code, new_df_name, description
        self.result = None

    def add_to(self, outlet):
        outlet.push_view(self)


def run(keeper, step):
    """Run `step` as a transformation does and hand it to the keeper; return the step."""
    update = step.result is not None
    old_name = keeper.get_penultimate_df_name() if update else keeper.get_current_df_name()
    old_df = keeper.get_penultimate_df() if update else keeper.get_current_df()
    new_name = step.new_df_name or old_name
    code = replace_code_placeholder(textwrap.dedent(step.code), old_df_name=old_name, new_df_name=new_name)
    symbols = dict(keeper.symbols, pd=pd, np=np)
    symbols[old_name] = old_df.copy()
    exec(code, symbols)
    step.result = {
        "result_df": symbols[new_name],
        "description": step.description,
        "code": step.code,
        "type": type(step).__name__,
        "old_df_name": old_name,
        "new_df_name": new_name,
        "preview_columns_selection": keeper.get_preview_columns_selection(),
    }
    keeper.update_transformation(step)
    return step


def record_step(keeper, name, df=None, description="step"):
    """Hand the keeper a finished step without running code (a step record only)."""
    step = FakeStep(f"{DF_NEW} = {DF_OLD}.copy()", name, description)
    step.result = {
        "result_df": pd.DataFrame({"a": [len(keeper.transformations)]}) if df is None else df,
        "description": description,
        "code": step.code,
        "type": "FakeStep",
        "old_df_name": keeper.get_current_df_name(),
        "new_df_name": name,
        "preview_columns_selection": None,
    }
    keeper.update_transformation(step)
    return step


def assert_code_reproduces(keeper, start, start_name=None):
    """Run the exported code on a copy of the start input; it must give the keeper's current frame."""
    name = start_name or keeper._original_df_name
    namespace = {name: start.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(keeper.get_exported_code(with_setup_code=False), namespace)
    pd.testing.assert_frame_equal(namespace[keeper.get_current_df_name()], keeper.get_current_df())


def texts(widget):
    """The texts of a history view: HTML values and the button caption."""
    if isinstance(widget, widgets.HTML):
        return [widget.value]
    return [child.value if isinstance(child, widgets.HTML) else ("BUTTON", child.description)
            for child in widget.children]


@pytest.fixture(autouse=True)
def clean_state():
    config.reset_options()
    user_names.set_user_names(None)
    utils.clear_logged_events()
    yield
    config.reset_options()
    user_names.set_user_names(None)
    utils.clear_logged_events()


@pytest.fixture
def log():
    return Recorder()


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1, 2, 3], "b": ["x", "y", "z"]})


def keeper_for(df, name="df", **options):
    for key, value in options.items():
        config.set_option("global." + key, value)
    return FrameKeeper(df, symbols={name: df}, df_name=None)


# ---------------------------------------------------------------- construction


def test_attributes_are_set_in_order(frame):
    keeper = FrameKeeper(frame, symbols={"df": frame})
    assert list(vars(keeper)) == [
        "_initial_user_code", "_setup_code", "show_live_code_export", "undo_levels", "wrangler",
        "tab_section", "_original_df", "original_df_preview_columns_selection", "_owns_start_frame",
        "_converted_to_frame",
        "_flattened_columns", "_did_reset_index", "_turned_column_names_into_strings",
        "_renamed_duplicate_columns", "df", "symbols", "_original_df_name", "transformations",
        "redo_transformations", "_replaced_user_names", "_user_frames", "_replaced_user_changes",
        "_original_df_named"]
    assert fk_module.LAST_LIST_ITEM == -1


@pytest.mark.parametrize("symbols_kwargs", [{}, {"symbols": {}}])
def test_empty_namespace_is_replaced_by_the_users(frame, symbols_kwargs):
    names = {"sales": frame}
    user_names.set_user_names(names)
    keeper = FrameKeeper(frame, **symbols_kwargs)
    assert keeper.symbols is names
    assert keeper._original_df_name == "sales"


def test_given_namespace_is_used_itself_and_default_is_never_written(frame):
    names = {"other": 1}
    keeper = FrameKeeper(frame, names, df_name="data")
    assert keeper.symbols is names
    keeper.undo()  # write-back goes into the caller's dictionary
    assert names["data"] is frame
    user_names.set_user_names({})
    assert FrameKeeper(frame).symbols == {}


@pytest.mark.parametrize("setup_code, expected", [
    (None, ""),
    ("import pandas as pd", "import pandas as pd\n"),
    ("  \n\n import pandas as pd\n df = 1 \n\n  ", "import pandas as pd\n df = 1\n"),
])
def test_setup_code_is_stripped_with_one_newline(frame, setup_code, expected):
    keeper = FrameKeeper(frame, {"df": frame}, setup_code=setup_code)
    assert keeper._setup_code == expected
    assert keeper._initial_user_code == "" and keeper.get_initial_user_code() == ""


def test_options_are_read_once(frame):
    config.set_option("global.undo_levels", 3)
    config.set_option("global.show_live_code_export", False)
    keeper = FrameKeeper(frame, {"df": frame}, initial_user_code="df")
    config.set_option("global.undo_levels", 7)
    config.set_option("global.show_live_code_export", True)
    assert keeper.undo_levels == 3 and keeper.show_live_code_export is False
    assert keeper.get_initial_user_code() == "df"
    keeper.set_initial_user_code("x = 1")
    assert keeper.get_initial_user_code() == "x = 1"


def test_regular_frame_is_neither_copied_nor_flagged(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    assert keeper.df is frame and keeper._original_df is frame
    assert not keeper._df_was_normalized()
    assert not hasattr(keeper, "_renamed_column_names")
    assert keeper.get_transformations_code() == ""


def test_frame_needing_fixes_is_fixed_on_a_copy_and_named_after_the_callers_frame():
    given = pd.DataFrame([[1, 2, 3]], columns=["a", "a", "a"])
    keeper = FrameKeeper(given, {"sales": given})
    assert keeper._original_df is given and keeper.df is not given
    assert list(given.columns) == ["a", "a", "a"]
    assert list(keeper.df.columns) == ["a", "a_2", "a_3"]
    # The copy is in no variable: the name is guessed from the frame the caller gave.
    assert keeper._original_df_name == "sales"
    keeper.undo()
    assert keeper.symbols["sales"] is given


def test_given_name_wins_over_guess(frame):
    keeper = FrameKeeper(frame, {"df": frame}, df_name="mine")
    assert keeper._original_df_name == "mine"


# ---------------------------------------------------------------- queries


def test_queries_without_step(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    assert keeper.get_current_df() is keeper.df and keeper.get_penultimate_df() is keeper.df
    assert keeper.get_current_df_name() == keeper.get_penultimate_df_name() == "df"
    assert not keeper.undo_is_possible() and not keeper.redo_is_possible()
    assert not keeper._user_added_transformations()
    assert keeper.get_preview_columns_selection() is None
    keeper.set_preview_columns_selection(["a"])
    assert keeper.get_preview_columns_selection() == ["a"]
    assert keeper.original_df_preview_columns_selection == ["a"]


def test_queries_with_one_and_two_steps(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    first = record_step(keeper, "df1")
    assert keeper.get_penultimate_df() is keeper.df and keeper.get_penultimate_df_name() == "df"
    assert keeper.get_current_df() is first.result["result_df"]
    assert keeper.get_current_df_name() == "df1"
    second = record_step(keeper, "df2")
    assert keeper.get_penultimate_df() is first.result["result_df"]
    assert keeper.get_penultimate_df_name() == "df1"
    keeper.set_preview_columns_selection({"cols": 1})
    assert second.result["preview_columns_selection"] == {"cols": 1}
    assert keeper.get_preview_columns_selection() == {"cols": 1}
    assert keeper.original_df_preview_columns_selection is None


def test_is_new_transformation_by_identity(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    step = record_step(keeper, "df1")
    twin = FakeStep(step.code)
    twin.result = dict(step.result)
    assert not keeper.is_new_transformation(step)
    assert keeper.is_new_transformation(twin)


def test_symbols_with_masked_df(frame):
    names = {"df": frame, "x": [1]}
    keeper = FrameKeeper(frame, names)
    record_step(keeper, "df1")
    masked = keeper.get_symbols_with_masked_df()
    assert masked is not names and masked["x"] is names["x"]
    assert masked["df1"] is keeper.get_current_df()
    assert keeper.get_symbols_with_masked_df("mask")["df1"] == "mask"
    assert keeper.get_symbols_with_masked_df(df_mask=None)["df1"] is keeper.get_current_df()


def test_user_imported_by_identity(frame):
    module_like = [1, 2]
    keeper = FrameKeeper(frame, {"df": frame, "mod": module_like})
    assert keeper.user_imported(module_like)
    assert not keeper.user_imported([1, 2])


def test_notifications_go_to_wrangler_then_tab_section(frame, log):
    keeper = FrameKeeper(frame, {"df": frame})
    keeper._notify_df_did_change()  # nothing registered: nothing happens
    FakeTabSection(keeper, log)
    FakeWrangler(keeper, log)
    keeper._notify_df_did_change()
    assert log.calls == ["wrangler", "tab_section"]
    replacement = FakeWrangler(keeper, Recorder())
    assert keeper.wrangler is replacement


def test_move_last_item_swallows_errors(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    origin, target = [1, 2], []
    assert keeper._try_to_move_last_item_to_another_list(origin, target) is None
    assert (origin, target) == ([1], [2])
    keeper._try_to_move_last_item_to_another_list(origin=[], target=target)
    assert target == [2]
    keeper._try_to_move_last_item_to_another_list((1,), target)  # a tuple cannot lose items
    assert target == [2]


# ---------------------------------------------------------------- undo window, undo and redo


def frames_held(keeper):
    return [step.result["result_df"] is not None for step in keeper.transformations]


def test_undo_window_of_two(frame):
    config.set_option("global.undo_levels", 2)
    keeper = FrameKeeper(frame, {"df": frame})
    steps = [record_step(keeper, f"df{i}") for i in range(1, 5)]
    assert frames_held(keeper) == [False, True, True, True]
    keeper.undo()
    keeper.undo()
    assert keeper.get_current_df_name() == "df2"
    assert keeper.get_current_df() is steps[1].result["result_df"]
    assert not keeper.undo_is_possible()
    assert keeper.redo_is_possible()
    keeper.redo()
    assert keeper.get_current_df_name() == "df3" and keeper.redo_transformations == [steps[3]]


def test_undo_levels_zero_keeps_only_the_newest_frame(frame):
    config.set_option("global.undo_levels", 0)
    keeper = FrameKeeper(frame, {"df": frame})
    for i in range(3):
        record_step(keeper, f"df{i}")
        assert frames_held(keeper) == [False] * i + [True]
        assert not keeper.undo_is_possible()


@pytest.mark.parametrize("levels", [1, 2, 3])
def test_appended_steps_allow_exactly_undo_levels_undos(frame, levels):
    config.set_option("global.undo_levels", levels)
    keeper = FrameKeeper(frame, {"df": frame})
    for i in range(levels + 3):
        record_step(keeper, f"df{i}")
    assert frames_held(keeper) == [False] * 2 + [True] * (levels + 1)
    undone = 0
    while keeper.undo_is_possible():
        # The button shows while undo is possible, and a rerun then has the frame it starts from.
        assert ("BUTTON", "Edit last step") in texts(keeper.render_steps())
        assert keeper.get_penultimate_df() is not None
        keeper.undo()
        undone += 1
        assert keeper.get_current_df() is not None
    assert undone == levels
    assert ("BUTTON", "Edit last step") not in texts(keeper.render_steps())


def test_rerun_of_newest_step_drops_no_frame(frame):
    config.set_option("global.undo_levels", 1)
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df1")
    newest = record_step(keeper, "df2")
    keeper.update_transformation(newest)
    assert frames_held(keeper) == [True, True]
    assert keeper.undo_is_possible()


def test_undo_never_reaches_a_step_without_frame():
    config.set_option("global.undo_levels", 2)
    frame = pd.DataFrame({"a": [1]})
    keeper = FrameKeeper(frame, {"df": frame})
    for i in range(1, 5):
        record_step(keeper, f"df{i}")
    keeper.undo()
    keeper.undo()
    record_step(keeper, "df5")  # steps 1, 2, 5; step 1 has no frame
    keeper.undo()
    assert keeper.get_current_df_name() == "df2"
    # One undo is recorded and two levels exist, but step 1 lost its frame.
    assert not keeper.undo_is_possible()
    keeper.undo()  # asked anyway: nothing moves
    assert keeper.get_current_df_name() == "df2"
    assert keeper.get_current_df() is not None
    assert NOTHING not in texts(keeper.render_steps())
    assert ("BUTTON", "Edit last step") not in texts(keeper.render_steps())


def test_recording_empties_redo_and_a_rerun_keeps_its_place(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    first = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    second = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)", "df2"))
    keeper.undo()
    assert keeper.redo_transformations == [second]
    run(keeper, first)  # the newest step run again
    assert keeper.transformations == [first] and keeper.redo_transformations == []
    assert first.result["old_df_name"] == "df"
    twin = FakeStep(first.code, "df1")
    run(keeper, twin)
    assert keeper.transformations == [first, twin]


def test_undo_and_redo_on_empty_lists_still_notify_and_export(frame, log):
    keeper = FrameKeeper(frame, {"df": frame})
    wrangler = FakeWrangler(keeper, log)
    FakeTabSection(keeper, log)
    assert keeper.undo() is None and keeper.redo() is None
    assert keeper.transformations == [] and keeper.redo_transformations == []
    assert log.calls == ["wrangler", "tab_section", "send"] * 2
    assert len(wrangler.grid.messages) == 2


def keeper_state(keeper):
    """What a failed step must leave as it was: the lists, every record and every frame object."""
    steps = list(keeper.transformations)
    return (steps, list(keeper.redo_transformations),
            [(dict(step.result), step.result["result_df"]) for step in steps],
            dict(keeper.symbols))


def assert_same_state(before, after):
    assert after[0] == before[0] and after[1] == before[1] and after[3].keys() == before[3].keys()
    for (record_before, frame_before), (record_after, frame_after) in zip(before[2], after[2]):
        assert record_after.keys() == record_before.keys() and frame_after is frame_before
        assert all(record_after[key] is record_before[key] for key in record_before)
    assert all(after[3][name] is before[3][name] for name in before[3])


class Refusing(FrameKeeper):
    """A keeper whose label fix-up fails after the fix-ups before it changed the record."""

    refuse = False

    def _maybe_turn_column_names_into_strings_new(self, transformation):
        if self.refuse:
            raise RuntimeError("refused")
        return super()._maybe_turn_column_names_into_strings_new(transformation)


NOT_FRAMES = {
    "styler": lambda df: df.style,
    "number": lambda df: 3,
    "none": lambda df: None,
    "list": lambda df: [1, 2],
    "array": lambda df: df.to_numpy(),
}


@pytest.mark.parametrize("rerun", [False, True], ids=["new step", "rerun of the newest step"])
@pytest.mark.parametrize("result", list(NOT_FRAMES) + ["failing normalisation"])
def test_a_failed_step_leaves_keeper_and_record_as_they_were(frame, log, rerun, result):
    keeper_class = Refusing if result == "failing normalisation" else FrameKeeper
    names = {"df": frame}
    keeper = keeper_class(frame, names)
    wrangler = FakeWrangler(keeper, log)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    newest = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)", "df2"))
    undone = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(e=3)", "df3"))
    keeper.undo()
    assert keeper.redo_transformations == [undone]
    keeper.refuse = True
    before, sent = keeper_state(keeper), len(wrangler.grid.messages)
    step = newest if rerun else FakeStep(f"{DF_NEW} = {DF_OLD}", "df4", "step")
    previous = step.result
    made = pd.Series([1, 2], index=pd.Index(["u", "v"], name="k"))  # three fix-ups apply, then 4
    result_df = made if result == "failing normalisation" else NOT_FRAMES[result](frame)
    step.result = record = {
        "result_df": result_df, "description": "step", "code": f"  {DF_NEW} = {DF_OLD}", "type": "T",
        "old_df_name": "df1", "new_df_name": "df4", "preview_columns_selection": None}
    snapshot = dict(record)
    error = RuntimeError if result == "failing normalisation" else ZorvexError
    with pytest.raises(error):
        keeper.update_transformation(step)
    assert record == snapshot and all(record[key] is snapshot[key] for key in record)
    step.result = previous  # what the transformation does when the keeper refuses its run
    assert_same_state(before, keeper_state(keeper))
    assert len(wrangler.grid.messages) == sent and "df4" not in names
    assert keeper.get_current_df() is newest.result["result_df"]
    assert_code_reproduces(keeper, frame)


def test_a_result_that_is_no_frame_is_refused_with_a_clear_message(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    step = FakeStep(f"{DF_NEW} = {DF_OLD}.style", "styled")
    with pytest.raises(ZorvexError, match="<b>styled</b> is a <b>pandas.io.formats.style.Styler</b>"):
        run(keeper, step)
    assert keeper.transformations == []


def test_a_step_is_recorded_in_the_record_object_the_transformation_holds(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    step = FakeStep(f"{DF_NEW} = {DF_OLD}", "df1")
    step.result = record = step_record(pd.Series([1], name="s"))
    keeper.update_transformation(step)
    assert step.result is record and list(record) == [
        "result_df", "description", "code", "type", "old_df_name", "new_df_name", "preview_columns_selection"]
    assert record["description"] == "Did <b>it</b>" + SUFFIX
    assert list(record["result_df"].columns) == ["s"]


def test_updates_live_code_export_decorator():
    calls = []

    class Host:
        def update_live_code_export(self):
            calls.append("export")

    def method(self, a, b=0):
        calls.append(("method", a, b))
        if a == "fail":
            raise KeyError(a)
        return a + b

    wrapper = updates_live_code_export(method)
    assert wrapper.__name__ == "function_that_updates_live_code_export"
    Host.run = wrapper
    assert Host().run(1, b=2) == 3
    assert calls == [("method", 1, 2), "export"]
    with pytest.raises(KeyError):
        Host().run("fail")
    assert calls[-1] == ("method", "fail", 0)
    for name in ("update_transformation", "undo", "redo"):
        assert getattr(FrameKeeper, name).__name__ == "function_that_updates_live_code_export"


def test_python_subclass_overrides_are_obeyed(frame):
    class Loud(FrameKeeper):
        def _df_needs_normalization(self, df):
            return True

        def update_live_code_export(self):
            self.exported = getattr(self, "exported", 0) + 1

    keeper = Loud(frame, {"df": frame})
    assert keeper.df is not frame
    keeper.undo()
    assert keeper.exported == 1


# ---------------------------------------------------------------- normalisation helpers


@pytest.mark.parametrize("entries, expected", [
    ([], False), (["a"], False), (["a", "b"], False), (["a", "a"], True), ([1, 1.0], True),
    (pd.Index(["x", "y", "x"]), True),
])
def test_has_duplicate_list_entries(frame, entries, expected):
    assert FrameKeeper(frame, {"df": frame}).has_duplicate_list_entries(entries) is expected


@pytest.mark.parametrize("labels, expected", [
    ([], []),
    (["a", "b"], ["a", "b"]),
    (["a", "a", "a"], ["a", "a_2", "a_3"]),
    # a name already there keeps naming its own column: only the repeats get free names
    (["a", "a", "a_2"], ["a", "a_3", "a_2"]),
    (["a", "a_2", "a"], ["a", "a_2", "a_3"]),
    (["a_2", "a", "a", "a_3"], ["a_2", "a", "a_4", "a_3"]),
    (["a", "a", "a_2", "a_2"], ["a", "a_3", "a_2", "a_2_2"]),
    (["b", "a", "b", "a"], ["b", "a", "b_2", "a_2"]),
    (["p_q_r", "p_q_r"], ["p_q_r", "p_q_r_2"]),
])
def test_create_unique_column_names(frame, labels, expected):
    result = FrameKeeper(frame, {"df": frame}).create_unique_column_names(labels)
    assert result == expected and isinstance(result, list)


@pytest.mark.parametrize("index, valid", [
    (pd.RangeIndex(3), True),
    (pd.RangeIndex(3, name="n"), False),
    (pd.Index([5, 6, 7]), True),
    (pd.Index(np.array([5, 6, 7], dtype="int32")), True),
    (pd.Index([5, 6, 7], name="n"), False),
    (pd.Index([0.5, 1.5, 2.5]), False),
    (pd.Index(["a", "b", "c"]), False),
    (pd.Index([1, "b", 3], dtype=object), False),
    (pd.date_range("2024-01-01", periods=3), False),
    (pd.date_range("2024-01-01", periods=3, tz="UTC"), False),
    (pd.Index([1, 2, 3], dtype="Int64"), False),
    (pd.MultiIndex.from_tuples([(1, 2), (1, 3), (2, 2)]), False),
])
def test_index_validity_by_type_and_dtype(frame, index, valid):
    df = pd.DataFrame({"a": [1, 2, 3]}, index=index)
    assert not hasattr(pd, "Int64Index")
    assert FrameKeeper(frame, {"df": frame})._is_valid_df_index(df) is valid


@pytest.mark.parametrize("columns, expected", [
    ([], True), (["a", "b"], True), (["a", 1], False), ([None], False), ([np.str_("a")], True),
])
def test_all_columns_are_strings(frame, columns, expected):
    df = pd.DataFrame([[0] * len(columns)], columns=columns) if columns else pd.DataFrame()
    assert FrameKeeper(frame, {"df": frame})._all_columns_are_strings(df) is expected


# ---------------------------------------------------------------- start-frame normalisation

FLAGS = ["_converted_to_frame", "_flattened_columns", "_did_reset_index",
         "_turned_column_names_into_strings", "_renamed_duplicate_columns"]

START_CASES = {
    "duplicates": (
        lambda: pd.DataFrame([[1, 2, 3]], columns=["a", "a", "a"]),
        {"_renamed_duplicate_columns"}, ["a", "a_2", "a_3"],
        [f"{DF_OLD}.columns = ['a', 'a_2', 'a_3']"]),
    "number and text one": (
        lambda: pd.DataFrame([[1, 2]], columns=[1, "1"]),
        {"_turned_column_names_into_strings", "_renamed_duplicate_columns"}, ["1", "1_2"],
        [f"{DF_OLD}.columns = [str(column) for column in {DF_OLD}.columns]",
         f"{DF_OLD}.columns = ['1', '1_2']"]),
    "multi-level labels": (
        lambda: pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("x", "y"), ("x", 1)])),
        {"_flattened_columns"}, ["x_y", "x_1"],
        [f'{DF_OLD}.columns = ["_".join([str(index) for index in multi_index]) for multi_index in '
         f"{DF_OLD}.columns.ravel()]"]),
    "flattened labels that coincide": (
        lambda: pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("p_q", "r"), ("p", "q_r")])),
        {"_flattened_columns", "_renamed_duplicate_columns"}, ["p_q_r", "p_q_r_2"],
        [f'{DF_OLD}.columns = ["_".join([str(index) for index in multi_index]) for multi_index in '
         f"{DF_OLD}.columns.ravel()]", f"{DF_OLD}.columns = ['p_q_r', 'p_q_r_2']"]),
    "named range index": (
        lambda: pd.DataFrame({"a": [1, 2]}, index=pd.RangeIndex(2, name="row")),
        {"_did_reset_index"}, ["row", "a"], [f"{DF_OLD} = {DF_OLD}.reset_index()"]),
    "dates index": (
        lambda: pd.DataFrame({"a": [1, 2]}, index=pd.date_range("2024-01-01", periods=2)),
        {"_did_reset_index"}, ["index", "a"], [f"{DF_OLD} = {DF_OLD}.reset_index()"]),
    "two-level row index": (
        lambda: pd.DataFrame({"a": [1, 2]}, index=pd.MultiIndex.from_tuples([(1, "x"), (2, "y")])),
        {"_did_reset_index"}, ["level_0", "level_1", "a"], [f"{DF_OLD} = {DF_OLD}.reset_index()"]),
    "index named by a number": (
        lambda: pd.DataFrame({"a": [1, 2]}, index=pd.Index(["u", "v"], name=5)),
        {"_did_reset_index", "_turned_column_names_into_strings"}, ["5", "a"],
        [f"{DF_OLD} = {DF_OLD}.reset_index()",
         f"{DF_OLD}.columns = [str(column) for column in {DF_OLD}.columns]"]),
    "unnamed series": (
        lambda: pd.Series([1, 2, 3]),
        {"_converted_to_frame", "_turned_column_names_into_strings"}, ["0"],
        [f"{DF_OLD} = {DF_OLD}.to_frame()",
         f"{DF_OLD}.columns = [str(column) for column in {DF_OLD}.columns]"]),
    "index named like a column": (
        lambda: pd.DataFrame({"a": [1, 2]}, index=pd.Index([5, 6], name="a")),
        {"_did_reset_index", "_renamed_duplicate_columns"}, ["a", "a_2"],
        [f"{DF_OLD} = {DF_OLD}.reset_index(allow_duplicates=True)", f"{DF_OLD}.columns = ['a', 'a_2']"]),
    "index and level_0 taken": (
        lambda: pd.DataFrame({"index": [1, 2], "level_0": [3, 4]}, index=["x", "y"]),
        {"_did_reset_index", "_renamed_duplicate_columns"}, ["level_0", "index", "level_0_2"],
        [f"{DF_OLD} = {DF_OLD}.reset_index(allow_duplicates=True)",
         f"{DF_OLD}.columns = ['level_0', 'index', 'level_0_2']"]),
    "two index levels of one name": (
        lambda: pd.DataFrame({"v": [1, 2]}, index=pd.MultiIndex.from_tuples([(1, 2), (3, 4)], names=["k", "k"])),
        {"_did_reset_index", "_renamed_duplicate_columns"}, ["k", "k_2", "v"],
        [f"{DF_OLD} = {DF_OLD}.reset_index(allow_duplicates=True)", f"{DF_OLD}.columns = ['k', 'k_2', 'v']"]),
    "named series with text index": (
        lambda: pd.Series([1, 2], index=["u", "v"], name="v"),
        {"_converted_to_frame", "_did_reset_index"}, ["index", "v"],
        [f"{DF_OLD} = {DF_OLD}.to_frame()", f"{DF_OLD} = {DF_OLD}.reset_index()"]),
}


@pytest.mark.parametrize("make, flags, columns, lines", START_CASES.values(), ids=list(START_CASES))
def test_start_frame_normalisation(make, flags, columns, lines):
    given = make()
    snapshot = given.copy()
    keeper = FrameKeeper(given, {"data": given})
    assert {flag for flag in FLAGS if getattr(keeper, flag)} == flags
    assert all(getattr(keeper, flag) in (True, False) for flag in FLAGS)
    assert keeper._df_was_normalized()
    assert list(keeper.df.columns) == columns
    assert keeper._is_valid_df_index(keeper.df)
    assert keeper._maybe_add_initial_normalization_code("") == "".join(line + "\n" for line in lines)
    expected_code = "".join(line.replace(DF_OLD, "data") + "\n" for line in lines)
    assert keeper.get_transformations_code() == expected_code
    if isinstance(given, pd.DataFrame):
        pd.testing.assert_frame_equal(given, snapshot)  # the caller's frame is untouched
    else:
        pd.testing.assert_series_equal(given, snapshot)
    assert_code_reproduces(keeper, given)
    if "_renamed_duplicate_columns" in flags:
        assert keeper._renamed_column_names == columns


def test_frame_without_columns_needs_nothing():
    empty = pd.DataFrame()
    keeper = FrameKeeper(empty, {"df": empty})
    assert keeper.df is empty and not keeper._df_was_normalized()


# ---------------------------------------------------------------- step normalisation


def step_record(df, description="Did <b>it</b>"):
    return {"result_df": df, "description": description, "code": f"{DF_NEW} = {DF_OLD}.copy()",
            "type": "T", "old_df_name": "df", "new_df_name": "df2", "preview_columns_selection": None}


def test_unnamed_series_result(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    record = step_record(pd.Series([1, 2]))
    assert keeper._maybe_normalize_transformation(record) is None
    assert list(record["result_df"].columns) == ["0"]
    assert record["code"] == (f"{DF_NEW} = {DF_OLD}.copy()"
                              f"\n{DF_NEW} = {DF_NEW}.to_frame()"
                              f"\n{DF_NEW}.columns = [str(column) for column in {DF_NEW}.columns]")
    assert record["description"] == "Did <b>it</b>" + SUFFIX


def test_regular_result_is_left_alone(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    result = pd.DataFrame({"a": [1]})
    record = step_record(result)
    before = dict(record)
    keeper._maybe_normalize_transformation(record)
    assert record == before and record["result_df"] is result


@pytest.mark.parametrize("fix_up, df, applies, line", [
    ("_maybe_convert_series_to_frame_new", pd.Series([1], name="s"), True,
     f"\n{DF_NEW} = {DF_NEW}.to_frame()"),
    ("_maybe_flatten_columns_new", pd.DataFrame([[1, 2]], columns=pd.MultiIndex.from_tuples([("a", ""), ("a", 1)])),
     True, f"\n{DF_NEW}.columns = ['_'.join([str(index) for index in multi_index]) for multi_index in "
           f"{DF_NEW}.columns.ravel()]"),
    ("_maybe_reset_index_new", pd.DataFrame({"a": [1]}, index=["r"]), True,
     f"\n{DF_NEW} = {DF_NEW}.reset_index()"),
    ("_maybe_turn_column_names_into_strings_new", pd.DataFrame({3: [1]}), True,
     f"\n{DF_NEW}.columns = [str(column) for column in {DF_NEW}.columns]"),
    ("_maybe_rename_duplicate_column_names_new", pd.DataFrame([[1, 2]], columns=["it's", "it's"]), True,
     f"\n{DF_NEW}.columns = [\"it's\", \"it's_2\"]"),
    ("_maybe_reset_index_new", pd.DataFrame({"a": [1]}), False, ""),
])
def test_each_step_fix_up(frame, fix_up, df, applies, line):
    keeper = FrameKeeper(frame, {"df": frame})
    record = step_record(df)
    snapshot = df.copy()
    assert getattr(keeper, fix_up)(record) is applies
    assert record["code"] == f"{DF_NEW} = {DF_OLD}.copy()" + line
    assert record["description"] == "Did <b>it</b>"  # the suffix is added once, by the caller
    if applies:
        assert record["result_df"] is not df
    # The frame the step made keeps its labels and index; the fix-up made a frame of its own.
    if isinstance(df, pd.DataFrame):
        pd.testing.assert_frame_equal(df, snapshot)
    else:
        pd.testing.assert_series_equal(df, snapshot)
    if fix_up == "_maybe_reset_index_new" and applies:
        pd.testing.assert_frame_equal(record["result_df"], df.reset_index())
    if fix_up == "_maybe_flatten_columns_new":
        assert list(record["result_df"].columns) == ["a_", "a_1"]


COLLIDING_STEPS = {
    "set_index keeping the column": (
        f"{DF_NEW} = {DF_OLD}.set_index('a', drop=False)", ["a", "a_2", "count"]),
    "value_counts of a column named count": (
        f"{DF_NEW} = {DF_OLD}['count'].value_counts()", ["count", "count_2"]),
    "index and level_0 taken": (
        f"{DF_NEW} = {DF_OLD}.rename(columns={{'a': 'index', 'count': 'level_0'}}).set_index(pd.Index([7, 8], name=None) * 1.5)",
        ["level_0", "index", "level_0_2"]),
}


@pytest.mark.parametrize("code, columns", COLLIDING_STEPS.values(), ids=list(COLLIDING_STEPS))
def test_a_step_whose_index_names_a_column_is_normalised_to_distinct_labels(code, columns):
    config.set_option("global.export_transformation_descriptions", False)
    frame = pd.DataFrame({"a": [1, 2], "count": [3, 3]})
    keeper = FrameKeeper(frame, {"df": frame})
    step = run(keeper, FakeStep(code, "df1"))
    assert list(keeper.get_current_df().columns) == columns
    assert keeper._is_valid_df_index(keeper.get_current_df())
    assert "\ndf1 = df1.reset_index(allow_duplicates=True)\n" in keeper.get_transformations_code()
    assert step.result["description"] == "step" + SUFFIX
    assert_code_reproduces(keeper, frame)


def test_step_fix_ups_leave_the_start_flags_alone(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df2", df=pd.Series([1, 2]))
    assert not keeper._df_was_normalized()
    assert keeper.transformations[-1].result["description"] == "step" + SUFFIX


# ---------------------------------------------------------------- the exported code (oracle)


STEPS = [
    ("Keep the first column", f"{DF_NEW} = {DF_OLD}.iloc[:, [0]]"),
    ("Count rows per value", f"{DF_NEW} = {DF_OLD}.iloc[:, 0].value_counts(dropna=False)"),
    ("Duplicate the columns", f"{DF_NEW} = pd.concat([{DF_OLD}, {DF_OLD}], axis=1)"),
    ("Index by the first column", f"{DF_NEW} = {DF_OLD}.set_index({DF_OLD}.columns[0])"),
    ("Two-level labels", f"{DF_NEW} = {DF_OLD}.copy()\n"
                         f"{DF_NEW}.columns = pd.MultiIndex.from_arrays([{DF_OLD}.columns, range(len({DF_OLD}.columns))])"),
]


@pytest.fixture(params=["frame", "series"])
def hostile_start(request, hostile_frame):
    """The shared awkward frames, and a Series (normalised on entry) beside them."""
    if request.param == "series":
        return pd.Series([1, 2], name=7)
    return hostile_frame


@pytest.mark.parametrize("descriptions", [True, False])
def test_exported_code_reproduces_every_step(hostile_start, descriptions):
    config.set_option("global.export_transformation_descriptions", descriptions)
    start = hostile_start
    keeper = FrameKeeper(start, {"data": start})
    assert_code_reproduces(keeper, start)
    for number, (description, code) in enumerate(STEPS):
        run(keeper, FakeStep(code, f"step_{number}", description=description))
        assert_code_reproduces(keeper, start)
    keeper.undo()
    keeper.undo()
    assert_code_reproduces(keeper, start)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.copy()", "data", "Copy <i>back</i>"))
    assert_code_reproduces(keeper, start)


def test_rerun_of_newest_step_reproduces(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    step = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)", "df2"))
    step.code = f"{DF_NEW} = {DF_OLD}.assign(e=3)"
    run(keeper, step)
    assert list(keeper.get_current_df().columns) == ["a", "b", "c", "e"]
    assert_code_reproduces(keeper, frame)


# ---------------------------------------------------------------- code assembly texts


def test_code_with_and_without_descriptions(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1", "Add <b>c</b> &amp; <i>more</i>"))
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.iloc[:, 0]", "df2", "First column"))
    assert keeper.get_transformations_code() == (
        "# Step: Add c & more\ndf1 = df.assign(c=1)\n\n"
        "# Step: First column" + SUFFIX + "\ndf2 = df1.iloc[:, 0]\ndf2 = df2.to_frame()\n\n")
    config.set_option("global.export_transformation_descriptions", False)
    assert keeper.get_transformations_code() == (
        "df1 = df.assign(c=1)\ndf2 = df1.iloc[:, 0]\ndf2 = df2.to_frame()\n")


def test_indented_step_code_is_exported_dedented(frame):
    # A plugin's get_code written as an indented triple-quoted string runs dedented; the exported
    # code must run too, also with the fix-up lines that the keeper appends to it.
    keeper = FrameKeeper(frame, {"df": frame})
    step = run(keeper, FakeStep(f"""
        {DF_NEW} = {DF_OLD}.copy()
        {DF_NEW} = {DF_NEW}["a"]
    """, "df1", "First column"))
    assert step.result["code"] == (f"\n{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW} = {DF_NEW}[\"a\"]\n"
                                   f"\n{DF_NEW} = {DF_NEW}.to_frame()")
    config.set_option("global.export_transformation_descriptions", False)
    assert keeper.get_transformations_code() == (
        "\ndf1 = df.copy()\ndf1 = df1[\"a\"]\n\ndf1 = df1.to_frame()\n")
    assert_code_reproduces(keeper, frame)


@pytest.mark.parametrize("description", [
    "Line one\nraise SystemExit('injected')",
    "Line one\r\nraise SystemExit('injected')",
    "Line one\rraise SystemExit('injected')",
    "<b>two</b>\n\nlines\n",
    "NUL\x00raise SystemExit('injected')",
    "lone \ud800 surrogate",
    "vertical\x0braise SystemExit('injected')",
    "form\x0cfeed\x1cfile\x1dgroup\x1erecord\x85next",
    "line\u2028separator\u2029paragraph",
])
def test_every_line_of_a_description_is_commented(frame, description):
    keeper = FrameKeeper(frame, {"df": frame})
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1", description))
    code = keeper.get_transformations_code()
    comment, rest = code.split("df1 = df.assign(c=1)\n")
    assert comment.startswith("# Step: ")
    assert all(line.startswith("#") for line in comment.splitlines())
    assert rest == "\n"
    assert_code_reproduces(keeper, frame)


@pytest.mark.parametrize("description, comment", [
    ("a\x00b", "# Step: a\\x00b\n"),
    ("a\ud800b\udfff", "# Step: a\\ud800b\\udfff\n"),
    ("x\u2028<b>y</b>", "# Step: x\n# y\n"),
    # comments are plain text: character references are read, also those that break lines
    ("Convert &#x27;product&#x27; to &lt;lowercase&gt; &amp; trim", "# Step: Convert 'product' to <lowercase> & trim\n"),
    ("a&#10;raise SystemExit()&#0;", "# Step: a\n# raise SystemExit()\ufffd\n"),
])
def test_what_python_refuses_in_source_is_escaped_in_the_comment(frame, description, comment):
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df1", description=description)
    assert keeper.get_transformations_code() == comment + "df1 = df.copy()\n\n"


@pytest.mark.parametrize("raw, expected", [
    ("<b>bold</b> and <i>italic</i>", "bold and italic"),
    ("a &lt; b &amp; c", "a &lt; b &amp; c"),
    ("1 < 2 > 0", "1  0"),
    ("<span class='x'>kept</span>", "kept"),
    ("<b\n>not one tag", "<b\n>not one tag"),
    ("", ""),
])
def test_remove_html_tags(raw, expected):
    assert remove_html_tags(raw) == expected


# ---------------------------------------------------------------- the exported code's imports

PANDAS, NUMPY = "import pandas as pd\n", "import numpy as np\n"
N, O = DF_NEW, DF_OLD


@pytest.mark.parametrize("setup_code, code, imports", [
    ("", f"{N} = {O}.assign(c=1)", ""),
    ("", f"{N} = {O}.assign(c=np.nan)", NUMPY),
    ("", f"{N} = {O}.assign(c=np.nan, d=pd.NA)", PANDAS + NUMPY),
    ("", f"{N} = {O}.assign(c=pd.NA)\n{N} = {N}.assign(d=np.nan)", PANDAS + NUMPY),
    (PANDAS, f"{N} = {O}.assign(c=pd.NA, d=np.nan)", NUMPY),   # the setup code imports pandas itself
    (PANDAS + "import numpy\n", f"{N} = {O}.assign(d=np.nan)", NUMPY),   # binds numpy, not np
    ("", f"import numpy as np\n{N} = {O}.assign(c=np.nan)", ""),   # the step imports it
    ("", f"{N} = {O}.assign(c=np.pi)\nimport numpy as np", NUMPY),   # ... after it reads it
    ("", f"np = 1\n{N} = {O}.assign(c=np)", ""),
    ("", f"{N} = {O}.rename(columns={{'np': 'pd'}})  # np.nan, pd.NA", ""),   # text and comments only
    ("", f"{N} = {O}.apply(lambda row: np.size(row), axis=1).to_frame('n')", NUMPY),
    ("", f"{N} = {O}.assign(c=[pd for pd in range(3)])\n{N}['d'] = pd.NA", PANDAS),   # a pd of its own scope
])
def test_the_exported_code_imports_what_it_reads_before_binding_it(frame, setup_code, code, imports):
    keeper = FrameKeeper(frame, {"df": frame}, setup_code=setup_code or None, df_name="df")
    run(keeper, FakeStep(code, "out"))
    steps = keeper.get_transformations_code()
    assert keeper.get_exported_code() == imports + setup_code + steps + "out"
    assert keeper.get_exported_code(with_current_name=False) == imports + setup_code + steps
    assert_code_reproduces(keeper, frame)


def test_without_the_setup_code_the_steps_bring_its_imports(frame):
    setup = NUMPY + PANDAS
    keeper = FrameKeeper(frame, {"df": frame}, setup_code=setup, df_name="df")
    assert keeper.get_exported_code() == setup + "df"   # nothing is added to a setup code alone
    assert keeper.get_exported_code(with_setup_code=False) == ""
    run(keeper, FakeStep(f"{N} = {O}.assign(c=pd.NA, d=np.nan)", "out"))
    steps = keeper.get_transformations_code()
    assert keeper.get_exported_code() == setup + steps + "out"
    assert keeper.get_exported_code(with_setup_code=False) == PANDAS + NUMPY + steps + "out"


@pytest.mark.parametrize("code, imports", [
    (f"{N} = {O}.assign(c=np.nan, d=pd.NA", PANDAS + NUMPY),
    (f"{N} = {O}.assign(c=np.nan, d=pd.NA)\nimport numpy as np, pandas as pd\n(", PANDAS + NUMPY),
    (f"{N} = {O}.assign(c=1", ""),   # it holds neither name at all
])
def test_code_that_does_not_parse_imports_every_module_it_names(frame, code, imports):
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    step = record_step(keeper, "out")
    step.result["code"] = code   # no form writes code that does not parse
    assert keeper.get_exported_code() == imports + keeper.get_transformations_code() + "out"


def test_a_start_frame_named_like_a_module_gets_no_import_over_it(frame):
    # The code starts from the frame it was given, whatever its name: an import would replace it.
    keeper = FrameKeeper(frame, {"np": frame}, df_name="np")
    run(keeper, FakeStep(f"{N} = {O}.assign(c=1)", "out"))
    assert keeper.get_exported_code() == keeper.get_transformations_code() + "out"
    assert_code_reproduces(keeper, frame)


# ---------------------------------------------------------------- live code export message


def test_message_without_step_or_setup_is_empty(frame, log):
    keeper = FrameKeeper(frame, {"df": frame}, initial_user_code="df")
    wrangler = FakeWrangler(keeper, log)
    keeper.undo()
    assert wrangler.grid.messages == [
        {"type": "zvx_live_code_export", "code_export": "", "initial_user_code": "df"}]
    assert list(wrangler.grid.messages[0]) == ["type", "code_export", "initial_user_code"]


def test_message_with_setup_code_and_steps(frame, log):
    keeper = FrameKeeper(frame, {"df": frame}, setup_code="import pandas as pd\n\n")
    wrangler = FakeWrangler(keeper, log)
    keeper.undo()
    assert wrangler.grid.messages[-1]["code_export"] == "import pandas as pd\ndf"
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1", "Add c"))
    assert wrangler.grid.messages[-1]["code_export"] == (
        "import pandas as pd\n# Step: Add c\ndf1 = df.assign(c=1)\n\ndf1")
    assert wrangler.grid.messages[-1]["initial_user_code"] == ""


def test_message_with_start_normalisation_and_no_step(log):
    series = pd.Series([1, 2], index=["u", "v"])
    keeper = FrameKeeper(series, {"s": series})
    wrangler = FakeWrangler(keeper, log)
    keeper.redo()
    assert wrangler.grid.messages[-1]["code_export"] == (
        "s = s.to_frame()\ns = s.reset_index()\n"
        "s.columns = [str(column) for column in s.columns]\ns")


def test_option_off_sends_empty_code_and_writes_back_the_given_frame(frame, log):
    config.set_option("global.show_live_code_export", False)
    names = {"df": frame}
    keeper = FrameKeeper(frame, names, setup_code="x = 1", initial_user_code="df")
    wrangler = FakeWrangler(keeper, log)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    assert wrangler.grid.messages == [
        {"type": "zvx_live_code_export", "code_export": "", "initial_user_code": "df"}]
    assert "df1" not in names and names["df"] is frame
    assert keeper.get_transformations_code() != ""  # the listing still has the code


def test_no_wrangler_still_writes_back(frame):
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    step = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    assert holds(names["df1"], step.result["result_df"])


# ---------------------------------------------------------------- namespace write-back


def holds(value, kept):
    """Whether a name's value is what the write-back binds for the kept frame `kept`: a frame of the
    user's (never the kept frame) with its contents, over its data."""
    if value is kept or not isinstance(value, pd.DataFrame):
        return False
    pd.testing.assert_frame_equal(value, kept)
    return fk_module._sharing_frames.get(id(value)) is value


def test_write_back_happens_after_the_message(frame, log):
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    wrangler = FakeWrangler(keeper, log)
    FakeTabSection(keeper, log)
    step = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    assert log.calls == ["wrangler", "tab_section", "send"]
    assert "df1" not in wrangler.grid.names_at_send[0]
    assert holds(names["df1"], step.result["result_df"])


def test_repeated_names_newest_wins(frame):
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)"))
    second = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)"))
    assert holds(names["df"], second.result["result_df"])
    assert list(names["df"].columns) == ["a", "b", "c", "d"]


def test_undo_of_only_step_restores_the_given_frame(frame):
    config.set_option("global.export_transformation_descriptions", False)
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)"))
    assert names["df"] is not frame
    keeper.undo()
    assert names["df"] is frame
    assert keeper.get_transformations_code() == ""


def test_steps_without_frame_keep_their_earlier_binding():
    config.set_option("global.undo_levels", 1)
    frame = pd.DataFrame({"a": [1]})
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    steps = [record_step(keeper, f"df{i}") for i in range(1, 5)]
    assert frames_held(keeper) == [False, False, True, True]
    # Each name got its frame while the step was in the window; nothing is overwritten by None.
    for number, step in enumerate(steps, start=1):
        assert names[f"df{number}"] is not None
    assert holds(names["df3"], steps[2].result["result_df"])
    assert isinstance(names["df1"], pd.DataFrame)


def test_undo_gives_back_what_a_step_name_replaced_and_redo_takes_it_again(frame):
    mine = object()
    names = {"df": frame, "result": mine}
    keeper = FrameKeeper(frame, names)
    first = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "result"))
    second = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)", "fresh"))
    assert holds(names["result"], first.result["result_df"]) and holds(names["fresh"], second.result["result_df"])
    keeper.undo()
    assert "fresh" not in names  # it held nothing before the step
    assert holds(names["result"], keeper.get_current_df())
    keeper.undo()
    assert names["result"] is mine and names["df"] is frame
    keeper.redo()
    assert holds(names["result"], first.result["result_df"])
    keeper.redo()
    assert holds(names["fresh"], second.result["result_df"])
    for _ in range(2):
        keeper.undo()
    assert names == {"df": frame, "result": mine}


def test_the_current_name_holds_the_current_frame_when_an_older_step_shares_it(frame):
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    first = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)"))
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(d=2)"))
    keeper.undo()
    assert holds(names["df"], first.result["result_df"]) and first.result["result_df"] is keeper.get_current_df()
    keeper.undo()
    assert names["df"] is frame


def test_a_rerun_under_a_new_name_frees_the_old_one(frame):
    names = {"df": frame, "kept": 1}
    keeper = FrameKeeper(frame, names)
    step = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "kept"))
    assert holds(names["kept"], step.result["result_df"])
    step.new_df_name = "renamed"
    run(keeper, step)
    assert names["kept"] == 1 and holds(names["renamed"], keeper.get_current_df())


def test_undo_obeys_undo_is_possible(frame, log):
    config.set_option("global.undo_levels", 0)
    names = {"df": frame}
    keeper = FrameKeeper(frame, names)
    wrangler = FakeWrangler(keeper, log)
    step = run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "df1"))
    assert not keeper.undo_is_possible()
    keeper.undo()
    assert keeper.transformations == [step] and keeper.redo_transformations == []
    assert holds(names["df1"], keeper.get_current_df())
    assert wrangler.grid.messages[-1]["code_export"].endswith("df1")  # still notified and exported


def test_write_back_off_leaves_step_names_alone(frame):
    config.set_option("global.show_live_code_export", False)
    names = {"df": frame, "result": 5}
    keeper = FrameKeeper(frame, names)
    run(keeper, FakeStep(f"{DF_NEW} = {DF_OLD}.assign(c=1)", "result"))
    keeper.undo()
    keeper.redo()
    assert names == {"df": frame, "result": 5}


# ---------------------------------------------------------------- step history view


def test_history_with_nothing_to_show(frame):
    view = FrameKeeper(frame, {"df": frame}).render_steps()
    assert type(view) is widgets.HTML and view.value == NOTHING


def test_history_of_a_normalised_start_without_steps():
    given = pd.DataFrame([[1, 2]], columns=["a", "a"])
    view = FrameKeeper(given, {"df": given}).render_steps()
    assert type(view) is widgets.VBox
    assert texts(view) == [NORMALIZATION_HEADING, "Normalize column names via renaming duplicate names"]


def test_history_of_an_unnamed_series():
    series = pd.Series([1, 2])
    view = FrameKeeper(series, {"s": series}).render_steps()
    assert texts(view) == [NORMALIZATION_HEADING, "Normalize series via converting to dataframe",
                           "Normalize column names via converting them into strings"]


def test_history_with_steps_and_regular_start(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df1", description="Did <b>one</b>")
    record_step(keeper, "df2", df=pd.Series([1]), description="Did two")
    view = keeper.render_steps()
    assert texts(view) == ["Did <b>one</b>", "Did two" + SUFFIX, ("BUTTON", "Edit last step")]
    button = view.children[-1]
    assert button.icon == "pencil" and "zorvex-button-primary" in button._dom_classes


def test_history_with_steps_and_normalised_start():
    given = pd.DataFrame({"a": [1]}, index=pd.Index(["r"], name="k"))
    keeper = FrameKeeper(given, {"df": given})
    record_step(keeper, "df1", description="One")
    assert texts(keeper.render_steps()) == [
        NORMALIZATION_HEADING, "Normalize row index via reset", STEPS_HEADING, "One",
        ("BUTTON", "Edit last step")]


def test_history_lists_no_undone_step_and_hides_the_button_at_the_window_edge(frame):
    config.set_option("global.undo_levels", 1)
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df1", description="One")
    record_step(keeper, "df2", description="Two")
    keeper.undo()
    assert texts(keeper.render_steps()) == ["One"]


def test_history_without_undo_levels_has_no_button(frame):
    config.set_option("global.undo_levels", 0)
    keeper = FrameKeeper(frame, {"df": frame})
    record_step(keeper, "df1", description="One")
    assert texts(keeper.render_steps()) == ["One"]


def test_edit_button_logs_once_and_opens_the_newest_step_at_click_time(frame, log):
    keeper = FrameKeeper(frame, {"df": frame})
    wrangler = FakeWrangler(keeper, log)
    record_step(keeper, "df1")
    button = keeper.render_steps().children[-1]
    newest = record_step(keeper, "df2")
    button.click()
    assert wrangler.side_window_outlet.pushed == [newest]
    assert [(e["category"], e["origin"], e["action"], e["fields"]) for e in utils.get_logged_events()] == [
        ("general", "HistoryView", "click edit last transformation button", {})]


def test_log_action_is_looked_up_when_clicked(frame, log, monkeypatch):
    keeper = FrameKeeper(frame, {"df": frame})
    FakeWrangler(keeper, log)
    record_step(keeper, "df1")
    button = keeper.render_steps().children[-1]
    seen = []
    monkeypatch.setattr(fk_module, "log_action", lambda *args, **kwargs: seen.append((args, kwargs)))
    button.click()
    assert seen == [(("general", "HistoryView", "click edit last transformation button"), {})]


def test_stale_edit_button_does_nothing(frame, log):
    keeper = FrameKeeper(frame, {"df": frame})
    wrangler = FakeWrangler(keeper, log)
    record_step(keeper, "df1")
    button = keeper.render_steps().children[-1]
    keeper.undo()
    button.click()
    assert wrangler.side_window_outlet.pushed == []
    assert keeper._open_edit_last_transformation(1, 2, x=3) is None


@pytest.mark.parametrize("flag, line", [
    ("_converted_to_frame", "Normalize series via converting to dataframe"),
    ("_flattened_columns", "Normalize columns via flattening multi-index columns"),
    ("_did_reset_index", "Normalize row index via reset"),
    ("_turned_column_names_into_strings", "Normalize column names via converting them into strings"),
    ("_renamed_duplicate_columns", "Normalize column names via renaming duplicate names"),
])
def test_history_line_of_each_start_fix_up(frame, flag, line):
    keeper = FrameKeeper(frame, {"df": frame})
    setattr(keeper, flag, True)
    assert texts(keeper.render_steps()) == [NORMALIZATION_HEADING, line]


def test_history_shows_what_the_description_helpers_return(frame):
    class Custom(FrameKeeper):
        def _maybe_add_normalization_descriptions(self, descriptions):
            return [widgets.HTML("mine")]

    keeper = Custom(frame, {"df": frame})
    record_step(keeper, "df1", description="One")
    assert texts(keeper.render_steps()) == ["mine", "One", ("BUTTON", "Edit last step")]


def test_edit_click_logs_before_it_opens_the_step(frame, log):
    keeper = FrameKeeper(frame, {"df": frame})
    wrangler = FakeWrangler(keeper, log)
    record_step(keeper, "df1")
    events_at_push = []
    wrangler.side_window_outlet.push_view = lambda view: events_at_push.append(len(utils.get_logged_events()))
    button = keeper.render_steps().children[-1]
    assert len(button._click_handlers.callbacks) == 2
    button.click()
    assert events_at_push == [1]


def test_description_helpers_extend_the_given_list(frame):
    given = pd.DataFrame([[1, 2]], columns=["a", "a"])
    keeper = FrameKeeper(given, {"df": given})
    descriptions = []
    assert keeper._maybe_add_normalization_descriptions(descriptions) is descriptions
    assert keeper._maybe_add_user_transformation_descriptions(descriptions) is descriptions
    assert len(descriptions) == 2


def test_a_step_whose_code_cannot_reach_the_notebook_is_refused_before_anything_changes(frame):
    keeper = FrameKeeper(frame, {"df": frame})
    kept = record_step(keeper, "df1")
    keeper.undo()
    step = FakeStep(f"{DF_NEW} = {DF_OLD}.assign(x='\ud800')", "df2")
    step.result = dict(kept.result, code=step.code, new_df_name="df2")
    with pytest.raises(ZorvexError, match="cannot be sent to the notebook"):
        keeper.update_transformation(step)
    assert keeper.transformations == [] and keeper.redo_transformations == [kept]
    assert "\ud800" in step.result["code"]
