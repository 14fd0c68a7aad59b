"""Change data type of one column: the type table and its code handlers, the option panels, the type
selector and the form with its presets, run through a frame keeper and checked against the code
it exports."""

import ast
import importlib

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal, assert_series_equal

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import ZorvexError, utils
from zorvex.helper.utils import DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import column_type_change as ctc

F = DF_OLD

TABLE = [
    ("string", "String/Text", "ToString"),
    ("int64", "Integer", "ToInt64"),
    ("float64", "Float", "ToFloat64"),
    ("bool", "Boolean", "ToBool"),
    ("category", "Categorical/Factor", "ToCategory"),
    ("datetime64[ns]", "Datetime", "ToDatetime"),
    ("timedelta64[ns]", "Timedelta", "ToTimedelta"),
    ("advanced section separator", "---- advanced options ----", "AdvancedSection"),
    ("object", "Object", "ToObject"),
    ("int32", "Integer (32-bit)", "ToInt32"),
    ("int16", "Integer (16-bit)", "ToInt16"),
    ("int8", "Integer (8-bit)", "ToInt8"),
    ("float32", "Float (32-bit)", "ToFloat32"),
    ("float16", "Float (16-bit)", "ToFloat16"),
    ("uint64", "Unsigned integer (64-bit)", "ToUnsignedInt64"),
    ("uint32", "Unsigned integer (32-bit)", "ToUnsignedInt32"),
    ("uint16", "Unsigned integer (16-bit)", "ToUnsignedInt16"),
    ("uint8", "Unsigned integer (8-bit)", "ToUnsignedInt8"),
]


# Steps run directly, so their errors reach the test.
pytestmark = pytest.mark.usefixtures("sync")


def make_keeper(df):
    return FrameKeeper(df, {"df": df}, df_name="df")


def run_step(keeper, key, column, date_format=None, new_name=None):
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column=column)
    form.test_set_target_dtype(key)
    if date_format is not None:
        form.test_set_string_format(date_format)
    if new_name is not None:
        form.new_column_name_input.value = new_name
    form.execute()
    return form


# ---------------------------------------------------------------- the type table


def test_type_table_rows_choices_and_constants():
    assert [(key, row["name"], row["handler"].__name__) for key, row in ctc.DTYPE_TRANSFORMATION.items()] == TABLE
    assert all(set(row) == {"name", "handler"} for row in ctc.DTYPE_TRANSFORMATION.values())
    assert ctc.DTYPE_CHOICES == [(name, key) for key, name, _ in TABLE]
    assert ctc.ADVANCED_SECTION_SEPARATOR == "advanced section separator"
    assert ctc.DefaultHandler.default_code_template == "TO BE OVERRIDEN"
    assert ctc.ToNullableInt.bit_size == "TO BE OVERRIDDEN"
    assert [ctc.ToInt32.bit_size, ctc.ToInt16.bit_size, ctc.ToInt8.bit_size] == [32, 16, 8]
    assert issubclass(ctc.ToInt8, ctc.ToNullableInt) and not issubclass(ctc.ToInt64, ctc.ToNullableInt)
    assert ctc.ToFloat64.default_code_template == F + "[%s].astype('float64'%s)"
    assert ctc.ToDatetime.default_code_template == "pd.to_datetime(" + F + "[%s], %s)"
    assert ctc.ToTimedelta.default_code_template == "pd.to_timedelta(" + F + "[%s]%s)"
    help_text = ctc.DATETIME_FORMAT_HELP_TEXT
    assert help_text.startswith("\n<u>Format string examples:</u> <a href='https://docs.python.org/")
    assert help_text.endswith(
        "(see full documentation)</a><br>\n<ul>\n"
        "    <li>2020-12-30 23:59:59 &minus; %Y-%m-%d %H:%M:%S</li>\n"
        "    <li>Sunday 27 December 2020, UTC &minus; %A %d %B %Y, %z</li>\n"
        "    <li>Sun 27 Dec 20, 11 AM, -0400 &minus; %a %d %b %y, %I %p, %z</li>\n</ul>\n")


def test_the_menu_offers_the_form():
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.column_type_change"]
    assert entry[0] == "Change data type"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is ctc.ColumnTypeChange


# ---------------------------------------------------------------- code of every row, run

