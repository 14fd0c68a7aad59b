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

#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#ifdef __GLIBCXX__
#include <cxxabi.h>  // abi::__forced_unwind
#endif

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

// traitlets.Unicode(default, help=help).tag(sync=sync); help is omitted when null. A synced text
// reaches the browser as zvx::sendable makes it (the kernel keeps the value as it is).
py::object Unicode(const char* default_value, const char* help = nullptr, bool sync = true);
// traitlets.Bool(default, help=help).tag(sync=sync).
py::object Bool(bool default_value, const char* help = nullptr, bool sync = true);

// ---------------------------------------------------------------- Python helpers

// builtins.super(cls, self)
py::object super_(py::handle cls, py::handle self);

namespace detail {
// The Python error that pybind11 raises for the C++ exception `failure` when it leaves a bound
// function (std::invalid_argument is a ValueError, a registered exception its Python type, ...).
py::error_already_set as_python_error(std::exception_ptr failure);
// Leaves a `with` block through `error`: hands it to __exit__ and tells whether __exit__ swallowed it
// (returned a true value). An error raised by __exit__ itself replaces `error`.
bool exit_swallows(py::handle context, const py::error_already_set& error);
}  // namespace detail

// A `with` block: enters the context manager `manager`, runs `body` and leaves it as Python's
// statement does. An error of `body` is handed to __exit__ as (type, value, traceback); a C++
// exception first becomes the Python error pybind11 would raise for it. Unless __exit__ returns a
// true value, the error is raised again (a C++ exception as that Python error); when it does, the
// error is swallowed and the block counts as finished.
// A body that takes a py::object gets what __enter__ returned (the target of `with ... as x`).
template <typename Body>
void within(py::handle manager, Body body) {
    py::object context = py::reinterpret_borrow<py::object>(manager);
    py::object entered = context.attr("__enter__")();
    try {
        if constexpr (std::is_invocable_v<Body&, py::object>) {
            body(entered);
        } else {
            body();
        }
    } catch (py::error_already_set& error) {
        if (!detail::exit_swallows(context, error)) throw;
        return;
#ifdef __GLIBCXX__
    } catch (abi::__forced_unwind&) {
        throw;  // a thread ended by the interpreter's exit: no Python may run
#endif
    } catch (...) {
        py::error_already_set error = detail::as_python_error(std::current_exception());
        if (!detail::exit_swallows(context, error)) throw error;
        return;
    }
    context.attr("__exit__")(py::none(), py::none(), py::none());
}

// The column of `df` labelled `label` as a Series; the first of them where several columns share
// the label (df[label] would be a frame).
py::object column_of(py::handle df, py::handle label);

// `df.iloc[:, positions]`: the column at a position (a whole number) as a Series, or the columns at
// several (a list or array of them) as a frame, whatever their labels are (shared by several
// columns, missing, of any type).
py::object at_positions(py::handle df, py::handle positions);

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

