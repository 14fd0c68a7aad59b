"""The temporary variables that steps' code assigns (the condition of set/update values, the grouped
table merged back as new columns, the parts of a split text, the column list of a reorder) take a
name that neither a frame nor a variable of the user holds: a frame of that name keeps its rows, and
the exported code writes over nothing of the user's."""

import warnings

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.frame_keeper import FrameKeeper
from zorvex.transformation_plugins.text_transformations import SplitString
from zorvex.transformations import reorder_columns
from zorvex.transformations.assign_values_transformation import AssignValuesTransformation
from zorvex.transformations.clone_dataframe import CloneDataframe
from zorvex.transformations.group_aggregate import GroupbyWithMultiselect
from zorvex.transformations.row_filter import GREATER

from step_helpers import choose

pytestmark = pytest.mark.usefixtures("sync")


def frame():
    return pd.DataFrame({"k": ["a-1", "b-2", "a-3"], "v": [1, 2, 3]})


def group_by_as_new_columns(keeper):
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    step.test_select_aggregation_functions(["sum"])
    step.test_pick_columns_to_aggregate(["v"])
    step.test_select_merge_result(True)
    return step


def set_values_with_else(keeper):
    step = AssignValuesTransformation(frame_keeper=keeper)
    section = step.condition_section
    section.column_dropdown.value = "v"
    section.filter_dropdown.value = GREATER
    section.value_input.value = "1"
    step.target_column_dropdown.value = "v"
    choose(step.positive_value_selector, "non-string value", "0")
    step.add_else_checkbox.value = True
    choose(step.negative_value_selector, "non-string value", "-1")
    return step


def split_text(keeper):
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("k", "-")
    return step


def reorder_before_a_column(keeper):
    step = reorder_columns.ReorderColumns(frame_keeper=keeper)
    step.column_picker.value = ["v"]
    step.code_type.value = reorder_columns.CODE_TYPE_ABSTRACT
    step.position_selector.type_dropdown.value = reorder_columns.BEFORE_SELECTED_COLUMN
    step.position_selector.column_dropdown.value = "k"
    return step


STEPS = [
    (group_by_as_new_columns, ["tmp_groupby_df"]),
    (set_values_with_else, ["tmp_condition"]),
    (split_text, ["split_df"]),
    (reorder_before_a_column, ["old_columns", "insert_index"]),
]


def run(make_step, name, user_names):
    symbols = {name: frame(), **user_names}
    keeper = FrameKeeper(symbols[name], symbols, df_name=name)
    step = make_step(keeper)
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        step.execute()
    return keeper, step


def exported(keeper, user_names):
    namespace = {keeper._original_df_name: keeper._original_df.copy(), **user_names}
    exec(keeper.get_exported_code(with_setup_code=False), namespace)
    return namespace


@pytest.mark.parametrize("make_step, temporaries", STEPS)
def test_the_usual_names_when_nothing_holds_them(make_step, temporaries):
    keeper, step = run(make_step, "df", {})
    for temporary in temporaries:
        assert f"{temporary} = " in step.get_code()
        assert f"{temporary}_2" not in step.get_code()


@pytest.mark.parametrize("make_step, temporaries", STEPS)
def test_a_frame_named_like_a_temporary_keeps_its_rows(make_step, temporaries):
    expected = run(make_step, "df", {})[0].get_current_df()
    for temporary in temporaries:
        keeper, step = run(make_step, temporary, {})
        assert f"{temporary}_2 = " in step.get_code()
        assert_frame_equal(keeper.get_current_df(), expected)
        assert_frame_equal(exported(keeper, {})[keeper.get_current_df_name()], expected)


@pytest.mark.parametrize("make_step, temporaries", STEPS)
def test_the_exported_code_writes_over_no_variable_of_the_user(make_step, temporaries):
    expected = run(make_step, "df", {})[0].get_current_df()
    user_names = {}
    for temporary in temporaries:
        user_names[temporary] = "the user's"
        user_names[temporary + "_2"] = ["the user's too"]
    keeper, step = run(make_step, "df", user_names)
    for temporary in temporaries:
        assert f"{temporary}_3 = " in step.get_code()
    assert_frame_equal(keeper.get_current_df(), expected)
    namespace = exported(keeper, user_names)
    assert_frame_equal(namespace["df"], expected)
    for name, value in user_names.items():
        assert namespace[name] == value


def test_frames_of_earlier_steps_are_not_written_over(make_keeper):
    """A frame that an earlier step made under a temporary's name stays what that step made."""
    keeper = make_keeper(frame())
    first = split_text(keeper)
    first.execute()
    copy = CloneDataframe(frame_keeper=keeper)
    copy.new_df_name_input.value = "tmp_condition"
    copy.execute()
    back = CloneDataframe(frame_keeper=keeper)
    back.new_df_name_input.value = "df"
    back.execute()
    last = set_values_with_else(keeper)
    last.execute()
    assert "tmp_condition_2 = " in last.get_code()
    namespace = exported(keeper, {})
    assert_frame_equal(namespace["df"], keeper.get_current_df())
    assert_frame_equal(namespace["tmp_condition"], copy.result["result_df"])
