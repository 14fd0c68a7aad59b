"""UiThreadRelay, ClickableWidget, AttentionDot and AttentionFrame."""

import ipywidgets
import pytest

from zorvex.widgets.attention_dot import AttentionDot
from zorvex.widgets.attention_frame import AttentionFrame
from zorvex.widgets.clickable import ClickableWidget
from zorvex.widgets.ui_thread_relay import UiThreadRelay


def test_relay_trigger_sends_one_empty_message(comm_messages):
    relay = UiThreadRelay()
    relay.trigger()
    assert comm_messages(relay) == [{"method": "custom", "content": {}}]


@pytest.mark.parametrize("content", [{}, {"type": "on_click"}, {"anything": [1, 2]}])
def test_relay_runs_callbacks_on_any_message(content, comm_messages):
    relay = UiThreadRelay()
    calls = []
    relay.on_trigger(calls.append)
    comm_messages.receive(relay, {"method": "custom", "content": content})
    assert calls == [relay]
    assert comm_messages(relay) == []  # the answer is the event: nothing goes back


def test_relay_three_answers_three_runs_and_removal():
    relay = UiThreadRelay()
    calls, others = [], []
    relay.on_trigger(calls.append)
    relay.on_trigger(others.append)
    for _ in range(3):
        relay._handle_custom_msg({}, [])
    relay.on_trigger(calls.append, remove=True)
    relay._handle_custom_msg({}, [])
    assert len(calls) == 3 and len(others) == 4
    UiThreadRelay()._handle_custom_msg({}, [])  # no callback: nothing happens


def test_relay_passes_children():
    w = ipywidgets.HTML("x")
    assert UiThreadRelay(children=[w]).children == (w,)
    assert UiThreadRelay([w]).children == (w,)


@pytest.mark.parametrize("content, runs", [
    ({"type": "on_click"}, 1),
    ({"type": "on_click", "x": 1}, 1),
    ({"type": "on_close"}, 0),
    ({}, 0),
])
def test_clickable_messages(content, runs):
    c = ClickableWidget()
    first, second = [], []
    c.on_click(first.append)
    c.on_click(second.append)
    c._handle_custom_msg(content, [])
    assert first == [c] * runs and second == [c] * runs


def test_clickable_removed_callback_no_longer_runs():
    c = ClickableWidget()
    calls, others = [], []
    c.on_click(calls.append)
    c.on_click(others.append)
    c.on_click(calls.append, remove=True)
    c._handle_custom_msg({"type": "on_click"}, [])
    assert calls == [] and others == [c]


def test_attention_dot_focus_sends_one_empty_message(comm_messages):
    dot = AttentionDot()
    comm_messages.clear(dot)
    dot.focus()
    dot.focus()
    assert comm_messages(dot) == [{"method": "custom", "content": {}}] * 2


def test_the_legacy_sent_fixture_sees_custom_messages_only(sent):
    dot = AttentionDot()
    messages = sent(dot)
    dot.layout.width = "2px"
    dot.add_class("x")
    dot.focus()
    assert messages == [{}]


@pytest.mark.parametrize("cls, css_class", [
    (ClickableWidget, "zorvex-clickable"),
    (AttentionDot, "zorvex-attentiondot"),
    (AttentionFrame, "zorvex-attentionframe"),
])
def test_children_keywords_and_css_class(cls, css_class, comm_messages):
    a, b = ipywidgets.HTML("a"), ipywidgets.HTML("b")
    w = cls([a, b], layout={"width": "3px"})
    assert w.children == (a, b) and w.layout.width == "3px"
    assert w._dom_classes == (css_class,)
    state = comm_messages.opened(w)
    assert state["children"] == ["IPY_MODEL_" + a.model_id, "IPY_MODEL_" + b.model_id]
    assert state["layout"] == "IPY_MODEL_" + w.layout.model_id
    assert comm_messages.synced(w, "_dom_classes") == [[], [css_class]]
    comm_messages.clear(w)
    comm_messages.receive(w, {"method": "custom", "content": {"type": "on_click"}})
    assert comm_messages(w) == []
