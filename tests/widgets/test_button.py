import pytest

from zorvex.widgets.button import BaseButton, Button
from zorvex.widgets.clipboard_button import BaseClipboardButton, ClipboardButton


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


@pytest.mark.parametrize("kwargs, classes", [
    ({}, ("zorvex-button-secondary",)),
    ({"icon": "refresh"}, ("zorvex-icon-button", "zorvex-button-secondary")),
    ({"description": "Execute", "icon": "refresh"}, ("zorvex-button-secondary",)),
    ({"description": "Execute", "style": "primary"}, ("zorvex-button-primary",)),
    ({"style": None}, ()),
    ({"icon": "refresh", "css_classes": ["zorvex-overflow-visible", "zorvex-column-picker-special"]},
     ("zorvex-overflow-visible", "zorvex-column-picker-special", "zorvex-icon-button", "zorvex-button-secondary")),
])
def test_button_classes(kwargs, classes, comm_messages):
    b = Button(**kwargs)
    assert b._dom_classes == classes
    assert comm_messages.synced(b, "_dom_classes")[-1] == list(classes)
    assert b.description == kwargs.get("description", "")
    assert b.icon == kwargs.get("icon", "")


def test_button_positional_arguments_and_valid_styles():
    b = Button("Go", "check", "primary")
    assert (b.description, b.icon, b._dom_classes) == ("Go", "check", ("zorvex-button-primary",))
    assert b.VALID_STYLES == ["primary", "secondary"]
    # The style argument is consumed: the widget's own style object stays.
    assert b.style.__class__.__name__ == "ButtonStyle"


def test_button_invalid_style():
    with pytest.raises(ValueError) as error:
        Button(style="warning")
    assert str(error.value) == "The 'style' argument has to be one of ['primary', 'secondary']"


def test_button_invalid_style_is_refused_after_the_base_constructor(monkeypatch):
    """The model, the CSS classes and the click callback exist when the ValueError comes."""
    opened = []
    monkeypatch.setattr(BaseButton, "open", lambda self: opened.append(self), raising=False)
    calls = []
    with pytest.raises(ValueError):
        Button(icon="refresh", style="warning", css_classes=["mine"], on_click=calls.append)
    (button,) = opened
    assert button._dom_classes == ("mine", "zorvex-icon-button")
    click(button)
    assert calls == [button]


@pytest.mark.parametrize("argument", ["description", "icon", "style"])
@pytest.mark.parametrize("value", [5, b"bytes", type("S", (str,), {})("sub")])
def test_button_refuses_non_str_before_creating_a_model(argument, value, monkeypatch):
    created = []
    monkeypatch.setattr(BaseButton, "open", lambda self: created.append(self), raising=False)
    with pytest.raises(TypeError, match=argument):
        Button(**{argument: value})
    assert created == []


def test_click_callbacks_run_in_order_with_the_button():
    calls = []
    b = Button(on_click=lambda w: calls.append(("first", w)))
    b.on_click(lambda w: calls.append(("later", w)))
    click(b)
    assert calls == [("first", b), ("later", b)]


def test_base_button_passes_keywords_and_adds_no_style():
    calls = []
    b = BaseButton(calls.append, ["x"], description="d", disabled=True)
    assert (b.description, b.disabled, b._dom_classes) == ("d", True, ("x",))
    click(b)
    assert calls == [b]


@pytest.mark.parametrize("kwargs, classes", [
    ({"copy_string": "df.head()"}, ("zorvex-button-secondary", "zorvex-clipboard-button")),
    ({"copy_string": "x", "style": "primary"}, ("zorvex-button-primary", "zorvex-clipboard-button")),
])
def test_clipboard_button_construction(kwargs, classes, comm_messages):
    b = ClipboardButton(**kwargs)
    assert b.description == "Copy code"
    assert b.copy_string == kwargs["copy_string"]
    assert b._dom_classes == classes
    assert comm_messages.synced(b, "copy_string") == [kwargs["copy_string"]]
    assert comm_messages.synced(b, "description") == ["Copy code"]


def test_a_new_copy_string_reaches_the_front_end(comm_messages):
    b = ClipboardButton(copy_string="a")
    b.copy_string = "df = df.dropna()\n"
    assert comm_messages.synced(b, "copy_string") == ["a", "df = df.dropna()\n"]


def test_clipboard_button_click_confirms_for_one_second(monkeypatch, comm_messages):
    events = []
    b = ClipboardButton("Copy", copy_string="x", on_click=lambda w: events.append(("callback", w.description)))
    monkeypatch.setattr("time.sleep", lambda seconds: events.append(("sleep", seconds, b.description)))
    comm_messages.clear(b)
    comm_messages.receive(b, {"method": "custom", "content": {"event": "click"}})
    assert events == [("callback", "Copy"), ("sleep", 1, "Copied!")]
    assert b.description == "Copy"
    # the front end shows the confirmation, then the caption again
    assert comm_messages(b) == [{"method": "update", "state": {"description": text}, "buffer_paths": []}
                                for text in ["Copied!", "Copy"]]


def test_clipboard_button_restores_caption_set_before_click(monkeypatch):
    monkeypatch.setattr("time.sleep", lambda seconds: None)
    b = ClipboardButton()
    b.description = "Copy the code"
    click(b)
    assert b.description == "Copy the code"


def test_base_clipboard_button_is_keyword_only():
    with pytest.raises(TypeError) as error:
        BaseClipboardButton("x")
    assert str(error.value) == "BaseClipboardButton.__init__() takes 1 positional argument but 2 were given"
    b = BaseClipboardButton(copy_string="abc", description="c")
    assert b.copy_string == "abc" and b._dom_classes == ("zorvex-button-secondary", "zorvex-clipboard-button")


def test_python_subclass_of_button_overrides(monkeypatch):
    class Counting(Button):
        def __init__(self, **kwargs):
            super().__init__(style="primary", **kwargs)
            self.clicks = 0
            self.on_click(self.count)

        def count(self, button):
            self.clicks += 1

    c = Counting(description="Go")
    click(c)
    assert c.clicks == 1 and c._dom_classes == ("zorvex-button-primary",)

    class Quiet(ClipboardButton):
        def _on_click(self):
            self.description = "overridden"

    q = Quiet()
    click(q)
    assert q.description == "overridden"
