// Option panels, handlers, type table and type selector parts of the type-change modules.
#include "dtype_change_parts.hpp"

#include "domain/domain.hpp"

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

py::str kwargs_to_string(py::handle kwargs) {
    py::list parts;
    for (py::handle item : kwargs.attr("items")()) {
        py::object key = item[py::int_(0)];
        py::object value = item[py::int_(1)];
        if (py::isinstance<py::bool_>(value)) {
            parts.append(zvx::code("{}={}", zvx::raw(key), zvx::raw(value)));
        } else if (py::isinstance<py::str>(value)) {
            // A typed option (a format string) enters the code as a literal, never as raw text.
            parts.append(zvx::code("{}={}", zvx::raw(key), value));
        }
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
// Datetime: the typed format as format=...; without one, pandas infers it from the first date,
// or, where it cannot (and would warn that it reads every value on its own), format='mixed' says
// so: the same reading, without the warning.
py::str to_datetime_get_code(const Module* module, py::object self, py::object option_section) {
    py::str options = options_text(self, option_section);
    py::object subject = module->subject_code(self);
    if (py::len(options) == 0) {
        bool mixed = zvx::equals(datetime_format_argument(module, self, option_section), "mixed");
        return zvx::code(mixed ? "pd.to_datetime({DF_OLD}[{}], format='mixed')" : "pd.to_datetime({DF_OLD}[{}])",
                         zvx::raw(subject));
    }
    py::object template_ = py::type::of(self).attr("default_code_template");
    return percent_format(template_, subject, options);
}

// The labels a handler converts.
py::list handler_labels(const Module* module, py::handle handler) {
    py::object subject = handler.attr(module->subject);
    if (std::string(module->subject) == "columns") return py::list(subject);
    py::list labels;
    labels.append(subject);
    return labels;
}

// Boolean: numbers and booleans by their truth (astype(bool)); texts by what they say. Which one
// is decided by the converted columns of the frame the type selector gave the handler (`_frame`):
// the source type of a selection of several types says nothing about them. A handler without a
// frame goes by its source type.
py::str to_bool_get_code(const Module* module, py::object self, py::object option_section) {
    bool texts = py::hasattr(self, "_frame") ? booleans_from_text(self.attr("_frame"), handler_labels(module, self))
                                             : source_holds_texts(self.attr("source_dtype"));
    if (!texts) return handler_get_code(module, self, option_section);
    return zvx::code("{DF_OLD}[{}].map({{'True': True, 'False': False}}).astype(bool)",
                     zvx::raw(module->subject_code(self)));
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
    // A handler's printf-style template: the two "%s" in `after` take the column's code and the
    // options text.
    auto joined = [](const char* before, const char* after) {
        return zvx::code("{}{DF_OLD}{}", zvx::raw(py::str(before)), zvx::raw(py::str(after)));
    };

    zvx::Class base(m, "DefaultHandler", zvx::builtins("object"), module->handler_doc);
    // The placeholder template of a handler without a conversion of its own (the separator of the
    // advanced options), spelled as plugin authors see it.
    base.attr("default_code_template", py::str("TO BE OVERRIDEN"));
    base.init(
            [module](py::object self, py::object subject, py::object source_dtype, py::object has_na) {
                handler_init(module, self, subject, source_dtype, has_na);
            },
            py::arg(module->subject), py::arg("source_dtype"), py::arg("has_na"))
        .method("kwargs_to_string",
                [](py::object /*self*/, py::object kwargs) {
                    return kwargs_to_string(kwargs);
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
    // Boolean: numbers and booleans by their truth; texts by what they say ("False" is false).
    py::setattr(m.attr("ToBool"), "get_code",
                py::cpp_function(
                    [module](py::object self, py::object option_section, py::args, py::kwargs) {
                        return to_bool_get_code(module, self, option_section);
                    },
                    py::name("get_code"), py::is_method(m.attr("ToBool")), py::arg("option_section")));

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
    // A conversion to datetime reads the first date of the columns to choose how it parses them; a
    // conversion to Boolean reads their types to choose how it converts them.
    if (py::isinstance(handler, G("ToDatetime")) || py::isinstance(handler, G("ToBool"))) {
        handler.attr("_frame") = self.attr("df");
    }
    self.attr("dtype_change_handler") = handler;
    py::object panel_class = handler.attr("get_options_embeddable")();
    py::dict panel_kwargs(handler.attr("embeddable_kwargs"));
    self.attr("option_section") = panel_class("transformation"_a = self.attr("transformation"),
                                              "focus_after_init"_a = focus_after_init,
                                              **panel_kwargs);
    py::list children;
    children.append(module->selector_header(self));
    children.append(self.attr("option_section"));
    // The panel of the type chosen before goes with its inputs (and a heading made for it).
    zvx::replace_children(self, children, self);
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
    py::object replaced = py::getattr(form, "dtype_selector", py::none());
    form.attr("dtype_selector") = selector;
    py::list children;
    children.append(selector);
    form.attr("dtype_selector_wrapper").attr("children") = children;
    // The selector made for the columns chosen before goes with its dropdown and panel.
    zvx::close_replaced(replaced, form);
}

void check_type_chosen(const zvx::Globals& G, py::object form) {
    py::object value = form.attr("dtype_selector").attr("dropdown").attr("value");
    if (value.not_equal(G("ADVANCED_SECTION_SEPARATOR"))) return;
    zvx::raise_zorvex_error(zvx::html(
        "<b>{}</b> only heads the less common types; it is no data type.<br>Please choose a data "
        "type.",
        G("DTYPE_TRANSFORMATION")[value]["name"]));
}

void check_chosen_values(const zvx::Globals& G, py::object form, py::handle labels) {
    py::object selector = form.attr("dtype_selector");
    check_values_fit(G, form.attr("get_df")(), labels, selector.attr("dropdown").attr("value"));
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

// ---------------------------------------------------------------- values the target type holds

namespace dtype_change {
namespace {

py::object np() { return zvx::numpy(); }
py::object pd() { return zvx::pandas(); }
py::object api(const char* name) { return zvx::pandas().attr("api").attr("types").attr(name); }

bool is_kind(const char* predicate, py::handle dtype) { return zvx::truthy(api(predicate)(dtype)); }

bool holds_texts(py::handle dtype) {
    return is_kind("is_object_dtype", dtype) || is_kind("is_string_dtype", dtype);
}

// A value as a message shows it: a text in quotes (shortened when long), anything else printed.
py::str value_text(py::handle value) {
    if (!py::isinstance<py::str>(value)) {
        py::object item = py::hasattr(value, "item") ? value.attr("item")()
                                                      : py::reinterpret_borrow<py::object>(value);
        return py::str(item);
    }
    py::str text = zvx::builtins("str")(value);
    if (py::len(text) > 60) text = zvx::concat({text[py::slice(0, 57, 1)], py::str("...")});
    return py::repr(text);
}

[[noreturn]] void refuse(py::handle label, py::str problem, py::str advice) {
    zvx::raise_zorvex_error(
        zvx::html("Column <b>{}</b> {}<br>{}", label, zvx::markup(problem), zvx::markup(advice)));
}

// The position of the first true element of a boolean numpy array, or -1 (argmax stops at the
// first true and allocates nothing, where flatnonzero lists every true position).
long first_true(py::handle mask) {
    if (py::len(mask) == 0) return -1;
    py::object found = mask.attr("argmax")();
    if (!zvx::truthy(mask[found])) return -1;
    return found.cast<long>();
}

// The Series of each column labelled `label` (one, or several where labels repeat).
py::list columns_labelled(py::handle df, py::handle label) {
    py::object selected = df[label];
    py::list columns;
    if (!py::isinstance(selected, pd().attr("DataFrame"))) {
        columns.append(selected);
        return columns;
    }
    for (py::handle position : zvx::builtins("range")(selected.attr("shape")[py::int_(1)])) {
        columns.append(zvx::at_positions(selected, position));
    }
    return columns;
}

// The numbers a conversion reads from a column, with their positions in it: the non-missing values
// of a numeric column; with `parse_texts` also the values of a column of texts (or other objects)
// that read as numbers. `array` is None for a column without such numbers to check: booleans,
// datetimes and durations (pandas refuses them or converts them exactly), and texts that are not
// parsed (pandas' astype fails loudly on them). `unread` are the positions of values that were
// parsed but read as no number. A column that numpy holds is read in place: `array` is the whole
// column, NaN where a value is missing, and `positions` is None (a check masks NaN itself); other
// columns give the present values alone, gathered, and their positions.
struct Numbers {
    py::object array = py::none();
    py::object positions = py::none();
    py::object unread = py::none();
    py::object source = py::none();  // the Series the positions point into
};

// A text as Python's int() or float() reads it (None for another value or a text they do not read).
// numpy's astype reads texts so, and they read more than pandas' reader: digits grouped by
// underscores ("1_000"), digits of other scripts.
py::object python_number(py::object value) {
    if (!py::isinstance<py::str>(value)) return py::none();
    for (const char* reader : {"int", "float"}) {
        try {
            return zvx::builtins(reader)(value);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_ValueError)) throw;
        }
    }
    return py::none();
}

// The numbers of a column of texts: pandas' reader first, then Python's for the texts it left
// unread, so that a text astype reads as a number counts as that number.
py::object texts_as_numbers(py::handle values) {
    py::object numeric = pd().attr("to_numeric")(values, "errors"_a = "coerce");
    py::object unread = numeric.attr("isna")().attr("__and__")(values.attr("notna")());
    py::object positions = np().attr("flatnonzero")(unread.attr("to_numpy")("dtype"_a = "bool"));
    if (py::len(positions) == 0) return numeric;
    py::object read = values.attr("iloc")[positions].attr("map")(zvx::function("_python_number", python_number),
                                                                 "na_action"_a = "ignore");
    if (!zvx::truthy(read.attr("notna")().attr("any")())) return numeric;
    py::object patched = values.attr("astype")("object");
    patched.attr("iloc")[positions] = read.attr("to_numpy")("dtype"_a = "object");
    return pd().attr("to_numeric")(patched, "errors"_a = "coerce");
}

Numbers numbers_of(py::handle values, bool parse_texts) {
    py::object dtype = values.attr("dtype");
    Numbers numbers;
    if (py::isinstance(dtype, pd().attr("CategoricalDtype"))) {
        // A categorical column converts its categories: those in use are checked.
        py::object categories = values.attr("cat").attr("remove_unused_categories")()
                                      .attr("cat").attr("categories");
        return numbers_of(pd().attr("Series")(categories), parse_texts);
    }
    numbers.source = py::reinterpret_borrow<py::object>(values);
    if (is_kind("is_bool_dtype", dtype)) return numbers;
    py::object numeric;
    if (is_kind("is_numeric_dtype", dtype)) {
        numeric = py::reinterpret_borrow<py::object>(values);
    } else if (holds_texts(dtype)) {
        bool only_texts = !is_kind("is_object_dtype", dtype) ||
                          zvx::equals(api("infer_dtype")(values, "skipna"_a = true), "string");
        if (only_texts && !parse_texts) return numbers;
        numeric = texts_as_numbers(values);
        py::object unread = numeric.attr("isna")().attr("__and__")(values.attr("notna")());
        numbers.unread = np().attr("flatnonzero")(unread.attr("to_numpy")("dtype"_a = "bool"));
    } else {
        return numbers;
    }
    py::object numeric_dtype = numeric.attr("dtype");
    py::object target = py::hasattr(numeric_dtype, "numpy_dtype") ? numeric_dtype.attr("numpy_dtype")
                                                                     : numeric_dtype;
    if (is_kind("is_bool_dtype", target)) return numbers;
    if (py::isinstance(numeric_dtype, np().attr("dtype"))) {
        // Whole and floating numbers of numpy: no copy, and no missing value but NaN.
        numbers.array = numeric.attr("to_numpy")();
        return numbers;
    }
    py::object present = numeric.attr("notna")().attr("to_numpy")("dtype"_a = "bool");
    numbers.positions = np().attr("flatnonzero")(present);
    numbers.array = numeric.attr("iloc")[numbers.positions].attr("to_numpy")("dtype"_a = target);
    return numbers;
}

// The value at the `index`-th checked number, as the column holds it.
py::object shown_value(const Numbers& numbers, long index) {
    if (numbers.positions.is_none()) return numbers.source.attr("iloc")[py::int_(index)];
    return numbers.source.attr("iloc")[numbers.positions[py::int_(index)]];
}

const char* const REPLACE_FIRST =
    "Please replace it first, for example with <b>Replace exact values</b>";

// The advice to replace the value first, followed by `rest` (HTML).
py::str replace_first(const char* rest) {
    return zvx::html("{}{}", zvx::markup(py::str(REPLACE_FIRST)), zvx::markup(py::str(rest)));
}

// A text (or other value) of the column that reads as no number, found after pandas refused it.
void check_unread(py::handle label, const Numbers& numbers) {
    if (numbers.unread.is_none() || py::len(numbers.unread) == 0) return;
    py::object shown = numbers.source.attr("iloc")[numbers.unread[py::int_(0)]];
    refuse(label, zvx::html("holds the value {}, which is not a number.", value_text(shown)),
           replace_first(", or choose another type."));
}

// A text that reads as a whole number but is written with a decimal point or an exponent ("1.0",
// "1e3"): pandas reads a text as an integer only where it is written with digits alone, and says
// the value is no valid integer. Found after pandas refused the conversion.
void check_whole_numbers_written_as_decimals(py::handle label, const Numbers& numbers, py::handle type_name) {
    py::object values = numbers.source;
    if (!holds_texts(values.attr("dtype"))) return;
    py::object is_text = values.attr("apply")(zvx::builtins("isinstance"), "args"_a = py::make_tuple(zvx::builtins("str")))
                             .attr("astype")("bool");
    py::object texts = values.attr("where")(is_text, py::str("")).attr("astype")("object");
    py::object number = pd().attr("to_numeric")(texts.attr("where")(is_text, py::none()), "errors"_a = "coerce");
    py::object whole = number.attr("notna")().attr("__and__")(number.attr("mod")(1).attr("eq")(0));
    py::object digits = texts.attr("str").attr("fullmatch")(R"(\s*[+-]?[0-9]+\s*)", "na"_a = false);
    py::object found = is_text.attr("__and__")(whole).attr("__and__")(digits.attr("__invert__")());
    long bad = first_true(found.attr("to_numpy")("dtype"_a = "bool"));
    if (bad < 0) return;
    refuse(label,
           zvx::html("holds the text {}, a whole number written with a decimal point or an exponent: <b>{}</b> reads "
                     "only whole numbers written with digits alone from texts.",
                     value_text(values.attr("iloc")[py::int_(bad)]), type_name),
           zvx::html("Please change the column to <b>Float</b> first and then to <b>{}</b>, or replace such values "
                     "first, for example with <b>Replace exact values</b>.", type_name));
}

// Integer targets: a value must come back unchanged from the cast (pandas' astype wraps numbers
// around and cuts fractions without a word).
void check_integers(py::handle label, py::handle values, py::handle key, py::handle type_name,
                    bool parse_texts) {
    py::object target = np().attr("dtype")(key);
    bool is_unsigned = zvx::equals(target.attr("kind"), "u");
    if (is_unsigned && zvx::truthy(values.attr("isna")().attr("any")())) {
        refuse(label, zvx::html("has missing values, which <b>{}</b> cannot hold.", type_name),
               py::str("Please fill or drop them first, or choose an <b>Integer</b> type, which "
                       "keeps them missing."));
    }
    Numbers numbers = numbers_of(values, parse_texts);
    if (numbers.array.is_none()) return;
    if (parse_texts) check_unread(label, numbers);
    py::object array = numbers.array;
    bool is_float = zvx::equals(array.attr("dtype").attr("kind"), "f");
    long bad = -1;
    zvx::within(np().attr("errstate")("all"_a = "ignore"), [&] {
        py::object changed = array.attr("astype")(target).attr("__ne__")(array);
        // NaN differs from every cast; a missing value is no value to check.
        if (is_float) changed = changed.attr("__iand__")(np().attr("isnan")(array).attr("__invert__")());
        bad = first_true(changed);
    });
    if (bad < 0) {
        if (parse_texts) check_whole_numbers_written_as_decimals(label, numbers, type_name);
        return;
    }
    py::object number = array[py::int_(bad)].attr("item")();
    py::object shown = shown_value(numbers, bad);
    if (is_float && !zvx::truthy(zvx::import("math").attr("isfinite")(number))) {
        refuse(label, zvx::html("holds the value {}, which no integer type can hold.", value_text(shown)),
               replace_first(", or choose <b>Float</b>."));
    }
    if (is_float && !zvx::truthy(number.attr("is_integer")())) {
        refuse(label,
               zvx::html("holds the value {}, which is not a whole number, so <b>{}</b> cannot hold "
                         "it.", value_text(shown), type_name),
               py::str("Please choose <b>Float</b>, or round the values first."));
    }
    // A whole number that the 64-bit integer holds can go to Integer; a larger one only to Float
    // (Python compares its ints and floats exactly).
    py::object limit = py::int_(1).attr("__lshift__")(63);
    bool fits_int64 = zvx::truthy(number.attr("__ge__")(limit.attr("__neg__")())) &&
                      zvx::truthy(number.attr("__lt__")(limit));
    const char* better = (fits_int64 && !zvx::equals(key, "int64")) ? "Integer" : "Float";
    py::object info = np().attr("iinfo")(target);
    refuse(label,
           zvx::html("holds the value {}, which <b>{}</b> cannot hold: it takes whole numbers from {} "
                     "to {}.", value_text(shown), type_name, info.attr("min"), info.attr("max")),
           zvx::html("Please choose a type that holds it, for example <b>{}</b>.", better));
}

// 16- and 32-bit floats: a finite number must not become infinite.
void check_floats(py::handle label, py::handle values, py::handle key, py::handle type_name,
                  bool parse_texts) {
    Numbers numbers = numbers_of(values, true);
    if (numbers.array.is_none()) return;
    if (parse_texts) check_unread(label, numbers);
    py::object target = np().attr("dtype")(key);
    long bad = -1;
    zvx::within(np().attr("errstate")("all"_a = "ignore"), [&] {
        py::object cast = numbers.array.attr("astype")(target);
        bad = first_true(np().attr("isinf")(cast).attr("__and__")(np().attr("isfinite")(numbers.array)));
    });
    if (bad < 0) return;
    refuse(label,
           zvx::html("holds the value {}, which is too large for <b>{}</b> (its largest number is "
                     "{}).", value_text(shown_value(numbers, bad)), type_name,
                     np().attr("finfo")(target).attr("max").attr("item")()),
           py::str("Please choose <b>Float</b>."));
}

// Booleans: no missing values; from texts only True and False.
void check_booleans(py::handle label, py::handle values, bool from_text) {
    if (zvx::truthy(values.attr("isna")().attr("any")())) {
        refuse(label, py::str("has missing values, which <b>Boolean</b> cannot hold."),
               py::str("Please fill or drop them first, for example with <b>Fill missing values</b>."));
    }
    if (!from_text) return;
    py::list texts;
    texts.append("True");
    texts.append("False");
    py::object other =
        values.attr("isin")(texts).attr("__invert__")().attr("to_numpy")("dtype"_a = "bool");
    long bad = first_true(other);
    if (bad < 0) return;
    py::object dtype = values.attr("dtype");
    bool numbers = is_kind("is_numeric_dtype", dtype) || is_kind("is_bool_dtype", dtype);
    refuse(label,
           zvx::html("holds the value {}, which is not one of the texts True and False.",
                     value_text(values.attr("iloc")[py::int_(bad)])),
           py::str(numbers ? "Please change the columns of texts and the columns of numbers to "
                             "<b>Boolean</b> in separate steps."
                           : "Only numbers and the texts True and False change to <b>Boolean</b>: "
                             "please replace the other values first, for example with <b>Replace "
                             "exact values</b>."));
}

bool is_integer_key(py::handle key) {
    for (const char* k : {"int64", "int32", "int16", "int8", "uint64", "uint32", "uint16", "uint8"}) {
        if (zvx::equals(key, k)) return true;
    }
    return false;
}

bool is_small_float_key(py::handle key) {
    return zvx::equals(key, "float32") || zvx::equals(key, "float16");
}

// check_values_fit; `parse_texts` also reads the texts of text columns as numbers (after pandas
// refused a conversion, to name the value that stopped it).
void check_columns(const zvx::Globals& G, py::handle df, py::handle labels, py::handle key, bool parse_texts) {
    bool integers = is_integer_key(key);
    bool floats = is_small_float_key(key);
    bool booleans = zvx::equals(key, "bool");
    if (!integers && !floats && !booleans) return;
    py::object type_name = G("DTYPE_TRANSFORMATION")[key]["name"];
    bool from_text = booleans && booleans_from_text(df, labels);
    for (py::handle label : labels) {
        for (py::handle values : columns_labelled(df, label)) {
            if (integers) check_integers(label, values, key, type_name, parse_texts);
            if (floats) check_floats(label, values, key, type_name, parse_texts);
            if (booleans) check_booleans(label, values, from_text);
        }
    }
}

}  // namespace

bool source_holds_texts(py::handle source_dtype) {
    return !(is_kind("is_bool_dtype", source_dtype) || is_kind("is_numeric_dtype", source_dtype));
}

bool booleans_from_text(py::handle df, py::handle labels) {
    for (py::handle label : labels) {
        for (py::handle values : columns_labelled(df, label)) {
            if (source_holds_texts(values.attr("dtype"))) return true;
        }
    }
    return false;
}

void check_values_fit(const zvx::Globals& G, py::handle df, py::handle labels, py::handle key) {
    check_columns(G, df, labels, key, false);
}

}  // namespace dtype_change

// ---------------------------------------------------------------- dates and refused conversions

namespace dtype_change {
namespace {

// The texts pandas reads as a missing date.
py::list missing_date_texts() {
    py::list texts;
    for (const char* text : {"", "NaT", "nat", "NAT", "nan", "NaN", "NAN"}) texts.append(text);
    return texts;
}

// Whether pandas, converting `values` to datetime without a format, cannot infer one from the
// first date (a text) and reads every value on its own.
bool dates_need_mixed_format(py::handle values) {
    py::object dtype = values.attr("dtype");
    if (!holds_texts(dtype) && !py::isinstance(dtype, pd().attr("CategoricalDtype"))) return false;
    py::object present = values.attr("notna")().attr("__and__")(
        values.attr("isin")(missing_date_texts()).attr("__invert__")());
    long first = first_true(present.attr("to_numpy")("dtype"_a = "bool"));
    if (first < 0) return false;
    py::object date = values.attr("iloc")[py::int_(first)];
    if (!zvx::is_exact_str(date)) return false;
    py::object guess = zvx::from_import("pandas.tseries.api", "guess_datetime_format")(date);
    return guess.is_none();
}

void explain_dates(const Module* module, py::handle form, py::handle labels,
                   const py::error_already_set& error) {
    py::object selector = form.attr("dtype_selector");
    py::object option_section = selector.attr("option_section");
    py::object format = option_section.attr("get_kwargs")().attr("get")("format");
    // The format the step's code passed: the typed one, "mixed" or none.
    py::object argument =
        datetime_format_argument(module, selector.attr("dtype_change_handler"), option_section);
    bool out_of_bounds = py::isinstance(error.value(), zvx::from_import("pandas.errors", "OutOfBoundsDatetime"));
    py::object df = form.attr("get_df")();
    for (py::handle label : labels) {
        // Texts, and numbers too: with a typed format pandas reads each number as its text.
        // Booleans are no dates at all (the refusal names their type).
        for (py::handle values : columns_labelled(df, label)) {
            if (is_kind("is_bool_dtype", values.attr("dtype"))) continue;
            py::object parsed;
            try {
                py::object quiet = zvx::import("warnings").attr("catch_warnings")();
                zvx::within(quiet, [&] {
                    zvx::import("warnings").attr("simplefilter")("ignore");
                    parsed = pd().attr("to_datetime")(values, "errors"_a = "coerce", "format"_a = argument);
                });
            } catch (py::error_already_set&) {
                continue;
            }
            py::object unread = parsed.attr("isna")()
                                    .attr("__and__")(values.attr("notna")())
                                    .attr("__and__")(values.attr("isin")(missing_date_texts()).attr("__invert__")());
            long bad = first_true(unread.attr("to_numpy")("dtype"_a = "bool"));
            if (bad < 0) continue;
            py::str shown = value_text(values.attr("iloc")[py::int_(bad)]);
            if (out_of_bounds) {
                refuse(label,
                       zvx::html("holds the date {}, which is outside the dates a datetime column can "
                                 "hold (from 1677-09-21 to 2262-04-11).", shown),
                       replace_first(" (with a missing value), then change the type again."));
            }
            if (!format.is_none()) {
                refuse(label, zvx::html("holds the value {}, which does not match the format {}.", shown,
                                        value_text(format)),
                       py::str("Please correct the format, or replace that value first, for example "
                               "with <b>Replace exact values</b>."));
            }
            refuse(label, zvx::html("holds the value {}, which cannot be read as a date.", shown),
                   py::str("Please type the format of the dates into the format field (examples below "
                           "it), or replace that value first, for example with <b>Replace exact "
                           "values</b>."));
        }
    }
}

void explain_durations(py::handle form, py::handle labels) {
    py::object df = form.attr("get_df")();
    for (py::handle label : labels) {
        for (py::handle values : columns_labelled(df, label)) {
            if (!holds_texts(values.attr("dtype"))) continue;
            py::object parsed;
            try {
                parsed = pd().attr("to_timedelta")(values, "errors"_a = "coerce");
            } catch (py::error_already_set&) {
                continue;
            }
            py::object unread = parsed.attr("isna")().attr("__and__")(values.attr("notna")());
            long bad = first_true(unread.attr("to_numpy")("dtype"_a = "bool"));
            if (bad < 0) continue;
            refuse(label,
                   zvx::html("holds the value {}, which cannot be read as a duration.",
                             value_text(values.attr("iloc")[py::int_(bad)])),
                   replace_first("."));
        }
    }
}

// A date format that names one part of a date twice ("%Y-%Y"; %c, %x and %X stand for several
// parts): Python's date reader makes a regular expression with a named group per part, which
// refuses the second group of one name.
void explain_date_format(py::handle form, const py::error_already_set& error) {
    py::object format =
        form.attr("dtype_selector").attr("option_section").attr("get_kwargs")().attr("get")("format");
    if (format.is_none()) return;
    py::object repeated = zvx::import("re").attr("search")(R"(^redefinition of group name '(\w+)')",
                                                           py::str(error.value()));
    if (repeated.is_none()) return;
    zvx::raise_zorvex_error(zvx::html(
        "The date format <b>{}</b> names the part <b>%{}</b> of a date twice, but each part may appear once "
        "only (%c, %x and %X stand for several parts).<br>Please correct the format, e.g. %Y-%m-%d for "
        "2024-01-31 (%Y the year, %m the month, %d the day, %H the hour, %M the minute, %S the second).",
        format, repeated.attr("group")(1)));
}

// Name the column and value that made pandas refuse the conversion (raising ZorvexError); returns
// when they cannot be told.
void explain_refusal(const Module* module, py::handle form, py::handle labels,
                     const py::error_already_set& error) {
    const zvx::Globals& G = *module->G;
    py::object selector = form.attr("dtype_selector");
    py::object key = selector.attr("dropdown").attr("value");
    py::object df = form.attr("get_df")();
    if (is_integer_key(key) || is_small_float_key(key)) {
        check_columns(G, df, labels, key, true);
    } else if (zvx::equals(key, "float64")) {
        // Float holds every number: what stops it is a value that is no number.
        for (py::handle label : labels) {
            for (py::handle values : columns_labelled(df, label)) {
                check_unread(label, numbers_of(values, true));
            }
        }
    } else if (zvx::equals(key, "datetime64[ns]")) {
        if (error.matches(zvx::import("re").attr("error"))) explain_date_format(form, error);
        explain_dates(module, form, labels, error);
    } else if (zvx::equals(key, "timedelta64[ns]")) {
        explain_durations(form, labels);
    }
    if (error.matches(PyExc_TypeError) && py::len(labels) == 1) {
        py::list columns = columns_labelled(df, labels[py::int_(0)]);
        if (py::len(columns) == 1) {
            refuse(labels[py::int_(0)],
                   zvx::html("of type <b>{}</b> cannot change to <b>{}</b>.",
                             columns[py::int_(0)].attr("dtype"), G("DTYPE_TRANSFORMATION")[key]["name"]),
                   py::str("Please choose another type."));
        }
    }
}

}  // namespace

py::object datetime_format_argument(const Module* module, py::handle handler,
                                    py::handle option_section) {
    py::object format = option_section.attr("get_kwargs")().attr("get")("format");
    if (!format.is_none()) return format;
    if (!py::hasattr(handler, "_frame")) return py::none();
    py::object df = handler.attr("_frame");
    for (py::handle label : handler_labels(module, handler)) {
        for (py::handle values : columns_labelled(df, label)) {
            if (dates_need_mixed_format(values)) return py::str("mixed");
        }
    }
    return py::none();
}

py::object run_step(const Module* module, py::object cls, py::object form, py::handle labels) {
    py::object result;
    py::list warned;
    try {
        warned = domain::warnings_while([&] { result = zvx::super_(cls, form).attr("get_result_df")(); });
    } catch (py::error_already_set& error) {
        if (error.matches(PyExc_ValueError) || error.matches(PyExc_TypeError) ||
            error.matches(PyExc_OverflowError) || error.matches(zvx::import("re").attr("error"))) {
            explain_refusal(module, form, labels, error);
        }
        throw;
    }
    if (py::len(warned) > 0) {
        zvx::raise_zorvex_error(zvx::html(
            "pandas warns about this change: <i>{}</i><br>Nothing was changed. Please check the values "
            "of the chosen column(s), or choose another type.",
            warned[py::int_(0)]));
    }
    return result;
}

}  // namespace dtype_change
