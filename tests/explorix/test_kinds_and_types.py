"""Value-type predicates, chart constants, semantic column kinds and the column reordering."""

import numpy as np
import pandas as pd
import pytest

from zorvex.explorix import constants, value_types


@pytest.mark.parametrize("values, timedelta, binary, numeric, object_", [
    (np.array([1, 2, 3], dtype="int64"), False, False, True, False),
    (np.array([1.0, 2.0], dtype="float32"), False, True, True, False),
    (np.array([1, 2, 3], dtype="uint8"), False, False, False, False),
    ([True, False], False, True, False, False),
    ([True, True], False, False, False, False),
    ([1 + 1j, 2 + 0j, 3 + 0j], False, False, False, False),
    ([1.0, 2.0, np.nan, 2.0], False, True, True, False),
    (pd.Series([], dtype="float64"), False, False, True, False),
    ([np.nan, np.nan], False, False, True, False),
    (pd.to_timedelta([1, 2, 3], unit="s"), True, False, False, False),
    (pd.to_timedelta([1, 2, 1], unit="s"), True, True, False, False),
    (["a", "b", "c"], False, False, False, True),
    (pd.Categorical(["a", "b", "a"], categories=["a", "b", "c"]), False, True, False, True),
    (pd.date_range("2024", periods=3), False, False, False, False),
])
def test_value_type_predicates(values, timedelta, binary, numeric, object_):
    series = pd.Series(values)
    assert value_types.is_dtype_timedelta(series, target="t") is timedelta
    assert value_types.is_binary(series) is binary
    assert value_types.is_numeric(series=series) is numeric
    assert value_types.is_object(series) is object_


@pytest.mark.parametrize("values, binary", [
    ([1.0, 2.0] * 1000, True),
    ([1.0, 2.0] * 1000 + [3.0], False),       # a third value after the first thousand rows
    ([np.nan] * 1500 + [1.0, 2.0], True),     # the first thousand rows hold no value at all
    (list(range(5000)), False),
    (["a", None, "b"] * 600, True),
])
def test_long_columns_are_binary_by_all_their_values(values, binary):
    assert value_types.is_binary(pd.Series(values)) is binary


def test_predicates_take_one_series():
    with pytest.raises(TypeError):
        value_types.is_numeric()
    with pytest.raises(TypeError):
        value_types.is_numeric(pd.Series([1]), pd.Series([2]))


def test_chart_constants():
    for scale in (constants.CORRELATION_HEATMAP_COLORSCALE, constants.PATTERNS_HEATMAP_COLORSCALE):
        positions = [stop[0] for stop in scale]
        assert len(scale) == 20 and positions == sorted(positions) and len(set(positions)) == 20
        assert type(positions[0]) is int and type(positions[-1]) is int and positions[-1] == 1
        assert positions[1] == 0.0526315789473684 and positions[18] == 0.947368421052632
    assert constants.CORRELATION_HEATMAP_COLORSCALE[9][1] == "rgb(249, 242, 243)"
    assert constants.CORRELATION_HEATMAP_COLORSCALE[10][1] == "rgb(241, 244, 246)"
    assert constants.PATTERNS_HEATMAP_COLORSCALE[19][1] == "rgb(151, 20, 38)"
    assert constants.PLOTLY_BACKGROUND == {"paper_bgcolor": "rgba(0,0,0,0)", "plot_bgcolor": "rgba(0,0,0,0)"}
    assert (constants.MIN_N_BINS, constants.DEFAULT_N_BINS, constants.MAX_N_BINS) == (1, 10, 100)
    assert (constants.COLOR_GREEN, constants.COLOR_RED, constants.COLOR_BLUE_LIGHT) == ("#5fba7d", "#d65f5f", "#A1D8FF")
    assert (constants.CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT, constants.PANDAS_DATETIME) == (20, "datetime64[ns]")
    assert [n for n in vars(constants) if not n.startswith("_")] == constants.__all__


def texts_of(n, distinct=None):
    distinct = n if distinct is None else distinct
    return [f"t{i % distinct}" for i in range(n)]


@pytest.mark.parametrize("values, exclude, kind", [
    (pd.Series([], dtype="int64"), False, "empty"),
    ([np.nan] * 5, True, "only_nans"),
    ([None] * 5, False, "only_nans"),
    ([3, np.nan, 3], False, "constant"),
    (pd.to_datetime(["2024-01-01"] * 3), False, "constant"),
    (pd.date_range("2024", periods=3, tz="UTC"), True, "datetime"),
    ([True, False, True], True, "cat2"),
    ([True, True], False, "constant"),
    ([1, 2, 1], False, "numeric"),
    ([1, 2, 1], True, "cat2"),
    ([float(i % 15) for i in range(30)], True, "cat10"),
    (list(range(1, 501)), False, "numeric"),
    (list(range(1, 501)), True, "id"),
    (["a", "b", "a"], False, "cat2"),
    (["a", "b", "c"], False, "cat10"),
    (texts_of(20), False, "cat10"),
    (texts_of(21), False, "id"),
    (texts_of(22, 21), False, "cat300"),
    (texts_of(30) + [None], False, "cat300"),
    (pd.Categorical(["a", "b", "a"], categories=list("abcdef")), False, "cat2"),
])
def test_semantic_column_kinds(ex, values, exclude, kind):
    assert ex.semantic_column_class(pd.Series(values), exclude) == kind


def test_without_id_kind(ex, monkeypatch):
    monkeypatch.setattr(ex, "EXCLUDE_ID_TYPE", True)
    assert ex.semantic_column_class(pd.Series(texts_of(21))) == "cat300"
    assert ex.is_id_for_plot(pd.Series([1, 2]), 2) is False


def test_kind_predicates(ex):
    assert ex.is_cat2_for_plot(None, 2) is True and ex.is_cat10_for_plot("anything", 21) is False
    assert bool(ex.is_id_for_plot(pd.Series([1, None]), 2)) is True
    assert ex.is_datetime_for_plot(pd.Series(pd.date_range("2024", periods=2, tz="UTC"))) is True
    assert ex.is_datetime_for_plot(pd.Series(["2024-01-01"])) is False
    with pytest.raises(TypeError):
        ex.is_datetime_for_plot(pd.Series([1]), 1)


def test_change_df_column_order(ex):
    df = pd.DataFrame([[1, 2, 3]], columns=["a", "b", "c"])
    assert list(ex.change_df_column_order(df, ["c", "a"], unused=1).columns) == ["c", "a", "b"]
    with pytest.raises(ValueError):
        ex.change_df_column_order(df, ["zz"])
    flags = pd.DataFrame([[1, 2]], columns=[True, False])
    assert list(ex.change_df_column_order(flags, [False]).columns) == [False, True]
