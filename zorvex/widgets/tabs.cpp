// zorvex.widgets.tabs: the header of one tab, reporting clicks on it and on its close button.
//
// The Tab itself neither activates nor closes anything: its owner decides through the callbacks.
#include "zvx/zvx.hpp"

namespace {

// The base Box receives only the keyword arguments. title and closable are then set as synced
// traits.
void tab_init(py::object cls, py::object self, py::object title, py::object closable,
              py::args extra, py::kwargs kwargs) {
    // title and closable may come by position; nothing further may.
    zvx::reject_extra_positional("Tab.__init__", 2, extra);
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-tab");
    self.attr("title") = title;
    self.attr("closable") = closable;
    // Both dispatchers are created before handle_messages, so handle_message can always reach
    // them.
    self.attr("_click_callbacks") = zvx::CallbackDispatcher();
    self.attr("_close_callbacks") = zvx::CallbackDispatcher();
    zvx::handle_messages(self);
}

// Dispatches by message type: on_click goes to the click callbacks and on_close to the close
// callbacks, each called with the tab itself. A click on the close button runs only the close
// callbacks, and other types are ignored.
void handle_message(py::object self, py::object /*widget*/, py::object content,
                    py::object /*buffers*/) {
    py::object type = zvx::message_type(content);
    if (zvx::equals(type, "on_click")) {
        self.attr("_click_callbacks")(self);
    } else if (zvx::equals(type, "on_close")) {
        self.attr("_close_callbacks")(self);
    }
}

const char* const kOnClickDoc =
    "Add or remove an on_click callback which is triggered when the user clicks the tab but not "
    "the close button.\n"
    "\n"
    ":param callback: a function that expects the widget itself as single argument\n"
    ":param remove: boolean, whether to remove the callback instead of adding it\n";

const char* const kOnCloseDoc =
    "Add or remove an on_close callback which is triggered when the user clicks the close "
    "button.\n"
    "\n"
    ":param callback: a function that expects the widget itself as single argument\n"
    ":param remove: boolean, whether to remove the callback instead of adding it\n";

}  // namespace

PYBIND11_MODULE(tabs, m) {
    m.doc() = "The tab header widget of zorvex.";
    // These module-level names expose ipywidgets, the traitlets Unicode and Bool types, and the
    // package's widget version in this module's namespace.
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Unicode") = zvx::traitlets().attr("Unicode");
    m.attr("Bool") = zvx::traitlets().attr("Bool");
    m.attr("__widgets_version__") = zvx::from_import("zorvex", "__widgets_version__");

    zvx::Class tab(m, "Tab", zvx::widgets("Box"),
                   "The header of one tab: a title and, when closable, a close button.");
    tab.frontend("ZvxTabView", "ZvxTabModel")
        .trait("title", zvx::Unicode(""))
        .trait("closable", zvx::Bool(true))
        .init_cls(tab_init, py::arg("title") = "", py::arg("closable") = true)
        .callbacks("on_click", "_click_callbacks", kOnClickDoc)
        .callbacks("on_close", "_close_callbacks", kOnCloseDoc)
        .method("_handle_message_from_js", handle_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .registered();
}
