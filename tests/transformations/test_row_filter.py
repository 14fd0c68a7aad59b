"""The condition editor ConditionSection and the RowFilter transformation."""

import warnings

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, replace_code_placeholder
from zorvex.transformations import MENU
from zorvex.transformations.row_filter import (
    CONTAINS,
    EQUALS,
    FILTERS,
    GREATER,
    IS_MISSING,
    IS_NOT_MISSING,
    LESS_OR_EQUAL,
    NOT_CONTAINS,
    NOT_EQUALS,
    ConditionSection,
    RowFilter,
    read_value,
)
from zorvex.widgets import Singleselect, Text

pytestmark = pytest.mark.usefixtures("sync")


class Form:
    def __init__(self):
        self.runs = 0

    def execute(self):
        self.runs += 1


@pytest.fixture
def frame():
    return pd.DataFrame({
        "n": [1, 5, 10],
        "i": pd.array([1, None, 3], dtype="Int64"),
        "t": ["apple", None, "Pear"],
        "s": pd.array(["ab", None, "b"], dtype="string"),
        "flag": [True, False, True],
        "when": pd.to_datetime(["2024-01-01", None, "2024-03-01"]).tz_localize("Europe/Berlin"),
        "c": pd.Categorical([2, 1, None]),
    })


def mask_of(section, frame):
    """Evaluate the section's code on ``frame`` with FutureWarning as error."""
    code = replace_code_placeholder(section.get_code(), old_df_name="df")
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        return eval(code, {"pd": pd, "np": np, "df": frame})


def section_on(frame, column, kind, value=""):
    section = ConditionSection(Form(), frame, column)
    section.filter_dropdown.value = kind
    section.value_input.value = value
    return section


@pytest.mark.parametrize("column, kind, value, rows", [
    ("n", GREATER, "4", [False, True, True]),
    ("n", LESS_OR_EQUAL, " 5 ", [True, True, False]),
    ("n", EQUALS, "5.0", [False, True, False]),
    ("i", EQUALS, "1", [True, False, False]),
    ("i", NOT_EQUALS, "1", [False, False, True]),
    ("t", EQUALS, "apple", [True, False, False]),
    ("t", NOT_EQUALS, "apple", [False, True, True]),
    ("t", CONTAINS, "p", [True, False, False]),
    ("t", NOT_CONTAINS, "p", [False, True, True]),
    ("s", CONTAINS, "b", [True, False, True]),
    ("n", CONTAINS, "0", [False, False, True]),
    ("flag", EQUALS, "false", [False, True, False]),
    ("when", GREATER, "2024-02-01", [False, False, True]),
    ("c", EQUALS, "2", [True, False, False]),
    ("t", IS_MISSING, "", [False, True, False]),
    ("when", IS_NOT_MISSING, "", [True, False, True]),
])
def test_condition_masks(frame, column, kind, value, rows):
    """Every mask is a boolean row selection without missing values: a missing cell meets no
    comparison."""
    section = section_on(frame, column, kind, value)
    assert section.is_valid_condition() is True
    mask = mask_of(section, frame)
    assert mask.tolist() == rows
    assert not mask.isna().any()
    frame.loc[mask]  # usable as a row selection


@pytest.mark.parametrize("text, dtype, value", [
    ("3", "int64", 3),
    ("2.5", "float64", 2.5),
    (" -1 ", "Int64", -1),
    ("True", "bool", True),
    ("0", "boolean", False),
    ("x'y", "object", "x'y"),
    ("", "string", ""),
    ("2024-01-02", "datetime64[ns]", pd.Timestamp("2024-01-02")),
    ("2024-01-02", pd.DatetimeTZDtype(tz="UTC"), pd.Timestamp("2024-01-02", tz="UTC")),
    ("1 day", "timedelta64[ns]", pd.Timedelta("1 day")),
    ("u", pd.CategoricalDtype(["u", "v"]), "u"),
    ("7", pd.CategoricalDtype([7, 8]), 7),
    ("9", pd.CategoricalDtype([7, 8]), 9),
])
def test_typed_values_are_read_by_the_column_type(text, dtype, value):
    read = read_value(text, pd.Series([], dtype=dtype).dtype)
    assert read == value and type(read) is type(value)


