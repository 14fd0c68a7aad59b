// Frames over the buffers of other frames: one walk over the kinds of array a frame holds, and one
// way to make a frame (or refill one) over buffers a map gives.
#include "domain/domain.hpp"

#include <cstdint>
#include <utility>

namespace domain {

namespace {

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

}  // namespace

ArrayKind array_kind(py::handle values) {
    if (py::isinstance(values, zvx::numpy().attr("ndarray"))) return ArrayKind::numpy;
    py::object arrays = pandas_attr("arrays");
    // The text array is numpy-backed too: it is asked first.
    if (py::isinstance(values, arrays.attr("StringArray"))) return ArrayKind::text;
    if (py::isinstance(values, zvx::import("pandas._libs.arrays").attr("NDArrayBacked"))) return ArrayKind::backed;
    if (py::isinstance(values, zvx::import("pandas.core.arrays.masked").attr("BaseMaskedArray"))) return ArrayKind::masked;
    if (py::isinstance(values, arrays.attr("SparseArray"))) return ArrayKind::sparse;
    if (py::isinstance(values, arrays.attr("IntervalArray"))) return ArrayKind::interval;
    return ArrayKind::other;
}

const std::vector<const char*>& buffer_attributes(ArrayKind kind) {
    static const std::vector<const char*> none, backed{"_ndarray"}, masked{"_data", "_mask"};
    switch (kind) {
        case ArrayKind::text:
        case ArrayKind::backed: return backed;
        case ArrayKind::masked: return masked;
        default: return none;
    }
}

namespace {

// The numpy arrays of a sparse index: the positions of the stored values, or the starts and
// lengths of their runs.
const std::vector<const char*>& sparse_index_attributes(py::handle index) {
    static const std::vector<const char*> positions{"indices"}, runs{"blocs", "blengths"};
    return py::isinstance(index, zvx::import("pandas._libs.sparse").attr("BlockIndex")) ? runs : positions;
}

}  // namespace

std::vector<py::object> buffers_of(py::handle values) {
    ArrayKind kind = array_kind(values);
    if (kind == ArrayKind::numpy) return {py::reinterpret_borrow<py::object>(values)};
    std::vector<py::object> buffers;
    if (kind == ArrayKind::sparse) {
        buffers.push_back(values.attr("_sparse_values"));
        py::object index = values.attr("_sparse_index");
        for (const char* attribute : sparse_index_attributes(index)) buffers.push_back(index.attr(attribute));
    } else if (kind == ArrayKind::interval) {
        for (const char* side : {"_left", "_right"}) {
            for (py::object& buffer : buffers_of(values.attr(side))) buffers.push_back(std::move(buffer));
        }
    }
    for (const char* attribute : buffer_attributes(kind)) buffers.push_back(values.attr(attribute));
    return buffers;
}

py::object backed_like(py::handle values, py::handle ndarray, py::handle dtype) {
    py::object backed = zvx::import("pandas._libs.arrays").attr("NDArrayBacked");
    py::object kind = py::type::of(values);
    py::object made = kind.attr("__new__")(kind);
    backed.attr("__init__")(made, ndarray, dtype);
    if (py::hasattr(values, "__dict__")) made.attr("__dict__").attr("update")(values.attr("__dict__"));
    return made;
}

namespace {

// pandas (2.2) makes each slice, view or reshaped copy of a text array through the array's
// constructor, which validates the values again and so asks for a writeable buffer, though a
// slice of a valid text array holds nothing it would convert: a text array over read-only memory
// could be made but not sliced (head(), iloc, where() ... failed). The text array's own way to make
// an array over backing data is therefore replaced once: over read-only memory (which holds the
// values of a valid array) it makes the new array directly; over writeable memory it does what
// pandas does. A pandas whose text array has a way of its own is left as it is.
py::object text_over_backing_data(py::handle self, py::handle data) {
    py::object flags = py::getattr(data, "flags", py::none());
    if (!flags.is_none() && !zvx::truthy(flags.attr("writeable"))) return backed_like(self, data, self.attr("_dtype"));
    return pandas_attr("arrays").attr("NumpyExtensionArray").attr("_from_backing_data")(self, data);
}

void let_text_arrays_be_read_only() {
    py::object text = pandas_attr("arrays").attr("StringArray");
    if (text.attr("__dict__").contains("_from_backing_data")) return;   // done, or pandas' own
    py::object inherited = text.attr("_from_backing_data");
    py::object numpy_backed = pandas_attr("arrays").attr("NumpyExtensionArray").attr("_from_backing_data");
    if (!inherited.is(numpy_backed)) return;
    py::setattr(text, "_from_backing_data",
                zvx::function("_from_backing_data", text_over_backing_data, py::is_method(text), py::arg("arr"),
                              py::doc("A text array over `arr`: made directly over read-only memory (the values "
                                      "of a valid text array), else as NumpyExtensionArray makes it (zorvex).")));
}

// The dtype of an array over mapped buffers: a categorical's gets categories of its own (made
// without validating them again: they are the categories of a valid dtype); others are shared
// (pandas' other dtypes hold no label or array that code could change).
py::object dtype_over(py::handle dtype, const BufferMap& map) {
    if (!py::isinstance(dtype, pandas_attr("CategoricalDtype"))) return py::reinterpret_borrow<py::object>(dtype);
    py::object categories = labels_over(dtype.attr("categories"), map);
    return pandas_attr("CategoricalDtype").attr("_from_fastpath")(categories, dtype.attr("ordered"));
}

// A sparse index of its own over the buffers `map` gives (pandas' copy of a sparse array shares
// its index, whose arrays code can write into).
py::object sparse_index_over(py::handle index, const BufferMap& map) {
    py::object length = index.attr("length");
    py::object kind = py::type::of(index);
    const std::vector<const char*>& attributes = sparse_index_attributes(index);
    if (attributes.size() == 1) return kind(length, map.buffer(index.attr("indices")), "check_integrity"_a = false);
    return kind(length, map.buffer(index.attr("blocs")), map.buffer(index.attr("blengths")));
}

}  // namespace

py::object values_over(py::handle values, const BufferMap& map) {
    switch (array_kind(values)) {
        case ArrayKind::numpy:
            return map.buffer(values);
        case ArrayKind::text:
            if (map.copy_text) return values.attr("copy")();
            let_text_arrays_be_read_only();
            return backed_like(values, map.buffer(values.attr("_ndarray")), values.attr("_dtype"));
        case ArrayKind::backed:
            return backed_like(values, map.buffer(values.attr("_ndarray")), dtype_over(values.attr("_dtype"), map));
        case ArrayKind::masked:
            return py::type::of(values)(map.buffer(values.attr("_data")), map.buffer(values.attr("_mask")));
        case ArrayKind::sparse:
            return py::type::of(values).attr("_simple_new")(map.buffer(values.attr("_sparse_values")),
                                                            sparse_index_over(values.attr("_sparse_index"), map),
                                                            values.attr("_dtype"));
        case ArrayKind::interval:
            return py::type::of(values).attr("_simple_new")(values_over(values.attr("_left"), map),
                                                            values_over(values.attr("_right"), map),
                                                            values.attr("_dtype"));
        default:
            return map.other(values);
    }
}

py::object labels_over(py::handle labels, const BufferMap& map) {
    py::object name = labels.attr("name");
    if (py::isinstance(labels, pandas_attr("RangeIndex"))) {
        return pandas_attr("RangeIndex").attr("_simple_new")(labels.attr("_range"), "name"_a = name);
    }
    if (py::isinstance(labels, pandas_attr("MultiIndex"))) return labels.attr("copy")("deep"_a = true);
    // _simple_new gives the new labels an empty cache of their own (a view would share the cache).
    return py::type::of(labels).attr("_simple_new")(values_over(labels.attr("_data"), map), "name"_a = name);
}

namespace {

void refill_manager(py::handle manager, const BufferMap& map) {
    for (py::handle block : manager.attr("blocks")) block.attr("values") = values_over(block.attr("values"), map);
    py::list axes = manager.attr("axes");
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = labels_over(axes[i], map);
}

}  // namespace

py::object frame_over(py::handle df, const BufferMap& map) {
    // A manager of new blocks (over the same values for now), then values and labels over the
    // mapped buffers.
    py::object manager = df.attr("_mgr").attr("copy")("deep"_a = false);
    refill_manager(manager, map);
    py::object frame = df.attr("_constructor_from_mgr")(manager, "axes"_a = manager.attr("axes"));
    return frame.attr("__finalize__")(df, "method"_a = "copy");
}

void refill(py::handle df, const BufferMap& map) {
    refill_manager(df.attr("_mgr"), map);
    // Series cached by the frame hold the old values.
    df.attr("_clear_item_cache")();
}

namespace {

py::object read_only(py::handle buffer) {
    py::object view = buffer.attr("view")();
    view.attr("flags").attr("writeable") = false;
    return view;
}

py::object copied(py::handle values) { return values.attr("copy")(); }

}  // namespace

const BufferMap& copying() {
    static const BufferMap map{[](py::handle buffer) { return buffer.attr("copy")("order"_a = "K"); }, copied};
    return map;
}

py::object read_only_view(py::handle df, TextArrays text) {
    if (!py::isinstance(df, pandas_attr("DataFrame"))) return df.attr("copy")();
    static const BufferMap sharing_text{read_only, copied};
    static const BufferMap copying_text{read_only, copied, true};
    return frame_over(df, text == TextArrays::shared ? sharing_text : copying_text);
}

py::object own_copy(py::handle df) {
    if (!py::isinstance(df, pandas_attr("DataFrame"))) return df.attr("copy")("deep"_a = true);
    return frame_over(df, copying());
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
