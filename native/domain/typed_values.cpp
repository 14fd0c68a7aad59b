// Values typed as code ("non-string value" of the value selector): Python's parser reads the text
// (nothing of it runs here) and only the shapes of a value are let through: literals, small
// calculations of numbers, the missing-value constants and the constructors of dates and
// durations. Anything else would run as code in the user's kernel, so it is refused.
#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

#include <cstring>
#include <initializer_list>

namespace domain {

namespace {

constexpr std::size_t kMaxLength = 10000;
constexpr int kMaxDepth = 50;

const char* const kValueHint =
    "Please type a number (e.g. 42, -3.5 or 1e6), True, False, None, np.nan, pd.NA, pd.NaT, a "
    "date as pd.Timestamp('2024-01-31') or a duration as pd.Timedelta('1 day'). For text, choose "
    "the value type \"string value\".";

bool is_a(py::handle node, const char* type) {
    return py::isinstance(node, zvx::import("ast").attr(type));
}

bool is_one_of(py::handle text, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (zvx::equals(text, name)) return true;
    }
    return false;
}

// `module.name` for one of `names`, e.g. np.nan.
bool is_module_name(py::handle node, const char* module, std::initializer_list<const char*> names) {
    if (!is_a(node, "Attribute")) return false;
    py::object owner = node.attr("value");
    return is_a(owner, "Name") && zvx::equals(owner.attr("id"), module) &&
           is_one_of(node.attr("attr"), names);
}

bool is_constant(py::handle node) {
    return is_a(node, "Constant") && py::object(node.attr("value")).ptr() != Py_Ellipsis;
}

bool is_plain_constant(py::handle given) {
    py::object node = py::reinterpret_borrow<py::object>(given);
    if (is_a(node, "UnaryOp") && (is_a(node.attr("op"), "USub") || is_a(node.attr("op"), "UAdd"))) {
        node = node.attr("operand");
    }
    return is_constant(node);
}

// pd.Timestamp('2024-01-31', tz='UTC'), float('nan'), ...: a known constructor of a value whose
// arguments are all plain constants.
bool is_value_constructor(py::handle node) {
    py::object function = node.attr("func");
    bool known = is_module_name(function, "pd", {"Timestamp", "Timedelta", "Period", "Interval"}) ||
                 is_module_name(function, "np", {"datetime64", "timedelta64"}) ||
                 (is_a(function, "Name") && is_one_of(function.attr("id"), {"float", "int"}));
    if (!known) return false;
    for (py::handle argument : node.attr("args")) {
        if (!is_plain_constant(argument)) return false;
    }
    for (py::handle keyword : node.attr("keywords")) {
        if (keyword.attr("arg").is_none() || !is_plain_constant(keyword.attr("value"))) return false;
    }
    return true;
}

bool is_value(py::handle node, int depth, bool& calculates) {
    if (depth > kMaxDepth) return false;
    if (is_a(node, "Constant")) return is_constant(node);
    if (is_a(node, "UnaryOp")) {
        if (!is_a(node.attr("op"), "USub") && !is_a(node.attr("op"), "UAdd")) return false;
        return is_value(node.attr("operand"), depth + 1, calculates);
    }
    if (is_a(node, "BinOp")) {
        calculates = true;
        return is_value(node.attr("left"), depth + 1, calculates) &&
               is_value(node.attr("right"), depth + 1, calculates);
    }
    if (is_a(node, "Tuple") || is_a(node, "List") || is_a(node, "Set")) {
        for (py::handle element : node.attr("elts")) {
            if (!is_value(element, depth + 1, calculates)) return false;
        }
        return true;
    }
    if (is_a(node, "Dict")) {
        for (py::handle key : node.attr("keys")) {
            if (key.is_none() || !is_value(key, depth + 1, calculates)) return false;   // no **mapping
        }
        for (py::handle item : node.attr("values")) {
            if (!is_value(item, depth + 1, calculates)) return false;
        }
        return true;
    }
    if (is_a(node, "Attribute")) {
        return is_module_name(node, "np", {"nan", "inf", "e", "pi"}) ||
               is_module_name(node, "pd", {"NA", "NaT"});
    }
    if (is_a(node, "Call")) return is_value_constructor(node);
    return false;
}

[[noreturn]] void refuse(py::handle text, const char* what, const char* reason) {
    zvx::raise_zorvex_error(zvx::html("The {} <b>{}</b> cannot be used: {}.<br><br>{}",
                                      zvx::markup(py::str(what)), text, zvx::markup(py::str(reason)),
                                      zvx::markup(py::str(kValueHint))));
}

}  // namespace

py::str value_code(py::handle typed, const char* what) {
    py::str text = py::str(typed).attr("strip")();
    if (py::len(text) == 0) refuse(typed, what, "it is empty");
    if (py::len(text) > kMaxLength) refuse(typed, what, "it is too long");
    py::object tree;
    try {
        tree = zvx::import("ast").attr("parse")(text, "mode"_a = "eval");
    } catch (py::error_already_set&) {
        // SyntaxError, and the parser's limits (ValueError, MemoryError, RecursionError).
        refuse(typed, what, "it is no value Python can read");
    }
    py::object body = tree.attr("body");
    // "1,5" is a tuple to Python, and would be several arguments once in the step's code.
    if (is_a(body, "Tuple")) {
        refuse(typed, what, "it is several values separated by commas (a decimal number is written "
                            "with a point, e.g. 1.5)");
    }
    bool calculates = false;
    if (!is_value(body, 0, calculates)) refuse(typed, what, "it is no plain value");
    if (calculates) {
        // A calculation must be one the numeric reader can do within its bounds (9**9**9 would
        // never finish in the step's code).
        NumberInput input{what, kValueHint};
        input.lists = true;
        input.finite = false;
        read_number(text, input);
    }
    return text;
}

}  // namespace domain
