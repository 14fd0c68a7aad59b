// zorvex.views.cross_table: the cross table tab. The user adds property rows ("Columns", "Rows",
// "Values", "Aggregation function", ...); each row contributes one fragment of a `pd.pivot_table`
// call or of a Styler method call after ".style". The view evaluates the call off the interface
// flow, shows only the newest result (or an explanation of the error) and the code with a copy
// button.
//
// Every value from the data or the user enters the code as a Python literal: column names through
// `string_to_code`, typed fill values only when they are Python literals, the precision only when
// it is a whole number. Labels and values of the result table are escaped in its HTML.
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

#include <algorithm>
#include <string>

namespace {

const zvx::Globals G{"zorvex.views.cross_table"};

// The largest precision "Set precision" accepts: more digits show nothing a float holds, and a huge
// number would make every cell a huge text.
constexpr long kMaxPrecision = 100;

py::object widgets_attr(const char* name) { return G("widgets").attr(name); }

// A class attribute of the item's class, read now (the instance attribute `name` is the label).
py::object class_attr(py::handle self, const char* name) { return py::type::of(self).attr(name); }

// ====================================================================== configuration items

void config_init(py::object cls, py::object self, py::object parent, py::args args,
                 py::object was_added_automatically, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("_content") = py::list();
    self.attr("parent") = parent;
    self.attr("was_added_automatically") = was_added_automatically;
}

void render_again_does_nothing(py::object /*self*/) {}

void config_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    self.attr("_content") = py::list(embeddables);
    self.attr("render")();
}

py::bool_ config_is_valid(py::object self) { return py::bool_(!zvx::equals(self.attr("get_code")(), "")); }

py::bool_ config_is_kwarg(py::object self) {
    return py::bool_(self.attr("get_type")().equal(G("CONFIG_TYPE_KWARGS")));
}

py::bool_ config_is_method(py::object self) {
    return py::bool_(self.attr("get_type")().equal(G("CONFIG_TYPE_METHOD")));
}

void config_render(py::object self) {
    self.attr("render_again")();
    self.attr("children") = py::list(self.attr("_content"));
}

py::str type_kwargs(py::object /*self*/) { return G("CONFIG_TYPE_KWARGS"); }
py::str type_method(py::object /*self*/) { return G("CONFIG_TYPE_METHOD"); }

// The label of an item: its class `name` and a colon, LABEL_WIDTH wide.
py::object make_label(py::object self) {
    py::object text = class_attr(self, "name") + py::str(":");
    return widgets_attr("HTML")("value"_a = text,
                                "layout"_a = widgets_attr("Layout")("width"_a = G("LABEL_WIDTH")));
}

void delete_clicked(py::object item, py::object /*button*/) {
    item.attr("parent").attr("remove_config")(item);
}

py::object make_delete_button(py::object self) {
    return G("CloseButton")("on_click"_a = zvx::partial(zvx::function("delete_clicked", delete_clicked), self));
}

// ---------------------------------------------------------------- text items

void textfield_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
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
    self.attr("set_content")(widgets_attr("HBox")(row));
}

// The code of a typed value: its literal when the class says it is a string; otherwise the typed
// text must be a Python literal, which enters the code in its own literal form. None: not usable.
py::object textfield_value_code(py::object self, py::object text) {
    if (zvx::truthy(class_attr(self, "has_string_value"))) return zvx::literal(text);
    py::object value;
    try {
        value = G("ast").attr("literal_eval")(text);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
    return zvx::literal(value);
}

py::str textfield_kwargs_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (zvx::equals(text, "")) return py::str("");
    py::object value = self.attr("_get_value_code")(text);
    if (value.is_none()) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(value));
}

py::str textfield_method_code(py::object self) {
    py::object text = self.attr("textfield").attr("value");
    if (zvx::equals(text, "")) return py::str("");
    py::object value = self.attr("_get_value_code")(text);
    if (value.is_none()) return py::str("");
    return py::str(class_attr(self, "code").attr("__mod__")(value));
}

// "Set precision": a whole number from 0 to kMaxPrecision, blanks around it allowed.
py::object precision_value_code(py::object /*self*/, py::object text) {
    py::object digits = text.attr("strip")();
    if (!zvx::truthy(digits) || !zvx::truthy(digits.attr("isascii")()) ||
        !zvx::truthy(digits.attr("isdigit")()) || py::len(digits) > 3) {
        return py::none();
    }
    py::int_ precision = py::int_(digits);
    if (precision.cast<long>() > kMaxPrecision) return py::none();
    return py::str(precision);
}

// ---------------------------------------------------------------- column lists

void columns_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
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
    row.attr("add_class")("zorvex-overflow-visible");
    self.attr("set_content")(row);
    self.attr("add_class")("zorvex-overflow-visible");
}

py::str columns_code(py::object self) {
    py::list chosen(self.attr("columns_list").attr("value"));
    if (py::len(chosen) == 0) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), chosen);
}

py::object parent_columns(py::object self) { return self.attr("parent").attr("df").attr("columns"); }

// ---------------------------------------------------------------- single choices

void choice_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("name") = make_label(self);
    bool focus = !zvx::truthy(self.attr("was_added_automatically"));
    bool soft = zvx::truthy(class_attr(self, "set_soft_value"));
    self.attr("dropdown") = G("Singleselect")(
        "options"_a = self.attr("_get_options")(), "placeholder"_a = class_attr(self, "placeholder"),
        "focus_after_init"_a = focus, "set_soft_value"_a = soft, "width"_a = "lg",
        "on_change"_a = self.attr("parent").attr("update_output"));
    self.attr("delete_button") = make_delete_button(self);
    py::object hbox = widgets_attr("HBox")();
    hbox.attr("add_class")("zorvex-overflow-visible");
    self.attr("hbox") = hbox;
    self.attr("set_content")(hbox);
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("render_again")();
    if (soft) self.attr("parent").attr("update_output")();
}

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
    if (zvx::truthy(class_attr(self, "has_string_value"))) return zvx::literal(value);
    return py::str(value);
}

