"""Helpers of the exploration views: bin settings and binned heatmap data, hover texts, marginal
bar traces and the heatmap layout, bin sliders, in-place trace updates, value counts, a notice for
ID columns and HTML links.

Arguments are positional unless named. Names shown in hover texts and notices are escaped.
"""

import html

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go

from zorvex.explorix.constants import MULTIPLOT_FIGURE_HEIGHT

__all__ = [
    "_get_bin_settings",
    "_user_info_when_one_column_is_id",
    "_update_count_figure_data",
    "_update_heatmap_figure_data",
    "create_bin_slider",
    "create_marginal_density_bar_chart",
    "create_numeric_heatmap_layout_with_marginal_densities",
    "compute_numeric_to_cat_heatmap_data",
    "compute_numeric_to_numeric_heatmap_data",
    "get_lower_bounds_of_bins",
    "heatmap_hovertext",
    "link",
    "set_zero_to_nan",
    "value_counts",
]

# Colour of the marginal bars (the chart constant MARGINAL_DENSITY_COLOR).
_MARGINAL_COLOR = "#3C78D8"


def _finite(series):
    values = pd.Series(series)
    if values.dtype.kind in "fc":
        values = values[np.isfinite(values.to_numpy(dtype="float64", na_value=np.nan))]
    return values.dropna()


def _get_bin_settings(series_without_missing, n_bins):
    """A plotly bin setting ``dict(start, end, size)`` of about ``n_bins`` equal bins over the
    whole (finite part of the) series. An empty or constant series gets one bin."""
    values = _finite(series_without_missing)
    if len(values) == 0:
        return dict(start=0, end=1, size=1)
    low, high = values.min(), values.max()
    if low == high:
        return dict(start=low - 0.5, end=high + 0.5, size=1)
    n_bins = max(1, int(n_bins))
    # A hair wider than an exact division, so the largest value falls into the last bin.
    size = (high - low) / n_bins * (1 + 1e-9)
    return dict(start=low, end=high, size=size)


def _bins_of(series, n_bins):
    """The series cut into ``n_bins`` equal intervals over its finite values: (the cut series, the
    intervals in order). The first interval also holds its left edge."""
    values = pd.Series(series)
    finite = _finite(values)
    n_bins = max(1, int(n_bins))
    if len(finite) == 0:
        edges = [0.0, 1.0]
    else:
        low, high = float(finite.min()), float(finite.max())
        if low == high:
            low, high = low - 0.5, high + 0.5
        edges = np.linspace(low, high, n_bins + 1)
    cut = pd.cut(values, bins=edges, include_lowest=True)
    return cut, list(cut.cat.categories)


def compute_numeric_to_cat_heatmap_data(df_notnull, x, y, n_bins):
    """Exactly five items: the x bins (intervals), the row count per x bin, the category labels
    (most frequent first), the row count per category, and the matrix of column frequencies (one
    row per category; a bin without rows gives 0)."""
    cut, x_bins = _bins_of(df_notnull[x], n_bins)
    x_counts = cut.value_counts(sort=False).reindex(x_bins, fill_value=0).to_numpy()
    y_counts_series = value_counts(df_notnull[y])
    categories = list(y_counts_series.index)
    table = pd.crosstab(df_notnull[y], cut, dropna=False)
    table = table.reindex(index=categories, columns=x_bins, fill_value=0)
    column_sums = table.sum(axis=0).to_numpy(dtype="float64")
    with np.errstate(divide="ignore", invalid="ignore"):
        z = np.where(column_sums > 0, table.to_numpy(dtype="float64") / column_sums, 0.0)
    return x_bins, x_counts, categories, y_counts_series.to_numpy(), z


def compute_numeric_to_numeric_heatmap_data(df_notnull, x, y, n_bins, frequencies=True):
    """Exactly five items: the x bins, the counts per x bin, the y bins, the counts per y bin and
    the cell matrix (one row per y bin): column frequencies, or raw counts with
    ``frequencies=False``. ``n_bins`` is the pair [x bins, y bins]."""
    n_x, n_y = n_bins
    x_cut, x_bins = _bins_of(df_notnull[x], n_x)
    y_cut, y_bins = _bins_of(df_notnull[y], n_y)
    x_counts = x_cut.value_counts(sort=False).reindex(x_bins, fill_value=0).to_numpy()
    y_counts = y_cut.value_counts(sort=False).reindex(y_bins, fill_value=0).to_numpy()
    table = pd.crosstab(y_cut, x_cut, dropna=False).reindex(index=y_bins, columns=x_bins, fill_value=0)
    z = table.to_numpy(dtype="float64")
    if frequencies:
        column_sums = z.sum(axis=0)
        with np.errstate(divide="ignore", invalid="ignore"):
            z = np.where(column_sums > 0, z / column_sums, 0.0)
    return x_bins, x_counts, y_bins, y_counts, z


def get_lower_bounds_of_bins(bins):
    """The lower bound of each bin, in bin order."""
    return [getattr(b, "left", b) for b in bins]


