"""The contract every front-end widget class follows: names, module, version, registration."""

import importlib

import ipywidgets
import pytest

import zorvex

FRONTEND = [
    # module, class, model, view
    ("zorvex.widgets.text", "TextBaseWidget", "ZvxTextModel", "ZvxTextView"),
    ("zorvex.widgets.button", "BaseButton", "ButtonModel", "ButtonView"),
    ("zorvex.widgets.clipboard_button", "BaseClipboardButton", "ZvxClipboardButtonModel", "ZvxClipboardButtonView"),
    ("zorvex.widgets.vector_button", "VectorButton", "VectorButtonModel", "VectorButtonView"),
    ("zorvex.widgets.tabs", "Tab", "ZvxTabModel", "ZvxTabView"),
    ("zorvex.widgets.ui_thread_relay", "UiThreadRelay", "ZvxUiThreadRelayModel", "ZvxUiThreadRelayView"),
    ("zorvex.widgets.clickable", "ClickableWidget", "ZvxClickableModel", "ZvxClickableView"),
    ("zorvex.widgets.attention_dot", "AttentionDot", "ZvxAttentionDotModel", "ZvxAttentionDotView"),
    ("zorvex.widgets.attention_frame", "AttentionFrame", "ZvxAttentionFrameModel", "ZvxAttentionFrameView"),
]

FRONTEND_TRAITS = [
    "_view_name",
    "_model_name",
    "_view_module",
    "_model_module",
    "_view_module_version",
    "_model_module_version",
]


def _cls(module, name):
    return getattr(importlib.import_module(module), name)


@pytest.mark.parametrize("module, name, model, view", FRONTEND)
def test_frontend_traits(module, name, model, view):
    cls = _cls(module, name)
    traits = cls.class_traits()
    expected = {
        "_view_name": view,
        "_model_name": model,
        "_view_module": "zorvex",
        "_model_module": "zorvex",
        "_view_module_version": zorvex.__widgets_version__,
        "_model_module_version": zorvex.__widgets_version__,
    }
    for trait, value in expected.items():
        assert traits[trait].default_value == value
        assert traits[trait].metadata.get("sync") is True
    # Declared in the class body, in this order, before the data traits.
    own = [key for key in vars(cls) if key in traits]
    assert own[:6] == FRONTEND_TRAITS


@pytest.mark.parametrize("module, name, model, view", FRONTEND)
def test_the_front_end_is_told_model_view_and_module(module, name, model, view, comm_messages):
    widget = _cls(module, name)()
    state = comm_messages.opened(widget)
    assert {trait: state[trait] for trait in FRONTEND_TRAITS} == {
        "_view_name": view, "_model_name": model, "_view_module": "zorvex", "_model_module": "zorvex",
        "_view_module_version": zorvex.__widgets_version__, "_model_module_version": zorvex.__widgets_version__}
    assert comm_messages.comm(widget).target_name == "jupyter.widget"


@pytest.mark.parametrize("module, name, model, view", FRONTEND)
def test_registered_with_ipywidgets(module, name, model, view):
    cls = _cls(module, name)
    registry = ipywidgets.Widget.widget_types
    found = registry.get("zorvex", zorvex.__widgets_version__, model, "zorvex", zorvex.__widgets_version__, view)
    assert found is cls


@pytest.mark.parametrize(
    "module, name, base_module, base_name",
    [
        ("zorvex.widgets.button", "Button", "zorvex.widgets.button", "BaseButton"),
        ("zorvex.widgets.clipboard_button", "ClipboardButton", "zorvex.widgets.clipboard_button", "BaseClipboardButton"),
        ("zorvex.widgets.vector_button", "CloseButton", "zorvex.widgets.vector_button", "VectorButton"),
        ("zorvex.widgets.vector_button", "BackButton", "zorvex.widgets.vector_button", "VectorButton"),
    ],
)
def test_subclasses_inherit_model_and_view_and_are_not_registered(module, name, base_module, base_name):
    widget = _cls(module, name)()
    base = _cls(base_module, base_name)
    assert widget._model_name == base.class_traits()["_model_name"].default_value
    assert widget._view_name == base.class_traits()["_view_name"].default_value
    registry = ipywidgets.Widget.widget_types
    assert registry.get("zorvex", zorvex.__widgets_version__, widget._model_name, "zorvex",
                        zorvex.__widgets_version__, widget._view_name) is base


