import pytest

from zorvex.widgets.tabs import Tab


def test_defaults_and_positional_arguments(comm_messages):
    t = Tab()
    assert (t.title, t.closable) == ("", True)
    assert "zorvex-tab" in t._dom_classes
    t = Tab("Data", False)
    assert (t.title, t.closable) == ("Data", False)
    # what the front end sees: the class first, then the title and close control, each once
    assert comm_messages.synced(t, "_dom_classes") == [[], ["zorvex-tab"]]
    assert comm_messages.synced(t, "title") == ["", "Data"]
    assert comm_messages.synced(t, "closable") == [True, False]


def test_a_new_title_reaches_the_front_end(comm_messages):
    t = Tab("Data")
    comm_messages.clear(t)
    t.title = "Data <2>"
    t.title = "Data <2>"
    assert comm_messages(t) == [{"method": "update", "state": {"title": "Data <2>"}, "buffer_paths": []}]


def test_a_third_positional_argument_is_refused_before_a_model_exists(monkeypatch):
    opened = []
    monkeypatch.setattr(Tab, "open", lambda self: opened.append(self), raising=False)
    with pytest.raises(TypeError) as error:
        Tab("a", True, "extra")
    assert str(error.value) == "Tab.__init__() takes from 1 to 3 positional arguments but 4 were given"
    assert opened == []


def test_box_keywords_pass_through():
    import ipywidgets

    child = ipywidgets.HTML("x")
    t = Tab(title="T", children=[child], layout={"width": "5px"})
    assert t.children == (child,) and t.layout.width == "5px"


@pytest.mark.parametrize("content, clicks, closes", [
    ({"type": "on_click"}, 1, 0),
    ({"type": "on_close"}, 0, 1),
    ({"type": "On_Click"}, 0, 0),
    ({"type": "other"}, 0, 0),
    ({}, 0, 0),
])
def test_messages(content, clicks, closes, comm_messages):
    t = Tab(closable=False)
    clicked, closed = [], []
    t.on_click(clicked.append)
    t.on_close(closed.append)
    comm_messages.receive(t, {"method": "custom", "content": content})
    assert clicked == [t] * clicks
    assert closed == [t] * closes  # also when not closable: hiding the button is the front end's job


def test_callbacks_run_in_order_and_can_be_removed():
    t = Tab()
    order = []
    first = lambda w: order.append("first")  # noqa: E731
    second = lambda w: order.append("second")  # noqa: E731
    t.on_click(first)
    t.on_click(second)
    t._handle_custom_msg({"type": "on_click"}, [])
    t.on_click(first, remove=True)
    t._handle_custom_msg({"type": "on_click"}, [])
    assert order == ["first", "second", "second"]


def test_docstrings():
    assert Tab.on_click.__doc__.startswith(
        "Add or remove an on_click callback which is triggered when the user clicks the tab but not the close button.")
    assert Tab.on_close.__doc__.startswith(
        "Add or remove an on_close callback which is triggered when the user clicks the close button.")


def test_python_subclass_overrides_handler():
    class Logged(Tab):
        def __init__(self, *args, **kwargs):
            self.seen = []
            super().__init__(*args, **kwargs)

        def _handle_message_from_js(self, widget, content, buffers=None):
            self.seen.append(content)
            super()._handle_message_from_js(widget, content, buffers)

    t = Logged("x")
    calls = []
    t.on_close(calls.append)
    t._handle_custom_msg({"type": "on_close"}, [])
    assert t.seen == [{"type": "on_close"}] and calls == [t]
