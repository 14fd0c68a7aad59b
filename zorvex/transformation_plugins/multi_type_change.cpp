// zorvex.transformation_plugins.multi_type_change: change the type of several columns at once.
//
// The plugin MultiTypeChange writes a two-line loop over the chosen columns that assigns each
// converted column back to itself, or to a new column named with a suffix. The module carries its
// own type table, option panels, code handlers and type selector: the handlers write their code
// on the loop variable `column_name`, and the selector derives one source type and one
// missing-value flag for the whole selection.
#include "../transformations/dtype_change_parts.hpp"

namespace {

const zvx::Globals G{"zorvex.transformation_plugins.multi_type_change"};

const char* const kColumnNamePlaceholder = "column_name";

// The loop variable of the generated loop over the chosen columns, written as it is.
py::object loop_variable() { return G("COLUMN_NAME_PLACEHOLDER"); }

// The code that stands for the converted column: the loop variable.
py::object loop_variable_code(py::handle /*handler*/) { return loop_variable(); }

// ---------------------------------------------------------------- handlers

// String/Text: a datetime column with a typed format is written with strftime, every other
// column as pandas' string type.
py::object to_string_get_code(py::object self, py::object option_section) {
    py::object date_format =
        option_section.attr("get_kwargs")().attr("get")("date_format", py::str(""));
    if (dtype_change::source_is_datetime(G, self) && date_format.not_equal(py::str(""))) {
        return self.attr("_get_datetime_code")("date_format"_a = zvx::literal(date_format));
    }
    return zvx::code("{DF_OLD}[{}].astype('string')", zvx::raw(loop_variable()));
}

// `date_format` is already the format's literal.
py::str to_string_get_datetime_code(py::object /*self*/, py::object date_format) {
    return zvx::code("{DF_OLD}[{}].dt.strftime({}).astype('string')", zvx::raw(loop_variable()), zvx::raw(date_format));
}

// Integers: pandas' nullable type ('Int32', 'Int64') when any chosen column has missing values,
// else the plain one ('int32'; 'int' for 64 bits).
py::str nullable_int_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = dtype_change::options_text(self, option_section);
    py::object bit_size = py::type::of(self).attr("bit_size");
    if (zvx::truthy(self.attr("has_na"))) {
        return zvx::code("{DF_OLD}[{}].astype('Int{}'{})", zvx::raw(loop_variable()), zvx::raw(bit_size), zvx::raw(options));
    }
    py::object size = bit_size.equal(py::int_(64)) ? py::object(py::str("")) : bit_size;
    return zvx::code("{DF_OLD}[{}].astype('int{}'{})", zvx::raw(loop_variable()), zvx::raw(size), zvx::raw(options));
}

// ---------------------------------------------------------------- DtypeSelector

// The one source type of the chosen columns; "string" when their types differ. The types are
// compared one by one: a categorical type whose categories hold a lone surrogate cannot be hashed.
py::object get_source_dtype(py::object df, py::object column_names) {
    py::list dtypes(df[column_names].attr("dtypes"));
    py::object first = dtypes[0];
    for (py::handle dtype : dtypes) {
        if (!dtype.equal(first)) return py::str("string");
    }
    return first;
}

void selector_init(py::object cls, py::object self, py::object transformation, py::object df,
                   py::object columns) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = df;
    if (py::len(columns) == 0) {
        py::list first;
        first.append(df.attr("columns")[py::int_(0)]);
        columns = first;
    }
    self.attr("columns") = columns;
    self.attr("has_na") = G("has_na")(df[columns]);
    self.attr("old_column_dtype") = get_source_dtype(df, columns);
    dtype_change::report_unknown_source_type(G, self);
    self.attr("dropdown") = dtype_change::type_dropdown(G, self, py::bool_(false));
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

// Above the option panel: the type dropdown.
py::object selector_header(py::object self) { return self.attr("dropdown"); }

// ---------------------------------------------------------------- MultiTypeChange

void plugin_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object widgets = G("widgets");
    self.attr("dtype_selector_wrapper") = widgets.attr("VBox")();
    self.attr("new_column_name_suffix_input") =
        G("Text")("description"_a = "Suffix of new column name - empty for overwriting column(s)",
                  "value"_a = "", "placeholder"_a = "Suffix of new column name(s)",
                  "execute"_a = self, "width"_a = "lg");
    self.attr("columns_input") =
        G("ColumnPicker")("transformation"_a = self, "focus_after_init"_a = true,
                          "set_all_columns_as_default"_a = false,
                          "on_change"_a = self.attr("_update_dtype_selector"));
    py::list header;
    header.append(widgets.attr("HTML")("value"_a = "Change data type of column(s)"));
    header.append(self.attr("columns_input"));
    header.append(widgets.attr("HTML")("value"_a = "to"));
    self.attr("column_header") = widgets.attr("VBox")(header);
    self.attr("_update_dtype_selector")();
}

void plugin_update_dtype_selector(py::object self, py::args, py::kwargs) {
    py::object df = self.attr("get_df")();
    py::object columns = self.attr("columns_input").attr("value");
    if (py::len(columns) == 0 && py::len(df.attr("columns")) == 0) {
        // A frame without columns has nothing to convert: the form opens without a type
        // selector and says so when it runs.
        self.attr("dtype_selector") = py::none();
        self.attr("dtype_selector_wrapper").attr("children") = py::list();
        return;
    }
    dtype_change::show_selector(
        self, G("DtypeSelector")("transformation"_a = self, "df"_a = df, "columns"_a = columns));
}

