"""The messages a user reads when a step cannot run: the table that translates the refusals of
pandas, numpy and Python into the system's words, and the error box of a refused step."""

import builtins
import importlib
import re
import string

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.config import set_option
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation, Window, ZorvexError, utils
from zorvex.helper.view_kit import _error_translations, _refusal_message
from zorvex.transformations.row_filter import GREATER

NOT_APPLIED = "The step was not applied; the data is unchanged."


def raised_by_step_code(code, **names):
    """The error that ``code`` raises when run as a step's code is run (from a string)."""
    try:
        exec(code, {"pd": pd, "np": np, **names})
    except Exception as error:
        return error
    raise AssertionError("the code ran")


def test_every_row_of_the_table_is_well_formed():
    rows = _error_translations()
    assert len(rows) > 20
    for types, origin, pattern, message in rows:
        assert origin in ("code", "form", "any")
        for name in types.split():  # a built-in class, or one of a module (re.error, pandas.errors.DataError)
            module, _, attribute = name.rpartition(".")
            assert issubclass(getattr(importlib.import_module(module) if module else builtins, attribute), BaseException)
        groups = set(re.compile(pattern).groupindex)
        fields = {field for _, field, _, _ in string.Formatter().parse(message) if field is not None}
        assert fields <= groups, pattern
        # what is wrong, then what to do
        wrong, todo = message.split("<br>", 1)
        assert wrong.strip() and todo.strip().endswith(".") and "Please" in todo, message


