// zorvex.explorix.dist_explorer: the histogram explorer of one numeric column.
//
// `DistExplorer` shows the column's values as a histogram with adjustable lower and upper limits,
// an adjustable bin width, zooming by dragging across the x axis, "Undo zoom" / "Reset zoom" and
// a button that copies code reproducing the chart. Everything it shows follows one dictionary,
// `_state`; every user interaction passes through the decorator `triggers_rendering`, which
// numbers the pass, runs the interaction, rebuilds the code text and writes the state back into
// the controls. Drawing runs off the interface flow (`execute_asynchronously`); a drawing whose
// pass number is no longer the newest is dropped.
//
// Small columns get an interactive plotly FigureWidget; more than 100000 values, or a value range
// wider than 1000000000, a static SVG picture drawn with seaborn on a matplotlib figure of its own
// (no pyplot state).
//
// The numbers follow Python's arithmetic exactly (its `round`, `math.log(x, 10)`, ints staying
// ints), so every computation on them is made with Python's own operators and functions.
#include "zvx/zvx.hpp"

#include <limits>

namespace {

const zvx::Globals G{"zorvex.explorix.dist_explorer"};

// A column with more values than this, or a wider value range, is drawn as a static picture.
constexpr long kMaxValuesForInteractiveFigure = 100000;
constexpr long kMaxRangeForInteractiveFigure = 1000000000;

// A typed bin width never makes more bins than this: a smaller width is raised to range / cap.
constexpr long kMaxNumberOfBins = 1000;

// The explorer whose figure update is writing the x-axis range on this thread right now. plotly
// reports such a write to the axis's range callbacks at once, on the writing thread; it is no zoom
// of the user's. Compared by identity only, never dereferenced.
thread_local const PyObject* writing_figure_range = nullptr;

// ---------------------------------------------------------------- Python arithmetic

py::object state_of(py::handle self) { return self.attr("_state"); }

py::object abs_(py::handle x) { return zvx::builtins("abs")(x); }
py::object max_(py::handle a, py::handle b) { return zvx::builtins("max")(a, b); }
py::object ceil_(py::handle x) { return G("ceil")(x); }
py::object log10_(py::handle x) { return G("log")(x, 10); }
py::object str_(py::handle x) { return zvx::builtins("str")(x); }

bool is_finite_number(py::handle x) {
    if (x.is_none()) return false;
    try {
        return zvx::truthy(zvx::import("math").attr("isfinite")(x));
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_TypeError)) return false;
        throw;
    }
}

// A number as Python holds it: a numpy scalar becomes the int or float of the same value, so the
// arithmetic below is Python's (no fixed-width overflow, Python's rounding) and ints stay ints.
py::object python_number(py::object value) {
    if (PyFloat_CheckExact(value.ptr()) || PyLong_CheckExact(value.ptr())) return value;
    if (py::hasattr(value, "item")) return value.attr("item")();
    return value;
}

// ---------------------------------------------------------------- the decorator

void run_triggered(py::object original_function, py::object self, py::args args,
                   py::kwargs kwargs) {
    py::object state = state_of(self);
    if (zvx::truthy(state["rendering"])) return;
    state["rendering_id"] = py::object(state["rendering_id"]) + py::int_(1);
    py::object rendering_id = state["rendering_id"];
    original_function(self, *args, **kwargs);
    self.attr("_update_code_export")();
    self.attr("_update_gui")(rendering_id);
}

py::object triggers_rendering(py::object original_function) {
    return zvx::method_wrapper(
        "new_function", [original_function](py::object self, py::args args, py::kwargs kwargs) {
            run_triggered(original_function, std::move(self), std::move(args), std::move(kwargs));
        });
}

// ---------------------------------------------------------------- construction

py::object no_values_notice() {
    return zvx::widgets("HTML")(
        "The column has no finite values, so there is no histogram to show.");
}

