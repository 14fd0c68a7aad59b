"""The text column plugins: the kind guard, the six one-call conversions, split, find and replace,
and extract by position."""

import html
import re

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import Transformation, utils
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, Notification
from zorvex.plugins import Multiselect, Singleselect, Text, TransformationPlugin
from zorvex.transformation_plugins import text_transformations as module
from zorvex.transformation_plugins.text_transformations import (
    Capitalize,
    ExtractText,
    FindAndReplaceText,
    LengthOfString,
    RemoveLeadingAndTrailingWhitespaces,
    SplitString,
    StringTransformation,
    ToLowercase,
    ToTitle,
    ToUppercase,
    get_simple_string_transformation_code,
)

pytestmark = pytest.mark.usefixtures("sync")

NO_TEXT_MESSAGE = "<b>Error:</b> Currently, the dataframe contains no columns with data type string."

PLUGINS = [SplitString, ToLowercase, ToUppercase, ToTitle, Capitalize, RemoveLeadingAndTrailingWhitespaces,
           LengthOfString, FindAndReplaceText, ExtractText]
SIMPLE = [ToLowercase, ToUppercase, ToTitle, Capitalize, RemoveLeadingAndTrailingWhitespaces, LengthOfString]


@pytest.fixture
def frame():
    return pd.DataFrame({
        "city": [" Berlin ", "new york", None],
        "code": pd.array(["a-b-c", "d", None], dtype="string"),
        "n": [1, 2, 3],
    })


def width_of(text):
    """The width name of a text input, from its CSS class (None without one)."""
    names = [c[len("zorvex-width-"):] for c in text._input._dom_classes if c.startswith("zorvex-width-")]
    return names[0] if names else None


def literal_value(code, start, end):
    """The value of the Python literal in ``code`` between the texts ``start`` and ``end``."""
    text = code[code.index(start) + len(start):code.rindex(end)]
    return eval(text, {"__builtins__": {}})


# ------------------------------------------------------------------ module and listing


def test_module_names():
    assert module.STRING_TRANSFORMATION_DESCRIPTION_PREFIX == "Change text"
    assert module.STRING_TRANSFORMATION_DESCRIPTION_SUFFIX == "(string transformation)"
    assert module.NEW_COLUMN_NAME_SUFFIX_INPUT_DESCRIPTION == "Suffix of new column name - empty for overwriting column(s)"
    assert module.NEW_COLUMN_NAME_SUFFIX_INPUT_PLACEHOLDER == "Suffix of new column name(s)"
    # the plugin adapters, not the internal widgets
    assert (module.Text, module.Singleselect, module.Multiselect) == (Text, Singleselect, Multiselect)
    assert module.Transformation is Transformation and module.widgets is widgets
    assert module.DF_OLD is DF_OLD and module.string_to_code is utils.string_to_code


@pytest.mark.parametrize("cls, name, phrase, doc", [
    (SplitString, "Split text column", ": split a column based on a delimiter ", None),
    (ToLowercase, "Convert to lowercase", ": convert text to lowercase ", None),
    (ToUppercase, "Convert to uppercase", ": convert text to uppercase ", None),
    (ToTitle, "Capitalize every word", ": put a capital letter at the beginning of each new word ", None),
    (Capitalize, "Capitalize", ": put a capital letter at the beginning of each cell ",
     "Put a capital letter at the beginning of each string in a cell."),
    (RemoveLeadingAndTrailingWhitespaces, "Remove leading and trailing whitespaces",
     ": remove leading and trailing whitespaces in text column ", None),
    (LengthOfString, "Count the characters in text",
     ": count the characters in text (including spaces and punctuation) ", None),
    (FindAndReplaceText, "Find and replace text in column", ": substitute (partial) text in a single column ",
     "Find and replace a substring in a column"),
    (ExtractText, "Extract text based on position", ": extract a text from a column based on position of text ",
     "Extract text based on position"),
])
def test_plugin_classes(cls, name, phrase, doc):
    assert cls.name == name
    assert cls.description == "Change text" + phrase + "(string transformation)"
    assert cls.__doc__ == doc
    assert cls.__bases__ == (StringTransformation, TransformationPlugin)
    assert cls.__mro__[1:4] == (StringTransformation, TransformationPlugin, Transformation)


def test_the_nine_plugins_are_listed_in_order_and_the_guard_is_not():
    listed = [cls for cls in TransformationPlugin.get_plugins() if cls.__module__ == module.__name__]
    assert listed == PLUGINS
    assert StringTransformation not in TransformationPlugin.get_plugins()
    assert StringTransformation.__bases__ == (Transformation,)