@pytest.mark.parametrize("code, names, expected", [
    ("df['b'].astype(int)", {"df": pd.DataFrame({"b": ["x"]})},
     "The value <b>&#x27;x&#x27;</b> is not a whole number"),
    ("df['a'].astype('int64')", {"df": pd.DataFrame({"a": [1.0, None]})},
     "which a column of whole numbers cannot hold"),
    ("df['b'].astype(float)", {"df": pd.DataFrame({"b": ["<b>x</b>"]})},
     "The value <b>&#x27;&lt;b&gt;x&lt;/b&gt;&#x27;</b> is not a number"),
    ("df['b'].dt.year", {"df": pd.DataFrame({"b": ["x"]})}, "The column does not hold dates."),
    ("df['b'].str.upper()", {"df": pd.DataFrame({"b": [1]})}, "The column does not hold text."),
    ("pd.to_datetime(df['b'])", {"df": pd.DataFrame({"b": ["soon"]})}, "<b>soon</b> cannot be read as a date"),
    ("df.insert(0, 'b', 1)", {"df": pd.DataFrame({"b": [1]})}, "The dataframe has a column <b>b</b> already."),
    ("df['c'] = [1, 2]", {"df": pd.DataFrame({"b": [1, 2, 3]})}, "The result has 2 values, but the dataframe has 3 rows."),
    ("df['b'] = df[['b', 'c']]", {"df": pd.DataFrame({"b": [1], "c": [2]})},
     "The result has another number of columns than the columns it is written to."),
    ("df.set_index('d').resample('D').ohlc()",
     {"df": pd.DataFrame({"d": pd.date_range("2024", periods=2), "t": ["a", "b"]})},
     "The calculation needs numbers, but the columns it is applied to hold none."),
    ("df.loc[0, 'i'] = 'x'", {"df": pd.DataFrame({"i": pd.array([1], dtype="Int64")})},
     "does not fit a column of type <b>Int64</b>"),
    ("df.groupby('k')['b'].mean()", {"df": pd.DataFrame({"k": [1], "b": ["x"]})},
     "The calculation <b>mean</b> cannot be applied to a column of the type <b>object</b>."),
    ("df.groupby('k')['b'].min()", {"df": pd.DataFrame({"k": [1, 1], "b": ["x", None]})},
     "The values cannot be put in order to find the <b>min</b>: texts stand beside missing values or numbers."),
    ("df.groupby('k')['d'].sum()", {"df": pd.DataFrame({"k": [1], "d": pd.to_datetime(["2024-01-01"])})},
     "The calculation <b>sum</b> cannot be applied to values of the type <b>datetime64</b>."),
    ("df.groupby('k')['c'].std()", {"df": pd.DataFrame({"k": [1], "c": pd.Categorical(["u"])})},
     "The calculation <b>std</b> cannot be applied to categories."),
    ("df.groupby('k')['c'].max()", {"df": pd.DataFrame({"k": [1], "c": pd.Categorical(["u"])})},
     "The calculation <b>max</b> needs an order of the values, but the categories of the column have none."),
    ("df.groupby('k')['b'].sum()", {"df": pd.DataFrame({"k": [1, 1], "b": ["x", 1]})},
     "A text cannot be added to a value of the kind <b>int</b>: the values are of different kinds.<br>"),
    *[(code, {"df": pd.DataFrame({"k": [1, 1], "l": [[1, 2], [3]]})},
       "Some values are lists (or other collections) where the calculation needs single values.<br>")
      for code in ("df.groupby('k')['l'].std()", "df.groupby('k')['l'].agg(lambda x: (x - x.mean()).abs().mean())")],
    ("df['p'] > 'abc'", {"df": pd.DataFrame({"p": pd.period_range("2024-01", periods=2, freq="M")})},
     "Values of the type <b>period[M]</b> cannot be compared with a value of the kind <b>str</b>."),
    ("df['c'] > 'z'", {"df": pd.DataFrame({"c": pd.Categorical(["u"], ordered=True)})},
     "Values of the type <b>category</b> cannot be compared with a value of the kind <b>str</b>."),
    *[(code, {"df": pd.DataFrame({"l": [[1, 2], [3]], "v": [1, 2]})},
       "Some values are of the kind <b>list</b> (lists, say), which cannot group rows, become columns or categories, "
       "or be told apart as keys.<br>Please") for code in (
        "df.groupby(['l']).agg(n=('v', 'sum'))", "df.pivot(index='v', columns='l', values='v')",
        "df['l'].astype('category')", "pd.get_dummies(df, columns=['l'])", "df.drop_duplicates()")],
    ("pd.to_datetime(df['b'], format='%Y-%Q')", {"df": pd.DataFrame({"b": ["2024-01"]})},
     "The date format <b>%Y-%Q</b> holds <b>%Q</b>, which is no directive of a date format.<br>Please correct"),
    ("pd.to_datetime(df['b'], format='%s')", {"df": pd.DataFrame({"b": ["2024-01"]})},
     "The date format <b>%s</b> holds <b>%s</b>, which is no directive"),
    ("pd.to_datetime(df['b'], format='%Y%')", {"df": pd.DataFrame({"b": ["2024"]})},
     "The date format <b>%Y%</b> ends with a % that starts no directive.<br>"),
    ("pd.cut(df['b'], bins=[3, 1])", {"df": pd.DataFrame({"b": [1, 2]})}, "must increase from left to right"),
    ("pd.cut(df['b'], bins=3.5)", {"df": pd.DataFrame({"b": [1, 2]})}, "where a whole number is needed"),
    ("pd.cut(df['b'], bins=3)", {"df": pd.DataFrame({"b": [1, -np.inf]})},
     "The column holds infinite values (inf or -inf), so it cannot be cut into a number of equally wide bins.<br>"),
    ("unknown + 1", {}, "The name <b>&#x27;unknown&#x27;</b> is not known."),
    ("df['b'] * (", {}, "cannot be read as Python code: <b>&#x27;(&#x27; was never closed</b>"),
    ("df['b'].str.replace('(', 'x', regex=True)", {"df": pd.DataFrame({"b": ["a(b"]})},
     "What was typed as a regular expression cannot be read: <b>missing ), unterminated subpattern</b>.<br>"),
    ("df['b'].str.contains('a**')", {"df": pd.DataFrame({"b": ["a"]})}, "<b>multiple repeat</b>"),
])
def test_refusals_of_step_code_are_translated(code, names, expected):
    message = _refusal_message(raised_by_step_code(code, **names), step=True)
    assert expected in message
    assert not message.startswith("<b>") and NOT_APPLIED not in message


