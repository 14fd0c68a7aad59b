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

py::object df_old() { return G("DF_OLD"); }

py::object loop_variable() { return G("COLUMN_NAME_PLACEHOLDER"); }

// ---------------------------------------------------------------- handlers

void handler_init(py::object self, py::object columns, py::object source_dtype,
                  py::object has_na) {
    self.attr("columns") = columns;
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
    return dtype_change::percent_format(template_, loop_variable(), options);
}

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
        return self.attr("_get_datetime_code")("date_format"_a = G("string_to_code")(date_format));
    }
    return zvx::concat(
        {df_old(), py::str("["), loop_variable(), py::str("].astype('string')")});
}

// `date_format` is already the format's literal.
py::str to_string_get_datetime_code(py::object /*self*/, py::object date_format) {
    return zvx::concat({df_old(), py::str("["), loop_variable(), py::str("].dt.strftime("),
                        date_format, py::str(").astype('string')")});
}

// Integers: pandas' nullable type ('Int32', 'Int64') when any chosen column has missing values,
// else the plain one ('int32'; 'int' for 64 bits).
py::str nullable_int_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    py::object bit_size = py::type::of(self).attr("bit_size");
    py::object prefix = zvx::concat({df_old(), py::str("["), loop_variable()});
    if (zvx::truthy(self.attr("has_na"))) {
        return zvx::concat({prefix, py::str("].astype('Int"), bit_size, py::str("'"), options,
                            py::str(")")});
    }
    py::object size = bit_size.equal(py::int_(64)) ? py::object(py::str("")) : bit_size;
    return zvx::concat(
        {prefix, py::str("].astype('int"), size, py::str("'"), options, py::str(")")});
}

py::object to_datetime_get_options_embeddable(py::object /*self*/) {
    return G("DatetimeOptionsEmbeddable");
}

// Datetime: the typed format as format=...; without one, pandas infers it.
py::str to_datetime_get_code(py::object self, py::object option_section, py::args, py::kwargs) {
    py::str options = options_text(self, option_section);
    if (py::len(options) == 0) {
        return zvx::concat(
            {py::str("pd.to_datetime("), df_old(), py::str("["), loop_variable(), py::str("])")});
    }
    py::object template_ = py::type::of(self).attr("default_code_template");
    return dtype_change::percent_format(template_, loop_variable(), options);
}

void advanced_section_init(py::object cls, py::object self, py::object columns,
                           py::object source_dtype, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(columns, source_dtype, *args, **kwargs);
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
                    "Writes the pandas expression that converts the loop's column to a target type.");
    base.attr("default_code_template", py::str("TO BE OVERRIDEN"));
    base.init(handler_init, py::arg("columns"), py::arg("source_dtype"), py::arg("has_na"))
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

    zvx::Class(m, "ToInt64", Nullable).attr("bit_size", py::int_(64)).type();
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
        .init_cls(advanced_section_init, py::arg("columns"), py::arg("source_dtype"))
        .method("get_options_embeddable", advanced_section_get_options_embeddable);
}

// ---------------------------------------------------------------- DtypeSelector

// The one source type of the chosen columns; "string" when their types differ.
py::object get_source_dtype(py::object df, py::object column_names) {
    py::object dtypes = df[column_names].attr("dtypes").attr("unique")();
    if (py::len(dtypes) > 1) return py::str("string");
    return dtypes[py::int_(0)];
}

void selector_dropdown_changed(py::object selector, py::object /*dropdown*/) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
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

    py::str dtype_name = py::str(self.attr("old_column_dtype"));
    if (!G("DTYPE_TRANSFORMATION").contains(dtype_name)) {
        G("log_error")("missing feature", self,
                       zvx::concat({py::str("unavailable column dtype: "), dtype_name}));
    }
    self.attr("dropdown") = G("Singleselect")(
        "options"_a = G("DTYPE_CHOICES"), "set_soft_value"_a = true, "focus_after_init"_a = false,
        "width"_a = "md",
        "on_change"_a = zvx::partial(
            zvx::function("_dropdown_changed", selector_dropdown_changed), self));
    self.attr("_update_options_section")("focus_after_init"_a = false);
}