py::str choice_code(py::object self) {
    py::object value = self.attr("dropdown").attr("value");
    if (value.is_none()) return py::str("");
    return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(choice_value_code(self, value)));
}

py::list boolean_options(py::object /*self*/) {
    py::list options;
    options.append(py::make_tuple("True", true));
    options.append(py::make_tuple("False", false));
    return options;
}

py::list dropna_options(py::object /*self*/) {
    py::list options;
    options.append(py::make_tuple("True", false));
    options.append(py::make_tuple("False", true));
    return options;
}

py::list aggregation_options(py::object /*self*/) { return domain::aggregation_choices(); }

// pandas has no "mad" aggregation any more: the mean absolute deviation around the mean is
// written out as a function.
constexpr const char* kMeanAbsoluteDeviation = "lambda x: (x - x.mean()).abs().mean()";

py::str aggregation_code(py::object cls, py::object self) {
    py::object value = self.attr("dropdown").attr("value");
    if (zvx::equals(value, "mad")) {
        return zvx::code(", {}={}", zvx::raw(class_attr(self, "kwarg")), zvx::raw(py::str(kMeanAbsoluteDeviation)));
    }
    return zvx::super_(cls, self).attr("get_code")();
}

// ====================================================================== the view

void view_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::reject_positional("CrossTable.__init__", args);
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("symbols") = self.attr("frame_keeper").attr("symbols");
    self.attr("initialize_view")();
}

void initialize_view(py::object self) {
    py::object widgets = G("widgets");
    py::object df = self.attr("frame_keeper").attr("get_current_df")();
    self.attr("df") = df;
    self.attr("old_df_columns") = py::list(df.attr("columns"));
    py::list spacers;
    for (int i = 0; i < 15; ++i) spacers.append(self.attr("spacer"));
    self.attr("big_spacer") = widgets.attr("VBox")(spacers);
    self.attr("top_notification_outlet") = widgets.attr("VBox")();
    py::object pivot_outlet = widgets.attr("HBox")();
    pivot_outlet.attr("add_class")("zorvex-pivot-html");
    self.attr("pivot_outlet") = pivot_outlet;
    self.attr("code_outlet") = widgets.attr("VBox")();
    // The render counter never goes back: a reset moves it on, so that no evaluation handed off
    // before the reset can show its result in the fresh view.
    py::object previous = py::getattr(self, "_current_render_id", py::none());
    self.attr("_current_render_id") = previous.is_none() ? py::int_(0) : py::int_(previous + py::int_(1));
    self.attr("rendered_config_classes") = py::list();
    self.attr("config_items") = py::list();
    py::object search = widgets.attr("HBox")();
    search.attr("add_class")("zorvex-overflow-visible");
    self.attr("config_outlet_for_search") = search;
    py::object items = widgets.attr("VBox")();
    items.attr("add_class")("zorvex-overflow-visible");
    self.attr("config_outlet_for_items") = items;
    self.attr("_render_config_search")("focus_after_init"_a = true);
    self.attr("update_output")();
}

void view_render(py::object self) {
    self.attr("set_title")("Cross Table");
    self.attr("set_content")(self.attr("top_notification_outlet"), self.attr("config_outlet_for_items"),
                             self.attr("config_outlet_for_search"), self.attr("code_outlet"),
                             self.attr("pivot_outlet"));
    self.attr("update_output")();
    self.attr("_update_top_notification_outlet")();
}

void reset_view(py::object self) {
    self.attr("initialize_view")();
    self.attr("render")();
}

void render_config_search(py::object self, py::object focus_after_init) {
    py::list options;
    py::object rendered = self.attr("rendered_config_classes");
    for (py::handle config_class : G("PIVOT_CONFIGS")) {
        if (rendered.contains(config_class)) continue;
        options.append(py::make_tuple(config_class.attr("name"), config_class));
    }
    py::object outlet = self.attr("config_outlet_for_search");
    if (py::len(options) == 0) {
        outlet.attr("children") = py::list();
        return;
    }
    self.attr("label") = widgets_attr("HTML")(
        "value"_a = "Add property:", "layout"_a = widgets_attr("Layout")("width"_a = G("LABEL_WIDTH")));
    self.attr("config_search") = G("Singleselect")(
        "options"_a = options, "placeholder"_a = "Add property", "focus_after_init"_a = focus_after_init,
        "width"_a = "lg", "set_soft_value"_a = false, "on_change"_a = self.attr("_config_search_changed"));
    py::list children;
    children.append(self.attr("label"));
    children.append(self.attr("config_search"));
    outlet.attr("children") = children;
}

void config_search_changed(py::object self, py::object /*ignored*/) {
    py::object config_class = self.attr("config_search").attr("value");
    if (config_class.is_none()) return;
    self.attr("_add_config")(config_class);
}

void add_config(py::object self, py::object config_class, py::object was_added_automatically) {
    py::list classes = self.attr("rendered_config_classes");
    classes.append(config_class);
    py::object item;
    try {
        item = config_class(self, "was_added_automatically"_a = was_added_automatically);
    } catch (...) {
        classes.attr("remove")(config_class);  // keep the classes and the rows in step
        throw;
    }
    self.attr("config_items").attr("append")(item);
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
}

void remove_config(py::object self, py::object item) {
    try {
        self.attr("config_items").attr("remove")(item);
        self.attr("rendered_config_classes").attr("remove")(py::type::of(item));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return;
    }
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
    self.attr("update_output")();
}

void render_config_outlet(py::object self, py::args, py::kwargs) {
    py::list items(self.attr("config_items"));
    for (py::handle item : items) item.attr("render")();
    self.attr("config_outlet_for_items").attr("children") = items;
}

void copy_code_clicked(py::object view, py::object /*button*/) {
    G("log_action")("export", view, "click copy code");
}

void toggle_hide_or_show(py::object view, py::object /*button*/) {
    zvx::import("zorvex.views.cross_table").attr("SHOW_CODE") = py::bool_(!zvx::truthy(G("SHOW_CODE")));
    view.attr("_render_code_outlet")();
}