@pytest.mark.parametrize("error, expected", [
    # the form read a typed text: the user is asked to type again
    (ValueError("invalid literal for int() with base 10: 'abc'"), "<b>&#x27;abc&#x27;</b> is not a whole number.<br>Please type"),
    (ValueError("could not convert string to float: '1,5'"), "<b>&#x27;1,5&#x27;</b> is not a number.<br>Please type"),
    # a long text of the data is cut
    (ValueError("invalid literal for int() with base 10: '" + "x" * 200 + "'"), "x" * 79 + "\u2026"),
])
def test_refusals_of_a_forms_own_code_ask_for_other_input(error, expected):
    assert expected in _refusal_message(error, step=True)
    # outside a step (a chart's own calculation, say) nobody typed that text
    assert _refusal_message(error, step=False).startswith("<b>ValueError</b>: ")


@pytest.mark.parametrize("error", [
    NameError("name 'column_input' is not defined"),  # a fault of the form, not a typo of the user
    KeyError("<script>"),
    AttributeError("'Form' object has no attribute 'x'"),
])
def test_unforeseen_errors_stay_raw_and_escaped(error):
    raw = "<b>" + type(error).__name__ + "</b>: "
    assert _refusal_message(error, step=False).startswith(raw)
    assert _refusal_message(error, step=True).endswith("<br><br>" + NOT_APPLIED)
    assert "<script>" not in _refusal_message(error, step=True)


def test_a_zorvex_error_keeps_its_own_message():
    assert _refusal_message(ZorvexError("Please choose a <b>column</b>"), step=True) == "Please choose a <b>column</b>"


class CodeStep(Transformation):
    """A step whose code is given."""

    def __init__(self, code="", **kwargs):
        super().__init__(**kwargs)
        self._code = code

    def render(self):
        self.set_title("Code step")
        self.set_content()

    def get_code(self):
        return self._code

    def get_description(self):
        return "code step"


@pytest.mark.parametrize("code, expected", [
    ("{DF_NEW} = {DF_OLD}.astype({{'b': int}})", "The value <b>&#x27;x&#x27;</b> is not a whole number"),
    ("{DF_NEW} = {DF_OLD}.sort_index(axis=3)", "<b>ValueError</b>: No axis named 3 for object type DataFrame<br><br>" + NOT_APPLIED),
])
def test_a_refused_step_shows_its_message_in_the_form_and_changes_nothing(monkeypatch, code, expected):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    set_option("global.log_errors", False)
    frame = pd.DataFrame({"b": ["x", "y"]})
    symbols = {"df": frame}
    keeper = FrameKeeper(frame, symbols, df_name="df")
    window = Window()
    step = CodeStep(code=code.format(DF_OLD=utils.DF_OLD, DF_NEW=utils.DF_NEW), frame_keeper=keeper)
    start = keeper.get_current_df()
    step.add_to(window)
    step.execute()
    shown = window.get_error()
    assert shown.type == "error" and expected in shown.message
    assert keeper.transformations == [] and keeper.get_current_df() is start and symbols["df"] is frame
    assert step.result is None


def _running_product(step, groups=()):
    step.value_column_input.value = "d"
    step.groupby_columns_input.value = list(groups)


def _condition(step, column, value):
    section = step.condition_section
    section.column_dropdown.value = column
    section.filter_dropdown.value = GREATER
    section.value_input.value = value


def _set_values(step, column, condition_value, kind, value):
    _condition(step, "v", "0") if condition_value is None else _condition(step, "t", condition_value)
    step.target_column_dropdown.value = column
    step.positive_value_selector.type_dropdown.value = kind
    step.positive_value_selector.value_input.value = value


