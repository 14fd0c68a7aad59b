"""ReorderColumns: move the chosen columns to the start, the end, or before or after a column."""

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations.reorder_columns import (
    AFTER_SELECTED_COLUMN,
    BEFORE_SELECTED_COLUMN,
    CODE_TYPE_ABSTRACT,
    CODE_TYPE_DISCRETE,
    END_OF_DATAFRAME,
    START_OF_DATAFRAME,
    PositionSelector,
    ReorderColumns,
)
from zorvex.widgets import Multiselect, Singleselect

pytestmark = pytest.mark.usefixtures("sync")

COLUMNS = ["id", "name", "city", "age", "score"]


@pytest.fixture
def frame():
    return pd.DataFrame([[1, "n", "c", 30, 0.5], [2, "m", "d", 40, 0.7]], columns=COLUMNS)


def configure(step, position, anchor="city", chosen=("score", "name")):
    step.column_picker.value = list(chosen)
    step.position_selector.type_dropdown.value = position
    if position in (BEFORE_SELECTED_COLUMN, AFTER_SELECTED_COLUMN):
        step.position_selector.column_dropdown.value = anchor


def code(text):
    return text.replace("OLD", "{old}").replace("NEW", "{new}").format(old=DF_OLD, new=DF_NEW)


COMPREHENSION = "[x for x in OLD.columns if x not in ['score', 'name']]"
# The shared test namespace holds variables named old_columns and insert_index, which the code
# leaves alone: its helper variables take the next free names.
ABSTRACT_MIDDLE = ("old_columns_2 = " + COMPREHENSION + "\n"
                   "insert_index_2 = old_columns_2.index('city'){}\n"
                   "NEW = OLD[old_columns_2[:insert_index_2] + ['score', 'name'] + old_columns_2[insert_index_2:]]")


@pytest.mark.parametrize("position, explicit, abstract, order", [
    (START_OF_DATAFRAME, "NEW = OLD[['score', 'name'] + ['id', 'city', 'age']]",
     "NEW = OLD[['score', 'name'] + " + COMPREHENSION + "]", ["score", "name", "id", "city", "age"]),
    (END_OF_DATAFRAME, "NEW = OLD[['id', 'city', 'age'] + ['score', 'name']]",
     "NEW = OLD[" + COMPREHENSION + " + ['score', 'name']]", ["id", "city", "age", "score", "name"]),
    (BEFORE_SELECTED_COLUMN, "NEW = OLD[['id'] + ['score', 'name'] + ['city', 'age']]",
     ABSTRACT_MIDDLE.format(""), ["id", "score", "name", "city", "age"]),
    (AFTER_SELECTED_COLUMN, "NEW = OLD[['id', 'city'] + ['score', 'name'] + ['age']]",
     ABSTRACT_MIDDLE.format(" + 1"), ["id", "city", "score", "name", "age"]),
])
@pytest.mark.parametrize("style", [CODE_TYPE_DISCRETE, CODE_TYPE_ABSTRACT])
def test_the_worked_examples(keeper, frame, position, explicit, abstract, order, style, exported_result):
    step = ReorderColumns(frame_keeper=keeper)
    configure(step, position)
    assert step.get_discrete_code() == code(explicit)
    assert step.get_abstract_code() == code(abstract)
    step.code_type.value = style
    assert step.get_code() == code(explicit if style == CODE_TYPE_DISCRETE else abstract)
    step.new_df_name_input.value = "moved"
    step.execute()
    assert_frame_equal(keeper.get_current_df(), frame[order])
    assert_frame_equal(exported_result(keeper), frame[order])
    assert step.result["description"] == "<b>Rearranged the order of the columns</b>"


def test_the_form(keeper, form_of):
    step = ReorderColumns(frame_keeper=keeper, column="age")
    picker = step.column_picker
    assert isinstance(picker, Multiselect) and picker.value == ["age"]
    assert picker.options == COLUMNS and picker.placeholder == "Choose column(s)"
    assert (picker.focus_after_init, picker.width) == (True, "lg")
    assert isinstance(step.code_type, Singleselect)
    assert step.code_type.options == [CODE_TYPE_DISCRETE, CODE_TYPE_ABSTRACT]
    assert step.code_type.value == CODE_TYPE_DISCRETE
    selector = step.position_selector
    assert isinstance(selector, PositionSelector) and selector.df is step.get_df()
    form = form_of(step)
    assert form.title == "Change column order"
    texts = [w.value for w in form if type(w) is widgets.HTML]
    assert texts == ["Move the columns", "to the position", "Code type"]
    assert [w for w in form if type(w) is not widgets.HTML] == [
        picker, selector, step.spacer, step.code_type, step.rename_df_group]
    assert [type(w) is widgets.HTML for w in form] == [True, False, True, False, False, True, False, False]
    assert ReorderColumns(frame_keeper=keeper).column_picker.value == []  # no column: nothing chosen