void render_code_outlet(py::object self) {
    py::object code_string = self.attr("get_code")();
    py::object clipboard = G("ClipboardButton")(
        "copy_string"_a = code_string, "style"_a = "primary",
        "on_click"_a = zvx::partial(zvx::function("copy_code_clicked", copy_code_clicked), self));
    bool show = zvx::truthy(G("SHOW_CODE"));
    py::object toggle = G("Button")(
        "description"_a = show ? "Hide code" : "Show code",
        "on_click"_a = zvx::partial(zvx::function("toggle_hide_or_show", toggle_hide_or_show), self));
    py::list buttons;
    buttons.append(clipboard);
    buttons.append(toggle);
    py::list children;
    children.append(widgets_attr("HBox")(buttons));
    if (show) children.append(self.attr("_get_widget_with_code")(code_string));
    self.attr("code_outlet").attr("children") = children;
}

// A fenced code block whose fence is longer than any run of backquotes in the code, so that no
// text in the code (a column name with backquotes) can end the block and be read as markup.
py::object widget_with_code(py::object /*self*/, py::object code_string) {
    std::size_t longest = 0;
    for (py::handle run : zvx::import("re").attr("findall")("`+", code_string)) {
        longest = std::max(longest, static_cast<std::size_t>(py::len(run)));
    }
    py::str fence(std::string(std::max<std::size_t>(3, longest + 1), '`'));
    py::object markdown = G("Markdown")(
        zvx::concat({py::str("\n"), fence, py::str("python\n"), code_string, py::str("\n"), fence, py::str("\n")}));
    py::object output = widgets_attr("Output")();
    output.attr("append_display_data")(markdown);
    output.attr("add_class")("zorvex-output-wrap-text");
    return output;
}

py::bool_ df_columns_did_change(py::object self) {
    py::list current(self.attr("frame_keeper").attr("get_current_df")().attr("columns"));
    return py::bool_(current.not_equal(self.attr("old_df_columns")));
}

void reset_clicked(py::object view, py::object /*button*/) { view.attr("reset_view")(); }

py::object reset_button(py::object view) {
    return G("Button")("description"_a = "Reset UI",
                       "on_click"_a = zvx::partial(zvx::function("reset_clicked", reset_clicked), view));
}

void update_top_notification_outlet(py::object self) {
    py::list children;
    if (zvx::truthy(self.attr("_df_columns_did_change")())) {
        children.append(G("notification")("The columns of the dataframe did change. You might want to reset the UI:"));
        children.append(reset_button(self));
        children.append(widgets_attr("HTML")("<br>"));
    }
    self.attr("top_notification_outlet").attr("children") = children;
}

py::dict get_metainfos(py::object self) {
    py::dict metainfos;
    for (py::handle item : self.attr("config_items")) {
        metainfos[zvx::concat({py::str("cross_table_config_"), py::type::of(item).attr("__name__")})] = py::bool_(true);
    }
    return metainfos;
}

void set_list_property(py::object self, const char* class_name, py::object names) {
    self.attr("config_search").attr("value") = G(class_name);
    self.attr("config_items")[py::int_(-1)].attr("columns_list").attr("value") = names;
}

// ---------------------------------------------------------------- code and evaluation

py::object aggregation_mismatch(py::object self, bool after_error);

// The kwarg of an item's class ("index", "values", ...), None for a Styler method row.
py::object kwarg_of(py::handle item) { return py::getattr(py::type::of(item), "kwarg", py::none()); }

// The aggregations that apply to a column of any kind; the minimum, maximum and mean apply to
// numbers and dates; every other one needs numbers (booleans count as numbers).
bool applies_to_any_column(py::handle aggregation) {
    for (const char* name : {"size", "count", "nunique", "first", "last"}) {
        if (zvx::equals(aggregation, name)) return true;
    }
    return false;
}

bool applies_to_dates(py::handle aggregation) {
    for (const char* name : {"min", "max", "mean"}) {
        if (zvx::equals(aggregation, name)) return true;
    }
    return false;
}

bool is_numeric(py::handle dtype) {
    return zvx::truthy(G("pd").attr("api").attr("types").attr("is_numeric_dtype")(dtype));
}

bool is_a(const char* predicate, py::handle dtype) {
    return zvx::truthy(G("pd").attr("api").attr("types").attr(predicate)(dtype));
}

// Whether `aggregation` (None: pandas' default, the mean, which the cross table applies to numbers
// only) applies to a column of type `dtype`. pandas cannot find the position of the largest or
// smallest boolean.
bool aggregation_applies(py::handle aggregation, py::handle dtype) {
    if (aggregation.is_none()) return is_numeric(dtype);
    if (applies_to_any_column(aggregation)) return true;
    if (zvx::equals(aggregation, "idxmax") || zvx::equals(aggregation, "idxmin")) {
        return is_numeric(dtype) && !is_a("is_bool_dtype", dtype);
    }
    return is_numeric(dtype) || (applies_to_dates(aggregation) && is_a("is_datetime64_any_dtype", dtype));
}

// What the valid rows choose: the grouping keys, the "Values" row and the "Aggregation function"
// row (None when absent).
struct Choices {
    py::list keys;
    py::object values_item = py::none();
    py::object aggregation_item = py::none();
};

Choices choices_of(py::list valid_items) {
    Choices choices;
    for (py::handle item : valid_items) {
        py::object kwarg = kwarg_of(item);
        if ((zvx::equals(kwarg, "index") || zvx::equals(kwarg, "columns")) && py::hasattr(item, "columns_list")) {
            for (py::handle key : item.attr("columns_list").attr("value")) choices.keys.append(key);
        } else if (zvx::equals(kwarg, "values") && py::hasattr(item, "dropdown")) {
            choices.values_item = py::reinterpret_borrow<py::object>(item);
        } else if (zvx::equals(kwarg, "aggfunc") && py::hasattr(item, "dropdown")) {
            choices.aggregation_item = py::reinterpret_borrow<py::object>(item);
        }
    }
    return choices;
}