def _replace(step, column, find, replacement):
    step.column_dropdown.value = column
    for selector, value in ((step.find_value, find), (step.replace_value, replacement)):
        selector.type_dropdown.value = "non-string value"
        selector.value_input.value = value


DURATIONS = {"g": [1, 1, 2], "d": pd.to_timedelta(["1h", "2h", None])}
ZONED = {"t": pd.to_datetime(["2024-03-30", None, "2024-10-28"]).tz_localize("Europe/Berlin"), "v": [1, 2, 3]}
NO_SUCH_TIME = ("The time <b>2024-03-31 02:30:00</b> does not exist in the time zone of the column: the clocks skip "
                "it when daylight saving time begins.<br>Please give a time that exists there")
TWICE = ("The time <b>2024-10-27 02:30:00</b> occurs twice in the time zone of the column: the clocks go back over "
         "it when daylight saving time ends.<br>Please give the time with its offset from UTC")
TOO_LARGE = ("A whole number is too large for a column of whole numbers, which holds at most 64 bits.<br>Please use "
             "a smaller number")


@pytest.mark.parametrize("form, frame, settle, expected", [
    # pandas: "cumprod not supported for Timedelta." / "timedelta64 type does not support cumprod operations"
    ("running_calcs.CumulativeProduct", DURATIONS, _running_product,
     "A cumulative product cannot be computed for durations: a duration times a duration is no duration.<br>"),
    ("running_calcs.CumulativeProduct", DURATIONS, lambda step: _running_product(step, ["g"]),
     "A cumulative product cannot be computed for durations"),
    # pytz' NonExistentTimeError and AmbiguousTimeError, for a typed date compared with or set into a column
    # with a time zone
    ("row_filter.RowFilter", ZONED, lambda step: _condition(step, "t", "2024-03-31 02:30"), NO_SUCH_TIME),
    ("row_filter.RowFilter", ZONED, lambda step: _condition(step, "t", " 2024-10-27 02:30 "), TWICE),
    ("assign_values_transformation.AssignValuesTransformation", ZONED,
     lambda step: _set_values(step, "v", "2024-10-27 02:30", "non-string value", "0"), TWICE),
    ("assign_values_transformation.AssignValuesTransformation", ZONED,
     lambda step: _set_values(step, "t", None, "string value", "2024-03-31 02:30"), NO_SUCH_TIME),
    # numpy: "Invalid integer data type 'O'." (pandas fitting the number into a column of int64)
    ("swap_value_transformation.SwapValueTransformation", {"n": [0, 1]},
     lambda step: _replace(step, "n", "1", str(2**64 + 5)), TOO_LARGE),
])
def test_refusals_met_in_forms_are_translated(monkeypatch, form, frame, settle, expected):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    set_option("global.log_errors", False)
    module, name = form.rsplit(".", 1)
    package = "zorvex.transformation_plugins." if module == "running_calcs" else "zorvex.transformations."
    frame = pd.DataFrame(frame)
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    window = Window()
    step = getattr(importlib.import_module(package + module), name)(frame_keeper=keeper)
    step.add_to(window)
    settle(step)
    step.execute()
    shown = window.get_error()
    assert shown.type == "error" and shown.message.startswith(expected) and NOT_APPLIED not in shown.message
    assert keeper.transformations == []


def test_an_ambiguous_time_pandas_names_no_time_of_is_translated():
    pytz = pytest.importorskip("pytz")  # pandas 2 reports such times with pytz' errors
    error = pytz.exceptions.AmbiguousTimeError("There are 2 dst switches when there should only be 1.")
    assert _refusal_message(error, step=True).startswith(
        "A time occurs twice in the time zone of the column: the clocks go back over it when daylight saving time "
        "ends.<br>Please give such times with their offset from UTC")


