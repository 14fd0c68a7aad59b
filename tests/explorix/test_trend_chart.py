"""The trend charts: frequency tables, preset frequency, bar estimate, univariate and bivariate charts."""

import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest
from pandas.tseries.frequencies import to_offset

from zorvex.explorix import trend_chart as tc
from zorvex.explorix.trend_chart import BivariateTrendChart, UnivariateTrendChart
from zorvex.helper import utils
from zorvex.helper.utils import Notification

YEAR = 31557600
MONTH = 2629800
WARNING = (
    "\n                The frequency is very high. Therefore, the calculation will take some time and the "
    "resulting graph might freeze your browser window.<br>\n                You can either adjust the "
    "frequency, filter the data or calculate the result anyway.\n                "
)
ANYWAY = "Calculate result anyway - let's see what my browser can handle"


def span(seconds, start="2020-01-01"):
    """A datetime column of two timestamps `seconds` apart."""
    first = pd.Timestamp(start)
    return pd.Series([first, first + pd.Timedelta(seconds=seconds)])


def enter(text_widget, value=None):
    if value is not None:
        text_widget.value = value
    text_widget._input._handle_message_from_js(text_widget._input, {"type": "on_press_enter"}, [])


def figure_of(chart):
    (figure,) = chart.figure_outlet.children
    assert isinstance(figure, go.FigureWidget)
    return figure


def notes(box):
    return [w for w in box.children if isinstance(w, Notification)]


# ---------------------------------------------------------------- tables and helpers


def test_frequency_tables():
    assert tc.FREQUENCY_OPTIONS == [
        ("Day(s)", "D"), ("Business day(s) (weekday)", "B"), ("Hour(s)", "H"), ("Minute(s)", "min"),
        ("Second(s)", "S"), ("Week(s)", "W"), ("Month(s) (start)", "MS"), ("Month(s) (end date)", "M"),
        ("Semi month(s) (start)", "SMS"), ("Semi month(s) (end date)", "SM"), ("Quarter(s) (start)", "QS"),
        ("Quarter(s) (end date)", "Q"), ("Year(s) (start)", "AS"), ("Year(s) (end date)", "A"),
        ("Millisecond(s)", "ms"), ("Microsecond(s)", "us"), ("Nanosecond(s)", "N"),
    ]
    seconds = [86400, 120959.99999999999, 3600, 60, 1, 604800, MONTH, MONTH, MONTH // 2, MONTH // 2,
               3 * MONTH, 3 * MONTH, YEAR, YEAR, 0.001, 1e-06, 1e-09]
    assert tc.FREQUENCY_SECONDS == [(label, s) for (label, _), s in zip(tc.FREQUENCY_OPTIONS, seconds)]
    kinds = [type(s) for _, s in tc.FREQUENCY_SECONDS]
    assert kinds == [int, float] + [int] * 12 + [float] * 3
    assert tc.FREQUENCY_SECONDS[1][1] == 86400 * 1.4 != 120960
    assert (tc.THRESHOLD_FOR_THIN_BARS, tc.THRESHOLD_FOR_TOO_MANY_BARS) == (500, 5000)
    assert [value for _, value in tc.NUMERIC_AGGREGATION_OPTIONS] == [
        "median", "mean", "min", "max", "sum", "size", "count", "nunique", "std", "var", "sem", "mad", "skew"]
    assert tc.NUMERIC_AGGREGATION_OPTIONS[11] == ("Mean absolute deviation - mad", "mad")
    assert tc.CATEGORIC_AGGREGATION_OPTIONS == [
        ("Number of unique values", "nunique"), ("Count (size)", "size"), ("Count (excl. missings)", "count")]


def test_the_chart_offers_the_units_of_the_resample_form_by_their_old_aliases():
    from zorvex.transformations.resample_dates import FREQUENCY_OPTIONS as resample_units

    assert [label for label, _ in tc.FREQUENCY_OPTIONS] == [label for label, _ in resample_units]
    for (label, old), (_, current) in zip(tc.FREQUENCY_OPTIONS, resample_units):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")  # pandas warns of the old aliases
            assert to_offset(old) == to_offset(current), label