def test_modules_are_compiled_extensions():
    import importlib.machinery

    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    for module, *_ in FRONTEND + [("zorvex.widgets.panel_stack",)]:
        assert importlib.import_module(module).__file__.endswith(suffixes), module


def test_package_reexports():
    import zorvex.widgets as w
    from zorvex.widgets.button import Button
    from zorvex.widgets.clipboard_button import ClipboardButton
    from zorvex.widgets.tabs import Tab
    from zorvex.widgets.text import Text
    from zorvex.widgets.ui_thread_relay import UiThreadRelay
    from zorvex.widgets.vector_button import CloseButton

    assert (w.Text, w.Button, w.ClipboardButton, w.CloseButton, w.Tab, w.UiThreadRelay) == (
        Text, Button, ClipboardButton, CloseButton, Tab, UiThreadRelay)


def test_widget_module_needs_widgets_version(tmp_path):
    """Loading a widget module fails with ImportError when the package has no widgets version."""
    import subprocess
    import sys

    # Importing the real package loads every widget module at once (its start-up builds the start
    # window), so the package object here is a bare stand-in without the version.
    code = (
        "import importlib.util, sys, types\n"
        "package = types.ModuleType('zorvex')\n"
        "package.__path__ = importlib.util.find_spec('zorvex').submodule_search_locations\n"
        "sys.modules['zorvex'] = package\n"
        "try:\n"
        "    import zorvex.widgets.tabs\n"
        "except ImportError as error:\n"
        "    print(type(error).__name__, error, repr(error.__cause__))\n"
    )
    # Run outside the repository, so its sources cannot shadow the package under test.
    path = ":".join(entry for entry in sys.path if entry)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, cwd=tmp_path,
                         env={**__import__("os").environ, "PYTHONPATH": path})
    assert out.stdout.startswith("ImportError"), out.stdout + out.stderr
    assert "__widgets_version__" in out.stdout


@pytest.mark.parametrize("module, name, method, dispatcher, event", [
    ("zorvex.widgets.text", "TextBaseWidget", "on_submit", "_submission_callbacks", {"type": "on_press_enter"}),
    ("zorvex.widgets.tabs", "Tab", "on_click", "_click_callbacks", {"type": "on_click"}),
    ("zorvex.widgets.tabs", "Tab", "on_close", "_close_callbacks", {"type": "on_close"}),
    ("zorvex.widgets.ui_thread_relay", "UiThreadRelay", "on_trigger", "_trigger_callbacks", {}),
    ("zorvex.widgets.clickable", "ClickableWidget", "on_click", "_click_callbacks", {"type": "on_click"}),
])
def test_registration_methods_take_callback_and_remove_by_keyword(module, name, method, dispatcher, event,
                                                                   comm_messages):
    widget = _cls(module, name)()
    register = getattr(widget, method)
    calls = []
    assert register(callback=calls.append) is None
    assert getattr(widget, dispatcher).callbacks == [calls.append]
    comm_messages.receive(widget, {"method": "custom", "content": event})
    assert calls == [widget]
    assert register(callback=calls.append, remove=True) is None
    comm_messages.receive(widget, {"method": "custom", "content": event})
    assert calls == [widget]


@pytest.mark.parametrize("module, names", [
    ("zorvex.widgets.vector_button", {"widgets": "ipywidgets", "Unicode": "traitlets.Unicode",
                                      "BaseButton": "zorvex.widgets.button.BaseButton"}),
    ("zorvex.widgets.tabs", {"widgets": "ipywidgets", "Unicode": "traitlets.Unicode", "Bool": "traitlets.Bool"}),
    ("zorvex.widgets.ui_thread_relay", {"widgets": "ipywidgets", "Unicode": "traitlets.Unicode"}),
    ("zorvex.widgets.clipboard_button", {"Button": "zorvex.widgets.button.Button"}),
])
def test_load_time_imports_are_bound_in_the_module(module, names):
    mod = importlib.import_module(module)
    for name, target in names.items():
        if "." in target and not target.startswith("ipywidgets"):
            owner, _, attribute = target.rpartition(".")
            expected = getattr(importlib.import_module(owner), attribute)
        else:
            expected = importlib.import_module(target)
        assert getattr(mod, name) is expected, name
    if module != "zorvex.widgets.clipboard_button":
        assert mod.__widgets_version__ == zorvex.__widgets_version__
