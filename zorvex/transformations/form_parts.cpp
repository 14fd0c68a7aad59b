// zorvex.transformations.form_parts: the parts transformation forms are built from.
//
// - SelectorMixin and SelectorGroupMixin: a removable row and the growing list of such rows. Both
//   are plain mixins that stand first in the bases of an ipywidgets box and hand everything they
//   do not take on to the next class of the method resolution order (super(cls, self)), so a row
//   written in Python as `class Row(SelectorMixin, HBox)` works exactly like one made here.
// - ValueSelector: a dropdown of value kinds with a detail input that turns the user's choice into
//   a fragment of pandas code and a short description.
// - SingleColumnSelector: the one-column dropdown of the forms.
#include "domain/domain.hpp"
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.form_parts"};

// The value kinds: the texts of the kind dropdown.
const char* const VALUE_FROM_CATEGORICAL_SERIES = "value";
const char* const STRING_VALUE = "string value";
const char* const NON_STRING_VALUE = "non-string value";
const char* const COLUMN_VALUE = "value of column";
const char* const MISSING_VALUE = "missing value";

const char* const SELECTOR_MIXIN_DOC =
    "Base class that contains an input element and a Button to remove itself.\n"
    "\n"
    "The selector has to be part of a SelectorGroupMixin.\n"
    "The specifics of the selector have to be implemented by the subclass.";

const char* const SELECTOR_GROUP_MIXIN_DOC =
    "Base class for managing (including creation, removal, and listing of) a bunch of selectors.\n"
    "\n"
    "A selector is typically an implementation of SelectorMixin.\n"
    "The specifics of the group have to be implemented by the subclass.";

const char* const VALUE_SELECTOR_DOC =
    "Widget for choosing a value together with its kind.\n"
    "\n"
    "The user can replace values with \"string value X\", with \"non-string value Y\" or with\n"
    "\"missing value\" without having to quote values in a text field. A categorical column offers\n"
    "its categories, and a column's values can be taken, too.\n"
    "\n"
    "This widget may become unnecessary once unquoted input is always treated as a number or a\n"
    "boolean.";

const char* const SINGLE_COLUMN_SELECTOR_DOC = "Widget for selecting a single column of a dataset.";

// ---------------------------------------------------------------- SelectorMixin

// Click handler of a row's delete button: the row's group is looked up at click time.
void remove_this_selector(py::object row, py::object /*button*/) {
    row.attr("selector_group").attr("remove_selector")(row);
}

void selector_init(py::object cls, py::object self, py::args args, py::object selector_group,
                   py::object show_delete_button, py::kwargs kwargs) {
    if (show_delete_button.is(py::bool_(true)) && selector_group.is_none()) {
        zvx::raise_not_implemented();
    }
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("selector_group") = selector_group;
    if (zvx::truthy(show_delete_button)) {
        py::object on_click = zvx::partial(
            zvx::function("remove_this_selector", remove_this_selector, py::arg("row"),
                          py::arg("button")),
            self);
        self.attr("delete_selector_button") = G("CloseButton")("on_click"_a = on_click);
    } else {
        self.attr("delete_selector_button") = G("widgets").attr("HTML")("value"_a = "");
    }
}

// ---------------------------------------------------------------- SelectorGroupMixin

void group_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
}

py::object create_selector(py::object /*self*/, py::args /*args*/, py::object /*show_delete_button*/,
                           py::kwargs /*kwargs*/) {
    zvx::raise_not_implemented();
}

py::object get_initial_selector(py::object self) {
    return self.attr("create_selector")("show_delete_button"_a = false);
}

py::object get_new_selector(py::object self) {
    return self.attr("create_selector")("show_delete_button"_a = true);
}

// Click handler of a group's add button.
void add_new_selector(py::object group, py::object /*button*/) { group.attr("add_selector")(); }

void init_selector_group(py::object self, py::object add_button_text, py::object add_first_selector) {
    py::list rows;
    if (zvx::truthy(add_first_selector)) rows.append(self.attr("get_initial_selector")());
    py::object box = G("widgets").attr("VBox")("children"_a = rows);
    box.attr("add_class")("zorvex-overflow-visible");
    self.attr("selector_group") = box;
    py::object on_click = zvx::partial(
        zvx::function("add_new_selector", add_new_selector, py::arg("group"), py::arg("button")), self);
    self.attr("add_selector_button") =
        G("Button")("description"_a = add_button_text, "on_click"_a = on_click);
}

