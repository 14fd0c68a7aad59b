// Option panels, handlers, type table and type selector parts of the type-change modules.
#include "dtype_change_parts.hpp"

namespace dtype_change {
namespace {

// ---------------------------------------------------------------- option panels

// The panels are built by a type selector with `transformation`, `focus_after_init` and the
// handler's extra keywords; each takes the keywords it names and drops the rest.

void no_options_init(py::object cls, py::object self, py::args /*args*/, py::kwargs /*kwargs*/) {
    zvx::super_(cls, self).attr("__init__")();
}

py::dict no_options_get_kwargs(py::object /*self*/) { return py::dict(); }

void html_init(py::object cls, py::object self, py::object html, py::kwargs /*kwargs*/) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("html") = html;
    py::list children;
    children.append(zvx::widgets("HTML")(html));
    self.attr("children") = children;
}

py::dict html_get_kwargs(py::object self) {
    py::dict kwargs;
    kwargs["html"] = self.attr("html");
    return kwargs;
}

void datetime_init(const zvx::Globals* G, py::object cls, py::object self,
                   py::object focus_after_init, py::object transformation) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("string_format_text") =
        (*G)("Text")("value"_a = "", "placeholder"_a = "Format string (optional)",
                     "focus_after_init"_a = focus_after_init, "width"_a = "lg",
                     "execute"_a = transformation);
    py::list children;
    children.append(self.attr("string_format_text"));
    children.append(zvx::widgets("HTML")((*G)("DATETIME_FORMAT_HELP_TEXT")));
    self.attr("children") = children;
}

// The typed format under `key`, or an empty dict while the input is empty. The format goes on
// as typed: blanks are kept, nothing is checked.
py::dict typed_format(py::object self, const char* key) {
    py::dict kwargs;
    py::object value = self.attr("string_format_text").attr("value");
    if (zvx::truthy(value)) kwargs[key] = value;
    return kwargs;
}

py::dict datetime_get_kwargs(py::object self) { return typed_format(self, "format"); }

py::dict datetime_to_string_get_kwargs(py::object self) {
    return typed_format(self, "date_format");
}

const char* const NO_OPTIONS_DOC = "Option panel of a target type without options.";
const char* const HTML_DOC = "Option panel that shows a fixed HTML text instead of options.";
const char* const DATETIME_DOC =
    "Option panel of conversions to a datetime: an optional format string and its help.";
const char* const DATETIME_TO_STRING_DOC =
    "Option panel of conversions from a datetime to text: an optional format string.";

}  // namespace

py::str datetime_format_help_text() {
    return py::str(
        "\n"
        "<u>Format string examples:</u> <a "
        "href='https://docs.python.org/3/library/datetime.html#strftime-and-strptime-format-codes' "
        "target='_blank' class='zorvex-link'>(see full documentation)</a><br>\n"
        "<ul>\n"
        "    <li>2020-12-30 23:59:59 &minus; %Y-%m-%d %H:%M:%S</li>\n"
        "    <li>Sunday 27 December 2020, UTC &minus; %A %d %B %Y, %z</li>\n"
        "    <li>Sun 27 Dec 20, 11 AM, -0400 &minus; %a %d %b %y, %I %p, %z</li>\n"
        "</ul>\n");
}

void define_option_panels(py::module_& m, const zvx::Globals* G) {
    py::object VBox = zvx::widgets("VBox");

    zvx::Class(m, "NoOptionsEmbeddable", VBox, NO_OPTIONS_DOC)
        .init_cls(no_options_init)
        .method("get_kwargs", no_options_get_kwargs);

    zvx::Class(m, "HTMLEmbeddable", VBox, HTML_DOC)
        .init_cls(html_init, py::arg("html") = "")
        .method("get_kwargs", html_get_kwargs);

    zvx::Class datetime(m, "DatetimeOptionsEmbeddable", VBox, DATETIME_DOC);
    py::object datetime_cls = datetime.type();
    datetime
        .init(
            [G, datetime_cls](py::object self, py::object focus_after_init,
                              py::object transformation, py::kwargs /*kwargs*/) {
                datetime_init(G, datetime_cls, self, focus_after_init, transformation);
            },
            py::arg("focus_after_init") = false, py::arg("transformation") = py::none())
        .method("get_kwargs", datetime_get_kwargs);

    zvx::Class(m, "DatetimeToStringOptionsEmbeddable", datetime_cls, DATETIME_TO_STRING_DOC)
        .method("get_kwargs", datetime_to_string_get_kwargs);
}

