// zorvex.widgets.clickable: a box that reports every click inside it.
#include "zvx/zvx.hpp"

namespace {

void clickable_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("add_class")("zorvex-clickable");
    self.attr("_click_callbacks") = zvx::widgets("CallbackDispatcher")();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

void on_click(py::object self, py::object callback, py::object remove) {
    self.attr("_click_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void handle_message(py::object self, py::object /*widget*/, py::object content,
                    py::object /*buffers*/) {
    if (content.attr("get")("type", "").equal(py::str("on_click"))) {
        self.attr("_click_callbacks")(self);
    }
}

}  // namespace

PYBIND11_MODULE(clickable, m) {
    m.doc() = "The clickable container of zorvex.";
    zvx::Class clickable(m, "ClickableWidget", zvx::widgets("Box"),
                         "A box around other widgets that runs its callbacks on every click "
                         "inside it.");
    clickable.frontend("ZvxClickableView", "ZvxClickableModel");
    py::object cls = clickable.type();
    clickable
        .init([cls](py::object self, py::args args,
                    py::kwargs kwargs) { clickable_init(cls, self, args, kwargs); })
        .method("on_click", on_click, py::arg("callback"), py::arg("remove") = false,
                py::doc("Add or remove a callback run with the widget on every click inside it."))
        .method("_handle_message_from_js", handle_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .registered();
}
