// What the forms that take values from value selectors (form_parts.ValueSelector) check before they
// run: a "non-string value" is code typed by the user and goes into the pandas call as it is, so
// it must be a plain value of a shape that call takes (domain::ValueUse).
#pragma once

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace typed_value {

inline bool typed_as_code(py::handle selector) {
    return zvx::equals(selector.attr("type_dropdown").attr("value"), "non-string value");
}

// The value typed as code into `selector`, checked for `use` (left empty, a typed value would leave
// its argument out of the call, which pandas reads otherwise: replace(x, ) pads with the previous
// values); None when the selector holds another kind of value. Raises ZorvexError otherwise.
inline py::object value(py::handle selector, const domain::ValueUse& use) {
    if (!typed_as_code(selector)) return py::none();
    return domain::typed_value(selector.attr("value_input").attr("value"), use);
}

// The code of the selector's value, checked for `use` as above: the code preview and the run
// refuse a typed value in the same words. A value typed as code is read once, its code being what
// the selector's get_value_code gives for it.
inline py::object code(py::handle selector, const domain::ValueUse& use) {
    if (!typed_as_code(selector)) return selector.attr("get_value_code")();
    return domain::value_code(selector.attr("value_input").attr("value"), use);
}

// value() and code() at once for a value typed as code, read once; for another kind of value the
// value is None and the code null (the form asks the selector for it when it needs it).
struct Typed {
    py::object value = py::none();
    py::object code;
};

inline Typed read(py::handle selector, const domain::ValueUse& use) {
    Typed typed;
    if (typed_as_code(selector)) {
        typed.code = domain::value_code(selector.attr("value_input").attr("value"), use, typed.value);
    }
    return typed;
}

// The code of a value read(): its own code, or the selector's.
inline py::object code(py::handle selector, const Typed& typed) {
    if (typed.code) return typed.code;
    return selector.attr("get_value_code")();
}

}  // namespace typed_value
