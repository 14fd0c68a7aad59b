// zorvex.transformations.column_type_change: change the type of one column.
//
// The type table DTYPE_TRANSFORMATION lists the target types in dropdown order, each with its
// label and its code handler. A handler writes the pandas expression that converts the column
// and names the option panel in which the user sets that type's options. DtypeSelector chooses
// the target type for one column and shows its panel; ColumnTypeChange is the "Change data type"
// form around it, with seventeen presets that fix the target type.
#include "dtype_change_parts.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.column_type_change"};

// The code that stands for the converted column: its literal.
py::object column_code(py::handle handler) { return zvx::literal(handler.attr("column")); }

// ---------------------------------------------------------------- handlers

// String/Text: a datetime column with a typed format is written with strftime, every other
// column as pandas' string type.
py::object to_string_get_code(py::object self, py::object option_section) {
    py::object date_format =
        option_section.attr("get_kwargs")().attr("get")("date_format", py::str(""));
    if (dtype_change::source_is_datetime(G, self) && date_format.not_equal(py::str(""))) {
        return self.attr("_get_datetime_code")("date_format"_a = date_format);
    }
    return zvx::code("{DF_OLD}[{}].astype('string')", self.attr("column"));
}

py::str to_string_get_datetime_code(py::object self, py::object date_format) {
    return zvx::code("{DF_OLD}[{}].dt.strftime({})", self.attr("column"), date_format);
}

// Sized integers: pandas' nullable type ('Int32') when the column has missing values, else the
// plain one ('int32').
py::str nullable_int_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = dtype_change::options_text(self, option_section);
    py::object bit_size = py::type::of(self).attr("bit_size");
    return zvx::code(zvx::truthy(self.attr("has_na")) ? "{DF_OLD}[{}].astype('Int{}'{})"
                                                       : "{DF_OLD}[{}].astype('int{}'{})",
                     self.attr("column"), zvx::raw(bit_size), zvx::raw(options));
}

// Integer: 'Int64' with missing values, int for a boolean column, else 'int64'. A plain astype
// keeps every value exact or fails loudly; a downcasting numeric conversion would pick the
// smallest type and coerce what it cannot read to missing values.
py::str to_int64_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = dtype_change::options_text(self, option_section);
    const char* code;
    if (zvx::truthy(self.attr("has_na"))) {
        code = "{DF_OLD}[{}].astype('Int64'{})";
    } else if (zvx::truthy(G("is_bool_dtype")(self.attr("source_dtype")))) {
        code = "{DF_OLD}[{}].astype(int{})";
    } else {
        code = "{DF_OLD}[{}].astype('int64'{})";
    }
    return zvx::code(code, self.attr("column"), zvx::raw(options));
}

// ---------------------------------------------------------------- DtypeSelector

void selector_init(py::object cls, py::object self, py::object transformation, py::object df,
                   py::object column, py::object target_dtype, py::object focus_after_init) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("target_dtype") = target_dtype;
    py::object series = df[column];
    self.attr("has_na") = G("has_na")(series);
    self.attr("old_column_dtype") = series.attr("dtype");
    dtype_change::report_unknown_source_type(G, self);
    self.attr("dropdown") = dtype_change::type_dropdown(G, self, focus_after_init);
    self.attr("dropdown").attr("value") = target_dtype;
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

// Above the option panel: the preset type's name, or the type dropdown.
py::object selector_header(py::object self) {
    py::object target_dtype = self.attr("target_dtype");
    if (!zvx::truthy(target_dtype)) return self.attr("dropdown");
    py::object name = G("DTYPE_TRANSFORMATION")[target_dtype]["name"];
    return zvx::widgets("HTML")(zvx::html("<b>{}</b>", name));
}

// ---------------------------------------------------------------- ColumnTypeChange

void column_changed(py::object self, py::object dropdown) {
    self.attr("set_column")(dropdown.attr("value"));
    self.attr("_update_old_dtype_output")();
    self.attr("_update_dtype_selector")("focus_after_init"_a = true);
}

void transformation_init(py::object cls, py::object self, py::args args, py::object column,
                         py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("column") = column;
    bool focus_type_dropdown = zvx::truthy(column);
    self.attr("old_dtype_output") = zvx::widgets("HTML")();
    self.attr("dtype_selector_wrapper") = zvx::widgets("VBox")();
    self.attr("_setup_column_header")();
    self.attr("_update_old_dtype_output")();
    self.attr("_update_dtype_selector")("focus_after_init"_a = focus_type_dropdown);
}

