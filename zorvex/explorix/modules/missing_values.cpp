// The missing values view of a column and the data preview grid.
//
// missing_values: how many rows of the column are missing, and exactly those rows in the preview
// grid with the column moved to the front. preview / qgrid_widget: a frame in the grid package's
// grid, with a small fixed height; the grid reads only the window of rows it shows.
#include "explorix.hpp"

namespace {

using explorix::G;

constexpr int kMaxShowRows = 10;

py::object qgrid_widget(py::object df, py::object show_rows, py::kwargs /*unused*/) {
    if (show_rows.is_none()) {
        py::ssize_t rows = static_cast<py::ssize_t>(py::len(df));
        show_rows = py::int_(rows < kMaxShowRows ? rows : kMaxShowRows);
    }
    py::object visible = show_rows + py::int_(2);
    py::dict grid_options;
    grid_options["forceFitColumns"] = false;
    grid_options["editable"] = true;
    grid_options["enableColumnReorder"] = true;
    grid_options["minVisibleRows"] = visible;
    grid_options["maxVisibleRows"] = visible;
    return G("grid").attr("show_grid")(df, "show_toolbar"_a = false,
                                       "grid_options"_a = grid_options);
}

py::object preview(py::object df, py::kwargs /*unused*/) { return G("qgrid_widget")(df); }

// The share as "12.34%".
py::str percent_string(py::object ratio) {
    return py::str("{:2.2f}%").attr("format")(ratio * py::float_(100.0));
}

py::object missing_values_rows(py::object df, py::object series_name, py::kwargs /*unused*/) {
    py::object series = explorix::column_of(df, series_name);
    py::object valid_values_count = series.attr("count")();
    py::object total_length = py::int_(py::len(series));
    py::object n_missing = zvx::builtins("int")(total_length - valid_values_count);
    // A column without rows has no missing share.
    py::object p_missing = total_length.equal(py::int_(0))
                               ? py::object(py::float_(0.0))
                               : n_missing * py::float_(1.0) / total_length;
    py::object content;
    if (n_missing.equal(py::int_(0))) {
        content = explorix::widget("HTML")(
            zvx::html("{} has no missing values!", py::str(series_name)));
    } else {
        py::object summary = explorix::widget("HTML")(
            zvx::html("<b>{}</b> missing values - {} of all rows are missing", n_missing,
                      percent_string(p_missing)));
        py::object missing_rows = df.attr("loc")[series.attr("isna")().attr("to_numpy")()];
        py::object preview_df =
            G("change_df_column_order")(missing_rows, explorix::list_of(series_name));
        py::object preview_widget = G("preview")(preview_df);
        content = explorix::widget("VBox")(explorix::list_of(summary, preview_widget));
    }
    return explorix::widget("VBox")(explorix::list_of(content));
}

py::object missing_values(py::object df, py::object series_name, py::object outlet,
                          py::object loading, py::kwargs kwargs) {
    py::object progress =
        explorix::widget("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    outlet.attr("children") = explorix::list_of(progress, loading);
    py::object rows = G("missing_values_rows")(df, series_name, **kwargs);
    zvx::replace_children(outlet, explorix::list_of(rows));  // the progress bar closes
    return outlet;
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_missing_values(py::module_& m) {
    explorix::define(m, "preview", {"high_level_function", "embeddable_plain_async"}, preview,
                     py::arg("df"), py::doc("The frame in the data preview grid."));
    explorix::define(m, "qgrid_widget", {}, qgrid_widget, py::arg("df"),
                     py::arg("show_rows") = py::none(),
                     py::doc("The grid of the whole frame showing `show_rows` rows "
                             "at a time (at most 10 by default)."));
    explorix::define(m, "missing_values", {"high_level_function", "embeddable_with_outlet_async"},
                     missing_values, py::arg("df"), py::arg("series_name"),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc("How many rows of the column are missing, and those "
                             "rows in the preview grid."));
    explorix::define(m, "missing_values_rows", {}, missing_values_rows, py::arg("df"),
                     py::arg("series_name"),
                     py::doc("The missing-value summary of the column and its "
                             "missing rows."));
}

}  // namespace explorix
