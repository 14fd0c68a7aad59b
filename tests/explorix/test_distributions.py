"""The distribution views: numeric statistics, value tables, datetime and unsupported columns."""

import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.config import set_option


def test_distribution_statistics(ex, headers):
    styler = ex.numeric_dist_stats_df(pd.DataFrame({"a": [1, 2, 3, 4]}), "a", ignored=1)
    table = styler.data
    assert list(table.columns) == ["", "Statistics"]
    assert list(table[""]) == ["Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"]
    np.testing.assert_allclose(table["Statistics"], [1, 1.75, 2.5, 3.25, 4, 2.5, 1.2909944], rtol=1e-7)
    html = styler.to_html()
    assert headers(html) == ["", "Statistics"] and "<b>Median</b>" in html and "level0_row0" not in html


def test_infinite_values_are_shown_without_numpy_warnings(ex):
    # A warning printed from the statistics would show in the notebook as error output.
    df = pd.DataFrame({"a": [1.0, np.inf, -np.inf, 2.0]})
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        first, second = ex.numeric_stats_dense(df, "a").children
    with np.errstate(all="ignore"):
        statistics = ex.numeric_dist_stats_df(df, "a").data["Statistics"]
    assert (statistics[0], statistics[4]) == (-np.inf, np.inf) and np.isnan(statistics[5])
    assert "inf" in first.outputs[0]["data"]["text/html"] and "Value counts" in second.outputs[0]["data"]["text/html"]


@pytest.mark.parametrize("values", [[-2, 0, 0, 5, None], pd.array([-2, 0, 0, 5, None], dtype="Int64")])
def test_sign_counts_leave_missing_values_out(ex, values):
    df = pd.DataFrame({"a": values})
    table = ex.numeric_pos_neg_stats_df(df, "a").data
    assert list(table.columns) == ["", "Value counts"]
    assert list(zip(table[""], table["Value counts"])) == [("Positive values", 1), ("Zero values", 2), ("Negative values", 1)]
    stats = ex.numeric_dist_stats_df(df, "a").data["Statistics"]
    assert (stats[0], stats[4], stats[5]) == (-2, 5, 0.75)


def test_negative_values_get_bars_from_a_zero_inside_the_cell(ex):
    import re

    html = ex.numeric_dist_stats_df(pd.DataFrame({"a": [-4.0, 1.0, 4.0]}), "a").to_html()
    # Min (-4) ends at the zero, Q3 (2.5) starts there: the zero sits inside the cell.
    zero = re.search(r"row0_col1 \{[^}]*#A1D8FF ([\d.]+)%, transparent", html).group(1)
    assert 0 < float(zero) < 100
    assert re.search(r"row3_col1 \{[^}]*transparent " + zero + "%, #A1D8FF " + zero + "%", html)


def test_statistics_outputs_and_the_explorer(ex, monkeypatch):
    explorers = []

    class Explorer(widgets.VBox):
        def __init__(self, df, column, **kwargs):
            super().__init__()
            explorers.append((column, kwargs))

    monkeypatch.setattr(ex, "DistExplorer", Explorer)
    df = pd.DataFrame({"a": [1.0, 2.0, 5.0]})
    stats = ex.numeric_stats_dense(df, "a")
    first, second = stats.children
    assert "Statistics" in first.outputs[0]["data"]["text/html"]
    assert "Value counts" in second.outputs[0]["data"]["text/html"]
    outlet = ex.column_numeric_distribution(df, "a", target="t", frame_keeper="keeper")
    (box,) = outlet.children
    explorer, statistics = box.children
    assert isinstance(box, widgets.HBox) and isinstance(explorer, Explorer) and len(statistics.children) == 2
    assert explorers == [("a", {"frame_keeper": "keeper"})]


def test_boolean_values_with_counts_and_shares(ex, cells, headers):
    df = pd.DataFrame({"Survived": [True, None, True, False, None, True]})
    (table,) = ex.column_boolean_distribution(df, "Survived").children
    assert headers(table.value) == ["&#39;Survived&#39; value", "Count", "%"]
    assert cells(table.value) == [["True", "3", "75.000000"], ["False", "1", "25.000000"]]


def test_value_counts_with_cumulative_shares(ex, cells, headers):
    df = pd.DataFrame({"c": list("xxxxxyyyzz") + [None, None]})
    (table,) = ex.column_object_distribution(df, "c").children
    assert headers(table.value) == ["All value counts of column", "Count", "%", "Cum. count", "Cum. %"]
    assert cells(table.value) == [["x", "5", "50.0", "5", "50.0"], ["y", "3", "30.0", "8", "80.0"],
                                  ["z", "2", "20.0", "10", "100.0"]]
    assert "#A1D8FF 100.0%" in table.value


