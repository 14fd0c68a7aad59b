// Frames that share their data with another frame without letting pandas or numpy write into it.
#include "domain/domain.hpp"

namespace domain {

py::object backed_like(py::handle values, py::handle ndarray, py::handle dtype) {
    py::object backed = zvx::import("pandas._libs.arrays").attr("NDArrayBacked");
    py::object kind = py::type::of(values);
    py::object made = kind.attr("__new__")(kind);
    backed.attr("__init__")(made, ndarray, dtype);
    if (py::hasattr(values, "__dict__")) made.attr("__dict__").attr("update")(values.attr("__dict__"));
    return made;
}

namespace {

// A view of a block's array through which pandas and numpy cannot write: numpy arrays (also those
// inside the dates, categorical and nullable arrays) get a read-only view of the same memory. Any
// other array (pandas' text array, Arrow, sparse, interval ...) is copied when `copy_others`, else
// kept as it is.
// The view's `.base` is the writeable array it was made from: code that reaches for it on purpose
// still writes into the data.
py::object read_only_values(py::handle values, bool copy_others = true) {
    // pandas' own text array writes into its array whenever it makes a new one over it (a slice,
    // head(), where() ...), so it cannot be read-only: it counts as another array.
    if (py::isinstance(values, zvx::pandas().attr("arrays").attr("StringArray"))) {
        if (!copy_others) return py::reinterpret_borrow<py::object>(values);
        return values.attr("copy")();
    }
    if (py::isinstance(values, zvx::numpy().attr("ndarray"))) {
        py::object view = values.attr("view")();
        view.attr("flags").attr("writeable") = false;
        return view;
    }
    py::object backed = zvx::import("pandas._libs.arrays").attr("NDArrayBacked");
    if (py::isinstance(values, backed)) {
        // The same kind of array over a read-only view.
        return backed_like(values, read_only_values(values.attr("_ndarray"), copy_others), values.attr("_dtype"));
    }
    if (py::isinstance(values, zvx::import("pandas.core.arrays.masked").attr("BaseMaskedArray"))) {
        return py::type::of(values)(read_only_values(values.attr("_data"), copy_others),
                                    read_only_values(values.attr("_mask"), copy_others));
    }
    if (!copy_others) return py::reinterpret_borrow<py::object>(values);
    return values.attr("copy")();
}

}  // namespace

py::object read_only_view(py::handle df) {
    if (!py::isinstance(df, zvx::pandas().attr("DataFrame"))) return df.attr("copy")();
    py::object manager = df.attr("_mgr").attr("copy")("deep"_a = false);
    for (py::handle block : manager.attr("blocks")) {
        block.attr("values") = read_only_values(block.attr("values"));
    }
    // Axes of its own: naming the index or the columns of the view leaves the frame's as they are.
    py::list axes = manager.attr("axes");
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = axes[i].attr("view")();
    py::object view = df.attr("_constructor_from_mgr")(manager, "axes"_a = axes);
    return view.attr("__finalize__")(df, "method"_a = "copy");
}

namespace {

// A categorical array whose categories are a copy of their own (Categorical.copy() copies the codes
// and shares its dtype, and so its categories, with the array it was made from).
py::object with_own_categories(py::handle values) {
    py::object dtype = values.attr("dtype");
    py::object categories = dtype.attr("categories").attr("copy")("deep"_a = true);
    py::object own_dtype = zvx::pandas().attr("CategoricalDtype")(categories, "ordered"_a = dtype.attr("ordered"));
    return backed_like(values, values.attr("_ndarray"), own_dtype);
}

}  // namespace

py::object own_values(py::handle values) {
    if (py::isinstance(values, zvx::pandas().attr("Categorical"))) return with_own_categories(values.attr("copy")());
    return values.attr("copy")();
}

py::object own_copy(py::handle df) {
    if (!py::isinstance(df, zvx::pandas().attr("DataFrame"))) return df.attr("copy")("deep"_a = true);
    // "all": the index and the column labels are copied too (a deep copy only views them).
    py::object manager = df.attr("_mgr").attr("copy")("deep"_a = "all");
    py::object categorical = zvx::pandas().attr("Categorical");
    for (py::handle block : manager.attr("blocks")) {
        py::object values = block.attr("values");
        if (py::isinstance(values, categorical)) block.attr("values") = with_own_categories(values);
    }
    py::object copy = df.attr("_constructor_from_mgr")(manager, "axes"_a = manager.attr("axes"));
    return copy.attr("__finalize__")(df, "method"_a = "copy");
}

bool is_read_only_error(py::handle error) {
    py::object pattern = zvx::import("re").attr("compile")(
        "read-only|readonly|not writeable|does not own its data", zvx::import("re").attr("I"));
    py::object seen = py::set();
    py::object current = py::reinterpret_borrow<py::object>(error);
    // The error itself, or one it was raised from or while handling (pandas re-raises some).
    while (!current.is_none() && !seen.contains(py::int_(reinterpret_cast<std::uintptr_t>(current.ptr())))) {
        seen.attr("add")(py::int_(reinterpret_cast<std::uintptr_t>(current.ptr())));
        if (py::isinstance(current, py::reinterpret_borrow<py::object>(PyExc_ValueError)) ||
            py::isinstance(current, py::reinterpret_borrow<py::object>(PyExc_TypeError))) {
            if (!pattern.attr("search")(py::str(current)).is_none()) return true;
        }
        py::object cause = current.attr("__cause__");
        current = cause.is_none() ? py::object(current.attr("__context__")) : cause;
    }
    return false;
}

}  // namespace domain

