"""Group by with named results: the aggregation rows, the named aggregation they give (keywords or
a robust dictionary), the form with its two result styles, run through a frame keeper and checked
against the code it exports."""

import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import ZorvexError, list_to_string, utils
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import group_aggregate, group_aggregate_named as module
from zorvex.transformations.form_parts import SelectorGroupMixin, SelectorMixin, SingleColumnSelector
from zorvex.transformations.group_aggregate_named import (
    AggregationSection,
    AggregationSelector,
    GroupAggregateNamed,
)
from zorvex.widgets import CloseButton, Multiselect, Singleselect, Text

pytestmark = pytest.mark.usefixtures("sync")

MAD = "lambda values: (values - values.mean()).abs().mean()"
NO_COLUMN_MESSAGE = (
    "You didn't specify a <b>column</b> what you want to aggregate.\n"
    "                Please select a column to aggregate."
)
NO_FUNCTION_MESSAGE = (
    "You didn't specify an <b>aggregation function</b> (e.g. sum or mean)\n"
    "                for your column(s)."
)
NO_GROUPBY_MESSAGE = "You did not select any columns to group by.<br>Please select some groupby column(s)"


@pytest.fixture
def frame():
    return pd.DataFrame({
        "city": ["b", "a", None, "b", "a"],
        "region": ["x", "x", "y", "x", "y"],
        "Age": [20.0, 30.0, None, 50.0, 60.0],
        "Fare": [1.0, 2.0, 3.0, 4.0, 5.0],
        "1 my col": ["a", "b", "c", "d", "e"],
        "it's": [1, 2, 3, 4, 5],
    })


@pytest.fixture
def step(keeper):
    return GroupAggregateNamed(frame_keeper=keeper)


def fill(step, rows):
    """Fill the section's rows: ``rows`` is a list of (function, column, name), one per row."""
    for position, row in enumerate(rows):
        if position:
            step.aggregation_section.add_selector()
        step.test_select_aggregation(*row)


def enter(text):
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])


# ---------------------------------------------------------------- module and form


def test_module_names_and_classes():
    assert module.AGGREGATION_OPTIONS is group_aggregate.AGGREGATION_OPTIONS
    assert module.list_to_string is list_to_string and module.Text is Text
    assert (module.DF_OLD, module.DF_NEW) == (DF_OLD, DF_NEW)
    assert module.SingleColumnSelector is SingleColumnSelector
    assert AggregationSelector.__bases__ == (SelectorMixin, widgets.HBox)
    assert AggregationSection.__bases__ == (SelectorGroupMixin, widgets.VBox)
    assert AggregationSection is not group_aggregate.AggregationSection
    assert ("Group by with column rename", "zorvex.transformations.group_aggregate_named",
            "GroupAggregateNamed") in MENU


def test_the_form(step, frame, form_of):
    groupby = step.groupby_columns
    assert isinstance(groupby, Multiselect) and groupby.options == list(frame.columns) and groupby.value == []
    assert (groupby.placeholder, groupby.focus_after_init, groupby.width) == ("Choose column(s)", True, "lg")
    style = step.merge_result
    assert isinstance(style, Singleselect) and style.options == [("New Table", False), ("New Columns", True)]
    assert (style.placeholder, style.set_soft_value, style.width) == ("Choose style", True, "md")

    section = step.aggregation_section
    assert section.transformation is step and section.df_columns == list(frame.columns)
    heading, rows_box, add = section.children
    assert heading.value == "<h4>and Calculate</h4>" and rows_box is section.selector_group
    assert add is section.add_selector_button and add.description == "add calculation"

    (first,) = section.get_selectors()
    assert first.selector_group is section and first.delete_selector_button.value == ""
    function, lines, delete = first.children
    assert function is first.aggregation_dropdown and delete is first.delete_selector_button
    (of, column), (named, name) = (line.children for line in lines.children)
    assert (of.value, named.value) == (" of ", "as")
    assert column is first.column_dropdown and name is first.new_column_name
    assert function.options == group_aggregate.AGGREGATION_OPTIONS
    assert (function.placeholder, function.set_soft_value, function.width, function.focus_after_init) == \
        ("Choose aggregation", True, "sm", False)
    assert isinstance(column, SingleColumnSelector) and column.options == list(frame.columns)
    assert (column.placeholder, column.width, column.value) == ("Choose column", "md", None)
    assert isinstance(name, Text) and name.value == ""

    add._handle_custom_msg({"event": "click"}, [])
    added = section.get_selectors()[-1]
    assert isinstance(added.delete_selector_button, CloseButton)
    assert added.aggregation_dropdown.focus_after_init is True

    form = form_of(step)
    assert form.title == "Group by with column rename"
    (box,) = form
    assert [getattr(w, "value", None) for w in box.children[::2][:3]] == ["<h4>Group By</h4>", "<br>",
                                                                          "and store result as"]
    assert list(box.children[1::2]) == [groupby, section, style] and box.children[-1] is step.rename_df_group


