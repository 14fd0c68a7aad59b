"""The figures of a pair of columns: box and violin plots, the binned heatmaps, the class
histograms, the stacked and overlaid histograms and the scatter plot, with their sliders."""

import html
import json

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

from zorvex.explorix import constants, utils

TRANSPARENT = "rgba(0,0,0,0)"


def transparent(figure):
    return figure.layout.paper_bgcolor == TRANSPARENT and figure.layout.plot_bgcolor == TRANSPARENT


def values(sequence):
    return [] if sequence is None else [v.item() if hasattr(v, "item") else v for v in sequence]


# ---------------------------------------------------------------- box and violin plots

def prices():
    return pd.DataFrame({
        "kind": [0, 1, 1, None, 0, 1, 1, 0],
        "price": [1.0, 2.0, np.nan, 4.0, 5.0, 6.0, 7.0, 8.0],
    })


def test_box_plot_per_category_with_counts_and_all_values(ex):
    figure = ex.boxplot(prices(), "kind", "price")
    *boxes, bar, total = figure.data
    assert [(b.type, b.name, b.boxpoints, set(values(b.x))) for b in boxes] == [
        ("box", "0.0", False, {0.0}), ("box", "1.0", False, {1.0})]
    by_name = {b.name: sorted(values(b.y)) for b in boxes}
    assert by_name == {"0.0": [1.0, 5.0, 8.0], "1.0": [2.0, 6.0, 7.0]}
    # the count bar of a category equals its number of points; rows missing a value are nowhere
    assert dict(zip(values(bar.x), values(bar.y))) == {0.0: 3, 1.0: 3}
    assert (bar.yaxis, bar.hoverinfo, bar.showlegend, bar.opacity) == ("y2", "y", False, 0.8)
    assert bar.marker.color == constants.MARGINAL_DENSITY_COLOR
    assert sorted(values(total.y)) == [1.0, 2.0, 5.0, 6.0, 7.0, 8.0]
    assert (total.type, total.name, total.xaxis, total.showlegend, total.boxpoints) == (
        "box", "price (total)", "x2", False, False)
    layout = figure.layout
    assert (layout.xaxis.title.text, layout.xaxis.type, tuple(layout.xaxis.domain)) == ("kind", "category", (0, 0.8))
    assert (layout.yaxis.title.text, layout.yaxis.zeroline, tuple(layout.yaxis.domain)) == ("price", True, (0, 0.7))
    assert (layout.yaxis2.title.text, tuple(layout.yaxis2.domain), tuple(layout.xaxis2.domain)) == (
        "Count", (0.73, 1), (0.83, 1))
    assert transparent(figure)


def test_violins_draw_no_points_but_an_inner_box_and_a_mean_line(ex):
    figure = ex.violin_plot(prices(), "kind", "price")
    violins = [t for t in figure.data if t.type == "violin"]
    assert len(violins) == 3 and figure.data[2].type == "bar"
    for violin in violins:
        assert violin.points is False and violin.box.visible is True and violin.meanline.visible is True
    assert violins[-1].name == "price (total)"
    assert ex.box_or_violin_plot(prices(), "kind", "price").data[0].type == "violin"


def test_a_single_category_gives_one_box_one_bar_and_the_total(ex):
    df = pd.DataFrame({"c": ["only"] * 3, "v": [1.0, 2.0, 3.0]})
    figure = ex.boxplot(df, "c", "v", ignored=1)
    assert [t.type for t in figure.data] == ["box", "bar", "box"]


# ---------------------------------------------------------------- numeric to category heatmap

def binned_frame():
    rng = np.random.default_rng(5)
    x = rng.normal(size=300)
    y = np.where(x > 0.5, "high", np.where(x < -0.5, "low", "mid"))
    df = pd.DataFrame({"x": x, "y": y})
    df.loc[[3, 4], "y"] = None
    df.loc[[7], "x"] = np.nan
    return df


