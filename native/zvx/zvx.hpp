// zvx: the support library shared by zorvex's extension modules.
//
// A zorvex class is an ordinary Python class whose methods are C++ functions. It is made by calling
// its base's metaclass, so traitlets and ipywidgets see its traits, and Python code may subclass it
// and override any method. `zvx::Class` builds such a class so that a module reads like a class body:
//
//     zvx::Class(m, "Tab", zvx::widgets("Box"))
//         .frontend("ZvxTabView", "ZvxTabModel")          // the six model/view traits
//         .trait("title", zvx::Unicode(""))
//         .init(init, py::arg("title") = "", py::arg("closable") = true)
//         .method("_handle_message_from_js", handle_message, py::arg("widget"),
//                 py::arg("content"), py::arg("buffers") = py::none())
//         .callbacks("on_click", "_click_callbacks")     // on_click(callback, remove=False)
//         .registered();                                  // ipywidgets' register()
//
// Rules kept here once, so no module repeats them:
// - every method is its own function object (no pybind11 overload chaining into a base's function);
// - `__init__` is bound under another function name, since pybind11 would treat it as a constructor
//   of its own types;
// - docstrings are kept as written (no generated signature line in front);
// - `super_` takes the class being defined, never `type(self)`.
#pragma once

#include <pybind11/pybind11.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace py = pybind11;
using namespace pybind11::literals;

namespace zvx {

// ---------------------------------------------------------------- imports

// `import name`.
py::module_ import(const char* name);

// `from module import name`: like Python's statement, falls back to importing the submodule
// `module.name` and raises ImportError (not AttributeError) when neither exists.
py::object from_import(const char* module, const char* name);

// Library modules, imported once and kept for the life of the interpreter.
py::module_ ipywidgets();
py::module_ traitlets();
py::module_ pandas();
py::module_ numpy();

// An attribute of a library module, e.g. widgets("VBox"), traitlets_attr("Unicode").
py::object widgets(const char* name);
py::object builtins(const char* name);

// ---------------------------------------------------------------- traits

// traitlets.Unicode(default, help=help).tag(sync=sync); help is omitted when null.
py::object Unicode(const char* default_value, const char* help = nullptr, bool sync = true);
// traitlets.Bool(default, help=help).tag(sync=sync).
py::object Bool(bool default_value, const char* help = nullptr, bool sync = true);

// ---------------------------------------------------------------- Python helpers

// builtins.super(cls, self)
py::object super_(py::handle cls, py::handle self);

// functools.partial(fn, *args): a callback the garbage collector can see through, unlike a
// C++ closure that captures Python objects.
template <typename... Args>
py::object partial(py::handle fn, Args&&... args) {
    return import("functools").attr("partial")(fn, std::forward<Args>(args)...);
}

// A free function as a Python callable, with its docstring kept as written.
template <typename F, typename... Extra>
py::cpp_function function(const char* name, F&& f, const Extra&... extra) {
    py::options options;
    options.disable_function_signatures();
    return py::cpp_function(std::forward<F>(f), py::name(name), extra...);
}

// Define a module-level function `name` in module `m`.
template <typename F, typename... Extra>
py::object def(py::module_& m, const char* name, F&& f, const Extra&... extra) {
    py::options options;
    options.disable_function_signatures();
    py::cpp_function fn(std::forward<F>(f), py::name(name), py::scope(m), extra...);
    m.attr(name) = fn;
    return fn;
}

// Python's printed form of a value: str(value) and repr(value) as std::string.
std::string str(py::handle value);
std::string repr(py::handle value);

// Python's "".join(str(part) for part in parts): text built from Python's printed forms, never
// passing through UTF-8, so every str (lone surrogates included) survives as it is.
py::str concat(std::initializer_list<py::object> parts);

// Raise `exception_type` (e.g. PyExc_ValueError) with a Python str as its message.
[[noreturn]] void raise(PyObject* exception_type, py::handle message);

// True when `value` is exactly of type str (not a subclass).
bool is_exact_str(py::handle value);

// Raise Python's TypeError for a callable that takes no positional arguments but got some,
// phrased as Python phrases it: "Name() takes 1 positional argument but 3 were given". Give the
// method's qualified name, as Python does: "VectorButton.__init__".
void reject_positional(const char* callable_name, const py::args& args);

// The same for a method with `named` positional parameters besides self, bound with a trailing
// py::args that must stay empty: "Tab.__init__() takes from 1 to 3 positional arguments but 4
// were given".
void reject_extra_positional(const char* callable_name, std::size_t named, const py::args& extra);

// Raise NotImplementedError without a message (the bare exception class), as a method that a
// subclass must supply does in its base.
[[noreturn]] void raise_not_implemented();

// Python's `value == text`, for a value that may be any object.
bool equals(py::handle value, const char* text);

// ---------------------------------------------------------------- widget events

// A new ipywidgets CallbackDispatcher.
py::object CallbackDispatcher();

// The event name of a custom message from the front end: content.get("type", "").
py::object message_type(py::handle content);

// Register the widget's own `_handle_message_from_js` (looked up on the instance, so a subclass's
// override applies) as its custom-message handler: self.on_msg(self._handle_message_from_js).
void handle_messages(py::handle self);

// ---------------------------------------------------------------- classes

class Class {
  public:
    // `bases` is one class or a tuple of classes; `doc` becomes the class docstring.
    Class(py::module_ m, const char* name, py::object bases, const char* doc = nullptr);

