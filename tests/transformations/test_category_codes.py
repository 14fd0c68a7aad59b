"""CategoryCodes: integer codes of the values of the chosen columns, in new columns."""

import importlib

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import category_codes as module
from zorvex.transformations.category_codes import CategoryCodes
from zorvex.transformations.column_picker import ColumnPicker
from zorvex.widgets import Text

from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync")

MESSAGE = ("The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>\n"
           "            It seems like the current value ({}) is not an integer.<br>\n"
           "            Please adjust the value")


@pytest.fixture
def frame():
    # c is the most common city, b and a are equally common (b seen first), d is rarest
    return pd.DataFrame({
        "city": ["b", "a", "a", None, "c", "c", "d", "b", "c"],
        "grade": pd.Categorical(["x", "y", "z", "x", "y", "z", "x", "x", None]),
    })


@pytest.fixture
def keeper(make_keeper, frame):
    return make_keeper(frame)


@pytest.fixture
def step(keeper):
    return CategoryCodes(frame_keeper=keeper)


def factorized(column, new):
    return DF_OLD + "[" + repr(new) + "] = " + DF_OLD + "[" + repr(column) + "].factorize(sort=False)[0]"


def by_frequency(new, code):
    target = DF_OLD + "[" + repr(new) + "]"
    return (target + " = " + target + ".map(" + target + "[" + target + " >= 0].value_counts(sort=False)"
            ".rank(method='first', ascending=False) - 1).fillna(" + code + ").astype('int64')")


def test_the_form(step, form_of, monkeypatch):
    assert CategoryCodes.__doc__ == "Turn a categoric column into numeric integer codes (factorize)."
    picker = step.columns
    assert isinstance(picker, ColumnPicker) and picker.value == [] and picker.transformation is step
    assert (picker._select.focus_after_init, picker._select.width) == (True, None)
    for text, label, value in ((step.na_sentinel, "Code for missing values:", "-1"),
                               (step.new_column_suffix, "Suffix for new column name:", "_label")):
        assert isinstance(text, Text)
        assert (text.description, text.value, text._input.placeholder) == (label, value, label)
        assert not [c for c in text._input._dom_classes if c.startswith("zorvex-width-")]
    box = step.sort_label_codes
    assert isinstance(box, widgets.Checkbox) and "zorvex-checkbox" in box._dom_classes
    assert (box.description, box.value) == ("Sort label codes (most common value = 0)", True)
    form = form_of(step)
    assert form.title == "CategoryCodes"
    assert [w.value if type(w) is widgets.HTML else w for w in form] == [
        "Encode the columns", picker, "<br>", box, step.na_sentinel, step.new_column_suffix]
    ran = []
    monkeypatch.setattr(step, "execute", lambda *args: ran.append(True))
    step.new_column_suffix._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert ran == [True]
    for name in ("string_to_code", "Transformation", "DF_OLD", "ZorvexError", "widgets", "Text", "ColumnPicker"):
        assert hasattr(module, name)
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.category_codes"]
    assert getattr(importlib.import_module(entry[1]), entry[2]) is CategoryCodes
    assert CategoryCodes(frame_keeper=step.frame_keeper, column="city").columns.value == []


@pytest.mark.parametrize("ticked, code, lines", [
    (True, "-1", [factorized("city", "city_label"), by_frequency("city_label", "-1"),
                  factorized("grade", "grade_label"), by_frequency("grade_label", "-1")]),
    (False, "-1", [factorized("city", "city_label"), factorized("grade", "grade_label")]),
    (False, "99", [factorized("city", "city_label"), DF_OLD + "['city_label'] = " + DF_OLD + "['city_label'].replace(-1, 99)",
                   factorized("grade", "grade_label"), DF_OLD + "['grade_label'] = " + DF_OLD + "['grade_label'].replace(-1, 99)"]),
])
def test_code(step, ticked, code, lines):
    step.columns.value = ["city", "grade"]
    step.sort_label_codes.value = ticked
    step.na_sentinel.value = code
    assert step.get_code() == "\n".join(lines)
    assert step.get_description() == "CategoryCodes"


@pytest.mark.parametrize("ticked, code, city, grade", [
    # ticked: the most common value gets 0, equally common values in the order they first appear
    (True, "-1", [1, 2, 2, -1, 0, 0, 3, 1, 0], [0, 1, 2, 0, 1, 2, 0, 0, -1]),
    (True, "7", [1, 2, 2, 7, 0, 0, 3, 1, 0], [0, 1, 2, 0, 1, 2, 0, 0, 7]),
    # cleared: the order in which the values first appear
    (False, "-1", [0, 1, 1, -1, 2, 2, 3, 0, 2], [0, 1, 2, 0, 1, 2, 0, 0, -1]),
    (False, "0", [0, 1, 1, 0, 2, 2, 3, 0, 2], [0, 1, 2, 0, 1, 2, 0, 0, 0]),
])
def test_codes_do_what_the_box_says(step, keeper, exported_result, ticked, code, city, grade):
    step.columns.value = ["city", "grade"]
    step.sort_label_codes.value = ticked
    step.na_sentinel.value = code
    run_strictly(step)
    result = keeper.get_current_df()
    assert list(result.columns) == ["city", "grade", "city_label", "grade_label"]
    assert result["city_label"].tolist() == city and result["grade_label"].tolist() == grade
    assert result["city_label"].dtype == "int64"
    assert_frame_equal(exported_result(keeper), result)
    assert keeper.get_current_df_name() == "df"


