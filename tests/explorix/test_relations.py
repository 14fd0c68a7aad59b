"""The relation of two columns: plot, compare and the choice of the relation functions by the
kinds of the columns, the relation functions and the notices of the special columns."""

import html
import itertools
import os
import sys

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.config import get_option, set_option
from zorvex.helper import DF_OLD

sys.path.insert(0, os.path.dirname(__file__))
from pair_stubs import LazyCalls, ScoreSentences, TrendCharts, tab_titles  # noqa: E402

KINDS = ["numeric", "cat2", "cat10", "cat300", "datetime", "id", "constant", "empty", "only_nans"]
REGULAR = ["numeric", "cat2", "cat10", "cat300"]
SPECIAL = ["id", "constant", "empty", "only_nans"]
SUPPORT = "support@zorvex.example"


@pytest.fixture
def scores(ex, monkeypatch):
    stub = ScoreSentences()
    monkeypatch.setattr(ex, "_model_score_html_statement", stub)
    return stub


@pytest.fixture
def charts(ex, monkeypatch):
    stub = TrendCharts()
    monkeypatch.setattr(ex, "BivariateTrendChart", stub)
    return stub


@pytest.fixture
def recorder(ex, monkeypatch):
    """``recorder(*names)`` replaces those module functions by recorders returning an HTML box
    named after them; the calls are returned as (name, args, kwargs)."""
    calls = []

    def replace(*names):
        for name in names:
            def view(*args, _name=name, **kwargs):
                calls.append((_name, args, kwargs))
                return widgets.HTML(_name)
            monkeypatch.setattr(ex, name, view)
        return calls

    return replace


# ---------------------------------------------------------------- plot

@pytest.mark.parametrize("x, y, expected", [
    (None, None, ("overview", ())),
    ("a", None, ("_column_summary", ("a",))),
    (None, "b", ("_column_summary", ("b",))),
    ("a", "b", ("compare", ("a", "b"))),
    # Column labels that are false values are labels all the same.
    (0, 1, ("compare", (0, 1))),
    (0, None, ("_column_summary", (0,))),
    ("", 1, ("compare", ("", 1))),
    (False, None, ("_column_summary", (False,))),
])
def test_plot_shows_the_relation_the_summary_or_the_overview(ex, recorder, x, y, expected):
    calls = recorder("compare", "_column_summary", "overview")
    df = pd.DataFrame({"a": [1, 2], "b": [3, 4]})
    ex.plot(df, x, y, frame_keeper="keeper")
    assert calls == [(expected[0], (df,) + expected[1], {"frame_keeper": "keeper", "parent_tabs": None})]


def test_plot_on_integer_labels_relates_the_columns(ex, scores, find):
    df = pd.DataFrame({0: [1.0, 2.0, 3.0, 4.5], 1: ["a", "b", "a", "b"]})
    view = ex.plot(df, 0, 1)
    tabs = find(view, widgets.Tab)[0]
    assert tab_titles(tabs) == ["A predicts B", "B predicts A", "0", "1"]
    assert scores.calls[0]["feature"] == 0 and scores.calls[0]["target"] == 1


# ---------------------------------------------------------------- compare: the kind pairs

def expected_tabs(x_kind, y_kind):
    """The titles and the calls (function name, argument labels) of compare on the columns a and
    b of the given kinds."""
    if "datetime" in (x_kind, y_kind):
        (x, xk), (y, yk) = (("a", x_kind), ("b", y_kind)) if x_kind == "datetime" else (("b", y_kind), ("a", x_kind))
        if yk in SPECIAL:
            name = f"relation_any_to_{yk}"
        else:
            name = f"relation_datetime_to_{yk}"
        if yk == "datetime":
            relation = [("A predicts B", name, (x, y)), ("B predicts A", name, (y, x))]
        else:
            relation = [("Over time", name, (x, y))]
        return relation + [(x, "_column_summary", (x,)), (y, "_column_summary", (y,))]
    if x_kind in SPECIAL:
        to_name, from_name = f"relation_{x_kind}_to_any", f"relation_any_to_{x_kind}"
    elif y_kind in SPECIAL:
        to_name, from_name = f"relation_any_to_{y_kind}", f"relation_{y_kind}_to_any"
    else:
        to_name, from_name = f"relation_{x_kind}_to_{y_kind}", f"relation_{y_kind}_to_{x_kind}"
    return [("A predicts B", to_name, ("a", "b")), ("B predicts A", from_name, ("b", "a")),
            ("a", "_column_summary", ("a",)), ("b", "_column_summary", ("b",))]


