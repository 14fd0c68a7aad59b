"""Refusals in the system's own words.

Every transformation form of the data grid's menu (the built-in forms and the plugins) is opened
on each frame of the shared table of awkward frames, driven the way a user drives it (options
chosen, columns picked, texts typed, boxes ticked, buttons clicked; typical and awkward choices
alike, from a seeded random walk over the form's visible inputs) and executed with its "Execute"
button. A refusal must show a message in the system's words (what is wrong, what to do): never the
raw ``<b>Type</b>: text`` of an error nobody foresaw, never markup typed by the user, never
nothing at all; and it must leave the data as it was. The forms that compare typed values with a
column, group or encode rows by its values, or aggregate columns are driven the same way over
columns of ordered and collection kinds as well (ordered categories, periods, intervals, lists).

A form whose refusals still show raw messages for cases its owner has to mend is marked as an
expected failure below; the run lists every case it found. More walks per form and frame:
``ZVX_REFUSAL_WALKS=50 pytest tests/test_refusals.py``.
"""

import os
import random
import re

import ipywidgets as widgets
import pandas as pd
import pytest

from tests.conftest import hostile_frames
from zorvex import _environment
from zorvex.config import set_option
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Window
from zorvex.widgets import Multiselect, Singleselect, Text
from zorvex.widgets.autocomplete_text import ZvxAutocompleteTextV1
from zorvex.wrangler import menu_entries

WALKS = int(os.environ.get("ZVX_REFUSAL_WALKS", "6"))
MAX_ACTIONS = 6

RAW = re.compile(r"^<b>[A-Za-z_][\w.]*</b>: ")
# Typed by the walk: a message that repeats it must show it escaped.
MARKUP = "<i>typed</i>"
TYPED = ["", " ", "0", "1", "-1", "2", "3.5", "-0.5", "10", "1e400", "99999999999999999999", "inf", "nan",
         "None", "True", "abc", "5a", "x'y\"z", "a\\b", "new\nline", "2024-01-01", "[1, 2]", "1,5", " 5 ",
         "%s", "{}", ".*", "(", "a * 2", "df", "__import__('os')", "\ud800", MARKUP]

# Forms with raw refusals still to mend, by menu label with the case: each is an expected failure
# until its form is mended (none at present).
OPEN: dict[str, str] = {}


def _visible(widget):
    layout = getattr(widget, "layout", None)
    return layout is None or getattr(layout, "display", None) != "none"


def _inputs(widget, found):
    """The inputs a user can reach inside ``widget``, in their order on the page."""
    if not _visible(widget):
        return found
    if isinstance(widget, (Singleselect, Multiselect, Text, ZvxAutocompleteTextV1, widgets.Checkbox)):
        found.append(widget)
        return found
    if isinstance(widget, widgets.Button) and widget.description not in ("", "Execute"):
        found.append(widget)
    for child in getattr(widget, "children", ()) or ():
        _inputs(child, found)
    return found


def _execute_button(widget):
    if not _visible(widget):
        return None
    if isinstance(widget, widgets.Button) and widget.description == "Execute":
        return widget
    for child in getattr(widget, "children", ()) or ():
        button = _execute_button(child)
        if button is not None:
            return button
    return None


def _use(rng, widget, labels):
    """Do what a user might do with one input; returns what was done, for the report."""
    if isinstance(widget, Singleselect):
        if not widget._options:
            return "opened an empty choice"
        label, value = rng.choice(widget._options)
        widget.value = value
        return f"chose {label!r}"
    if isinstance(widget, Multiselect):
        options = widget._options
        chosen = rng.sample(options, rng.randrange(min(len(options), 3) + 1))
        widget.value = [value for _, value in chosen]
        return f"picked {[label for label, _ in chosen]!r}"
    if isinstance(widget, (Text, ZvxAutocompleteTextV1)):
        widget.value = rng.choice(TYPED + labels)
        return f"typed {widget.value!r}"
    if isinstance(widget, widgets.Checkbox):
        widget.value = not widget.value
        return f"set {widget.description!r} to {widget.value}"
    widget.click()
    return f"clicked {widget.description!r}"


