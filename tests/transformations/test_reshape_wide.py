"""Reshape to wide form: the form with its picture, the warning for narrow frames, the two forms
of the pivot code, run through a frame keeper and checked against the code it exports."""

import warnings

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _path
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, Notification
from zorvex.transformations import MENU
from zorvex.transformations import reshape_wide as module
from zorvex.transformations.form_parts import SingleColumnSelector
from zorvex.transformations.reshape_long import ReshapeLong
from zorvex.transformations.reshape_wide import ReshapeWide

pytestmark = pytest.mark.usefixtures("sync")

PICTURE = _path.ZORVEX_LIBRARY_ROOT_PATH / "assets" / "img" / "long_to_wide.png"
SECOND_LINE = f"\n{DF_NEW}.columns.name = ''"


def too_few(n):
    return ("Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. Currently, the dataframe "
            f"has only {n} columns.")


@pytest.fixture
def long_frame():
    return pd.DataFrame({
        "city": ["a", "a", "b", "b"],
        "year": [2020, 2020, 2020, 2021],
        "measure": ["min", "max", "min", "min"],
        "amount": [1.0, 5.0, 2.0, None],
    })


def test_module_names():
    assert module.SingleColumnSelector is SingleColumnSelector and module.widgets is widgets
    assert module.ZORVEX_LIBRARY_ROOT_PATH == _path.ZORVEX_LIBRARY_ROOT_PATH
    assert ReshapeWide.__doc__ == "Reshape the dataframe from long to wide format."
    assert ("Pivot long to wide format", "zorvex.transformations.reshape_wide", "ReshapeWide") in MENU


def test_the_form(make_keeper, long_frame, form_of):
    step = ReshapeWide(frame_keeper=make_keeper(long_frame))
    image = step.explanation_image
    assert isinstance(image, widgets.Image) and image.format == "png" and image.value == PICTURE.read_bytes()
    assert "zorvex-hint-img" in image._dom_classes
    variable, value = step.variable_dropdown, step.value_dropdown
    assert isinstance(variable, SingleColumnSelector) and isinstance(value, SingleColumnSelector)
    assert variable.options == value.options == ["city", "year", "measure", "amount"]
    assert (variable.placeholder, variable.value, variable.set_soft_value, variable.focus_after_init, variable.width) \
        == ("Variable column", "measure", True, True, "md")
    assert (value.placeholder, value.value, value.set_soft_value, value.focus_after_init, value.width) \
        == ("Value column", "amount", True, False, "md")
    assert step._pivot_is_possible() is True
    form = form_of(step)
    assert form.title == "Pivot long to wide format"
    assert list(form) == [image, form[1], variable, value, step.rename_df_group]
    assert form[1].value == "Pivot the variable and value columns."


@pytest.mark.parametrize("columns", [["p", "q"], ["p"], []])
def test_too_few_columns(make_keeper, outlet, columns):
    step = ReshapeWide(frame_keeper=make_keeper(pd.DataFrame(columns=columns)))
    assert step._pivot_is_possible() is False
    assert not hasattr(step, "variable_dropdown") and not hasattr(step, "value_dropdown")
    step.render_in(outlet)
    assert outlet.title == "Pivot long to wide format"
    box = outlet.content
    assert isinstance(box, widgets.VBox)
    image, warning = box.children
    assert image is step.explanation_image
    assert isinstance(warning, Notification) and (warning.message, warning.type) == (too_few(len(columns)), "warning")


def test_the_picture_is_read_at_each_construction(make_keeper, monkeypatch, tmp_path):
    (tmp_path / "assets" / "img").mkdir(parents=True)
    monkeypatch.setattr(module, "ZORVEX_LIBRARY_ROOT_PATH", tmp_path)
    picture = tmp_path / "assets" / "img" / "long_to_wide.png"
    keeper = make_keeper(pd.DataFrame(columns=["p"]))
    for content in (b"\x89PNG one", b"\x89PNG two"):
        picture.write_bytes(content)
        assert ReshapeWide(frame_keeper=keeper).explanation_image.value == content
    picture.unlink()
    with pytest.raises(FileNotFoundError):
        ReshapeWide(frame_keeper=keeper)