# ------------------------------------------------------------------ the kind guard


@pytest.mark.parametrize("columns", [
    {"n": [1, 2], "f": [0.5, None]},
    {"t": pd.to_datetime(["2024-01-01", None]), "b": [True, False]},
    {"c": pd.Categorical(["u", "v"]), "i": pd.array([1, None], dtype="Int64")},
    {},
])
@pytest.mark.parametrize("cls", PLUGINS)
def test_without_text_columns_the_form_is_an_error(make_keeper, outlet, cls, columns):
    step = cls(frame_keeper=make_keeper(pd.DataFrame(columns)))
    assert step.string_columns == [] and step.has_string_columns() is False
    for attribute in ("columns_input", "column_input", "new_column_name_suffix_input", "pattern_input"):
        assert not hasattr(step, attribute)
    step.render_in(outlet)
    assert outlet.title is None
    assert isinstance(outlet.content, Notification)  # the whole content: no Execute button
    assert (outlet.content.message, outlet.content.type) == (NO_TEXT_MESSAGE, "error")


def test_object_and_string_columns_count_as_text(make_keeper):
    frame = pd.DataFrame({
        "n": [1, 2], "numbers as objects": pd.Series([1, 2], dtype=object), "s": pd.array(["a", None], dtype="string"),
        "c": pd.Categorical(["a", "b"]), "mixed": [1, "x"], "b": [True, False],
    })
    step = ToLowercase(frame_keeper=make_keeper(frame))
    assert step.string_columns == ["numbers as objects", "s", "mixed"]
    assert step.columns_input.options == ["numbers as objects", "s", "mixed"]


def test_the_guard_decides_once_at_construction(keeper, outlet):
    calls = []

    class Probe(StringTransformation):
        def init_string_transformation(self):
            calls.append("init")

        def render_string_transformation(self):
            calls.append("render")

    step = Probe(frame_keeper=keeper, column="city")
    assert step.string_columns == ["city", "code"] and calls == ["init"]
    step.render_in(outlet)
    step.render()
    assert calls == ["init", "render", "render"]
    assert StringTransformation(frame_keeper=keeper).init_string_transformation() is None


def test_keyword_arguments_only(keeper):
    with pytest.raises(Exception, match="SplitString"):
        SplitString(keeper)


# ------------------------------------------------------------------ one-call conversions: code


class Stub:
    def __init__(self, columns, suffix):
        self.columns_input = Multiselect(options=["a", "b", "a_x", "it's \"q\"\\\n"], value=columns)
        self.new_column_name_suffix_input = Text(value=suffix)


@pytest.mark.parametrize("columns, suffix, expected", [
    (["b", "a"], "_lower", [("b_lower", "b"), ("a_lower", "a")]),
    (["a"], "", [("a", "a")]),                          # an empty suffix overwrites the column
    (["a"], "_x", [("a_x", "a")]),                      # ... and a suffix may name another column
    (["it's \"q\"\\\n"], " 'new'\\", [("it's \"q\"\\\n 'new'\\", "it's \"q\"\\\n")]),
    ([], "_lower", []),
])
def test_simple_code(columns, suffix, expected):
    code = get_simple_string_transformation_code(Stub(columns, suffix), "lower")
    lines = [DF_OLD + "[" + repr(new) + "] = " + DF_OLD + "[" + repr(old) + "].str.lower()" for new, old in expected]
    assert code == "\n".join(lines)
    assert not code.endswith("\n")


def test_simple_code_needs_the_two_inputs():
    with pytest.raises(AttributeError):
        get_simple_string_transformation_code(object(), "lower")
    with pytest.raises(TypeError):
        get_simple_string_transformation_code(Stub(["a"], ""))


# ------------------------------------------------------------------ one-call conversions: forms and runs