# key, source values, expected right-hand side on column 'c', dtype of the result
ROWS = [
    ("string", [1, 2], F + "['c'].astype('string')", "string"),
    ("int64", ["1", "300"], F + "['c'].astype('int64')", "int64"),
    ("int64", [1.0, None], F + "['c'].astype('Int64')", "Int64"),
    ("int64", [True, False], F + "['c'].astype(int)", "int64"),
    ("int64", pd.array([True, None], dtype="boolean"), F + "['c'].astype('Int64')", "Int64"),
    ("float64", [1, 2], F + "['c'].astype('float64')", "float64"),
    ("float64", ["0.1", None], F + "['c'].astype('float64')", "float64"),
    ("bool", [0, 1], F + "['c'].astype(bool)", "bool"),
    ("category", ["u", "v"], F + "['c'].astype('category')", "category"),
    ("datetime64[ns]", ["2020-01-01", None], "pd.to_datetime(" + F + "['c'])", "datetime64[ns]"),
    ("timedelta64[ns]", ["1 day", "2 days"], "pd.to_timedelta(" + F + "['c'])", "timedelta64[ns]"),
    ("object", [1, 2], F + "['c'].astype('object')", "object"),
    ("int32", [1.0, 2.0], F + "['c'].astype('int32')", "int32"),
    ("int32", [1.0, None], F + "['c'].astype('Int32')", "Int32"),
    ("int16", [1, 2], F + "['c'].astype('int16')", "int16"),
    ("int16", [1.0, None], F + "['c'].astype('Int16')", "Int16"),
    ("int8", [1, 2], F + "['c'].astype('int8')", "int8"),
    ("int8", [None, 2.0], F + "['c'].astype('Int8')", "Int8"),
    ("float32", [1, 2], F + "['c'].astype('float32')", "float32"),
    ("float16", [1, 2], F + "['c'].astype('float16')", "float16"),
    ("uint64", [1, 2], F + "['c'].astype('uint64')", "uint64"),
    ("uint32", [1, 2], F + "['c'].astype('uint32')", "uint32"),
    ("uint16", [1, 2], F + "['c'].astype('uint16')", "uint16"),
    ("uint8", [1, 2], F + "['c'].astype('uint8')", "uint8"),
]


@pytest.mark.parametrize("key, values, expression, dtype", ROWS)
def test_every_row_writes_its_code_and_converts_through_the_keeper(key, values, expression, dtype, exported_result):
    df = pd.DataFrame({"c": values, "other": [5, 6]})
    keeper = make_keeper(df)
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column="c")
    form.test_set_target_dtype(key)
    assert form.get_code() == F + "['c'] = " + expression
    form.execute()
    result = keeper.get_current_df()
    assert str(result["c"].dtype) == dtype
    assert_frame_equal(result[["other"]], df[["other"]])
    assert_frame_equal(exported_result(keeper), result)
    assert form.result["type"] == "ColumnTypeChange"


@pytest.mark.parametrize("key, source, typed, expression, expected", [
    ("datetime64[ns]", ["30.12.2020", "01.02.2021"], "%d.%m.%Y",
     "pd.to_datetime(" + F + "['c'], format='%d.%m.%Y')", pd.to_datetime(["2020-12-30", "2021-02-01"])),
    ("string", pd.to_datetime(["2020-12-30", None]), "%Y/%m",
     F + "['c'].dt.strftime('%Y/%m')", pd.Series(["2020/12", np.nan], dtype=object)),
    ("string", pd.to_datetime(["2020-12-30", None]), "",
     F + "['c'].astype('string')", pd.array(["2020-12-30", None], dtype="string")),
])
def test_datetime_formats(key, source, typed, expression, expected, exported_result):
    keeper = make_keeper(pd.DataFrame({"c": source}))
    form = run_step(keeper, key, "c", date_format=typed)
    assert form.result["code"] == F + "['c'] = " + expression
    result = keeper.get_current_df()
    assert_series_equal(result["c"], pd.Series(expected, name="c"))
    assert_frame_equal(exported_result(keeper), result)


# ---------------------------------------------------------------- mended faults


def test_float_keeps_64_bit_precision():
    values = [0.1, 123456789.123456]
    keeper = make_keeper(pd.DataFrame({"f": values}))
    run_step(keeper, "float64", "f")
    assert keeper.get_current_df()["f"].dtype == np.float64
    assert list(keeper.get_current_df()["f"]) == values


def test_integer_gives_int64_that_holds_every_value():
    keeper = make_keeper(pd.DataFrame({"s": ["1", "300"], "big": [2**40, 7]}))
    run_step(keeper, "int64", "s")
    run_step(keeper, "int64", "big")
    result = keeper.get_current_df()
    assert result.dtypes.tolist() == [np.int64, np.int64]
    assert result["s"].tolist() == [1, 300]


def test_integer_of_unreadable_text_fails_instead_of_losing_the_values():
    df = pd.DataFrame({"s": ["1", "x"]})
    keeper = make_keeper(df)
    with pytest.raises(ZorvexError) as raised:
        run_step(keeper, "int64", "s")
    assert raised.value.args[0] == (
        "Column <b>s</b> holds the value &#x27;x&#x27;, which is not a number.<br>Please replace it first, "
        "for example with <b>Replace exact values</b>, or choose another type.")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), df)


