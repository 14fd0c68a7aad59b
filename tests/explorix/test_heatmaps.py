"""The predictive power heatmap with the patterns view, and the correlations view."""

import os
import sys
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from zorvex.config import set_option
from zorvex.explorix import constants
from zorvex.helper import DF_OLD

sys.path.insert(0, os.path.dirname(__file__))
from scores import FakeScores  # noqa: E402

NOTICE = "Click on a heatmap cell to inspect the relationship"


@pytest.fixture
def fake(ex, monkeypatch):
    scores = FakeScores()
    monkeypatch.setattr(ex, "quantis", scores)
    return scores


@pytest.fixture
def plots(ex, monkeypatch):
    """Calls of ``plot`` from clicks, with what the compare outlet showed at that moment."""
    calls = []

    def plot(df, x=None, y=None, **kwargs):
        calls.append((df, x, y, kwargs))
        return widgets.HTML(f"plot of {x!r} and {y!r}")

    monkeypatch.setattr(ex, "plot", plot)
    return calls


def click(figure, row, column, comms=None):
    """A click on the cell [row, column] as plotly's front end reports it: the cell's index pair
    and its x and y values in the figure's synced callback trait, set directly or, given the
    ``comm_messages`` recorder, as the front end's state update message through the figure's comm."""
    trace = figure.data[0]
    points = {
        "event_type": "plotly_click",
        "points": {"point_indexes": [[row, column]], "xs": [trace.x[column]], "ys": [trace.y[row]],
                   "trace_indexes": [0]},
        "device_state": {"alt": False, "ctrl": False, "meta": False, "shift": False, "button": 0,
                         "buttons": 1},
        "selector": None,
    }
    if comms is None:
        figure._js2py_pointsCallback = points
    else:
        comms.receive(figure, {"method": "update", "state": {"_js2py_pointsCallback": points}})


# --- the heatmap ------------------------------------------------------------------------------


def test_heatmap_figure_with_defaults(ex):
    outlet = ex.bivariate_scores_heatmap(["a", 3], [3, "a"], [[0.1, 0.2], [0.3, 0.4]])
    (figure,) = outlet.children
    assert isinstance(figure, go.FigureWidget) and len(figure.data) == 1
    trace = figure.data[0]
    assert trace.type == "heatmap"
    assert (trace.x, trace.y) == (("a", "3"), ("3", "a"))
    assert [list(row) for row in trace.z] == [[0.1, 0.2], [0.3, 0.4]]
    assert (trace.zmin, trace.zmax, trace.reversescale) == (None, None, False)
    assert [list(stop) for stop in trace.colorscale] == constants.PATTERNS_HEATMAP_COLORSCALE
    layout = figure.layout
    assert (layout.xaxis.title.text, layout.xaxis.type) == ("features", "category")
    assert (layout.yaxis.autorange, layout.yaxis.type, layout.yaxis.title.text) == (None, "category", None)
    assert (layout.autosize, layout.height, layout.margin.t, layout.margin.l) == (True, 300, 30, None)
    assert (layout.paper_bgcolor, layout.plot_bgcolor) == ("rgba(0,0,0,0)", "rgba(0,0,0,0)")


def test_the_default_colour_scale_is_bound_at_load(ex, monkeypatch):
    monkeypatch.setattr(ex, "PATTERNS_HEATMAP_COLORSCALE", [[0, "rgb(0, 0, 0)"], [1, "rgb(1, 1, 1)"]])
    monkeypatch.setattr(constants, "PATTERNS_HEATMAP_COLORSCALE", [[0, "rgb(0, 0, 0)"], [1, "rgb(1, 1, 1)"]])
    trace = ex.bivariate_scores_heatmap(["a"], ["a"], [[1]]).children[0].data[0]
    assert len(trace.colorscale) == 20


