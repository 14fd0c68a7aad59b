"""Tests of the mapping entry (zorvex.widget_combinations.mapping_entry)."""

import ipywidgets as widgets
import pytest
import traitlets

from zorvex.transformations.form_parts import SelectorGroupMixin, SelectorMixin
from zorvex.widget_combinations import mapping_entry as module
from zorvex.widget_combinations.mapping_entry import (
    IndentationDictItem,
    MappingEntry,
    SideBySideDictItem,
    _BaseDictItem,
)
from zorvex.widgets import CloseButton, Text


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


def not_empty(value):
    return value != ""


def colour_entry(**kwargs):
    """The class description's example: a dictionary from column values to colours."""
    submitted = []
    return MappingEntry(
        header=widgets.HTML("Create color dictionary - press ENTER when done"),
        item_class=SideBySideDictItem,
        focus_after_init=True,
        key_class=Text,
        key_kwargs={"value": "", "placeholder": "Column value", "width": "lg", "on_submit": submitted.append},
        key_is_valid=not_empty,
        value_class=Text,
        value_kwargs={"value": "", "placeholder": "Color e.g. #228b22 or green", "width": "lg",
                      "on_submit": submitted.append},
        value_is_valid=not_empty,
        **kwargs,
    )


class Recorded(widgets.Text):
    """A text widget that records the keyword arguments it is built with."""

    made = []

    def __init__(self, **kwargs):
        Recorded.made.append(kwargs)
        super().__init__(value=kwargs.get("value", ""))


@pytest.fixture
def recorded():
    Recorded.made = []
    return Recorded.made


def fill(entry, pairs):
    """Give the entry one row per pair (adding rows as the user would) and type the pairs in."""
    while len(entry.get_selectors()) < len(pairs):
        click(entry.add_selector_button)
    for row, (key, value) in zip(entry.get_selectors(), pairs):
        row.key_item.value = key
        row.value_item.value = value


def test_colour_example_starts_empty():
    entry = colour_entry()
    header, rows, add = entry.children
    assert header.value == "Create color dictionary - press ENTER when done"
    assert rows is entry.selector_group and add is entry.add_selector_button
    assert add.description == "add"
    (row,) = entry.get_selectors()
    assert isinstance(row, SideBySideDictItem) and row.selector_group is entry
    assert row.children == (row.key_item, row.value_item, row.delete_selector_button)
    assert type(row.delete_selector_button) is widgets.HTML
    assert entry.value == {}
    assert "zorvex-overflow-visible" in entry._dom_classes and "zorvex-overflow-visible" in row._dom_classes


def test_default_predicates_keep_an_empty_pair():
    entry = MappingEntry(key_class=Text, value_class=Text)
    assert entry.value == {"": ""}


def test_valid_rows_make_the_mapping_in_row_order():
    entry = colour_entry()
    fill(entry, [("red", "1"), ("blue", ""), ("red", "3"), ("green", "4")])
    value = entry.value
    assert value == {"red": "3", "green": "4"}
    assert list(value) == ["red", "green"]
    assert value is not entry.value  # a new mapping at each read


def test_value_predicate_is_not_asked_about_a_row_with_an_invalid_key():
    asked = []

    def value_is_valid(value):
        asked.append(value)
        return True

    entry = MappingEntry(key_class=Text, value_class=Text, key_is_valid=not_empty, value_is_valid=value_is_valid)
    fill(entry, [("", "skipped"), ("k", "kept")])
    assert entry.value == {"k": "kept"}
    assert asked == ["kept"]
    row = entry.get_selectors()[0]
    assert row.is_valid() is False
    assert (row.key, row.value) == ("", "skipped")


def test_removing_a_row_drops_its_pair():
    entry = colour_entry()
    fill(entry, [("red", "1"), ("blue", "2"), ("green", "3")])
    first, second, third = entry.get_selectors()
    assert type(first.delete_selector_button) is widgets.HTML
    assert isinstance(second.delete_selector_button, CloseButton)
    click(second.delete_selector_button)
    assert entry.get_selectors() == (first, third)
    assert entry.value == {"red": "1", "green": "3"}


@pytest.mark.parametrize("entry_focus, first_focus", [(None, False), (False, False), (True, True)])
def test_focus_goes_to_key_widgets_only(recorded, entry_focus, first_focus):
    flags = {} if entry_focus is None else {"focus_after_init": entry_focus}
    entry = MappingEntry(key_class=Recorded, value_class=Recorded, key_kwargs={"placeholder": "k"},
                         value_kwargs={"placeholder": "v"}, **flags)
    entry.add_selector()
    first_key, first_value, added_key, added_value = recorded
    assert first_key == {"placeholder": "k", "focus_after_init": first_focus}
    assert added_key == {"placeholder": "k", "focus_after_init": True}
    assert first_value == added_value == {"placeholder": "v"}


def test_value_widget_gets_focus_only_from_its_own_keywords(recorded):
    MappingEntry(key_class=Recorded, value_class=Recorded, key_kwargs={"focus_after_init": True},
                 value_kwargs={"focus_after_init": True})
    assert recorded == [{"focus_after_init": False}, {"focus_after_init": True}]


