"""The cross table tab: adding and removing property rows, the code area, the notice of changed
columns, the evaluation off the interface flow with stale results dropped, and the explanations of
errors. Evaluations are held in the queued mode of ``execute_asynchronously`` and run by the test."""

import re
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import DF_NEW, DF_OLD, TabViewable, Window, utils
from zorvex.helper.utils import Notification
from zorvex.views import cross_table as ct
from zorvex.views.cross_table import CrossTable
from zorvex.widgets import Button, ClipboardButton

NOTICE = "Please add the property 'Columns' or 'Rows'"
LABELS = ["Columns", "Rows", "Values", "Aggregation function", "Margins", "Margins - column/row name",
          "Fill missing values", "Keep columns with missing values only", "Set precision"]


@pytest.fixture(autouse=True)
def queued():
    """Evaluations wait in a queue until the test runs them."""
    utils.queue_asynchronous_calls(True)
    utils.clear_caught_exceptions()
    yield
    utils.queue_asynchronous_calls(False)
    ct.SHOW_CODE = True


@pytest.fixture
def tab():
    return Window()


@pytest.fixture
def view(keeper, tab):
    view = CrossTable(frame_keeper=keeper, parent_tabs=None)
    view.render_in(tab)
    return view


def add(view, cls, value=None):
    """Add a row of ``cls`` through "Add property" and choose or type ``value`` (when given)."""
    view.config_search.value = cls
    item = view.config_items[-1]
    if value is not None:
        if hasattr(item, "columns_list"):
            item.columns_list.value = value
        elif hasattr(item, "dropdown"):
            item.dropdown.value = value
        else:
            item.textfield.value = value
    return item


def run_all():
    utils.run_all_queued_calls()
    assert utils.caught_exceptions == []


def result(view):
    (widget,) = view.pivot_outlet.children
    return widget


def shown_pivot(view):
    """The styled table that the view's last shown evaluation produced."""
    return result(view).pivot


def stderr_of(output):
    return [entry["text"] for entry in output.outputs if entry.get("name") == "stderr"]


# ---------------------------------------------------------------- construction and layout


def test_new_view_layout(view, tab, ui):
    assert isinstance(view, TabViewable) and view.symbols is view.frame_keeper.symbols
    assert ui.title(tab) == "Cross Table"
    top, items, search, code, pivot = ui.shown(tab)
    assert (top, items, search, code, pivot) == (view.top_notification_outlet, view.config_outlet_for_items,
                                                 view.config_outlet_for_search, view.code_outlet, view.pivot_outlet)
    assert "zorvex-min-height-for-tab-viewables" in tab.content_outlet.children[0]._dom_classes
    assert list(top.children) == [] and list(items.children) == [] and list(code.children) == []
    assert "zorvex-overflow-visible" in items._dom_classes and "zorvex-overflow-visible" in search._dom_classes
    assert "zorvex-pivot-html" in pivot._dom_classes
    label, dropdown = search.children
    assert label is view.label and label.value == "Add property:" and label.layout.width == "180px"
    assert dropdown is view.config_search and dropdown.placeholder == "Add property"
    assert dropdown.focus_after_init and dropdown.value is None
    assert [label for label, _ in dropdown._options] == LABELS
    notice, spacer = pivot.children
    assert isinstance(notice, Notification) and notice.message == NOTICE and spacer is view.big_spacer
    assert list(spacer.children) == [view.spacer] * 15
    assert view.df is view.frame_keeper.get_current_df() and view.old_df_columns == ["city", "kind", "sales"]
    assert utils.queued_calls() == []


def test_constructor_takes_keywords_only(keeper):
    with pytest.raises(TypeError, match=re.escape("CrossTable.__init__() takes 1 positional argument but 2 were given")):
        CrossTable(keeper)
    with pytest.raises(AttributeError):
        CrossTable(parent_tabs=None)  # no frame keeper: no namespace
    made = CrossTable(df=pd.DataFrame({"a": [1]}))
    assert made.old_df_columns == ["a"]


def test_adding_a_row_evaluates_nothing_and_updates_the_search(view):
    before = view._current_render_id
    values = add(view, ct.Values)
    assert view.config_items == [values] and view.rendered_config_classes == [ct.Values]
    assert list(view.config_outlet_for_items.children) == [values]
    assert not view.config_search.focus_after_init and view.config_search.value is None
    assert "Values" not in [label for label, _ in view.config_search._options]
    assert utils.queued_calls() == [] and view._current_render_id == before
    rows = add(view, ct.Rows)
    assert list(view.config_outlet_for_items.children) == [values, rows]


def test_all_nine_rows_empty_the_search_and_removal_brings_a_choice_back(view):
    for cls in ct.PIVOT_CONFIGS:
        add(view, cls)
    assert list(view.config_outlet_for_search.children) == []
    margins = view.config_items[4]
    margins.delete_button._handle_custom_msg({"event": "click"}, [])
    assert margins not in view.config_items and ct.Margins not in view.rendered_config_classes
    assert [label for label, _ in view.config_search._options] == ["Margins"]
    view.remove_config(view.config_items[0])  # Columns
    assert [label for label, _ in view.config_search._options] == ["Columns", "Margins"]


def test_removing_a_row_that_is_not_there_changes_nothing(view, keeper):
    rows = add(view, ct.Rows, ["city"])
    view.remove_config(rows)
    counter, queued = view._current_render_id, utils.queued_calls()
    view.remove_config(rows)
    view.remove_config(ct.Rows(view))
    view.remove_config("something else")
    assert view._current_render_id == counter and utils.queued_calls() == queued


