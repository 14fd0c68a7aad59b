"""The overview of a frame and the over-time view of a column."""

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex.helper import DF_OLD
from zorvex.helper.utils import Notification


@pytest.fixture
def calls(ex, monkeypatch):
    """Replace the views the overview and the over-time view open by recorders."""
    record = []
    for name in ("glimpse", "patterns", "correlations", "plot"):
        def view(*args, _name=name, **kwargs):
            record.append((_name, args, kwargs))
            return widgets.HTML(_name)
        monkeypatch.setattr(ex, name, view)
    return record


@pytest.mark.parametrize("extra", [{}, {"target": "b", "with_preview": True}])
def test_overview_tabs(ex, calls, find, extra):
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    view = ex.overview(df, frame_keeper="keeper", **extra)
    hint, tabs = view.children
    assert hint.code == "zvx.plot(" + DF_OLD + ")"
    assert [tabs.get_title(i) for i in range(3)] == ["Glimpse", "Predictor patterns", "Correlation Matrix"]
    assert calls == [("glimpse", (df,), {"frame_keeper": "keeper"})]
    tabs.selected_index = 2
    tabs.selected_index = 1
    assert calls[1:] == [("correlations", (df, extra.get("target")), {"frame_keeper": "keeper"}),
                         ("patterns", (df,), {"frame_keeper": "keeper"})]


def frame_with(*datetime_columns):
    df = pd.DataFrame({"x": [1.0, 2.0, 3.0]})
    for name in datetime_columns:
        df[name] = pd.date_range("2024-01-01", periods=3, tz="UTC" if name.endswith("tz") else None)
    return df


def test_one_datetime_column_shows_its_relation_directly(ex, calls):
    df = frame_with("d")
    box = ex.over_time(df, "x", frame_keeper="k")
    assert [c.value for c in box.children] == ["plot"]
    assert calls == [("plot", (df, "d", "x"), {"border": False, "frame_keeper": "k"})]


@pytest.mark.parametrize("datetime_columns", [("d",), ("d1", "d2")])
def test_a_border_asked_for_by_the_caller_gives_way(ex, calls, datetime_columns):
    # The summary of a column inside a relation passes its own keywords on to this view.
    df = frame_with(*datetime_columns)
    box = ex.over_time(df, "x", border=True, frame_keeper="k")
    if len(datetime_columns) > 1:
        box.children[1].children[0].children[0].click()
    assert calls == [("plot", (df, datetime_columns[0], "x"), {"border": False, "frame_keeper": "k"})]


def test_several_datetime_columns_get_one_toggle_each(ex, calls, texts):
    df = frame_with("d1", "d2_tz")
    hint, entries = ex.over_time(df, "x").children
    assert hint.code == "zvx.over_time(" + DF_OLD + ", 'x')"
    first, second = (entry.children[0] for entry in entries.children)
    assert (first.description, second.description) == ("show d1", "show d2_tz") and calls == []
    first.click()
    assert first.description == "hide d1" and calls == [("plot", (df, "d1", "x"), {"border": False})]
    assert texts(entries.children[0].children[1]) == "plot"


def test_without_datetime_columns_and_for_a_datetime_column(ex, calls):
    # dates read as text (as a CSV file gives them): the view says how to make a datetime column
    df = frame_with().assign(**{"<date>": ["2024-01-01", "2024-01-02", "2024-01-03"]})
    hint, entries = ex.over_time(df, "<date>").children
    assert hint.code == "zvx.over_time(" + DF_OLD + ", '<date>')" and calls == []
    (notice,) = entries.children
    assert notice.type == "info" and notice.value == (
        "The dataframe has no datetime column, so there is no time to show &lt;date&gt; over.<br>"
        "Please change the data type of the column that holds the dates to Datetime (Transform menu of "
        "the data grid: Change data type), or convert it with <code>pd.to_datetime</code>")
    df = frame_with("d")
    ex.over_time(df, "d")
    assert calls == [("plot", (df, "d", "d"), {"border": False})]


def test_a_column_that_is_not_in_the_frame(ex, calls, find):
    (notice,) = find(ex.over_time(frame_with(), "zz"), Notification)
    assert notice.type == "error" and notice.value == (
        "<b>Error when trying to show the column over time:</b><br>The column 'zz' does not exist in "
        "the dataframe (anymore).")
    assert calls == []
