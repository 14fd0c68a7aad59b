"""Group by with several aggregations per row: the options, the calculation rows, the four forms of
the `agg` arguments, the form with its two result styles, run through a frame keeper and checked
against the code it exports."""

import builtins
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import ZorvexError, utils
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import group_aggregate as module
from zorvex.transformations.column_picker import ColumnPicker
from zorvex.transformations.form_parts import SelectorGroupMixin, SelectorMixin
from zorvex.transformations.group_aggregate import (
    AGGREGATION_OPTIONS,
    AggregationSection,
    CalculationSelector,
    GroupbyWithMultiselect,
    SimpleCalculation,
    SimpleCodeExporter,
)
from zorvex.widgets import CloseButton, Multiselect, Singleselect

pytestmark = pytest.mark.usefixtures("sync")

MAD = "lambda values: (values - values.mean()).abs().mean()"
NUMERIC_MESSAGE = (
    "You tried to apply a numeric aggregation (e.g. mean or sum) to a non-numeric column (e.g. a String "
    "column).<br><br>Please review your aggregations and the value types of your columns and make sure "
    "that they are compatible"
)
NO_AGGREGATION_MESSAGE = "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation"
NO_FUNCTION_MESSAGE = (
    "You didn't specify an <b>aggregation function</b> (e.g. sum or mean)\n"
    "                for your column(s)."
)
NO_GROUPBY_MESSAGE = "You did not select any columns to group by.<br>Please select some groupby column(s)"


@pytest.fixture
def frame():
    return pd.DataFrame({
        "region": ["n", "n", "s", None, "s"],
        "year": [2019, 2019, 2020, 2020, 2020],
        "Age": [20.0, 30.0, None, 50.0, 60.0],
        "Fare": [1.0, 2.0, 3.0, 4.0, 5.0],
        "Tax": [0.5, 0.25, 0.0, 1.0, 2.0],
        "1 my col": ["a", "b", "c", "d", "e"],
    })


@pytest.fixture
def step(keeper):
    return GroupbyWithMultiselect(frame_keeper=keeper)


def fill(step, rows):
    """Fill the section's rows: ``rows`` is a list of (functions, columns), one per row."""
    section = step.aggregation_section
    for position, (functions, columns) in enumerate(rows):
        if position:
            section.add_selector()
        section.test_select_aggregation_functions(functions)
        section.test_pick_columns_to_aggregate(columns)


# ---------------------------------------------------------------- options and module


def test_aggregation_options():
    assert AGGREGATION_OPTIONS == [
        ("Count (size)", "size"),
        ("Count (excl. missings)", "count"),
        ("Sum", "sum"),
        ("Mean/Average", "mean"),
        ("Median", "median"),
        ("Min", "min"),
        ("Max", "max"),
        ("First value", "first"),
        ("Last value", "last"),
        ("Number of unique values", "nunique"),
        ("Standard deviation - std", "std"),
        ("Variance", "var"),
        ("Standard error of the mean - sem", "sem"),
        ("Mean absolute deviation - mad", "mad"),
        ("Skew", "skew"),
        ("All (boolean operator)", "all"),
        ("Any (boolean operator)", "any"),
        ("Index of max value", "idxmax"),
        ("Index of min value", "idxmin"),
        ("Product of all values", "prod"),
    ]
    # The group number is no aggregation: offered, it would give a wrong table as a success.
    assert "ngroup" not in [name for _, name in AGGREGATION_OPTIONS]


def test_module_names_and_classes():
    assert (module.DF_OLD, module.DF_NEW) == (DF_OLD, DF_NEW)
    assert module.ColumnPicker is ColumnPicker
    assert (module.HTML, module.HBox, module.VBox) == (widgets.HTML, widgets.HBox, widgets.VBox)
    assert module.Multiselect is Multiselect and module.Singleselect is Singleselect
    assert CalculationSelector.__bases__ == (SelectorMixin, widgets.HBox)
    assert AggregationSection.__bases__ == (SelectorGroupMixin, widgets.VBox)
    assert SimpleCalculation.__bases__ == SimpleCodeExporter.__bases__ == (object,)
    assert ("Aggregate/Group by", "zorvex.transformations.group_aggregate", "GroupbyWithMultiselect") in MENU


