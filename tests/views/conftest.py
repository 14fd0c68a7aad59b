"""Fixtures of the export and side views and the cross table: a frame keeper in a namespace of its
own, steps run through a real transformation, and real window outlets."""

import pandas as pd
import pytest

from zorvex import _environment


@pytest.fixture
def frame():
    return pd.DataFrame({"city": ["a", "a", "b", "b", "c"], "kind": list("xyxyx"), "sales": [1.0, 2.0, 3.0, 4.0, 5.0]})


@pytest.fixture
def run_step(monkeypatch):
    """``run_step(keeper, code)``: execute one step whose code is ``code`` (written with the
    placeholders) through a real transformation, synchronously."""
    from zorvex.helper import Transformation

    class CodeStep(Transformation):
        def __init__(self, code="", **kwargs):
            super().__init__(**kwargs)
            self._code = code

        def render(self):
            self.set_title("Code step")

        def get_code(self):
            return self._code

        def get_description(self):
            return "code step"

    def run(keeper, code):
        monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
        step = CodeStep(code=code, frame_keeper=keeper)
        step.execute()
        monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
        assert keeper.transformations[-1] is step
        return step

    return run


@pytest.fixture
def side_window():
    from zorvex.helper import Window

    return Window()


@pytest.fixture
def caught():
    """The exceptions that the loader-and-error decorator caught during the test."""
    from zorvex.helper import window_frames

    window_frames.clear_caught_exceptions()
    yield window_frames.caught_exceptions
    window_frames.clear_caught_exceptions()


@pytest.fixture
def events():
    """``events()``: the usage events recorded during the test, as (kind, category, origin, action)."""
    from zorvex.helper import utils

    utils.clear_logged_events()

    def read():
        return [(e["kind"], e["category"], e["origin"], e["action"]) for e in utils.get_logged_events()]

    yield read
    utils.clear_logged_events()


class UI:
    """Simulated front-end events and what a window shows."""

    @staticmethod
    def click(button):
        """A click on ``button`` as the front end reports it."""
        button._handle_custom_msg({"event": "click"}, [])

    @staticmethod
    def press_enter(text):
        """Enter in the package's text input ``text``, as the front end reports it."""
        text._input._handle_custom_msg({"type": "on_press_enter"}, [])

    @staticmethod
    def shown(window):
        """The widgets that the window's top view handed to ``set_content``."""
        (box,) = window.content_outlet.children
        return list(box.children)

    @staticmethod
    def title(window):
        """The title of the window's top view."""
        return window._top().title


@pytest.fixture
def ui():
    return UI()


@pytest.fixture
def sleeps(monkeypatch):
    """``time.sleep`` replaced for the test: the list of the seconds it was called with."""
    import time

    calls = []
    monkeypatch.setattr(time, "sleep", calls.append)
    return calls
