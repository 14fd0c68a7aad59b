// zorvex.plugins._adapters: the input widgets offered to plugin authors.
//
// Each adapter derives from the package's widget of the same name and fixes the order and the
// defaults of the arguments plugin code relies on; it forwards them to its base by keyword,
// followed by every further keyword. Apart from its constructor and its docstring an adapter adds
// nothing: every attribute, property and method is the base's.
#include "zvx/zvx.hpp"

namespace {

// Docstring of the Text adapter; its signature line repeats the defaults bound for Text in the
// module body, so a changed default must be changed in both places.
const char* const TEXT_DOC =
    "A text input for plugins.\n"
    "\n"
    "Text(description='', value='', placeholder=None, width=None, **kwargs)\n"
    "\n"
    "- description: str or None, shown above the input; None shows no description.\n"
    "- value: str, the text of the input; readable and writable as `value`.\n"
    "- placeholder: str or None, shown inside the empty input.\n"
    "- width: one of 'xxs', 'xs', 'sm', 'md', 'lg', 'xl'.\n"
    "- on_submit(callback): the callback runs when the user presses Enter.\n"
    "Further keywords pass through, among them execute (an object whose execute() runs on Enter),\n"
    "on_change, css_classes and focus_after_init.\n"
    "\n"
    "Example: Text(description='New column name', value='total', width='lg')";

// Docstring of the Singleselect adapter; the signature line mirrors the defaults bound in the
// module body: an empty options list, value None, placeholder '' and width None.
const char* const SINGLESELECT_DOC =
    "A single-choice dropdown for plugins.\n"
    "\n"
    "Singleselect(options=[], value=None, placeholder='', width=None, **kwargs)\n"
    "\n"
    "- options: a list of strings, (label, value) tuples or dicts with the keys 'label' and\n"
    "  'value'; a value may be any object.\n"
    "- value: the preselected value; ignored when it is not among the options. Readable, and may be\n"
    "  set by code.\n"
    "- placeholder: the text shown while nothing is selected.\n"
    "- width: one of 'xs', 'sm', 'md', 'lg', 'xl', or None (default) for the full width.\n"
    "Further keywords: set_soft_value (a value is always selected), enabled (whether the user can\n"
    "select), focus_after_init (take the focus after rendering), on_change (callback run with the\n"
    "widget when the selection changes), css_classes (list of CSS class names to add).\n"
    "\n"
    "Example: Singleselect(options=[('Apple', 'a'), ('Banana', 'b')], value='a')";

// Docstring of the Multiselect adapter; unlike Singleselect, its value defaults to an empty list,
// and max_items is the one parameter the other select adapter lacks.
const char* const MULTISELECT_DOC =
    "A widget to select none, one or several values, for plugins.\n"
    "\n"
    "Multiselect(options=[], value=[], placeholder='', max_items=None, width=None, **kwargs)\n"
    "\n"
    "- options: as for Singleselect.\n"
    "- value: the list of preselected values; values not among the options are ignored.\n"
    "- placeholder: the text shown while nothing is selected.\n"
    "- max_items: int or None, the maximum number of selected items; 1 gives the layout of the\n"
    "  single-choice dropdown.\n"
    "- width: as for Singleselect.\n"
    "Further keywords: enabled, focus_after_init, select_on_tab (pressing Tab selects an item),\n"
    "on_change and css_classes.\n"
    "`value`, `options` and `max_items` are readable and writable; `label` is only readable and\n"
    "changes by setting the value that carries the wanted label.";

// Docstring of the Button adapter; style is its only named parameter, so description, icon and
// on_click reach the base only through the further keywords.
const char* const BUTTON_DOC =
    "A button for plugins.\n"
    "\n"
    "Button(style: str = 'secondary', **kwargs)\n"
    "\n"
    "- description: the text inside the button (give it as a keyword).\n"
    "- icon: an optional Font Awesome icon name.\n"
    "- style: 'primary', 'secondary' or None; any other style raises ValueError.\n"
    "- on_click(callback): the callback gets the button as its only argument.\n"
    "\n"
    "Example: Button(description='Apply', style='primary', on_click=apply)";

// Docstring of CloseButton, the one adapter bound without a constructor of its own.
const char* const CLOSE_BUTTON_DOC =
    "A close button (a cross) for plugins.\n"
    "\n"
    "CloseButton(**kwargs): use it without arguments; on_click(callback) runs the callback with\n"
    "the button on each click, as for Button.";

// Gets the adapter class and the new instance; the four named values arrive in the adapter's order
// and are passed on by keyword, so the order of the base's own parameters does not matter.
void text_init(py::object cls, py::object self, py::object description, py::object value,
               py::object placeholder, py::object width, py::kwargs kwargs) {
    // Every further keyword follows the named ones unchanged, so options the adapter does not name
    // (on_submit, execute, css_classes and so on) still reach the base.
    zvx::super_(cls, self).attr("__init__")("description"_a = description,
                                            "placeholder"_a = placeholder, "value"_a = value,
                                            "width"_a = width, **kwargs);
}

// Same forwarding as text_init, with options first so that a plugin can write
// Singleselect(choices) positionally.
void singleselect_init(py::object cls, py::object self, py::object options, py::object value,
                       py::object placeholder, py::object width, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")("options"_a = options, "value"_a = value,
                                            "placeholder"_a = placeholder, "width"_a = width,
                                            **kwargs);
}

