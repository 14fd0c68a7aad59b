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

py::object literal_of(py::handle value) { return G("string_to_code")(value); }

py::object df_old() { return G("DF_OLD"); }

// ---------------------------------------------------------------- handlers

void handler_init(py::object self, py::object column, py::object source_dtype,
                  py::object has_na) {
    self.attr("column") = column;
    self.attr("source_dtype") = source_dtype;
    self.attr("has_na") = has_na;
    self.attr("embeddable_kwargs") = py::dict();
}

py::str handler_kwargs_to_string(py::object /*self*/, py::object kwargs) {
    return dtype_change::kwargs_to_string(G, kwargs);
}

py::object handler_get_options_embeddable(py::object /*self*/) {
    return G("NoOptionsEmbeddable");
}

py::str options_text(py::object self, py::object option_section) {
    return py::str(self.attr("kwargs_to_string")(option_section.attr("get_kwargs")()));
}

py::str handler_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    py::object template_ = py::type::of(self).attr("default_code_template");
    return dtype_change::percent_format(template_, literal_of(self.attr("column")), options);
}

// String/Text: a datetime column with a typed format is written with strftime, every other
// column as pandas' string type.
bool source_is_datetime(py::object self) {
    return zvx::truthy(G("is_datetime64_any_dtype")(self.attr("source_dtype")));
}

py::object to_string_get_options_embeddable(py::object self) {
    if (source_is_datetime(self)) return G("DatetimeToStringOptionsEmbeddable");
    return G("NoOptionsEmbeddable");
}

py::object to_string_get_code(py::object self, py::object option_section) {
    py::object date_format =
        option_section.attr("get_kwargs")().attr("get")("date_format", py::str(""));
    if (source_is_datetime(self) && date_format.not_equal(py::str(""))) {
        return self.attr("_get_datetime_code")("date_format"_a = date_format);
    }
    return zvx::concat({df_old(), py::str("["), literal_of(self.attr("column")),
                        py::str("].astype('string')")});
}

py::str to_string_get_datetime_code(py::object self, py::object date_format) {
    return zvx::concat({df_old(), py::str("["), literal_of(self.attr("column")),
                        py::str("].dt.strftime("), literal_of(date_format), py::str(")")});
}

// Sized integers: pandas' nullable type ('Int32') when the column has missing values, else the
// plain one ('int32').
py::str nullable_int_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    py::object bit_size = py::type::of(self).attr("bit_size");
    py::str kind(zvx::truthy(self.attr("has_na")) ? "].astype('Int" : "].astype('int");
    py::str template_ = zvx::concat({df_old(), py::str("[%s"), kind, bit_size, py::str("'%s)")});
    return dtype_change::percent_format(template_, literal_of(self.attr("column")), options);
}

// Integer: 'Int64' with missing values, int for a boolean column, else 'int64'. A plain astype
// keeps every value exact or fails loudly; a downcasting numeric conversion would pick the
// smallest type and coerce what it cannot read to missing values.
py::str to_int64_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    const char* rest;
    if (zvx::truthy(self.attr("has_na"))) {
        rest = "[%s].astype('Int64'%s)";
    } else if (zvx::truthy(G("is_bool_dtype")(self.attr("source_dtype")))) {
        rest = "[%s].astype(int%s)";
    } else {
        rest = "[%s].astype('int64'%s)";
    }
    py::str template_ = zvx::concat({df_old(), py::str(rest)});
    return dtype_change::percent_format(template_, literal_of(self.attr("column")), options);
}

py::object to_datetime_get_options_embeddable(py::object /*self*/) {
    return G("DatetimeOptionsEmbeddable");
}

// Datetime: the typed format as format=...; without one, pandas infers it.
py::str to_datetime_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    py::object column = literal_of(self.attr("column"));
    if (py::len(options) == 0) {
        return zvx::concat({py::str("pd.to_datetime("), df_old(), py::str("["), column,
                            py::str("])")});
    }
    py::object template_ = py::type::of(self).attr("default_code_template");
    return dtype_change::percent_format(template_, column, options);
}

void advanced_section_init(py::object cls, py::object self, py::object column,
                           py::object source_dtype, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(column, source_dtype, *args, **kwargs);
    py::dict embeddable_kwargs;
    embeddable_kwargs["html"] = py::str(dtype_change::kSeparatorHtml);
    self.attr("embeddable_kwargs") = embeddable_kwargs;
}

py::object advanced_section_get_options_embeddable(py::object /*self*/) {
    return G("HTMLEmbeddable");
}