# key, values of column "the col", how the refusal begins (after the column's name)
LOSSY = [
    ("int16", [100000, 1], "holds the value 100000, which <b>Integer (16-bit)</b> cannot hold: it takes "
     "whole numbers from -32768 to 32767.<br>Please choose a type that holds it, for example <b>Integer</b>."),
    ("uint8", [2, -1], "holds the value -1, which <b>Unsigned integer (8-bit)</b> cannot hold: it takes "
     "whole numbers from 0 to 255."),
    ("int32", [2**40, 1], "holds the value 1099511627776, which <b>Integer (32-bit)</b> cannot hold"),
    ("int64", [1e20, 1.0], "holds the value 1e+20, which <b>Integer</b> cannot hold: it takes whole numbers "
     "from -9223372036854775808 to 9223372036854775807.<br>Please choose a type that holds it, for example "
     "<b>Float</b>."),
    ("int64", pd.array([2**63 + 5, 1], dtype="uint64"), "holds the value 9223372036854775813"),
    ("uint64", [-5, 1], "holds the value -5"),
    ("int8", pd.array([200, None], dtype="Int64"), "holds the value 200, which <b>Integer (8-bit)</b>"),
    # missing values before the value that does not fit: the value named is the one that stops the run
    ("int16", [None, 1.0, 100000.0], "holds the value 100000.0, which <b>Integer (16-bit)</b>"),
    ("int32", [np.nan, 2.5], "holds the value 2.5, which is not a whole number"),
    ("float32", [None, 1.0, 1e50], "holds the value 1e+50, which is too large for <b>Float (32-bit)</b>"),
    ("int16", [None, "1", "100000"], "holds the value &#x27;100000&#x27;, which <b>Integer (16-bit)</b>"),
    ("int16", pd.Categorical([100000, 1]), "holds the value 100000"),
    ("int16", ["1", "100000"], "holds the value &#x27;100000&#x27;, which <b>Integer (16-bit)</b>"),
    ("int64", [1.5, 2.0], "holds the value 1.5, which is not a whole number, so <b>Integer</b> cannot hold "
     "it.<br>Please choose <b>Float</b>, or round the values first."),
    ("int64", [np.inf, 1.0], "holds the value inf, which no integer type can hold."),
    ("uint8", [1.0, None], "has missing values, which <b>Unsigned integer (8-bit)</b> cannot hold."),
    ("float16", [1.0, 1e6], "holds the value 1000000.0, which is too large for <b>Float (16-bit)</b> (its "
     "largest number is 65504.0).<br>Please choose <b>Float</b>."),
    ("float32", ["1", "1e50"], "holds the value &#x27;1e50&#x27;, which is too large for <b>Float (32-bit)</b>"),
    ("bool", ["False", "0", "no"], "holds the value &#x27;0&#x27;, which is not one of the texts True and "
     "False.<br>Only numbers and the texts True and False change to <b>Boolean</b>"),
    ("bool", [1.0, None], "has missing values, which <b>Boolean</b> cannot hold."),
    ("bool", pd.array([True, None], dtype="boolean"), "has missing values"),
]


@pytest.mark.parametrize("key, values, refusal", LOSSY)
def test_values_the_target_type_cannot_hold_are_refused_before_anything_runs(key, values, refusal):
    """pandas' astype would wrap such numbers around, cut fractions or read "False" as true."""
    df = pd.DataFrame({"the col": values})
    keeper = make_keeper(df)
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column="the col")
    form.test_set_target_dtype(key)
    with pytest.raises(ZorvexError) as raised:
        form.execute()
    message = raised.value.args[0]
    assert message.startswith("Column <b>the col</b> " + refusal)
    assert "<br>Please " in message or "<br>Only " in message
    assert keeper.transformations == [] and form.result is None
    assert_frame_equal(keeper.get_current_df(), df)


@pytest.mark.parametrize("values", [
    ["True", "False", "True"],
    pd.array(["False", "True", "True"], dtype="string"),
    pd.Categorical(["True", "False", "False"]),
])
def test_boolean_reads_the_texts_true_and_false_as_they_say(values, exported_result):
    keeper = make_keeper(pd.DataFrame({"c": values}))
    form = run_step(keeper, "bool", "c")
    assert form.result["code"] == F + "['c'] = " + F + "['c'].map({'True': True, 'False': False}).astype(bool)"
    result = keeper.get_current_df()["c"]
    assert result.dtype == bool and result.tolist() == [text == "True" for text in values]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# key, values of column "the col", a typed date format, how the refusal begins (after the column's name)
