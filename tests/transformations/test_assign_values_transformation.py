"""AssignValuesTransformation: set a column's values where a condition holds, and otherwise."""

import html
import importlib

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal, assert_series_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD
from zorvex.transformations import MENU, form_parts
from zorvex.transformations import assign_values_transformation as module
from zorvex.transformations.assign_values_transformation import AssignValuesTransformation
from zorvex.transformations.form_parts import SingleColumnSelector, ValueSelector
from zorvex.transformations.row_filter import GREATER, IS_MISSING, LESS, ConditionSection

from step_helpers import choose, run_strictly

pytestmark = pytest.mark.usefixtures("sync")

F = DF_OLD


@pytest.fixture
def frame():
    return pd.DataFrame({
        "age": [5, 20, 40],
        "city": ["a", "b", None],
        "grade": pd.Categorical(["x", "y", "x"], categories=["x", "y"]),
    })


@pytest.fixture
def step(keeper):
    return AssignValuesTransformation(frame_keeper=keeper)


def condition(step, column="age", kind=GREATER, value="10"):
    section = step.condition_section
    section.column_dropdown.value = column
    section.filter_dropdown.value = kind
    section.value_input.value = value
    return section


def test_module_and_the_menu():
    assert AssignValuesTransformation.__doc__ == "Update column values based on boolean condition."
    assert module.ValueSelector is ValueSelector and module.SingleColumnSelector is SingleColumnSelector
    assert module.ConditionSection is ConditionSection and module.widgets is widgets
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.assign_values_transformation"]
    assert entry[0] == "Set values by conditions"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is AssignValuesTransformation


def test_the_form(step, keeper, form_of):
    assert step.column is None
    assert_frame_equal(step.df, keeper.get_current_df())
    section = step.condition_section
    assert isinstance(section, ConditionSection) and section.transformation is step
    assert section.column_dropdown.focus_after_init is True
    target = step.target_column_dropdown
    assert isinstance(target, SingleColumnSelector)
    assert (target.options, target.value, target.placeholder) == (["age", "city", "grade"], "age", "Choose column")
    assert (target.set_soft_value, target.width, target.focus_after_init) == (True, "md", False)
    checkbox = step.add_else_checkbox
    assert type(checkbox) is widgets.Checkbox
    assert (checkbox.value, checkbox.description) == (False, "add 'else' value")
    assert "zorvex-checkbox" in checkbox._dom_classes
    assert step.else_section.children == ()
    for side in ("positive", "negative"):
        selector = getattr(step, side + "_value_selector")
        assert getattr(step, side + "_value_box").children == (selector,)
        assert selector.transformation is step and selector.columns == ["age", "city", "grade"]
        assert selector.type_dropdown.options == ["string value", "non-string value", "missing value",
                                                  "value of column"]
    assert step.positive_value_selector is not step.negative_value_selector

    form = form_of(step)
    assert form.title == "Set values by conditions"
    assert [w.value for w in (form[0], form[2], form[4])] == ["<h4>If</h4>", "<h4>Set value of column</h4>",
                                                             "<h4>To</h4>"]
    assert list(form[1::2][:2]) == [section, target]
    assert form[5:] == [step.positive_value_box, checkbox, step.else_section]


def test_a_one_column_frame_has_its_selectors_at_once(make_keeper):
    step = AssignValuesTransformation(frame_keeper=make_keeper(pd.DataFrame({"only": [1, 2]})))
    assert step.target_column_dropdown.value == "only"
    assert step.positive_value_selector.series.name == "only"
    assert step.negative_value_selector.series.name == "only"


def test_a_categorical_target_offers_its_categories(step):
    step.target_column_dropdown.value = "grade"
    for selector in (step.positive_value_selector, step.negative_value_selector):
        assert selector.type_dropdown.options == ["value", "missing value", "value of column"]
        assert selector.value_input.options == [("x", "x"), ("y", "y")]