@pytest.mark.parametrize("cls, title, texts, description, method, suffix", [
    (ToLowercase, "To lower case", ["Convert", "to lowercase"], "Convert {} to <b>lowercase</b>", "lower", "_lower"),
    (ToUppercase, "To uppercase", ["Convert", "to uppercase"], "Convert {} to <b>uppercase</b>", "upper", "_upper"),
    (ToTitle, "Capitalize every word", ["Capitalize every word in"], "<b>Capitalize every word</b> in {}", "title",
     "_title"),
    (Capitalize, "Capitalize text", ["Capitalize text in"], "<b>Capitalize</b> text in {}", "capitalize",
     "_capitalize"),
    (RemoveLeadingAndTrailingWhitespaces, "Remove leading and trailing whitespaces",
     ["Remove leading and trailing whitespaces in"], "<b>Remove leading and trailing whitespaces</b> in {}", "strip",
     "_stripped"),
    (LengthOfString, "Count characters", ["Count the characters in"], "<b>Count characters</b> in {}", "len",
     "_length"),
])
def test_simple_plugins(keeper, frame, form_of, exported_result, cls, title, texts, description, method, suffix):
    step = cls(frame_keeper=keeper)
    columns_input, suffix_input = step.columns_input, step.new_column_name_suffix_input
    assert isinstance(columns_input, Multiselect) and isinstance(suffix_input, Text)
    assert columns_input.options == ["city", "code"] and columns_input.value == []
    assert (columns_input.placeholder, columns_input.focus_after_init, columns_input.width) == (
        "Choose column(s)", True, "lg")
    assert suffix_input.value == suffix and width_of(suffix_input) == "lg"
    assert suffix_input.description == "Suffix of new column name - empty for overwriting column(s)"
    assert suffix_input._input.placeholder == "Suffix of new column name(s)"

    form = form_of(step)
    assert form.title == title
    widgets_ = list(form)
    if cls is LengthOfString:
        notice = widgets_.pop(0)
        assert isinstance(notice, Notification)
        assert (notice.message, notice.type) == ("Spaces and punctuation will also be counted", "info")
    labels = [w for w in widgets_ if type(w) is widgets.HTML]
    assert [w.value for w in labels] == texts
    assert widgets_ == [labels[0], columns_input] + labels[1:] + [suffix_input]
    assert step.rename_column_group not in widgets_ and step.rename_df_group not in widgets_

    columns_input.value = ["code", "city"]
    names = utils.list_to_string(["code", "city"])
    assert step.get_description() == description.format(names)
    step.execute()
    expected = frame.copy()
    for column in ["code", "city"]:
        expected[column + suffix] = getattr(frame[column].str, method)()
    result = keeper.get_current_df()
    assert_frame_equal(result, expected)
    assert_frame_equal(exported_result(keeper), result)
    assert step.result["description"] == description.format(names)


def test_an_empty_suffix_converts_in_place(keeper, frame):
    step = RemoveLeadingAndTrailingWhitespaces(frame_keeper=keeper)
    step.test_set_remove_whitespaces_input(["city"])
    step.new_column_name_suffix_input.value = ""
    step.execute()
    assert list(keeper.get_current_df().columns) == ["city", "code", "n"]
    assert keeper.get_current_df()["city"].tolist()[:2] == ["Berlin", "new york"]


@pytest.mark.parametrize("columns, suffix, new_names", [
    (["name"], "_lower", ["name_lower_3"]),             # name_lower and name_lower_2 are taken
    (["name", "name_lower"], "_lower", ["name_lower_3", "name_lower_lower"]),
    (["name"], "_lower_2", ["name_lower_2_2"]),
    (["name"], "", ["name"]),                           # cleared on purpose: in place
])
def test_a_new_column_never_replaces_an_existing_one(make_keeper, exported_result, columns, suffix, new_names):
    frame = pd.DataFrame({"name": ["Ann", "BOB"], "name_lower": ["kept", "too"], "name_lower_2": ["x", "y"]})
    keeper = make_keeper(frame)
    step = ToLowercase(frame_keeper=keeper)
    step.test_set_to_lowercase_input(columns, suffix)
    step.execute()
    result = keeper.get_current_df()
    for column, new_name in zip(columns, new_names):
        assert result[new_name].tolist() == frame[column].str.lower().tolist()
    for column in ["name_lower", "name_lower_2"]:
        if column not in columns:
            assert result[column].tolist() == frame[column].tolist()
    assert_frame_equal(exported_result(keeper), result)


def test_length_counts_characters(keeper):
    step = LengthOfString(frame_keeper=keeper)
    step.columns_input.value = ["city"]
    step.execute()
    assert keeper.get_current_df()["city_length"].tolist()[:2] == [8, 8]


def test_no_column_chosen_leaves_the_frame_as_it_was(keeper, frame):
    step = ToUppercase(frame_keeper=keeper)
    assert step.get_code() == ""
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame)


def test_description_escapes_the_names(make_keeper):
    step = Capitalize(frame_keeper=make_keeper(pd.DataFrame({"<i>a</i>": ["x"], "b": ["y"]})))
    step.test_set_capitalize_input(["<i>a</i>", "b"])
    assert step.get_description() == "<b>Capitalize</b> text in " + utils.list_to_string(["<i>a</i>", "b"])
    assert "<i>" not in step.get_description()


