"""A variable the keeper wrote back that the user's code then changed: the next step, undo or redo
goes on from the grid's frame and writes the variable anew, and says so, naming it. The same holds
for the variable of the frame the grid was given, while the grid stands at that frame (before the
first step, or after undoing every step). A frame that holds what the grid's frame holds (equal
values made anew, a pickle round trip) is no change.

Each case runs in a real IPython shell in an interpreter of its own (the keeper's shell hooks stay
for the life of the shell): the user's edits run as notebook cells, the steps and undo as clicks
do, outside any cell.
"""

import datetime
import decimal
import pickle

import numpy as np
import pandas as pd
import pytest

from shell_cases import SHELL_CASES_PREAMBLE, run_shell_cases
from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation
from zorvex.helper.utils import DF_NEW, DF_OLD

PROGRAM = SHELL_CASES_PREAMBLE + r'''
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns
from zorvex.wrangler import Wrangler


def cell(code):
    outcome = shell.run_cell(code)
    assert outcome.success, (code, outcome.error_in_exec)


for case, actions in cases.items():
    shell.reset(new_session=False)
    cell("import pandas as pd\ndf = pd.DataFrame({'a': [1, 2, 3], 'quantity': [3.0, 4.0, 5.0], "
         "'s': ['x', 'y', 'z'], 'k': pd.Categorical(['x', 'y', 'x'])})")
    keeper = FrameKeeper(shell.user_ns["df"])
    wrangler = Wrangler(frame_keeper=keeper)
    seen = []
    for action in actions:
        kind, argument = action
        if kind == "cell":
            cell(argument)
        elif kind == "open":                        # a form opens (the keeper's own start frame)
            PickColumns(frame_keeper=keeper)
        elif kind == "step":                        # a click on Execute: outside any cell
            form = PickColumns(frame_keeper=keeper)
            form.test_pick_columns(["a", "quantity", "s", "k"])
            form.new_df_name_input.value = argument
            form.execute()
        elif kind in ("undo", "redo"):              # a click on Undo or Redo
            getattr(wrangler, "_on_" + kind + "_click")()
        texts = []
        if wrangler.step_notes_are_shown():
            texts.append(wrangler.step_notes_title.value)
            stack = list(wrangler.step_notes_outlet.children)
            while stack:
                widget = stack.pop(0)
                stack.extend(getattr(widget, "children", ()))
                if isinstance(getattr(widget, "value", None), str):
                    texts.append(widget.value)
        seen.append(texts)
    results[case] = {"seen": seen, "namespace": {name: shell.user_ns[name].to_dict("list")
                                                 for name in ("df", "df2") if name in shell.user_ns}}
print("RESULTS" + json.dumps(results, default=str))
'''

CHANGED = "had been changed by code outside the interface"
GIVEN = {"a": [1, 2, 3], "quantity": [3.0, 4.0, 5.0], "s": ["x", "y", "z"], "k": ["x", "y", "x"]}

EDITS = {
    "a new column": "df['new'] = 1",
    "a value": "df.loc[0, 'quantity'] = 5",
    "the name bound to a filtered frame": "df = df[df['a'] > 1]",
    "a text value": "df.loc[1, 's'] = 'w'",
    "a column dropped in place": "df.drop(columns=['s'], inplace=True)",
    "the name deleted": "del df",
    # Unordered categories compare as sets, and the codes stay: only their order tells the swap.
    "a swap of category names": "df['k'] = df['k'].cat.rename_categories(['y', 'x'])",
    "category names swapped by set_categories": "df['k'] = df['k'].cat.set_categories(['y', 'x'], rename=True)",
    "the categories made ordered": "df['k'] = df['k'].cat.as_ordered()",
}
READS = {"head": "df.head()", "len": "len(df)", "a copy left unchanged": "df = df.copy()",
         "a filter that keeps every row": "df = df[df['a'] > 0]",
         "text values made anew, equal": "df['s'] = df['s'].str.upper().str.lower()",
         "a pickle round trip": "import pickle\ndf = pickle.loads(pickle.dumps(df))"}

CASES = {}
for label, edit in {**EDITS, **READS}.items():
    CASES["step after " + label] = [("step", "df"), ("cell", edit), ("step", "df")]
    CASES["undo after " + label] = [("step", "df"), ("step", "df"), ("cell", edit), ("undo", None)]
# Variables other than the newest step's: a live step's name written anew by a later step, a name
# the undo gives back what it held, and one that held nothing before the keeper wrote it.
CASES["an earlier step's name"] = [("step", "df2"), ("cell", "df2.loc[0, 'a'] = 7"), ("step", "df3")]
CASES["undo back to the given frame"] = [("step", "df"), ("cell", "df.loc[0, 'a'] = 7"), ("undo", None)]
CASES["undo of a new name"] = [("step", "df2"), ("cell", "df2['z'] = 0"), ("undo", None)]
CASES["redo after changes"] = [("step", "df2"), ("undo", None), ("step", "df2"), ("undo", None),
                               ("redo", None), ("cell", "df2.loc[0, 'a'] = 7"), ("redo", None)]

