// The interactive heatmaps of pairs of columns: the predictive power patterns of a selection of
// columns and the Pearson correlations of the numeric columns.
//
// Both draw a plotly FigureWidget whose cells are pairs of columns; a click on a cell shows the
// relation of the two columns below the heatmap. The figure gets the labels' text forms (a
// category axis shows text anyway, and labels such as tuples would otherwise become nested
// categories); a click maps the clicked cell back to the labels themselves by its row and column.
#include "explorix.hpp"

namespace {

using explorix::G;

// The same notice fills the compare outlet of both heatmaps until the first click, when
// handle_click replaces it with the loading widget.
const char* const kClickNotice = "Click on a heatmap cell to inspect the relationship";

// ---------------------------------------------------------------- the heatmap and its click

py::list texts_of(py::handle labels) {
    // Each label's text form, in the labels' order, so the trace's x and y lists line up one to
    // one with x_labels and y_labels and a clicked index picks the matching label.
    py::list texts;
    for (py::handle label : labels) texts.append(py::str(label));
    return texts;
}

// The position of `clicked` among `labels`: the label itself first, then its text form; -1 when
// none matches.
py::ssize_t position_of(const py::list& labels, py::handle clicked) {
    // Equality comes first, so a label such as the integer 3 matches a clicked 3 without any text
    // comparison. A label whose comparison raises is skipped and the search goes on.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        try {
            if (py::object(labels[i]).equal(py::reinterpret_borrow<py::object>(clicked))) {
                return static_cast<py::ssize_t>(i);
            }
        } catch (py::error_already_set&) {
        }
    }
    // Fallback for coordinates that come back as the texts given to the trace. For labels [("a",
    // 1), "b"], a click reporting "('a', 1)" matches position 0 through its text form.
    py::str text(clicked);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        if (py::str(labels[i]).equal(text)) return static_cast<py::ssize_t>(i);
    }
    // No label matched; clicked_label then passes the coordinate on unchanged.
    return -1;
}

// The label of a clicked cell along one axis: the cell's index (plotly reports a heatmap cell as
// [row, column]) when it is one, else the clicked coordinate looked up among the labels; a
// coordinate that matches no label is passed on as it is.
py::object clicked_label(const py::list& labels, py::object index, py::object coordinate) {
    // bool is a subclass of int in Python, so True and False are excluded here rather than read as
    // indices 1 and 0. An index outside the labels falls through to the coordinate lookup instead
    // of raising.
    if (py::isinstance<py::int_>(index) && !py::isinstance<py::bool_>(index)) {
        py::ssize_t i = index.cast<py::ssize_t>();
        if (i >= 0 && i < static_cast<py::ssize_t>(labels.size())) return labels[i];
    }
    py::ssize_t found = position_of(labels, coordinate);
    return found >= 0 ? py::object(labels[found]) : coordinate;
}

void handle_click(py::object df, py::object compare_outlet, py::list x_labels, py::list y_labels,
                  py::dict kwargs, py::object /*trace*/, py::object points, py::object /*state*/) {
    // Each click shows a relation of its own: what the outlet showed before is closed.
    zvx::replace_children(compare_outlet, explorix::list_of(G("get_loading_widget")()));
    try {
        py::object row = py::none();
        py::object column = py::none();
        py::list indices(points.attr("point_inds"));
        // A click without point indices leaves row and column as None, so both labels come from
        // the clicked coordinates alone.
        py::object cell = indices.size() > 0 ? py::object(indices[0]) : py::object(py::none());
        // The pair is [row, column]: row selects among the y labels (targets), column among the x
        // labels (features). Cell [2, 0] gives y_labels[2] as target and x_labels[0] as feature.
        if ((py::isinstance<py::list>(cell) || py::isinstance<py::tuple>(cell)) &&
            py::len(cell) == 2) {
            row = cell[py::int_(0)];
            column = cell[py::int_(1)];
        }
        // Only the first clicked point counts. The target comes from the y axis and the feature
        // from the x axis, matching the argument order of plot(df, feature, target).
        py::object target = clicked_label(y_labels, row, points.attr("ys")[py::int_(0)]);
        py::object feature = clicked_label(x_labels, column, points.attr("xs")[py::int_(0)]);
        // The keyword arguments given when the heatmap was built are passed to plot, so the
        // relation view gets the same options.
        zvx::replace_children(compare_outlet, explorix::list_of(G("plot")(df, feature, target, **kwargs)));
    } catch (py::error_already_set& error) {
        // A failed click says so in place of the relation view instead of loading for ever.
        zvx::replace_children(compare_outlet,
                              explorix::list_of(explorix::load_error_notice(error, "bivariate_scores_heatmap")));
    }
}