@pytest.mark.parametrize("cls, hook", [
    (ToUppercase, "test_set_to_uppercase_input"),
    (ToTitle, "test_set_to_title_input"),
    (Capitalize, "test_set_capitalize_input"),
    (RemoveLeadingAndTrailingWhitespaces, "test_set_remove_whitespaces_input"),
])
def test_hooks_set_the_columns_only(keeper, cls, hook):
    step = cls(frame_keeper=keeper)
    step.new_column_name_suffix_input.value = "_mine"
    getattr(step, hook)(["code"])
    assert step.columns_input.value == ["code"] and step.new_column_name_suffix_input.value == "_mine"
    getattr(step, hook)(None)
    assert step.columns_input.value == []
    with pytest.raises(TypeError):
        getattr(step, hook)(["code"], "_x")
    with pytest.raises(TypeError):
        getattr(step, hook)("code")
    assert not hasattr(LengthOfString, "test_set_length_input")


def test_lowercase_hook_sets_the_suffix_back(keeper):
    step = ToLowercase(frame_keeper=keeper)
    step.new_column_name_suffix_input.value = "_mine"
    assert step.test_set_to_lowercase_input(["city"]) is None
    assert step.columns_input.value == ["city"] and step.new_column_name_suffix_input.value == "_lower"
    step.test_set_to_lowercase_input(["code", "city"], suffix="")
    assert step.columns_input.value == ["code", "city"] and step.new_column_name_suffix_input.value == ""
    for arguments in [(("city",),), (["city"], 5)]:
        with pytest.raises(TypeError):
            step.test_set_to_lowercase_input(*arguments)
    assert step.columns_input.value == ["code", "city"]  # refused before any value was set


@pytest.mark.parametrize("cls, text_input", [
    (ToLowercase, "new_column_name_suffix_input"),
    (LengthOfString, "new_column_name_suffix_input"),
    (SplitString, "pattern_input"),
    (SplitString, "max_number_of_splits"),
    (FindAndReplaceText, "find_input"),
    (FindAndReplaceText, "replace_input"),
    (ExtractText, "start_position"),
    (ExtractText, "stop_position"),
])
def test_enter_runs_the_step(keeper, cls, text_input):
    step = cls(frame_keeper=keeper)
    runs = []
    step.execute = lambda: runs.append(True)
    getattr(step, text_input)._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert runs == [True]


# ------------------------------------------------------------------ split


def split_code(column, separator_literal, splits=""):
    return (
        # the shared test namespace holds a variable named split_df: the parts take the next free name
        "split_df_2 = " + DF_OLD + "[" + column + "].str.split(" + separator_literal + splits + ", expand=True)\n"
        "split_df_2.columns = [" + column + " + f\"_{id_}\" for id_ in range(len(split_df_2.columns))]\n"
        + DF_OLD + " = pd.concat([" + DF_OLD + ", split_df_2], axis=1)"
    )


def test_split_form(keeper, form_of):
    step = SplitString(frame_keeper=keeper)
    assert (step.selected_column_name, step.selected_pattern, step.focus_after_init) == (None, "", True)
    column, pattern, regex, limit = (step.column_input, step.pattern_input, step.use_regular_expression,
                                     step.max_number_of_splits)
    assert isinstance(column, Singleselect) and column.options == ["city", "code"] and column.value is None
    assert (column.placeholder, column.focus_after_init, column.width) == ("Choose column", True, "lg")
    assert isinstance(pattern, Text) and pattern.value == "" and width_of(pattern) == "lg"
    assert pattern.description == "Separator" and pattern._input.placeholder == ""
    assert isinstance(regex, widgets.Checkbox) and regex.value is False
    assert regex.description == "Use regular expression in Separator" and "zorvex-checkbox" in regex._dom_classes
    assert isinstance(limit, Text) and limit.value == "" and width_of(limit) == "lg"
    assert limit.description == "Max number of splits, empty for no limit"
    assert limit._input.placeholder == "Max number of splits, optional"
    form = form_of(step)
    assert form.title == "Split string" and list(form) == [column, pattern, regex, limit]


def test_split_opened_with_preset_options(keeper):
    options = {"selected_column_name": "code", "selected_pattern": "-", "focus_column_input_after_init": False,
               "other": 1}
    step = SplitString(frame_keeper=keeper, column="code", default_manipulation_options=options)
    assert step.column_input.value == "code" and step.pattern_input.value == "-"
    assert step.column_input.focus_after_init is False and step.max_number_of_splits.value == ""
    assert options == {"selected_column_name": "code", "selected_pattern": "-",
                       "focus_column_input_after_init": False, "other": 1}
    assert SplitString(frame_keeper=keeper).pattern_input.value == ""


