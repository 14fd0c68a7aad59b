"""ResampleDates: a new frequency along a datetime column, filled (FILL) or aggregated (AGG)."""

import html
import warnings

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, Notification
from zorvex.transformations.resample_dates import CALCULATION_OPTIONS, FREQUENCY_OPTIONS, ResampleDates
from zorvex.widgets import Singleselect, Text

pytestmark = pytest.mark.usefixtures("sync")

FREQUENCIES = [
    ("Day(s)", "D"), ("Business day(s) (weekday)", "B"), ("Hour(s)", "h"), ("Minute(s)", "min"),
    ("Second(s)", "s"), ("Week(s)", "W"), ("Month(s) (start)", "MS"), ("Month(s) (end date)", "ME"),
    ("Semi month(s) (start)", "SMS"), ("Semi month(s) (end date)", "SME"), ("Quarter(s) (start)", "QS"),
    ("Quarter(s) (end date)", "QE"), ("Year(s) (start)", "YS"), ("Year(s) (end date)", "YE"),
    ("Millisecond(s)", "ms"), ("Microsecond(s)", "us"), ("Nanosecond(s)", "ns"),
]
CALCULATIONS = [
    ("Keep values and fill with missings (FILL)", "asfreq()"), ("Forward fill (FILL)", "ffill()"),
    ("Backward fill (FILL)", "bfill()"), ("Resample with nearest value (FILL)", "nearest()"),
    ("Interpolate linearly (FILL)", "interpolate()"), ("Count non-missing values (AGG)", "count()"),
    ("Count rows in group (size) (AGG)", "size().to_frame(name='count')"),
    ("Number of unique values (AGG)", "nunique()"), ("Sum (AGG)", "sum()"),
    ("OHLC - Open High Low Close (AGG)", "ohlc()"), ("Mean/Average (AGG)", "mean()"),
    ("Median (AGG)", "median()"), ("Min (AGG)", "min()"), ("Max (AGG)", "max()"),
    ("First value (AGG)", "first()"), ("Last value (AGG)", "last()"),
    ("Standard deviation - std (AGG)", "std()"), ("Variance (AGG)", "var()"),
    ("Standard error of the mean - sem (AGG)", "sem()"), ("Product of all values (AGG)", "prod()"),
]
EXPLANATION_LINES = [
    (20, "<p>"),
    (24, "Imagine you have a dataset with two columns - the day <b>and</b> the total revenue for the day. "
         "Unfortunately, you have no observations (rows) for some days.<br>"),
    (20, "</p>"), (20, "<br>"), (20, "<p>"), (24, "Now, there are <b>two different use cases</b>:"),
    (20, "</p>"), (20, "<br>"), (20, "1) Expand the timeseries and fill with values (FILL)"), (20, "<ul>"),
    (24, "<li>"),
    (28, "e.g. forward fill or interpolate missing values to make sure that you have a row for each day"),
    (24, "</li>"), (20, "</ul>"), (20, "2) Group by and calculate aggregated values (AGG)<br>"), (20, "<ul>"),
    (24, "<li>"), (28, "e.g. calculate the weekly mean value<br>"), (24, "</li>"), (20, "</ul>"),
]
EXPLANATION = "\n" + "\n".join(" " * n + text for n, text in EXPLANATION_LINES) + "\n" + " " * 20


@pytest.fixture
def frame():
    return pd.DataFrame({
        "value": [1.0, 3.0, 5.0, 9.0],
        "date": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-01-04", "2024-01-12"]),
    })


def test_the_tables():
    assert FREQUENCY_OPTIONS == FREQUENCIES
    assert CALCULATION_OPTIONS == CALCULATIONS
    for _, alias in FREQUENCIES:  # every alias is current on this pandas
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            pd.tseries.frequencies.to_offset("2" + alias)