def test_further_keywords_reach_every_row_box_and_no_mapping_is_changed():
    key_kwargs = {"value": "k"}
    entry = MappingEntry(key_class=Text, value_class=Text, key_kwargs=key_kwargs, box_style="info")
    kwargs_before = dict(entry.kwargs)
    entry.add_selector()
    entry.add_selector()
    assert [row.box_style for row in entry.get_selectors()] == ["info"] * 3
    assert key_kwargs == {"value": "k"}
    assert entry.kwargs == kwargs_before == {"key_class": Text, "value_class": Text, "key_kwargs": key_kwargs,
                                             "box_style": "info"}
    assert entry.kwargs["key_kwargs"] is key_kwargs


def test_create_selector_lays_its_keywords_over_the_entry_keywords():
    entry = MappingEntry(key_class=Text, value_class=Text, box_style="info")
    row = entry.create_selector(False, True, box_style="danger", selector_group="ignored")
    assert row.box_style == "danger"
    assert row.selector_group is entry
    assert isinstance(row.delete_selector_button, CloseButton)
    assert row not in entry.get_selectors()
    assert entry.kwargs == {"key_class": Text, "value_class": Text, "box_style": "info"}


def test_indented_rows():
    entry = MappingEntry(widgets.HTML("h"), IndentationDictItem, "add pair", True, key_class=Text,
                         value_class=Text)
    assert entry.item_class is IndentationDictItem and entry.focus_after_init is True
    assert entry.add_selector_button.description == "add pair"
    entry.add_selector()
    for row in entry.get_selectors():
        block, delete = row.children
        assert delete is row.delete_selector_button
        assert type(block) is widgets.VBox and block._dom_classes == ()
        key, value_line = block.children
        assert key is row.key_item
        assert type(value_line) is widgets.HBox and value_line._dom_classes == ()
        spaces, value = value_line.children
        assert type(spaces) is widgets.HTML and spaces.value == "&nbsp;" * 12
        assert value is row.value_item
    assert isinstance(entry.get_selectors()[1].delete_selector_button, CloseButton)


def test_default_header_is_one_box_made_when_the_class_is_defined():
    first = MappingEntry(key_class=Text, value_class=Text)
    second = MappingEntry(key_class=Text, value_class=Text)
    header = first.children[0]
    assert type(header) is widgets.VBox and header.children == ()
    assert second.children[0] is header


@pytest.mark.parametrize("missing, error", [
    ({"value_class": Text}, TypeError),  # the key placeholder takes no keywords
    ({"key_class": Text}, traitlets.TraitError),  # the value placeholder is no widget
])
def test_entry_without_widget_classes_fails(missing, error):
    with pytest.raises(error):
        MappingEntry(**missing)


def test_base_row_cannot_be_built_by_itself():
    with pytest.raises(NotImplementedError):
        _BaseDictItem(key_class=Text, value_class=Text)


def test_a_raising_predicate_fails_the_read():
    def broken(value):
        raise RuntimeError("broken")

    entry = MappingEntry(key_class=Text, value_class=Text, value_is_valid=broken)
    with pytest.raises(RuntimeError, match="broken"):
        entry.value
    assert len(entry.get_selectors()) == 1


def test_python_row_class_and_entry_subclass():
    class UpperItem(_BaseDictItem):
        def render(self):
            self.children = [self.value_item, self.key_item, self.delete_selector_button]

        @property
        def key(self):
            return self.key_item.value.upper()

    class UpperEntry(MappingEntry):
        def __init__(self, **kwargs):
            super().__init__(item_class=UpperItem, key_class=Text, value_class=Text, **kwargs)

    entry = UpperEntry(add_button_text="add colour")
    fill(entry, [("red", "1"), ("blue", "2")])
    assert entry.value == {"RED": "1", "BLUE": "2"}
    row = entry.get_selectors()[1]
    assert row.children[0] is row.value_item
    click(row.delete_selector_button)
    assert entry.value == {"RED": "1"}


def test_classes_and_docstrings():
    assert _BaseDictItem.__bases__ == (SelectorMixin, widgets.HBox)
    assert MappingEntry.__bases__ == (SelectorGroupMixin, widgets.VBox)
    assert SideBySideDictItem.__bases__ == IndentationDictItem.__bases__ == (_BaseDictItem,)
    assert _BaseDictItem.__doc__ == "Base class for dict items that are used within MappingEntry"
    assert SideBySideDictItem.__doc__ == "Class that renders DictItems side-by-side"
    assert IndentationDictItem.__doc__ == "Class that renders DictItems with indented values"
    assert MappingEntry.__doc__.startswith(
        "An input widget that allows the user to create a dictionary with key-value-pairs.\n")
    names = [name for name in vars(module) if name in
             ("_BaseDictItem", "SideBySideDictItem", "IndentationDictItem", "MappingEntry")]
    assert names == ["_BaseDictItem", "SideBySideDictItem", "IndentationDictItem", "MappingEntry"]
