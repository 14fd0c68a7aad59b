// Shared plumbing of the exploration module zorvex.explorix.__modules__.
//
// The module is one extension built from several sources, one per family of definitions
// (lazy collections, column summaries, glimpse, ...). module.cpp binds the imports and the
// constants and then calls the register functions of the families in the module's source order.
// A register function defines a run of consecutive definitions as a Python module's body would,
// each function with its decorators beside it, outermost first:
//
//     void register_overview(py::module_& m) {
//         explorix::define(m, "overview", {"high_level_function", "embeddable_plain_blocking"},
//                          overview, py::arg("df"), ...);
//     }
//
// A family whose definitions stand in several places of that order has a register function for
// each of its runs (declared at the end of this file).
//
// Every function finds the others, the imported helpers and the constants through the module
// namespace when it runs (`G("name")`), so a call from inside the module passes through the same
// decorators as a user's call, and a test that rebinds a name is obeyed.
#pragma once

#include "zvx/zvx.hpp"

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace explorix {

inline constexpr const char* kModule = "zorvex.explorix.__modules__";

// The module namespace, read at each use.
inline const zvx::Globals G{kModule};

// ---------------------------------------------------------------- defining the module's names

// The decorators of a definition as written above a def, outermost first: names that the module
// binds (the exploration base's decorators), looked up when the definition is made.
using Decorators = std::initializer_list<const char*>;

// The decorators, looked up in the module namespace in the order given (a missing name fails the
// load with Python's AttributeError).
std::vector<py::object> look_up_decorators(py::module_& m, Decorators decorators);

// Bind `function` under `name`, wrapped by the decorators found, innermost first (the one written
// last receives the function). A name that another definition of the module has bound already
// fails the load.
void bind_decorated(py::module_& m, const char* name, const std::vector<py::object>& decorators,
                    py::object function);

// Define the module-level function `name`, as Python runs a decorated def: the decorators are
// looked up, then the function is made from `f` with its arguments and docstring (its __name__
// `name`, its __module__ the module's), then decorated and bound.
template <typename F, typename... Extra>
void define(py::module_& m, const char* name, Decorators decorators, F&& f, const Extra&... extra) {
    std::vector<py::object> found = explorix::look_up_decorators(m, decorators);
    explorix::bind_decorated(m, name, found,
                             zvx::function(name, std::forward<F>(f), py::scope(m), extra...));
}

// Define the class `name` of the module, derived from the class the module binds as `base`, with
// the docstring `doc`; the caller adds its methods (plain, undecorated functions). The class is
// made and bound when its first method is added.
zvx::Class define_class(py::module_& m, const char* name, const char* base,
                        const char* doc = nullptr);

// ---------------------------------------------------------------- shared helpers

// functools.partial(zvx::function(name, f), args...): a callback whose bound arguments the
// garbage collector can see.
template <typename F, typename... Args>
py::object bound(const char* name, F&& f, Args&&... args) {
    return zvx::partial(zvx::function(name, std::forward<F>(f)), std::forward<Args>(args)...);
}

// widgets.<name> of the module namespace (the ipywidgets module bound as `widgets`).
py::object widget(const char* name);

// A list of the given objects, in order.
template <typename... Items>
py::list list_of(Items&&... items) {
    py::list result;
    (result.append(std::forward<Items>(items)), ...);
    return result;
}

// The error notice shown in place of content that failed to load: the escaped type and message
// of the exception (and the traceback while SHOW_RAW_EXCEPTIONS is on), with an optional button
// that tries again. The exception is recorded with the package's error events.
py::object load_error_notice(const py::error_already_set& error, const char* origin,
                             py::object retry = py::none());

// Record an exception caught by a view with the package's error events.
void record_error(const py::error_already_set& error, const char* origin);

// `"," formatted` thousands: Python's format(value, ",").
py::str thousands(py::handle value);

// The column of `df` labelled `column` (its first where the label occurs more than once).
using zvx::column_of;

// The check at the start of every public exploration call (zvx.glimpse, zvx.predictors, ...): the
// notice the call shows in place of its view when `df` is no DataFrame, or when a label of
// `columns` (the columns the user named) is no column of it, headed by `context` as the column
// summary heads its own (columns_missing_error); None when the call can go on. `call` is the call
// as the user writes it.
py::object refusal_of_call(const char* call, const char* context, py::handle df,
                           py::list columns = py::list());

// The cells of a heatmap (a matrix of numbers and missing values: frame, array or nested lists)
// as nested lists of floats, a blank cell (missing, NaN or infinite) as None. A figure widget
// sends a matrix to the browser as nested lists, where a NaN is no JSON: the message would go
// through the kernel's fallback, which writes a warning into the notebook.
py::list heatmap_cells(py::handle matrix);

// ---------------------------------------------------------------- the families

// The register functions of the family sources, each defining a run of consecutive definitions
// (module.cpp calls them in the module's source order).
// lazy.cpp
void register_lazy_collections(py::module_& m);
// overview.cpp
void register_overview(py::module_& m);
void register_over_time(py::module_& m);
// small_summary.cpp
void register_summary_counts(py::module_& m);
void register_small_summary(py::module_& m);
void register_toggle_output(py::module_& m);
// glimpse.cpp
void register_glimpse(py::module_& m);
void register_columns_list(py::module_& m);
// missing_values.cpp
void register_missing_values(py::module_& m);
// distributions.cpp
void register_value_distributions(py::module_& m);
void register_other_distributions(py::module_& m);
void register_numeric_statistics(py::module_& m);
void register_datetime_distribution(py::module_& m);
// column_summary.cpp
void register_summary_tabs(py::module_& m);
void register_generic_summary(py::module_& m);
void register_column_summary(py::module_& m);
// relations.cpp
void register_relation_functions(py::module_& m);
void register_datetime_pair_view(py::module_& m);
void register_plot_and_compare(py::module_& m);
// special_views.cpp
void register_special_views(py::module_& m);
void register_no_view_yet(py::module_& m);
// tab_sets.cpp
void register_numeric_tab_set(py::module_& m);
void register_tab_sets(py::module_& m);
void register_cat2_pair_plot(py::module_& m);
void register_top_values(py::module_& m);
// binned_heatmaps.cpp
void register_binned_heatmaps(py::module_& m);
// drilldown.cpp
void register_numeric_drilldown(py::module_& m);
void register_uniques_table(py::module_& m);
// box_plots.cpp
void register_violin_and_box_plots(py::module_& m);
void register_box_or_violin_plot(py::module_& m);
// class_histograms.cpp
void register_class_pair_plots(py::module_& m);
void register_class_histograms(py::module_& m);
// scatter.cpp
void register_scatter(py::module_& m);
// kinds.cpp
void register_kinds(py::module_& m);
// predictive_power.cpp
void register_predictive_power(py::module_& m);
void register_score_focus_row(py::module_& m);
// heatmaps.cpp
void register_scores_heatmap(py::module_& m);
void register_patterns_and_correlations(py::module_& m);
// pair_chooser.cpp
void register_pair_chooser(py::module_& m);

}  // namespace explorix
