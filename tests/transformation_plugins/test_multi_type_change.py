"""Bulk change value types: the plugin's loop code for every target type, its type selector over
several columns, the suffix, the refusal without columns, and the exported code re-run over the
shared table of awkward frames."""

import ast
import html

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import ZorvexError, utils
from zorvex.helper.utils import DF_OLD
from zorvex.plugins import LoaderPlugin, TransformationPlugin
from zorvex.transformation_plugins import multi_type_change as mtc
from zorvex.transformations import column_type_change as ctc
from zorvex.transformations.column_picker import ColumnPicker

F = DF_OLD


# Steps run directly, so their errors reach the test.
pytestmark = pytest.mark.usefixtures("sync")


def make_keeper(df):
    return FrameKeeper(df, {"df": df}, df_name="df")


def loop(columns_code, expression, target="column_name"):
    return "for column_name in " + columns_code + ":\n    " + F + "[" + target + "] = " + expression


@pytest.fixture
def frame():
    return pd.DataFrame({
        "price": [1, 2, 3],
        "amount": [1.5, 2.5, 3.5],
        "holes": [1.0, None, 3.0],
        "d1": pd.to_datetime(["2020-01-01", "2020-01-02", None]),
        "d2": pd.to_datetime(["2021-05-06", "2021-05-07", "2021-05-08"]),
    })


# ---------------------------------------------------------------- module and registry


def test_module_items_and_plugin_listing():
    assert mtc.COLUMN_NAME_PLACEHOLDER == "column_name"
    assert mtc.ADVANCED_SECTION_SEPARATOR == "advanced section separator"
    assert mtc.DATETIME_FORMAT_HELP_TEXT is ctc.DATETIME_FORMAT_HELP_TEXT
    assert [(key, row["name"], row["handler"].__name__) for key, row in mtc.DTYPE_TRANSFORMATION.items()] == [
        (key, row["name"], row["handler"].__name__) for key, row in ctc.DTYPE_TRANSFORMATION.items()]
    assert all(row["handler"].__module__ == mtc.__name__ for row in mtc.DTYPE_TRANSFORMATION.values())
    assert mtc.DTYPE_CHOICES == ctc.DTYPE_CHOICES
    for name in ["NoOptionsEmbeddable", "HTMLEmbeddable", "DatetimeOptionsEmbeddable",
                 "DatetimeToStringOptionsEmbeddable", "DtypeSelector", "DefaultHandler"]:
        assert getattr(mtc, name) is not getattr(ctc, name)
    assert issubclass(mtc.ToInt64, mtc.ToNullableInt) and mtc.ToInt64.bit_size == 64
    assert mtc.ToNullableInt.bit_size == "TO BE OVERRIDDEN"
    assert mtc.AdvancedSection.default_code_template == "TO BE OVERRIDEN"

    assert mtc.MultiTypeChange in TransformationPlugin.get_plugins()
    assert mtc.MultiTypeChange not in LoaderPlugin.get_plugins()
    assert mtc.MultiTypeChange.name == "Bulk change value types"
    assert mtc.MultiTypeChange.description == (
        "Change value types of multiple columns e.g. to boolean, to integer, to float, to string, "
        "to category, to datetime, to timedelta")


# ---------------------------------------------------------------- code of every row, run

