// The one check of names that users type for new variables (frames, saved copies, loaders).
#include "zvx/zvx.hpp"

namespace zvx {

namespace {

// Names that IPython keeps in the user's namespace: its input and output history (In, Out, _ih,
// _oh, _dh, _i, _ii, _iii, _i3, ...), the last outputs (_, __, ___) and the numbered outputs (_7),
// and its helpers. A frame stored under one of them would be overwritten, or written into, by the
// shell after every cell.
bool ipython_owns(py::handle name) {
    static const char* const owned[] = {"In", "Out", "_ih", "_oh", "_dh", "_sh", "_i", "_ii", "_iii",
                                        "_exit_code", "exit", "quit", "get_ipython"};
    for (const char* word : owned) {
        if (equals(name, word)) return true;
    }
    py::object text = py::str(name);
    if (py::len(text.attr("strip")("_")) == 0) return true;   // _, __, ___
    for (const char* prefix : {"_i", "_"}) {
        if (!truthy(text.attr("startswith")(prefix))) continue;
        py::object rest = text.attr("removeprefix")(prefix);
        if (py::len(rest) > 0 && truthy(rest.attr("isascii")()) && truthy(rest.attr("isdigit")()))
            return true;
    }
    return false;
}

// Names that would hide what generated code, Python or the notebook relies on.
bool hides_something(py::handle name) {
    static const char* const reserved[] = {"pd", "np", "__builtins__", "__debug__"};
    for (const char* word : reserved) {
        if (equals(name, word)) return true;
    }
    // The frame placeholders of generated code.
    py::module_ utils = import("zorvex.helper.utils");
    if (py::str(name).equal(utils.attr("DF_OLD")) || py::str(name).equal(utils.attr("DF_NEW")))
        return true;
    // Every public built-in name (str, len, list, print, ...).
    if (!py::str(name).attr("startswith")("_").cast<bool>() &&
        py::hasattr(import("builtins"), name)) {
        return true;
    }
    // Module attributes such as __name__, __doc__ and __import__.
    py::object text = py::str(name);
    if (py::len(text) > 4 && truthy(text.attr("startswith")("__")) && truthy(text.attr("endswith")("__")))
        return true;
    return ipython_owns(name);
}

bool is_identifier(py::handle name) {
    return PyUnicode_Check(name.ptr()) && truthy(name.attr("isidentifier")()) &&
           !truthy(import("keyword").attr("iskeyword")(name));
}

// Python rewrites identifiers to their NFKC form ("ｄｆ" is df, "ﬁ" is fi).
bool kept_as_typed(py::handle name) {
    return import("unicodedata").attr("normalize")("NFKC", name).equal(name);
}

py::str syntax_message(py::handle name, const char* subject) {
    static const char* const tail[] = {
        "<br>",
        "Please adjust the name and ensure the following:",
        "<ul>",
        "<li>The name contains no whitespace</li>",
        "<li>The name does not start with a number</li>",
        "<li>The name contains no special characters like !,#,@,%,$</li>",
        "</ul>",
        "<br>",
        "The following examples are valid names:",
        "<ul>",
        "<li>result</li>",
        "<li>dataframe_cleaned_2014</li>",
        "<li>df_IMPORTANT</li>",
        "</ul>",
    };
    py::str line_break("\n        ");
    py::list parts;
    parts.append(html("The name of the new {} <b>{}</b> is invalid because it is not a valid name "
                      "for a Python variable.<br>",
                      markup(py::str(subject)), name));
    for (const char* line : tail) {
        parts.append(line_break);
        parts.append(py::str(line));
    }
    parts.append(line_break);
    return py::str(py::str("").attr("join")(parts));
}

}  // namespace

bool is_valid_variable_name(py::handle name) {
    return is_identifier(name) && kept_as_typed(name) && !hides_something(name);
}

bool is_keyword_argument(py::handle name) {
    return is_identifier(name) && kept_as_typed(name) && !equals(name, "__debug__");
}

void check_variable_name(py::handle name, const char* subject) {
    if (!is_identifier(name)) raise_zorvex_error(syntax_message(name, subject));
    if (!kept_as_typed(name)) {
        raise_zorvex_error(html(
            "The name of the new {} <b>{}</b> is invalid because Python would read it as "
            "<b>{}</b> (it contains characters such as fullwidth letters or ligatures).<br><br>"
            "Please type the name with plain letters, digits and underscores.",
            markup(py::str(subject)), name,
            import("unicodedata").attr("normalize")("NFKC", name)));
    }
    if (hides_something(name)) {
        raise_zorvex_error(html(
            "The name of the new {} <b>{}</b> is invalid because it would hide a name that Python "
            "or the generated code relies on.<br><br>Please choose another name, e.g. "
            "<b>{}_df</b>.",
            markup(py::str(subject)), name, name));
    }
}

}  // namespace zvx
