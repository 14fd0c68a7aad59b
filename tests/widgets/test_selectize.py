"""Tests of the select widgets Singleselect and Multiselect."""

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex.widgets.selectize import Multiselect, Singleselect


class Recorder:
    """An on_change callback that records the value it sees."""

    def __init__(self):
        self.values = []

    def __call__(self, widget):
        self.values.append(widget.value)


class TypeA:
    pass


class TypeB:
    pass


# --- options ---------------------------------------------------------------------------------

@pytest.mark.parametrize(
    "options, value, expected_value, expected_label",
    [
        (["a", "b"], "b", "b", "b"),
        ([("Apple", "a"), ("Banana", "b")], "b", "b", "Banana"),
        ((("Apple", "a"), ("Banana", "b")), "a", "a", "Apple"),
        ([["Apple", "a"], ["Banana", "b"]], "b", "b", "Banana"),
        ([{"label": "One", "value": 1}, {"label": "Two", "value": 2}], 2, 2, "Two"),
        (pd.Index(["x", "y"]), "y", "y", "y"),
        (pd.Index([7, 8]), 8, 8, "8"),
        ([("Type A", TypeA), ("Type B", TypeB)], TypeB, TypeB, "Type B"),
        ([("New Table", False), ("New Columns", True)], False, False, "New Table"),
        ([pd.Timestamp("2020-01-01"), pd.Timestamp("2021-01-01")], pd.Timestamp("2021-01-01"),
         pd.Timestamp("2021-01-01"), "2021-01-01 00:00:00"),
    ],
    ids=["texts", "pairs", "tuple-of-pairs", "list-pairs", "dicts", "index", "int-index", "classes",
         "false-value", "timestamps"],
)
def test_option_forms_give_value_and_label(options, value, expected_value, expected_label):
    select = Singleselect(options=options, value=value)
    assert select.value == expected_value
    assert type(select.value) is type(expected_value)
    assert select.label == expected_label


def test_false_value_is_kept_apart_from_zero_and_none():
    select = Singleselect(options=[("Zero", 0), ("New Table", False), ("Nothing", None)], value=False)
    assert select.value is False
    assert select.label == "New Table"
    select.value = 0
    assert select.value == 0 and select.value is not False
    assert select.label == "Zero"


def test_unhashable_values_are_matched_by_equality():
    select = Singleselect(options=[("first", [1, 2]), ("second", {"k": 1})], value={"k": 1})
    assert select.label == "second"


def test_dict_option_without_value_is_refused():
    with pytest.raises(ValueError, match="'label' and 'value'"):
        Singleselect(options=[{"label": "x"}])


@pytest.mark.parametrize("bad", [{"a": 1}, "abc"])
def test_options_must_be_a_list(bad):
    with pytest.raises(TypeError):
        Singleselect(options=bad)


def test_constructor_takes_keywords_only():
    with pytest.raises(TypeError):
        Singleselect(["a", "b"])
    with pytest.raises(TypeError):
        Multiselect(["a", "b"])


def test_unknown_width_is_refused():
    with pytest.raises(ValueError, match="width"):
        Singleselect(options=["a"], width="huge")


# --- Singleselect: value, soft value, values not among the options ---------------------------

def test_nothing_chosen_reads_none():
    select = Singleselect(options=["a", "b"], placeholder="Choose column")
    assert select.value is None
    assert select.label is None
    assert select.placeholder == "Choose column"


@pytest.mark.parametrize("value", [None, "zz"], ids=["none", "not-an-option"])
def test_soft_value_is_the_first_option(value):
    select = Singleselect(options=[("Apple", "a"), ("Banana", "b")], value=value, set_soft_value=True)
    assert select.value == "a"
    assert select.label == "Apple"


def test_soft_value_cannot_be_cleared():
    select = Singleselect(options=["a", "b"], value="b", set_soft_value=True)
    select.value = None
    assert select.value == "a"


def test_soft_value_with_no_options_is_none():
    assert Singleselect(options=[], set_soft_value=True).value is None


def test_preset_not_among_the_options_is_ignored():
    select = Singleselect(options=["a", "b"], value="zz")
    assert select.value is None
    select.value = "b"
    select.value = "zz"
    assert select.value is None


def test_assigning_value_chooses_that_option():
    select = Singleselect(options=[("Apple", "a"), ("Banana", "b")], value="a")
    select.value = "b"
    assert (select.value, select.label) == ("b", "Banana")


# --- on_change ---------------------------------------------------------------------------------

