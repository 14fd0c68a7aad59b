// zorvex.transformations.discard_duplicates: a new frame that keeps one row of each group of rows
// that agree in the chosen columns.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.discard_duplicates"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("column_selectize") = G("ColumnPicker")("transformation"_a = self, "focus_after_init"_a = true,
                                                      "set_all_columns_as_default"_a = true);
    py::list options;
    options.append(py::make_tuple("keep first duplicate", "first"));
    options.append(py::make_tuple("keep last duplicate", "last"));
    self.attr("keep_dropdown") =
        G("Singleselect")("options"_a = options, "set_soft_value"_a = true, "width"_a = "lg");
}

void render(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_title")("Remove Duplicates");
    self.attr("set_content")(HTML("Identify duplicates based on"), self.attr("column_selectize"), HTML("and"),
                             self.attr("keep_dropdown"), self.attr("rename_df_group"));
}

py::list chosen(py::object self) { return py::list(self.attr("column_selectize").attr("value")); }

py::bool_ is_valid(py::object self) {
    if (py::len(chosen(self)) == 0) {
        zvx::raise_zorvex_error(py::str("No columns are selected.<br>Please select one or multiple columns"));
    }
    return py::bool_(true);
}

// Every column chosen: the whole rows are compared and the code names no subset. The names enter
// as the list display Python prints for them ("['x', 'z']"), each a literal of its column.
py::str get_code(py::object self) {
    py::list names = chosen(self);
    py::object keep = self.attr("keep_dropdown").attr("value");
    py::object current = self.attr("frame_keeper").attr("get_current_df")();
    if (py::len(names) == py::len(current.attr("columns"))) {
        return zvx::code("{DF_NEW} = {DF_OLD}.drop_duplicates(keep={})", keep);
    }
    return zvx::code("{DF_NEW} = {DF_OLD}.drop_duplicates(subset={}, keep={})", names, keep);
}

py::str get_description(py::object self) {
    return zvx::html("<b>Discard duplicates</b> based on {}", chosen(self));
}

py::dict get_metainfos(py::object self) {
    py::dict infos;
    infos["discard_duplicates_keep"] = self.attr("keep_dropdown").attr("value");
    return infos;
}

}  // namespace

PYBIND11_MODULE(discard_duplicates, m) {
    m.doc() = "Discard duplicate rows.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets.selectize", "Singleselect");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");

    // Public name, imported by plugins and scripts: it keeps the suffix that the other steps
    // (BandColumn, FillMissingValues, ResampleDates ...) go without.
    zvx::Class(m, "DiscardDuplicatesTransformer", m.attr("Transformation"),
               "Remove duplicated rows in a dataframe, i.e. only keep distinct rows.")
        .init_cls(init)
        .method("render", render)
        .method("is_valid_transformation", is_valid)
        .method("get_code", get_code)
        .method("get_description", get_description)
        .method("get_metainfos", get_metainfos);
}
