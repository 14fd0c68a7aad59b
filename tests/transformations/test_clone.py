"""CloneDataframe and CloneColumn: a copy of the frame under a new name, a copy of one column."""

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations.clone_column import CloneColumn
from zorvex.transformations.clone_dataframe import CloneDataframe
from zorvex.widgets import Singleselect

pytestmark = pytest.mark.usefixtures("sync")


@pytest.fixture
def frame():
    return pd.DataFrame({"price": [1.0, None], "qty": [3, 4]})


# ------------------------------------------------------------------ clone data frame


def test_clone_dataframe_form_and_code(keeper, form_of):
    step = CloneDataframe(frame_keeper=keeper)
    assert CloneDataframe.__doc__ == "Create a copy of the current dataframe."
    form = form_of(step)
    assert form.title == "Clone Dataframe" and list(form) == [step.new_df_name_input]
    assert step.get_code() == DF_NEW + " = " + DF_OLD + ".copy()"
    assert step.get_description() == "Clone Dataframe"


@pytest.mark.parametrize("name", ["df", "df_copy"])
def test_clone_dataframe_runs(keeper, frame, name, exported_result):
    step = CloneDataframe(frame_keeper=keeper)
    step.new_df_name_input.value = name
    step.execute()
    assert keeper.transformations == [step]
    assert step.result["description"] == "Clone Dataframe"
    assert step.get_final_code() == name + " = df.copy()"
    assert keeper.get_current_df_name() == name
    assert_frame_equal(keeper.get_current_df(), frame)
    assert keeper.get_current_df() is not frame
    assert_frame_equal(exported_result(keeper), frame)


def test_clone_dataframe_refuses_an_invalid_name(keeper):
    step = CloneDataframe(frame_keeper=keeper)
    step.new_df_name_input.value = "my copy"
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.transformations == []


# ------------------------------------------------------------------ clone column


def test_clone_column_form(keeper, form_of):
    step = CloneColumn(frame_keeper=keeper, column="qty")  # a column keyword has no effect
    assert CloneColumn.__doc__ == "Copy a Dataframe column."
    dropdown = step.column_to_copy
    assert isinstance(dropdown, Singleselect)
    assert step.get_options() == ["price", "qty"] and dropdown.value == "price"
    assert (dropdown.placeholder, dropdown.width, dropdown.focus_after_init) == ("Choose column", "xl", True)
    assert step.new_column_name_input.value == ""
    form = form_of(step)
    assert form.title == "Clone Column"
    assert list(form) == [dropdown, step.new_column_name_input]
    assert step.get_description() == "Copy a dataframe column"


def test_clone_column_needs_a_name(keeper):
    step = CloneColumn(frame_keeper=keeper)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == "New column name cannot be blank"
    assert keeper.transformations == []
    step.new_column_name_input.value = " "
    assert step.is_valid_transformation() is True


def test_clone_column_needs_a_column(make_keeper):
    keeper = make_keeper(pd.DataFrame(index=[0, 1]))
    step = CloneColumn(frame_keeper=keeper)
    step.new_column_name_input.value = "copy"
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == "The dataframe has no columns, so there is no column to copy.<br>Please add a column first"
    assert keeper.transformations == []


def test_clone_column_options_come_from_the_current_frame(keeper):
    step = CloneColumn(frame_keeper=keeper)
    step.new_column_name_input.value = "extra"
    step.execute()
    assert CloneColumn(frame_keeper=keeper).get_options() == ["price", "qty", "extra"]


@pytest.mark.parametrize("source, new, columns, values", [
    ("qty", "qty_copy", ["price", "qty", "qty_copy"], [3, 4]),
    ("qty", "price", ["price", "qty"], [3, 4]),        # an existing column is written over
    ("qty", "qty", ["price", "qty"], [3, 4]),          # its own name leaves the frame as it was
    ("price", 'it\'s "q" \\\n', ["price", "qty", 'it\'s "q" \\\n'], [1.0, float("nan")]),
])
def test_clone_column_runs(keeper, source, new, columns, values, exported_result):
    step = CloneColumn(frame_keeper=keeper)
    step.column_to_copy.value = source
    step.new_column_name_input.value = new
    assert step.get_code() == DF_OLD + "[" + repr(new) + "] = " + DF_OLD + "[" + repr(source) + "]"
    step.execute()
    result = keeper.get_current_df()
    assert list(result.columns) == columns
    assert result[new].tolist() == pytest.approx(values, nan_ok=True)
    assert_frame_equal(exported_result(keeper), result)
    assert step.result["description"] == "Copy a dataframe column"


def test_clone_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    column = CloneColumn(frame_keeper=keeper)
    column.new_column_name_input.value = "copy 'of' \"first\"\n"
    column.execute()
    frame = CloneDataframe(frame_keeper=keeper)
    frame.new_df_name_input.value = "cloned"
    frame.execute()
    result = keeper.get_current_df()
    assert result.iloc[:, -1].equals(result.iloc[:, 0]) or len(result) == 0
    assert_frame_equal(exported_result(keeper), result)