@pytest.mark.parametrize("x_kind, y_kind", list(itertools.product(KINDS, KINDS)))
def test_every_kind_pair_gives_its_tabs_and_calls(ex, monkeypatch, x_kind, y_kind):
    kinds = {"a": x_kind, "b": y_kind}
    monkeypatch.setattr(ex, "semantic_column_class", lambda series, exclude_numeric=False: kinds[series.name])
    lazy = LazyCalls()
    monkeypatch.setattr(ex, "new_lazy_widget_decorator", lazy)
    df = pd.DataFrame({"a": [1, 2, 3], "b": [4, 5, 6]})

    hint, sampler = ex.compare(df, "a", "b", frame_keeper="k").children
    assert hint.code == f"zvx.plot({DF_OLD}, 'a', 'b')"
    tabs = sampler.children[0]
    expected = expected_tabs(x_kind, y_kind)
    assert tab_titles(tabs) == [title for title, _, _ in expected]
    assert [(f, args[1:], kwargs) for f, args, kwargs in lazy.calls] == [
        (getattr(ex, name), labels, {"frame_keeper": "k"}) for _, name, labels in expected]
    assert all(args[0] is df for _, args, _ in lazy.calls)
    assert lazy.loaded == [0] and tabs.selected_index == 0


def test_special_and_regular_relations_resolve_by_name(ex):
    for a, b in itertools.product(KINDS, KINDS):
        to_func, from_func = ex.get_compare_functions(a, b)
        assert callable(to_func) and callable(from_func)
    assert ex.get_compare_functions("id", "constant") == (ex.relation_id_to_any, ex.relation_any_to_id)
    assert ex.get_compare_functions("numeric", "empty") == (ex.relation_any_to_empty, ex.relation_empty_to_any)
    assert ex.get_compare_functions("cat2", "numeric") == (ex.relation_cat2_to_numeric, ex.relation_numeric_to_cat2)
    with pytest.raises(NameError, match="relation_text_to_numeric"):
        ex.get_compare_functions("text", "numeric")
    with pytest.raises(TypeError):
        ex.get_compare_functions("numeric", "numeric", extra=1)


def test_get_compare_functions_finds_the_functions_when_called(ex, monkeypatch):
    def replacement(*args, **kwargs):
        return None
    monkeypatch.setattr(ex, "relation_cat10_to_cat2", replacement)
    assert ex.get_compare_functions("cat10", "cat2")[0] is replacement


# ---------------------------------------------------------------- compare: paths

def mixed_frame(n=40):
    rng = np.random.default_rng(1)
    return pd.DataFrame({
        "num": rng.normal(size=n),
        "two": rng.choice(["yes", "no"], n),
        "when": pd.date_range("2024-01-01", periods=n, freq="D"),
        "ident": [f"row {i}" for i in range(n)],
        "same": ["k"] * n,
        "gone": [np.nan] * n,
    })


def test_compare_of_a_missing_column_shows_only_the_error(ex):
    df = mixed_frame()
    for x, y in (("num", "nope"), ("nope", "nope")):
        view = ex.compare(df, x, y)
        assert "Error when trying to show the Bivariate Plot:" in view.value
        assert "The column 'nope' does not exist" in view.value


def test_compare_of_one_column_with_itself_is_its_summary(ex, recorder):
    calls = recorder("_column_summary")
    df = mixed_frame()
    view = ex.compare(df, "num", "num", parent_tabs="tabs")
    assert calls == [("_column_summary", (df, "num"), {"parent_tabs": "tabs"})]
    assert view.value == "_column_summary"


def test_directional_compare_is_the_first_relation_alone(ex, recorder, scores):
    calls = recorder("_relation_numeric_to_cat2", "_column_summary")
    df = mixed_frame()
    hint, sampler = ex.compare(df, "num", "two", directional=True).children
    assert [name for name, _, _ in calls] == ["_relation_numeric_to_cat2"]
    view = sampler.children[0]
    assert [type(c) for c in view.children] == [widgets.HTML, widgets.HTML]
    assert (scores.calls[0]["feature"], scores.calls[0]["target"]) == ("num", "two")