# ---------------------------------------------------------------- the form


def test_the_form(step, keeper, form_of):
    groupby = step.groupby_columns
    assert isinstance(groupby, Multiselect)
    assert groupby.options == ["region", "year", "Age", "Fare", "Tax", "1 my col"] and groupby.value == []
    assert (groupby.placeholder, groupby.focus_after_init, groupby.width) == ("Choose column(s)", True, "lg")
    style = step.merge_result
    assert style.options == [("New Table", False), ("New Columns", True)]
    assert (style.placeholder, style.set_soft_value, style.width) == ("Choose style", True, "lg")
    assert style.value is False and style.label == "New Table"

    section = step.aggregation_section
    assert isinstance(section, AggregationSection) and section.transformation is step
    label, rows_box, add = section.children
    assert isinstance(label, widgets.HTML) and label.value == "and calculate"
    assert rows_box is section.selector_group and add is section.add_selector_button
    assert add.description == "add calculation"

    (first,) = section.get_selectors()
    assert isinstance(first, CalculationSelector) and first.selector_group is section
    assert first.transformation is step
    assert isinstance(first.delete_selector_button, widgets.HTML) and first.delete_selector_button.value == ""
    functions, of, picker, delete = first.children
    assert functions is first.aggregation_dropdown and picker is first.column_picker
    assert of.value == " of " and delete is first.delete_selector_button
    assert isinstance(functions, Multiselect) and functions.options == AGGREGATION_OPTIONS
    assert (functions.placeholder, functions.width, functions.focus_after_init) == ("Value(s)", "xs", False)
    assert isinstance(picker, ColumnPicker) and picker.value == [] and picker.transformation is step

    add._handle_custom_msg({"event": "click"}, [])
    second = section.get_selectors()[-1]
    assert isinstance(second.delete_selector_button, CloseButton)
    assert second.aggregation_dropdown.focus_after_init is True

    form = form_of(step)
    assert form.title == "Aggregate/Group by"
    (box,) = form
    heading, *middle, store, chosen_style, rename = box.children
    assert (heading.value, store.value) == ("Group by", "and store result as")
    assert middle == [groupby, section] and chosen_style is style and rename is step.rename_df_group

    # Rendering again shows the same choices.
    step.test_select_groupby_columns(["year"])
    step.test_select_merge_result(True)
    (again,) = form_of(step)
    assert again.children[1].value == ["year"] and again.children[2] is section
    assert again.children[4].value is True and len(section.get_selectors()) == 2


def test_a_row_is_made_through_its_group(step):
    with pytest.raises(NotImplementedError):
        CalculationSelector(step)  # a delete button needs a group
    row = CalculationSelector(transformation=step, show_delete_button=False)
    assert row.selector_group is None and row.aggregation_dropdown.focus_after_init is False
    made = step.aggregation_section.create_selector(show_delete_button=True, ignored="x")
    assert made.selector_group is step.aggregation_section and isinstance(made.delete_selector_button, CloseButton)


# ---------------------------------------------------------------- one calculation row


