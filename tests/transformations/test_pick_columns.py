"""PickColumns: keep or drop the chosen columns."""

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import utils
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import pick_columns as module
from zorvex.transformations.column_picker import ColumnPicker
from zorvex.transformations.pick_columns import DROP, KEEP, TRANSFORMATIONS, PickColumns
from zorvex.widgets import Singleselect

pytestmark = pytest.mark.usefixtures("sync")


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1, 2], "b": ["x", "y"], "c": [0.5, None]})


@pytest.fixture
def step(keeper):
    return PickColumns(frame_keeper=keeper)


def test_module_constants():
    assert (KEEP, DROP) == ("keep", "drop")
    assert TRANSFORMATIONS == {
        "keep": {"description": "<b>Pick columns</b>", "code": "%s"},
        "drop": {"description": "<b>Drop columns</b>", "code": DF_OLD + ".drop(columns=%s)"},
    }
    assert module.ColumnPicker is ColumnPicker


def test_the_form(step, form_of):
    assert PickColumns.__doc__ == "Select/delete one or multiple columns."
    select = step.select_type
    assert isinstance(select, Singleselect)
    assert select.options == [("Select", KEEP), ("Drop", DROP)]
    assert select.value == KEEP and select.label == "Select"
    assert (select.width, select.focus_after_init) == ("sm", True)
    picker = step.columns
    assert isinstance(picker, ColumnPicker) and picker.value == [] and picker.options == ["a", "b", "c"]
    assert "[All columns]" not in picker._select.label + [label for label, _ in picker._select._options]
    form = form_of(step)
    assert form.title == "Select or drop columns"
    assert list(form) == [select, picker, step.rename_df_group]


@pytest.mark.parametrize("hook, columns, code, description, reset, result_columns", [
    ("test_pick_columns", ["c", "a"], DF_NEW + " = " + DF_OLD + "[['c', 'a']]", "<b>Pick columns</b>", True, ["c", "a"]),
    ("test_drop_columns", ["a"], DF_NEW + " = " + DF_OLD + ".drop(columns=['a'])", "<b>Drop columns</b>", False, ["b", "c"]),
    ("test_pick_columns", [], DF_NEW + " = " + DF_OLD + "[[]]", "<b>Pick columns</b>", True, []),
    ("test_drop_columns", [], DF_NEW + " = " + DF_OLD + ".drop(columns=[])", "<b>Drop columns</b>", False, ["a", "b", "c"]),
])
def test_keep_and_drop(step, keeper, frame, hook, columns, code, description, reset, result_columns,
                       exported_result):
    utils.clear_logged_events()
    getattr(step, hook)(columns)
    assert step.get_code() == code
    assert step.get_description() == description
    assert step.reset_preview_columns_selection() is reset
    kind = KEEP if hook == "test_pick_columns" else DROP
    assert step.get_metainfos() == {"pick_columns_count": len(columns), "pick_columns_type": kind}
    assert list(step.get_metainfos()) == ["pick_columns_count", "pick_columns_type"]
    step.new_df_name_input.value = "picked"
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame[result_columns])
    assert_frame_equal(exported_result(keeper), frame[result_columns])
    assert step.result["description"] == description
    if reset:
        assert step.result["preview_columns_selection"] is None
    (event,) = [e for e in utils.get_logged_events() if e["origin"] == "PickColumns"]
    assert event["fields"] == {"pick_columns_count": len(columns), "pick_columns_type": kind, "renamed_df": True}


def test_switching_the_type_keeps_the_columns(step):
    step.columns.value = ["b"]
    assert step.get_code() == DF_NEW + " = " + DF_OLD + "[['b']]"
    step.select_type.value = DROP
    assert step.get_code() == DF_NEW + " = " + DF_OLD + ".drop(columns=['b'])"
    assert step.get_description() == "<b>Drop columns</b>" and step.reset_preview_columns_selection() is False
    step.select_type.value = KEEP
    assert step.columns.value == ["b"] and step.reset_preview_columns_selection() is True


@pytest.mark.parametrize("hook", ["test_pick_columns", "test_drop_columns"])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, hook):
    keeper = make_keeper(hostile_frame)
    step = PickColumns(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    getattr(step, hook)(columns[::-2])
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
