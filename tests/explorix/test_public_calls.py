"""The public exploration calls (zvx.glimpse, zvx.predictors, ...) given something they cannot
show: an object that is no DataFrame, or a column the frame does not have. Each says so in words,
in place of its view, instead of failing with whatever pandas or Python raised on the way."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import zorvex as zvx
from zorvex.explorix import base
from zorvex.helper.utils import Notification


def frame():
    # "0" is a text label: the integer 0 names no column of it.
    return pd.DataFrame({
        "a": [1.0, 2.0, 3.0, 4.0],
        "0": ["x", "y", "x", "y"],
        "t": pd.date_range("2024-01-01", periods=4),
    })


def no_frame(call, given):
    return (f"{call} needs a pandas DataFrame as its first argument, but it was given an object of "
            f"type <b>{given}</b>.<br>Please pass a DataFrame (a Series becomes one with "
            "<code>.to_frame()</code>).")


def missing(label):
    return f"The column '{label}' does not exist in the dataframe (anymore)."


FRAME = object()  # stands for a fresh frame()

CASES = [
    # (call, arguments, keywords, heading, message)
    ("glimpse", ([1, 2, 3],), {}, "Glimpse", no_frame("zvx.glimpse", "list")),
    ("columns", (pd.Series([1, 2]),), {}, "Columns List", no_frame("zvx.columns", "Series")),
    ("columns", (FRAME,), {"target": "nope"}, "Columns List", missing("nope")),
    ("plot", (None,), {}, "Plot", no_frame("zvx.plot", "NoneType")),
    ("plot", ({"a": [1]}, "a"), {}, "Plot", no_frame("zvx.plot", "dict")),
    ("plot", (FRAME, "nope"), {}, "Column Summary", missing("nope")),
    ("plot", (FRAME, "a", "nope"), {}, "Bivariate Plot", missing("nope")),
    ("bivariate_plot", (np.array([[1, 2]]), 0, 1), {}, "Bivariate Plot", no_frame("zvx.bivariate_plot", "ndarray")),
    ("bivariate_plot", (FRAME, "nope"), {}, "Bivariate Plot", missing("nope")),
    ("bivariate_plot", (FRAME,), {"col_b": "nope"}, "Bivariate Plot", missing("nope")),
    ("bivariate_plot", (FRAME, "a", "<b>x</b>"), {}, "Bivariate Plot", missing("&lt;b&gt;x&lt;/b&gt;")),
    ("correlations", ([1, 2],), {}, "Correlation Matrix", no_frame("zvx.correlations", "list")),
    ("patterns", ("df",), {}, "Predictor patterns", no_frame("zvx.patterns", "str")),
    ("predictors", ([1, 2], "a"), {}, "Predictors", no_frame("zvx.predictors", "list")),
    ("predictors", (FRAME, "nope"), {}, "Predictors", missing("nope")),
    ("predictors", (FRAME, 0), {}, "Predictors", missing("0")),
    ("over_time", ({"a": [1]}, "a"), {}, "column over time", no_frame("zvx.over_time", "dict")),
    ("over_time", (FRAME, "nope"), {}, "column over time", missing("nope")),
]


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from walk(child)


@pytest.mark.parametrize("call, args, kwargs, heading, message", CASES,
                         ids=[f"{case[0]}-{i}" for i, case in enumerate(CASES)])
def test_a_public_call_says_what_it_cannot_show(call, args, kwargs, heading, message):
    args = tuple(frame() if arg is FRAME else arg for arg in args)
    shown = getattr(zvx, call)(*args, **kwargs)   # in test mode an error would be raised here
    # the notice alone, in place of the view (the boxes that hold it aside)
    (notice,) = [w for w in walk(shown) if not isinstance(w, widgets.Box)]
    assert isinstance(notice, Notification) and notice.type == "error"
    assert notice.value == f"<b>Error when trying to show the {heading}:</b><br>{message}"
    assert base.caught_exceptions == []


@pytest.mark.parametrize("call, args", [
    ("predictors", (0,)),                 # the integer label of a frame whose labels are integers
    ("columns", ()),
    ("bivariate_plot", ("t", 0)),
    ("over_time", (0,)),
    ("correlations", ("nope",)),          # further positional arguments are ignored, as before
    ("patterns", ("nope",)),
])
def test_a_call_on_columns_that_exist_shows_its_view(call, args):
    df = pd.DataFrame({0: [1.0, 2.0, 3.0, 4.0], 1: [2.0, 1.0, 4.0, 3.0],
                       "t": pd.date_range("2024-01-01", periods=4)})
    shown = getattr(zvx, call)(df, *args)
    assert not [w for w in walk(shown) if isinstance(w, Notification) and w.type == "error"]
    assert base.caught_exceptions == []
