"""Predictive power scoring, the score sentence and the predictors list."""

import importlib
import os
import sys

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import zorvex.viz
from zorvex.config import get_option, set_option
from zorvex.helper import DF_OLD
from zorvex.explorix.base import worker_count
from zorvex.explorix.constants import QUANTIS_REPO_LINK
from zorvex.explorix.utils import link

sys.path.insert(0, os.path.dirname(__file__))
from scores import FakeScores  # noqa: E402

DOZ = link(QUANTIS_REPO_LINK, "DOZ")
PPS = link(QUANTIS_REPO_LINK, "Predictive Power Score")


@pytest.fixture
def fake(ex, monkeypatch):
    scores = FakeScores()
    monkeypatch.setattr(ex, "quantis", scores)
    return scores


class Progress:
    def __init__(self):
        self.values = []

    @property
    def value(self):
        return self.values[-1]

    @value.setter
    def value(self, value):
        self.values.append(value)


def frame(columns="abc", rows=4):
    return pd.DataFrame({c: range(rows) for c in columns})


# --- scoring ----------------------------------------------------------------------------------


def test_feature_scores_call_the_library_per_column_and_rank_stably(ex, fake, monkeypatch):
    df = frame("abcd")
    fake.scores = {("a", "c"): 0.2, ("b", "c"): 0.7, ("d", "c"): 0.2}
    fake.invalid = {("c", "c")}
    set_option("global.random_seed", 9)
    monkeypatch.setattr(ex, "PREDICTIVE_POWER_ERROR_SCORE", -1)
    progress = Progress()
    result = ex.quantis_score_features(df, "c", progress=progress, unused="keyword")
    assert [(e["feature"], e["score"]) for e in result] == [("b", 0.7), ("a", 0.2), ("d", 0.2), ("c", -1)]
    assert list(result[0]) == ["score", "feature", "is_valid_score"]
    assert [e["is_valid_score"] for e in result] == [True, True, True, False]
    assert progress.values == [0, 1 / 4, 2 / 4, 3 / 4]
    for (args, kwargs), label in zip(fake.calls, "abcd"):
        assert args == (df,)
        assert kwargs == dict(x=label, y="c", invalid_score=-1, random_seed=9, catch_errors=True)


@pytest.mark.parametrize("progress", [None, 0])
def test_feature_scores_without_progress(ex, fake, progress):
    assert [e["feature"] for e in ex.quantis_score_features(frame("a"), "a", progress=progress)] == ["a"]


def test_heatmap_coordinates_of_two_columns(ex, fake):
    df = frame("ab")
    fake.scores = {("a", "b"): 0.3, ("b", "a"): 0.6}
    progress = Progress()
    scores = ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=["a", "b"], progress=progress)
    assert [s["target"] for s in scores] == ["a", "b"]
    assert [[e["feature"] for e in s["scores"]] for s in scores] == [["a", "b"], ["a", "b"]]
    assert progress.values == [0, 1 / 2]
    x, y, z = ex._coordinates_for_quantis_scores_heatmap_(df, scores, df_column_indices=["a", "b"])
    assert (x, y, z) == (["a", "b"], ["b", "a"], [[0.3, 1], [1, 0.6]])
    assert ex._coordinates_for_quantis_scores_heatmap_(df, [], df_column_indices=[]) == ([], [], [])
    assert ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=[]) == []


def test_heatmap_scores_only_the_selected_columns(ex, fake):
    # Scoring every column of the frame as a feature would make 3 x 6 library calls here, and
    # 100 x 1000 for 100 columns picked from 1000.
    df = frame("abcdef", rows=3)
    progress = Progress()
    scores = ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=["b", "d", "e"], progress=progress)
    assert sorted(fake.pairs) == sorted((x, y) for x in "bde" for y in "bde")
    assert progress.values == [0, 1 / 3, 2 / 3]
    scored_frame = fake.calls[0][0][0]
    assert list(scored_frame.columns) == ["b", "d", "e"]
    assert np.shares_memory(scored_frame["b"].to_numpy(), df["b"].to_numpy())


def test_heatmap_scores_with_labels_that_are_not_text(ex, fake):
    df = pd.DataFrame([[1, 2, 3, 4]], columns=pd.Index([0, None, ("t", 1), "x"], dtype=object))
    scores = ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=[None, ("t", 1)])
    x, y, z = ex._coordinates_for_quantis_scores_heatmap_(df, scores, df_column_indices=[None, ("t", 1)])
    assert (x, y) == ([None, ("t", 1)], [("t", 1), None])
    assert z == [[0.5, 1], [1, 0.5]]