def test_rows_offer_the_columns_of_the_frame_when_the_section_was_made(step, keeper, make_keeper):
    section = step.aggregation_section
    section.add_selector()
    assert section.get_selectors()[-1].column_dropdown.options == section.df_columns
    with pytest.raises(NotImplementedError):
        AggregationSelector(["a"])
    assert AggregationSelector(df_columns=["a"], show_delete_button=False).selector_group is None


# ---------------------------------------------------------------- the arguments of agg

FORMS = [
    ([("mean", "Age", "")], "Age_mean=('Age', 'mean')"),
    ([("sum", "Fare", "total")], "total=('Fare', 'sum')"),
    ([("mean", "Age", ""), ("sum", "Fare", "total")], "Age_mean=('Age', 'mean'), total=('Fare', 'sum')"),
    ([("count", "1 my col", "")], "**{'1 my col_count': ('1 my col', 'count')}"),
    ([("mean", "Age", ""), ("count", "1 my col", "")],
     "**{'Age_mean': ('Age', 'mean'), '1 my col_count': ('1 my col', 'count')}"),
    ([("sum", "Fare", "a b")], "**{'a b': ('Fare', 'sum')}"),
    ([("sum", "Fare", "class")], "**{'class': ('Fare', 'sum')}"),
    ([("sum", "it's", "")], "**{\"it's_sum\": (\"it's\", 'sum')}"),
    # the column enters as a literal, so a quote in it needs no robust form
    ([("sum", "it's", "ok")], "ok=(\"it's\", 'sum')"),
    # Python would read the fullwidth name as "total"
    ([("sum", "Fare", "\uff54otal")], "**{'\uff54otal': ('Fare', 'sum')}"),
    ([("mad", "Age", "")], "Age_mad=('Age', " + MAD + ")"),
    ([("mad", "Age", "spread"), ("max", "Fare", "1st")], "**{'spread': ('Age', " + MAD + "), '1st': ('Fare', 'max')}"),
    # names of the parameters of agg are computed under a safe name
    ([("sum", "Fare", "func")], "**{'zvx_func': ('Fare', 'sum')}"),
    ([("sum", "Fare", "engine"), ("max", "Age", "zvx_engine"), ("min", "Age", "engine_kwargs")],
     "**{'zvx_engine_2': ('Fare', 'sum'), 'zvx_engine': ('Age', 'max'), 'zvx_engine_kwargs': ('Age', 'min')}"),
]


@pytest.mark.parametrize("rows, code", FORMS)
def test_aggregation_code(step, rows, code):
    fill(step, rows)
    assert step.aggregation_section.get_aggregation_code() == code