def test_not_numeric_options_classify_numbers_by_their_count(ex, recorder, scores):
    calls = recorder("_relation_cat2_to_numeric", "_relation_numeric_to_cat2")
    df = pd.DataFrame({"n": [0, 1, 0, 1, 1], "m": [1.5, 2.5, 3.5, 4.5, 5.5]})
    ex.compare(df, "n", "m", x_not_numeric=True)
    assert calls[0][0] == "_relation_cat2_to_numeric"


def test_special_columns_tell_about_themselves_in_both_relation_tabs(ex, texts, find):
    df = mixed_frame()
    for x, y, phrase in (("same", "num", "only has a single, constant value:<br>k<br>"),
                         ("num", "gone", "'gone' only contains missing values")):
        tabs = find(ex.compare(df, x, y), widgets.Tab)[0]
        tabs.selected_index = 1
        for page in tabs.children[:2]:
            assert phrase in texts(page)


def test_a_datetime_pair_shows_the_trend_chart_over_time(ex, charts, find):
    df = mixed_frame()
    hint, sampler = ex.compare(df, "num", "when", frame_keeper="k").children
    assert hint.code == f"zvx.plot({DF_OLD}, 'num', 'when')"
    tabs = sampler.children[0]
    assert tab_titles(tabs) == ["Over time", "when", "num"]
    (args, kwargs), = charts.calls
    assert args[1:] == ("when", "num") and kwargs == {"frame_keeper": "k"}
    # directional changes nothing for a datetime pair
    tabs = ex.compare(df, "when", "num", directional=True).children[1].children[0]
    assert tab_titles(tabs) == ["Over time", "when", "num"]


def test_a_datetime_column_with_an_id_column_shows_the_id_notice_over_time(ex, texts, find):
    df = mixed_frame()
    tabs = find(ex.compare(df, "when", "ident"), widgets.Tab)[0]
    assert tab_titles(tabs) == ["Over time", "when", "ident"]
    assert "ident" in texts(tabs.children[0]) and "ID column" in texts(tabs.children[0])


def test_two_datetime_columns_relate_both_ways(ex, charts):
    df = pd.DataFrame({"d1": pd.date_range("2024", periods=5), "d2": pd.date_range("2023", periods=5, tz="UTC")})
    tabs = ex.compare(df, "d1", "d2").children[1].children[0]
    assert tab_titles(tabs) == ["A predicts B", "B predicts A", "d1", "d2"]
    tabs.selected_index = 1
    assert [args[1:] for args, _ in charts.calls] == [("d1", "d2"), ("d2", "d1")]


def test_the_views_read_a_sample_of_at_most_the_row_limit(ex, monkeypatch):
    set_option("plotly.row_limit", 50)
    seen = []
    monkeypatch.setattr(ex, "relation_numeric_to_numeric",
                        lambda df, x, y, **kwargs: seen.append(len(df)) or widgets.HTML("relation"))
    df = pd.DataFrame({"a": np.arange(200.0), "b": np.arange(200.0) % 7})
    hint, sampler = ex.compare(df, "a", "b").children
    assert seen == [50] and "200 rows" in sampler.children[0].value


def test_kinds_are_decided_on_the_rows_the_views_read(ex, texts):
    """A column with one value among many rows is constant on the whole frame, but a sample may
    hold none of it: the views then speak of the column as the sample holds it."""
    set_option("plotly.row_limit", 10)
    df = pd.DataFrame({"a": np.arange(40.0), "b": [np.nan] * 40})
    sampled = df.sample(n=10, random_state=get_option("global.random_seed")).index
    outside = next(i for i in range(40) if i not in sampled)
    df.loc[outside, "b"] = 5.0
    assert ex.semantic_column_class(df["b"]) == "constant"
    view = ex.compare(df, "a", "b")
    assert "only contains missing values" in texts(view)