@pytest.mark.parametrize("text, dtype, message", [
    ("ten", "int64", "The value <b>ten</b> is not a number.<br>Please enter a number to compare the column <b>x</b> with"),
    ("", "float64", "The value <b></b> is not a number.<br>"),
    ("maybe", "bool", "The value <b>maybe</b> is not True or False."),
    ("<b>", "datetime64[ns]", "The value <b>&lt;b&gt;</b> is not a date."),
    ("2024-01-01 00:00+01:00", "datetime64[ns]", "is not a date without time zone"),
    ("soon", "timedelta64[ns]", "is not a time span"),
])
def test_values_that_cannot_be_read(text, dtype, message):
    with pytest.raises(ZorvexError) as error:
        read_value(text, pd.Series([], dtype=dtype).dtype, "x")
    assert message in error.value.message


@pytest.fixture
def ordered_frame():
    return pd.DataFrame({
        "size": pd.Categorical(["small", None, "large"], categories=["small", "large"], ordered=True),
        "month": pd.period_range("2024-01", periods=3, freq="M"),
        "range": pd.interval_range(0, 3),
        "at": pd.interval_range(pd.Timestamp("2024-01-01"), periods=3, freq="D", closed="left"),
    })


@pytest.mark.parametrize("column, kind, value, rows", [
    ("size", GREATER, "small", [False, False, True]),
    ("size", EQUALS, "medium", [False, False, False]),   # no category is equal to it
    ("month", GREATER, "2024-01", [False, True, True]),
    ("month", EQUALS, " 2024-02 ", [False, True, False]),
    ("month", LESS_OR_EQUAL, "2024-02-15", [True, True, False]),
    ("range", EQUALS, "(1, 2]", [False, True, False]),
    ("range", GREATER, "(0, 1]", [False, True, True]),
    ("range", NOT_EQUALS, "[1, 2)", [True, True, True]),  # closed on the other side: equal to none
    ("at", LESS_OR_EQUAL, "[2024-01-02, 2024-01-03)", [True, True, False]),
])
def test_ordered_kinds_are_compared_by_typed_values(ordered_frame, column, kind, value, rows):
    section = section_on(ordered_frame, column, kind, value)
    assert section.is_valid_condition() is True
    assert mask_of(section, ordered_frame).tolist() == rows


@pytest.mark.parametrize("column, kind, value, message", [
    ("size", GREATER, "medium",
     "The value <b>medium</b> is not one of the categories of the column <b>size</b>, so it has no place in their "
     "order.<br>Please enter one of its categories, e.g. small, large"),
    ("size", LESS_OR_EQUAL, "<i>x</i>", "The value <b>&lt;i&gt;x&lt;/i&gt;</b> is not one of the categories"),
    ("month", GREATER, "abc",
     "The value <b>abc</b> is not a period such as 2024-01.<br>Please enter a period such as 2024-01 to compare "
     "the column <b>month</b> with"),
    ("month", EQUALS, "", "is not a period such as 2024-01"),
    ("month", EQUALS, "99999999999999999999", "is not a period such as 2024-01"),
    ("range", GREATER, "1", "The value <b>1</b> is not an interval such as (0, 1]."),
    ("range", EQUALS, "(a, 2]", "is not an interval such as (0, 1]"),
    ("range", EQUALS, "(3, 2]", "is not an interval such as (0, 1]"),
    ("range", GREATER, "[0, 1)", "is not an interval such as (0, 1]"),  # pandas orders one side only
    ("at", GREATER, "df", "is not an interval such as [0, 1)"),
])
def test_ordered_kinds_refuse_what_pandas_cannot_compare(ordered_frame, column, kind, value, message):
    section = section_on(ordered_frame, column, kind, value)
    with pytest.raises(ZorvexError) as error:
        section.is_valid_condition()
    assert message in error.value.message


def test_the_editor(frame):
    form = Form()
    section = ConditionSection(form, frame, None)
    assert section.transformation is form and section.df is frame
    column, kind = section.column_dropdown, section.filter_dropdown
    assert isinstance(column, Singleselect) and isinstance(kind, Singleselect)
    assert column.value == "n" and column.focus_after_init is True and kind.focus_after_init is False
    assert kind.options == [(label, key) for key, (label, _) in FILTERS.items()] and kind.value == EQUALS
    assert isinstance(section.value_input, Text)
    (row,) = section.children
    assert row.children == (column, kind, section.value_input)
    kind.value = IS_MISSING
    assert section.children == (row,) and row.children == (column, kind)
    kind.value = CONTAINS
    assert section.children == (row,) and row.children == (column, kind, section.value_input)
    section.value_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert form.runs == 1