@pytest.mark.parametrize("rows, code", FORMS)
def test_aggregation_code_runs_under_the_result_names(step, keeper, frame, exported_result, rows, code):
    fill(step, rows)
    step.test_select_groupby_columns(["region"])
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    result = keeper.get_current_df()
    names = [name or f"{column}_{function}" for function, column, name in rows]
    assert list(result.columns) == ["region"] + names
    grouped = frame.groupby("region")
    for (function, column, _), name in zip(rows, names):
        if function == "mad":
            expected = grouped[column].agg(lambda s: (s - s.mean()).abs().mean())
        else:
            expected = grouped[column].agg(function)
        assert list(result[name]) == list(expected)
    assert_frame_equal(exported_result(keeper), result)


def test_a_typed_name_is_never_run(step, keeper, tmp_path):
    marker = tmp_path / "ran"
    name = f"x=open({str(marker)!r}, 'w'),y"
    fill(step, [("sum", "Fare", name)])
    step.test_select_groupby_columns(["region"])
    assert step.aggregation_section.get_aggregation_code() == "**{" + repr(name) + ": ('Fare', 'sum')}"
    step.execute()
    assert not marker.exists()
    assert list(keeper.get_current_df().columns) == ["region", name]


def test_row_parts(step):
    fill(step, [("sum", "Fare", "")])
    (row,) = step.aggregation_section.get_selectors()
    assert row.has_valid_value() is True
    assert row.get_simple_aggregation_syntax() == "Fare_sum=('Fare', 'sum')"
    assert row.get_robust_aggregation_dict() == {"Fare_sum": ("Fare", "sum")}
    assert row.has_valid_simple_syntax() is True
    row.new_column_name.value = "if"
    assert row.has_valid_simple_syntax() is False and row.get_robust_aggregation_dict() == {"if": ("Fare", "sum")}


@pytest.mark.parametrize("rows, message", [
    ([("sum", "Fare", ""), ("sum", None, "")], NO_COLUMN_MESSAGE),
    ([("sum", None, "")], NO_COLUMN_MESSAGE),
])
def test_incomplete_rows(step, keeper, rows, message):
    fill(step, rows)
    step.test_select_groupby_columns(["region"])
    with pytest.raises(ZorvexError) as error:
        step.aggregation_section.get_aggregation_code()
    assert error.value.args[0] == message
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.get_transformations_code() == ""


def test_a_row_without_function(step):
    fill(step, [("sum", "Fare", "")])
    (row,) = step.aggregation_section.get_selectors()
    row.aggregation_dropdown.options = []  # nothing left to choose
    assert not row.aggregation_dropdown.value
    with pytest.raises(ZorvexError) as error:
        row.has_valid_value()
    assert error.value.args[0] == NO_FUNCTION_MESSAGE
    row.column_dropdown.value = None
    with pytest.raises(ZorvexError) as error:
        row.has_valid_value()
    assert error.value.args[0] == NO_COLUMN_MESSAGE


@pytest.mark.parametrize("rows, name", [
    ([("sum", "Fare", "total"), ("mean", "Age", "total")], "total"),
    ([("sum", "Fare", ""), ("sum", "Fare", "")], "Fare_sum"),
    ([("count", "1 my col", ""), ("max", "Age", "1 my col_count")], "1 my col_count"),
    ([("count", "Age", "<b>"), ("max", "Age", "<b>")], "&lt;b&gt;"),
])
def test_two_results_of_one_name_are_refused(step, keeper, rows, name):
    fill(step, rows)
    step.test_select_groupby_columns(["region"])
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.args[0] == (f"The column name <b>{name}</b> is given to more than one calculation.<br>"
                                   "Please give each calculation a name of its own.")
    assert keeper.get_transformations_code() == ""


# ---------------------------------------------------------------- the step


