// Values typed as code ("non-string value" of the value selector): Python's parser reads the text
// (nothing of it runs here) and only the shapes of a value are let through: literals, small
// calculations of numbers, the missing-value constants and the constructors of dates and
// durations. Anything else would run as code in the user's kernel, so it is refused.
//
// The value is then made as the step's code would make it, from the parsed constants alone (a
// known constructor is called with them, a calculation is the numeric reader's), so that a value
// that cannot be made (int(1, 2), pd.Timestamp('x')) is refused here, in the form's words; and a
// form says which shapes of value its pandas call takes (ValueUse).
#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

#include <cstring>
#include <initializer_list>
#include <string>

namespace domain {

namespace {

constexpr std::size_t kMaxLength = 10000;
constexpr int kMaxDepth = 50;

// What may be typed, for a use that takes None and several values or not.
py::str value_hint(const ValueUse& use) {
    return py::str(
               "Please type a number (e.g. 42, -3.5 or 1e6), True, False, {}np.nan, pd.NA, pd.NaT, a date as "
               "pd.Timestamp('2024-01-31'){} a duration as pd.Timedelta('1 day'){}. For text, choose the value "
               "type \"string value\".")
        .format(use.missing ? "" : "None, ", use.several ? " or" : ",",
                use.several ? "" : ", or several such values in brackets, e.g. [1, 2]");
}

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

// `reason` is HTML (what it holds of the text escaped by whoever made it).
[[noreturn]] void refuse(py::handle text, const ValueUse& use, py::handle reason) {
    zvx::raise_zorvex_error(zvx::html("The {} <b>{}</b> cannot be used: {}.<br><br>{}",
                                      zvx::markup(py::str(use.what)), shown_typed(text), zvx::markup(reason),
                                      zvx::markup(value_hint(use))));
}
[[noreturn]] void refuse(py::handle text, const ValueUse& use, const char* reason) {
    refuse(text, use, py::str(reason));
}

// What Python said about a value it could not make: its first line up to the first ": ", after
// which it repeats the typed text (shown already) or advises on Python's own settings.
py::str first_clause(const py::error_already_set& error) {
    py::str said(zvx::builtins("str")(error.value()));
    py::list lines = said.attr("splitlines")();
    if (lines.empty()) return py::str(py::type::of(error.value()).attr("__name__"));
    return py::str(lines[0].attr("split")(": ", 1)[py::int_(0)]);
}

py::object owner_module(py::handle name_node) {
    return zvx::equals(name_node.attr("id"), "np") ? py::object(zvx::numpy()) : py::object(zvx::pandas());
}

// The value of a node that is_value() let through and that calculates nothing: its constants,
// the missing-value constants, collections of such values, and the known constructors called with
// their constant arguments.
py::object made(py::handle node, py::handle text, const ValueUse& use) {
    if (is_a(node, "Constant")) return node.attr("value");
    if (is_a(node, "UnaryOp")) {
        py::object operand = made(node.attr("operand"), text, use);
        try {
            return zvx::import("operator").attr(is_a(node.attr("op"), "USub") ? "neg" : "pos")(operand);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            refuse(text, use, zvx::html("a sign cannot stand before that value ({})", first_clause(error)));
        }
    }
    if (is_a(node, "List") || is_a(node, "Tuple") || is_a(node, "Set")) {
        py::list items;
        for (py::handle element : node.attr("elts")) items.append(made(element, text, use));
        if (is_a(node, "List")) return std::move(items);
        if (is_a(node, "Tuple")) return py::tuple(items);
        try {
            return zvx::builtins("set")(items);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
            refuse(text, use, zvx::html("a set cannot hold its values ({})", first_clause(error)));
        }
    }
    if (is_a(node, "Dict")) {
        py::dict made_dict;
        py::list keys(node.attr("keys"));
        py::list values(node.attr("values"));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            py::object key = made(keys[i], text, use);
            py::object value = made(values[i], text, use);
            try {
                made_dict[key] = value;
            } catch (py::error_already_set& error) {
                if (!error.matches(PyExc_Exception)) throw;
                refuse(text, use, zvx::html("a dict cannot have such keys ({})", first_clause(error)));
            }
        }
        return std::move(made_dict);
    }
    if (is_a(node, "Attribute")) return owner_module(node.attr("value")).attr(node.attr("attr"));
    // A call of a known constructor with plain constants (is_value_constructor): made as the step's
    // code makes it, with its warnings (a guessed date format) left to the step.
    py::module_ ast = zvx::import("ast");
    py::object function_node = node.attr("func");
    py::object function = is_a(function_node, "Name")
                              ? zvx::builtins(function_node.attr("id").cast<std::string>().c_str())
                              : owner_module(function_node.attr("value")).attr(function_node.attr("attr"));
    py::list args;
    for (py::handle argument : node.attr("args")) args.append(ast.attr("literal_eval")(argument));
    py::dict kwargs;
    for (py::handle keyword : node.attr("keywords")) {
        kwargs[keyword.attr("arg")] = ast.attr("literal_eval")(keyword.attr("value"));
    }
    py::object value;
    try {
        warnings_while([&] { value = function(*args, **kwargs); });
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        refuse(text, use, zvx::html("{}() cannot make a value of it ({})", ast.attr("unparse")(function_node),
                                    first_clause(error)));
    }
    return value;
}

// Whether the value has a shape the use takes: None, several values, a dict; inside several
// values or a dict, single values only.
void check_shape(py::handle value, py::handle text, const ValueUse& use, bool inside) {
    if (value.is_none() && use.missing != nullptr) refuse(text, use, use.missing);
    bool several = py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) ||
                   py::isinstance<py::set>(value);
    bool mapping = py::isinstance<py::dict>(value);
    if (!several && !mapping) return;
    if (inside) refuse(text, use, "a value in brackets may not hold further values in brackets");
    if (several && use.several != nullptr) refuse(text, use, use.several);
    if (mapping && use.mapping != nullptr) refuse(text, use, use.mapping);
    py::object items = several ? py::reinterpret_borrow<py::object>(value) : value.attr("values")();
    for (py::handle item : items) check_shape(item, text, use, true);
}

