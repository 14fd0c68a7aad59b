"""SwapValueTransformation: replace one exact value by another in one column or in the whole frame."""

import ast
import importlib

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD, Notification, string_to_code
from zorvex.transformations import MENU
from zorvex.transformations import swap_value_transformation as module
from zorvex.transformations.form_parts import SingleColumnSelector, ValueSelector
from zorvex.transformations.swap_value_transformation import (
    REPLACE_IN_ALL_COLUMNS_STRING,
    SwapValueTransformation,
)

from step_helpers import choose, run_strictly

pytestmark = pytest.mark.usefixtures("sync")

F = DF_OLD
ALL = REPLACE_IN_ALL_COLUMNS_STRING
HINT = (
    "<b>Cannot do what you want?</b><br>\n"
    + " " * 32 + "<ul>\n"
    + " " * 36 + "<li>If you want to <b>replace substrings</b>, please use 'String manipulations'.</li>\n"
    + " " * 36 + "<li>If you want to <b>change values based on a condition</b>, please use 'Set/Update values'.</li>\n"
    + " " * 32 + "</ul>"
)


@pytest.fixture
def frame():
    return pd.DataFrame({
        "n": [0, 1, 0],
        "city": ["NYC", "LA", None],
        "grade": pd.Categorical(["a", "b", None], categories=["a", "b"]),
    })


@pytest.fixture
def step(keeper):
    return SwapValueTransformation(frame_keeper=keeper)


def test_module_and_the_menu():
    assert REPLACE_IN_ALL_COLUMNS_STRING == "ZORV_REPLACE_IN_ALL_COLUMNS"
    assert SwapValueTransformation.__doc__ == "Substitute *exact* cell values in one or all columns."
    assert module.ValueSelector is ValueSelector and module.SingleColumnSelector is SingleColumnSelector
    assert module.string_to_code is string_to_code and module.DF_OLD == DF_OLD
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.swap_value_transformation"]
    assert entry[0] == "Replace exact values"
    assert getattr(importlib.import_module(entry[1]), entry[2]) is SwapValueTransformation


def test_a_new_form(step, keeper):
    assert_frame_equal(step.df, keeper.get_current_df())
    dropdown = step.column_dropdown
    assert isinstance(dropdown, SingleColumnSelector)
    assert dropdown.options == [("[All columns]", ALL), ("n", "n"), ("city", "city"), ("grade", "grade")]
    assert (dropdown.placeholder, dropdown.width, dropdown.set_soft_value, dropdown.focus_after_init) == (
        "Choose column(s)", "md", True, True)
    assert step.column == ALL and step._replacing_in_all_columns() is True
    for selector, box in ((step.find_value, step.find_value_box), (step.replace_value, step.replace_value_box)):
        assert box.children == (selector,) and selector.series is None and selector.transformation is step
        assert selector.type_dropdown.options == ["string value", "non-string value", "missing value"]
        assert selector.value_input.value == "" and not selector.value_input._input.focus_after_init
    assert step.get_code() == F + " = " + F + ".replace('', '')"
    assert step.get_code_suffix() == ".replace('', '')"
    assert step.get_column_description() == "all columns"
    assert step.get_description() == "<b>Replace</b>  with  in all columns"


def test_the_form_fills_its_outlet(step, outlet):
    step.add_to(outlet)
    assert outlet.title == "Replace exact values"
    box = outlet.content
    assert type(box) is widgets.VBox and len(box.children) == 10
    in_, dropdown, find, find_box, replace, replace_box, br1, button, br2, hint = box.children
    assert [w.value for w in (in_, find, replace, br1, br2)] == [
        "<h4>In</h4>", "<h4>Find the exact value</h4>", "<h4>And replace with</h4>", "<br>", "<br>"]
    assert (dropdown, find_box, replace_box, button) == (
        step.column_dropdown, step.find_value_box, step.replace_value_box, step.execute_button)
    assert isinstance(hint, Notification) and hint.message == HINT and hint.type == "info"
    step.render()
    assert outlet.content.children[1] is dropdown and outlet.content.children[9] is not hint


