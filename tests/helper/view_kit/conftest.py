"""Fixtures for the tests of zorvex.helper.view_kit: recording outlets, a small frame keeper and
recorded usage events."""

import numpy as np
import pandas as pd
import pytest

import zorvex.helper  # noqa: F401  (binds the helper names before the view module loads)
from zorvex import _environment
from zorvex.helper import view_kit
from zorvex.helper.utils import DF_NEW, DF_OLD


class RecordingOutlet:
    """An outlet that records every protocol call into ``calls`` (a list shared with the test)."""

    def __init__(self, calls=None, displays=True, visible=True):
        self.calls = [] if calls is None else calls
        self.displays = displays
        self.visible = visible
        self.title = None
        self.content = None

    def show_view(self, view):
        self.calls.append(("show_view", view))

    def push_view(self, view):
        self.calls.append(("push_view", view))

    def set_title(self, title):
        self.calls.append(("set_title", title))
        self.title = title

    def set_content(self, widget):
        self.calls.append(("set_content", widget))
        self.content = widget

    def show(self):
        self.calls.append(("show",))

    def hide(self):
        self.calls.append(("hide",))

    def does_display(self, view):
        self.calls.append(("does_display", view))
        return self.displays

    def is_visible(self):
        self.calls.append(("is_visible",))
        return self.visible


@pytest.fixture
def calls():
    """One list that outlets, views and event recorders append to, to check the order of calls."""
    return []


@pytest.fixture
def outlet(calls):
    return RecordingOutlet(calls)


@pytest.fixture
def events(monkeypatch, calls):
    """Replace the usage-event functions in the view module's namespace by recorders."""
    recorded = []

    def log_view(category, view, action, **fields):
        recorded.append(("log_view", category, view, action, fields))
        calls.append(("log_view", view))

    def log_action(category, origin, action, **fields):
        recorded.append(("log_action", category, origin, action, fields))
        calls.append(("log_action", origin, action))

    monkeypatch.setattr(view_kit, "log_view", log_view)
    monkeypatch.setattr(view_kit, "log_action", log_action)
    return recorded


@pytest.fixture
def sync(monkeypatch):
    """Run steps directly, so that their exceptions reach the caller."""
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def frame():
    return pd.DataFrame({"a": [1.0, np.nan, 3.0], "b": ["x", "y", None]})


def _make_transformation_class(code=DF_NEW + " = " + DF_OLD + ".dropna()", name="DropMissing"):
    """A transformation written as a plugin author would write it."""

    class _Transformation(view_kit.Transformation):
        def render(self, *args, **kwargs):
            self.set_title("Drop missing values")
            self.set_content(self.rename_df_group)

        def get_code(self):
            return code

        def get_description(self):
            return "<b>Drop missing values</b>"

    _Transformation.__name__ = _Transformation.__qualname__ = name
    return _Transformation


@pytest.fixture
def make_transformation_class():
    """Factory of transformation classes: ``make_transformation_class(code, name)``."""
    return _make_transformation_class


@pytest.fixture
def DropMissing():
    return _make_transformation_class()


@pytest.fixture(params=[
    ("\uff44\uff46", "Python would read it as <b>df</b>"),        # fullwidth letters
    ("\ufb01le", "Python would read it as <b>file</b>"),          # ligature
    ("__debug__", "would hide a name"),
    ("__builtins__", "would hide a name"),
    ("pd", "would hide a name"),
    ("np", "would hide a name"),
    ("str", "would hide a name"),
    ("len", "would hide a name"),
    ("print", "would hide a name"),
    # IPython's own names: its history, its output cache and its helpers
    *[(name, "would hide a name") for name in [
        "_", "__", "___", "_i", "_ii", "_iii", "_i3", "_1", "_42", "_ih", "_oh", "_dh", "In", "Out",
        "exit", "quit", "get_ipython", "__name__", "__import__", "__doc__"]],
    # the frame placeholders of generated code
    ("ZVX_DF_OLD_PLACEHOLDER", "would hide a name"),
    ("ZVX_DF_NEW_PLACEHOLDER", "would hide a name"),
    ("a\udc80", "is not a valid name for a Python variable"),      # lone surrogate
    ("a\x00b", "is not a valid name for a Python variable"),
], ids=lambda case: ascii(case[0]))
def refused_name(request):
    """``(name, reason)``: a new frame name that Python would rewrite or that would hide a name the
    code or the user relies on, and the words of the refusal that give the reason."""
    return request.param


INVALID_NAME_TAIL = [
    "<br>",
    "Please adjust the name and ensure the following:",
    "<ul>",
    "<li>The name contains no whitespace</li>",
    "<li>The name does not start with a number</li>",
    "<li>The name contains no special characters like !,#,@,%,$</li>",
    "</ul>",
    "<br>",
    "The following examples are valid names:",
    "<ul>",
    "<li>result</li>",
    "<li>dataframe_cleaned_2014</li>",
    "<li>df_IMPORTANT</li>",
    "</ul>",
]


@pytest.fixture
def invalid_name_message():
    """The message for an invalid new frame name, given the name as it is shown (escaped)."""

    def message(shown_name):
        return (
            "The name of the new dataframe <b>" + shown_name
            + "</b> is invalid because it is not a valid name for a Python variable.<br>"
            + "".join("\n        " + line for line in INVALID_NAME_TAIL)
            + "\n        "
        )

    return message