@pytest.mark.parametrize("functions, columns, valid, simple, text", [
    (["sum", "mean"], ["Age"], True, False, "{'Age': ['sum', 'mean']}"),
    (["sum", "mean"], ["Fare", "Tax"], True, False, "{col: ['sum', 'mean'] for col in ['Fare', 'Tax']}"),
    ([], ["Age"], False, False, "{'Age': []}"),
    (["sum"], [], False, False, "{col: ['sum'] for col in []}"),
    (["mean"], ["Age"], True, True, "{'Age': ['mean']}"),
    (["mad"], ["it's"], True, True, "{\"it's\": [('mad', " + MAD + ")]}"),
])
def test_row_answers(make_keeper, functions, columns, valid, simple, text):
    step = GroupbyWithMultiselect(frame_keeper=make_keeper(pd.DataFrame(columns=["Age", "Fare", "Tax", "it's"])))
    fill(step, [(functions, columns)])
    (row,) = step.aggregation_section.get_selectors()
    assert row.has_valid_value() is valid
    assert bool(row.is_simple_calculation()) is simple
    assert row.get_all_columns() == columns and row.get_all_aggregations() == functions
    assert row.get_complex_calculation_dict_code() == text
    if simple:
        assert (row.get_column(), row.get_aggregation()) == (columns[0], functions[0])
    else:
        with pytest.raises(Exception, match="^Cannot call get_column when the calculation is not a simple calculation$"):
            row.get_column()
        with pytest.raises(Exception, match="^Cannot call get_aggregation when the calculation is not a simple calculation$") as error:
            row.get_aggregation()
        assert type(error.value) is Exception


def test_a_special_entry_is_never_simple(make_keeper):
    step = GroupbyWithMultiselect(frame_keeper=make_keeper(pd.DataFrame({"only": [1]})))
    (row,) = step.aggregation_section.get_selectors()
    row.column_picker.choose_all_columns()
    row.test_select_aggregation_functions(["sum"])
    assert row.get_all_columns() == ["only"] and not row.is_simple_calculation()
    assert row.get_complex_calculation_dict_code() == "{'only': ['sum']}"
    assert step.aggregation_section.get_code() == "{'only': ['sum']}"


@pytest.mark.parametrize("functions, infos", [
    ([], {}),
    (["sum"], {"aggregation_type_sum": True}),
    (["sum", "mean"], {"aggregation_type_sum": True, "aggregation_type_mean": True,
                       "multiple_aggregations_per_column": True}),
])
def test_row_metainfos(step, functions, infos):
    fill(step, [(functions, ["Age"])])
    (row,) = step.aggregation_section.get_selectors()
    assert row.get_metainfos() == infos and list(row.get_metainfos()) == list(infos)


@pytest.mark.parametrize("hook, value", [
    ("test_select_aggregation_functions", "sum"),
    ("test_pick_columns_to_aggregate", ("Age",)),
])
def test_hooks_refuse_what_is_no_list(step, hook, value):
    (row,) = step.aggregation_section.get_selectors()
    for target in (row, step.aggregation_section, step):
        with pytest.raises(TypeError, match=hook):
            getattr(target, hook)(value)
    assert row.get_all_aggregations() == [] and row.get_all_columns() == []
    with pytest.raises(TypeError, match="groupby_columns"):
        step.test_select_groupby_columns("region")
    assert step.groupby_columns.value == []
    row.test_select_aggregation_functions(["sum"])
    row.test_select_aggregation_functions(None)
    assert row.get_all_aggregations() == []


def test_section_hooks_fill_the_last_row(step):
    section = step.aggregation_section
    section.add_selector()
    section.test_select_aggregation_functions(["max"])
    section.test_pick_columns_to_aggregate(["Fare"])
    first, last = section.get_selectors()
    assert (first.get_all_aggregations(), first.get_all_columns()) == ([], [])
    assert (last.get_all_aggregations(), last.get_all_columns()) == (["max"], ["Fare"])


# ---------------------------------------------------------------- the arguments of agg