py::object bivariate_scores_heatmap(py::object x, py::object y, py::object heatmap_z,
                                    py::object colorscale, py::object zmin, py::object zmax,
                                    py::object df, py::object compare_outlet, py::object outlet,
                                    py::object /*loading*/, py::object x_axis_title,
                                    py::object y_axis_autorange, py::kwargs kwargs) {
    py::object go = G("go");
    // The labels are copied into lists once. The same lists give the trace its texts and the click
    // handler its labels, so positions in the figure and in the handler agree.
    py::list x_labels = zvx::builtins("list")(x);
    py::list y_labels = zvx::builtins("list")(y);
    py::object trace = go.attr("Heatmap")("x"_a = texts_of(x_labels), "y"_a = texts_of(y_labels),
                                          "z"_a = explorix::heatmap_cells(heatmap_z),
                                          "colorscale"_a = colorscale,
                                          "zmin"_a = zmin, "zmax"_a = zmax,
                                          "reversescale"_a = false);
    py::dict xaxis;
    xaxis["title"] = x_axis_title;
    // A category axis keeps the labels in list order and shows them as given, even when the texts
    // look like numbers.
    xaxis["type"] = "category";
    py::dict yaxis;
    // None leaves plotly's default direction; the correlation heatmap passes "reversed" so its
    // first row is drawn at the top.
    yaxis["autorange"] = y_axis_autorange;
    yaxis["type"] = "category";
    py::object layout = go.attr("Layout")(
        "xaxis"_a = xaxis, "yaxis"_a = yaxis, "autosize"_a = true, "height"_a = 300,
        "margin"_a = go.attr("layout").attr("Margin")("t"_a = 30), **G("PLOTLY_BACKGROUND"));
    py::object figure =
        go.attr("FigureWidget")("data"_a = explorix::list_of(trace), "layout"_a = layout);
    // The handler is bound with the frame, the outlet, both label lists and a copy of the keyword
    // arguments. plotly calls it with trace, points and state, which fill the last three
    // parameters of handle_click.
    py::object handler = explorix::bound("handle_click", handle_click, df, compare_outlet,
                                         x_labels, y_labels, py::dict(kwargs));
    // The figure has a single trace, so the handler goes on data[0].
    figure.attr("data")[py::int_(0)].attr("on_click")(handler);
    // The figure replaces whatever the outlet showed before.
    outlet.attr("children") = explorix::list_of(figure);
    return outlet;
}

// ---------------------------------------------------------------- predictive power patterns

