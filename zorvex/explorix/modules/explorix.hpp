// Shared plumbing of the exploration module zorvex.explorix.__modules__.
//
// The module is one extension built from several sources, one per family of definitions
// (lazy collections, column summaries, glimpse, ...). module.cpp binds the imports and the
// constants and then walks the module's definition table in source order: for every name it
// looks up the decorators in the module namespace (outermost first), asks the family that
// provides the name to make the function or class, applies the decorators innermost first and
// binds the result. A family provides its names with one `Provides` object at namespace scope:
//
//     const explorix::Provides provides{
//         {"lazy_collection", make_lazy_collection},
//         {"lazy_tabs", make_lazy_tabs},
//     };
//
// so adding a family is a new source file and one line in CMakeLists.txt. A name that no family
// provides yet is bound to a placeholder that raises NotImplementedError; a name that two families
// provide makes loading fail. The decorators and the source order are those of module.cpp's table.
//
// Every function finds the others, the imported helpers and the constants through the module
// namespace when it runs (`G("name")`), so a call from inside the module passes through the same
// decorators as a user's call, and a test that rebinds a name is obeyed.
#pragma once

#include "zvx/zvx.hpp"

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace explorix {

inline constexpr const char* kModule = "zorvex.explorix.__modules__";

// The module namespace, read at each use.
inline const zvx::Globals G{kModule};

// Makes one definition of the module (an undecorated function or a class) while it loads.
using Maker = std::function<py::object(py::module_&)>;

// Registers the makers of one family. Construct one at namespace scope in the family's source.
struct Provides {
    Provides(std::initializer_list<std::pair<const char*, Maker>> makers);
};

// The maker registered for `name`, or null.
const Maker* find_maker(const std::string& name);

// Names that more than one family provides (loading the module refuses them).
const std::vector<std::string>& provided_twice_names();

// A module-level function of the exploration module: its __name__ is `name`, its __module__ the
// module's, its docstring as written.
template <typename F, typename... Extra>
py::object function(py::module_& m, const char* name, F&& f, const Extra&... extra) {
    py::options options;
    options.disable_function_signatures();
    return py::cpp_function(std::forward<F>(f), py::name(name), py::scope(m), extra...);
}

// functools.partial(zvx::function(name, f), args...): a callback whose bound arguments the
// garbage collector can see.
template <typename F, typename... Args>
py::object bound(const char* name, F&& f, Args&&... args) {
    return zvx::partial(zvx::function(name, std::forward<F>(f)), std::forward<Args>(args)...);
}

// widgets.<name> of the module namespace (the ipywidgets module bound as `widgets`).
py::object widget(const char* name);

// A list of the given objects, in order.
template <typename... Items>
py::list list_of(Items&&... items) {
    py::list result;
    (result.append(std::forward<Items>(items)), ...);
    return result;
}

// The error notice shown in place of content that failed to load: the escaped type and message
// of the exception (and the traceback while SHOW_RAW_EXCEPTIONS is on), with an optional button
// that tries again. The exception is recorded with the package's error events.
py::object load_error_notice(const py::error_already_set& error, const char* origin,
                             py::object retry = py::none());

// Record an exception caught by a view with the package's error events.
void record_error(const py::error_already_set& error, const char* origin);

// Python's `a * b` (pybind11 keeps the `*` operator for argument unpacking).
inline py::object multiply(py::handle a, py::handle b) {
    PyObject* result = PyNumber_Multiply(a.ptr(), b.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

// `"," formatted` thousands: Python's format(value, ",").
py::str thousands(py::handle value);

// The column of `df` labelled `column` (its first where the label occurs more than once).
using zvx::column_of;

// The cells of a heatmap (a matrix of numbers and missing values: frame, array or nested lists)
// as nested lists of floats, a blank cell (missing, NaN or infinite) as None. A figure widget
// sends a matrix to the browser as nested lists, where a NaN is no JSON: the message would go
// through the kernel's fallback, which writes a warning into the notebook.
py::list heatmap_cells(py::handle matrix);

}  // namespace explorix