@pytest.mark.parametrize("merge", [False, True])
def test_code_description_and_run(step, keeper, frame, exported_result, merge):
    fill(step, [("sum", "Fare", "total")])
    step.test_select_groupby_columns(["city", "region"])
    step.test_select_merge_result(merge)
    grouped = f"{DF_OLD}.groupby(['city', 'region']).agg(total=('Fare', 'sum')).reset_index()"
    if merge:
        assert step.get_code() == f"{DF_NEW} = {DF_OLD}.merge({grouped}, on=['city', 'region'], how='left')"
    else:
        assert step.get_code() == f"{DF_NEW} = {grouped}"
    description = "<b>Group by</b> city, region <b>and calculate new column(s)</b>"
    assert step.get_description() == ("<b>Add new column(s)</b> based on " if merge else "") + description
    assert step.reset_preview_columns_selection() is (not merge)
    assert step.get_metainfos() == {"groupby_type": "New Columns" if merge else "New Table",
                                    "groupby_columns_count": 2}
    assert list(step.get_metainfos()) == ["groupby_type", "groupby_columns_count"]

    step.execute()
    table = frame.groupby(["city", "region"]).agg(total=("Fare", "sum")).reset_index()
    expected = frame.merge(table, on=["city", "region"], how="left") if merge else table
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_new_columns_keep_every_row_in_its_order(step, keeper, frame, exported_result):
    fill(step, [("sum", "Fare", "total")])
    step.test_select_groupby_columns(["city"])
    step.test_select_merge_result(True)
    step.execute()
    expected = frame.assign(total=[5.0, 7.0, np.nan, 5.0, 7.0])
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_no_groupby_column(step):
    fill(step, [("sum", "Fare", "")])
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.args[0] == NO_GROUPBY_MESSAGE
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.groupby([]).agg(Fare_sum=('Fare', 'sum')).reset_index()"


def test_groupby_labels_and_description_escape(make_keeper):
    frame = pd.DataFrame({"it's": ["a"], 'q"\'': ["b"], "<i>": ["c"], "v": [1]})
    step = GroupAggregateNamed(frame_keeper=make_keeper(frame))
    assert step.test_select_groupby_columns(["<i>", "it's", 'q"\'']) is step
    step.test_select_aggregation("sum", "v")
    step.test_select_merge_result(True)
    literal = "['<i>', \"it's\", 'q\"\\'']"
    assert step.get_code() == (f"{DF_NEW} = {DF_OLD}.merge({DF_OLD}.groupby({literal}).agg(v_sum=('v', 'sum'))"
                               f".reset_index(), on={literal}, how='left')")
    assert step.get_description() == ("<b>Add new column(s)</b> based on <b>Group by</b> &lt;i&gt;, it&#x27;s, "
                                      "q&quot;&#x27; <b>and calculate new column(s)</b>")


def test_hooks(step):
    with pytest.raises(TypeError, match="groupby_columns"):
        step.test_select_groupby_columns("city")
    assert step.groupby_columns.value == []
    for arguments in [(5, "Fare", ""), ("sum", ["Fare"], ""), ("sum", "Fare", 1)]:
        for hook in (step.test_select_aggregation, step.aggregation_section.test_select_aggregation_functions,
                     step.aggregation_section.get_selectors()[0].test_select_aggregation_functions):
            with pytest.raises(TypeError):
                hook(*arguments)
    assert step.aggregation_section.get_selectors()[0].column_dropdown.value is None
    step.aggregation_section.add_selector()
    step.test_select_aggregation("max", "Age", "oldest")
    first, last = step.aggregation_section.get_selectors()
    assert first.column_dropdown.value is None
    assert (last.aggregation_dropdown.value, last.column_dropdown.value, last.new_column_name.value) == \
        ("max", "Age", "oldest")
    step.test_select_merge_result(True)
    assert step.merge_result.value is True


def test_enter_in_a_name_field_runs_the_step(step, keeper):
    step.test_select_groupby_columns(["region"])
    fill(step, [("max", "Age", "oldest")])
    step.new_df_name_input.value = "grouped"
    enter(step.aggregation_section.get_selectors()[0].new_column_name)
    assert keeper.get_current_df_name() == "grouped"
    assert list(keeper.get_current_df()["oldest"]) == [50.0, 60.0]