@pytest.mark.parametrize("label", [label for label, _ in tc.FREQUENCY_OPTIONS])
def test_every_unit_of_the_chart_resamples_without_warnings(label):
    # Three microseconds: few enough nanoseconds to draw without holding the chart back.
    instants = pd.DataFrame({"when": pd.date_range("2020-01-01", periods=3, freq="us")})
    chart = UnivariateTrendChart(instants, "when")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        chart.frequency_type.value = dict(tc.FREQUENCY_OPTIONS)[label]
    (figure,) = chart.figure_outlet.children
    assert isinstance(figure, go.FigureWidget) and sum(figure.data[0].y) == 3, label


def test_module_names_in_order():
    names = [n for n in vars(tc) if not n.startswith("__")]
    assert names == [
        "widgets", "pd", "is_numeric_dtype", "go", "px", "notification", "VSpace", "execute_asynchronously",
        "Singleselect", "Multiselect", "Button", "Text", "AsyncEmbeddable", "get_loading_widget",
        "FREQUENCY_OPTIONS", "FREQUENCY_SECONDS", "THRESHOLD_FOR_THIN_BARS", "THRESHOLD_FOR_TOO_MANY_BARS",
        "default_frequency", "get_result_rows", "UnivariateTrendChart", "NUMERIC_AGGREGATION_OPTIONS",
        "CATEGORIC_AGGREGATION_OPTIONS", "BivariateTrendChart"]
    assert tc.BivariateTrendChart.__doc__ == (
        "\n    A Plot object where x is a datetime and y is not a datetime (e.g. numeric or categorical).\n"
        "    y is aggregated with the aggregation function specified by user and displayed over time at the\n"
        "    selected frequency (e.g. months, years, quarters of x).\n    ")
    assert tc.UnivariateTrendChart.__doc__ == "Creates a (univariate) histogram for a datetime column."
    assert [n for n in vars(BivariateTrendChart) if n.startswith(("_init", "_start", "_finish", "_update", "init"))] == [
        "_init_gui", "_start_calculation", "_finish_calculation", "_update_outlets", "init_embeddable"]


@pytest.mark.parametrize("series, kwargs, expected", [
    (span(21 * YEAR), {}, "AS"),
    (span(20 * YEAR), {}, "MS"),
    (span(91 * 86400), {}, "D"),
    (span(20 * 86400), {}, "H"),
    (span(48 * 3600), {}, "H"),
    (span(10 * 3600), {}, "min"),
    (span(0), {}, "min"),
    (span(3 * YEAR), {"min_n_data_points": 2}, "AS"),
    (pd.Series([], dtype="datetime64[ns]"), {}, "min"),
    (pd.Series([pd.NaT, pd.NaT]), {}, "min"),
])
def test_default_frequency(series, kwargs, expected):
    assert tc.default_frequency(series, **kwargs) == expected


YEAR_2020 = pd.Series(pd.to_datetime(["2020-01-01", "2020-12-31"]))


@pytest.mark.parametrize("series, amount, label, expected", [
    (YEAR_2020, 1, "Day(s)", 365),
    (YEAR_2020, 1, "Week(s)", 52),
    (YEAR_2020, 3, "Month(s) (start)", 3),
    (YEAR_2020, 1, "Business day(s) (weekday)", 260),
    (YEAR_2020, 1, "Millisecond(s)", 365 * 86400 * 1000),
    (span(9999 * 3600), 2, "Hour(s)", 4999),
    (span(10000 * 3600), 2, "Hour(s)", 5000),
    (span(1.9 * 86400), 1, "Day(s)", 1),
])
def test_get_result_rows(series, amount, label, expected):
    rows = tc.get_result_rows(series=series, frequency_amount=amount, frequency_label=label)
    assert rows == expected and type(rows) is int


@pytest.mark.parametrize("series, amount, label, error", [
    (YEAR_2020, 1, "Fortnight(s)", IndexError),
    (YEAR_2020, 0, "Day(s)", ZeroDivisionError),
    (pd.Series([], dtype="datetime64[ns]"), 1, "Day(s)", ValueError),
])
def test_get_result_rows_errors(series, amount, label, error):
    with pytest.raises(error):
        tc.get_result_rows(series, amount, label)