void define_handlers(py::module_& m) {
    py::object F = m.attr("DF_OLD");
    auto joined = [&F](const char* before, const char* after) {
        return zvx::concat({py::str(before), F, py::str(after)});
    };

    zvx::Class base(m, "DefaultHandler", zvx::builtins("object"),
                    "Writes the pandas expression that converts one column to a target type.");
    base.attr("default_code_template", py::str("TO BE OVERRIDEN"));
    base.init(handler_init, py::arg("column"), py::arg("source_dtype"), py::arg("has_na"))
        .method("kwargs_to_string", handler_kwargs_to_string, py::arg("kwargs"))
        .method("get_options_embeddable", handler_get_options_embeddable)
        .method("get_code", handler_get_code, py::arg("option_section"));
    py::object Default = base.type();

    zvx::Class(m, "ToString", Default)
        .method("get_options_embeddable", to_string_get_options_embeddable)
        .method("get_code", to_string_get_code, py::arg("option_section"))
        .method("_get_datetime_code", to_string_get_datetime_code, py::arg("date_format"));

    zvx::Class nullable(m, "ToNullableInt", Default);
    nullable.attr("bit_size", py::str("TO BE OVERRIDDEN"));
    nullable.method("get_code", nullable_int_get_code, py::arg("option_section"));
    py::object Nullable = nullable.type();

    zvx::Class(m, "ToInt64", Default)
        .method("get_code", to_int64_get_code, py::arg("option_section"));

    zvx::Class(m, "ToInt32", Nullable).attr("bit_size", py::int_(32)).type();
    zvx::Class(m, "ToInt16", Nullable).attr("bit_size", py::int_(16)).type();
    zvx::Class(m, "ToInt8", Nullable).attr("bit_size", py::int_(8)).type();

    // Handlers that only fill their template: DF_OLD followed by the text after it.
    struct Template {
        const char* name;
        const char* after;
    };
    static const Template templates[] = {
        {"ToUnsignedInt64", "[%s].astype('uint64'%s)"},
        {"ToUnsignedInt32", "[%s].astype('uint32'%s)"},
        {"ToUnsignedInt16", "[%s].astype('uint16'%s)"},
        {"ToUnsignedInt8", "[%s].astype('uint8'%s)"},
        {"ToFloat64", "[%s].astype('float64'%s)"},
        {"ToFloat32", "[%s].astype('float32'%s)"},
        {"ToFloat16", "[%s].astype('float16'%s)"},
        {"ToBool", "[%s].astype(bool%s)"},
        {"ToCategory", "[%s].astype('category'%s)"},
        {"ToObject", "[%s].astype('object'%s)"},
    };
    for (const Template& t : templates) {
        zvx::Class(m, t.name, Default).attr("default_code_template", joined("", t.after)).type();
    }

    zvx::Class(m, "ToDatetime", Default)
        .attr("default_code_template", joined("pd.to_datetime(", "[%s], %s)"))
        .method("get_options_embeddable", to_datetime_get_options_embeddable)
        .method("get_code", to_datetime_get_code, py::arg("option_section"));

    zvx::Class(m, "ToTimedelta", Default)
        .attr("default_code_template", joined("pd.to_timedelta(", "[%s]%s)"))
        .type();

    zvx::Class(m, "AdvancedSection", Default)
        .init_cls(advanced_section_init, py::arg("column"), py::arg("source_dtype"))
        .method("get_options_embeddable", advanced_section_get_options_embeddable);
}

// ---------------------------------------------------------------- DtypeSelector

void selector_dropdown_changed(py::object selector, py::object /*dropdown*/) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
}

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

    py::str dtype_name = py::str(self.attr("old_column_dtype"));
    if (!G("DTYPE_TRANSFORMATION").contains(dtype_name)) {
        G("log_error")("missing feature", self,
                       zvx::concat({py::str("unavailable column dtype: "), dtype_name}));
    }
    self.attr("dropdown") = G("Singleselect")(
        "options"_a = G("DTYPE_CHOICES"), "set_soft_value"_a = true,
        "focus_after_init"_a = focus_after_init, "width"_a = "md",
        "on_change"_a = zvx::partial(
            zvx::function("_dropdown_changed", selector_dropdown_changed), self));
    self.attr("dropdown").attr("value") = target_dtype;
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

