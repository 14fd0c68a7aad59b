// zorvex.transformations.clone_column: one column of the frame copied under a new column name.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.clone_column"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // The options are read once, when the form is built, so a column added to the frame later is
    // not offered by this dropdown.
    self.attr("column_to_copy") =
        G("Singleselect")("options"_a = self.attr("get_options")(), "placeholder"_a = "Choose column",
                          "set_soft_value"_a = true, "width"_a = "xl", "focus_after_init"_a = true);
}

// Returns labels of any type, not only strings, in the order the frame holds them.
py::list get_options(py::object self) {
    return py::list(self.attr("frame_keeper").attr("get_current_df")().attr("columns"));
}

void render(py::object self) {
    self.attr("set_title")("Clone Column");
    self.attr("set_content")(self.attr("column_to_copy"), self.attr("new_column_name_input"));
}

py::bool_ is_valid(py::object self) {
    // With no selection, the message depends on the dropdown's options: an empty frame gets a
    // different hint than a column left unchosen.
    if (self.attr("column_to_copy").attr("value").is_none()) {
        zvx::raise_zorvex_error(py::str(
            py::len(self.attr("column_to_copy").attr("options")) == 0
                ? "The dataframe has no columns, so there is no column to copy.<br>"
                  "Please add a column first"
                : "No column is selected.<br>Please select the column to copy"));
    }
    // Only an empty name is rejected; a name that is already a column passes, and the generated
    // assignment then overwrites that column.
    if (zvx::equals(self.attr("new_column_name_input").attr("value"), "")) {
        zvx::raise_zorvex_error(py::str("New column name cannot be blank"));
    }
    return py::bool_(true);
}

py::str get_description(py::object /*self*/) { return py::str("Copy a dataframe column"); }

py::str get_code(py::object self) {
    // The placeholders fill in order: first the new name, then the copied column, each on the
    // frame named by DF_OLD.
    return zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}]", self.attr("new_column_name_input").attr("value"),
                     self.attr("column_to_copy").attr("value"));
}

}  // namespace

PYBIND11_MODULE(clone_column, m) {
    m.doc() = "A copy of one column of the dataframe under a new column name.";
    // Imports are bound as module attributes, which is where G looks names up.
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");

    // is_valid is exposed under the name is_valid_transformation.
    zvx::Class(m, "CloneColumn", m.attr("Transformation"), "Copy a Dataframe column.")
        .init_cls(init)
        .method("get_options", get_options,
                py::doc("The column names of the frame keeper's current frame, in frame order."))
        .method("render", render)
        .method("is_valid_transformation", is_valid)
        .method("get_description", get_description)
        .method("get_code", get_code);
}
