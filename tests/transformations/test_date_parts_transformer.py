"""DatePartsTransformer: new columns with parts of a datetime column."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD, Notification
from zorvex.transformations import date_parts_transformer as module
from zorvex.transformations.date_parts_transformer import DATETIME_ATTRIBUTES, DatePartsTransformer
from zorvex.widgets.selectize import Multiselect, Singleselect

pytestmark = pytest.mark.usefixtures("sync")

TABLE = [
    ("year", "year", "Year, e.g. 2012", "dt.year"),
    ("quarter", "quarter", "Quarter, e.g. 4", "dt.quarter"),
    ("month_number", "month number", "Month number, e.g. 1 (January)", "dt.month"),
    ("month_name", "month name", "Month name, e.g. January", "dt.month_name()"),
    ("week", "week", "Week number, e.g. 50", "dt.isocalendar().week"),
    ("dayofyear", "day of year number", "Day of year, e.g. 351", "dt.dayofyear"),
    ("dayofmonth", "day of month number", "Day of month, e.g. 30", "dt.day"),
    ("dayofweek", "day of week number", "Day of week, e.g. 0 (Monday)", "dt.dayofweek"),
    ("weekday_name", "weekday name", "Weekday name, e.g. Thursday", "dt.day_name()"),
    ("hour", "hour", "Hour, e.g. 21", "dt.hour"),
    ("minute", "minute", "Minute, e.g. 58", "dt.minute"),
    ("second", "second", "Second, e.g. 57", "dt.second"),
    ("microsecond", "microsecond", "Microsecond", "dt.microsecond"),
    ("nanosecond", "nanosecond", "Nanosecond", "dt.nanosecond"),
    ("is_leap_year", "is leap year", "is leap year, e.g. True", "dt.is_leap_year"),
    ("is_year_start", "is year start", "is year start, e.g. True", "dt.is_year_start"),
    ("is_year_end", "is year end", "is year end, e.g. True", "dt.is_year_end"),
    ("is_quarter_start", "is quarter start", "is quarter start, e.g. True", "dt.is_quarter_start"),
    ("is_quarter_end", "is quarter end", "is quarter end, e.g. True", "dt.is_quarter_end"),
    ("is_month_start", "is month start", "is month start, e.g. True", "dt.is_month_start"),
    ("is_month_end", "is month end", "is month end, e.g. True", "dt.is_month_end"),
    ("timestamp", "timestamp", "Timestamp, e.g. 1451606401", None),
]
NO_DATETIME = "<b>Error:</b> Currently, the dataframe contains no columns with data type datetime"


def line(new, source, accessor):
    return DF_OLD + "[" + repr(new) + "] = " + DF_OLD + "[" + repr(source) + "]." + accessor


def timestamp_line(new, source):
    return (DF_OLD + "[" + repr(new) + "] = (pd.to_datetime(" + DF_OLD + "[" + repr(source) + "], utc=True)"
            " - pd.Timestamp(0, tz='UTC')) // pd.Timedelta(seconds=1)")


@pytest.fixture
def frame():
    return pd.DataFrame({
        "n": [1, 2, 3],
        "created": pd.to_datetime(["2016-01-01 00:00:01", "2024-02-29 21:58:57.000001", None], format="ISO8601"),
        "zoned": pd.to_datetime(["2024-01-01", "2024-06-30", "2024-12-31"]).tz_localize("Europe/Berlin"),
    })


def test_the_table():
    assert list(DATETIME_ATTRIBUTES) == [row[0] for row in TABLE]
    for key, name, description, accessor in TABLE:
        entry = DATETIME_ATTRIBUTES[key]
        assert list(entry) == ["name", "suffix", "description", "code"]
        assert (entry["name"], entry["suffix"], entry["description"]) == (name, key, description)
        expected = timestamp_line("%s", "%s") if accessor is None else line("%s", "%s", accessor)
        assert entry["code"] == expected.replace("'%s'", "%s")
    for name in ("widgets", "is_datetime64_any_dtype", "Transformation", "list_to_string", "DF_OLD",
                 "notification", "ZorvexError", "Multiselect", "Singleselect"):
        assert hasattr(module, name)


def test_the_form_without_a_preset_column(keeper, form_of):
    step = DatePartsTransformer(frame_keeper=keeper)
    assert step.datetime_columns == ["created", "zoned"]  # time zones count
    assert step.column == "created"
    selector = step.column_selector
    assert isinstance(selector, Singleselect) and selector.options == ["created", "zoned"]
    assert (selector.value, selector.placeholder, selector.width, selector.focus_after_init) == (
        "created", "Choose column", "lg", True)
    attributes = step.selected_attributes
    assert isinstance(attributes, Multiselect) and attributes.value == []
    assert attributes.options == [{"label": d, "value": k} for k, _, d, _ in TABLE]
    assert (attributes.placeholder, attributes.width, attributes.focus_after_init) == ("Choose attribute(s)", "lg", False)
    assert [w.value if isinstance(w, widgets.HTML) else w for w in step.header.children] == [
        "From column", selector, "extract"]
    form = form_of(step)
    assert form.title == "Datetime attributes"
    (box,) = form
    assert list(box.children) == [step.header, attributes]
    assert DatePartsTransformer.__doc__.startswith("Create new column and get properties like year")


def test_a_preset_column_fixes_the_column(make_keeper, form_of):
    name = "<b>it's</b>"
    frame = pd.DataFrame({"n": [1], name: pd.to_datetime(["2024-01-01"]), "later": pd.to_datetime(["2025-01-01"])})
    step = DatePartsTransformer(frame_keeper=make_keeper(frame), column=name)
    assert not hasattr(step, "column_selector")
    assert step.column == name
    assert step.header.value == "From '&lt;b&gt;it&#x27;s&lt;/b&gt;' extract"
    assert step.selected_attributes.focus_after_init is True
    assert step.has_datetime_columns() is True
    (box,) = form_of(step)
    assert list(box.children) == [step.header, step.selected_attributes]


MAKE_DATETIME = ("Please change the data type of the column that holds the dates to Datetime first "
                 "(Transform menu: Change data type)")


@pytest.mark.parametrize("column", ["n", "missing", 0])
def test_a_preset_column_without_dates_is_refused_in_words(make_keeper, outlet, column):
    """A column of another type picked in the grid has no date parts: the form says so, and which
    columns hold dates; it runs (Enter in an input runs the step) only on one of them."""
    keeper = make_keeper(pd.DataFrame({"n": ["2024-01-01"]}))
    step = DatePartsTransformer(frame_keeper=keeper, column=column)
    assert step.column is None and step.has_datetime_columns() is False
    message = (f"The column '{column}' holds no dates, and no column of the dataframe has the data type "
               f"datetime.<br>{MAKE_DATETIME}")
    step.render_in(outlet)
    assert (outlet.content.value, outlet.content.type) == (message, "error")
    step.selected_attributes.value = ["year"]
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message and keeper.transformations == []

    frame = pd.DataFrame({"n": ["2024-01-01"], "d": pd.to_datetime(["2024-01-01"]),
                          "<e>": pd.to_datetime(["2024-01-02"]).tz_localize("UTC")})
    keeper = make_keeper(frame)
    step = DatePartsTransformer(frame_keeper=keeper, column=column)
    message = (f"The column '{column}' holds no dates (its data type is not datetime). The datetime columns "
               "are &#x27;d&#x27;, &#x27;&lt;e&gt;&#x27;.<br>Please choose one of them")
    notice, *rest = step.header.children
    assert (notice.value, notice.type) == (message, "error")
    assert [w.value if isinstance(w, widgets.HTML) else w for w in rest] == [
        "From column", step.column_selector, "extract"]
    # no column is chosen for the user
    assert step.column is None and step.column_selector.value is None
    assert step.column_selector.options == ["d", "<e>"]
    step.selected_attributes.value = ["year"]
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message and keeper.transformations == []
    step.column_selector.value = "<e>"
    step.execute()
    assert keeper.get_current_df()["<e>_year"].tolist() == [2024]


@pytest.mark.parametrize("column", [None, ""])
def test_no_datetime_column_refuses_a_run(make_keeper, column):
    keeper = make_keeper(pd.DataFrame({"n": [1]}))
    step = DatePartsTransformer(frame_keeper=keeper, column=column)
    step.selected_attributes.value = ["year"]
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == ("The dataframe contains no columns with data type datetime.<br>" + MAKE_DATETIME)
    assert keeper.transformations == []


@pytest.mark.parametrize("column", [None, ""])
def test_no_datetime_column_shows_the_error(make_keeper, outlet, column):
    step = DatePartsTransformer(frame_keeper=make_keeper(pd.DataFrame({"n": [1]})), column=column)
    assert step.has_datetime_columns() is False
    step.render_in(outlet)
    assert outlet.title == "Datetime attributes"
    assert isinstance(outlet.content, Notification)
    assert (outlet.content.value, outlet.content.type) == (NO_DATETIME, "error")


def test_an_empty_column_name_counts_as_not_given_for_the_header(keeper):
    step = DatePartsTransformer(frame_keeper=keeper, column="")
    assert step.column == "created" and isinstance(step.column_selector, Singleselect)


def test_codes_follow_the_order_of_choice(keeper):
    step = DatePartsTransformer(frame_keeper=keeper)
    step.selected_attributes.value = ["month_name", "year"]
    assert step.get_code() == (line("created_month_name", "created", "dt.month_name()") + "\n"
                               + line("created_year", "created", "dt.year"))
    assert step.get_description() == "<b>Extract datetime attribute(s)</b> month name, year from 'created'"
    step.column_selector.value = "zoned"  # a new choice changes the next code without a rendering
    assert step.column == "zoned"
    assert step.get_code().startswith(line("zoned_month_name", "zoned", "dt.month_name()"))
    step.selected_attributes.value = ["timestamp", "dayofmonth"]
    assert step.get_code() == (timestamp_line("zoned_timestamp", "zoned") + "\n"
                               + line("zoned_dayofmonth", "zoned", "dt.day"))


def test_nothing_chosen(keeper):
    step = DatePartsTransformer(frame_keeper=keeper)
    assert step.get_code() == ""
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == "You did not select an attribute that you want to extract.<br>Please choose at least one attribute"
    assert keeper.transformations == []


@pytest.mark.parametrize("column", ["created", "zoned"])
def test_all_attributes(keeper, frame, column, exported_result):
    step = DatePartsTransformer(frame_keeper=keeper, column=column)
    step.selected_attributes.value = list(DATETIME_ATTRIBUTES)
    assert step.get_code().count("\n") == 21
    step.execute()
    result = keeper.get_current_df()
    assert list(result.columns) == list(frame.columns) + [column + "_" + key for key in DATETIME_ATTRIBUTES]
    assert_frame_equal(exported_result(keeper), result)
    dates = frame[column]
    assert result[column + "_week"].equals(dates.dt.isocalendar().week.rename(column + "_week"))
    assert result[column + "_dayofmonth"].equals(dates.dt.day.rename(column + "_dayofmonth"))
    assert keeper.get_current_df_name() == "df"


def test_the_timestamp_is_whole_seconds_since_the_epoch(make_keeper):
    # any time unit and time zone; missing dates stay missing
    frame = pd.DataFrame({
        "ns": pd.to_datetime(["2016-01-01 00:00:01", "1969-12-31 23:59:59.5", None], format="ISO8601"),
        "s": pd.Series(pd.to_datetime(["2016-01-01 00:00:01", "1970-01-01 00:00:00", "2016-01-01 00:00:00"])).astype("datetime64[s]"),
        "tz": pd.to_datetime(["2016-01-01 01:00:01", "1970-01-01 01:00:00", None]).tz_localize("Europe/Berlin"),
    })
    keeper = make_keeper(frame)
    for column in frame.columns:
        step = DatePartsTransformer(frame_keeper=keeper, column=column)
        step.selected_attributes.value = ["timestamp"]
        step.execute()
    result = keeper.get_current_df()
    assert result["ns_timestamp"].tolist()[:2] == [1451606401, -1] and np.isnan(result["ns_timestamp"][2])
    assert result["s_timestamp"].tolist() == [1451606401, 0, 1451606400]
    assert result["tz_timestamp"].tolist()[:2] == [1451606401, 0] and np.isnan(result["tz_timestamp"][2])


def test_an_existing_column_keeps_its_values(make_keeper, exported_result):
    """A part whose name a column holds already goes to the first free name after it."""
    frame = pd.DataFrame({"d": pd.to_datetime(["2020-05-01"]), "d_year": ["old"], "d_year_2": ["older"]})
    keeper = make_keeper(frame)
    step = DatePartsTransformer(frame_keeper=keeper, column="d")
    step.selected_attributes.value = ["year", "month_number"]
    step.execute()
    result = keeper.get_current_df()
    assert list(result.columns) == ["d", "d_year", "d_year_2", "d_year_3", "d_month_number"]
    assert result["d_year"].tolist() == ["old"] and result["d_year_3"].tolist() == [2020]
    assert_frame_equal(exported_result(keeper), result)


def test_oracle_over_awkward_frames(hostile_frame, with_dates, make_keeper, exported_result):
    keeper = make_keeper(with_dates(hostile_frame))
    step = DatePartsTransformer(frame_keeper=keeper)
    step.selected_attributes.value = list(DATETIME_ATTRIBUTES)
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert step.result["description"].endswith(" from 'when &#x27;d&#x27;\n&quot;x&quot;'")