ARGUMENT_FORMS = [
    # one row
    ([(["mean"], ["Age"])], "Age_mean=('Age', 'mean')", False),
    ([(["count"], ["1 my col"])], "**{'1 my col_count': ('1 my col', 'count')}", False),
    ([(["sum", "mean"], ["Age"])], "{'Age': ['sum', 'mean']}", True),
    ([(["sum", "mean"], ["Fare", "Tax"])], "{col: ['sum', 'mean'] for col in ['Fare', 'Tax']}", True),
    ([([], ["Age"])], "{'Age': []}", True),
    # keyword form
    ([(["mean"], ["Age"]), (["sum"], ["Fare"])], "Age_mean=('Age', 'mean'), Fare_sum=('Fare', 'sum')", False),
    # robust form
    ([(["count"], ["1 my col"]), (["mean"], ["Age"])],
     "**{'1 my col_count': ('1 my col', 'count'), 'Age_mean': ('Age', 'mean')}", False),
    ([(["count"], ["1 my col"]), (["count"], ["1 my col"])], "**{'1 my col_count': ('1 my col', 'count')}", False),
    # dictionary form
    ([(["mean"], ["Age"]), ([], [])], "{**{'Age': ['mean']}}", True),
    ([(["sum", "mean"], ["Age"]), (["min"], ["Fare", "Tax"])],
     "{**{'Age': ['sum', 'mean']}, **{col: ['min'] for col in ['Fare', 'Tax']}}", True),
    ([([], []), ([], [])], "{}", True),
    # merged form
    ([(["sum"], ["Age"]), (["sum", "mean"], ["Age"])], "{'Age': ['sum', 'mean']}", True),
    ([(["min"], ["Fare", "Tax"]), (["max"], ["Tax"])], "{'Fare': ['min'], 'Tax': ['min', 'max']}", True),
    ([(["count", "min"], ["1 my col"]), (["min"], ["Age", "1 my col"])],
     "{'1 my col': ['count', 'min'], 'Age': ['min']}", True),
    # mean absolute deviation, which pandas no longer names
    ([(["mad"], ["Age"])], "Age_mad=('Age', " + MAD + ")", False),
    ([(["mad"], ["1 my col"])], "**{'1 my col_mad': ('1 my col', " + MAD + ")}", False),
    ([(["sum", "mad"], ["Age", "Fare"])], "{col: ['sum', ('mad', " + MAD + ")] for col in ['Age', 'Fare']}", True),
    ([(["mad"], ["Age"]), (["mad", "max"], ["Age"])], "{'Age': [('mad', " + MAD + "), 'max']}", True),
]


@pytest.mark.parametrize("rows, code, flattening", ARGUMENT_FORMS)
def test_argument_forms(step, rows, code, flattening):
    fill(step, rows)
    section = step.aggregation_section
    assert section.get_code() == code
    assert section.columns_need_flattening() is flattening


# (the mean absolute deviation of a text column fails, as it should: see the error messages below)
@pytest.mark.parametrize("rows, code, flattening", [case for case in ARGUMENT_FORMS if "1 my col_mad" not in case[1]])
def test_argument_forms_run(step, keeper, frame, exported_result, rows, code, flattening):
    """Every form runs on pandas 2.2 without a warning and gives one column per calculation, named
    column_function."""
    fill(step, rows)
    step.test_select_groupby_columns(["year"])
    if not any(functions and columns for functions, columns in rows):
        with pytest.raises(ZorvexError):
            step.execute()
        return
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = keeper.get_current_df()
    names = []
    for functions, columns in rows:
        if functions and columns:
            names += [f"{c}_{f}" for c in columns for f in functions if f"{c}_{f}" not in names]
    assert sorted(result.columns) == sorted(["year"] + names)
    assert list(result["year"]) == [2019, 2020]
    if "Age_mad" in names:
        assert list(result["Age_mad"]) == [5.0, 5.0]
    assert_frame_equal(exported_result(keeper), result)


def test_section_metainfos_count_every_row(step):
    fill(step, [(["sum", "mean"], ["Age"]), ([], [])])
    infos = step.aggregation_section.get_metainfos()
    assert infos == {"aggregation_section_count": 2, "aggregation_type_sum": True,
                     "aggregation_type_mean": True, "multiple_aggregations_per_column": True}
    assert list(infos)[0] == "aggregation_section_count"


# ---------------------------------------------------------------- keyword or robust form


class Named:
    """A calculation row seen only through the two answers SimpleCalculation asks for."""

    def __init__(self, column, aggregation):
        self.column, self.aggregation = column, aggregation

    def get_column(self):
        return self.column

    def get_aggregation(self):
        return self.aggregation


