import pytest

from zorvex.widgets.text import Text, TextBaseWidget

INPUT_CLASSES = ("jupyter-widgets", "widget-inline-hbox", "widget-text")


def enter(text_widget):
    text_widget._input._handle_custom_msg({"type": "on_press_enter"}, [])


def test_text_base_widget_defaults_and_positional_arguments(comm_messages):
    w = TextBaseWidget("v", "p", True, layout={"width": "10px"})
    assert (w.value, w.placeholder, w.focus_after_init, w._did_focus_after_init) == ("v", "p", True, False)
    front_end = {name: comm_messages.synced(w, name)[-1]
                 for name in ["value", "placeholder", "focus_after_init", "_did_focus_after_init", "_dom_classes"]}
    assert front_end == {"value": "v", "placeholder": "p", "focus_after_init": True,
                         "_did_focus_after_init": False, "_dom_classes": list(INPUT_CLASSES)}
    assert w.layout.width == "10px"
    assert w._dom_classes == INPUT_CLASSES
    data_traits = [k for k in vars(TextBaseWidget) if k in TextBaseWidget.class_traits()][6:]
    assert data_traits == ["value", "placeholder", "focus_after_init", "_did_focus_after_init"]


@pytest.mark.parametrize("content, runs", [
    ({"type": "on_press_enter"}, 1),
    ({"type": "on_press_enter", "extra": 1}, 1),
    ({"type": "on_click"}, 0),
    ({}, 0),
])
def test_text_base_widget_enter_message(content, runs, comm_messages):
    w = TextBaseWidget()
    calls = []
    w.on_submit(calls.append)
    comm_messages.clear(w)
    comm_messages.receive(w, {"method": "custom", "content": content})
    assert calls == [w] * runs
    assert comm_messages(w) == []


def test_text_without_arguments():
    t = Text()
    assert t.children == (t._input,)
    assert t._input.placeholder == ""
    assert t._input._dom_classes == INPUT_CLASSES + ("zorvex-input",)
    assert t._dom_classes == ()
    with pytest.raises(AttributeError):
        t.description
    with pytest.raises(AttributeError):
        t.description = "x"


@pytest.mark.parametrize("description, placeholder, label, expected_placeholder", [
    ("Name", None, "Name", "Name"),
    (None, "Add name ...", None, "Add name ..."),
    ("Name", "", "Name", ""),
    ("", None, "", ""),
    ("<b>Name</b>", None, "<b>Name</b>", "<b>Name</b>"),
])
def test_text_label_and_placeholder(description, placeholder, label, expected_placeholder):
    t = Text(description, placeholder)
    assert t._input.placeholder == expected_placeholder
    if label is None:
        assert t.children == (t._input,)
    else:
        assert len(t.children) == 2 and t.children[1] is t._input
        assert t.children[0].value == label
        assert t.children[0]._dom_classes == ("zorvex-text-label",)


@pytest.mark.parametrize("width, css, extra", [
    ("md", ["zorvex-overflow-visible", "zorvex-column-picker-special"],
     ("zorvex-width-md", "zorvex-overflow-visible", "zorvex-column-picker-special")),
    (3, [], ("zorvex-width-3",)),
    ("\udc80", [], ("zorvex-width-\udc80",)),
    (None, ["a"], ("a",)),
])
def test_text_css_classes(width, css, extra):
    t = Text(width=width, css_classes=css)
    assert t._input._dom_classes == INPUT_CLASSES + ("zorvex-input",) + extra


def test_text_keywords_reach_the_input():
    t = Text(value="abc", focus_after_init=True)
    assert t.value == "abc" and t._input.value == "abc"
    assert t._input.focus_after_init is True
    assert not hasattr(t, "focus_after_init")


def test_text_change_callbacks(comm_messages):
    calls = []
    t = Text(value="start", on_change=calls.append)
    assert calls == []  # the initial value runs nothing
    second = []
    t.on_change(second.append)
    comm_messages.clear(t._input)
    t.value = "new"
    assert calls == [t] and second == [t]
    t.value = "new"
    assert calls == [t]
    assert comm_messages.updates(t._input) == [{"value": "new"}]  # one sync for the kernel's change
    comm_messages.receive(t._input, {"method": "update", "state": {"value": "from the front end"}})
    assert calls == [t, t] and t.value == "from the front end"
    assert comm_messages.updates(t._input) == [{"value": "new"}]  # no echo of the front end's value
    t.on_change(second.append, remove=True)
    t.value = "again"
    assert len(calls) == 3 and second == [t, t]


def test_text_enter_runs_callback_then_execute_then_later_callbacks():
    order = []

    class Target:
        def execute(self):
            order.append("execute")

    t = Text(execute=Target(), on_submit=lambda w: order.append(("submit", w)))
    t.on_submit(lambda w: order.append(("later", w)))
    enter(t)
    assert order == [("submit", t._input), "execute", ("later", t._input)]


@pytest.mark.parametrize("target", [5, None, object()])
def test_text_execute_without_execute_method_is_ignored(target):
    calls = []
    t = Text(execute=target, on_submit=calls.append)
    enter(t)
    assert calls == [t._input]


def test_text_on_submit_property_registers_and_removes():
    t = Text()
    calls = []
    assert t.on_submit == t._input.on_submit
    t.on_submit(calls.append)
    t.on_submit(calls.append, remove=True)
    enter(t)
    assert calls == []
    with pytest.raises(AttributeError):
        t.on_submit = print


def test_text_description_setter_changes_label_only(comm_messages):
    t = Text("Old")
    comm_messages.clear(t._input)
    t.description = "New"
    assert t.children[0].value == "New" and t.description == "New"
    assert t._input.placeholder == "Old"
    assert comm_messages.synced(t.children[0], "value") == ["Old", "New"]
    assert comm_messages(t._input) == []


def test_text_python_subclass_overrides():
    class Shouting(Text):
        def __init__(self, **kwargs):
            super().__init__(**kwargs)
            self.loud = True

        def _maybe_add_execute_on_submit_callback(self, execute_target):
            self.seen_target = execute_target

    s = Shouting(description="D", execute="target")
    assert s.loud and s.seen_target == "target" and s.description == "D"
    assert isinstance(s, Text)