py::object get_selectors(py::object self) { return self.attr("selector_group").attr("children"); }

void remove_selector(py::object self, py::object selector) {
    py::object box = self.attr("selector_group");
    py::list rows = zvx::builtins("list")(box.attr("children"));  // a new list
    rows.attr("remove")(selector);
    box.attr("children") = rows;
    // The deleted row goes with its inputs and its delete button.
    zvx::close_replaced(selector, self);
}

void add_selector(py::object self) {
    py::object box = self.attr("selector_group");
    py::list rows = zvx::builtins("list")(box.attr("children"));  // a new list
    rows.append(self.attr("get_new_selector")());
    box.attr("children") = rows;
}

// ---------------------------------------------------------------- SingleColumnSelector

void single_column_init(py::object cls, py::object self, py::args args, py::object placeholder,
                        py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, "placeholder"_a = placeholder, **kwargs);
}

// ---------------------------------------------------------------- ValueSelector

py::str to_code(py::handle value) { return zvx::literal(value); }

// A change of the kind by the user: the new detail input takes the focus.
void value_type_changed(py::object selector, py::object /*dropdown*/) {
    selector.attr("_update_value_type")("focus_after_init"_a = true);
}

void value_selector_init(py::object cls, py::object self, py::object transformation,
                         py::object series, py::object columns, py::object show_column,
                         py::object show_missing_value) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    self.attr("series") = series;
    self.attr("columns") = columns;

    py::list kinds;
    if (!series.is_none() && zvx::equals(py::str(series.attr("dtype")), "category")) {
        kinds.append(VALUE_FROM_CATEGORICAL_SERIES);
    } else {
        kinds.append(STRING_VALUE);
        kinds.append(NON_STRING_VALUE);
    }
    if (zvx::truthy(show_missing_value)) kinds.append(MISSING_VALUE);
    if (zvx::truthy(show_column) && py::len(columns) > 0) kinds.append(COLUMN_VALUE);

    py::object on_change = zvx::partial(
        zvx::function("value_type_changed", value_type_changed, py::arg("selector"),
                      py::arg("dropdown")),
        self);
    self.attr("type_dropdown") =
        G("Singleselect")("placeholder"_a = "Value type", "options"_a = kinds, "width"_a = "sm",
                          "set_soft_value"_a = true, "on_change"_a = on_change);
    self.attr("detail_outlet") = G("widgets").attr("VBox")();
    self.attr("children") = py::make_tuple(self.attr("type_dropdown"), self.attr("detail_outlet"));
    self.attr("_update_value_type")("focus_after_init"_a = false);
}

void update_value_type(py::object self, py::object focus_after_init) {
    py::object kind = self.attr("type_dropdown").attr("value");
    py::object input;
    if (zvx::equals(kind, MISSING_VALUE)) {
        input = G("widgets").attr("HTML")();
    } else if (zvx::equals(kind, VALUE_FROM_CATEGORICAL_SERIES)) {
        py::list options;
        for (py::handle category : self.attr("series").attr("cat").attr("categories")) {
            options.append(py::make_tuple(py::str(category), category));
        }
        input = G("Singleselect")("placeholder"_a = "Choose value", "options"_a = options,
                                  "focus_after_init"_a = focus_after_init,
                                  "set_soft_value"_a = true, "width"_a = "md");
    } else if (zvx::equals(kind, COLUMN_VALUE)) {
        input = G("SingleColumnSelector")("placeholder"_a = "Choose column",
                                          "options"_a = self.attr("columns"),
                                          "focus_after_init"_a = focus_after_init, "width"_a = "md");
    } else {
        input = G("Text")("value"_a = "", "placeholder"_a = "", "focus_after_init"_a = focus_after_init,
                          "execute"_a = self.attr("transformation"));
    }
    py::object replaced = py::getattr(self, "value_input", py::none());
    self.attr("value_input") = input;
    self.attr("detail_outlet").attr("children") = py::make_tuple(input);
    // The input of the kind chosen before is closed (a kind chosen again gets a new input).
    zvx::close_replaced(replaced, self);
}

