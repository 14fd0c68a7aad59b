"""zvx.plot and zvx.bivariate_plot end to end: the package's entry points, the real score sentence,
trend chart, summaries and figures."""

import itertools
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

import zorvex as zvx
from zorvex.explorix import base
from zorvex.helper import DF_OLD


@pytest.fixture(autouse=True)
def quiet_interact():
    """ipywidgets' interact looks for matplotlib figures through a deprecated ipykernel module."""
    warnings.filterwarnings("ignore", message=".*ipykernel.pylab.backend_inline", category=DeprecationWarning)


def kinds_frame(n=120):
    """One column of each kind that a frame with rows can hold."""
    rng = np.random.default_rng(7)
    return pd.DataFrame({
        "num": rng.normal(size=n).round(3),
        "flag": rng.choice([True, False], n),
        "grade": rng.choice(list("ABCDE"), n),
        "city": rng.choice([f"city {i}" for i in range(40)], n),
        "day": pd.date_range("2024-01-01", periods=n, freq="D"),
        "key": [f"k{i}" for i in range(n)],
        "same": ["x"] * n,
        "void": [np.nan] * n,
    })


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from walk(child)


def tabs_in(widget):
    return [w for w in walk(widget) if isinstance(w, widgets.Tab)]


def error_notices(widget):
    return [w.value for w in walk(widget) if getattr(w, "type", None) == "error"]


def titles(tab):
    return [tab.get_title(i) for i in range(len(tab.children))]


def test_plot_relates_a_numeric_column_and_a_two_valued_one(find):
    df = kinds_frame()
    view = zvx.plot(df, "num", "flag")
    hint, sampler = view.children
    assert hint.code == f"zvx.plot({DF_OLD}, 'num', 'flag')"
    relation_tabs = sampler.children[0]
    assert titles(relation_tabs) == ["A predicts B", "B predicts A", "num", "flag"]
    score, pair_tabs = relation_tabs.children[0].children[0].children
    assert "num" in score.children[0].value and "flag" in score.children[0].value
    assert titles(pair_tabs) == ["Stacked Histogram", "Predictive Power Plot"]
    stacked = find(pair_tabs.children[0], go.FigureWidget)[0]
    assert [t.name for t in stacked.data] == ["flag False", "flag True"]
    pair_tabs.selected_index = 1
    shares = find(pair_tabs.children[1], go.FigureWidget)[0]
    assert [t.type for t in shares.data] == ["histogram", "histogram", "histogram", "bar"]
    relation_tabs.selected_index = 1
    box_tabs = tabs_in(relation_tabs.children[1])[0]
    assert titles(box_tabs) == ["Box Plot"]
    assert error_notices(view) == []


def test_plot_on_integer_labels():
    df = pd.DataFrame({0: np.arange(30.0), 1: ["a", "b", "c"] * 10})
    view = zvx.plot(df, 0, 1)
    relation_tabs = tabs_in(view)[0]
    assert titles(relation_tabs) == ["A predicts B", "B predicts A", "0", "1"]
    assert view.children[0].code == f"zvx.plot({DF_OLD}, 0, 1)"
    assert titles(tabs_in(relation_tabs.children[0])[0]) == ["Stacked Histogram"]


def test_plot_with_one_or_no_column():
    df = kinds_frame(30)
    summary = zvx.plot(df, "grade")
    assert summary.children[0].code == f"zvx.plot({DF_OLD}, 'grade')"
    overview = zvx.plot(df)
    assert titles(tabs_in(overview)[0]) == ["Glimpse", "Predictor patterns", "Correlation Matrix"]


def test_plot_of_a_datetime_pair_shows_the_trend_chart():
    view = zvx.plot(kinds_frame(), "num", "day")
    relation_tabs = tabs_in(view)[0]
    assert titles(relation_tabs) == ["Over time", "day", "num"]
    chart = relation_tabs.children[0].children[0].children[0]
    assert type(chart).__name__ == "BivariateTrendChart"
    assert error_notices(view) == []


def test_every_pair_of_kinds_shows_its_relations_without_an_error():
    df = kinds_frame()
    base.clear_caught_exceptions()
    for x, y in itertools.permutations(df.columns, 2):
        view = zvx.plot(df, x, y)
        relation_tabs = tabs_in(view)[0]
        relation_tabs.selected_index = 1
        for page in relation_tabs.children[:2]:
            for tab in tabs_in(page)[:1]:
                for i in range(len(tab.children)):
                    tab.selected_index = i
        assert error_notices(view) == [], (x, y)
    assert base.caught_exceptions == []


def test_plot_of_a_large_frame_works_on_a_sample():
    n = 30_000
    rng = np.random.default_rng(1)
    df = pd.DataFrame({"a": rng.normal(size=n), "b": rng.integers(0, 400, n).astype(str)})
    view = zvx.plot(df, "a", "b")
    sampler = view.children[1]
    assert "30,000 rows" in sampler.children[0].value
    pair_tabs = tabs_in(sampler)[1]
    assert titles(pair_tabs) == ["Drilldown"]


def test_bivariate_plot_end_to_end():
    df = kinds_frame(40)
    view = zvx.bivariate_plot(df, "grade")
    hint, first_row, second_row, spacer, outlet = view.children
    assert hint.code == f"zvx.bivariate_plot({DF_OLD}, 'grade')"
    assert (first_row.children[1].value, second_row.children[1].value) == ("grade", "num")
    assert titles(tabs_in(outlet)[0]) == ["A predicts B", "B predicts A", "grade", "num"]
    second_row.children[1].value = "grade"
    assert tabs_in(outlet)[0].get_title(0) != "A predicts B"
    assert error_notices(view) == []


def test_empty_frames_get_a_notice():
    for call in (zvx.plot, zvx.bivariate_plot):
        notice = call(pd.DataFrame({"a": [], "b": []}), "a", "b")
        assert "empty" in notice.value


def test_awkward_labels_and_dtypes_relate_without_an_error():
    rng = np.random.default_rng(0)
    n = 60
    df = pd.DataFrame({
        "it's \"q\"\n": rng.normal(size=n),
        7: rng.choice(["a", "b"], n),
        True: pd.Categorical(rng.choice(list("abcde"), n), categories=list("abcdefgh")),
        ("t", 1): rng.choice([f"v{i}" for i in range(30)], n),
        " <b>x</b> ": pd.array(rng.integers(0, 50, n), dtype="Int64"),
        "flag": pd.array(rng.choice([True, False, None], n), dtype="boolean"),
    })
    base.clear_caught_exceptions()
    for x, y in itertools.permutations(df.columns, 2):
        view = zvx.plot(df, x, y)
        relation_tabs = tabs_in(view)[0]
        assert titles(relation_tabs)[2:] == [str(x), str(y)]
        relation_tabs.selected_index = 1
        for page in relation_tabs.children[:2]:
            for tab in tabs_in(page)[:1]:
                for i in range(len(tab.children)):
                    tab.selected_index = i
        assert error_notices(view) == [], (x, y)
    assert base.caught_exceptions == []
