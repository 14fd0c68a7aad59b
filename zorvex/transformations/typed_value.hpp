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
// refuse a typed value in the same words.
inline py::object code(py::handle selector, const domain::ValueUse& use) {
    value(selector, use);
    return selector.attr("get_value_code")();
}

}  // namespace typed_value