# key, the two columns' values, the loop body's right-hand side, dtype of both results
ROWS = [
    ("string", ([1, 2], [1.5, 2.5]), F + "[column_name].astype('string')", "string"),
    ("int64", ([1, 2], ["3", "4"]), F + "[column_name].astype('int')", "int64"),
    ("int64", ([1, 2], [3.0, None]), F + "[column_name].astype('Int64')", "Int64"),
    ("float64", ([1, 2], ["0.1", "2"]), F + "[column_name].astype('float64')", "float64"),
    ("bool", ([0, 1], [1, 1]), F + "[column_name].astype(bool)", "bool"),
    ("category", (["u", "v"], [1, 2]), F + "[column_name].astype('category')", "category"),
    ("datetime64[ns]", (["2020-01-01", None], ["2021-02-03", "2021-02-04"]),
     "pd.to_datetime(" + F + "[column_name])", "datetime64[ns]"),
    ("timedelta64[ns]", (["1 day", "2 days"], [1, 2]), "pd.to_timedelta(" + F + "[column_name])", "timedelta64[ns]"),
    ("object", ([1, 2], ["a", "b"]), F + "[column_name].astype('object')", "object"),
    ("int32", ([1, 2], [3.0, 4.0]), F + "[column_name].astype('int32')", "int32"),
    ("int32", ([1, 2], [3.0, None]), F + "[column_name].astype('Int32')", "Int32"),
    ("int16", ([1, 2], [3, 4]), F + "[column_name].astype('int16')", "int16"),
    ("int8", ([None, 2.0], [3, 4]), F + "[column_name].astype('Int8')", "Int8"),
    ("float32", ([1, 2], [3, 4]), F + "[column_name].astype('float32')", "float32"),
    ("float16", ([1, 2], [3, 4]), F + "[column_name].astype('float16')", "float16"),
    ("uint64", ([1, 2], [3, 4]), F + "[column_name].astype('uint64')", "uint64"),
    ("uint32", ([1, 2], [3, 4]), F + "[column_name].astype('uint32')", "uint32"),
    ("uint16", ([1, 2], [3, 4]), F + "[column_name].astype('uint16')", "uint16"),
    ("uint8", ([1, 2], [3, 4]), F + "[column_name].astype('uint8')", "uint8"),
]


@pytest.mark.parametrize("key, values, expression, dtype", ROWS)
def test_every_row_writes_one_loop_and_converts_every_chosen_column(key, values, expression, dtype, exported_result):
    df = pd.DataFrame({"a": values[0], "b": values[1], "kept": ["x", "y"]})
    keeper = make_keeper(df)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype(key)
    assert plugin.get_code() == loop("['a', 'b']", expression)
    plugin.execute()
    result = keeper.get_current_df()
    assert [str(result[c].dtype) for c in "ab"] == [dtype, dtype]
    assert result["kept"].tolist() == ["x", "y"]
    assert_frame_equal(exported_result(keeper), result)
    assert plugin.result["type"] == "MultiTypeChange" and plugin.result["new_df_name"] == "df"


def test_datetime_formats_over_several_columns(exported_result):
    keeper = make_keeper(pd.DataFrame({"a": ["30.12.2020", "01.02.2021"], "b": ["02.03.2022", None]}))
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype("datetime64[ns]")
    plugin.test_set_string_format("%d.%m.%Y")
    assert plugin.get_code() == loop("['a', 'b']", "pd.to_datetime(" + F + "[column_name], format='%d.%m.%Y')")
    plugin.execute()
    assert keeper.get_current_df()["b"].tolist()[0] == pd.Timestamp("2022-03-02")

    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_string_format("%Y'%m")  # String/Text of two datetime columns offers a format
    assert plugin.get_code() == loop("['a', 'b']", F + "[column_name].dt.strftime(\"%Y'%m\").astype('string')")
    plugin.execute()
    result = keeper.get_current_df()
    assert result["a"].tolist() == ["2020'12", "2021'02"]
    assert str(result["b"].dtype) == "string" and result["b"].isna().tolist() == [False, True]
    assert_frame_equal(exported_result(keeper), result)


# ---------------------------------------------------------------- mended faults


def test_execute_without_columns_refuses_instead_of_recording_an_empty_step(frame):
    keeper = make_keeper(frame)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0] == "No columns are selected.<br>Please select one or multiple columns"
    assert keeper.transformations == [] and plugin.result is None