def test_the_form(keeper, form_of):
    step = ResampleDates(frame_keeper=keeper)
    assert step._no_datetime_columns is False
    column = step.datetime_column
    assert isinstance(column, Singleselect) and column.options == ["date"] and column.value == "date"
    assert (column.placeholder, column.width, column.focus_after_init) == ("Datetime column", "md", True)
    amount = step.frequency_amount
    assert isinstance(amount, Text) and amount.value == "1" and amount._input.placeholder == "Amount of frequency"
    assert amount._input.focus_after_init is False and "zorvex-width-xxs" in amount._input._dom_classes
    assert (step.frequency_type.value, step.frequency_type.placeholder, step.frequency_type.width) == (
        "D", "Choose frequency", "md")
    assert (step.calculation_dropdown.value, step.calculation_dropdown.placeholder,
            step.calculation_dropdown.width) == ("asfreq()", "Choose calculation", "xxl")
    form = form_of(step)
    assert form.title == "Resample dates"
    explanation, space, *rest = form
    assert explanation.get_title(0) == "Explanation" and explanation.children[0].value == EXPLANATION
    assert "zorvex-vspace-md" in space._dom_classes
    assert [w.value if type(w) is widgets.HTML else w for w in rest] == [
        "Change frequency of", column, "to new frequency", rest[3], "and calculate", step.calculation_dropdown,
        step.rename_df_group]
    assert list(rest[3].children) == [amount, step.frequency_type]
    assert step.get_description() == "Resample dates"


def test_a_preset_column_takes_the_focus_to_the_amount(make_keeper, frame):
    frame["later"] = frame["date"] + pd.Timedelta(days=1)
    step = ResampleDates(frame_keeper=make_keeper(frame), column="later")
    assert step.datetime_column.value == "later" and step.datetime_column.focus_after_init is False
    assert step.frequency_amount._input.focus_after_init is True


def test_no_datetime_column_shows_the_error(make_keeper, outlet):
    step = ResampleDates(frame_keeper=make_keeper(pd.DataFrame({"n": [1]})))
    assert step._no_datetime_columns is True and not hasattr(step, "datetime_column")
    step.render_in(outlet)
    assert outlet.title == "Resample dates"
    assert isinstance(outlet.content, Notification) and outlet.content.type == "error"
    assert outlet.content.value == (
        "This component needs a 'datetime' column but there is no column with type 'datetime' in your "
        "dataframe.<br>Please change the datatype of your target column to 'datetime'")


MAKE_DATETIME = ("Please change the data type of the column that holds the dates to Datetime first "
                 "(Transform menu: Change data type)")


@pytest.mark.parametrize("column, shown", [("n", "n"), ("<n>", "&lt;n&gt;"), (0, "0")])
def test_a_preset_column_without_dates_is_refused_in_words(make_keeper, outlet, form_of, column, shown):
    """A column of another type picked in the grid is not replaced by a datetime column unseen: the
    form says that it holds no dates and which columns do, offers those with none chosen, and a run
    (Enter in the amount) is refused in the same words until one is chosen."""
    frame = pd.DataFrame({column: ["2024-01-01", "2024-01-03"], "v": [1.0, 3.0],
                          "d": pd.to_datetime(["2024-01-01", "2024-01-03"]),
                          "<e>": pd.to_datetime(["2024-01-01", "2024-01-02"]).tz_localize("UTC")})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper, column=column)
    message = (f"The column '{shown}' holds no dates (its data type is not datetime). The datetime columns "
               "are &#x27;d&#x27;, &#x27;&lt;e&gt;&#x27;.<br>Please choose one of them")
    selector = step.datetime_column
    assert selector.options == ["d", "<e>"] and selector.value is None
    # the keyboard goes to the column to choose, not to the amount
    assert selector.focus_after_init is True and step.frequency_amount._input.focus_after_init is False
    notice, explanation, *rest = form_of(step)
    assert isinstance(notice, Notification) and (notice.value, notice.type) == (message, "error")
    assert explanation.get_title(0) == "Explanation" and selector in rest
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message and keeper.transformations == []
    selector.value = "d"
    step.execute()
    assert keeper.get_current_df()["d"].tolist() == list(pd.to_datetime(["2024-01-01", "2024-01-02",
                                                                          "2024-01-03"]))

    keeper = make_keeper(frame[[column, "v"]])
    step = ResampleDates(frame_keeper=keeper, column=column)
    message = (f"The column '{shown}' holds no dates, and no column of the dataframe has the data type "
               f"datetime.<br>{MAKE_DATETIME}")
    step.render_in(outlet)
    assert outlet.title == "Resample dates"
    assert (outlet.content.value, outlet.content.type) == (message, "error")
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message and keeper.transformations == []


