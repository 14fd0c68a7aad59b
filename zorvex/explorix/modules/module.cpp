// zorvex.explorix.__modules__: the exploration module.
//
// Loading it binds the imports in order, then three constants, then every exploration function and
// class in source order, each function wrapped by the decorators of the exploration base. The
// namespace is the module's only registry: the functions find each other, the helpers and the
// constants by name when they run. The behaviour lives in the family sources beside this file; this
// file holds the load sequence and the one table of definitions with their decorator stacks.
#include "explorix.hpp"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace explorix {

// ---------------------------------------------------------------- the family registry

namespace {

std::map<std::string, Maker>& registry() {
    static std::map<std::string, Maker>* makers = new std::map<std::string, Maker>();
    return *makers;
}

// Names that two families provide; loading the module then fails, naming them.
std::vector<std::string>& provided_twice() {
    static std::vector<std::string>* names = new std::vector<std::string>();
    return *names;
}

}  // namespace

Provides::Provides(std::initializer_list<std::pair<const char*, Maker>> makers) {
    for (const auto& entry : makers) {
        if (registry().count(entry.first)) provided_twice().push_back(entry.first);
        registry()[entry.first] = entry.second;
    }
}

const std::vector<std::string>& provided_twice_names() { return provided_twice(); }

const Maker* find_maker(const std::string& name) {
    auto found = registry().find(name);
    return found == registry().end() ? nullptr : &found->second;
}

// ---------------------------------------------------------------- shared helpers

py::object widget(const char* name) { return G("widgets").attr(name); }

void record_error(const py::error_already_set& error, const char* origin) {
    try {
        zvx::import("zorvex.helper.utils")
            .attr("log_error")("catched error", origin, "show error output", "error"_a = error.value());
    } catch (py::error_already_set&) {
        // recording never fails the caller
    }
}