def test_a_click_shows_the_relation_of_the_labels_themselves(ex, plots, comm_messages):
    df = pd.DataFrame([[1, 2, 3]], columns=pd.Index(["a", 3, ("t", 1)], dtype=object))
    compare = widgets.VBox([widgets.HTML("first notice")])
    seen = []
    ex_plot = ex.plot

    def plot(*args, **kwargs):
        seen.append(["zorvex-loading" in w._dom_classes for w in compare.children])
        return ex_plot(*args, **kwargs)

    ex.plot = plot
    labels = ["a", 3, ("t", 1)]
    figure = ex.bivariate_scores_heatmap(labels, labels[::-1], np.eye(3), df=df, compare_outlet=compare,
                                         frame_keeper="keeper").children[0]
    assert figure.data[0].x == ("a", "3", "('t', 1)")
    click(figure, row=0, column=1, comms=comm_messages)  # the row of ("t", 1), the column of 3
    click(figure, row=2, column=2, comms=comm_messages)  # the row of "a", the column of ("t", 1)
    assert [(x, y) for _, x, y, _ in plots] == [(3, ("t", 1)), (("t", 1), "a")]
    assert all(d is df and kwargs == {"frame_keeper": "keeper"} for d, _, _, kwargs in plots)
    assert seen == [[True], [True]]
    (shown,) = compare.children
    assert shown.value == "plot of ('t', 1) and 'a'"


def test_a_click_shows_the_loading_widget_first(ex, monkeypatch):
    compare = widgets.VBox([widgets.HTML("first notice")])
    during = []
    monkeypatch.setattr(ex, "plot", lambda *a, **k: during.append(compare.children) or widgets.HTML("view"))
    figure = ex.bivariate_scores_heatmap(["a"], ["a"], [[1]], df=pd.DataFrame({"a": [1]}),
                                         compare_outlet=compare).children[0]
    click(figure, 0, 0)
    ((loading,),) = during
    assert "zorvex-loading" in loading._dom_classes
    assert [w.value for w in compare.children] == ["view"]


def test_a_failing_click_shows_the_error(ex, monkeypatch):
    def plot(*args, **kwargs):
        raise ValueError("no <view>")

    monkeypatch.setattr(ex, "plot", plot)
    compare = widgets.VBox()
    figure = ex.bivariate_scores_heatmap(["a"], ["a"], [[1]], df=pd.DataFrame({"a": [1]}),
                                         compare_outlet=compare).children[0]
    click(figure, 0, 0)
    (notice,) = compare.children
    assert notice.type == "error" and "no &lt;view&gt;" in notice.value


def test_a_click_without_cell_indices_finds_the_labels_by_value(ex, plots):
    compare = widgets.VBox()
    labels = [1, 2.5]
    figure = ex.bivariate_scores_heatmap(labels, labels, [[1, 0], [0, 1]], df="df", compare_outlet=compare).children[0]
    figure.data[0]._dispatch_on_click(type("Points", (), {"point_inds": [], "xs": ["2.5"], "ys": [1]})(), None)
    assert [(x, y) for _, x, y, _ in plots] == [(2.5, 1)]


# --- the patterns view ------------------------------------------------------------------------