def test_on_change_is_not_called_during_construction():
    recorder = Recorder()
    Singleselect(options=["a", "b"], value="b", set_soft_value=True, on_change=recorder)
    Multiselect(options=["a", "b"], value=["a"], on_change=recorder)
    assert recorder.values == []


def test_singleselect_on_change_after_code_and_user_changes():
    recorder = Recorder()
    select = Singleselect(options=["a", "b", "c"], on_change=recorder)
    select.value = "b"  # by code
    select.value = "b"  # no change: no call
    select.test_choose_position(2)  # by the user
    select.value = None  # to None: no call
    select.value = "a"
    assert recorder.values == ["b", "c", "a"]
    assert select.value == "a"


def test_singleselect_on_change_when_none_falls_back_to_soft_value():
    recorder = Recorder()
    select = Singleselect(options=["a", "b"], value="b", set_soft_value=True, on_change=recorder)
    select.value = None
    assert recorder.values == ["a"]


def test_on_change_receives_the_widget_and_extra_callbacks_register():
    seen = []
    select = Singleselect(options=["a", "b"])
    select.on_change(seen.append)
    second = Recorder()
    select.on_change(second)
    select.value = "a"
    assert seen == [select]
    assert second.values == ["a"]
    select.on_change(second, remove=True)
    select.value = "b"
    assert second.values == ["a"]


def test_callback_error_reaches_the_code_that_changed_the_value():
    def failing(widget):
        raise RuntimeError("boom")

    select = Singleselect(options=["a", "b"], on_change=failing)
    with pytest.raises(RuntimeError, match="boom"):
        select.value = "a"


def test_user_choice_through_the_front_end_index(comm_messages):
    recorder = Recorder()
    select = Singleselect(options=["a", "b"], placeholder="Choose", on_change=recorder)
    inner = select.children[0]
    assert isinstance(inner, widgets.Dropdown)
    assert [label for label, _ in inner.options] == ["Choose", "a", "b"]
    assert comm_messages.synced(inner, "_options_labels")[-1] == ["Choose", "a", "b"]
    comm_messages.clear(inner)
    comm_messages.receive(inner, {"method": "update", "state": {"index": 2}})
    assert select.value == "b"
    comm_messages.receive(inner, {"method": "update", "state": {"index": 0}})  # the placeholder entry
    assert select.value is None
    assert recorder.values == ["b"]
    assert comm_messages.updates(inner) == []  # the front end's choice is not echoed back
    select.value = "a"  # a choice made by code is shown
    assert comm_messages.updates(inner) == [{"index": 1}]


@pytest.mark.parametrize("multiple", [False, True])
def test_labels_the_browser_cannot_receive_are_shown_escaped_and_values_kept(comm_messages, multiple):
    # lone surrogates (column labels of the data): UTF-8, and so the kernel's messages, cannot carry them
    options = ["a\ud800", ("b\udfff", "v\udfff")]
    select = Multiselect(options=options) if multiple else Singleselect(options=options, placeholder="pick \udcff")
    inner = select.children[0]
    shown = comm_messages.synced(inner, "_options_labels")[-1]
    assert shown == ["a\\ud800", "b\\udfff"] if multiple else ["pick \\udcff", "a\\ud800", "b\\udfff"]
    comm_messages.receive(inner, {"method": "update", "state": {"index": [1] if multiple else 2}})
    assert select.value == (["v\udfff"] if multiple else "v\udfff")
    assert select.label == (["b\udfff"] if multiple else "b\udfff")


def test_soft_dropdown_offers_no_placeholder_entry():
    select = Singleselect(options=["a", "b"], set_soft_value=True, placeholder="Choose")
    assert [label for label, _ in select.children[0].options] == ["a", "b"]


def test_new_options_that_drop_the_value():
    recorder = Recorder()
    select = Singleselect(options=["a", "b"], value="b", set_soft_value=True, on_change=recorder)
    select.options = ["c", "b"]
    assert select.value == "b" and recorder.values == []
    select.options = ["c", "d"]
    assert select.value == "c"
    assert recorder.values == ["c"]


# --- Multiselect -------------------------------------------------------------------------------

def test_multiselect_value_is_a_plain_list_in_order_of_choice():
    select = Multiselect(options=["a", "b", "c"], value=["c", "a"])
    assert select.value == ["c", "a"]
    assert type(select.value) is list
    assert str(select.value) == "['c', 'a']"
    assert select.label == ["c", "a"]


@pytest.mark.parametrize(
    "value, expected",
    [
        (None, []),
        ([], []),
        ([None], []),
        (["a", "zz"], ["a"]),
        (["b", "b", "a"], ["b", "a"]),
        (("a", "b"), ["a", "b"]),
    ],
    ids=["none", "empty", "list-of-none", "unknown-dropped", "repeats-dropped", "tuple"],
)
def test_multiselect_values_not_among_the_options_are_ignored(value, expected):
    assert Multiselect(options=["a", "b"], value=value).value == expected