def test_numeric_to_category_heatmap_and_its_slider(ex):
    df = binned_frame()
    box = ex.numeric_to_cat10_ppplot(df, "x", "y", extra=1)
    figure, slider = box.children
    heatmap, top, right = figure.data
    assert (slider.value, slider.min, slider.max, slider.step, slider.description) == (10, 2, 100, 1, "Bins")
    assert slider.orientation == "horizontal"
    clean = df.dropna()
    bins, counts, categories, category_counts, matrix = utils.compute_numeric_to_cat_heatmap_data(clean, "x", "y", 10)
    assert np.array_equal(np.asarray(heatmap.z), np.round(matrix, 2))
    assert values(heatmap.x) == utils.get_lower_bounds_of_bins(bins) and list(heatmap.y) == categories
    assert (heatmap.colorscale[0][1], heatmap.showscale, heatmap.hoverinfo, heatmap.xgap) == (
        "rgb(255,245,240)", False, "text", 0.5)
    # a cell without rows holds 0 and is coloured, not blank
    assert not np.isnan(np.asarray(heatmap.z, dtype=float)).any()
    assert sum(values(top.y)) == len(clean) == sum(values(right.x))
    assert (top.yaxis, right.xaxis, right.yaxis, right.orientation) == ("y2", "x3", "y3", "h")
    assert list(figure.layout.yaxis3.tickvals) == ["", "", ""] and figure.layout.height == 500
    assert transparent(figure)

    right_before = (values(right.x), list(right.y))
    slider.value = 2
    assert len(heatmap.x) == 2 and np.asarray(heatmap.z).shape == (3, 2) and len(top.y) == 2
    assert sum(values(top.y)) == len(clean) and (values(right.x), list(right.y)) == right_before
    assert figure.data[0] is heatmap


# ---------------------------------------------------------------- two numeric columns

@pytest.mark.parametrize("name", ["hexbin", "numeric_to_numeric_ppplot"])
def test_numeric_heatmaps_and_their_two_sliders(ex, name):
    df = binned_frame().assign(y=lambda d: d["x"] * 2 + np.sin(np.arange(len(d))))
    df.loc[11, "y"] = np.nan
    output = getattr(ex, name)(df, "x", "y", kind="hex")
    (y_slider, figure), x_slider = output.children[0].children, output.children[1]
    heatmap, top, right = figure.data
    for slider, orientation in ((x_slider, "horizontal"), (y_slider, "vertical")):
        assert (slider.value, slider.min, slider.max, slider.orientation) == (10, 1, 100, orientation)
    clean = df.dropna()
    z = np.asarray(heatmap.z, dtype=float)
    assert z.shape == (10, 10) and sum(values(top.y)) == len(clean) == sum(values(right.x))
    if name == "hexbin":
        # raw counts: every cell with a row is coloured, empty cells are blank
        assert np.nansum(z) == len(clean) and (np.nan_to_num(z) == np.round(np.nan_to_num(z))).all()
        assert "Count: " in heatmap.hovertext[0][0]
    else:
        assert np.allclose(np.nansum(z, axis=0)[np.nansum(z, axis=0) > 0], 1, atol=0.06)
        assert (np.round(np.nan_to_num(z), 2) == np.nan_to_num(z)).all()
        assert "Col. Freq.: " in heatmap.hovertext[0][0]
    assert np.isnan(z).any()

    batches = []
    original = figure.batch_update
    figure.batch_update = lambda: batches.append(1) or original()
    right_before = values(right.x)
    x_slider.value = 1
    assert len(heatmap.x) == 1 and len(top.y) == 1 and values(right.x) == right_before
    assert y_slider.value == 10 and batches == [1]
    x_slider.value = 20
    y_slider.value = 5
    assert np.asarray(heatmap.z).shape == (5, 20) and len(right.y) == 5 and len(top.x) == 20
    assert batches == [1, 1, 1]


def test_the_density_plot_ignores_its_kind(ex):
    df = binned_frame().assign(y=lambda d: d["x"] ** 2)
    with_kind = ex.hexbin(df, "x", "y", kind="hex").children[0].children[1]
    without = ex.hexbin(df, "x", "y").children[0].children[1]
    assert np.array_equal(np.asarray(with_kind.data[0].z, dtype=float), np.asarray(without.data[0].z, dtype=float),
                          equal_nan=True)


def sent_to_the_browser(figure):
    """The figure's data as its widget sends it: strict JSON (binary buffers left out)."""
    return json.dumps(figure.get_state()["_data"], allow_nan=False, default=lambda buffer: None)


@pytest.mark.parametrize("name, figure_of, slider_of", [
    pytest.param(name, figure_of, slider_of, id=name) for name, figure_of, slider_of in [
        ("hexbin", lambda box: box.children[0].children[1], lambda box: box.children[1]),
        ("numeric_to_numeric_ppplot", lambda box: box.children[0].children[1], lambda box: box.children[1]),
        ("numeric_to_cat10_ppplot", lambda box: box.children[0], lambda box: box.children[1]),
    ]
])
def test_blank_heatmap_cells_reach_the_browser_as_json(ex, name, figure_of, slider_of):
    """Empty cells are blank (None): a NaN in a figure's matrix is no JSON, and the kernel then
    wrote a serialization warning into the notebook."""
    df = binned_frame().assign(x=lambda d: d["x"] ** 3)  # skewed: many empty cells
    if name != "numeric_to_cat10_ppplot":
        df = df.assign(y=lambda d: d["x"] * 2 + np.sin(np.arange(len(d))))
    box = getattr(ex, name)(df, "x", "y")
    figure = figure_of(box)
    sent_to_the_browser(figure)
    slider_of(box).value = 37
    sent_to_the_browser(figure)
    if name != "numeric_to_cat10_ppplot":
        assert None in [cell for row in figure.data[0].z for cell in row]