# ---------------------------------------------------------------- univariate chart


@pytest.fixture
def two_years():
    return pd.DataFrame({"when": pd.date_range("2020-01-01", "2021-12-31", freq="D")})


def test_univariate_chart_at_construction(two_years):
    chart = UnivariateTrendChart(two_years, "when", frame_keeper=None)
    assert list(chart.state) == ["render_id", "datetime_column", "default_frequency", "aborted_calculation",
                                 "figure_output", "notification_output", "rendering"]
    assert chart.state["render_id"] == 1 and chart.state["default_frequency"] == "MS"
    assert chart.frequency_amount.value == "1" and chart.frequency_type.label == "Month(s) (start)"
    heading, statistics, space, controls, notification_outlet, figure_outlet = chart.children
    assert heading.value == "<h3>Distribution of 'when'</h3>"
    assert [w.value for w in statistics.children] == [
        "<b>Minimum:</b> 2020-01-01 00:00:00", "<div style='width: 24px'></div>",
        "<b>Maximum:</b> 2021-12-31 00:00:00", "<div style='width: 24px'></div>",
        "<b>Difference:</b> 730 days 00:00:00"]
    count_label, amount, unit, column_label = controls.children
    assert (count_label.value, column_label.value) == ("Count per", "of <b>when</b>")
    assert "zorvex-element-next-to-selectize" in column_label._dom_classes
    assert "zorvex-overflow-visible" in controls._dom_classes
    assert amount is chart.frequency_amount and unit is chart.frequency_type
    assert notification_outlet is chart.notification_outlet and notification_outlet.children == ()
    figure = figure_of(chart)
    assert chart.state["figure_output"] == [figure]
    assert figure.layout.title.text == "Count per Month(s) (start) of when"
    assert list(figure.data[0].y) == [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31] * 1 + [
        31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31]
    assert len(chart.spacer_list) == 10 and all(w.value == "<br>" for w in chart.spacer_list)


def test_univariate_amount_and_unit(two_years):
    chart = UnivariateTrendChart(two_years, "when")
    enter(chart.frequency_amount, "3")
    figure = figure_of(chart)
    assert figure.layout.title.text == "Count per 3 Month(s) (start) of when" and len(figure.data[0].x) == 8
    assert chart.state["render_id"] == 2
    chart.frequency_type.value = "Q"  # an alias pandas 2 renamed (QE)
    assert figure_of(chart).layout.title.text == "Count per 3 Quarter(s) (end date) of when"
    assert list(figure_of(chart).data[0].y) == two_years.set_index("when").resample("3QE").size().tolist()


@pytest.mark.parametrize("typed", ["abc", "", "2.5", "0", "-2", " 0 "])
def test_an_amount_that_is_no_whole_number_of_at_least_one_counts_as_one(two_years, typed):
    chart = UnivariateTrendChart(two_years, "when")
    enter(chart.frequency_amount, typed)
    assert chart.frequency_amount.value == "1"
    figure = figure_of(chart)
    assert figure.layout.title.text == "Count per Month(s) (start) of when" and len(figure.data[0].x) == 24


def test_two_day_column_is_preset_to_hours():
    chart = UnivariateTrendChart(pd.DataFrame({"t": span(2 * 86400)}), "t")
    assert chart.frequency_type.label == "Hour(s)" and len(figure_of(chart).data[0].x) == 49


def test_too_many_bars_wait_for_confirmation(two_years):
    chart = UnivariateTrendChart(two_years, "when")
    chart.frequency_type.value = "S"
    assert chart.state["aborted_calculation"] is True and chart.notification_outlet.children == ()
    warning, button, *spacers = chart.figure_outlet.children
    assert warning.value == WARNING and len(WARNING) == 271 and "zorvex-notification-warning" in warning._dom_classes
    assert button.description == ANYWAY and spacers == chart.spacer_list
    chart.frequency_type.value = "W"  # a new calculation replaces the warning
    assert len(figure_of(chart).data[0].x) == 105


