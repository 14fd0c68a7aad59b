// Step results and the argument checks of the scripted hooks.
#include "domain/domain.hpp"

namespace domain {

// Returns silently when the result is a pandas DataFrame or Series, subclasses included. Otherwise
// it raises ZorvexError naming the step's name and the result type's module and qualified name,
// e.g. builtins.int for 5.
void check_step_result(py::handle result, py::handle name) {
    py::module_ pd = zvx::pandas();
    if (py::isinstance(result, pd.attr("DataFrame")) || py::isinstance(result, pd.attr("Series"))) return;
    py::object type = py::type::of(result);
    zvx::raise_zorvex_error(zvx::html(
        "The code of this step did not create a dataframe: <b>{}</b> is a <b>{}.{}</b>.<br><br>"
        "Please make sure that the code assigns a pandas DataFrame (or Series) to the new dataframe "
        "name.",
        name, type.attr("__module__"), type.attr("__qualname__")));
}

void check_code_can_be_sent(py::handle code) {
    try {
        // The encoded bytes are discarded; encoding only tests the text, since a lone surrogate
        // makes UTF-8 encoding raise UnicodeEncodeError.
        zvx::builtins("str")(code).attr("encode")("utf-8");
    } catch (py::error_already_set& error) {
        // Only the encoding error becomes the user-facing message; any other Python error
        // propagates unchanged.
        if (!error.matches(PyExc_UnicodeEncodeError)) throw;
        zvx::raise_zorvex_error(py::str(
            "The code of this step holds a character that cannot be sent to the notebook (a lone "
            "surrogate, such as half of an emoji), so the step could be neither shown nor exported."
            "<br><br>Please type the text again."));
    }
}

namespace {
// None always passes, so every wrapper accepts None. Otherwise a false `ok` raises TypeError
// worded like Python's own, e.g. "hook() argument 'columns' must be list or None, not tuple".
void require(py::handle value, bool ok, const char* hook, const char* parameter, const char* kind) {
    if (value.is_none() || ok) return;
    zvx::raise(PyExc_TypeError, py::str("{}() argument '{}' must be {} or None, not {}")
                                    .format(hook, parameter, kind, py::type::of(value).attr("__name__")));
}
}  // namespace

void require_list_or_none(py::handle value, const char* hook, const char* parameter) {
    require(value, py::isinstance<py::list>(value), hook, parameter, "list");
}

void require_text_or_none(py::handle value, const char* hook, const char* parameter) {
    require(value, py::isinstance<py::str>(value), hook, parameter, "str");
}

}  // namespace domain
