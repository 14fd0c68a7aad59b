import pytest

from zorvex.widgets.button import BaseButton
from zorvex.widgets.vector_button import BackButton, CloseButton, VectorButton

CLOSE_PATH = ("M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 37.2 "
              "7.1 7 37.1-37.2 37.2 37.2")
BACK_PATH = "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z"


@pytest.mark.parametrize("cls, size, view_box, path", [
    (VectorButton, "12", "", ""),
    (CloseButton, "12", "-255 340 100 100", CLOSE_PATH),
    (BackButton, "20", "0 -8 48 48", BACK_PATH),
])
def test_glyphs(cls, size, view_box, path, comm_messages):
    b = cls()
    assert (b.svg_size, b.view_box, b.path) == (size, view_box, path)
    state = comm_messages.opened(b)
    assert (state["svg_size"], state["view_box"], state["path"]) == (size, view_box, path)
    assert (b._model_name, b._view_name) == ("VectorButtonModel", "VectorButtonView")
    assert b._dom_classes == ("zorvex-vector-button",)
    assert isinstance(b, VectorButton) and isinstance(b, BaseButton)


def test_glyph_trait_declarations():
    traits = VectorButton.class_traits()
    assert traits["svg_size"].help == "Size of the SVG in pixels. e.g. '12'"
    assert traits["view_box"].help == "" and traits["path"].help == ""
    own = [k for k in vars(VectorButton) if k in traits]
    assert own[6:] == ["svg_size", "view_box", "path"]
    assert CloseButton.__doc__ == "Close button widget."
    assert BackButton.__doc__ == "Back button widget."


def test_css_classes_come_first_and_click_callback_runs():
    calls = []
    b = CloseButton(on_click=calls.append, css_classes=["mine"])
    assert b._dom_classes == ("mine", "zorvex-vector-button")
    b._handle_custom_msg({"event": "click"}, [])
    assert calls == [b]


@pytest.mark.parametrize("make, message", [
    (lambda: CloseButton(svg_size="20"), "svg_size"),
    (lambda: BackButton(path="M0"), "path"),
    (lambda: CloseButton("x"), "CloseButton.__init__() takes 1 positional argument but 2 were given"),
    (lambda: VectorButton("x", 2), "VectorButton.__init__() takes 1 positional argument but 3 were given"),
    (lambda: BackButton(1), "BackButton.__init__() takes 1 positional argument but 2 were given"),
])
def test_type_errors(make, message):
    with pytest.raises(TypeError) as error:
        make()
    assert message in str(error.value)


def test_glyph_trait_validation_and_later_change(comm_messages):
    import traitlets

    with pytest.raises(traitlets.TraitError):
        VectorButton(svg_size=12)
    b = CloseButton()
    b.svg_size = "30"
    assert b.svg_size == "30" and isinstance(b, CloseButton)
    assert comm_messages.synced(b, "svg_size") == ["12", "30"]
