// zorvex.widgets.clickable: a box that reports every click inside it.
#include "zvx/zvx.hpp"

namespace {

void clickable_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("zorvex-clickable");
    // The dispatcher is created before handle_messages, so it exists when handle_message first
    // runs on a click message.
    self.attr("_click_callbacks") = zvx::CallbackDispatcher();
    zvx::handle_messages(self);
}

// Only messages of type on_click run the callbacks, each called with this widget. Other message
// types are ignored, and the widget and buffers arguments are unused.
void handle_message(py::object self, py::object /*widget*/, py::object content,
                    py::object /*buffers*/) {
    if (zvx::equals(zvx::message_type(content), "on_click")) {
        self.attr("_click_callbacks")(self);
    }
}

}  // namespace

PYBIND11_MODULE(clickable, m) {
    m.doc() = "The clickable container of zorvex.";
    zvx::Class clickable(m, "ClickableWidget", zvx::widgets("Box"),
                         "A box around other widgets that runs its callbacks on every click "
                         "inside it.");
    clickable.frontend("ZvxClickableView", "ZvxClickableModel")
        .init_cls(clickable_init)
        .callbacks("on_click", "_click_callbacks",
                   "Add or remove a callback run with the widget on every click inside it.")
        .method("_handle_message_from_js", handle_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .registered();
}
