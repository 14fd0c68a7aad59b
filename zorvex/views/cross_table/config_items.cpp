// zorvex.views.cross_table: the property rows. Each row (ConfigItem and its subclasses) shows a
// label, one input and a delete button, and contributes one fragment of the code: a keyword
// argument of pd.pivot_table (text fields, column lists, single choices) or a Styler method call
// (TextfieldMethodItem). PIVOT_CONFIGS lists the rows a user can add, in the order offered.
#include "cross_table.hpp"

namespace cross_table {
namespace {

// The largest precision "Set precision" accepts: more digits show nothing a float holds, and a huge
// number would make every cell a huge text.
constexpr long kMaxPrecision = 100;

// Runs the HBox constructor with the remaining arguments first, then sets the shared state every
// row relies on. `_content` starts empty until set_content fills it. `parent` is the view, which
// must offer remove_config and update_output. `was_added_automatically` tells a row whether the
// user added it.
void config_init(py::object cls, py::object self, py::object parent, py::args args,
                 py::object was_added_automatically, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("_content") = py::list();
    self.attr("parent") = parent;
    self.attr("was_added_automatically") = was_added_automatically;
}

// The base hook does nothing. The single-choice rows override it to refill their HBox, and render
// calls it before showing `_content`.
void render_again_does_nothing(py::object /*self*/) {}

// Positional widgets become the new content and keyword arguments are dropped. Rendering right
// away makes the row show them without a further call.
void config_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    self.attr("_content") = py::list(embeddables);
    self.attr("render")();
}

// A row counts only while get_code gives a non-empty fragment. So an empty text field, an unusable
// literal, an empty column list or an unchosen dropdown leaves the row out of the generated code.
py::bool_ config_is_valid(py::object self) { return py::bool_(!zvx::equals(self.attr("get_code")(), "")); }

// The type is compared with the module constant looked up at call time. A rebound
// CONFIG_TYPE_KWARGS is therefore obeyed.
py::bool_ config_is_kwarg(py::object self) {
    return py::bool_(self.attr("get_type")().equal(G("CONFIG_TYPE_KWARGS")));
}

py::bool_ config_is_method(py::object self) {
    return py::bool_(self.attr("get_type")().equal(G("CONFIG_TYPE_METHOD")));
}

// render_again must run first: for a single-choice row it fills the HBox that `_content` holds,
// before that HBox becomes a child.
void config_render(py::object self) {
    self.attr("render_again")();
    self.attr("children") = py::list(self.attr("_content"));
}

py::str type_kwargs(py::object /*self*/) { return G("CONFIG_TYPE_KWARGS"); }
py::str type_method(py::object /*self*/) { return G("CONFIG_TYPE_METHOD"); }

// The label of an item: its class `name` and a colon, LABEL_WIDTH wide.
py::object make_label(py::object self) {
    // The label reads `name` from the class, because the instance attribute `name` is replaced by
    // this label widget. MarginsName, for example, gets "Margins - column/row name:".
    py::object text = class_attr(self, "name") + py::str(":");
    return widgets_attr("HTML")("value"_a = text,
                                "layout"_a = widgets_attr("Layout")("width"_a = G("LABEL_WIDTH")));
}

// The clicked button is ignored. The parent removes the row, and the row does not remove itself.
void delete_clicked(py::object item, py::object /*button*/) {
    item.attr("parent").attr("remove_config")(item);
}

py::object make_delete_button(py::object self) {
    // partial binds the row as `item`, so a click calls delete_clicked(row, button).
    return G("CloseButton")("on_click"_a = zvx::partial(zvx::function("delete_clicked", delete_clicked), self));
}

// ---------------------------------------------------------------- text items

void textfield_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    // The base constructor must run before `parent` is read below. The text field calls the
    // parent's update_output only on submit, so typing alone does not re-evaluate the table.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = make_label(self);
    self.attr("textfield") = G("Text")(
        "value"_a = class_attr(self, "value"), "placeholder"_a = class_attr(self, "placeholder"),
        "focus_after_init"_a = true, "width"_a = "lg",
        "on_submit"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = make_delete_button(self);
    py::list row;
    row.append(self.attr("name"));
    row.append(self.attr("textfield"));
    row.append(self.attr("delete_button"));
    // Content order is label, input, delete button, and every row kind keeps it.
    self.attr("set_content")(widgets_attr("HBox")(row));
}

// The code of a typed value: its literal when the class says it is a string; otherwise the typed
// text must be a Python literal, which enters the code in its own literal form. None: not usable.
py::object textfield_value_code(py::object self, py::object text) {
    // A string property takes the text as it stands and writes it as a literal. For example,
    // MarginsName with All gives the string literal of All, with no parsing.
    if (zvx::truthy(class_attr(self, "has_string_value"))) return zvx::literal(text);
    py::object value;
    try {
        // A non-string property needs a Python literal. "0" evaluates to 0 and enters as 0, while
        // "abc" raises and the row becomes invalid.
        value = G("ast").attr("literal_eval")(text);
    } catch (py::error_already_set& error) {
        // Only subclasses of Exception mean "not usable". Anything outside Exception, such as an
        // interrupt, still propagates.
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
    return zvx::literal(value);
}

// Fragments begin with ", " so that they can follow the frame's name inside pd.pivot_table(...)
// one after another. For example, FillValue with "0" gives ", fill_value=0".
py::str textfield_kwargs_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (zvx::equals(text, "")) return py::str("");
    // The call goes through the instance so that SetPrecision's own parser replaces the literal
    // parsing.
    py::object value = self.attr("_get_value_code")(text);
    if (value.is_none()) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(value));
}

