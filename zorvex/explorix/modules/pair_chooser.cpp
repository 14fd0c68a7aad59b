// The column pair chooser: two dropdowns of the frame's columns ("Plot" ... "and" ...) above the
// relation view of the chosen pair, rebuilt whenever either dropdown changes.
//
// Its hint writes the preset labels as Python literals. A frame without two columns to relate
// shows a notice in place of the dropdowns.
#include "pairs.hpp"

namespace {

using explorix::G;

// Shows the relation of one pair in the outlet: lazy_widget_old wraps compare(df, col_a, col_b,
// **kwargs) as a widget plus a load callable, the widget replaces whatever the outlet held, and
// only then does load run, so the placeholder is already on screen while the relation is computed.
void update_comparison_outlet(py::object df, py::dict kwargs, py::object comparison_outlet,
                              py::object col_a, py::object col_b) {
    py::tuple lazy = G("lazy_widget_old")(G("compare"), py::make_tuple(df, col_a, col_b), kwargs);
    // Anything other than a (widget, load) pair fails here with the same ValueError a Python tuple
    // unpack would raise.
    if (lazy.size() != 2) zvx::raise(PyExc_ValueError, py::str("expected 2 values to unpack"));
    py::object widget = lazy[0];
    py::object load = lazy[1];
    // The relation of the pair chosen before is closed.
    zvx::replace_children(comparison_outlet, explorix::list_of(widget));
    load();
}

// Change handler shared by both dropdowns: it ignores which one fired and rereads both current
// values, so a change to either rebuilds the view of the whole pair.
void dropdown_changed(py::object df, py::dict kwargs, py::object comparison_outlet,
                      py::object dd_col_a, py::object dd_col_b, py::object /*dropdown*/) {
    update_comparison_outlet(df, kwargs, comparison_outlet, dd_col_a.attr("value"),
                             dd_col_b.attr("value"));
}

py::object create_dropdown(py::list values, py::object default_value) {
    // Each option as (text, label), so a label that is itself a pair stays one option.
    py::list options;
    // Each option is a (text, label) tuple, so the dropdown shows str(label) but returns the
    // original label as its value.
    for (py::handle value : values) options.append(py::make_tuple(pairs::text(value), value));
    return G("Singleselect")("value"_a = default_value, "options"_a = options,
                             "placeholder"_a = "Choose column", "width"_a = "md",
                             "set_soft_value"_a = true);
}

// The first label of `values` that differs from `other`, or None.
py::object first_other(py::list values, py::object other) {
    // Compares with Python's !=, so with columns ["a", "a", "b"] and other "a" the result is "b";
    // a frame whose labels all equal other yields None.
    for (py::handle value : values) {
        if (py::reinterpret_borrow<py::object>(value).not_equal(other)) {
            return py::reinterpret_borrow<py::object>(value);
        }
    }
    return py::none();
}

py::object row(const char* label, py::object dropdown) {
    py::object text = explorix::widget("HTML")(
        label, "layout"_a = explorix::widget("Layout")("width"_a = "40px"));
    py::object box = explorix::widget("HBox")(explorix::list_of(text, dropdown));
    box.attr("add_class")("zorvex-overflow-visible");
    return box;
}

py::object bivariate_plot(py::object df, py::object col_a, py::object col_b, py::kwargs kwargs) {
    py::list named;
    for (py::object column : {col_a, col_b}) {
        if (!column.is_none()) named.append(column);
    }
    py::object refusal = explorix::refusal_of_call(
        "zvx.bivariate_plot", "Error when trying to show the Bivariate Plot:", df, named);
    if (!refusal.is_none()) return refusal;
    py::str code = zvx::code("zvx.bivariate_plot({DF_OLD})");
    // The hint repeats only the labels the caller gave: none, col_a alone, or both.
    if (!col_a.is_none()) {
        code = col_b.is_none() ? zvx::code("zvx.bivariate_plot({DF_OLD}, {})", col_a)
                               : zvx::code("zvx.bivariate_plot({DF_OLD}, {}, {})", col_a, col_b);
    }
    py::object function_hint_ = G("get_function_hint")(code, **kwargs);

    py::list values = df.attr("columns").attr("tolist")();
    // Fills missing labels from the column order: with columns ["a", "b", "c"] and neither given,
    // col_a is "a" and col_b is "b"; with only col_b "a", col_a becomes "b".
    if (col_a.is_none() && col_b.is_none()) {
        col_a = values.size() > 0 ? py::object(values[0]) : py::none();
    } else if (col_a.is_none()) {
        col_a = first_other(values, col_b);
    }
    if (col_b.is_none() && !col_a.is_none()) col_b = first_other(values, col_a);
    // A single column "x" gives col_a "x" and no second label, so this notice replaces the
    // dropdowns.
    if (col_a.is_none() || col_b.is_none()) {
        py::object notice = G("notification")(
            py::str("Bivariate plots relate two different columns, but this dataframe has fewer "
                    "than two different column names.<br>Please choose a dataframe with at least "
                    "two columns."),
            "type"_a = "info");
        return py::make_tuple(function_hint_, notice);
    }

    py::object comparison_outlet = explorix::widget("VBox")();
    py::object dd_col_a = create_dropdown(values, col_a);
    py::object dd_col_b = create_dropdown(values, col_b);
    // One dict copy of the keywords is bound into both handlers and used for the first fill, so
    // every rebuild passes the same keywords.
    py::dict keywords(kwargs);
    for (py::object dropdown : {dd_col_a, dd_col_b}) {
        dropdown.attr("on_change")(explorix::bound("dropdown_changed", dropdown_changed, df,
                                                   keywords, comparison_outlet, dd_col_a,
                                                   dd_col_b));
    }
    // Fills the outlet once with the preset pair before returning; afterwards it changes only
    // through the dropdown handlers.
    update_comparison_outlet(df, keywords, comparison_outlet, dd_col_a.attr("value"),
                             dd_col_b.attr("value"));
    py::object spacer = explorix::widget("HTML")("<br>");
    py::object first_row = row("Plot", dd_col_a);
    py::object second_row = row("and", dd_col_b);
    // The parts are returned in display order: hint, "Plot" row, "and" row, spacer and the outlet
    // holding the relation.
    return py::make_tuple(function_hint_, first_row, second_row, spacer, comparison_outlet);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_pair_chooser(py::module_& m) {
    explorix::define(m, "bivariate_plot",
                     {"log_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_plain_blocking"},
                     bivariate_plot, py::arg("df"), py::arg("col_a") = py::none(),
                     py::arg("col_b") = py::none(),
                     py::doc("Two dropdowns of the frame's columns above the relation of the "
                             "chosen pair."));
}

}  // namespace explorix