@pytest.mark.parametrize("count, first", [(29, CODE_TYPE_DISCRETE), (30, CODE_TYPE_ABSTRACT)])
def test_wide_frames_get_the_abstract_style_first(make_keeper, count, first):
    step = ReorderColumns(frame_keeper=make_keeper(pd.DataFrame({"c%d" % i: [i] for i in range(count)})))
    assert step.code_type.options[0] == first and step.code_type.value == first


def test_the_position_selector(frame):
    selector = PositionSelector(frame)
    dropdown = selector.type_dropdown
    assert dropdown.options == [START_OF_DATAFRAME, END_OF_DATAFRAME, AFTER_SELECTED_COLUMN, BEFORE_SELECTED_COLUMN]
    assert (dropdown.value, dropdown.placeholder, dropdown.width, dropdown.focus_after_init) == (
        START_OF_DATAFRAME, "Choose position", "md", False)
    assert list(selector.children) == [dropdown, selector.column_box] and selector.column_box.children == ()
    anchor = selector.column_dropdown
    assert anchor.options == COLUMNS and anchor.value == "id" and anchor.focus_after_init
    seen = []
    for position in (BEFORE_SELECTED_COLUMN, AFTER_SELECTED_COLUMN, BEFORE_SELECTED_COLUMN):
        dropdown.value = position
        (shown,) = selector.column_box.children
        assert shown is selector.column_dropdown and shown.value == "id" and shown.focus_after_init
        assert all(shown is not earlier for earlier in seen)
        shown.value = "age"
        seen.append(shown)
    assert selector.get_column() == "age"
    dropdown.value = END_OF_DATAFRAME
    assert selector.column_box.children == ()
    selector.update_layout(1, x=2)  # ignores its arguments


@pytest.mark.parametrize("position, explicit", [
    (BEFORE_SELECTED_COLUMN, "NEW = OLD[[] + ['score'] + ['id', 'name', 'city', 'age']]"),
    (AFTER_SELECTED_COLUMN, "NEW = OLD[['id', 'name', 'city', 'age'] + ['score'] + []]"),
])
def test_around_the_first_and_last_columns(keeper, position, explicit):
    step = ReorderColumns(frame_keeper=keeper)
    configure(step, position, anchor="id" if position == BEFORE_SELECTED_COLUMN else "age", chosen=["score"])
    assert step.get_discrete_code() == code(explicit)


def test_nothing_chosen_keeps_the_order(keeper):
    step = ReorderColumns(frame_keeper=keeper)
    assert step.get_code() == code("NEW = OLD[[] + ['id', 'name', 'city', 'age', 'score']]")


@pytest.mark.parametrize("code_type", [CODE_TYPE_DISCRETE, CODE_TYPE_ABSTRACT])
def test_an_anchor_among_the_moved_columns_is_refused(keeper, frame, code_type):
    step = ReorderColumns(frame_keeper=keeper)
    configure(step, AFTER_SELECTED_COLUMN, anchor="name")
    step.code_type.value = code_type
    if code_type == CODE_TYPE_DISCRETE:
        with pytest.raises(ValueError, match="is not in list"):
            step.get_discrete_code()
    else:
        assert "old_columns_2.index('name') + 1" in step.get_code()
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.message == (
        "The column <b>name</b> is among the columns to move, so they cannot move next to it.<br>"
        "Please choose another column for the position, or leave it out of the columns to move")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_a_position_that_is_none_of_the_four_takes_the_after_path(keeper):
    step = ReorderColumns(frame_keeper=keeper)
    configure(step, AFTER_SELECTED_COLUMN)
    step.position_selector.type_dropdown = type("Unchosen", (), {"value": None})()
    assert step.get_discrete_code() == code("NEW = OLD[['id', 'city'] + ['score', 'name'] + ['age']]")
    assert step.get_abstract_code() == code(ABSTRACT_MIDDLE.format(" + 1"))


def test_the_chosen_order_is_kept(keeper):
    step = ReorderColumns(frame_keeper=keeper)
    step.column_picker.value = ["age", "id"]
    assert step.get_code() == code("NEW = OLD[['age', 'id'] + ['name', 'city', 'score']]")


@pytest.mark.parametrize("style", [CODE_TYPE_DISCRETE, CODE_TYPE_ABSTRACT])
@pytest.mark.parametrize("position", [START_OF_DATAFRAME, BEFORE_SELECTED_COLUMN, AFTER_SELECTED_COLUMN])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, style, position):
    keeper = make_keeper(hostile_frame)
    step = ReorderColumns(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    if len(columns) < 2:
        pytest.skip("one column has nowhere to go")
    moved, anchor, rest = columns[-1], columns[0], columns[1:-1]
    step.code_type.value = style
    step.column_picker.value = [moved]
    step.position_selector.type_dropdown.value = position
    step.position_selector.column_dropdown.value = anchor
    step.execute()
    expected = {
        START_OF_DATAFRAME: [moved, anchor] + rest,
        BEFORE_SELECTED_COLUMN: [moved, anchor] + rest,
        AFTER_SELECTED_COLUMN: [anchor, moved] + rest,
    }[position]
    assert list(keeper.get_current_df().columns) == expected
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