def test_changing_the_target_empties_both_values_and_keeps_the_checkbox(step):
    step.add_else_checkbox.value = True
    choose(step.positive_value_selector, "non-string value", "1")
    choose(step.negative_value_selector, "non-string value", "2")
    old_positive, old_negative = step.positive_value_selector, step.negative_value_selector
    step.target_column_dropdown.value = "city"
    assert step.positive_value_selector is not old_positive and step.negative_value_selector is not old_negative
    assert step.positive_value_selector.value_input.value == step.negative_value_selector.value_input.value == ""
    assert step.add_else_checkbox.value is True
    heading, box = step.else_section.children
    assert heading.value == "<h4>and otherwise to</h4>" and box is step.negative_value_box
    assert box.children == (step.negative_value_selector,)


def test_code_and_description_with_and_without_else(step):
    mask = condition(step).get_code()
    assert mask == "(" + F + "['age'] > 10).fillna(False)"
    choose(step.positive_value_selector, "non-string value", "0")
    assert step.get_code() == F + "['age'] = " + F + "['age'].mask(" + mask + ", 0)"
    assert "tmp_condition" not in step.get_code()
    assert step.get_description() == "<b>Set values</b> of age to 0 where age is greater than 10"

    step.add_else_checkbox.value = True
    choose(step.negative_value_selector, "missing value")
    # the shared test namespace holds a variable named tmp_condition: the code leaves it alone
    assert step.get_code() == (
        "tmp_condition_2 = " + mask + "\n"
        + F + "['age'] = " + F + "['age'].mask(tmp_condition_2, 0)\n"
        + F + "['age'] = " + F + "['age'].where(tmp_condition_2, np.nan)")
    assert step.get_description() == (
        "<b>Set values</b> of age to 0 where age is greater than 10 and otherwise to missing value")

    # unticked, the else value stays in its selector but leaves code and history
    step.add_else_checkbox.value = False
    assert step.else_section.children == ()
    assert step.get_code() == F + "['age'] = " + F + "['age'].mask(" + mask + ", 0)"
    assert step.get_description() == "<b>Set values</b> of age to 0 where age is greater than 10"
    step.add_else_checkbox.value = True
    assert step.negative_value_selector.type_dropdown.value == "missing value"
    assert step.else_section.children[1].children == (step.negative_value_selector,)


@pytest.mark.parametrize("target, kind, value, else_kind, else_value, expected", [
    ("city", "string value", "it's \"q\"", None, None, ["a", "it's \"q\"", "it's \"q\""]),
    ("age", "non-string value", "2 * 50", None, None, [5, 100, 100]),
    ("age", "missing value", None, "non-string value", "-1", [-1.0, np.nan, np.nan]),
    ("city", "value of column", "age", "string value", "young", ["young", 20, 40]),
    ("grade", "value", "y", "value", "x", pd.Categorical(["x", "y", "y"], categories=["x", "y"])),
    ("grade", "missing value", None, None, None, pd.Categorical(["x", None, None], categories=["x", "y"])),
])
def test_values_of_each_kind_run_through_the_keeper(make_keeper, frame, target, kind, value, else_kind,
                                                    else_value, expected, exported_result):
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step)
    step.target_column_dropdown.value = target
    choose(step.positive_value_selector, kind, value)
    if else_kind is not None:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, else_kind, else_value)
    run_strictly(step)
    assert keeper.get_current_df_name() == "df"
    assert_series_equal(keeper.get_current_df()[target], pd.Series(expected, name=target))
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("column, value, kind, expected_dtype", [
    ("age", "unknown", "string value", object),
    ("age", "2.5", "non-string value", "float64"),
    ("flag", "missing value", "missing value", object),
    ("when", "none yet", "string value", object),
])
def test_a_value_of_another_type_widens_the_column_without_warning(make_keeper, column, value, kind,
                                                                  expected_dtype, exported_result):
    """A value the column's type cannot hold is written by combining the whole column, which pandas 2.2
    accepts silently and later versions too, where setting it into a selection of rows warns."""
    frame = pd.DataFrame({"age": [5, 20], "flag": [True, False],
                          "when": pd.to_datetime(["2024-01-01", "2024-01-02"])})
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step, "age", GREATER, "10")
    step.target_column_dropdown.value = column
    choose(step.positive_value_selector, kind, None if kind == "missing value" else value)
    run_strictly(step)
    result = keeper.get_current_df()[column]
    assert result.dtype == expected_dtype
    assert result.iloc[0] == frame[column].iloc[0]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


BIG = 2**60 + 1  # an integer that a float64 cannot hold exactly


