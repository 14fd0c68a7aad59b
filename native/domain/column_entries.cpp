// Special entries of column dropdowns: "[All columns]" and its kind beside the frame's labels.
#include "domain/domain.hpp"

#include <pybind11/gil_safe_call_once.h>

namespace domain {

namespace {

// Whether the entry `self` equals `other`: itself always; another text (or entry) of the same
// characters only while the frame has no column of that label.
py::object special_entry_eq(py::object self, py::object other) {
    if (other.is(self)) return py::bool_(true);
    if (!py::isinstance<py::str>(other)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    if (zvx::truthy(self.attr("_names_a_column"))) return py::bool_(false);
    int order = PyUnicode_Compare(self.ptr(), other.ptr());
    if (order == -1 && PyErr_Occurred()) throw py::error_already_set();
    return py::bool_(order == 0);
}

py::object special_entry_ne(py::object self, py::object other) {
    py::object equal = special_entry_eq(self, other);
    if (equal.is(py::reinterpret_borrow<py::object>(Py_NotImplemented))) return equal;
    return py::bool_(!zvx::truthy(equal));
}

// The class of the entries, made once per module that uses them.
py::object special_entry_class() {
    PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::object> store;
    return store
        .call_once_and_store_result([] {
            py::object str_type = zvx::builtins("str");
            py::dict ns;
            ns["__module__"] = "domain";
            ns["__qualname__"] = "SpecialEntry";
            ns["__doc__"] =
                "An entry of a column dropdown that stands for a set of columns. It equals its "
                "text unless the frame has a column of that label.";
            ns["__hash__"] = str_type.attr("__hash__");
            py::object cls = zvx::builtins("type")("SpecialEntry", py::make_tuple(str_type), ns);
            py::options options;
            options.disable_function_signatures();
            py::setattr(cls, "__eq__",
                        py::cpp_function(special_entry_eq, py::name("__eq__"), py::is_method(cls)));
            py::setattr(cls, "__ne__",
                        py::cpp_function(special_entry_ne, py::name("__ne__"), py::is_method(cls)));
            return cls;
        })
        .get_stored();
}

}  // namespace

py::object special_entry(py::handle text, py::handle columns) {
    py::object entry = special_entry_class()(text);
    entry.attr("_names_a_column") = py::bool_(columns.contains(text));
    return entry;
}

bool is_special_entry(py::handle value) { return py::isinstance(value, special_entry_class()); }

}  // namespace domain
