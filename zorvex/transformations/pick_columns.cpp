// zorvex.transformations.pick_columns: keep or drop the columns the user chooses.
#include "zvx/zvx.hpp"

namespace {

// Every G(name) lookup in this file reads a name that PYBIND11_MODULE below sets on this module:
// KEEP, DROP, TRANSFORMATIONS and the imported widget classes.
const zvx::Globals G{"zorvex.transformations.pick_columns"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list options;
    // Each option is a (label, value) pair, and the value, KEEP or DROP, later indexes
    // TRANSFORMATIONS.
    options.append(py::make_tuple("Select", G("KEEP")));
    options.append(py::make_tuple("Drop", G("DROP")));
    self.attr("select_type") = G("Singleselect")("options"_a = options, "set_soft_value"_a = true,
                                                 "focus_after_init"_a = true, "width"_a = "sm");
    self.attr("columns") =
        G("ColumnPicker")("transformation"_a = self, "show_all_columns"_a = false, "width"_a = "lg");
}

void render(py::object self) {
    self.attr("set_title")("Select or drop columns");
    self.attr("set_content")(self.attr("select_type"), self.attr("columns"), self.attr("rename_df_group"));
}

// Only the KEEP value counts as keeping, so every other value, DROP or none at all, takes the drop
// path in get_code.
bool keeps(py::object self) {
    py::object value = self.attr("select_type").attr("value");
    return value.equal(G("KEEP"));
}

// The dropdown's current value is the key into TRANSFORMATIONS, so a value other than KEEP or DROP
// fails with the dict's KeyError.
py::object entry(py::object self, const char* key) {
    return G("TRANSFORMATIONS")[self.attr("select_type").attr("value")][key];
}

py::str get_code(py::object self) {
    py::object picker = self.attr("columns");
    // Keeping passes the picker's code for the selected frame, while dropping passes only the code
    // for the column list, because that list fills the drop template's columns= argument.
    py::object subset = keeps(self) ? picker.attr("get_df_code")() : picker.attr("get_columns_code")();
    // This uses printf-style filling: the keep template "%s" returns the subset unchanged, and the
    // drop template gives DF_OLD.drop(columns=<columns code>).
    py::object filled = entry(self, "code").attr("__mod__")(subset);
    return zvx::code("{DF_NEW} = {}", zvx::raw(filled));
}

py::object get_description(py::object self) { return entry(self, "description"); }

// The preview's column selection is reset only when columns are kept.
py::bool_ reset_preview_columns_selection(py::object self) { return py::bool_(keeps(self)); }

py::dict get_metainfos(py::object self) {
    py::dict infos;
    infos["pick_columns_count"] = py::len(self.attr("columns").attr("value"));
    infos["pick_columns_type"] = self.attr("select_type").attr("value");
    return infos;
}

// Sets both widgets directly so that the test_ methods can script a choice without the form.
void choose(py::object self, py::object select_type, py::object columns) {
    self.attr("select_type").attr("value") = select_type;
    self.attr("columns").attr("value") = columns;
}

}  // namespace

PYBIND11_MODULE(pick_columns, m) {
    m.doc() = "Keep or drop the chosen columns of the dataframe.";
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");

    // These two strings are both the dropdown's option values and the keys of TRANSFORMATIONS, so
    // they must stay equal in both places.
    m.attr("KEEP") = py::str("keep");
    m.attr("DROP") = py::str("drop");
    py::dict transformations;
    py::dict keep;
    keep["description"] = py::str("<b>Pick columns</b>");
    keep["code"] = py::str("%s");
    py::dict drop;
    drop["description"] = py::str("<b>Drop columns</b>");
    // TRANSFORMATIONS publishes printf-style templates: "%s" takes the code of the chosen columns.
    drop["code"] = zvx::code("{DF_OLD}.drop(columns=%s)");
    transformations[m.attr("KEEP")] = keep;
    transformations[m.attr("DROP")] = drop;
    m.attr("TRANSFORMATIONS") = transformations;

    zvx::Class(m, "PickColumns", m.attr("Transformation"), "Select/delete one or multiple columns.")
        .init_cls(init)
        .method("render", render)
        .method("get_code", get_code)
        .method("get_description", get_description)
        .method("reset_preview_columns_selection", reset_preview_columns_selection)
        .method("get_metainfos", get_metainfos)
        .method("test_pick_columns", [](py::object self, py::object columns) { choose(self, G("KEEP"), columns); },
                py::arg("columns"), py::doc("Choose to keep `columns` (for scripted use)."))
        .method("test_drop_columns", [](py::object self, py::object columns) { choose(self, G("DROP"), columns); },
                py::arg("columns"), py::doc("Choose to drop `columns` (for scripted use)."));
}