@pytest.mark.parametrize("key, frame_values, refusal", [
    ("int16", {"a": [1, 2], "b": [3, 100000]}, "Column <b>b</b> holds the value 100000, which <b>Integer (16-bit)</b>"),
    ("uint8", {"a": [1, -1], "b": [3, 4]}, "Column <b>a</b> holds the value -1"),
    ("bool", {"a": [1.0, None], "b": [0, 1]}, "Column <b>a</b> has missing values"),
    ("bool", {"a": ["True", "no"], "b": ["False", "True"]}, "Column <b>a</b> holds the value &#x27;no&#x27;"),
    # texts and numbers together: the texts decide how values are read, so the numbers are refused
    ("bool", {"a": ["True", "False"], "b": [0, 1]}, "Column <b>b</b> holds the value 0, which is not one of "
     "the texts True and False.<br>Please change the columns of texts and the columns of numbers to "
     "<b>Boolean</b> in separate steps."),
])
def test_values_a_chosen_type_cannot_hold_are_refused_before_anything_runs(key, frame_values, refusal):
    df = pd.DataFrame(frame_values)
    keeper = make_keeper(df)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype(key)
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0].startswith(refusal)
    assert keeper.transformations == [] and plugin.result is None
    assert_frame_equal(keeper.get_current_df(), df)


# The columns' own types decide how Boolean converts them, not the source type of the selection,
# which is "string" for any mix of types.
@pytest.mark.parametrize("values, expression, expected", [
    # numbers of two types: by their truth, as one column of numbers converts
    ({"f": [1.0, 0.0, -2.5], "i": [0, 3, 0]}, F + "[column_name].astype(bool)",
     {"f": [True, False, True], "i": [False, True, False]}),
    ({"flag": [True, False, True], "n": pd.array([0, 1, 2], dtype="Int64")}, F + "[column_name].astype(bool)",
     {"flag": [True, False, True], "n": [False, True, True]}),
    # texts of two types: by what they say
    ({"o": ["True", "False", "False"], "s": pd.array(["False", "True", "False"], dtype="string")},
     F + "[column_name].map({'True': True, 'False': False}).astype(bool)",
     {"o": [True, False, False], "s": [False, True, False]}),
])
def test_boolean_of_a_selection_of_several_types_converts_each_by_its_values(values, expression, expected,
                                                                            exported_result):
    keeper = make_keeper(pd.DataFrame(values))
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(list(values))
    plugin.test_set_target_dtype("bool")
    assert plugin.dtype_selector.old_column_dtype == "string"
    assert plugin.get_code() == loop(repr(list(values)), expression)
    plugin.execute()
    result = keeper.get_current_df()
    assert {column: result[column].tolist() for column in values} == expected
    assert all(result[column].dtype == bool for column in values)
    assert_frame_equal(exported_result(keeper), result)


def test_integer_of_texts_written_as_decimals_says_so_in_every_chosen_column():
    df = pd.DataFrame({"a": ["1", "2"], "b": ["3", "1e3"]})
    keeper = make_keeper(df)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype("int64")
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0].startswith("Column <b>b</b> holds the text &#x27;1e3&#x27;, a whole number written "
                                           "with a decimal point or an exponent")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), df)


@pytest.mark.parametrize("suffix, taken", [("_num", "price_num"), (" <'x\"", "price <'x\"")])
def test_a_suffix_never_replaces_a_column_without_a_word(suffix, taken):
    df = pd.DataFrame({"price": [1, 2], "amount": [3, 4], "price_num": [5, 6], "price <'x\"": [7, 8]})
    refusal = ("The data has a column named <b>" + html.escape(taken) + "</b> already, so the suffix would "
               "replace it.<br>Please choose another suffix.")
    keeper = make_keeper(df)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["price", "amount"])
    plugin.test_set_target_dtype("float64")
    plugin.new_column_name_suffix_input.value = suffix
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0] == refusal
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), df)


def test_a_frame_without_columns_opens_the_form_and_says_why_nothing_runs():
    keeper = make_keeper(pd.DataFrame(index=[0, 1]))
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    assert plugin.dtype_selector is None and plugin.dtype_selector_wrapper.children == ()
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0].startswith("The data has no columns, so there is no type to change.")
    assert keeper.transformations == []


