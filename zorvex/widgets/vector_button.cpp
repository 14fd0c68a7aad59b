// zorvex.widgets.vector_button: buttons that show one SVG path as their glyph.
#include "zvx/zvx.hpp"

namespace {

const char* const kVectorButtonDoc =
    "A button that shows a small vector glyph: one SVG path.\n"
    "\n"
    "Inherits all arguments, attributes and methods of BaseButton.\n"
    "\n"
    "Traits:\n"
    "    svg_size: the size of the glyph's SVG image in pixels, as a string, e.g. '12'.\n"
    "    view_box: the viewBox of the SVG image.\n"
    "    path: the path data of the glyph, the SVG image's only path.\n";

// Each view box is paired with the path after it: the path's coordinates are read within that box.
// close_init passes this pair, and back_init passes the next one.
const char* const kCloseViewBox = "-255 340 100 100";
const char* const kClosePath =
    "M-160.4 434.2l-37.2-37.2 37.1-37.1-7-7-37.1 37.1-37.1-37.1-7 7 37.1 37.1-37.2 37.2 7.1 7 "
    "37.1-37.2 37.2 37.2";
const char* const kBackViewBox = "0 -8 48 48";
const char* const kBackPath = "M30.83 32.67l-9.17-9.17 9.17-9.17L28 11.5l-12 12 12 12z";

// Only keywords reach the parent's init, because reject_positional first refuses any positional
// argument. Each instance then gets the "zorvex-vector-button" style class.
void vector_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::reject_positional("VectorButton.__init__", args);
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-vector-button");
}

// A button with a fixed glyph: the glyph keywords come first; the caller giving one of them again
// is a keyword given twice.
void fixed_glyph_init(py::object cls, py::object self, const char* init_name, const char* svg_size,
                      const char* path, const char* view_box, py::args args, py::kwargs kwargs) {
    zvx::reject_positional(init_name, args);
    // Only the three glyph traits are fixed here, so a caller of CloseButton or BackButton can
    // still pass any other BaseButton keyword.
    py::dict glyph("svg_size"_a = svg_size, "path"_a = path, "view_box"_a = view_box);
    zvx::super_(cls, self).attr("__init__")(**glyph, **kwargs);
}

// The svg_size "12" equals VectorButton's default, while BackButton passes "20".
void close_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    fixed_glyph_init(cls, self, "CloseButton.__init__", "12", kClosePath, kCloseViewBox, args,
                     kwargs);
}

void back_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    fixed_glyph_init(cls, self, "BackButton.__init__", "20", kBackPath, kBackViewBox, args, kwargs);
}

}  // namespace

PYBIND11_MODULE(vector_button, m) {
    m.doc() = "Vector glyph buttons of zorvex: VectorButton, CloseButton and BackButton.";
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Unicode") = zvx::traitlets().attr("Unicode");
    py::object base_button = zvx::from_import("zorvex.widgets.button", "BaseButton");
    m.attr("BaseButton") = base_button;
    m.attr("__widgets_version__") = zvx::from_import("zorvex", "__widgets_version__");

    // Of the three Unicode traits, only svg_size has a non-empty default, so a plain VectorButton
    // keeps an empty path and view_box until the caller sets them.
    zvx::Class vector(m, "VectorButton", base_button, kVectorButtonDoc);
    vector.frontend("VectorButtonView", "VectorButtonModel")
        .trait("svg_size", zvx::Unicode("12", "Size of the SVG in pixels. e.g. '12'"))
        .trait("view_box", zvx::Unicode("", ""))
        .trait("path", zvx::Unicode("", ""))
        .init_cls(vector_init)
        .registered();

    // These subclasses declare no traits or front end of their own and differ from VectorButton
    // only in the init that fills in the glyph keywords.
    zvx::Class(m, "CloseButton", vector.type(), "Close button widget.").init_cls(close_init);
    zvx::Class(m, "BackButton", vector.type(), "Back button widget.").init_cls(back_init);
}
