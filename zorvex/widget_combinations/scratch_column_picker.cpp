// zorvex.widget_combinations.scratch_column_picker: a column chooser with special entries.
//
// One dropdown offers the special entries ("[All columns]", "[First 100 columns]",
// "[Last 100 columns]") followed by the frame's column names. While a special entry is chosen the
// dropdown takes one choice (entry mode) and the entry's object stands beside it; once a column
// name is picked it becomes a multi-choice dropdown of names (names mode).
#include "domain/domain.hpp"

namespace {

// Defines a column picker whose children are either a single-choice dropdown beside a
// special-entry object, or a multi-choice dropdown alone, rebuilt by _set_special_selector or
// _set_names_selector. The dropdown options are the special entries, then TOP_OPTIONS, the column
// names and BOTTOM_OPTIONS; the entries come from domain::special_entry, so they are objects
// distinct from plain column labels. The mode is derived from the dropdown's current values: any
// special entry among them means entry mode, otherwise names mode. value, get_columns_code,
// get_df_code and get_selection each branch on that mode. Every dropdown change runs
// _selection_changed, which rebuilds the children for the new mode and then calls the optional
// on_change callback with the picker.
const zvx::Globals G{"zorvex.widget_combinations.scratch_column_picker"};

// These texts are the keys of SELECTOR_OPTIONS and the type values of get_selection; the dropdown
// itself shows entry objects built from them.
const char* const ALL_COLUMNS = "[All columns]";
const char* const FIRST_100_COLUMNS = "[First 100 columns]";
const char* const LAST_100_COLUMNS = "[Last 100 columns]";

const char* const PICKER_DOC =
    "A column picker with special entries for all, the first 100 and the last 100 columns.\n"
    "\n"
    "While a special entry is chosen, the picker is a single-choice dropdown; once the user picks\n"
    "a column name, it turns into a multi-choice dropdown of column names, and picking a special\n"
    "entry there turns it back.\n"
    "\n"
    "Provisional: prefer the standard ColumnPicker wherever it suffices.";

// DF_OLD is read from the module at each call and returned as a str.
py::str df_old() { return py::str(G("DF_OLD")); }

// ---------------------------------------------------------------- special entries

void special_init(py::object cls, py::object self, py::object manager, py::kwargs kwargs) {
    // manager is the picker, and the columns properties read its df on every access.
    self.attr("manager") = manager;
    zvx::super_(cls, self).attr("__init__")(**kwargs);
}

py::str special_df_code(py::object self) {
    // zvx::raw inserts the subclass's column code as is; for First100Columns, that inner code is
    // {DF_OLD}.columns[0:100].
    return zvx::code("{DF_OLD}[{}]", zvx::raw(self.attr("get_columns_code")()));
}

py::object manager_columns(py::handle self) { return self.attr("manager").attr("df").attr("columns"); }

// Python's columns[start:stop] of the manager's frame.
py::object column_slice(py::handle self, py::object start, py::object stop) {
    // For example, start -100 with stop None gives the last 100 labels, or all of them when the
    // frame has fewer.
    return manager_columns(self)[py::slice(start, stop, py::none())];
}

// ---------------------------------------------------------------- the picker

bool is_multiselect(py::handle self) {
    // This compares exact classes, so an instance of a subclass of Multiselect does not count as
    // multi-choice.
    return py::type::handle_of(self.attr("_main_selector")).equal(G("Multiselect"));
}

py::list current_values(py::object self) {
    py::object selector = self.attr("_main_selector");
    // A single-choice dropdown is wrapped as a one-item list, which may hold None when it is
    // cleared.
    if (is_multiselect(self)) return py::list(selector.attr("value"));
    py::list values;
    values.append(selector.attr("value"));
    return values;
}

// The names chosen in names mode: the dropdown's list, or the one name of a single-choice
// dropdown (none while it is cleared).
py::list chosen_names(py::object self) {
    py::object selector = self.attr("_main_selector");
    if (is_multiselect(self)) return py::list(selector.attr("value"));
    py::list names;
    py::object value = selector.attr("value");
    // A cleared single-choice dropdown yields an empty list rather than [None].
    if (!value.is_none()) names.append(value);
    return names;
}

// The text of an entry as a plain str (an entry compares unlike its text where a column has it).
py::object plain_text(py::handle entry) { return zvx::builtins("str")(entry); }

// The first of the current values that is a special entry, or None. The entries in the options
// are objects of their own, so a column whose label reads like an entry stays a column.
py::object first_special_label(py::object self) {
    // For example, values ['a', <First 100 entry>] return the entry; ['a', 'b'] return None.
    for (py::handle value : current_values(self)) {
        if (domain::is_special_entry(value)) return py::reinterpret_borrow<py::object>(value);
    }
    return py::none();
}

// The offered entry that `name` stands for: the entry itself, or the entry of that text; None
// when no offered entry has that text.
py::object offered_entry(py::object self, py::object name) {
    if (domain::is_special_entry(name)) return name;
    // Values that are not str, such as numeric column labels, can never be an entry's text.
    if (!py::isinstance<py::str>(name)) return py::none();
    for (py::handle option : self.attr("_options")) {
        // Only special-entry options are compared, so a column labelled "[All columns]" is never
        // returned.
        if (domain::is_special_entry(option) && plain_text(option).equal(name)) {
            return py::reinterpret_borrow<py::object>(option);
        }
    }
    return py::none();
}

bool has_special_selector(py::object self) { return !first_special_label(self).is_none(); }

// Names mode is only the absence of a special entry, so an empty multi-choice dropdown also counts
// as names mode.
bool has_column_names(py::object self) { return !zvx::truthy(self.attr("has_special_selector")()); }

// Mode checks through the instance, so a subclass's override is obeyed.
bool in_names_mode(py::object self) { return zvx::truthy(self.attr("has_column_names")()); }
bool in_entry_mode(py::object self) { return zvx::truthy(self.attr("has_special_selector")()); }

void picker_init(py::object cls, py::object self, py::object df, py::object width,
                 py::object selection, py::object show_all_columns, py::object show_first_and_last,
                 py::object multi_select_width, py::object /*focus_after_init*/,
                 py::object css_classes, py::object on_change) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("add_class")("zorvex-overflow-visible");
    self.attr("df") = df;
    self.attr("width") = width;
    // A multi_select_width of None falls back to the single-choice width.
    self.attr("multi_select_width") = multi_select_width.is_none() ? width : multi_select_width;
    bool all_columns = zvx::truthy(show_all_columns);
    bool first_and_last = zvx::truthy(show_first_and_last);
    // At least one kind of special entry must be offered, since the default entry is taken from
    // them.
    if (!first_and_last && !all_columns) {
        zvx::raise(PyExc_ValueError, py::str("Either show_all_columns or show_first_and_last must be True"));
    }
    self.attr("on_change") = on_change;

