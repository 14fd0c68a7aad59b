"""Running calculations: cumulative sum, cumulative product and percentage change of a numeric
column, optionally within groups, on the numeric kind guard."""

import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal, assert_series_equal

from zorvex.helper import Transformation
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD, Notification
from zorvex.plugins import Multiselect, Singleselect, TransformationPlugin
from zorvex.transformation_plugins import running_calcs as module
from zorvex.transformation_plugins.running_calcs import (
    CumulativeProduct,
    CumulativeSum,
    NumericTransformation,
    PercentageChange,
)

pytestmark = pytest.mark.usefixtures("sync")

NO_NUMBERS_MESSAGE = "<b>Error:</b> Currently, the dataframe contains no numeric columns."

MEMBERS = {
    CumulativeSum: ("Cumulative sum", "Window function: calculate the cumulative sum, optionally within groups.",
                    "cumsum", "Calculate cumulative sum", "].cumsum()", "the cumulative sum"),
    CumulativeProduct: ("Cumulative product",
                        "Window function: calculate the cumulative product, optionally within groups.",
                        "cumprod", "Calculate cumulative product", "].cumprod()", "the cumulative product"),
    PercentageChange: ("Percentage change",
                       "Window function: calculate the percentage change of a column, optionally within groups.",
                       "pct_change", "Calculate percentage change",
                       "].transform('pct_change', fill_method=None)", "the percentage change"),
}
PLUGINS = list(MEMBERS)


def expected_values(cls, series):
    if cls is CumulativeSum:
        return series.cumsum()
    if cls is CumulativeProduct:
        return series.cumprod()
    return series.pct_change(fill_method=None)


@pytest.fixture
def frame():
    return pd.DataFrame({
        "region": ["n", "s", "n", "s", "n"],
        "price": [1.0, 2.0, np.nan, 4.0, 5.0],
        "qty": pd.array([1, 2, 3, None, 5], dtype="Int64"),
        "when": pd.date_range("2024-01-01", periods=5),
    })


def test_module_names():
    assert module.Singleselect is Singleselect and module.Multiselect is Multiselect
    assert module.Transformation is Transformation and module.widgets is widgets
    assert module.DF_OLD is DF_OLD


@pytest.mark.parametrize("cls", PLUGINS)
def test_plugin_classes(cls):
    name, description = MEMBERS[cls][:2]
    assert (cls.name, cls.description) == (name, description)
    assert cls.__bases__ == (NumericTransformation, TransformationPlugin)
    assert cls.__mro__[1:4] == (NumericTransformation, TransformationPlugin, Transformation)
    assert cls.get_description is TransformationPlugin.get_description


def test_the_three_plugins_are_listed_in_order_and_the_guard_is_not():
    listed = [cls for cls in TransformationPlugin.get_plugins() if cls.__module__ == module.__name__]
    assert listed == [PercentageChange, CumulativeProduct, CumulativeSum]
    assert NumericTransformation.__bases__ == (Transformation,)
    methods = [name for name in vars(NumericTransformation) if name == "__init__" or not name.startswith("__")]
    assert methods == [
        "init_numeric_transformation", "render_numeric_transformation", "__init__", "render",
        "has_numeric_columns", "user_changed_column_input"]


@pytest.mark.parametrize("cls", PLUGINS)
def test_without_numeric_columns_the_form_is_an_error(make_keeper, outlet, cls):
    frame = pd.DataFrame({"t": ["a", "b"], "d": pd.to_datetime(["2024-01-01", None]), "b": [True, False]})
    step = cls(frame_keeper=make_keeper(frame))
    assert step.numeric_columns == [] and step.has_numeric_columns() is False
    assert not hasattr(step, "value_column_input") and not hasattr(step, "groupby_columns_input")
    step.render_in(outlet)
    assert outlet.title is None and isinstance(outlet.content, Notification)
    assert (outlet.content.message, outlet.content.type) == (NO_NUMBERS_MESSAGE, "error")