def test_no_datetime_column_refuses_a_run(make_keeper):
    keeper = make_keeper(pd.DataFrame({"n": [1]}))
    with pytest.raises(ZorvexError) as error:
        ResampleDates(frame_keeper=keeper).execute()
    assert str(error.value) == "The dataframe contains no columns with data type datetime.<br>" + MAKE_DATETIME
    assert keeper.transformations == []


@pytest.mark.parametrize("amount, label, calculation, rule, ending", [
    ("2", "Week(s)", "Mean/Average (AGG)", "2W", ".mean().reset_index()"),
    ("1", "Day(s)", "Count rows in group (size) (AGG)", "1D", ".size().to_frame(name='count').reset_index()"),
    ("", "Day(s)", "Forward fill (FILL)", "D", ".ffill().reset_index()"),
    (" 3 ", "Hour(s)", "Backward fill (FILL)", "3h", ".bfill().reset_index()"),
    ("1", "Month(s) (end date)", "Sum (AGG)", "1ME", ".sum().reset_index()"),
    ("1", "Year(s) (start)", "Last value (AGG)", "1YS", ".last().reset_index()"),
])
def test_runs(keeper, frame, amount, label, calculation, rule, ending, exported_result):
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_amount.value = amount
    step.frequency_type.value = dict(FREQUENCIES)[label]
    step.calculation_dropdown.value = dict(CALCULATIONS)[calculation]
    assert step.get_code() == DF_NEW + " = " + DF_OLD + ".set_index('date').resample('" + rule + "')" + ending
    step.new_df_name_input.value = "resampled"
    step.execute()
    expected = eval("frame.set_index('date').resample(rule)" + ending)
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)
    assert step.result["description"] == "Resample dates"


@pytest.mark.parametrize("amount", ["0", "-1", "1.5", "2W", "1')\nimport os\n('", "\u0663", "<b>",
                                    "99999999999999999999", "9**9**9"])
def test_the_amount_must_be_a_positive_whole_number(keeper, amount):
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_amount.value = amount
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert str(error.value) == ("The amount of frequency <b>" + html.escape(amount) + "</b> is not a positive "
                                "whole number.<br>Please enter a whole number such as 1, 2 or 10")
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.transformations == []


@pytest.mark.parametrize("amount, alias, refused", [
    ("1", "ns", True),           # 11 days in nanoseconds
    ("1", "us", True),
    ("1", "ms", True),           # about 950,400,000 rows
    ("100", "ms", False),        # about 9,504,000 rows
    ("1", "s", False),
])
def test_huge_grids_are_refused(keeper, amount, alias, refused):
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_amount.value = amount
    step.frequency_type.value = alias
    step.calculation_dropdown.value = "count()"
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert "more than the limit of 10,000,000 rows" in str(error.value)
        assert keeper.transformations == []
    else:
        assert step.is_valid_transformation() is True


