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


class _Shell:
    """Stands in for IPython's shell singleton, which ``Output.append_display_data`` asks for its
    display formatter: the tests format rich output without starting a shell in the test process."""

    def __init__(self):
        from IPython.core.formatters import DisplayFormatter

        self.display_formatter = DisplayFormatter()

    @classmethod
    def instance(cls):
        return cls()


@pytest.fixture(autouse=True)
def no_global_shell(monkeypatch):
    import ipywidgets.widgets.widget_output as widget_output

    monkeypatch.setattr(widget_output, "InteractiveShell", _Shell)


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


@pytest.fixture(name="texts")
def texts_fixture():
    """``texts(widget)``: the values of the HTML-like widgets below the widget, joined."""
    return texts


@pytest.fixture(name="find")
def find_fixture():
    """``find(widget, cls)``: the widgets of a class below the widget, in order."""
    return find


def frame():
    return pd.DataFrame({
        "num": [1.0, 2.0, np.nan, 4.0, 4.0, 7.5],
        "text": ["a", "b", "b", None, "c", "a"],
        "flag": [True, False, True, True, False, True],
        "when": pd.to_datetime(["2024-01-01", "2024-01-02", None, "2024-01-04", "2024-01-05", "2024-01-05"]),
    })


def cells(html_text):
    """The cell texts of the first table in a styled table's HTML, row by row."""
    import re

    body = html_text.split("<tbody>", 1)[1] if "<tbody>" in html_text else html_text
    rows = re.findall(r"<tr>(.*?)</tr>", body, flags=re.S)
    return [re.findall(r"<td[^>]*>(.*?)</td>", row, flags=re.S) for row in rows]


def headers(html_text):
    """The column titles of a styled table's HTML."""
    import re

    return re.findall(r'<th[^>]*class="col_heading[^"]*"[^>]*>(.*?)</th>', html_text, flags=re.S)


@pytest.fixture(name="cells")
def cells_fixture():
    return cells


@pytest.fixture(name="headers")
def headers_fixture():
    return headers
