"""quantis: the predictive power score of one column of a data frame for another.

``score(df, x, y)`` tells how well the column ``x`` (the feature) predicts the column ``y`` (the
target), as a number from 0 (no better than a naive guess) to 1 (perfect prediction):

- a numeric target is a regression: a decision tree on the feature, cross-validated in 4 folds and
  measured by the mean absolute error, against always predicting the median of the training fold;
  the score is ``max(0, 1 - model / baseline)``;
- any other target of categories (text, categorical, boolean) is a classification: a decision tree
  measured by the weighted F1 score, against the better of two naive guesses (the most common class
  of the training fold, and the test fold's own labels in a seeded random order); the score is
  ``max(0, (model - baseline) / (1 - baseline))``.

Rows where either column is missing are left out, then at most 5,000 rows are sampled. Every random
choice (the sample, the folds, the tree, the shuffled guess) follows ``random_seed``, so equal seeds
give equal scores; ``random_seed=None`` draws a new seed each time.

Special cases are decided before any model is fitted, in this order: the feature is the target
("predict_itself", score 1); no row is left ("empty_dataframe_after_dropping_na", invalid); a text
feature whose values are all distinct ("feature_is_id", score 0); a target with a single value
("target_is_constant", score 0); a text target whose values are all distinct ("target_is_id",
score 0); a target that is neither numbers nor categories, such as dates
("target_data_type_not_supported", invalid).
"""

import numpy as np
import pandas as pd

__all__ = ["score"]

# Rows used for one score at most, and the number of cross-validation folds.
SAMPLE_SIZE = 5000
CV_FOLDS = 4

REGRESSION_METRIC = "mean absolute error"
CLASSIFICATION_METRIC = "weighted F1"


class _Invalid(Exception):
    """A pair for which no score can be computed; ``case`` names why."""

    def __init__(self, case, message):
        super().__init__(message)
        self.case = case


def score(df, x, y, invalid_score=0, random_seed=None, catch_errors=True):
    """The score record of feature ``x`` predicting target ``y`` in the data frame ``df``.

    The record is a dict with the keys "x", "y" (the labels as passed), "quantis" (the score, from
    0 to 1; ``invalid_score`` when no score can be computed), "is_valid_score", "case" (the
    situation: "predict_itself", "feature_is_id", "target_is_id", "target_is_constant",
    "regression", "classification", or a text naming why the score is invalid), "metric",
    "model_score" and "baseline_score" (the model's and the naive guess's result on the metric,
    for regression and classification) and "error" (the message of an invalid record).

    With ``catch_errors`` true (the default) it never raises: any failure gives a record whose
    "is_valid_score" is false. With ``catch_errors`` false a failure raises.
    """
    try:
        return _score(df, x, y, random_seed)
    except _Invalid as invalid:
        if not catch_errors:
            raise ValueError(str(invalid)) from None
        return _record(x, y, invalid_score, False, invalid.case, error=str(invalid))
    except Exception as error:
        if not catch_errors:
            raise
        return _record(x, y, invalid_score, False, "unknown_error",
                       error=f"{type(error).__name__}: {error}")


def _record(x, y, value, is_valid, case, metric=None, baseline_score=None, model_score=None,
            error=None):
    return {
        "x": x,
        "y": y,
        "quantis": value,
        "is_valid_score": is_valid,
        "case": case,
        "metric": metric,
        "baseline_score": baseline_score,
        "model_score": model_score,
        "error": error,
    }


def _same_label(a, b):
    try:
        return bool(a == b)
    except Exception:
        return False


def _column(df, label):
    """The one column of ``df`` labelled ``label``."""
    if not df.columns.__contains__(label):
        raise KeyError(f"{label!r} is not a column of the data frame")
    column = df[label]
    if isinstance(column, pd.DataFrame):
        raise _Invalid("duplicate_column_label",
                       f"{label!r} names {column.shape[1]} columns of the data frame")
    return column


# --- kinds of columns -----------------------------------------------------------------------------


def _is_categories(series):
    """Text, categorical and boolean values: classes, not quantities."""
    dtype = series.dtype
    return (
        isinstance(dtype, pd.CategoricalDtype)
        or pd.api.types.is_bool_dtype(dtype)
        or pd.api.types.is_object_dtype(dtype)
        or pd.api.types.is_string_dtype(dtype)
    )


def _is_quantity(series):
    """Integer and float values (plain or nullable)."""
    return series.dtype.kind in "iuf"


def _is_text(series):
    dtype = series.dtype
    return not pd.api.types.is_bool_dtype(dtype) and (
        isinstance(dtype, pd.CategoricalDtype)
        or pd.api.types.is_object_dtype(dtype)
        or pd.api.types.is_string_dtype(dtype)
    )


