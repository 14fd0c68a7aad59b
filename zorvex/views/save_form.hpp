// The form shared by the two save views (zorvex.views.save_as_csv and zorvex.views.save_to_variable):
// a header, one name input, a message area (`warning`) and an "Execute" button. Each module defines
// its own class; the C++ behind the identical parts lives here once and reads the defining module's
// namespace through the `zvx::Globals` it is given.
#pragma once

#include "zvx/zvx.hpp"

namespace save_form {

// What differs between the two views' forms.
struct Form {
    const char* title;
    const char* header;
    const char* input_attr;   // the attribute that holds the name input
    const char* initial;      // the input's initial value
    const char* placeholder;  // nullptr: none passed
};

// Build the form and show it (the views' `render`). `G` must outlive the module.
void render(const zvx::Globals& G, const Form& form, py::object self);

// Show `widgets` as the only content of the view's message area.
void show_messages(py::object self, py::list widgets);

// Show one notification of `type` in the view's message area, replacing what it showed.
void show_message(const zvx::Globals& G, py::object self, py::handle html, const char* type);

// Apply the loader-and-error decorator of the defining module to the class's `execute`, once, at
// class creation: every caller of `execute` goes through it.
void decorate_execute(const zvx::Globals& G, py::object cls);

}  // namespace save_form