# The given frame's variable while the grid stands at the given frame: after a form opened (the
# keeper took its own copy), or after every step was undone. The next step or redo goes on from the
# grid's frame and writes the variable.
START_EDITS = {
    "a rebinding": "df = df.assign(c=1)",
    "a value in place": "df.loc[0, 'quantity'] = 5",
    "the name deleted": "del df",
}
START_READS = {"head": "df.head()", "len": "len(df)", "a copy left unchanged": "df = df.copy()",
               "a pickle round trip": "import pickle\ndf = pickle.loads(pickle.dumps(df))"}
START_ROADS = {
    "a step": lambda edit: [("open", None), ("cell", edit), ("step", "df")],
    "a step after undoing every step": lambda edit: [("step", "df"), ("undo", None), ("cell", edit), ("step", "df")],
    "redo after undoing every step": lambda edit: [("step", "df"), ("undo", None), ("cell", edit), ("redo", None)],
}
for road, actions in START_ROADS.items():
    for label, edit in {**START_EDITS, **START_READS}.items():
        CASES[f"{road} at the start after {label}"] = actions(edit)
# Before any form opened the keeper works on the given object: an edit in place is the grid's frame.
CASES["an edit in place before any form"] = [("cell", "df.loc[0, 'quantity'] = 5"), ("step", "df")]
# Steps under other names leave the given frame's variable alone until undo puts the given frame back.
CASES["undo to the start after a rebinding"] = [("step", "df2"), ("cell", "df = df.assign(c=1)"), ("undo", None)]


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    return run_shell_cases(PROGRAM, CASES, tmp_path_factory.mktemp("changes-home"))


def notes_after_last_action(results, case):
    return " ".join(results[case]["seen"][-1])


@pytest.mark.parametrize("label", list(EDITS))
@pytest.mark.parametrize("act", ["step", "undo"])
def test_an_edit_replaced_by_a_step_or_an_undo_is_told_naming_the_variable(results, act, label):
    notes = notes_after_last_action(results, f"{act} after {label}")
    if act == "step":
        assert ("df had been changed by code outside the interface; this step started from the frame "
                "shown here, so df now holds its result without those changes.") in notes
        assert "Notes about the last step" in notes
    else:
        assert ("df had been changed by code outside the interface; undo went back to the frame "
                "shown here, so df now holds that frame without those changes.") in notes
        assert "Notes about undo" in notes
    # The grid's frame, not the edit, is what the variable holds now.
    assert results[f"{act} after {label}"]["namespace"]["df"] == GIVEN


@pytest.mark.parametrize("label", list(READS))
@pytest.mark.parametrize("act", ["step", "undo"])
def test_a_cell_that_only_reads_the_frame_gives_no_note(results, act, label):
    assert CHANGED not in notes_after_last_action(results, f"{act} after {label}")


@pytest.mark.parametrize("case, sentence", [
    ("an earlier step's name", "df2 had been changed by code outside the interface; this step started "
                               "from the frame shown here, so df2 now holds its step's frame again, "
                               "without those changes."),
    ("undo back to the given frame", "df had been changed by code outside the interface; undo went back "
                                     "to the frame shown here, so df holds again what it held before the "
                                     "interface wrote it, without those changes."),
    ("undo of a new name", "df2 had been changed by code outside the interface; undo went back to the "
                           "frame shown here, so df2 was removed, and those changes with it."),
    ("redo after changes", "df2 had been changed by code outside the interface; redo went on to the "
                           "frame shown here, so df2 now holds that frame without those changes."),
])
def test_the_note_tells_what_the_variable_holds_now(results, case, sentence):
    notes = notes_after_last_action(results, case)
    assert sentence in notes
    assert notes.count(CHANGED) == 1


@pytest.mark.parametrize("label", list(START_EDITS))
@pytest.mark.parametrize("road", list(START_ROADS))
def test_an_edit_of_the_given_frame_s_variable_replaced_at_the_start_is_told(results, road, label):
    notes = notes_after_last_action(results, f"{road} at the start after {label}")
    if road.startswith("redo"):
        assert ("df had been changed by code outside the interface; redo went on to the frame shown here, "
                "so df now holds that frame without those changes.") in notes
    else:
        assert ("df had been changed by code outside the interface; this step started from the frame "
                "shown here, so df now holds its result without those changes.") in notes
    assert notes.count(CHANGED) == 1
    assert results[f"{road} at the start after {label}"]["namespace"]["df"] == GIVEN


@pytest.mark.parametrize("label", list(START_READS))
@pytest.mark.parametrize("road", list(START_ROADS))
def test_a_cell_that_only_reads_the_given_frame_gives_no_note(results, road, label):
    assert CHANGED not in notes_after_last_action(results, f"{road} at the start after {label}")


def test_an_edit_in_place_before_any_form_opened_is_the_grid_s_frame(results):
    outcome = results["an edit in place before any form"]
    assert CHANGED not in notes_after_last_action(results, "an edit in place before any form")
    assert outcome["namespace"]["df"]["quantity"] == [5.0, 4.0, 5.0]


