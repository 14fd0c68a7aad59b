"""A variable the keeper wrote back that the user's code then changed: the next step, undo or redo
goes on from the grid's frame and writes the variable anew, and says so, naming it.

Each case runs in a real IPython shell in an interpreter of its own (the keeper's shell hooks stay
for the life of the shell): the user's edits run as notebook cells, the steps and undo as clicks
do, outside any cell.
"""

import pytest

from shell_cases import SHELL_CASES_PREAMBLE, run_shell_cases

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
         "'s': ['x', 'y', 'z']})")
    keeper = FrameKeeper(shell.user_ns["df"])
    wrangler = Wrangler(frame_keeper=keeper)
    seen = []
    for action in actions:
        kind, argument = action
        if kind == "cell":
            cell(argument)
        elif kind == "step":                        # a click on Execute: outside any cell
            form = PickColumns(frame_keeper=keeper)
            form.test_pick_columns(["a", "quantity", "s"])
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

EDITS = {
    "a new column": "df['new'] = 1",
    "a value": "df.loc[0, 'quantity'] = 5",
    "the name bound to a filtered frame": "df = df[df['a'] > 1]",
    "a text value": "df.loc[1, 's'] = 'w'",
    "a column dropped in place": "df.drop(columns=['s'], inplace=True)",
    "the name deleted": "del df",
}
READS = {"head": "df.head()", "len": "len(df)", "a copy left unchanged": "df = df.copy()",
         "a filter that keeps every row": "df = df[df['a'] > 0]"}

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
    assert results[f"{act} after {label}"]["namespace"]["df"] == {
        "a": [1, 2, 3], "quantity": [3.0, 4.0, 5.0], "s": ["x", "y", "z"]}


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


def test_no_note_where_nothing_was_changed(results):
    """Steps and undo without an edit in between tell nothing."""
    for case, outcome in results.items():
        for texts in outcome["seen"][:-1]:
            assert CHANGED not in " ".join(texts), case
