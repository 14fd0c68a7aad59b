"""Fixtures of the exploration tests: synchronous mode, the exploration module and small frames."""

import importlib
import warnings

import numpy as np
import pandas as pd
import pytest


@pytest.fixture(autouse=True)
def sync_mode(_isolated_state):
    """The exploration views run their deferred work inline (the switch is reset after the test)."""
    from zorvex import _environment
    from zorvex.explorix import base

    _environment.DEACTIVATE_ASYNC_CALLS = True
    base.clear_caught_exceptions()
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        yield


@pytest.fixture
def ex():
    """The exploration module."""
    return importlib.import_module("zorvex.explorix.__modules__")


def walk(widget):
    """Every widget below ``widget`` (itself included), depth first."""
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from walk(child)


def find(widget, cls):
    """The widgets of class ``cls`` below ``widget``, in order."""
    return [w for w in walk(widget) if isinstance(w, cls)]


def texts(widget):
    """The values of every HTML-like widget below ``widget``, joined."""
    return "\n".join(str(getattr(w, "value", "")) for w in walk(widget) if isinstance(getattr(w, "value", None), str))


def frame():
    return pd.DataFrame({
        "num": [1.0, 2.0, np.nan, 4.0, 4.0, 7.5],
        "text": ["a", "b", "b", None, "c", "a"],
        "flag": [True, False, True, True, False, True],
        "when": pd.to_datetime(["2024-01-01", "2024-01-02", None, "2024-01-04", "2024-01-05", "2024-01-05"]),
    })
