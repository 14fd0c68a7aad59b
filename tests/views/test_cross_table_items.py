"""The property rows of the cross table: their widgets, their layout and the code each contributes."""

import pandas as pd
import pytest

from zorvex.views import cross_table as ct
from zorvex.widgets import CloseButton, Multiselect, Singleselect, Text

SEP = ", "


class Parent:
    """What a row needs of its view: the frame, the change callback and the delete hook."""

    def __init__(self, df):
        self.df = df
        self.updates = []
        self.removed = []

    def update_output(self, *args, **kwargs):
        self.updates.append(args)

    def remove_config(self, item):
        self.removed.append(item)


@pytest.fixture
def parent():
    return Parent(pd.DataFrame({"a": [1, 2], "b": [3.0, 4.0], 3: ["x", "y"], "it's \\ \"q\"": [5, 6]}))


def test_module_constants():
    assert (ct.CONFIG_TYPE_KWARGS, ct.CONFIG_TYPE_METHOD, ct.CONFIG_TYPE_HINT) == ("kwargs", "code", "hint")
    assert ct.LABEL_WIDTH == "180px" and ct.SHOW_CODE is True
    assert ct.PIVOT_CONFIGS == [ct.Columns, ct.Rows, ct.Values, ct.AggFunc_AggregationFunction, ct.Margins,
                                ct.MarginsName, ct.FillValue, ct.Dropna, ct.SetPrecision]
    assert ct.Observed not in ct.PIVOT_CONFIGS


CATALOGUE = [
    # class, family, name, kwarg or code, placeholder, initial text, string value
    (ct.Columns, ct.MultipleColumnsKwargsItem, "Columns", "columns", "Choose columns", None, None),
    (ct.Rows, ct.MultipleColumnsKwargsItem, "Rows", "index", "Choose columns", None, None),
    (ct.Values, ct.SingleColumnNameKwargsItem, "Values", "values", "Choose column", None, True),
    (ct.AggFunc_AggregationFunction, ct.SingleStringChoiceKwargsItem, "Aggregation function", "aggfunc",
     "Choose function", None, True),
    (ct.Margins, ct.BooleanKwargsItem, "Margins", "margins", "Choose state", None, False),
    (ct.MarginsName, ct.TextfieldKwargsItem, "Margins - column/row name", "margins_name",
     "Name of the margin, e.g. All", "All", True),
    (ct.FillValue, ct.TextfieldKwargsItem, "Fill missing values", "fill_value", "Numeric replace value, e.g. 0", "",
     False),
    (ct.Dropna, ct.BooleanKwargsItem, "Keep columns with missing values only", "dropna", "Choose state", None, False),
    (ct.Observed, ct.BooleanKwargsItem, "Only show observed categorical values", "observed", "Choose state", None,
     False),
    (ct.SetPrecision, ct.TextfieldMethodItem, "Set precision", ".format(precision=%s)",
     "Max total number of digits, eg 4", "", False),
]


@pytest.mark.parametrize("cls, family, name, kwarg, placeholder, value, string", CATALOGUE)
def test_catalogue(parent, cls, family, name, kwarg, placeholder, value, string):
    assert cls.__bases__ == (family,) and issubclass(cls, ct.ConfigItem)
    assert cls.name == name and cls.placeholder == placeholder
    assert (cls.code if family is ct.TextfieldMethodItem else cls.kwarg) == kwarg
    if value is not None:
        assert cls.value == value
    if string is not None:
        assert cls.has_string_value is string
    item = cls(parent)
    label = item.name
    assert label.value == name + ":" and label.layout.width == "180px" and cls.name == name
    (row,) = item.children
    children = list(row.children)
    assert children[0] is label and isinstance(children[2], CloseButton) and children[2] is item.delete_button
    overflow = "zorvex-overflow-visible"
    if issubclass(cls, ct.TextfieldKwargsItem):
        assert children[1] is item.textfield and isinstance(item.textfield, Text)
        assert item.textfield.value == cls.value and item.textfield._input.placeholder == placeholder
        assert overflow not in item._dom_classes and overflow not in row._dom_classes
    else:
        widget = item.columns_list if issubclass(cls, ct.MultipleColumnsKwargsItem) else item.dropdown
        assert children[1] is widget and widget.placeholder == placeholder
        assert overflow in item._dom_classes and overflow in row._dom_classes
    assert item.parent is parent and item.was_added_automatically is False


