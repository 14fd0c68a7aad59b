// zorvex.views.code_listing: the side view that lists a frame keeper's accumulated code under a
// button that copies it to the clipboard.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.views.code_listing"};

// Click handler of "Copy code" (bound to the view with functools.partial).
void copy_code_clicked(py::object view, py::object /*button*/) {
    G("log_action")("export", view, "click copy code");
}

void render(py::object self) {
    // The whole code, so that the listing runs on its own in a fresh notebook: the imports it
    // needs, the code that made the start frame (a loader's read line), then the steps.
    py::object code = self.attr("frame_keeper").attr("get_exported_code")("with_current_name"_a = false);
    self.attr("code") = code;

    py::object on_click = zvx::partial(zvx::function("copy_code_clicked", copy_code_clicked), self);
    self.attr("clipboard_button") =
        G("ClipboardButton")("copy_string"_a = code, "style"_a = "primary", "on_click"_a = on_click);

    py::object widgets = G("widgets");
    py::object textarea =
        widgets.attr("Textarea")("value"_a = code, "layout"_a = widgets.attr("Layout")("width"_a = "auto"));
    textarea.attr("add_class")("zorvex-code-export");
    self.attr("textarea") = textarea;

    self.attr("set_title")("Code listing");
    if (zvx::equals(code, "")) {
        self.attr("set_content")(widgets.attr("HTML")(
            "Currently, there is no code to export. Please add some transformations"));
    } else {
        self.attr("set_content")(self.attr("clipboard_button"), self.attr("textarea"));
    }
}

}  // namespace

PYBIND11_MODULE(code_listing, m) {
    m.doc() = "The code listing: a frame keeper's code in a text area, with a button that copies it.";
    m.attr("Viewable") = zvx::from_import("zorvex.helper", "Viewable");
    m.attr("log_action") = zvx::from_import("zorvex.helper", "log_action");
    m.attr("ClipboardButton") = zvx::from_import("zorvex.widgets", "ClipboardButton");
    m.attr("widgets") = zvx::ipywidgets();

    zvx::Class(m, "CodeListingView", m.attr("Viewable"),
               "Lists the code of the frame keeper's steps, with a button that copies it.")
        .method("render", render,
                py::doc("Read the frame keeper's whole code (its imports, the code that made the start "
                        "frame, then the steps) and show it in a text area under a \"Copy code\" button, or a "
                        "notice when there is no code."));
}
