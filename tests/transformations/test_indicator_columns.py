"""IndicatorColumns: the chosen columns replaced by indicator columns (one-hot encoding)."""

import importlib

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import indicator_columns as module
from zorvex.transformations.indicator_columns import IndicatorColumns
from zorvex.widgets import Multiselect

from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync")


@pytest.fixture
def frame():
    return pd.DataFrame({"city": ["x", "y", None], "grade": ["a", "a", "b"], "it's": [1, 2, 1]})


@pytest.fixture
def keeper(make_keeper, frame):
    return make_keeper(frame)


@pytest.fixture
def step(keeper):
    return IndicatorColumns(frame_keeper=keeper)


def test_the_form(step, form_of):
    assert IndicatorColumns.__doc__ == "Create a column for each unique value indicating its presence or absence."
    assert step.column is None
    picker = step.column_picker
    assert isinstance(picker, Multiselect) and picker.value == []
    assert picker.options == ["city", "grade", "it's"]
    assert (picker.placeholder, picker.focus_after_init, picker.width) == ("Choose column(s)", True, None)
    first, na = step.drop_first_dummy_checkbox, step.create_na_dummy_checkbox
    for box, description in ((first, "Remove the first dummy (k-1 instead of k dummies)"),
                             (na, "Create dummy for missing values")):
        assert isinstance(box, widgets.Checkbox) and "zorvex-checkbox" in box._dom_classes
        assert (box.description, box.value) == (description, False)
    form = form_of(step)
    assert form.title == "One Hot Encode column(s)"
    assert [w.value if type(w) is widgets.HTML else w for w in form] == [picker, "<br>", first, na]
    assert (module.widgets, module.Multiselect) == (widgets, Multiselect)
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.indicator_columns"]
    assert getattr(importlib.import_module(entry[1]), entry[2]) is IndicatorColumns
    assert IndicatorColumns(frame_keeper=step.frame_keeper, column="city").column is None


@pytest.mark.parametrize("chosen, first, na, code, description", [
    (["city", "grade"], True, False, "columns=['city', 'grade'], drop_first=True, dummy_na=False",
     "<b>OneHotEncode column(s)</b> city, grade"),
    (["city"], False, False, "columns=['city'], drop_first=False, dummy_na=False", "<b>OneHotEncode column(s)</b> city"),
    ([], False, False, "columns=[], drop_first=False, dummy_na=False", "<b>OneHotEncode column(s)</b> "),
    (["it's"], True, True, "columns=[\"it's\"], drop_first=True, dummy_na=True",
     "<b>OneHotEncode column(s)</b> it&#x27;s"),
])
def test_code_and_description(step, chosen, first, na, code, description):
    step.column_picker.value = chosen
    step.drop_first_dummy_checkbox.value = first
    step.create_na_dummy_checkbox.value = na
    assert step.get_code() == DF_OLD + " = pd.get_dummies(" + DF_OLD + ", " + code + ")"
    assert step.get_description() == description


def test_names_are_escaped_in_the_history(make_keeper):
    step = IndicatorColumns(frame_keeper=make_keeper(pd.DataFrame({"<b>x</b>": [1], "a&b": [2]})))
    step.column_picker.value = ["<b>x</b>", "a&b"]
    assert step.get_description() == "<b>OneHotEncode column(s)</b> &lt;b&gt;x&lt;/b&gt;, a&amp;b"


@pytest.mark.parametrize("first, na", [(False, False), (True, True)])
def test_the_step_replaces_the_columns(step, keeper, exported_result, first, na):
    step.column_picker.value = ["grade", "city"]
    step.drop_first_dummy_checkbox.value = first
    step.create_na_dummy_checkbox.value = na
    run_strictly(step)
    result = keeper.get_current_df()
    expected = ["it's", "grade_b", "grade_nan", "city_y", "city_nan"] if first else ["it's", "grade_a", "grade_b", "city_x", "city_y"]
    assert list(result.columns) == expected
    assert_frame_equal(exported_result(keeper), result)
    assert keeper.get_current_df_name() == "df"