def test_compare_hands_its_keywords_to_the_views_and_the_hint(ex, monkeypatch, recorder):
    hints = []
    monkeypatch.setattr(ex, "get_function_hint", lambda code, **kwargs: hints.append(kwargs) or widgets.HTML(code))
    calls = recorder("relation_any_to_id", "relation_id_to_any")
    df = mixed_frame()
    ex.compare(df, "num", "ident", frame_keeper="k", border=False)
    assert hints == [{"frame_keeper": "k", "border": False}]
    assert calls == [("relation_any_to_id", (df, "num", "ident"), {"frame_keeper": "k", "border": False})]


@pytest.mark.parametrize("label", ["it's", 'say "hi"', "back\\slash", 7, ("t", 1)])
def test_the_hint_writes_labels_as_literals(ex, label):
    df = pd.DataFrame({label: [1.0, 2.0, 3.0], "other": [3.0, 1.0, 2.0]})
    hint = ex.compare(df, label, "other").children[0]
    assert hint.code == f"zvx.plot({DF_OLD}, {label!r}, 'other')"


# ---------------------------------------------------------------- _datetime_bivariate_plot

def test_datetime_pair_view_puts_the_datetime_column_first(ex, monkeypatch):
    lazy = LazyCalls()
    monkeypatch.setattr(ex, "new_lazy_widget_decorator", lazy)
    df = mixed_frame()
    tabs = ex._datetime_bivariate_plot(df, "two", "when", "cat2", "datetime", extra=1)
    assert tab_titles(tabs) == ["Over time", "when", "two"]
    assert [(f.__name__, args[1:], kwargs) for f, args, kwargs in lazy.calls] == [
        ("relation_datetime_to_cat2", ("when", "two"), {"extra": 1}),
        ("_column_summary", ("when",), {"extra": 1}),
        ("_column_summary", ("two",), {"extra": 1}),
    ]
    with pytest.raises(TypeError):
        ex._datetime_bivariate_plot(df, "two", "when", "cat2")


# ---------------------------------------------------------------- special relation functions

SPECIAL_RELATIONS = [
    ("relation_only_nans_to_any", "_relation_only_nans_to_any", ("x", "y")),
    ("relation_any_to_only_nans", "_relation_only_nans_to_any", ("y", "x")),
    ("relation_empty_to_any", "_relation_empty_to_any", ("x", "y")),
    ("relation_any_to_empty", "_relation_empty_to_any", ("y", "x")),
    ("relation_constant_to_any", "_relation_constant_to_any", ("x", "y")),
    ("relation_any_to_constant", "_relation_constant_to_any", ("y", "x")),
    ("relation_id_to_any", "_relation_id_to_any", ("x", "y")),
    ("relation_any_to_id", "_relation_id_to_any", ("y", "x")),
    ("relation_constant_to_id", "_relation_constant_to_any", ("y", "x")),
    ("relation_id_to_id", "_relation_any_to_id", ("x", "y")),
]


@pytest.mark.parametrize("name, view, order", SPECIAL_RELATIONS, ids=[r[0] for r in SPECIAL_RELATIONS])
def test_special_relations_hand_the_special_column_to_its_notice(ex, recorder, name, view, order):
    calls = recorder(view)
    df = pd.DataFrame({"x": [1], "y": [2]})
    result = getattr(ex, name)(df, "x", "y", k=1)
    assert calls == [(view, (df,) + order, {"k": 1})]
    assert result.value == view
    with pytest.raises(TypeError):
        getattr(ex, name)(df, "x", "y", "z")


# ---------------------------------------------------------------- the 25 relation functions

@pytest.mark.parametrize("first, second", list(itertools.product(REGULAR, REGULAR)))
def test_regular_relations_show_the_score_above_the_tabs_of_the_pair(ex, scores, recorder, first, second):
    builder = f"_relation_{first}_to_{second}"
    calls = recorder(builder)
    df = pd.DataFrame({"a": [1], "b": [2]})
    outlet = getattr(ex, f"relation_{first}_to_{second}")(df, "a", "b", frame_keeper="k")
    score, tabs = outlet.children
    assert score.value == "score of a for b" and tabs.value == builder
    assert scores.calls == [{"df": df, "target": "b", "feature": "a", "kwargs": {}}]
    assert calls == [(builder, (df, "a", "b"), {"frame_keeper": "k"})]