def test_simple_calculation():
    calculation = SimpleCalculation(Named("Age", "mean"))
    assert calculation.selector.column == "Age"
    assert calculation.get_new_column_name() == "Age_mean"
    assert calculation.get_simple_aggregation_code() == "Age_mean=('Age', 'mean')"
    assert calculation.get_robust_aggregation_dict() == {"Age_mean": ("Age", "mean")}
    assert SimpleCalculation(calculation_selector=Named("it's", "sum")).get_simple_aggregation_code() == \
        "it's_sum=(\"it's\", 'sum')"


@pytest.mark.parametrize("name, usable", [
    ("Age_mean", True),
    ("café_sum", True),
    ("match", True),
    ("_", True),
    ("class", False),
    ("None", False),
    ("1 my col_count", False),
    ("a b", False),
    ("x-y", False),
    ("it's_sum", False),
    ("new\nline_sum", False),
    ("\uff46are_sum", False),   # fullwidth f: Python would read the keyword as fare_sum
    ("\ufb01_sum", False),      # the ligature fi
    ("__debug__", False),
    ("func", False),
    ("engine", False),
    ("engine_kwargs", False),
    ("", False),
])
def test_keyword_form_is_decided_without_running_anything(name, usable):
    class Calculation(SimpleCalculation):
        def get_new_column_name(self):
            return name

    assert Calculation(Named("Age", "sum")).has_valid_simple_syntax() is usable


def test_a_column_name_is_never_run(make_keeper, tmp_path):
    marker = tmp_path / "ran"
    column = f"x=open({str(marker)!r}, 'w'),y"
    step = GroupbyWithMultiselect(frame_keeper=make_keeper(pd.DataFrame({"k": [1, 1], column: [2, 3]})))
    fill(step, [(["sum"], [column])])
    step.test_select_groupby_columns(["k"])
    code = step.get_code()
    assert not marker.exists()
    assert "**{" + repr(column + "_sum") + ": (" + repr(column) + ", 'sum')}" in code
    step.execute()
    assert not marker.exists()
    assert list(step.frame_keeper.get_current_df()[column + "_sum"]) == [5]


def test_a_failing_name_is_no_error():
    assert SimpleCalculation(Named(5, "sum")).has_valid_simple_syntax() is False


def test_exporter_asks_every_calculation():
    asked = []

    class Calculation(SimpleCalculation):
        def __init__(self, name, answer):
            super().__init__(Named(name, "sum"))
            self.answer = answer

        def has_valid_simple_syntax(self):
            asked.append(self.selector.column)
            return self.answer

    exporter = SimpleCodeExporter([Calculation("a", False), Calculation("b", True)])
    assert exporter.get_code() == "**{'a_sum': ('a', 'sum'), 'b_sum': ('b', 'sum')}"
    assert asked == ["a", "b"]
    assert SimpleCodeExporter(calculations=[]).get_code() == ""
    assert SimpleCodeExporter([Calculation("b", True)]).calculations[0].selector.column == "b"


# ---------------------------------------------------------------- the step's code

G = "['region', 'year']"
# The shared test namespace holds a variable named tmp_groupby_df, which the code leaves alone.
CODES = {
    (False, False): [f"{DF_NEW} = {DF_OLD}.groupby({G}).agg(A).reset_index()"],
    (False, True): [
        f"{DF_NEW} = {DF_OLD}.groupby({G}).agg(A)",
        f"{DF_NEW}.columns = ['_'.join(multi_index) for multi_index in {DF_NEW}.columns.ravel()]",
        f"{DF_NEW} = {DF_NEW}.reset_index()",
    ],
    (True, False): [
        f"tmp_groupby_df_2 = {DF_OLD}.groupby({G}).agg(A).reset_index()",
        f"{DF_NEW} = {DF_OLD}.merge(tmp_groupby_df_2, on={G}, how='left')",
    ],
    (True, True): [
        f"tmp_groupby_df_2 = {DF_OLD}.groupby({G}).agg(A)",
        "tmp_groupby_df_2.columns = ['_'.join(multi_index) for multi_index in tmp_groupby_df_2.columns.ravel()]",
        "tmp_groupby_df_2 = tmp_groupby_df_2.reset_index()",
        f"{DF_NEW} = {DF_OLD}.merge(tmp_groupby_df_2, on={G}, how='left')",
    ],
}