def _usable(series):
    """Where the series has a value a model can use: not missing, and finite for numbers."""
    mask = series.notna().to_numpy(dtype=bool, na_value=False)
    if series.dtype.kind == "f":
        mask &= np.isfinite(series.to_numpy(dtype="float64", na_value=np.nan))
    return mask


def _sample_positions(feature, target, rng):
    """The positions of at most SAMPLE_SIZE rows drawn at random, without replacement, from the
    rows where both columns have a usable value; in row order.

    A long frame is not scanned whole: rows are drawn in a random order, four times as many as
    needed, and the first SAMPLE_SIZE usable ones are taken. Every set of usable rows is then as likely as
    in a draw from all usable rows; only when too few of the drawn rows are usable is the whole
    frame scanned.
    """
    n = len(feature)
    if n > 8 * SAMPLE_SIZE:
        drawn = rng.choice(n, 4 * SAMPLE_SIZE, replace=False)
        usable = _usable(feature.iloc[drawn]) & _usable(target.iloc[drawn])
        if np.count_nonzero(usable) >= SAMPLE_SIZE:
            return np.sort(drawn[usable][:SAMPLE_SIZE])
    positions = np.flatnonzero(_usable(feature) & _usable(target))
    if positions.size > SAMPLE_SIZE:
        positions = positions[np.sort(rng.choice(positions.size, SAMPLE_SIZE, replace=False))]
    return positions


def _as_feature(series):
    """The feature as one float column of a model's input."""
    kind = series.dtype.kind
    if kind in "iuf" or pd.api.types.is_bool_dtype(series.dtype):
        return series.to_numpy(dtype="float64", na_value=np.nan).reshape(-1, 1)
    if kind in "mM":
        values = series
        if isinstance(series.dtype, pd.DatetimeTZDtype):
            values = series.dt.tz_convert("UTC").dt.tz_localize(None)
        return values.to_numpy().astype("int64").astype("float64").reshape(-1, 1)
    if _is_categories(series):
        return _codes(series).astype("float64").reshape(-1, 1)
    raise _Invalid("feature_data_type_not_supported",
                   f"the feature's values of type {series.dtype} cannot be used by a model")


def _codes(series):
    """Integer codes of the values, equal values sharing a code (values compared by their text
    when they cannot be ordered)."""
    try:
        codes, _ = pd.factorize(series, sort=False)
    except TypeError:
        codes, _ = pd.factorize(series.astype(str), sort=False)
    return codes


# --- the score ------------------------------------------------------------------------------------


def _score(df, x, y, random_seed):
    if not isinstance(df, pd.DataFrame):
        raise TypeError(f"df must be a pandas DataFrame, not {type(df).__name__}")
    feature = _column(df, x)
    target = _column(df, y)
    if _same_label(x, y):
        return _record(x, y, 1, True, "predict_itself")

    rng = np.random.default_rng(random_seed)
    positions = _sample_positions(feature, target, rng)
    if positions.size == 0:
        raise _Invalid("empty_dataframe_after_dropping_na",
                       "no row has a value in both the feature and the target")
    feature = feature.iloc[positions]
    target = target.iloc[positions]

    if _is_text(feature) and feature.nunique() == len(feature):
        return _record(x, y, 0, True, "feature_is_id")
    if target.nunique() == 1:
        return _record(x, y, 0, True, "target_is_constant")
    if _is_text(target) and target.nunique() == len(target):
        return _record(x, y, 0, True, "target_is_id")

    if _is_quantity(target):
        values = target.to_numpy(dtype="float64", na_value=np.nan)
        return _regression(x, y, _as_feature(feature), values, rng)
    if _is_categories(target):
        return _classification(x, y, _as_feature(feature), _codes(target), rng)
    raise _Invalid("target_data_type_not_supported",
                   f"a target of type {target.dtype} can be neither regressed nor classified")


def _seed(rng):
    return int(rng.integers(0, 2**31 - 1))


def _folds(n, rng):
    """The test positions of each cross-validation fold, the rows shuffled once."""
    order = rng.permutation(n)
    return [fold for fold in np.array_split(order, min(CV_FOLDS, n)) if fold.size]


def _train_positions(n, test):
    mask = np.ones(n, dtype=bool)
    mask[test] = False
    return np.flatnonzero(mask)


def _model_input(features, target):
    """The features as the trees take them (float32), and whether the trees' own input checks
    may be skipped: they would pass the input unchanged when every feature and target value is
    finite. Otherwise the checks run, and raise what they raise."""
    with np.errstate(over="ignore"):  # a value beyond float32 becomes infinite, which the checks refuse
        features32 = features.astype(np.float32)
    trusted = bool(np.isfinite(features32).all() and np.isfinite(target).all())
    return features32, trusted