def test_undo_that_gives_the_given_frame_back_over_a_rebinding_says_so(results):
    notes = notes_after_last_action(results, "undo to the start after a rebinding")
    assert ("df had been changed by code outside the interface; undo went back to the frame shown here, "
            "so df holds again the frame the interface was given, without those changes.") in notes
    assert notes.count(CHANGED) == 1
    assert results["undo to the start after a rebinding"]["namespace"]["df"] == GIVEN


def test_no_note_where_nothing_was_changed(results):
    """Steps and undo without an edit in between tell nothing."""
    for case, outcome in results.items():
        for texts in outcome["seen"][:-1]:
            assert CHANGED not in " ".join(texts), case


# ---------------------------------------------------------------- what counts as a change
#
# The write-back compares a variable's frame with the grid's frame by value, without a copy: the
# objects of an object column by value where they are not the same objects, strictly (a value of
# another type, or a missing value of another kind, is a change), and no object of the user's is
# asked whether it equals another. A keeper with a namespace of its own, the variable replaced as a
# cell would replace it, then the next step.

OBJECTS = [1, "1", None, float("nan"), (1, 2), [3, "x"], pd.NA, pd.NaT, np.float64("nan"), b"x", 2 + 3j, -0.0,
           decimal.Decimal("1.5"), datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc),
           pd.Timestamp("2024-01-01", tz="Europe/Berlin"), pd.Timedelta("1D"), np.int64(4)]


def at(position, value):
    """The column of OBJECTS with one entry replaced."""
    return lambda: OBJECTS[:position] + [value] + OBJECTS[position + 1:]


CHANGES = {
    "1 for 1.0": at(0, 1.0),
    "1 for True": at(0, True),
    "'1' for 1": at(1, 1),
    "None for NaN": at(2, float("nan")),
    "NaN for None": at(3, None),
    "a tuple for a list": at(4, [1, 2]),
    "a list with a float for an int": at(5, [3.0, "x"]),
    "pd.NA for None": at(6, None),
    "NaT for None": at(7, None),
    "a numpy NaN for a float NaN": at(8, float("nan")),
    "bytes for text": at(9, "x"),
    "0.0 for -0.0": at(11, 0.0),
    "a decimal written otherwise": at(12, decimal.Decimal("1.50")),
    "the same instant in another zone": at(13, datetime.datetime(2024, 1, 1, 1, tzinfo=datetime.timezone(
        datetime.timedelta(hours=1)))),
    "a date in another unit": at(14, pd.Timestamp("2024-01-01", tz="Europe/Berlin").as_unit("ns")),
    "a numpy int of another size": at(16, np.int32(4)),
}


def remade(value):
    return pickle.loads(pickle.dumps(value))


EQUALS = {
    "every object made anew": lambda: [remade(value) for value in OBJECTS],
    "the same objects": lambda: list(OBJECTS),
}


class NamedStep(Transformation):
    """A step that hands the frame on as it is."""

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}"

    def get_description(self):
        return "Step"


@pytest.fixture
def keeper_with_objects(monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    given = pd.DataFrame({"o": pd.Series(OBJECTS, dtype=object),
                          "i": pd.array([1, None] + [3] * (len(OBJECTS) - 2), dtype="Int64"),
                          "f": [np.nan] + [1.0] * (len(OBJECTS) - 1)})
    symbols = {"df": given}
    keeper = FrameKeeper(given, symbols, df_name="df")
    step(keeper)
    return keeper, symbols


def step(keeper):
    transformation = NamedStep(frame_keeper=keeper)
    transformation.new_df_name_input.value = "df"
    transformation.execute()


def replaced_after(keeper, symbols, replace):
    symbols["df"] = replace(symbols["df"])
    step(keeper)
    return [name for name, _ in keeper._replaced_user_changes]


@pytest.mark.parametrize("label", list(CHANGES))
def test_an_object_of_another_type_or_kind_is_a_change(keeper_with_objects, label):
    keeper, symbols = keeper_with_objects
    column = pd.Series(CHANGES[label](), dtype=object)
    assert replaced_after(keeper, symbols, lambda df: df.assign(o=column)) == ["df"]


@pytest.mark.parametrize("label", list(EQUALS))
def test_equal_objects_made_anew_are_no_change(keeper_with_objects, label):
    keeper, symbols = keeper_with_objects
    column = pd.Series(EQUALS[label](), dtype=object)
    assert replaced_after(keeper, symbols, lambda df: df.assign(o=column)) == []


STORED_OTHERWISE = {
    # What a nullable array holds under a missing entry is no value.
    "other data under a missing entry": lambda df: df.assign(i=pd.arrays.IntegerArray(
        np.array([1, 99] + [3] * (len(df) - 2)), np.array([False, True] + [False] * (len(df) - 2)))),
    # A NaN is missing whatever its bits.
    "a NaN of other bits": lambda df: df.assign(f=np.where(np.arange(len(df)) == 0, -np.inf * 0, 1.0)),
}


@pytest.mark.parametrize("label", list(STORED_OTHERWISE))
def test_missing_values_stored_otherwise_are_no_change(keeper_with_objects, label):
    keeper, symbols = keeper_with_objects
    assert replaced_after(keeper, symbols, STORED_OTHERWISE[label]) == []