@pytest.mark.parametrize("merge", [False, True])
@pytest.mark.parametrize("flattening", [False, True])
def test_code_lines(step, keeper, frame, exported_result, merge, flattening):
    functions = ["sum", "max"] if flattening else ["sum"]
    fill(step, [(functions, ["Fare"])])
    step.test_select_groupby_columns(["region", "year"])
    step.test_select_merge_result(merge)
    arguments = step.aggregation_section.get_code()
    assert step.get_code() == "\n".join(CODES[merge, flattening]).replace(".agg(A)", f".agg({arguments})")
    assert step.get_description() == ("<b>Add new column(s)</b> based on " if merge else "") + \
        "<b>Group by and aggregate</b>"
    assert step.reset_preview_columns_selection() is (not merge)

    step.execute()
    result = keeper.get_current_df()
    grouped = frame.groupby(["region", "year"])["Fare"].agg(functions)
    grouped.columns = ["Fare_" + name for name in grouped.columns]
    grouped = grouped.reset_index()
    if merge:
        expected = frame.merge(grouped, on=["region", "year"], how="left")
    else:
        expected = grouped
    assert_frame_equal(result, expected)
    assert_frame_equal(exported_result(keeper), result)


def test_new_columns_keep_every_row_in_its_order(make_keeper, exported_result):
    frame = pd.DataFrame({"key": ["b", None, "a", "b", None], "v": [1, 2, 3, 4, 5]})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["key"])
    fill(step, [(["sum"], ["v"])])
    step.test_select_merge_result(True)
    step.execute()
    expected = frame.assign(v_sum=[5.0, np.nan, 3.0, 5.0, np.nan])
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_no_groupby_column(step):
    fill(step, [(["sum"], ["Age"])])
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.groupby([]).agg(Age_sum=('Age', 'sum')).reset_index()"
    with pytest.raises(ZorvexError) as error:
        step.is_valid_transformation()
    assert error.value.args[0] == NO_GROUPBY_MESSAGE


def test_groupby_list_is_the_literal_of_the_chosen_labels(make_keeper):
    step = GroupbyWithMultiselect(frame_keeper=make_keeper(pd.DataFrame(columns=["b", "it's", 'q"\'', "a"])))
    step.test_select_groupby_columns(["a", "it's", 'q"\''])
    step.test_select_merge_result(True)
    fill(step, [(["size"], ["b"])])
    literal = "['a', \"it's\", 'q\"\\'']"
    lines = step.get_code().split("\n")
    assert lines[0].startswith(f"tmp_groupby_df_2 = {DF_OLD}.groupby({literal}).agg(")
    assert lines[1] == f"{DF_NEW} = {DF_OLD}.merge(tmp_groupby_df_2, on={literal}, how='left')"


@pytest.mark.parametrize("rows, message", [
    ([([], ["Age"])], NO_FUNCTION_MESSAGE),
    ([(["sum"], ["Age"]), ([], ["Fare"])], NO_FUNCTION_MESSAGE),
    ([([], [])], NO_AGGREGATION_MESSAGE),
    ([(["sum"], [])], NO_AGGREGATION_MESSAGE),
    ([([], []), (["mean"], [])], NO_AGGREGATION_MESSAGE),
])
def test_incomplete_calculations_are_refused_before_running(step, keeper, rows, message):
    fill(step, rows)
    step.test_select_groupby_columns(["region"])
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.args[0] == message
    assert keeper.get_transformations_code() == "" and step.result is None