def test_pivot_form(make_keeper, exported_result):
    frame = pd.DataFrame({"date": ["d1", "d1", "d2"], "ticker": ["x", "y", "x"], "close": [1.0, 2.0, 3.0]})
    keeper = make_keeper(frame)
    step = ReshapeWide(frame_keeper=keeper)
    assert step._remaining_columns() == ["date"]
    assert step.get_code() == (f"{DF_NEW} = {DF_OLD}.pivot(index='date', columns='ticker', values='close')"
                               ".reset_index()" + SECOND_LINE)
    assert step.get_description() == ("<b>Pivot dataframe</b> from long to wide format using the variable column "
                                      "'ticker' and the value column 'close'")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = frame.pivot(index="date", columns="ticker", values="close").reset_index()
    expected.columns.name = ""
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_set_index_form(make_keeper, long_frame, exported_result):
    keeper = make_keeper(long_frame)
    step = ReshapeWide(frame_keeper=keeper)
    assert step.get_code() == (f"{DF_NEW} = {DF_OLD}.set_index(['city', 'year', 'measure'])['amount']"
                               ".unstack(-1).reset_index()" + SECOND_LINE)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = long_frame.set_index(["city", "year", "measure"])["amount"].unstack(-1).reset_index()
    expected.columns.name = ""
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_other_choices_keep_the_frame_order(make_keeper):
    step = ReshapeWide(frame_keeper=make_keeper(pd.DataFrame(columns=["p", "q", "r", "s"])))
    step.variable_dropdown.value = "p"
    step.value_dropdown.value = "r"
    assert step._remaining_columns() == ["q", "s"]
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.set_index(['q', 's', 'p'])['r'].unstack(-1).reset_index()" + \
        SECOND_LINE
    step.value_dropdown.value = "p"
    with pytest.raises(ValueError):
        step.get_code()


