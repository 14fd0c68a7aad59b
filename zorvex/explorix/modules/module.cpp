// zorvex.explorix.__modules__: the exploration module.
//
// Loading it binds the imports in order, then three constants, then every exploration function and
// class in source order, each function wrapped by the decorators of the exploration base. The
// namespace is the module's only registry: the functions find each other, the helpers and the
// constants by name when they run. The behaviour lives in the family sources beside this file;
// this file holds the load sequence: the imports, the constants and the register calls of the
// families, each defining a run of the definitions.
#include "explorix.hpp"

#include <cmath>
#include <stdexcept>
#include <vector>

namespace explorix {

// ---------------------------------------------------------------- defining the module's names

std::vector<py::object> look_up_decorators(py::module_& m, Decorators decorators) {
    std::vector<py::object> found;
    for (const char* decorator : decorators) found.push_back(m.attr(decorator));
    return found;
}

namespace {

// A name that a definition of this module bound (a function or a class made here), as opposed to
// an imported name or a constant.
bool defined_here(py::module_& m, const char* name) {
    if (!py::hasattr(m, name)) return false;
    py::object module_name = py::getattr(m.attr(name), "__module__", py::none());
    return module_name.equal(m.attr("__name__"));
}

void refuse_second_definition(py::module_& m, const char* name) {
    if (defined_here(m, name)) {
        throw std::runtime_error(std::string(kModule) + ": " + name + " is defined twice");
    }
}

}  // namespace

void bind_decorated(py::module_& m, const char* name, const std::vector<py::object>& decorators,
                    py::object function) {
    refuse_second_definition(m, name);
    for (auto it = decorators.rbegin(); it != decorators.rend(); ++it) function = (*it)(function);
    m.attr(name) = function;
}

zvx::Class define_class(py::module_& m, const char* name, const char* base, const char* doc) {
    refuse_second_definition(m, name);
    return zvx::Class(m, name, m.attr(base), doc);
}

// ---------------------------------------------------------------- shared helpers


py::object widget(const char* name) { return G("widgets").attr(name); }

void record_error(const py::error_already_set& error, const char* origin) {
    zvx::import("zorvex.helper.utils").attr("record_error")(error.value(), origin);
}

py::object load_error_notice(const py::error_already_set& error, const char* origin,
                             py::object retry) {
    record_error(error, origin);
    py::object value = error.value();
    py::str message = zvx::html("<b>{}</b>: {}", py::type::of(value).attr("__name__"), value);
    if (zvx::truthy(zvx::import("zorvex.helper.utils").attr("environment_switch")("SHOW_RAW_EXCEPTIONS"))) {
        py::module_ traceback = zvx::import("traceback");
        py::str trace = py::str("").attr("join")(traceback.attr("format_exception")(
            py::type::of(value), value, value.attr("__traceback__")));
        message = zvx::html("{}<pre>{}</pre>", zvx::markup(message), trace);
    }
    py::object notice = G("notification")(message, "type"_a = "error");
    if (retry.is_none()) return notice;
    py::object button = G("Button")("description"_a = "Try again", "icon"_a = "refresh",
                                    "on_click"_a = retry);
    return widget("VBox")(list_of(notice, button));
}

py::str thousands(py::handle value) { return zvx::builtins("format")(value, ","); }

py::list heatmap_cells(py::handle matrix) {
    py::object values = G("np").attr("asarray")(matrix, "dtype"_a = "float64");
    py::list rows;
    for (py::handle row : values.attr("tolist")()) {
        py::list cells;
        for (py::handle cell : row) {
            cells.append(std::isfinite(cell.cast<double>()) ? py::reinterpret_borrow<py::object>(cell)
                                                            : py::object(py::none()));
        }
        rows.append(cells);
    }
    return rows;
}

}  // namespace explorix

namespace {

using explorix::G;

// ---------------------------------------------------------------- imports

// `from <module> import *`: the names the module lists as public, or else every name that does
// not begin with an underscore.
void star_import(py::module_& m, const char* module) {
    py::module_ source = zvx::import(module);
    py::object names;
    if (py::hasattr(source, "__all__")) {
        names = source.attr("__all__");
    } else {
        py::list public_names;
        for (py::handle name : source.attr("__dict__")) {
            if (!py::str(name).attr("startswith")("_").cast<bool>()) public_names.append(name);
        }
        names = public_names;
    }
    for (py::handle name : names) py::setattr(m, name, py::getattr(source, name));
}

void import_names(py::module_& m, const char* module, std::initializer_list<const char*> names) {
    for (const char* name : names) m.attr(name) = zvx::from_import(module, name);
}

}  // namespace