def test_every_new_input_takes_the_focus(parent):
    assert ct.FillValue(parent).textfield._input.focus_after_init
    assert ct.Columns(parent).columns_list.focus_after_init
    assert ct.Margins(parent).dropdown.focus_after_init
    assert not ct.Margins(parent, was_added_automatically=True).dropdown.focus_after_init


def test_item_base_and_choice_base_leave_their_hooks_to_subclasses(parent):
    item = ct.ConfigItem(parent)
    assert item._content == [] and list(item.children) == []
    with pytest.raises(NotImplementedError):
        item.get_code()
    with pytest.raises(NotImplementedError):
        item.get_type()
    with pytest.raises(NotImplementedError):
        ct.SingleChoiceKwargsItem(parent)
    with_children = ct.ConfigItem(parent, [ct.FillValue(parent)], was_added_automatically=True)
    assert len(with_children.children) == 1 and with_children.was_added_automatically is True


# ---------------------------------------------------------------- text items


@pytest.mark.parametrize("text, code", [
    ("", ""),
    ("0", "fill_value=0"),
    (" 0", "fill_value=0"),
    ("-1.5", "fill_value=-1.5"),
    ("'n/a'", "fill_value='n/a'"),
    ("None", "fill_value=None"),
    ("1e400", "fill_value=float('inf')"),
    # not a Python literal: never part of the code
    ("abc", ""),
    (" ", ""),
    ("1'", ""),
    ("0) + (1", ""),
    ("0 # comment", "fill_value=0"),
    ("__import__('os').getcwd()", ""),
    ("[x for x in ()]", ""),
    ("(" * 500 + ")" * 500, ""),
])
def test_fill_value_takes_only_python_literals(parent, text, code):
    item = ct.FillValue(parent)
    assert not item.is_valid()
    item.textfield.value = text
    assert item.get_code() == (SEP + code if code else "")
    assert item.is_valid() is bool(code)
    assert item.is_kwarg() and not item.is_method() and item.get_type() == "kwargs"


@pytest.mark.parametrize("text", ["All", "it's \"q\" \\ \n", "\udc80", " "])
def test_margins_name_is_a_literal_of_the_text(parent, text):
    item = ct.MarginsName(parent)
    assert item.is_valid() and item.get_code() == SEP + "margins_name='All'"
    item.textfield.value = text
    code = item.get_code()
    assert code == SEP + "margins_name=" + repr(text)
    assert eval("dict(" + code[len(SEP):] + ")") == {"margins_name": text}
    item.textfield.value = ""
    assert not item.is_valid() and item.get_code() == ""


@pytest.mark.parametrize("text, code", [
    ("4", ".format(precision=4)"),
    (" 4 ", ".format(precision=4)"),
    ("0", ".format(precision=0)"),
    ("007", ".format(precision=7)"),
    ("100", ".format(precision=100)"),
    ("", ""),
    ("101", ""),
    ("99999999999", ""),
    ("-1", ""),
    ("4.5", ""),
    ("1e3", ""),
    ("\u0664", ""),  # a digit of another script
    ("4); import os; (", ""),
])
def test_set_precision_takes_only_a_whole_number(parent, text, code):
    item = ct.SetPrecision(parent)
    item.textfield.value = text
    assert item.get_code() == code and item.is_valid() is bool(code)
    assert item.is_method() and not item.is_kwarg() and item.get_type() == "code"


def test_text_items_update_the_output_on_enter_only(parent):
    item = ct.FillValue(parent)
    item.textfield.value = "1"
    assert parent.updates == []
    item.textfield._input._handle_custom_msg({"type": "on_press_enter"}, [])
    assert len(parent.updates) == 1


# ---------------------------------------------------------------- column lists


