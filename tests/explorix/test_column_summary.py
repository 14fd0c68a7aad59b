"""The column summary: entries, dispatch by value type, the tab set and the column checks."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.helper import DF_OLD

VIEWS = ["column_boolean_distribution", "datetime_column_distribution", "column_numeric_distribution",
         "column_object_distribution", "unsupported_dtype_distribution"]


@pytest.fixture
def chosen(ex, monkeypatch):
    """Replace the distribution views by recorders; returns the list of (view, column, kwargs) shown."""
    shown = []
    for name in VIEWS:
        def view(df, series_name, target=None, outlet=None, loading=None, _name=name, **kwargs):
            shown.append((_name, series_name, target, kwargs))
            outlet.children = [widgets.HTML(_name)]
            return outlet
        view.__name__ = name
        monkeypatch.setattr(ex, name, ex.embeddable_with_outlet_blocking(view))
    return shown


def tab_titles(widget, find):
    (tabs,) = find(widget, widgets.Tab)
    return [tabs.get_title(i) for i in range(len(tabs.children))]


@pytest.mark.parametrize("values, view", [
    ([0, 1, 1, 0], "column_boolean_distribution"),
    (["x", "y", "x", None], "column_boolean_distribution"),
    (pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-01"]), "column_boolean_distribution"),
    ([True, False, True], "column_boolean_distribution"),
    (pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-03"]).tz_localize("UTC"), "datetime_column_distribution"),
    ([1.5, 2.5, 3.5, None], "column_numeric_distribution"),
    (np.array([1, 2, 3], dtype="int32"), "column_numeric_distribution"),
    (np.array([1, 2, 3], dtype="uint8"), "unsupported_dtype_distribution"),
    ([1 + 1j, 2 + 0j, 3 - 1j], "unsupported_dtype_distribution"),
    (pd.Categorical(["a", "b", "c"]), "column_object_distribution"),
    (pd.array(["a", "b", "c"], dtype="string"), "column_object_distribution"),
    (pd.to_timedelta([1, 2, 3], unit="s"), "column_object_distribution"),
    (pd.Categorical(["a", "b", "a"], categories=["a", "b", "c", "d"]), "column_boolean_distribution"),
])
def test_dispatch_by_value_type(ex, chosen, values, view):
    df = pd.DataFrame({"c": values})
    ex._column_summary(df, "c", frame_keeper=None)
    assert [s[0] for s in chosen] == [view]


def test_a_boolean_column_holding_one_value_shows_the_constant_text(ex, chosen, texts):
    summary = ex._column_summary(pd.DataFrame({"c": [True, True]}), "c")
    assert chosen == [] and "single, constant value:<br><code>True</code>" in texts(summary)


@pytest.mark.parametrize("target, hint", [(None, ""), (0, ", target=0"), (5, ", target=5"), ("", ", target=''"),
                                          ("it's", ", target=\"it's\"")])
def test_hint_names_column_and_target_as_literals(ex, chosen, target, hint):
    df = pd.DataFrame({"a b": [1.0, 2.0, 3.0]})
    summary = ex.column_summary_with_tabs(df, "a b", target=target)
    assert summary.children[0].code == "zvx.plot(" + DF_OLD + ", 'a b'" + hint + ")"
    assert chosen[0][2] == target  # the distribution view gets the target as its keyword


def test_keywords_reach_the_distribution_view(ex, chosen):
    ex.column_summary(pd.DataFrame({"a": [1.0, 2.0, 3.0]}), "a", frame_keeper="keeper", parent_tabs="tabs")
    assert chosen[0][3] == {"frame_keeper": "keeper", "parent_tabs": "tabs"}


def test_a_missing_column_shows_only_the_error(ex, chosen):
    summary = ex.df_column_summary(pd.DataFrame({"a": [1]}), "<b>zz</b>")
    (notice,) = summary.children
    assert notice.type == "error"
    assert notice.value == ("<b>Error when trying to show the Column Summary:</b><br>The column "
                            "'&lt;b&gt;zz&lt;/b&gt;' does not exist in the dataframe (anymore).")


def test_series_entries(ex, chosen):
    summary = ex._column_summary(pd.Series([1.0, 2.0, 3.0]))
    assert summary.children[0].code == "zvx.plot(" + DF_OLD + ", 0)" and chosen[0][1] == 0
    assert ex._column_summary("not a frame").children == ()
    with pytest.raises(IndexError):
        ex._column_summary()


def full_frame():
    return pd.DataFrame({
        "num": [1.5, 2.5, np.nan, 4.0], "when": pd.date_range("2024-01-01", periods=4),
        "other_when": pd.date_range("2024-02-01", periods=4, tz="UTC"), "flag01": [0, 1, 1, 0],
        "text": list("abca"), "target": [1, 2, 3, 4], 0: [1, 2, 3, 5],
    })


@pytest.mark.parametrize("df, column, target, titles", [
    (full_frame(), "num", "target",
     ["Overview", "Categoric overview", "Missing values", "vs Target", "Over time", "Bivariate plots", "Predictors"]),
    (full_frame(), "when", "target", ["Overview", "Categoric overview", "vs Target", "Bivariate plots"]),
    (full_frame()[["text", "when"]], "text", None, ["Overview", "Over time", "Bivariate plots", "Predictors"]),
    (full_frame()[["text", "num"]], "text", None, ["Overview", "Bivariate plots", "Predictors"]),
    (full_frame()[["text", "other_when"]], "text", None, ["Overview", "Over time", "Bivariate plots", "Predictors"]),
    (full_frame(), "flag01", None, ["Overview", "Over time", "Bivariate plots", "Predictors"]),
    (full_frame(), "target", "target", ["Overview", "Categoric overview", "Over time", "Bivariate plots", "Predictors"]),
    (full_frame(), "text", 0, ["Overview", "vs Target", "Over time", "Bivariate plots", "Predictors"]),
    (pd.DataFrame({"t": list("ab"), "d": pd.to_timedelta([1, 2], unit="s"), "p": pd.period_range("2024", periods=2)}),
     "t", None, ["Overview", "Bivariate plots", "Predictors"]),
])
def test_tabs_by_kind_of_column(ex, chosen, find, df, column, target, titles):
    summary = ex.column_summary_with_tabs(df, column, target=target)
    assert tab_titles(summary, find) == titles


def test_only_the_overview_tab_is_computed(ex, chosen, find, monkeypatch):
    called = []
    for name in ("missing_values", "compare", "over_time", "bivariate_plot", "predictors"):
        monkeypatch.setattr(ex, name, lambda *a, _n=name, **k: called.append(_n) or widgets.HTML(_n))
    summary = ex.column_summary_with_tabs(full_frame(), "num", target="target")
    assert called == []
    (tabs,) = find(summary, widgets.Tab)
    for index in range(2, 7):
        tabs.selected_index = index
    assert called == ["missing_values", "compare", "over_time", "bivariate_plot", "predictors"]
    assert [s[0] for s in chosen] == ["column_numeric_distribution"]


@pytest.mark.parametrize("values, text, missing_tab", [
    (pd.Series([], dtype="float64"), "The column is empty - there are no values<br><br>", False),
    ([np.nan, np.nan, np.nan], "There are only missing values<br><br>", True),
    (["<b>v</b>", None, "<b>v</b>"], "The column only contains a single, constant value:<br><code>&lt;b&gt;v&lt;/b&gt;</code><br><br>", True),
])
def test_fixed_texts_stand_in_for_the_distribution_view(ex, chosen, find, texts, values, text, missing_tab):
    summary = ex.column_summary_with_tabs(pd.DataFrame({"c": values}), "c")
    assert chosen == []
    (tabs,) = find(summary, widgets.Tab)
    overview = tabs.children[0].children[0]
    small, spacer, distribution = overview.children
    assert "zorvex-vspace-xxxl" in spacer._dom_classes and distribution.value == text
    assert ("Missing values" in tab_titles(summary, find)) is missing_tab


def test_generic_summary_makes_a_decorated_view_each_time(ex):
    one = ex.generic_summary(ex.column_object_distribution, unused=1)
    assert one is not ex.generic_summary(ex.column_object_distribution)
    assert (one.__name__, one.__qualname__, one.__module__) == (
        "generic_summary", "generic_summary.<locals>.generic_summary", "zorvex.explorix.__modules__")
    assert one._zorvex_decorator == "embeddable_with_outlet_blocking"
    shown = one(pd.DataFrame({"c": list("abcab")}), "c", target=None)
    assert len(shown.children) == 3


def test_boolean_labels_are_labels_not_masks(ex, texts):
    df = pd.DataFrame({True: [1.0, None, 3.0], False: ["a", "b", "a"]})
    assert ex.columns_do_not_exist(df, [True]) is False and ex.columns_do_not_exist(df, [True, 0.5]) is True
    assert "'5' does not exist" in ex.columns_missing_error(df, [True, 5]).value
    view = ex.missing_values_rows(df, True)
    assert "1</b> missing values" in texts(view)


def test_column_checks(ex):
    df = pd.DataFrame({"a": [1], "b": [2]})
    assert ex.columns_do_not_exist(df, ["a", "b"]) is False
    assert ex.columns_do_not_exist(df, ["a", "zz", "b"]) is True
    assert "'y' does not exist" in ex.columns_missing_error(df, ["a", "y"], "Ctx").value
    assert "'x' does not exist" in ex.columns_missing_error(df, ["x", "y"]).value
    with pytest.raises(Exception, match="Could not create the columns_missing_error"):
        ex.columns_missing_error(df, ["a", "b"])


@pytest.mark.parametrize("values, count", [
    (pd.Series([], dtype="float64"), 0), ([np.nan, None], 0), ([1, 1, 2, None], 2),
    (pd.Categorical(["a", "a"], categories=["a", "b", "c"]), 1),
])
def test_category_count(ex, values, count):
    assert ex.category_count(pd.Series(values), anything=1) == count


def test_every_column_of_every_hostile_frame_gets_its_summary(ex, hostile_frame, find, monkeypatch):
    """The first tab of each column's summary shows its content, not an error (the histogram
    explorer and the trend chart stand in as plain boxes here)."""
    monkeypatch.setattr(ex, "DistExplorer", lambda df, column, **kwargs: widgets.VBox())
    monkeypatch.setattr(ex, "UnivariateTrendChart", lambda df, column, **kwargs: widgets.VBox())
    for position in range(hostile_frame.shape[1]):
        label = hostile_frame.columns[position]
        summary = ex._column_summary(hostile_frame, label, frame_keeper=None, parent_tabs=None)
        (tabs,) = find(summary, widgets.Tab)
        errors = [w for w in find(tabs.children[0], widgets.HTML) if getattr(w, "type", None) == "error"]
        assert errors == [], (label, errors[0].value if errors else None)
        for index in range(1, len(tabs.children)):
            if tabs.get_title(index) in ("Categoric overview", "Missing values"):
                tabs.selected_index = index
                errors = [w for w in find(tabs.children[index], widgets.HTML) if getattr(w, "type", None) == "error"]
                assert errors == [], (label, tabs.get_title(index), errors[0].value if errors else None)
