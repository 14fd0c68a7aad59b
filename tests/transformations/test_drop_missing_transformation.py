"""DropMissingTransformation: drop the rows with a missing value in any or in the chosen columns."""

import importlib

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import utils
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations.drop_missing_transformation import ALL_COLUMNS_DESCRIPTOR, DropMissingTransformation
from zorvex.widgets import Multiselect

pytestmark = pytest.mark.usefixtures("sync")

PREFIX = DF_NEW + " = " + DF_OLD


@pytest.fixture
def frame():
    return pd.DataFrame({"age": [1.0, None, 3.0, 4.0], "fare": [1, 2, None, 4], "it's": ["a", "b", "c", None]})


@pytest.fixture
def step(keeper):
    return DropMissingTransformation(frame_keeper=keeper)


def test_constants_and_the_menu():
    assert ALL_COLUMNS_DESCRIPTOR == "[All columns]"
    assert DropMissingTransformation.__doc__ == "Remove rows with missing values (NAs) in one or more columns."
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.drop_missing_transformation"]
    assert entry[0] == "Drop missing values"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is DropMissingTransformation


def test_the_form(step, form_of):
    dropdown = step.column_selectize
    assert type(dropdown) is Multiselect
    assert dropdown.options == ["[All columns]", "age", "fare", "it's"]
    assert dropdown.value == ["[All columns]"]
    assert (dropdown.placeholder, dropdown.focus_after_init, dropdown.width) == ("Choose column(s)", True, "lg")
    assert dropdown._change_callbacks == []
    form = form_of(step)
    assert form.title == "Drop missing values"
    heading, chosen, name_row = form
    assert heading.value == "Drop rows with any missing value in"
    assert (chosen, name_row) == (dropdown, step.rename_df_group)


@pytest.mark.parametrize("choice, code, target, metainfos, rows", [
    (["[All columns]"], PREFIX + ".dropna()", "[All columns]", (1, True), [0]),
    ([], PREFIX + ".dropna()", "[All columns]", (0, True), [0]),
    (["[All columns]", "age"], PREFIX + ".dropna()", "[All columns]", (2, True), [0]),
    (["fare", "age"], PREFIX + ".dropna(subset=['fare', 'age'])", "[&#x27;fare&#x27;, &#x27;age&#x27;]",
     (2, False), [0, 3]),
    (["it's"], PREFIX + ".dropna(subset=[\"it's\"])", "[&quot;it&#x27;s&quot;]", (1, False), [0, 1, 2]),
])
def test_choices(step, keeper, frame, choice, code, target, metainfos, rows, exported_result):
    utils.clear_logged_events()
    step.column_selectize.value = choice
    assert step._drop_na_in_all_columns() is metainfos[1]
    assert step.get_code() == code
    assert step.get_description() == "<b>Drop missing values</b> in " + target
    infos = step.get_metainfos()
    assert infos == {"drop_na_columns_count": metainfos[0], "drop_na_in_all_columns": metainfos[1]}
    assert list(infos) == ["drop_na_columns_count", "drop_na_in_all_columns"]
    step.new_df_name_input.value = "complete"
    step.execute()
    assert keeper.get_current_df_name() == "complete"
    assert_frame_equal(keeper.get_current_df(), frame.iloc[rows])
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    (event,) = [e for e in utils.get_logged_events() if e["origin"] == "DropMissingTransformation"]
    assert event["fields"] == {**infos, "renamed_df": True}


def test_names_are_html_escaped_in_the_history(make_keeper):
    name = "<b>x</b> & y"
    keeper = make_keeper(pd.DataFrame({name: [1, None]}))
    step = DropMissingTransformation(frame_keeper=keeper)
    step.column_selectize.value = [name]
    assert step.get_description() == "<b>Drop missing values</b> in [&#x27;&lt;b&gt;x&lt;/b&gt; &amp; y&#x27;]"
    step.execute()
    assert len(keeper.get_current_df()) == 1


@pytest.mark.parametrize("subset", [False, True])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, subset):
    keeper = make_keeper(hostile_frame)
    step = DropMissingTransformation(frame_keeper=keeper)
    if subset:
        step.column_selectize.value = list(step.get_df().columns)[::-2]
    step.new_df_name_input.value = "dropped"
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_a_column_labelled_like_the_all_columns_entry_is_only_that_column(make_keeper, exported_result):
    """Picking the column "[All columns]" drops the rows missing a value there, not every row with a
    missing value somewhere."""
    frame = pd.DataFrame({ALL_COLUMNS_DESCRIPTOR: [1.0, None, 3.0], "other": [None, 2.0, 3.0]})
    keeper = make_keeper(frame)
    step = DropMissingTransformation(frame_keeper=keeper)
    assert step._drop_na_in_all_columns() is True
    step.column_selectize.test_choose_positions([1])  # the user picks the column
    assert step.column_selectize.value == [ALL_COLUMNS_DESCRIPTOR]
    assert step._drop_na_in_all_columns() is False
    assert step.get_code() == PREFIX + ".dropna(subset=['[All columns]'])"
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame.iloc[[0, 2]])
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
