// The reader of typed numbers: a small evaluator of numeric expressions over code points, with
// Python's arithmetic and bounded work. Plain C++ without Python, so that it can be tested on its
// own (tests/native/numbers_probe.cpp); typed_numbers.hpp offers it to the forms as `domain::read_number`.
//
// What it reads: whole numbers and decimals as Python writes them (1_000, 2.5, .5, 1e3), the names
// inf and np.inf (also np.pi and np.e), names the caller gives (a minimum typed elsewhere), + - * /
// // % ** and unary minus with Python's precedence, parentheses, and the calls min, max, abs,
// round, int and float (np.int64 and np.float64 as int and float). Where the caller allows it, the
// whole text may be a list [a, b, ...] or a tuple (a, b, ...) of such expressions.
//
// What bounds it: the text's length and nesting, whole numbers within 64 bits (Python's would
// grow without end: 9**9**9; along the way they may reach 2**63 in size, as in -2 ** 63), powers
// checked before they are computed. Anything else is refused
// with a reason; nothing typed ever runs as code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace domain::numbers {

// A number as Python has it: a whole number (int) or a float.
struct Number {
    bool whole = true;
    std::int64_t i = 0;
    double f = 0.0;

    static Number of_int(std::int64_t value) { return Number{true, value, 0.0}; }
    static Number of_float(double value) { return Number{false, 0, value}; }
    double as_double() const { return whole ? static_cast<double>(i) : f; }
};

// What was read: one number, or a list or tuple of numbers.
struct Reading {
    enum class Shape { one, list, tuple };
    Shape shape = Shape::one;
    std::vector<Number> values;
};

struct Rules {
    bool lists = false;                                     // [a, b] and (a, b) allowed
    std::vector<std::pair<std::u32string, Number>> names;   // further names, e.g. min_value
};

// Why a text was refused: a plain English phrase that completes "... because ...". Where it says
// "{}", the part of the text it is about (`part`) belongs there, to be escaped by whoever shows it.
struct Refused {
    std::string reason;
    std::u32string part;
};

// The longest text and the deepest nesting of parentheses and calls that are read.
constexpr std::size_t MAX_TEXT = 100000;
constexpr int MAX_DEPTH = 50;

// Reads `text` by `rules`; throws Refused for anything that is not such a number.
Reading read(const std::u32string& text, const Rules& rules);

}  // namespace domain::numbers