@pytest.mark.parametrize("hours, held_back", [(9999, False), (10000, True)])
def test_the_guard_threshold(hours, held_back, monkeypatch):
    chart = UnivariateTrendChart(pd.DataFrame({"t": span(hours * 3600)}), "t")
    calls = []
    monkeypatch.setattr(chart, "_finish_calculation", lambda render_id: calls.append(render_id))
    chart.frequency_amount.value = "2"
    chart.frequency_type.value = "H"
    assert chart.state["aborted_calculation"] is held_back and (calls == []) is held_back


def test_calculate_anyway_uses_the_settings_of_the_click():
    df = pd.DataFrame({"t": span(6000 * 3600)})
    chart = UnivariateTrendChart(df, "t")
    chart.frequency_type.value = "H"
    warning, button = chart.figure_outlet.children[:2]
    chart.frequency_amount.value = "abc"
    button.click()
    figure = figure_of(chart)
    assert chart.state["aborted_calculation"] is False and len(figure.data[0].x) == 6001
    assert figure.layout.title.text == "Count per Hour(s) of t" and chart.frequency_amount.value == "1"
    assert [n.value for n in notes(chart.notification_outlet)] == [
        "The bars are hardly visible because the frequency is too high. Please zoom in the chart or lower the frequency."]


@pytest.mark.parametrize("days, note", [(499, False), (500, True)])
def test_thin_bar_note(days, note):
    chart = UnivariateTrendChart(pd.DataFrame({"t": span(days * 86400)}), "t")
    assert chart.frequency_type.value == "D" and len(figure_of(chart).data[0].x) == days + 1
    assert len(notes(chart.notification_outlet)) == int(note) and chart.state["notification_output"] == list(
        chart.notification_outlet.children)
    if note:
        assert "zorvex-notification-info" in chart.notification_outlet.children[0]._dom_classes


def test_only_the_newest_calculation_reaches_the_outlets(two_years, monkeypatch):
    chart = UnivariateTrendChart(two_years, "when")
    real_bar = tc.px.bar
    titles = []

    class Px:
        def bar(self, *args, **kwargs):
            titles.append(kwargs["title"])
            if len(titles) == 1:  # a newer calculation starts while this one draws
                chart.frequency_type.value = "W"
            return real_bar(*args, **kwargs)

    monkeypatch.setattr(tc, "px", Px())
    chart.frequency_type.value = "D"
    assert titles == ["Count per Day(s) of when", "Count per Week(s) of when"]
    assert figure_of(chart).layout.title.text == "Count per Week(s) of when"


def test_queued_calculations_drop_stale_results(two_years):
    chart = UnivariateTrendChart(two_years, "when")
    utils.queue_asynchronous_calls(True)
    try:
        chart.frequency_type.value = "D"
        chart.frequency_type.value = "W"
        (first, _), (second, _) = utils.queued_calls()
        utils.queue_asynchronous_calls(True)
        second()
        first()
    finally:
        utils.queue_asynchronous_calls(False)
    # The start that ran last took the newest render id and shows the unit chosen at that time.
    assert chart.state["render_id"] == 3 and figure_of(chart).layout.title.text == "Count per Week(s) of when"


@pytest.mark.parametrize("column", ["count", 0, "<b>x</b> & 'y'"])
def test_awkward_datetime_column_names(column):
    df = pd.DataFrame({column: pd.date_range("2020-01-01", periods=40, freq="D"), "other": 1})
    chart = UnivariateTrendChart(df, column)
    figure = figure_of(chart)
    assert sum(figure.data[0].y) == 40
    heading = chart.children[0].value
    assert "<b>x</b>" not in heading and "&lt;b&gt;x&lt;/b&gt;" in heading or column != "<b>x</b> & 'y'"
    if column == "<b>x</b> & 'y'":
        assert chart.children[3].children[3].value == "of <b>&lt;b&gt;x&lt;/b&gt; &amp; &#x27;y&#x27;</b>"
        assert figure.layout.title.text == "Count per Day(s) of &lt;b&gt;x&lt;/b&gt; &amp; &#x27;y&#x27;"


