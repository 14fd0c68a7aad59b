"""DiscardDuplicatesTransformer: keep one row of each group of rows that agree in the chosen columns."""

import importlib

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import utils
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import discard_duplicates as module
from zorvex.transformations.column_picker import ColumnPicker
from zorvex.transformations.discard_duplicates import DiscardDuplicatesTransformer
from zorvex.widgets import Singleselect

pytestmark = pytest.mark.usefixtures("sync")

PREFIX = DF_NEW + " = " + DF_OLD


@pytest.fixture
def frame():
    return pd.DataFrame({"x": [1, 1, 1, 2], "y": ["a", "b", "a", "a"], "z": [0.5, 0.5, 0.5, 0.5]})


@pytest.fixture
def step(keeper):
    return DiscardDuplicatesTransformer(frame_keeper=keeper)


def test_module_and_the_menu():
    assert DiscardDuplicatesTransformer.__doc__ == "Remove duplicated rows in a dataframe, i.e. only keep distinct rows."
    assert module.ColumnPicker is ColumnPicker and module.Singleselect is Singleselect
    assert module.ZorvexError is ZorvexError
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.discard_duplicates"]
    assert entry[0] == "Remove Duplicates"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is DiscardDuplicatesTransformer


def test_the_form(step, form_of):
    picker = step.column_selectize
    assert isinstance(picker, ColumnPicker) and picker.value == ["x", "y", "z"]
    assert picker._select.focus_after_init is True
    keep = step.keep_dropdown
    assert isinstance(keep, Singleselect)
    assert keep.options == [("keep first duplicate", "first"), ("keep last duplicate", "last")]
    assert (keep.value, keep.set_soft_value, keep.width) == ("first", True, "lg")
    form = form_of(step)
    assert form.title == "Remove Duplicates"
    first, chosen, between, kept, name_row = form
    assert (first.value, between.value) == ("Identify duplicates based on", "and")
    assert (chosen, kept, name_row) == (picker, keep, step.rename_df_group)


@pytest.mark.parametrize("names, keep, code, rows", [
    (["x", "y", "z"], "first", PREFIX + ".drop_duplicates(keep='first')", [0, 1, 3]),
    (["z", "y", "x"], "last", PREFIX + ".drop_duplicates(keep='last')", [1, 2, 3]),
    (["x", "z"], "last", PREFIX + ".drop_duplicates(subset=['x', 'z'], keep='last')", [2, 3]),
    (["y"], "first", PREFIX + ".drop_duplicates(subset=['y'], keep='first')", [0, 1]),
])
def test_code_description_and_result(step, keeper, frame, names, keep, code, rows, exported_result):
    """The step calls pandas' drop_duplicates: every column chosen, whole rows are compared."""
    utils.clear_logged_events()
    step.column_selectize.value = names
    step.keep_dropdown.value = keep
    assert step.get_code() == code
    listed = "[" + ", ".join("&#x27;" + name + "&#x27;" for name in names) + "]"
    assert step.get_description() == "<b>Discard duplicates</b> based on " + listed
    assert step.get_metainfos() == {"discard_duplicates_keep": keep}
    step.new_df_name_input.value = "distinct"
    step.execute()
    expected = frame.iloc[rows]
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)
    (event,) = [e for e in utils.get_logged_events() if e["origin"] == "DiscardDuplicatesTransformer"]
    assert event["fields"] == {"discard_duplicates_keep": keep, "renamed_df": True}


def test_choosing_every_column_one_by_one_equals_the_default(step):
    default = step.get_code()
    step.column_selectize.value = []
    step.column_selectize.value = ["x", "y", "z"]
    assert step.get_code() == default == PREFIX + ".drop_duplicates(keep='first')"
    step.column_selectize.choose_all_columns()
    assert step.get_code() == default


def test_the_only_column_of_a_one_column_frame(make_keeper):
    keeper = make_keeper(pd.DataFrame({"only": [1, 1, 2]}))
    step = DiscardDuplicatesTransformer(frame_keeper=keeper)
    step.column_selectize.value = ["only"]
    assert step.get_code() == PREFIX + ".drop_duplicates(keep='first')"
    step.execute()
    assert keeper.get_current_df()["only"].tolist() == [1, 2]


def test_no_column_chosen(step, keeper, frame):
    step.column_selectize.value = []
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == "No columns are selected.<br>Please select one or multiple columns"
    assert keeper.transformations == [] and step.column_selectize.value == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_names_are_escaped_in_the_history(make_keeper):
    keeper = make_keeper(pd.DataFrame({"<i>a</i>": [1, 1], "b": [2, 3]}))
    step = DiscardDuplicatesTransformer(frame_keeper=keeper)
    step.column_selectize.value = ["<i>a</i>"]
    assert step.get_description() == "<b>Discard duplicates</b> based on [&#x27;&lt;i&gt;a&lt;/i&gt;&#x27;]"


def test_edit_last_step_keeps_the_code_without_subset(step, keeper, frame, exported_result):
    step.execute()
    step.keep_dropdown.value = "last"
    assert step.get_code() == PREFIX + ".drop_duplicates(keep='last')"
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(keeper.get_current_df(), frame.drop_duplicates(keep="last"))
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("keep, every_column", [("first", True), ("last", False)])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, keep, every_column):
    keeper = make_keeper(hostile_frame)
    step = DiscardDuplicatesTransformer(frame_keeper=keeper)
    if not every_column:
        step.column_selectize.value = list(step.get_df().columns)[-1:]
    step.keep_dropdown.value = keep
    step.new_df_name_input.value = "distinct"
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
