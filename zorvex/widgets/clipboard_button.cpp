// zorvex.widgets.clipboard_button: buttons that copy a string to the user's clipboard.
//
// The copy happens in the browser; the kernel only holds the string (`copy_string`). ClipboardButton
// adds the caption "Copy code" and a one-second "Copied!" confirmation.
#include "zvx/zvx.hpp"

namespace {

void base_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::reject_positional("BaseClipboardButton.__init__", args);
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-clipboard-button");
}

// Click callback of ClipboardButton: the button argument is ignored, `_on_click` runs on the
// button the callback was made for (so a subclass's override applies).
void run_on_click(py::object button, py::object /*clicked*/) { button.attr("_on_click")(); }

void clipboard_init(py::object cls, py::object self, py::object description, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")("description"_a = description, **kwargs);
    py::cpp_function callback = zvx::function("run_on_click", run_on_click);
    self.attr("on_click")(zvx::partial(callback, self));
}

void clipboard_on_click(py::object self) {
    py::object description = self.attr("description");
    self.attr("description") = "Copied!";
    // Looked up at each call so that it can be replaced (tests do).
    zvx::import("time").attr("sleep")(1);
    self.attr("description") = description;
}

}  // namespace

PYBIND11_MODULE(clipboard_button, m) {
    m.doc() = "Clipboard buttons of zorvex: BaseClipboardButton and ClipboardButton.";
    py::object button = zvx::from_import("zorvex.widgets.button", "Button");
    m.attr("Button") = button;

    zvx::Class base(m, "BaseClipboardButton", button,
                    "A button that puts `copy_string` on the user's clipboard when clicked.");
    base.frontend("ZvxClipboardButtonView", "ZvxClipboardButtonModel")
        .trait("copy_string", zvx::Unicode(""))
        .init_cls(base_init)
        .registered();

    zvx::Class clipboard(m, "ClipboardButton", base.type(),
                         "A clipboard button with the caption \"Copy code\" that confirms a click "
                         "with \"Copied!\" for one second.");
    clipboard.init_cls(clipboard_init, py::arg("description") = "Copy code")
        .method("_on_click", clipboard_on_click);
}