@pytest.mark.parametrize("first", [False, True])
def test_an_object_column_without_values_is_encoded_without_warnings(make_keeper, exported_result, first):
    frame = pd.DataFrame({"o": [None, None], "n": [1.0, None], "e": pd.Series([None, None], dtype="string")})
    keeper = make_keeper(frame)
    step = IndicatorColumns(frame_keeper=keeper)
    step.column_picker.value = ["o", "n", "e"]
    step.drop_first_dummy_checkbox.value = first
    assert step.get_code().startswith(DF_OLD + " = pd.get_dummies(" + DF_OLD + ", ")
    step.create_na_dummy_checkbox.value = True
    assert step.get_code().startswith(DF_OLD + " = pd.get_dummies(" + DF_OLD + ".astype({'o': 'category'}), ")
    run_strictly(step)
    result = keeper.get_current_df()
    assert list(result.columns) == (["n_nan"] if first else ["o_nan", "n_1.0", "n_nan", "e_<NA>"])
    assert_frame_equal(exported_result(keeper), result)


def test_nothing_chosen_keeps_the_frame(step, keeper, frame):
    run_strictly(step)
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("first, na", [(False, False), (True, True)])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, first, na):
    keeper = make_keeper(hostile_frame)
    step = IndicatorColumns(frame_keeper=keeper)
    step.column_picker.value = list(keeper.get_current_df().columns)
    step.drop_first_dummy_checkbox.value = first
    step.create_na_dummy_checkbox.value = na
    run_strictly(step)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("frame, columns, first, na, prefixes", [
    # city_x is a column that stays: city's indicators take the prefix city_2
    (pd.DataFrame({"city": ["x", "y"], "city_x": [5, 6]}), ["city"], False, False, {"city": "city_2"}),
    # a missing-value indicator named like a column
    (pd.DataFrame({"c": ["a", None], "c_nan": [1, 2]}), ["c"], False, True, {"c": "c_2"}),
    # two chosen columns whose indicators would share a name (a_b_c)
    (pd.DataFrame({"a": ["b_c", "d"], "a_b": ["c", "e"]}), ["a", "a_b"], False, False, {"a": "a", "a_b": "a_b_2"}),
    # the indicator that drop_first leaves out does not clash
    (pd.DataFrame({"city": ["x", "y"], "city_x": [5, 6]}), ["city"], True, False, None),
])
def test_indicator_columns_take_free_names(make_keeper, exported_result, frame, columns, first, na, prefixes):
    keeper = make_keeper(frame)
    step = IndicatorColumns(frame_keeper=keeper)
    step.column_picker.value = columns
    step.drop_first_dummy_checkbox.value = first
    step.create_na_dummy_checkbox.value = na
    code = step.get_code()
    assert code.endswith(")" if prefixes is None else ", prefix=" + repr(prefixes) + ")")
    run_strictly(step)
    result = keeper.get_current_df()
    assert result.columns.is_unique
    kept = [column for column in frame.columns if column not in columns]
    assert_frame_equal(result[kept], frame[kept])
    assert_frame_equal(exported_result(keeper), result)


def test_an_encoding_too_large_for_memory_is_refused_before_it_starts(make_keeper):
    frame = pd.DataFrame({"id": range(10001), "group": ["a"] * 10001})
    keeper = make_keeper(frame)
    step = IndicatorColumns(frame_keeper=keeper)
    step.column_picker.value = ["id"]
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == (
        "One-hot encoding would make <b>10,001</b> new columns of 10,001 rows, more than a table can hold here "
        "(at most 10,000 new columns and 50,000,000 new values).<br><br>Please choose columns with fewer distinct "
        "values")
    assert keeper.transformations == []
    step.column_picker.value = ["group"]
    run_strictly(step)
    assert list(keeper.get_current_df().columns) == ["id", "group_a"]
