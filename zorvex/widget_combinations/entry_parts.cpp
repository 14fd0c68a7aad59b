// The row mechanics of the entry widgets.
#include "entry_parts.hpp"

namespace entry_parts {

// Implements the row mechanics shared by the entry widget classes. init_entry stores the entry's
// further keyword arguments and first-row focus on the instance, and builds the entry's children
// from a header, the selector group and the add button. create_row later merges those stored
// keywords with each call's own to build a row. get_initial_selector calls create_selector on the
// instance, so the entry class decides which row class is made.
void import_row_mixins(py::module_& m) {
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("SelectorMixin") = zvx::from_import("zorvex.transformations.form_parts", "SelectorMixin");
    m.attr("SelectorGroupMixin") =
        zvx::from_import("zorvex.transformations.form_parts", "SelectorGroupMixin");
}

py::object always_valid() {
    // The function has a single parameter named value and ignores it, returning true for any
    // input.
    return zvx::function("<lambda>", [](py::object) { return true; }, py::arg("value"));
}

py::object shared_header() {
    return zvx::from_import("zorvex.helper.window_frames", "keep_open")(zvx::widgets("VBox")());
}

void init_entry(py::object self, py::object header, py::object add_button_text,
                py::object focus_after_init, py::kwargs kwargs) {
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("kwargs") = kwargs;
    self.attr("focus_after_init") = focus_after_init;
    // The selector group has to exist before the children are set, because the children read
    // selector_group and add_selector_button from it.
    self.attr("init_selector_group")("add_button_text"_a = add_button_text);
    self.attr("children") =
        py::make_tuple(header, self.attr("selector_group"), self.attr("add_selector_button"));
}

py::object create_row(py::object self, py::object row_class, py::object focus_after_init,
                      py::object show_delete_button, py::kwargs kwargs) {
    py::dict arguments = zvx::builtins("dict")(self.attr("kwargs"));  // a copy
    // Call keywords override the stored ones, and the four keys set next override both. For
    // example, a stored focus_after_init is replaced by the argument.
    for (auto item : kwargs) arguments[item.first] = item.second;
    arguments["focus_after_init"] = focus_after_init;
    arguments["selector_group"] = self;
    arguments["show_delete_button"] = show_delete_button;
    return row_class(**arguments);
}

py::object get_initial_selector(py::object self) {
    return self.attr("create_selector")("focus_after_init"_a = self.attr("focus_after_init"),
                                        "show_delete_button"_a = false);
}

}  // namespace entry_parts