namespace domain {

namespace {

// Methods and functions that write into the data they are called on or given (or may, through
// pandas' own fallbacks), and keywords that make a call do so.
const char* const kWritingAttributes[] = {
    "update", "putmask", "copyto", "place", "put", "fill", "fill_diagonal", "itemset", "setflags",
    "resize", "sort", "shuffle", "__setitem__", "__delitem__", "_set_value", "_mgr", "_data",
    "__array__", "__array_interface__"};
const char* const kWritingKeywords[] = {"inplace", "out"};
// Built-in functions that only read their arguments.
const char* const kReadingBuiltins[] = {
    "len", "str", "int", "float", "bool", "list", "tuple", "dict", "set", "frozenset", "range",
    "sorted", "min", "max", "sum", "abs", "round", "zip", "enumerate", "isinstance", "repr",
    "slice", "reversed", "any", "all", "map", "filter"};

struct CodeReader {
    py::module_ ast = zvx::import("ast");
    py::set safe_names;   // pd, np, the frame names, the names the code binds itself

    bool is(py::handle node, const char* kind) { return py::isinstance(node, ast.attr(kind)); }

    // A column label as generated code writes it: a text or number literal, or a list or tuple of
    // them (not booleans: a list of booleans selects rows, and such a write goes into the data).
    bool is_label(py::handle node) {
        if (is(node, "Constant")) {
            py::object value = node.attr("value");
            return py::isinstance<py::str>(value) ||
                   (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) ||
                   py::isinstance<py::float_>(value);
        }
        if (is(node, "UnaryOp")) return is(node.attr("op"), "USub") && is_label(node.attr("operand"));
        if (is(node, "List") || is(node, "Tuple")) {
            for (py::handle element : node.attr("elts")) {
                if (!is_label(element)) return false;
            }
            return true;
        }
        return false;
    }

    // A target that replaces a whole object or column, never the data inside one.
    bool is_replacing_target(py::handle target) {
        if (is(target, "Name")) return true;
        if (is(target, "Tuple") || is(target, "List")) {
            for (py::handle element : target.attr("elts")) {
                if (!is_replacing_target(element)) return false;
            }
            return true;
        }
        if (is(target, "Subscript")) return is(target.attr("value"), "Name") && is_label(target.attr("slice"));
        if (is(target, "Attribute")) {
            return is(target.attr("value"), "Name") &&
                   (zvx::equals(target.attr("attr"), "columns") || zvx::equals(target.attr("attr"), "index"));
        }
        return false;
    }

    void collect_bound_names(py::handle tree) {
        for (py::handle node : ast.attr("walk")(tree)) {
            if (is(node, "Name") && is(node.attr("ctx"), "Store")) safe_names.add(node.attr("id"));
            if (is(node, "arg")) safe_names.add(node.attr("arg"));
        }
    }

    // Whether an expression node may write into data it reads.
    bool may_write(py::handle node) {
        if (is(node, "keyword")) {
            py::object name = node.attr("arg");
            if (!name.is_none() && zvx::equals_any(name, kWritingKeywords)) {
                py::object value = node.attr("value");
                if (!(is(value, "Constant") && py::object(value.attr("value")).is(py::bool_(false)))) return true;
            }
        }
        if (is(node, "Attribute") && zvx::equals_any(node.attr("attr"), kWritingAttributes)) return true;
        if (is(node, "Name") && is(node.attr("ctx"), "Load")) {
            // A name of the user's namespace may be a function or an object of any kind, which
            // pandas may call with the data (apply, pipe, ...).
            py::object id = node.attr("id");
            if (!safe_names.contains(id) && !zvx::equals_any(id, kReadingBuiltins)) return true;
        }
        return false;
    }
};

}  // namespace

bool code_may_write_into_its_data(py::handle code, py::handle old_name, py::handle new_name) {
    CodeReader reader;
    py::object tree;
    try {
        tree = reader.ast.attr("parse")(code);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return true;
    }
    for (const char* name : {"pd", "np"}) reader.safe_names.add(py::str(name));
    reader.safe_names.add(old_name);
    reader.safe_names.add(new_name);
    reader.collect_bound_names(tree);
    for (py::handle statement : tree.attr("body")) {
        if (reader.is(statement, "Assign")) {
            for (py::handle target : statement.attr("targets")) {
                if (!reader.is_replacing_target(target)) return true;
            }
        } else if (reader.is(statement, "Delete")) {
            for (py::handle target : statement.attr("targets")) {
                if (!reader.is_replacing_target(target)) return true;
            }
        } else if (!reader.is(statement, "Expr") && !reader.is(statement, "Pass")) {
            return true;   // augmented assignments, loops, definitions, imports, ...
        }
    }
    for (py::handle node : reader.ast.attr("walk")(tree)) {
        if (reader.may_write(node)) return true;
    }
    return false;
}

}  // namespace domain
