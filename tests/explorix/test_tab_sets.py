"""The tab sets of the 16 pairs of regular kinds and the top-values filter."""

import os
import sys

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

sys.path.insert(0, os.path.dirname(__file__))
from pair_stubs import LazyCalls, tab_titles  # noqa: E402

TAB_SETS = {
    "_relation_numeric_to_numeric": [("Density plot", "hexbin", {"kind": "hex"}),
                                     ("Predictive Power Plot", "numeric_to_numeric_ppplot", {}),
                                     ("Scatter", "scatter", {})],
    "_relation_numeric_to_cat2": [("Stacked Histogram", "stacked_histogram", {}),
                                  ("Predictive Power Plot", "numeric_to_cat2_ppplot", {})],
    "_relation_numeric_to_cat10": [("Stacked Histogram", "stacked_histogram", {})],
    "_relation_numeric_to_cat300": [("Drilldown", "numeric_to_cat_drilldown", {})],
    "_relation_cat2_to_numeric": [("Box Plot", "boxplot", {})],
    "_relation_cat2_to_cat2": [("Mosaic", "mosaic_plot", {})],
    "_relation_cat2_to_cat10": [("Predictive Power Plot", "cat2_to_cat10_ppplot", {})],
    "_relation_cat2_to_cat300": [("Drilldown", "cat_to_cat_uniques_table", {"y_is_high_cat": True})],
    "_relation_cat10_to_numeric": [("Boxplot", "boxplot", {})],
    "_relation_cat10_to_cat2": [("Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", {}),
                                ("Predictive Power Plot", "cat10_to_cat2_ppplot", {})],
    "_relation_cat10_to_cat10": [("Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", {}),
                                 ("Predictive Power Plot", "cat10_to_cat10_ppplot", {})],
    "_relation_cat10_to_cat300": [("Drilldown", "cat_to_cat_uniques_table", {})],
    "_relation_cat300_to_numeric": [("Top20", ("cat300_downsample_cat10_plot", "boxplot"), {})],
    "_relation_cat300_to_cat2": [("Stacked Bar Chart", ("cat300_downsample_cat10_plot", "stacked_bar_chart_sorted_by_x"), {}),
                                 ("Top 20 PP Plot", ("cat300_downsample_cat10_plot", "cat10_to_cat2_ppplot"), {})],
    "_relation_cat300_to_cat10": [("Top20", ("cat300_downsample_cat10_plot", "cat10_to_cat10_ppplot"), {})],
    "_relation_cat300_to_cat300": [("Drilldown", ("cat300_downsample_cat10_plot", "cat_to_cat_uniques_table"), {})],
}


@pytest.fixture
def lazy(ex, monkeypatch):
    calls = LazyCalls()
    monkeypatch.setattr(ex, "new_lazy_widget_decorator", calls)
    return calls


@pytest.mark.parametrize("builder", list(TAB_SETS))
def test_each_pair_names_its_tabs_and_their_calls(ex, lazy, builder):
    df = pd.DataFrame({"a": [1], "b": [2]})
    tabs = getattr(ex, builder)(df, "a", "b", frame_keeper="k")
    assert isinstance(tabs, widgets.Tab)
    assert tab_titles(tabs) == [title for title, _, _ in TAB_SETS[builder]]
    expected = []
    for _, function, keyword in TAB_SETS[builder]:
        if isinstance(function, tuple):
            expected.append((getattr(ex, function[0]), (getattr(ex, function[1]), df, "a", "b"),
                             dict(keyword, frame_keeper="k")))
        else:
            expected.append((getattr(ex, function), (df, "a", "b"), dict(keyword, frame_keeper="k")))
    assert lazy.calls == expected
    # the fixed keyword comes first, then the builder's keywords
    assert [list(kwargs) for _, _, kwargs in lazy.calls] == [list(kwargs) for _, _, kwargs in expected]
    assert lazy.loaded == [0]


def test_builders_take_exactly_three_named_columns(ex, lazy):
    df = pd.DataFrame({"a": [1], "b": [2]})
    ex._relation_cat300_to_cat300(df, cat300_a="a", cat300_b="b")
    assert lazy.calls[0][1][2:] == ("a", "b")
    with pytest.raises(TypeError):
        ex._relation_cat2_to_cat2(df, "a", "b", "c")
    with pytest.raises(TypeError):
        ex._relation_cat2_to_cat2(df, "a")


@pytest.mark.parametrize("builder, keyword", [("_relation_numeric_to_numeric", "kind"),
                                              ("_relation_cat2_to_cat300", "y_is_high_cat")])
