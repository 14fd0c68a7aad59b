"""FillMissingValues: the fill methods, their code and the step run through a frame keeper."""

import html
import importlib

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD, string_to_code
from zorvex.transformations import MENU, form_parts
from zorvex.transformations import fill_missing_values as module
from zorvex.transformations.column_picker import ColumnPicker
from zorvex.transformations.fill_missing_values import (
    OPTIONS,
    BackwardFill,
    CustomValue,
    FillMissingValues,
    ForwardFill,
    Mean,
    Median,
    Mode,
    Option,
)
from zorvex.widgets import Singleselect

from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync")

E = DF_OLD + "[['n', 't']]"


@pytest.fixture
def frame():
    return pd.DataFrame({"n": [1.0, None, 4.0, 4.0], "t": ["x", None, "y", "y"]})


@pytest.fixture
def step(keeper):
    return FillMissingValues(frame_keeper=keeper)


def choose_custom(step, kind, text):
    selector = step.type_option.value
    selector.type_dropdown.value = kind
    selector.value_input.value = text


def test_options_and_classes():
    assert OPTIONS == [
        ("Custom value", CustomValue),
        ("Mean of column", Mean),
        ("Median of column", Median),
        ("Mode (most frequent value) of column", Mode),
        ("Last valid value (forward fill)", ForwardFill),
        ("Next valid value (backward fill)", BackwardFill),
    ]
    assert issubclass(Option, widgets.VBox)
    assert all(issubclass(cls, Option) for _, cls in OPTIONS)
    assert [Option.__doc__] + [cls.__doc__ for _, cls in OPTIONS] == [
        "Base class for the replace option.",
        "Replace with custom value.",
        "Replace with mean of column.",
        "Replace with median of column.",
        "Replace with mode of column.",
        "Forward fill nas in column.",
        "Backward fill nas in column.",
    ]
    assert FillMissingValues.__doc__ == "Fill / Impute missing values (NAs) in one or more columns."
    assert module.ValueSelector is form_parts.ValueSelector and module.ColumnPicker is ColumnPicker
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.fill_missing_values"]
    assert entry[0] == "Fill missing values"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is FillMissingValues


def test_option_base():
    owner = object()
    option = Option(transformation=owner, layout=widgets.Layout(width="10px"))
    assert option.transformation is owner and option.layout.width == "10px"
    assert Option().transformation is None and Option().children == ()
    with pytest.raises(NotImplementedError):
        option.get_code()


def test_fresh_form(step, keeper, form_of):
    assert_frame_equal(step.df, keeper.get_current_df())
    picker = step.column
    assert isinstance(picker, ColumnPicker) and picker.value == ["n", "t"]
    assert (picker._select.width, picker._select.focus_after_init) == ("lg", True)
    dropdown = step.type_dropdown
    assert isinstance(dropdown, Singleselect)
    assert (dropdown.options, dropdown.value, dropdown.set_soft_value) == (OPTIONS, CustomValue, True)
    assert (dropdown.placeholder, dropdown.width) == ("", None)
    option = step.type_option
    assert type(option) is CustomValue and option.transformation is step
    assert step.type_outlet.children == (option,)
    selector = option.value
    assert option.children == (selector,) and selector.transformation is step
    assert selector.type_dropdown.options == ["string value", "non-string value"]
    assert selector.type_dropdown.value == "string value" and selector.value_input.value == ""
    assert not selector.value_input._input.focus_after_init  # the column picker keeps the focus
    assert step.get_code() == E + " = " + E + ".fillna('')"
    assert step.get_description() == "<b>Fill missing values</b>"

    form = form_of(step)
    assert form.title == "Fill missing values"
    (box,) = form
    assert type(box) is widgets.VBox
    first, picked, between, methods, outlet = box.children
    assert (first.value, between.value) == ("Fill missing values in", "with")
    assert (picked, methods, outlet) == (picker, dropdown, step.type_outlet)
    assert step.new_df_name_input not in box.children


FILLED_T = ["x", "x", "y", "y"]


