// The scatter plot of two numeric columns, on a random sample of 10,000 rows of a longer frame.
#include "pairs.hpp"

namespace {

using explorix::G;
using pairs::dict_of;

// The one row cap, used both as the sampler's limit and for the number in the notice, so the two
// always match.
constexpr int kMaxRows = 10000;

// Runs as the sampler's render callback: the two column labels are bound in scatter, and the
// sampled frame arrives last.
py::object scatter_figure(py::object numeric1, py::object numeric2, py::object df) {
    py::object go = G("go");
    // Markers only, so the points are not joined by lines in row order.
    py::object points = go.attr("Scatter")("x"_a = explorix::column_of(df, numeric1),
                                           "y"_a = explorix::column_of(df, numeric2),
                                           "mode"_a = "markers");
    // A fixed 500 by 300 plot: autosize is off so the given width and height hold, and the margins
    // are set explicitly.
    py::dict layout_keywords = pairs::with_background(dict_of({
        {"hovermode", py::str("closest")},
        {"xaxis", dict_of({{"title", pairs::text(numeric1)}})},
        {"yaxis", dict_of({{"title", pairs::text(numeric2)}})},
        {"autosize", py::bool_(false)},
        {"width", py::int_(500)},
        {"height", py::int_(300)},
        {"margin", go.attr("layout").attr("Margin")("l"_a = 50, "r"_a = 20, "b"_a = 40, "t"_a = 20)},
    }));
    // A FigureWidget rather than a plain figure, so the result can sit among widget children.
    return go.attr("FigureWidget")("data"_a = explorix::list_of(points),
                                   "layout"_a = go.attr("Layout")(**layout_keywords));
}

// The loading argument and extra keywords are accepted so the signature fits the outlet
// convention, but they are ignored.
py::object scatter(py::object df, py::object numeric1, py::object numeric2, py::object outlet,
                   py::object /*loading*/, py::kwargs /*unused*/) {
    // Formatted once and used twice in the notice text.
    py::str limit = explorix::thousands(py::int_(kMaxRows));
    py::str notification_text = zvx::concat(
        {py::str("Plotting scatter plots with more than "), limit,
         py::str(" rows is not recommended because it takes a long time, it might freeze your "
                 "browser and the plot is hardly interpretable due to overplotting. Therefore, we "
                 "randomly sampled "),
         limit, py::str(" rows.")});
    py::object sampler = G("RowsSampler")(
        "df"_a = df, "max_rows"_a = kMaxRows, "notification_text"_a = notification_text,
        "on_render"_a = explorix::bound("scatter_figure", scatter_figure, numeric1, numeric2));
    // The sampler becomes the outlet's only child, and the figure is built only when the sampler
    // renders.
    outlet.attr("children") = explorix::list_of(sampler);
    return outlet;
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_scatter(py::module_& m) {
    explorix::define(m, "scatter", {"embeddable_with_outlet_blocking"}, scatter, py::arg("df"),
                     py::arg("numeric1"), py::arg("numeric2"), py::arg("outlet") = py::none(),
                     py::arg("loading") = py::none(),
                     py::doc("The scatter plot of the column numeric2 over the column "
                             "numeric1, on at most 10,000 sampled rows."));
}

}  // namespace explorix