void quantis_heatmap_init_embeddable(py::object self, py::object df, py::object df_column_indices,
                                     py::kwargs kwargs) {
    // The progress bar is handed to the score computation below, and it shows together with the
    // loading widget until the final set_content replaces both.
    py::object progress =
        explorix::widget("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    self.attr("set_content")(progress, self.attr("loading"));
    py::object compare_outlet = explorix::widget("VBox")();
    // The scores are computed first, then turned into the heatmap's x labels, y labels and cell
    // values.
    py::object heatmap_scores = G("_scores_for_quantis_scores_heatmap_")(
        df, "df_column_indices"_a = df_column_indices, "progress"_a = progress);
    py::object coordinates = G("_coordinates_for_quantis_scores_heatmap_")(
        df, heatmap_scores, "df_column_indices"_a = df_column_indices);
    // The three parts are read by index below, so any other count is refused before the heatmap is
    // built.
    if (py::len(coordinates) != 3) {
        zvx::raise(PyExc_ValueError, py::str("the heatmap coordinates are not three lists"));
    }
    // The heatmap is built through its registered name, so its defaults apply: the patterns
    // colorscale, no fixed zmin and zmax, and the "features" axis title.
    py::object heatmap = G("bivariate_scores_heatmap")(
        coordinates[py::int_(0)], coordinates[py::int_(1)], coordinates[py::int_(2)], "df"_a = df,
        "compare_outlet"_a = compare_outlet, **kwargs);
    py::object title = explorix::widget("HTML")(
        zvx::html("Each cell shows the <b>{}</b> of the feature on the x axis for the target on the y axis.",
                  zvx::markup(G("link")(G("QUANTIS_REPO_LINK"), "Predictive Power Score"))));
    // The notice is set only after the heatmap exists, so it is what the outlet shows until the
    // first click.
    compare_outlet.attr("children") = explorix::list_of(G("notification")(kClickNotice));
    self.attr("set_content")(title, heatmap, compare_outlet);
}

py::object render_quantis_heatmap(py::object df, py::dict kwargs, py::object df_column_indices) {
    // The chooser supplies df_column_indices when it renders; the frame and keyword arguments were
    // bound in patterns.
    return G("QuantisHeatmap")(df, "df_column_indices"_a = df_column_indices, **kwargs);
}

py::object patterns(py::object df, py::args /*ignored*/, py::kwargs kwargs) {
    // A refusal other than None ends the call and is returned in place of the view.
    py::object refusal = explorix::refusal_of_call(
        "zvx.patterns", "Error when trying to show the Predictor patterns:", df);
    if (!refusal.is_none()) return refusal;
    py::str code = zvx::code("zvx.patterns({DF_OLD})");
    py::object function_hint = G("get_function_hint")(code, **kwargs);
    // The chooser calls on_render with the chosen columns. Because render_content_after_init is
    // false, no scores are computed until the chooser renders.
    py::object on_render =
        explorix::bound("render_quantis_heatmap", render_quantis_heatmap, df, py::dict(kwargs));
    py::object chooser = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100,
                                             "on_render"_a = on_render,
                                             "render_content_after_init"_a = false, **kwargs);
    return py::make_tuple(function_hint, chooser);
}

// ---------------------------------------------------------------- correlations

py::object maybe_sample_for_scores(py::object df) {
    py::object sample_size = G("SAMPLE_FOR_SCORES");
    // Sampling happens only when the frame has more rows than SAMPLE_FOR_SCORES. The global random
    // seed gives the same frame the same sample on every call.
    if (py::object(df.attr("shape")[py::int_(0)]) > sample_size) {
        return df.attr("sample")(sample_size,
                                 "random_state"_a = G("get_option")("global.random_seed"));
    }
    return df;
}

py::object correlation_heatmap(py::object df, py::object df_column_indices,
                               py::object compare_outlet, py::object outlet,
                               py::object /*loading*/, py::kwargs kwargs) {
    py::object sampled = maybe_sample_for_scores(df);
    // Only the chosen columns enter the correlation, computed on the sample. The full frame still
    // goes to the heatmap, so a click plots all rows.
    py::object matrix = sampled[py::list(df_column_indices)].attr("corr")();
    // A constant column correlates as NaN with every column, itself included, so its row is all
    // NaN and goes with the first dropna, and its column goes with the second.
    matrix = matrix.attr("dropna")("axis"_a = 0, "how"_a = "all")
                 .attr("dropna")("axis"_a = 1, "how"_a = "all");
    // The same labels on both axes make the heatmap square, with the self-correlations of 1 on its
    // diagonal.
    py::object labels = matrix.attr("columns");
    // zmin -1 and zmax 1 fix the colors to the whole range of a correlation, so equal values get
    // equal colors across selections.
    py::object heatmap = G("bivariate_scores_heatmap")(
        labels, labels, matrix, "zmin"_a = -1, "zmax"_a = 1,
        "colorscale"_a = G("CORRELATION_HEATMAP_COLORSCALE"), "df"_a = df,
        "compare_outlet"_a = compare_outlet, "x_axis_title"_a = "",
        "y_axis_autorange"_a = "reversed", **kwargs);
    outlet.attr("children") =
        explorix::list_of(explorix::widget("HTML")("Pearson correlation"), heatmap);
    return outlet;
}

py::object render_correlation_heatmap(py::object df, py::object compare_outlet, py::dict kwargs,
                                      py::object df_column_indices) {
    // Here df is the frame already reduced to integer and float columns in correlations.
    return G("correlation_heatmap")(df, "df_column_indices"_a = df_column_indices,
                                    "compare_outlet"_a = compare_outlet, **kwargs);
}