    py::object columns = df.attr("columns");
    py::list options;
    if (all_columns) options.append(domain::special_entry(py::str(ALL_COLUMNS), columns));
    if (first_and_last) {
        options.append(domain::special_entry(py::str(FIRST_100_COLUMNS), columns));
        options.append(domain::special_entry(py::str(LAST_100_COLUMNS), columns));
    }
    for (py::handle option : G("TOP_OPTIONS")) options.append(option);
    for (py::handle column : columns) options.append(column);
    for (py::handle option : G("BOTTOM_OPTIONS")) options.append(option);
    self.attr("_options") = options;
    // When first and last are offered, the first 100 columns are the default even if all columns
    // are offered too.
    self.attr("default_special_selector") = first_and_last ? FIRST_100_COLUMNS : ALL_COLUMNS;

    // Without a stored selection, a new picker starts in entry mode on the default entry, with a
    // soft value and no focus.
    if (selection.is_none()) {
        self.attr("_set_special_selector")("special_name"_a = self.attr("default_special_selector"),
                                           "set_soft_value"_a = true, "css_classes"_a = css_classes,
                                           "no_focus"_a = true);
    } else {
        self.attr("set_selection")(selection);
    }
}

py::object get_value(py::object self) {
    // Names mode returns the dropdown's value as is; entry mode returns the entry's columns, taken
    // from the current df.
    if (in_names_mode(self)) return self.attr("_main_selector").attr("value");
    return self.attr("_special_selector").attr("columns");
}

void set_value(py::object self, py::object value) { self.attr("_main_selector").attr("value") = value; }

py::str names_code(py::object self) { return zvx::literal(chosen_names(self)); }

py::object get_columns_code(py::object self) {
    if (in_names_mode(self)) return names_code(self);
    return self.attr("_special_selector").attr("get_columns_code")();
}