@pytest.mark.parametrize("kind, limit, positive, negative, expected", [
    # rows 1 and 2 take y, whose value in row 0 (a fraction) must not widen the column
    (GREATER, "0", "y", None, [BIG, 20, 30]),
    # only row 0 meets the condition and keeps its own value; the other rows take y
    (LESS, "5", "x", "y", [BIG, 20, 30]),
    # no row meets the condition
    (GREATER, "10", "y", None, [BIG, 2, 3]),
    # the column widens for a fraction in a row it goes to
    (GREATER, "0", "z", None, [float(BIG), 0.25, np.nan]),
])
def test_another_column_sets_only_the_rows_it_goes_to(make_keeper, exported_result, kind, limit, positive,
                                                      negative, expected):
    """The values of another column in the rows they do not go to decide nothing: the other rows keep
    their exact values and pandas warns of no downcasting."""
    frame = pd.DataFrame({"x": [BIG, 2, 3], "y": [0.5, 20.0, 30.0], "z": [7.0, 0.25, np.nan],
                          "k": [0, 9, 9]})
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step, "k", kind, limit)
    step.target_column_dropdown.value = "x"
    choose(step.positive_value_selector, "value of column", positive)
    if negative is not None:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "value of column", negative)
    run_strictly(step)
    result = keeper.get_current_df()
    assert_series_equal(result["x"], pd.Series(expected, name="x"))
    assert_frame_equal(exported_result(keeper), result)


def test_an_incomplete_condition_stops_the_run(step, keeper, frame):
    condition(step, "age", GREATER, "ten")
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message.startswith("The value <b>ten</b> is not a number.")
    step.condition_section.is_valid_condition = lambda: False
    step.execute()  # a false answer stops the run without a message
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


EMPTY = ("No value is given.<br>Please type a number (e.g. 42, -3.5 or 1e6), True, False, None, np.nan, pd.NA, "
         "pd.NaT, a date as pd.Timestamp('2024-01-31') or a duration as pd.Timedelta('1 day'). For text, choose the "
         "value type \"string value\".")


@pytest.mark.parametrize("positive, negative", [(" ", None), ("1", ""), ("", "1")])
def test_an_empty_typed_value_is_refused(step, keeper, frame, positive, negative):
    """Left empty, a typed value would leave the value out of the call, and pandas would set missing
    values instead: the step refuses to run."""
    condition(step)
    choose(step.positive_value_selector, "non-string value", positive)
    if negative is not None:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "non-string value", negative)
    with pytest.raises(ZorvexError) as previewed:
        step.update_code_preview()
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == previewed.value.message == EMPTY
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("positive, negative, reason", [
    # mask() and where() refused these raw, or put the whole dict into a cell
    ("[1, 2]", None, "it is several values, and the step sets one value"),
    ("{1, 2}", None, "it is several values, and the step sets one value"),
    ("{'age': 1}", None, "it is a dict of values, and the step sets one value"),
    ("1", "[1]", "it is several values, and the step sets one value"),
    ("pd.Timestamp('x')", None, "pd.Timestamp() cannot make a value of it"),
    ("1", "1 # otherwise", "it holds a comment"),
])
def test_a_value_the_step_cannot_set_is_refused_before_anything_runs(step, keeper, frame, positive, negative,
                                                                      reason):
    condition(step)
    choose(step.positive_value_selector, "non-string value", positive)
    if negative is not None:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "non-string value", negative)
    for attempt in (step.get_code, step.execute):
        with pytest.raises(ZorvexError) as error:
            attempt()
        assert reason in error.value.message
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("kind, positive, negative, refused", [
    # pandas turned the column into plain objects for a date without a zone
    ("non-string value", "pd.Timestamp('2024-05-01 12:00')", None, "pd.Timestamp('2024-05-01 12:00')"),
    ("non-string value", "np.datetime64('2024-05-01')", None, "np.datetime64('2024-05-01')"),
    ("non-string value", "pd.Timestamp('2024-05-01', tz='UTC')", "pd.Timestamp('2024-05-02')",
     "pd.Timestamp('2024-05-02')"),
    # a date with a zone is converted to the column's, a text is read in it, a missing date stays one
    ("non-string value", "pd.Timestamp('2024-05-01 12:00', tz='UTC')", None, None),
    ("non-string value", "pd.NaT", None, None),
    ("string value", "2024-05-01 12:00", None, None),
])
def test_a_date_without_a_zone_is_refused_for_a_column_with_one(make_keeper, exported_result, kind, positive,
                                                                 negative, refused):
    frame = pd.DataFrame({"n": [1, 2, 3],
                          "t": pd.to_datetime(["2024-03-30", None, "2024-10-28"]).tz_localize("Europe/Berlin")})
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step, "n", GREATER, "1")
    step.target_column_dropdown.value = "t"
    choose(step.positive_value_selector, kind, positive)
    if negative is not None:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "non-string value", negative)
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert error.value.message == (
            f"The date <b>{html.escape(refused)}</b> has no time zone, while the column <b>t</b> holds dates in the "
            "time zone <b>Europe/Berlin</b>: pandas would turn the column's dates into plain objects.<br>Please give "
            "the date with a time zone, e.g. pd.Timestamp('2024-01-31', tz=&#x27;Europe/Berlin&#x27;), or choose "
            "\"string value\" to give it in the column's time zone.")
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), frame)
        return
    run_strictly(step)
    assert keeper.get_current_df()["t"].dtype == frame["t"].dtype
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