@pytest.mark.parametrize("option, fragment, n, t", [
    (Mean, ".fillna(" + E + ".mean(numeric_only=True))", [1.0, 3.0, 4.0, 4.0], ["x", None, "y", "y"]),
    (Median, ".fillna(" + E + ".median(numeric_only=True))", [1.0, 4.0, 4.0, 4.0], ["x", None, "y", "y"]),
    (Mode, ".fillna(" + E + ".mode().iloc[0])", [1.0, 4.0, 4.0, 4.0], ["x", "y", "y", "y"]),
    (ForwardFill, ".ffill()", [1.0, 1.0, 4.0, 4.0], FILLED_T),
    (BackwardFill, ".bfill()", [1.0, 4.0, 4.0, 4.0], ["x", "y", "y", "y"]),
])
def test_every_method_writes_its_code_and_fills_through_the_keeper(step, keeper, option, fragment, n, t,
                                                                  exported_result):
    """Mean and median of a choice that holds a text column fill the numbers and leave the text;
    forward and backward fill run without pandas' deprecated fillna(method=...)."""
    step.type_dropdown.value = option
    assert type(step.type_option) is option and step.type_outlet.children == (step.type_option,)
    assert step.type_option.children == ()  # an empty panel below the dropdown
    assert step.get_code() == E + " = " + E + fragment
    assert step.get_description() == "<b>Fill missing values</b>"
    run_strictly(step)
    expected = pd.DataFrame({"n": n, "t": t})
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)
    assert keeper.get_current_df_name() == "df" and step.result["new_df_name"] == "df"


@pytest.mark.parametrize("kind, text, fragment, expected", [
    ("non-string value", "0", ".fillna(0)", {"n": [1.0, 0.0, 4.0, 4.0], "t": ["x", 0, "y", "y"]}),
    ("string value", "it's \"q\"\\", ".fillna(" + string_to_code("it's \"q\"\\") + ")",
     {"n": [1.0, "it's \"q\"\\", 4.0, 4.0], "t": ["x", "it's \"q\"\\", "y", "y"]}),
])
def test_custom_value(step, keeper, kind, text, fragment, expected, exported_result):
    choose_custom(step, kind, text)
    assert step.get_code() == E + " = " + E + fragment
    run_strictly(step)
    assert_frame_equal(keeper.get_current_df(), pd.DataFrame(expected))
    assert_frame_equal(exported_result(keeper), pd.DataFrame(expected))