def test_a_pair_without_a_valid_score_is_a_blank_cell(ex, fake):
    df = frame("ab")
    fake.invalid = {("a", "b")}
    scores = ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=["a", "b"])
    assert ex._coordinates_for_quantis_scores_heatmap_(df, scores, df_column_indices=["a", "b"])[2] == [
        [None, 1], [1, 0.5]]


def test_a_selected_label_without_a_column_is_an_index_error(ex, fake):
    with pytest.raises(IndexError):
        ex._scores_for_quantis_scores_heatmap_(frame("ab"), df_column_indices=["a", "zz"])


def test_real_scores_repeat_with_the_seed(ex):
    rng = np.random.default_rng(1)
    a = rng.normal(size=600)
    df = pd.DataFrame({"a": a, "b": a ** 2 + rng.normal(size=600) * 0.01, "noise": rng.normal(size=600)})
    set_option("global.random_seed", 5)
    first = ex.quantis_score_features(df, "b")
    assert [e["feature"] for e in first] == ["b", "a", "noise"]
    assert first[1]["score"] > 0.8 and first[2]["score"] < 0.1
    assert ex.quantis_score_features(df, "b") == first


def mixed_frame(rows=1500, seed=3):
    """Columns of every kind the scores tell apart, long enough to be scored on several threads."""
    rng = np.random.default_rng(seed)
    a = rng.normal(size=rows)
    words = np.array([f"w{i}" for i in range(40)], dtype=object)
    return pd.DataFrame({
        "a": a,
        "square": a ** 2 + rng.normal(size=rows) * 0.1,
        "count": rng.integers(0, 30, rows),
        "word": words[(np.abs(a) * 10).astype(int) % 40],
        "flag": a > 0.3,
        "when": pd.Timestamp("2024-01-01") + pd.to_timedelta(rng.integers(0, 10**6, rows), unit="s"),
        "cat": pd.Categorical(np.where(a > 0, "up", "down")),
        "nullable": pd.array(np.where(rng.random(rows) < 0.1, None, rng.integers(0, 5, rows)), dtype="Int64"),
    })


class ThreadRecorder:
    """The real score library, noting the thread of each call."""

    def __init__(self):
        import quantis
        import threading

        self.library, self.threading, self.threads = quantis, threading, set()

    def score(self, *args, **kwargs):
        self.threads.add(self.threading.current_thread().name)
        return self.library.score(*args, **kwargs)


@pytest.mark.skipif(worker_count() < 2, reason="one core: the scores are computed one after the other")
def test_scores_on_several_threads_equal_those_of_the_loop(ex, monkeypatch):
    import quantis

    df = mixed_frame()
    set_option("global.random_seed", 21)
    recorder = ThreadRecorder()
    monkeypatch.setattr(ex, "quantis", recorder)
    progress = Progress()
    labels = list(df.columns)
    scores = ex._scores_for_quantis_scores_heatmap_(df, df_column_indices=labels, progress=progress)
    assert len(recorder.threads) > 1 and all(name.startswith("zorvex-worker") for name in recorder.threads)
    assert progress.values == [i / len(labels) for i in range(len(labels))]
    for entry in scores:
        serial = [quantis.score(df, x=label, y=entry["target"], invalid_score=0, random_seed=21)
                  for label in labels]
        assert [(e["feature"], e["score"], e["is_valid_score"]) for e in entry["scores"]] == [
            (r["x"], r["quantis"], r["is_valid_score"]) for r in serial]
    cases = {quantis.score(df, x, y, random_seed=21)["case"] for x in labels for y in labels}
    assert cases >= {"regression", "classification", "predict_itself", "target_data_type_not_supported"}


def test_feature_scores_on_several_threads_advance_the_progress_in_steps(ex, fake):
    df = frame("abcdef", rows=2000)
    progress = Progress()
    result = ex.quantis_score_features(df, "c", progress=progress)
    assert sorted(fake.pairs) == [(x, "c") for x in "abcdef"]
    assert [e["feature"] for e in result] == ["c", "a", "b", "d", "e", "f"]
    assert progress.values == [0, 1 / 6, 2 / 6, 3 / 6, 4 / 6, 5 / 6]


# --- the score sentence -----------------------------------------------------------------------


