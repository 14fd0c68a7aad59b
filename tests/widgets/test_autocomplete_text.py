"""ZvxAutocompleteTextV1: the formula input that offers column names while the user types."""

import ipywidgets as widgets
import pytest

import zorvex
from zorvex.widgets import ZvxAutocompleteTextV1
from zorvex.widgets.autocomplete_text import MAX_SUGGESTIONS


def test_front_end_names_and_traits():
    w = ZvxAutocompleteTextV1(column_names=["a"])
    assert isinstance(w, widgets.DOMWidget)
    assert (w._view_name, w._model_name) == ("ZvxAutocompleteTextView", "ZvxAutocompleteTextModel")
    assert (w._view_module, w._model_module) == ("zorvex", "zorvex")
    assert w._view_module_version == w._model_module_version == zorvex.__widgets_version__
    assert (w.value, w.placeholder, w.focus_after_init) == ("", "", False)
    assert {"value", "placeholder", "focus_after_init"} <= set(w.keys)
    assert "zorvex-input" in w._dom_classes
    assert ZvxAutocompleteTextV1().column_names == []


def test_enter_runs_the_submit_callbacks(sent):
    w = ZvxAutocompleteTextV1(column_names=[])
    calls = []
    w.on_submit(calls.append)
    w._handle_custom_msg({"type": "on_press_enter"}, [])
    w.submit()
    w._handle_custom_msg({"type": "on_click"}, [])
    assert calls == [w, w]
    w.on_submit(calls.append, remove=True)
    w.submit()
    assert calls == [w, w]


def test_suggestions_read_the_callers_list_whenever_asked(sent):
    names = ["price", "qty", "Price_eur", "unit price"]
    w = ZvxAutocompleteTextV1(column_names=names)
    names.sort(key=len, reverse=True)  # the caller reorders its own list in place
    names.append("prize")
    assert w.suggestions("pri") == ["Price_eur", "price", "prize", "unit price"]
    assert w.suggestions("") == sorted(names)
    messages = sent(w)
    w._handle_custom_msg({"type": "get_suggestions", "word": "q", "request_id": 7}, [])
    assert messages == [{"type": "suggestions", "request_id": 7, "word": "q", "suggestions": ["qty"]}]


def test_suggestions_leave_out_names_the_browser_cannot_receive():
    w = ZvxAutocompleteTextV1(column_names=["s\udc80", "s", 5])
    assert w.suggestions("s") == ["s"]
    many = ZvxAutocompleteTextV1(column_names=["c%03d" % i for i in range(200)])
    assert len(many.suggestions("c")) == MAX_SUGGESTIONS


@pytest.mark.parametrize("value, shown", [("", ""), ("a + b", "a + b"), ("x\udc80", "x\\udc80")])
def test_value_holds_any_text(comm_messages, value, shown):
    # the browser gets a lone surrogate as its escape (UTF-8 cannot carry it); the kernel keeps it
    w = ZvxAutocompleteTextV1(column_names=[], value=value)
    assert w.value == value and comm_messages.synced(w, "value")[-1] == shown