@pytest.mark.parametrize("typed", ["1.5", "abc", "", "<b>1</b>"])
def test_a_missing_value_code_that_is_no_integer_is_refused(step, keeper, typed):
    step.columns.value = ["city"]
    step.na_sentinel.value = typed
    with pytest.raises(ZorvexError) as error:
        step.execute()
    escaped = typed.replace("<", "&lt;").replace(">", "&gt;")
    assert str(error.value) == MESSAGE.format(escaped)
    assert keeper.transformations == []


@pytest.mark.parametrize("typed, literal", [(" 7 ", "7"), ("+3", "3"), ("\u0663", "3"), ("1_0", "10")])
def test_the_missing_value_code_enters_the_code_as_the_integer(step, keeper, typed, literal):
    # any text Python reads as an integer, written as that integer's literal
    step.columns.value = ["city"]
    step.na_sentinel.value = typed
    assert step.is_valid_transformation() is True
    assert step.get_code().endswith(".fillna(" + literal + ").astype('int64')")
    run_strictly(step)
    assert keeper.get_current_df()["city_label"][3] == int(literal)


def test_no_column_chosen(step, keeper, frame):
    step.na_sentinel.value = "not checked without columns"
    assert step.get_code() == ""
    step.na_sentinel.value = "-1"
    step.execute()
    assert len(keeper.transformations) == 1
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("ticked", [True, False])
def test_an_empty_suffix_overwrites_each_column(step, keeper, exported_result, ticked):
    step.columns.value = ["grade", "city"]
    step.new_column_suffix.value = ""
    step.sort_label_codes.value = ticked
    step.na_sentinel.value = "5"
    run_strictly(step)
    result = keeper.get_current_df()
    assert list(result.columns) == ["city", "grade"]
    assert result["city"].tolist()[3] == 5 and result["grade"].dtype == "int64"
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("ticked, code", [(True, "-1"), (False, "-1"), (False, "12")])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, ticked, code):
    keeper = make_keeper(hostile_frame)
    step = CategoryCodes(frame_keeper=keeper)
    step.columns.value = list(keeper.get_current_df().columns)
    step.new_column_suffix.value = " 'code' \"\\"
    step.sort_label_codes.value = ticked
    step.na_sentinel.value = code
    run_strictly(step)
    second = CategoryCodes(frame_keeper=keeper)  # codes written over the columns themselves
    second.columns.value = list(hostile_frame.columns[:1].astype(str))
    second.new_column_suffix.value = ""
    second.sort_label_codes.value = not ticked
    run_strictly(second)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("columns, suffix, new_names", [
    (["city"], "_label", {"city_label_2"}),                       # city_label is a column already
    (["city", "city_label"], "_label", {"city_label_2", "city_label_label"}),
    (["city", "grade"], "_code", {"city_code_3", "grade_code"}),  # city_code and city_code_2 are taken
])
def test_codes_never_replace_a_column_they_were_not_named_for(make_keeper, exported_result, columns, suffix,
                                                                new_names):
    frame = pd.DataFrame({"city": ["b", "a", None], "grade": ["x", "y", "x"], "city_label": [7, 8, 9],
                          "city_code": [1, 1, 1], "city_code_2": [2, 2, 2]})
    keeper = make_keeper(frame)
    step = CategoryCodes(frame_keeper=keeper)
    step.columns.value = columns
    step.new_column_suffix.value = suffix
    run_strictly(step)
    result = keeper.get_current_df()
    assert set(result.columns) == set(frame.columns) | new_names
    assert_frame_equal(result[list(frame.columns)], frame)  # every column of the frame kept its values
    assert_frame_equal(exported_result(keeper), result)


def test_an_empty_suffix_replaces_the_column_itself(keeper, step, exported_result):
    step.columns.value = ["city"]
    step.new_column_suffix.value = ""
    run_strictly(step)
    assert list(keeper.get_current_df().columns) == ["city", "grade"]
    assert keeper.get_current_df()["city"].tolist() == [1, 2, 2, -1, 0, 0, 3, 1, 0]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("typed", ["99999999999999999999", "-9223372036854775809", "1e3"])
def test_a_missing_value_code_beyond_64_bits_is_refused(step, keeper, typed):
    step.columns.value = ["city"]
    step.na_sentinel.value = typed
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == MESSAGE.format(typed)
    assert keeper.transformations == []
