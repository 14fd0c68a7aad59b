"""The exploration module's body: imports, constants and every definition under its decorators."""

import inspect

import ipywidgets
import numpy as np
import pandas as pd
import plotly.graph_objs
import pytest

# Decorator stacks, outermost first, of the definitions of the column summaries, the overview and
# the scores, in source order; classes are given with their base.
FIRST = [
    ("lazy_collection", ()), ("lazy_accordion", ()), ("lazy_tabs", ()),
    ("overview", ("high_level_function", "embeddable_plain_blocking")),
    ("missing_values_count", ()), ("percent_of_max", ()), ("open_univariate_summary_callback", ()),
    ("GlimpseTable", "AsyncEmbeddable"),
    ("glimpse", ("high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async")),
    ("preview", ("high_level_function", "embeddable_plain_async")),
    ("qgrid_widget", ()),
    ("missing_values", ("high_level_function", "embeddable_with_outlet_async")),
    ("missing_values_rows", ()),
    ("column_numeric_distribution", ("embeddable_with_outlet_blocking",)),
    ("column_object_distribution", ("embeddable_with_outlet_blocking",)),
    ("generic_column_summary_tabbed", ("embeddable_with_outlet_blocking",)),
    ("column_small_summary", ("embeddable_with_outlet_blocking",)),
    ("column_boolean_distribution", ("embeddable_with_outlet_blocking",)),
    ("unsupported_dtype_distribution", ("embeddable_with_outlet_blocking",)),
    ("generic_summary", ()),
    ("numeric_stats_dense", ("embeddable_with_outlet_blocking",)),
    ("numeric_dist_stats_df", ()), ("numeric_pos_neg_stats_df", ()), ("category_count", ()),
    ("column_summary", ("embeddable_plain_blocking",)),
    ("_column_summary", ("high_level_function", "embeddable_plain_blocking")),
    ("df_column_summary", ("embeddable_plain_blocking",)),
    ("series_column_summary", ()), ("columns_do_not_exist", ()), ("columns_missing_error", ()),
    ("column_summary_with_tabs", "Embeddable"),
    ("datetime_column_distribution", ("embeddable_plain_blocking",)),
    ("columns", ("high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_with_outlet_async")),
    ("ColumnsList", "AsyncEmbeddable"),
    ("over_time", ("high_level_function", "embeddable_plain_async")),
]
KINDS = ["numeric", "cat2", "cat10", "cat300"]
RELATIONS = (
    [(name, ("embeddable_plain_blocking",)) for name in (
        "relation_id_to_id", "relation_id_to_any", "relation_any_to_id", "relation_constant_to_any",
        "relation_constant_to_id", "relation_any_to_constant", "relation_empty_to_any", "relation_any_to_empty",
        "relation_only_nans_to_any", "relation_any_to_only_nans")]
    + [(f"relation_{a}_to_{b}", ("embeddable_with_outlet_blocking",)) for a in KINDS for b in KINDS]
    + [(f"relation_{a}_to_datetime", ("embeddable_plain_blocking",)) for a in KINDS]
    + [(f"relation_datetime_to_{b}", ("embeddable_with_outlet_blocking",)) for b in KINDS + ["datetime"]]
    + [(name, ("embeddable_with_outlet_blocking",)) for name in (
        "_relation_id_to_any", "_relation_any_to_id", "_relation_constant_to_any", "_relation_empty_to_any",
        "_relation_only_nans_to_any")]
    + [(name, ("embeddable_plain_blocking",)) for name in (
        "_relation_numeric_to_numeric", "_relation_has_no_visualization_yet", "_relation_cat2_to_numeric",
        "_relation_numeric_to_cat10", "_relation_numeric_to_cat2", "_relation_cat10_to_numeric",
        "_relation_cat2_to_cat2", "_relation_cat2_to_cat10", "_relation_cat10_to_cat2", "_relation_cat10_to_cat10",
        "_relation_numeric_to_cat300", "_relation_cat300_to_numeric", "_relation_cat2_to_cat300",
        "_relation_cat300_to_cat2", "_relation_cat300_to_cat10", "_relation_cat10_to_cat300",
        "_relation_cat300_to_cat300",
        "hexbin", "numeric_to_numeric_ppplot", "numeric_to_cat10_ppplot", "cat2_to_cat2_ppplot",
        "numeric_to_cat_drilldown", "violin_plot", "boxplot", "numeric_to_cat2_ppplot", "cat2_to_numeric_ppplot",
        "box_or_violin_plot", "cat300_downsample_cat10_plot", "cat_to_cat_uniques_table")]
    + [(name, ("embeddable_with_outlet_blocking",)) for name in ("scatter", "compare_numeric_split_by_cat2", "stacked_histogram")]
    + [("_datetime_bivariate_plot", ("embeddable_plain_blocking",))]
    + [(name, ()) for name in (
        "change_df_column_order", "is_cat2_for_plot", "is_cat10_for_plot", "is_id_for_plot", "is_datetime_for_plot",
        "semantic_column_class", "get_compare_functions")]
    + [("plot", ("user_exposed_function", "catch_empty_df", "embeddable_plain_blocking")),
       ("compare", ("log_function", "maybe_show_notifications", "embeddable_plain_blocking"))]
)
LAST = [
    ("quantis_score_features", ()), ("model_score_sentence", ()),
    ("_model_score_html_statement", ("embeddable_plain_async",)),
    ("PredictorsList", "AsyncEmbeddable"),
    ("predictors", ("high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking")),
    ("_scores_for_quantis_scores_heatmap_", ()), ("_coordinates_for_quantis_scores_heatmap_", ()),
    ("create_toggle_output", ()), ("create_dt_score_focus_row", ()),
    ("bivariate_scores_heatmap", ("embeddable_with_outlet_blocking",)),
    ("bivariate_plot", ("log_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_blocking")),
    ("QuantisHeatmap", "AsyncEmbeddable"),
    ("patterns", ("high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async")),
    ("correlation_heatmap", ("embeddable_with_outlet_blocking",)),
    ("correlations", ("high_level_function", "user_exposed_function", "catch_empty_df", "embeddable_plain_async")),
]
DEFINITIONS = FIRST + RELATIONS + LAST