def test_one_chosen_column(step, keeper, exported_result):
    step.column.value = ["n"]
    step.type_dropdown.value = Mean
    one = DF_OLD + "[['n']]"
    assert step.get_code() == one + " = " + one + ".fillna(" + one + ".mean(numeric_only=True))"
    run_strictly(step)
    assert keeper.get_current_df()["n"].tolist() == [1.0, 3.0, 4.0, 4.0]
    assert keeper.get_current_df()["t"].tolist() == ["x", None, "y", "y"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_switching_methods_drops_the_custom_value(step):
    choose_custom(step, "non-string value", "42")
    first = step.type_option
    step.type_dropdown.value = Median
    step.type_dropdown.value = CustomValue
    assert step.type_option is not first
    assert step.type_option.value.type_dropdown.value == "string value"
    assert step.type_option.value.value_input.value == ""


def test_enter_in_the_custom_value_runs_the_step(step, keeper):
    choose_custom(step, "non-string value", "-1")
    step.type_option.value.value_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert keeper.transformations == [step]
    assert keeper.get_current_df()["n"].tolist() == [1.0, -1.0, 4.0, 4.0]


@pytest.mark.parametrize("settle, refusal", [
    (lambda step: choose_custom(step, "non-string value", " "),
     "No value is given.<br>Please type a number (e.g. 42, -3.5 or 1e6), True, False, np.nan, pd.NA, pd.NaT, a "
     "date as pd.Timestamp('2024-01-31') or a duration as pd.Timedelta('1 day'). For text, choose the value type "
     "\"string value\"."),
    (lambda step: setattr(step.column, "value", []),
     "No columns are selected.<br>Please select one or multiple columns"),
    (lambda step: (setattr(step.column, "value", ["t"]), setattr(step.type_dropdown, "value", Mode)),
     None),  # a column with values has a mode: no refusal
])
def test_refusals_before_the_step_runs(step, keeper, frame, settle, refusal):
    """An empty typed value made pandas fail with "Must specify a fill 'value' or 'method'"; no
    chosen column recorded a step that changes nothing."""
    settle(step)
    if refusal is None:
        assert step.is_valid_transformation() is True
        return
    with pytest.raises(ZorvexError) as raised:
        step.execute()
    assert raised.value.args[0] == refusal
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("typed, reason", [
    ("1,5", "it is several values separated by commas"),
    ("__import__('os')", "it is no plain value"),
])
def test_a_typed_value_that_is_no_plain_value_is_refused_in_its_own_words(step, keeper, frame, typed, reason):
    """The refusal came out of the step's run as RuntimeError: "Unable to convert call argument"
    (the warnings guard of the run handed the refusal's missing traceback to Python)."""
    choose_custom(step, "non-string value", typed)
    with pytest.raises(ZorvexError) as raised:
        step.execute()
    assert raised.value.args[0].startswith(f"The value <b>{html.escape(typed)}</b> cannot be used: {reason}")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("typed, reason", [
    # fillna refused these raw: no value at all, a list, a set
    ("None", "a missing value cannot fill missing values"),
    ("[1, 2]", "several values cannot fill one gap"),
    ("{1, 2}", "several values cannot fill one gap"),
    ("{'n': None}", "a missing value cannot fill missing values"),
    ("{'n': [1]}", "a value in brackets may not hold further values in brackets"),
    # constructors refused their constants when the step ran
    ("int(1, 2)", "int() cannot make a value of it"),
    ("int('" + "1" * 5000 + "')", "int() cannot make a value of it (Exceeds the limit (4300 digits)"),
    # the comment hid the closing parenthesis of the step's code
    ("1 # note", "it holds a comment (from # on)"),
])
def test_a_value_fillna_cannot_take_is_refused_before_anything_runs(step, keeper, frame, typed, reason):
    choose_custom(step, "non-string value", typed)
    for attempt in (step.get_code, step.execute):
        with pytest.raises(ZorvexError) as raised:
            attempt()
        message = raised.value.args[0]
        assert message.startswith(f"The value <b>{html.escape(typed[:57])}") and reason in message
        assert "None," not in message and "[1, 2]" not in message.split("<br><br>")[1]  # not offered as a fill
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_the_preview_and_the_run_refuse_an_empty_value_in_the_same_words(step, keeper):
    choose_custom(step, "non-string value", "")
    with pytest.raises(ZorvexError) as previewed:
        step.update_code_preview()
    with pytest.raises(ZorvexError) as ran:
        step.execute()
    assert previewed.value.args[0] == ran.value.args[0]
    assert ran.value.args[0].startswith("No value is given.<br>Please type a number")


def test_a_dict_fills_each_column_with_its_own_value(step, keeper, exported_result):
    choose_custom(step, "non-string value", "{'n': 0, 't': 'gap'}")
    step.execute()
    assert keeper.get_current_df().to_dict("list") == {"n": [1.0, 0.0, 4.0, 4.0], "t": ["x", "gap", "y", "y"]}
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("frame_values", [{"m": [np.nan, np.nan], "o": [None, None]}, {"m": pd.Series([], dtype=float)}])
def test_the_mode_of_columns_without_values_is_refused(make_keeper, frame_values):
    """pandas has no first mode of such columns (an IndexError came out of the step)."""
    df = pd.DataFrame(frame_values)
    keeper = make_keeper(df)
    step = FillMissingValues(frame_keeper=keeper)
    step.type_dropdown.value = Mode
    with pytest.raises(ZorvexError) as raised:
        step.execute()
    assert raised.value.args[0] == (
        "The chosen columns hold no values, so they have no most frequent value to fill in.<br>Please "
        "choose another fill method, or columns that hold values.")
    assert keeper.transformations == []


@pytest.mark.parametrize("values, kind", [
    ([[1, 2], None, [1, 2], [3]], "list"),   # pandas: '"value" parameter must be a scalar or dict'
    ([(1, 2), None], "tuple"),
    ([{1, 2}, None], "set"),
    ([np.array([1, 2]), None], "ndarray"),
    ([{"a": 1}, None], "dict"),             # read as values per row label: nothing was filled
    (["x", [1], "x", None], None),           # the most frequent value is a text: it fills the gap
])
def test_a_most_frequent_value_that_is_a_collection_is_refused(make_keeper, exported_result, values, kind):
    frame = pd.DataFrame({"n": [1.0, None, 1.0, 2.0][:len(values)], "l": values})
    keeper = make_keeper(frame)
    step = FillMissingValues(frame_keeper=keeper)
    step.type_dropdown.value = Mode
    if kind is None:
        run_strictly(step)
        assert keeper.get_current_df()["l"].tolist() == ["x", [1], "x", "x"]
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
        return
    with pytest.raises(ZorvexError) as raised:
        step.execute()
    assert raised.value.args[0] == (
        f"The most frequent value of the column <b>l</b> is a collection of values (a <b>{kind}</b>), which cannot "
        "fill a missing value.<br>Please choose another fill method for that column, e.g. the last valid value "
        "(forward fill), or turn its values into text first, e.g. with 'Change data type' to 'String/Text'.")
    assert keeper.transformations == []


# ---------------------------------------------------------------- mean and median of columns without numbers


def insight_notes(step):
    """The notifications the step's insight shows after its run."""
    (insight,) = step._zvx_transformation_insight_outlet.children
    return list(insight.children)


@pytest.mark.parametrize("option, average", [(Mean, "mean"), (Median, "median")])
@pytest.mark.parametrize("columns, said", [
    pytest.param({"t": ["x", None, "y"], "d": pd.to_datetime(["2024-01-01", None, "2024-01-03"])},
                 "<b>t</b> holds object values, <b>d</b> holds datetime64[ns] values", id="text and dates"),
    pytest.param({"m": [np.nan, np.nan, np.nan]}, "<b>m</b> holds no numbers", id="numbers all missing"),
    # pandas computes no mean of numbers stored as objects (numeric_only)
    pytest.param({"o": pd.Series([1, None, 3], dtype=object), "s": pd.array(["a", None, "<i>"], dtype="string")},
                 "<b>o</b> holds object values, <b>s</b> holds string values", id="numbers as objects"),
    pytest.param({"it's <b>": ["x", None, "y"], "e": pd.Series([None] * 3, dtype=float)},
                 "<b>it&#x27;s &lt;b&gt;</b> holds object values, <b>e</b> holds no numbers", id="markup in a label"),
])
def test_a_mean_or_median_of_columns_without_numbers_is_refused(make_keeper, option, average, columns, said):
    """The step ran and recorded a step that filled nothing."""
    frame = pd.DataFrame(columns)
    keeper = make_keeper(frame)
    step = FillMissingValues(frame_keeper=keeper)
    step.type_dropdown.value = option
    with pytest.raises(ZorvexError) as raised:
        step.execute()
    assert raised.value.args[0] == (
        f"The {average} is computed of numbers only, so it cannot fill the chosen columns: {said}.<br>Please choose "
        "columns of numbers, or another fill method, e.g. the most frequent value (mode). A column of numbers stored "
        "as text or objects becomes numeric with 'Change data type'.")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("option, average, n", [(Mean, "mean", 2.0), (Median, "median", 1.0)])
def test_a_mean_or_median_fills_the_columns_of_numbers_and_says_which_gaps_remain(make_keeper, exported_result,
                                                                                   option, average, n):
    frame = pd.DataFrame({
        "n": [1.0, None, 1.0, 4.0],
        "t": ["x", None, "y", "y"],                   # text with a gap: left, and said
        "m": [np.nan] * 4,                            # numbers without any: left, and said
        "k": ["a", "b", "c", "d"],                    # text without gaps: nothing left there
        "i": pd.array([1, None, 1, 4], dtype="Int64"),
    })
    keeper = make_keeper(frame)
    step = FillMissingValues(frame_keeper=keeper)
    step.type_dropdown.value = option
    run_strictly(step)
    result = keeper.get_current_df()
    assert result["n"].tolist() == [1.0, n, 1.0, 4.0] and result["i"].tolist() == [1, int(n), 1, 4]
    assert_frame_equal(result[["t", "m", "k"]], frame[["t", "m", "k"]])
    assert_frame_equal(exported_result(keeper), result)
    (note,) = insight_notes(step)
    assert note.type == "warning"
    assert note.message == (f"The {average} filled the columns of numbers only; the missing values of these columns "
                            "remain: <b>t</b> holds object values, <b>m</b> holds no numbers.")

    step.column.value = ["n", "k"]  # edit the step: no gap is left now
    run_strictly(step)
    assert keeper.transformations == [step] and insight_notes(step) == []
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_what_pandas_notes_about_the_fill_is_shown_in_the_form_not_the_notebook(make_keeper, exported_result):
    """Filling an object column of None with 0: pandas 2.2 says it will stop turning it into numbers."""
    keeper = make_keeper(pd.DataFrame({"o": [None, None], "n": [1.0, None]}))
    step = FillMissingValues(frame_keeper=keeper)
    choose_custom(step, "non-string value", "0")
    run_strictly(step)
    assert keeper.get_current_df().isna().sum().sum() == 0
    (note,) = step._zvx_transformation_insight_outlet.children[0].children
    assert note.type == "info"
    assert note.message.startswith("pandas notes about this step: <i>Downcasting object dtype arrays on .fillna")
    choose_custom(step, "non-string value", "1")  # edit the step: a fill pandas has nothing to say about
    step.column.value = ["n"]
    run_strictly(step)
    assert step._zvx_transformation_insight_outlet.children[0].children == ()


def test_a_second_render_keeps_the_choices(step, form_of):
    step.column.value = ["t"]
    step.type_dropdown.value = Mode
    (first,) = form_of(step)
    (second,) = form_of(step)
    assert first is not second
    assert [first.children[i] for i in (1, 3, 4)] == [second.children[i] for i in (1, 3, 4)]
    assert step.column.value == ["t"] and type(step.type_option) is Mode


def test_edit_last_step_runs_on_the_frame_before_it(step, keeper, frame, exported_result):
    step.type_dropdown.value = ForwardFill
    step.execute()
    step.type_dropdown.value = BackwardFill
    step.execute()
    assert keeper.transformations == [step]
    assert keeper.get_current_df()["n"].tolist() == [1.0, 4.0, 4.0, 4.0]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# ---------------------------------------------------------------- oracle over awkward frames

METHODS = {
    "string value": (CustomValue, "string value", "fill 'x'\n"),
    "non-string value": (CustomValue, "non-string value", "0"),
    "mean": (Mean, None, None),
    "median": (Median, None, None),
    "mode": (Mode, None, None),
    "ffill": (ForwardFill, None, None),
    "bfill": (BackwardFill, None, None),
}

# What pandas refuses: a value the column's type cannot hold, the mean of a nullable boolean
# column; what the form refuses: the first mode of columns that have none, and the mean or median
# of columns that hold no numbers. The step then records nothing.
REFUSED = {
    ("string value", "nullable and categorical"): TypeError,
    ("non-string value", "nullable and categorical"): TypeError,
    ("mean", "nullable and categorical"): TypeError,
    ("median", "nullable and categorical"): TypeError,
    ("mode", "all missing"): ZorvexError,
    ("mode", "empty"): ZorvexError,
    ("mean", "all missing"): ZorvexError,
    ("mean", "empty"): ZorvexError,
    ("median", "all missing"): ZorvexError,
    ("median", "empty"): ZorvexError,
}


@pytest.mark.parametrize("method", list(METHODS))
def test_oracle_over_awkward_frames(hostile_frame, request, make_keeper, exported_result, method):
    frame_name = request.node.callspec.params["hostile_frame"]
    keeper = make_keeper(hostile_frame)
    before = keeper.get_current_df().copy()
    step = FillMissingValues(frame_keeper=keeper)
    option, kind, text = METHODS[method]
    step.type_dropdown.value = option
    if kind is not None:
        choose_custom(step, kind, text)
    refused = REFUSED.get((method, frame_name))
    if refused is not None:
        with pytest.raises(refused):
            step.execute()
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), before)
        return
    if (method, frame_name) == ("non-string value", "all missing"):
        # pandas 2.2 announces that fillna will stop turning an object column of None into
        # integers; the fill itself is right. No spelling of fillna avoids this notice: the step
        # shows it in the form (the exported code, run on its own, still gives it).
        run_strictly(step)
        assert keeper.get_current_df().isna().sum().sum() == 0
        assert step._zvx_transformation_insight_outlet.children[0].children
        return
    run_strictly(step)
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert list(keeper.get_current_df().columns) == list(before.columns)
