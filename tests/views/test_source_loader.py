"""The file-reading forms: the read expression writes the path and options as literals; the form
refuses an empty path or a name that is no variable name, with a message in the form."""

import ast

import pandas as pd
import pytest

from zorvex._path import ZORVEX_LIBRARY_ROOT_PATH
from zorvex.views.source_loader import CSVLoader, CSVOptions, ExcelLoader, ExcelOptions


@pytest.fixture
def calls():
    return []


@pytest.fixture
def csv_form(calls):
    return CSVLoader(CSVOptions, on_open_file=lambda name, code: calls.append((name, code)))


@pytest.fixture
def excel_form(calls):
    return ExcelLoader(ExcelOptions, on_open_file=lambda name, code: calls.append((name, code)))


def call_of(code):
    """The reader's name, its positional arguments and keywords, read back from the expression."""
    call = ast.parse(code, mode="eval").body
    assert isinstance(call, ast.Call) and ast.unparse(call.func).startswith("pd.read_")
    return (ast.unparse(call.func), [ast.literal_eval(a) for a in call.args],
            {k.arg: ast.literal_eval(k.value) for k in call.keywords})


HOSTILE_PATHS = ["data.csv", "it's \"quoted\".csv", "back\\slash\\x.csv", "new\nline.csv", "ünï © ☃.csv",
                 "x'); import os; ('.csv"]


@pytest.mark.parametrize("path", HOSTILE_PATHS)
def test_csv_path_enters_the_code_as_a_literal(csv_form, calls, path):
    csv_form.test_open(path, df_name="sales")
    [(name, code)] = calls
    assert name == "sales"
    assert call_of(code) == ("pd.read_csv", [path], {})


@pytest.mark.parametrize("separator, keywords", [(",", {}), ("", {}), (";", {"sep": ";"}), ("\t", {"sep": "\t"}),
                                                  ("'", {"sep": "'"})])
def test_csv_separator(csv_form, calls, separator, keywords):
    csv_form.test_open("a.csv", separator=separator)
    assert call_of(calls[0][1]) == ("pd.read_csv", ["a.csv"], keywords)


@pytest.mark.parametrize("sheet, keywords", [("", {}), ("Sheet 2", {"sheet_name": "Sheet 2"}),
                                             ("it's", {"sheet_name": "it's"})])
def test_excel_sheet(excel_form, calls, sheet, keywords):
    excel_form.test_open("book.xlsx", df_name="book", sheet=sheet)
    assert calls[0][0] == "book"
    assert call_of(calls[0][1]) == ("pd.read_excel", ["book.xlsx"], keywords)


def test_the_code_reads_the_file(csv_form, calls, tmp_path):
    path = tmp_path / "it's a file.csv"
    pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}).to_csv(path, sep=";", index=False)
    csv_form.test_open(path, separator=";")
    df = eval(calls[0][1], {"pd": pd})
    assert list(df.columns) == ["a", "b"] and len(df) == 2


@pytest.mark.parametrize("name", ["", "  ", "1df", "my df", "class", "a-b", "x;y"])
def test_an_invalid_name_is_refused_in_the_form(csv_form, calls, name):
    csv_form.test_open("a.csv", df_name=name)
    assert calls == []
    message = csv_form.get_message()
    assert message.startswith("The name of the new dataframe")
    assert "<br><br>Please " in message
    assert "<script" not in message


def test_the_refused_name_is_escaped_in_the_message(csv_form):
    csv_form.test_open("a.csv", df_name="<b>x</b>")
    assert "&lt;b&gt;x&lt;/b&gt;" in csv_form.get_message()


def test_an_empty_path_is_refused_and_a_later_valid_confirm_clears_the_message(csv_form, calls):
    csv_form.test_open("   ")
    assert calls == [] and "Please enter the path" in csv_form.get_message()
    csv_form.test_open(" a.csv ", df_name=" df ")
    assert calls == [("df", "pd.read_csv('a.csv')")]
    assert csv_form.get_message() is None


def test_enter_and_the_button_confirm(csv_form, calls):
    csv_form.path_input.value = "a.csv"
    csv_form.path_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    csv_form.df_name_input._input._handle_custom_msg({"type": "on_press_enter"}, [])
    csv_form.open_button._handle_custom_msg({"event": "click"}, [])
    assert calls == [("df", "pd.read_csv('a.csv')")] * 3


@pytest.mark.parametrize("button_index, file_name, name", [(0, "titanic.csv", "titanic"), (1, "sales.csv", "sales")])
def test_example_buttons_fill_in_an_installed_example(csv_form, calls, button_index, file_name, name):
    button = csv_form.example_buttons[button_index]
    assert button.description == file_name
    button._handle_custom_msg({"event": "click"}, [])
    csv_form.execute()
    [(df_name, code)] = calls
    assert df_name == name
    assert call_of(code)[1] == [str(ZORVEX_LIBRARY_ROOT_PATH / "datasets" / file_name)]
    assert len(eval(code, {"pd": pd})) > 0


def test_options_are_classes_made_by_the_form(csv_form, excel_form):
    assert type(csv_form.options) is CSVOptions and type(excel_form.options) is ExcelOptions
    assert csv_form.options in csv_form.children and excel_form.options in excel_form.children
    with pytest.raises(TypeError, match="no option 'sheet'"):
        csv_form.options.set_options(sheet="x")


def test_without_callback_confirming_does_nothing():
    form = CSVLoader(CSVOptions)
    form.test_open("a.csv")
    assert form.get_message() is None
