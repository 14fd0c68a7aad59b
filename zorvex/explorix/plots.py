"""Figures of two categorical columns: the mosaic, the stacked bar chart and the predictive power
plots (the share of each target value per category). Each takes ``(df, x, y, **kwargs)``, accepts
further keywords (such as ``frame_keeper``) and returns a plotly ``FigureWidget``. Missing values
are left out.
"""

import numpy as np
import pandas as pd
import plotly.graph_objs as go

__all__ = [
    "mosaic_plot",
    "stacked_bar_chart_sorted_by_x",
    "cat10_to_cat10_ppplot",
    "cat10_to_cat2_ppplot",
    "cat2_to_cat10_ppplot",
]

_BACKGROUND = {"paper_bgcolor": "rgba(0,0,0,0)", "plot_bgcolor": "rgba(0,0,0,0)"}


def _table(df, x, y):
    """Row counts of each (y, x) pair: one row per y value, one column per x value; both in the
    order of their frequency, most frequent first."""
    pair = df[[x, y]].dropna() if x != y else df[[x]].dropna()
    xs = pair.iloc[:, 0]
    ys = pair.iloc[:, -1]
    x_order = [v for v, n in xs.value_counts().items() if n > 0]
    y_order = [v for v, n in ys.value_counts().items() if n > 0]
    table = pd.crosstab(ys.to_numpy(), xs.to_numpy())
    return table.reindex(index=y_order, columns=x_order, fill_value=0)


def _sorted_labels(labels):
    try:
        return sorted(labels)
    except TypeError:
        return sorted(labels, key=str)


def _figure(traces, x, y, **layout):
    figure = go.FigureWidget(data=traces)
    figure.update_layout(
        xaxis_title=str(x), yaxis_title=layout.pop("yaxis_title", str(y)), legend_title_text=str(y),
        **_BACKGROUND, **layout,
    )
    return figure


def _share_plot(df, x, y, sort_x=False):
    """Per x value, the share of each y value as stacked bars of 100%."""
    table = _table(df, x, y)
    if sort_x:
        table = table[_sorted_labels(list(table.columns))]
    totals = table.sum(axis=0).to_numpy(dtype="float64")
    with np.errstate(divide="ignore", invalid="ignore"):
        shares = np.where(totals > 0, table.to_numpy(dtype="float64") / totals, 0.0)
    x_text = [str(v) for v in table.columns]
    traces = [
        go.Bar(x=x_text, y=list(shares[i]), name=str(value),
               hovertemplate=f"%{{x}}: %{{y:.1%}} {str(value)}<extra></extra>")
        for i, value in enumerate(table.index)
    ]
    return _figure(traces, x, y, barmode="stack", yaxis_title=f"share of {y}", yaxis_tickformat=".0%")


def mosaic_plot(df, x, y, **kwargs):
    """A mosaic: one column per x value, as wide as its share of the rows, split by the shares of
    the y values."""
    table = _table(df, x, y)
    totals = table.sum(axis=0).to_numpy(dtype="float64")
    grand_total = totals.sum()
    widths = totals / grand_total if grand_total else totals
    lefts = np.concatenate([[0.0], np.cumsum(widths)[:-1]])
    with np.errstate(divide="ignore", invalid="ignore"):
        shares = np.where(totals > 0, table.to_numpy(dtype="float64") / totals, 0.0)
    traces = [
        go.Bar(x=list(lefts + widths / 2), y=list(shares[i]), width=list(widths), name=str(value),
               customdata=[str(v) for v in table.columns],
               hovertemplate=f"%{{customdata}}: %{{y:.1%}} {str(value)}<extra></extra>")
        for i, value in enumerate(table.index)
    ]
    figure = _figure(traces, x, y, barmode="stack", bargap=0, yaxis_title=f"share of {y}",
                     yaxis_tickformat=".0%")
    figure.update_xaxes(tickvals=list(lefts + widths / 2), ticktext=[str(v) for v in table.columns])
    return figure


def stacked_bar_chart_sorted_by_x(df, x, y, **kwargs):
    """The row counts of each x value (sorted by value), stacked by the y values."""
    table = _table(df, x, y)
    table = table[_sorted_labels(list(table.columns))]
    x_text = [str(v) for v in table.columns]
    traces = [go.Bar(x=x_text, y=list(table.iloc[i]), name=str(value))
              for i, value in enumerate(table.index)]
    return _figure(traces, x, y, barmode="stack", yaxis_title="count")


def cat10_to_cat10_ppplot(df, x, y, **kwargs):
    """The share of each y value per x value: how well x tells the y values apart."""
    return _share_plot(df, x, y)


def cat10_to_cat2_ppplot(df, x, y, **kwargs):
    """The share of each of the two y values per x value."""
    return _share_plot(df, x, y)


def cat2_to_cat10_ppplot(df, x, y, **kwargs):
    """The share of each y value for each of the two x values."""
    return _share_plot(df, x, y)