    // The six front-end traits of a widget, in this order: _view_name, _model_name, _view_module,
    // _model_module, _view_module_version, _model_module_version. The module is "zorvex" and the
    // version is `zorvex.__widgets_version__`, read when this is called.
    Class& frontend(const char* view_name, const char* model_name);

    // A class attribute: placed in the class namespace (in call order) while the class is not yet
    // made, set on the class afterwards.
    Class& attr(const char* name, py::object value);
    Class& trait(const char* name, py::object trait) { return attr(name, std::move(trait)); }

    // The constructor. Bound as `__init__`.
    template <typename F, typename... Extra>
    Class& init(F&& f, const Extra&... extra) {
        return method_named("__init__", "_init", std::forward<F>(f), extra...);
    }

    // A method; its first C++ parameter is `self`.
    template <typename F, typename... Extra>
    Class& method(const char* name, F&& f, const Extra&... extra) {
        return method_named(name, name, std::forward<F>(f), extra...);
    }

    // A read-only or read-write property.
    template <typename G>
    Class& property(const char* name, G&& getter, const char* doc = nullptr) {
        py::object fget = function(name, std::forward<G>(getter));
        return set_property(name, fget, py::none(), doc);
    }
    template <typename G, typename S>
    Class& property(const char* name, G&& getter, S&& setter, const char* doc = nullptr) {
        py::object fget = function(name, std::forward<G>(getter));
        py::object fset = function(name, std::forward<S>(setter));
        return set_property(name, fget, fset, doc);
    }

    // The registration method of one event: `name(callback, remove=False)` hands both to
    // `self.<dispatcher>.register_callback(callback, remove=remove)` and returns None.
    Class& callbacks(const char* name, const char* dispatcher, const char* doc = nullptr);

    // ipywidgets' register(), used as a decorator factory: register()(cls).
    Class& registered();

    // The class object (made on first use).
    py::object type();
    operator py::object() { return type(); }

  private:
    template <typename F, typename... Extra>
    Class& method_named(const char* attr_name, const char* function_name, F&& f,
                        const Extra&... extra) {
        py::object cls = type();
        py::options options;
        options.disable_function_signatures();
        py::cpp_function fn(std::forward<F>(f), py::name(function_name), py::is_method(cls),
                            extra...);
        py::setattr(cls, attr_name, fn);
        return *this;
    }
    Class& set_property(const char* name, py::object fget, py::object fset, const char* doc);

    py::module_ module_;
    std::string name_;
    py::tuple bases_;
    py::dict namespace_;
    py::object type_;
};

}  // namespace zvx