def record(case, x="age", y="fare", **extra):
    return {"x": x, "y": y, "quantis": 0.25, "is_valid_score": True, "case": case,
            "model_score": 12.5, "metric": "mae", "baseline_score": 15, **extra}


@pytest.mark.parametrize("score, sentence", [
    (record("regression"), f"age predicts fare with 0.250 {DOZ} (12.500 mae with 15.000 baseline) "),
    (record("classification", quantis=1), f"age predicts fare with 1.000 {DOZ} (12.500 mae with 15.000 baseline) "),
    (record("predict_itself"), ""),
    (record("feature_is_id"), "age cannot predict fare because age is an ID column"),
    (record("target_is_id"), "age cannot predict fare because fare is an ID column"),
    (record("target_is_constant"), "fare can always be predicted perfectly because it only has a single value"),
    (record("something else", quantis=0.4567), f"age predicts fare with 0.457 {DOZ} (something else) "),
    (record("Regression"), f"age predicts fare with 0.250 {DOZ} (Regression) "),
    (record("regression", x=3, y=2.5), f"3 predicts 2.5 with 0.250 {DOZ} (12.500 mae with 15.000 baseline) "),
    (record("target_is_id", x="<b>a</b>", y="t&c"),
     "&lt;b&gt;a&lt;/b&gt; cannot predict t&amp;c because t&amp;c is an ID column"),
    (record("<i>odd</i>"), f"age predicts fare with 0.250 {DOZ} (&lt;i&gt;odd&lt;/i&gt;) "),
])
def test_model_score_sentence(ex, score, sentence):
    assert ex.model_score_sentence(score) == sentence


def test_html_statement(ex, fake):
    df = frame("ab")
    set_option("global.random_seed", 3)
    (statement,) = ex._model_score_html_statement(df, "b", feature="a").children
    assert statement.value == ex.model_score_sentence(fake.score(df, x="a", y="b"))
    assert fake.calls[0] == ((df,), dict(x="a", y="b", random_seed=3, catch_errors=True))
    fake.invalid = {(1, "<t>")}
    (notice,) = ex._model_score_html_statement(df, "<t>", 1).children
    assert notice.value == "<p>We could not compute a score for '1' predicting '&lt;t&gt;'</p>"


def test_html_statement_with_the_real_library(ex):
    df = pd.DataFrame({"a": np.arange(100) % 7, "b": (np.arange(100) % 7) * 3.0})
    (statement,) = ex._model_score_html_statement(df, "b", "a").children
    assert statement.value.startswith(f"a predicts b with 1.000 {DOZ} (0.000 mean absolute error with ")
    (statement,) = ex._model_score_html_statement(df, "a", "a").children
    assert statement.value == ""


# --- the predictors list ----------------------------------------------------------------------


@pytest.fixture
def shown(ex, monkeypatch):
    """The successive displays of every PredictorsList made."""
    displays = []

    class Recording(ex.PredictorsList):
        def set_content(self, *widgets_):
            displays.append(widgets_)
            super().set_content(*widgets_)

    monkeypatch.setattr(ex, "PredictorsList", Recording)
    return displays


@pytest.fixture
def opened(monkeypatch):
    """Relation views opened by clicks: (x, y, frame_keeper, parent_tabs, shown in)."""
    views = []

    class Relation:
        def __init__(self, *, x, y, frame_keeper, parent_tabs):
            self.arguments = (x, y, frame_keeper, parent_tabs)

        def render_in(self, outlet):
            views.append(self.arguments + (outlet,))

    monkeypatch.setattr(zorvex.viz, "RelateColumns", Relation)
    return views


def rows_of(view):
    return [(row.children[0].value, row.children[1].description) for row in view.children[2:]
            if isinstance(row, widgets.HBox)]