def test_a_fixed_keyword_given_again_is_refused(ex, lazy, builder, keyword):
    with pytest.raises(TypeError, match=f"multiple values for keyword argument '{keyword}'"):
        getattr(ex, builder)(pd.DataFrame({"a": [1], "b": [2]}), "a", "b", **{keyword: 1})


def test_top_value_titles_follow_the_breakpoint(ex, lazy, monkeypatch):
    monkeypatch.setattr(ex, "CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT", 15)
    df = pd.DataFrame({"a": [1], "b": [2]})
    assert tab_titles(ex._relation_cat300_to_cat2(df, "a", "b")) == ["Stacked Bar Chart", "Top 15 PP Plot"]
    assert tab_titles(ex._relation_cat300_to_numeric(df, "a", "b")) == ["Top15"]


def test_tabs_load_when_first_selected_and_once(ex, monkeypatch):
    runs = []
    for name in ("hexbin", "numeric_to_numeric_ppplot", "scatter"):
        monkeypatch.setattr(ex, name, lambda df, x, y, _name=name, **kwargs: runs.append(_name) or widgets.HTML(_name))
    tabs = ex._relation_numeric_to_numeric(pd.DataFrame({"a": [1.0], "b": [2.0]}), "a", "b")
    assert runs == ["hexbin"]
    tabs.selected_index = 2
    tabs.selected_index = 0
    tabs.selected_index = 2
    assert runs == ["hexbin", "scatter"]


# ---------------------------------------------------------------- the top-values filter

def many_values():
    """A column of 25 values: v00 occurs 30 times, v01 29 times, ... v19 11 times, then v20 and v21
    11 times too (a tie at the 20th place), v22 to v24 twice; and some missing values."""
    values = []
    for i in range(25):
        count = 30 - i if i < 20 else (11 if i < 22 else 2)
        values += [f"v{i:02d}"] * count
    values += [None] * 5
    rng = np.random.default_rng(3)
    rng.shuffle(values)
    return pd.DataFrame({"city": values, "other": np.arange(len(values))})


def test_the_filter_keeps_the_rows_of_the_most_frequent_values(ex):
    df = many_values()
    seen = {}

    def base_plot(frame, x, y, **kwargs):
        seen.update(frame=frame, x=x, y=y, kwargs=kwargs)
        return widgets.HTML("plot")

    box = ex.cat300_downsample_cat10_plot(base_plot, df, "city", "other", flag=1)
    warning, plot = box.children
    assert warning.type == "warning"
    assert warning.value == ("The column 'city' has many unique values. In order to provide a suitable "
                             "analysis, we filtered the 20 most common values of 'city'")
    kept = seen["frame"]
    top = df["city"].value_counts().index[:20]
    assert set(kept["city"]) == set(top) and kept["city"].nunique() == 20
    assert kept["city"].notna().all() and list(kept.columns) == ["city", "other"]
    assert list(kept.index) == list(df.index[df["city"].isin(top)])
    assert (seen["x"], seen["y"], seen["kwargs"]) == ("city", "other", {"flag": 1})


def test_the_filter_escapes_the_label_and_follows_the_breakpoint(ex, monkeypatch):
    monkeypatch.setattr(ex, "CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT", 15)
    df = many_values().rename(columns={"city": "<b>c</b>"})
    box = ex.cat300_downsample_cat10_plot(lambda frame, x, y: widgets.HTML(str(frame[x].nunique())),
                                          df, "<b>c</b>", "other")
    warning, plot = box.children
    assert "'&lt;b&gt;c&lt;/b&gt;'" in warning.value and "the 15 most common" in warning.value
    assert plot.value == "15"


def test_cat2_to_cat2_ppplot_is_the_category_ppplot(ex, monkeypatch):
    calls = []
    monkeypatch.setattr(ex, "cat10_to_cat10_ppplot", lambda *a, **k: calls.append((a, k)) or widgets.HTML("pp"))
    df = pd.DataFrame({"a": [1], "b": [2]})
    assert ex.cat2_to_cat2_ppplot(df, "a", "b", k=1).value == "pp"
    assert calls == [((df, "a", "b"), {"k": 1})]


def test_real_views_of_the_category_tabs(ex, find):
    """The categorical figures of the plots module fill their tabs."""
    import plotly.graph_objs as go

    df = pd.DataFrame({"a": list("xyxyzz"), "b": [True, False, True, True, False, False]})
    for builder in ("_relation_cat10_to_cat2", "_relation_cat2_to_cat10", "_relation_cat2_to_cat2"):
        tabs = getattr(ex, builder)(df, "a", "b")
        for i in range(len(tabs.children)):
            tabs.selected_index = i
        assert len(find(tabs, go.FigureWidget)) == len(tabs.children)