@pytest.mark.parametrize("unit, alias, refused", [
    ("ns", "YS", False),   # 1700 to 2020 in years: 321 rows
    ("s", "YS", False),
    ("s", "D", False),     # about 117,000 days
    ("s", "min", True),    # about 168 million minutes
])
def test_the_row_guard_over_centuries(make_keeper, exported_result, unit, alias, refused):
    """Dates more than 292 years apart: their difference does not fit a Timedelta, the guard still
    counts the rows."""
    frame = pd.DataFrame({"date": pd.to_datetime(["1700-01-01", "2020-06-30"]).as_unit(unit), "v": [1.0, 2.0]})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_type.value = alias
    step.calculation_dropdown.value = "sum()"
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert "more than the limit of 10,000,000 rows" in str(error.value)
        assert keeper.transformations == []
        return
    step.execute()
    result = keeper.get_current_df()
    if alias == "YS":
        assert len(result) == 321 and result["v"].sum() == 3.0
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("unit, zone, amount, alias, refused", [
    ("ns", None, "1000000", "D", True),    # a period longer than any Timedelta (OutOfBoundsTimedelta)
    ("ns", None, "100000", "D", True),     # 274 years from 2024: past 2262 (OutOfBoundsDatetime)
    ("ns", "Europe/Berlin", "100000", "D", True),
    ("ns", None, "50000", "D", False),     # 137 years: within
    ("ns", None, "1000", "QS", True),      # 250 years
    ("ns", None, "2000", "ME", True),
    ("ns", None, "10000", "W", True),
    ("ns", None, "100", "YS", False),
    ("s", None, "1000000", "D", False),    # dates in seconds reach far further
    ("s", None, "1000", "YS", False),
])
def test_periods_beyond_the_dates_a_column_holds_are_refused(make_keeper, exported_result, unit, zone, amount,
                                                            alias, refused):
    """pandas failed with a raw OutOfBoundsTimedelta or OutOfBoundsDatetime."""
    dates = pd.to_datetime(["2024-01-01", "2024-03-05", "2025-01-01"]).as_unit(unit)
    frame = pd.DataFrame({"date": dates if zone is None else dates.tz_localize(zone), "v": [1.0, 2.0, 3.0]})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_amount.value = amount
    step.frequency_type.value = alias
    step.calculation_dropdown.value = "sum()"
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert str(error.value) == (
            f"Periods of the new frequency <b>{amount}{alias}</b> would reach beyond the dates that the column "
            "<b>date</b> can hold (dates in nanoseconds, from the year 1677 to 2262).<br>Please choose a shorter "
            "frequency or a smaller amount")
        assert keeper.transformations == []
        return
    step.execute()
    assert keeper.get_current_df()["v"].sum() == 6.0
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("dates, unit, zone, alias, calculation, refused", [
    # pandas measures the distance to the nearest date in nanoseconds: "Overflow in int64 addition"
    (["1700-01-01", "2020-06-30"], "ns", None, "D", "nearest()", True),
    (["1700-01-01", "1800-01-01", "2200-06-30"], "ns", "Europe/Berlin", "h", "nearest()", True),
    (["1700-01-01 12:00", "1800-01-01", "1900-01-01", "2000-01-01"], "ns", None, "D", "nearest()", True),
    # a grid that pandas' distances can measure, dates in seconds, another FILL calculation
    (["1700-01-01", "1993-01-01"], "ns", None, "YS", "nearest()", False),
    (["1700-01-01", "1800-01-01", "1900-01-01", "2000-01-01"], "ns", None, "D", "nearest()", False),
    (["1700-01-01", "2020-06-30"], "s", None, "D", "nearest()", False),
    (["1700-01-01", "2020-06-30"], "ns", None, "D", "ffill()", False),
])
def test_the_nearest_value_over_dates_too_far_apart_is_refused(make_keeper, exported_result, dates, unit, zone, alias,
                                                              calculation, refused):
    stamps = pd.to_datetime(dates, format="mixed").as_unit(unit)
    frame = pd.DataFrame({"date": stamps if zone is None else stamps.tz_localize(zone), "v": range(len(dates))})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_type.value = alias
    step.calculation_dropdown.value = calculation
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert str(error.value) == (
            "The dates of the column <b>date</b> lie too far apart for the nearest value: pandas measures the distance "
            "to the nearest date in nanoseconds, which reach about 292 years.<br>Please choose another FILL "
            "calculation (e.g. forward fill or backward fill)")
        assert keeper.transformations == []
        return
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("zone", [None, "UTC"])
def test_a_column_without_dates_is_refused(make_keeper, zone):
    dates = pd.to_datetime([None, None])
    frame = pd.DataFrame({"<d>": dates if zone is None else dates.tz_localize(zone), "v": [1, 2]})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == ("The column <b>&lt;d&gt;</b> holds no dates: every value is missing.<br>"
                                   "Please choose a column with dates, or fill in its dates first")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_duplicate_dates_under_a_fill_calculation(make_keeper, frame):
    frame.loc[1, "date"] = frame.loc[0, "date"]
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_type.value = "W"
    with pytest.raises(ValueError) as error:
        step.execute()
    message = step.get_exception_message(error.value)
    assert isinstance(message, Notification) and message.type == "error"
    indent = "\n" + " " * 16
    assert message.value == (
        "You tried to apply a FILL calculation but this is not possible because the column <b>date</b> contains "
        "duplicate values when grouped by the frequency <b>Week(s)</b>.<br><br>"
        + indent + "Please try one of the following solutions:<br>"
        + indent + "1) choose an AGG calculation<br>"
        + indent + "2) choose a higher frequency<br>"
        + indent + "3) clean the datetime column from the duplicate values<br>")
    for text in ("cannot reindex from a duplicate axis", "cannot reindex on an axis with duplicate labels",
                 "cannot reindex a non-unique index with a method or limit"):
        assert isinstance(step.get_exception_message(ValueError(text)), Notification)
    assert step.get_exception_message(ValueError("something else")) is None