REFUSED_BY_PANDAS = [
    ("datetime64[ns]", ["1182-03-01", "2020-01-01"], None,
     "holds the date &#x27;1182-03-01&#x27;, which is outside the dates a datetime column can hold (from "
     "1677-09-21 to 2262-04-11).<br>Please replace it first, for example with <b>Replace exact values</b> "
     "(with a missing value), then change the type again."),
    ("datetime64[ns]", ["2020-01-01", None, "1182-03-01"], None, "holds the date &#x27;1182-03-01&#x27;"),
    ("datetime64[ns]", ["2020-01-01", "soon"], None,
     "holds the value &#x27;soon&#x27;, which cannot be read as a date.<br>Please type the format of the "
     "dates into the format field"),
    ("datetime64[ns]", ["30.12.2020", "2021-01-02"], "%d.%m.%Y",
     "holds the value &#x27;2021-01-02&#x27;, which does not match the format &#x27;%d.%m.%Y&#x27;."),
    # numbers with a typed format: pandas reads each as its text (a raw ValueError came out)
    ("datetime64[ns]", [2020.0, None, 1.0], "%Y", "holds the value 1.0, which does not match the format &#x27;%Y&#x27;."),
    ("datetime64[ns]", [20200101, 5], "%Y%m%d", "holds the value 5, which does not match the format"),
    ("timedelta64[ns]", ["1 day", "x"], None, "holds the value &#x27;x&#x27;, which cannot be read as a duration."),
    ("float64", ["1.5", "one"], None, "holds the value &#x27;one&#x27;, which is not a number."),
    ("int16", pd.to_datetime(["2020-01-01"]), None,
     "of type <b>datetime64[ns]</b> cannot change to <b>Integer (16-bit)</b>.<br>Please choose another type."),
    ("datetime64[ns]", [True, False], None, "of type <b>bool</b> cannot change to <b>Datetime</b>."),
    # whole numbers written as decimals: pandas says they are no valid integer, which is not what is wrong
    ("int64", ["1", "1.0"], None,
     "holds the text &#x27;1.0&#x27;, a whole number written with a decimal point or an exponent: <b>Integer</b> "
     "reads only whole numbers written with digits alone from texts.<br>Please change the column to <b>Float</b> "
     "first and then to <b>Integer</b>, or replace such values first, for example with <b>Replace exact "
     "values</b>."),
    ("int64", [None, "2", "1e3"], None, "holds the text &#x27;1e3&#x27;, a whole number written with a decimal"),
    ("int16", pd.array(["7", " -2.00 "], dtype="string"), None,
     "holds the text &#x27; -2.00 &#x27;, a whole number written with a decimal point or an exponent: "
     "<b>Integer (16-bit)</b> reads"),
    ("uint8", pd.Categorical(["1E2", "3"]), None, "holds the text &#x27;1E2&#x27;, a whole number written"),
    # texts that astype reads with Python's int() where pandas' reader reads no number: they were called no number
    ("uint8", ["1_000", "2"], None,
     "holds the value &#x27;1_000&#x27;, which <b>Unsigned integer (8-bit)</b> cannot hold: it takes whole numbers "
     "from 0 to 255.<br>Please choose a type that holds it, for example <b>Integer</b>."),
    ("int8", pd.array(["1", None, " 2_000 "], dtype="string"), None,
     "holds the value &#x27; 2_000 &#x27;, which <b>Integer (8-bit)</b> cannot hold"),
    ("uint16", ["\u0663", "1_0000_0"], None, "holds the value &#x27;1_0000_0&#x27;, which <b>Unsigned integer (16-bit)"),
    ("uint8", ["1__0", "2"], None, "holds the value &#x27;1__0&#x27;, which is not a number."),  # no reader reads it
]


@pytest.mark.parametrize("key, values, typed, refusal", REFUSED_BY_PANDAS)
def test_a_conversion_pandas_refuses_names_the_value_that_stopped_it(key, values, typed, refusal):
    df = pd.DataFrame({"the col": values})
    keeper = make_keeper(df)
    with pytest.raises(ZorvexError) as raised:
        run_step(keeper, key, "the col", date_format=typed)
    assert raised.value.args[0].startswith("Column <b>the col</b> " + refusal)
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), df)


@pytest.mark.parametrize("typed, part", [("%Y-%Y", "%Y"), ("%d.%m.%Y %H:%M %H", "%H"), ("%c %Y", "%Y")])
def test_a_date_format_naming_a_part_twice_is_refused_as_a_format(typed, part):
    """pandas' reader refused it as a regular expression ("redefinition of group name 'Y'"), and so did the
    message."""
    df = pd.DataFrame({"c": ["2024-2024", None]})
    keeper = make_keeper(df)
    with pytest.raises(ZorvexError) as raised:
        run_step(keeper, "datetime64[ns]", "c", date_format=typed)
    assert raised.value.args[0] == (
        f"The date format <b>{typed}</b> names the part <b>{part}</b> of a date twice, but each part may appear once "
        "only (%c, %x and %X stand for several parts).<br>Please correct the format, e.g. %Y-%m-%d for 2024-01-31 "
        "(%Y the year, %m the month, %d the day, %H the hour, %M the minute, %S the second).")
    assert keeper.transformations == []


