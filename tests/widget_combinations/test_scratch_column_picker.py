"""Tests of the scratch column picker (zorvex.widget_combinations.scratch_column_picker)."""

import warnings

import numpy as np
import pandas as pd
import pytest

import zorvex.helper  # noqa: F401  (binds the helper names before the view module loads)
from zorvex.helper import ZorvexError
from zorvex.helper.utils import DF_OLD, replace_code_placeholder
from zorvex.widget_combinations import scratch_column_picker as module
from zorvex.widget_combinations.scratch_column_picker import (
    ALL_COLUMNS,
    FIRST_100_COLUMNS,
    LAST_100_COLUMNS,
    AllColumns,
    First100Columns,
    Last100Columns,
    ScratchColumnPicker,
    SpecialSelector,
)
from zorvex.widgets import Multiselect, Singleselect


def wide_frame(count):
    return pd.DataFrame([list(range(count))], columns=[f"c{i}" for i in range(count)])


def run_df_code(picker, df):
    """Run the picker's frame code on ``df`` (warnings as errors) and return the selected frame."""
    code = replace_code_placeholder("result = " + picker.get_df_code(), old_df_name="df")
    namespace = {"pd": pd, "np": np, "df": df}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(code, namespace)
    return namespace["result"]


def test_module_constants():
    assert (ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS) == (
        "[All columns]", "[First 100 columns]", "[Last 100 columns]")
    assert module.TOP_OPTIONS == [] and module.BOTTOM_OPTIONS == []
    assert list(module.SELECTOR_OPTIONS.items()) == [
        (ALL_COLUMNS, AllColumns), (FIRST_100_COLUMNS, First100Columns), (LAST_100_COLUMNS, Last100Columns)]


@pytest.mark.parametrize("flags, options, default", [
    ({"show_first_and_last": True}, [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS], FIRST_100_COLUMNS),
    ({}, [ALL_COLUMNS], ALL_COLUMNS),
    ({"show_all_columns": False, "show_first_and_last": True}, [FIRST_100_COLUMNS, LAST_100_COLUMNS], FIRST_100_COLUMNS),
])
def test_options_and_the_default_entry(flags, options, default):
    df = pd.DataFrame({"a": [1], "b": [2]})
    picker = ScratchColumnPicker(df, **flags)
    assert picker._options == options + ["a", "b"]
    assert picker.default_special_selector == default
    assert picker.get_selection() == {"type": default}
    assert picker.has_special_selector() and not picker.has_column_names()
    main = picker._main_selector
    assert type(main) is Singleselect
    assert picker.children == (main, picker._special_selector)
    assert (main.value, main.placeholder, main.width, main.set_soft_value) == (default, "Choose column(s)", "md", True)
    assert type(picker._special_selector) is module.SELECTOR_OPTIONS[default]
    assert picker._special_selector.manager is picker
    assert "zorvex-overflow-visible" in picker._dom_classes


def test_neither_kind_of_entry_is_an_error():
    with pytest.raises(ValueError, match="^Either show_all_columns or show_first_and_last must be True$"):
        ScratchColumnPicker(pd.DataFrame({"a": [1]}), show_all_columns=False)


def test_top_and_bottom_options_surround_the_column_names(monkeypatch):
    monkeypatch.setattr(module, "TOP_OPTIONS", ["top"])
    monkeypatch.setattr(module, "BOTTOM_OPTIONS", ["bottom"])
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1]}))
    assert picker._options == [ALL_COLUMNS, "top", "a", "bottom"]


def test_constructor_css_classes_reach_only_the_first_dropdown():
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1], "b": [2]}), width="lg", multi_select_width="xl",
                                 css_classes=["extra"])
    assert picker._main_selector._dom_classes[-2:] == ("zorvex-column-picker-special", "extra")
    picker.value = "a"
    names = picker._main_selector
    assert type(names) is Multiselect
    assert "extra" not in names._dom_classes and names.width == "xl"
    picker.value = [ALL_COLUMNS]
    special = picker._main_selector
    assert "extra" not in special._dom_classes and special.width == "lg" and special.set_soft_value is False
    assert ScratchColumnPicker(pd.DataFrame({"a": [1]}), width="sm").multi_select_width == "sm"


