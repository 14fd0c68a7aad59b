// Generated code and HTML: templates filled with literals and escaped text, all in Python str.
#include "zvx/zvx.hpp"

namespace zvx {

// Wraps str(code) so format_code inserts it as it stands instead of quoting it as a literal.
Raw raw(py::handle code) { return Raw{builtins("str")(code)}; }

// Wraps str(html) so format_html inserts it unescaped.
Markup markup(py::handle html) { return Markup{builtins("str")(html)}; }

py::str literal(py::handle value) {
    return py::str(import("zorvex.helper.utils").attr("string_to_code")(value));
}

py::str escape(py::handle value) {
    return py::str(import("html").attr("escape")(builtins("str")(value)));
}

std::u32string to_u32(py::handle text) {
    if (!PyUnicode_Check(text.ptr())) throw py::type_error("expected a str");
    // The copy is allocated by Python and freed with PyMem_Free once its code points sit in the
    // u32string.
    Py_UCS4* data = PyUnicode_AsUCS4Copy(text.ptr());
    if (!data) throw py::error_already_set();
    std::u32string result(reinterpret_cast<const char32_t*>(data),
                          static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr())));
    PyMem_Free(data);
    return result;
}

py::str from_u32(const std::u32string& text) {
    // Builds the str from 4-byte code points; a null result means a Python error is set, which is
    // rethrown.
    PyObject* result = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data(),
                                                 static_cast<Py_ssize_t>(text.size()));
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(result);
}

namespace {

bool holds_surrogate(py::handle text) {
    PyObject* str = text.ptr();
    int kind = PyUnicode_KIND(str);
    // One-byte strings hold code points up to 255 only, so none can be a surrogate (U+D800 to
    // U+DFFF).
    if (kind == PyUnicode_1BYTE_KIND) return false;
    const void* data = PyUnicode_DATA(str);
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(str); i < n; ++i) {
        Py_UCS4 c = PyUnicode_READ(kind, data, i);
        if (c >= 0xD800 && c <= 0xDFFF) return true;
    }
    return false;
}

}  // namespace

py::object sendable(py::handle text) {
    if (!PyUnicode_Check(text.ptr()) || !holds_surrogate(text)) {
        return py::reinterpret_borrow<py::object>(text);
    }
    return py::reinterpret_borrow<py::object>(text)
        .attr("encode")("utf-8", "backslashreplace")
        .attr("decode")("utf-8");
}

py::str code_as_html(py::handle code) {
    py::str escaped = escape(sendable(builtins("str")(code)));
    py::str nbsp("&nbsp;");
    py::list lines;
    for (py::handle line : escaped.attr("split")("\n")) {
        py::object text = line.attr("lstrip")(" ");
        // Leading spaces become &nbsp; so HTML keeps the indentation, e.g. "  x" becomes
        // "&nbsp;&nbsp;x".
        lines.append(nbsp * py::int_(py::len(line) - py::len(text)) + text);
    }
    return py::str(py::str("<br>").attr("join")(lines));
}

namespace detail {

// Raw and Markup pieces pass through; any other value is quoted as a code literal or HTML-escaped.
py::object code_piece(const Raw& piece) { return piece.text; }
py::object code_piece(py::handle value) { return literal(value); }
py::object html_piece(const Markup& piece) { return piece.text; }
py::object html_piece(py::handle value) { return escape(value); }

py::str format_code(py::handle fmt, const py::tuple& pieces) {
    py::module_ utils = import("zorvex.helper.utils");
    // DF_OLD and DF_NEW are also offered as named fields, so templates can write {DF_OLD} next to
    // positional {}.
    return py::str(fmt.attr("format")(*pieces, "DF_OLD"_a = utils.attr("DF_OLD"),
                                      "DF_NEW"_a = utils.attr("DF_NEW")));
}

py::str format_html(py::handle fmt, const py::tuple& pieces) {
    return py::str(fmt.attr("format")(*pieces));
}

}  // namespace detail
}  // namespace zvx
