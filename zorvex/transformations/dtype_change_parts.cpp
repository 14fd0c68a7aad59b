// Option panels, option text, type table and small helpers of the type-change modules.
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

py::str kwargs_to_string(const zvx::Globals& G, py::handle kwargs) {
    py::list parts;
    for (py::handle item : kwargs.attr("items")()) {
        py::object key = item[py::int_(0)];
        py::object value = item[py::int_(1)];
        py::object text;
        if (PyBool_Check(value.ptr())) {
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

py::str percent_format(py::handle template_, py::handle first, py::handle second) {
    return py::str(template_.attr("__mod__")(py::make_tuple(first, second)));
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

}  // namespace dtype_change