def decorator_stack(obj):
    stack = []
    while hasattr(obj, "_zorvex_decorator"):
        stack.append(obj._zorvex_decorator)
        obj = obj.__wrapped__
    return tuple(stack), obj


def test_the_relation_block_has_every_member():
    assert len(RELATIONS) == 10 + 16 + 4 + 5 + 5 + 17 + 12 + 3 + 1 + 7 + 2


@pytest.mark.parametrize("name, expected", DEFINITIONS, ids=[d[0] for d in DEFINITIONS])
def test_every_definition_is_bound_under_its_decorators(ex, name, expected):
    obj = getattr(ex, name)
    if isinstance(expected, str):
        assert inspect.isclass(obj) and obj.__bases__ == (getattr(ex, expected),)
        assert obj.__module__ == "zorvex.explorix.__modules__"
        assert "__init__" not in vars(obj) and "init_embeddable" in vars(obj)
        return
    stack, inner = decorator_stack(obj)
    assert stack == expected
    assert inner.__name__ == name and obj.__name__ == name
    assert obj.__module__ == "zorvex.explorix.__modules__"


def test_definitions_are_bound_in_source_order_after_imports_and_constants(ex):
    names = [n for n in vars(ex) if not n.startswith("__")]
    order = [name for name, _ in DEFINITIONS]
    assert names[-len(order):] == order
    before = names[: -len(order)]
    assert before[-3:] == ["SAMPLE_FOR_SCORES", "PREDICTIVE_POWER_ERROR_SCORE", "EXCLUDE_ID_TYPE"]
    assert (ex.SAMPLE_FOR_SCORES, ex.PREDICTIVE_POWER_ERROR_SCORE, ex.EXCLUDE_ID_TYPE) == (5000, 0, False)


