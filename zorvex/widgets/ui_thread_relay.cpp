// zorvex.widgets.ui_thread_relay: runs callbacks on the kernel's main thread.
//
// Work running off the main thread calls `trigger()`; the front end answers every message (and says
// hello once when displayed), and the kernel handles that answer on its main thread, where the
// callbacks run.
#include "zvx/zvx.hpp"

namespace {

void relay_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("_trigger_callbacks") = zvx::CallbackDispatcher();
    zvx::handle_messages(self);
}

void trigger(py::object self) { self.attr("send")(py::dict()); }

// Every message from the front end is the event; its content is not read.
void handle_message(py::object self, py::object /*widget*/, py::object /*content*/,
                    py::object /*buffers*/) {
    self.attr("_trigger_callbacks")(self);
}

}  // namespace

PYBIND11_MODULE(ui_thread_relay, m) {
    m.doc() = "The UI thread relay widget of zorvex.";
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Unicode") = zvx::traitlets().attr("Unicode");
    m.attr("__widgets_version__") = zvx::from_import("zorvex", "__widgets_version__");

    zvx::Class relay(m, "UiThreadRelay", zvx::widgets("Box"),
                     "Runs its callbacks on the kernel's main thread, by an exchange of messages "
                     "with the front end. Works only while displayed.");
    relay.frontend("ZvxUiThreadRelayView", "ZvxUiThreadRelayModel")
        .init_cls(relay_init)
        .method("trigger", trigger,
                py::doc("Ask the front end for a message back; its arrival runs the callbacks on "
                        "the main thread."))
        .callbacks("on_trigger", "_trigger_callbacks",
                   "Add or remove a callback run with the relay on the main thread.")
        .method("_handle_message_from_js", handle_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .registered();
}