# ---------------------------------------------------------------- class share histograms

def classes_frame():
    return pd.DataFrame({
        "n": [1.0, 2.0, 3.0, 4.0, np.inf, 6.0, np.nan, 8.0, -np.inf, 10.0],
        "c": [True, False, True, True, False, False, True, None, True, False],
    }).astype({"c": "object"})


def test_share_histograms_per_class_with_counts_and_slider(ex):
    df = classes_frame()
    box = ex.numeric_to_cat2_ppplot(df, "n", "c", extra=1)
    figure, slider = box.children
    *shares, count_histogram, class_bar = figure.data
    clean = df.dropna()
    assert [s.name for s in shares] == ["False", "True"]
    for share, cls in zip(shares, [False, True]):
        assert share.histfunc == "avg" and values(share.y) == [100 * (v == cls) for v in clean["c"]]
        assert values(share.x) == values(clean["n"])
    # the class counts are looked up by label: a boolean class column is no row mask
    assert list(class_bar.y) == [False, True] and values(class_bar.x) == [4, 4]
    # infinite values take no part in the bins
    bins = shares[0].xbins
    assert np.isfinite([bins.start, bins.end, bins.size]).all() and (bins.start, bins.end) == (1.0, 10.0)
    assert all(t.xbins == bins for t in shares + [count_histogram])
    assert (count_histogram.yaxis, count_histogram.hoverinfo, count_histogram.histfunc) == ("y2", "x", None)
    layout = figure.layout
    assert (layout.yaxis.title.text, layout.yaxis.ticksuffix, layout.yaxis.hoverformat) == ("c (share in %)", "%", ".1f")
    assert (layout.barmode, layout.bargap, layout.legend.orientation, layout.margin.t) == ("stack", 0.1, "h", 30)
    assert transparent(figure)
    assert (slider.value, slider.min, slider.max, slider.step, slider.orientation) == (10, 2, 100, 1, "horizontal")

    slider.value = 3
    new_bins = utils._get_bin_settings(clean["n"], 3)
    assert all(t.xbins.size == pytest.approx(new_bins["size"]) for t in shares + [count_histogram])
    assert class_bar.x is not None and values(class_bar.x) == [4, 4]


def test_share_histograms_of_a_frame_without_complete_rows(ex):
    df = pd.DataFrame({"n": [1.0, np.nan], "c": [None, "a"]})
    figure, slider = ex.numeric_to_cat2_ppplot(df, "n", "c").children
    assert [t.type for t in figure.data] == ["histogram", "bar"]
    slider.value = 4


def test_split_histograms_of_two_classes(ex):
    df = classes_frame()
    box = ex.cat2_to_numeric_ppplot(df, "c", "n")
    slider, figure = box.children
    left, right, bar = figure.data
    clean = df.dropna()
    assert (left.name, right.name) == ("False", "True")
    assert sorted(values(left.y)) == sorted(values(clean.loc[clean["c"] == False, "n"]))  # noqa: E712
    assert (left.orientation, left.autobiny, right.xaxis) == ("h", False, "x2")
    assert left.ybins == right.ybins and list(bar.x) == [False, True] and values(bar.y) == [4, 4]
    assert figure.layout.xaxis.autorange is None and figure.layout.showlegend is False
    assert list(figure.layout.xaxis3.tickvals) == ["", ""] and slider.orientation == "vertical"
    slider.value = 4
    assert left.ybins.size == pytest.approx(utils._get_bin_settings(clean["n"], 4)["size"]) and left.ybins == right.ybins
    mirrored = ex.cat2_to_numeric_ppplot(df, "c", "n", True).children[1]
    assert mirrored.layout.xaxis.autorange == "reversed"
    assert "An interactive predictive power plot" in ex.cat2_to_numeric_ppplot.__doc__


