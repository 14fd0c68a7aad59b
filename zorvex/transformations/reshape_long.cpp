// zorvex.transformations.reshape_long: melt the frame from wide to long format around the chosen
// id columns.
#include "reshape_parts.hpp"

#include "domain/domain.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.reshape_long"};

void init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list columns(self.attr("get_df")().attr("columns"));
    py::list value;
    value.append(column);
    self.attr("column_picker") = G("Multiselect")("options"_a = columns, "placeholder"_a = "Choose column(s)",
                                                  "value"_a = value, "focus_after_init"_a = true);
    self.attr("explanation_image") = reshape::explanation_image(G, "wide_to_long.png");
}

void render(py::object self) {
    self.attr("set_title")("Unpivot / Melt wide to long format");
    py::object html = G("widgets").attr("HTML");
    self.attr("set_content")(self.attr("explanation_image"),
                             html("value"_a = "Melts all columns except the id column(s)."),
                             html("value"_a = "<h4>Select id column(s):</h4>"), self.attr("column_picker"),
                             self.attr("rename_df_group"));
}

// The melt keeps pandas' names "variable" and "value" for the new columns unless the frame has a
// column of that name: pandas refuses a value name that is a column, and a variable name that is
// an id column would give two columns of one name.
py::str get_code(py::object self) {
    py::object id_columns = self.attr("column_picker").attr("value");
    py::list labels(self.attr("get_df")().attr("columns"));
    py::str variable_name = domain::free_column_name(labels, py::str("variable"));
    py::list taken = labels;
    taken.append(variable_name);
    py::str value_name = domain::free_column_name(taken, py::str("value"));
    py::list extra;
    if (!zvx::equals(variable_name, "variable")) {
        extra.append(zvx::code("var_name={}", variable_name));
    }
    if (!zvx::equals(value_name, "value")) {
        extra.append(zvx::code("value_name={}", value_name));
    }
    py::str options("");
    if (py::len(extra) > 0) options = zvx::code(", {}", zvx::raw(py::str(", ").attr("join")(extra)));
    return zvx::code("{DF_NEW} = {DF_OLD}.melt(id_vars={}{})", id_columns, zvx::raw(options));
}

py::str get_description(py::object self) {
    py::list names;
    for (py::handle column : self.attr("column_picker").attr("value")) names.append(zvx::escape(column));
    return zvx::html("<b>Melt columns</b> based on the id columns {}", zvx::markup(py::str(", ").attr("join")(names)));
}

}  // namespace

PYBIND11_MODULE(reshape_long, m) {
    m.doc() = "Melt the dataframe from wide to long format.";

    // Imports, in order.
    m.attr("pd") = zvx::pandas();
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("ZORVEX_LIBRARY_ROOT_PATH") = zvx::from_import("zorvex._path", "ZORVEX_LIBRARY_ROOT_PATH");
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets.selectize", "Multiselect");

    zvx::Class(m, "ReshapeLong", m.attr("Transformation"),
               "Reshape the dataframe from wide to long format.")
        .init_cls(init, py::kw_only(), py::arg("column") = py::none())
        .method("render", render)
        .method("get_code", get_code)
        .method("get_description", get_description);
}