@pytest.mark.parametrize("count, entry, positions", [
    (150, LAST_100_COLUMNS, range(50, 150)),
    (101, LAST_100_COLUMNS, range(1, 101)),
    (100, LAST_100_COLUMNS, range(0, 100)),
    (1, LAST_100_COLUMNS, range(0, 1)),
    (150, FIRST_100_COLUMNS, range(0, 100)),
    (30, FIRST_100_COLUMNS, range(0, 30)),
    (150, ALL_COLUMNS, range(0, 150)),
])
def test_special_entries_select_the_columns_their_code_selects(count, entry, positions):
    """The entry's columns and its code agree; "[Last 100 columns]" ends with the last column."""
    df = wide_frame(count)
    picker = ScratchColumnPicker(df, selection={"type": entry}, show_first_and_last=True)
    expected = [f"c{i}" for i in positions]
    assert list(picker.value) == expected
    assert list(run_df_code(picker, df.copy()).columns) == expected
    columns = replace_code_placeholder(picker.get_columns_code(), old_df_name="df")
    assert list(eval(columns, {"df": df})) == expected


def test_special_entry_code():
    picker = ScratchColumnPicker(wide_frame(3), show_first_and_last=True)
    codes = {}
    for entry in (ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS):
        picker.set_selection({"type": entry})
        codes[entry] = (picker.get_columns_code(), picker.get_df_code())
    assert codes == {
        ALL_COLUMNS: (DF_OLD + ".columns", DF_OLD),
        FIRST_100_COLUMNS: (DF_OLD + ".columns[0:100]", DF_OLD + "[" + DF_OLD + ".columns[0:100]]"),
        LAST_100_COLUMNS: (DF_OLD + ".columns[-100:]", DF_OLD + "[" + DF_OLD + ".columns[-100:]]"),
    }


def test_special_selector_base_and_focus():
    base = SpecialSelector(manager="m")
    assert base.manager == "m" and base.children == ()
    assert base.focus_dropdown() is False
    with pytest.raises(NotImplementedError):
        base.columns
    with pytest.raises(NotImplementedError):
        base.get_columns_code()
    with pytest.raises(NotImplementedError):
        base.get_df_code()
    for entry in (AllColumns, First100Columns, Last100Columns):
        assert issubclass(entry, module.DropdownItemSpecialSelector)
        assert entry(manager=None).focus_dropdown() is True


def test_picking_names_and_entries_switches_the_mode():
    df = pd.DataFrame({"a": [1], "b": [2], "it's": [3]})
    changes = []
    picker = ScratchColumnPicker(df, on_change=changes.append)

    picker._main_selector.value = "it's"  # as the user picks a name in entry mode
    names = picker._main_selector
    assert type(names) is Multiselect and picker.children == (names,)
    assert names.value == ["it's"] and names.focus_after_init is True
    assert picker.has_column_names()
    assert picker.get_selection() == {"type": "column_names", "value": ["it's"]}
    assert picker.value == ["it's"]
    assert changes == [picker]

    names.value = ["it's", "a"]  # more names: nothing rebuilt
    assert picker._main_selector is names and changes == [picker, picker]
    assert run_df_code(picker, df.copy()).columns.tolist() == ["it's", "a"]
    assert picker.get_columns_code() == "[\"it's\", 'a']"

    names.value = ["a", ALL_COLUMNS]  # a special entry among the names: back to entry mode
    assert type(picker._main_selector) is Singleselect
    assert picker.get_selection() == {"type": ALL_COLUMNS}
    assert list(picker.value) == ["a", "b", "it's"]
    assert len(changes) == 3


def test_another_entry_in_entry_mode_makes_a_new_entry_object():
    picker = ScratchColumnPicker(wide_frame(3), show_first_and_last=True)
    before = picker._special_selector
    picker._main_selector.value = LAST_100_COLUMNS
    assert type(picker._special_selector) is Last100Columns and picker._special_selector is not before
    assert picker.get_selection() == {"type": LAST_100_COLUMNS}