def test_relation_columns_are_named_after_their_kinds(ex, scores, recorder):
    recorder("_relation_numeric_to_cat10", "_relation_cat2_to_cat2")
    df = pd.DataFrame({"a": [1], "b": [2]})
    outlet = ex.relation_numeric_to_cat10(df=df, numeric="a", cat10="b")
    assert len(outlet.children) == 2
    ex.relation_cat2_to_cat2(df, cat2_a="b", cat2_b="a")
    assert [(c["feature"], c["target"]) for c in scores.calls] == [("a", "b"), ("b", "a")]
    with pytest.raises(TypeError):
        ex.relation_cat2_to_cat2(df, "a", "b", widgets.VBox(), None, "extra")


@pytest.mark.parametrize("second", REGULAR + ["datetime"])
def test_datetime_relations_show_the_trend_chart(ex, charts, second):
    df = pd.DataFrame({"d": pd.date_range("2024", periods=2), "v": [1, 2]})
    outlet = getattr(ex, f"relation_datetime_to_{second}")(df, "d", "v", border=False)
    chart, = outlet.children
    assert charts.calls == [((df, "d", "v"), {"border": False})] and chart.trend_args == (df, "d", "v")


@pytest.mark.parametrize("first", REGULAR)
def test_relations_to_a_datetime_column_have_no_view_yet(ex, first):
    df = pd.DataFrame({"v": [1], "d": pd.date_range("2024", periods=1)})
    notice = getattr(ex, f"relation_{first}_to_datetime")(df, "v", "d", k=1)
    assert notice.value == ("So far, we don't provide a visualization of 'v' and 'd' yet. "
                            f"If you need this kind of visualization, please contact us via {SUPPORT}")
    with pytest.raises(TypeError):
        getattr(ex, f"relation_{first}_to_datetime")(df, "v", "d", None)


# ---------------------------------------------------------------- notices of special columns

def test_notice_that_a_pair_has_no_view_yet(ex):
    notice = ex._relation_has_no_visualization_yet(None, 3, "<b>a</b>", extra=1)
    assert notice.type == "info"
    assert notice.value.startswith("So far, we don't provide a visualization of '3' and "
                                   "'&lt;b&gt;a&lt;/b&gt;' yet.")
    assert notice.value.endswith(SUPPORT)


@pytest.mark.parametrize("view, values, text", [
    ("_relation_only_nans_to_any", [np.nan, np.nan],
     "There are no reasonable visualizations because the column '{}' only contains missing values."),
    ("_relation_empty_to_any", [],
     "There are no reasonable visualizations because the column '{}' is empty. It contains no values."),
    ("_relation_constant_to_any", [5, 5, 5],
     "There are no reasonable visualizations because the column '{}' only has a single, constant value:<br>5<br>"),
    ("_relation_constant_to_any", [np.nan, 5.0, 5.0],
     "There are no reasonable visualizations because the column '{}' only has a single, constant value:<br>5.0<br>"),
])
@pytest.mark.parametrize("label", ["c", 3, "<i>x</i>"])
def test_notices_of_missing_empty_and_constant_columns(ex, view, values, text, label):
    df = pd.DataFrame({label: pd.Series(values, dtype="float64" if not values else None), "o": range(len(values))})
    outlet = getattr(ex, view)(df, label, "o", unused=1)
    notice, = outlet.children
    assert notice.value == text.format(html.escape(str(label)))


def test_a_constant_value_is_escaped(ex):
    df = pd.DataFrame({"c": ["<script>"] * 3, "o": [1, 2, 3]})
    assert "<br>&lt;script&gt;<br>" in ex._relation_constant_to_any(df, "c", "o").children[0].value


def test_id_views_show_the_id_notice_above_the_rows_with_the_id_column_first(ex):
    df = pd.DataFrame({"k": [1], "n": [2.0], "m": [3], "r": ["id"]})
    first = ex._relation_id_to_any(df, "r", "n")
    second = ex._relation_any_to_id(df, "n", "r", extra=1)
    for outlet in (first, second):
        notice, grid = outlet.children
        assert "r" in notice.value and "ID column" in notice.value
        shown = grid.children[0].df
        assert list(shown.columns) == ["r", "n", "k", "m"]
    assert list(df.columns) == ["k", "n", "m", "r"]