def test_metainfos_name_the_rows(view):
    assert view.get_metainfos() == {}
    add(view, ct.Columns)
    add(view, ct.AggFunc_AggregationFunction)
    assert view.get_metainfos() == {"cross_table_config_Columns": True,
                                    "cross_table_config_AggFunc_AggregationFunction": True}


def test_scripted_setters_add_rows_and_evaluate(view):
    view.test_set_columns(["kind"])
    assert view.rendered_config_classes == [ct.Columns] and view.config_items[0].columns_list.value == ["kind"]
    assert len(utils.queued_calls()) == 1
    view.test_set_rows(["city"])
    assert view.rendered_config_classes == [ct.Columns, ct.Rows]
    assert view.get_code() == "pd.pivot_table(df, columns=['kind'], index=['city']).style"


# ---------------------------------------------------------------- code area


def test_code_area_shows_code_with_copy_and_hide_buttons(view, tab, ui, events, sleeps):
    view.test_set_rows(["city"])
    run_all()
    buttons, code = view.code_outlet.children
    copy, toggle = buttons.children
    expected = "pd.pivot_table(df, index=['city'], values=['sales']).style"  # the text column kind is left out
    assert isinstance(copy, ClipboardButton) and copy.copy_string == expected
    assert "zorvex-button-primary" in copy._dom_classes and copy.description == "Copy code"
    assert isinstance(toggle, Button) and toggle.description == "Hide code"
    assert "zorvex-output-wrap-text" in code._dom_classes
    assert code.outputs[0]["data"]["text/markdown"] == "\n```python\n" + expected + "\n```\n"
    ui.click(copy)
    assert ("action", "export", "CrossTable", "click copy code") in events()

    other = CrossTable(frame_keeper=view.frame_keeper)
    other.test_set_rows(["kind"])
    run_all()
    ui.click(toggle)
    assert ct.SHOW_CODE is False
    (buttons,) = view.code_outlet.children
    copy, toggle = buttons.children
    assert toggle.description == "Show code" and copy.copy_string == expected
    assert len(other.code_outlet.children) == 2  # picks the flag up at its next rebuild
    other._render_code_outlet()
    assert len(other.code_outlet.children) == 1
    ui.click(toggle)
    assert ct.SHOW_CODE is True and len(view.code_outlet.children) == 2


def test_code_block_fence_outlasts_backquotes_in_the_code(view):
    widget = view._get_widget_with_code("pd.pivot_table(df, index=['```\\n<img src=x>', '`````'])")
    text = widget.outputs[0]["data"]["text/markdown"]
    assert text.startswith("\n``````python\n") and text.endswith("\n``````\n")


# ---------------------------------------------------------------- the frame's columns changed


@pytest.mark.parametrize("code, notice", [
    (f"{DF_NEW} = {DF_OLD}.rename(columns={{'kind': 'sort'}})", True),
    (f"{DF_NEW} = {DF_OLD}.drop(columns=['kind'])", True),
    (f"{DF_NEW} = {DF_OLD}[['kind', 'city', 'sales']]", True),
    (f"{DF_NEW} = {DF_OLD}.head(3)", False),
])
def test_changed_columns_offer_a_reset(view, keeper, run_step, code, notice):
    add(view, ct.Rows, ["city"])
    run_step(keeper, code)
    view.df_did_change()
    view.tab_got_selected()
    children = view.top_notification_outlet.children
    if not notice:
        assert children == ()
        return
    message, reset, gap = children
    assert message.message == "The columns of the dataframe did change. You might want to reset the UI:"
    assert message.type == "info" and reset.description == "Reset UI" and gap.value == "<br>"
    assert view.config_items  # render keeps the rows
    reset._handle_custom_msg({"event": "click"}, [])
    assert view.config_items == [] and view.rendered_config_classes == []
    assert view.old_df_columns == list(keeper.get_current_df().columns)
    assert view.top_notification_outlet.children == ()
    assert view.pivot_outlet.children[0].message == NOTICE


# ---------------------------------------------------------------- evaluation


def test_without_columns_or_rows_the_notice_shows(view):
    add(view, ct.Values, "sales")
    view.update_output()
    notice, spacer = view.pivot_outlet.children
    assert notice.message == NOTICE and spacer is view.big_spacer
    assert view.code_outlet.children == () and utils.queued_calls() == []


def test_loading_then_the_styled_table(view, keeper):
    add(view, ct.Rows, ["city"])
    add(view, ct.Values, "sales")
    add(view, ct.AggFunc_AggregationFunction, "mean")
    loading, spacer = view.pivot_outlet.children
    assert loading.value == "Loading ..." and spacer is view.big_spacer
    assert view.get_code() == "pd.pivot_table(df, index=['city'], values='sales', aggfunc='mean').style"
    run_all()
    table = result(view)
    assert isinstance(table, widgets.Output) and "text/html" in table.outputs[0]["data"]
    styler = shown_pivot(view)
    assert_frame_equal(styler.data, pd.pivot_table(keeper.get_current_df(), index=["city"], values="sales",
                                                   aggfunc="mean"))


def test_evaluation_uses_the_current_frame_and_name(view, keeper, run_step):
    add(view, ct.Values, "sales")
    add(view, ct.Rows, ["city"])
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(2)")
    run_all()
    assert len(shown_pivot(view).data) == 1  # two rows of one city
    assert view.get_code().startswith("pd.pivot_table(df,")


CONFIGURATIONS = [
    dict(index=["city"], values="sales"),
    dict(index=["city", "kind"], values="sales", aggfunc="sum"),
    dict(index=["city"], columns=["kind"], values="sales", aggfunc="max", margins=True),
    dict(index=["city"], columns=["kind"], values="sales", aggfunc="mean", fill_value=0),
    dict(index=["city"], columns=["kind"], values="sales", aggfunc="count", margins=True, margins_name="Total"),
    dict(columns=["kind"], values="sales", aggfunc="median", dropna=False),
    dict(index=["kind"], aggfunc="size"),
]