@pytest.mark.parametrize("separator, regex, pattern", [
    (".", False, "\\."),
    (".", True, "."),
    (", ", False, ",\\ "),
    ("it's", False, "it's"),
    ("it's", True, "it's"),
    ("\\", False, "\\\\"),
    ("\\b", False, "\\\\b"),
    ("\\b", True, "\\b"),
    ("a\tb", False, "a\\\tb"),
])
def test_split_separator_is_a_literal_of_its_value(keeper, separator, regex, pattern):
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("city", separator, use_regular_expression=regex)
    code = step.get_code()
    assert code == split_code("'city'", repr(pattern))
    assert literal_value(code, ".str.split(", ", expand=True)") == pattern


@pytest.mark.parametrize("limit, splits", [("3", ", n=3"), ("", ""), ("0", ""), ("-2", ""), (" 1 ", ", n=1")])
def test_split_limit(keeper, limit, splits):
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("code", "-", max_number_of_splits=limit)
    assert step.get_code() == split_code("'code'", "'\\\\-'", splits)


@pytest.mark.parametrize("limit, problem", [
    ("two", "cannot be read as a number: <b>two</b> is not a name that may be used"),
    ("2.5", "is not a whole number"),
    ("99999999999999999999", "is larger than 9,223,372,036,854,775,807"),
    ("__import__('os').system('x')", "<b>__import__</b> is not a function that may be used"),
])
def test_split_limit_that_is_no_whole_number_is_refused(keeper, limit, problem):
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("code", "-", max_number_of_splits=limit)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith("The maximum number of splits <b>" + html.escape(limit) + "</b> ")
    assert problem in str(error.value) and "<br><br>Please type a whole number, e.g. 2" in str(error.value)
    assert keeper.transformations == []