py::object get_df_code(py::object self) {
    if (in_names_mode(self)) {
        // An empty names mode raises a ZorvexError with an HTML message instead of building code
        // for no columns.
        if (py::len(chosen_names(self)) == 0) {
            zvx::raise_zorvex_error(py::str("No columns are selected.<br>Please select one or multiple columns"));
        }
        return zvx::code("{DF_OLD}[{}]", chosen_names(self));
    }
    return self.attr("_special_selector").attr("get_df_code")();
}

py::dict get_selection(py::object self) {
    if (in_names_mode(self)) return py::dict("type"_a = "column_names", "value"_a = chosen_names(self));
    // In entry mode only the type is kept, as the entry's plain text, for example {'type': '[All
    // columns]'}.
    return py::dict("type"_a = plain_text(first_special_label(self)));
}

void set_selection(py::object self, py::object selection) {
    py::object type = selection["type"];
    if (zvx::equals(type, "column_names")) {
        py::object names = selection["value"];
        py::object options = self.attr("_options");
        // Names mode is restored when at least one saved name is still an option. For example,
        // saved names ['x'] on a frame without column x fall back to the default entry.
        bool any_known = false;
        for (py::handle name : names) {
            if (options.contains(name)) {
                any_known = true;
                break;
            }
        }
        if (any_known) {
            self.attr("_set_names_selector")("value"_a = names, "focus_after_init"_a = false);
        } else {
            self.attr("_set_special_selector")("special_name"_a = self.attr("default_special_selector"));
        }
        return;
    }
    // Any other type is taken as an entry text and resolved by _set_special_selector.
    self.attr("_set_special_selector")("special_name"_a = type);
}

// The picker shows `selectors`, made anew for the choice; the selectors shown before are closed.
void show_selectors(py::object self, py::tuple selectors) { zvx::replace_children(self, selectors, self); }

void set_special_selector(py::object self, py::object special_name, py::object set_soft_value,
                          py::object css_classes, py::object /*no_focus*/) {
    py::object label;
    // None keeps the entry already chosen in the dropdown, which is how _selection_changed calls
    // it in entry mode.
    if (special_name.is_none()) {
        label = first_special_label(self);
    } else {
        label = offered_entry(self, special_name);
        if (label.is_none()) {
            // A text no entry has: the default entry, unless it is a column name (which has no
            // entry class and fails below).
            label = self.attr("_options").contains(special_name)
                        ? special_name
                        : offered_entry(self, self.attr("default_special_selector"));
        }
    }
    py::object entry_class =
        G("SELECTOR_OPTIONS")[domain::is_special_entry(label) ? plain_text(label) : label];
    // The new entry object gets the picker as its manager, so its columns follow the picker's df.
    self.attr("_special_selector") = entry_class("manager"_a = self);
    py::list classes;
    // The marker class comes first, then the caller's classes.
    classes.append("zorvex-column-picker-special");
    for (py::handle css_class : css_classes) classes.append(css_class);
    // Both modes pass the same options list, so the multi-choice dropdown also offers the special
    // entries.
    self.attr("_main_selector") = G("Singleselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"), "value"_a = label,
        "focus_after_init"_a = false, "set_soft_value"_a = set_soft_value, "width"_a = self.attr("width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = classes);
    show_selectors(self, py::make_tuple(self.attr("_main_selector"), self.attr("_special_selector")));
}

void set_names_selector(py::object self, py::object value, py::object focus_after_init,
                        py::object css_classes) {
    // Unlike entry mode, no marker class is added; only the caller's css_classes are used.
    self.attr("_main_selector") = G("Multiselect")(
        "placeholder"_a = "Choose column(s)", "options"_a = self.attr("_options"), "value"_a = value,
        "focus_after_init"_a = focus_after_init, "width"_a = self.attr("multi_select_width"),
        "on_change"_a = self.attr("_selection_changed"), "css_classes"_a = css_classes);
    show_selectors(self, py::make_tuple(self.attr("_main_selector")));
}

// When a special entry is among the values, the entry dropdown and its object are rebuilt for it.
// When a column name was picked in the single-choice dropdown, the picker switches to a
// multi-choice dropdown seeded with that name. Changes inside the multi-choice dropdown keep it as
// it is.
void selection_changed(py::object self, py::args /*args*/) {
    if (in_entry_mode(self)) {
        self.attr("_set_special_selector")();
    } else if (!is_multiselect(self)) {
        self.attr("_set_names_selector")("value"_a = current_values(self));
    }
    py::object on_change = self.attr("on_change");
    // The callback runs after the rebuild, so it sees the picker in its new mode.
    if (!on_change.is_none()) on_change(self);
}

}  // namespace