@pytest.mark.parametrize("cls", PLUGINS)
def test_the_form(keeper, form_of, cls):
    title = MEMBERS[cls][3]
    step = cls(frame_keeper=keeper)
    assert step.numeric_columns == ["price", "qty"]
    column, groups = step.value_column_input, step.groupby_columns_input
    assert isinstance(column, Singleselect) and column.options == ["price", "qty"] and column.value is None
    assert (column.placeholder, column.focus_after_init, column.width) == ("Choose column", True, None)
    assert isinstance(groups, Multiselect) and groups.options == ["region", "price", "qty", "when"]
    assert (groups.value, groups.placeholder, groups.focus_after_init, groups.width) == (
        [], "Choose column(s) - optional", False, None)
    assert step.new_column_name_input.value == ""
    form = form_of(step)
    assert form.title == title
    label, chooser, group_label, group_chooser, rename = form
    assert (label.value, group_label.value) == (title + " of", "For each group in - optional")
    assert type(label) is widgets.HTML and type(group_label) is widgets.HTML
    assert (chooser, group_chooser, rename) == (column, groups, step.rename_column_group)


@pytest.mark.parametrize("cls", PLUGINS)
def test_the_new_column_name_follows_the_column(keeper, cls):
    suffix = MEMBERS[cls][2]
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "price"
    assert step.new_column_name_input.value == "price_" + suffix and step.column == "price_" + suffix
    step.new_column_name_input.value = "typed"
    step.value_column_input.value = "qty"
    assert step.new_column_name_input.value == "qty_" + suffix
    step.user_changed_column_input(None, suffix)
    assert step.new_column_name_input.value == "" and step.column == ""
    step.user_changed_column_input("x")
    assert step.new_column_name_input.value == "x_"


