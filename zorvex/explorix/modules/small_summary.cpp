// The small summary that heads every column summary, and the toggle output.
//
// column_small_summary: the column's name, a one-row table of its dtype and its valid, distinct
// and missing counts with bars and cell colours, and a toggle that opens the missing values view.
// create_toggle_output: a show/hide button and an outlet whose content loads on the first opening.
#include "explorix.hpp"

namespace {

using explorix::G;

// Missing values are the frame's row count minus the column's non-null count. For example, 10 rows
// with 7 non-null values gives 3. Any extra keywords are accepted and dropped.
py::object missing_values_count(py::object df, py::object series_name, py::kwargs /*ignored*/) {
    py::object rows = df.attr("shape")[py::int_(0)];
    return rows - explorix::column_of(df, series_name).attr("count")();
}

// Divides the list's largest value by max_value, scales it by 100 and truncates it with int. For
// example, [3] against 8 rows gives 37.5, which becomes 37. A max_value of 0 makes Python's
// division raise.
py::object percent_of_max(py::object value_list, py::object max_value, py::kwargs /*ignored*/) {
    py::object largest = zvx::builtins("max")(value_list);
    return zvx::builtins("int")(largest / max_value * py::int_(100));
}

// Returns the same background-color declaration once per entry along the first axis of the slice
// that Styler.apply hands in, because apply expects one style per entry.
py::list fill_background(py::object data, py::object color, py::kwargs /*ignored*/) {
    py::str style = zvx::concat({py::str("background-color: "), color});
    py::list styles;
    py::ssize_t n = data.attr("shape")[py::int_(0)].cast<py::ssize_t>();
    for (py::ssize_t i = 0; i < n; ++i) styles.append(style);
    return styles;
}

// A bar width in per cent, kept within [0, 100].
py::object bar_width(double percent) {
    if (!(percent >= 0)) percent = 0;  // also NaN
    if (percent > 100) percent = 100;
    return py::float_(percent);
}

// Computes the counts, builds a one-row frame from them and styles it. It then puts the header,
// the table and possibly the toggle into the outlet's children and returns that same outlet.
py::object column_small_summary(py::object df, py::object series_name, py::object outlet,
                                py::object /*loading*/, py::kwargs kwargs) {
    py::object header =
        explorix::widget("HTML")(zvx::html("<h4>\"{}\"</h4>", py::str(series_name)));

    py::object series = explorix::column_of(df, series_name);
    py::object dtype = series.attr("dtype");
    // The values present: a categorical's unused categories are no values.
    py::object uniques = series.attr("nunique")();
    // The valid count is derived from the missing count: 10 rows with 3 missing leaves 7 valid.
    py::object missing = G("missing_values_count")(df, series_name);
    py::object rows = df.attr("shape")[py::int_(0)];
    py::object valid = rows - missing;

    py::object pd = G("pd");
    // The dtype object and the three counts share one Series, so it is built as object dtype. Its
    // index labels become the table's column headings after the transpose below.
    py::object summary =
        pd.attr("Series")(explorix::list_of(dtype, valid, uniques, missing),
                          "index"_a = explorix::list_of(py::str("Pandas dtype"), py::str("Valid"),
                                                        py::str("Uniques"),
                                                        py::str("Missing values")),
                          "dtype"_a = "object");
    py::dict rename;
    rename[py::int_(0)] = py::str(series_name);
    // to_frame yields a single column named 0. The rename gives it the column's name, and the
    // transpose turns it into one row with the four labels as columns.
    py::object table = summary.attr("to_frame")().attr("rename")("columns"_a = rename).attr("T");
    // After the object-dtype Series, this turns the count columns back into numbers so that the
    // bars below can be drawn on them.
    table = table.attr("infer_objects")();

    // This flag picks the green or red cell colour and decides whether the missing values toggle
    // is added.
    bool nothing_missing = missing.equal(py::int_(0));
    // An empty frame has nothing missing; a column without valid values has no distinct share.
    double missing_percent =
        rows.equal(py::int_(0))
            ? 0.0
            : G("percent_of_max")(explorix::list_of(missing), rows).cast<double>();
    // For example, 5 distinct values among 7 valid ones gives about 71.4 per cent.
    double unique_percent =
        valid.cast<double>() > 0 ? uniques.cast<double>() / valid.cast<double>() * 100 : 0.0;

    py::dict white;
    white["background-color"] = "white";
    py::object styler = table.attr("style");
    styler = styler.attr("hide")("axis"_a = "index");
    // The Missing values bar shows the share present, not the share missing: 30 per cent missing
    // gives a bar of width 70.
    styler = styler.attr("bar")("subset"_a = explorix::list_of(py::str("Missing values")),
                                "color"_a = G("COLOR_GREEN"), "align"_a = "mid",
                                "width"_a = bar_width(100 - missing_percent));
    styler = styler.attr("set_properties")(**white);
    // fill_background is wrapped with a default colour of yellow, but this call always passes
    // green or red through the color keyword.
    styler = styler.attr("apply")(
        zvx::function("fill_background", fill_background, py::arg("data"),
                      py::arg("color") = "yellow"),
        "color"_a = nothing_missing ? G("COLOR_GREEN") : G("COLOR_RED"), "axis"_a = 1,
        "subset"_a = explorix::list_of(py::str("Missing values")));
    // The Uniques bar is the distinct share of the valid values, clamped to [0, 100] by bar_width.
    styler = styler.attr("bar")("subset"_a = explorix::list_of(py::str("Uniques")),
                                "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid",
                                "width"_a = bar_width(unique_percent));
    py::object table_widget = G("return_styled_df_as_widget")(styler);

    py::list children = explorix::list_of(header, G("VSpace")("sm"), table_widget);
    // The missing values view is wrapped lazily, so it runs only when the toggle is first opened.
    // The summary's further keywords are forwarded to it.
    if (!nothing_missing && missing.cast<double>() > 0) {
        py::object lazy = G("new_lazy_widget_decorator")(G("missing_values"), df, series_name,
                                                         **kwargs);
        // create_toggle_output returns the pair (button, outlet), which becomes the VBox's
        // children.
        py::object toggle = G("create_toggle_output")("missing values", lazy);
        children.append(explorix::widget("VBox")(toggle));
    }
    outlet.attr("children") = children;
    return outlet;
}

// ---------------------------------------------------------------- toggle output

void click_button(py::object placeholder, py::object callback, py::object outlet,
                  py::str name, py::dict state, py::object button) {
    // The button's description is the toggle's only open/closed state: "show <name>" means it is
    // closed.
    py::str show = zvx::concat({py::str("show "), name});
    py::str hide = zvx::concat({py::str("hide "), name});
    if (py::object(button.attr("description")).equal(show)) {
        // The placeholder enters the outlet before the callback runs.
        outlet.attr("children") = explorix::list_of(placeholder);
        // state is the dict shared by every click of this toggle. Once a load succeeds, later
        // openings only show the placeholder again.
        if (!zvx::truthy(state["already_loaded"])) {
            try {
                callback();
            } catch (py::error_already_set& error) {
                // The toggle stays closed and unloaded: the next click tries again.
                placeholder.attr("children") = explorix::list_of(
                    explorix::load_error_notice(error, "create_toggle_output"));
                return;
            }
            // This is set only after a successful load, so a failed load is retried on the next
            // click.
            state["already_loaded"] = true;
        }
        button.attr("description") = hide;
    } else {
        // Closing empties only the outlet. The placeholder keeps its loaded content for the next
        // opening.
        outlet.attr("children") = py::list();
        button.attr("description") = show;
    }
}

// lazy_widget_old must hold exactly two items: the placeholder and the callback. Any other count
// raises ValueError with Python's own unpacking message.
py::tuple create_toggle_output(py::object button_name, py::object lazy_widget_old,
                               py::object style, py::kwargs /*ignored*/) {
    // Building a list accepts any iterable, such as the tuple a lazy widget call returns.
    py::list pair(lazy_widget_old);
    if (pair.size() != 2) {
        std::string message = pair.size() > 2 ? "too many values to unpack (expected 2)"
                                              : "not enough values to unpack (expected 2, got " +
                                                    std::to_string(pair.size()) + ")";
        throw py::value_error(message);
    }
    py::object placeholder = pair[0];
    py::object callback = pair[1];
    // One state dict per toggle, bound into the click handler below.
    py::dict state;
    state["already_loaded"] = false;
    // The outlet starts empty, matching the "show" description the button starts with.
    py::object outlet = explorix::widget("HBox")("children"_a = py::list());
    py::str name(button_name);
    // The bound handler gets the clicked button as its last argument.
    py::object handler = explorix::bound("click_button", click_button, placeholder, callback,
                                         outlet, name, state);
    py::object button = G("Button")(
        "description"_a = zvx::concat({py::str("show "), name}), "style"_a = style,
        "icon"_a = "search", "layout"_a = explorix::widget("Layout")("width"_a = "200px"),
        "on_click"_a = handler);
    // The content the button shows and hides belongs with the button while hidden too, so that a
    // view closing its widgets closes it as well.
    button.attr("_zvx_toggled_content") = placeholder;
    return py::make_tuple(button, outlet);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_summary_counts(py::module_& m) {
    explorix::define(m, "missing_values_count", {}, missing_values_count, py::arg("df"),
                     py::arg("series_name"),
                     py::doc("The number of missing values of the column."));
    explorix::define(m, "percent_of_max", {}, percent_of_max, py::arg("value_list"),
                     py::arg("max_value"),
                     py::doc("The largest value of the list in per cent of "
                             "max_value, truncated to a whole number."));
}

void register_small_summary(py::module_& m) {
    explorix::define(m, "column_small_summary", {"embeddable_with_outlet_blocking"},
                     column_small_summary, py::arg("df"), py::arg("series_name"),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc("The column's name, a one-row table of its dtype and its valid, "
                             "distinct and missing counts, and a toggle of its missing values."));
}

void register_toggle_output(py::module_& m) {
    // style is passed straight to the Button and defaults to "secondary".
    explorix::define(m, "create_toggle_output", {}, create_toggle_output, py::arg("button_name"),
                     py::arg("lazy_widget_old"), py::arg("style") = "secondary",
                     py::doc("A show/hide button and the outlet it opens; the lazy widget "
                             "loads on the first opening."));
}

}  // namespace explorix