def test_an_empty_added_row_is_left_out(step, keeper):
    fill(step, [(["sum", "max"], ["Age"]), ([], [])])
    step.test_select_groupby_columns(["year"])
    step.execute()
    assert list(keeper.get_current_df().columns) == ["year", "Age_sum", "Age_max"]


@pytest.mark.parametrize("text, message", [
    ("No numeric types to aggregate", NUMERIC_MESSAGE),
    ("agg function failed [how->mean,dtype->object]", NUMERIC_MESSAGE),
    ("Could not convert string 'ab' to numeric", NUMERIC_MESSAGE),
    ("could not convert string to float: 'a'", NUMERIC_MESSAGE),
    ("No objects to concatenate", NO_AGGREGATION_MESSAGE),
    ("No objects to concatenate; No numeric types to aggregate", NUMERIC_MESSAGE),
    ("something else", None),
])
def test_exception_messages(step, text, message):
    shown = step.get_exception_message(ValueError(text))
    if message is None:
        assert shown is None
    else:
        assert (shown.message, shown.type) == (message, "error")


@pytest.mark.parametrize("function", ["mean", "median", "std", "skew", "mad"])
def test_numeric_aggregation_of_text_is_refused_before_running(step, keeper, function):
    fill(step, [([function], ["1 my col"])])
    step.test_select_groupby_columns(["year"])
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert "</b> cannot be applied to the column <b>1 my col</b>, which holds text.<br>" in error.value.args[0]
    assert keeper.transformations == []


def test_numeric_aggregation_of_mixed_values_gets_its_message(make_keeper):
    """Where only the values decide (texts beside numbers), pandas runs and its refusal is explained."""
    frame = pd.DataFrame({"k": ["a", "a"], "v": ["x", 1]})
    step = GroupbyWithMultiselect(frame_keeper=make_keeper(frame))
    fill(step, [(["mean"], ["v"])])
    step.test_select_groupby_columns(["k"])
    with pytest.raises(Exception) as error:
        step.execute()
    assert step.get_exception_message(error.value).message == NUMERIC_MESSAGE


def test_metainfos_and_usage_event(step):
    utils.clear_logged_events()
    fill(step, [(["sum", "mean"], ["Age"])])
    step.test_select_groupby_columns(["region", "year"])
    step.test_select_merge_result(True)
    infos = step.get_metainfos()
    assert list(infos.items()) == [
        ("groupby_type", "New Columns"), ("groupby_columns_count", 2), ("aggregation_section_count", 1),
        ("aggregation_type_sum", True), ("aggregation_type_mean", True), ("multiple_aggregations_per_column", True),
    ]
    step.execute()
    (event,) = [e for e in utils.get_logged_events() if e["origin"] == "GroupbyWithMultiselect"]
    assert event["fields"]["groupby_type"] == "New Columns"
    step.test_select_merge_result(None)  # the soft value: a new table
    assert step.get_metainfos()["groupby_type"] == "New Table" and step.reset_preview_columns_selection() is True