def test_patterns(ex, fake, plots, monkeypatch, comm_messages):
    progress_values = []
    original = ex._scores_for_quantis_scores_heatmap_

    def scores(df, df_column_indices=None, progress=None, **kwargs):
        progress.observe(lambda change: progress_values.append(change["new"]), "value")
        return original(df, df_column_indices=df_column_indices, progress=progress, **kwargs)

    monkeypatch.setattr(ex, "_scores_for_quantis_scores_heatmap_", scores)
    df = pd.DataFrame({"P": [1], "Q": [2], "R": [3], "S": [4]})
    fake.scores = {("P", "Q"): 0.1, ("Q", "P"): 0.4}
    fake.invalid = {("R", "P")}
    view = ex.patterns(df, "ignored", frame_keeper="keeper", parent_tabs="tabs")
    hint, chooser = view.children
    assert hint.code == "zvx.patterns(" + DF_OLD + ")"
    assert chooser.max_columns == 100 and chooser.columns_name == "columns"
    # A heatmap at once, without a click: four columns of one row are quick to score.
    assert chooser.chosen_columns == ["P", "Q", "R", "S"] and chooser.info.value == "Showing 4 of 4 columns"
    (first,) = chooser.content.children
    assert first.children[1].children[0].data[0].x == ("P", "Q", "R", "S")
    fake.calls.clear()
    progress_values.clear()
    chooser.choose_positions([0, 1, 2])
    chooser.render()
    (heatmap,) = chooser.content.children
    assert isinstance(heatmap, ex.QuantisHeatmap)
    title, box, compare = heatmap.children
    assert title.value.startswith("Each cell shows the <b><a href=")
    assert title.value.endswith("Predictive Power Score</a></b> of the feature on the x axis for the target on the y axis.")
    assert [w.value for w in compare.children] == [NOTICE]
    trace = box.children[0].data[0]
    assert (trace.x, trace.y) == (("P", "Q", "R"), ("R", "Q", "P"))
    # Rows follow y: the first picked column is the top row (the last row of the figure's data).
    assert list(trace.z[2]) == [1, 0.4, None] and list(trace.z[1]) == [0.1, 1, 0.5]
    assert (trace.zmin, trace.zmax) == (None, None)
    assert progress_values == [1 / 3, 2 / 3]  # 0 first, which the bar already shows
    assert sorted(set(fake.pairs)) == sorted((x, y) for x in "PQR" for y in "PQR")
    click(box.children[0], row=2, column=1, comms=comm_messages)
    ((d, x, y, kwargs),) = plots
    assert (d is df, x, y, kwargs) == (True, "Q", "P", {"frame_keeper": "keeper", "parent_tabs": "tabs"})


def test_patterns_scores_repeat_with_the_seed(ex):
    rng = np.random.default_rng(0)
    a = rng.normal(size=300)
    df = pd.DataFrame({"a": a, "b": np.where(a > 0, "up", "down"), "c": rng.normal(size=300)})
    set_option("global.random_seed", 7)

    def matrix():
        chooser = ex.patterns(df).children[1]
        chooser.render()
        return chooser.content.children[0].children[1].children[0].data[0].z

    first = matrix()
    assert first == matrix()
    assert first[1][0] > 0.9  # a predicts b
    assert first[1][2] < 0.2 and first[2][2] < 0.2  # c predicts nothing


# --- the correlations view --------------------------------------------------------------------


def numeric_frame(rows=20, seed=0):
    rng = np.random.default_rng(seed)
    a = rng.normal(size=rows)
    return pd.DataFrame({
        "a": a, "neg": -2 * a, "n": pd.array(np.arange(rows), dtype="Int64"), "u": np.arange(rows, dtype="uint8"),
        "text": ["x"] * rows, "flag": a > 0, "z": a + 1j, "span": pd.to_timedelta(np.arange(rows), unit="s"),
        "const": 1.0,
    })


def test_correlations(ex, plots, comm_messages):
    df = numeric_frame()
    view = ex.correlations(df, "target", frame_keeper="keeper")
    hint, chooser, compare = view.children
    assert hint.code == "zvx.correlations(" + DF_OLD + ")"
    assert [w.value for w in compare.children] == [NOTICE]
    assert chooser.columns_name == "numeric columns" and chooser.max_columns == 100
    # Only integer and float columns: no text, booleans, complex numbers or time spans.
    assert chooser.chosen_columns == ["a", "neg", "n", "u", "const"]
    title, box = chooser.content.children[0].children
    assert title.value == "Pearson correlation"
    figure = box.children[0]
    trace = figure.data[0]
    assert trace.x == trace.y == ("a", "neg", "n", "u")  # the constant column has no correlation
    np.testing.assert_allclose(np.array(trace.z)[:2, :2], [[1, -1], [-1, 1]])
    assert (trace.zmin, trace.zmax) == (-1, 1)
    assert [list(s) for s in trace.colorscale] == constants.CORRELATION_HEATMAP_COLORSCALE
    assert figure.layout.yaxis.autorange == "reversed" and figure.layout.xaxis.title.text in ("", None)
    click(figure, row=0, column=1, comms=comm_messages)
    ((shown_df, x, y, kwargs),) = plots
    assert (x, y, kwargs) == ("neg", "a", {"frame_keeper": "keeper", "parent_tabs": None})
    assert list(shown_df.columns) == ["a", "neg", "n", "u", "const"] and len(shown_df) == 20
    assert compare.children[0].value == "plot of 'neg' and 'a'"