// ---------------------------------------------------------------- handlers

namespace {

py::str kwargs_to_string(const zvx::Globals& G, py::handle kwargs) {
    py::list parts;
    for (py::handle item : kwargs.attr("items")()) {
        py::object key = item[py::int_(0)];
        py::object value = item[py::int_(1)];
        py::object text;
        if (py::isinstance<py::bool_>(value)) {
            text = py::str(value);
        } else if (py::isinstance<py::str>(value)) {
            // A typed option (a format string) enters the code as a literal, never as raw text.
            text = G("string_to_code")(value);
        } else {
            continue;
        }
        parts.append(zvx::concat({key, py::str("="), text}));
    }
    return py::str(", ").attr("join")(parts);
}

void handler_init(const Module* module, py::object self, py::object subject,
                  py::object source_dtype, py::object has_na) {
    self.attr(module->subject) = subject;
    self.attr("source_dtype") = source_dtype;
    self.attr("has_na") = has_na;
    self.attr("embeddable_kwargs") = py::dict();
}

py::str handler_get_code(const Module* module, py::object self, py::object option_section) {
    py::str options = options_text(self, option_section);
    py::object template_ = py::type::of(self).attr("default_code_template");
    return percent_format(template_, module->subject_code(self), options);
}

// Datetime: the typed format as format=...; without one, pandas infers it.
py::str to_datetime_get_code(const Module* module, py::object self, py::object option_section) {
    py::str options = options_text(self, option_section);
    py::object subject = module->subject_code(self);
    if (py::len(options) == 0) {
        return zvx::concat({py::str("pd.to_datetime("), (*module->G)("DF_OLD"), py::str("["),
                            subject, py::str("])")});
    }
    py::object template_ = py::type::of(self).attr("default_code_template");
    return percent_format(template_, subject, options);
}

void advanced_section_init(py::object cls, py::object self, py::object subject,
                           py::object source_dtype, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(subject, source_dtype, *args, **kwargs);
    py::dict embeddable_kwargs;
    embeddable_kwargs["html"] = py::str(kSeparatorHtml);
    self.attr("embeddable_kwargs") = embeddable_kwargs;
}

// A method that returns the option panel class `name` of the module.
auto panel(const Module* module, const char* name) {
    return [module, name](py::object /*self*/) { return (*module->G)(name); };
}

}  // namespace

void define_handlers(py::module_& m, const Module* module) {
    py::object F = m.attr("DF_OLD");
    auto joined = [&F](const char* before, const char* after) {
        return zvx::concat({py::str(before), F, py::str(after)});
    };

    zvx::Class base(m, "DefaultHandler", zvx::builtins("object"), module->handler_doc);
    base.attr("default_code_template", py::str("TO BE OVERRIDEN"));
    base.init(
            [module](py::object self, py::object subject, py::object source_dtype, py::object has_na) {
                handler_init(module, self, subject, source_dtype, has_na);
            },
            py::arg(module->subject), py::arg("source_dtype"), py::arg("has_na"))
        .method("kwargs_to_string",
                [module](py::object /*self*/, py::object kwargs) {
                    return kwargs_to_string(*module->G, kwargs);
                },
                py::arg("kwargs"))
        .method("get_options_embeddable", panel(module, "NoOptionsEmbeddable"))
        .method("get_code",
                [module](py::object self, py::object option_section, py::args, py::kwargs) {
                    return handler_get_code(module, self, option_section);
                },
                py::arg("option_section"));
    py::object Default = base.type();

    // String/Text: its panel asks for a strftime format where the source is a datetime.
    zvx::Class(m, "ToString", Default)
        .method("get_options_embeddable",
                [module](py::object self) {
                    const zvx::Globals& G = *module->G;
                    return G(source_is_datetime(G, self) ? "DatetimeToStringOptionsEmbeddable"
                                                         : "NoOptionsEmbeddable");
                })
        .method("get_code", module->to_string_code, py::arg("option_section"))
        .method("_get_datetime_code", module->datetime_to_string_code, py::arg("date_format"));

    zvx::Class sized(m, "ToNullableInt", Default);
    sized.attr("bit_size", py::str("TO BE OVERRIDDEN"));
    sized.method("get_code", module->sized_int_code, py::arg("option_section"));
    py::object Sized = sized.type();

    if (module->int64_code) {
        zvx::Class(m, "ToInt64", Default).method("get_code", module->int64_code, py::arg("option_section"));
    } else {
        zvx::Class(m, "ToInt64", Sized).attr("bit_size", py::int_(64)).type();
    }
    zvx::Class(m, "ToInt32", Sized).attr("bit_size", py::int_(32)).type();
    zvx::Class(m, "ToInt16", Sized).attr("bit_size", py::int_(16)).type();
    zvx::Class(m, "ToInt8", Sized).attr("bit_size", py::int_(8)).type();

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
        .method("get_options_embeddable", panel(module, "DatetimeOptionsEmbeddable"))
        .method("get_code",
                [module](py::object self, py::object option_section, py::args, py::kwargs) {
                    return to_datetime_get_code(module, self, option_section);
                },
                py::arg("option_section"));

    zvx::Class(m, "ToTimedelta", Default)
        .attr("default_code_template", joined("pd.to_timedelta(", "[%s]%s)"))
        .type();

    zvx::Class(m, "AdvancedSection", Default)
        .init_cls(advanced_section_init, py::arg(module->subject), py::arg("source_dtype"))
        .method("get_options_embeddable", panel(module, "HTMLEmbeddable"));
}