def _rows_for(kwargs):
    rows = []
    for key, cls in [("columns", ct.Columns), ("index", ct.Rows), ("values", ct.Values),
                     ("aggfunc", ct.AggFunc_AggregationFunction), ("margins", ct.Margins)]:
        if key in kwargs:
            rows.append((cls, kwargs[key]))
    if "margins_name" in kwargs:
        rows.append((ct.MarginsName, kwargs["margins_name"]))
    if "fill_value" in kwargs:
        rows.append((ct.FillValue, str(kwargs["fill_value"])))
    if "dropna" in kwargs:
        rows.append((ct.Dropna, not kwargs["dropna"]))  # "True" keeps the all-missing columns
    return rows


@pytest.mark.parametrize("kwargs", CONFIGURATIONS)
def test_evaluated_cross_table_equals_pivot_table_by_hand(keeper, tab, kwargs):
    frame = pd.DataFrame({"city": list("aabbcc") * 3, "kind": list("xyzxyz") * 3,
                          "sales": np.arange(18, dtype=float)})
    frame.loc[[0, 4], "sales"] = np.nan
    keeper.symbols["df"] = frame
    from zorvex.frame_keeper import FrameKeeper

    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    for cls, value in _rows_for(kwargs):
        add(view, cls, value)
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        run_all()
        expected = pd.pivot_table(frame, **kwargs)
    if isinstance(expected, pd.Series):
        expected = expected.to_frame(name="value")
        assert ".to_frame(name='value').style" in view.get_code()
    assert isinstance(result(view), widgets.Output)
    assert_frame_equal(shown_pivot(view).data, expected)


@pytest.mark.parametrize("function", [f for _, f in [
    ("", "size"), ("", "count"), ("", "sum"), ("", "mean"), ("", "median"), ("", "min"), ("", "max"),
    ("", "first"), ("", "last"), ("", "nunique"), ("", "std"), ("", "var"), ("", "sem"), ("", "mad"),
    ("", "skew"), ("", "all"), ("", "any"), ("", "idxmax"), ("", "idxmin"), ("", "prod")]])
def test_every_aggregation_runs_on_current_pandas(view, keeper, function):
    add(view, ct.Rows, ["city"])
    add(view, ct.Columns, ["kind"])
    add(view, ct.Values, "sales")
    add(view, ct.AggFunc_AggregationFunction, function)
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        run_all()
    assert isinstance(result(view), widgets.Output), function
    if function == "mad":
        frame = keeper.get_current_df()
        expected = frame.groupby(["city", "kind"])["sales"].apply(lambda x: (x - x.mean()).abs().mean()).unstack()
        assert_frame_equal(shown_pivot(view).data, expected, check_names=False)


def test_a_categorical_key_states_observed(keeper, tab):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"c": pd.Categorical(["u", "v", "u"], categories=["u", "v", "w"]), "n": [1.0, 2.0, 3.0]})
    keeper = FrameKeeper(frame, {"frame": frame}, df_name="frame")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    add(view, ct.Rows, ["c"])
    add(view, ct.Values, "n")
    assert view.get_code() == "pd.pivot_table(frame, index=['c'], values='n', observed=False).style"
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        run_all()
    assert_frame_equal(shown_pivot(view).data, pd.pivot_table(frame, index=["c"], values="n", observed=False))


def test_column_names_of_any_kind_enter_the_code_as_literals(tab):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"3": ["a", "b", "a"], "it's \\ \"q\"": [1.0, 2.0, 3.0], "`x`": ["p", "p", "q"]})
    keeper = FrameKeeper(frame, {"frame": frame}, df_name="frame")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    add(view, ct.Rows, ["3"])
    add(view, ct.Columns, ["`x`"])
    add(view, ct.Values, "it's \\ \"q\"")
    run_all()
    assert "index=['3'], columns=['`x`'], values='it\\'s \\\\ \"q\"'" in view.get_code()
    assert_frame_equal(shown_pivot(view).data, pd.pivot_table(frame, index=["3"], columns=["`x`"], values="it's \\ \"q\""))


def test_method_rows_follow_style_in_their_order(view):
    precision = add(view, ct.SetPrecision, "2")
    add(view, ct.Rows, ["city"])
    fill = add(view, ct.FillValue, "not a literal")
    assert not fill.is_valid()
    assert view.get_code() == "pd.pivot_table(df, index=['city'], values=['sales']).style.format(precision=2)"
    precision.textfield.value = ""
    view.config_items[1].columns_list.value = []
    assert view.get_code() == "pd.pivot_table(df).style"


@pytest.mark.parametrize("value, text", [
    (16332.03, "16332.03"), (16332.029999999999, "16332.03"), (2.0, "2"), (1 / 3, "0.333333"),
    (-1e-9, "0"), (1e20, "100000000000000000000"), (np.float32(1.5), "1.5"), (float("nan"), "nan"),
    (float("-inf"), "-inf"), (5, "5"), ("x", "x"),
])
def test_cells_show_floats_without_trailing_zeros(value, text):
    assert ct._number_text(value) == text


def test_sums_show_their_own_decimals(view):
    add(view, ct.Rows, ["city"])
    add(view, ct.Values, "sales")
    add(view, ct.AggFunc_AggregationFunction, "sum")
    run_all()
    html = result(view).outputs[0]["data"]["text/html"]
    assert ">3<" in html and ">7<" in html and "000000<" not in html


def test_set_precision_formats_the_table(view):
    add(view, ct.Values, "sales")
    add(view, ct.Rows, ["city"])
    add(view, ct.SetPrecision, "2")
    run_all()
    html = result(view).outputs[0]["data"]["text/html"]
    assert ">1.50<" in html and ">1.500000<" not in html


