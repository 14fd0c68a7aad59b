// zorvex.widgets.tabs: the header of one tab, reporting clicks on it and on its close button.
//
// The Tab itself neither activates nor closes anything: its owner decides through the callbacks.
#include "zvx/zvx.hpp"

namespace {

void tab_init(py::object cls, py::object self, py::object title, py::object closable,
              py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-tab");
    self.attr("title") = title;
    self.attr("closable") = closable;
    py::object dispatcher = zvx::widgets("CallbackDispatcher");
    self.attr("_click_callbacks") = dispatcher();
    self.attr("_close_callbacks") = dispatcher();
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

void on_click(py::object self, py::object callback, py::object remove) {
    self.attr("_click_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void on_close(py::object self, py::object callback, py::object remove) {
    self.attr("_close_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void handle_message(py::object self, py::object /*widget*/, py::object content,
                    py::object /*buffers*/) {
    py::object type = content.attr("get")("type", "");
    if (type.equal(py::str("on_click"))) {
        self.attr("_click_callbacks")(self);
    } else if (type.equal(py::str("on_close"))) {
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
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Unicode") = zvx::traitlets().attr("Unicode");
    m.attr("Bool") = zvx::traitlets().attr("Bool");
    m.attr("__widgets_version__") = zvx::from_import("zorvex", "__widgets_version__");

    zvx::Class tab(m, "Tab", zvx::widgets("Box"),
                   "The header of one tab: a title and, when closable, a close button.");
    tab.frontend("ZvxTabView", "ZvxTabModel")
        .trait("title", zvx::Unicode(""))
        .trait("closable", zvx::Bool(true));
    py::object cls = tab.type();
    tab.init([cls](py::object self, py::object title, py::object closable,
                   py::kwargs kwargs) { tab_init(cls, self, title, closable, kwargs); },
             py::arg("title") = "", py::arg("closable") = true)
        .method("on_click", on_click, py::arg("callback"), py::arg("remove") = false,
                py::doc(kOnClickDoc))
        .method("on_close", on_close, py::arg("callback"), py::arg("remove") = false,
                py::doc(kOnCloseDoc))
        .method("_handle_message_from_js", handle_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .registered();
}