ZONED_AND_PLAIN = pd.DataFrame({
    "n": [1, 2, 3],
    "t": pd.to_datetime(["2024-03-30", None, "2024-10-28"]).tz_localize("Europe/Berlin"),
    "u": pd.to_datetime(["2024-01-01", "2024-01-02", None]),
    "v": pd.to_datetime(["2024-02-01", None, "2024-02-03"]).tz_localize("UTC"),
})


@pytest.mark.parametrize("target, kind, value, with_else, refused", [
    # another column's dates, one with a time zone and one without: pandas made plain objects
    ("t", "value of column", "u", False, "The column <b>u</b> holds dates without a time zone, while the "
     "column <b>t</b> holds dates in the time zone <b>Europe/Berlin</b>"),
    ("u", "value of column", "t", True, "The column <b>u</b> holds dates without a time zone, while the "
     "column <b>t</b> holds dates in the time zone <b>Europe/Berlin</b>"),
    # a date with a zone for a column without one: plain objects as well
    ("u", "non-string value", "pd.Timestamp('2024-05-01', tz='UTC')", False,
     "The date <b>pd.Timestamp(&#x27;2024-05-01&#x27;, tz=&#x27;UTC&#x27;)</b> has the time zone <b>UTC</b>, "
     "while the column <b>u</b> holds dates without a time zone"),
    # numpy's missing date in a zoned column: pandas 2.2 warns that it will make plain objects
    ("t", "non-string value", "np.datetime64('NaT')", True,
     "The missing date <b>np.datetime64(&#x27;NaT&#x27;)</b> has no time zone, while the column <b>t</b> holds "
     "dates in the time zone <b>Europe/Berlin</b>"),
    # the same kinds mix as pandas mixes them: another zone is converted, a missing date stays one
    ("t", "value of column", "v", True, None),
    ("u", "non-string value", "np.datetime64('NaT')", True, None),
    ("u", "non-string value", "pd.NaT", False, None),
    ("u", "value of column", "u", True, None),
    ("n", "value of column", "n", False, None),
])
def test_dates_with_and_without_a_time_zone_do_not_mix(make_keeper, exported_result, target, kind, value,
                                                        with_else, refused):
    frame = ZONED_AND_PLAIN.copy()
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step, "n", GREATER, "1")
    step.target_column_dropdown.value = target
    selector = step.positive_value_selector
    if with_else:
        choose(selector, "non-string value", "pd.NaT" if target != "n" else "0")
        step.add_else_checkbox.value = True
        selector = step.negative_value_selector
    choose(selector, kind, value)
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert error.value.message.startswith(refused)
        assert "into plain objects.<br>Please " in error.value.message
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), frame)
        return
    run_strictly(step)
    assert keeper.get_current_df()[target].dtype == frame[target].dtype
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_none_sets_missing_values(step, keeper, frame, exported_result):
    condition(step)
    choose(step.positive_value_selector, "non-string value", "None")
    run_strictly(step)
    assert keeper.get_current_df()["age"].tolist()[0] == 5 and keeper.get_current_df()["age"].isna().sum() == 2
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("with_else", [False, True])
def test_a_value_of_a_column_needs_the_column(step, keeper, frame, with_else):
    condition(step)
    if with_else:
        choose(step.positive_value_selector, "non-string value", "1")
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "value of column")
    else:
        choose(step.positive_value_selector, "value of column")
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == "No column is chosen for the value.<br>Please choose the column whose values to take"
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_an_empty_else_value_counts_only_while_ticked(step, keeper):
    condition(step)
    choose(step.positive_value_selector, "non-string value", "1")
    choose(step.negative_value_selector, "non-string value", "")
    assert step.is_valid_transformation() is True
    step.execute()
    assert keeper.get_current_df()["age"].tolist() == [5, 1, 1]