def test_text_from_the_data_is_escaped_in_the_table(tab):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"<b>row</b>": ["<script>alert(1)</script>", "a&b"], "<i>col</i>": ["<u>x</u>", "y"],
                          "v": ["<img src=x onerror=alert(2)>", "w"]})
    keeper = FrameKeeper(frame, {"frame": frame}, df_name="frame")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    add(view, ct.Rows, ["<b>row</b>"])
    add(view, ct.Columns, ["<i>col</i>"])
    add(view, ct.Values, "v")
    add(view, ct.AggFunc_AggregationFunction, "first")
    run_all()
    html = result(view).outputs[0]["data"]["text/html"]
    for text in ["<script>", "<b>row", "<i>col", "<u>x", "<img"]:
        assert text not in html
    for text in ["&lt;script&gt;alert(1)&lt;/script&gt;", "a&amp;b", "&lt;b&gt;row&lt;/b&gt;", "&lt;i&gt;col&lt;/i&gt;",
                 "&lt;u&gt;x&lt;/u&gt;", "&lt;img src=x onerror=alert(2)&gt;"]:
        assert text in html
    assert list(frame.columns) == ["<b>row</b>", "<i>col</i>", "v"]  # the user's frame is untouched


def test_hostile_frames_evaluate_or_explain(hostile_frame, tab):
    from zorvex.frame_keeper import FrameKeeper

    keeper = FrameKeeper(hostile_frame, {"frame": hostile_frame}, df_name="frame")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    frame = keeper.get_current_df()
    column = frame.columns[0]
    add(view, ct.Rows, [column])
    add(view, ct.AggFunc_AggregationFunction, "size")
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        run_all()
        try:
            expected = pd.pivot_table(frame, index=[column], aggfunc="size", observed=False)
        except Exception:
            expected = None
    if expected is None:
        assert not isinstance(result(view), widgets.Output) or stderr_of(result(view))
        return
    if isinstance(expected, pd.Series):
        expected = expected.to_frame(name="value")
    assert_frame_equal(shown_pivot(view).data.rename(index=str, columns=str), expected.rename(index=str, columns=str),
                       check_names=False)


# ---------------------------------------------------------------- stale results


def test_only_the_newest_evaluation_shows_its_result(view):
    add(view, ct.Values, "sales")
    rows = add(view, ct.Rows, ["city"])
    rows.columns_list.value = ["kind"]
    first, second = utils.queued_calls()
    assert first[1] == (second[1][0] - 1,)
    utils.run_queued_call(1)  # the newer one finishes first
    shown = result(view)
    assert shown_pivot(view).data.index.name == "kind"
    codes = []
    view.get_code = lambda: codes.append(1)
    utils.run_queued_call(0)  # the older one is dropped before it evaluates
    assert result(view) is shown and codes == []


def test_an_evaluation_overtaken_while_it_runs_drops_its_result(view):
    add(view, ct.Values, "sales")
    add(view, ct.Rows, ["city"])
    original = view.get_code
    evaluations = []

    def change_while_evaluating():
        code = original()
        del view.get_code
        evaluations.append(code)
        view.config_items[1].columns_list.value = ["kind"]  # a newer output is asked for meanwhile
        return code

    view.get_code = change_while_evaluating
    utils.run_queued_call(0)
    assert len(evaluations) == 1  # it evaluated ...
    loading, _ = view.pivot_outlet.children
    assert loading.value == "Loading ..."  # ... but did not show its result
    utils.run_queued_call(0)
    assert shown_pivot(view).data.index.name == "kind" and isinstance(result(view), widgets.Output)


def test_removing_the_last_key_row_drops_a_pending_result(view):
    rows = add(view, ct.Rows, ["city"])
    view.remove_config(rows)
    assert view.pivot_outlet.children[0].message == NOTICE
    utils.run_all_queued_calls()
    assert view.pivot_outlet.children[0].message == NOTICE and view.code_outlet.children == ()


def test_a_reset_never_shows_a_result_asked_for_before(view):
    add(view, ct.Values, "sales")
    add(view, ct.Rows, ["city"])
    (stale,) = utils.queued_calls()
    counter = view._current_render_id
    view.reset_view()
    assert view._current_render_id > counter  # the counter never goes back
    add(view, ct.Values, "sales")
    add(view, ct.Rows, ["kind"])
    fresh = utils.queued_calls()[-1]
    assert stale[1] != fresh[1]
    utils.run_queued_call(0)  # the evaluation asked for before the reset
    loading, _ = view.pivot_outlet.children
    assert loading.value == "Loading ..."
    utils.run_queued_call(0)
    assert isinstance(result(view), widgets.Output)


# ---------------------------------------------------------------- errors


def test_non_numeric_values_are_explained(view, events):
    add(view, ct.Rows, ["city"])
    add(view, ct.Values, "kind")
    run_all()
    message = result(view)
    assert message.type == "error" and message.message == ct.ERROR_MESSAGE_NONNUMERIC_AGGREGATION
    assert ("error", "catched error", "CrossTable", "show error output") in events()
    assert len(view.code_outlet.children) == 2  # the code area is rebuilt after an error too


@pytest.mark.parametrize("error", [
    TypeError("No numeric types to aggregate"),
    KeyError("No numeric types to aggregate"),
    TypeError("agg function failed [how->mean,dtype->object]"),
    ValueError("could not convert string to float: 'x'"),
])
def test_non_numeric_explanation_whatever_the_type(view, error):
    add(view, ct.Rows, ["city"])
    add(view, ct.Values, "kind")
    message = view._get_error_output(error)
    assert message.message == ct.ERROR_MESSAGE_NONNUMERIC_AGGREGATION and message.type == "error"


