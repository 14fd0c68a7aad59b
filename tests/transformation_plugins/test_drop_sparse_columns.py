"""Drop sparse columns: the columns with only missing values, or with at least one."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.plugins import Singleselect, TransformationPlugin
from zorvex.transformation_plugins import drop_sparse_columns as module
from zorvex.transformation_plugins.drop_sparse_columns import DROP_NA_COLUMNS_OPTIONS, DropSparseColumns

pytestmark = pytest.mark.usefixtures("sync")


@pytest.fixture
def frame():
    return pd.DataFrame({"full": [1, 2], "gap": [1.0, None], "empty": [None, None], "text": ["a", None]})


def test_the_plugin(keeper, form_of):
    assert DROP_NA_COLUMNS_OPTIONS == (("only missing values", "all"), ("at least 1 missing value", "any"))
    assert module.Singleselect is Singleselect and module.widgets is widgets
    assert DropSparseColumns.__bases__ == (TransformationPlugin,)
    assert DropSparseColumns in TransformationPlugin.get_plugins()
    assert DropSparseColumns.name == "Drop sparse columns"
    assert DropSparseColumns.description == (
        "Drop columns that contain at least one missing value or only missing values")
    assert "dropping columns that contain only missing values or that contain at least 1 missing value" in (
        DropSparseColumns.__doc__)
    step = DropSparseColumns(frame_keeper=keeper)
    select = step.drop_na_option
    assert isinstance(select, Singleselect) and select.options is DROP_NA_COLUMNS_OPTIONS
    assert (select.placeholder, select.focus_after_init, select.set_soft_value, select.width) == (
        "Choose ...", True, True, None)
    assert select.value == "all"  # the soft value: a choice is always made
    form = form_of(step)
    assert form.title == "Drop sparse columns"
    text, chooser, rename = form
    assert type(text) is widgets.HTML and text.value == "Drop all columns that contain"
    assert (chooser, rename) == (select, step.rename_df_group)


@pytest.mark.parametrize("how, kept", [("all", ["full", "gap", "text"]), ("any", ["full"])])
def test_drop(keeper, frame, exported_result, how, kept):
    step = DropSparseColumns(frame_keeper=keeper)
    step.drop_na_option.value = how
    code = step.get_code()
    assert code == DF_NEW + " = " + DF_OLD + ".dropna(how='" + how + "', axis=1)"
    assert "\n" not in code
    assert step.get_description() == "<b>Drop sparse columns</b>"
    step.new_df_name_input.value = "dense"
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame[kept])
    assert_frame_equal(exported_result(keeper), frame[kept])
    assert keeper.get_current_df_name() == "dense"
    assert step.result["description"] == "<b>Drop sparse columns</b>"


@pytest.mark.parametrize("how", ["all", "any"])
def test_a_frame_without_gaps_keeps_every_column(make_keeper, how):
    frame = pd.DataFrame({"a": [1], "b": ["x"]})
    keeper = make_keeper(frame)
    step = DropSparseColumns(frame_keeper=keeper)
    step.drop_na_option.value = how
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame)


def test_every_column_with_a_gap(make_keeper):
    keeper = make_keeper(pd.DataFrame({"a": [1.0, np.nan], "b": [None, "x"]}))
    step = DropSparseColumns(frame_keeper=keeper)
    step.drop_na_option.value = "any"
    step.execute()
    assert list(keeper.get_current_df().columns) == [] and len(keeper.get_current_df()) == 2


@pytest.mark.parametrize("how", ["all", "any"])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, how):
    keeper = make_keeper(hostile_frame)
    step = DropSparseColumns(frame_keeper=keeper)
    step.drop_na_option.value = how
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