void plugin_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(py::type::of(self).attr("name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
}

// A suffix names new columns: a name that a column has already would replace that column. (The
// frame keeper gives every column a text label.)
void check_new_names(py::object self) {
    py::object suffix = self.attr("new_column_name_suffix_input").attr("value");
    if (suffix.equal(py::str(""))) return;
    py::object existing = self.attr("get_df")().attr("columns");
    for (py::handle label : self.attr("columns_input").attr("value")) {
        py::object name = zvx::concat({py::reinterpret_borrow<py::object>(label), suffix});
        if (existing.contains(name)) {
            zvx::raise_zorvex_error(zvx::html(
                "The data has a column named <b>{}</b> already, so the suffix would replace it."
                "<br>Please choose another suffix.",
                name));
        }
    }
}

// A run needs a column to convert: without one it would record a step that changes nothing.
py::bool_ plugin_is_valid(py::object self) {
    if (py::len(self.attr("get_df")().attr("columns")) == 0) {
        zvx::raise_zorvex_error(
            py::str("The data has no columns, so there is no type to change.<br>Please load data "
                    "with columns, or add a column first."));
    }
    if (!zvx::truthy(self.attr("columns_input").attr("value"))) {
        zvx::raise_zorvex_error(
            py::str("No columns are selected.<br>Please select one or multiple columns"));
    }
    check_new_names(self);
    dtype_change::check_type_chosen(G, self);
    dtype_change::check_chosen_values(G, self, self.attr("columns_input").attr("value"));
    return py::bool_(true);
}

py::object plugin_get_code(py::object self) {
    py::object suffix_value = self.attr("new_column_name_suffix_input").attr("value");
    py::object target = loop_variable();
    if (suffix_value.not_equal(py::str(""))) target = zvx::code("{} + {}", zvx::raw(loop_variable()), suffix_value);
    py::str code = zvx::code("\n            for {} in {}:\n                {DF_OLD}[{}] = {}\n        ",
                             zvx::raw(loop_variable()), zvx::raw(self.attr("columns_input").attr("get_columns_code")()),
                             zvx::raw(target), zvx::raw(self.attr("dtype_selector").attr("get_code")()));
    py::object final_code = zvx::import("textwrap").attr("dedent")(code).attr("strip")();
    return final_code;
}

void test_set_column_names(py::object self, py::object column_names) {
    self.attr("columns_input").attr("value") = column_names;
}

const char* const SELECTOR_DOC =
    "The target type of the chosen columns: a type dropdown above the option panel of the chosen\n"
    "type. Gives the code, the description and the usage fields of the change.";

const char* const HANDLER_DOC =
    "Writes the pandas expression that converts the loop's column to a target type.";

const char* const PLUGIN_DOC =
    "Bulk change value types: convert several columns to one type in a single step, in place or\n"
    "into new columns named with a suffix.";

const dtype_change::Module kModule{&G,
                                   "columns",
                                   loop_variable_code,
                                   HANDLER_DOC,
                                   to_string_get_code,
                                   to_string_get_datetime_code,
                                   nullable_int_get_code,
                                   nullptr,  // ToInt64 is the sized integer of 64 bits
                                   selector_header};

}  // namespace

PYBIND11_MODULE(multi_type_change, m) {
    m.doc() = "Bulk change value types: the transformation plugin MultiTypeChange with its own "
              "type table, code handlers, option panels and type selector.";

    // Imports, in the order a Python module would bind them.
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("is_datetime64_any_dtype") =
        zvx::from_import("pandas.api.types", "is_datetime64_any_dtype");
    for (const char* name : {"TransformationPlugin", "DF_OLD", "Singleselect", "Text"}) {
        m.attr(name) = zvx::from_import("zorvex.plugins", name);
    }
    m.attr("log_error") = zvx::from_import("zorvex.helper", "log_error");
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");
    m.attr("DATETIME_FORMAT_HELP_TEXT") =
        zvx::from_import("zorvex.transformations.column_type_change", "DATETIME_FORMAT_HELP_TEXT");

    m.attr("COLUMN_NAME_PLACEHOLDER") = py::str(kColumnNamePlaceholder);
    dtype_change::define_option_panels(m, &G);
    m.attr("ADVANCED_SECTION_SEPARATOR") = py::str(dtype_change::kAdvancedSectionSeparator);
    dtype_change::define_handlers(m, &kModule);
    dtype_change::define_type_table(m);
    dtype_change::define_has_na(m, "df");

    zvx::Class selector(m, "DtypeSelector", m.attr("widgets").attr("VBox"), SELECTOR_DOC);
    selector.init_cls(selector_init, py::arg("transformation"), py::arg("df"), py::arg("columns"));
    dtype_change::add_selector_methods(selector, &kModule);

    zvx::Class plugin(m, "MultiTypeChange", m.attr("TransformationPlugin"), PLUGIN_DOC);
    plugin.attr("name", py::str("Bulk change value types"));
    plugin.attr("description",
                py::str("Change value types of multiple columns e.g. to boolean, to integer, to "
                        "float, to string, to category, to datetime, to timedelta"));
    py::object plugin_cls = plugin.type();
    plugin.init_cls(plugin_init)
        .method("_update_dtype_selector", plugin_update_dtype_selector)
        .method("render", plugin_render)
        .method("is_valid_transformation", plugin_is_valid)
        .method("get_description", dtype_change::form_get_description)
        .method("get_code", plugin_get_code)
        .method("get_metainfos", dtype_change::form_get_metainfos)
        .method("get_result_df",
                [plugin_cls](py::object self) {
                    return dtype_change::run_step(&kModule, plugin_cls, self,
                                                  self.attr("columns_input").attr("value"));
                })
        .method("test_set_column_names", test_set_column_names, py::arg("column_names"))
        .method("test_set_target_dtype", dtype_change::test_set_target_dtype, py::arg("target_dtype"))
        .method("test_set_string_format", dtype_change::test_set_string_format,
                py::arg("string_format"));
}