def _fit_and_predict(tree, features, target, train, test, trusted):
    """Fit ``tree`` on the train rows and return its predictions for the test rows."""
    rows, weights = _fit_rows(tree, target, train)
    if not trusted:
        tree.fit(features[rows], target[rows], sample_weight=weights)
        return tree.predict(features[test])
    from sklearn import config_context

    # The checks of the parameters and of the input cost as much as a small fit; the setting is
    # the calling thread's own.
    with config_context(skip_parameter_validation=True):
        tree.fit(features[rows], target[rows], sample_weight=weights, check_input=False)
        return tree.predict(features[test], check_input=False)


def _fit_rows(tree, target, train):
    """The rows a tree is fitted on and their weights (None: all the same).

    A classification tree's check of its target warns (UserWarning) when more than half of more
    than 20 rows have a class of their own; for a score, that is what a category target with many
    values is. Warning filters are the whole process's (``catch_warnings`` swaps them for every
    thread), so the warning is not filtered here: such a fit gets as many more rows of weight zero
    (copies of its first row) as keep the classes at half the rows. The tree leaves rows of weight
    zero out of every split and leaf, so it is the tree of the train rows alone."""
    from sklearn.base import is_classifier

    if not is_classifier(tree):
        return train, None
    spare = 2 * np.unique(target[train]).size - train.size
    if spare <= 0:
        return train, None
    rows = np.concatenate([train, np.full(spare, train[0])])
    weights = np.concatenate([np.ones(train.size), np.zeros(spare)])
    return rows, weights


def _regression(x, y, features, target, rng):
    from sklearn.tree import DecisionTreeRegressor

    n = target.size
    features, trusted = _model_input(features, target)
    tree_seed = _seed(rng)
    model_errors, baseline_errors, weights = [], [], []
    for test in _folds(n, rng):
        train = _train_positions(n, test)
        if train.size == 0:
            continue
        tree = DecisionTreeRegressor(random_state=tree_seed)
        predicted = _fit_and_predict(tree, features, target, train, test, trusted)
        model_errors.append(np.mean(np.abs(predicted - target[test])))
        baseline_errors.append(np.mean(np.abs(np.median(target[train]) - target[test])))
        weights.append(test.size)
    model = float(np.average(model_errors, weights=weights))
    baseline = float(np.average(baseline_errors, weights=weights))
    if baseline == 0:
        value = 1.0 if model == 0 else 0.0
    else:
        value = max(0.0, 1.0 - model / baseline)
    return _record(x, y, value, True, "regression", REGRESSION_METRIC, baseline, model)


def weighted_f1(truth, predicted):
    """The F1 score of each class weighted by the class's share of ``truth`` (integer codes); a
    class never predicted or never present scores 0."""
    truth = np.asarray(truth)
    predicted = np.asarray(predicted)
    if truth.size == 0:
        return 0.0
    size = int(max(truth.max(), predicted.max())) + 1
    hits = np.bincount(truth[truth == predicted], minlength=size).astype("float64")
    true_count = np.bincount(truth, minlength=size).astype("float64")
    predicted_count = np.bincount(predicted, minlength=size).astype("float64")
    with np.errstate(divide="ignore", invalid="ignore"):
        precision = np.where(predicted_count > 0, hits / predicted_count, 0.0)
        recall = np.where(true_count > 0, hits / true_count, 0.0)
        f1 = np.where(precision + recall > 0, 2 * precision * recall / (precision + recall), 0.0)
    return float(np.sum(f1 * true_count) / truth.size)


def _classification(x, y, features, target, rng):
    from sklearn.tree import DecisionTreeClassifier

    n = target.size
    features, trusted = _model_input(features, target)
    tree_seed = _seed(rng)
    model_scores, baseline_scores, weights = [], [], []
    for test in _folds(n, rng):
        train = _train_positions(n, test)
        if train.size == 0:
            continue
        tree = DecisionTreeClassifier(random_state=tree_seed)
        predicted = _fit_and_predict(tree, features, target, train, test, trusted)
        model_scores.append(weighted_f1(target[test], predicted))
        most_common = np.bincount(target[train]).argmax()
        guesses = (np.full(test.size, most_common), rng.permutation(target[test]))
        baseline_scores.append(max(weighted_f1(target[test], guess) for guess in guesses))
        weights.append(test.size)
    model = float(np.average(model_scores, weights=weights))
    baseline = float(np.average(baseline_scores, weights=weights))
    if baseline >= 1:
        value = 0.0
    else:
        value = max(0.0, (model - baseline) / (1.0 - baseline))
    return _record(x, y, value, True, "classification", CLASSIFICATION_METRIC, baseline, model)