py::object chosen_aggregation(const Choices& choices) {
    if (choices.aggregation_item.is_none()) return py::none();
    return choices.aggregation_item.attr("dropdown").attr("value");
}

// The columns besides the grouping keys to which `aggregation` applies (see aggregation_applies);
// `*all` tells whether it applies to every one of them.
py::list columns_besides(py::handle df, py::handle keys, py::handle aggregation, bool* all) {
    py::list fitting;
    *all = true;
    py::object columns = df.attr("columns");
    py::object dtypes = df.attr("dtypes");
    for (py::size_t i = 0; i < py::len(columns); ++i) {
        py::object label = columns[py::int_(i)];
        if (keys.contains(label)) continue;
        if (aggregation_applies(aggregation, dtypes.attr("iloc")[py::int_(i)])) {
            fitting.append(label);
        } else {
            *all = false;
        }
    }
    return fitting;
}

// Whether a grouping key of the code is a categorical column: pandas then wants `observed` stated.
bool groups_by_a_category(py::object self, py::list valid_items) {
    for (py::handle item : valid_items) {
        if (zvx::equals(kwarg_of(item), "observed")) return false;  // stated by the user
    }
    py::list keys = choices_of(valid_items).keys;
    py::object df = self.attr("frame_keeper").attr("get_current_df")();
    py::object categorical = G("pd").attr("CategoricalDtype");
    py::object columns = df.attr("columns");
    py::object dtypes = df.attr("dtypes");
    for (py::size_t i = 0; i < py::len(columns); ++i) {
        if (!py::isinstance(dtypes.attr("iloc")[py::int_(i)], categorical)) continue;
        if (keys.contains(columns[py::int_(i)])) return true;
    }
    return false;
}

// Without a "Values" row pandas aggregates every column besides the keys, and its default, the
// mean, fails on the first column of text. Then the cross table aggregates the columns the
// aggregation applies to (the numeric ones for the default), and counts the rows when there are
// none; when a chosen aggregation applies to none, the view explains that (aggregation_mismatch).
py::str default_values_code(py::object self, const Choices& choices) {
    if (!choices.values_item.is_none() || py::len(choices.keys) == 0) return py::str("");
    py::object aggregation = chosen_aggregation(choices);
    if (!aggregation.is_none() && applies_to_any_column(aggregation)) return py::str("");
    bool all = true;
    py::list fitting = columns_besides(self.attr("frame_keeper").attr("get_current_df")(), choices.keys, aggregation,
                                       &all);
    if (all) return py::str("");
    if (py::len(fitting) > 0) return zvx::code(", values={}", fitting);
    if (aggregation.is_none()) return py::str(", aggfunc='size'");
    return py::str("");
}

py::str get_code(py::object self) {
    py::list valid;
    for (py::handle item : self.attr("config_items")) {
        if (zvx::truthy(item.attr("is_valid")())) valid.append(item);
    }
    py::list kwargs_parts;
    py::list method_parts;
    for (py::handle item : valid) {
        if (zvx::truthy(item.attr("is_kwarg")())) kwargs_parts.append(item.attr("get_code")());
    }
    for (py::handle item : valid) {
        if (zvx::truthy(item.attr("is_method")())) method_parts.append(item.attr("get_code")());
    }
    py::str kwargs_code = py::str("").attr("join")(kwargs_parts);
    py::str method_code = py::str("").attr("join")(method_parts);
    kwargs_code = py::str(kwargs_code + default_values_code(self, choices_of(valid)));
    if (groups_by_a_category(self, valid)) kwargs_code = py::str(kwargs_code + py::str(", observed=False"));
    py::object df_name = self.attr("frame_keeper").attr("get_current_df_name")();
    const char* call = zvx::truthy(self.attr("_cross_table_returns_a_series")(df_name, kwargs_code))
                           ? "pd.pivot_table({}{}).to_frame(name='value').style{}"
                           : "pd.pivot_table({}{}).style{}";
    return zvx::code(call, zvx::raw(df_name), zvx::raw(kwargs_code), zvx::raw(method_code));
}

// The series test depends only on the frame and the keyword code (literals only): its answer is kept
// for the frame it was asked about (held weakly), so that the code area, rebuilt right after an
// evaluation, does not run it again.
py::bool_ returns_a_series(py::object self, py::object df_name, py::object kwargs_code) {
    py::object keeper = self.attr("frame_keeper");
    py::object df = keeper.attr("get_current_df")();
    py::object cached = py::getattr(self, "_series_test_cache", py::none());
    if (!cached.is_none()) {
        py::tuple entry = cached;
        if (py::object(entry[0]()).is(df) && py::object(entry[1]).equal(df_name) &&
            py::object(entry[2]).equal(kwargs_code)) {
            return py::bool_(zvx::truthy(entry[3]));
        }
    }
    // Rows that the view explains instead of evaluating are not tried on pandas here either (pandas
    // would warn, e.g. about an aggregation of booleans applied to dates).
    if (!aggregation_mismatch(self, false).is_none()) return py::bool_(false);
    bool series = false;
    try {
        py::dict symbols(keeper.attr("symbols").attr("copy")());
        symbols["pd"] = G("pd");
        symbols[df_name] = df;
        py::object code = zvx::code("pd.pivot_table({}.head(10){})", zvx::raw(df_name), zvx::raw(kwargs_code));
        py::object result = zvx::builtins("eval")(code, symbols, symbols);
        series = py::isinstance(result, G("pd").attr("Series"));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return py::bool_(false);
    }
    self.attr("_series_test_cache") =
        py::make_tuple(zvx::import("weakref").attr("ref")(df), df_name, kwargs_code, py::bool_(series));
    return py::bool_(series);
}

// Styler formatters wrapped so that the text they give is escaped for HTML: labels and values of
// the data never reach the page as markup.
py::object escaped_output(py::object formatter, py::object value) { return zvx::escape(formatter(value)); }