def test_column_lists(parent):
    columns, rows = ct.Columns(parent), ct.Rows(parent)
    assert isinstance(columns.columns_list, Multiselect)
    assert not columns.is_valid() and columns.get_code() == ""
    columns.columns_list.value = ["a", "b"]
    rows.columns_list.value = ["a", "b"]
    assert columns.get_code() == SEP + "columns=['a', 'b']" and rows.get_code() == SEP + "index=['a', 'b']"
    rows.columns_list.value = [3, "it's \\ \"q\""]
    assert rows.get_code() == SEP + "index=[3, 'it\\'s \\\\ \"q\"']"
    assert eval(rows.get_code()[len(SEP) + len("index="):]) == [3, "it's \\ \"q\""]
    assert len(parent.updates) == 3  # each change of a choice
    columns.columns_list.value = []
    assert len(parent.updates) == 4 and not columns.is_valid()


def test_column_options_are_read_once(parent):
    item = ct.Values(parent)
    parent.df = pd.DataFrame({"z": [1]})
    assert [value for _, value in item.dropdown._options] == ["a", "b", 3, "it's \\ \"q\""]


# ---------------------------------------------------------------- single choices


@pytest.mark.parametrize("cls, label, code", [
    (ct.Margins, "True", "margins=True"),
    (ct.Margins, "False", "margins=False"),
    (ct.Observed, "True", "observed=True"),
    (ct.Dropna, "True", "dropna=False"),
    (ct.Dropna, "False", "dropna=True"),
])
def test_boolean_choices(parent, cls, label, code):
    item = cls(parent)
    assert isinstance(item.dropdown, Singleselect)
    assert not item.is_valid() and item.get_code() == ""
    (value,) = [v for lab, v in item._get_options() if lab == label]
    item.dropdown.value = value
    assert item.get_code() == SEP + code and item.is_valid()
    assert parent.updates == [(item.dropdown,)]


AGGREGATIONS = [
    ("Count (size)", "size"), ("Count (excl. missings)", "count"), ("Sum", "sum"), ("Mean/Average", "mean"),
    ("Median", "median"), ("Min", "min"), ("Max", "max"), ("First value", "first"), ("Last value", "last"),
    ("Number of unique values", "nunique"), ("Standard deviation - std", "std"), ("Variance", "var"),
    ("Standard error of the mean - sem", "sem"), ("Mean absolute deviation - mad", "mad"), ("Skew", "skew"),
    ("All (boolean operator)", "all"), ("Any (boolean operator)", "any"), ("Index of max value", "idxmax"),
    ("Index of min value", "idxmin"), ("Product of all values", "prod"),
]


def test_aggregation_options_and_code(parent):
    item = ct.AggFunc_AggregationFunction(parent)
    assert item._get_options() == AGGREGATIONS and item._get_options() is not item._get_options()
    for label, function in AGGREGATIONS:
        item.dropdown.value = function
        expected = "lambda x: (x - x.mean()).abs().mean()" if function == "mad" else repr(function)
        assert item.get_code() == SEP + "aggfunc=" + expected


@pytest.mark.parametrize("column, code", [
    ("a", "values='a'"),
    (3, "values=3"),
    ("it's \\ \"q\"", "values='it\\'s \\\\ \"q\"'"),
])
def test_values_column_is_a_literal(parent, column, code):
    item = ct.Values(parent)
    item.dropdown.value = column
    assert item.get_code() == SEP + code
    assert eval("dict(" + code + ")") == {"values": column}


def test_choice_rows_keep_their_widgets_on_render(parent):
    item = ct.Values(parent)
    item.dropdown.value = "b"
    dropdown = item.dropdown
    item.render()
    item.render()
    assert list(item.hbox.children) == [item.name, dropdown, item.delete_button]
    assert item.children == (item.hbox,) and item.dropdown.value == "b"


def test_delete_button_asks_the_parent_to_remove_the_row(parent):
    item = ct.Rows(parent)
    item.delete_button._handle_custom_msg({"event": "click"}, [])
    assert parent.removed == [item]