def test_usage_event(step):
    utils.clear_logged_events()
    step.test_select_groupby_columns(["region"])
    fill(step, [("max", "Age", "")])
    step.execute()
    (event,) = [e for e in utils.get_logged_events() if e["origin"] == "GroupAggregateNamed"]
    assert event["fields"]["groupby_type"] == "New Table" and event["fields"]["groupby_columns_count"] == 1


def test_a_categorical_key_runs_without_a_warning(make_keeper, exported_result):
    frame = pd.DataFrame({"c": pd.Categorical(["u", None, "u"], categories=["u", "w"]), "v": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = GroupAggregateNamed(frame_keeper=keeper)
    step.test_select_groupby_columns(["c"])
    step.test_select_aggregation("sum", "v", "")
    step.test_select_merge_result(True)
    assert ".groupby(['c'], observed=False)" in step.get_code()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    assert_frame_equal(keeper.get_current_df(), frame.assign(v_sum=[4.0, np.nan, 4.0]))
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_picking_rows_by_a_categorical_key_groups_the_observed_categories(make_keeper, exported_result):
    frame = pd.DataFrame({"c": pd.Categorical(["u", None, "u"], categories=["u", "w"]), "v": [1, 2, 3]})
    keeper = make_keeper(frame)
    step = GroupAggregateNamed(frame_keeper=keeper)
    step.test_select_groupby_columns(["c"])
    step.test_select_aggregation("idxmax", "v", "")
    assert ".groupby(['c'], observed=True)" in step.get_code()
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = pd.DataFrame({"c": pd.Categorical(["u"], categories=["u", "w"]), "v_idxmax": [2]})
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


@pytest.mark.parametrize("function, column", [("any", "t"), ("sum", "c"), ("var", "t")])
def test_aggregations_pandas_refuses_are_refused(make_keeper, function, column):
    frame = pd.DataFrame({"k": ["a", "a"], "t": pd.to_datetime(["2020-01-01", None]).tz_localize("UTC"),
                          "c": pd.Categorical(["u", "v"])})
    keeper = make_keeper(frame)
    step = GroupAggregateNamed(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    step.test_select_aggregation(function, column, "")
    with pytest.raises(ZorvexError) as error:
        step.execute()
    holds = "dates" if column == "t" else "categories without an order"
    assert f"cannot be applied to the column <b>{column}</b>, which holds {holds}.<br>" in error.value.args[0]
    assert keeper.transformations == []


@pytest.mark.parametrize("name, merge, refused", [
    ("", True, "v_sum"),       # the made-up name of an existing column
    ("total", True, None),
    ("k", False, "k"),         # the group-by column's name
    ("v_sum", False, None),    # a new table of its own
])
def test_a_result_never_takes_a_columns_name(make_keeper, exported_result, name, merge, refused):
    frame = pd.DataFrame({"k": ["a", "b", "a"], "v": [1, 2, 3], "v_sum": ["kept", "as", "is"]})
    keeper = make_keeper(frame)
    step = GroupAggregateNamed(frame_keeper=keeper)
    step.test_select_groupby_columns(["k"])
    step.test_select_aggregation("sum", "v", name)
    step.test_select_merge_result(merge)
    if refused is None:
        step.execute()
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
        return
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert error.value.args[0] == (f"The new column <b>{refused}</b> would take the name of an existing column.<br>"
                                   "Please type another name for it in its row")
    assert keeper.transformations == []


@pytest.mark.parametrize("merge", [False, True])
def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result, merge):
    keeper = make_keeper(hostile_frame)
    step = GroupAggregateNamed(frame_keeper=keeper)
    columns = list(step.get_df().columns)
    step.test_select_groupby_columns(columns[:1])
    for position, column in enumerate(columns[1:] or columns):
        if position:
            step.aggregation_section.add_selector()
        step.test_select_aggregation("count", column, "")
    step.aggregation_section.add_selector()
    step.test_select_aggregation("first", columns[-1], "func")
    step.test_select_merge_result(merge)
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert "func" in keeper.get_current_df().columns