// Same forwarding again; max_items sits between placeholder and width, so a positional call must
// keep that order.
void multiselect_init(py::object cls, py::object self, py::object options, py::object value,
                      py::object placeholder, py::object max_items, py::object width,
                      py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")("options"_a = options, "value"_a = value,
                                            "placeholder"_a = placeholder,
                                            "max_items"_a = max_items, "width"_a = width,
                                            **kwargs);
}

// Only style is fixed here; the text and the click callback come in through kwargs.
void button_init(py::object cls, py::object self, py::object style, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")("style"_a = style, **kwargs);
}

}  // namespace

// The base widgets are imported before any adapter class is defined, because every adapter class
// is built on one of them.
PYBIND11_MODULE(_adapters, m) {
    m.doc() = "Input widgets for plugin authors: Text, Singleselect, Multiselect, Button, CloseButton.";

    // Each base is bound under an underscore name, leaving the plain names free for the adapters
    // that take them below; the module ends up holding both.
    m.attr("_Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("_CloseButton") = zvx::from_import("zorvex.widgets", "CloseButton");
    m.attr("_Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");
    m.attr("_Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("_Text") = zvx::from_import("zorvex.widgets", "Text");

    // Button's only default is style 'secondary'; every other argument is left to the base.
    zvx::Class(m, "Button", m.attr("_Button"), BUTTON_DOC)
        .init_cls(button_init, py::arg("style") = "secondary");
    // type() is called without init_cls, so CloseButton keeps the base's constructor and accepts
    // whatever arguments the base accepts.
    zvx::Class(m, "CloseButton", m.attr("_CloseButton"), CLOSE_BUTTON_DOC).type();
    // The default lists are made once, here, and shared by every adapter given none.
    zvx::Class(m, "Multiselect", m.attr("_Multiselect"), MULTISELECT_DOC)
        .init_cls(multiselect_init, py::arg("options") = py::list(),
                  py::arg("value") = py::list(), py::arg("placeholder") = "",
                  py::arg("max_items") = py::none(), py::arg("width") = py::none());
    // Singleselect defaults value to None, meaning nothing is preselected; Multiselect's
    // equivalent is an empty list.
    zvx::Class(m, "Singleselect", m.attr("_Singleselect"), SINGLESELECT_DOC)
        .init_cls(singleselect_init, py::arg("options") = py::list(),
                  py::arg("value") = py::none(), py::arg("placeholder") = "",
                  py::arg("width") = py::none());
    // description defaults to the empty string, while placeholder defaults to None.
    zvx::Class(m, "Text", m.attr("_Text"), TEXT_DOC)
        .init_cls(text_init, py::arg("description") = "", py::arg("value") = "",
                  py::arg("placeholder") = py::none(), py::arg("width") = py::none());
}
