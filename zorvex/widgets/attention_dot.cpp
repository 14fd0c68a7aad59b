// zorvex.widgets.attention_dot: a focus target that steers the keyboard focus.
#include "zvx/zvx.hpp"

namespace {

// Passes every positional and keyword argument unchanged to the Box base constructor, then adds
// the zorvex-attentiondot CSS class.
void dot_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("zorvex-attentiondot");
}

// Sends an empty custom message to the front-end view. The message has no content, so its arrival
// alone is the request to take the focus.
void focus(py::object self) { self.attr("send")(py::dict()); }

}  // namespace

PYBIND11_MODULE(attention_dot, m) {
    m.doc() = "The attention dot of zorvex.";
    zvx::Class dot(m, "AttentionDot", zvx::widgets("Box"),
                   "A focus target: its view takes the keyboard focus when first displayed and "
                   "whenever focus() is called.");
    dot.frontend("ZvxAttentionDotView", "ZvxAttentionDotModel")
        .init_cls(dot_init)
        .method("focus", focus, py::doc("Ask the view to take the keyboard focus."))
        .registered();
}