def test_quoted_names(make_keeper, exported_result):
    frame = pd.DataFrame({"it's": ["a", "b"], 'var "v"': ["x", "x"], "<val>": [1, 2]})
    keeper = make_keeper(frame)
    step = ReshapeWide(frame_keeper=keeper)
    assert step.get_code() == (f"{DF_NEW} = {DF_OLD}.pivot(index=\"it's\", columns='var \"v\"', values='<val>')"
                               ".reset_index()" + SECOND_LINE)
    assert step.get_description() == ("<b>Pivot dataframe</b> from long to wide format using the variable column "
                                      "'var &quot;v&quot;' and the value column '&lt;val&gt;'")
    step.execute()
    assert list(keeper.get_current_df().columns) == ["it's", "x"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_a_frame_that_gains_columns_shows_a_working_form(make_keeper, outlet, form_of, exported_result):
    keeper = make_keeper(pd.DataFrame({"id": [1, 2], "a": [0.5, 1.5]}))
    step = ReshapeWide(frame_keeper=keeper)
    step.render_in(outlet)
    assert outlet.content.children[1].message == too_few(2)
    ReshapeLong(frame_keeper=keeper, column="id").execute()  # id, variable, value
    form = form_of(step)
    assert list(form)[2:4] == [step.variable_dropdown, step.value_dropdown]
    assert (step.variable_dropdown.value, step.value_dropdown.value) == ("variable", "value")
    step.execute()
    assert list(keeper.get_current_df().columns) == ["id", "a"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_choices_survive_a_render_and_follow_new_columns(make_keeper, form_of):
    keeper = make_keeper(pd.DataFrame(columns=["p", "q", "r", "s"]))
    step = ReshapeWide(frame_keeper=keeper)
    step.variable_dropdown.value = "p"
    variable = step.variable_dropdown
    form_of(step)
    assert step.variable_dropdown is variable and variable.value == "p"
    ReshapeLong(frame_keeper=keeper, column="p").execute()  # p, variable, value
    form_of(step)
    assert step.variable_dropdown.options == ["p", "variable", "value"]
    assert (step.variable_dropdown.value, step.value_dropdown.value) == ("p", "value")


def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, outlet):
    keeper = make_keeper(hostile_frame)
    step = ReshapeWide(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    if len(columns) < 3:
        step.render_in(outlet)
        assert outlet.content.children[1].message == too_few(len(columns))
        return
    # the first column as the variable: every key and variable pair occurs once in these frames
    step.variable_dropdown.value = columns[0]
    assert not step.get_df().duplicated(step._remaining_columns() + columns[:1]).any()
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def pivot_step(make_keeper, frame, variable, value):
    keeper = make_keeper(frame)
    step = ReshapeWide(frame_keeper=keeper)
    step.variable_dropdown.value, step.value_dropdown.value = variable, value
    return keeper, step


@pytest.mark.parametrize("frame, renamed", [
    # one key column: the pivot form; a value of the variable column is the key's name
    (pd.DataFrame({"date": [1, 1, 2], "ticker": ["date", "x", "date"], "close": [5, 6, 7]}), {"date": "date_2"}),
    # several key columns; date_2 is itself a value, so date's column takes date_3
    (pd.DataFrame({"date": [1, 1, 2], "city": ["p", "p", "q"], "ticker": ["date", "date_2", "date"],
                   "close": [5, 6, 7]}), {"date": "date_3"}),
    (pd.DataFrame({"city": ["a", "a"], "year": [1, 1], "measure": ["city", "year"], "amount": [1.0, 2.0]}),
     {"city": "city_2", "year": "year_2"}),
])
def test_a_value_named_like_a_key_column_takes_a_free_name(make_keeper, exported_result, frame, renamed):
    keeper, step = pivot_step(make_keeper, frame, frame.columns[-2], frame.columns[-1])
    assert ".rename(columns=" + repr(renamed) + ").reset_index()" in step.get_code()
    step.execute()
    result = keeper.get_current_df()
    assert result.columns.is_unique and set(renamed.values()) <= set(result.columns)
    assert_frame_equal(exported_result(keeper), result)


def test_a_wide_key_is_built_in_one_piece(make_keeper, exported_result):
    # 60 key columns: set_index and reset_index would add them one at a time (PerformanceWarning)
    frame = pd.DataFrame({f"k{i}": [i, i + 1, i, i + 1] for i in range(60)})
    frame["measure"] = ["min", "min", "max", "max"]
    frame["amount"] = [1.0, 2.0, 3.0, None]
    keeper, step = pivot_step(make_keeper, frame, "measure", "amount")
    code = step.get_code()
    assert ".set_axis(pd.MultiIndex.from_frame(" in code and "pd.concat([" in code
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = keeper.get_current_df()
    expected = frame.set_index(list(frame.columns[:-1]))["amount"].unstack(-1).reset_index()
    expected.columns.name = ""
    assert_frame_equal(result, expected)
    assert_frame_equal(exported_result(keeper), result)


def test_a_pivot_too_large_for_memory_is_refused_before_it_starts(make_keeper):
    frame = pd.DataFrame({"row": [0, 1] * 5001, "id": range(10002), "v": 1.0})
    keeper, step = pivot_step(make_keeper, frame, "id", "v")
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith("This pivot would make <b>10,002</b> new columns of 2 rows")
    assert keeper.transformations == []


@pytest.mark.parametrize("frame, variable, value, message", [
    (pd.DataFrame({"k": [1, 2], "v": ["a", "b"], "w": [1, 2]}), "v", "v",
     "The column <b>v</b> is chosen as the variable column and as the value column."),
    (pd.DataFrame({"k": [1, 1], "v": ["a", "a"], "w": [1, 2]}), "v", "w",
     "Some rows have the same values in all other columns and in the variable column <b>v</b>"),
])
def test_what_pandas_cannot_pivot_is_refused_in_the_forms_words(make_keeper, frame, variable, value, message):
    keeper, step = pivot_step(make_keeper, frame, variable, value)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith(message)
    assert keeper.transformations == []
