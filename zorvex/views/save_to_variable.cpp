// zorvex.views.save_to_variable: the side view that stores a copy of the frame keeper's current frame
// in the user's namespace under a name the user types.
//
// The name is stripped and must be a plain Python variable name (the shared check); replacing an
// existing variable is announced, and every save says where the copy went.
#include "save_form.hpp"
#include "domain/domain.hpp"

namespace {

// Defines a side view class that saves the current frame. execute reads the stripped name from the
// input and refuses it when it is blank or when the shared name check raises a ZorvexError.
// Otherwise it calls _assign_to_variable, which checks the name again, makes an own copy of the
// frame keeper's current frame, stores it in the symbols mapping taken from the frame keeper at
// construction, and logs an export event. execute then reports the outcome in the form's message
// area as an error, a warning (a variable of that name already existed) or an info. The form
// layout comes from save_form, and the finished class is handed to save_form::decorate_execute.
const zvx::Globals G{"zorvex.views.save_to_variable"};

const save_form::Form kForm{"Save to variable", "Export copy of current dataframe to variable",
                            "variable_input", "", "Variable name"};

// The input is read anew at each call, so execute and _assign_to_variable each strip it
// themselves; for example, "  df2 " becomes "df2".
py::object variable_name(py::object self) {
    return self.attr("variable_input").attr("value").attr("strip")();
}

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // The view keeps the frame keeper's own symbols object, so later assignments land in that
    // mapping.
    self.attr("symbols") = self.attr("frame_keeper").attr("symbols");
}

py::bool_ execute(py::object self) {
    py::object name = variable_name(self);
    // A name made only of spaces strips to an empty string and is refused here, before the name
    // check runs.
    if (!zvx::truthy(name)) {
        save_form::show_message(G, self, py::str("The variable name cannot be empty"), "error");
        return py::bool_(false);
    }
    try {
        zvx::check_variable_name(name, "variable");
    } catch (py::error_already_set& error) {
        // Only the package's ZorvexError becomes a message; any other Python error is rethrown
        // unchanged.
        if (!error.matches(G("ZorvexError"))) throw;
        save_form::show_message(G, self, error.value().attr("message"), "error");
        return py::bool_(false);
    }
    // This must be checked before the assignment, because afterwards the name would always be
    // present.
    bool replaced = self.attr("symbols").contains(name);
    // The call goes through the attribute, so a subclass's override is used. The check inside it
    // repeats the one above.
    self.attr("_assign_to_variable")();
    if (replaced) {
        save_form::show_message(
            G, self,
            zvx::html("The variable <b>{}</b> already existed: it now holds a copy of the current dataframe",
                      name),
            "warning");
    } else {
        save_form::show_message(
            G, self, zvx::html("A copy of the current dataframe was saved to the variable <b>{}</b>", name),
            "info");
    }
    return py::bool_(true);
}

void assign_to_variable(py::object self) {
    py::object name = variable_name(self);
    zvx::check_variable_name(name, "variable");
    // A copy that is the user's through and through: its labels too (a frame's copy views them).
    py::object copy = domain::own_copy(self.attr("frame_keeper").attr("get_current_df")());
    self.attr("symbols")[name] = copy;
    G("log_action")("export", self, "save to variable");
}

}  // namespace

PYBIND11_MODULE(save_to_variable, m) {
    m.doc() = "Saving a copy of the current dataframe to a variable of the user's namespace.";
    // These module attributes are what G(...) reads at call time, for example G("ZorvexError") in
    // execute and G("log_action") in _assign_to_variable.
    for (const char* name : {"Viewable", "show_loader_and_maybe_error_modal", "log_action", "notification"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("ZorvexError") = zvx::from_import("zorvex.helper", "ZorvexError");

    zvx::Class view(m, "SaveToVariableView", m.attr("Viewable"),
                    "Stores a copy of the current dataframe in the user's namespace under a typed name.");
    view.init_cls(init)
        .method("render", [](py::object self) { save_form::render(G, kForm, self); },
                py::doc("Show the variable name input, a message area and the \"Execute\" button."))
        .method("execute", execute,
                py::doc("Store a copy of the current dataframe under the typed name (stripped). A blank "
                        "name or one that is no plain Python variable name is refused; the message area "
                        "tells what happened, also when an existing variable was replaced. Runs behind "
                        "the loader, which shows any error."))
        .method("_assign_to_variable", assign_to_variable,
                py::doc("Store a copy of the current dataframe under the typed name (which must pass the "
                        "name check) and record the usage event."));
    save_form::decorate_execute(G, view.type());
}