bool should_quote_value(py::object self) {
    py::object kind = self.attr("type_dropdown").attr("value");
    if (zvx::equals(kind, STRING_VALUE)) return true;
    if (zvx::equals(kind, VALUE_FROM_CATEGORICAL_SERIES)) {
        return py::isinstance<py::str>(self.attr("value_input").attr("value"));
    }
    return false;
}

py::object get_value_code(py::object self) {
    py::object kind = self.attr("type_dropdown").attr("value");
    py::object value = self.attr("value_input").attr("value");
    if (zvx::equals(kind, MISSING_VALUE)) return py::str("np.nan");
    if (zvx::equals(kind, COLUMN_VALUE)) {
        return zvx::code("{DF_OLD}[{}]", value);
    }
    // A text set or found in a column of durations is read by pandas as a time span.
    py::object series = py::getattr(self, "series", py::none());
    if (zvx::equals(kind, STRING_VALUE) && !series.is_none()) {
        domain::refuse_retired_time_unit(value, py::make_tuple(series.attr("dtype")));
    }
    if (zvx::truthy(self.attr("should_quote_value")())) return to_code(value);
    // A category that is no text (a number, a timestamp, an interval, a boolean) enters the code
    // as the literal or constructor that evaluates to it, never as its printed form.
    if (zvx::equals(kind, VALUE_FROM_CATEGORICAL_SERIES)) return to_code(value);
    // Typed as code: only a plain value may enter the step's code; nothing typed ever runs.
    return domain::value_code(value);
}

py::object get_value_description(py::object self) {
    py::object kind = self.attr("type_dropdown").attr("value");
    py::object value = self.attr("value_input").attr("value");
    if (zvx::equals(kind, MISSING_VALUE)) return py::str(MISSING_VALUE);
    if (zvx::equals(kind, COLUMN_VALUE)) {
        return zvx::concat({py::str("value of column '"), value, py::str("'")});
    }
    return value;
}

}  // namespace

PYBIND11_MODULE(form_parts, m) {
    m.doc() = "Parts of transformation forms: selector rows and groups, the value selector and the "
              "single-column selector.";

    // Imports, in order.
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("CloseButton") = zvx::from_import("zorvex.widgets", "CloseButton");
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("DF_OLD") = zvx::from_import("zorvex.helper", "DF_OLD");
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");

    py::object object = zvx::builtins("object");

    zvx::Class(m, "SelectorMixin", object, SELECTOR_MIXIN_DOC)
        .init_cls(selector_init, py::arg("selector_group") = py::none(),
                  py::arg("show_delete_button") = py::none());

    zvx::Class(m, "SelectorGroupMixin", object, SELECTOR_GROUP_MIXIN_DOC)
        .init_cls(group_init)
        .method("create_selector", create_selector, py::arg("show_delete_button") = true)
        .method("get_initial_selector", get_initial_selector)
        .method("get_new_selector", get_new_selector)
        .method("init_selector_group", init_selector_group, py::arg("add_button_text") = "add",
                py::arg("add_first_selector") = true)
        .method("get_selectors", get_selectors, py::doc("Get all current selectors."))
        .method("remove_selector", remove_selector, py::arg("selector"))
        .method("add_selector", add_selector);

    m.attr("VALUE_FROM_CATEGORICAL_SERIES") = VALUE_FROM_CATEGORICAL_SERIES;
    m.attr("STRING_VALUE") = STRING_VALUE;
    m.attr("NON_STRING_VALUE") = NON_STRING_VALUE;
    m.attr("COLUMN_VALUE") = COLUMN_VALUE;
    m.attr("MISSING_VALUE") = MISSING_VALUE;

    zvx::Class(m, "ValueSelector", zvx::widgets("HBox"), VALUE_SELECTOR_DOC)
        // The default column list is made once, here, and shared by every selector given none;
        // a selector only reads it.
        .init_cls(value_selector_init, py::arg("transformation"), py::arg("series") = py::none(),
                  py::arg("columns") = py::list(), py::arg("show_column") = true,
                  py::arg("show_missing_value") = true)
        .method("_update_value_type", update_value_type, py::arg("focus_after_init") = false)
        .method("should_quote_value", should_quote_value)
        .method("get_value_code", get_value_code)
        .method("get_value_description", get_value_description);

    zvx::Class(m, "SingleColumnSelector", m.attr("Singleselect"), SINGLE_COLUMN_SELECTOR_DOC)
        .init_cls(single_column_init, py::arg("placeholder") = "Choose column");
}
