"""The score library: cases, scores against naive guesses, sampling and seeds."""

import numpy as np
import pandas as pd
import pytest
from sklearn.metrics import f1_score

import quantis


def frame(n=400, seed=0):
    rng = np.random.default_rng(seed)
    x = rng.normal(size=n)
    return pd.DataFrame({
        "x": x,
        "y_linked": 3 * x + rng.normal(size=n) * 0.05,
        "noise": rng.normal(size=n),
        "klass": np.where(x > 0, "high", "low"),
        "ident": [f"id{i}" for i in range(n)],
        "const": 7,
        "when": pd.date_range("2024-01-01", periods=n, freq="h"),
        "flag": x > 0.5,
        "cat": pd.Categorical(np.where(x > 0, "up", "down")),
        "nullable": pd.array(np.round(x * 10).astype(int), dtype="Int64"),
    })


@pytest.mark.parametrize("x, y, case, valid, value", [
    ("x", "x", "predict_itself", True, 1),
    ("ident", "x", "feature_is_id", True, 0),
    ("x", "const", "target_is_constant", True, 0),
    ("x", "ident", "target_is_id", True, 0),
    ("x", "when", "target_data_type_not_supported", False, -1),
    ("x", "y_linked", "regression", True, None),
    ("x", "klass", "classification", True, None),
    ("x", "flag", "classification", True, None),
    ("x", "cat", "classification", True, None),
    ("when", "x", "regression", True, None),
    ("nullable", "x", "regression", True, None),
    ("x", "nullable", "regression", True, None),
    ("x", "missing", "unknown_error", False, -1),
])
def test_cases(x, y, case, valid, value):
    record = quantis.score(frame(), x=x, y=y, invalid_score=-1, random_seed=1)
    assert (record["case"], record["is_valid_score"]) == (case, valid)
    assert (record["x"], record["y"]) == (x, y)
    if value is not None:
        assert record["quantis"] == value
    else:
        assert 0 <= record["quantis"] <= 1
    if case in ("regression", "classification"):
        assert record["metric"] == {"regression": "mean absolute error",
                                    "classification": "weighted F1"}[case]
        assert isinstance(record["model_score"], float) and isinstance(record["baseline_score"], float)


@pytest.mark.parametrize("x, y, low, high", [
    ("x", "y_linked", 0.9, 1.0),     # a near-exact function of the feature
    ("noise", "y_linked", 0.0, 0.05),  # unrelated: no better than the median
    ("x", "klass", 0.9, 1.0),        # the class is a threshold of the feature
    ("noise", "klass", 0.0, 0.1),
])
def test_scores_measure_the_link(x, y, low, high):
    assert low <= quantis.score(frame(), x, y, random_seed=3)["quantis"] <= high


def test_regression_compares_with_the_median_and_classification_with_naive_guesses():
    df = frame()
    regression = quantis.score(df, "noise", "y_linked", random_seed=5)
    # An unrelated feature fits noise: worse than the median, so the score is 0, not negative.
    assert regression["model_score"] > regression["baseline_score"] and regression["quantis"] == 0
    classification = quantis.score(df, "x", "klass", random_seed=5)
    assert classification["baseline_score"] >= 0.4  # the better naive guess of two balanced classes
    expected = (classification["model_score"] - classification["baseline_score"]) / (
        1 - classification["baseline_score"])
    assert classification["quantis"] == pytest.approx(max(0.0, expected))


def test_equal_seeds_give_equal_scores():
    df = frame(n=12000, seed=4)
    for x, y in [("noise", "y_linked"), ("noise", "klass")]:
        first = quantis.score(df, x, y, random_seed=11)
        assert quantis.score(df, x, y, random_seed=11) == first
        assert quantis.score(df.copy(), x, y, random_seed=11) == first


def test_rows_with_a_missing_value_are_left_out_and_the_rest_sampled_to_5000(monkeypatch):
    from sklearn.tree import DecisionTreeRegressor

    seen = []
    original_fit = DecisionTreeRegressor.fit

    def fit(self, X, y, *args, **kwargs):
        seen.append((X.copy(), np.asarray(y).copy()))
        return original_fit(self, X, y, *args, **kwargs)

    monkeypatch.setattr(DecisionTreeRegressor, "fit", fit)
    for rows, missing_every in [(100000, 2), (100000, 10), (7000, 3)]:
        seen.clear()
        df = frame(n=rows, seed=2)
        df.loc[df.index[::missing_every], "x"] = np.nan
        df.loc[df.index[1], "y_linked"] = np.inf
        usable = int((df["x"].notna() & np.isfinite(df["y_linked"])).sum())
        assert quantis.score(df, "x", "y_linked", random_seed=0)["is_valid_score"]
        assert len(seen) == 4
        # Each row is in the test fold of exactly one fit: the training rows of the four fits
        # together hold every sampled row three times.
        assert sum(len(y) for _, y in seen) == 3 * min(usable, 5000)
        used = np.concatenate([X[:, 0] for X, _ in seen])
        assert np.isfinite(used).all()
        assert np.isfinite(np.concatenate([y for _, y in seen])).all()


def test_no_row_left_is_an_invalid_record():
    df = pd.DataFrame({"a": [1.0, np.nan], "b": [np.nan, 2.0]})
    record = quantis.score(df, "a", "b")
    assert (record["is_valid_score"], record["case"], record["quantis"]) == (
        False, "empty_dataframe_after_dropping_na", 0)