def test_a_closed_filter_leaves_no_open_box_holding_its_inputs(frame):
    """A change of kind, a refused value, then the form closed: a page reload must still get the
    state of every open widget."""
    from zorvex.frame_keeper import FrameKeeper
    from zorvex.wrangler import Wrangler

    from widget_state import assert_restorable, opened_widgets

    since = opened_widgets()  # what earlier tests left open is theirs
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    wrangler = Wrangler(frame_keeper=keeper)
    form = RowFilter(frame_keeper=keeper, column="n")
    wrangler.display_transformation(form)
    section = form.condition_section
    section.filter_dropdown.value = IS_MISSING
    section.filter_dropdown.value = GREATER
    section.value_input.value = "abc"
    with pytest.raises(ZorvexError):
        form.execute()
    wrangler.side_window_outlet.close_button.click()
    assert section.column_dropdown.comm is None
    assert_restorable(since=since)


def test_presets_of_the_row_filter_and_the_hints(frame):
    section = ConditionSection(Form(), frame, "t", default_filter=CONTAINS, default_filter_kwargs={"value": ","})
    assert (section.column, section.filter, section.value_input.value) == ("t", CONTAINS, ",")
    assert section.column_dropdown.focus_after_init is False and section.filter_dropdown.focus_after_init is True
    assert section.get_code() == DF_OLD + "['t'].astype('string').str.contains(',', regex=False, na=False)"
    assert section.get_description() == "t contains &#x27;,&#x27;"
    numbered = pd.DataFrame({"3": [1]})
    assert ConditionSection(Form(), numbered, 3).column == "3"  # a label given by its text form
    assert ConditionSection(Form(), frame, "nope").column == "n"


def test_descriptions_are_escaped(frame):
    frame = frame.rename(columns={"t": "<i>t</i>"})
    section = section_on(frame, "<i>t</i>", EQUALS, "a & b")
    assert section.get_description() == "&lt;i&gt;t&lt;/i&gt; is equal to &#x27;a &amp; b&#x27;"
    assert section_on(frame, "n", GREATER, "4").get_description() == "n is greater than 4"
    assert section_on(frame, "n", IS_MISSING).get_description() == "n is missing"


def test_a_frame_without_columns_has_no_condition():
    section = ConditionSection(Form(), pd.DataFrame(index=[0]), None)
    with pytest.raises(ZorvexError) as error:
        section.is_valid_condition()
    assert error.value.message == "No column is selected.<br>Please select a column for the condition"


def test_row_filter_through_the_keeper(make_keeper, frame, exported_result):
    keeper = make_keeper(frame)
    step = RowFilter(frame_keeper=keeper, column="t", default_filter=CONTAINS, default_filter_kwargs={"value": "p"})
    assert step.column == "t" and step.condition_section.column == "t"
    step.new_df_name_input.value = "with_p"
    mask = step.condition_section.get_code()
    assert step.get_code() == DF_NEW + " = " + DF_OLD + ".loc[" + mask + "].copy()"
    assert step.get_description() == "<b>Filter rows</b> where t contains &#x27;p&#x27;"
    step.execute()
    assert keeper.get_current_df_name() == "with_p"
    assert_frame_equal(keeper.get_current_df(), frame.iloc[[0]])
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.row_filter"]
    assert entry == ("Filter rows", "zorvex.transformations.row_filter", "RowFilter")


def test_a_filtered_frame_can_be_changed_in_place_by_later_code(make_keeper, frame):
    keeper = make_keeper(frame)
    step = RowFilter(frame_keeper=keeper)
    step.condition_section.filter_dropdown.value = IS_NOT_MISSING
    step.new_df_name_input.value = "kept"
    step.execute()
    namespace = {"df": frame.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        exec(keeper.get_exported_code(with_setup_code=False) + "\nkept['n'] = 0\n", namespace)
    assert namespace["df"]["n"].tolist() == [1, 5, 10]


def test_row_filter_refuses_an_unreadable_value(make_keeper, frame):
    keeper = make_keeper(frame)
    step = RowFilter(frame_keeper=keeper, column="n", default_filter=GREATER, default_filter_kwargs={"value": "x"})
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.transformations == []


def test_row_filter_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    step = RowFilter(frame_keeper=keeper, default_filter=IS_NOT_MISSING)
    step.new_df_name_input.value = "kept"
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
