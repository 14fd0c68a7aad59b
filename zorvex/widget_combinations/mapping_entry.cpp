// zorvex.widget_combinations.mapping_entry: a mapping typed row by row.
//
// Each row holds a key widget and a value widget (side by side, or the value indented under the
// key) and, from the second row on, a delete button. The row mechanics come from the selector
// mixins of zorvex.transformations.form_parts; the entry's `value` is computed from the rows'
// widgets at each read.
#include "entry_parts.hpp"

namespace {

const zvx::Globals G{"zorvex.widget_combinations.mapping_entry"};

const char* const TWELVE_SPACES = "&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;";

const char* const MAPPING_ENTRY_DOC =
    "An input widget that allows the user to create a dictionary with key-value-pairs.\n"
    "\n"
    ":param header: widget shown above the rows, e.g. an HTML line.\n"
    ":param item_class: the row class: SideBySideDictItem, IndentationDictItem or another\n"
    "    subclass of _BaseDictItem.\n"
    ":param add_button_text: the label of the button that adds a row.\n"
    ":param focus_after_init: whether the key widget of the first row takes the focus.\n"
    ":param key_class: widget class for the keys.\n"
    ":param key_kwargs: keyword arguments for each new key widget.\n"
    ":param key_is_valid: function that tells whether a key widget's value is valid.\n"
    ":param value_class: widget class for the values.\n"
    ":param value_kwargs: keyword arguments for each new value widget.\n"
    ":param value_is_valid: function that tells whether a value widget's value is valid.\n"
    ":param kwargs: further keyword arguments are passed to every row.\n"
    "\n"
    "Example:\n"
    ">>> MappingEntry(\n"
    "...     header=widgets.HTML(\"Create color dictionary - press ENTER when done\"),\n"
    "...     item_class=SideBySideDictItem,\n"
    "...     focus_after_init=True,\n"
    "...     key_class=Text,\n"
    "...     key_kwargs={\"value\": \"\", \"placeholder\": \"Column value\", \"width\": \"lg\",\n"
    "...                 \"on_submit\": on_submit},\n"
    "...     key_is_valid=lambda value: value != \"\",\n"
    "...     value_class=Text,\n"
    "...     value_kwargs={\"value\": \"\", \"placeholder\": \"Color e.g. #228b22 or green\",\n"
    "...                   \"width\": \"lg\", \"on_submit\": on_submit},\n"
    "...     value_is_valid=lambda value: value != \"\",\n"
    "... )";

// ---------------------------------------------------------------- rows

void item_init(py::object cls, py::object self, py::object focus_after_init, py::object key_class,
               py::object key_kwargs, py::object key_is_valid, py::object value_class,
               py::object value_kwargs, py::object value_is_valid, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("key_is_valid") = key_is_valid;
    self.attr("value_is_valid") = value_is_valid;
    py::dict key_arguments = zvx::builtins("dict")(key_kwargs);  // a copy
    key_arguments["focus_after_init"] = focus_after_init;
    self.attr("key_item") = key_class(**key_arguments);
    py::dict value_arguments = zvx::builtins("dict")(value_kwargs);  // a copy
    self.attr("value_item") = value_class(**value_arguments);
    self.attr("render")();
}

py::object item_is_valid(py::object self) {
    py::object key_valid = self.attr("key_is_valid")(self.attr("key_item").attr("value"));
    if (!zvx::truthy(key_valid)) return key_valid;
    return self.attr("value_is_valid")(self.attr("value_item").attr("value"));
}

void side_by_side_render(py::object self) {
    self.attr("children") = py::make_tuple(self.attr("key_item"), self.attr("value_item"),
                                           self.attr("delete_selector_button"));
}

void indentation_render(py::object self) {
    py::object widgets = G("widgets");
    py::object indent = widgets.attr("HTML")("value"_a = TWELVE_SPACES);
    py::object value_line = widgets.attr("HBox")(py::make_tuple(indent, self.attr("value_item")));
    py::object block = widgets.attr("VBox")(py::make_tuple(self.attr("key_item"), value_line));
    // Rendered again, the row closes the boxes of its earlier rendering (its items stay).
    zvx::replace_children(self, py::make_tuple(block, self.attr("delete_selector_button")), self);
}

// ---------------------------------------------------------------- the entry

void entry_init(py::object cls, py::object self, py::object header, py::object item_class,
                py::object add_button_text, py::object focus_after_init, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("item_class") = item_class;
    entry_parts::init_entry(self, header, add_button_text, focus_after_init, kwargs);
}

py::object create_selector(py::object self, py::object focus_after_init, py::object show_delete_button,
                           py::kwargs kwargs) {
    return entry_parts::create_row(self, self.attr("item_class"), focus_after_init, show_delete_button, kwargs);
}

py::dict entry_value(py::object self) {
    py::dict mapping;
    for (py::handle row : self.attr("get_selectors")()) {
        if (!zvx::truthy(row.attr("is_valid")())) continue;
        py::object key = row.attr("key");
        mapping[key] = row.attr("value");
    }
    return mapping;
}

}  // namespace

PYBIND11_MODULE(mapping_entry, m) {
    m.doc() = "A widget to type a mapping (key to value) row by row.";

    entry_parts::import_row_mixins(m);

    // The default predicate of keys and values, made once: every value is valid.
    py::object always_valid = entry_parts::always_valid();
    py::object plain_object = zvx::builtins("object");

    zvx::Class(m, "_BaseDictItem", py::make_tuple(m.attr("SelectorMixin"), zvx::widgets("HBox")),
               "Base class for dict items that are used within MappingEntry")
        // The default keyword mappings are made once, here, and only copied.
        .init_cls(item_init, py::arg("focus_after_init") = true, py::arg("key_class") = plain_object,
                  py::arg("key_kwargs") = py::dict(), py::arg("key_is_valid") = always_valid,
                  py::arg("value_class") = plain_object, py::arg("value_kwargs") = py::dict(),
                  py::arg("value_is_valid") = always_valid)
        .method("render", zvx::abstract_method)
        .method("is_valid", item_is_valid)
        .property("key", [](py::object self) { return self.attr("key_item").attr("value"); })
        .property("value", [](py::object self) { return self.attr("value_item").attr("value"); });

    zvx::Class(m, "SideBySideDictItem", m.attr("_BaseDictItem"), "Class that renders DictItems side-by-side")
        .method("render", side_by_side_render);

    zvx::Class(m, "IndentationDictItem", m.attr("_BaseDictItem"),
               "Class that renders DictItems with indented values")
        .method("render", indentation_render);

    zvx::Class(m, "MappingEntry", py::make_tuple(m.attr("SelectorGroupMixin"), zvx::widgets("VBox")),
               MAPPING_ENTRY_DOC)
        // The default header is one empty box, made once when the class is defined and shown by
        // every entry built without a header: closing one entry (with the form it is part of) must
        // never close it.
        .init_cls(entry_init, py::arg("header") = entry_parts::shared_header(),
                  py::arg("item_class") = m.attr("SideBySideDictItem"), py::arg("add_button_text") = "add",
                  py::arg("focus_after_init") = false)
        .method("create_selector", create_selector, py::arg("focus_after_init") = true,
                py::arg("show_delete_button") = py::none())
        .method("get_initial_selector", entry_parts::get_initial_selector)
        .property("value", entry_value);
}
