"""ExpressionColumn: a column from a formula in which columns are written by their bare names; and
the rewrite of those names into column references."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD, Notification
from zorvex.transformations import expression_column as module
from zorvex.transformations.expression_column import (
    ExpressionColumn,
    _first_replacement_step,
    _replace_column_names,
    _replace_token_that_is_not_prefixed_with_quotation,
    _second_replacement_step,
)
from zorvex.widgets import Text, ZvxAutocompleteTextV1

pytestmark = pytest.mark.usefixtures("sync")


def ref(name):
    return DF_OLD + "[" + repr(name) + "]"


# ------------------------------------------------------------------ the rewrite


@pytest.mark.parametrize("names, formula, expected", [
    # the worked examples
    (["price", "price_eur", "qty"], "price_eur * qty + price",
     ref("price_eur") + " * " + ref("qty") + " + " + ref("price")),
    (["a"], "a + 'a' + \"a\" + 'the a'", ref("a") + " + 'a' + \"a\" + 'the a'"),
    (["a"], "'a'", "'a'"),
    # a name is rewritten only where it stands as a name: text inside string literals and comments,
    # longer names, numbers and attributes stay as typed
    (["a", "name"], "name + ' is a fruit'", ref("name") + " + ' is a fruit'"),
    (["a"], '"banana"', '"banana"'),
    (["a"], "f'{a}' + r\"a\" + '''it's a''' + 'it\\'s a' # a",
     "f'{a}' + r\"a\" + '''it's a''' + 'it\\'s a' # a"),
    (["rate"], "separate + rate", "separate + " + ref("rate")),
    (["s", "upper"], "s.str.upper() + upper", ref("s") + ".str.upper() + " + ref("upper")),
    (["5", "e5"], "1.5 + 1e5 + 5", "1.5 + 1e5 + " + ref("5")),
    (["a b", "b c"], "a b c", ref("a b") + " c"),
    (["b c", "a b"], "a b c", ref("a b") + " c"),
    # edge cases
    (["a"], "a\n+ a\na", ref("a") + "\n+ " + ref("a") + "\n" + ref("a")),
    (["Price"], "price * 2", "price * 2"),
    (["x", "y"], "1 + 2", "1 + 2"),
    (["a"], "aa", "aa"),
    (["price (usd)", "a+b"], "price (usd) * a+b", ref("price (usd)") + " * " + ref("a+b")),
    (["a.*", "\\1"], "a.* + \\1", ref("a.*") + " + " + ref("\\1")),
    (["", "a"], "a + 1", ref("a") + " + 1"),
    # names as Python reads them (NFKC): fullwidth letters and ligatures name the same column
    (["name"], 'ｎａｍｅ + "!"', ref("name") + ' + "!"'),
    (["ﬁle", "x"], "file + x.ｎａｍｅ + 'ｘ'", ref("ﬁle") + " + " + ref("x") + ".ｎａｍｅ + 'ｘ'"),
    (["name", "ｎａｍｅ"], "ｎａｍｅ + name + ｎａｍe", ref("ｎａｍｅ") + " + " + ref("name") + " + " + ref("name")),
])
def test_the_rewrite(names, formula, expected):
    assert _replace_column_names(formula, names) == expected


def test_names_are_sorted_in_place_longest_first_keeping_frame_order():
    names = ["bc", "a", "price", "ab", "qty"]
    same = names
    _replace_column_names("a", names)
    assert names is same and names == ["price", "qty", "bc", "ab", "a"]
    _replace_column_names("a", names)
    assert names == ["price", "qty", "bc", "ab", "a"]


def test_eleven_names_and_more_each_get_their_own_column():
    names = ["c" + chr(ord("a") + i) for i in range(12)]
    formula = " + ".join(names)
    replaced, translation = _first_replacement_step(formula, list(names))
    assert len(translation) == 12 and len(set(translation)) == 12
    assert list(translation.values()) == [ref(name) for name in names]
    assert _second_replacement_step(replaced, translation) == " + ".join(ref(n) for n in names)


def test_the_first_step_numbers_only_the_names_found():
    replaced, translation = _first_replacement_step("x + y", ["x", "z", "y"])
    assert list(translation.values()) == [ref("x"), ref("y")]
    first, second = translation
    assert replaced == first + " + " + second
    assert _first_replacement_step("1 + 2", ["x"]) == ("1 + 2", {})
    # a name found only directly after a quote takes a number, which then stands nowhere
    replaced, translation = _first_replacement_step("'a'", ["a"])
    assert replaced == "'a'" and list(translation.values()) == [ref("a")]


@pytest.mark.parametrize("names, formula, expected", [
    # names made of the characters of a placeholder written as plain text would break every
    # formula with more than one name
    (["X", "A", "0", "_"], "X + A + 0 + _", [ref("X"), " + ", ref("A"), " + ", ref("0"), " + ", ref("_")]),
    (["ZVX_PLACEHOLDER_0_", "a"], "ZVX_PLACEHOLDER_0_ + a", [ref("ZVX_PLACEHOLDER_0_"), " + ", ref("a")]),
    (["b", "a", DF_OLD], "a + b + " + DF_OLD, [ref("a"), " + ", ref("b"), " + ", ref(DF_OLD)]),
    # names and formulas holding the private-use characters that placeholders are first made of
    (["\ue000", "\ue001x", "y"], "\ue000 + \ue001x + y + '\ue002'",
     [ref("\ue000"), " + ", ref("\ue001x"), " + ", ref("y"), " + '\ue002'"]),
    # names whose references hold escapes and quotes
    (["n\nx", "\\", "u", "e000", "'"], "n\nx + \\ + u + e000",
     [ref("n\nx"), " + ", ref("\\"), " + ", ref("u"), " + ", ref("e000")]),
])
def test_placeholders_survive_any_column_name(names, formula, expected):
    assert _replace_column_names(formula, list(names)) == "".join(expected)


def test_the_token_rewrite():
    rewrite = _replace_token_that_is_not_prefixed_with_quotation
    assert rewrite("aa", "a", "R") == "Ra"
    assert rewrite("a 'a \"a a", "a", "R") == "R 'a \"a R"
    assert rewrite("x.*y(", ".*", "\\1") == "x\\1y("
    assert rewrite("s\udc80t", "\udc80", "\ud800") == "s\ud800t"
    assert rewrite("abc", "", "R") == "abc"  # an empty token ends at once and changes nothing


def test_the_second_step_replaces_in_insertion_order():
    assert _second_replacement_step("P1 P10", {"P10": "ten", "P1": "one"}) == "one ten"
    assert _second_replacement_step("P1 P10", {"P1": "one", "P10": "ten"}) == "one one0"


def test_lone_surrogates_and_non_text_names():
    assert _replace_column_names("s\udc80 * 2", ["s\udc80"]) == ref("s\udc80") + " * 2"
    assert _replace_column_names("7 + x", [7, "x"]) == DF_OLD + "[7] + " + ref("x")
    with pytest.raises(TypeError):
        _replace_column_names("a", ("a",))


# ------------------------------------------------------------------ the form


@pytest.fixture
def frame():
    return pd.DataFrame({"price": [1.0, 2.0, np.nan], "qty": [3, 4, 5], "price_eur": [1.1, 2.2, 3.3]})


@pytest.fixture
def step(keeper):
    return ExpressionColumn(frame_keeper=keeper)


HELP_TEXT = (
    "\n"
    "    <p>Write any valid python code (including lambdas). You can call columns directly by their name.</p><br>\n"
    "    <p><b>Example</b></p>\n"
    "    <ul>\n"
    "        <li><code>(num_col_1 + num_col_2) / (num_col_3 ** 2)</code></li>\n"
    "        <li><code>bool_col_1 & ~bool_col_2 | bool_col_3</code></li>\n"
    "        <li><code>str_col.apply(lambda x: x[:2])</code></li>\n"
    '        <li><code>str_col_1 + "_" + str_col_2</code></li>\n'
    "    </ul>\n"
)


def test_the_form(step, form_of):
    assert ExpressionColumn.__doc__ == "Create a new column from a formula e.g. math expression."
    name = step.new_column_input
    assert isinstance(name, Text) and name.value == "" and name.description == "New column name"
    assert name._input.focus_after_init is True
    assert {"zorvex-width-lg", "zorvex-new-column-name", "zorvex-input"} <= set(name._input._dom_classes)
    assert step.column_names == ["price", "qty", "price_eur"]
    assert isinstance(step.formula_input, ZvxAutocompleteTextV1)
    assert step.formula_input.column_names is step.column_names
    assert step.parsed_formula == ""

    form = form_of(step)
    assert form.title == "Create new column from formula"
    assert len(form) == 6
    assert form[0] is name and form[3] is step.formula_input
    assert "zorvex-vspace-sm" in form[1]._dom_classes and "zorvex-vspace-lg" in form[4]._dom_classes
    assert isinstance(form[2], widgets.HTML) and form[2].value == "Column formula"
    assert isinstance(form[5], Notification) and form[5].value == HELP_TEXT and form[5].type == "info"
    assert form_of(step)[0] is name  # the same widgets on a second rendering


def test_the_worked_example(step, keeper, frame, exported_result):
    step.new_column_input.value = "total"
    step.formula_input.value = "price_eur * qty"
    step.execute()
    assert step.parsed_formula == ref("price_eur") + " * " + ref("qty")
    assert step.get_code() == ref("total") + " = " + ref("price_eur") + " * " + ref("qty")
    assert step.result["description"] == "<b>Create new column</b> total from formula 'price_eur * qty'"
    assert step.column_names == ["price_eur", "price", "qty"]
    expected = frame.assign(total=frame["price_eur"] * frame["qty"])
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)
    assert keeper.get_current_df_name() == "df"


def test_the_code_before_the_first_run_and_after_an_edit(step):
    step.new_column_input.value = "total"
    assert step.get_code() == ref("total") + " = "
    step.formula_input.value = "qty * 2"
    assert step.get_code() == ref("total") + " = "  # the code does not parse again
    step.execute()
    step.formula_input.value = "qty * 3"
    assert step.get_code() == ref("total") + " = " + ref("qty") + " * 2"


@pytest.mark.parametrize("name, formula, message", [
    ("", "", "The name for the new column is empty.<br>Please enter a 'New column name'"),
    ("", "qty", "The name for the new column is empty.<br>Please enter a 'New column name'"),
    ("total", "", "The formula is empty.<br>Please enter a 'Column formula'"),
])
def test_empty_inputs_are_refused(step, keeper, name, formula, message):
    step.new_column_input.value = name
    step.formula_input.value = formula
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message
    assert keeper.transformations == []


def test_blank_inputs_pass_the_check(step):
    step.new_column_input.value = " "
    step.formula_input.value = " "
    step._parse_formula()
    assert step.is_valid_transformation() is True


@pytest.mark.parametrize("name, formula, column", [
    ("price", "qty * 10", [30, 40, 50]),  # an existing column is written anew
    ("one", "1", [1, 1, 1]),              # a formula without column names stays as typed
    ("ratio", "np.round(price_eur / qty, 1) + extra", [1.4, 1.6, 1.7]),  # the user's names, np
])
def test_runs(keeper, name, formula, column):
    keeper.symbols["extra"] = 1
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = name
    step.formula_input.value = formula
    step.execute()
    result = keeper.get_current_df()
    assert result[name].tolist() == pytest.approx(column)
    if name == "one":
        assert step.get_code() == ref("one") + " = 1"
    # the oracle, with the user's variable in the namespace
    namespace = {"extra": 1, "df": keeper._original_df.copy()}
    exec(keeper.get_exported_code(with_setup_code=False), namespace)
    assert_frame_equal(namespace["df"], result)


@pytest.mark.parametrize("formula, column", [
    ('"banana"', ["banana", "banana"]),
    ("name + ' is a fruit'", ["apple is a fruit", "pear is a fruit"]),
    ("name.str.upper() + '#' + str(len('a'))  # a note on a", ["APPLE#1", "PEAR#1"]),
])
def test_text_inside_string_literals_stays_as_typed(make_keeper, exported_result, formula, column):
    keeper = make_keeper(pd.DataFrame({"a": [1, 2], "name": ["apple", "pear"], "upper": [0, 0]}))
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = "text"
    step.formula_input.value = formula
    step.execute()
    result = keeper.get_current_df()
    assert result["text"].tolist() == column
    assert_frame_equal(exported_result(keeper), result)


FSTRING_MESSAGE = (
    "The formula names the column '{}' inside an f-string, which makes one text for all rows, not one per "
    "row.<br>Please join the texts of each row with +, for example <code>first_name + \" \" + last_name</code>, "
    "and turn numbers into text with <code>.astype(str)</code>")


@pytest.mark.parametrize("formula, column", [
    ('f"{name}!"', "name"),
    ("f'{1:>{name}}' + name", "name"),
    ('F"""{name.upper() + "x"}""" + "qty"', "name"),
    ("f'{x<y}'", "x&lt;y"),                              # any label, written escaped
    ('f"{ｎａｍｅ}!"', "name"),                            # as Python reads the name (NFKC)
    ("f'{1:>{ｑｔｙ}}'", "qty"),
])
def test_a_column_in_an_f_string_is_refused(make_keeper, formula, column):
    # the notebook has variables of the columns' names: an f-string would show them in every row
    keeper = make_keeper(pd.DataFrame({"name": ["apple", "pear"], "qty": [1, 2], "x<y": [True, False]}))
    keeper.symbols.update(name="VARIABLE", qty=10, x=1, y=2)
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = "text"
    step.formula_input.value = formula
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == FSTRING_MESSAGE.format(column)
    assert keeper.transformations == []


@pytest.mark.parametrize("formula, column", [
    ("name + '!'", ["apple!", "pear!"]),                  # the way to join texts per row
    ("f'{suffix}' + name", ["-apple", "-pear"]),         # an f-string of a notebook variable
    ("name + f'{{name}} {suffix!r:>5}'", ["apple{name}   '-'", "pear{name}   '-'"]),
])
def test_f_strings_without_columns_run(make_keeper, exported_result, formula, column):
    keeper = make_keeper(pd.DataFrame({"name": ["apple", "pear"]}))
    keeper.symbols["suffix"] = "-"
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = "text"
    step.formula_input.value = formula
    step.execute()
    assert keeper.get_current_df()["text"].tolist() == column


@pytest.mark.parametrize("columns, formula, expected", [
    ({"name": ["apple", "pear"]}, 'ｎａｍｅ + "!"', ["apple!", "pear!"]),
    ({"name": ["apple", "pear"]}, "ｎａｍe.str.upper()", ["APPLE", "PEAR"]),
    ({"ﬁle": ["a.csv", "b.csv"]}, "file.str.len() + ﬁle.str.len()", [10, 10]),
    ({"name": ["apple", "pear"], "ｎａｍｅ": ["x", "y"]}, "ｎａｍｅ + name", ["xapple", "ypear"]),
])
def test_a_name_in_another_unicode_form_is_the_column_not_a_notebook_variable(make_keeper, exported_result,
                                                                              columns, formula, expected):
    """Python reads ｎａｍｅ as name: the formula took the notebook's variable name instead of the column."""
    keeper = make_keeper(pd.DataFrame(columns))
    keeper.symbols.update(name=pd.Series(["VARIABLE", "VARIABLE"]), file=pd.Series(["VAR", "VAR"]))
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = "new"
    step.formula_input.value = formula
    step.execute()
    result = keeper.get_current_df()
    assert result["new"].tolist() == expected
    assert_frame_equal(exported_result(keeper), result)  # run without the notebook's variables