py::object escaped_factory(py::object factory) {
    return zvx::partial(G("_escaped_output"), factory());
}

// The names of an index as text for HTML (None stays None: no name is shown).
py::object escaped_names(py::object index) {
    py::list names;
    for (py::handle name : index.attr("names")) names.append(name.is_none() ? py::object(py::none()) : py::object(zvx::escape(name)));
    return index.attr("set_names")(names);
}

// The text of a cell: a float rounded to six decimals without trailing zeros (16332.03, not
// 16332.030000), anything else as pandas shows it.
py::object number_text(py::object value) {
    if (!py::isinstance<py::float_>(value) && !py::isinstance(value, zvx::numpy().attr("floating"))) {
        return zvx::builtins("str")(value);
    }
    if (!zvx::truthy(zvx::numpy().attr("isfinite")(value))) return zvx::builtins("str")(value);
    py::str text = py::str("{:.6f}").format(value);
    text = py::str(text.attr("rstrip")("0").attr("rstrip")("."));
    if (zvx::equals(text, "-0")) return py::str("0");
    return text;
}

// Show the numbers of a Styler with number_text. Its default formatter is replaced, not one per
// cell: the Styler copies its formatters deeply whenever it renders.
void format_numbers(py::object styler) {
    py::object functions = py::getattr(styler, "_display_funcs", py::none());
    if (functions.is_none() || !py::hasattr(functions, "default_factory")) {
        styler.attr("format")(G("_number_text"));
        return;
    }
    functions.attr("default_factory") = G("_number_formatter");
}

bool has_method_rows(py::object view) {
    for (py::handle item : view.attr("config_items")) {
        if (zvx::truthy(item.attr("is_valid")()) && zvx::truthy(item.attr("is_method")())) return true;
    }
    return false;
}

void escape_styler(py::object styler) {
    // The Styler shows the names of the index and of the columns as they are: give its own copy of
    // the result escaped names (the result is new, nothing else holds it).
    py::object data = styler.attr("data");
    data.attr("index") = escaped_names(data.attr("index"));
    data.attr("columns") = escaped_names(data.attr("columns"));
    styler.attr("index") = data.attr("index");
    styler.attr("columns") = data.attr("columns");
    for (const char* name : {"_display_funcs", "_display_funcs_index", "_display_funcs_columns"}) {
        py::object functions = py::getattr(styler, name, py::none());
        if (functions.is_none()) continue;
        for (py::handle key : py::list(functions.attr("keys")())) {
            functions[key] = zvx::partial(G("_escaped_output"), functions[key]);
        }
        py::object factory = py::getattr(functions, "default_factory", py::none());
        if (!factory.is_none()) functions.attr("default_factory") = zvx::partial(G("_escaped_factory"), factory);
    }
}

// The HTML of a styled result: at most MAX_SHOWN_ROWS rows and MAX_SHOWN_COLUMNS columns (a larger
// table would cost more to draw than to compute, and the page could not hold it), with a note
// when the table was cut.
py::str shown_table_html(py::object styler) {
    py::object max_rows = G("MAX_SHOWN_ROWS");
    py::object max_columns = G("MAX_SHOWN_COLUMNS");
    py::str html = styler.attr("to_html")("max_rows"_a = max_rows, "max_columns"_a = max_columns);
    py::object data = styler.attr("data");
    py::int_ rows = py::len(data.attr("index"));
    py::int_ columns = py::len(data.attr("columns"));
    if (!(rows > max_rows) && !(columns > max_columns)) return html;
    // Only numbers enter the note.
    py::str note("<p class=\"zorvex-cross-table-cut\"><i>The table has {:,} rows and {:,} columns; up to {} rows "
                 "and {} columns are shown. Copy the code to get the whole table.</i></p>");
    return py::str(html + note.attr("format")(rows, columns, max_rows, max_columns));
}

// The evaluated code on the current frame: its styled table in an Output.
py::object evaluated_output(py::object view) {
    py::dict symbols(view.attr("symbols").attr("copy")());
    py::object keeper = view.attr("frame_keeper");
    py::object df = keeper.attr("get_current_df")();
    py::object df_name = keeper.attr("get_current_df_name")();
    symbols[df_name] = df;
    py::dict locals;
    locals["pd"] = G("pd");
    py::object pivot = zvx::builtins("eval")(view.attr("get_code")(), symbols, locals);
    py::object result = widgets_attr("Output")();
    if (py::isinstance(pivot, zvx::import("pandas.io.formats.style").attr("Styler"))) {
        // A Styler shows every float with six decimals; the user's own format rows decide instead.
        if (!has_method_rows(view)) format_numbers(pivot);
        escape_styler(pivot);
        result.attr("append_display_data")(G("HTML")(shown_table_html(pivot)));
    } else {
        result.attr("append_display_data")(pivot);
    }
    result.attr("pivot") = pivot;  // the evaluated object, for scripted use
    return result;
}

void evaluate_and_update(py::object view, py::object render_id) {
    if (!py::object(view.attr("_current_render_id")).equal(render_id)) return;
    py::object result;
    try {
        // An aggregation that cannot apply is explained without asking pandas.
        py::object mismatch = aggregation_mismatch(view, false);
        result = mismatch.is_none() ? evaluated_output(view) : G("notification")(mismatch, "type"_a = "error");
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        py::object exception = error.value();
        if (error.trace()) exception.attr("__traceback__") = error.trace();
        result = view.attr("_get_error_output")(exception);
        G("log_error")("catched error", view, "show error output", "error"_a = exception);
    }
    if (!py::object(view.attr("_current_render_id")).equal(render_id)) return;  // a newer output was asked for
    py::list children;
    children.append(result);
    view.attr("pivot_outlet").attr("children") = children;
    view.attr("_render_code_outlet")();
}

