// zorvex.transformation_plugins.drop_sparse_columns: drop the columns that hold only missing values,
// or those that hold at least one.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformation_plugins.drop_sparse_columns"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("drop_na_option") =
        G("Singleselect")("options"_a = G("DROP_NA_COLUMNS_OPTIONS"), "placeholder"_a = "Choose ...",
                          "focus_after_init"_a = true, "set_soft_value"_a = true);
}

void render(py::object self) {
    self.attr("set_title")("Drop sparse columns");
    self.attr("set_content")(G("widgets").attr("HTML")("Drop all columns that contain"),
                             self.attr("drop_na_option"), self.attr("rename_df_group"));
}

py::str get_description(py::object /*self*/) { return py::str("<b>Drop sparse columns</b>"); }

// The option's value is one of the table's texts; it enters the code as a literal all the same.
py::str get_code(py::object self) {
    // With the value "all", dropna with axis=1 drops a column only when every one of its values is
    // missing; with "any", a single missing value is enough, so a column of one missing value and
    // nine numbers survives "all" but goes with "any".
    return zvx::code("{DF_NEW} = {DF_OLD}.dropna(how={}, axis=1)",
                     self.attr("drop_na_option").attr("value"));
}

}  // namespace

PYBIND11_MODULE(drop_sparse_columns, m) {
    m.doc() = "A transformation plugin that drops sparse columns.";
    // Each imported name becomes a module attribute, and G looks names up under this module's
    // name, so these must be bound before init or render call G.
    for (const char* name : {"TransformationPlugin", "DF_OLD", "DF_NEW", "Singleselect"}) {
        m.attr(name) = zvx::from_import("zorvex.plugins", name);
    }
    m.attr("widgets") = zvx::ipywidgets();

    // Each pair is (label shown, value passed on), and the second item becomes dropna's how
    // argument.
    m.attr("DROP_NA_COLUMNS_OPTIONS") =
        py::make_tuple(py::make_tuple("only missing values", "all"),
                       py::make_tuple("at least 1 missing value", "any"));

    // The initializer is given its class, so its super_ call runs the base plugin's setup before
    // the option widget is added.
    zvx::Class(m, "DropSparseColumns", m.attr("TransformationPlugin"),
               "Plugin for dropping columns that contain only missing values or that contain at "
               "least 1 missing value.")
        .attr("name", py::str("Drop sparse columns"))
        .attr("description",
              py::str("Drop columns that contain at least one missing value or only missing values"))
        .init_cls(init)
        .method("render", render)
        .method("get_description", get_description)
        .method("get_code", get_code);
}