void selector_update_options_section(py::object self, py::object focus_after_init) {
    py::object table = G("DTYPE_TRANSFORMATION");
    py::object handler_class = table[self.attr("dropdown").attr("value")]["handler"];
    py::object handler = handler_class("column"_a = self.attr("column"),
                                       "source_dtype"_a = self.attr("old_column_dtype"),
                                       "has_na"_a = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object panel_class = handler.attr("get_options_embeddable")();
    py::dict panel_kwargs(handler.attr("embeddable_kwargs"));
    self.attr("option_section") = panel_class("transformation"_a = self.attr("transformation"),
                                              "focus_after_init"_a = focus_after_init,
                                              **panel_kwargs);
    py::list children;
    py::object target_dtype = self.attr("target_dtype");
    if (zvx::truthy(target_dtype)) {
        py::object name = table[target_dtype]["name"];
        children.append(zvx::widgets("HTML")(zvx::html("<b>{}</b>", name)));
    } else {
        children.append(self.attr("dropdown"));
    }
    children.append(self.attr("option_section"));
    self.attr("children") = children;
}

py::str selector_get_description(py::object self) {
    py::object name = G("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
    return zvx::html("<b>Change data type</b> of {} to {}", self.attr("column"), name);
}

py::object selector_get_code(py::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

py::dict selector_get_metainfos(py::object self) {
    return dtype_change::metainfos(self.attr("old_column_dtype"), self.attr("dropdown").attr("value"));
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
    py::object selector =
        G("DtypeSelector")(self, self.attr("get_df")(), self.attr("column"),
                           "target_dtype"_a = py::type::of(self).attr("target_dtype"),
                           "focus_after_init"_a = focus_after_init);
    self.attr("dtype_selector") = selector;
    py::list children;
    children.append(selector);
    self.attr("dtype_selector_wrapper").attr("children") = children;
}

void transformation_update_old_dtype_output(py::object self) {
    py::object dtype = self.attr("get_df")()[self.attr("column")].attr("dtype");
    self.attr("old_dtype_output").attr("value") =
        zvx::html("Old data type: <b>{}</b>", dtype);
}

void transformation_setup_column_header(py::object self) {
    py::object HTML = zvx::widgets("HTML");
    py::list children;
    if (self.attr("column").is_none()) {
        self.attr("set_column")(self.attr("get_df")().attr("columns")[py::int_(0)]);
        self.attr("column_selector") = G("Singleselect")(
            "options"_a = py::list(self.attr("get_df")().attr("columns")),
            "focus_after_init"_a = true, "set_soft_value"_a = true,
            "placeholder"_a = "Choose column", "width"_a = "lg",
            "on_change"_a = zvx::partial(zvx::function("_column_changed", column_changed), self));
        children.append(HTML("Change data type of column"));
        children.append(self.attr("column_selector"));
        children.append(HTML("to"));
    } else {
        self.attr("new_column_name_input").attr("value") = self.attr("column");
        children.append(self.attr("old_dtype_output"));
        children.append(HTML(zvx::html("Change '{}' to", self.attr("column"))));
    }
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

py::bool_ transformation_is_valid(py::object self) {
    py::object value = self.attr("dtype_selector").attr("dropdown").attr("value");
    return py::bool_(value.not_equal(G("ADVANCED_SECTION_SEPARATOR")));
}

py::object transformation_get_description(py::object self) {
    return self.attr("dtype_selector").attr("get_description")();
}

py::str transformation_get_code(py::object self) {
    return zvx::concat({df_old(), py::str("["),
                        literal_of(self.attr("new_column_name_input").attr("value")),
                        py::str("] = "), self.attr("dtype_selector").attr("get_code")()});
}

py::object transformation_get_metainfos(py::object self) {
    return self.attr("dtype_selector").attr("get_metainfos")();
}

void test_set_column_name(py::object self, py::object column_name) {
    self.attr("column_selector").attr("value") = column_name;
}

void test_set_target_dtype(py::object self, py::object target_dtype) {
    self.attr("dtype_selector").attr("dropdown").attr("value") = target_dtype;
}

void test_set_string_format(py::object self, py::object string_format) {
    self.attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") =
        string_format;
}

const char* const SELECTOR_DOC =
    "The target type of one column: a type dropdown (or the preset type's name) above the option\n"
    "panel of the chosen type. Gives the code, the description and the usage fields of the change.";

const char* const TRANSFORMATION_DOC =
    "Change data type: convert one column to another type, in place or into a new column.";

void define_selector(py::module_& m) {
    zvx::Class(m, "DtypeSelector", zvx::widgets("VBox"), SELECTOR_DOC)
        .init_cls(selector_init, py::arg("transformation"), py::arg("df"), py::arg("column"),
                  py::arg("target_dtype"), py::arg("focus_after_init") = true)
        .method("_update_options_section", selector_update_options_section,
                py::arg("focus_after_init") = py::none())
        .method("get_description", selector_get_description)
        .method("get_code", selector_get_code)
        .method("get_metainfos", selector_get_metainfos);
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
        .method("get_description", transformation_get_description)
        .method("get_code", transformation_get_code)
        .method("get_metainfos", transformation_get_metainfos)
        .method("test_set_column_name", test_set_column_name, py::arg("column_name"))
        .method("test_set_target_dtype", test_set_target_dtype, py::arg("target_dtype"))
        .method("test_set_string_format", test_set_string_format, py::arg("string_format"));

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
    define_handlers(m);
    dtype_change::define_type_table(m);
    dtype_change::define_has_na(m, "series");
    define_selector(m);
    define_transformations(m);
}
