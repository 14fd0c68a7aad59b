// The overview of a whole frame and the over-time view of one column.
//
// overview: the "Glimpse", "Predictor patterns" and "Correlation Matrix" tabs, loaded when first
// selected, under the hint of plot(df). over_time: the column related to each datetime column of
// the frame, directly when there is exactly one, else behind one toggle per datetime column (a
// notice of how to make one when there is none).
#include "explorix.hpp"

namespace {

using explorix::G;

py::dict tab_entry(const char* title, py::object content) {
    py::dict entry;
    entry["title"] = title;
    entry["content"] = content;
    return entry;
}

py::tuple overview(py::object df, py::object /*with_preview*/, py::object target,
                   py::kwargs kwargs) {
    py::str code = zvx::code("zvx.plot({DF_OLD})");
    py::object hint = G("get_function_hint")(code, **kwargs);
    py::object lazy = G("new_lazy_widget_decorator");
    py::list contents = explorix::list_of(
        tab_entry("Glimpse", lazy(G("glimpse"), df, **kwargs)),
        tab_entry("Predictor patterns", lazy(G("patterns"), df, **kwargs)),
        tab_entry("Correlation Matrix", lazy(G("correlations"), df, target, **kwargs)));
    return py::make_tuple(hint, G("lazy_tabs")(contents, **kwargs));
}

py::object over_time(py::object df, py::object x, py::kwargs kwargs) {
    py::object refusal = explorix::refusal_of_call(
        "zvx.over_time", "Error when trying to show the column over time:", df, explorix::list_of(x));
    if (!refusal.is_none()) return refusal;
    py::object labels = df.attr("columns");
    // The datetime columns in column order, read from the dtypes (also for repeated labels).
    py::list datetime_columns;
    py::object is_datetime = G("is_datetime64_any_dtype");
    py::object dtypes = df.attr("dtypes");
    py::list dtype_list(dtypes.attr("tolist")());
    py::list label_list(labels);
    for (std::size_t i = 0; i < label_list.size(); ++i) {
        if (zvx::truthy(is_datetime(dtype_list[i]))) datetime_columns.append(label_list[i]);
    }
    // The relations are drawn without a border, also when the caller asked for one (the summary
    // of a column shown inside a relation reaches here with its own keywords).
    py::dict options = kwargs.attr("copy")();
    options["border"] = false;
    if (datetime_columns.size() == 1) {
        return G("plot")(df, datetime_columns[0], x, **options);
    }
    py::list entries;
    py::object lazy = G("new_lazy_widget_decorator");
    for (py::handle column : datetime_columns) {
        py::object content = lazy(G("plot"), df, column, x, **options);
        py::object toggle = G("create_toggle_output")(py::str(column), content);
        entries.append(explorix::widget("VBox")(toggle));
    }
    if (datetime_columns.empty()) {
        // Dates read from a file stay text until the user changes their type: say so, not nothing.
        entries.append(G("notification")(
            zvx::html("The dataframe has no datetime column, so there is no time to show {} over.<br>"
                      "Please change the data type of the column that holds the dates to Datetime "
                      "(Transform menu of the data grid: Change data type), or convert it with "
                      "<code>pd.to_datetime</code>",
                      x),
            "type"_a = "info"));
    }
    py::str code = zvx::code("zvx.over_time({DF_OLD}, {})", x);
    py::object hint = G("get_function_hint")(code, **kwargs);
    return py::make_tuple(hint, explorix::widget("VBox")(entries));
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_overview(py::module_& m) {
    explorix::define(m, "overview", {"high_level_function", "embeddable_plain_blocking"}, overview,
                     py::arg("df"), py::arg("with_preview") = false, py::arg("target") = py::none(),
                     py::doc("The glimpse, the predictor patterns and the correlation matrix "
                             "of a frame, as lazily loaded tabs."));
}

void register_over_time(py::module_& m) {
    explorix::define(m, "over_time", {"high_level_function", "embeddable_plain_async"}, over_time,
                     py::arg("df"), py::arg("x"),
                     py::doc("The column related to each datetime column of the "
                             "frame."));
}

}  // namespace explorix