def test_boolean_reads_the_texts_true_and_false_in_every_chosen_column(exported_result):
    keeper = make_keeper(pd.DataFrame({"a": ["True", "False"], "b": pd.array(["False", "False"], dtype="string")}))
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype("bool")
    assert plugin.get_code() == loop("['a', 'b']", F + "[column_name].map({'True': True, 'False': False}).astype(bool)")
    plugin.execute()
    result = keeper.get_current_df()
    assert result["a"].tolist() == [True, False] and result["b"].tolist() == [False, False]
    assert result.dtypes.tolist() == [bool, bool]
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("typed", ["%Y'%m", '%d"\\%m', "%Y') + str(__import__('os').getcwd()) + ('"])
def test_typed_formats_enter_code_as_literals(frame, typed):
    plugin = mtc.MultiTypeChange(frame_keeper=make_keeper(frame))
    plugin.test_set_column_names(["price"])
    plugin.test_set_target_dtype("datetime64[ns]")
    plugin.test_set_string_format(typed)
    statement = ast.parse(plugin.get_code()).body[0].body[0]
    (keyword,) = statement.value.keywords
    assert keyword.arg == "format" and ast.literal_eval(keyword.value) == typed


def test_empty_datetime_format_has_no_deprecated_keyword(frame, exported_result):
    keeper = make_keeper(pd.DataFrame({"a": ["2020-01-01", "2020-01-02"]}))
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a"])
    plugin.test_set_target_dtype("datetime64[ns]")
    assert plugin.dtype_selector.option_section.get_kwargs() == {}
    assert plugin.get_code() == loop("['a']", "pd.to_datetime(" + F + "[column_name])")
    plugin.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_column_names_are_escaped_in_the_description():
    df = pd.DataFrame({"<b>x</b>": [1], "a&b": [2]})
    plugin = mtc.MultiTypeChange(frame_keeper=make_keeper(df))
    plugin.test_set_column_names(["<b>x</b>", "a&b"])
    plugin.test_set_target_dtype("bool")
    assert plugin.get_description() == (
        "<b>Change data type</b> of [&#x27;&lt;b&gt;x&lt;/b&gt;&#x27;, &#x27;a&amp;b&#x27;] to Boolean")


# ---------------------------------------------------------------- selector over several columns


def test_selector_on_an_empty_choice_works_on_the_first_column(frame):
    selector = mtc.DtypeSelector(None, frame, [])
    assert selector.columns == ["price"] and selector.has_na is False
    assert selector.old_column_dtype == np.dtype("int64")
    assert selector.dropdown.value == "string" and selector.dropdown.focus_after_init is False
    assert selector.children == (selector.dropdown, selector.option_section)
    chosen = ["amount"]
    assert mtc.DtypeSelector(None, frame, chosen).columns is chosen


def test_selector_of_mixed_types_names_string_as_source(frame, monkeypatch):
    reported = []
    monkeypatch.setattr(mtc, "log_error", lambda *args: reported.append(args))
    selector = mtc.DtypeSelector(transformation=None, df=frame, columns=["price", "amount"])
    assert selector.old_column_dtype == "string" and reported == []
    assert isinstance(selector.option_section, mtc.NoOptionsEmbeddable)
    assert selector.get_code() == F + "[column_name].astype('string')"
    selector.dropdown.value = "float64"
    assert selector.get_metainfos() == {"dtype_change_from_string": True, "dtype_change_to_float64": True,
                                        "dtype_change_pair": "string to float64"}
    assert selector.get_description() == "<b>Change data type</b> of [&#x27;price&#x27;, &#x27;amount&#x27;] to Float"

    nullable = pd.DataFrame({"n": pd.array([1, 2], dtype="Int64"), "m": pd.array([3, None], dtype="Int64")})
    selector = mtc.DtypeSelector(None, nullable, ["n", "m"])
    assert reported == [("missing feature", selector, "unavailable column dtype: Int64")]


