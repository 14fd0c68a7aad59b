// zorvex.widgets.attention_dot: a focus target that steers the keyboard focus.
#include "zvx/zvx.hpp"

PYBIND11_MODULE(attention_dot, m) {
    m.doc() = "The attention dot of zorvex.";
    zvx::Class dot(m, "AttentionDot", zvx::widgets("Box"),
                   "A focus target: its view takes the keyboard focus when first displayed and "
                   "whenever focus() is called.");
    dot.frontend("ZvxAttentionDotView", "ZvxAttentionDotModel");
    py::object cls = dot.type();
    dot.init([cls](py::object self, py::args args, py::kwargs kwargs) {
           zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
           self.attr("add_class")("zorvex-attentiondot");
       })
        .method("focus", [](py::object self) { self.attr("send")(py::dict()); },
                py::doc("Ask the view to take the keyboard focus."))
        .registered();
}
