// A small extension module that uses the support library (zvx) and the domain library the way
// zorvex's modules do, so that test_zvx.py can check each helper where it is made. Built by the
// test from the libraries' sources.
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

#include <stdexcept>
#include <string>

namespace {

// The namespace the probe reads names from at each use; the test creates and rebinds it.
const zvx::Globals G{"zvx_probe_names"};

// --- a widget class, made through its base's metaclass like every widget of the package

void widget_init(py::object cls, py::object self, py::object title, py::kwargs kwargs) {
    // Only the keyword arguments reach the base's __init__. The title is taken by name here and
    // assigned on the instance last, after the base __init__ has run.
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    // This dispatcher is the object that widget_message calls. It is also the attribute that
    // .callbacks("on_click", "_clicks", ...) names in the module setup below.
    self.attr("_clicks") = zvx::CallbackDispatcher();
    // This call comes after _clicks exists, because widget_message calls self._clicks as soon as
    // an "on_click" message reaches it.
    zvx::handle_messages(self);
    self.attr("title") = title;
}

void widget_message(py::object self, py::object /*widget*/, py::dict content, py::object /*buffers*/) {
    // Only a message whose type equals "on_click" fires the dispatcher, which receives the widget
    // itself. Messages of any other type are ignored.
    if (zvx::equals(zvx::message_type(content), "on_click")) self.attr("_clicks")(self);
}

// For example, a title "Go" gives "[Go]".
py::object widget_label(py::object self) { return py::str("[{}]").format(self.attr("title")); }

// The size property stores its value in _size, and doubled reads that same attribute. After
// setting size = 3, doubled gives 6.
py::object widget_size(py::object self) { return self.attr("_size"); }
void widget_set_size(py::object self, py::object value) { self.attr("_size") = value; }

// --- a plain class whose method a Python subclass may override, and one that calls its base

py::object base_describe(py::object self) { return py::str("base sees ") + self.attr("name")(); }
// On a ProbeChild, describe calls self.name(), which resolves to child_name, so the result is
// "base sees child of base".
py::object base_name(py::object /*self*/) { return py::str("base"); }
// The class comes from method_cls, which lets zvx::super_ look past ProbeChild to ProbeBase's
// name, giving "child of base".
py::object child_name(py::object cls, py::object self) {
    return py::str("child of ") + zvx::super_(cls, self).attr("name")();
}

// --- module-level functions, one per helper

py::object within_body(py::object manager, py::object body) {
    // If the lambda never runs, None is returned.
    py::object result = py::none();
    // The lambda captures by reference so that the body's return value outlives the block.
    zvx::within(manager, [&] { result = body(); });
    return result;
}

// A body whose error is raised from C++, so that it carries no traceback.
void within_raising(py::object manager) {
    // The Python error indicator is set before the throw, so error_already_set carries this
    // ValueError through within.
    zvx::within(manager, [] {
        PyErr_SetString(PyExc_ValueError, "raised in C++");
        throw py::error_already_set();
    });
}

// A C++ exception of the probe's own, raised in Python as zvx_probe.ProbeFailure.
struct ProbeFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A body that throws the C++ exception `kind`; "finished" once the block is left without an error
// (one the manager swallowed).
py::object within_throwing(py::object manager, std::string kind) {
    // Each kind selects a different C++ exception type. out_of_range is a logic_error rather than
    // a runtime_error. key_error is a pybind11 exception type. Any other kind throws ProbeFailure,
    // which is registered at module setup.
    zvx::within(manager, [&] {
        if (kind == "runtime_error") throw std::runtime_error("thrown in C++");
        if (kind == "out_of_range") throw std::out_of_range("thrown in C++");
        if (kind == "key_error") throw py::key_error("thrown in C++");
        throw ProbeFailure("thrown in C++");
    });
    // This is reached only when within returns normally.
    return py::str("finished");
}

// The body receives the object the manager hands over as the block's target.
py::object within_target(py::object manager, py::object body) {
    py::object result = py::none();
    // The one-parameter lambda receives that target, and result keeps body's return value.
    zvx::within(manager, [&](py::object target) { result = body(target); });
    return result;
}

// A decorator of methods: the wrapper counts its calls on the instance, then calls the method.
py::object counting(py::object function) {
    // The wrapper is created under the name "counting_wrapper". It holds the decorated function by
    // value.
    return zvx::method_wrapper("counting_wrapper",
                               [function](py::object self, py::args args, py::kwargs kwargs) {
                                   // The count is raised before the method runs, so a call that
                                   // raises still counts. An instance without a calls attribute
                                   // fails here, before the method runs.
                                   self.attr("calls") = py::object(self.attr("calls")) + py::int_(1);
                                   // Positional and keyword arguments are forwarded unchanged.
                                   return function(self, *args, **kwargs);
                               });
}

// G looks the name up in zvx_probe_names at each call, so a rebinding made by the test is seen on
// the next read.
py::object read_name(py::str name) { return G(name.cast<std::string>().c_str()); }

py::object code_of(py::str fmt, py::object value) { return zvx::code(fmt, value); }
py::object code_with_raw(py::str fmt, py::object value, py::object fragment) {
    // The same fragment goes through zvx::raw here, so the test can compare this result with the
    // unwrapped value passed to code_of.
    return zvx::code(fmt, value, zvx::raw(fragment));
}
py::object html_of(py::str fmt, py::object value) { return zvx::html(fmt, value); }
py::object html_with_markup(py::str fmt, py::object value, py::object fragment) {
    // This is the html counterpart of code_with_raw, wrapping the fragment with zvx::markup.
    return zvx::html(fmt, value, zvx::markup(fragment));
}

// The three values are passed as one braced list, in order a, b, c.
py::object concat_of(py::object a, py::object b, py::object c) { return zvx::concat({a, b, c}); }

// The text goes to UTF-32 and back. code_points below counts the UTF-32 form.
py::object round_trip(py::handle text) { return zvx::from_u32(zvx::to_u32(text)); }
std::size_t code_points(py::handle text) { return zvx::to_u32(text).size(); }

// These thin wrappers give the zvx checks plain parameter types that zvx::def can bind.
void reject_positional(const char* name, py::args args) { zvx::reject_positional(name, args); }
void reject_extra(const char* name, std::size_t named, py::args extra) {
    zvx::reject_extra_positional(name, named, extra);
}

}  // namespace