def test_one_missing_value_anywhere_makes_every_column_nullable(frame):
    selector = mtc.DtypeSelector(None, frame, ["price", "amount", "holes"])
    assert selector.has_na is True
    selector.dropdown.value = "int32"
    assert selector.get_code() == F + "[column_name].astype('Int32')"
    selector = mtc.DtypeSelector(None, frame, ["price", "amount"])
    selector.dropdown.value = "int64"
    assert selector.get_code() == F + "[column_name].astype('int')"


def test_two_datetime_columns_keep_the_datetime_source(frame):
    selector = mtc.DtypeSelector(None, frame, ["d1", "d2"])
    assert selector.old_column_dtype == np.dtype("<M8[ns]")
    assert isinstance(selector.option_section, mtc.DatetimeToStringOptionsEmbeddable)
    assert selector.get_code() == F + "[column_name].astype('string')"
    selector.option_section.string_format_text.value = "%d.%m"
    assert selector.get_code() == F + "[column_name].dt.strftime('%d.%m').astype('string')"


@pytest.mark.parametrize("call", [
    lambda frame: mtc.DtypeSelector(None, frame),
    lambda frame: mtc.DtypeSelector(None, frame, ["price"], None),
    lambda frame: mtc.DtypeSelector(None, frame, ["price"], target_dtype="bool"),
    lambda frame: mtc.DtypeSelector(None, frame, ["price"], focus_after_init=True),
])
def test_selector_takes_exactly_three_arguments(frame, call):
    with pytest.raises(TypeError):
        call(frame)


def test_handlers_take_columns():
    handler = mtc.DefaultHandler(columns=["a"], source_dtype=np.dtype("int64"), has_na=False)
    assert (handler.columns, handler.embeddable_kwargs) == (["a"], {})
    separator = mtc.AdvancedSection(["a"], np.dtype("int64"), False)
    assert separator.embeddable_kwargs == {"html": "<b>This is a separator. Please select another data type</b>"}
    assert separator.get_options_embeddable() is mtc.HTMLEmbeddable
    assert handler.kwargs_to_string({"format": "a'b", "n": 1, "exact": True}) == "format=\"a'b\", exact=True"
    assert mtc.ToString(["a"], np.dtype("<M8[ns]"), False)._get_datetime_code(date_format="'%Y'") == (
        F + "[column_name].dt.strftime('%Y').astype('string')")


# ---------------------------------------------------------------- the form


def test_form(frame, outlet):
    plugin = mtc.MultiTypeChange(frame_keeper=make_keeper(frame))
    plugin.render_in(outlet)
    assert outlet.title == "Bulk change value types"
    header, wrapper, suffix = outlet.content.children[0].children[:3]
    assert header is plugin.column_header and wrapper is plugin.dtype_selector_wrapper
    assert suffix is plugin.new_column_name_suffix_input
    first, picker, last = header.children
    assert (first.value, last.value) == ("Change data type of column(s)", "to")
    assert isinstance(picker, ColumnPicker) and picker is plugin.columns_input and picker.value == []
    assert picker._select.focus_after_init
    assert wrapper.children == (plugin.dtype_selector,)
    assert suffix._description.value == "Suffix of new column name - empty for overwriting column(s)"
    assert suffix._input.placeholder == "Suffix of new column name(s)" and suffix.value == ""


def test_changing_the_columns_rebuilds_the_selector(frame):
    plugin = mtc.MultiTypeChange(frame_keeper=make_keeper(frame))
    plugin.test_set_column_names(["d1"])
    plugin.test_set_target_dtype("datetime64[ns]")
    plugin.test_set_string_format("%Y")
    old = plugin.dtype_selector
    plugin.test_set_column_names(["d1", "d2"])
    assert plugin.dtype_selector is not old and plugin.dtype_selector.columns == ["d1", "d2"]
    assert plugin.dtype_selector_wrapper.children == (plugin.dtype_selector,)
    assert plugin.dtype_selector.dropdown.value == "string"
    assert plugin.dtype_selector.option_section.string_format_text.value == ""
    plugin.test_set_target_dtype("category")
    assert plugin.get_code() == loop("['d1', 'd2']", F + "[column_name].astype('category')")
    plugin.test_set_target_dtype("bool")
    with pytest.raises(AttributeError):
        plugin.test_set_string_format("%Y")


