// zorvex.transformations.drop_missing_transformation: a new frame without the rows that hold a
// missing value, in any column or in the chosen ones.
#include "domain/domain.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.drop_missing_transformation"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object columns = self.attr("get_df")().attr("columns");
    // The "[All columns]" entry is told apart from a column of that label: picking the column
    // drops rows for its missing values only.
    py::object all_columns = domain::special_entry(G("ALL_COLUMNS_DESCRIPTOR"), columns);
    py::list options;
    options.append(all_columns);
    for (py::handle name : columns) options.append(name);
    py::list value;
    value.append(all_columns);
    self.attr("column_selectize") =
        G("Multiselect")("options"_a = options, "placeholder"_a = "Choose column(s)", "value"_a = value,
                         "focus_after_init"_a = true, "width"_a = "lg");
}

void render(py::object self) {
    self.attr("set_title")("Drop missing values");
    self.attr("set_content")(G("widgets").attr("HTML")("Drop rows with any missing value in"),
                             self.attr("column_selectize"), self.attr("rename_df_group"));
}

py::list chosen(py::object self) { return py::list(self.attr("column_selectize").attr("value")); }

py::bool_ drop_na_in_all_columns(py::object self) {
    py::list names = chosen(self);
    if (py::len(names) == 0) return py::bool_(true);
    for (py::handle name : names) {
        if (domain::is_special_entry(name)) return py::bool_(true);
    }
    return py::bool_(false);
}

bool in_all_columns(py::object self) { return zvx::truthy(self.attr("_drop_na_in_all_columns")()); }

// The chosen names go into the code as the list display Python prints for them ("['age', 'fare']"),
// each name a literal that addresses exactly that column.
py::str get_code(py::object self) {
    if (in_all_columns(self)) return zvx::code("{DF_NEW} = {DF_OLD}.dropna()");
    return zvx::code("{DF_NEW} = {DF_OLD}.dropna(subset={})", chosen(self));
}

py::str get_description(py::object self) {
    if (in_all_columns(self)) {
        return zvx::html("<b>Drop missing values</b> in {}", G("ALL_COLUMNS_DESCRIPTOR"));
    }
    return zvx::html("<b>Drop missing values</b> in {}", chosen(self));
}

py::dict get_metainfos(py::object self) {
    py::dict infos;
    infos["drop_na_columns_count"] = py::len(chosen(self));
    infos["drop_na_in_all_columns"] = py::bool_(in_all_columns(self));
    return infos;
}

}  // namespace

PYBIND11_MODULE(drop_missing_transformation, m) {
    m.doc() = "Drop the rows that hold a missing value.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");
    m.attr("ALL_COLUMNS_DESCRIPTOR") = py::str("[All columns]");

    // Public name, imported by plugins and scripts: it keeps the suffix that the other steps
    // (BandColumn, FillMissingValues, ResampleDates ...) go without.
    zvx::Class(m, "DropMissingTransformation", m.attr("Transformation"),
               "Remove rows with missing values (NAs) in one or more columns.")
        .init_cls(init)
        .method("render", render)
        .method("_drop_na_in_all_columns", drop_na_in_all_columns)
        .method("get_code", get_code)
        .method("get_description", get_description)
        .method("get_metainfos", get_metainfos);
}