def test_imports(ex):
    from zorvex import helper, widgets as zw
    from zorvex.config import get_option
    from zorvex.explorix import base, utils, value_types

    assert ex.widgets is ipywidgets and ex.np is np and ex.pd is pd and ex.go is plotly.graph_objs
    assert ex.interactive is ipywidgets.interactive
    assert ex.grid.__name__ == "zorvex.grid" and hasattr(ex.grid, "show_grid")
    assert ex.quantis.__name__ == "quantis"
    assert ex.is_datetime64_any_dtype is pd.api.types.is_datetime64_any_dtype
    for name in base.__all__:
        assert getattr(ex, name) is getattr(base, name)
    for name in ("return_styled_df_as_widget", "DF_OLD", "notification", "VSpace", "string_to_code"):
        assert getattr(ex, name) is getattr(helper, name)
    assert ex.get_option is get_option
    for name in ("GlimpseRow", "GlimpseHeader", "Singleselect", "Button"):
        assert getattr(ex, name) is getattr(zw, name)
    for name in ("link", "value_counts", "_get_bin_settings", "heatmap_hovertext"):
        assert getattr(ex, name) is getattr(utils, name)
    for name in ("is_dtype_timedelta", "is_binary", "is_numeric", "is_object"):
        assert getattr(ex, name) is getattr(value_types, name)
    for name in ("mosaic_plot", "stacked_bar_chart_sorted_by_x", "cat10_to_cat10_ppplot",
                 "cat10_to_cat2_ppplot", "cat2_to_cat10_ppplot"):
        assert callable(getattr(ex, name))
    for name in ("DistExplorer", "UnivariateTrendChart", "BivariateTrendChart"):
        assert issubclass(getattr(ex, name), base.AsyncEmbeddable)
    assert ex.PATTERNS_HEATMAP_COLORSCALE[0] == [0, "rgb(255, 255, 255)"]


def test_star_imported_modules_list_only_what_callers_need():
    from zorvex.explorix import base, plots

    assert base.__all__ == [
        "Embeddable", "AsyncEmbeddable", "high_level_function", "user_exposed_function", "catch_empty_df",
        "log_function", "maybe_show_notifications", "embeddable_plain_blocking", "embeddable_plain_async",
        "embeddable_with_outlet_blocking", "embeddable_with_outlet_async", "ColumnsReducer", "RowsSampler",
        "get_function_hint", "get_loading_widget", "new_lazy_widget_decorator", "lazy_widget_old",
        "map_concurrently",
    ]
    assert plots.__all__ == ["mosaic_plot", "stacked_bar_chart_sorted_by_x", "cat10_to_cat10_ppplot",
                             "cat10_to_cat2_ppplot", "cat2_to_cat10_ppplot"]


def test_class_documentation(ex):
    assert "glimpse" in ex.GlimpseTable.__doc__ and "unique" in ex.GlimpseTable.__doc__
    assert "button" in ex.ColumnsList.__doc__
    assert "predictive power" in ex.PredictorsList.__doc__
    assert "heatmap" in ex.QuantisHeatmap.__doc__
    assert ex.column_summary_with_tabs.__doc__ is None


def test_keywords_a_function_does_not_name_are_refused(ex):
    with pytest.raises(TypeError):
        ex.open_univariate_summary_callback("a", None, None, extra=1)
    with pytest.raises(TypeError):
        ex.columns_do_not_exist(pd.DataFrame({"a": [1]}), ["a"], extra=1)


def test_defaults(ex):
    df = pd.DataFrame({"a": [1]})
    notice = ex.columns_missing_error(df, ["zz"])
    assert notice.value.startswith("<b>Error:</b>")
    page = ex.new_lazy_widget_decorator(ex.widgets.HTML, "x")
    assert ex.lazy_tabs([{"title": "t", "content": page}]).selected_index == 0


def test_internal_calls_pass_through_the_decorators(ex, monkeypatch):
    """A definition found by name from inside the module is the decorated one."""
    calls = []
    original = ex.df_column_summary
    monkeypatch.setattr(ex, "df_column_summary", lambda *a, **k: calls.append((a, k)) or original(*a, **k))
    df = pd.DataFrame({"a": [1, 2, 3]})
    ex._column_summary(df, "a", frame_keeper=None)
    assert calls == [((df, "a"), {"frame_keeper": None})]