@pytest.mark.parametrize("suffix, target", [
    ("", "column_name"),
    (" ", "column_name + ' '"),
    ("_num", "column_name + '_num'"),
    ("'q\"\\", "column_name + '\\'q\"\\\\'"),
])
def test_suffix(frame, suffix, target, exported_result):
    keeper = make_keeper(frame)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["price", "amount"])
    plugin.test_set_target_dtype("float64")
    plugin.new_column_name_suffix_input.value = suffix
    code = plugin.get_code()
    assert code == loop("['price', 'amount']", F + "[column_name].astype('float64')", target)
    plugin.execute()
    result = keeper.get_current_df()
    assert result["price" + suffix].dtype == np.float64
    assert (result["price"].dtype == np.int64) == (suffix != "")
    assert_frame_equal(exported_result(keeper), result)


def test_all_columns_entry(frame, exported_result):
    keeper = make_keeper(frame[["price", "amount"]])
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.columns_input.choose_all_columns()
    plugin.test_set_target_dtype("float32")
    plugin.new_column_name_suffix_input.value = "_32"
    assert plugin.get_code() == loop("list(" + F + ".columns)", F + "[column_name].astype('float32')",
                                     "column_name + '_32'")
    plugin.execute()
    assert list(keeper.get_current_df().columns) == ["price", "amount", "price_32", "amount_32"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_separator_runs_nothing_and_enter_in_the_suffix_runs(frame):
    keeper = make_keeper(frame)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["price"])
    plugin.test_set_target_dtype(mtc.ADVANCED_SECTION_SEPARATOR)
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0].startswith("<b>---- advanced options ----</b> only heads the less common types")
    assert keeper.transformations == []
    plugin.test_set_target_dtype("float64")
    utils.clear_logged_events()
    plugin.new_column_name_suffix_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert keeper.transformations == [plugin]
    (event,) = [e for e in utils.get_logged_events() if e["category"] == "transformation"]
    assert event["origin"] == "MultiTypeChange"
    assert event["fields"] == {"dtype_change_from_int64": True, "dtype_change_to_float64": True,
                               "dtype_change_pair": "int64 to float64", "renamed_df": False}


def test_a_conversion_pandas_refuses_records_no_step():
    df = pd.DataFrame({"a": ["1", "x"], "b": ["2", "3"]})
    keeper = make_keeper(df)
    plugin = mtc.MultiTypeChange(frame_keeper=keeper)
    plugin.test_set_column_names(["a", "b"])
    plugin.test_set_target_dtype("int64")
    with pytest.raises(ZorvexError) as raised:
        plugin.execute()
    assert raised.value.args[0].startswith("Column <b>a</b> holds the value &#x27;x&#x27;, which is not a number.")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), df)


# ---------------------------------------------------------------- oracle over awkward frames

ORACLE_KEYS = ["string", "object", "category", "float64", "int64", "bool", "datetime64[ns]", "uint8"]


@pytest.mark.parametrize("key", ORACLE_KEYS)
@pytest.mark.parametrize("suffix", ["", " 'new\"\\"])
def test_exported_code_reproduces_the_keepers_frame(hostile_frame, key, suffix, exported_result):
    keeper = FrameKeeper(hostile_frame, {"df": hostile_frame}, df_name="df")
    columns = list(keeper.get_current_df().columns)
    for choice in [columns] + [[column] for column in columns]:
        plugin = mtc.MultiTypeChange(frame_keeper=keeper)
        plugin.test_set_column_names(choice)
        plugin.test_set_target_dtype(key)
        plugin.new_column_name_suffix_input.value = suffix
        steps = len(keeper.transformations)
        try:
            plugin.execute()
        except (ValueError, TypeError, OverflowError, ZorvexError):
            # pandas or the form refuses this conversion: no step was recorded
            assert len(keeper.transformations) == steps
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