def test_multiselect_assignment_and_on_change():
    recorder = Recorder()
    select = Multiselect(options=["a", "b", "c"], on_change=recorder)
    select.value = ["b", "a"]
    select.value = ["b", "a"]  # unchanged: no call
    select.value = ["a", "b"]  # another order is a change
    select.value = None  # cleared: called with []
    assert recorder.values == [["b", "a"], ["a", "b"], []]


def test_multiselect_user_choices_keep_the_order_of_choice():
    recorder = Recorder()
    select = Multiselect(options=["a", "b", "c"], value=["c"], on_change=recorder)
    select.test_choose_positions([0, 2])
    select.test_choose_positions([0, 1, 2])
    select.test_choose_positions([1])
    assert recorder.values == [["c", "a"], ["c", "a", "b"], ["b"]]


def test_multiselect_options_with_equal_labels():
    # Columns sharing a label: the front end's texts differ (its mapping of chosen texts back to
    # positions never settled on two equal ones), the labels stay as given.
    select = Multiselect(options=[("a", 0), ("a", 1), ("s", 2), ("a (2)", 3)], value=[0, 1, 2])
    assert [text for text, _ in select._inner.options] == ["a", "a (3)", "s", "a (2)"]
    select.test_choose_positions([0, 1])
    assert select.value == [0, 1] and select.label == ["a", "a"]
    select.value = [1, 3]
    assert select._inner.index == (1, 3) and select.value == [1, 3]


def test_multiselect_with_pairs_and_dicts():
    select = Multiselect(
        options=[{"label": "Sum", "value": "sum"}, {"label": "Mean", "value": "mean"}], value=["mean"]
    )
    assert select.value == ["mean"]
    assert select.label == ["Mean"]


def test_multiselect_max_items():
    select = Multiselect(options=["a", "b", "c"], value=["a", "b", "c"], max_items=2)
    assert select.value == ["a", "b"]
    select.test_choose_positions([0, 1, 2])
    assert select.value == ["a", "b"]
    select.max_items = 1
    assert select.value == ["a"]
    assert "zorvex-multiselect-single" in select._dom_classes
    select.max_items = None
    select.value = ["c", "b", "a"]
    assert select.value == ["c", "b", "a"]


def test_multiselect_options_are_writable():
    recorder = Recorder()
    select = Multiselect(options=["a", "b"], value=["b", "a"], on_change=recorder)
    select.options = ["b", "c"]
    assert select.value == ["b"]
    assert select.options == ["b", "c"]
    assert recorder.values == [["b"]]


def test_multiselect_class_is_the_exported_class():
    from zorvex import widgets as zvx_widgets

    assert zvx_widgets.Multiselect is Multiselect
    assert zvx_widgets.Singleselect is Singleselect
    assert type(Multiselect(options=[])) == Multiselect


# --- presentation ------------------------------------------------------------------------------

def test_width_css_classes_focus_and_enabled():
    select = Singleselect(options=["a"], width="md", css_classes=["zorvex-column-picker-special", "x"],
                          focus_after_init=True, enabled=False)
    classes = select._dom_classes
    assert "zorvex-width-md" in classes
    assert "zorvex-column-picker-special" in classes and "x" in classes
    assert select.focus_after_init is True
    assert select.enabled is False
    assert select.children[0].disabled is True


def test_select_widgets_stand_in_boxes():
    single = Singleselect(options=["a"])
    multi = Multiselect(options=["a"], select_on_tab=True)
    box = widgets.VBox([single, multi])
    assert list(box.children) == [single, multi]


def test_subclass_can_preset_placeholder():
    class ColumnSelect(Singleselect):
        def __init__(self, *args, placeholder="Choose column", **kwargs):
            super().__init__(*args, placeholder=placeholder, **kwargs)

    select = ColumnSelect(options=["a", "b"], set_soft_value=True)
    assert select.placeholder == "Choose column"
    assert select.value == "a"


def test_numpy_booleans_match_python_booleans():
    import numpy as np

    select = Singleselect(options=[("No", np.bool_(False)), ("Yes", np.bool_(True))], value=True)
    assert select.label == "Yes"
    assert Singleselect(options=[("One", np.int64(1))], value=True).value is None


def test_multiselect_label_is_read_only():
    select = Multiselect(options=[("Sum", "sum")], value=["sum"])
    with pytest.raises(AttributeError):
        select.label = ["Sum"]