PYBIND11_MODULE(zvx_probe, m) {
    // The class is configured step by step in one chain that ends with registered().
    // shared_default is one list object stored on the class, so instances that do not rebind it
    // share it.
    zvx::Class(m, "ProbeWidget", zvx::widgets("DOMWidget"), "A widget made by the probe.")
        .frontend("ProbeView", "ProbeModel")
        .trait("title", zvx::Unicode("", "The title."))
        .trait("active", zvx::Bool(true))
        .attr("shared_default", py::list())
        .init_cls(widget_init, py::arg("title") = "")
        .method("_handle_message_from_js", widget_message, py::arg("widget"), py::arg("content"),
                py::arg("buffers") = py::none())
        .method("label", widget_label, py::doc("The title in brackets."))
        .property("size", widget_size, widget_set_size, "A read-write property.")
        .property("doubled", [](py::object self) { return py::object(self.attr("_size")) * py::int_(2); })
        .callbacks("on_click", "_clicks", "Register a click callback.")
        .registered();

    // base is kept in a variable because ProbeChild below needs base.type() as its base.
    zvx::Class base(m, "ProbeBase", zvx::builtins("object"), "A plain class.");
    // get_code and get_anything are bound to two different abstract helpers so that the test can
    // compare calling each.
    base.method("describe", base_describe)
        .method("name", base_name)
        .method("get_code", zvx::abstract_method)
        .method("get_anything", zvx::abstract_method_any_args);
    // method_cls passes the class to child_name, which needs it for super_.
    zvx::Class(m, "ProbeChild", base.type()).method_cls("name", child_name);

    zvx::def(m, "within", within_body, py::arg("manager"), py::arg("body"));
    zvx::def(m, "within_raising", within_raising, py::arg("manager"));
    zvx::def(m, "within_target", within_target, py::arg("manager"), py::arg("body"));
    // C++ ProbeFailure exceptions leaving any binding of this module surface in Python as
    // zvx_probe.ProbeFailure.
    py::register_exception<ProbeFailure>(m, "ProbeFailure");
    zvx::def(m, "within_throwing", within_throwing, py::arg("manager"), py::arg("kind"));
    zvx::def(m, "counting", counting, py::arg("function"));
    zvx::def(m, "read_name", read_name, py::arg("name"));
    zvx::def(m, "from_import", [](const char* module, const char* name) {
        return zvx::from_import(module, name);
    });
    zvx::def(m, "column_of", [](py::object df, py::object label) { return zvx::column_of(df, label); });
    zvx::def(m, "partial", [](py::object fn, py::object arg) { return zvx::partial(fn, arg); });
    zvx::def(m, "documented", [] { return 1; }, py::doc("Kept as written."));
    zvx::def(m, "equals", [](py::object value, const char* text) { return zvx::equals(value, text); });
    zvx::def(m, "truthy", [](py::object value) { return zvx::truthy(value); });
    zvx::def(m, "is_exact_str", [](py::object value) { return zvx::is_exact_str(value); });
    zvx::def(m, "raise_value_error", [](py::object message) { zvx::raise(PyExc_ValueError, message); });
    zvx::def(m, "raise_not_implemented", [] { zvx::raise_not_implemented(); });
    zvx::def(m, "raise_zorvex_error", [](py::object message) { zvx::raise_zorvex_error(message); });
    zvx::def(m, "reject_positional", reject_positional);
    zvx::def(m, "reject_extra", reject_extra);
    zvx::def(m, "concat", concat_of);
    zvx::def(m, "round_trip", round_trip);
    zvx::def(m, "code_points", code_points);
    zvx::def(m, "code", code_of);
    zvx::def(m, "code_with_raw", code_with_raw);
    zvx::def(m, "html", html_of);
    zvx::def(m, "html_with_markup", html_with_markup);
    zvx::def(m, "literal", [](py::object value) { return zvx::literal(value); });
    zvx::def(m, "escape", [](py::object value) { return zvx::escape(value); });
    zvx::def(m, "code_as_html", [](py::object code) { return zvx::code_as_html(code); });
    zvx::def(m, "sendable", [](py::object text) { return zvx::sendable(text); });
    zvx::def(m, "checkbox", [](const char* description) { return zvx::checkbox(description); });
    // keep defaults to an empty tuple.
    zvx::def(m, "replace_children", [](py::object box, py::object children, py::object keep) {
        zvx::replace_children(box, children, keep);
    }, py::arg("box"), py::arg("children"), py::arg("keep") = py::tuple());
    zvx::def(m, "close_widgets", [](py::object widget) { zvx::close_widgets(widget); });
    zvx::def(m, "is_valid_variable_name", [](py::object name) { return zvx::is_valid_variable_name(name); });
    zvx::def(m, "check_variable_name", [](py::object name, const char* subject) {
        zvx::check_variable_name(name, subject);
    });
    zvx::def(m, "is_keyword_argument", [](py::object name) { return zvx::is_keyword_argument(name); });

    // This and the following hooks expose domain helpers with fixed arguments.
    zvx::def(m, "check_step_result", [](py::object result, py::object name) {
        domain::check_step_result(result, name);
    });
    zvx::def(m, "aggregation_choices", [] { return domain::aggregation_choices(); });
    zvx::def(m, "aggregation_refused", [](py::object values, py::object name) {
        return domain::aggregation_refused(values, name);
    });
    zvx::def(m, "refuse_aggregation", [](py::object df, py::object column, py::object name) {
        domain::refuse_aggregation(df, column, name);
    });
    zvx::def(m, "require_list_or_none", [](py::object value) {
        // The fixed names "test_hook" and "columns" are what the helper receives to name the
        // caller and the argument.
        domain::require_list_or_none(value, "test_hook", "columns");
    });
    zvx::def(m, "require_text_or_none", [](py::object value) {
        domain::require_text_or_none(value, "test_hook", "name");
    });
}