PYBIND11_MODULE(scratch_column_picker, m) {
    m.doc() = "A column picker with special entries for all, the first 100 and the last 100 columns.";

    // Imports, in order.
    m.attr("widgets") = zvx::ipywidgets();
    // These module attributes are what G(...) reads at call time in the functions above.
    m.attr("DF_OLD") = zvx::from_import("zorvex.helper", "DF_OLD");
    m.attr("ZorvexError") = zvx::from_import("zorvex.helper", "ZorvexError");
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");

    m.attr("ALL_COLUMNS") = ALL_COLUMNS;
    m.attr("FIRST_100_COLUMNS") = FIRST_100_COLUMNS;
    m.attr("LAST_100_COLUMNS") = LAST_100_COLUMNS;
    // Options inserted before and appended after the column names.
    m.attr("TOP_OPTIONS") = py::list();
    m.attr("BOTTOM_OPTIONS") = py::list();

    zvx::Class special(m, "SpecialSelector", zvx::widgets("VBox"),
                       "A special entry of the ScratchColumnPicker: it names a set of columns.");
    special.init_cls(special_init, py::arg("manager"))
        .property("columns", zvx::abstract_method)
        .method("focus_dropdown", [](py::object) { return false; })
        .method("get_columns_code", zvx::abstract_method)
        .method("get_df_code", special_df_code);

    zvx::Class(m, "DropdownItemSpecialSelector", special.type(),
               "A special entry that stands in the picker's dropdown.")
        .method("focus_dropdown", [](py::object) { return true; });

    zvx::Class(m, "AllColumns", m.attr("DropdownItemSpecialSelector"), "All columns of the frame.")
        .property("columns", [](py::object self) { return manager_columns(self); })
        .method("get_columns_code",
                [](py::object) { return zvx::code("{DF_OLD}.columns"); })
        .method("get_df_code", [](py::object) { return df_old(); });

    zvx::Class(m, "First100Columns", m.attr("DropdownItemSpecialSelector"),
               "The first 100 columns of the frame.")
        .property("columns", [](py::object self) { return column_slice(self, py::int_(0), py::int_(100)); })
        .method("get_columns_code",
                [](py::object) { return zvx::code("{DF_OLD}.columns[0:100]"); });

    zvx::Class(m, "Last100Columns", m.attr("DropdownItemSpecialSelector"),
               "The last 100 columns of the frame, the last one included.")
        .property("columns", [](py::object self) { return column_slice(self, py::int_(-100), py::none()); })
        .method("get_columns_code",
                [](py::object) { return zvx::code("{DF_OLD}.columns[-100:]"); });

    // The keys are the plain entry texts that _set_special_selector uses to pick the entry class.
    py::dict selector_options;
    selector_options[ALL_COLUMNS] = m.attr("AllColumns");
    selector_options[FIRST_100_COLUMNS] = m.attr("First100Columns");
    selector_options[LAST_100_COLUMNS] = m.attr("Last100Columns");
    m.attr("SELECTOR_OPTIONS") = selector_options;

    zvx::Class(m, "ScratchColumnPicker", zvx::widgets("VBox"), PICKER_DOC)
        // The default list of CSS classes is made once, here; the picker only reads it.
        .init_cls(picker_init, py::arg("df") = py::none(), py::arg("width") = "md",
                  py::arg("selection") = py::none(), py::arg("show_all_columns") = true,
                  py::arg("show_first_and_last") = false, py::arg("multi_select_width") = py::none(),
                  py::arg("focus_after_init") = false, py::arg("css_classes") = py::list(),
                  py::arg("on_change") = py::none())
        .property("value", get_value, set_value)
        .method("get_columns_code", get_columns_code)
        .method("get_df_code", get_df_code)
        .method("get_selection", get_selection)
        .method("set_selection", set_selection, py::arg("selection"))
        .method("has_column_names", has_column_names)
        .method("has_special_selector", has_special_selector)
        .method("_get_current_values", current_values)
        .method("_set_special_selector", set_special_selector, py::arg("special_name") = py::none(),
                py::arg("set_soft_value") = false, py::arg("css_classes") = py::list(),
                py::arg("no_focus") = false)
        .method("_set_names_selector", set_names_selector, py::arg("value") = py::list(),
                py::arg("focus_after_init") = true, py::arg("css_classes") = py::list())
        .method("_selection_changed", selection_changed);
}