void selector_update_options_section(py::object self, py::object focus_after_init) {
    py::object handler_class =
        G("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["handler"];
    py::object handler = handler_class("columns"_a = self.attr("columns"),
                                       "source_dtype"_a = self.attr("old_column_dtype"),
                                       "has_na"_a = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object panel_class = handler.attr("get_options_embeddable")();
    py::dict panel_kwargs(handler.attr("embeddable_kwargs"));
    self.attr("option_section") = panel_class("transformation"_a = self.attr("transformation"),
                                              "focus_after_init"_a = focus_after_init,
                                              **panel_kwargs);
    py::list children;
    children.append(self.attr("dropdown"));
    children.append(self.attr("option_section"));
    self.attr("children") = children;
}

py::str selector_get_description(py::object self) {
    py::object name = G("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
    return zvx::html("<b>Change data type</b> of {} to {}", self.attr("columns"), name);
}

py::object selector_get_code(py::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

py::dict selector_get_metainfos(py::object self) {
    return dtype_change::metainfos(self.attr("old_column_dtype"),
                                   self.attr("dropdown").attr("value"));
}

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
    py::object selector = G("DtypeSelector")("transformation"_a = self,
                                             "df"_a = self.attr("get_df")(),
                                             "columns"_a = self.attr("columns_input").attr("value"));
    self.attr("dtype_selector") = selector;
    py::list children;
    children.append(selector);
    self.attr("dtype_selector_wrapper").attr("children") = children;
}

void plugin_render(py::object self, py::args, py::kwargs) {
    self.attr("set_title")(py::type::of(self).attr("name"));
    self.attr("set_content")(self.attr("column_header"), self.attr("dtype_selector_wrapper"),
                             self.attr("new_column_name_suffix_input"));
}

// A run needs a column to convert: without one it would record a step that changes nothing.
py::bool_ plugin_is_valid(py::object self) {
    if (!zvx::truthy(self.attr("columns_input").attr("value"))) {
        zvx::raise_zorvex_error(
            py::str("No columns are selected.<br>Please select one or multiple columns"));
    }
    py::object value = self.attr("dtype_selector").attr("dropdown").attr("value");
    return py::bool_(value.not_equal(G("ADVANCED_SECTION_SEPARATOR")));
}

py::object plugin_get_description(py::object self) {
    return self.attr("dtype_selector").attr("get_description")();
}

py::object plugin_get_code(py::object self) {
    py::object suffix_value = self.attr("new_column_name_suffix_input").attr("value");
    py::object suffix = G("string_to_code")(suffix_value);
    py::object target = loop_variable();
    if (suffix_value.not_equal(py::str(""))) {
        target = zvx::concat({loop_variable(), py::str(" + "), suffix});
    }
    py::str code = zvx::concat({
        py::str("\n            for "),
        loop_variable(),
        py::str(" in "),
        self.attr("columns_input").attr("get_columns_code")(),
        py::str(":\n                "),
        df_old(),
        py::str("["),
        target,
        py::str("] = "),
        self.attr("dtype_selector").attr("get_code")(),
        py::str("\n        "),
    });
    py::object final_code = zvx::import("textwrap").attr("dedent")(code).attr("strip")();
    return final_code;
}

py::object plugin_get_metainfos(py::object self) {
    return self.attr("dtype_selector").attr("get_metainfos")();
}

void test_set_column_names(py::object self, py::object column_names) {
    self.attr("columns_input").attr("value") = column_names;
}

void test_set_target_dtype(py::object self, py::object target_dtype) {
    self.attr("dtype_selector").attr("dropdown").attr("value") = target_dtype;
}

void test_set_string_format(py::object self, py::object string_format) {
    self.attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") =
        string_format;
}

const char* const SELECTOR_DOC =
    "The target type of the chosen columns: a type dropdown above the option panel of the chosen\n"
    "type. Gives the code, the description and the usage fields of the change.";

const char* const PLUGIN_DOC =
    "Bulk change value types: convert several columns to one type in a single step, in place or\n"
    "into new columns named with a suffix.";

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
    define_handlers(m);
    dtype_change::define_type_table(m);
    dtype_change::define_has_na(m, "df");

    zvx::Class(m, "DtypeSelector", m.attr("widgets").attr("VBox"), SELECTOR_DOC)
        .init_cls(selector_init, py::arg("transformation"), py::arg("df"), py::arg("columns"))
        .method("_update_options_section", selector_update_options_section,
                py::arg("focus_after_init") = py::none())
        .method("get_description", selector_get_description)
        .method("get_code", selector_get_code)
        .method("get_metainfos", selector_get_metainfos);

    zvx::Class plugin(m, "MultiTypeChange", m.attr("TransformationPlugin"), PLUGIN_DOC);
    plugin.attr("name", py::str("Bulk change value types"));
    plugin.attr("description",
                py::str("Change value types of multiple columns e.g. to boolean, to integer, to "
                        "float, to string, to category, to datetime, to timedelta"));
    plugin.init_cls(plugin_init)
        .method("_update_dtype_selector", plugin_update_dtype_selector)
        .method("render", plugin_render)
        .method("is_valid_transformation", plugin_is_valid)
        .method("get_description", plugin_get_description)
        .method("get_code", plugin_get_code)
        .method("get_metainfos", plugin_get_metainfos)
        .method("test_set_column_names", test_set_column_names, py::arg("column_names"))
        .method("test_set_target_dtype", test_set_target_dtype, py::arg("target_dtype"))
        .method("test_set_string_format", test_set_string_format, py::arg("string_format"));
}