@pytest.mark.parametrize("code", [
    "pd.DataFrame({'k': [1], 'b': ['x']}).groupby('k').mean()",  # agg function failed [how->mean,dtype->object]
    "pd.Series(['x']).astype(float)",  # could not convert string to float: 'x'
])
def test_a_failed_aggregation_without_values_never_blames_them(view, code):
    add(view, ct.Rows, ["city"])
    try:
        eval(code, {"pd": pd})  # raised by evaluated code, as the view's errors are
    except Exception as error:
        message = view._get_error_output(error)
    assert message.type == "error" and "'Values'" not in message.message


# The first step of a cross table shows a table: without "Values" the numeric columns are
# aggregated, and the rows are counted when no column besides the keys holds numbers.
FIRST_STEPS = [
    # frame, rows, expected code (after the frame's name), the same call for pandas
    ({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0]}, [(ct.Rows, ["city"])],
     "index=['city'], values=['sales']", {"index": ["city"], "values": ["sales"]}),
    ({"city": list("aab"), "kind": list("xyx"), "n": [1, 2, 3], "note": list("pqr"), "sales": [1.5, 2.0, 4.0]},
     [(ct.Rows, ["city"]), (ct.Columns, ["kind"])],
     "index=['city'], columns=['kind'], values=['n', 'sales']",
     {"index": ["city"], "columns": ["kind"], "values": ["n", "sales"]}),
    ({"city": list("aab"), "kind": list("xyx")}, [(ct.Rows, ["city"])],
     "index=['city'], aggfunc='size'", {"index": ["city"], "aggfunc": "size"}),
    ({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0]},
     [(ct.Rows, ["city"]), (ct.AggFunc_AggregationFunction, "mean")],
     "index=['city'], aggfunc='mean', values=['sales']", {"index": ["city"], "aggfunc": "mean", "values": ["sales"]}),
    # pandas sums the texts too
    ({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0]},
     [(ct.Rows, ["city"]), (ct.AggFunc_AggregationFunction, "sum")],
     "index=['city'], aggfunc='sum'", {"index": ["city"], "aggfunc": "sum"}),
    # an aggregation that applies to any column keeps pandas' default: every column
    ({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0]},
     [(ct.Rows, ["city"]), (ct.AggFunc_AggregationFunction, "first")],
     "index=['city'], aggfunc='first'", {"index": ["city"], "aggfunc": "first"}),
    # every column besides the keys holds numbers: pandas' default as it is
    ({"city": list("aab"), "sales": [1.5, 2.0, 4.0]}, [(ct.Rows, ["city"])], "index=['city']", {"index": ["city"]}),
]


