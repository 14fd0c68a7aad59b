"""The median of dates, durations and periods in groups.

pandas 2.2 takes a missing date for the earliest one when a group holds it beside other dates: the
median of 2024-01-01 and a missing date comes out as 1850-11-11, in group-by, pivot tables and
resampling alike. The forms refuse that median where a group mixes missing and other values, and
compute it everywhere else (a group of missing dates only, no missing date at all)."""

import warnings

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import ZorvexError
from zorvex.transformations.group_aggregate import GroupbyWithMultiselect
from zorvex.transformations.group_aggregate_named import GroupAggregateNamed
from zorvex.transformations.resample_dates import ResampleDates

pytestmark = pytest.mark.usefixtures("sync")

WORDS = {"d": "dates", "z": "dates", "t": "durations", "p": "periods"}


def group_frame(missing_at):
    dates = ["2024-01-01", "2024-01-03", "2024-02-01", "2024-02-05"]
    if missing_at is not None:
        dates[missing_at] = None
    return pd.DataFrame({"k": ["a", "a", "b", "c"], "d": pd.to_datetime(dates),
                         "z": pd.to_datetime(dates).tz_localize("Europe/Berlin"),
                         "t": pd.to_datetime(dates) - pd.Timestamp("2023-12-31"),
                         "p": pd.PeriodIndex(dates, freq="D")})


def grouped(make_keeper, form, frame, column):
    keeper = make_keeper(frame)
    if form == "group by":
        step = GroupbyWithMultiselect(frame_keeper=keeper)
        step.test_select_groupby_columns(["k"])
        step.aggregation_section.test_select_aggregation_functions(["median"])
        step.aggregation_section.test_pick_columns_to_aggregate([column])
    else:
        step = GroupAggregateNamed(frame_keeper=keeper)
        step.test_select_groupby_columns(["k"])
        step.test_select_aggregation("median", column, "")
    return keeper, step


def slow_medians(groups):
    """The medians of each group through the path pandas gets right (a group of missing values only:
    numpy notes the empty slice)."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        return groups.agg(lambda values: values.median())


def test_pandas_still_computes_this_median_wrongly():
    """When pandas mends it, the refusal can go."""
    frame = group_frame(1)
    assert frame.groupby("k")["d"].median()["a"] == pd.Timestamp("1850-11-11 12:06:21.572612096")


@pytest.mark.parametrize("form", ["group by", "named group by"])
@pytest.mark.parametrize("column", ["d", "z", "t", "p"])
def test_a_group_with_a_missing_value_beside_others_is_refused(make_keeper, form, column):
    keeper, step = grouped(make_keeper, form, group_frame(1), column)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert (f"cannot be applied to the column <b>{column}</b>, which holds {WORDS[column]} with missing values, "
            "whose median in groups pandas 2.2 computes wrongly.<br>") in error.value.args[0]
    assert keeper.transformations == []


@pytest.mark.parametrize("form", ["group by", "named group by"])
@pytest.mark.parametrize("column", ["d", "z", "t", "p"])
@pytest.mark.parametrize("missing_at", [2, None])  # a group of a missing value alone; none missing
def test_other_medians_of_dates_are_computed_rightly(make_keeper, exported_result, form, column, missing_at):
    frame = group_frame(missing_at)
    keeper, step = grouped(make_keeper, form, frame, column)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = keeper.get_current_df()
    medians = slow_medians(frame.groupby("k")[column])
    assert result.iloc[:, -1].tolist() == medians.tolist()
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("missing_at, refused", [(1, True), (2, False), (None, False)])
def test_resampling_refuses_the_median_only_where_a_period_mixes_missing_values(make_keeper, exported_result,
                                                                               missing_at, refused):
    values = ["2024-01-01", "2024-01-02", "2024-01-03", "2024-01-04"]
    if missing_at is not None:
        values[missing_at] = None
    frame = pd.DataFrame({"when": pd.to_datetime(["2024-01-01 00:00", "2024-01-01 05:00", "2024-01-02 00:00",
                                                  "2024-01-03 00:00"]),
                          "v": pd.to_datetime(values)})
    keeper = make_keeper(frame)
    step = ResampleDates(frame_keeper=keeper)
    step.datetime_column.value = "when"
    step.calculation_dropdown.value = "median()"
    if refused:
        with pytest.raises(ZorvexError) as error:
            step.execute()
        assert "<b>v</b>, which holds dates with missing values, whose median in groups pandas 2.2" in error.value.message
        assert keeper.transformations == []
        return
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    medians = slow_medians(frame.set_index("when")["v"].resample("D"))
    assert keeper.get_current_df()["v"].tolist() == medians.tolist()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
