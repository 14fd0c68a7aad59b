// Semantic column kinds and the column reordering helper of the relation views.
//
// semantic_column_class sorts a column into one of nine kinds ("empty", "only_nans", "constant",
// "datetime", "numeric", "cat2", "cat10", "id", "cat300"); the column summaries use it to show a
// fixed text for empty, all-missing and constant columns, the relation dispatch to pick the
// relation function of a pair of columns.
#include "explorix.hpp"

namespace {

using explorix::G;

py::object rich_compare(py::handle a, py::handle b, int op) {
    PyObject* result = PyObject_RichCompare(a.ptr(), b.ptr(), op);
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::object change_df_column_order(py::object df, py::object top_columns, py::kwargs /*unused*/) {
    py::list rest(df.attr("columns"));
    for (py::handle column : top_columns) rest.attr("remove")(column);
    py::list order(top_columns);
    for (py::handle column : rest) order.append(column);
    // A list of booleans would select rows as a mask: select such labels by their positions.
    bool all_booleans = order.size() > 0;
    for (py::handle label : order) {
        if (!py::isinstance(label, zvx::builtins("bool")) && !py::isinstance(label, G("np").attr("bool_"))) {
            all_booleans = false;
        }
    }
    if (all_booleans) {
        py::list positions;
        py::object columns = df.attr("columns");
        for (py::handle label : order) positions.append(columns.attr("get_loc")(label));
        return zvx::at_positions(df, positions);
    }
    return df[order];
}

py::object is_cat2_for_plot(py::object /*series*/, py::object category_count, py::kwargs) {
    return rich_compare(category_count, py::int_(2), Py_LE);
}

py::object is_cat10_for_plot(py::object /*series*/, py::object category_count, py::kwargs) {
    return rich_compare(category_count, G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"), Py_LE);
}

py::object is_id_for_plot(py::object series, py::object category_count, py::kwargs) {
    if (zvx::truthy(G("EXCLUDE_ID_TYPE"))) return py::bool_(false);
    return rich_compare(category_count, series.attr("notna")().attr("count")(), Py_GE);
}

py::object is_datetime_for_plot(py::object series) {
    return G("is_datetime64_any_dtype")(series);
}

py::str semantic_column_class(py::object series, py::object exclude_numeric, py::kwargs) {
    bool include_numeric = !zvx::truthy(exclude_numeric);
    py::object series_cc = G("category_count")(series);
    if (series_cc.equal(py::int_(0))) {
        return py::len(series) != 0 ? py::str("only_nans") : py::str("empty");
    }
    if (series_cc.equal(py::int_(1))) return py::str("constant");
    if (zvx::truthy(G("is_datetime64_any_dtype")(series))) return py::str("datetime");
    if (zvx::truthy(G("is_bool_dtype")(series))) return py::str("cat2");
    if (include_numeric && zvx::truthy(G("is_numeric_dtype")(series))) return py::str("numeric");
    if (zvx::truthy(G("is_cat2_for_plot")(series, series_cc))) return py::str("cat2");
    if (zvx::truthy(G("is_cat10_for_plot")(series, series_cc))) return py::str("cat10");
    if (zvx::truthy(G("is_id_for_plot")(series, series_cc))) return py::str("id");
    return py::str("cat300");
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_kinds(py::module_& m) {
    explorix::define(m, "change_df_column_order", {}, change_df_column_order, py::arg("df"),
                     py::arg("top_columns"),
                     py::doc("The frame with the columns of top_columns first, in "
                             "their order, then the other columns."));
    explorix::define(m, "is_cat2_for_plot", {}, is_cat2_for_plot, py::arg("series"),
                     py::arg("category_count"));
    explorix::define(m, "is_cat10_for_plot", {}, is_cat10_for_plot, py::arg("series"),
                     py::arg("category_count"));
    explorix::define(m, "is_id_for_plot", {}, is_id_for_plot, py::arg("series"),
                     py::arg("category_count"));
    explorix::define(m, "is_datetime_for_plot", {}, is_datetime_for_plot, py::arg("series"));
    explorix::define(m, "semantic_column_class", {}, semantic_column_class, py::arg("series"),
                     py::arg("exclude_numeric") = false,
                     py::doc("The semantic kind of the column: empty, only_nans, constant, "
                             "datetime, numeric, cat2, cat10, id or cat300."));
}

}  // namespace explorix