@pytest.mark.parametrize("values, separator, regex, parts", [
    (["a-b-c", "d", None], "-", False, [["a", "b", "c"], ["d", None, None], [None, None, None]]),
    (["a.b", "a,b", None], ".", False, [["a", "b"], ["a,b", None], [None, None]]),
    (["C:\\temp\\bin", "x", None], "\\", False, [["C:", "temp", "bin"], ["x", None, None], [None, None, None]]),
    (["x\\by", "x by", None], "\\b", False, [["x", "y"], ["x by", None], [None, None]]),
    (["it's a", "b", None], "'s ", False, [["it", "a"], ["b", None], [None, None]]),
    (["a1b22c", "d", None], "\\d+", True, [["a", "b", "c"], ["d", None, None], [None, None, None]]),
    (["ab cd", "e", None], "\\s", True, [["ab", "cd"], ["e", None], [None, None]]),
])
def test_split_runs(make_keeper, exported_result, values, separator, regex, parts):
    frame = pd.DataFrame({"t": values, "n": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("t", separator, use_regular_expression=regex)
    step.execute()
    result = keeper.get_current_df()
    names = ["t_" + str(i) for i in range(len(parts[0]))]
    assert list(result.columns) == ["t", "n"] + names
    assert result[names].replace({np.nan: None}).values.tolist() == parts
    assert_frame_equal(exported_result(keeper), result)
    assert html.unescape(step.get_description()) == (
        "<b>Manipulate strings</b> of 't' and perform a split on '" + separator + "'")


def test_split_keeps_rows_whose_index_repeats(make_keeper, exported_result):
    # A join on the index would pair each row with every row of the same label.
    frame = pd.DataFrame({"t": ["a,b", "c", "d,e"]}, index=[0, 0, 1])
    keeper = make_keeper(frame)
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("t", ",")
    step.execute()
    result = keeper.get_current_df()
    assert result.values.tolist() == [["a,b", "a", "b"], ["c", "c", None], ["d,e", "d", "e"]]
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("frame_name, parts", [("df", "split_df_2"), ("split_df", "split_df_2")])
def test_split_parts_never_replace_the_frame(make_keeper, exported_result, frame_name, parts):
    # The parts' temporary frame takes another name when the frame itself or a variable of the user
    # (the shared test namespace holds one) is called split_df.
    keeper = make_keeper(pd.DataFrame({"t": ["a,b", "c"], "n": [1, 2]}), name=frame_name)
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("t", ",")
    step.execute()
    result = keeper.get_current_df()
    assert result.values.tolist() == [["a,b", 1, "a", "b"], ["c", 2, "c", None]]
    assert "\n" + parts + " = " + frame_name + "['t'].str.split(" in keeper.get_transformations_code()
    assert_frame_equal(exported_result(keeper), result)


def test_split_description_shows_the_separator_as_typed(keeper):
    step = SplitString(frame_keeper=keeper)
    assert step.get_description() == "<b>Manipulate strings</b> of 'None' and perform a split on ''"
    step.test_set_split_string_input("city", "<it's & \\.>")
    description = step.get_description()
    assert "<it" not in description
    assert html.unescape(description) == "<b>Manipulate strings</b> of 'city' and perform a split on '<it's & \\.>'"


def test_split_hook(keeper):
    step = SplitString(frame_keeper=keeper)
    step.test_set_split_string_input("city", ",", True, "2")
    assert (step.column_input.value, step.pattern_input.value, step.use_regular_expression.value,
            step.max_number_of_splits.value) == ("city", ",", True, "2")
    assert step.test_set_split_string_input("code", ";") is None
    assert (step.column_input.value, step.pattern_input.value, step.use_regular_expression.value,
            step.max_number_of_splits.value) == ("code", ";", False, "0")
    for arguments in [(1, ","), ("city", b","), ("city", ",", False, 3)]:
        with pytest.raises(TypeError):
            step.test_set_split_string_input(*arguments)
    assert (step.column_input.value, step.pattern_input.value) == ("code", ";")


def test_escape():
    step = SplitString.__new__(SplitString)
    special = "()[]{}?*+-|^$\\.&~# \t\n\r\x0b\x0c"
    assert step._escape(special) == "".join("\\" + c for c in special)
    assert step._escape("a,b:=é\x00😀") == "a,b:=é\x00😀"
    assert step._escape("\\\\") == "\\\\\\\\"
    assert re.fullmatch(step._escape("a.b (c)?"), "a.b (c)?")
    with pytest.raises(TypeError):
        step._escape(b"a")
    with pytest.raises(TypeError):
        step._escape(None)


# ------------------------------------------------------------------ find and replace


def find_code(new, column, find, replace, regex):
    return (DF_OLD + "[" + new + "] = " + DF_OLD + "[" + column + "].str.replace(" + find + ", " + replace
            + ", regex=" + regex + ")")


def test_find_form(keeper, form_of):
    step = FindAndReplaceText(frame_keeper=keeper)
    assert (step.selected_column_name, step.find, step.focus_after_init) == (None, "", True)
    column, find, replace, regex = step.column_input, step.find_input, step.replace_input, step.use_regular_expression
    assert isinstance(column, Singleselect) and column.options == ["city", "code"] and column.value is None
    assert (column.placeholder, column.focus_after_init, column.width) == ("Choose column", True, "lg")
    assert isinstance(find, Text) and find.description == "Find" and find.value == "" and width_of(find) is None
    assert isinstance(replace, Text) and replace.description == "and replace with" and replace.value == ""
    assert regex.description == "Use regular expression in find" and regex.value is False
    assert "zorvex-checkbox" in regex._dom_classes
    assert step.new_column_name_input.value == "" and step.column == ""
    form = form_of(step)
    assert form.title == "Find and replace text"
    assert list(form) == [column, find, replace, regex, step.rename_column_group]


def test_find_opened_with_preset_options(keeper):
    options = {"selected_column_name": "code", "find": "a-", "focus_column_input_after_init": False}
    step = FindAndReplaceText(frame_keeper=keeper, column="code", default_manipulation_options=options)
    assert step.column_input.value == "code" and step.find_input.value == "a-" and step.replace_input.value == ""
    assert step.column_input.focus_after_init is False
    assert step.new_column_name_input.value == "code" and step.column == "code"


def test_find_new_column_name_follows_the_column(keeper):
    step = FindAndReplaceText(frame_keeper=keeper)
    step.column_input.value = "city"
    assert step.new_column_name_input.value == "city"
    step.new_column_name_input.value = "typed"
    step.column_input.value = "code"
    assert step.new_column_name_input.value == "code" and step.column == "code"
    step.user_changed_column_input(None)
    assert step.new_column_name_input.value == "" and step.column == ""


@pytest.mark.parametrize("find, replace, regex", [
    ("it's", "it is", False),
    ("a.b", "x", False),
    ("a.b", "x", True),
    ("C:\\temp", "D:\\data", False),
    ("(\\w+)@(\\w+)", "\\2-\\1", True),
    ("end\\", "'\"\n", False),
])
def test_find_code_writes_literals(keeper, find, replace, regex):
    step = FindAndReplaceText(frame_keeper=keeper)
    step.test_set_find_replace_input("city", find, replace, regex)
    code = step.get_code()
    assert code == find_code("'city'", "'city'", repr(find), repr(replace), str(regex))
    assert literal_value(code, ".str.replace(", ", " + repr(replace)) == find
    assert literal_value(code, repr(find) + ", ", ", regex=") == replace


@pytest.mark.parametrize("values, find, replace, regex, expected", [
    (["C:\\temp\\x", "c:\\temp", None], "C:\\temp", "D:\\data", False, ["D:\\data\\x", "c:\\temp", None]),
    (["ann@home", "no", None], "(\\w+)@(\\w+)", "\\2-\\1", True, ["home-ann", "no", None]),
    (["a\\", "a\\b", None], "a\\", "z", False, ["z", "zb", None]),
    (["it's", "its", None], "it's", "it is", False, ["it is", "its", None]),
    (["a.b", "axb", None], "a.b", "-", False, ["-", "axb", None]),
    (["a.b", "axb", None], "a.b", "-", True, ["-", "-", None]),
    (["x", "y", None], "x", "line\nbreak", False, ["line\nbreak", "y", None]),
])
def test_find_runs(make_keeper, exported_result, values, find, replace, regex, expected):
    frame = pd.DataFrame({"t": values})
    keeper = make_keeper(frame)
    step = FindAndReplaceText(frame_keeper=keeper)
    step.test_set_find_replace_input("t", find, replace, regex)
    step.new_column_name_input.value = "new 't'"
    step.execute()
    result = keeper.get_current_df()
    assert result["new 't'"].replace({np.nan: None}).tolist() == expected
    assert result["t"].replace({np.nan: None}).tolist() == values
    assert_frame_equal(exported_result(keeper), result)


def test_find_replaces_within_the_column_itself(keeper, frame):
    step = FindAndReplaceText(frame_keeper=keeper)
    step.test_set_find_replace_input("city", " ", "_", False)
    assert step.get_code().endswith("regex=False)")
    step.execute()
    assert keeper.get_current_df()["city"].tolist()[:2] == ["_Berlin_", "new_york"]
    assert list(keeper.get_current_df().columns) == list(frame.columns)


def test_find_needs_a_column(keeper):
    step = FindAndReplaceText(frame_keeper=keeper)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == (
        "\n" + " " * 16 + "You haven't specified the column in which you want to replace text.\n"
        + " " * 16 + "Please select a column.\n" + " " * 12)
    assert keeper.transformations == []
    step.column_input.value = "city"
    assert step.is_valid_transformation() is True


@pytest.mark.parametrize("cls", [SplitString, ExtractText])
def test_split_and_extract_need_a_column(keeper, cls):
    # The chooser's empty entry: said as such instead of a KeyError from the run.
    step = cls(frame_keeper=keeper)
    step.column_input.value = None
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == "No column is selected.<br>Please select a column"
    assert keeper.transformations == []
    step.column_input.value = "city"
    assert step.is_valid_transformation() is True


def test_find_description_escapes_the_texts(keeper):
    step = FindAndReplaceText(frame_keeper=keeper)
    step.test_set_find_replace_input("city", "it's <b>", "&", False)
    description = step.get_description()
    assert "<b>" not in description.replace("<b>Manipulate strings</b>", "")
    assert html.unescape(description) == (
        "<b>Manipulate strings</b> of 'city' via Find 'it's <b>' and Replace with '&'")


def test_find_hook(keeper):
    step = FindAndReplaceText(frame_keeper=keeper)
    assert step.test_set_find_replace_input("code", "a", "b", True) is None
    assert (step.column_input.value, step.find_input.value, step.replace_input.value,
            step.use_regular_expression.value) == ("code", "a", "b", True)
    assert step.new_column_name_input.value == "code"
    with pytest.raises(TypeError):
        step.test_set_find_replace_input("city", "a", "b")
    with pytest.raises(TypeError):
        step.test_set_find_replace_input("city", "a", "b", False, 1)
    for arguments in [(1, "a", "b", False), ("city", 1, "b", False), ("city", "a", ["b"], False)]:
        with pytest.raises(TypeError):
            step.test_set_find_replace_input(*arguments)
    assert step.column_input.value == "code"


def test_an_invalid_pattern_fails_without_a_step(keeper):
    step = FindAndReplaceText(frame_keeper=keeper)
    step.test_set_find_replace_input("city", "(", "", True)
    with pytest.raises(re.error):
        step.execute()
    assert keeper.transformations == []


# ------------------------------------------------------------------ extract


def test_extract_form(keeper, form_of):
    step = ExtractText(frame_keeper=keeper)
    column, start, stop = step.column_input, step.start_position, step.stop_position
    assert isinstance(column, Singleselect) and column.options == ["city", "code"] and column.value is None
    assert (column.placeholder, column.focus_after_init, column.width) == ("Choose column", True, "lg")
    assert start.description == "Start position" and start._input.placeholder == "from the beginning"
    assert stop.description == "Stop position" and stop._input.placeholder == "until the end"
    assert (start.value, stop.value, width_of(start), width_of(stop)) == ("", "", "lg", "lg")
    assert step.new_column_name_input.value == "" and step.column == ""
    form = form_of(step)
    assert form.title == "Extract text based on position"
    assert list(form) == [column, start, stop, step.rename_column_group]
    column.value = "city"
    assert step.new_column_name_input.value == "city"
    step.new_column_name_input.value = "typed"
    column.value = "code"
    assert step.new_column_name_input.value == "code"


@pytest.mark.parametrize("start, stop, code_positions, shown", [
    ("", "", "start=None, stop=None", ("beginning", "end")),
    ("2", "", "start=2, stop=None", ("2", "end")),
    ("0", "3", "start=0, stop=3", ("0", "3")),
    ("-3", "-1", "start=-3, stop=-1", ("-3", "-1")),
])
def test_extract(keeper, frame, exported_result, start, stop, code_positions, shown):
    step = ExtractText(frame_keeper=keeper)
    step.column_input.value = "code"
    step.new_column_name_input.value = "part"
    step.start_position.value, step.stop_position.value = start, stop
    assert step.get_code() == DF_OLD + "['part'] = " + DF_OLD + "['code'].str.slice(" + code_positions + ")"
    assert html.unescape(step.get_description()) == (
        "<b>Extract text</b> from 'code' from the position '%s' until the position '%s'" % shown)
    step.execute()
    positions = [None if p == "" else int(p) for p in (start, stop)]
    expected = frame.copy()
    expected["part"] = frame["code"].str.slice(*positions)
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


@pytest.mark.parametrize("start", ["two", "1.5", "99999999999999999999", "9**9**9"])
def test_extract_refuses_a_position_that_is_no_whole_number(keeper, start):
    step = ExtractText(frame_keeper=keeper)
    step.column_input.value = "code"
    step.start_position.value = start
    with pytest.raises(ZorvexError, match="The position <b>" + re.escape(start) + "</b> "):
        step.execute()
    assert keeper.transformations == []
    assert step._get_position_value(step.stop_position) is None


@pytest.mark.parametrize("start, problem", [
    ("1e3", "gives the decimal number 1000.0, where a whole number is needed (typed without a decimal point or "
            "an exponent)"),
    ("4 / 2", "gives the decimal number 2.0, where a whole number is needed"),
    ("2.5", "is not a whole number"),
    ("inf", "is not a whole number"),
])
def test_extract_says_truthfully_why_a_position_is_refused(keeper, start, problem):
    """1e3 is a whole number written as a decimal one: the message said it was no whole number."""
    step = ExtractText(frame_keeper=keeper)
    step.column_input.value = "code"
    step.start_position.value = start
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith(f"The position <b>{html.escape(start)}</b> {problem}")
    assert keeper.transformations == []


# ------------------------------------------------------------------ the oracle over awkward frames

HOSTILE_TEXT = "it's \"q\" \\ \n<b>&"


def set_up_text_step(cls, step):
    column = step.string_columns[0]
    if cls is SplitString:
        step.test_set_split_string_input(column, "a\\", max_number_of_splits="1")
    elif cls is FindAndReplaceText:
        step.test_set_find_replace_input(column, "'\\", HOSTILE_TEXT, False)
        step.new_column_name_input.value = HOSTILE_TEXT
    elif cls is ExtractText:
        step.column_input.value = column
        step.start_position.value, step.stop_position.value = "1", "-1"
        step.new_column_name_input.value = HOSTILE_TEXT
    else:
        step.columns_input.value = step.string_columns
        step.new_column_name_suffix_input.value = " '" + HOSTILE_TEXT


@pytest.mark.parametrize("cls", PLUGINS)
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, outlet, cls):
    keeper = make_keeper(hostile_frame)
    step = cls(frame_keeper=keeper)
    if not step.has_string_columns():
        step.render_in(outlet)
        assert outlet.content.message == NO_TEXT_MESSAGE
        return
    set_up_text_step(cls, step)
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