py::object load_error_notice(const py::error_already_set& error, const char* origin,
                             py::object retry) {
    record_error(error, origin);
    py::object value = error.value();
    py::str message = zvx::html("<b>{}</b>: {}", py::type::of(value).attr("__name__"), value);
    py::object environment = zvx::import("zorvex._environment");
    if (zvx::truthy(py::getattr(environment, "SHOW_RAW_EXCEPTIONS", py::bool_(false)))) {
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

// ---------------------------------------------------------------- the definitions

// A definition of the module in source order, with its decorators, outermost first. A class
// names its base instead (`base`). Every definition is provided by exactly one family source.
struct Definition {
    const char* name;
    std::vector<const char*> decorators;
    const char* base = nullptr;
};

constexpr const char* HLF = "high_level_function";
constexpr const char* UEF = "user_exposed_function";
constexpr const char* CED = "catch_empty_df";
constexpr const char* LOG = "log_function";
constexpr const char* MSN = "maybe_show_notifications";
constexpr const char* EPB = "embeddable_plain_blocking";
constexpr const char* EPA = "embeddable_plain_async";
constexpr const char* EOB = "embeddable_with_outlet_blocking";
constexpr const char* EOA = "embeddable_with_outlet_async";

std::vector<Definition> definitions() {
    std::vector<Definition> table = {
        // lazy collections, overview, small summary arithmetic, glimpse
        {"lazy_collection", {}},
        {"lazy_accordion", {}},
        {"lazy_tabs", {}},
        {"overview", {HLF, EPB}},
        {"missing_values_count", {}},
        {"percent_of_max", {}},
        {"open_univariate_summary_callback", {}},
        {"GlimpseTable", {}, "AsyncEmbeddable"},
        {"glimpse", {HLF, UEF, CED, EOA}},
        // preview grid and missing values
        {"preview", {HLF, EPA}},
        {"qgrid_widget", {}},
        {"missing_values", {HLF, EOA}},
        {"missing_values_rows", {}},
        // column summaries
        {"column_numeric_distribution", {EOB}},
        {"column_object_distribution", {EOB}},
        {"generic_column_summary_tabbed", {EOB}},
        {"column_small_summary", {EOB}},
        {"column_boolean_distribution", {EOB}},
        {"unsupported_dtype_distribution", {EOB}},
        {"generic_summary", {}},
        {"numeric_stats_dense", {EOB}},
        {"numeric_dist_stats_df", {}},
        {"numeric_pos_neg_stats_df", {}},
        {"category_count", {}},
        {"column_summary", {EPB}},
        {"_column_summary", {HLF, EPB}},
        {"df_column_summary", {EPB}},
        {"series_column_summary", {}},
        {"columns_do_not_exist", {}},
        {"columns_missing_error", {}},
        {"column_summary_with_tabs", {}, "Embeddable"},
        {"datetime_column_distribution", {EPB}},
        // columns list, over time
        {"columns", {HLF, UEF, CED, EOA}},
        {"ColumnsList", {}, "AsyncEmbeddable"},
        {"over_time", {HLF, EPA}},
    };

    // Bivariate relations: relation functions, tab sets, plot builders, helpers, entry points.
    const char* const kinds[] = {"numeric", "cat2", "cat10", "cat300"};
    for (const char* name : {"relation_id_to_id", "relation_id_to_any", "relation_any_to_id",
                             "relation_constant_to_any", "relation_constant_to_id",
                             "relation_any_to_constant", "relation_empty_to_any",
                             "relation_any_to_empty", "relation_only_nans_to_any",
                             "relation_any_to_only_nans"}) {
        table.push_back({name, {EPB}});
    }
    static std::vector<std::string> pair_names;  // names of the 16 pairs, kept for the table
    if (pair_names.empty()) {
        for (const char* a : kinds)
            for (const char* b : kinds) pair_names.push_back(std::string("relation_") + a + "_to_" + b);
        for (const char* a : kinds) pair_names.push_back(std::string("relation_") + a + "_to_datetime");
        for (const char* b : kinds) pair_names.push_back(std::string("relation_datetime_to_") + b);
        pair_names.push_back("relation_datetime_to_datetime");
    }
    for (std::size_t i = 0; i < 16; ++i) table.push_back({pair_names[i].c_str(), {EOB}});
    for (std::size_t i = 16; i < 20; ++i) table.push_back({pair_names[i].c_str(), {EPB}});
    for (std::size_t i = 20; i < 25; ++i) table.push_back({pair_names[i].c_str(), {EOB}});
    for (const char* name : {"_relation_id_to_any", "_relation_any_to_id",
                             "_relation_constant_to_any", "_relation_empty_to_any",
                             "_relation_only_nans_to_any"}) {
        table.push_back({name, {EOB}});
    }
    for (const char* name :
         {"_relation_numeric_to_numeric", "_relation_has_no_visualization_yet",
          "_relation_cat2_to_numeric", "_relation_numeric_to_cat10", "_relation_numeric_to_cat2",
          "_relation_cat10_to_numeric", "_relation_cat2_to_cat2", "_relation_cat2_to_cat10",
          "_relation_cat10_to_cat2", "_relation_cat10_to_cat10", "_relation_numeric_to_cat300",
          "_relation_cat300_to_numeric", "_relation_cat2_to_cat300", "_relation_cat300_to_cat2",
          "_relation_cat300_to_cat10", "_relation_cat10_to_cat300", "_relation_cat300_to_cat300"}) {
        table.push_back({name, {EPB}});
    }
    for (const char* name :
         {"hexbin", "numeric_to_numeric_ppplot", "numeric_to_cat10_ppplot", "cat2_to_cat2_ppplot",
          "numeric_to_cat_drilldown", "violin_plot", "boxplot", "numeric_to_cat2_ppplot",
          "cat2_to_numeric_ppplot", "box_or_violin_plot", "cat300_downsample_cat10_plot",
          "cat_to_cat_uniques_table"}) {
        table.push_back({name, {EPB}});
    }
    for (const char* name : {"scatter", "compare_numeric_split_by_cat2", "stacked_histogram"}) {
        table.push_back({name, {EOB}});
    }
    table.push_back({"_datetime_bivariate_plot", {EPB}});
    for (const char* name : {"change_df_column_order", "is_cat2_for_plot", "is_cat10_for_plot",
                             "is_id_for_plot", "is_datetime_for_plot", "semantic_column_class",
                             "get_compare_functions"}) {
        table.push_back({name, {}});
    }
    table.push_back({"plot", {UEF, CED, EPB}});
    table.push_back({"compare", {LOG, MSN, EPB}});

    // Predictive power scores and correlations.
    std::vector<Definition> rest = {
        {"quantis_score_features", {}},
        {"model_score_sentence", {}},
        {"_model_score_html_statement", {EPA}},
        {"PredictorsList", {}, "AsyncEmbeddable"},
        {"predictors", {HLF, UEF, CED, EPB}},
        {"_scores_for_quantis_scores_heatmap_", {}},
        {"_coordinates_for_quantis_scores_heatmap_", {}},
        {"create_toggle_output", {}},
        {"create_dt_score_focus_row", {}},
        {"bivariate_scores_heatmap", {EOB}},
        {"bivariate_plot", {LOG, UEF, CED, EPB}},
        {"QuantisHeatmap", {}, "AsyncEmbeddable"},
        {"patterns", {HLF, UEF, CED, EPA}},
        {"correlation_heatmap", {EOB}},
        {"correlations", {HLF, UEF, CED, EPA}},
    };
    table.insert(table.end(), rest.begin(), rest.end());
    return table;
}

void define(py::module_& m, const Definition& definition) {
    // Decorator expressions are evaluated first, outermost first.
    std::vector<py::object> decorators;
    for (const char* decorator : definition.decorators) decorators.push_back(m.attr(decorator));
    const explorix::Maker* maker = explorix::find_maker(definition.name);
    if (!maker) {
        throw std::logic_error(std::string("zorvex.explorix.__modules__: no source provides ") +
                               definition.name);
    }
    py::object made = (*maker)(m);
    for (auto it = decorators.rbegin(); it != decorators.rend(); ++it) made = (*it)(made);
    m.attr(definition.name) = made;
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

    if (!explorix::provided_twice_names().empty()) {
        std::string names;
        for (const std::string& name : explorix::provided_twice_names()) names += " " + name;
        throw std::runtime_error("zorvex.explorix.__modules__: defined by two sources:" + names);
    }
    for (const Definition& definition : definitions()) define(m, definition);
}