def test_whole_numbers_written_as_decimals_become_integers_through_float_as_the_refusal_says(exported_result):
    keeper = make_keeper(pd.DataFrame({"c": ["1", "1.0", "1e3", "-2.50e1"]}))
    with pytest.raises(ZorvexError, match="Please change the column to <b>Float</b> first and then to <b>Integer</b>"):
        run_step(keeper, "int64", "c")
    run_step(keeper, "float64", "c")
    run_step(keeper, "int64", "c")
    assert keeper.get_current_df()["c"].tolist() == [1, 1, 1000, -25]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_dates_whose_format_pandas_cannot_infer_are_read_one_by_one_without_a_warning(exported_result):
    keeper = make_keeper(pd.DataFrame({"c": [None, "12 May 2021 5pm", "2021-05-13"]}))
    form = run_step(keeper, "datetime64[ns]", "c")
    assert form.result["code"] == F + "['c'] = pd.to_datetime(" + F + "['c'], format='mixed')"
    assert keeper.get_current_df()["c"].tolist()[1:] == [pd.Timestamp("2021-05-12 17:00"), pd.Timestamp("2021-05-13")]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_a_warning_of_pandas_refuses_the_step_with_its_words():
    df = pd.DataFrame({"c": ["2020-01-01 10:00+01:00", "2020-06-01 10:00+02:00"]})
    keeper = make_keeper(df)
    with pytest.raises(ZorvexError) as raised:
        run_step(keeper, "datetime64[ns]", "c")
    assert raised.value.args[0].startswith(
        "pandas warns about this change: <i>In a future version of pandas, parsing datetimes with mixed time "
        "zones will raise an error")
    assert keeper.transformations == []


HOSTILE_FORMATS = ["%Y'%m", '%d"\\%m', "%Y') + str(__import__('os').getcwd()) + ('", "%Y\n%m"]


@pytest.mark.parametrize("typed", HOSTILE_FORMATS)
def test_typed_formats_enter_code_as_literals(typed, exported_result):
    keeper = make_keeper(pd.DataFrame({"d": pd.to_datetime(["2020-12-30", "2021-01-02"])}))
    # to datetime: the format is one keyword argument whose value is the typed text
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column="d")
    form.test_set_target_dtype("datetime64[ns]")
    form.test_set_string_format(typed)
    (statement,) = ast.parse(form.get_code()).body
    call = statement.value
    assert [keyword.arg for keyword in call.keywords] == ["format"]
    assert ast.literal_eval(call.keywords[0].value) == typed
    # to text: the strftime argument is the typed text, and runs as such
    form = run_step(keeper, "string", "d", date_format=typed)
    (statement,) = ast.parse(form.result["code"]).body
    assert ast.literal_eval(statement.value.args[0]) == typed
    expected = pd.to_datetime(["2020-12-30", "2021-01-02"]).strftime(typed)
    assert keeper.get_current_df()["d"].tolist() == list(expected)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_empty_datetime_format_lets_pandas_infer_it_without_deprecated_keywords(exported_result):
    panel = ctc.DatetimeOptionsEmbeddable()
    assert panel.get_kwargs() == {}
    keeper = make_keeper(pd.DataFrame({"c": ["2020-12-30 10:00", "2021-01-02 11:30"]}))
    form = run_step(keeper, "datetime64[ns]", "c")
    assert form.result["code"] == F + "['c'] = pd.to_datetime(" + F + "['c'])"
    assert "infer_datetime_format" not in keeper.get_transformations_code()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_column_names_are_escaped_in_html():
    name = "<i>x</i> & 'y'"
    keeper = make_keeper(pd.DataFrame({name: [1, 2]}))
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column=name)
    assert form.old_dtype_output.value == "Old data type: <b>int64</b>"
    assert form.column_selector.value == name
    assert form.get_description() == "<b>Change data type</b> of &lt;i&gt;x&lt;/i&gt; &amp; &#x27;y&#x27; to String/Text"
    form.execute()
    assert keeper.get_current_df()[name].dtype == "string"


# ---------------------------------------------------------------- handlers and option text


@pytest.mark.parametrize("kwargs, text", [
    ({}, ""),
    ({"infer_datetime_format": True}, "infer_datetime_format=True"),
    ({"format": "%d.%m.%Y"}, "format='%d.%m.%Y'"),
    ({"n": 1, "format": "x"}, "format='x'"),
    ({"a": None, "b": [1], "c": 2.5}, ""),
    ({"exact": False, "format": "True"}, "exact=False, format='True'"),
    ({"format": "it's"}, 'format="it\'s"'),
])
def test_kwargs_to_string(kwargs, text):
    assert ctc.DefaultHandler("c", np.dtype("int64"), False).kwargs_to_string(kwargs) == text