@pytest.mark.parametrize("rows, sampled", [(5000, False), (5001, True)])
def test_correlations_sample_long_frames(ex, monkeypatch, rows, sampled):
    set_option("global.random_seed", 4)
    df = numeric_frame(rows=rows)
    df["a"] = np.arange(rows) % 3  # sampling changes its correlations with the other columns

    def matrix():
        chooser = ex.correlations(df).children[1]
        return np.array(chooser.content.children[0].children[1].children[0].data[0].z)

    first = matrix()
    expected = df[["a", "neg", "n", "u"]].corr().to_numpy()
    assert np.allclose(first, expected) != sampled
    np.testing.assert_array_equal(matrix(), first)


def test_the_sample_size_is_read_at_each_use(ex, monkeypatch):
    df = numeric_frame(rows=30)
    df["a"] = np.arange(30) % 4

    def matrix():
        return np.array(ex.correlations(df).children[1].content.children[0].children[1].children[0].data[0].z)

    full = matrix()
    monkeypatch.setattr(ex, "SAMPLE_FOR_SCORES", 10)
    assert not np.allclose(matrix(), full)


@pytest.mark.parametrize("columns, labels, z", [
    (["a"], ("a",), ((1.0,),)),
    (["const"], (), ()),
    ([], (), ()),
])
def test_correlation_heatmap_edges(ex, columns, labels, z):
    df = numeric_frame()[["a", "const"]]
    outlet = ex.correlation_heatmap(df, columns, widgets.VBox())
    trace = outlet.children[1].children[0].data[0]
    assert (tuple(trace.x), tuple(trace.y)) == (labels, labels)
    assert np.array(trace.z).size == len(labels) ** 2
    assert np.allclose(np.array(trace.z).reshape(len(labels), len(labels)), np.array(z).reshape(len(labels), len(labels)))


def test_a_pair_without_common_rows_is_a_blank_cell(ex):
    df = pd.DataFrame({"a": [1, 2, 3, np.nan, np.nan, np.nan], "b": [np.nan, np.nan, np.nan, 1, 2, 4],
                       "c": [1, 2, 4, 1, 2, 3.0]})
    trace = ex.correlation_heatmap(df, ["a", "b", "c"]).children[1].children[0].data[0]
    assert trace.x == ("a", "b", "c")
    assert trace.z[0][1] is None and trace.z[1][0] is None  # blank (a NaN is no JSON for the browser)


def test_duplicate_fixed_keywords_fail(ex):
    df = numeric_frame()
    with pytest.raises(TypeError):
        ex.correlations(df, max_columns=3)
    with pytest.raises(TypeError):
        ex.patterns(df, on_render=None)


def test_patterns_of_awkward_frames_warn_nothing(ex, hostile_frame):
    # 600 copies of the rows: long enough for the scores to be spread over the worker threads,
    # whose warnings would reach the notebook in whatever cell is running.
    df = pd.concat([hostile_frame] * 600, ignore_index=True)
    set_option("global.random_seed", 1)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        view = ex.patterns(df)
    assert [f"{w.category.__name__}: {w.message}" for w in caught] == []
    if df.empty:
        return
    chooser = view.children[1]
    (heatmap,) = chooser.content.children
    title, box, compare = heatmap.children
    assert len(box.children[0].data[0].x) == len(chooser.chosen_columns) == min(df.shape[1], 8)