void update_output(py::object self, py::args, py::kwargs) {
    // Every call moves the counter on, so that an evaluation still pending never overwrites
    // what this call shows.
    self.attr("_current_render_id") = py::object(self.attr("_current_render_id")) + py::int_(1);
    py::object rendered = self.attr("rendered_config_classes");
    if (!rendered.contains(G("Columns")) && !rendered.contains(G("Rows"))) {
        py::list children;
        children.append(G("notification")("Please add the property 'Columns' or 'Rows'"));
        children.append(self.attr("big_spacer"));
        self.attr("pivot_outlet").attr("children") = children;
        self.attr("code_outlet").attr("children") = py::list();
        return;
    }
    py::list children;
    children.append(widgets_attr("HTML")("value"_a = "Loading ..."));
    children.append(self.attr("big_spacer"));
    self.attr("pivot_outlet").attr("children") = children;
    py::object evaluation = zvx::partial(zvx::function("evaluate_and_update", evaluate_and_update), self);
    G("execute_asynchronously")(evaluation, self.attr("_current_render_id"));
}

bool text_contains(py::handle text, const char* part) { return py::str(text).contains(py::str(part)); }

// Whether one column is chosen in more than one of "Columns", "Rows" and "Values".
bool column_in_multiple_dimensions(py::object self) {
    py::list seen;
    for (py::handle item : self.attr("config_items")) {
        py::object kwarg = py::getattr(py::type::of(item), "kwarg", py::none());
        py::list chosen;
        if ((zvx::equals(kwarg, "index") || zvx::equals(kwarg, "columns")) && py::hasattr(item, "columns_list")) {
            chosen = py::list(item.attr("columns_list").attr("value"));
        } else if (zvx::equals(kwarg, "values") && py::hasattr(item, "dropdown")) {
            py::object value = item.attr("dropdown").attr("value");
            if (!value.is_none()) chosen.append(value);
        }
        for (py::handle column : chosen) {
            if (seen.contains(column)) return true;
        }
        for (py::handle column : chosen) seen.append(column);
    }
    return false;
}

// Why the rows ask for an aggregation that cannot apply (HTML), or None: the column of "Values"
// groups rows or columns too, the chosen aggregation does not apply to the column of "Values" (or
// finds no positions under a categorical key), or, without "Values", it applies to no column
// besides the keys. Before an evaluation the view explains that instead of asking pandas, which
// would fail, warn, or give nonsense such as a median of dates with gaps. `after_error` is for
// explaining pandas' error: it leaves a column in several dimensions to pandas' own text and adds
// what only the error reveals: the default mean on a column of "Values" that holds no numbers, and
// counting the rows with a column of "Values" (pandas fails when only rows or only columns group).
py::object aggregation_mismatch(py::object self, bool after_error) {
    py::list valid;
    for (py::handle item : self.attr("config_items")) {
        if (zvx::truthy(item.attr("is_valid")())) valid.append(item);
    }
    Choices choices = choices_of(valid);
    py::object aggregation = chosen_aggregation(choices);
    py::object df = self.attr("frame_keeper").attr("get_current_df")();
    py::str any_column("Please choose an aggregation function that applies to columns of any kind, e.g. "
                       "'Count (size)', 'First value' or 'Last value'");
    py::object label = choices.aggregation_item.is_none()
                           ? py::object(py::none())
                           : py::object(choices.aggregation_item.attr("dropdown").attr("label"));
    bool positions = zvx::equals(aggregation, "idxmax") || zvx::equals(aggregation, "idxmin");
    if (positions && groups_by_a_category(self, valid)) {
        return zvx::html("The aggregation function <b>{}</b> cannot find positions while a categorical column "
                         "groups the rows or columns.<br>\n<br>\nPlease change the type of that column to "
                         "'String/Text' first, e.g. with 'Change data type', or choose another aggregation "
                         "function.",
                         label);
    }
    if (!choices.values_item.is_none()) {
        py::object column = choices.values_item.attr("dropdown").attr("value");
        if (!py::list(df.attr("columns")).contains(column)) return py::none();
        if (choices.keys.contains(column)) {
            return after_error ? py::object(py::none()) : G("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS");
        }
        if (zvx::equals(aggregation, "size")) {
            if (!after_error) return py::none();
            return zvx::html("The aggregation function <b>{}</b> counts the rows of each group and uses no column "
                             "of 'Values'.<br>\n<br>\nPlease remove the property 'Values', or choose 'Count (excl. "
                             "missings)' to count the values of <b>{}</b> that are not missing.",
                             label, column);
        }
        if (aggregation_applies(aggregation, zvx::column_of(df, column).attr("dtype"))) return py::none();
        if (aggregation.is_none()) return after_error ? G("ERROR_MESSAGE_NONNUMERIC_AGGREGATION") : py::none();
        const char* kind = applies_to_dates(aggregation) ? "neither numbers nor dates" : "no numbers";
        return zvx::html("The aggregation function <b>{}</b> cannot be applied to the column <b>{}</b> of the "
                         "'Values' property, which holds {}.<br>\n<br>\n{}, or choose a column of numbers for "
                         "'Values'.",
                         label, column, zvx::markup(py::str(kind)), zvx::markup(any_column));
    }
    if (aggregation.is_none() || applies_to_any_column(aggregation) || py::len(choices.keys) == 0) return py::none();
    bool all = true;
    if (py::len(columns_besides(df, choices.keys, aggregation, &all)) > 0) return py::none();
    const char* needs = applies_to_dates(aggregation) ? "numbers or dates" : "numbers";
    return zvx::html("The aggregation function <b>{}</b> needs {}, and no column besides those of 'Rows' and "
                     "'Columns' holds them.<br>\n<br>\n{}.",
                     label, zvx::markup(py::str(needs)), zvx::markup(any_column));
}

