// zorvex.helper.view_kit: what the sources of the one extension share.
//
// The module is built from one source per class family: viewable.cpp (Viewable, TabViewable),
// transformation.cpp (Transformation), loader.cpp (Loader) and tab_section.cpp (TabSection,
// OutletManager); module.cpp binds the load-time imports and calls the register functions in the
// order the classes are defined.
#pragma once

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

#include <utility>

namespace view_kit {

// This module's namespace, read at each use: names bound at load (display, log_view, DEBUG_CODE,
// Window, ...) are looked up there, so a test or a plugin that rebinds them is obeyed.
extern const zvx::Globals G;

// Each defines its classes in `m`, in this order.
void register_viewable(py::module_& m);        // Viewable, TabViewable
void register_transformation(py::module_& m);  // Transformation
void register_loader(py::module_& m);          // Loader
void register_tab_section(py::module_& m);     // TabSection, OutletManager

// ---------------------------------------------------------------- shared by the families

// A new tab section on `keeper` whose first, unclosable tab is the data grid view; returns both.
std::pair<py::object, py::object> section_with_data_grid(py::object keeper);

// Transformation and Loader run the same way.

// `execute`: directly while zorvex._environment.DEACTIVATE_ASYNC_CALLS is true, otherwise through
// the decorated `_execute_asynchronously_and_with_error_catching`.
void execute(py::object self, py::args args, py::kwargs kwargs);
// `_execute_asynchronously_and_with_error_catching`: a body that forwards to `_execute_internal`,
// decorated (when the class is made, at load) with the module's show_loader_and_maybe_error_modal.
py::object decorated_execute(py::module_& m);
// A click or Enter callback that calls `target.execute()`.
py::object execute_callback(py::object target);
// `_get_new_df_name`: the typed name without surrounding white space.
py::object get_new_df_name(py::object self);
// `_if_new_df_name_is_invalid_raise_error`: zvx::check_variable_name of the new name.
void check_new_df_name(py::object self);

}  // namespace view_kit