@pytest.mark.parametrize("columns, rows, code, kwargs", FIRST_STEPS)
def test_the_first_step_shows_a_table(tab, columns, rows, code, kwargs):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame(columns)
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    for cls, value in rows:
        add(view, cls, value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
        expected = pd.pivot_table(frame, **kwargs)
    assert view.get_code().startswith(f"pd.pivot_table(df, {code})")
    if isinstance(expected, pd.Series):
        expected = expected.to_frame(name="value")
    assert_frame_equal(shown_pivot(view).data, expected)


def test_the_first_step_shows_a_table_on_every_hostile_frame(hostile_frame, tab):
    from zorvex.frame_keeper import FrameKeeper

    keeper = FrameKeeper(hostile_frame, {"frame": hostile_frame}, df_name="frame")
    for column in keeper.get_current_df().columns:
        view = CrossTable(frame_keeper=keeper)
        view.render_in(tab)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            add(view, ct.Rows, [column])
            run_all()
        assert isinstance(result(view), widgets.Output) and not stderr_of(result(view)), column


@pytest.mark.parametrize("rows, expected", [
    ([(ct.Values, "kind"), (ct.AggFunc_AggregationFunction, "mean")],
     "<b>Mean/Average</b> cannot be applied to the column <b>kind</b> of the 'Values' property, which holds "
     "text"),
    ([(ct.Values, "when"), (ct.AggFunc_AggregationFunction, "sum")],
     "<b>Sum</b> cannot be applied to the column <b>when</b> of the 'Values' property, which holds dates"),
    ([(ct.Values, "level"), (ct.AggFunc_AggregationFunction, "max")],
     "<b>Max</b> cannot be applied to the column <b>level</b> of the 'Values' property, which holds categories "
     "without an order"),
    ([(ct.Values, "sales"), (ct.AggFunc_AggregationFunction, "size")],
     "<b>Count (size)</b> counts the rows of each group and uses no column of 'Values'"),
    ([(ct.Columns, ["kind"]), (ct.AggFunc_AggregationFunction, "median")],
     "<b>Median</b> cannot be applied to any column besides those of 'Rows' and 'Columns'"),
    ([(ct.Values, "city")], ct.ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS),
])
def test_an_aggregation_that_cannot_apply_is_explained(tab, rows, expected):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0],
                          "when": pd.to_datetime(["2024-01-01", None, "2024-03-01"]),
                          "level": pd.Categorical(["lo", "hi", "lo"])})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    add(view, ct.Rows, ["city"])
    if rows[0][0] is ct.Columns:  # only text besides the keys
        frame.drop(columns=["sales", "when", "level"], inplace=True)
    for cls, value in rows:
        add(view, cls, value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
    message = result(view)
    assert message.type == "error" and expected in message.message
    assert view.get_code().endswith(".style")  # the series test asked pandas nothing either


MARGINS_OF_DATES = ("while only 'Rows' group the table: pandas warns that it will stop adding such values to the "
                    "margins of a table without 'Columns'.<br>\n<br>\nPlease add the property 'Columns', remove the "
                    "property 'Margins'")
DATES = ", which holds dates or durations"
TRUE_OR_FALSE = ", which gives true or false"


@pytest.mark.parametrize("rows, refused", [
    # only 'Rows' group: pandas warned "Setting an item of incompatible dtype is deprecated" for the margins
    ([(ct.Values, "zoned")], "the <b>mean (the default)</b> of the column <b>zoned</b>" + DATES),
    ([(ct.Values, "zoned"), (ct.AggFunc_AggregationFunction, "max")], "the <b>Max</b> of the column <b>zoned</b>" + DATES),
    ([(ct.Values, "when"), (ct.AggFunc_AggregationFunction, "median")],
     "the <b>Median</b> of the column <b>when</b>" + DATES),
    ([(ct.Values, "span"), (ct.AggFunc_AggregationFunction, "sum")], "the <b>Sum</b> of the column <b>span</b>" + DATES),
    # every column: the text of 'kind' comes first
    ([(ct.AggFunc_AggregationFunction, "min")], "the <b>Min</b> of the column <b>kind</b>, which holds text"),
    # true or false in the row of floats: booleans' min and max, any and all of every kind
    ([(ct.Values, "flag"), (ct.AggFunc_AggregationFunction, "max")], "the <b>Max</b> of the column <b>flag</b>"
     + TRUE_OR_FALSE),
    ([(ct.Values, "whole"), (ct.AggFunc_AggregationFunction, "all")],
     "the <b>All (boolean operator)</b> of the column <b>whole</b>" + TRUE_OR_FALSE),
    ([(ct.Values, "sales"), (ct.AggFunc_AggregationFunction, "any")],
     "the <b>Any (boolean operator)</b> of the column <b>sales</b>" + TRUE_OR_FALSE),
    ([(ct.AggFunc_AggregationFunction, "any")], "the <b>Any (boolean operator)</b> of the column <b>kind</b>"
     + TRUE_OR_FALSE),
    # what pandas adds to the margins without a warning
    ([(ct.Values, "zoned"), (ct.Columns, ["kind"])], None),
    ([(ct.Values, "zoned"), (ct.AggFunc_AggregationFunction, "count")], None),
    ([(ct.Values, "zoned"), (ct.AggFunc_AggregationFunction, "nunique")], None),
    ([(ct.Values, "sales")], None),
    ([(ct.Values, "flag"), (ct.AggFunc_AggregationFunction, "sum")], None),
    ([(ct.Values, "whole"), (ct.AggFunc_AggregationFunction, "max")], None),
    ([(ct.Values, "flag"), (ct.AggFunc_AggregationFunction, "all"), (ct.Columns, ["kind"])], None),
])
def test_margins_of_dates_grouped_by_rows_only_are_explained(tab, rows, refused):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0],
                          "zoned": pd.to_datetime(["2024-01-01", None, "2024-03-01"]).tz_localize("Europe/Berlin"),
                          "when": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-03-01"]),
                          "span": pd.to_timedelta(["1h", None, "2h"]), "flag": [True, False, True],
                          "whole": pd.array([1, None, 4], dtype="Int64")})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    add(view, ct.Rows, ["city"])
    for cls, value in rows + [(ct.Margins, True)]:
        add(view, cls, value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
        expected = None if refused else eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    if refused:
        message = result(view)
        assert message.type == "error" and message.message.startswith("The margins cannot show " + refused)
        assert MARGINS_OF_DATES in message.message
        return
    assert isinstance(result(view), widgets.Output), view.get_code()
    assert_frame_equal(shown_pivot(view).data, expected)


MARGIN_KINDS = {
    "sales": [1.5, 2.0, 4.0, 0.5], "whole": [1, 2, 4, 8], "nullable": pd.array([1, None, 4, 8], dtype="Int64"),
    "decimal": pd.array([1.5, 2.0, None, 8.0], dtype="Float64"), "flag": [True, False, True, True],
    "maybe": pd.array([True, False, None, True], dtype="boolean"), "text": list("wxyz"),
    "string": pd.array(["w", "x", None, "z"], dtype="string"), "truth": pd.Series([True, False, True, False], dtype=object),
    "ranked": pd.Categorical(list("xyxz"), ordered=True), "levels": pd.Categorical([3, 1, 2, 1], ordered=True),
    "when": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-03-01", None]),
    "span": pd.to_timedelta(["1h", None, "2h", "3h"]), "month": pd.period_range("2024-01", periods=4, freq="M"),
    "complex": np.array([1 + 1j, 2, 3, 4]),
}


@pytest.mark.parametrize("index", [None, "city"])  # the positions are labels of the index: numbers, or texts
@pytest.mark.parametrize("column", list(MARGIN_KINDS))
def test_margins_grouped_by_rows_only_are_refused_exactly_where_pandas_warns(tab, run_step, column, index):
    """What pandas 2.2 writes into the margins' row of floats without a warning is shown; what it warns about
    there is explained in words beforehand, for every aggregation."""
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aabb"), "label": list("pqrs"), column: MARGIN_KINDS[column]})
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    if index:
        run_step(keeper, f"{DF_NEW} = {DF_OLD}.set_index('label')")
    current = keeper.get_current_df()
    # None: pandas' default, the mean; first and last are refused whatever the columns hold (see below)
    for function in [None, "size", "count", "sum", "mean", "median", "min", "max", "nunique", "std", "var", "sem",
                     "mad", "skew", "all", "any", "idxmax", "idxmin", "prod"]:
        view = CrossTable(frame_keeper=keeper)
        view.render_in(tab)
        for cls, value in [(ct.Rows, ["city"]), (ct.Values, column), (ct.AggFunc_AggregationFunction, function),
                           (ct.Margins, True)]:
            if value is not None:
                add(view, cls, value)
        run_all()
        shown = result(view)
        explained = isinstance(shown, Notification)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                expected = eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": current})
            except (TypeError, ValueError, KeyError, AttributeError):
                continue  # pandas refuses it anyway (the view explains or shows pandas' error)
        if any("Setting an item of incompatible dtype" in str(w.message) for w in caught):
            assert explained, (function, view.get_code())  # the margins' words, or why the aggregation cannot apply
            continue
        assert not (explained and shown.message.startswith("The margins cannot show")), (function, shown.message)
        if not caught:
            assert_frame_equal(shown_pivot(view).data, expected)


@pytest.mark.parametrize("function", ["first", "last"])
@pytest.mark.parametrize("rows", [
    [(ct.Rows, ["city"]), (ct.Values, "when")],
    [(ct.Rows, ["city"]), (ct.Values, "sales")],
    [(ct.Rows, ["city"]), (ct.Columns, ["kind"]), (ct.Values, "when")],
    [(ct.Columns, ["kind"]), (ct.Values, "sales")],
    [(ct.Rows, ["city"])],  # without 'Values': every column
])
def test_margins_of_the_first_or_last_value_are_refused(tab, rows, function):
    """pandas computes such margins with Series.first/last, which need a date offset: KeyError or TypeError."""
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aab"), "kind": list("xyx"), "sales": [1.5, 2.0, 4.0],
                          "when": pd.to_datetime(["2024-01-01", "2024-01-02", "2024-03-01"])})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    for cls, value in rows + [(ct.AggFunc_AggregationFunction, function)]:
        add(view, cls, value)
    margins = add(view, ct.Margins, True)
    with pytest.raises((KeyError, TypeError)):
        eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    run_all()
    label = {"first": "First value", "last": "Last value"}[function]
    assert result(view).type == "error" and result(view).message == (
        f"The margins cannot show the <b>{label}</b>: pandas cannot compute the first or last value of all rows for "
        "the margins.<br>\n<br>\nPlease remove the property 'Margins', or choose another aggregation function, "
        "e.g. 'Count (excl. missings)'.")
    margins.dropdown.value = False
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
        expected = eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    assert_frame_equal(shown_pivot(view).data, expected)


