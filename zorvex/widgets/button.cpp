// zorvex.widgets.button: the buttons of the interface.
//
// BaseButton is the package's front-end button: it takes its click callback and extra CSS classes as
// constructor arguments. Button adds the primary and secondary looks and the icon-only look.
#include "zvx/zvx.hpp"

namespace {

// Extra keyword arguments go to the ipywidgets Button base. Each entry of css_classes is added in
// order, and on_click is registered only when it is not None, so the default adds no callback. The
// default css_classes list is only iterated, never changed.
void base_init(py::object cls, py::object self, py::object on_click, py::object css_classes,
               py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    for (py::handle css_class : css_classes) self.attr("add_class")(css_class);
    if (!on_click.is_none()) self.attr("on_click")(on_click);
}

// Arguments of Button must be exactly a str, or None.
void check_str_or_none(const char* argument, py::handle value) {
    // Only an exact str or None passes; any other type is rejected. The error names the rejected
    // value's type, e.g. icon=3 reports "not int".
    if (value.is_none() || zvx::is_exact_str(value)) return;
    zvx::raise(PyExc_TypeError,
               zvx::concat({py::str("The '"), py::str(argument),
                            py::str("' argument has to be a str or None, not "),
                            py::type::handle_of(value).attr("__name__")}));
}

void button_init(py::object cls, py::object self, py::object description, py::object icon,
                 py::object style, py::kwargs kwargs) {
    // All three checks run before the base constructor, so a bad argument raises before the base
    // widget is initialised.
    check_str_or_none("description", description);
    check_str_or_none("icon", icon);
    check_str_or_none("style", style);
    zvx::super_(cls, self).attr("__init__")("description"_a = description, "icon"_a = icon,
                                            **kwargs);
    // The icon-only class needs a non-empty icon and an empty description. With the defaults (""
    // for both) no class is added; icon="plus" with description="" adds it.
    if (!zvx::equals(icon, "") && zvx::equals(description, "")) {
        self.attr("add_class")("zorvex-icon-button");
    }
    // VALID_STYLES is set on each instance after the base init, and the same list is shown in the
    // ValueError message below.
    py::list valid_styles;
    valid_styles.append("primary");
    valid_styles.append("secondary");
    self.attr("VALID_STYLES") = valid_styles;
    // None means no style class at all, while the default "secondary" adds the secondary class.
    if (style.is_none()) return;
    if (zvx::equals(style, "primary")) {
        self.attr("add_class")("zorvex-button-primary");
    } else if (zvx::equals(style, "secondary")) {
        self.attr("add_class")("zorvex-button-secondary");
    } else {
        // Any other string raises ValueError listing the allowed styles. This happens after the
        // base init and the icon class have already run.
        zvx::raise(PyExc_ValueError,
                   zvx::concat({py::str("The 'style' argument has to be one of "), valid_styles}));
    }
}

}  // namespace

PYBIND11_MODULE(button, m) {
    m.doc() = "The buttons of zorvex: BaseButton and Button.";

    zvx::Class base(m, "BaseButton", zvx::widgets("Button"),
                    "The package's front-end button; takes its click callback and CSS classes "
                    "as arguments.");
    base.frontend("ButtonView", "ButtonModel")
        .init_cls(base_init, py::arg("on_click") = py::none(), py::arg("css_classes") = py::list())
        .registered();

    zvx::Class button(m, "Button", base.type(),
                      "A button with a primary or secondary look; icon-only when it has an icon "
                      "and no description.");
    button.init_cls(button_init, py::arg("description") = "", py::arg("icon") = "",
                    py::arg("style") = "secondary");
}