def test_names_enter_the_code_as_literals(make_keeper, exported_result):
    # a name with quotes, a backslash and a line break neither breaks the code nor names another
    # column; columns called like the characters of the placeholders do not corrupt the rewrite
    frame = pd.DataFrame({"X": [1, 2], "A": [3, 4], "0": [5, 6], "_": [7, 8], "it's \"q\"": [1, 1]})
    keeper = make_keeper(frame)
    step = ExpressionColumn(frame_keeper=keeper)
    name = 'new "col" \\ it\'s\nx'
    step.new_column_input.value = name
    step.formula_input.value = 'X * A + 0 - _ + it\'s "q"'
    step.execute()
    result = keeper.get_current_df()
    assert list(result.columns) == ["X", "A", "0", "_", "it's \"q\"", name]
    assert result[name].tolist() == [1 * 3 + 5 - 7 + 1, 2 * 4 + 6 - 8 + 1]
    assert_frame_equal(exported_result(keeper), result)


def test_the_description_is_escaped(step):
    step.new_column_input.value = "<b>x</b>"
    step.formula_input.value = "qty < 4"
    step.execute()
    assert step.result["description"] == (
        "<b>Create new column</b> &lt;b&gt;x&lt;/b&gt; from formula 'qty &lt; 4'")


def test_every_trigger_parses_the_current_formula(step, keeper, monkeypatch):
    step.new_column_input.value = "n"
    step.formula_input.value = "qty + 1"
    step.execute_button.click()
    assert keeper.get_current_df()["n"].tolist() == [4, 5, 6]
    step.formula_input.value = "qty + 2"
    step.new_column_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert keeper.get_current_df()["n"].tolist() == [5, 6, 7]
    step.formula_input.value = "qty + 3"
    step.formula_input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert keeper.get_current_df()["n"].tolist() == [6, 7, 8]
    assert keeper.transformations == [step]


