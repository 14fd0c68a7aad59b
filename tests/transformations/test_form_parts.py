"""Tests of the form parts (zorvex.transformations.form_parts): selector rows and groups, the value
selector and the single-column selector."""

import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import zorvex.helper  # noqa: F401  (binds the helper names before the view module loads)
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, replace_code_placeholder, string_to_code
from zorvex.transformations import form_parts
from zorvex.transformations.form_parts import (
    SelectorGroupMixin,
    SelectorMixin,
    SingleColumnSelector,
    ValueSelector,
)
from zorvex.widgets import Button, CloseButton, Singleselect, Text

from step_helpers import choose


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


def press_enter(text):
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])


# --- rows and groups written in Python on the mixins ----------------------------------------------

class Row(SelectorMixin, widgets.HBox):
    """A row as forms write it: an input, then the delete button."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.input = widgets.Text()
        self.children = [self.input, self.delete_selector_button]


class Group(SelectorGroupMixin, widgets.VBox):
    def __init__(self, add_first_selector=True, **kwargs):
        super().__init__(**kwargs)
        self.init_selector_group(add_first_selector=add_first_selector)
        self.children = [self.selector_group, self.add_selector_button]

    def create_selector(self, show_delete_button=True, **kwargs):
        return Row(selector_group=self, show_delete_button=show_delete_button)


def test_group_defaults_one_row_without_delete_button_and_an_add_button():
    group = Group()
    (row,) = group.get_selectors()
    assert row.selector_group is group
    assert type(row.delete_selector_button) is widgets.HTML
    assert row.delete_selector_button.value == ""
    assert row.children[-1] is row.delete_selector_button
    assert type(group.selector_group) is widgets.VBox
    assert "zorvex-overflow-visible" in group.selector_group._dom_classes
    button = group.add_selector_button
    assert isinstance(button, Button)
    assert button.description == "add"
    assert "zorvex-button-secondary" in button._dom_classes


def test_group_without_first_row_adds_rows_with_a_delete_button():
    group = Group(add_first_selector=False)
    assert group.get_selectors() == ()
    click(group.add_selector_button)
    (row,) = group.get_selectors()
    assert isinstance(row.delete_selector_button, CloseButton)
    click(row.delete_selector_button)
    assert group.get_selectors() == ()


def test_add_three_then_delete_the_second_added_row():
    group = Group()
    for _ in range(3):
        click(group.add_selector_button)
    first, added_1, added_2, added_3 = group.get_selectors()
    click(added_2.delete_selector_button)
    assert group.get_selectors() == (first, added_1, added_3)
    # the selectors are the box's own children sequence, not a copy
    assert group.get_selectors() is group.selector_group.children


def test_rows_are_replaced_as_a_whole_on_every_change():
    group = Group()
    seen = []
    group.selector_group.observe(lambda change: seen.append(change["new"]), names="children")
    group.add_selector()
    group.remove_selector(group.get_selectors()[1])
    assert [len(children) for children in seen] == [2, 1]


def test_removing_a_row_twice_raises_value_error_and_keeps_the_rows():
    group = Group()
    group.add_selector()
    row = group.get_selectors()[1]
    group.remove_selector(row)
    before = group.get_selectors()
    with pytest.raises(ValueError):
        group.remove_selector(row)
    assert group.get_selectors() == before


def test_delete_button_looks_up_the_group_when_clicked():
    group = Group()
    group.add_selector()
    row = group.get_selectors()[1]
    removed = []

    class OtherGroup:
        def remove_selector(self, selector):
            removed.append(selector)

    row.selector_group = OtherGroup()
    click(row.delete_selector_button)
    assert removed == [row]
    assert row in group.get_selectors()


def test_row_with_delete_button_needs_a_group_and_fails_before_the_box_is_made():
    made = []

    class RecordingBox(widgets.HBox):
        def __init__(self, *args, **kwargs):
            made.append(kwargs)
            super().__init__(*args, **kwargs)

    class StrictRow(SelectorMixin, RecordingBox):
        pass

    with pytest.raises(NotImplementedError) as raised:
        StrictRow(show_delete_button=True)
    assert str(raised.value) == ""
    assert made == []
    # only the boolean True asks for the group; any other true value gets the button anyway
    row = StrictRow(show_delete_button=1)
    assert isinstance(row.delete_selector_button, CloseButton) and row.selector_group is None


def test_mixins_hand_other_arguments_on_through_the_method_resolution_order():
    """A cooperative mixin between SelectorMixin and the box gets its keyword; the box gets the rest."""
    taken = []

    class Tagged:
        def __init__(self, *args, tag=None, **kwargs):
            taken.append(tag)
            super().__init__(*args, **kwargs)

    class TaggedRow(SelectorMixin, Tagged, widgets.HBox):
        pass

    layout = widgets.Layout(width="50px")
    child = widgets.HTML("x")
    row = TaggedRow([child], selector_group="g", show_delete_button=False, tag="t", layout=layout)
    assert taken == ["t"]
    assert row.children == (child,) and row.layout is layout
    assert row.selector_group == "g"

    class BoxGroup(SelectorGroupMixin, Tagged, widgets.VBox):
        pass

    group = BoxGroup([child], tag="u", layout=layout)
    assert taken == ["t", "u"]
    assert group.children == (child,) and group.layout is layout
    assert not hasattr(group, "selector_group")  # the constructor builds no rows


def test_group_class_that_does_not_override_create_selector():
    class Lazy(SelectorGroupMixin, widgets.VBox):
        pass

    group = Lazy()
    with pytest.raises(NotImplementedError):
        group.init_selector_group()
    group.init_selector_group(add_first_selector=False)
    with pytest.raises(NotImplementedError) as raised:
        group.add_selector()
    assert str(raised.value) == ""
    assert group.get_selectors() == ()


def test_group_hooks_are_called_through_the_instance():
    calls = []

    class Custom(Group):
        def get_initial_selector(self):
            calls.append("initial")
            return self.create_selector(show_delete_button=True)

        def create_selector(self, *args, show_delete_button=True, **kwargs):
            calls.append(("create", args, show_delete_button, kwargs))
            return super().create_selector(show_delete_button=show_delete_button)

    group = Custom()
    group.init_selector_group(add_button_text="add interval")
    assert group.add_selector_button.description == "add interval"
    group.add_selector()
    assert calls[-3:] == ["initial", ("create", (), True, {}), ("create", (), True, {})]
    assert isinstance(group.get_selectors()[0].delete_selector_button, CloseButton)


def test_mixin_docstrings():
    assert SelectorMixin.__doc__.startswith("Base class that contains an input element and a Button to remove itself.")
    assert SelectorGroupMixin.__doc__.startswith(
        "Base class for managing (including creation, removal, and listing of) a bunch of selectors.")
    assert SelectorGroupMixin.get_selectors.__doc__ == "Get all current selectors."
    assert SelectorMixin.__bases__ == (object,) and SelectorGroupMixin.__bases__ == (object,)


# --- ValueSelector ------------------------------------------------------------------------------

class Form:
    """Stands in for the transformation that owns the selector."""

    def __init__(self):
        self.runs = 0

    def execute(self):
        self.runs += 1


CATEGORICAL = pd.Series(pd.Categorical(["b", "a"], categories=["b", "a"]))


@pytest.mark.parametrize("series, columns, flags, kinds", [
    (None, ["a"], {}, ["string value", "non-string value", "missing value", "value of column"]),
    (pd.Series([1, 2]), ["a"], {}, ["string value", "non-string value", "missing value", "value of column"]),
    (CATEGORICAL, ["a"], {}, ["value", "missing value", "value of column"]),
    (None, [], {}, ["string value", "non-string value", "missing value"]),
    (None, ["a"], {"show_missing_value": False}, ["string value", "non-string value", "value of column"]),
    (None, ["a"], {"show_column": False, "show_missing_value": False}, ["string value", "non-string value"]),
    (CATEGORICAL, [], {"show_missing_value": False}, ["value"]),
])
def test_value_kinds_offered(series, columns, flags, kinds):
    selector = ValueSelector(Form(), series, columns, **flags)
    dropdown = selector.type_dropdown
    assert isinstance(dropdown, Singleselect)
    assert dropdown.options == kinds
    assert (dropdown.placeholder, dropdown.width, dropdown.set_soft_value) == ("Value type", "sm", True)
    assert dropdown.value == kinds[0]
    assert selector.children == (dropdown, selector.detail_outlet)
    assert selector.detail_outlet.children == (selector.value_input,)


def test_value_kind_constants():
    assert [form_parts.VALUE_FROM_CATEGORICAL_SERIES, form_parts.STRING_VALUE, form_parts.NON_STRING_VALUE,
            form_parts.COLUMN_VALUE, form_parts.MISSING_VALUE] == [
        "value", "string value", "non-string value", "value of column", "missing value"]


@pytest.mark.parametrize("kind, value, code, description, quoted", [
    ("string value", "abc", "'abc'", "abc", True),
    ("string value", "it's \"q\"\n", string_to_code("it's \"q\"\n"), "it's \"q\"\n", True),
    ("string value", "", "''", "", True),
    ("non-string value", "42", "42", "42", False),
    ("missing value", None, "np.nan", "missing value", False),
    ("value of column", "price", DF_OLD + "['price']", "value of column 'price'", False),
    ("value of column", "it's", DF_OLD + "[" + string_to_code("it's") + "]", "value of column 'it's'", False),
])
def test_value_code_and_description(kind, value, code, description, quoted):
    selector = choose(ValueSelector(Form(), columns=["price", "it's"]), kind, value)
    assert selector.get_value_code() == code
    assert selector.get_value_description() == description
    assert selector.should_quote_value() is quoted


@pytest.mark.parametrize("typed, code", [
    (" -3.5 ", "-3.5"),
    ("1e400", "1e400"),
    ("True", "True"),
    ("None", "None"),
    ("-np.inf", "-np.inf"),
    ("pd.NA", "pd.NA"),
    ("2 ** 10 - 1", "2 ** 10 - 1"),
    ("[1, 2.5, np.nan]", "[1, 2.5, np.nan]"),
    ("{'a': 0, 'b': pd.NaT}", "{'a': 0, 'b': pd.NaT}"),
    ("'quoted'", "'quoted'"),
    ("pd.Timestamp('2024-01-31', tz='UTC')", "pd.Timestamp('2024-01-31', tz='UTC')"),
    ("pd.Timedelta('1 day')", "pd.Timedelta('1 day')"),
    ("np.datetime64('2024-01')", "np.datetime64('2024-01')"),
    ("float('nan')", "float('nan')"),
])
def test_a_typed_non_string_value_enters_the_code_as_typed(typed, code):
    selector = choose(ValueSelector(Form(), columns=["a"]), "non-string value", typed)
    assert selector.get_value_code() == code


@pytest.mark.parametrize("typed, reason", [
    ("", "No value is given."),
    ("   ", "No value is given."),
    ("1,5", "several values"),
    ("abc", "no plain value"),
    ("df", "no plain value"),
    ("a * 2", "no plain value"),
    ("__import__('os').system('true')", "no plain value"),
    ("pd.io.common.os.system('true')", "no plain value"),
    ("[open('x', 'w')]", "no plain value"),
    ("pd.Timestamp(x)", "no plain value"),
    ("pd.Timestamp(**{'a': 1})", "no plain value"),
    ("float('nan') if np else 0", "no plain value"),
    ("lambda: 0", "no plain value"),
    ("...", "no plain value"),
    ("1\nopen('x', 'w')", "no value Python can read"),
    ("%s", "no value Python can read"),
    ("9 ** 9 ** 9", ""),
    ("<i>typed</i>", "no value Python can read"),
    # plain in shape, but no value can be made of them: the step's code failed on them
    ("1 # note", "it holds a comment (from # on), which would hide the rest of the step's code"),
    ("int(1, 2)", "int() cannot make a value of it (int() can&#x27;t convert non-string with explicit base)"),
    ("int('" + "1" * 5000 + "')", "int() cannot make a value of it (Exceeds the limit (4300 digits) for integer "
                                  "string conversion)"),
    ("float('x')", "float() cannot make a value of it (could not convert string to float)"),
    ("pd.Timestamp('x')", "pd.Timestamp() cannot make a value of it (Unknown datetime string format, unable to "
                          "parse)"),
    ("pd.Interval(2, 1)", "pd.Interval() cannot make a value of it (left side of interval must be &lt;= right side)"),
    ("np.datetime64('x')", "np.datetime64() cannot make a value of it"),
    ("pd.Timedelta('1000000 days')", "pd.Timedelta() cannot make a value of it (cannot convert input 1000000.0 "
                                     "with the unit &#x27;D&#x27;)"),
    ("-'a'", "a sign cannot stand before that value"),
    ("{[1]}", "a set cannot hold its values"),
    ("{[1]: 2}", "a dict cannot have such keys"),
    ("[[1], 2]", "a value in brackets may not hold further values in brackets"),
])
def test_a_typed_non_string_value_that_is_no_plain_value_is_refused(typed, reason):
    selector = choose(ValueSelector(Form(), columns=["a"]), "non-string value", typed)
    with pytest.raises(ZorvexError) as refused:
        selector.get_value_code()
    message = str(refused.value)
    assert reason in message and "string value" in message
    assert "<i>" not in message  # the typed text is shown escaped


def test_detail_inputs_for_each_kind():
    form = Form()
    selector = ValueSelector(form, columns=["a", "b"])
    first = selector.value_input
    assert isinstance(first, Text)
    assert (first.value, first._input.placeholder, first._input.focus_after_init) == ("", "", False)
    press_enter(first)
    assert form.runs == 1

    choose(selector, "value of column")
    column = selector.value_input
    assert isinstance(column, SingleColumnSelector)
    assert (column.options, column.placeholder, column.width, column.focus_after_init) == (
        ["a", "b"], "Choose column", "md", True)
    assert column.value is None

    choose(selector, "missing value")
    assert type(selector.value_input) is widgets.HTML and selector.value_input.value == ""
    assert selector.detail_outlet.children == (selector.value_input,)


def test_changing_the_kind_gives_a_fresh_empty_text_input():
    selector = choose(ValueSelector(Form()), "string value", "typed")
    inputs = [selector.value_input]
    for kind in ("non-string value", "string value"):
        choose(selector, kind)
        inputs.append(selector.value_input)
        assert selector.value_input.value == ""
        assert selector.value_input._input.focus_after_init  # a change by the user focuses the input
    assert len({id(i) for i in inputs}) == 3


def test_categorical_value_dropdown():
    series = pd.Series(pd.Categorical([2, 1], categories=[2, 1]))
    selector = ValueSelector(Form(), series)
    dropdown = selector.value_input
    assert isinstance(dropdown, Singleselect)
    assert dropdown.options == [("2", 2), ("1", 1)]
    assert (dropdown.placeholder, dropdown.width, dropdown.set_soft_value, dropdown.focus_after_init) == (
        "Choose value", "md", True, False)
    dropdown.value = 1
    assert selector.get_value_code() == "1"
    assert selector.should_quote_value() is False
    assert selector.get_value_description() == 1


CATEGORY_VALUES = [
    pytest.param([1, 2], id="int"),
    pytest.param([1.5, float("inf")], id="float"),
    pytest.param(np.array([3, 4], dtype="int8"), id="int8"),
    pytest.param([True, False], id="bool"),
    pytest.param(pd.to_datetime(["2024-01-31 00:00", "2024-02-29 10:30"]), id="timestamp"),
    pytest.param(pd.to_datetime(["2024-01-31", "2024-02-29"]).tz_localize("Europe/Berlin"), id="tz-timestamp"),
    pytest.param(pd.interval_range(0, 10, 2, closed="left"), id="interval"),
    pytest.param(pd.IntervalIndex.from_breaks([0.5, 1.5, 2.5]), id="float-interval"),
    pytest.param(["it's", 'say "hi"\\'], id="text"),
]


@pytest.mark.parametrize("categories", CATEGORY_VALUES)
def test_a_chosen_category_enters_the_code_as_a_literal(categories):
    """Every category, text or not, becomes code that evaluates to the category itself."""
    series = pd.Series(pd.Categorical(list(categories)))
    selector = ValueSelector(Form(), series)
    for category in series.cat.categories:
        selector.value_input.value = category
        code = selector.get_value_code()
        assert isinstance(code, str)
        evaluated = eval(code, {"__builtins__": {"float": float}, "pd": pd, "np": np})
        assert evaluated == category and type(evaluated) is type(category)
        assert selector.get_value_description() == category


@pytest.mark.parametrize("categories, present", [
    (pd.to_datetime(["2024-01-31", "2024-02-29"]), 1),
    (pd.interval_range(0, 4, 2), 0),
    ([10, 20], 1),
    ([True, False], 0),
    (["x", "it's"], 1),
])
def test_generated_code_fills_a_categorical_column_with_the_chosen_category(categories, present):
    """The code of a chosen category works where forms put it: as the value a step writes."""
    series = pd.Series(pd.Categorical([categories[present], None], categories=list(categories)))
    df = pd.DataFrame({"c": series})
    selector = ValueSelector(Form(), df["c"])
    selector.value_input.value = list(categories)[1 - present]
    code = replace_code_placeholder(
        f"{DF_NEW} = {DF_OLD}.copy()\n{DF_NEW}['c'] = {DF_NEW}['c'].fillna({selector.get_value_code()})",
        old_df_name="df", new_df_name="out")
    namespace = {"pd": pd, "np": np, "df": df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(code, namespace)
    expected = df.copy()
    expected["c"] = expected["c"].fillna(list(categories)[1 - present])
    pd.testing.assert_frame_equal(namespace["out"], expected)
    assert namespace["out"]["c"].isna().sum() == 0


def test_should_quote_value_is_called_through_the_instance():
    class AlwaysQuoted(ValueSelector):
        def should_quote_value(self):
            return True

    selector = choose(AlwaysQuoted(Form()), "non-string value", "42")
    assert selector.get_value_code() == "'42'"


def test_default_column_list_is_made_once_and_never_changed():
    first, second = ValueSelector(Form()), ValueSelector(Form())
    assert first.columns is second.columns
    assert first.columns == []
    assert "value of column" not in first.type_dropdown.options


# --- SingleColumnSelector -----------------------------------------------------------------------

def test_single_column_selector():
    assert issubclass(SingleColumnSelector, Singleselect)
    assert SingleColumnSelector.__doc__ == "Widget for selecting a single column of a dataset."
    assert SingleColumnSelector().placeholder == "Choose column"
    calls = []
    selector = SingleColumnSelector(placeholder="Pick", options=["a", "b"], value="b", width="lg",
                                    on_change=calls.append, css_classes=["extra"])
    assert (selector.placeholder, selector.value, selector.width) == ("Pick", "b", "lg")
    assert "extra" in selector._dom_classes
    selector.value = "a"
    assert calls == [selector]


def test_python_subclass_of_single_column_selector():
    class Narrow(SingleColumnSelector):
        def __init__(self, **kwargs):
            super().__init__(width="sm", **kwargs)

    narrow = Narrow(options=["a"])
    assert (narrow.placeholder, narrow.width, narrow.value) == ("Choose column", "sm", None)