def test_a_categorical_key_keeps_every_category_without_a_warning(make_keeper, exported_result):
    frame = pd.DataFrame({"c": pd.Categorical(["u", None, "u"], categories=["u", "w"]), "v": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["c"])
    fill(step, [(["sum"], ["v"])])
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.groupby(['c'], observed=False).agg(v_sum=('v', 'sum')).reset_index()"
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = pd.DataFrame({"c": pd.Categorical(["u", "w"]), "v_sum": [4, 0]})
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


@pytest.mark.parametrize("functions", [["idxmax"], ["idxmin", "sum"]])
def test_picking_rows_by_a_categorical_key_groups_the_observed_categories(make_keeper, exported_result, functions):
    """A category without rows has no row to pick: pandas fails on such groups (with an empty
    AssertionError when a key is missing), so only the categories that occur are grouped."""
    frame = pd.DataFrame({"c": pd.Categorical(["u", None, "u"], categories=["u", "w"]), "v": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["c"])
    fill(step, [(functions, ["v"])])
    assert ".groupby(['c'], observed=True)" in step.get_code()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = keeper.get_current_df()
    assert result["c"].tolist() == ["u"] and result.iloc[0, 1] == (2 if functions[0] == "idxmax" else 0)
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("column, functions, holds", [
    ("<t>", ["any"], "dates"),            # pandas 2.2 warns, later versions refuse
    ("<t>", ["count", "all"], "dates"),
    ("<t>", ["sum"], "dates"),
    ("<t>", ["max", "var"], "dates"),
    ("<t>", ["skew"], "dates"),
    ("<t>", ["prod"], "dates"),
    ("c", ["min"], "categories without an order"),
    ("c", ["first", "mean"], "categories without an order"),
    ("o", ["sum"], "categories"),
    ("o", ["median"], "categories"),
])
def test_aggregations_pandas_refuses_are_refused_before_it_runs(make_keeper, column, functions, holds):
    frame = pd.DataFrame({"k": ["a", "a"], "<t>": pd.to_datetime(["2020-01-01", None]), "v": [1, 2],
                          "c": pd.Categorical(["u", "v"]), "o": pd.Categorical(["u", "v"], ordered=True)})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    fill(step, [(["any"], ["v"]), (functions, [column])])
    with pytest.raises(ZorvexError) as error:
        step.execute()
    label = dict((name, label) for label, name in AGGREGATION_OPTIONS)[functions[-1]]
    escaped = column.replace("<", "&lt;").replace(">", "&gt;")
    assert error.value.args[0] == (
        f"The aggregation <b>{label}</b> cannot be applied to the column <b>{escaped}</b>, which holds {holds}.<br>"
        "Please choose another aggregation for that column, e.g. count, first or last")
    assert keeper.transformations == []


@pytest.mark.parametrize("column, functions", [
    ("<t>", ["median", "min", "std", "idxmax"]),
    ("o", ["min", "max", "idxmin", "nunique"]),
    ("s", ["sum", "min", "max", "all"]),
])
def test_aggregations_pandas_computes_run(make_keeper, exported_result, column, functions):
    frame = pd.DataFrame({"k": ["a", "a", "b"], "<t>": pd.to_datetime(["2020-01-01", "2020-03-01", None]),
                          "o": pd.Categorical(["u", "v", "u"], ordered=True), "s": ["x", "y", "z"]})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    fill(step, [(functions, [column])])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("merge, functions, refused", [
    (True, ["sum"], "v_sum"),          # the merge would rename the frame's v_sum to v_sum_x
    (True, ["max", "sum"], "v_sum"),   # flattened labels too
    (False, ["sum"], None),            # a new table of its own
])
def test_results_merged_back_never_take_a_columns_name(make_keeper, exported_result, merge, functions, refused):
    frame = pd.DataFrame({"k": ["a", "b", "a"], "v": [1, 2, 3], "v_sum": ["kept", "as", "is"]})
    keeper = make_keeper(frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    fill(step, [(functions, ["v"])])
    step.test_select_merge_result(merge)
    if refused is None:
        step.execute()
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
        return
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.args[0] == (
        f"The new column <b>{refused}</b> would take the name of an existing column.<br>"
        "Please rename that column first, or store the result as a New Table")
    assert keeper.transformations == []


# ---------------------------------------------------------------- the oracle over awkward frames


@pytest.mark.parametrize("merge", [False, True])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, merge):
    keeper = make_keeper(hostile_frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    step.test_select_groupby_columns(columns[:1])
    others = columns[1:] or columns
    fill(step, [(["count", "nunique"], others), (["size"], others[-1:])])
    step.test_select_merge_result(merge)
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    if merge:
        assert len(keeper.get_current_df()) == len(hostile_frame)


def test_oracle_keyword_and_robust_forms_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    step = GroupbyWithMultiselect(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    step.test_select_groupby_columns(columns[-1:])
    fill(step, [(["count"], [column]) for column in columns[:-1] or columns])
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