void transformation_update_dtype_selector(py::object self, py::object focus_after_init) {
    if (self.attr("column").is_none()) {
        // A frame without columns: no type to choose, and the run says why.
        self.attr("dtype_selector") = py::none();
        self.attr("dtype_selector_wrapper").attr("children") = py::list();
        return;
    }
    dtype_change::show_selector(
        self, G("DtypeSelector")(self, self.attr("get_df")(), self.attr("column"),
                                 "target_dtype"_a = py::type::of(self).attr("target_dtype"),
                                 "focus_after_init"_a = focus_after_init));
}

void transformation_update_old_dtype_output(py::object self) {
    if (self.attr("column").is_none()) {
        self.attr("old_dtype_output").attr("value") = py::str("");
        return;
    }
    py::object dtype = self.attr("get_df")()[self.attr("column")].attr("dtype");
    self.attr("old_dtype_output").attr("value") =
        zvx::html("Old data type: <b>{}</b>", dtype);
}

// The header offers the columns in a dropdown also when the form was opened for one column, so
// the user can move to another column without closing the form. Opened without a column, the form
// starts on the first one (none on a frame without columns) and the dropdown takes the focus.
void transformation_setup_column_header(py::object self) {
    py::object HTML = zvx::widgets("HTML");
    py::list columns(self.attr("get_df")().attr("columns"));
    bool given = !self.attr("column").is_none();
    if (given) {
        self.attr("new_column_name_input").attr("value") = self.attr("column");
    } else if (py::len(columns) > 0) {
        self.attr("set_column")(columns[0]);
    }
    self.attr("column_selector") = G("Singleselect")(
        "options"_a = columns, "value"_a = self.attr("column"), "focus_after_init"_a = !given,
        "set_soft_value"_a = true, "placeholder"_a = "Choose column", "width"_a = "lg",
        "on_change"_a = zvx::partial(zvx::function("_column_changed", column_changed), self));
    py::list children;
    children.append(self.attr("old_dtype_output"));
    children.append(HTML("Change data type of column"));
    children.append(self.attr("column_selector"));
    children.append(HTML("to"));
    self.attr("column_header") = zvx::widgets("VBox")(children);
}

void transformation_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(py::type::of(self).attr("modal_title"));
    self.attr("set_content")(
        G("notification")("Want to change value types of multiple columns at once? Please use "
                          "the <b>Bulk change value types</b> transformation.",
                          "type"_a = "info"),
        G("VSpace")("md"), self.attr("column_header"), self.attr("dtype_selector_wrapper"),
        self.attr("rename_column_group"));
}

// The separator row and values the chosen type cannot hold stop the run with a message, before
// anything runs.
py::bool_ transformation_is_valid(py::object self) {
    if (self.attr("column").is_none()) {
        zvx::raise_zorvex_error(
            py::str("The data has no columns, so there is no type to change.<br>Please load data "
                    "with columns, or add a column first."));
    }
    dtype_change::check_type_chosen(G, self);
    py::list labels;
    labels.append(self.attr("column"));
    dtype_change::check_chosen_values(G, self, labels);
    return py::bool_(true);
}

py::str transformation_get_code(py::object self) {
    return zvx::code("{DF_OLD}[{}] = {}", self.attr("new_column_name_input").attr("value"),
                     zvx::raw(self.attr("dtype_selector").attr("get_code")()));
}

void test_set_column_name(py::object self, py::object column_name) {
    self.attr("column_selector").attr("value") = column_name;
}

const char* const SELECTOR_DOC =
    "The target type of one column: a type dropdown (or the preset type's name) above the option\n"
    "panel of the chosen type. Gives the code, the description and the usage fields of the change.";

const char* const HANDLER_DOC =
    "Writes the pandas expression that converts one column to a target type.";

const char* const TRANSFORMATION_DOC =
    "Change data type: convert one column to another type, in place or into a new column.";

const dtype_change::Module kModule{&G,
                                   "column",
                                   column_code,
                                   HANDLER_DOC,
                                   to_string_get_code,
                                   to_string_get_datetime_code,
                                   nullable_int_get_code,
                                   to_int64_get_code,
                                   selector_header};

void define_selector(py::module_& m) {
    zvx::Class selector(m, "DtypeSelector", zvx::widgets("VBox"), SELECTOR_DOC);
    selector.init_cls(selector_init, py::arg("transformation"), py::arg("df"), py::arg("column"),
                      py::arg("target_dtype"), py::arg("focus_after_init") = true);
    dtype_change::add_selector_methods(selector, &kModule);
}