py::str options_text(py::handle handler, py::handle option_section) {
    return py::str(handler.attr("kwargs_to_string")(option_section.attr("get_kwargs")()));
}

py::str percent_format(py::handle template_, py::handle first, py::handle second) {
    return py::str(template_.attr("__mod__")(py::make_tuple(first, second)));
}

bool source_is_datetime(const zvx::Globals& G, py::handle handler) {
    return zvx::truthy(G("is_datetime64_any_dtype")(handler.attr("source_dtype")));
}

void define_type_table(py::module_& m) {
    struct Row {
        const char* key;
        const char* name;
        const char* handler;
    };
    static const Row rows[] = {
        {"string", "String/Text", "ToString"},
        {"int64", "Integer", "ToInt64"},
        {"float64", "Float", "ToFloat64"},
        {"bool", "Boolean", "ToBool"},
        {"category", "Categorical/Factor", "ToCategory"},
        {"datetime64[ns]", "Datetime", "ToDatetime"},
        {"timedelta64[ns]", "Timedelta", "ToTimedelta"},
        {kAdvancedSectionSeparator, "---- advanced options ----", "AdvancedSection"},
        {"object", "Object", "ToObject"},
        {"int32", "Integer (32-bit)", "ToInt32"},
        {"int16", "Integer (16-bit)", "ToInt16"},
        {"int8", "Integer (8-bit)", "ToInt8"},
        {"float32", "Float (32-bit)", "ToFloat32"},
        {"float16", "Float (16-bit)", "ToFloat16"},
        {"uint64", "Unsigned integer (64-bit)", "ToUnsignedInt64"},
        {"uint32", "Unsigned integer (32-bit)", "ToUnsignedInt32"},
        {"uint16", "Unsigned integer (16-bit)", "ToUnsignedInt16"},
        {"uint8", "Unsigned integer (8-bit)", "ToUnsignedInt8"},
    };
    py::dict table;
    py::list choices;
    for (const Row& row : rows) {
        py::dict entry;
        entry["name"] = py::str(row.name);
        entry["handler"] = m.attr(row.handler);
        table[py::str(row.key)] = entry;
        choices.append(py::make_tuple(py::str(row.name), py::str(row.key)));
    }
    m.attr("DTYPE_TRANSFORMATION") = table;
    m.attr("DTYPE_CHOICES") = choices;
}

void define_has_na(py::module_& m, const char* parameter) {
    zvx::def(
        m, "has_na",
        [](py::object values) -> bool {
            return zvx::truthy(values.attr("isnull")().attr("values").attr("any")());
        },
        py::arg(parameter),
        py::doc("Whether any value of the given Series (or any cell of the DataFrame) is missing."));
}


// ---------------------------------------------------------------- the type selector