@pytest.mark.parametrize("rows", [
    [(ct.Rows, ["city"]), (ct.Columns, ["kind"]), (ct.Values, "note")],
    [(ct.Columns, ["kind"]), (ct.Values, "note")],
    [(ct.Rows, ["city"]), (ct.Columns, ["kind"])],  # without 'Values': every column
])
@pytest.mark.parametrize("dtype", ["string", object])
def test_margins_of_the_sum_of_pandas_text_type_are_refused(tab, rows, dtype):
    """pandas sums texts in the table, but fails in the margins for its own text type (KeyError or
    TypeError) once 'Columns' group; texts held as objects are joined there too."""
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aab"), "kind": list("xyx"), "note": pd.Series(list("pqr"), dtype=dtype)})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    for cls, value in rows + [(ct.AggFunc_AggregationFunction, "sum"), (ct.Margins, True)]:
        add(view, cls, value)
    run_all()
    if dtype == "string":
        with pytest.raises((KeyError, TypeError)), warnings.catch_warnings():
            warnings.simplefilter("ignore", FutureWarning)  # pandas' own, on the way to its error
            eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
        assert result(view).type == "error" and result(view).message == (
            "The margins cannot show the <b>Sum</b> of the column <b>note</b>, which holds text of pandas' type "
            "'string': pandas cannot add such texts up for the margins.<br>\n<br>\nPlease remove the property "
            "'Margins', or choose another aggregation function, e.g. 'Count (excl. missings)'.")
        return
    expected = eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    assert isinstance(result(view), widgets.Output) and not stderr_of(result(view))
    assert_frame_equal(shown_pivot(view).data, expected)


@pytest.mark.parametrize("rows, refused", [
    ([(ct.Rows, ["city"]), (ct.Values, "when")], True),                         # city a: a date and a missing one
    ([(ct.Rows, ["city"]), (ct.Columns, ["kind"]), (ct.Values, "when")], False),  # no group mixes them
    ([(ct.Rows, ["city"])], False),  # without 'Values': the numbers only
])
def test_the_median_of_dates_is_refused_where_a_group_holds_a_missing_date_beside_others(tab, rows, refused):
    """pandas 2.2 takes the missing date for the earliest one there (1850-11-11)."""
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aabb"), "kind": list("xyxy"), "sales": [1.5, 2.0, 4.0, 0.5],
                          "when": pd.to_datetime(["2024-01-01", None, "2024-01-03", "2024-01-05"])})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    for cls, value in rows + [(ct.AggFunc_AggregationFunction, "median")]:
        add(view, cls, value)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
    if refused:
        assert result(view).type == "error" and result(view).message.startswith(
            "The aggregation function <b>Median</b> cannot be applied to the column <b>when</b> of the 'Values' "
            "property, which holds dates with missing values, whose median in groups pandas 2.2 computes wrongly.")
        return
    expected = eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    assert_frame_equal(shown_pivot(view).data, expected)
    shown_dates = [value for value in expected.stack().tolist() if isinstance(value, pd.Timestamp)]
    assert all(value >= pd.Timestamp("2024-01-01") for value in shown_dates)
    if len(rows) == 1:
        assert list(expected.columns) == ["sales"]