def heatmap_hovertext(x_bins, y_bins_or_categories, z, x_name, y_name, label):
    """Hover texts shaped like ``z`` (one row per y entry); names and values are escaped."""
    x_name, y_name, label = (html.escape(str(v)) for v in (x_name, y_name, label))
    z = np.asarray(z)
    texts = []
    for row, y_value in enumerate(y_bins_or_categories):
        line = []
        for column, x_value in enumerate(x_bins):
            value = z[row][column]
            shown = f"{value:.2f}" if label != "Count" else f"{value:,.0f}"
            line.append(
                f"{x_name}: {html.escape(str(x_value))}<br>{y_name}: {html.escape(str(y_value))}"
                f"<br>{label}: {shown}"
            )
        texts.append(line)
    return texts


def set_zero_to_nan(z):
    """A new float array of ``z`` with zeros made NaN; ``z`` is not changed."""
    result = np.array(z, dtype="float64", copy=True)
    result[result == 0] = np.nan
    return result


def create_marginal_density_bar_chart(xs, ys, orientation, column_name, xaxis, yaxis):
    """A bar trace of a marginal density on the axes ``xaxis``/``yaxis`` ("x2"/"y2" above the
    heatmap, "x3"/"y3" to its right)."""
    return go.Bar(
        x=list(xs), y=list(ys), orientation=orientation, name=str(column_name), xaxis=xaxis, yaxis=yaxis,
        marker=dict(color=_MARGINAL_COLOR), showlegend=False, hoverinfo="x+y",
    )


# The share of the figure's height (and of its width) left to the heatmap: the marginal bands
# above and to the right get a fifth each, room for their count labels.
_MAIN_DOMAIN = [0, 0.78]
_MARGINAL_DOMAIN = [0.82, 1]


def _count_axis(vertical, **settings):
    """The count axis of a marginal band, ``vertical`` for the band above: at most three tick
    labels, each beside its tick on the band's side (above it, or right of it), so the zero at
    the band's inner edge never covers the heatmap's last label."""
    return dict(settings, nticks=3, ticklabelposition="outside top" if vertical else "outside right")


def create_numeric_heatmap_layout_with_marginal_densities(x, y):
    """The layout of a heatmap on the main axes with marginal bars above (x2/y2) and to the
    right (x3/y3), as tall as the other figures of several plots."""
    return go.Layout(
        xaxis=dict(domain=_MAIN_DOMAIN, title=dict(text=str(x)), showgrid=False),
        yaxis=dict(domain=_MAIN_DOMAIN, title=dict(text=str(y)), showgrid=False),
        xaxis2=dict(domain=_MAIN_DOMAIN, anchor="y2", showticklabels=False, showgrid=False),
        yaxis2=_count_axis(True, domain=_MARGINAL_DOMAIN, anchor="x2", showgrid=False),
        xaxis3=_count_axis(False, domain=_MARGINAL_DOMAIN, anchor="y3", showgrid=False),
        yaxis3=dict(domain=_MAIN_DOMAIN, anchor="x3", showticklabels=False, showgrid=False),
        bargap=0.05, showlegend=False, height=MULTIPLOT_FIGURE_HEIGHT,
        paper_bgcolor="rgba(0,0,0,0)", plot_bgcolor="rgba(0,0,0,0)",
    )


def create_bin_slider(*, n_bins, n_min_bins, n_max_bins, step=1, description="Bins", readout=True,
                      readout_format="d", orientation="horizontal"):
    """An integer slider of the bin count, starting at ``n_bins``; it reports a value only when
    the user lets go."""
    return widgets.IntSlider(
        value=n_bins, min=n_min_bins, max=n_max_bins, step=step, description=description,
        readout=readout, readout_format=readout_format, orientation=orientation, continuous_update=False,
    )


def _update_heatmap_figure_data(trace, x=None, y=None, z=None, hovertext=None):
    """Replace the heatmap trace's x, y, z and hover texts in place."""
    trace.x = x
    trace.y = y
    trace.z = z
    trace.hovertext = hovertext


def _update_count_figure_data(trace, xs, ys):
    """Replace the bar trace's x and y in place."""
    trace.x = xs
    trace.y = ys


def _user_info_when_one_column_is_id(label):
    """A notice that the column ``label`` is an ID column."""
    from zorvex.helper.utils import notification

    return notification(
        f"The column <b>{html.escape(str(label))}</b> is an ID column: each of its values occurs once, "
        "so it cannot predict another column and no other column can predict it.",
        type="info",
    )


def value_counts(series):
    """The row count of each value present, most frequent first: a Series whose index holds each
    value once (unused categories of a categorical are left out)."""
    counts = pd.Series(series).value_counts()
    return counts[counts > 0]


def link(address, text):
    """An HTML link as a string, opening in a new tab; address and text are escaped."""
    return (
        f'<a href="{html.escape(str(address), quote=True)}" target="_blank" rel="noopener">'
        f"{html.escape(str(text))}</a>"
    )