namespace {

py::dict metainfos(py::handle source_dtype, py::handle target) {
    py::str source = py::str(source_dtype);
    py::dict fields;
    fields[zvx::concat({py::str("dtype_change_from_"), source})] = py::bool_(true);
    fields[zvx::concat({py::str("dtype_change_to_"), py::reinterpret_borrow<py::object>(target)})] =
        py::bool_(true);
    fields["dtype_change_pair"] =
        zvx::concat({source, py::str(" to "), py::reinterpret_borrow<py::object>(target)});
    return fields;
}

// The dropdown's change callback: `selector` is bound, the dropdown comes last.
void dropdown_changed(py::object selector, py::object /*dropdown*/) {
    selector.attr("_update_options_section")("focus_after_init"_a = true);
}

// A new handler for the chosen type and a new option panel from it.
void update_options_section(const Module* module, py::object self, py::object focus_after_init) {
    const zvx::Globals& G = *module->G;
    py::object handler_class = G("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["handler"];
    py::object handler = handler_class(py::arg(module->subject) = self.attr(module->subject),
                                       "source_dtype"_a = self.attr("old_column_dtype"),
                                       "has_na"_a = self.attr("has_na"));
    self.attr("dtype_change_handler") = handler;
    py::object panel_class = handler.attr("get_options_embeddable")();
    py::dict panel_kwargs(handler.attr("embeddable_kwargs"));
    self.attr("option_section") = panel_class("transformation"_a = self.attr("transformation"),
                                              "focus_after_init"_a = focus_after_init,
                                              **panel_kwargs);
    py::list children;
    children.append(module->selector_header(self));
    children.append(self.attr("option_section"));
    self.attr("children") = children;
}

py::str selector_get_description(const Module* module, py::object self) {
    py::object name = (*module->G)("DTYPE_TRANSFORMATION")[self.attr("dropdown").attr("value")]["name"];
    return zvx::html("<b>Change data type</b> of {} to {}", self.attr(module->subject), name);
}

py::object selector_get_code(py::object self) {
    return self.attr("dtype_change_handler").attr("get_code")(self.attr("option_section"));
}

py::dict selector_get_metainfos(py::object self) {
    return metainfos(self.attr("old_column_dtype"), self.attr("dropdown").attr("value"));
}

}  // namespace

void report_unknown_source_type(const zvx::Globals& G, py::object selector) {
    py::str dtype_name = py::str(selector.attr("old_column_dtype"));
    if (!G("DTYPE_TRANSFORMATION").contains(dtype_name)) {
        G("log_error")("missing feature", selector,
                       zvx::concat({py::str("unavailable column dtype: "), dtype_name}));
    }
}

py::object type_dropdown(const zvx::Globals& G, py::object selector, py::object focus_after_init) {
    return G("Singleselect")(
        "options"_a = G("DTYPE_CHOICES"), "set_soft_value"_a = true,
        "focus_after_init"_a = focus_after_init, "width"_a = "md",
        "on_change"_a = zvx::partial(zvx::function("_dropdown_changed", dropdown_changed), selector));
}

void add_selector_methods(zvx::Class& selector, const Module* module) {
    selector
        .method("_update_options_section",
                [module](py::object self, py::object focus_after_init) {
                    update_options_section(module, self, focus_after_init);
                },
                py::arg("focus_after_init") = py::none())
        .method("get_description",
                [module](py::object self) { return selector_get_description(module, self); })
        .method("get_code", selector_get_code)
        .method("get_metainfos", selector_get_metainfos);
}

// ---------------------------------------------------------------- the forms

void show_selector(py::object form, py::object selector) {
    form.attr("dtype_selector") = selector;
    py::list children;
    children.append(selector);
    form.attr("dtype_selector_wrapper").attr("children") = children;
}

bool type_is_chosen(const zvx::Globals& G, py::object form) {
    py::object value = form.attr("dtype_selector").attr("dropdown").attr("value");
    return value.not_equal(G("ADVANCED_SECTION_SEPARATOR"));
}

py::object form_get_description(py::object form) {
    return form.attr("dtype_selector").attr("get_description")();
}

py::object form_get_metainfos(py::object form) {
    return form.attr("dtype_selector").attr("get_metainfos")();
}

void test_set_target_dtype(py::object form, py::object target_dtype) {
    form.attr("dtype_selector").attr("dropdown").attr("value") = target_dtype;
}

void test_set_string_format(py::object form, py::object string_format) {
    form.attr("dtype_selector").attr("option_section").attr("string_format_text").attr("value") =
        string_format;
}

}  // namespace dtype_change