@pytest.mark.parametrize("cls", PLUGINS)
def test_the_new_column_name_is_free(make_keeper, exported_result, cls):
    """The name made up from the column never names an existing column; a name the user types does."""
    suffix = MEMBERS[cls][2]
    frame = pd.DataFrame({"price": [1.0, 2.0], "price_" + suffix: ["kept", "too"]})
    keeper = make_keeper(frame)
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "price"
    assert step.new_column_name_input.value == "price_" + suffix + "_2"
    step.execute()
    assert keeper.get_current_df()["price_" + suffix].tolist() == ["kept", "too"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "price"
    step.new_column_name_input.value = "price_" + suffix
    step.execute()
    assert_series_equal(keeper.get_current_df()["price_" + suffix], expected_values(cls, frame["price"]),
                        check_names=False)


@pytest.mark.parametrize("cls, values, said", [
    (CumulativeProduct, [np.inf, 0.0, 2.0], "invalid value"),
    (CumulativeProduct, [1e200, 1e200, 1.0], "overflow"),
    (CumulativeSum, [1e308, 1e308, 1.0], "overflow"),
    (CumulativeSum, [1.0, 2.0, 3.0], None),
])
def test_what_numpy_reports_is_told_not_printed(make_keeper, exported_result, cls, values, said):
    """An overflow or inf times 0 depends on the data: the step runs without printing numpy's warning
    into the notebook, and its insight says what numpy reported."""
    keeper = make_keeper(pd.DataFrame({"x": values}))
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "x"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    with np.errstate(all="ignore"):
        expected = expected_values(cls, pd.Series(values, name="x"))
    assert_series_equal(keeper.get_current_df()["x_" + MEMBERS[cls][2]], expected.rename("x_" + MEMBERS[cls][2]))
    insight = step.get_transformation_insight()
    if said is None:
        assert isinstance(insight, widgets.VBox) and insight.children == ()
    else:
        assert isinstance(insight, Notification) and insight.type == "warning"
        assert f"numpy reported: <b>{said} encountered</b>" in insight.value
        assert "Please check the values of <b>x</b>" in insight.value
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # run in the notebook, numpy says it there
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("groups, group_part", [
    ([], ""),
    (["region"], ".groupby(['region'])"),
    (["when", "region"], ".groupby(['when', 'region'])"),
])
@pytest.mark.parametrize("cls", PLUGINS)
def test_code_and_run(keeper, frame, exported_result, cls, groups, group_part):
    suffix, ending = MEMBERS[cls][2], MEMBERS[cls][4]
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "price"
    step.groupby_columns_input.value = groups
    assert step.get_code() == DF_OLD + "['price_" + suffix + "'] = " + DF_OLD + group_part + "['price'" + ending
    assert step.get_description() == "<b>" + cls.name + "</b>"
    step.execute()   # the step runs with FutureWarning and DeprecationWarning as errors below, too
    result = keeper.get_current_df()
    expected = frame.copy()
    source = frame.groupby(groups)["price"] if groups else frame["price"]
    expected["price_" + suffix] = expected_values(cls, source)
    assert_frame_equal(result, expected)
    assert_frame_equal(exported_result(keeper), result)
    assert step.result["description"] == "<b>" + cls.name + "</b>"


def test_percentage_change_does_not_fill_gaps(keeper, exported_result):
    # pandas 2.2 deprecates the default fill of pct_change: the code asks for no fill explicitly.
    step = PercentageChange(frame_keeper=keeper)
    step.value_column_input.value = "price"
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        step.execute()
    result = keeper.get_current_df()["price_pct_change"]
    assert result.tolist() == pytest.approx([np.nan, 1.0, np.nan, np.nan, 0.25], nan_ok=True)
    assert_series_equal(exported_result(keeper)["price_pct_change"], result)


@pytest.mark.parametrize("cls", PLUGINS)
def test_groups_of_a_categorical_column(make_keeper, exported_result, cls):
    frame = pd.DataFrame({"c": pd.Categorical(["u", None, "u", "v"], categories=["u", "v", "w"]),
                          "x": [1.0, 2.0, 3.0, 4.0]})
    keeper = make_keeper(frame)
    step = cls(frame_keeper=keeper)
    step.value_column_input.value = "x"
    step.groupby_columns_input.value = ["c"]
    assert step.get_code().endswith(".groupby(['c'], observed=True)['x'" + MEMBERS[cls][4])
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        step.execute()
    expected = frame.copy()
    expected["x_" + MEMBERS[cls][2]] = expected_values(cls, frame.groupby("c", observed=True)["x"])
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_group_labels_enter_as_literals(make_keeper, exported_result):
    label = "it's \"g\" \\\n"
    frame = pd.DataFrame({label: ["a", "a", "b"], "v": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = CumulativeSum(frame_keeper=keeper)
    step.value_column_input.value = "v"
    step.groupby_columns_input.value = [label]
    step.new_column_name_input.value = label + " sum"
    assert step.get_code() == (DF_OLD + "[" + repr(label + " sum") + "] = " + DF_OLD + ".groupby([" + repr(label)
                               + "])['v'].cumsum()")
    step.execute()
    assert keeper.get_current_df()[label + " sum"].tolist() == [1, 3, 3]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("cls", PLUGINS)
def test_a_column_is_needed(keeper, cls):
    step = cls(frame_keeper=keeper)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    first_line = "You haven't specified the column for which you want to calculate " + MEMBERS[cls][5] + "."
    assert str(error.value) == ("\n" + " " * 16 + first_line + "\n" + " " * 16 + "Please select a column.\n"
                                + " " * 12)
    assert keeper.transformations == []


def test_an_emptied_name_still_runs(keeper):
    step = CumulativeSum(frame_keeper=keeper)
    step.value_column_input.value = "qty"
    step.new_column_name_input.value = ""
    assert step.is_valid_transformation() is True
    assert step.get_code() == DF_OLD + "[''] = " + DF_OLD + "['qty'].cumsum()"


def test_the_guard_decides_once_at_construction(keeper, outlet):
    calls = []

    class Probe(NumericTransformation):
        def init_numeric_transformation(self):
            calls.append("init")

        def render_numeric_transformation(self):
            calls.append("render")

    step = Probe(frame_keeper=keeper)
    assert calls == ["init"] and step.numeric_columns == ["price", "qty"]
    step.render_in(outlet)
    assert calls == ["init", "render"]
    assert NumericTransformation(frame_keeper=keeper).render_numeric_transformation() is None


@pytest.mark.parametrize("cls", PLUGINS)
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, outlet, cls):
    keeper = make_keeper(hostile_frame)
    step = cls(frame_keeper=keeper)
    if not step.has_numeric_columns():
        step.render_in(outlet)
        assert outlet.content.message == NO_NUMBERS_MESSAGE
        return
    step.value_column_input.value = step.numeric_columns[0]
    step.groupby_columns_input.value = list(step.get_df().columns)[-1:]
    step.new_column_name_input.value = "running 'x' \"y\" \\\n"
    step.execute()
    assert keeper.transformations == [step]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
