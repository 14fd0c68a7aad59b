"""Time spans typed with a unit pandas is retiring ("1H", "5T", "2a").

pandas 2.2 still reads them where a text meets a column of durations (a value set, found or filled
there) and warns each time the step's code runs, so the forms that hand such a text to pandas refuse
it in their own words. The row filter reads the text itself and writes the time span as pandas
does, so it takes the text without a warning."""

import warnings

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.transformations.assign_values_transformation import AssignValuesTransformation
from zorvex.transformations.fill_missing_values import FillMissingValues
from zorvex.transformations.row_filter import GREATER, RowFilter
from zorvex.transformations.swap_value_transformation import REPLACE_IN_ALL_COLUMNS_STRING, SwapValueTransformation

from step_helpers import choose, run_strictly

pytestmark = pytest.mark.usefixtures("sync")

REFUSAL = ("The time span <b>{}</b> is written with a unit that pandas is retiring.<br>Please write it with one "
           "of the units pandas keeps: days, h, min, s, ms, us or ns (e.g. 1h, 5min or 365 days).")


@pytest.fixture
def frame():
    return pd.DataFrame({"n": [1, 2, 3], "d": pd.to_timedelta([1, 2, None], unit="D"), "t": ["1H", None, "x"]})


def set_values(keeper, text):
    step = AssignValuesTransformation(frame_keeper=keeper)
    section = step.condition_section
    section.column_dropdown.value, section.filter_dropdown.value, section.value_input.value = "n", GREATER, "1"
    step.target_column_dropdown.value = "d"
    choose(step.positive_value_selector, "string value", text)
    return step


def replace_in(column, side):
    def make(keeper, text):
        step = SwapValueTransformation(frame_keeper=keeper)
        step.column_dropdown.value = column
        find, replace = (text, "2 days") if side == "find" else ("1 days", text)
        choose(step.find_value, "string value", find)
        choose(step.replace_value, "string value", replace)
        return step
    return make


def fill(columns):
    def make(keeper, text):
        step = FillMissingValues(frame_keeper=keeper)
        step.column.value = columns
        selector = step.type_option.value
        selector.type_dropdown.value = "string value"
        selector.value_input.value = text
        return step
    return make


FORMS = {
    "set values": set_values,
    "replace, to find": replace_in("d", "find"),
    "replace, to set": replace_in("d", "set"),
    "replace in all columns": replace_in(REPLACE_IN_ALL_COLUMNS_STRING, "find"),
    "fill missing durations": fill(["d"]),
}


@pytest.mark.parametrize("text", ["1H", "5T", "2 a", "10S"])
@pytest.mark.parametrize("form", list(FORMS))
def test_a_retired_unit_is_refused_where_the_text_meets_durations(make_keeper, frame, form, text):
    keeper = make_keeper(frame)
    step = FORMS[form](keeper, text)
    for attempt in (step.get_code, step.execute):
        with pytest.raises(ZorvexError) as error:
            attempt()
        assert error.value.message == REFUSAL.format(text)
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("form, text", [
    ("set values", "1h"), ("replace, to find", "1 days"), ("replace, to set", "90min"),
    ("fill missing durations", "365 days"),
    # a text column is no column of durations: "1H" is a text there
    ("fill text", "1H"), ("replace in text", "1H"),
])
def test_units_pandas_keeps_and_texts_elsewhere_run_without_a_warning(make_keeper, frame, exported_result, form,
                                                                        text):
    make = {**FORMS, "fill text": fill(["t"]), "replace in text": replace_in("t", "find")}[form]
    keeper = make_keeper(frame)
    run_strictly(make(keeper, text))
    assert len(keeper.transformations) == 1
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_the_row_filter_writes_the_time_span_as_pandas_does(make_keeper, frame, exported_result):
    keeper = make_keeper(frame)
    step = RowFilter(frame_keeper=keeper)
    section = step.condition_section
    section.column_dropdown.value, section.filter_dropdown.value, section.value_input.value = "d", GREATER, "36H"
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        code = step.get_code()
        run_strictly(step)
        assert "36H" not in code and "pd.Timedelta(" in code
        assert keeper.get_current_df()["n"].tolist() == [2]
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
