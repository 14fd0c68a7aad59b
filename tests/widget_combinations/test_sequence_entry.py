"""Tests of the sequence entry (zorvex.widget_combinations.sequence_entry)."""

import ipywidgets as widgets
import pytest

from zorvex.transformations.form_parts import SelectorGroupMixin, SelectorMixin
from zorvex.widget_combinations.sequence_entry import ListItem, SequenceEntry
from zorvex.widgets import CloseButton, Text


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


def not_empty(value):
    return value != ""


def theme_entry(**kwargs):
    """The class description's example: a colour theme."""
    submitted = []
    return SequenceEntry(
        header=widgets.HTML("Create color theme - press ENTER when done"),
        item_class=Text,
        item_kwargs={"value": "", "placeholder": "Color e.g. #228b22 or green", "width": "lg",
                     "on_submit": submitted.append},
        item_is_valid=not_empty,
        **kwargs,
    )


class Recorded(widgets.Text):
    made = []

    def __init__(self, **kwargs):
        Recorded.made.append(kwargs)
        super().__init__(value=kwargs.get("value", ""))


def fill(entry, values):
    while len(entry.get_selectors()) < len(values):
        click(entry.add_selector_button)
    for row, value in zip(entry.get_selectors(), values):
        row.item_input.value = value


def test_theme_example_starts_empty():
    entry = theme_entry()
    header, rows, add = entry.children
    assert header.value == "Create color theme - press ENTER when done"
    assert rows is entry.selector_group and add is entry.add_selector_button and add.description == "add"
    (row,) = entry.get_selectors()
    assert isinstance(row, ListItem) and row.selector_group is entry
    assert row.children == (row.item_input, row.delete_selector_button)
    assert type(row.delete_selector_button) is widgets.HTML
    assert "zorvex-overflow-visible" in entry._dom_classes and "zorvex-overflow-visible" in row._dom_classes
    assert entry.value == []


def test_default_predicate_keeps_an_empty_value():
    assert SequenceEntry(item_class=Text).value == [""]


def test_valid_rows_in_order_with_duplicates():
    entry = theme_entry()
    fill(entry, ["red", "", "red", "green"])
    assert entry.value == ["red", "red", "green"]
    assert entry.value is not entry.value
    assert [row.is_valid() for row in entry.get_selectors()] == [True, False, True, True]


def test_removing_a_row_drops_its_value():
    entry = theme_entry()
    fill(entry, ["red", "blue", "green"])
    first, second, third = entry.get_selectors()
    assert type(first.delete_selector_button) is widgets.HTML
    assert isinstance(second.delete_selector_button, CloseButton)
    click(second.delete_selector_button)
    assert entry.value == ["red", "green"]


@pytest.mark.parametrize("entry_focus, first_focus", [(None, False), (True, True)])
def test_focus_of_first_and_added_rows(entry_focus, first_focus):
    Recorded.made = []
    flags = {} if entry_focus is None else {"focus_after_init": entry_focus}
    entry = SequenceEntry(item_class=Recorded, item_kwargs={"placeholder": "p", "focus_after_init": "x"}, **flags)
    click(entry.add_selector_button)
    assert Recorded.made == [{"placeholder": "p", "focus_after_init": first_focus},
                             {"placeholder": "p", "focus_after_init": True}]


def test_further_keywords_reach_every_row_box_and_positional_parameters():
    item_kwargs = {"value": "v"}
    entry = SequenceEntry(widgets.HTML("h"), "add colour", True, item_class=Text, item_kwargs=item_kwargs,
                          box_style="warning")
    assert (entry.add_selector_button.description, entry.focus_after_init) == ("add colour", True)
    entry.add_selector()
    assert [row.box_style for row in entry.get_selectors()] == ["warning", "warning"]
    assert entry.value == ["v", "v"]
    assert item_kwargs == {"value": "v"}
    assert entry.kwargs == {"item_class": Text, "item_kwargs": item_kwargs, "box_style": "warning"}
    row = entry.create_selector(False, True, item_kwargs={"value": "w"}, selector_group=None)
    assert (row.value, row.selector_group) == ("w", entry)
    assert entry.kwargs["item_kwargs"] is item_kwargs


def test_default_header_is_shared():
    first, second = SequenceEntry(item_class=Text), SequenceEntry(item_class=Text)
    assert first.children[0] is second.children[0]
    assert type(first.children[0]) is widgets.VBox and first.children[0].children == ()


def test_failures():
    with pytest.raises(TypeError):
        SequenceEntry()  # the plain object type takes no focus_after_init

    def broken(value):
        raise RuntimeError("broken")

    entry = SequenceEntry(item_class=Text, item_is_valid=broken)
    with pytest.raises(RuntimeError, match="broken"):
        entry.value


def test_python_subclass_of_the_entry_and_of_the_row():
    class Stripped(ListItem):
        @property
        def value(self):
            return self.item_input.value.strip()

    class StrippedEntry(SequenceEntry):
        def create_selector(self, focus_after_init=True, show_delete_button=None, **kwargs):
            return Stripped(item_class=Text, focus_after_init=focus_after_init, selector_group=self,
                            show_delete_button=show_delete_button)

    entry = StrippedEntry()
    fill(entry, [" a ", "b "])
    assert entry.value == ["a", "b"]
    assert isinstance(entry.get_selectors()[1].delete_selector_button, CloseButton)


def test_classes_and_docstrings():
    assert ListItem.__bases__ == (SelectorMixin, widgets.HBox)
    assert SequenceEntry.__bases__ == (SelectorGroupMixin, widgets.VBox)
    assert ListItem.__doc__ == "Base class for list items that are used within SequenceEntry"
    assert SequenceEntry.__doc__.startswith("An input widget that allows the user to create a list of values.\n")


def test_rows_made_here_in_a_group_written_in_python():
    class Items(SelectorGroupMixin, widgets.VBox):
        def __init__(self):
            super().__init__()
            self.init_selector_group(add_button_text="more", add_first_selector=False)
            self.children = [self.selector_group, self.add_selector_button]

        def create_selector(self, show_delete_button=True, **kwargs):
            return ListItem(item_class=Text, item_kwargs={"value": "x"}, selector_group=self,
                            show_delete_button=show_delete_button)

    group = Items()
    click(group.add_selector_button)
    click(group.add_selector_button)
    first, second = group.get_selectors()
    assert isinstance(first.delete_selector_button, CloseButton) and first.selector_group is group
    click(first.delete_selector_button)
    assert group.get_selectors() == (second,)