// What a decorator of methods returns: the callable `f(self, ...)` named `name`, without a
// docstring of its own, as an instance method object, so that it binds to the instance when read
// from a class, as a function made by `def` would.
py::object instance_method(py::handle function);
template <typename F>
py::object method_wrapper(const char* name, F&& f) {
    return instance_method(function(name, std::forward<F>(f)));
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

// Python's "".join(str(part) for part in parts): text built from Python's printed forms, never
// passing through UTF-8, so every str (lone surrogates included) survives as it is.
py::str concat(std::initializer_list<py::object> parts);

// Text from the data or the user as code points, for pure C++ text logic: every Python str
// converts losslessly (lone surrogates and NUL included), each element one character as Python
// counts them, and back. Raises TypeError for a value that is not a str.
std::u32string to_u32(py::handle text);
py::str from_u32(const std::u32string& text);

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

// The method of a base class that a subclass must supply: bound as it is, e.g.
// `.method("get_code", zvx::abstract_method)`, it raises the bare NotImplementedError. The first
// takes self alone (another argument is Python's TypeError), the second any further arguments.
py::object abstract_method(py::object self);
py::object abstract_method_any_args(py::object self, py::args args, py::kwargs kwargs);

// Python's `value == text`, for a value that may be any object.
bool equals(py::handle value, const char* text);
// Whether `value` equals one of the texts of a table (`equals` of each).
bool equals_any(py::handle value, const char* const* begin, const char* const* end);
template <std::size_t N>
bool equals_any(py::handle value, const char* const (&texts)[N]) { return equals_any(value, texts, texts + N); }

// Python's `bool(value)`; an exception raised by `__bool__` propagates.
bool truthy(py::handle value);


// ---------------------------------------------------------------- module namespaces

// The namespace of a module, read at each use: `const zvx::Globals G{"zorvex.frame_keeper"};`
// then `G("get_option")("global.undo_levels")`. Names a module binds from elsewhere (`display`,
// `log_action`, `DF_OLD`, ...) live there, so a test or plugin that rebinds them is obeyed.
struct Globals {
    const char* module;
    py::object operator()(const char* name) const;
};

// ---------------------------------------------------------------- small widgets

// An unticked ipywidgets Checkbox with `description` and the CSS class "zorvex-checkbox".
py::object checkbox(const char* description);

// Content made anew on each change: show `children` in `box` in place of what it showed, and
// close each widget it showed that the new content does not show again and that `keep` does not
// name (a spacer or notice shown again later), with the widgets it holds
// (zorvex.helper.window_frames.replace_children). Never for content that comes back once hidden.
void replace_children(py::handle box, py::handle children, py::handle keep = py::tuple());
// Close `widget` and every widget it holds, outlets and views left aside
// (zorvex.helper.window_frames.close_widgets).
void close_widgets(py::handle widget);

// ---------------------------------------------------------------- errors of the system

// Raise zorvex.helper.error.ZorvexError(message); the message is HTML for the user.
[[noreturn]] void raise_zorvex_error(py::handle message);

// ---------------------------------------------------------------- generated code and HTML
//
// Code and HTML are built from a template in Python's str.format syntax ("{}" for the next
// argument, "{{" and "}}" for braces) and stay Python str objects from end to end: text from the
// data or the user never passes through UTF-8, so lone surrogates and NUL characters survive.
//
//   zvx::code("{DF_NEW} = {DF_OLD}.dropna(subset=[{}])", column)
//       every argument enters as a Python literal (zorvex.helper.string_to_code), so a label
//       with quotes, backslashes or line breaks stays one correct token; "{DF_OLD}" and
//       "{DF_NEW}" stand for the two frame placeholders; zvx::raw(code) inserts code as it is.
//   zvx::html("Dropped <b>{}</b> rows of {}", count, column)
//       every argument enters escaped (html.escape of its str); zvx::markup(html) inserts HTML
//       as it is (e.g. a fragment made by zvx::html).

struct Raw {
    py::object text;
};
struct Markup {
    py::object text;
};
// Code inserted into a code template as it is (str() of the value).
Raw raw(py::handle code);
// HTML inserted into an HTML template as it is (str() of the value).
Markup markup(py::handle html);

// The Python literal of `value`: zorvex.helper.utils.string_to_code(value), read at each call.
py::str literal(py::handle value);
// html.escape(str(value)).
py::str escape(py::handle value);
// Text as the browser can receive it: the kernel's messages are UTF-8, which cannot carry a lone
// surrogate, so each one is written as its escape (\ud800); any other text, and a value that is
// not a str, is returned as it is.
py::object sendable(py::handle text);
// Code shown as HTML text: escaped, each line break a <br>, the blanks that indent a line kept
// visible (&nbsp;); a character that cannot reach the page (a lone surrogate) shows as its escape
// sequence (\udc80). The code may come from anywhere: plugins write any text into it.
py::str code_as_html(py::handle code);

namespace detail {
py::object code_piece(const Raw& piece);
py::object code_piece(const Markup& piece) = delete;
py::object code_piece(py::handle value);
py::object html_piece(const Markup& piece);
py::object html_piece(const Raw& piece) = delete;
py::object html_piece(py::handle value);
py::str format_code(py::handle fmt, const py::tuple& pieces);
py::str format_html(py::handle fmt, const py::tuple& pieces);

template <typename T>
py::object as_code(T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, Raw>) {
        return code_piece(value);
    } else if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
        return code_piece(py::handle(value));
    } else if constexpr (std::is_convertible_v<std::decay_t<T>, py::object>) {
        return code_piece(py::object(std::forward<T>(value)));   // accessors such as x.attr("y")
    } else {
        return code_piece(py::cast(std::forward<T>(value)));
    }
}
template <typename T>
py::object as_html(T&& value) {
    if constexpr (std::is_same_v<std::decay_t<T>, Markup>) {
        return html_piece(value);
    } else if constexpr (std::is_base_of_v<py::handle, std::decay_t<T>>) {
        return html_piece(py::handle(value));
    } else if constexpr (std::is_convertible_v<std::decay_t<T>, py::object>) {
        return html_piece(py::object(std::forward<T>(value)));   // accessors such as x.attr("y")
    } else {
        return html_piece(py::cast(std::forward<T>(value)));
    }
}
}  // namespace detail