def test_the_message_escapes_the_column_name(make_keeper):
    keeper = make_keeper(pd.DataFrame({"<i>d</i>": pd.to_datetime(["2024-01-01"])}))
    step = ResampleDates(frame_keeper=keeper)
    assert "<b>&lt;i&gt;d&lt;/i&gt;</b>" in step.get_exception_message(ValueError(
        "cannot reindex on an axis with duplicate labels")).value


def test_time_zone_aware_dates(make_keeper, exported_result):
    frame = pd.DataFrame({"t": pd.date_range("2024-03-30", periods=4, freq="12h", tz="Europe/Berlin"),
                          "v": [1, 2, 3, 4]})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    assert step.datetime_column.options == ["t"]
    step.calculation_dropdown.value = "sum()"
    step.execute()
    assert keeper.get_current_df()["v"].tolist() == [3, 7]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("text, refused", [
    (pd.Series(["a", "b", "c"]), True),
    (pd.Series(["a", "b", "c"], dtype="string"), True),
    (pd.Series(["a", "b", "c"], dtype="category"), True),
    (pd.Series([1, 2, 3]), False),
])
def test_interpolating_text_is_refused(make_keeper, exported_result, text, refused):
    """Pandas 2.2 warns that it will refuse to interpolate text (and fails on categories)."""
    frame = pd.DataFrame({"d": pd.to_datetime(["2024-01-01", "2024-01-03", "2024-01-04"]), "v": [1.0, 3.0, 4.0],
                          "<t>": text})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.calculation_dropdown.value = "interpolate()"
    if not refused:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            step.execute()
        assert keeper.get_current_df()["v"].tolist() == [1.0, 2.0, 3.0, 4.0]
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
        return
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == (
        "Interpolating fills the new rows between numbers, but the columns <b>&lt;t&gt;</b> hold other "
        "values.<br>Please choose another FILL calculation (e.g. forward fill), or drop those columns first")
    assert keeper.transformations == []


@pytest.mark.parametrize("column, calculation, label, holds", [
    (pd.Categorical(["u", "v", "u"]), "sum()", "Sum (AGG)", "categories without an order"),
    (pd.Categorical(["u", "v", "u"]), "min()", "Min (AGG)", "categories without an order"),
    (pd.to_datetime(["2024-01-01", None, "2024-02-01"]), "var()", "Variance (AGG)", "dates"),
    (pd.Series(["a", "b", "c"]), "mean()", "Mean/Average (AGG)", "text"),
    (pd.Series(["a", "b", "c"]), "max()", None, None),
    (pd.Categorical(["u", "v", "u"], ordered=True), "max()", None, None),
    (pd.to_datetime(["2024-01-01", None, "2024-02-01"]), "median()", None, None),
])
def test_a_calculation_pandas_refuses_for_a_column_is_refused(make_keeper, exported_result, column, calculation,
                                                               label, holds):
    frame = pd.DataFrame({"d": pd.to_datetime(["2024-01-01", "2024-01-03", "2024-01-04"]), "v": [1.0, 3.0, 4.0],
                          "<c>": column})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.calculation_dropdown.value = calculation
    if holds is None:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            step.execute()
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
        return
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == (
        f"The calculation <b>{label}</b> applies to every column, but it cannot be applied to the column "
        f"<b>&lt;c&gt;</b>, which holds {holds}.<br>Please choose another calculation (e.g. first or last), or "
        "drop that column first")
    assert keeper.transformations == []


@pytest.mark.parametrize("calculation", ["asfreq()", "first()", "count()", "size().to_frame(name='count')"])
def test_oracle_over_awkward_frames(hostile_frame, with_dates, make_keeper, exported_result, calculation):
    if len(hostile_frame) == 0 and calculation == "asfreq()":
        pytest.skip("pandas 2.2 gives an empty asfreq() result two index levels of one name")
    keeper = make_keeper(with_dates(hostile_frame, missing=False))
    step = ResampleDates(frame_keeper=keeper)
    step.frequency_amount.value = "1"
    step.frequency_type.value = "D"
    step.calculation_dropdown.value = calculation
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
