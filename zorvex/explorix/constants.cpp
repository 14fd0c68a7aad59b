// zorvex.explorix.constants: the constants that the exploration views share.
//
// Colours of the summary tables and plots, the two colour scales of the heatmaps, bin counts and
// bin-slider bounds, the cardinality breakpoint between small and large category columns, a figure
// height, a transparent plotly background and the address of the score library's repository. The
// module defines nothing else; the exploration module star-imports it.
#include "zvx/zvx.hpp"

namespace {

// Stop k of both colour scales sits at k/19: the integer 0, eighteen floats written with 15
// significant digits, the integer 1.
const double kInnerPositions[18] = {
    0.0526315789473684, 0.105263157894737, 0.157894736842105, 0.210526315789474,
    0.263157894736842,  0.315789473684211, 0.368421052631579, 0.421052631578947,
    0.473684210526316,  0.526315789473684, 0.578947368421053, 0.631578947368421,
    0.684210526315789,  0.736842105263158, 0.789473684210526, 0.842105263157895,
    0.894736842105263,  0.947368421052632,
};

// Dark red through near white to dark blue.
const char* const kCorrelationColours[20] = {
    "rgb(151, 20, 38)",   "rgb(161, 44, 60)",   "rgb(172, 69, 83)",   "rgb(183, 94, 106)",
    "rgb(194, 118, 129)", "rgb(205, 143, 152)", "rgb(216, 168, 175)", "rgb(227, 193, 197)",
    "rgb(238, 217, 220)", "rgb(249, 242, 243)", "rgb(241, 244, 246)", "rgb(215, 222, 230)",
    "rgb(189, 200, 213)", "rgb(162, 178, 196)", "rgb(136, 156, 180)", "rgb(110, 135, 163)",
    "rgb(83, 113, 146)",  "rgb(57, 91, 130)",   "rgb(31, 69, 113)",   "rgb(5, 48, 97)",
};

// White to dark red.
const char* const kPatternsColours[20] = {
    "rgb(255, 255, 255)", "rgb(249, 242, 243)", "rgb(244, 230, 232)", "rgb(238, 217, 220)",
    "rgb(233, 205, 209)", "rgb(227, 193, 197)", "rgb(222, 180, 186)", "rgb(216, 168, 175)",
    "rgb(211, 156, 163)", "rgb(205, 143, 152)", "rgb(200, 131, 140)", "rgb(194, 118, 129)",
    "rgb(189, 106, 117)", "rgb(183, 94, 106)",  "rgb(178, 81, 95)",   "rgb(172, 69, 83)",
    "rgb(167, 57, 72)",   "rgb(161, 44, 60)",   "rgb(156, 32, 49)",   "rgb(151, 20, 38)",
};

py::object position(int k) {
    if (k == 0) return py::int_(0);
    if (k == 19) return py::int_(1);
    return py::float_(kInnerPositions[k - 1]);
}

py::list colour_scale(const char* const (&colours)[20]) {
    py::list scale;
    for (int k = 0; k < 20; ++k) {
        py::list stop;
        stop.append(position(k));
        stop.append(py::str(colours[k]));
        scale.append(stop);
    }
    return scale;
}

}  // namespace

PYBIND11_MODULE(constants, m) {
    m.doc() = "Constants shared by the exploration views: colours, colour scales, bin counts and "
              "figure settings.";

    py::list names;
    auto set = [&](const char* name, py::object value) {
        m.attr(name) = value;
        names.append(name);
    };
    set("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT", py::int_(20));
    set("QUANTIS_REPO_LINK", py::str("https://quantis.example/"));
    set("PANDAS_DATETIME", py::str("datetime64[ns]"));
    set("COLOR_GREEN", py::str("#5fba7d"));
    set("COLOR_RED", py::str("#d65f5f"));
    set("COLOR_BLUE_LIGHT", py::str("#A1D8FF"));
    set("MARGINAL_DENSITY_COLOR", py::str("#3C78D8"));
    set("CORRELATION_HEATMAP_COLORSCALE", colour_scale(kCorrelationColours));
    set("PATTERNS_HEATMAP_COLORSCALE", colour_scale(kPatternsColours));
    set("BAR_OPACITY", py::float_(0.8));
    set("DEFAULT_N_BINS", py::int_(10));
    set("HEATMAP_TILE_PADDING", py::float_(0.5));
    set("MULTIPLOT_FIGURE_HEIGHT", py::int_(500));
    set("MIN_N_BINS", py::int_(1));
    set("MIN_N_BINS_HEXBIN", py::int_(10));
    set("MAX_N_BINS", py::int_(100));
    py::dict background;
    background["paper_bgcolor"] = "rgba(0,0,0,0)";
    background["plot_bgcolor"] = "rgba(0,0,0,0)";
    set("PLOTLY_BACKGROUND", background);
    m.attr("__all__") = names;
}
