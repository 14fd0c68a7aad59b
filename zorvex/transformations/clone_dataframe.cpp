// zorvex.transformations.clone_dataframe: a copy of the current frame under the name the user types.
#include "zvx/zvx.hpp"

namespace {

void render(py::object self) {
    self.attr("set_title")("Clone Dataframe");
    self.attr("set_content")(self.attr("new_df_name_input"));
}

// pandas' copy() is deep by default, so later changes to the clone do not reach the current frame.
py::str get_code(py::object /*self*/) { return zvx::code("{DF_NEW} = {DF_OLD}.copy()"); }

py::str get_description(py::object /*self*/) { return py::str("Clone Dataframe"); }

}  // namespace

PYBIND11_MODULE(clone_dataframe, m) {
    m.doc() = "A copy of the current dataframe under a new name.";
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    // No init is registered here, so construction is left to the Transformation base class.
    zvx::Class(m, "CloneDataframe", m.attr("Transformation"), "Create a copy of the current dataframe.")
        .method("render", render)
        .method("get_code", get_code)
        .method("get_description", get_description);
}
