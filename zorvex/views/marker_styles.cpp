// zorvex.views.marker_styles: the names of plotly's scatter marker symbols, for chart options.
#include "zvx/zvx.hpp"

namespace {

// One base marker symbol. It is expanded into two or four names when MARKERS is built.
struct Base {
    const char* name;
    bool four_forms;  // name, -open, -dot, -open-dot; otherwise name, -open
};

// The base symbols in plotly's order.
const Base kBases[] = {
    {"circle", true},         {"square", true},          {"diamond", true},
    {"cross", true},          {"x", true},               {"triangle-up", true},
    {"triangle-down", true},  {"triangle-left", true},   {"triangle-right", true},
    {"triangle-ne", true},    {"triangle-se", true},     {"triangle-sw", true},
    {"triangle-nw", true},    {"pentagon", true},        {"hexagon", true},
    {"hexagon2", true},       {"octagon", true},         {"star", true},
    {"hexagram", true},       {"star-triangle-up", true}, {"star-triangle-down", true},
    {"star-square", true},    {"star-diamond", true},    {"diamond-tall", true},
    {"diamond-wide", true},   {"hourglass", false},      {"bowtie", false},
    {"circle-cross", false},  {"circle-x", false},       {"square-cross", false},
    {"square-x", false},      {"diamond-cross", false},  {"diamond-x", false},
    {"cross-thin", false},    {"x-thin", false},         {"asterisk", false},
    {"hash", true},           {"y-up", false},           {"y-down", false},
    {"y-left", false},        {"y-right", false},        {"line-ew", false},
    {"line-ns", false},       {"line-ne", false},        {"line-nw", false},
    {"arrow-up", false},      {"arrow-down", false},     {"arrow-left", false},
    {"arrow-right", false},   {"arrow-bar-up", false},   {"arrow-bar-down", false},
    {"arrow-bar-left", false}, {"arrow-bar-right", false},
};

}  // namespace

// MARKERS is built once, at import. With 26 four-form bases and 27 two-form bases it holds 26×4 +
// 27×2 = 158 names.
PYBIND11_MODULE(marker_styles, m) {
    m.doc() = "The names of plotly's scatter marker symbols (MARKERS), each base followed by its variants.";
    py::list markers;
    // Each base's variants directly follow it, in the order of kBases. For example, "circle" gives
    // circle, circle-open, circle-dot, circle-open-dot, while "hourglass" gives only hourglass and
    // hourglass-open.
    for (const Base& base : kBases) {
        std::string name = base.name;
        markers.append(py::str(name));
        markers.append(py::str(name + "-open"));
        // Only bases marked four_forms get the "-dot" and "-open-dot" names. The others stop after
        // "-open".
        if (base.four_forms) {
            markers.append(py::str(name + "-dot"));
            markers.append(py::str(name + "-open-dot"));
        }
    }
    m.attr("MARKERS") = markers;
}