def test_names_mode_with_nothing_chosen():
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1]}), selection={"type": "column_names", "value": ["a"]})
    picker.value = []
    assert picker.get_selection() == {"type": "column_names", "value": []}
    assert picker.get_columns_code() == "[]"
    with pytest.raises(ZorvexError) as raised:
        picker.get_df_code()
    assert raised.value.args[0] == "No columns are selected.<br>Please select one or multiple columns"


@pytest.mark.parametrize("flags, selection, restored", [
    ({"show_all_columns": False, "show_first_and_last": True}, {"type": ALL_COLUMNS}, {"type": FIRST_100_COLUMNS}),
    ({}, {"type": LAST_100_COLUMNS}, {"type": ALL_COLUMNS}),
    ({}, {"type": "column_names", "value": ["zz"]}, {"type": ALL_COLUMNS}),
    # names the frame lacks are dropped by the select widget: only the known name stays
    ({}, {"type": "column_names", "value": ["a", "zz"]}, {"type": "column_names", "value": ["a"]}),
    ({}, {"type": "column_names", "value": ["b", "a"]}, {"type": "column_names", "value": ["b", "a"]}),
])
def test_restoring_a_selection(flags, selection, restored):
    changes = []
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1], "b": [2]}), selection=selection,
                                 on_change=changes.append, **flags)
    assert picker.get_selection() == restored
    if restored["type"] == "column_names":
        assert picker._main_selector.focus_after_init is False
    picker.set_selection(selection)
    assert picker.get_selection() == restored
    assert changes == []


@pytest.mark.parametrize("selection, error", [
    ({"type": "a"}, KeyError),
    ({}, KeyError),
    ({"type": "column_names"}, KeyError),
])
def test_faulty_selection_records(selection, error):
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1]}))
    with pytest.raises(error):
        picker.set_selection(selection)


def test_assigning_names_in_names_mode_calls_on_change_once():
    changes = []
    picker = ScratchColumnPicker(pd.DataFrame({"a": [1], "b": [2]}),
                                 selection={"type": "column_names", "value": ["a"]}, on_change=changes.append)
    names = picker._main_selector
    picker.value = ["b", "a"]
    assert picker._main_selector is names and picker.has_column_names()
    assert picker.value == ["b", "a"]
    assert changes == [picker]


def test_python_subclass_overrides_are_obeyed():
    class OnlyNames(ScratchColumnPicker):
        def has_special_selector(self):
            return False

    picker = OnlyNames(pd.DataFrame({"a": [1]}))
    assert picker.has_column_names()
    assert picker.get_selection() == {"type": "column_names", "value": [ALL_COLUMNS]}


def test_hostile_column_names_enter_the_code_as_literals(hostile_frame):
    df = hostile_frame
    columns = list(dict.fromkeys(df.columns))
    picker = ScratchColumnPicker(df, selection={"type": "column_names", "value": columns})
    assert picker.value == columns
    assert run_df_code(picker, df.copy()).equals(df[columns])


@pytest.mark.parametrize("entry", [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS])
def test_a_column_labelled_like_an_entry_is_only_that_column(entry):
    """A real label only ever means its column: picking it gives names mode holding that column."""
    df = pd.DataFrame({"a": [1], entry: [2], "z": [3]})
    changes = []
    picker = ScratchColumnPicker(df, show_first_and_last=True, on_change=changes.append)
    assert [str(option) for option in picker._options[:3]] == [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS]
    assert picker._options[:3] != [ALL_COLUMNS, FIRST_100_COLUMNS, LAST_100_COLUMNS]  # one of them is taken
    picker._main_selector.test_choose_position(4)  # the column, after the three entries and "a"
    assert type(picker._main_selector) is Multiselect and picker.has_column_names()
    assert picker.value == [entry] and changes == [picker]
    assert picker.get_selection() == {"type": "column_names", "value": [entry]}
    assert run_df_code(picker, df.copy()).columns.tolist() == [entry]
    # the entry itself is still chosen through its selection record
    picker.set_selection({"type": entry})
    assert picker.has_special_selector() and picker.get_selection() == {"type": entry}
    assert type(picker._special_selector) is module.SELECTOR_OPTIONS[entry]