def test_handlers_fields_panels_and_the_separator():
    handler = ctc.DefaultHandler("c", np.dtype("int64"), has_na=True)
    assert (handler.column, handler.source_dtype, handler.has_na, handler.embeddable_kwargs) == (
        "c", np.dtype("int64"), True, {})
    assert handler.get_options_embeddable() is ctc.NoOptionsEmbeddable
    assert ctc.ToString("c", np.dtype("<M8[ns]"), False).get_options_embeddable() is ctc.DatetimeToStringOptionsEmbeddable
    assert ctc.ToString("c", np.dtype("int64"), False).get_options_embeddable() is ctc.NoOptionsEmbeddable
    assert ctc.ToDatetime("c", np.dtype("O"), False).get_options_embeddable() is ctc.DatetimeOptionsEmbeddable
    separator = ctc.AdvancedSection("c", np.dtype("O"), False)
    assert separator.get_options_embeddable() is ctc.HTMLEmbeddable
    assert separator.embeddable_kwargs == {"html": "<b>This is a separator. Please select another data type</b>"}
    with pytest.raises(TypeError):
        separator.get_code(ctc.HTMLEmbeddable(**separator.embeddable_kwargs))
    # further arguments of get_code are accepted and ignored
    assert ctc.ToBool("c", np.dtype("int64"), False).get_code(ctc.NoOptionsEmbeddable(), 1, x=2) == F + "['c'].astype(bool)"


def test_option_panels():
    assert ctc.NoOptionsEmbeddable(transformation=None, focus_after_init=True).get_kwargs() == {}
    empty = ctc.HTMLEmbeddable()
    assert empty.get_kwargs() == {"html": ""} and empty.children[0].value == ""
    shown = ctc.HTMLEmbeddable(html="<b>x</b>", transformation=None, focus_after_init=False)
    assert shown.children[0].value == "<b>x</b>" and shown.get_kwargs() == {"html": "<b>x</b>"}

    to_datetime = ctc.DatetimeOptionsEmbeddable(focus_after_init=True, other="dropped")
    to_text = ctc.DatetimeToStringOptionsEmbeddable()
    text, help_widget = to_datetime.children
    assert text is to_datetime.string_format_text and help_widget.value == ctc.DATETIME_FORMAT_HELP_TEXT
    assert text._input.placeholder == "Format string (optional)" and text.value == ""
    assert text._input.focus_after_init is True and to_text.string_format_text._input.focus_after_init is False
    assert to_text.get_kwargs() == {}
    for typed in ["%d.%m.%Y", "  "]:
        to_datetime.string_format_text.value = typed
        to_text.string_format_text.value = typed
        assert to_datetime.get_kwargs() == {"format": typed}
        assert to_text.get_kwargs() == {"date_format": typed}


def test_enter_in_the_format_input_runs_the_transformation_when_there_is_one():
    class Form:
        runs = 0

        def execute(self):
            Form.runs += 1

    def enter(panel):
        panel.string_format_text._input._handle_custom_msg({"type": "on_press_enter"}, [])

    enter(ctc.DatetimeOptionsEmbeddable())
    enter(ctc.DatetimeOptionsEmbeddable(transformation=Form()))
    assert Form.runs == 1


# ---------------------------------------------------------------- type selector


@pytest.fixture
def frame():
    return pd.DataFrame({
        "price": [1, 2, 3],
        "text": ["1", None, "3"],
        "when": pd.to_datetime(["2020-01-01", "2020-01-02", "2020-01-03"]),
        "n": pd.array([1, None, 3], dtype="Int64"),
    })


def test_selector_without_preset_starts_on_string(frame):
    selector = ctc.DtypeSelector(None, frame, "price", None)
    assert (selector.column, selector.target_dtype, selector.has_na) == ("price", None, False)
    assert selector.old_column_dtype == np.dtype("int64")
    dropdown, panel = selector.children
    assert dropdown is selector.dropdown and dropdown.value == "string" and dropdown.focus_after_init
    assert panel is selector.option_section and isinstance(panel, ctc.NoOptionsEmbeddable)
    assert isinstance(selector.dtype_change_handler, ctc.ToString)
    assert selector.get_code() == F + "['price'].astype('string')"
    assert selector.get_description() == "<b>Change data type</b> of price to String/Text"
    selector.dropdown.value = "float64"
    assert list(selector.get_metainfos().items()) == [
        ("dtype_change_from_int64", True), ("dtype_change_to_float64", True),
        ("dtype_change_pair", "int64 to float64")]