template <typename Fmt, typename... Args>
py::str code(const Fmt& fmt, Args&&... args) {
    return detail::format_code(py::str(fmt), py::make_tuple(detail::as_code(std::forward<Args>(args))...));
}

template <typename Fmt, typename... Args>
py::str html(const Fmt& fmt, Args&&... args) {
    return detail::format_html(py::str(fmt), py::make_tuple(detail::as_html(std::forward<Args>(args))...));
}

// ---------------------------------------------------------------- names for new variables

// Whether `name` may name a new variable of the user's namespace: a str that is an identifier and
// no keyword, that Python keeps as typed (NFKC normalisation would rename fullwidth letters or
// ligatures), and that hides nothing the code or the user relies on (`pd`, `np`, built-in names
// such as `str` or `len`, `__builtins__`, `__debug__`).
bool is_valid_variable_name(py::handle name);

// Raise ZorvexError unless is_valid_variable_name(name). `subject` names what is being named in
// the message ("dataframe" gives "The name of the new dataframe <b>...</b> ...").
void check_variable_name(py::handle name, const char* subject = "dataframe");

// Whether `name` can be written as a keyword argument in generated code (`f(name=...)`): a str
// that is an identifier and no keyword, that Python keeps as typed under NFKC normalisation (else
// the keyword would arrive under another name), and not `__debug__` (a syntax error as a keyword).
// Decided without running anything.
bool is_keyword_argument(py::handle name);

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

    // A constructor that calls its base: `f(cls, self, ...)` gets the class being defined, for
    // `zvx::super_(cls, self).attr("__init__")(...)`. Bound as `__init__`.
    template <typename R, typename... Args, typename... Extra>
    Class& init_cls(R (*f)(py::object, py::object, Args...), const Extra&... extra) {
        py::object cls = type();
        return init([f, cls](py::object self, Args... args) -> R {
            return f(cls, std::move(self), std::forward<Args>(args)...);
        }, extra...);
    }

    // A method; its first C++ parameter is `self`.
    template <typename F, typename... Extra>
    Class& method(const char* name, F&& f, const Extra&... extra) {
        return method_named(name, name, std::forward<F>(f), extra...);
    }

    // A method that calls its base's: `f(cls, self, ...)` gets the class being defined, for
    // `zvx::super_(cls, self).attr(name)(...)`.
    template <typename R, typename... Args, typename... Extra>
    Class& method_cls(const char* name, R (*f)(py::object, py::object, Args...),
                      const Extra&... extra) {
        py::object cls = type();
        return method(name, [f, cls](py::object self, Args... args) -> R {
            return f(cls, std::move(self), std::forward<Args>(args)...);
        }, extra...);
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
