// The drilldown tables: for each value of a first column, its row count and the number of
// distinct values of a second column among those rows, in a grid whose selected rows open the
// subset below it (a summary of the second column and the subset's rows, under the pandas
// expression that selects the subset). A numeric first column is cut into equal-width bins first,
// with a slider for the number of bins.
//
// The expression writes the label and the values as Python literals, so it selects exactly the
// rows shown. Infinite values of a binned column belong to no bin.
#include "pairs.hpp"

#include <cmath>

namespace {

using explorix::G;

py::object handle_selection_changed(py::object df, py::object cat300, py::object y_any,
                                    py::object qwidget, py::object filter_outlet,
                                    py::list show_df_subset_string_list, py::object event,
                                    py::object /*qgrid_widget*/, py::kwargs kwargs) {
    py::list positions(event["new"]);
    if (positions.size() == 0) return py::none();
    py::object visible_overview_df = qwidget.attr("get_changed_df")();
    py::object selected_overview_df = visible_overview_df.attr("iloc")[positions];
    py::object cat300_uniques =
        explorix::column_of(selected_overview_df, cat300).attr("unique")();

    py::list literals;
    for (py::handle value : cat300_uniques) literals.append(zvx::literal(value));
    py::str subset_df_string =
        zvx::code("df[df[{}].isin([{}])]", cat300, zvx::raw(py::str(", ").attr("join")(literals)));

    py::object header;
    if (zvx::truthy(show_df_subset_string_list[0])) {
        header = explorix::widget("HTML")(zvx::html("<h3>Selected subset:</h3><br>{}",
                                                    subset_df_string));
    } else {
        header = explorix::widget("HTML")("<h3>Selected subset:</h3>");
    }

    py::object mask = explorix::column_of(df, cat300).attr("isin")(cat300_uniques);
    py::object subset_df = G("change_df_column_order")(df.attr("loc")[mask],
                                                       explorix::list_of(cat300, y_any));
    py::object object_overview = G("generic_summary")(G("column_object_distribution"), **kwargs);

    py::object lazy = G("new_lazy_widget_decorator");
    py::list tab_contents;
    tab_contents.append(pairs::tab_entry(zvx::concat({py::str("Subset "), pairs::text(y_any)}),
                                         lazy(object_overview, subset_df, y_any, **kwargs)));
    tab_contents.append(
        pairs::tab_entry(py::str("Raw data view"), lazy(G("preview"), subset_df, **kwargs)));
    py::object tabs = G("lazy_tabs")(tab_contents);
    // Each selection shows a subset of its own: the one shown before is closed.
    zvx::replace_children(filter_outlet, explorix::list_of(header, tabs));
    return py::none();
}

py::tuple cat_to_cat_uniques_table(py::object df, py::object cat300, py::object y_any,
                                   py::object show_df_subset_string, py::kwargs /*unused*/) {
    py::object pair = pairs::select_columns(df, {cat300, y_any});
    py::object groups = pairs::nth_column(pair, 0);
    py::object values = pairs::nth_column(pair, 1);
    // Only values present make groups (unused categories are no values); missing keys make none.
    py::object cat300_value_counts = groups.attr("groupby")(groups, "observed"_a = true)
                                         .attr("size")()
                                         .attr("rename")("Subset row count");
    py::object y_any_nunique = values.attr("groupby")(groups, "observed"_a = true)
                                   .attr("nunique")()
                                   .attr("rename")(zvx::concat(
                                       {py::str("Unique values of "), pairs::text(y_any)}));
    py::object overview_df =
        G("pd").attr("concat")(explorix::list_of(y_any_nunique, cat300_value_counts), "axis"_a = 1);
    overview_df.attr("index").attr("name") = cat300;
    overview_df = overview_df.attr("reset_index")().attr("sort_values")(
        "by"_a = cat300, "ascending"_a = true);

    py::object qwidget = G("qgrid_widget")(overview_df);
    py::object filter_outlet = explorix::widget("VBox")();
    filter_outlet.attr("children") = explorix::list_of(G("notification")(zvx::html(
        "Click on a row in the interactive table to see the distribution of {} in the selected "
        "subset.",
        pairs::text(y_any))));
    py::list show_df_subset_string_list = explorix::list_of(show_df_subset_string);
    py::object handler = zvx::partial(
        zvx::function("handle_selection_changed", handle_selection_changed),
        df, cat300, y_any, qwidget, filter_outlet, show_df_subset_string_list);
    qwidget.attr("on")("selection_changed", handler);
    return py::make_tuple(qwidget, filter_outlet);
}

// ---------------------------------------------------------------- binned drilldown

// The column cut into `bins` equal-width, left-closed bins over its finite values; infinite and
// missing values belong to no bin.
py::object binned(py::object series, py::object bins) {
    py::object pd = G("pd");
    py::object infinite =
        series.attr("isin")(explorix::list_of(py::float_(INFINITY), py::float_(-INFINITY)));
    py::object finite = series.attr("loc")[infinite.attr("__invert__")()].attr("dropna")();
    py::object edges;
    if (py::len(finite) == 0) {
        edges = explorix::list_of(py::float_(0.0), py::float_(1.0));
    } else {
        edges = pd.attr("cut")(finite, bins, "right"_a = false, "retbins"_a = true)[py::int_(1)];
    }
    return pd.attr("cut")(series, edges, "right"_a = false);
}

void set_bin_size(py::object df, py::object x, py::object y, py::dict kwargs, py::list bin_size,
                  py::str new_x_name, py::object plot_outlet, py::object bins) {
    bin_size[0] = bins;
    py::object column = explorix::column_of(df, x);
    df.attr("__setitem__")(new_x_name, binned(column, bin_size[0]));
    py::object table = G("cat_to_cat_uniques_table")(df, new_x_name, y,
                                                     "show_df_subset_string"_a = false, **kwargs);
    zvx::replace_children(plot_outlet, explorix::list_of(table));  // the table of the old bins closes
}

py::tuple numeric_to_cat_drilldown(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    df = df.attr("copy")();
    py::list bin_size = explorix::list_of(py::int_(10));
    py::str new_x_name = zvx::concat({py::str("binned "), pairs::text(x)});
    py::object plot_outlet = explorix::widget("VBox")();

    py::object function = zvx::function(
        "set_bin_size", set_bin_size, py::arg("df"), py::arg("x"), py::arg("y"), py::arg("kwargs"),
        py::arg("bin_size"), py::arg("new_x_name"), py::arg("plot_outlet"), py::arg("bins") = 10);
    py::object set_bin_size_ = zvx::partial(function, df, x, y, py::dict(kwargs), bin_size,
                                            new_x_name, plot_outlet);
    // interactive reads the parameter and its default from the signature: set_bin_size(bins=10).
    py::module_ inspect = zvx::import("inspect");
    py::object parameter = inspect.attr("Parameter")(
        "bins", inspect.attr("Parameter").attr("POSITIONAL_OR_KEYWORD"), "default"_a = 10);
    set_bin_size_.attr("__signature__") = inspect.attr("Signature")(explorix::list_of(parameter));
    set_bin_size_.attr("__name__") = "set_bin_size";

    py::object bin_slider =
        G("interactive")(set_bin_size_, "bins"_a = py::make_tuple(2, 100, 1));
    set_bin_size_();
    return py::make_tuple(bin_slider, plot_outlet);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_numeric_drilldown(py::module_& m) {
    explorix::define(m, "numeric_to_cat_drilldown", {"embeddable_plain_blocking"},
                     numeric_to_cat_drilldown, py::arg("df"), py::arg("x"), py::arg("y"),
                     py::doc("Interactive widget. Create a slider and a table that lets the "
                             "user bin values in columns x and then displays the\n"
                             "count and number of unique value of column y in each created "
                             "bin of x."));
}

void register_uniques_table(py::module_& m) {
    explorix::define(m, "cat_to_cat_uniques_table", {"embeddable_plain_blocking"},
                     cat_to_cat_uniques_table, py::arg("df"), py::arg("cat300"), py::arg("y_any"),
                     py::arg("show_df_subset_string") = true,
                     py::doc("For each value of column cat300, its row count and the number "
                             "of distinct values of column y_any, in a grid; selected rows "
                             "open their subset below."));
}

}  // namespace explorix