@pytest.mark.parametrize("column, find, replace, code, description, expected", [
    (ALL, ("non-string value", "0"), ("missing value", None), F + " = " + F + ".replace(0, np.nan)",
     "<b>Replace</b> 0 with missing value in all columns", {"n": [np.nan, 1.0, np.nan]}),
    ("city", ("string value", "NYC"), ("string value", "New York"),
     F + "['city'] = " + F + "['city'].replace('NYC', 'New York')",
     "<b>Replace</b> NYC with New York in 'city'", {"city": ["New York", "LA", None]}),
    ("n", ("string value", "0"), ("non-string value", "5"), F + "['n'] = " + F + "['n'].replace('0', 5)",
     "<b>Replace</b> 0 with 5 in 'n'", {}),
    ("n", ("non-string value", "0"), ("non-string value", "5"), F + "['n'] = " + F + "['n'].replace(0, 5)",
     "<b>Replace</b> 0 with 5 in 'n'", {"n": [5, 1, 5]}),
    ("city", ("missing value", None), ("string value", "?"), F + "['city'] = " + F + "['city'].replace(np.nan, '?')",
     "<b>Replace</b> missing value with ? in 'city'", {"city": ["NYC", "LA", "?"]}),
])
def test_replacing(make_keeper, frame, column, find, replace, code, description, expected, exported_result):
    keeper = make_keeper(frame)
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = column
    choose(step.find_value, *find)
    choose(step.replace_value, *replace)
    assert step.get_code() == code
    assert step.get_description() == description
    run_strictly(step)
    result = frame.copy()
    for name, values in expected.items():
        result[name] = values
    assert_frame_equal(keeper.get_current_df(), result)
    assert_frame_equal(exported_result(keeper), result)
    assert keeper.get_current_df_name() == "df"