@pytest.mark.parametrize("values, function", [
    ("kind", "max"), ("kind", "min"),   # text: the largest and the smallest in the order of texts
    ("kind", "sum"),                    # texts joined
    ("when", "median"),                 # dates
    (None, "median"),                   # without 'Values': the numbers and the dates
    ("kind", "all"),
])
def test_what_pandas_computes_is_shown_as_its_code_computes_it(tab, values, function):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"city": list("aab"), "kind": list("xyz"), "sales": [1.5, 2.0, 4.0],
                          "when": pd.to_datetime(["2024-01-01", "2024-01-05", "2024-03-01"])})
    view = CrossTable(frame_keeper=FrameKeeper(frame, {"df": frame}, df_name="df"))
    view.render_in(tab)
    add(view, ct.Rows, ["city"])
    if values is not None:
        add(view, ct.Values, values)
    add(view, ct.AggFunc_AggregationFunction, function)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_all()
        expected = eval(view.get_code().removesuffix(".style"), {"pd": pd, "df": frame})
    assert isinstance(result(view), widgets.Output), view.get_code()
    assert_frame_equal(shown_pivot(view).data, expected)
    if values is None:
        assert list(expected.columns) == ["sales", "when"]


@pytest.mark.parametrize("function", ["sum", "mean", "median", "std", "all", "any", "idxmax", "skew", "prod", None])
def test_no_warning_reaches_the_notebook(hostile_frame, tab, function):
    from zorvex.frame_keeper import FrameKeeper

    keeper = FrameKeeper(hostile_frame, {"frame": hostile_frame}, df_name="frame")
    columns = list(keeper.get_current_df().columns)
    for values in [None] + columns:
        view = CrossTable(frame_keeper=keeper)
        view.render_in(tab)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            add(view, ct.Rows, columns[:1])
            if values is not None:
                add(view, ct.Values, values)
            if function is not None:
                add(view, ct.AggFunc_AggregationFunction, function)
            run_all()
        assert [str(warning.message) for warning in caught] == [], view.get_code()
        shown = result(view)
        assert not isinstance(shown, widgets.Output) or not stderr_of(shown), view.get_code()


@pytest.mark.parametrize("rows", [
    [(ct.Rows, ["city"]), (ct.Values, "city")],  # pandas: "Grouper for 'city' not 1-dimensional"
    [(ct.Rows, ["city"]), (ct.Columns, ["city"]), (ct.Values, "sales")],  # pandas 2: "agg function failed"
])
def test_a_column_in_two_dimensions_is_explained(view, rows):
    for cls, value in rows:
        add(view, cls, value)
    run_all()
    assert result(view).message == ct.ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS
    other = view._get_error_output(ValueError("Grouper for 'x' is broken"))
    assert isinstance(other, widgets.Output) and stderr_of(other)


def test_a_missing_column_after_a_change_offers_a_reset(view, keeper, run_step):
    add(view, ct.Rows, ["kind"])
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.drop(columns=['kind'])")
    run_all()
    box = result(view)
    message, reset = box.children
    assert message.type == "info" and message.message == ct.ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE
    assert isinstance(reset, Button) and reset.description == "Reset UI"
    reset._handle_custom_msg({"event": "click"}, [])
    assert view.config_items == [] and view.old_df_columns == ["city", "sales"]


def test_a_missing_column_with_unchanged_columns_shows_the_stack_trace(view):
    output = view._get_error_output(KeyError("zz"))
    assert isinstance(output, widgets.Output) and stderr_of(output)


def test_stack_trace_output(view):
    view.test_set_columns([])  # a "Columns" row without a choice counts as present
    view.update_output()
    run_all()
    output = result(view)
    assert isinstance(output, widgets.Output) and "zorvex-output-wrap-text" in output._dom_classes
    hint, gap, error, gap2, code, trace = stderr_of(output)
    assert hint.startswith("There was an error.\n\nIn case you cannot achieve the result") and hint.endswith(
        "This combination is more stable and will give you the same result.")
    assert gap == gap2 == "\n\n\n\n" and error == "ValueError: No group keys passed!"
    assert code == "Code that produced the error:\n" + "-" * 29 + "\npd.pivot_table(df).style\n\n\n\n"
    assert trace.startswith("Full stack trace:\n" + "-" * 29 + "\nTraceback (most recent call last):")
    assert "No group keys passed!" in trace


def test_stack_trace_leaves_out_the_code_when_it_cannot_be_built(view):
    view.test_set_rows(["city"])
    view.get_code = lambda: 1 / 0
    output = view._get_stacktrace(KeyError("k"))
    texts = stderr_of(output)
    assert len(texts) == 5 and texts[2] == "KeyError: 'k'" and texts[4].startswith("Full stack trace:")


def test_series_test_turns_errors_into_false(view):
    assert view._cross_table_returns_a_series("df", ", index=['nope']") is False
    assert view._cross_table_returns_a_series("df", ", index=['city'], aggfunc='size'") is True
    assert view._cross_table_returns_a_series("df", ", index=['city']") is False


def test_a_large_result_is_drawn_in_part_with_a_note(tab):
    from zorvex.frame_keeper import FrameKeeper

    frame = pd.DataFrame({"key": range(150), "v": np.arange(150.0)})
    keeper = FrameKeeper(frame, {"frame": frame}, df_name="frame")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    add(view, ct.Rows, ["key"])
    run_all()
    html = result(view).outputs[0]["data"]["text/html"]
    assert len(re.findall(r'_level0_row\d+"', html)) == ct.MAX_SHOWN_ROWS == 100
    assert "The table has 150 rows and 1 columns; up to 100 rows and 50 columns are shown." in html
    assert len(shown_pivot(view).data) == 150  # the whole table was computed
    small = pd.DataFrame({"key": range(3), "v": [1.0, 2.0, 3.0]})
    keeper = FrameKeeper(small, {"small": small}, df_name="small")
    view = CrossTable(frame_keeper=keeper)
    view.render_in(tab)
    add(view, ct.Rows, ["key"])
    run_all()
    assert "zorvex-cross-table-cut" not in result(view).outputs[0]["data"]["text/html"]