def test_more_than_ten_values_show_the_top_ten_and_a_toggle(ex, cells, headers, monkeypatch):
    values = [f"v{i:02d}" for i in range(11) for _ in range(12 - i)]  # 11 values, 12 down to 2 rows
    df = pd.DataFrame({"c": values})
    previews = []
    monkeypatch.setattr(ex, "preview", lambda frame, **kw: previews.append((frame, kw)) or widgets.HTML("grid"))
    table, toggle_box = ex.column_object_distribution(df, "c", frame_keeper="keeper").children
    assert headers(table.value)[0] == "Top 10 values of column" and len(cells(table.value)) == 10
    top_ten = 100 * (len(values) - 2) / len(values)
    assert f"#A1D8FF {top_ten:.1f}%" in table.value
    button, outlet = toggle_box.children
    assert button.description == "show all value counts" and previews == []
    button.click()
    ((full, kwargs),) = previews
    assert kwargs == {"frame_keeper": "keeper"}
    assert list(full.columns) == ["Top 10 values of column", "Count", "%", "Cum. count", "Cum. %"]
    assert len(full) == 11 and full["%"].iloc[0] == 100 * 12 / len(values)


def test_exactly_ten_values_show_all_and_no_toggle(ex, headers):
    children = ex.column_object_distribution(pd.DataFrame({"c": list("abcdefghij")}), "c").children
    assert len(children) == 1 and headers(children[0].value)[0] == "All value counts of column"


def test_a_cumulative_share_past_100_by_rounding_keeps_its_bar_in_the_cell(ex):
    df = pd.DataFrame({"c": list("abcdef")})  # six shares of 100/6 sum to 100.00000000000001
    (table,) = ex.column_object_distribution(df, "c").children
    assert "#A1D8FF 100.0%" in table.value


def test_values_and_labels_are_escaped(ex, cells, headers):
    df = pd.DataFrame({"<i>c</i>": ["<b>x</b>", "<b>x</b>", "y", "z"]})
    (table,) = ex.column_object_distribution(df, "<i>c</i>").children
    assert cells(table.value)[0][0] == "&lt;b&gt;x&lt;/b&gt;"
    (table,) = ex.column_boolean_distribution(df.iloc[:3], "<i>c</i>").children
    assert headers(table.value)[0] == "&#39;&lt;i&gt;c&lt;/i&gt;&#39; value"


def test_unused_categories_are_no_values(ex, cells):
    df = pd.DataFrame({"c": pd.Categorical(["a", "b", "a"], categories=["a", "b", "c"])})
    (table,) = ex.column_object_distribution(df, "c").children
    assert [row[0] for row in cells(table.value)] == ["a", "b"]


def test_unsupported_type_names_column_and_type(ex):
    df = pd.DataFrame({"<z>": [1 + 1j, 2 + 0j, 3 - 2j]})
    (notice,) = ex.unsupported_dtype_distribution(df, "<z>", target="x").children
    assert notice.type == "error"
    visible, link = notice.value.split("<a href=", 1)
    assert visible.startswith("Column <b>&lt;z&gt;</b> is of data type <b>complex128</b>.")
    assert visible.count("complex128") == 2 and visible.count("&lt;z&gt;") == 1
    query = link.split(">", 1)[0]
    assert query.count("complex128") == 3 and "?subject=Support of complex128&body=" in query
    assert "send us an email" in notice.value


def test_datetime_view_draws_the_trend_chart_on_sampled_rows(ex, monkeypatch):
    charts = []

    class Chart(widgets.VBox):
        def __init__(self, df, column, **kwargs):
            super().__init__()
            charts.append((len(df), column, kwargs))

    monkeypatch.setattr(ex, "UnivariateTrendChart", Chart)
    set_option("plotly.row_limit", 50)
    df = pd.DataFrame({"d": pd.date_range("2024-01-01", periods=80, freq="h")})
    view = ex.datetime_column_distribution(df, "d", target="t", frame_keeper="k")
    assert charts == [(50, "d", {"target": "t", "frame_keeper": "k"})]
    assert "random sample" in view.children[0].value
    ex.datetime_column_distribution(df.head(20), "d")
    assert charts[-1] == (20, "d", {})