py::object get_error_output(py::object self, py::object exception) {
    py::str text = py::str(exception);
    if (text_contains(text, "No numeric types to aggregate")) {
        return G("notification")(G("ERROR_MESSAGE_NONNUMERIC_AGGREGATION"), "type"_a = "error");
    }
    // pandas 2 names the failed aggregation or the text it could not convert, also when one column
    // groups rows and columns.
    bool failed_aggregation = text_contains(text, "agg function failed") ||
                              text_contains(text, "could not convert string to float");
    if (failed_aggregation && column_in_multiple_dimensions(self)) {
        return G("notification")(G("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS"), "type"_a = "error");
    }
    if (py::isinstance(exception, py::handle(PyExc_KeyError)) && zvx::truthy(self.attr("_df_columns_did_change")())) {
        py::list children;
        children.append(G("notification")(G("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE"), "type"_a = "info"));
        children.append(reset_button(self));
        return widgets_attr("VBox")(children);
    }
    if (py::isinstance(exception, py::handle(PyExc_ValueError)) && text_contains(text, "Grouper for") &&
        text_contains(text, "not 1-dimensional")) {
        return G("notification")(G("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS"), "type"_a = "error");
    }
    if (py::isinstance(exception, py::handle(PyExc_TypeError)) || py::isinstance(exception, py::handle(PyExc_ValueError)) ||
        py::isinstance(exception, py::handle(PyExc_AttributeError))) {
        py::object mismatch = aggregation_mismatch(self, true);
        if (!mismatch.is_none()) return G("notification")(mismatch, "type"_a = "error");
    }
    // A refusal of pandas that the shared table of messages knows.
    py::object explained = domain::explain_error(exception);
    if (!explained.is_none()) return G("notification")(explained, "type"_a = "error");
    return self.attr("_get_stacktrace")(exception);
}

constexpr const char* kStacktraceHint =
    "There was an error.\n\nIn case you cannot achieve the result that you want with the Cross Table, "
    "there is a trick:\na CrossTable is just a combination of two single transformations, so you can "
    "usually achieve the same result as follows.\n\nFirst, you use the 'Groupby and aggregate' "
    "transformation and afterwards, the 'Pivot' transformation. This combination is more stable and will "
    "give you the same result.";

constexpr const char* kRule = "-----------------------------\n";

py::object get_stacktrace(py::object self, py::object exception) {
    py::object output = widgets_attr("Output")();
    output.attr("add_class")("zorvex-output-wrap-text");
    py::object append = output.attr("append_stderr");
    append(kStacktraceHint);
    append("\n\n\n\n");
    append(zvx::concat({py::type::of(exception).attr("__name__"), py::str(": "), py::str(exception)}));
    append("\n\n\n\n");
    try {
        py::object code = self.attr("get_code")();
        append(zvx::concat({py::str("Code that produced the error:\n"), py::str(kRule), code, py::str("\n\n\n\n")}));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    py::object trace = py::str("").attr("join")(G("traceback").attr("format_exception")(exception));
    append(zvx::concat({py::str("Full stack trace:\n"), py::str(kRule), trace}));
    return output;
}

// The three explanations, dedented and stripped like a triple-quoted text.
py::object explanation(py::module_& m, const char* source) {
    return m.attr("textwrap").attr("dedent")(source).attr("strip")();
}

}  // namespace

