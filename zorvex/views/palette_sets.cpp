// zorvex.views.palette_sets: plotly's qualitative colour sequences (as expressions over `px`) and
// the names of its continuous colour scales, for chart options.
#include "zvx/zvx.hpp"

namespace {

// Member names under `px.colors.qualitative`. The module turns them into code strings, not into
// lists of colours.
const char* const kQualitative[] = {
    "Alphabet", "Antique", "Bold",   "D3",   "Dark2", "Dark24", "G10",  "Light24", "Pastel", "Pastel1",
    "Pastel2",  "Plotly",  "Prism",  "Safe", "Set1",  "Set2",   "Set3", "T10",     "Vivid",
};

// Continuous scale names. They are kept as bare lowercase names, in this order.
const char* const kContinuous[] = {
    "aggrnyl",  "agsunset", "algae",    "amp",      "armyrose", "balance",   "blackbody", "bluered",
    "blues",    "blugrn",   "bluyl",    "brbg",     "brwnyl",   "bugn",      "bupu",      "burg",
    "burgyl",   "cividis",  "curl",     "darkmint", "deep",     "delta",     "dense",     "earth",
    "edge",     "electric", "emrld",    "fall",     "geyser",   "gnbu",      "gray",      "greens",
    "greys",    "haline",   "hot",      "hsv",      "ice",      "icefire",   "inferno",   "jet",
    "magenta",  "magma",    "matter",   "mint",     "mrybm",    "mygbm",     "oranges",   "orrd",
    "oryel",    "peach",    "phase",    "picnic",   "pinkyl",   "piyg",      "plasma",    "plotly3",
    "portland", "prgn",     "pubu",     "pubugn",   "puor",     "purd",      "purp",      "purples",
    "purpor",   "rainbow",  "rdbu",     "rdgy",     "rdpu",     "rdylbu",    "rdylgn",    "redor",
    "reds",     "solar",    "spectral", "speed",    "sunset",   "sunsetdark", "teal",     "tealgrn",
    "tealrose", "tempo",    "temps",    "thermal",  "tropic",   "turbid",    "twilight",  "viridis",
    "ylgn",     "ylgnbu",   "ylorbr",   "ylorrd",
};

}  // namespace

// Both lists are filled once, at import, in the order of the arrays above.
PYBIND11_MODULE(palette_sets, m) {
    m.doc() = "Plotly colour options: QUALITATIVE_SEQUENCES (expressions over px) and CONTINUOUS_SCALES "
              "(names).";
    py::list qualitative;
    for (const char* name : kQualitative) {
        // For example, "D3" becomes the text "px.colors.qualitative.D3". It is an expression that
        // only resolves where plotly.express is bound to the name `px`.
        qualitative.append(py::str(std::string("px.colors.qualitative.") + name));
    }
    m.attr("QUALITATIVE_SEQUENCES") = qualitative;
    py::list continuous;
    // Each scale name goes into the list unchanged.
    for (const char* name : kContinuous) continuous.append(py::str(name));
    m.attr("CONTINUOUS_SCALES") = continuous;
}
