// The distribution views of the column summary, one per kind of column.
//
// Numeric columns: the histogram explorer beside a table of distribution statistics and a table of
// sign counts. Two-valued and boolean columns: their values with counts and shares. Text,
// categorical and duration columns: the value counts with cumulative shares, the ten most frequent
// and a toggle of the full table. Datetime columns: the univariate trend chart on sampled rows.
// Any other dtype: a notice that it is not supported.
//
// Values and labels from the data enter the styled tables escaped.
#include "explorix.hpp"

namespace {

using explorix::G;

py::dict white_background() {
    py::dict white;
    white["background-color"] = "white";
    return white;
}

// A two-column table: the labels (titled with the empty text) and their values under `title`.
py::object labelled_table(py::list labels, py::list values, const char* title) {
    py::object pd = G("pd");
    py::dict rename;
    rename["index"] = "";
    rename[py::int_(0)] = title;
    return pd.attr("Series")(values, "index"_a = labels)
        .attr("to_frame")()
        .attr("reset_index")()
        .attr("rename")("columns"_a = rename);
}

py::object style_labelled_table(py::object table, const char* title) {
    py::dict bold;
    bold[""] = "<b>{}</b>";
    return table.attr("style")
        .attr("bar")("subset"_a = explorix::list_of(py::str(title)), "color"_a = G("COLOR_BLUE_LIGHT"),
                     "align"_a = "mid")
        .attr("format")(bold)
        .attr("set_properties")(**white_background())
        .attr("hide")("axis"_a = "index");
}

py::list text_list(std::initializer_list<const char*> texts) {
    py::list result;
    for (const char* text : texts) result.append(py::str(text));
    return result;
}

// ---------------------------------------------------------------- numeric columns

py::object numeric_dist_stats_df(py::object df, py::object series_name, py::kwargs /*ignored*/) {
    py::object series = explorix::column_of(df, series_name);
    // Both quartiles from one sort of the values (each alone would sort them again).
    py::object quartiles = series.attr("quantile")(explorix::list_of(0.25, 0.75));
    py::list values = explorix::list_of(
        series.attr("min")(), quartiles.attr("iloc")[py::int_(0)], series.attr("median")(),
        quartiles.attr("iloc")[py::int_(1)], series.attr("max")(), series.attr("mean")(),
        series.attr("std")());
    py::list labels = text_list({"Min", "Q1", "Median", "Q3", "Max", "Mean", "StdDev"});
    return style_labelled_table(labelled_table(labels, values, "Statistics"), "Statistics");
}

py::object numeric_pos_neg_stats_df(py::object df, py::object series_name, py::kwargs /*ignored*/) {
    py::object series = explorix::column_of(df, series_name);
    py::object builtin_int = zvx::builtins("int");
    // Comparisons of missing values count as false (and a nullable column's NA is skipped).
    py::object zero = builtin_int(series.attr("__eq__")(0).attr("sum")());
    py::object negative = builtin_int(series.attr("__lt__")(0).attr("sum")());
    py::object positive = builtin_int(series.attr("__gt__")(0).attr("sum")());
    py::list labels = text_list({"Positive values", "Zero values", "Negative values"});
    py::list values = explorix::list_of(positive, zero, negative);
    return style_labelled_table(labelled_table(labels, values, "Value counts"), "Value counts");
}

py::object stats_output(py::object styler) {
    py::object output = explorix::widget("Output")();
    output.attr("append_display_data")(styler);
    return output;
}

py::object numeric_stats_dense(py::object df, py::object series_name, py::object outlet,
                               py::object /*loading*/, py::kwargs /*unused*/) {
    // Infinite values make the mean and the spread undefined (shown as missing) and the bars of
    // the table unmeasurable: numpy's warnings about that would reach the notebook as errors.
    py::object statistics, signs;
    zvx::within(G("np").attr("errstate")("all"_a = "ignore"), [&] {
        statistics = stats_output(G("numeric_dist_stats_df")(df, series_name));
        signs = stats_output(G("numeric_pos_neg_stats_df")(df, series_name));
    });
    outlet.attr("children") = explorix::list_of(statistics, signs);
    return outlet;
}

py::object column_numeric_distribution(py::object df, py::object series_name,
                                       py::object /*target*/, py::object outlet,
                                       py::object /*loading*/, py::kwargs kwargs) {
    py::object statistics = G("numeric_stats_dense")(df, series_name);
    py::object explorer = G("DistExplorer")(df, series_name, **kwargs);
    outlet.attr("children") =
        explorix::list_of(explorix::widget("HBox")(explorix::list_of(explorer, statistics)));
    return outlet;
}

// ---------------------------------------------------------------- value tables

// The values present in the column, most frequent first, with their counts and shares: a frame
// of the value column titled `header`, "Count" and "%" (and, with `cumulative`, "Cum. count" and
// "Cum. %"). Unused categories of a categorical are no values; the shares are of the non-missing
// values. The frame is made in one go from its columns.
py::object value_count_table(py::object series, py::object header, bool cumulative) {
    py::object counts = series.attr("value_counts")("dropna"_a = true);
    counts = counts[counts.attr("__gt__")(0)];
    py::object count_values = counts.attr("to_numpy")();
    py::object shares = count_values * py::float_(100.0) / series.attr("count")();
    py::dict columns;
    columns[header] = counts.attr("index");
    columns["Count"] = count_values;
    columns["%"] = shares;
    if (cumulative) {
        columns["Cum. count"] = count_values.attr("cumsum")();
        columns["Cum. %"] = shares.attr("cumsum")();
    }
    return G("pd").attr("DataFrame")(columns);
}

// The styler with every cell and column title escaped.
py::object escaped(py::object styler) {
    return styler.attr("format")("escape"_a = "html")
        .attr("format_index")("escape"_a = "html", "axis"_a = 1);
}

py::object column_boolean_distribution(py::object df, py::object series_name,
                                       py::object /*target*/, py::object outlet,
                                       py::object /*loading*/, py::kwargs /*unused*/) {
    py::object series = explorix::column_of(df, series_name);
    py::str header = zvx::concat({py::str("'"), py::str(series_name), py::str("' value")});
    py::object table = value_count_table(series, header, false);
    py::object styler = escaped(table.attr("style"))
                            .attr("bar")("subset"_a = text_list({"Count"}),
                                         "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid")
                            .attr("set_properties")(**white_background())
                            .attr("hide")("axis"_a = "index");
    outlet.attr("children") = explorix::list_of(G("return_styled_df_as_widget")(styler));
    return outlet;
}

py::object column_object_distribution(py::object df, py::object series_name,
                                      py::object /*target*/, py::object outlet,
                                      py::object /*loading*/, py::kwargs kwargs) {
    py::object series = explorix::column_of(df, series_name);
    py::object categories = G("category_count")(series);
    bool many = categories > py::int_(10);
    py::object shown = many ? py::object(py::int_(10)) : categories;
    py::str header = many ? py::str("Top 10 values of column") : py::str("All value counts of column");
    py::object table = value_count_table(series, header, true);

    // The cumulative share of the last shown row; rounding can take a sum past 100.
    double width = 100.0;
    py::ssize_t last = shown.cast<py::ssize_t>() - 1;
    if (last >= 0 && last < static_cast<py::ssize_t>(py::len(table))) {
        width = table["Cum. %"].attr("iloc")[py::int_(last)].cast<double>();
    }
    if (!(width >= 0)) width = 0;
    if (width > 100) width = 100;

    py::dict share_format;
    share_format["%"] = "{:.1f}";
    share_format["Cum. %"] = "{:.1f}";
    py::object styler =
        escaped(table.attr("head")(10).attr("style"))
            .attr("bar")("subset"_a = text_list({"Count"}), "color"_a = G("COLOR_BLUE_LIGHT"),
                         "align"_a = "mid")
            .attr("bar")("subset"_a = text_list({"Cum. %"}), "width"_a = width,
                         "color"_a = G("COLOR_BLUE_LIGHT"), "align"_a = "mid")
            .attr("format")(share_format, "subset"_a = text_list({"%", "Cum. %"}))
            .attr("set_properties")(**white_background())
            .attr("hide")("axis"_a = "index");
    py::list children = explorix::list_of(G("return_styled_df_as_widget")(styler));
    if (many) {
        py::object lazy = G("new_lazy_widget_decorator")(G("preview"), table, **kwargs);
        py::object toggle = G("create_toggle_output")("all value counts", lazy);
        children.append(explorix::widget("VBox")(toggle));
    }
    outlet.attr("children") = children;
    return outlet;
}

// ---------------------------------------------------------------- datetime and unsupported

py::object trend_chart_of(py::object series_name, py::dict kwargs, py::object df) {
    return G("UnivariateTrendChart")(df, series_name, **kwargs);
}

py::object datetime_column_distribution(py::object df, py::object series_name, py::kwargs kwargs) {
    py::object content = explorix::bound("content", trend_chart_of, series_name, py::dict(kwargs));
    return G("RowsSampler")("df"_a = df, "max_rows"_a = G("get_option")("plotly.row_limit"),
                            "on_render"_a = content);
}

constexpr const char* kSupportAddress = "support@zorvex.example";

py::object unsupported_dtype_distribution(py::object df, py::object series_name,
                                          py::object /*target*/, py::object outlet,
                                          py::object /*loading*/, py::kwargs /*unused*/) {
    py::str dtype(explorix::column_of(df, series_name).attr("dtype"));
    py::str message = zvx::html(
        "Column <b>{}</b> is of data type <b>{}</b>.\n"
        "            We currently don't support the data type <b>{}</b>. If you'd\n"
        "            like us to support it, please\n"
        "            <a href=\"mailto:{}?subject=Support of {}&body=Please add support for {}. "
        "For data type {}, I'd like to see [what would you like to see?]\">\n"
        "                send us an email\n"
        "            </a>.",
        py::str(series_name), dtype, dtype, zvx::markup(py::str(kSupportAddress)), dtype, dtype,
        dtype);
    outlet.attr("children") = explorix::list_of(G("notification")(message, "type"_a = "error"));
    return outlet;
}

// Define the distribution view `name` of a column: (df, series_name, target=None, outlet=None,
// loading=None), with its docstring.
template <typename F>
void define_distribution(py::module_& m, const char* name, explorix::Decorators decorators, F f,
                         const char* doc) {
    explorix::define(m, name, decorators, f, py::arg("df"), py::arg("series_name"),
                     py::arg("target") = py::none(), py::arg("outlet") = py::none(),
                     py::arg("loading") = py::none(), py::doc(doc));
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_value_distributions(py::module_& m) {
    define_distribution(m, "column_numeric_distribution", {"embeddable_with_outlet_blocking"},
                        column_numeric_distribution,
                        "The histogram explorer of a numeric column beside its statistics.");
    define_distribution(m, "column_object_distribution", {"embeddable_with_outlet_blocking"},
                        column_object_distribution,
                        "The value counts of a column with cumulative shares: the ten most "
                        "frequent values, and a toggle of all of them.");
}

void register_other_distributions(py::module_& m) {
    define_distribution(m, "column_boolean_distribution", {"embeddable_with_outlet_blocking"},
                        column_boolean_distribution,
                        "The values of a two-valued column with their counts and shares.");
    define_distribution(m, "unsupported_dtype_distribution", {"embeddable_with_outlet_blocking"},
                        unsupported_dtype_distribution,
                        "A notice that the column's data type is not supported.");
}

void register_numeric_statistics(py::module_& m) {
    explorix::define(m, "numeric_stats_dense", {"embeddable_with_outlet_blocking"},
                     numeric_stats_dense, py::arg("df"), py::arg("series_name"),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc("The distribution statistics and the sign counts of a "
                             "numeric column."));
    explorix::define(m, "numeric_dist_stats_df", {}, numeric_dist_stats_df, py::arg("df"),
                     py::arg("series_name"),
                     py::doc("The styled table of a numeric column's minimum, "
                             "quartiles, maximum, mean and standard deviation."));
    explorix::define(m, "numeric_pos_neg_stats_df", {}, numeric_pos_neg_stats_df, py::arg("df"),
                     py::arg("series_name"),
                     py::doc("The styled table of a numeric column's positive, zero "
                             "and negative value counts."));
}

void register_datetime_distribution(py::module_& m) {
    explorix::define(m, "datetime_column_distribution", {"embeddable_plain_blocking"},
                     datetime_column_distribution, py::arg("df"), py::arg("series_name"),
                     py::doc("The row count over time of a datetime column, on at "
                             "most 'plotly.row_limit' sampled rows."));
}

}  // namespace explorix