PYBIND11_MODULE(cross_table, m) {
    m.doc() = "The cross table tab: a pd.pivot_table call built from property rows, evaluated off the "
              "interface flow, shown styled with its code.";
    m.attr("pd") = zvx::pandas();
    m.attr("traceback") = zvx::import("traceback");
    m.attr("textwrap") = zvx::import("textwrap");
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Markdown", "HTML", "display"}) m.attr(name) = zvx::from_import("IPython.display", name);
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");
    for (const char* name : {"TabViewable", "log_action", "log_error", "execute_asynchronously", "notification"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Multiselect", "Singleselect", "Text", "CloseButton", "ClipboardButton", "Button"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets", name);
    }
    m.attr("ast") = zvx::import("ast");

    m.attr("CONFIG_TYPE_KWARGS") = py::str("kwargs");
    m.attr("CONFIG_TYPE_METHOD") = py::str("code");
    m.attr("CONFIG_TYPE_HINT") = py::str("hint");
    m.attr("LABEL_WIDTH") = py::str("180px");

    m.attr("SHOW_CODE") = py::bool_(true);
    // The most rows and columns of a result that the view draws.
    m.attr("MAX_SHOWN_ROWS") = py::int_(100);
    m.attr("MAX_SHOWN_COLUMNS") = py::int_(50);
    m.attr("ERROR_MESSAGE_NONNUMERIC_AGGREGATION") = explanation(m, R"(
    You have selected a non-numeric column for the 'Values' property.<br>
    <br>
    Please add the property 'Aggregation Function' to the UI and specify an aggregation function that can be applied to non-numeric columns, e.g. 'Count/Size', 'First Value', or 'Last Value'.
    )");
    m.attr("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE") = explanation(m, R"(
    One of the columns that you use does not exist in the dataframe any more.<br>
    This usually happens when you changed the dataframe and then switched back to the Cross Table view.<br>
    <br>
    Now, you have 2 options:<br>
    1) Undo your dataframe changes<br>
    2) Reset the Cross Table UI with the button below:
    )");
    m.attr("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS") = explanation(m, R"(
    You have selected a column for multiple dimensions e.g. for 'Columns', 'Rows' or 'Values'.<br>
    This is (usually) not allowed because columns should only be used in 1 dimension.<br>
    <br>
    Please remove the column that is used in multiple dimensions from at least 1 dimension.
    )");

    zvx::def(m, "_escaped_output", escaped_output, py::arg("formatter"), py::arg("value"),
             py::doc("The text of `formatter(value)`, escaped for HTML."));
    zvx::def(m, "_number_text", number_text, py::arg("value"),
             py::doc("The text of a cell: floats rounded to six decimals without trailing zeros."));
    zvx::def(m, "_number_formatter", [] { return G("_number_text"); },
             py::doc("The cross table's default formatter of a cell: _number_text."));
    zvx::def(m, "_escaped_factory", escaped_factory, py::arg("factory"),
             py::doc("A formatter made by `factory`, with its text escaped for HTML."));

    const py::str overriden("TO BE OVERRIDEN");

    // ---------------------------------------------------------------- the item base
    zvx::Class config(m, "ConfigItem", zvx::widgets("HBox"),
                      "One property row of the cross table: a label, one input and a delete button; "
                      "contributes one fragment of the generated code.");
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
    textfield.attr("name", overriden)
        .attr("kwarg", overriden)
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

    zvx::Class(m, "MarginsName", textfield.type())
        .attr("name", py::str("Margins - column/row name"))
        .attr("kwarg", py::str("margins_name"))
        .attr("placeholder", py::str("Name of the margin, e.g. All"))
        .attr("value", py::str("All"))
        .attr("has_string_value", py::bool_(true))
        .type();
    zvx::Class(m, "FillValue", textfield.type())
        .attr("name", py::str("Fill missing values"))
        .attr("kwarg", py::str("fill_value"))
        .attr("placeholder", py::str("Numeric replace value, e.g. 0"))
        .attr("value", py::str(""))
        .attr("has_string_value", py::bool_(false))
        .type();

    zvx::Class method_item(m, "TextfieldMethodItem", textfield.type(),
                           "A property typed into a text field; contributes a Styler method call.");
    method_item.attr("code", overriden)
        .method("get_type", type_method)
        .method("get_code", textfield_method_code,
                py::doc("The class `code` %-formatted with the code of the text; \"\" when the text is "
                        "empty or not usable."));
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
    columns.attr("name", overriden)
        .attr("kwarg", overriden)
        .attr("placeholder", py::str("Choose columns"))
        .init_cls(columns_init)
        .method("get_code", columns_code,
                py::doc("\", <kwarg>=[...]\" with the chosen columns as literals, or \"\"."))
        .method("get_type", type_kwargs)
        .method("_get_options", parent_columns, py::doc("The columns of the parent's frame."));
    zvx::Class(m, "Columns", columns.type()).attr("name", py::str("Columns")).attr("kwarg", py::str("columns")).type();
    zvx::Class(m, "Rows", columns.type()).attr("name", py::str("Rows")).attr("kwarg", py::str("index")).type();

    // ---------------------------------------------------------------- single choices
    zvx::Class choice(m, "SingleChoiceKwargsItem", config.type(),
                      "A property chosen in a dropdown; contributes a keyword argument.");
    choice.attr("name", overriden)
        .attr("kwarg", overriden)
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
    boolean.attr("placeholder", py::str("Choose state")).method("_get_options", boolean_options);
    zvx::Class(m, "Margins", boolean.type()).attr("name", py::str("Margins")).attr("kwarg", py::str("margins")).type();
    zvx::Class(m, "Dropna", boolean.type())
        .attr("name", py::str("Keep columns with missing values only"))
        .attr("kwarg", py::str("dropna"))
        .method("_get_options", dropna_options,
                py::doc("\"True\" keeps the columns whose entries are all missing (dropna=False)."));
    zvx::Class(m, "Observed", boolean.type())
        .attr("name", py::str("Only show observed categorical values"))
        .attr("kwarg", py::str("observed"))
        .type();

    zvx::Class string_choice(m, "SingleStringChoiceKwargsItem", choice.type(),
                             "A property whose chosen value enters the code as a literal.");
    string_choice.attr("has_string_value", py::bool_(true)).type();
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
    zvx::Class(m, "Values", column_choice.type()).attr("name", py::str("Values")).attr("kwarg", py::str("values")).type();

    py::list configs;
    for (const char* name : {"Columns", "Rows", "Values", "AggFunc_AggregationFunction", "Margins", "MarginsName",
                             "FillValue", "Dropna", "SetPrecision"}) {
        configs.append(m.attr(name));
    }
    m.attr("PIVOT_CONFIGS") = configs;

    // ---------------------------------------------------------------- the view
    zvx::Class(m, "CrossTable", m.attr("TabViewable"),
               "The cross table tab: property rows build a pd.pivot_table call whose styled result and "
               "code are shown.")
        .init_cls(view_init)
        .method("initialize_view", initialize_view, py::doc("Build (or rebuild) the view's state and widgets."))
        .method("render", view_render, py::doc("Show the tab: notice, rows, \"Add property\", code, result."))
        .method("reset_view", reset_view, py::doc("Start a new cross table: initialize_view, then render."))
        .method("_render_config_search", render_config_search, py::arg("focus_after_init") = false)
        .method("_config_search_changed", config_search_changed, py::arg("_") = py::none())
        .method("_add_config", add_config, py::arg("config_class"), py::arg("was_added_automatically") = false)
        .method("remove_config", remove_config, py::arg("item"), py::doc("Remove a property row."))
        .method("_render_config_outlet", render_config_outlet)
        .method("_render_code_outlet", render_code_outlet)
        .method("_get_widget_with_code", widget_with_code, py::arg("code_string"))
        .method("_df_columns_did_change", df_columns_did_change)
        .method("_update_top_notification_outlet", update_top_notification_outlet)
        .method("get_metainfos", get_metainfos, py::doc("One usage field per property row."))
        .method("test_set_columns", [](py::object self, py::object names) { set_list_property(self, "Columns", names); },
                py::arg("column_names"), py::doc("Add a \"Columns\" row choosing `column_names` (for scripted use)."))
        .method("test_set_rows", [](py::object self, py::object names) { set_list_property(self, "Rows", names); },
                py::arg("row_names"), py::doc("Add a \"Rows\" row choosing `row_names` (for scripted use)."))
        .method("get_code", get_code, py::doc("The generated code: one pd.pivot_table expression, styled."))
        .method("_cross_table_returns_a_series", returns_a_series, py::arg("df_name"), py::arg("kwargs_code"))
        .method("update_output", update_output,
                py::doc("Show \"Loading ...\" and evaluate the code off the interface flow; only the newest "
                        "evaluation shows its result."))
        .method("_get_error_output", get_error_output, py::arg("exception"))
        .method("_get_stacktrace", get_stacktrace, py::arg("exception"));
}
