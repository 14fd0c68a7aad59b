// Numbers typed into a form, read by the domain library's numeric reader (numbers.hpp): a
// number, or a small calculation of numbers, never Python code. Every form input that takes a
// number (a count, a width, a limit, a position, a code) reads its text here, so that the same
// texts are understood everywhere and everything else gets the form's message.
#pragma once

#include <cstdint>
#include <limits>

#include "zvx/zvx.hpp"

namespace domain {

struct NumberInput {
    const char* what;                // names the input in messages: "number of bins"
    const char* hint = nullptr;      // what to type instead, a sentence: "Please type a whole number, e.g. 10"
    bool whole = false;              // a whole number (int) is wanted: 10.0 or 2.5 is refused
    bool lists = false;              // a list [a, b, ...] or tuple (a, b, ...) of numbers is also read
    bool finite = true;              // inf and -inf are refused
    bool positive = false;           // the value must be greater than 0
    std::int64_t at_least = std::numeric_limits<std::int64_t>::min();   // each value's bounds
    std::int64_t at_most = std::numeric_limits<std::int64_t>::max();
};

// The number `text` says, as a Python int or float (a list or tuple of them where `lists` allows
// it). `names` maps further names the text may use (e.g. "min_value") to Python numbers (ints,
// floats, numpy scalars). Anything else raises ZorvexError with a message that says what is
// wrong with the text and what may be typed; nothing of the text is ever evaluated by Python.
py::object read_number(py::handle text, const NumberInput& input, py::dict names = py::dict());

// The same for a number that is already known to the form (a column's minimum): a Python int or
// float for a Python or numpy number, None for anything else (a timestamp, a missing value).
py::object plain_number(py::handle value);

// A typed text as a message shows it (escaped by the message's template): cut short when it is long.
py::object shown_typed(py::handle text);

}  // namespace domain