def test_the_parse_runs_before_the_asynchronous_run(step, monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    seen = []
    step._execute_asynchronously_and_with_error_catching = lambda: seen.append(step.parsed_formula)
    step.new_column_input.value = "n"
    step.formula_input.value = "qty"
    step.execute()
    assert seen == [ref("qty")]
    step._parse_formula(1, 2)  # positional arguments are ignored


def test_module_names():
    for name in ("Transformation", "DF_OLD", "string_to_code", "ZorvexError", "notification", "VSpace",
                 "Text", "ZvxAutocompleteTextV1", "widgets"):
        assert hasattr(module, name)
    assert module.widgets is widgets


def test_the_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    step = ExpressionColumn(frame_keeper=keeper)
    first = str(step.get_df().columns[0])
    step.new_column_input.value = "same \"as\" 'first'\n"
    step.formula_input.value = first + " == " + first
    step.execute()
    result = keeper.get_current_df()
    assert result.columns[-1] == "same \"as\" 'first'\n"
    assert_frame_equal(exported_result(keeper), result)


def test_lone_surrogates_end_to_end(make_keeper, exported_result):
    keeper = make_keeper(pd.DataFrame({"s\udc80": [1, 2]}))
    step = ExpressionColumn(frame_keeper=keeper)
    step.new_column_input.value = "n\ud800"
    step.formula_input.value = "s\udc80 * 2"
    step.execute()
    result = keeper.get_current_df()
    assert list(result.columns) == ["s\udc80", "n\ud800"] and result["n\ud800"].tolist() == [2, 4]
    assert step.result["description"] == "<b>Create new column</b> n\ud800 from formula 's\udc80 * 2'"
    assert_frame_equal(exported_result(keeper), result)
