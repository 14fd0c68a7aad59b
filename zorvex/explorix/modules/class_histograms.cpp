// Histograms of a numeric column split by the classes of another column:
// - numeric_to_cat2_ppplot: per bin of the numeric column, the share of each class (stacked to
//   100 %), with the bins' row counts above and the class counts at the right, and a bin slider;
// - cat2_to_numeric_ppplot: the numeric column's histogram of each of two classes side by side,
//   with the class counts above and a bin slider;
// - stacked_histogram: the class histograms stacked on shared bins;
// - compare_numeric_split_by_cat2: the class histograms overlaid, each binned on its own.
// The slider views carry the raw values and let plotly bin them: a slider change sends new bin
// settings only. Class counts are looked up by class label, booleans included.
#include "pairs.hpp"

namespace {

using explorix::G;
using pairs::dict_of;

// The gap between bars, as a fraction of a bar slot, for both slider views.
constexpr double kBarGap = 0.1;

// sorted needs the unique classes to be mutually orderable; otherwise the TypeError from Python
// passes through. Boolean classes come out as [False, True].
py::list sorted_classes(py::object series) {
    return zvx::builtins("sorted")(series.attr("unique")());
}

// The row counts of the classes, in the order of `classes`, looked up by label.
py::list class_counts(py::object series, py::list classes) {
    // reindex puts the counts in the order of the class list and gives 0 to a class with no rows.
    // For example, classes [False, True] with only True rows yields [0, n].
    return series.attr("value_counts")().attr("reindex")(classes, "fill_value"_a = 0).attr("tolist")();
}

// ---------------------------------------------------------------- numeric to two classes

void share_set_bin_size(py::object numeric_series, py::list histograms, py::object change) {
    // Every histogram gets bin settings computed from the same numeric series and the new count,
    // so the class shares and the marginal counts keep identical bin edges.
    for (py::handle histogram : histograms) {
        histogram.attr("xbins") = G("_get_bin_settings")(numeric_series, pairs::new_value(change));
    }
}

py::object numeric_to_cat2_ppplot(py::object df, py::object numeric, py::object cat,
                                  py::kwargs /*unused*/) {
    // Only the two columns are kept, and any row missing either value is dropped. Bins, shares and
    // counts all come from this frame.
    py::object df_notnull = pairs::select_columns(df, {numeric, cat}).attr("dropna")();
    py::object numeric_series = pairs::nth_column(df_notnull, 0);
    py::object cat_series = pairs::nth_column(df_notnull, 1);
    py::list cat_classes = sorted_classes(cat_series);
    py::object bin_settings = G("_get_bin_settings")(numeric_series, G("DEFAULT_N_BINS"));

    py::object go = G("go");
    py::object opacity = G("BAR_OPACITY");
    py::list data;
    for (py::handle cat_class : cat_classes) {
        // The class mask becomes 0 or 100 per row, so histfunc "avg" gives the percentage of each
        // bin's rows in that class. A bin with 4 rows, one of them in the class, gets
        // (100+0+0+0)/4 = 25. With barmode "stack", the classes add up to 100.
        py::object share = cat_series.attr("__eq__")(cat_class) * py::int_(100);
        data.append(go.attr("Histogram")("histfunc"_a = "avg", "y"_a = share, "x"_a = numeric_series,
                                         "name"_a = pairs::text(cat_class), "xbins"_a = bin_settings,
                                         "orientation"_a = "v", "opacity"_a = opacity));
    }
    // The marginal histogram counts all rows of each bin on y2, with the same bin settings so its
    // bars line up with the stacked shares below.
    data.append(go.attr("Histogram")("x"_a = numeric_series, "xbins"_a = bin_settings,
                                     "yaxis"_a = "y2", "name"_a = pairs::text(numeric),
                                     "hoverinfo"_a = "x", "opacity"_a = opacity,
                                     "showlegend"_a = false, "marker"_a = pairs::marginal_marker()));
    // The class counts are drawn as a horizontal bar on x3/y3, in the sorted class order, to the
    // right of the shares.
    data.append(go.attr("Bar")("y"_a = cat_classes, "x"_a = class_counts(cat_series, cat_classes),
                               "orientation"_a = "h", "yaxis"_a = "y3", "xaxis"_a = "x3",
                               "opacity"_a = opacity, "name"_a = pairs::text(cat),
                               "showlegend"_a = false, "hoverinfo"_a = "none",
                               "marker"_a = pairs::marginal_marker()));

    // The shares axis uses a "%" tick suffix and one-decimal hover, because each value is already
    // a percentage from 0 to 100.
    py::dict layout_keywords = pairs::with_background(dict_of({
        {"yaxis", dict_of({{"title", zvx::concat({pairs::text(cat), py::str(" (share in %)")})},
                           {"domain", explorix::list_of(0, 0.73)},
                           {"ticksuffix", py::str("%")},
                           {"hoverformat", py::str(".1f")}})},
        {"xaxis", dict_of({{"title", pairs::text(numeric)}, {"domain", explorix::list_of(0, 0.7)}})},
        {"yaxis2", pairs::count_axis({{"title", py::str("Count")},
                                      {"anchor", py::str("x2")},
                                      {"domain", explorix::list_of(0.75, 1)}},
                                     true)},
        {"xaxis3", pairs::count_axis({{"title", py::str("Count")},
                                      {"domain", explorix::list_of(0.73, 1)},
                                      {"anchor", py::str("y3")}},
                                     false)},
        {"yaxis3", dict_of({{"title", pairs::text(cat)},
                            {"domain", explorix::list_of(0, 0.7)},
                            {"anchor", py::str("x3")},
                            {"side", py::str("right")},
                            {"type", py::str("category")}})},
        {"barmode", py::str("stack")},
        {"bargap", py::float_(kBarGap)},
        {"legend", dict_of({{"orientation", py::str("h")}})},
        {"height", G("MULTIPLOT_FIGURE_HEIGHT")},
        {"margin", go.attr("layout").attr("Margin")("t"_a = 30)},
    }));
    py::object fig_widget =
        go.attr("FigureWidget")("data"_a = data, "layout"_a = go.attr("Layout")(**layout_keywords));

    py::list histograms;
    py::object figure_data = fig_widget.attr("data");
    // Every trace but the last is collected, which covers the class histograms and the marginal
    // count histogram but excludes the category bar, whose counts do not depend on bins. With 2
    // classes, data has 4 entries and indices 0–2 are taken.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) histograms.append(figure_data[py::int_(i)]);
    // The slider starts at 10 and runs from 2 to MAX_N_BINS.
    py::object bin_slider = G("create_bin_slider")(
        "n_bins"_a = 10, "n_min_bins"_a = 2, "n_max_bins"_a = G("MAX_N_BINS"), "step"_a = 1,
        "description"_a = "Bins", "orientation"_a = "horizontal", "readout"_a = true,
        "readout_format"_a = "d");
    // The numeric series and the widget's own histogram traces are bound as leading arguments, and
    // observe passes the change last.
    bin_slider.attr("observe")(
        explorix::bound("set_bin_size", share_set_bin_size, numeric_series, histograms),
        "names"_a = "value");
    return explorix::widget("VBox")(explorix::list_of(fig_widget, bin_slider));
}

// ---------------------------------------------------------------- two classes to numeric

void split_set_bin_size(py::object numeric_series, py::object left_histogram_data,
                        py::object right_histogram_data, py::object change) {
    py::object settings = G("_get_bin_settings");
    // These histograms are horizontal, with the values on y, so the new settings go to ybins. Both
    // sides get the same edges from the whole numeric series.
    left_histogram_data.attr("ybins") = settings(numeric_series, pairs::new_value(change));
    right_histogram_data.attr("ybins") = settings(numeric_series, pairs::new_value(change));
}

py::object cat2_to_numeric_ppplot(py::object df, py::object cat2, py::object numeric,
                                  py::object same_y_axis, py::kwargs /*unused*/) {
    // Rows missing the class or the number are dropped. The first sorted class goes on the left
    // and the second on the right.
    py::object df_notnull = pairs::select_columns(df, {cat2, numeric}).attr("dropna")();
    py::object cat2_series = pairs::nth_column(df_notnull, 0);
    py::object numeric_series = pairs::nth_column(df_notnull, 1);
    py::list cat2_classes = sorted_classes(cat2_series);

    // With fewer than two classes left, the missing side is an empty histogram without a name.
    auto side = [&](std::size_t i, py::object& name, py::object& values) {
        if (i < cat2_classes.size()) {
            py::object cat_class = cat2_classes[i];
            name = pairs::text(cat_class);
            values = numeric_series.attr("loc")[cat2_series.attr("__eq__")(cat_class)];
        } else {
            name = py::str("");
            // An empty slice keeps the series' dtype, so the missing side is a valid histogram
            // with no rows.
            values = numeric_series.attr("iloc")[zvx::builtins("slice")(0, 0)];
        }
    };
    py::object left_name, left_num, right_name, right_num;
    side(0, left_name, left_num);
    side(1, right_name, right_num);
    // The bin edges come from the numeric values of both classes together, so the left and right
    // bars cover matching ranges.
    py::object bin_settings = G("_get_bin_settings")(numeric_series, G("DEFAULT_N_BINS"));

    py::object go = G("go");
    py::object opacity = G("BAR_OPACITY");
    // With autobiny false, plotly keeps the given ybins instead of choosing its own bins, which
    // the slider relies on when it replaces them.
    py::object left_histogram = go.attr("Histogram")(
        "y"_a = left_num, "ybins"_a = bin_settings, "autobiny"_a = false, "orientation"_a = "h",
        "hoverinfo"_a = "none", "opacity"_a = opacity, "name"_a = left_name);
    // The right histogram uses x2, the right half of the width, so each class has its own count
    // axis.
    py::object right_histogram = go.attr("Histogram")(
        "y"_a = right_num, "ybins"_a = bin_settings, "autobiny"_a = false, "orientation"_a = "h",
        "hoverinfo"_a = "none", "name"_a = right_name, "xaxis"_a = "x2", "opacity"_a = opacity);
    // The class counts are drawn as vertical bars on x3/y2, a full-width band above both
    // histograms.
    py::object cat2_bar = go.attr("Bar")(
        "x"_a = cat2_classes, "y"_a = class_counts(cat2_series, cat2_classes), "yaxis"_a = "y2",
        "xaxis"_a = "x3", "opacity"_a = opacity, "hoverinfo"_a = "y",
        "marker"_a = pairs::marginal_marker(), "name"_a = "");

    py::dict layout_left_xaxis =
        dict_of({{"title", left_name}, {"domain", explorix::list_of(0, 0.5)}});
    // Reversing the left count axis makes its bars grow leftward from the middle, so the two
    // classes mirror each other across the shared numeric axis.
    if (zvx::truthy(same_y_axis)) layout_left_xaxis["autorange"] = "reversed";
    // xaxis3 gets two empty-string tick values in place of the class labels, which the histogram
    // titles already name.
    py::dict layout_keywords = pairs::with_background(dict_of({
        {"xaxis", layout_left_xaxis},
        {"yaxis", dict_of({{"title", pairs::text(numeric)}, {"domain", explorix::list_of(0, 0.7)}})},
        {"xaxis2", dict_of({{"title", right_name}, {"domain", explorix::list_of(0.5, 1)}})},
        {"yaxis2", pairs::count_axis({{"title", py::str("Count")},
                                      {"domain", explorix::list_of(0.73, 1)},
                                      {"anchor", py::str("x3")}},
                                     true)},
        {"xaxis3", dict_of({{"title", pairs::text(cat2)},
                            {"side", py::str("top")},
                            {"domain", explorix::list_of(0, 1)},
                            {"anchor", py::str("y2")},
                            {"tickvals", explorix::list_of(py::str(""), py::str(""))}})},
        {"bargap", py::float_(kBarGap)},
        {"showlegend", py::bool_(false)},
        {"height", G("MULTIPLOT_FIGURE_HEIGHT")},
    }));
    py::object fig_widget = go.attr("FigureWidget")(
        "data"_a = explorix::list_of(left_histogram, right_histogram, cat2_bar),
        "layout"_a = go.attr("Layout")(**layout_keywords));
    py::object figure_data = fig_widget.attr("data");

    py::object bin_slider = G("create_bin_slider")(
        "n_bins"_a = 10, "n_min_bins"_a = 2, "n_max_bins"_a = 100, "step"_a = 1,
        "description"_a = "Bins", "orientation"_a = "vertical", "readout"_a = true,
        "readout_format"_a = "d");
    // Trace entries 0 and 1 of the widget are the left and right histograms, following the data
    // list order.
    bin_slider.attr("observe")(explorix::bound("set_bin_size", split_set_bin_size, numeric_series,
                                               figure_data[py::int_(0)], figure_data[py::int_(1)]),
                               "names"_a = "value");
    // The vertical slider sits at the left of the figure.
    return explorix::widget("HBox")(explorix::list_of(bin_slider, fig_widget));
}

// ---------------------------------------------------------------- stacked and overlaid

py::object class_name(py::object column, py::handle cat_class) {
    // Joins the column text and the class text with a space to form the legend name of each class.
    return zvx::concat({pairs::text(column), py::str(" "), pairs::text(cat_class)});
}

py::object stacked_histogram(py::object df, py::object col_a, py::object col_b, py::object outlet,
                             py::object /*loading*/, py::kwargs /*unused*/) {
    // The columns are not filtered for missing values here. Only the bin settings use series_a
    // without its missing values.
    py::object series_a = explorix::column_of(df, col_a);
    py::object series_b = explorix::column_of(df, col_b);
    py::object bin_settings =
        G("_get_bin_settings")(series_a.attr("dropna")(), G("DEFAULT_N_BINS"));

    // Rows whose class is missing compare unequal to every class under pandas ==, so a missing
    // class gets a histogram with no rows.
    py::object cat_classes = series_b.attr("unique")();
    try {
        cat_classes = zvx::builtins("sorted")(cat_classes);
    } catch (py::error_already_set&) {
        // classes that cannot be ordered (text beside a missing value) keep their first appearance
    }

    py::object go = G("go");
    py::list cat_class_histograms;
    for (py::handle cat_class : cat_classes) {
        // Every class uses the same fixed bin settings with autobinx off, so the stacked bars
        // share edges and sum to the histogram of all rows.
        cat_class_histograms.append(go.attr("Histogram")(
            "x"_a = series_a.attr("loc")[series_b.attr("__eq__")(cat_class)], "autobinx"_a = false,
            "xbins"_a = bin_settings, "name"_a = class_name(col_b, cat_class),
            "opacity"_a = G("BAR_OPACITY")));
    }
    py::dict layout_keywords = pairs::with_background(dict_of({
        {"barmode", py::str("stack")},
        {"xaxis", dict_of({{"title", pairs::text(col_a)}})},
        {"yaxis", dict_of({{"title", py::str("Count")}, {"fixedrange", py::bool_(true)}})},
        {"bargap", py::float_(0.05)},
    }));
    py::object fig = go.attr("FigureWidget")("data"_a = cat_class_histograms,
                                             "layout"_a = go.attr("Layout")(**layout_keywords));
    // The figure replaces whatever the outlet showed, and the outlet itself is returned.
    outlet.attr("children") = explorix::list_of(fig);
    return outlet;
}

// Neither column is filtered for missing values, and sorted_classes needs orderable classes.
py::object compare_numeric_split_by_cat2(py::object df, py::object numeric, py::object cat2,
                                         py::object outlet, py::object /*loading*/,
                                         py::kwargs /*unused*/) {
    py::object numeric_series = explorix::column_of(df, numeric);
    py::object cat2_series = explorix::column_of(df, cat2);
    py::list cat_classes = sorted_classes(cat2_series);

    py::object go = G("go");
    py::list histograms;
    // No xbins are given, so plotly bins each class on its own and the overlaid bars may not share
    // edges.
    for (py::handle cat_class : cat_classes) {
        histograms.append(go.attr("Histogram")(
            "x"_a = numeric_series.attr("loc")[cat2_series.attr("__eq__")(cat_class)],
            "name"_a = class_name(cat2, cat_class), "opacity"_a = G("BAR_OPACITY")));
    }
    py::dict layout_keywords = pairs::with_background(
        dict_of({{"barmode", py::str("overlay")}, {"hovermode", py::str("closest")}}));
    py::object fig = go.attr("FigureWidget")("data"_a = histograms,
                                             "layout"_a = go.attr("Layout")(**layout_keywords));
    // The question and example are filled with the two column names and shown above the figure.
    py::object title = explorix::widget("HTML")(zvx::html(
        "Answers the question: How do the {} distributions compare if you split them by the {} "
        "class?",
        pairs::text(numeric), pairs::text(cat2)));
    py::object subtitle = explorix::widget("HTML")(zvx::html(
        "For example: for a given {} bin, which is the most frequent {} class?",
        pairs::text(numeric), pairs::text(cat2)));
    outlet.attr("children") = explorix::list_of(title, subtitle, fig);
    return outlet;
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

// numeric_to_cat2_ppplot is defined without a docstring. same_y_axis defaults to false, so by
// default the left count axis is not reversed.
void register_class_pair_plots(py::module_& m) {
    explorix::define(m, "numeric_to_cat2_ppplot", {"embeddable_plain_blocking"},
                     numeric_to_cat2_ppplot, py::arg("df"), py::arg("numeric"), py::arg("cat"));
    explorix::define(m, "cat2_to_numeric_ppplot", {"embeddable_plain_blocking"},
                     cat2_to_numeric_ppplot, py::arg("df"), py::arg("cat2"), py::arg("numeric"),
                     py::arg("same_y_axis") = false,
                     py::doc("An interactive predictive power plot for x being a column with "
                             "2 categories and y being a\n"
                             "numeric column (like an integer or float)"));
}

// Both views are registered through the outlet helper with their two column parameters and a
// docstring.
void register_class_histograms(py::module_& m) {
    pairs::define_outlet_view(m, "compare_numeric_split_by_cat2",
                              {"embeddable_with_outlet_blocking"}, compare_numeric_split_by_cat2,
                              "numeric", "cat2",
                              "The histograms of the numeric column per class of column cat2, "
                              "overlaid.");
    pairs::define_outlet_view(m, "stacked_histogram", {"embeddable_with_outlet_blocking"},
                              stacked_histogram, "col_a", "col_b",
                              "The histogram of the numeric column col_a stacked by the "
                              "classes of column col_b, on shared bins.");
}

}  // namespace explorix