def test_a_categorical_column(step, keeper, frame, exported_result):
    """A category is replaced by matching the values (a literal for a text category): pandas' replace
    would drop the category from the column's type, which pandas 2.2 warns it will stop doing."""
    step.column_dropdown.value = "grade"
    for selector in (step.find_value, step.replace_value):
        assert selector.type_dropdown.options == ["value", "missing value"]
        assert selector.value_input.options == [("a", "a"), ("b", "b")]
        assert selector.value_input.value == "a"
    choose(step.replace_value, "missing value")
    assert step.get_code() == F + "['grade'] = " + F + "['grade'].mask(" + F + "['grade'] == 'a', np.nan)"
    assert step.get_code_suffix() == ".mask(" + F + "['grade'] == 'a', np.nan)"
    assert step.get_description() == "<b>Replace</b> a with missing value in 'grade'"
    run_strictly(step)
    assert keeper.get_current_df()["grade"].isna().tolist() == [True, False, True]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_missing_values_of_a_categorical_column_are_replaced(step, keeper, exported_result):
    """pandas' replace never matches a missing value in a categorical column; the form fills them."""
    step.column_dropdown.value = "grade"
    choose(step.find_value, "missing value")
    step.replace_value.value_input.value = "b"
    assert step.get_code() == F + "['grade'] = " + F + "['grade'].mask(" + F + "['grade'].isna(), 'b')"
    assert step.get_description() == "<b>Replace</b> missing value with b in 'grade'"
    run_strictly(step)
    assert keeper.get_current_df()["grade"].tolist() == ["a", "b", "b"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


G = F + "['grade'] = " + F + "['grade']"


@pytest.mark.parametrize("replacement, first_line, grade, categories", [
    (("string value", "z"), G + ".cat.rename_categories({'a': 'z'})", ["z", "b", None], ["z", "b"]),
    (("string value", "b"), G + ".mask(" + F + "['grade'] == 'a', 'b').cat.remove_categories('a')",
     ["b", "b", None], ["b"]),
    (("missing value", None), G + ".mask(" + F + "['grade'] == 'a', np.nan).cat.remove_categories('a')",
     [None, "b", None], ["b"]),
])
def test_replacing_a_category_in_all_columns_changes_it_without_a_warning(step, keeper, frame, replacement,
                                                                         first_line, grade, categories,
                                                                         exported_result):
    """pandas' replace on a categorical column warns it will stop changing categories: the
    categorical columns holding the text as a category get it changed on their own first."""
    choose(step.find_value, "string value", "a")
    choose(step.replace_value, *replacement)
    assert step.get_code() == first_line + "\n" + F + " = " + F + step.get_code_suffix()
    run_strictly(step)
    result = keeper.get_current_df()
    assert [None if pd.isna(value) else value for value in result["grade"]] == grade
    assert list(result["grade"].cat.categories) == categories
    assert_frame_equal(result.drop(columns="grade"), frame.drop(columns="grade"))
    assert_frame_equal(exported_result(keeper), result)


def test_a_text_no_category_holds_keeps_the_code_of_all_columns(step):
    choose(step.find_value, "string value", "NYC")
    assert step.get_code() == F + " = " + F + ".replace('NYC', '')"


def test_what_pandas_notes_about_a_typed_value_is_shown_in_the_form(make_keeper, exported_result):
    """A non-string value is code: whether it finds a category shows only when the step runs."""
    keeper = make_keeper(pd.DataFrame({"c": pd.Categorical([1, 2]), "n": [1, 3]}))
    step = SwapValueTransformation(frame_keeper=keeper)
    choose(step.find_value, "non-string value", "1")
    choose(step.replace_value, "non-string value", "5")
    run_strictly(step)
    assert keeper.get_current_df()["n"].tolist() == [5, 3]
    (note,) = step._zvx_transformation_insight_outlet.children[0].children
    assert note.message.startswith("pandas notes about this step: <i>The behavior of Series.replace")


@pytest.mark.parametrize("categories, find, replacement, code", [
    ([10, 20], 20, 10, "20, 10"),
    ([pd.Timestamp("2024-01-31"), pd.Timestamp("2024-02-29")], pd.Timestamp("2024-02-29"), None,
     "pd.Timestamp('2024-02-29T00:00:00'), np.nan"),
    ([pd.Interval(0, 1), pd.Interval(1, 2)], pd.Interval(0, 1), pd.Interval(1, 2),
     "pd.Interval(0, 1, closed='right'), pd.Interval(1, 2, closed='right')"),
])
def test_categories_that_are_not_text_enter_the_code_as_literals(make_keeper, categories, find, replacement,
                                                                 code, exported_result):
    frame = pd.DataFrame({"c": pd.Categorical(categories + [None], categories=categories)})
    keeper = make_keeper(frame)
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = "c"
    step.find_value.value_input.value = find
    if replacement is None:
        choose(step.replace_value, "missing value")
    else:
        step.replace_value.value_input.value = replacement
    assert step.get_code() == F + "['c'] = " + F + "['c'].mask(" + F + "['c'] == " + code + ")"
    assert str(find) in step.get_description()
    run_strictly(step)
    expected = frame["c"].mask(frame["c"] == find, np.nan if replacement is None else replacement)
    assert keeper.get_current_df()["c"].tolist() == expected.tolist()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_changing_the_column_gives_new_selectors(step):
    step.column_dropdown.value = "grade"
    categorical = step.find_value
    step.column_dropdown.value = ALL
    assert step.column == ALL and step.find_value is not categorical and step.find_value.series is None
    assert "value" not in step.find_value.type_dropdown.options
    choose(step.find_value, "string value", "typed")
    step.column_dropdown.value = "city"
    assert step.find_value.value_input.value == "" and step.find_value.series.name == "city"


def test_a_column_named_like_the_all_columns_value_is_only_that_column(make_keeper, exported_result):
    """The entry "[All columns]" is told apart from a column of that very name, so replacing in that
    column leaves the others as they are."""
    frame = pd.DataFrame({ALL: ["x", "y"], "other": ["x", "x"]})
    keeper = make_keeper(frame)
    step = SwapValueTransformation(frame_keeper=keeper)
    assert step._replacing_in_all_columns() is True
    step.column_dropdown.test_choose_position(1)  # the user picks the column
    assert step.column == ALL and step.column_dropdown.label == ALL
    assert step._replacing_in_all_columns() is False
    choose(step.find_value, "string value", "x")
    choose(step.replace_value, "string value", "z")
    assert step.get_column_description() == "'" + ALL + "'"
    assert step.get_code() == F + "['" + ALL + "'] = " + F + "['" + ALL + "'].replace('x', 'z')"
    step.execute()
    assert keeper.get_current_df()[ALL].tolist() == ["z", "y"]
    assert keeper.get_current_df()["other"].tolist() == ["x", "x"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_string_zero_and_number_zero(step):
    choose(step.find_value, "string value", "0")
    as_text = (step.get_code(), step.get_description())
    choose(step.find_value, "non-string value", "0")
    assert step.get_description() == as_text[1]
    assert step.get_code() != as_text[0]


def test_quoted_and_marked_up_names_and_values(make_keeper, exported_result):
    name = "it's <b>\"x\"</b>"
    keeper = make_keeper(pd.DataFrame({name: ["<i>", "b"]}))
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = name
    choose(step.find_value, "string value", "<i>")
    choose(step.replace_value, "string value", "it's")
    literal = string_to_code(name)
    assert step.get_code() == F + "[" + literal + "] = " + F + "[" + literal + "].replace('<i>', \"it's\")"
    assert step.get_description() == (
        "<b>Replace</b> &lt;i&gt; with it&#x27;s in 'it&#x27;s &lt;b&gt;&quot;x&quot;&lt;/b&gt;'")
    step.execute()
    assert keeper.get_current_df()[name].tolist() == ["it's", "b"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_enter_runs_and_a_value_that_matches_nothing_changes_nothing(step, keeper, frame):
    step.column_dropdown.value = "city"
    choose(step.find_value, "string value", "Paris")
    step.find_value.value_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert keeper.transformations == [step]
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("side", ["find_value", "replace_value"])
def test_an_empty_typed_value_is_refused(step, keeper, frame, side):
    """An empty typed replacement would leave the value out of replace(), which pandas reads as
    "fill with the previous value": the step refuses to run."""
    step.column_dropdown.value = "n"
    choose(step.find_value, "non-string value", "0")
    choose(step.replace_value, "non-string value", "5")
    choose(getattr(step, side), "non-string value", "")
    with pytest.raises(ZorvexError) as previewed:
        step.update_code_preview()
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == previewed.value.message  # one message, in the preview and the run
    assert error.value.message.startswith("No value is given.<br>Please type a number (e.g. 42, -3.5 or 1e6)")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("column, find, replacement, reason", [
    # replace() reads None as asking for a pattern, and failed
    (ALL, "None", "5", "None finds nothing here (to replace missing values, choose the value type 'missing value')"),
    ("n", "[0, None]", "5", "None finds nothing here"),
    ("n", "{0: 1}", "5", "a dict is no value to find"),
    ("n", "0", "[1, 2]", "several values can only replace as many values to find"),
    ("n", "0", "{1, 2}", "several values can only replace as many values to find"),
    ("n", "0", "{1: 2}", "a dict is no value to set"),
    ("n", "int(1, 2)", "5", "int() cannot make a value of it"),
    ("n", "0", "pd.Timestamp('x')", "pd.Timestamp() cannot make a value of it"),
    ("n", "0 # zero", "5", "it holds a comment"),
])
def test_values_replace_cannot_take_are_refused_before_anything_runs(keeper, frame, column, find, replacement,
                                                                     reason):
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = column
    choose(step.find_value, "non-string value", find)
    choose(step.replace_value, "non-string value", replacement)
    for attempt in (step.get_code, step.execute):
        with pytest.raises(ZorvexError) as error:
            attempt()
        assert reason in error.value.message
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("find, replacement, refused", [
    ("[0, 1]", "[10, 20]", False),
    ("{0, 1}", "5", False),
    ("[0, 1]", "None", False),
    ("[0, 1]", "[10]", True),
    ("[0, 1]", "{10, 20}", True),
])
def test_several_values_are_replaced_by_one_or_as_many_in_order(keeper, frame, exported_result, find, replacement,
                                                                 refused):
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = "n"
    choose(step.find_value, "non-string value", find)
    choose(step.replace_value, "non-string value", replacement)
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert error.value.message.startswith(f"The values <b>{replacement}</b> cannot replace the values "
                                              f"<b>{find}</b>: they are not as many, in the same order.")
        assert keeper.transformations == []
        return
    run_strictly(step)
    expected = frame.copy()
    expected["n"] = frame["n"].replace(eval(find), eval(replacement))
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


@pytest.mark.parametrize("column", ["n", ALL])
def test_each_check_and_each_code_reads_a_typed_value_once(keeper, monkeypatch, column):
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = column
    choose(step.find_value, "non-string value", "[0, 1]")
    choose(step.replace_value, "non-string value", "[10, 20]")
    read = []
    parse = ast.parse
    monkeypatch.setattr(ast, "parse", lambda text, *args, **kwargs: read.append(text) or parse(text, *args, **kwargs))
    assert step.is_valid_transformation()
    assert read == ["[0, 1]", "[10, 20]"]
    assert step.get_code().endswith(".replace([0, 1], [10, 20])")
    assert read == ["[0, 1]", "[10, 20]"] * 2


@pytest.mark.parametrize("column, find, replacement, refused", [
    # pandas: "AssertionError: Something has gone wrong, please report a bug" where the value to find occurs
    ("n", "1", str(2**63), str(2**63)),
    ("small", "1", str(2**64 - 1), str(2**64 - 1)),
    ("n", "[0, 1.0]", f"[5, {2**63 + 1}]", str(2**63 + 1)),
    ("n", "{0, 1}", str(2**63), str(2**63)),
    (ALL, "True", str(2**63), str(2**63)),
    # numbers that fit, columns that can hold them, values to find that are no numbers
    ("n", "1", str(2**63 - 1), None),
    ("n", "[0, 1]", f"[{2**63 - 1}, 5]", None),
    ("big", "1", str(2**63), None),
    ("x", "1", str(2**63), None),
    ("n", "'1'", str(2**63), None),
])
def test_a_whole_number_beyond_64_bits_with_a_sign_is_refused_for_such_columns(make_keeper, exported_result, column,
                                                                               find, replacement, refused):
    frame = pd.DataFrame({"n": [0, 1, 2], "small": np.array([0, 1, 2], dtype="int32"),
                          "big": np.array([0, 1, 2], dtype="uint64"), "x": [0.5, 1.0, 2.0]})
    keeper = make_keeper(frame)
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = column
    choose(step.find_value, "non-string value", find)
    choose(step.replace_value, "non-string value", replacement)
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        label = "n" if column == ALL else column
        assert error.value.message == (
            f"The whole number <b>{refused}</b> is too large for the column <b>{label}</b> of whole numbers, which "
            "holds at most 9223372036854775807 (64 bits with a sign).<br>Please use a smaller number, or change the "
            "column's type to 'Float' or 'String/Text' first, e.g. with 'Change data type'.")
        assert keeper.transformations == []
        assert_frame_equal(keeper.get_current_df(), frame)
        return
    run_strictly(step)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("side", ["find_value", "replace_value"])
@pytest.mark.parametrize("typed", ["1,5", "a * 2"])
def test_a_typed_value_that_is_no_plain_value_is_refused_in_its_own_words(step, keeper, frame, side, typed):
    """The refusal came out of the step's run as RuntimeError: "Unable to convert call argument"
    (the warnings guard of the run handed the refusal's missing traceback to Python)."""
    step.column_dropdown.value = "n"
    choose(step.find_value, "non-string value", "0")
    choose(step.replace_value, "non-string value", "5")
    choose(getattr(step, side), "non-string value", typed)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message.startswith(f"The value <b>{typed}</b> cannot be used: ")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_a_column_keyword_selects_nothing(keeper):
    step = SwapValueTransformation(frame_keeper=keeper, column="city")
    assert step.column == ALL and step.kwargs.get("column") == "city"


def _first_value(series):
    present = series.dropna()
    return None if present.empty else present.iloc[0]


@pytest.mark.parametrize("where", ["all columns", "first column", "last column"])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, where):
    keeper = make_keeper(hostile_frame)
    step = SwapValueTransformation(frame_keeper=keeper)
    columns = list(step.df.columns)
    if where == "all columns":
        choose(step.find_value, "non-string value", "1")
        choose(step.replace_value, "missing value")
    elif where == "first column":
        step.column_dropdown.value = columns[0]
        choose(step.find_value, "missing value")
        if step.replace_value.type_dropdown.value != "value":
            choose(step.replace_value, "non-string value", "0")
    else:
        step.column_dropdown.value = columns[-1]
        series = step.df[columns[-1]]
        value = _first_value(series)
        if step.find_value.type_dropdown.value == "value":
            choose(step.replace_value, "missing value")
        elif value is not None:
            # a value typed as code: its literal, whatever its type
            choose(step.find_value, "non-string value", string_to_code(value))
            choose(step.replace_value, "string value", "new 'v'\n")
    run_strictly(step)
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
