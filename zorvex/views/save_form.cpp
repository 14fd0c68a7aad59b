#include "save_form.hpp"

namespace save_form {

namespace {

// Click handler of "Execute" (bound to the view with functools.partial): run the decorated
// `execute`, found on the instance, and drop its result.
void execute_clicked(py::object view, py::object /*button*/) { view.attr("execute")(); }

}  // namespace

void render(const zvx::Globals& G, const Form& form, py::object self) {
    py::object widgets = G("widgets");
    py::object header = widgets.attr("HTML")(form.header);

    py::dict input_kwargs;
    input_kwargs["execute"] = self;
    input_kwargs["value"] = py::str(form.initial);
    if (form.placeholder != nullptr) input_kwargs["placeholder"] = py::str(form.placeholder);
    py::object input = G("Text")(**input_kwargs);
    self.attr(form.input_attr) = input;

    self.attr("warning") = widgets.attr("VBox")();
    py::object on_click = zvx::partial(zvx::function("execute_clicked", execute_clicked), self);
    self.attr("execute_button") =
        G("Button")("description"_a = "Execute", "style"_a = "primary", "on_click"_a = on_click);

    self.attr("set_title")(form.title);
    self.attr("set_content")(header, input, self.attr("warning"), widgets.attr("HTML")("<br>"),
                             self.attr("execute_button"));
}

// The messages shown before (a notice, an "Overwrite file" button) are closed.
void show_messages(py::object self, py::list widgets) { zvx::replace_children(self.attr("warning"), widgets); }

void show_message(const zvx::Globals& G, py::object self, py::handle html, const char* type) {
    py::list messages;
    messages.append(G("notification")(html, "type"_a = type));
    show_messages(self, messages);
}

void decorate_execute(const zvx::Globals& G, py::object cls) {
    py::object body = cls.attr("execute");
    py::setattr(cls, "execute", G("show_loader_and_maybe_error_modal")(body));
}

}  // namespace save_form