// Whether the text holds a comment, which would hide the rest of the step's line behind the value.
bool has_comment(py::handle text) {
    py::module_ tokenize = zvx::import("tokenize");
    py::object comment = tokenize.attr("COMMENT");
    try {
        py::object readline = zvx::import("io").attr("StringIO")(text).attr("readline");
        for (py::handle token : tokenize.attr("generate_tokens")(readline)) {
            if (py::object(token.attr("type")).equal(comment)) return true;
        }
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    return false;
}

}  // namespace

py::object typed_value(py::handle typed, const ValueUse& use) {
    py::str text = py::str(typed).attr("strip")();
    if (py::len(text) == 0) {
        zvx::raise_zorvex_error(zvx::html("No {} is given.<br>{}", zvx::markup(py::str(use.what)),
                                          zvx::markup(value_hint(use))));
    }
    if (py::len(text) > kMaxLength) refuse(typed, use, "it is too long");
    py::object tree;
    try {
        tree = zvx::import("ast").attr("parse")(text, "mode"_a = "eval");
    } catch (py::error_already_set&) {
        // SyntaxError, and the parser's limits (ValueError, MemoryError, RecursionError).
        refuse(typed, use, "it is no value Python can read");
    }
    py::object body = tree.attr("body");
    // "1,5" is a tuple to Python, and would be several arguments once in the step's code.
    if (is_a(body, "Tuple")) {
        refuse(typed, use, "it is several values separated by commas (a decimal number is written "
                           "with a point, e.g. 1.5)");
    }
    bool calculates = false;
    if (!is_value(body, 0, calculates)) refuse(typed, use, "it is no plain value");
    if (has_comment(text)) {
        refuse(typed, use, "it holds a comment (from # on), which would hide the rest of the step's code");
    }
    py::object value;
    if (calculates) {
        // A calculation must be one the numeric reader can do within its bounds (9**9**9 would
        // never finish in the step's code); what it gives is what Python computes.
        std::string hint = value_hint(use).cast<std::string>();
        NumberInput input{use.what, hint.c_str()};
        input.lists = true;
        input.finite = false;
        value = read_number(text, input);
    } else {
        value = made(body, typed, use);
    }
    check_shape(value, typed, use, false);
    return value;
}

py::str value_code(py::handle typed, const ValueUse& use, py::object& value) {
    value = typed_value(typed, use);
    return py::str(typed).attr("strip")();
}

py::str value_code(py::handle typed, const ValueUse& use) {
    py::object value;
    return value_code(typed, use, value);
}

}  // namespace domain