void define_transformations(py::module_& m) {
    zvx::Class transformation(m, "ColumnTypeChange", m.attr("Transformation"), TRANSFORMATION_DOC);
    transformation.attr("target_dtype", py::none());
    transformation.attr("modal_title", py::str("Change data type"));
    py::object cls = transformation.type();
    transformation
        .init(
            [cls](py::object self, py::args args, py::object column, py::kwargs kwargs) {
                transformation_init(cls, self, args, column, kwargs);
            },
            py::arg("column") = py::none())
        .method("_update_dtype_selector", transformation_update_dtype_selector,
                py::arg("focus_after_init") = true)
        .method("_update_old_dtype_output", transformation_update_old_dtype_output)
        .method("_setup_column_header", transformation_setup_column_header)
        .method("render", transformation_render)
        .method("is_valid_transformation", transformation_is_valid)
        .method("get_description", dtype_change::form_get_description)
        .method("get_code", transformation_get_code)
        .method("get_metainfos", dtype_change::form_get_metainfos)
        .method("get_result_df",
                [cls](py::object self) {
                    py::list labels;
                    labels.append(self.attr("column"));
                    return dtype_change::run_step(&kModule, cls, self, labels);
                })
        .method("test_set_column_name", test_set_column_name, py::arg("column_name"))
        .method("test_set_target_dtype", dtype_change::test_set_target_dtype, py::arg("target_dtype"))
        .method("test_set_string_format", dtype_change::test_set_string_format,
                py::arg("string_format"));

    struct Preset {
        const char* name;
        const char* target_dtype;
        const char* modal_title;
    };
    static const Preset presets[] = {
        {"ToIntegerTransformer", "int64", "To Integer"},
        {"ToInteger32Transformer", "int32", "To Integer (32-bit)"},
        {"ToInteger16Transformer", "int16", "To Integer (16-bit)"},
        {"ToInteger8Transformer", "int8", "To Integer (8-bit)"},
        {"ToUnsignedIntegerTransformer", "uint64", "To Unsigned Integer"},
        {"ToUnsignedInteger32Transformer", "uint32", "To Unsigned Integer (32-bit)"},
        {"ToUnsignedInteger16Transformer", "uint16", "To Unsigned Integer (16-bit)"},
        {"ToUnsignedInteger8Transformer", "uint8", "To Unsigned Integer (8-bit)"},
        {"ToFloatTransformer", "float64", "To Float"},
        {"ToFloat32Transformer", "float32", "To Float (32-bit)"},
        {"ToFloat16Transformer", "float16", "To Float (16-bit)"},
        {"ToBoolTransformer", "bool", "To Boolean"},
        {"ToCategoryTransformer", "category", "To Category"},
        {"ToStringTransformer", "string", "To Text/String"},
        {"ToObjectTransformer", "object", "To Object"},
        {"ToDatetimeTransformer", "datetime64[ns]", "To Datetime"},
        {"ToTimedeltaTransformer", "timedelta64[ns]", "To Timedelta"},
    };
    for (const Preset& preset : presets) {
        zvx::Class(m, preset.name, cls)
            .attr("target_dtype", py::str(preset.target_dtype))
            .attr("modal_title", py::str(preset.modal_title))
            .type();
    }
}

}  // namespace

PYBIND11_MODULE(column_type_change, m) {
    m.doc() = "Change data type: the type table, code handlers, option panels, type selector and "
              "the one-column transformation with its presets.";

    // Imports, in the order a Python module would bind them.
    m.attr("pd") = zvx::pandas();
    m.attr("np") = zvx::numpy();
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("is_datetime64_any_dtype") =
        zvx::from_import("pandas.api.types", "is_datetime64_any_dtype");
    m.attr("is_bool_dtype") = zvx::from_import("pandas.api.types", "is_bool_dtype");
    for (const char* name : {"Transformation", "DF_OLD", "log_error", "notification", "VSpace"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");

    m.attr("DATETIME_FORMAT_HELP_TEXT") = dtype_change::datetime_format_help_text();
    m.attr("ADVANCED_SECTION_SEPARATOR") = py::str(dtype_change::kAdvancedSectionSeparator);
    dtype_change::define_option_panels(m, &G);
    dtype_change::define_handlers(m, &kModule);
    dtype_change::define_type_table(m);
    dtype_change::define_has_na(m, "series");
    define_selector(m);
    define_transformations(m);
}