def test_selector_with_preset_shows_the_bold_name_and_the_panel_without_focus(frame):
    selector = ctc.DtypeSelector(None, frame, "text", "datetime64[ns]", focus_after_init=False)
    heading, panel = selector.children
    assert heading.value == "<b>Datetime</b>"
    assert isinstance(panel, ctc.DatetimeOptionsEmbeddable)
    assert panel.string_format_text._input.focus_after_init is False
    assert selector.has_na is True and isinstance(selector.dtype_change_handler, ctc.ToDatetime)


def test_selector_rebuilds_handler_and_panel_on_every_change(frame):
    transformation = object()
    selector = ctc.DtypeSelector(transformation, frame, "when", None)
    selector.dropdown.value = "datetime64[ns]"
    selector.option_section.string_format_text.value = "%Y"
    assert selector.option_section.string_format_text._input.focus_after_init is True
    selector.dropdown.value = "string"
    assert isinstance(selector.option_section, ctc.DatetimeToStringOptionsEmbeddable)
    selector.dropdown.value = "datetime64[ns]"
    assert selector.option_section.string_format_text.value == ""
    selector.dropdown.value = ctc.ADVANCED_SECTION_SEPARATOR
    assert isinstance(selector.dtype_change_handler, ctc.AdvancedSection)
    assert selector.option_section.children[0].value == "<b>This is a separator. Please select another data type</b>"
    assert selector.children[0] is selector.dropdown


def test_selector_reports_a_source_type_the_table_lacks(frame, monkeypatch):
    reported = []
    monkeypatch.setattr(ctc, "log_error", lambda *args: reported.append(args))
    ctc.DtypeSelector(None, frame, "price", None)
    assert reported == []
    selector = ctc.DtypeSelector(None, frame, "n", "int32")
    assert reported == [("missing feature", selector, "unavailable column dtype: Int64")]
    assert selector.get_code() == F + "['n'].astype('Int32')"


def test_has_na():
    assert ctc.has_na(pd.Series([1, 2])) is False
    assert ctc.has_na(pd.Series(["a", None])) is True


# ---------------------------------------------------------------- the form


def test_preset_form(frame, outlet):
    keeper = make_keeper(frame)
    form = ctc.ToFloatTransformer(frame_keeper=keeper, column="price")
    form.render_in(outlet)
    assert outlet.title == "To Float"
    hint, space, header, wrapper, rename = outlet.content.children[0].children[:5]
    assert hint.value == ("Want to change value types of multiple columns at once? Please use the "
                          "<b>Bulk change value types</b> transformation.") and hint.type == "info"
    assert header is form.column_header and wrapper is form.dtype_selector_wrapper
    assert rename is form.rename_column_group
    old_line, first, column_selector, last = header.children
    assert [w.value for w in (old_line, first, last)] == [
        "Old data type: <b>int64</b>", "Change data type of column", "to"]
    assert column_selector is form.column_selector and column_selector.value == "price"
    assert not column_selector.focus_after_init and form.dtype_selector.dropdown.focus_after_init
    assert wrapper.children == (form.dtype_selector,)
    assert form.dtype_selector.children[0].value == "<b>Float</b>"
    assert form.new_column_name_input.value == "price"
    assert form.get_code() == F + "['price'] = " + F + "['price'].astype('float64')"
    assert form.get_description() == "<b>Change data type</b> of price to Float"

    utils.clear_logged_events()
    form.execute()
    assert form.result["type"] == "ToFloatTransformer"
    (event,) = [e for e in utils.get_logged_events() if e["category"] == "transformation"]
    assert event["origin"] == "ToFloatTransformer" and event["action"] == "execute first time"
    assert event["fields"] == {"dtype_change_from_int64": True, "dtype_change_to_float64": True,
                               "dtype_change_pair": "int64 to float64", "renamed_df": False}


def test_form_without_column_offers_the_columns(frame, outlet):
    keeper = make_keeper(frame)
    form = ctc.ColumnTypeChange(frame_keeper=keeper)
    form.render_in(outlet)
    assert outlet.title == "Change data type"
    old_line, first, selector, last = form.column_header.children
    assert (old_line.value, first.value, last.value) == (
        "Old data type: <b>int64</b>", "Change data type of column", "to")
    assert selector is form.column_selector and selector.value == "price"
    assert selector.focus_after_init and not form.dtype_selector.dropdown.focus_after_init
    assert form.column == "price" and form.new_column_name_input.value == "price"
    assert form.dtype_selector.dropdown.value == "string"

    form.new_column_name_input.value = "typed"
    old_selector = form.dtype_selector
    form.test_set_column_name("when")
    assert form.column == "when" and form.new_column_name_input.value == "when"
    assert form.dtype_selector is not old_selector and form.dtype_selector.column == "when"
    assert form.dtype_selector.dropdown.focus_after_init
    assert form.old_dtype_output.value == "Old data type: <b>datetime64[ns]</b>"