PYBIND11_MODULE(__modules__, m) {
    m.doc() = "The exploration views of zorvex: glimpse, column summaries, relations between "
              "columns, predictive power scores and correlations.";

    // 1-8: libraries and the grid package.
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("grid") = zvx::import("zorvex.grid");
    m.attr("np") = zvx::numpy();
    m.attr("pd") = zvx::pandas();
    m.attr("quantis") = zvx::import("quantis");
    m.attr("go") = zvx::import("plotly.graph_objs");
    import_names(m, "ipywidgets", {"interactive"});
    import_names(m, "pandas.api.types",
                 {"is_numeric_dtype", "is_bool_dtype", "is_datetime64_any_dtype"});
    // 9-11: the exploration base, the chart constants and the categorical figures.
    star_import(m, "zorvex.explorix.base");
    star_import(m, "zorvex.explorix.constants");
    star_import(m, "zorvex.explorix.plots");
    // 12-18
    import_names(m, "zorvex.helper",
                 {"return_styled_df_as_widget", "DF_OLD", "notification", "VSpace", "string_to_code"});
    import_names(m, "zorvex.config", {"get_option"});
    import_names(m, "zorvex.widgets", {"GlimpseRow", "GlimpseHeader", "Singleselect", "Button"});
    import_names(m, "zorvex.explorix.dist_explorer", {"DistExplorer"});
    import_names(m, "zorvex.explorix.trend_chart", {"UnivariateTrendChart", "BivariateTrendChart"});
    import_names(m, "zorvex.explorix.utils",
                 {"_get_bin_settings", "_user_info_when_one_column_is_id",
                  "_update_count_figure_data", "_update_heatmap_figure_data", "create_bin_slider",
                  "create_marginal_density_bar_chart",
                  "create_numeric_heatmap_layout_with_marginal_densities",
                  "compute_numeric_to_cat_heatmap_data", "compute_numeric_to_numeric_heatmap_data",
                  "get_lower_bounds_of_bins", "heatmap_hovertext", "link", "set_zero_to_nan",
                  "value_counts"});
    import_names(m, "zorvex.explorix.value_types",
                 {"is_dtype_timedelta", "is_binary", "is_numeric", "is_object"});

    // The module constants, read from the namespace at each use.
    m.attr("SAMPLE_FOR_SCORES") = 5000;
    m.attr("PREDICTIVE_POWER_ERROR_SCORE") = 0;
    m.attr("EXCLUDE_ID_TYPE") = false;

    // The definitions, in source order; each call defines a run of consecutive definitions of
    // one family (the first and last of a longer run are named).
    // Lazy collections, the overview, the glimpse, missing values and the preview grid:
    explorix::register_lazy_collections(m);       // lazy_collection ... lazy_tabs
    explorix::register_overview(m);               // overview
    explorix::register_summary_counts(m);         // missing_values_count, percent_of_max
    explorix::register_glimpse(m);                // open_univariate_summary_callback ... glimpse
    explorix::register_missing_values(m);         // preview ... missing_values_rows
    // The column summaries:
    explorix::register_value_distributions(m);    // column_numeric/object_distribution
    explorix::register_summary_tabs(m);           // generic_column_summary_tabbed
    explorix::register_small_summary(m);          // column_small_summary
    explorix::register_other_distributions(m);    // column_boolean_distribution,
                                                  // unsupported_dtype_distribution
    explorix::register_generic_summary(m);        // generic_summary
    explorix::register_numeric_statistics(m);     // numeric_stats_dense ... _pos_neg_stats_df
    explorix::register_column_summary(m);         // category_count ... column_summary_with_tabs
    explorix::register_datetime_distribution(m);  // datetime_column_distribution
    explorix::register_columns_list(m);           // columns, ColumnsList
    explorix::register_over_time(m);              // over_time
    // The relations between two columns:
    explorix::register_relation_functions(m);     // relation_id_to_id ... _datetime_to_datetime
    explorix::register_special_views(m);          // _relation_id_to_any ... _only_nans_to_any
    explorix::register_numeric_tab_set(m);        // _relation_numeric_to_numeric
    explorix::register_no_view_yet(m);            // _relation_has_no_visualization_yet
    explorix::register_tab_sets(m);               // _relation_cat2_to_numeric ... _cat300_to_cat300
    explorix::register_binned_heatmaps(m);        // hexbin ... numeric_to_cat10_ppplot
    explorix::register_cat2_pair_plot(m);         // cat2_to_cat2_ppplot
    explorix::register_numeric_drilldown(m);      // numeric_to_cat_drilldown
    explorix::register_violin_and_box_plots(m);   // violin_plot, boxplot
    explorix::register_class_pair_plots(m);       // numeric_to_cat2_ppplot, cat2_to_numeric_ppplot
    explorix::register_box_or_violin_plot(m);     // box_or_violin_plot
    explorix::register_top_values(m);             // cat300_downsample_cat10_plot
    explorix::register_uniques_table(m);          // cat_to_cat_uniques_table
    explorix::register_scatter(m);                // scatter
    explorix::register_class_histograms(m);       // compare_numeric_split_by_cat2,
                                                  // stacked_histogram
    explorix::register_datetime_pair_view(m);     // _datetime_bivariate_plot
    explorix::register_kinds(m);                  // change_df_column_order ...
                                                  // semantic_column_class
    explorix::register_plot_and_compare(m);       // get_compare_functions, plot, compare
    // Predictive power scores and correlations:
    explorix::register_predictive_power(m);       // quantis_score_features ...
                                                  // _coordinates_for_quantis_scores_heatmap_
    explorix::register_toggle_output(m);          // create_toggle_output
    explorix::register_score_focus_row(m);        // create_dt_score_focus_row
    explorix::register_scores_heatmap(m);         // bivariate_scores_heatmap
    explorix::register_pair_chooser(m);           // bivariate_plot
    explorix::register_patterns_and_correlations(m);  // QuantisHeatmap ... correlations
}