// The columns of integers and floats (plain or nullable), in their order. Complex numbers and
// time spans, which pandas also counts as numbers, have no Pearson correlation with the others.
py::object integer_and_float_columns(py::object df) {
    py::list keep;
    // The dtype kinds "i", "u" and "f" are signed integers, unsigned integers and floats. Booleans
    // ("b"), complex numbers ("c") and time spans ("m") are left out.
    for (py::handle dtype : df.attr("dtypes")) {
        py::str kind(dtype.attr("kind"));
        keep.append(py::bool_(kind.equal(py::str("i")) || kind.equal(py::str("u")) ||
                              kind.equal(py::str("f"))));
    }
    // slice(None) stands for ":", so loc keeps every row and applies the boolean list to the
    // columns by position.
    py::object all_rows = zvx::builtins("slice")(py::none());
    return df.attr("loc")[py::make_tuple(all_rows, keep)];
}

py::object correlations(py::object df, py::args /*ignored*/, py::kwargs kwargs) {
    py::object refusal = explorix::refusal_of_call(
        "zvx.correlations", "Error when trying to show the Correlation Matrix:", df);
    if (!refusal.is_none()) return refusal;
    py::str code = zvx::code("zvx.correlations({DF_OLD})");
    py::object function_hint = G("get_function_hint")(code, **kwargs);
    // The compare outlet is created here so it sits below the chooser in the returned tuple and
    // keeps its place across renders of the chooser.
    py::object compare_outlet = explorix::widget("VBox")(py::list());
    // The filter runs before the chooser is built, so the chooser offers only the numeric columns.
    df = integer_and_float_columns(df);
    py::object on_render = explorix::bound("render_correlation_heatmap",
                                           render_correlation_heatmap, df, compare_outlet,
                                           py::dict(kwargs));
    py::object chooser = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100,
                                             "columns_name"_a = "numeric columns",
                                             "on_render"_a = on_render, **kwargs);
    compare_outlet.attr("children") = explorix::list_of(G("notification")(kClickNotice));
    // Three parts, unlike patterns: here the compare outlet lives outside the rendered heatmap,
    // whereas QuantisHeatmap places its own outlet in its content.
    return py::make_tuple(function_hint, chooser, compare_outlet);
}

const char* const kQuantisHeatmapDoc =
    "The pairwise predictive power scores of a selection of columns as an interactive heatmap.";

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_scores_heatmap(py::module_& m) {
    // These defaults suit the patterns heatmap; correlation_heatmap overrides the colorscale,
    // zmin, zmax, axis title and y direction.
    explorix::define(m, "bivariate_scores_heatmap", {"embeddable_with_outlet_blocking"},
                     bivariate_scores_heatmap, py::arg("x"), py::arg("y"), py::arg("heatmap_z"),
                     py::arg("colorscale") = m.attr("PATTERNS_HEATMAP_COLORSCALE"),
                     py::arg("zmin") = py::none(), py::arg("zmax") = py::none(),
                     py::arg("df") = py::none(), py::arg("compare_outlet") = py::none(),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::arg("x_axis_title") = "features", py::arg("y_axis_autorange") = py::none(),
                     py::doc("A heatmap of pairs of columns; a click on a cell shows the "
                             "relation of its two columns in `compare_outlet`."));
}

void register_patterns_and_correlations(py::module_& m) {
    // init_embeddable shows a progress bar first, then the title, the heatmap and the compare
    // outlet.
    explorix::define_class(m, "QuantisHeatmap", "AsyncEmbeddable", kQuantisHeatmapDoc)
        .method("init_embeddable", quantis_heatmap_init_embeddable, py::arg("df") = py::none(),
                py::arg("df_column_indices") = py::none());
    explorix::define(m, "patterns",
                     {"high_level_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_plain_async"},
                     patterns, py::arg("df"),
                     py::doc("The predictive power scores of every pair of chosen "
                             "columns as a heatmap."));
    explorix::define(m, "correlation_heatmap", {"embeddable_with_outlet_blocking"},
                     correlation_heatmap, py::arg("df"), py::arg("df_column_indices") = py::none(),
                     py::arg("compare_outlet") = py::none(), py::arg("outlet") = py::none(),
                     py::arg("loading") = py::none(),
                     py::doc("The Pearson correlations of the chosen columns as a heatmap."));
    explorix::define(m, "correlations",
                     {"high_level_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_plain_async"},
                     correlations, py::arg("df"),
                     py::doc("The Pearson correlations of the chosen numeric "
                             "columns as a heatmap."));
}

}  // namespace explorix