def test_a_form_opened_for_one_column_can_move_to_another(frame, exported_result):
    keeper = make_keeper(frame)
    form = ctc.ToFloatTransformer(frame_keeper=keeper, column="price")
    form.new_column_name_input.value = "typed"
    form.column_selector.test_choose_position(1)  # the user picks "text"
    assert form.column == "text" and form.new_column_name_input.value == "text"
    assert form.dtype_selector.column == "text" and form.dtype_selector.children[0].value == "<b>Float</b>"
    assert form.old_dtype_output.value == "Old data type: <b>object</b>"
    form.execute()
    assert keeper.get_current_df()["text"].tolist()[::2] == [1.0, 3.0]
    assert keeper.get_current_df()["price"].dtype == np.int64
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_a_frame_without_columns_opens_the_form_and_says_why_nothing_runs():
    keeper = make_keeper(pd.DataFrame(index=[0, 1]))
    form = ctc.ColumnTypeChange(frame_keeper=keeper)
    assert form.column is None and form.dtype_selector is None
    assert form.dtype_selector_wrapper.children == () and form.old_dtype_output.value == ""
    with pytest.raises(ZorvexError) as raised:
        form.execute()
    assert raised.value.args[0] == ("The data has no columns, so there is no type to change.<br>Please load "
                                    "data with columns, or add a column first.")
    assert keeper.transformations == []


def test_new_column_name_keeps_the_source_column(frame, exported_result):
    keeper = make_keeper(frame)
    run_step(keeper, "float64", "price", new_name="price_float")
    result = keeper.get_current_df()
    assert result["price"].dtype == np.int64 and result["price_float"].dtype == np.float64
    assert_frame_equal(exported_result(keeper), result)


SEPARATOR_REFUSAL = ("<b>---- advanced options ----</b> only heads the less common types; it is no data "
                     "type.<br>Please choose a data type.")


def test_separator_runs_nothing_and_says_so(frame):
    """Execute on the separator row did nothing without a word."""
    keeper = make_keeper(frame)
    form = ctc.ColumnTypeChange(frame_keeper=keeper, column="price")
    form.test_set_target_dtype(ctc.ADVANCED_SECTION_SEPARATOR)
    with pytest.raises(ZorvexError) as raised:
        form.execute()
    assert raised.value.args[0] == SEPARATOR_REFUSAL
    assert keeper.transformations == [] and form.result is None


def test_failures_of_opening(frame):
    with pytest.raises(KeyError):
        ctc.ColumnTypeChange(frame_keeper=make_keeper(frame), column="nope")
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        ctc.ColumnTypeChange(make_keeper(frame))


def test_preset_classes():
    presets = {cls.__name__: (cls.target_dtype, cls.modal_title) for cls in ctc.ColumnTypeChange.__subclasses__()}
    assert len(presets) == 17
    assert presets["ToIntegerTransformer"] == ("int64", "To Integer")
    assert presets["ToUnsignedInteger8Transformer"] == ("uint8", "To Unsigned Integer (8-bit)")
    assert presets["ToStringTransformer"] == ("string", "To Text/String")
    assert presets["ToTimedeltaTransformer"] == ("timedelta64[ns]", "To Timedelta")
    assert all(target in ctc.DTYPE_TRANSFORMATION for target, _ in presets.values())
    assert (ctc.ColumnTypeChange.target_dtype, ctc.ColumnTypeChange.modal_title) == (None, "Change data type")


def test_edit_last_step_runs_on_the_frame_before_it(frame, exported_result):
    keeper = make_keeper(frame)
    form = run_step(keeper, "float64", "price")
    form.test_set_target_dtype("string")
    form.execute()
    assert keeper.transformations == [form]
    assert keeper.get_current_df()["price"].dtype == "string"
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# ---------------------------------------------------------------- oracle over awkward frames

ORACLE_KEYS = ["string", "object", "category", "float64", "int64", "bool", "datetime64[ns]", "int16"]


@pytest.mark.parametrize("key", ORACLE_KEYS)
@pytest.mark.parametrize("into_new_column", [False, True])
def test_exported_code_reproduces_the_keepers_frame(hostile_frame, key, into_new_column, exported_result):
    keeper = FrameKeeper(hostile_frame, {"df": hostile_frame}, df_name="df")
    for column in list(keeper.get_current_df().columns):
        form = ctc.ColumnTypeChange(frame_keeper=keeper, column=column)
        form.test_set_target_dtype(key)
        if into_new_column:
            form.new_column_name_input.value = column + " 'new\"\\"
        steps = len(keeper.transformations)
        try:
            form.execute()
        except (ValueError, TypeError, OverflowError, ZorvexError):
            # pandas or the form refuses this conversion: no step was recorded
            assert len(keeper.transformations) == steps
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
