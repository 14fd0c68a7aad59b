// zorvex.views.export_menu: a small menu whose buttons open the code listing and the two save views
// for the same frame keeper in the data grid's side window.
#include "zvx/zvx.hpp"

namespace {

// Each handler below looks up names through G: the `time` module, `widgets`, `Button` and the
// three view classes. PYBIND11_MODULE stores these on this module.
const zvx::Globals G{"zorvex.views.export_menu"};

// Both outlets are required arguments. Any other keyword arguments go unchanged to the base
// class's `__init__`.
void init(py::object cls, py::object self, py::object full_parent_modal_outlet,
          py::object side_window_outlet, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("full_parent_modal_outlet") = full_parent_modal_outlet;
    self.attr("side_window_outlet") = side_window_outlet;
}

// Click handler of one menu button (bound with functools.partial to the menu, the view class and the
// outlet the view goes to).
void render_new_view_and_maybe_close_current_view(py::object menu, py::object view_class,
                                                  py::object target_outlet, py::object /*button*/) {
    // The new view is built on the menu's own frame keeper, so the listing or save works on the
    // same frame the menu was opened for.
    view_class("frame_keeper"_a = menu.attr("frame_keeper")).attr("add_to")(target_outlet);
    py::object own_outlet = menu.attr("outlet");
    // If the menu itself is shown in the target outlet, the handler stops here. Only a menu shown
    // in another outlet is hidden.
    if (own_outlet.equal(target_outlet)) return;
    // The one-second pause runs inside the click handler, so the kernel is blocked for that second
    // before the menu's outlet hides.
    G("time").attr("sleep")(1);
    own_outlet.attr("hide")();
}

py::object make_button(py::object self, py::object description, py::object view) {
    // The partial fills the first three parameters: the menu, the view class and the side window
    // outlet. The button's click then supplies the button as the last one. So every button opens
    // its view in `side_window_outlet`.
    py::object on_click = zvx::partial(
        zvx::function("render_new_view_and_maybe_close_current_view",
                      render_new_view_and_maybe_close_current_view),
        self, view, self.attr("side_window_outlet"));
    return G("Button")("description"_a = description, "on_click"_a = on_click);
}

// Each call builds three new buttons. It replaces `self.buttons` with the list that the VBox is
// given.
void render(py::object self) {
    py::list buttons;
    self.attr("buttons") = buttons;
    buttons.append(self.attr("_make_button")("Code listing", G("CodeListingView")));
    buttons.append(self.attr("_make_button")("Save to variable", G("SaveToVariableView")));
    buttons.append(self.attr("_make_button")("Save as CSV", G("SaveAsCSVView")));
    self.attr("set_title")("Export menu");
    self.attr("set_content")(G("widgets").attr("VBox")(self.attr("buttons")));
}

}  // namespace

// These module attributes are the names G resolves. They are set at import, before any menu can
// render or be clicked.
PYBIND11_MODULE(export_menu, m) {
    m.doc() = "The export menu: code listing, save to variable, save as CSV.";
    m.attr("time") = zvx::import("time");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Viewable") = zvx::from_import("zorvex.helper", "Viewable");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("CodeListingView") = zvx::from_import("zorvex.views.code_listing", "CodeListingView");
    m.attr("SaveToVariableView") = zvx::from_import("zorvex.views.save_to_variable", "SaveToVariableView");
    m.attr("SaveAsCSVView") = zvx::from_import("zorvex.views.save_as_csv", "SaveAsCSVView");

    zvx::Class(m, "ExportMenuView", m.attr("Viewable"),
               "A menu that opens the code listing, saving to a variable and saving as CSV in the data "
               "grid's side window.")
        .init_cls(init, py::arg("full_parent_modal_outlet"), py::arg("side_window_outlet"))
        .method("render", render,
                py::doc("Show the buttons \"Code listing\", \"Save to variable\" and \"Save as CSV\" under "
                        "the title \"Export menu\"."))
        .method("_make_button", make_button, py::arg("description"), py::arg("view"),
                py::doc("A button labelled `description` that opens the view class `view` for the menu's "
                        "frame keeper in the side window outlet; a menu shown in another outlet closes "
                        "itself a second later."));
}
