// zorvex.helper.view_kit: the classes that views, transformations and loaders derive from.
//
// Viewable is the base of every view: it renders into an outlet (a window of
// zorvex.helper.window_frames) through set_title and set_content. TabViewable lives in a tab of a
// TabSection and re-renders lazily after a frame change. Transformation generates pandas code from a
// form, previews it, runs it on the frame keeper's frame (a read-only view, or a copy) and records the step.
// Loader runs code that creates a first frame and opens it in a tab section. TabSection shows the
// views of one frame keeper as tabs; OutletManager is its pool of content boxes.
//
// This source binds the load-time imports; each class family is defined by its own source.
#include "view_kit.hpp"

namespace view_kit {
const zvx::Globals G{"zorvex.helper.view_kit"};
}  // namespace view_kit

PYBIND11_MODULE(view_kit, m) {
    m.doc() =
        "The view framework of zorvex: Viewable, TabViewable, Transformation, Loader, TabSection "
        "and OutletManager.";

    // Load-time imports, in order; the names stay in this module's namespace.
    m.attr("textwrap") = zvx::import("textwrap");
    m.attr("display") = zvx::from_import("IPython.display", "display");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("pd") = zvx::pandas();
    m.attr("np") = zvx::numpy();
    m.attr("env") = zvx::from_import("zorvex", "_environment");
    for (const char* name : {"DEBUG_CODE", "log_action", "log_view", "replace_code_placeholder",
                             "VSpace", "exec_code", "notification"}) {
        m.attr(name) = zvx::from_import("zorvex.helper.utils", name);
    }
    m.attr("ZorvexError") = zvx::from_import("zorvex.helper.error", "ZorvexError");
    for (const char* name : {"show_loader_and_maybe_error_modal", "TabWindow", "Window",
                             "WindowToBeOverriden", "WindowWithLoaderAndErrorModal",
                             "replace_by_section", "release_steps"}) {
        m.attr(name) = zvx::from_import("zorvex.helper.window_frames", name);
    }
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");

    // The classes, in this order.
    view_kit::register_viewable(m);        // Viewable, TabViewable
    view_kit::register_transformation(m);  // Transformation
    view_kit::register_loader(m);          // Loader
    view_kit::register_tab_section(m);     // TabSection, OutletManager

    // The messages of refusals (native/domain/messages.cpp), for the error box of the outside layers.
    zvx::def(m, "_refusal_message", domain::refusal_message, py::arg("error"), py::arg("step") = false,
             py::doc("The HTML shown for `error`: its message in the system's words, else its escaped "
                     "type and text (with a line saying the step was not applied when `step`, or that "
                     "it was applied where the error arose after the frame keeper took the step)."));
    zvx::def(m, "_error_translations", domain::error_translations,
             py::doc("The table of translated messages: (types, origin, pattern, message) per row."));
}