def test_catch_errors():
    df = frame()
    with pytest.raises(KeyError):
        quantis.score(df, "x", "missing", catch_errors=False)
    with pytest.raises(ValueError, match="cannot be used|neither"):
        quantis.score(df, "x", "when", catch_errors=False)
    record = quantis.score("not a frame", "x", "y")
    assert record["is_valid_score"] is False and record["error"].startswith("TypeError")
    duplicated = pd.DataFrame([[1, 2, 3]], columns=["a", "a", "b"])
    assert quantis.score(duplicated, "a", "b")["case"] == "duplicate_column_label"


def test_the_frame_is_not_changed():
    df = frame()
    df.loc[3, "x"] = np.nan
    before = df.copy()
    quantis.score(df, "x", "klass", random_seed=1)
    quantis.score(df, "klass", "x", random_seed=1)
    pd.testing.assert_frame_equal(df, before)


def test_labels_that_are_not_text():
    df = pd.DataFrame({0: np.arange(50) % 5, 1.5: (np.arange(50) % 5) * 2.0, "t": "v"})
    df.columns = pd.Index([0, 1.5, None], dtype=object)
    assert quantis.score(df, 0, 1.5, random_seed=0)["quantis"] == pytest.approx(1.0)
    assert quantis.score(df, 1.5, None, random_seed=0)["case"] == "target_is_constant"


@pytest.mark.parametrize("seed", range(4))
def test_weighted_f1_is_sklearns(seed):
    rng = np.random.default_rng(seed)
    truth = rng.integers(0, 5, 200)
    predicted = np.where(rng.random(200) < 0.5, truth, rng.integers(0, 7, 200))
    expected = f1_score(truth, predicted, average="weighted", zero_division=0)
    assert quantis.weighted_f1(truth, predicted) == pytest.approx(expected)


def test_a_target_with_many_classes_scores_without_warnings():
    import warnings

    frame = pd.DataFrame({"x": [f"k{i % 7}" for i in range(120)], "y": [f"v{i % 90}" for i in range(120)]})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        record = quantis.score(frame, "x", "y", random_seed=3, catch_errors=False)
    assert record["case"] == "classification"


def many_classes(seed):
    """Pairs whose targets have a class of their own in most rows, and some that do not."""
    rng = np.random.default_rng(seed)
    n = 300
    x = rng.normal(size=n)
    return pd.DataFrame({
        "x": x,
        "steps": np.round(x, 1),
        "few": rng.integers(0, 5, n).astype(str),
        "many": [f"v{i}" for i in rng.integers(0, 200, n)],
        "most": [f"w{i // 2}" for i in range(n)],
        "by_x": [f"b{round(v, 2)}" for v in x],
    })


def test_the_scores_of_targets_with_many_classes_are_those_of_plain_fits(monkeypatch):
    import warnings

    pairs = [(x, y) for x in ["x", "steps", "few"] for y in ["few", "many", "most", "by_x"] if x != y]
    for seed in range(3):
        df = many_classes(seed)
        scores = [quantis.score(df, x, y, random_seed=seed, catch_errors=False) for x, y in pairs]
        with monkeypatch.context() as plain, warnings.catch_warnings():
            plain.setattr(quantis, "_fit_rows", lambda tree, target, train: (train, None))
            warnings.simplefilter("ignore", UserWarning)
            assert scores == [quantis.score(df, x, y, random_seed=seed, catch_errors=False) for x, y in pairs]
        assert {record["case"] for record in scores} == {"classification"}


def test_a_score_leaves_the_process_wide_warning_filters_alone(monkeypatch):
    # Another thread may be inside catch_warnings meanwhile: a score that swapped or changed the
    # filters would restore them over that thread's, or keep that thread's for good.
    import warnings

    outside = (warnings.filters, list(warnings.filters))
    seen = []
    fit = quantis._fit_and_predict

    def watched(*args):
        seen.append((warnings.filters, list(warnings.filters)))
        return fit(*args)

    monkeypatch.setattr(quantis, "_fit_and_predict", watched)
    for y in ["many", "most", "few"]:
        quantis.score(many_classes(0), "x", y, random_seed=1, catch_errors=False)
    assert len(seen) == 12
    assert all(filters is outside[0] and entries == outside[1] for filters, entries in seen)


def test_scores_equal_those_with_every_input_check_of_the_trees(monkeypatch):
    # The trees' own checks are skipped where they would pass the input unchanged: the records
    # must be those of the fully checked fits, to the last digit.
    df = frame(n=600, seed=4)
    df["huge"] = np.where(np.arange(600) % 2, 1e300, 1.0)  # beyond float32: the checks refuse it
    pairs = [(x, y) for x in ["x", "klass", "when", "flag", "cat", "nullable", "huge"]
             for y in ["y_linked", "klass", "flag", "nullable", "cat"]]
    fast = [quantis.score(df, x, y, random_seed=11) for x, y in pairs]
    checked_fit = quantis._fit_and_predict
    monkeypatch.setattr(quantis, "_fit_and_predict",
                        lambda tree, features, target, train, test, trusted:
                        checked_fit(tree, features, target, train, test, False))
    assert fast == [quantis.score(df, x, y, random_seed=11) for x, y in pairs]
    assert {r["case"] for r in fast} >= {"regression", "classification", "unknown_error"}
