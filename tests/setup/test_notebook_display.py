"""The rich display of data frames: the usual table and a button that opens the frame in the UI."""

import types

import IPython.display
import pandas as pd
import pytest
from IPython.core.formatters import DisplayFormatter

import zorvex.frame_keeper
from zorvex.helper import TabSection
from zorvex.helper.utils import clear_logged_events, get_logged_events
from zorvex.setup import notebook_display
from zorvex.setup.notebook_display import BUTTON_LABEL, DataFrameButton
from zorvex.widgets import Button
from zorvex.wrangler import Wrangler


@pytest.fixture
def shell(monkeypatch):
    """A stand-in for the running shell: IPython's real display formatter."""
    fake = types.SimpleNamespace(display_formatter=DisplayFormatter())
    monkeypatch.setattr(notebook_display, "_shell", lambda: fake)
    yield fake
    notebook_display.reset_pandas_notebook_display()


@pytest.fixture
def shown(monkeypatch):
    objects = []
    monkeypatch.setattr(IPython.display, "display",
                        lambda *o, **k: objects.extend((obj, k.get("raw", False)) for obj in o))
    return objects


@pytest.fixture
def df():
    return pd.DataFrame({"a": [1, 2], "<b>": ["x", None]})


def test_enabled_frames_show_their_table_and_the_button(shell, shown, df):
    notebook_display.extend_pandas_notebook_display()
    assert notebook_display.is_enabled()
    assert shell.display_formatter.format(df) == ({}, {})  # the hook showed it
    (bundle, raw), (button, _) = shown
    assert raw and bundle == {"text/plain": repr(df), "text/html": df._repr_html_()}
    assert isinstance(button, DataFrameButton) and button.df is df
    [inner] = button.children
    assert isinstance(inner, Button) and inner.description == BUTTON_LABEL
    assert "zorvex-button-primary" in inner._dom_classes


def test_subclasses_of_dataframe_are_covered(shell, shown):
    class MyFrame(pd.DataFrame):
        pass

    notebook_display.extend_pandas_notebook_display()
    shell.display_formatter.format(MyFrame({"a": [1]}))
    assert isinstance(shown[-1][0], DataFrameButton)


def test_reset_restores_the_usual_display_and_both_are_idempotent(shell, shown, df):
    for _ in range(2):
        notebook_display.extend_pandas_notebook_display()
    for _ in range(2):
        notebook_display.reset_pandas_notebook_display()
    assert not notebook_display.is_enabled()
    data, _ = shell.display_formatter.format(df)
    assert "text/html" in data and "text/plain" in data and shown == []


def test_reset_leaves_another_display_function_alone(shell):
    formatter = shell.display_formatter.ipython_display_formatter
    other = lambda obj: True  # noqa: E731
    formatter.for_type(pd.DataFrame, other)
    notebook_display.reset_pandas_notebook_display()
    assert formatter.type_printers[pd.DataFrame] is other


def test_without_a_shell_only_the_state_changes(monkeypatch):
    monkeypatch.setattr(notebook_display, "_shell", lambda: None)
    notebook_display.extend_pandas_notebook_display()
    assert notebook_display.is_enabled()
    notebook_display.reset_pandas_notebook_display()
    assert not notebook_display.is_enabled()


def test_a_click_opens_the_frame_in_a_tab_section(df):
    button = DataFrameButton(df)
    button.button._handle_custom_msg({"event": "click"}, [])
    [section] = button.children
    assert isinstance(section, TabSection)
    [tab] = section.tab_windows
    assert isinstance(tab.view, Wrangler) and not tab.tab.closable
    pd.testing.assert_frame_equal(section.frame_keeper.get_current_df(), df.rename(columns=str))


def test_the_table_shows_even_when_the_button_cannot_be_built(shown, df, monkeypatch):
    def broken(frame):
        raise RuntimeError("no widgets")

    monkeypatch.setattr(notebook_display, "DataFrameButton", broken)
    clear_logged_events()
    notebook_display.display_dataframe(df)
    [(bundle, raw)] = shown
    assert raw and bundle["text/plain"] == repr(df)
    [event] = get_logged_events()
    assert event["kind"] == "error" and "RuntimeError" in event["fields"]["error"]


def test_an_error_while_opening_is_shown_below_the_button(df, monkeypatch):
    def broken(*args, **kwargs):
        raise ValueError("<bad> frame")

    monkeypatch.setattr(zorvex.frame_keeper, "FrameKeeper", broken)
    button = DataFrameButton(df)
    button.open_ui()
    inner, message = button.children
    assert inner is button.button
    assert "ValueError" in message.value and "&lt;bad&gt; frame" in message.value
