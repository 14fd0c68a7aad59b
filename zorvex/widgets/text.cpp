// zorvex.widgets.text: the single-line text input of the interface.
//
// TextBaseWidget is the input box itself (a front-end widget reporting Enter to the kernel); Text is
// what forms use: an optional HTML label above the input, change callbacks, a width class, extra CSS
// classes and the option to run an object's `execute` on Enter.
#include "zvx/zvx.hpp"

namespace {

// Looks up this module's own names when called. Text uses it to build TextBaseWidget.
const zvx::Globals G{"zorvex.widgets.text"};

// ---------------------------------------------------------------- TextBaseWidget

void base_init(py::object cls, py::object self, py::object value, py::object placeholder,
               py::object focus_after_init, py::kwargs kwargs) {
    // The base receives only the extra keyword arguments. value, placeholder and the focus flags
    // are set afterwards as synced traits.
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("_submission_callbacks") = zvx::CallbackDispatcher();
    zvx::handle_messages(self);
    self.attr("value") = value;
    self.attr("placeholder") = placeholder;
    self.attr("focus_after_init") = focus_after_init;
    // Every new input starts with this flag false, whatever the focus_after_init argument is.
    self.attr("_did_focus_after_init") = false;
    self.attr("add_class")("jupyter-widgets");
    self.attr("add_class")("widget-inline-hbox");
    self.attr("add_class")("widget-text");
}

void base_handle_message(py::object self, py::object /*widget*/, py::object content,
                         py::object /*buffers*/) {
    // Only on_press_enter messages run the submission callbacks, with the input widget as
    // argument. Other types are ignored.
    if (zvx::equals(zvx::message_type(content), "on_press_enter")) {
        self.attr("_submission_callbacks")(self);
    }
}

// ---------------------------------------------------------------- Text

// Runs the change callbacks of a Text when its input's value changed; the change record is ignored.
void notify_change(py::object text, py::object /*change*/) {
    // The callbacks receive the Text, not the inner input, so on_change listeners get the form
    // field itself.
    text.attr("_on_change_callbacks")(text);
}

// Enter callback that runs the `execute` method of the target; the widget argument is ignored.
void call_execute(py::object target, py::object /*widget*/) { target.attr("execute")(); }

// Order of construction: change callbacks, the inner input with the placeholder and the remaining
// keyword arguments, the value observer and CSS classes, submit callbacks, then the label and
// children. Keyword arguments such as value go to TextBaseWidget, not to the outer VBox.
void text_init(py::object cls, py::object self, py::object description, py::object placeholder,
               py::object execute, py::object on_change, py::object on_submit, py::object width,
               py::object css_classes, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("_on_change_callbacks") = zvx::CallbackDispatcher();
    if (!on_change.is_none()) self.attr("on_change")(on_change);
    // The placeholder falls back to the description, then to "". Example: description "Name" with
    // no placeholder gives the placeholder "Name".
    if (placeholder.is_none()) {
        placeholder = description.is_none() ? py::object(py::str("")) : description;
    }
    py::object input = G("TextBaseWidget")("placeholder"_a = placeholder, **kwargs);
    self.attr("_input") = input;
    py::cpp_function notify = zvx::function("notify_change", notify_change);
    // Observes only the inner input's value and forwards each change to this Text's on_change
    // callbacks.
    input.attr("observe")(zvx::partial(notify, self), "names"_a = "value");
    input.attr("add_class")("zorvex-input");
    if (!width.is_none()) {
        // width becomes a class suffix: width "lg" gives the class zorvex-width-lg.
        input.attr("add_class")(zvx::concat({py::str("zorvex-width-"), width}));
    }
    // on_submit is registered on the inner input before any execute callback, so it is added
    // first.
    if (!on_submit.is_none()) input.attr("on_submit")(on_submit);
    self.attr("_maybe_add_execute_on_submit_callback")(execute);
    py::list children;
    // The label is created only when a description is given. Without one, _description is never
    // set, so the description property has no label to read or write.
    if (!description.is_none()) {
        py::object label = zvx::widgets("HTML")("value"_a = description);
        label.attr("add_class")("zorvex-text-label");
        self.attr("_description") = label;
        children.append(label);
    }
    // The extra CSS classes go to the inner input, not to the outer VBox.
    for (py::handle css_class : css_classes) input.attr("add_class")(css_class);
    children.append(input);
    self.attr("children") = children;
}

void maybe_add_execute(py::object self, py::object execute_target) {
    // Only a target that has an execute attribute gets a callback. None and every other object are
    // skipped without error.
    if (execute_target.is_none() || !py::hasattr(execute_target, "execute")) return;
    py::cpp_function run = zvx::function("call_execute", call_execute);
    // The partial binds the target, so pressing Enter calls target.execute() and ignores the
    // widget argument.
    self.attr("_input").attr("on_submit")(zvx::partial(run, execute_target));
}

}  // namespace

PYBIND11_MODULE(text, m) {
    m.doc() = "The text input of zorvex: TextBaseWidget and the form field Text.";

    zvx::Class base(m, "TextBaseWidget", zvx::widgets("DOMWidget"),
                    "A single-line text input that reports the Enter key to the kernel.");
    base.frontend("ZvxTextView", "ZvxTextModel")
        .trait("value", zvx::Unicode(""))
        .trait("placeholder", zvx::Unicode(""))
        .trait("focus_after_init", zvx::Bool(false))
        .trait("_did_focus_after_init", zvx::Bool(false))
        .init_cls(base_init, py::arg("value") = "", py::arg("placeholder") = "",
                  py::arg("focus_after_init") = false)
        .callbacks("on_submit", "_submission_callbacks",
                   "Add or remove a callback run with the input when the user presses Enter.")
        .method("_handle_message_from_js", base_handle_message, py::arg("widget"),
                py::arg("content"), py::arg("buffers") = py::none())
        .registered();

    zvx::Class text(m, "Text", zvx::widgets("VBox"),
                    "A text field of a form: an optional HTML label above a TextBaseWidget.");
    // All field options default to None, and those steps are then skipped. The css_classes default
    // list is only iterated.
    text.init_cls(text_init, py::arg("description") = py::none(),
                  py::arg("placeholder") = py::none(), py::arg("execute") = py::none(),
                  py::arg("on_change") = py::none(), py::arg("on_submit") = py::none(),
                  py::arg("width") = py::none(), py::arg("css_classes") = py::list())
        .callbacks("on_change", "_on_change_callbacks",
                   "Add or remove a callback run with the Text whenever its value changes.")
        .method("_maybe_add_execute_on_submit_callback", maybe_add_execute,
                py::arg("execute_target"))
        .property(
            "value", [](py::object self) { return self.attr("_input").attr("value"); },
            [](py::object self, py::object value) { self.attr("_input").attr("value") = value; })
        .property(
            "description",
            [](py::object self) { return self.attr("_description").attr("value"); },
            [](py::object self, py::object value) {
                // Writes the label widget's HTML value. This needs a Text built with a
                // description.
                self.attr("_description").attr("value") = value;
            })
        .property("on_submit",
                  [](py::object self) { return self.attr("_input").attr("on_submit"); });
}
