// zorvex.transformations.indicator_columns: replace the chosen columns by indicator columns
// (one-hot encoding) with one call of pandas' get_dummies on the whole frame.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.indicator_columns"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("column") = py::none();
    self.attr("column_picker") =
        G("Multiselect")("options"_a = py::list(self.attr("get_df")().attr("columns")),
                         "placeholder"_a = "Choose column(s)", "focus_after_init"_a = true);
    self.attr("drop_first_dummy_checkbox") = zvx::checkbox("Remove the first dummy (k-1 instead of k dummies)");
    self.attr("create_na_dummy_checkbox") = zvx::checkbox("Create dummy for missing values");
}

void render(py::object self) {
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("column_picker"), G("widgets").attr("HTML")("value"_a = "<br>"),
                             self.attr("drop_first_dummy_checkbox"), self.attr("create_na_dummy_checkbox"));
}

py::str get_description(py::object self) {
    py::list names;
    for (py::handle name : self.attr("column_picker").attr("value")) names.append(zvx::escape(name));
    return zvx::concat({py::str("<b>OneHotEncode column(s)</b> "), py::str(", ").attr("join")(names)});
}

py::str flag(py::object checkbox) { return py::str(zvx::truthy(checkbox.attr("value")) ? "True" : "False"); }

// The chosen columns of object type without any value. pandas 2.2 warns (FutureWarning) when it
// adds the missing-value indicator of such a column; as categorical columns they give the very
// same indicator columns without the warning.
py::dict columns_without_values(py::object self, const py::list& names) {
    py::dict categorical;
    py::object df = self.attr("get_df")();
    py::object columns = df.attr("columns");
    for (py::handle name : names) {
        if (!zvx::truthy(columns.attr("__contains__")(name))) continue;
        py::object column = df[name];
        if (!py::isinstance(column, G("pd").attr("Series"))) continue;
        if (!zvx::equals(py::str(column.attr("dtype")), "object")) continue;
        if (zvx::truthy(column.attr("notna")().attr("any")())) continue;
        categorical[name] = py::str("category");
    }
    return categorical;
}

py::str get_code(py::object self) {
    py::object df_old = G("DF_OLD");
    py::list names(self.attr("column_picker").attr("value"));
    py::object source = df_old;
    if (zvx::truthy(self.attr("create_na_dummy_checkbox").attr("value"))) {
        py::dict categorical = columns_without_values(self, names);
        if (!categorical.empty()) {
            source = zvx::concat({df_old, py::str(".astype("), G("string_to_code")(categorical), py::str(")")});
        }
    }
    return zvx::concat({df_old, py::str(" = pd.get_dummies("), source, py::str(", columns="),
                        G("string_to_code")(names), py::str(", drop_first="),
                        flag(self.attr("drop_first_dummy_checkbox")), py::str(", dummy_na="),
                        flag(self.attr("create_na_dummy_checkbox")), py::str(")")});
}

}  // namespace

PYBIND11_MODULE(indicator_columns, m) {
    m.doc() = "Replace the chosen columns by indicator columns (one-hot encoding).";

    // Imports, in order.
    m.attr("pd") = zvx::pandas();
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");

    zvx::Class(m, "IndicatorColumns", m.attr("Transformation"),
               "Create a column for each unique value indicating its presence or absence.")
        .init_cls(init)
        .method("render", render)
        .method("get_description", get_description)
        .method("get_code", get_code);
}
