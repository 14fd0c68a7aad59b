"""Forms keep the user's data: a type change never turns a value into another one, and a new column
never takes the place of a column the frame already has.

Both run on entries of the shared table of awkward frames: "lossy type targets" (values that no
narrower type holds, texts that mean False) and "generated names taken" (columns already named as
the forms would name their new columns). A step may refuse (nothing is recorded, the frame stays as
it was) or run; when it runs, every value it converts means what it meant, and every column the
frame had keeps its values.
"""

import math

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.transformation_plugins.multi_type_change import MultiTypeChange
from zorvex.transformation_plugins.text_transformations import ToLowercase
from zorvex.transformations.category_codes import CategoryCodes
from zorvex.transformations.column_type_change import ColumnTypeChange
from zorvex.transformations.date_parts_transformer import DatePartsTransformer

pytestmark = pytest.mark.usefixtures("sync")

# What a refusal may be: the system's own message, or pandas refusing the conversion.
REFUSALS = (ZorvexError, ValueError, TypeError, OverflowError)


def change_one(keeper, column, target):
    step = ColumnTypeChange(frame_keeper=keeper, column=column)
    step.test_set_target_dtype(target)
    return step


def change_many(keeper, column, target):
    step = MultiTypeChange(frame_keeper=keeper)
    step.test_set_column_names([column])
    step.test_set_target_dtype(target)
    return step


def same_value(kept, meant):
    if isinstance(meant, float) and math.isnan(meant):
        return pd.isna(kept)
    return not pd.isna(kept) and bool(kept == meant)


def known_fault(fault):
    """The mark of a case that still meets a known fault (the mend that makes it pass removes it)."""
    return pytest.mark.xfail(strict=True, reason="known fault: " + fault)


def lossy(column, target, meant):
    """A column of "lossy type targets", the target type, and what each value means in that type."""
    return pytest.param(column, target, meant, id=f"{column}-{target}")


LOSSY = [
    lossy("big", "int16", [100000, -1, 2**40]),
    lossy("big", "int8", [100000, -1, 2**40]),
    lossy("big", "uint8", [100000, -1, 2**40]),
    lossy("big", "int32", [100000, -1, 2**40]),
    lossy("wide", "float16", [1e6, 0.5, math.nan]),
    lossy("false texts", "bool", [False, False, False]),
]


@pytest.mark.parametrize("change", [change_one, change_many], ids=["Change data type", "Bulk change value types"])
@pytest.mark.parametrize("column, target, meant", LOSSY)
def test_a_type_change_keeps_every_value_or_is_refused(change, column, target, meant, hostile_table, make_keeper,
                                                      exported_result):
    frame = hostile_table()["lossy type targets"]
    keeper = make_keeper(frame)
    before = keeper.get_current_df().copy()
    step = change(keeper, column, target)
    try:
        step.execute()
    except REFUSALS:
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), before)
        return
    converted = keeper.get_current_df()[column].tolist()
    assert all(same_value(kept, value) for kept, value in zip(converted, meant)), converted
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def category_codes(keeper):
    step = CategoryCodes(frame_keeper=keeper)
    step.columns.value = ["city"]
    return step  # codes under city + "_label"


def lowercase(keeper):
    step = ToLowercase(frame_keeper=keeper)
    step.columns_input.value = ["name"]
    return step  # under name + "_lower"


def date_parts(keeper):
    step = DatePartsTransformer(frame_keeper=keeper)
    step.column_selector.value = "d"
    step.selected_attributes.value = ["year"]
    return step  # under d + "_year"


def bulk_type_change(keeper):
    step = MultiTypeChange(frame_keeper=keeper)
    step.test_set_column_names(["city"])
    step.test_set_target_dtype("string")
    step.new_column_name_suffix_input.value = "_label"
    return step  # under city + "_label"


@pytest.mark.parametrize("make_step", [
    category_codes, lowercase, date_parts, bulk_type_change])
def test_a_new_column_never_replaces_a_column_of_that_name(make_step, hostile_table, make_keeper, exported_result):
    keeper = make_keeper(hostile_table()["generated names taken"])
    before = keeper.get_current_df().copy()
    step = make_step(keeper)
    try:
        step.execute()
    except ZorvexError:
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), before)
        return
    after = keeper.get_current_df()
    assert len(after.columns) > len(before.columns)
    assert_frame_equal(after[list(before.columns)], before)
    assert_frame_equal(exported_result(keeper), after)