py::str textfield_method_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (zvx::equals(text, "")) return py::str("");
    py::object value = self.attr("_get_value_code")(text);
    if (value.is_none()) return py::str("");
    // The class `code` is %-formatted with the value's code. For example, SetPrecision with "4"
    // gives ".format(precision=4)".
    return py::str(class_attr(self, "code").attr("__mod__")(value));
}

// "Set precision": a whole number from 0 to kMaxPrecision, blanks around it allowed.
py::object precision_value_code(py::object /*self*/, py::object text) {
    // Blanks are stripped first, so " 4 " is accepted. isascii is needed because isdigit alone
    // also accepts non-ASCII digits, which int() may refuse. The three-digit limit keeps the
    // conversion small.
    py::object digits = text.attr("strip")();
    if (!zvx::truthy(digits) || !zvx::truthy(digits.attr("isascii")()) ||
        !zvx::truthy(digits.attr("isdigit")()) || py::len(digits) > 3) {
        return py::none();
    }
    // Converting through int normalises the text, so "007" gives "7". "101" has three digits but
    // exceeds kMaxPrecision and is refused.
    py::int_ precision = py::int_(digits);
    if (precision.cast<long>() > kMaxPrecision) return py::none();
    return py::str(precision);
}

// ---------------------------------------------------------------- column lists

void columns_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    // The options are the parent frame's columns as they are at construction. A later change of
    // the frame does not update this list.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = make_label(self);
    self.attr("columns_list") = G("Multiselect")(
        "options"_a = self.attr("_get_options")(), "placeholder"_a = class_attr(self, "placeholder"),
        "focus_after_init"_a = true, "width"_a = "lg", "on_change"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = make_delete_button(self);
    py::list children;
    children.append(self.attr("name"));
    children.append(self.attr("columns_list"));
    children.append(self.attr("delete_button"));
    py::object row = widgets_attr("HBox")(children);
    // The overflow class is set on both the inner HBox and the row itself.
    row.attr("add_class")("zorvex-overflow-visible");
    self.attr("set_content")(row);
    self.attr("add_class")("zorvex-overflow-visible");
}

// The selection is copied into a list. No selection gives "", which makes the row invalid. Rows
// with two columns chosen give ", index=[...]" with both labels as literals.
py::str columns_code(py::object self) {
    py::list chosen(self.attr("columns_list").attr("value"));
    if (py::len(chosen) == 0) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), chosen);
}

// Shared by the column-list rows and the "Values" row as their options.
py::object parent_columns(py::object self) { return self.attr("parent").attr("df").attr("columns"); }

// ---------------------------------------------------------------- single choices

