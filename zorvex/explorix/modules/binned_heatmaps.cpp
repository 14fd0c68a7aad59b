// Binned heatmaps with marginal count bars and bin sliders:
// - numeric_to_cat10_ppplot: one heatmap column per bin of a numeric column, one row per category
//   of the other, each cell the share of its bin's rows ("Col. Freq.");
// - numeric_to_numeric_ppplot and hexbin: two numeric columns binned on both axes, each cell the
//   share of its column's rows or the raw row count.
// The figure widget is built once; a slider change recomputes the binning from the rows kept at
// build time and updates the figure's own traces in place.
#include "pairs.hpp"

namespace {

using explorix::G;
using pairs::dict_of;

// Cells are rounded to this many decimal places before they are drawn and hovered, so a share of
// 0.3333 shows as 0.33; raw counts in hexbin are not rounded.
constexpr int kRoundDigits = 2;

// Builds a plotly axis settings dict from name/value pairs; it only gives dict_of a shorter name
// inside the layouts.
py::object axis(std::initializer_list<std::pair<const char*, py::object>> items) {
    return dict_of(items);
}

// ---------------------------------------------------------------- numeric to category

void cat_set_bin_size(py::object df_notnull, py::object x, py::object y, py::object heatmap_data,
                      py::object top_counts_data, py::object change) {
    // The slider's new value is the bin count for x. The five results are, in order: x bins, x bin
    // counts, y categories, y category counts and the cell matrix.
    py::tuple data = G("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y,
                                                              pairs::new_value(change));
    // The result must unpack into exactly five values, as a Python tuple assignment would, so a
    // different shape raises ValueError instead of leaving fields unset.
    if (data.size() != 5) zvx::raise(PyExc_ValueError, py::str("expected 5 values to unpack"));
    py::object x_bins = data[0], x_counts = data[1], y_categories = data[2];
    // The category counts at index 3 are skipped because binning x does not change how many rows
    // each category of y has, so the right-hand bar keeps its data.
    py::object heatmap_matrix = data[4];
    py::object x_heatmap = G("get_lower_bounds_of_bins")(x_bins);
    py::object z_heatmap = pairs::rounded(heatmap_matrix, kRoundDigits);
    py::object hovertext =
        G("heatmap_hovertext")(x_bins, y_categories, z_heatmap, x, y, py::str("Col. Freq."));
    // These assignments go to the widget's own traces, so the displayed figure changes in place
    // without being rebuilt.
    heatmap_data.attr("x") = x_heatmap;
    heatmap_data.attr("z") = explorix::heatmap_cells(z_heatmap);
    heatmap_data.attr("hovertext") = hovertext;
    top_counts_data.attr("x") = x_heatmap;
    top_counts_data.attr("y") = x_counts;
}

py::object numeric_to_cat10_ppplot(py::object df, py::object x, py::object y,
                                   py::kwargs /*unused*/) {
    py::str z_hover_label("Col. Freq.");
    // Only the two columns are kept, and any row missing either value is dropped. Both the first
    // draw and every later slider change bin this same frame.
    py::object df_notnull = pairs::select_columns(df, {x, y}).attr("dropna")();
    // The first draw uses DEFAULT_N_BINS. The slider below starts at 10, so the two agree only if
    // that constant is also 10.
    py::tuple data = G("compute_numeric_to_cat_heatmap_data")(df_notnull, x, y, G("DEFAULT_N_BINS"));
    if (data.size() != 5) zvx::raise(PyExc_ValueError, py::str("expected 5 values to unpack"));
    py::object x_bins = data[0], x_counts = data[1], y_categories = data[2], y_counts = data[3];
    py::object heatmap_matrix = data[4];

    // Each heatmap column is placed at the lower bound of its bin. The top count bar uses the same
    // positions, so each bar sits over its column.
    py::object x_heatmap = G("get_lower_bounds_of_bins")(x_bins);
    py::object y_heatmap = y_categories;
    py::object z_heatmap = pairs::rounded(heatmap_matrix, kRoundDigits);
    py::object hovertext = G("heatmap_hovertext")(x_bins, y_heatmap, z_heatmap, x, y, z_hover_label);

    py::object go = G("go");
    py::object padding = G("HEATMAP_TILE_PADDING");
    py::object heatmap = go.attr("Heatmap")(
        "z"_a = explorix::heatmap_cells(z_heatmap), "x"_a = x_heatmap, "y"_a = y_heatmap,
        "xgap"_a = padding, "ygap"_a = padding, "hoverinfo"_a = "text", "hovertext"_a = hovertext,
        "colorscale"_a = "Reds", "showscale"_a = false);
    // The top bar draws the row count of each x bin on y2, the upper band of the layout.
    py::object top_counts = go.attr("Bar")(
        "x"_a = x_heatmap, "y"_a = x_counts, "orientation"_a = "v", "opacity"_a = G("BAR_OPACITY"),
        "showlegend"_a = false, "marker"_a = pairs::marginal_marker(), "name"_a = pairs::text(x),
        "yaxis"_a = "y2");
    // The right bar draws the row count of each category horizontally on x3/y3, next to the
    // heatmap rows.
    py::object right_counts = go.attr("Bar")(
        "x"_a = y_counts, "y"_a = y_heatmap, "orientation"_a = "h", "opacity"_a = G("BAR_OPACITY"),
        "showlegend"_a = false, "marker"_a = pairs::marginal_marker(), "name"_a = pairs::text(y),
        "xaxis"_a = "x3", "yaxis"_a = "y3");

    py::list blank_ticks;
    // One empty-string tick value per category is given to yaxis3 in place of the category names,
    // which the heatmap's own y axis already shows.
    for (std::size_t i = 0; i < py::len(y_counts); ++i) blank_ticks.append(py::str(""));
    // The main plot takes 0–0.7 of the width and height and the count bands take 0.73–1, leaving a
    // 0.03 gap between the heatmap and each bar.
    py::dict layout_keywords = pairs::with_background(dict_of({
        {"xaxis", axis({{"title", pairs::text(x)},
                        {"domain", explorix::list_of(0, 0.7)},
                        {"showline", py::bool_(false)},
                        {"zeroline", py::bool_(false)}})},
        {"yaxis", axis({{"type", py::str("category")},
                        {"title", pairs::text(y)},
                        {"domain", explorix::list_of(0, 0.7)},
                        {"showline", py::bool_(false)},
                        {"zeroline", py::bool_(false)}})},
        {"yaxis2", pairs::count_axis({{"title", py::str("Count")},
                                      {"domain", explorix::list_of(0.73, 1)},
                                      {"anchor", py::str("x2")}},
                                     true)},
        {"xaxis3", pairs::count_axis({{"title", py::str("Count")},
                                      {"domain", explorix::list_of(0.73, 1)},
                                      {"anchor", py::str("y3")}},
                                     false)},
        {"yaxis3", axis({{"tickvals", blank_ticks},
                         {"domain", explorix::list_of(0, 0.7)},
                         {"anchor", py::str("x3")},
                         {"side", py::str("right")},
                         {"type", py::str("category")}})},
        {"bargap", py::float_(0.01)},
        {"height", G("MULTIPLOT_FIGURE_HEIGHT")},
    }));
    py::object layout = go.attr("Layout")(**layout_keywords);

    // The trace order is heatmap, top bar, right bar. The indices 0 and 1 read below depend on
    // this order.
    py::object fig_widget = go.attr("FigureWidget")(
        "data"_a = explorix::list_of(heatmap, top_counts, right_counts), "layout"_a = layout);
    // The callback must write to the entries of fig_widget.data, which the widget displays, and
    // not to the heatmap and top_counts objects built above.
    py::object heatmap_data = fig_widget.attr("data")[py::int_(0)];
    py::object top_counts_data = fig_widget.attr("data")[py::int_(1)];

    // The slider runs from 2 to 100 bins in steps of 1 and starts at 10.
    py::object bin_slider = G("create_bin_slider")(
        "n_bins"_a = 10, "n_min_bins"_a = 2, "n_max_bins"_a = 100, "step"_a = 1,
        "description"_a = "Bins", "readout"_a = true, "readout_format"_a = "d",
        "orientation"_a = "horizontal");
    // The frame, the column names and the two widget traces are bound as leading arguments.
    // observe supplies the change as the last argument, which matches cat_set_bin_size's final
    // parameter.
    py::object set_bin_size = explorix::bound("set_bin_size", cat_set_bin_size, df_notnull, x, y,
                                              heatmap_data, top_counts_data);
    // Only changes to the slider's value trigger a re-binning.
    bin_slider.attr("observe")(set_bin_size, "names"_a = "value");
    return explorix::widget("VBox")(explorix::list_of(fig_widget, bin_slider));
}

// ---------------------------------------------------------------- two numeric columns

// The twins differ only in their cells: `counts` (hexbin) gives raw row counts as they are,
// otherwise column frequencies rounded to two decimals; and in the hover label of the cells.
py::tuple numeric_heatmap_data(bool counts, py::object df_notnull, py::object x, py::object y,
                               py::object x_bins_count, py::object y_bins_count) {
    // The list holds the bin counts in x, y order, which is how the compute helper receives them.
    py::list bins = explorix::list_of(x_bins_count, y_bins_count);
    py::object compute = G("compute_numeric_to_numeric_heatmap_data");
    // The hexbin variant asks for raw counts by passing frequencies=False. Otherwise the helper's
    // default applies, which the cells treat as column frequencies.
    py::tuple data = counts ? py::tuple(compute(df_notnull, x, y, bins, "frequencies"_a = false))
                            : py::tuple(compute(df_notnull, x, y, bins));
    // The same five-value check as the category view applies here. Order: x bins, x counts, y
    // bins, y counts, cells.
    if (data.size() != 5) zvx::raise(PyExc_ValueError, py::str("expected 5 values to unpack"));
    return data;
}

py::object cell_values(bool counts, py::object heatmap_matrix) {
    // For example, with counts false a cell of 0.4567 becomes 0.46, while with counts true a count
    // of 12 stays 12.
    return counts ? heatmap_matrix : pairs::rounded(heatmap_matrix, kRoundDigits);
}

py::str hover_label(bool counts) { return py::str(counts ? "Count" : "Col. Freq."); }

// A slider change of one axis: the heatmap and the marginal bar of that axis, in one batch.
void numeric_set_bin_size(bool counts, bool x_axis, py::object df_notnull, py::object x,
                          py::object y, py::object fig_widget, py::object other_slider,
                          py::object change) {
    // The changed slider supplies its own axis's bin count. The other axis's count is read from
    // the other slider at call time, so the heatmap always reflects both current slider positions.
    py::object changed = pairs::new_value(change);
    py::object other = other_slider.attr("value");
    // The argument order keeps x before y. For an x change to 20 with the y slider at 10, the bins
    // are (20, 10); for a y change to 20, they are (10, 20).
    py::tuple data = x_axis ? numeric_heatmap_data(counts, df_notnull, x, y, changed, other)
                            : numeric_heatmap_data(counts, df_notnull, x, y, other, changed);
    py::object x_bins = data[0], x_counts = data[1], y_bins = data[2], y_counts = data[3];
    // z_heatmap keeps its zeros so the hover text below is built from the values before
    // set_zero_to_nan is applied.
    py::object z_heatmap = cell_values(counts, data[4]);
    py::object fig_data = fig_widget.attr("data");
    pairs::batch_update(fig_widget, [&] {
        py::object lower_bounds = G("get_lower_bounds_of_bins");
        py::object new_x = lower_bounds(x_bins);
        py::object new_y = lower_bounds(y_bins);
        py::object new_z = explorix::heatmap_cells(G("set_zero_to_nan")(z_heatmap));
        py::object hovertext =
            G("heatmap_hovertext")(x_bins, y_bins, z_heatmap, x, y, hover_label(counts));
        // The heatmap is trace 0 and gets new positions on both axes, because the helper returns
        // both bin sets even when only one count changed.
        G("_update_heatmap_figure_data")(fig_data[py::int_(0)], "x"_a = new_x, "y"_a = new_y,
                                         "z"_a = new_z, "hovertext"_a = hovertext);
        // Only the bar of the changed axis is refreshed. The other axis kept its bin count and
        // data, so its bar is left as it is.
        if (x_axis) {
            G("_update_count_figure_data")(fig_data[py::int_(1)], lower_bounds(x_bins), x_counts);
        } else {
            // The right bar is horizontal, so its counts go first as x values and the bin lower
            // bounds go second as y values, mirroring the top bar's argument order.
            G("_update_count_figure_data")(fig_data[py::int_(2)], y_counts, lower_bounds(y_bins));
        }
    });
}

// Fixes x_axis to true, so the x slider's callback carries the y slider for reading the other bin
// count.
void set_x_bin_size(bool counts, py::object df_notnull, py::object x, py::object y,
                    py::object fig_widget, py::object y_bin_slider, py::object change) {
    numeric_set_bin_size(counts, true, df_notnull, x, y, fig_widget, y_bin_slider, change);
}

// Fixes x_axis to false, so the y slider's callback carries the x slider.
void set_y_bin_size(bool counts, py::object df_notnull, py::object x, py::object y,
                    py::object fig_widget, py::object x_bin_slider, py::object change) {
    numeric_set_bin_size(counts, false, df_notnull, x, y, fig_widget, x_bin_slider, change);
}

py::object numeric_heatmap(bool counts, py::object df, py::object x, py::object y) {
    // Rows missing either value are dropped once here. Both slider callbacks re-bin this same
    // frame.
    py::object df_notnull = pairs::select_columns(df, {x, y}).attr("dropna")();
    py::object n_bins = G("DEFAULT_N_BINS");
    // Both axes start at DEFAULT_N_BINS, which is also the starting value of both sliders below.
    py::tuple data = numeric_heatmap_data(counts, df_notnull, x, y, n_bins, n_bins);
    py::object x_bins = data[0], x_counts = data[1], y_bins = data[2], y_counts = data[3];
    py::object lower_bounds = G("get_lower_bounds_of_bins");
    py::object x_heatmap = lower_bounds(x_bins);
    py::object y_heatmap = lower_bounds(y_bins);
    py::object z_heatmap = cell_values(counts, data[4]);
    py::object hovertext =
        G("heatmap_hovertext")(x_bins, y_bins, z_heatmap, x, y, hover_label(counts));
    // The hover text was already built from the unconverted cells. Only the drawn z goes through
    // set_zero_to_nan.
    z_heatmap = explorix::heatmap_cells(G("set_zero_to_nan")(z_heatmap));

    py::object go = G("go");
    py::object padding = G("HEATMAP_TILE_PADDING");
    py::object heatmap = go.attr("Heatmap")(
        "z"_a = z_heatmap, "x"_a = x_heatmap, "y"_a = y_heatmap, "xgap"_a = padding,
        "ygap"_a = padding, "hovertext"_a = hovertext, "hoverinfo"_a = "text",
        "colorscale"_a = "Reds", "showscale"_a = false);
    py::object bar = G("create_marginal_density_bar_chart");
    // The top bar shares the heatmap's x positions and the right bar shares its y positions. The
    // bar traces are indices 1 and 2, which numeric_set_bin_size relies on.
    py::object top_counts = bar(x_heatmap, x_counts, "v", x, "x2", "y2");
    py::object right_counts = bar(y_counts, y_heatmap, "h", y, "x3", "y3");
    py::object layout = G("create_numeric_heatmap_layout_with_marginal_densities")(x, y);
    py::object fig_widget = go.attr("FigureWidget")(
        "data"_a = explorix::list_of(heatmap, top_counts, right_counts), "layout"_a = layout);

    py::object slider = G("create_bin_slider");
    // Both sliders share the same range, MIN_N_BINS to MAX_N_BINS. The x slider is horizontal and
    // sits under the plot; the y slider is vertical and sits at its left.
    py::object x_bin_slider = slider("n_bins"_a = n_bins, "n_min_bins"_a = G("MIN_N_BINS"),
                                     "n_max_bins"_a = G("MAX_N_BINS"),
                                     "orientation"_a = "horizontal");
    py::object y_bin_slider = slider("n_bins"_a = n_bins, "n_min_bins"_a = G("MIN_N_BINS"),
                                     "n_max_bins"_a = G("MAX_N_BINS"),
                                     "orientation"_a = "vertical");
    // Each slider's callback is bound to the other slider, so a change on one axis re-bins with
    // the other axis's current count.
    x_bin_slider.attr("observe")(explorix::bound("set_x_bin_size", set_x_bin_size, counts,
                                                 df_notnull, x, y, fig_widget, y_bin_slider),
                                 "names"_a = "value");
    y_bin_slider.attr("observe")(explorix::bound("set_y_bin_size", set_y_bin_size, counts,
                                                 df_notnull, x, y, fig_widget, x_bin_slider),
                                 "names"_a = "value");

    py::object output = explorix::widget("VBox")();
    py::object slider_with_plot = explorix::widget("HBox")(explorix::list_of(y_bin_slider, fig_widget));
    // The children are set after construction: the y slider and the figure form one row, with the
    // x slider beneath them.
    output.attr("children") = explorix::list_of(slider_with_plot, x_bin_slider);
    return output;
}

py::object numeric_to_numeric_ppplot(py::object df, py::object x, py::object y,
                                     py::kwargs /*unused*/) {
    // false selects column frequencies rounded to two decimals, hovered as "Col. Freq.".
    return numeric_heatmap(false, df, x, y);
}

py::object hexbin(py::object df, py::object x, py::object y, py::kwargs /*unused*/) {
    // true selects raw row counts, hovered as "Count".
    return numeric_heatmap(true, df, x, y);
}

// Define the plot `name` of a pair of columns: (df, x, y), with its docstring.
template <typename F>
void define_plot(py::module_& m, const char* name, explorix::Decorators decorators, F f,
                 const char* doc) {
    // Every plot here is exposed with the same three parameters, df, x and y, plus its docstring.
    explorix::define(m, name, decorators, f, py::arg("df"), py::arg("x"), py::arg("y"),
                     py::doc(doc));
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

// Defines three plots with the same decorator set. The two numeric plots share numeric_heatmap and
// differ only in their cells.
void register_binned_heatmaps(py::module_& m) {
    define_plot(m, "hexbin", {"embeddable_plain_blocking"}, hexbin,
                "The row count of each pair of bins of the columns x and y, as a heatmap with "
                "the row counts of the bins of both columns, and a bin slider for each column.");
    define_plot(m, "numeric_to_numeric_ppplot", {"embeddable_plain_blocking"},
                numeric_to_numeric_ppplot,
                "The share of each bin of column y in each bin of column x, as a heatmap with "
                "the row counts of the bins of both columns, and a bin slider for each column.");
    define_plot(m, "numeric_to_cat10_ppplot", {"embeddable_plain_blocking"},
                numeric_to_cat10_ppplot,
                "The share of each category of column y in each bin of the numeric column x, "
                "as a heatmap with the row counts of the bins and of the categories, and a "
                "bin slider.");
}

}  // namespace explorix