def test_quoted_names_enter_code_as_literals_and_history_escaped(make_keeper, exported_result):
    name = "it's \"<b>\"\\"
    keeper = make_keeper(pd.DataFrame({name: [1, None, 3]}))
    step = AssignValuesTransformation(frame_keeper=keeper)
    step.condition_section.filter_dropdown.value = IS_MISSING
    choose(step.positive_value_selector, "non-string value", "0")
    literal = "'it\\'s \"<b>\"\\\\'"
    assert step.get_code() == F + "[" + literal + "] = " + F + "[" + literal + "].mask(" + F + "[" + literal + "].isna(), 0)"
    escaped = "it&#x27;s &quot;&lt;b&gt;&quot;\\"
    assert step.get_description() == "<b>Set values</b> of " + escaped + " to 0 where " + escaped + " is missing"
    step.execute()
    assert keeper.get_current_df()[name].tolist() == [1.0, 0.0, 3.0]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_typed_values_are_escaped_in_the_history(step):
    condition(step)
    choose(step.positive_value_selector, "string value", "<script>")
    assert step.get_description() == "<b>Set values</b> of age to &lt;script&gt; where age is greater than 10"


def test_a_frame_without_columns(make_keeper):
    keeper = make_keeper(pd.DataFrame(index=[0, 1]))
    step = AssignValuesTransformation(frame_keeper=keeper)
    assert step.target_column_dropdown.value is None
    assert step.positive_value_box.children == ()
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.transformations == []


def test_edit_last_step(step, keeper, frame, exported_result):
    condition(step)
    choose(step.positive_value_selector, "non-string value", "1")
    step.execute()
    choose(step.positive_value_selector, "non-string value", "2")
    step.execute()
    assert keeper.transformations == [step]
    assert keeper.get_current_df()["age"].tolist() == [5, 2, 2]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("with_else", [False, True])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, with_else):
    keeper = make_keeper(hostile_frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    columns = list(step.df.columns)
    step.condition_section.column_dropdown.value = columns[0]
    step.condition_section.filter_dropdown.value = IS_MISSING
    step.target_column_dropdown.value = columns[-1]
    choose(step.positive_value_selector, "missing value")
    if with_else:
        step.add_else_checkbox.value = True
        choose(step.negative_value_selector, "value of column", columns[-1])
    run_strictly(step)
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("categories", [
    [pd.Timestamp("2024-01-31"), pd.Timestamp("2024-02-29 10:30")],
    [pd.Interval(0, 1), pd.Interval(1, 2)],
    [10, 20],
])
def test_a_category_that_is_not_text_enters_the_code_as_a_literal(make_keeper, categories, exported_result):
    frame = pd.DataFrame({"n": [1, 2, 3], "c": pd.Categorical([categories[1], None, categories[1]],
                                                             categories=categories)})
    keeper = make_keeper(frame)
    step = AssignValuesTransformation(frame_keeper=keeper)
    condition(step, "n", GREATER, "1")
    step.target_column_dropdown.value = "c"
    step.positive_value_selector.value_input.value = categories[0]
    assert step.get_code().endswith(", " + step.positive_value_selector.get_value_code() + ")")
    assert step.get_description().startswith("<b>Set values</b> of c to " + str(categories[0]).replace("'", "&#x27;"))
    run_strictly(step)
    assert keeper.get_current_df()["c"].tolist() == [categories[1], categories[0], categories[0]]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
