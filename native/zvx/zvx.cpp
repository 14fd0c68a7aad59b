/*
 * Implements the helpers declared in zvx.hpp: library modules imported once, `from ... import`
 * with Python's fallback, trait factories, argument-count errors and small widget and message
 * helpers. `Class` first collects attributes into its own namespace dict, then builds the Python
 * class through the metaclass of its first base the first time `type()` is called. After that,
 * attributes are set on the class itself, and traits are refused. `registered()` swaps `type_` for
 * the decorated class and rebinds the module attribute, so every later call works on the
 * registered class.
 */
#include "zvx/zvx.hpp"

#include <pybind11/gil_safe_call_once.h>

namespace zvx {

namespace {

// A module imported once and stored for the life of the interpreter (never destroyed, so nothing
// is released after the interpreter has shut down).
#define ZVX_CACHED_MODULE(fn, dotted)                                                   \
    py::module_ fn() {                                                                  \
        PYBIND11_CONSTINIT static py::gil_safe_call_once_and_store<py::module_> store;  \
        return store.call_once_and_store_result([] { return py::module_::import(dotted); }) \
            .get_stored();                                                              \
    }

}  // namespace

// Each expansion defines its own function with its own static store, so each module is imported
// once even when threads release the GIL around the first call.
ZVX_CACHED_MODULE(ipywidgets, "ipywidgets")
ZVX_CACHED_MODULE(traitlets, "traitlets")
ZVX_CACHED_MODULE(pandas, "pandas")
ZVX_CACHED_MODULE(numpy, "numpy")

#undef ZVX_CACHED_MODULE

py::module_ import(const char* name) { return py::module_::import(name); }

// Works in three steps: read the attribute; failing that, import `module.name` as a submodule;
// then read the attribute again.
py::object from_import(const char* module, const char* name) {
    py::module_ mod = py::module_::import(module);
    if (py::hasattr(mod, name)) return mod.attr(name);
    std::string submodule = std::string(module) + "." + name;
    try {
        // A successful submodule import binds it as an attribute of the parent, which the second
        // `hasattr` then finds.
        py::module_::import(submodule.c_str());
    } catch (py::error_already_set& e) {
        // Only a missing submodule is ignored; an error raised while the submodule runs propagates
        // unchanged.
        if (!e.matches(PyExc_ModuleNotFoundError)) throw;
    }
    if (py::hasattr(mod, name)) return mod.attr(name);
    std::string message =
        "cannot import name '" + std::string(name) + "' from '" + std::string(module) + "'";
    // The ImportError carries `name=module`, so its `.name` is set as Python's own statement sets
    // it.
    py::object error = py::module_::import("builtins")
                           .attr("ImportError")(message, "name"_a = module);
    // The prepared instance is the raised value, so the message and `name` reach the caller as
    // built.
    PyErr_SetObject(PyExc_ImportError, error.ptr());
    throw py::error_already_set();
}

py::object widgets(const char* name) { return ipywidgets().attr(name); }

py::object builtins(const char* name) { return py::module_::import("builtins").attr(name); }

py::object Unicode(const char* default_value, const char* help, bool sync) {
    py::object cls = traitlets().attr("Unicode");
    // `help` is passed as a keyword only when given, so the trait otherwise keeps traitlets' own
    // default.
    py::object trait = help ? cls(default_value, "help"_a = help) : cls(default_value);
    // An unsynced text never reaches the browser, so it gets no `to_json` hook.
    if (!sync) return trait.attr("tag")("sync"_a = false);
    // ipywidgets calls to_json(value, widget) for the state it sends.
    py::cpp_function to_json([](py::object value, py::object /*widget*/) { return sendable(value); },
                             py::name("sendable_text"));
    // Only the serialised copy goes through `sendable`; the trait's value in the kernel is
    // unchanged.
    return trait.attr("tag")("sync"_a = true, "to_json"_a = to_json);
}

py::object Bool(bool default_value, const char* help, bool sync) {
    py::object cls = traitlets().attr("Bool");
    py::object trait = help ? cls(default_value, "help"_a = help) : cls(default_value);
    return trait.attr("tag")("sync"_a = sync);
}

py::object super_(py::handle cls, py::handle self) { return builtins("super")(cls, self); }

py::object column_of(py::handle df, py::handle label) {
    py::object selected = df[label];
    // `df[label]` gives a DataFrame when several columns share the label; taking position 0 of
    // that frame returns the first one as a Series.
    if (!py::isinstance(selected, pandas().attr("DataFrame"))) return selected;
    return at_positions(selected, py::int_(0));
}

py::object at_positions(py::handle df, py::handle positions) {
    // `slice(None)` is the `:` of `iloc[:, positions]`; the tuple is its (rows, columns) key.
    return df.attr("iloc")[py::make_tuple(builtins("slice")(py::none()), positions)];
}


py::str concat(std::initializer_list<py::object> parts) {
    py::list pieces;
    // `str()` of each part stays a Python object, so no text passes through a C++ encoding.
    for (const py::object& part : parts) pieces.append(builtins("str")(part));
    return py::str("").attr("join")(pieces);
}

void raise(PyObject* exception_type, py::handle message) {
    PyErr_SetObject(exception_type, message.ptr());
    throw py::error_already_set();
}

bool is_exact_str(py::handle value) { return PyUnicode_CheckExact(value.ptr()); }

void reject_positional(const char* callable_name, const py::args& args) {
    reject_extra_positional(callable_name, 0, args);
}

void reject_extra_positional(const char* callable_name, std::size_t named, const py::args& extra) {
    if (extra.empty()) return;
    // For example, `named` = 2 and two extra arguments give 2 + 2 + 1 = 5: "takes from 1 to 3
    // positional arguments but 5 were given".
    std::size_t given = named + extra.size() + 1;  // counting self, as Python does
    std::string takes = named == 0
                            ? std::string("1 positional argument")
                            : "from 1 to " + std::to_string(named + 1) + " positional arguments";
    throw py::type_error(std::string(callable_name) + "() takes " + takes + " but " +
                         std::to_string(given) + " were given");
}

void raise_not_implemented() {
    PyErr_SetNone(PyExc_NotImplementedError);
    throw py::error_already_set();
}

py::object instance_method(py::handle function) {
    // `PyInstanceMethod_New` returns a new reference, or null with an error set; the reference is
    // stolen so it is released exactly once.
    PyObject* method = PyInstanceMethod_New(function.ptr());
    if (!method) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(method);
}

// `raise_not_implemented` never returns, so no return value is needed.
py::object abstract_method(py::object /*self*/) { raise_not_implemented(); }

py::object abstract_method_any_args(py::object /*self*/, py::args /*args*/, py::kwargs /*kwargs*/) {
    raise_not_implemented();
}

bool equals(py::handle value, const char* text) { return value.equal(py::str(text)); }

bool equals_any(py::handle value, const char* const* begin, const char* const* end) {
    for (const char* const* text = begin; text != end; ++text) {
        if (equals(value, *text)) return true;
    }
    return false;
}

py::object CallbackDispatcher() { return widgets("CallbackDispatcher")(); }

py::object message_type(py::handle content) { return content.attr("get")("type", ""); }

void handle_messages(py::handle self) {
    self.attr("on_msg")(self.attr("_handle_message_from_js"));
}

Class::Class(py::module_ m, const char* name, py::object bases, const char* doc)
    : module_(std::move(m)), name_(name) {
    // A tuple of bases is used as it is; a single class is wrapped in a one-element tuple.
    if (py::isinstance<py::tuple>(bases)) {
        bases_ = bases.cast<py::tuple>();
    } else {
        bases_ = py::make_tuple(bases);
    }
    // `__module__` and `__qualname__` make the class report the defining module and its own name,
    // as a `class` statement would.
    namespace_["__module__"] = module_.attr("__name__");
    namespace_["__qualname__"] = name_;
    if (doc) namespace_["__doc__"] = doc;
}

Class& Class::frontend(const char* view_name, const char* model_name) {
    // The version is read on each call and converted with `str()`, whatever type the package
    // stores it as.
    py::object version = from_import("zorvex", "__widgets_version__");
    std::string v = py::str(version).cast<std::string>();
    attr("_view_name", Unicode(view_name));
    attr("_model_name", Unicode(model_name));
    attr("_view_module", Unicode("zorvex"));
    attr("_model_module", Unicode("zorvex"));
    // Each call to `Unicode` turns the C string into a Python str immediately, so `v` only needs
    // to live until these calls return.
    attr("_view_module_version", Unicode(v.c_str()));
    attr("_model_module_version", Unicode(v.c_str()));
    return *this;
}

Class& Class::attr(const char* name, py::object value) {
    // Before the class exists, attributes go into `namespace_`, so the metaclass sees them when it
    // builds the class.
    if (type_) {
        // traitlets sets up a class's traits when the class is made: one added later would be dead.
        if (py::isinstance(value, traitlets().attr("BaseDescriptor"))) {
            throw std::logic_error("zvx::Class: trait '" + std::string(name) + "' of " + name_ +
                                   " declared after the class was made");
        }
        py::setattr(type_, name, value);
    } else {
        namespace_[name] = value;
    }
    return *this;
}

py::object Class::type() {
    if (!type_) {
        // The class is made by calling the type of the first base, e.g. a widget base's metaclass,
        // so that metaclass sets up the traits.
        py::object metaclass = py::reinterpret_borrow<py::object>(
            reinterpret_cast<PyObject*>(Py_TYPE(bases_[0].ptr())));
        type_ = metaclass(name_, bases_, namespace_);
        // Binding the class in the module makes it importable under `name_`.
        module_.attr(name_.c_str()) = type_;
    }
    return type_;
}

Class& Class::set_property(const char* name, py::object fget, py::object fset, const char* doc) {
    // Same as Python's `property(fget, fset, None, doc)`; there is no deleter.
    py::object prop = builtins("property")(fget, fset, py::none(),
                                           doc ? py::object(py::str(doc)) : py::object(py::none()));
    return attr(name, prop);
}

Class& Class::callbacks(const char* name, const char* dispatcher, const char* doc) {
    std::string attribute = dispatcher;
    // The dispatcher name is copied into a std::string so the closure does not depend on the
    // caller's pointer; it is looked up on the instance at each call.
    auto register_callback = [attribute](py::object self, py::object callback, py::object remove) {
        self.attr(attribute.c_str()).attr("register_callback")(callback, "remove"_a = remove);
    };
    if (doc) return method(name, register_callback, py::arg("callback"), py::arg("remove") = false,
                           py::doc(doc));
    return method(name, register_callback, py::arg("callback"), py::arg("remove") = false);
}

namespace detail {

py::error_already_set as_python_error(std::exception_ptr failure) {
    // A bound function that throws it: pybind11 turns it into a Python error on the way out,
    // through every translator registered for it.
    py::cpp_function rethrow([failure] { std::rethrow_exception(failure); });
    try {
        // Calling through pybind11's dispatcher runs the registered translators and leaves the
        // matching Python error, which is caught here.
        rethrow();
    } catch (py::error_already_set& error) {
        return error;
    }
    // Reached only if the call returned without throwing.
    raise(PyExc_SystemError, py::str("a C++ exception was not raised again"));
}

bool exit_swallows(py::handle context, const py::error_already_set& error) {
    // An error raised outside Python code (from C++ or a C extension) has no traceback.
    py::object trace = error.trace() ? py::reinterpret_borrow<py::object>(error.trace()) : py::none();
    // The result of `__exit__` is read with Python truthiness, so any true value swallows the
    // error.
    return truthy(context.attr("__exit__")(error.type(), error.value(), trace));
}

}  // namespace detail

Class& Class::registered() {
    py::object cls = type();
    // ipywidgets 7.8 warns (DeprecationWarning) when register() is called without an argument and
    // its decorator applied afterwards; the registration is the same, so the warning is silenced
    // while register() is called. The decorator is applied outside the guard.
    py::module_ warnings = import("warnings");
    py::object decorator;
    within(warnings.attr("catch_warnings")(), [&] {
        warnings.attr("simplefilter")("ignore", builtins("DeprecationWarning"));
        decorator = ipywidgets().attr("register")();
    });
    // The decorator's result replaces `type_`, and the module attribute is rebound so both point
    // at the same class.
    type_ = decorator(cls);
    module_.attr(name_.c_str()) = type_;
    return *this;
}

}  // namespace zvx

namespace zvx {

bool truthy(py::handle value) {
    // `PyObject_IsTrue` returns -1 with an error set, 0 or 1.
    int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

py::object Globals::operator()(const char* name) const {
    // Importing and reading the attribute at each call means a name rebound in the module later is
    // the one used.
    return py::module_::import(module).attr(name);
}

void raise_zorvex_error(py::handle message) {
    py::object error = import("zorvex.helper.error").attr("ZorvexError")(message);
    // The error's own type is raised, so the exception keeps the class `ZorvexError` returned.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

}  // namespace zvx

namespace zvx {

py::object checkbox(const char* description) {
    py::object box = widgets("Checkbox")("description"_a = description, "value"_a = false);
    // The CSS class lets the front end style this checkbox apart from plain ones.
    box.attr("add_class")("zorvex-checkbox");
    return box;
}

// The helper module is imported at each call, so the Python function currently bound there is
// used.
void replace_children(py::handle box, py::handle children, py::handle keep) {
    import("zorvex.helper.window_frames").attr("replace_children")(box, children, "keep"_a = keep);
}

void close_widgets(py::handle widget) { import("zorvex.helper.window_frames").attr("close_widgets")(widget); }

}  // namespace zvx
