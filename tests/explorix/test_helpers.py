"""The outside helpers of the exploration views: bins, heatmap data, traces, sliders and the
categorical figures."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from zorvex.explorix import plots, utils


@pytest.mark.parametrize("values", [[], [3.0, 3.0], [np.inf, 1.0, 1.0]])
def test_bin_settings_of_empty_and_constant_series(values):
    settings = utils._get_bin_settings(pd.Series(values, dtype="float64"), 10)
    assert settings["size"] == 1 and settings["start"] < settings["end"]


def test_bin_settings_cover_the_largest_value():
    settings = utils._get_bin_settings(pd.Series([0.0, 2.5, 10.0]), 4)
    assert settings["start"] == 0 and settings["start"] + 4 * settings["size"] > 10 > settings["start"] + 3 * settings["size"]


def test_numeric_to_category_heatmap_data():
    df = pd.DataFrame({"x": [0.0, 1.0, 2.0, 9.0, 10.0], "y": ["a", "b", "a", "a", "b"]})
    x_bins, x_counts, categories, y_counts, z = utils.compute_numeric_to_cat_heatmap_data(df, "x", "y", 2)
    assert len(x_bins) == 2 and list(x_counts) == [3, 2] and categories == ["a", "b"] and list(y_counts) == [3, 2]
    np.testing.assert_allclose(z, [[2 / 3, 1 / 2], [1 / 3, 1 / 2]])
    assert utils.get_lower_bounds_of_bins(x_bins)[0] == x_bins[0].left


def test_numeric_to_numeric_heatmap_data():
    df = pd.DataFrame({"x": [0.0, 1.0, 10.0, 10.0], "y": [0.0, 10.0, 10.0, 0.0]})
    x_bins, x_counts, y_bins, y_counts, z = utils.compute_numeric_to_numeric_heatmap_data(df, "x", "y", [2, 2], frequencies=False)
    assert list(x_counts) == [2, 2] and list(y_counts) == [2, 2]
    np.testing.assert_array_equal(z, [[1, 1], [1, 1]])
    *_, freq = utils.compute_numeric_to_numeric_heatmap_data(df, "x", "y", [2, 3])
    assert freq.shape == (3, 2) and np.allclose(freq.sum(axis=0), 1)


def test_hover_texts_and_zeros():
    z = np.array([[0.0, 0.5]])
    texts = utils.heatmap_hovertext(["b1", "b2"], ["<c>"], z, "x<", "y", "Col. Freq.")
    assert len(texts) == 1 and len(texts[0]) == 2 and "&lt;c&gt;" in texts[0][1] and "0.50" in texts[0][1]
    blanks = utils.set_zero_to_nan(z)
    assert np.isnan(blanks[0, 0]) and z[0, 0] == 0.0


def test_traces_layout_and_slider():
    bar = utils.create_marginal_density_bar_chart([1, 2], [3, 4], "h", "col", "x3", "y3")
    assert isinstance(bar, go.Bar) and (bar.orientation, bar.xaxis, bar.yaxis) == ("h", "x3", "y3")
    layout = utils.create_numeric_heatmap_layout_with_marginal_densities("a", "b")
    assert layout.xaxis2.anchor == "y2" and layout.yaxis3.anchor == "x3"
    slider = utils.create_bin_slider(n_bins=10, n_min_bins=1, n_max_bins=100)
    assert isinstance(slider, widgets.IntSlider) and (slider.value, slider.description, slider.continuous_update) == (10, "Bins", False)
    figure = go.FigureWidget(data=[go.Heatmap(z=[[1]]), go.Bar(x=[1], y=[1])])
    with figure.batch_update():
        utils._update_heatmap_figure_data(figure.data[0], x=[1, 2], y=[3], z=[[1, 2]], hovertext=[["a", "b"]])
        utils._update_count_figure_data(figure.data[1], [5], [6])
    assert figure.data[0].x == (1, 2) and figure.data[1].y == (6,)


def test_notices_counts_and_links():
    assert "&lt;id&gt;" in utils._user_info_when_one_column_is_id("<id>").value
    counts = utils.value_counts(pd.Series(pd.Categorical(["a", "a", "b"], categories=["a", "b", "c"])))
    assert list(counts.index) == ["a", "b"] and list(counts) == [2, 1]
    anchor = utils.link("https://x.test/?a=1&b=2", "<DOZ>")
    assert isinstance(anchor, str) and 'href="https://x.test/?a=1&amp;b=2"' in anchor and "&lt;DOZ&gt;" in anchor


@pytest.mark.parametrize("name", plots.__all__)
def test_categorical_figures(name):
    df = pd.DataFrame({"x": list("aabbc") + [None], "y": [True, False, True, True, False, True]})
    figure = getattr(plots, name)(df, "x", "y", frame_keeper="ignored")
    assert isinstance(figure, go.FigureWidget)
    assert sorted(trace.name for trace in figure.data) == ["False", "True"]
    if name != "stacked_bar_chart_sorted_by_x":
        totals = np.sum([trace.y for trace in figure.data], axis=0)
        np.testing.assert_allclose(totals, 1.0)