void choice_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = make_label(self);
    // A row the view added by itself does not take focus; only one the user added does.
    bool focus = !zvx::truthy(self.attr("was_added_automatically"));
    bool soft = zvx::truthy(class_attr(self, "set_soft_value"));
    self.attr("dropdown") = G("Singleselect")(
        "options"_a = self.attr("_get_options")(), "placeholder"_a = class_attr(self, "placeholder"),
        "focus_after_init"_a = focus, "set_soft_value"_a = soft, "width"_a = "lg",
        "on_change"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = make_delete_button(self);
    py::object hbox = widgets_attr("HBox")();
    hbox.attr("add_class")("zorvex-overflow-visible");
    // `hbox` must be set before set_content, because set_content renders, and render calls
    // render_again, which fills `self.hbox`.
    self.attr("hbox") = hbox;
    self.attr("set_content")(hbox);
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("render_again")();
    // A class that sets set_soft_value asks the parent for a new output as soon as the row exists.
    // Otherwise the output waits for a change of the dropdown.
    if (soft) self.attr("parent").attr("update_output")();
}

// The HBox is refilled from the current label, dropdown and delete button on each render.
void choice_render_again(py::object self) {
    py::list children;
    children.append(self.attr("name"));
    children.append(self.attr("dropdown"));
    children.append(self.attr("delete_button"));
    self.attr("hbox").attr("children") = children;
}

// A chosen value enters the code as its Python literal when the class says it is a string (a
// column named by a number stays a number); otherwise as its text (the booleans give True/False).
py::object choice_value_code(py::object self, py::object value) {
    // String classes write the value as a literal, so the column "a" gives the literal 'a' and a
    // column labelled 3 stays 3. Other classes use str(value), so True gives True.
    if (zvx::truthy(class_attr(self, "has_string_value"))) return zvx::literal(value);
    return py::str(value);
}

py::str choice_code(py::object self) {
    py::object value = self.attr("dropdown").attr("value");
    // Only None means "nothing chosen". A chosen False still contributes, for example ",
    // margins=False".
    if (value.is_none()) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(choice_value_code(self, value)));
}

py::list boolean_options(py::object /*self*/) {
    py::list options;
    // The options are (label, value) pairs. The label is what the dropdown shows, and the value is
    // what get_code writes.
    options.append(py::make_tuple("True", true));
    options.append(py::make_tuple("False", false));
    return options;
}

py::list dropna_options(py::object /*self*/) {
    py::list options;
    // The labels are inverted against the values. Choosing "True" writes ", dropna=False", which
    // keeps the columns whose entries are all missing.
    options.append(py::make_tuple("True", false));
    options.append(py::make_tuple("False", true));
    return options;
}

py::list aggregation_options(py::object /*self*/) { return domain::aggregation_choices(); }

// `cls` is the registered class, so super resolves past it to the single-choice get_code. When
// domain::is_mad recognises the value, the code from domain::mad_code with the argument name x
// replaces the name. Any other choice, such as sum, gives ", aggfunc=" followed by its string
// literal.
py::str aggregation_code(py::object cls, py::object self) {
    py::object value = self.attr("dropdown").attr("value");
    // pandas has no "mad" aggregation any more: it is written out as a function.
    if (domain::is_mad(value)) {
        return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(domain::mad_code("x")));
    }
    return zvx::super_(cls, self).attr("get_code")();
}

}  // namespace

