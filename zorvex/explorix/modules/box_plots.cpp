// Box and violin plots of a numeric column per category of another column: one box (or violin)
// per category, the row count of each category above them, and the distribution of all values at
// their right. Rows missing either value are left out everywhere.
//
// Violins draw no sample points through their own `points` setting (plotly's violins know no
// "boxpoints"), and keep their inner box and mean line.
#include "pairs.hpp"

namespace {

using explorix::G;
using pairs::dict_of;

// The trace settings of one distribution: boxes without sample points, or violins without sample
// points and with an inner box and a mean line.
void set_distribution_style(py::dict trace, py::object plot_type) {
    if (zvx::equals(plot_type, "violin")) {
        trace["points"] = false;
        trace["box"] = dict_of({{"visible", py::bool_(true)}});
        trace["meanline"] = dict_of({{"visible", py::bool_(true)}});
    } else {
        trace["boxpoints"] = false;
    }
}

py::object box_or_violin_plot(py::object df, py::object x, py::object y, py::object plot_type,
                              py::kwargs /*unused*/) {
    py::object cleaned = pairs::select_columns(df, {x, y}).attr("dropna")();
    py::object x_series = pairs::nth_column(cleaned, 0);
    py::object y_series = pairs::nth_column(cleaned, 1);

    py::list conditional_distributions;
    py::object x_counts = G("value_counts")(x_series);
    for (py::handle group : x_counts.attr("index")) {
        py::object rows = x_series.attr("__eq__")(group);
        py::dict trace;
        trace["type"] = plot_type;
        trace["x"] = x_series.attr("loc")[rows];
        trace["y"] = y_series.attr("loc")[rows];
        trace["name"] = pairs::text(group);
        set_distribution_style(trace, plot_type);
        conditional_distributions.append(trace);
    }

    py::object go = G("go");
    py::object x_bar = go.attr("Bar")(
        "x"_a = x_counts.attr("index").attr("tolist")(), "y"_a = x_counts.attr("to_numpy")(),
        "yaxis"_a = "y2", "hoverinfo"_a = "y", "showlegend"_a = false,
        "marker"_a = pairs::marginal_marker(), "opacity"_a = G("BAR_OPACITY"));

    py::dict y_marginal_distribution;
    y_marginal_distribution["type"] = plot_type;
    y_marginal_distribution["y"] = y_series;
    y_marginal_distribution["xaxis"] = "x2";
    y_marginal_distribution["name"] = zvx::concat({pairs::text(y), py::str(" (total)")});
    y_marginal_distribution["showlegend"] = false;
    set_distribution_style(y_marginal_distribution, plot_type);
    y_marginal_distribution["marker"] = pairs::marginal_marker();

    py::list data = conditional_distributions;
    data.append(x_bar);
    data.append(y_marginal_distribution);

    py::dict layout = pairs::with_background(dict_of({
        {"xaxis", dict_of({{"title", pairs::text(x)},
                           {"type", py::str("category")},
                           {"domain", explorix::list_of(0, 0.8)}})},
        {"yaxis", dict_of({{"zeroline", py::bool_(true)},
                           {"title", pairs::text(y)},
                           {"domain", explorix::list_of(0, 0.7)}})},
        {"xaxis2", dict_of({{"title", py::str("")}, {"domain", explorix::list_of(0.83, 1)}})},
        {"yaxis2", pairs::count_axis({{"title", py::str("Count")},
                                      {"domain", explorix::list_of(0.73, 1)}},
                                     true)},
        // as tall as the other figures of several plots, so the count band has room to read
        {"height", G("MULTIPLOT_FIGURE_HEIGHT")},
    }));
    return go.attr("FigureWidget")("data"_a = data, "layout"_a = layout);
}

py::object boxplot(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    return G("box_or_violin_plot")(df, x, y, "plot_type"_a = "box", **kwargs);
}

py::object violin_plot(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    return G("box_or_violin_plot")(df, x, y, "plot_type"_a = "violin", **kwargs);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_violin_and_box_plots(py::module_& m) {
    explorix::define(m, "violin_plot", {"embeddable_plain_blocking"}, violin_plot, py::arg("df"),
                     py::arg("x"), py::arg("y"),
                     py::doc("Violin plots of the numeric column y per category of "
                             "column x."));
    explorix::define(m, "boxplot", {"embeddable_plain_blocking"}, boxplot, py::arg("df"),
                     py::arg("x"), py::arg("y"),
                     py::doc("Box plots of the numeric column y per category of "
                             "column x."));
}

void register_box_or_violin_plot(py::module_& m) {
    explorix::define(m, "box_or_violin_plot", {"embeddable_plain_blocking"}, box_or_violin_plot,
                     py::arg("df"), py::arg("x"), py::arg("y"), py::arg("plot_type") = "violin",
                     py::doc("The distribution of the numeric column y per category of column "
                             "x, as boxes or violins, with the row count per category and the "
                             "distribution of all values."));
}

}  // namespace explorix
