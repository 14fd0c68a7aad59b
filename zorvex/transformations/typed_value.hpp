// What the forms that take values from value selectors (form_parts.ValueSelector) check before they
// run: a "non-string value" is code typed by the user and goes into the pandas call as it is.
#pragma once

#include "zvx/zvx.hpp"

namespace typed_value {

// Left empty, a typed value would leave its argument out of the call: pandas then reads the call
// without that value (replace(x, ) pads with the previous values, mask(c, ) sets missing values),
// which is no replacement the user asked for. Raises ZorvexError for such a selector.
// `advice` says what to do instead, where a form offers no missing value.
inline void check_not_empty(py::handle selector,
                            const char* advice = "Please type a value, or choose the value type "
                                                 "'missing value'") {
    if (!zvx::equals(selector.attr("type_dropdown").attr("value"), "non-string value")) return;
    py::object text = selector.attr("value_input").attr("value");
    if (py::isinstance<py::str>(text) && py::len(text.attr("strip")()) > 0) return;
    zvx::raise_zorvex_error(zvx::html("No value is given.<br>{}", zvx::markup(py::str(advice))));
}

}  // namespace typed_value