// Bases are registered before their subclasses. Each concrete row sets the class attributes its
// base reads through class_attr.
void register_config_items(py::module_& m) {
    // The class attributes that each concrete row class sets ("TO BE OVERRIDEN", spelled as plugin
    // authors read it).
    const py::str unset("TO BE OVERRIDEN");

    // ---------------------------------------------------------------- the item base
    zvx::Class config(m, "ConfigItem", zvx::widgets("HBox"),
                      "One property row of the cross table: a label, one input and a delete button; "
                      "contributes one fragment of the generated code.");
    // The constructor takes `parent` and an optional `was_added_automatically` (False). Each
    // concrete row must supply get_code and get_type.
    config.init_cls(config_init, py::arg("parent"), py::arg("was_added_automatically") = false)
        .method("get_code", zvx::abstract_method,
                py::doc("TO BE OVERRIDEN\n\nThe row's fragment of code, or \"\" without a usable input."))
        .method("get_type", zvx::abstract_method,
                py::doc("TO BE OVERRIDEN\n\nCONFIG_TYPE_KWARGS or CONFIG_TYPE_METHOD."))
        .method("render_again", render_again_does_nothing,
                py::doc("Hook run by render before the children are set."))
        .method("set_content", config_set_content,
                py::doc("Keep the given widgets as the row's content and render."))
        .method("is_valid", config_is_valid, py::doc("Whether the row contributes code."))
        .method("is_kwarg", config_is_kwarg, py::doc("Whether the row contributes a keyword argument."))
        .method("is_method", config_is_method, py::doc("Whether the row contributes a Styler method call."))
        .method("render", config_render, py::doc("Run render_again, then show the content widgets."));

    // ---------------------------------------------------------------- text items
    zvx::Class textfield(m, "TextfieldKwargsItem", config.type(),
                         "A property typed into a text field; contributes a keyword argument.");
    // `value` is the field's initial text, and `has_string_value` chooses between the literal and
    // the parsed path of _get_value_code.
    textfield.attr("name", unset)
        .attr("kwarg", unset)
        .attr("placeholder", py::str(""))
        .attr("value", py::str(""))
        .attr("has_string_value", py::bool_(false))
        .init_cls(textfield_init)
        .method("get_code", textfield_kwargs_code,
                py::doc("\", <kwarg>=<value>\": the text's literal for a string property; otherwise the "
                        "text must be a Python literal. \"\" when the text is empty or no literal."))
        .method("get_type", type_kwargs)
        .method("_get_value_code", textfield_value_code, py::arg("text"),
                py::doc("The code of the typed `text`, or None when it is not usable."));

    // The preset "All" makes a new margins-name row valid at once, giving ", margins_name=" with
    // the literal of All.
    zvx::Class(m, "MarginsName", textfield.type())
        .attr("name", py::str("Margins - column/row name"))
        .attr("kwarg", py::str("margins_name"))
        .attr("placeholder", py::str("Name of the margin, e.g. All"))
        .attr("value", py::str("All"))
        .attr("has_string_value", py::bool_(true))
        .type();
    // The text is not a string property, so it must parse as a literal: "0" gives ",
    // fill_value=0", and text that does not parse drops the row.
    zvx::Class(m, "FillValue", textfield.type())
        .attr("name", py::str("Fill missing values"))
        .attr("kwarg", py::str("fill_value"))
        .attr("placeholder", py::str("Numeric replace value, e.g. 0"))
        .attr("value", py::str(""))
        .attr("has_string_value", py::bool_(false))
        .type();

    // The method item keeps the text field, its constructor and its literal parsing. It changes
    // only the type and the form of the fragment, which is appended after .style instead of inside
    // the call.
    zvx::Class method_item(m, "TextfieldMethodItem", textfield.type(),
                           "A property typed into a text field; contributes a Styler method call.");
    method_item.attr("code", unset)
        .method("get_type", type_method)
        .method("get_code", textfield_method_code,
                py::doc("The class `code` %-formatted with the code of the text; \"\" when the text is "
                        "empty or not usable."));
    // The precision row swaps in precision_value_code. Anything other than 0 to 100 leaves the row
    // without code.
    zvx::Class(m, "SetPrecision", method_item.type())
        .attr("name", py::str("Set precision"))
        .attr("code", py::str(".format(precision=%s)"))
        .attr("placeholder", py::str("Max total number of digits, eg 4"))
        .attr("value", py::str(""))
        .attr("has_string_value", py::bool_(false))
        .method("_get_value_code", precision_value_code, py::arg("text"),
                py::doc("The precision as code: a whole number from 0 to 100, else None."));

    // ---------------------------------------------------------------- column lists
    zvx::Class columns(m, "MultipleColumnsKwargsItem", config.type(),
                       "A property that names several columns; contributes a keyword argument.");
    columns.attr("name", unset)
        .attr("kwarg", unset)
        .attr("placeholder", py::str("Choose columns"))
        .init_cls(columns_init)
        .method("get_code", columns_code,
                py::doc("\", <kwarg>=[...]\" with the chosen columns as literals, or \"\"."))
        .method("get_type", type_kwargs)
        .method("_get_options", parent_columns, py::doc("The columns of the parent's frame."));
    // "Columns" writes the keyword columns, while "Rows" below writes pandas' keyword index.
    zvx::Class(m, "Columns", columns.type()).attr("name", py::str("Columns")).attr("kwarg", py::str("columns")).type();
    zvx::Class(m, "Rows", columns.type()).attr("name", py::str("Rows")).attr("kwarg", py::str("index")).type();

    // ---------------------------------------------------------------- single choices
    zvx::Class choice(m, "SingleChoiceKwargsItem", config.type(),
                      "A property chosen in a dropdown; contributes a keyword argument.");
    // `set_soft_value` is passed to the dropdown and decides whether a new row triggers an output
    // update at once (choice_init).
    choice.attr("name", unset)
        .attr("kwarg", unset)
        .attr("placeholder", py::str("Choose option"))
        .attr("has_string_value", py::bool_(false))
        .attr("set_soft_value", py::bool_(false))
        .init_cls(choice_init)
        .method("render_again", choice_render_again, py::doc("Put the label, the dropdown and the delete button into the row."))
        .method("get_code", choice_code,
                py::doc("\", <kwarg>=<value>\" for the chosen value, or \"\" while nothing is chosen."))
        .method("get_type", type_kwargs)
        .method("_get_options", zvx::abstract_method, py::doc("TO BE OVERRIDEN\n\nThe (label, value) options."));

    zvx::Class boolean(m, "BooleanKwargsItem", choice.type(), "A property that is true or false.");
    // Every boolean row offers True/False with the same values, except Dropna, which inverts them.
    boolean.attr("placeholder", py::str("Choose state")).method("_get_options", boolean_options);
    zvx::Class(m, "Margins", boolean.type()).attr("name", py::str("Margins")).attr("kwarg", py::str("margins")).type();
    zvx::Class(m, "Dropna", boolean.type())
        .attr("name", py::str("Keep columns with missing values only"))
        .attr("kwarg", py::str("dropna"))
        .method("_get_options", dropna_options,
                py::doc("\"True\" keeps the columns whose entries are all missing (dropna=False)."));
    // A valid Observed row states observed itself, so the view no longer adds observed=False for
    // categorical keys.
    zvx::Class(m, "Observed", boolean.type())
        .attr("name", py::str("Only show observed categorical values"))
        .attr("kwarg", py::str("observed"))
        .type();

    zvx::Class string_choice(m, "SingleStringChoiceKwargsItem", choice.type(),
                             "A property whose chosen value enters the code as a literal.");
    // This subclass only turns on literal values. The aggregation and column rows below inherit
    // it, so their choices enter as string or label literals.
    string_choice.attr("has_string_value", py::bool_(true)).type();
    // The "Aggregation function" row (aggfunc). Its class name is public: PIVOT_CONFIGS lists it and
    // the usage fields name it (cross_table_config_AggFunc_AggregationFunction).
    zvx::Class(m, "AggFunc_AggregationFunction", string_choice.type())
        .attr("name", py::str("Aggregation function"))
        .attr("kwarg", py::str("aggfunc"))
        .attr("placeholder", py::str("Choose function"))
        .method("_get_options", aggregation_options)
        .method_cls("get_code", aggregation_code,
                    py::doc("\", aggfunc=<function>\"; the mean absolute deviation is written as a function."));
    zvx::Class column_choice(m, "SingleColumnNameKwargsItem", string_choice.type(),
                             "A property that names one column.");
    column_choice.attr("placeholder", py::str("Choose column"))
        .method("_get_options", parent_columns, py::doc("The columns of the parent's frame."));
    // "Values" names one column of the parent's frame and writes the keyword values.
    zvx::Class(m, "Values", column_choice.type()).attr("name", py::str("Values")).attr("kwarg", py::str("values")).type();

    // The names are read back from the module, so the list holds the classes registered above. The
    // order here is the order offered to the user, and a name not registered above would fail the
    // load.
    py::list configs;
    for (const char* name : {"Columns", "Rows", "Values", "AggFunc_AggregationFunction", "Margins", "MarginsName",
                             "FillValue", "Dropna", "SetPrecision"}) {
        configs.append(m.attr(name));
    }
    m.attr("PIVOT_CONFIGS") = configs;
}

}  // namespace cross_table