def test_split_histograms_beyond_and_below_two_classes(ex):
    three = pd.DataFrame({"c": ["b", "a", "c", "a"], "n": [1.0, 2.0, 3.0, 4.0]})
    left, right, bar = ex.cat2_to_numeric_ppplot(three, "c", "n").children[1].data
    assert (left.name, right.name, list(bar.x)) == ("a", "b", ["a", "b", "c"])
    one = pd.DataFrame({"c": ["a", "a"], "n": [1.0, 2.0]})
    left, right, bar = ex.cat2_to_numeric_ppplot(one, "c", "n").children[1].data
    assert (left.name, values(right.y)) == ("a", [])


# ---------------------------------------------------------------- stacked and overlaid histograms

def test_stacked_histogram_shares_its_bins(ex):
    df = pd.DataFrame({"v": [1.0, 2.0, 3.0, np.nan, 50.0, 7.0], "b": [1, 0, 1, 0, 1, 0]})
    outlet = ex.stacked_histogram(df, "v", "b", frame_keeper=None)
    figure, = outlet.children
    assert [t.name for t in figure.data] == ["b 0", "b 1"]
    assert all(t.xbins == figure.data[0].xbins and t.autobinx is False for t in figure.data)
    assert (figure.data[0].xbins.start, figure.data[0].xbins.end) == (1.0, 50.0)
    # missing values of the numeric column stay in the class's values (plotly leaves them out)
    assert [str(v) for v in values(figure.data[0].x)] == ["2.0", "nan", "7.0"]
    layout = figure.layout
    assert (layout.barmode, layout.bargap, layout.yaxis.title.text, layout.yaxis.fixedrange) == ("stack", 0.05, "Count", True)
    assert layout.xaxis.title.text == "v" and transparent(figure)


def test_stacked_histogram_keeps_unsortable_classes_in_order_of_appearance(ex):
    df = pd.DataFrame({"v": [1.0, 2.0, 3.0], "t": ["z", None, "a"]})
    figure = ex.stacked_histogram(df, "v", "t").children[0]
    assert [t.name for t in figure.data] == ["t z", "t None", "t a"]
    assert values(figure.data[1].x) == []


def test_overlaid_histograms_under_their_question(ex):
    df = pd.DataFrame({"<n>": [1.0, 2.0, 3.0], "c": ["b", "a", "b"]})
    title, subtitle, figure = ex.compare_numeric_split_by_cat2(df, "<n>", "c").children
    assert title.value == ("Answers the question: How do the &lt;n&gt; distributions compare if you split "
                           "them by the c class?")
    assert subtitle.value == "For example: for a given &lt;n&gt; bin, which is the most frequent c class?"
    assert [t.name for t in figure.data] == ["c a", "c b"] and figure.data[0].xbins.size is None
    assert (figure.layout.barmode, figure.layout.hovermode) == ("overlay", "closest")
    empty = ex.compare_numeric_split_by_cat2(df.iloc[:0], "<n>", "c").children[2]
    assert len(empty.data) == 0
    with pytest.raises(TypeError):
        ex.compare_numeric_split_by_cat2(pd.DataFrame({"n": [1.0, 2.0], "c": ["a", None]}), "n", "c")


# ---------------------------------------------------------------- scatter plot

def test_scatter_plot_samples_long_frames(ex, find):
    n = 10_050
    df = pd.DataFrame({"a": np.arange(n, dtype=float), "b": np.arange(n, dtype=float) % 13})
    outlet = ex.scatter(df, "a", "b")
    sampler, = outlet.children
    notice, figure = sampler.children
    text = ("Plotting scatter plots with more than 10,000 rows is not recommended because it takes a long "
            "time, it might freeze your browser and the plot is hardly interpretable due to overplotting. "
            "Therefore, we randomly sampled 10,000 rows.")
    assert notice.value == text
    points, = figure.data
    assert len(points.x) == 10_000 and points.mode == "markers"
    layout = figure.layout
    assert (layout.width, layout.height, layout.autosize, layout.hovermode) == (500, 300, False, "closest")
    assert (layout.margin.l, layout.margin.r, layout.margin.b, layout.margin.t) == (50, 20, 40, 20)
    assert (layout.xaxis.title.text, layout.yaxis.title.text) == ("a", "b") and transparent(figure)


def test_scatter_plot_of_a_short_frame_swaps_with_its_columns(ex):
    df = pd.DataFrame({"a": [1.0, 2.0, np.nan], 3: [4.0, 5.0, 6.0]})
    figure, = ex.scatter(df, 3, "a").children[0].children
    assert values(figure.data[0].x) == [4.0, 5.0, 6.0] and figure.layout.xaxis.title.text == "3"
    assert figure.layout.yaxis.title.text == "a"
