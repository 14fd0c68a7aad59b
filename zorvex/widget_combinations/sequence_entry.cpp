// zorvex.widget_combinations.sequence_entry: a list of values typed row by row.
//
// Each row holds one input widget and, from the second row on, a delete button. The row mechanics
// come from the selector mixins of zorvex.transformations.form_parts; the entry's `value` is
// computed from the rows' widgets at each read.
#include "entry_parts.hpp"

namespace {

const zvx::Globals G{"zorvex.widget_combinations.sequence_entry"};

const char* const SEQUENCE_ENTRY_DOC =
    "An input widget that allows the user to create a list of values.\n"
    "\n"
    ":param header: widget shown above the rows, e.g. an HTML line.\n"
    ":param add_button_text: the label of the button that adds a row.\n"
    ":param focus_after_init: whether the widget of the first row takes the focus.\n"
    ":param item_class: widget class for the items.\n"
    ":param item_kwargs: keyword arguments for each new item widget.\n"
    ":param item_is_valid: function that tells whether an item widget's value is valid.\n"
    ":param kwargs: further keyword arguments are passed to every row.\n"
    "\n"
    "Example:\n"
    ">>> SequenceEntry(\n"
    "...     header=widgets.HTML(\"Create color theme - press ENTER when done\"),\n"
    "...     item_class=Text,\n"
    "...     item_kwargs={\"value\": \"\", \"placeholder\": \"Color e.g. #228b22 or green\",\n"
    "...                  \"width\": \"lg\", \"on_submit\": on_submit},\n"
    "...     item_is_valid=lambda value: value != \"\",\n"
    "... )";

// ---------------------------------------------------------------- rows

void item_init(py::object cls, py::object self, py::object focus_after_init, py::object item_class,
               py::object item_kwargs, py::object item_is_valid, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("item_is_valid") = item_is_valid;
    py::dict arguments = zvx::builtins("dict")(item_kwargs);  // a copy
    arguments["focus_after_init"] = focus_after_init;
    self.attr("item_input") = item_class(**arguments);
    self.attr("render")();
}

void item_render(py::object self) {
    self.attr("children") = py::make_tuple(self.attr("item_input"), self.attr("delete_selector_button"));
}

py::object item_is_valid(py::object self) {
    return self.attr("item_is_valid")(self.attr("item_input").attr("value"));
}

// ---------------------------------------------------------------- the entry

void entry_init(py::object cls, py::object self, py::object header, py::object add_button_text,
                py::object focus_after_init, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")();
    entry_parts::init_entry(self, header, add_button_text, focus_after_init, kwargs);
}

py::object create_selector(py::object self, py::object focus_after_init, py::object show_delete_button,
                           py::kwargs kwargs) {
    return entry_parts::create_row(self, G("ListItem"), focus_after_init, show_delete_button, kwargs);
}

py::list entry_value(py::object self) {
    py::list values;
    for (py::handle row : self.attr("get_selectors")()) {
        if (zvx::truthy(row.attr("is_valid")())) values.append(row.attr("value"));
    }
    return values;
}

}  // namespace

PYBIND11_MODULE(sequence_entry, m) {
    m.doc() = "A widget to type a list of values row by row.";

    entry_parts::import_row_mixins(m);

    // The default predicate, made once: every value is valid.
    py::object always_valid = entry_parts::always_valid();

    zvx::Class(m, "ListItem", py::make_tuple(m.attr("SelectorMixin"), zvx::widgets("HBox")),
               "Base class for list items that are used within SequenceEntry")
        // The default keyword mapping is made once, here, and only copied.
        .init_cls(item_init, py::arg("focus_after_init") = true,
                  py::arg("item_class") = zvx::builtins("object"), py::arg("item_kwargs") = py::dict(),
                  py::arg("item_is_valid") = always_valid)
        .method("render", item_render)
        .method("is_valid", item_is_valid)
        .property("value", [](py::object self) { return self.attr("item_input").attr("value"); });

    zvx::Class(m, "SequenceEntry", py::make_tuple(m.attr("SelectorGroupMixin"), zvx::widgets("VBox")),
               SEQUENCE_ENTRY_DOC)
        // The default header is one empty box, made once when the class is defined and shown by
        // every entry built without a header: closing one entry (with the form it is part of) must
        // never close it.
        .init_cls(entry_init, py::arg("header") = entry_parts::shared_header(), py::arg("add_button_text") = "add",
                  py::arg("focus_after_init") = false)
        .method("create_selector", create_selector, py::arg("focus_after_init") = true,
                py::arg("show_delete_button") = py::none())
        .method("get_initial_selector", entry_parts::get_initial_selector)
        .property("value", entry_value);
}