def test_predictors_list(ex, fake, shown, opened):
    df = pd.DataFrame({"t": [1, 2], "a": [1, 1], "<b>": [2, 2], "c": [3, 3], "d": [4, 4]})
    fake.scores = {("a", "t"): 0.25, ("<b>", "t"): 0.8, ("d", "t"): 0.25}
    fake.invalid = {("c", "t")}
    chooser = ex.predictors(df, "t", frame_keeper="keeper", parent_tabs="tabs")
    assert list(chooser.content.children[0].children[0].code) and chooser.max_columns == 100
    view = chooser.content.children[0]
    progress = shown[0][0]
    assert isinstance(progress, widgets.FloatProgress) and shown[0][1] is view.loading
    assert progress.value == 4 / 5
    hint, header = view.children[:2]
    assert hint.code == "zvx.predictors(" + DF_OLD + ", target='t')"
    assert header.value == f"<h3>'t' is predicted with 3 features</h3><p>Score metric: <b>{PPS}</b></p>"
    assert rows_of(view) == [("0.800 using '&lt;b&gt;'", "show details"), ("0.250 using 'a'", "show details"),
                             ("0.250 using 'd'", "show details")]
    assert view.children[-1].value == "It was not possible to calculate a score for the following columns: <b>c</b>"
    # The rows appear one by one after the hint and the header.
    assert [len(d) for d in shown] == [2, 2, 3, 4, 5, 6]
    # Every label is scored against the target on the whole frame, the target itself is not.
    assert fake.pairs == [("a", "t"), ("<b>", "t"), ("c", "t"), ("d", "t")]
    assert all(args == () and kwargs["df"] is df for args, kwargs in fake.calls)
    button = view.children[3].children[1]
    button.click()
    button.click()
    assert opened == [("a", "t", "keeper", "tabs", "tabs")] * 2


@pytest.mark.parametrize("chosen, invalid, header, message", [
    ([], set(), "It was not possible to calculate predictors.", None),
    ([1, 2], {("a", "t"), ("b", "t")}, "It was not possible to calculate predictors.",
     "It was not possible to calculate a score for the following columns: <b>a</b>, <b>b</b>"),
    ([1], set(), "<h3>'t' is predicted with 1 feature</h3>", None),
])
def test_predictors_without_rows_or_with_one(ex, fake, chosen, invalid, header, message):
    df = pd.DataFrame({"t": [1], "a": [2], "b": [3]})
    fake.invalid = invalid
    chooser = ex.predictors(df, "t")
    chooser.choose_positions([p - 1 for p in chosen])
    chooser.render()
    view = chooser.content.children[0]
    texts = [w.value for w in view.children[1:] if isinstance(w, widgets.HTML)]
    assert texts[0].startswith(header)
    assert (texts[-1] if message else None) == (message if message else None)
    assert len(view.children) == 2 + (len(chosen) if not invalid else 0) + (1 if message else 0)


def test_a_chosen_column_equal_to_the_target_is_skipped(ex, fake, shown):
    df = pd.DataFrame([[1, 2, 3]], columns=["t", "a", "t"])
    view = ex.PredictorsList(df, "t", df_column_indices=["t", "a", "t"])
    assert fake.pairs == [("a", "t")]
    assert rows_of(view) == [("0.500 using 'a'", "show details")]
    assert shown[0][0].value == 1 / 3


def test_a_plain_call_lists_and_opens_details(ex, fake, monkeypatch):
    # Neither a frame keeper nor a tab container: the details open inline for a keeper of the frame.
    shown_inline = []
    monkeypatch.setattr(zorvex.viz, "display", shown_inline.append)
    monkeypatch.setattr(ex, "plot", lambda df, x, y, **kwargs: widgets.HTML(f"{x} against {y}"))
    df = pd.DataFrame({"t": [1, 2, 3], "a": [3, 2, 1]})
    for view in (ex.predictors(df, "t").content.children[0], ex.PredictorsList(df, "t", df_column_indices=["t", "a"])):
        shown_inline.clear()
        view.children[2].children[1].click()
        (window,) = shown_inline
        assert "a against t" in [w.value for w in _walk(window) if isinstance(w, widgets.HTML)]


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from _walk(child)


def test_a_missing_target_is_named_before_anything_is_scored(ex, fake):
    notice = ex.predictors(frame("ab"), "zz")
    assert notice.type == "error" and notice.value == (
        "<b>Error when trying to show the Predictors:</b><br>The column 'zz' does not exist in the "
        "dataframe (anymore).")
    assert fake.calls == []


def test_predictors_with_the_real_library(ex, shown):
    rng = np.random.default_rng(2)
    a = rng.normal(size=400)
    df = pd.DataFrame({"noise": rng.normal(size=400), "a": a, "t": np.where(a > 0, "up", "down"),
                       "when": pd.date_range("2024-01-01", periods=400, freq="D")})
    view = ex.predictors(df, "t").content.children[0]
    labels = [label for label, _ in rows_of(view)]
    assert labels[0].endswith("using 'a'") and float(labels[0].split()[0]) > 0.9
    assert len(labels) == 3 and get_option("global.random_seed") is not None
    assert rows_of(ex.predictors(df, "t").content.children[0]) == rows_of(view)
