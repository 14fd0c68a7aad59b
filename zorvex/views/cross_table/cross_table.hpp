// zorvex.views.cross_table: what the sources of the one extension share.
//
// config_items.cpp defines the property rows, view.cpp the view CrossTable with its rows and code
// area, evaluation.cpp the view's code, evaluation and shown table; module.cpp binds the load-time
// imports and constants and calls the register functions.
#pragma once

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace cross_table {

// This module's namespace, read at each use: names bound at load (log_action, notification,
// SHOW_CODE, PIVOT_CONFIGS, ...) are looked up there, so a test or a plugin that rebinds them is
// obeyed.
extern const zvx::Globals G;

// An ipywidgets class, through the module's `widgets`.
py::object widgets_attr(const char* name);
// A class attribute of the item's class, read now (the instance attribute `name` is the label).
py::object class_attr(py::handle self, const char* name);

// Each defines its names in `m`, in this order.
void register_table_formatting(py::module_& m);  // _escaped_output, _number_text, ... (evaluation.cpp)
void register_config_items(py::module_& m);      // the property rows, PIVOT_CONFIGS
void register_view(py::module_& m);               // CrossTable

// CrossTable's methods that evaluation.cpp defines and register_view binds.
py::str get_code(py::object self);
py::bool_ returns_a_series(py::object self, py::object df_name, py::object kwargs_code);
void update_output(py::object self, py::args, py::kwargs);
py::object get_error_output(py::object self, py::object exception);
py::object get_stacktrace(py::object self, py::object exception);

// Show `children` in one of the view's boxes, closing what the box showed before (but the view's
// big spacer, which its boxes show again and again): zvx::replace_children.
void show_in(py::handle view, py::handle box, py::list children);

// The "Reset UI" button of `view`, which starts a new cross table (view.cpp).
py::object reset_button(py::object view);

}  // namespace cross_table
