"""Fixtures for the tests of the transformation forms: steps run directly, and an outlet that records
what a form shows (``make_keeper``, a frame keeper over a given frame, is shared by every test). The
helpers the tests import (``step_helpers``) stand beside this file, which puts the folder on the
import path."""

import os
import sys

import pandas as pd
import pytest

from zorvex import _environment

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


@pytest.fixture
def sync(monkeypatch):
    """Run steps directly, so that their exceptions reach the test."""
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)


class RecordingOutlet:
    """An outlet that keeps the title and the content it was given last."""

    def __init__(self):
        self.title = None
        self.content = None

    def show_view(self, view):
        pass

    def push_view(self, view):
        pass

    def set_title(self, title):
        self.title = title

    def set_content(self, widget):
        self.content = widget

    def show(self):
        pass

    def hide(self):
        pass

    def does_display(self, view):
        return True

    def is_visible(self):
        return True


@pytest.fixture
def outlet():
    return RecordingOutlet()


@pytest.fixture
def form_of():
    """``form_of(step)``: render ``step`` and return the widgets it handed to ``set_content``
    (before the base adds its spacer and "Execute" button), with the title as ``.title``."""

    class Form(list):
        title = None

    def render(step):
        form = Form()
        step.set_content = lambda *widgets: form.extend(widgets)
        step.set_title = lambda title: setattr(form, "title", title)
        step.render()
        del step.set_content, step.set_title
        return form

    return render


@pytest.fixture
def with_dates():
    """``with_dates(frame, label=..., missing=True)``: ``frame`` with a datetime column ``label``
    put first, 13 hours apart from row to row; with ``missing`` the second of three or more dates
    is missing."""

    def add(frame, label="when 'd'\n\"x\"", missing=True):
        dates = pd.Series(pd.date_range("2024-01-30", periods=len(frame), freq="13h"))
        if missing and len(frame) >= 3:
            dates[1] = pd.NaT
        frame = frame.copy()
        frame.insert(0, label, dates.values)
        return frame

    return add
