// Parts shared by the entry widgets of zorvex.widget_combinations: MappingEntry and SequenceEntry
// are both a SelectorGroupMixin of zorvex.transformations.form_parts whose rows (SelectorMixin)
// are made from the keyword arguments the entry was given. Each module defines its own classes;
// the row mechanics they share live here once.
#pragma once

#include "zvx/zvx.hpp"

namespace entry_parts {

// The load-time imports of an entry module, in order: `widgets` (ipywidgets) and the row mixins
// `SelectorMixin` and `SelectorGroupMixin`.
void import_row_mixins(py::module_& m);

// The default predicate of row values: every value is valid (a function named like a lambda).
py::object always_valid();

// A new empty box to be the default header of an entry class: shown by every entry of that class
// built without a header, so it is marked to stay open when any one of them is closed.
py::object shared_header();

// The entry's constructor after its base's: it keeps the further keyword arguments for every row
// (`kwargs`) and the first row's focus, and shows `header` above the rows and the add button.
void init_entry(py::object self, py::object header, py::object add_button_text,
                py::object focus_after_init, py::kwargs kwargs);

// A new row of `row_class`: the entry's keyword arguments, overridden by the call's own, with the
// row's focus, its group (the entry) and whether it shows a delete button.
py::object create_row(py::object self, py::object row_class, py::object focus_after_init,
                      py::object show_delete_button, py::kwargs kwargs);

// `get_initial_selector`: the first row, focused as the entry was told, without a delete button.
py::object get_initial_selector(py::object self);

}  // namespace entry_parts