APPLIED = ("The step was applied and is kept (in the step history and the exported code), but showing it "
           "failed, so what is shown may be out of date.<br>Please click Undo to take the step back, or go on "
           "with the next step.")


class FailingGrid:
    """A data grid whose redraw fails once it is armed."""

    def __init__(self):
        self.error = None
        self.grid = self   # the live code export goes through the grid widget's send
        self.sent = []

    def send(self, message):
        self.sent.append(message)

    def df_did_change(self):
        if self.error is not None:
            raise self.error


def step_on_a_failing_grid(monkeypatch):
    """A keeper whose data grid fails once told to, and a dropna step shown in a window."""
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    set_option("global.log_errors", False)
    frame = pd.DataFrame({"b": [1.0, None, 3.0]})
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    grid = FailingGrid()
    keeper.register_wrangler(grid)
    window = Window()
    step = CodeStep(code=f"{utils.DF_NEW} = {utils.DF_OLD}.dropna()", frame_keeper=keeper)
    step.add_to(window)
    return frame, keeper, grid, window, step


@pytest.mark.parametrize("make_error, shown", [
    # pandas' words for it are in the table of refusals ("Please choose smaller numbers"): the step ran,
    # so they would not fit
    (lambda: MemoryError("Unable to allocate 8.00 GiB for an array with shape (1073741824,) and data type float64"),
     "<b>MemoryError</b>: Unable to allocate 8.00 GiB for an array with shape (1073741824,) and data type "
     "float64"),
    (lambda: RuntimeError("<script>"), "<b>RuntimeError</b>: &lt;script&gt;"),
    (lambda: ZorvexError("The chart cannot show <b>b</b>.<br>Please pick another column."),
     "The chart cannot show <b>b</b>.<br>Please pick another column."),
])
@pytest.mark.parametrize("run, failing", [
    ("new step", "grid"),
    ("new step", "insight"),
    ("edit last step", "insight"),
])
def test_a_step_that_fails_after_the_keeper_took_it_says_that_it_was_applied(
        monkeypatch, exported_result, make_error, shown, run, failing):
    # the keeper holds the step, in its history and exported code; only showing it failed
    frame, keeper, grid, window, step = step_on_a_failing_grid(monkeypatch)
    if run == "edit last step":
        step.execute()
        step._code = f"{utils.DF_NEW} = {utils.DF_OLD}.dropna().head(1)"
    error = make_error()
    if failing == "grid":
        grid.error = error
    else:
        def failing_insight():
            raise error
        step.get_transformation_insight = failing_insight
    step.execute()
    message = window.get_error().message
    assert message == shown + "<br><br>" + APPLIED
    assert keeper.transformations == [step] and step.result is not None
    expected = frame.dropna().head(1) if run == "edit last step" else frame.dropna()
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_edit_last_step_whose_redraw_fails_is_taken_back_and_says_so(monkeypatch, exported_result):
    # a run again of the newest step that fails while the views are told leaves the step's previous
    # record, so the data is indeed the one before
    frame, keeper, grid, window, step = step_on_a_failing_grid(monkeypatch)
    step.execute()
    before = keeper.get_current_df()
    step._code = f"{utils.DF_NEW} = {utils.DF_OLD}.head(1)"
    grid.error = RuntimeError("the grid failed")
    step.execute()
    assert window.get_error().message == "<b>RuntimeError</b>: the grid failed<br><br>" + NOT_APPLIED
    assert keeper.transformations == [step] and keeper.get_current_df() is before
    assert_frame_equal(exported_result(keeper), frame.dropna())


def test_only_a_step_says_that_it_was_not_applied():
    error = RuntimeError("unforeseen")
    assert NOT_APPLIED not in utils.error_notification(error).message
    assert utils.error_notification(error, step=True).message.endswith(NOT_APPLIED)
    assert isinstance(utils.error_notification(error), widgets.HTML)
