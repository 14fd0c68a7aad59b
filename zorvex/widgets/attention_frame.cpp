// zorvex.widgets.attention_frame: a vertical box that keeps typed keys away from the notebook's
// own keyboard commands while the focus lies inside it.
#include "zvx/zvx.hpp"

namespace {

void frame_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("zorvex-attentionframe");
}

}  // namespace

PYBIND11_MODULE(attention_frame, m) {
    m.doc() = "The attention frame of zorvex.";
    zvx::Class frame(m, "AttentionFrame", zvx::widgets("Box"),
                     "A vertical box whose keyboard events do not reach the notebook while the "
                     "focus lies inside it.");
    frame.frontend("ZvxAttentionFrameView", "ZvxAttentionFrameModel")
        .init_cls(frame_init)
        .registered();
}