def test_a_failing_calculation_shows_an_error_box(two_years, monkeypatch):
    chart = UnivariateTrendChart(two_years, "when")

    class Px:
        def bar(self, *args, **kwargs):
            raise RuntimeError("plot <broken>")

    monkeypatch.setattr(tc, "px", Px())
    chart.frequency_type.value = "D"
    (box,) = chart.figure_outlet.children
    assert "zorvex-notification-error" in box._dom_classes and "plot &lt;broken&gt;" in box.value
    assert chart.notification_outlet.children == ()


def test_the_first_calculation_failing_shows_an_error_box():
    chart = UnivariateTrendChart(pd.DataFrame({"t": pd.Series([pd.NaT, pd.NaT], dtype="datetime64[ns]")}), "t")
    (box,) = chart.figure_outlet.children
    assert "zorvex-notification-error" in box._dom_classes and "ValueError" in box.value


# ---------------------------------------------------------------- bivariate chart


@pytest.fixture
def sales():
    when = pd.date_range("2019-01-01", "2020-12-31", freq="D")
    return pd.DataFrame({
        "when": when,
        "sales": np.arange(len(when), dtype=float),
        "shop": np.array(["a", "b", "c"])[np.arange(len(when)) % 3],
        "kind": pd.Categorical(np.array(["x", "y"])[np.arange(len(when)) % 2]),
        "later": when + pd.Timedelta(days=1),
    })


def test_bivariate_chart_at_construction(sales):
    chart = BivariateTrendChart(sales, "when", "sales", frame_keeper=None)
    assert (chart.datetime_column, chart.target_column, chart.default_frequency) == ("when", "sales", "MS")
    assert chart.aggregations_options is tc.NUMERIC_AGGREGATION_OPTIONS and chart.aggregations.value == ["median"]
    assert list(chart.state) == ["render_id", "aborted_calculation", "figure_output", "notification_output", "rendering"]
    aggregation_line, frequency_line, notification_outlet, figure_outlet = chart.children
    assert list(aggregation_line.children) == [chart.aggregations, aggregation_line.children[1]]
    assert aggregation_line.children[1].value == "of <b>sales</b>"
    per, amount, unit, of_datetime = frequency_line.children
    assert (per.value, of_datetime.value) == ("per", "of <b>when</b>")
    assert amount is chart.frequency_amount and unit is chart.frequency_type
    assert chart.temp_df.columns.tolist() == ["when", "sales_median"] and len(chart.temp_df) == 24
    figure = figure_of(chart)
    assert len(figure.data) == 1 and figure.layout.title.text is None


@pytest.mark.parametrize("target", ["shop", "kind", "later"])
def test_non_numeric_targets_count_unique_values(sales, target):
    chart = BivariateTrendChart(sales, "when", target)
    assert chart.aggregations_options is tc.CATEGORIC_AGGREGATION_OPTIONS
    assert chart.aggregations.value == ["nunique"] and chart.temp_df.columns.tolist() == ["when", target + "_nunique"]


def test_several_aggregations_and_none(sales):
    chart = BivariateTrendChart(sales, "when", "sales")
    chart.aggregations.value = ["median", "mean", "mad"]
    assert chart.temp_df.columns.tolist() == ["when", "sales_median", "sales_mean", "sales_mad"]
    january = sales["sales"][:31]
    assert chart.temp_df["sales_mad"][0] == pytest.approx((january - january.mean()).abs().mean())
    assert [trace.name for trace in figure_of(chart).data] == ["sales_median", "sales_mean", "sales_mad"]
    chart.aggregations.value = []
    info, *spacers = chart.figure_outlet.children
    assert info.value == "Please choose at least 1 aggregation e.g. 'mean' for <b>sales</b>"
    assert "zorvex-notification-info" in info._dom_classes and spacers == chart.spacer_list
    assert chart.notification_outlet.children == ()


def test_a_period_with_a_missing_aggregation_is_dropped_from_every_line():
    df = pd.DataFrame({"t": pd.to_datetime(["2020-01-01", "2020-01-03"]), "v": [1.0, 3.0]})
    chart = BivariateTrendChart(df, "t", "v")
    chart.frequency_type.value = "D"
    chart.aggregations.value = ["mean", "count"]
    assert chart.temp_df["t"].tolist() == list(pd.to_datetime(["2020-01-01", "2020-01-03"]))
    assert chart.temp_df.columns.tolist() == ["t", "v_mean", "v_count"]