// Where the values are infinite, as a mask. Floats are tested as floats (a pass over the numbers,
// not a lookup of each value); integers have no infinite values; anything else is looked up.
py::object infinite_values(py::object series) {
    py::str kind(series.attr("dtype").attr("kind"));
    py::module_ np = zvx::numpy();
    if (kind.equal(py::str("f"))) {
        return np.attr("isinf")(
            series.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan")));
    }
    if (kind.equal(py::str("i")) || kind.equal(py::str("u")) || kind.equal(py::str("b"))) {
        return np.attr("zeros")(py::len(series), "dtype"_a = "bool");
    }
    double inf = std::numeric_limits<double>::infinity();
    return series.attr("isin")(py::make_tuple(inf, -inf)).attr("to_numpy")("dtype"_a = "bool");
}

void init_embeddable(py::object self, py::object df, py::object column, py::kwargs /*unused*/) {
    self.attr("df") = df;
    self.attr("column") = column;

    // A label shared by several columns: the first of them, as the other views take it.
    py::object original_series = zvx::column_of(df, column).attr("dropna")();
    // Infinite values have no place on the axis: they are left out (and the explorer says so).
    py::object infinite = infinite_values(original_series);
    py::object left_out = zvx::builtins("int")(infinite.attr("sum")());
    self.attr("_infinite_values_left_out") = left_out;
    if (zvx::truthy(left_out)) {
        original_series = original_series[infinite.attr("__invert__")()];
    }
    if (py::len(original_series) == 0) {
        self.attr("set_content")(zvx::widgets("HTML")("<h4>Histogram</h4>"), no_values_notice());
        return;
    }

    py::object default_min = python_number(original_series.attr("min")());
    py::object default_max = python_number(original_series.attr("max")());
    if (default_max.equal(default_min)) default_max = default_min + py::int_(1);
    if (!is_finite_number(default_max - default_min)) {
        // Finite values whose distance overflows: no bin width can be measured on that axis.
        self.attr("set_content")(
            zvx::widgets("HTML")("<h4>Histogram</h4>"),
            zvx::widgets("HTML")("The values of the column span a range too wide to show in a histogram."));
        return;
    }

    bool use_seaborn = py::len(original_series) > static_cast<std::size_t>(kMaxValuesForInteractiveFigure);
    if (!use_seaborn) {
        use_seaborn = abs_(default_max - default_min) > py::int_(kMaxRangeForInteractiveFigure);
    }

    py::dict state;
    state["series"] = original_series;
    state["plotting_backend"] = use_seaborn ? "seaborn" : "plotly";
    state["rendering_id"] = 0;
    state["undo_zoom_disabled"] = true;
    py::list first_pair;
    first_pair.append(default_min);
    first_pair.append(default_max);
    py::list history;
    history.append(first_pair);
    state["zoom_history"] = history;
    state["limit_min"] = default_min;
    state["limit_max"] = default_max;
    state["bin_width_value"] = 1;
    state["bin_width_min"] = 0;
    state["bin_width_max"] = 10;
    state["bin_width_step"] = 1;
    state["number_of_bins"] = 20;
    state["code_export"] = "";
    state["rendering"] = true;
    self.attr("_state") = state;

    self.attr("_calculate_and_set_new_derived_state")();
    self.attr("_update_code_export")();
    self.attr("_init_gui")();
}

// ---------------------------------------------------------------- derived state

void calculate_and_set_new_derived_state(py::object self) {
    py::object state = state_of(self);
    py::object old_number_of_bins = state["number_of_bins"];
    py::object range_ = abs_(py::object(state["limit_max"]) - py::object(state["limit_min"]));
    py::object step_size = self.attr("_get_min_bin_width")(range_);
    py::object bin_width_rough = range_ / old_number_of_bins;
    py::object bin_width_rounded = max_(py::int_(1), ceil_(bin_width_rough / step_size)) * step_size;
    py::object new_bin_width = self.attr("round_relatively")(bin_width_rounded);
    self.attr("_update_zoom_stack")();
    state["bin_width_value"] = new_bin_width;
    state["bin_width_min"] = self.attr("_get_min_bin_width")(range_);
    state["bin_width_max"] = self.attr("_get_max_bin_width")(range_);
    state["bin_width_step"] = step_size;
    state["number_of_bins"] = self.attr("_calculate_new_number_of_bins")(new_bin_width);
}

void update_zoom_stack(py::object self) {
    py::object state = state_of(self);
    py::list pair;
    pair.append(state["limit_min"]);
    pair.append(state["limit_max"]);
    py::list history = state["zoom_history"];
    if (py::len(history) > 0 && py::object(history[py::len(history) - 1]).equal(pair)) return;
    history.append(pair);
    if (py::len(history) >= 2) state["undo_zoom_disabled"] = false;
}

py::object calculate_new_number_of_bins(py::object self, py::object new_bin_width) {
    py::object state = state_of(self);
    py::object range_ = abs_(py::object(state["limit_max"]) - py::object(state["limit_min"]));
    return max_(py::int_(1), ceil_(range_ / new_bin_width));
}

py::object round_relatively(py::object /*self*/, py::object target, py::object relative,
                            py::object precision) {
    if (relative.is_none()) relative = target;
    py::object magnitude = relative.equal(py::int_(0)) ? py::object(py::int_(0))
                                                       : ceil_(log10_(abs_(relative)));
    py::object rounding = precision - magnitude;
    return zvx::builtins("round")(target, rounding);
}

py::object get_max_bin_width(py::object /*self*/, py::object range_size) {
    py::object power = ceil_(log10_(range_size));
    py::object unit = py::int_(10).attr("__pow__")(power - py::int_(1));
    py::object onesy = py::int_(1) * unit;
    py::object fivesy = py::float_(0.5) * unit;
    py::object two_point_fivesy = py::float_(0.25) * unit;
    for (py::object width : {onesy, fivesy, two_point_fivesy}) {
        if (range_size / width >= py::int_(5)) return width;
    }
    return onesy / py::int_(10);
}

py::object get_min_bin_width(py::object self, py::object range_size) {
    return self.attr("_get_max_bin_width")(range_size) / py::int_(10);
}

// ---------------------------------------------------------------- the interactions

void change_limits(py::object self, py::object /*change*/) {
    py::object new_min = self.attr("min_value_input").attr("value");
    py::object new_max = self.attr("max_value_input").attr("value");
    // Limits must be finite numbers: the axis and the bin ladder have no place for infinity.
    if (!is_finite_number(new_min) || !is_finite_number(new_max)) return;
    if (!is_finite_number(new_max - new_min)) return;
    if (new_min < new_max) {
        py::object state = state_of(self);
        state["limit_min"] = new_min;
        state["limit_max"] = new_max;
        self.attr("_calculate_and_set_new_derived_state")();
    }
}

void change_bin_width(py::object self, py::object change) {
    py::object new_bin_width = change["new"];
    if (!is_finite_number(new_bin_width) || !(new_bin_width > py::int_(0))) return;
    py::object state = state_of(self);
    // A width far below the smallest one offered would make a huge number of bins: it is raised
    // to the width that gives the largest number of bins allowed.
    py::object range_ = abs_(py::object(state["limit_max"]) - py::object(state["limit_min"]));
    py::object smallest_width = range_ / py::int_(kMaxNumberOfBins);
    if (new_bin_width < smallest_width) new_bin_width = smallest_width;
    state["bin_width_value"] = new_bin_width;
    state["number_of_bins"] = self.attr("_calculate_new_number_of_bins")(new_bin_width);
}

void zoom_histogram(py::object self, py::object /*xaxis*/, py::object xrange) {
    py::object start = xrange[py::int_(0)];
    py::object end = xrange[py::int_(1)];
    if (!is_finite_number(start) || !is_finite_number(end)) return;
    py::object range_ = abs_(end - start);
    py::object new_min = self.attr("round_relatively")(start, range_);
    py::object new_max = self.attr("round_relatively")(end, range_);
    // A range of no width (or a reversed one) leaves nothing to show: no zoom.
    if (!(new_min < new_max)) return;
    py::object state = state_of(self);
    state["limit_min"] = new_min;
    state["limit_max"] = new_max;
    self.attr("_calculate_and_set_new_derived_state")();
}

void undo_zoom(py::object self, py::object /*button*/) {
    py::object state = state_of(self);
    py::list history = state["zoom_history"];
    if (py::len(history) < 2) return;
    history.attr("pop")();
    py::object last = history[py::len(history) - 1];
    state["limit_min"] = last[py::int_(0)];
    state["limit_max"] = last[py::int_(1)];
    if (py::len(history) == 1) state["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

void reset_zoom(py::object self, py::object /*button*/) {
    py::object state = state_of(self);
    py::list history = state["zoom_history"];
    py::object first = history[0];
    state["limit_min"] = first[py::int_(0)];
    state["limit_max"] = first[py::int_(1)];
    history.attr("clear")();
    history.append(first);
    state["undo_zoom_disabled"] = true;
    self.attr("_calculate_and_set_new_derived_state")();
}

// The x-axis range callback of the interactive figure: a range that the explorer's own figure
// update is writing, or one equal to the limits shown, is no zoom; any other is.
void figure_range_changed(py::object self, py::object xaxis, py::object xrange) {
    if (writing_figure_range == self.ptr()) return;
    if (xrange.is_none() || py::len(xrange) != 2) return;
    py::object state = state_of(self);
    if (py::object(xrange[py::int_(0)]).equal(state["limit_min"]) &&
        py::object(xrange[py::int_(1)]).equal(state["limit_max"])) {
        return;
    }
    self.attr("_zoom_histogram")(xaxis, xrange);
}

// ---------------------------------------------------------------- controls and layout

// Sets state "rendering" while alive and clears it when the pass ends, also by an exception.
struct RenderingPass {
    py::object state;
    explicit RenderingPass(py::object s) : state(std::move(s)) { state["rendering"] = true; }
    ~RenderingPass() {
        try {
            state["rendering"] = false;
        } catch (...) {   // a destructor throws nothing; the exception in flight stays
        }
    }
    RenderingPass(const RenderingPass&) = delete;
    RenderingPass& operator=(const RenderingPass&) = delete;
};

py::object float_text(py::object self, py::object value, const char* description,
                      const char* handler) {
    py::object input = zvx::widgets("FloatText")("value"_a = value, "description"_a = description);
    input.attr("observe")(self.attr(handler), "names"_a = "value");
    for (const char* css_class : {"zorvex-input", "zorvex-float-text", "zorvex-input-md"}) {
        input.attr("add_class")(css_class);
    }
    return input;
}

void init_gui(py::object self) {
    py::object state = state_of(self);
    RenderingPass pass(state);

    self.attr("min_value_input") = float_text(self, state["limit_min"], "Min:", "_change_limits");
    self.attr("max_value_input") = float_text(self, state["limit_max"], "Max:", "_change_limits");
    self.attr("bin_width_input") =
        float_text(self, state["bin_width_value"], "Bin width:", "_change_bin_width");

    py::object slider = zvx::widgets("FloatSlider")(
        "description"_a = "Bin width:", "continuous_update"_a = false,
        "orientation"_a = "horizontal", "readout"_a = false, "value"_a = state["bin_width_value"],
        "min"_a = state["bin_width_min"], "max"_a = state["bin_width_max"],
        "step"_a = state["bin_width_step"]);
    slider.attr("observe")(self.attr("_change_bin_width"), "names"_a = "value");
    slider.attr("add_class")("zorvex-input-md");
    slider.attr("add_class")("zorvex-hide-label");
    self.attr("bin_width_slider") = slider;

    self.attr("copy_code_button") = G("ClipboardButton")();
    self.attr("loader_outlet") = zvx::widgets("VBox")();

    self.attr("_init_fig_widget")();

    self.attr("undo_zoom_button") = G("Button")("description"_a = "Undo zoom",
                                                "disabled"_a = state["undo_zoom_disabled"],
                                                "on_click"_a = self.attr("_undo_zoom"));
    self.attr("reset_zoom_button") =
        G("Button")("description"_a = "Reset zoom", "on_click"_a = self.attr("_reset_zoom"));

    py::list top_buttons;
    top_buttons.append(self.attr("copy_code_button"));
    top_buttons.append(self.attr("undo_zoom_button"));
    top_buttons.append(self.attr("reset_zoom_button"));
    self.attr("top_buttons") = zvx::widgets("HBox")(
        "children"_a = top_buttons, "layout"_a = zvx::widgets("Layout")("margin"_a = "0 0 0 42px"));
    self.attr("limit_box") = zvx::widgets("VBox")(
        "children"_a = py::make_tuple(self.attr("min_value_input"), self.attr("max_value_input")));
    self.attr("bin_width_box") = zvx::widgets("VBox")(
        "children"_a = py::make_tuple(self.attr("bin_width_input"), self.attr("bin_width_slider")));

    py::list content;
    content.append(zvx::widgets("HTML")("<h4>Histogram</h4>"));
    py::object left_out = self.attr("_infinite_values_left_out");
    if (zvx::truthy(left_out)) {
        py::str note = zvx::html(
            "<b>Note:</b> {} infinite value(s) of the column are left out of the histogram and "
            "of its code.",
            left_out);
        py::object note_widget = zvx::widgets("HTML")(note);
        note_widget.attr("add_class")("zorvex-dist-explorer-note");
        content.append(note_widget);
    }
    content.append(self.attr("top_buttons"));
    content.append(self.attr("loader_outlet"));
    content.append(self.attr("fig_widget"));
    content.append(zvx::widgets("HBox")(
        "children"_a = py::make_tuple(self.attr("limit_box"), self.attr("bin_width_box"))));
    self.attr("set_content")(*content);
}

void update_gui(py::object self, py::object rendering_id) {
    py::object state = state_of(self);
    if (zvx::truthy(state["rendering"])) return;
    RenderingPass pass(state);

    self.attr("min_value_input").attr("value") = state["limit_min"];
    self.attr("max_value_input").attr("value") = state["limit_max"];
    self.attr("bin_width_input").attr("value") = state["bin_width_value"];

    py::object slider = self.attr("bin_width_slider");
    slider.attr("step") = state["bin_width_step"];
    py::object new_min = state["bin_width_min"];
    py::object new_max = state["bin_width_max"];
    if (new_min > py::object(slider.attr("max"))) {
        slider.attr("max") = new_max;
        slider.attr("min") = new_min;
    } else {
        slider.attr("min") = new_min;
        slider.attr("max") = new_max;
    }
    slider.attr("value") = state["bin_width_value"];

    self.attr("undo_zoom_button").attr("disabled") = state["undo_zoom_disabled"];

    if (py::object(state["rendering_id"]).equal(rendering_id)) {
        zvx::import("zorvex.helper")
            .attr("execute_asynchronously")(self.attr("_update_figure_widget"), rendering_id);
    }
}

// ---------------------------------------------------------------- figure

void init_fig_widget(py::object self) {
    py::object state = state_of(self);
    if (zvx::equals(state["plotting_backend"], "seaborn")) {
        self.attr("fig_widget") = zvx::widgets("Output")();
        self.attr("_update_figure_widget")(0);
        return;
    }
    py::object go = G("go");
    py::object width = state["bin_width_value"];
    py::dict xbins;
    xbins["start"] = py::object(state["limit_min"]) - width;
    xbins["end"] = py::object(state["limit_max"]) + width;
    xbins["size"] = width;
    py::object trace = go.attr("Histogram")("x"_a = state["series"], "xbins"_a = xbins);
    py::dict yaxis;
    yaxis["title"] = "Count";
    yaxis["fixedrange"] = true;
    py::object layout = go.attr("Layout")(
        "yaxis"_a = yaxis, "bargap"_a = 0.05, "width"_a = 500, "height"_a = 300,
        "margin"_a = go.attr("layout").attr("Margin")("l"_a = 0, "r"_a = 0, "b"_a = 0, "t"_a = 0));
    py::list data;
    data.append(trace);
    py::object fig_widget = go.attr("FigureWidget")("data"_a = data, "layout"_a = layout);
    self.attr("fig_widget") = fig_widget;
    fig_widget.attr("layout").attr("xaxis").attr("on_change")(self.attr("_figure_range_changed"),
                                                              "range");
    self.attr("histogram_trace") = fig_widget.attr("data")[py::int_(0)];
}

// Marks the figure's range write as the explorer's own while alive, on this thread.
struct OwnRangeWrite {
    const PyObject* previous;
    explicit OwnRangeWrite(py::handle self) : previous(writing_figure_range) {
        writing_figure_range = self.ptr();
    }
    ~OwnRangeWrite() { writing_figure_range = previous; }
    OwnRangeWrite(const OwnRangeWrite&) = delete;
    OwnRangeWrite& operator=(const OwnRangeWrite&) = delete;
};

void update_figure_widget(py::object self, py::object rendering_id) {
    py::object state = state_of(self);
    if (zvx::equals(state["plotting_backend"], "seaborn")) {
        self.attr("_create_seaborn_svg")(rendering_id);
    } else {
        py::object fig_widget = self.attr("fig_widget");
        py::list range;
        range.append(state["limit_min"]);
        range.append(state["limit_max"]);
        py::dict xbins;
        xbins["start"] = state["limit_min"];
        xbins["end"] = state["limit_max"];
        xbins["size"] = state["bin_width_value"];
        OwnRangeWrite own(self);
        zvx::within(fig_widget.attr("batch_update")(), [&] {
            fig_widget.attr("layout").attr("xaxis").attr("range") = range;
            self.attr("histogram_trace").attr("xbins") = xbins;
        });
    }
    self.attr("copy_code_button").attr("copy_string") = state["code_export"];
}

bool is_stale(py::handle state, py::handle rendering_id) {
    return !py::object(state["rendering_id"]).equal(rendering_id);
}

// The bin edges as a list, `start + i * width` for i from 0 to n, in Python's arithmetic.
py::list bin_edges(py::object start, py::object width, py::object n) {
    py::list edges;
    long count = n.cast<long>();
    for (long i = 0; i <= count; ++i) edges.append(start + py::int_(i) * width);
    return edges;
}

bool strictly_increasing(const py::list& edges) {
    for (std::size_t i = 1; i < edges.size(); ++i) {
        if (!(py::object(edges[i]) > py::object(edges[i - 1]))) return false;
    }
    return true;
}

// Draws the histogram of `series` into `axes` as seaborn draws `histplot(series, bins=edges)`.
// Handed a long column, seaborn checks and groups every value in Python; the same picture comes
// from counting the values into the bins here (as seaborn counts them: as floats, infinite
// values left out) and handing seaborn one value per bin, the bin's left edge, weighted by its
// count. Edges that do not increase (a width lost in the rounding of large values) leave the
// column to seaborn.
void draw_histogram(py::object axes, py::object series, const py::list& edges) {
    py::object sns = G("sns");
    if (!strictly_increasing(edges)) {
        sns.attr("histplot")(series, "bins"_a = edges, "ax"_a = axes);
        return;
    }
    py::module_ np = zvx::numpy();
    py::object values = series.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = np.attr("nan"));
    values = values[np.attr("isfinite")(values)];
    py::object counts = np.attr("histogram")(values, "bins"_a = edges)[py::int_(0)];
    py::list left_edges = edges[py::slice(0, static_cast<py::ssize_t>(edges.size()) - 1, 1)];
    // The axis is titled with the column's name as seaborn titles a named series; an unnamed
    // one gets no title.
    py::object name = series.attr("name");
    py::object x = name.is_none()
                       ? np.attr("asarray")(left_edges, "dtype"_a = "float64")
                       : zvx::pandas().attr("Series")(left_edges, "name"_a = name, "dtype"_a = "float64");
    sns.attr("histplot")("x"_a = x, "weights"_a = counts, "bins"_a = edges, "ax"_a = axes);
}

py::str draw_svg(py::object series, py::object start, py::object width, py::object n) {
    py::list edges = bin_edges(start, width, n);
    py::object figure = zvx::import("matplotlib.figure").attr("Figure")(
        "figsize"_a = py::make_tuple(5.12, 3.84));
    py::object axes = figure.attr("subplots")();
    draw_histogram(axes, series, edges);
    figure.attr("tight_layout")();
    py::object buffer = zvx::import("io").attr("BytesIO")();
    figure.attr("savefig")(buffer, "format"_a = "svg");
    return buffer.attr("getvalue")().attr("decode")("utf-8");
}

void create_seaborn_svg(py::object self, py::object rendering_id) {
    py::object state = state_of(self);
    if (is_stale(state, rendering_id)) return;
    py::object start = state["limit_min"];
    py::object end = state["limit_max"];
    py::object n = zvx::builtins("int")(state["number_of_bins"]);
    py::object width = state["bin_width_value"];
    py::object loader_outlet = self.attr("loader_outlet");
    py::list notice;
    notice.append(zvx::widgets("HTML")(zvx::html("{} Loading ...", zvx::markup(G("css_spinner")()))));
    // Each pass shows a notice of its own; the notice of the pass before is closed.
    zvx::replace_children(loader_outlet, notice);

    try {
        py::object series = state["series"];
        if (!py::object(series.attr("min")()).equal(start) ||
            !py::object(series.attr("max")()).equal(end)) {
            py::object inside = series.attr("__ge__")(start).attr("__and__")(series.attr("__le__")(end));
            series = series[inside];
        }
        if (is_stale(state, rendering_id)) return;
        py::str svg = draw_svg(series, start, width, n);
        if (is_stale(state, rendering_id)) return;

        py::object fig_widget = self.attr("fig_widget");
        fig_widget.attr("clear_output")("wait"_a = true);
        py::dict data;
        data["image/svg+xml"] = svg;
        py::dict record;
        record["output_type"] = "display_data";
        record["data"] = data;
        fig_widget.attr("outputs") = py::make_tuple(record);
        zvx::replace_children(loader_outlet, py::list());
    } catch (py::error_already_set& error) {
        // A drawing that fails says so in place of the notice, unless a newer pass took over.
        if (is_stale(state, rendering_id)) throw;
        py::object exception = error.value();
        py::str message = zvx::html("The histogram could not be drawn: <b>{}</b>: {}",
                                    py::type::of(exception).attr("__name__"), exception);
        py::list children;
        children.append(zvx::import("zorvex.helper").attr("notification")(message, "type"_a = "error"));
        zvx::replace_children(loader_outlet, children);
        throw;
    }
}

// ---------------------------------------------------------------- code export

py::str column_code(py::object frame_name, py::object column) {
    return zvx::code("{}[{}]", zvx::raw(frame_name), column);
}

void update_code_export(py::object self) {
    py::object state = state_of(self);
    py::object frame_keeper = self.attr("frame_keeper");
    py::object frame_name = py::str("df");
    if (!frame_keeper.is_none()) frame_name = str_(frame_keeper.attr("get_current_df_name")());
    py::object column = self.attr("column");
    py::object lower = str_(state["limit_min"]);
    py::object upper = str_(state["limit_max"]);
    py::object width = str_(state["bin_width_value"]);
    auto user_imported = [&](py::object module) {
        return !frame_keeper.is_none() && zvx::truthy(frame_keeper.attr("user_imported")(module));
    };

    if (zvx::equals(state["plotting_backend"], "seaborn")) {
        py::object edges = str_(zvx::builtins("int")(state["number_of_bins"]) + py::int_(1));
        py::object import_line = py::str(user_imported(G("sns")) ? "" : "import seaborn as sns\n");
        py::object series = state["series"];
        bool whole_column = py::object(series.attr("min")()).equal(state["limit_min"]) &&
                            py::object(series.attr("max")()).equal(state["limit_max"]) &&
                            !zvx::truthy(self.attr("_infinite_values_left_out"));
        py::object filter = py::str("");
        if (!whole_column) {
            filter = zvx::code(".loc[({0} >= {1}) & ({0} <= {2})]", zvx::raw(column_code(frame_name, column)),
                               zvx::raw(lower), zvx::raw(upper));
        }
        state["code_export"] = zvx::code("{}sns.histplot({}{}[{}],\n             bins=[{} + i*{} for i in range({})])",
                                         zvx::raw(import_line), zvx::raw(frame_name), zvx::raw(filter), column,
                                         zvx::raw(lower), zvx::raw(width), zvx::raw(edges));
    } else {
        py::object import_line =
            py::str(user_imported(G("go")) ? "" : "import plotly.graph_objs as go\n");
        py::object title = zvx::concat({py::str("Histogram of "), column});
        state["code_export"] = zvx::code(
            "{}go.Figure(\n    data=[go.Histogram(x={}, xbins={{\"start\": {}, \"end\": {}, \"size\": {}}})],\n"
            "    layout=go.Layout(title={}, yaxis={{\"title\": \"Count\"}}, bargap=0.05),\n    )",
            zvx::raw(import_line), zvx::raw(column_code(frame_name, column)), zvx::raw(lower), zvx::raw(upper),
            zvx::raw(width), title);
    }
}

}  // namespace

PYBIND11_MODULE(dist_explorer, m) {
    m.doc() = "The histogram explorer of one numeric column: adjustable limits and bin width, "
              "zoom with undo and reset, and copyable plotting code.";

    m.attr("ceil") = zvx::from_import("math", "ceil");
    m.attr("log") = zvx::from_import("math", "log");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("go") = zvx::import("plotly.graph_objs");
    m.attr("sns") = zvx::import("seaborn");
    m.attr("plt") = zvx::import("matplotlib.pyplot");
    m.attr("AsyncEmbeddable") = zvx::from_import("zorvex.explorix.base", "AsyncEmbeddable");
    m.attr("css_spinner") = zvx::from_import("zorvex.explorix.base", "css_spinner");
    m.attr("ClipboardButton") = zvx::from_import("zorvex.widgets", "ClipboardButton");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");

    zvx::def(m, "triggers_rendering", triggers_rendering, py::arg("original_function"));

    // Decorated interactions: the class attribute is what triggers_rendering made of the body.
    auto decorated = [&m](py::cpp_function body) { return m.attr("triggers_rendering")(body); };

    zvx::Class cls(m, "DistExplorer", m.attr("AsyncEmbeddable"),
                   "The histogram of one numeric column with adjustable limits, bin width and "
                   "zoom, and the code that draws it.");
    cls.method("init_embeddable", init_embeddable, py::arg("df"), py::arg("column"))
        .method("_calculate_and_set_new_derived_state", calculate_and_set_new_derived_state)
        .method("_update_zoom_stack", update_zoom_stack)
        .method("_calculate_new_number_of_bins", calculate_new_number_of_bins,
                py::arg("new_bin_width"))
        .method("round_relatively", round_relatively, py::arg("target"),
                py::arg("relative") = py::none(), py::arg("precision") = 2)
        .method("_get_max_bin_width", get_max_bin_width, py::arg("range_size"))
        .method("_get_min_bin_width", get_min_bin_width, py::arg("range_size"))
        .attr("_change_limits",
              decorated(zvx::function("_change_limits", change_limits,
                                                        py::arg("self"), py::arg("change"))))
        .attr("_change_bin_width",
              decorated(zvx::function("_change_bin_width", change_bin_width, py::arg("self"),
                                      py::arg("change"))))
        .attr("_zoom_histogram",
              decorated(zvx::function("_zoom_histogram", zoom_histogram, py::arg("self"),
                                      py::arg("xaxis"), py::arg("xrange"))))
        .attr("_undo_zoom", decorated(zvx::function("_undo_zoom", undo_zoom,
                                                                  py::arg("self"),
                                                                  py::arg("button"))))
        .attr("_reset_zoom", decorated(zvx::function("_reset_zoom", reset_zoom,
                                                                    py::arg("self"),
                                                                    py::arg("button"))))
        .method("_figure_range_changed", figure_range_changed, py::arg("xaxis"), py::arg("xrange"))
        .method("_init_gui", init_gui)
        .method("_update_gui", update_gui, py::arg("rendering_id"))
        .method("_init_fig_widget", init_fig_widget)
        .method("_update_figure_widget", update_figure_widget, py::arg("rendering_id"))
        .method("_create_seaborn_svg", create_seaborn_svg, py::arg("rendering_id"))
        .method("_update_code_export", update_code_export);
}