def _walk(entry, frame_name, walk, frames=hostile_frames):
    """One case: open the form of ``entry`` on the frame ``frame_name`` of ``frames()``, use its inputs,
    execute. Returns a text describing what went wrong, or None."""
    case = f"{frame_name!r}, walk {walk}"
    rng = random.Random(f"{entry.label}|{frame_name}|{walk}")
    frame = frames()[frame_name]
    symbols = {"df": frame}
    keeper = FrameKeeper(frame, symbols, df_name="df")
    start = keeper.get_current_df()
    labels = [str(label) for label in start.columns]
    kwargs = {"frame_keeper": keeper}
    if labels and rng.random() < 0.8:
        kwargs["column"] = rng.choice(list(start.columns))
    window = Window()
    form = entry.load()(**kwargs)
    start = keeper.get_current_df()   # the keeper's own copy, taken as the first form opened
    form.add_to(window)
    done = [f"opened on column {kwargs['column']!r}" if "column" in kwargs else "opened"]
    try:
        for _ in range(rng.randrange(MAX_ACTIONS + 1) if walk else 0):
            reachable = _inputs(window.content_outlet, [])
            if not reachable:
                break
            done.append(_use(rng, rng.choice(reachable), labels))
    except Exception as error:  # a widget callback that fails is shown nowhere
        return f"{case} ({', '.join(done)}): using the form raised {type(error).__name__}: {error}"
    case += " (" + ", ".join(done) + ")"
    button = _execute_button(window.content_outlet)
    if button is None:  # the form explains why it offers nothing to run
        return None
    steps = len(keeper.transformations)
    button.click()
    shown = window.get_error()
    if shown is None:
        if len(keeper.transformations) == steps:
            return f"{case}: refused without a message"
        return None
    message = str(getattr(shown, "message", getattr(shown, "value", "")))
    if len(keeper.transformations) != steps or keeper.get_current_df() is not start or symbols["df"] is not frame:
        return f"{case}: the data changed although the step was refused: {message}"
    if RAW.match(message):
        return f"{case}: raw message: {message}"
    if MARKUP in message:
        return f"{case}: typed markup reached the message unescaped: {message}"
    return None


@pytest.fixture
def decorated_runs(monkeypatch):
    """Steps run as the Execute button runs them for a user: through the loader-and-error box."""
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    set_option("global.log_errors", False)


def _forms():
    for entry in menu_entries():
        marks = [pytest.mark.xfail(strict=True, reason=OPEN[entry.label])] if entry.label in OPEN else []
        yield pytest.param(entry, id=entry.label, marks=marks)


@pytest.mark.parametrize("entry", list(_forms()))
def test_refusals_are_shown_in_the_systems_words(entry, decorated_runs):
    found = []
    for frame_name in hostile_frames():
        for walk in range(WALKS):
            problem = _walk(entry, frame_name, walk)
            if problem is not None:
                found.append(problem)
    assert found == [], f"{len(found)} of {len(hostile_frames()) * WALKS} cases:\n" + "\n".join(found)


def ordered_and_collection_kinds():
    """Columns whose values pandas orders or compares in its own way (ordered categories, periods,
    intervals, durations) or cannot use as keys (lists), beside text and numbers."""
    return {
        "ordered category, period, interval": pd.DataFrame({
            "oc": pd.Categorical(["lo", "hi", None], categories=["lo", "hi"], ordered=True),
            "p": pd.period_range("2024-01", periods=3, freq="M"),
            "iv": pd.interval_range(0, 3),
            "n": [1, 2, 3],
        }),
        "lists and durations": pd.DataFrame({
            "l": [[1, 2], [3], None],
            "td": pd.to_timedelta(["1D", None, "2h"]),
            "k": ["x", "x", "y"],
        }),
        "dates and categories": pd.DataFrame({
            "d": pd.to_datetime(["2024-01-01", None, "2024-03-01"]),
            "c": pd.Categorical(["u", "v", "u"]),
            "n": [1.0, 2.0, None],
        }),
    }


# The forms that compare typed values with a column, group, pivot or encode by a column's values,
# or aggregate columns.
KEYED_AND_COMPARING = ["Filter rows", "Set values by conditions", "Aggregate/Group by", "Group by with column rename",
                       "Pivot long to wide format", "Category codes", "One Hot Encode column(s)", "Remove Duplicates",
                       "Resample dates"]


@pytest.mark.parametrize("entry", [entry for entry in menu_entries() if entry.label in KEYED_AND_COMPARING],
                         ids=lambda entry: entry.label)
def test_refusals_over_ordered_and_collection_kinds_are_shown_in_the_systems_words(entry, decorated_runs):
    found = []
    for frame_name in ordered_and_collection_kinds():
        for walk in range(WALKS * 2):
            problem = _walk(entry, frame_name, walk, ordered_and_collection_kinds)
            if problem is not None:
                found.append(problem)
    assert found == [], "\n".join(found)