def test_bivariate_amount_guard_and_confirmation(sales):
    chart = BivariateTrendChart(sales, "when", "sales")
    enter(chart.frequency_amount, "-3")
    assert chart.frequency_amount.value == "1" and len(chart.temp_df) == 24
    chart.frequency_type.value = "S"
    warning, button, *spacers = chart.figure_outlet.children
    assert warning.value == WARNING and button.description == ANYWAY and len(spacers) == 10
    chart.aggregations.value = ["mean"]  # any change starts afresh
    assert chart.state["aborted_calculation"] is True
    chart.frequency_type.value = "D"
    assert len(chart.temp_df) == 731 and chart.temp_df.columns.tolist() == ["when", "sales_mean"]


def test_bivariate_awkward_names(sales):
    df = sales.rename(columns={"when": "count", "sales": 5})
    chart = BivariateTrendChart(df, "count", 5)
    assert chart.temp_df.columns.tolist() == ["count", "5_median"] and len(figure_of(chart).data) == 1
    df = sales.rename(columns={"when": 0})
    chart = BivariateTrendChart(df, 0, "sales")
    assert chart.temp_df.columns.tolist() == [0, "sales_median"] and len(figure_of(chart).data) == 1
    chart = BivariateTrendChart(sales, "when", "when")  # the datetime column as its own target
    assert chart.temp_df.columns.tolist() == ["when", "when_nunique"]


def test_bivariate_failure_shows_an_error_box(sales, monkeypatch):
    chart = BivariateTrendChart(sales, "when", "shop")
    chart.aggregations.value = ["nunique", "size"]
    monkeypatch.setattr(tc, "px", None)
    chart.frequency_type.value = "D"
    (box,) = chart.figure_outlet.children
    assert "zorvex-notification-error" in box._dom_classes and "AttributeError" in box.value


def test_the_exploration_module_uses_these_charts(ex, sales):
    assert ex.UnivariateTrendChart is UnivariateTrendChart and ex.BivariateTrendChart is BivariateTrendChart
    from zorvex.explorix.dist_explorer import DistExplorer

    assert ex.DistExplorer is DistExplorer
    view = ex.datetime_column_distribution(sales, "when")
    (chart,) = [w for w in view.children if isinstance(w, UnivariateTrendChart)]
    assert isinstance(chart, widgets.VBox) and chart.frequency_type.label == "Month(s) (start)"


@pytest.mark.parametrize("datetime_label, target_label", [
    (("d", "t"), ("a", "x")),  # a frame with column levels: plotly read a tuple as several columns
    (1.5, 2.5),
    (pd.Timestamp("2020-01-01"), "v"),
])
def test_labels_of_any_kind_draw_both_charts(datetime_label, target_label):
    when = pd.date_range("2019-01-01", "2020-12-31", freq="D")
    df = pd.DataFrame({datetime_label: when, target_label: np.arange(len(when), dtype=float)})
    univariate = figure_of(UnivariateTrendChart(df, datetime_label))
    assert sum(univariate.data[0].y) == len(when)
    bivariate = BivariateTrendChart(df, datetime_label, target_label)
    assert len(bivariate.temp_df) == 24 and len(figure_of(bivariate).data[0].x) == 24


def test_labels_shared_by_several_columns_chart_the_first():
    when = pd.date_range("2020-01-01", periods=60, freq="D")
    df = pd.DataFrame([[t, t + pd.Timedelta(days=400), float(i), -1.0] for i, t in enumerate(when)],
                      columns=["when", "when", "v", "v"])
    univariate = UnivariateTrendChart(df, "when")
    bars = figure_of(univariate).data[0]
    assert sum(bars.y) == 60 and pd.Timestamp(bars.x[0]) == when[0]
    bivariate = BivariateTrendChart(df, "when", "v")
    assert bivariate.temp_df["v_median"].tolist() == [float(i) for i in range(60)]
    assert bivariate.temp_df["when"].iloc[0] == when[0]
