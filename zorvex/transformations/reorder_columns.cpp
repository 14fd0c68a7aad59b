// zorvex.transformations.reorder_columns: move the chosen columns to the start, to the end, or
// before or after another column. The code lists every column by name (explicit style) or keeps
// the other columns in a list comprehension over the old frame's columns (abstract style).
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace {

// Every G(name) lookup reads a constant or widget class that PYBIND11_MODULE below sets on this
// module.
const zvx::Globals G{"zorvex.transformations.reorder_columns"};

// Dropdown values are compared with the module's constant strings, so renaming a constant changes
// what every check matches.
bool is(py::handle value, const char* constant) { return value.equal(G(constant)); }

// ---------------------------------------------------------------- PositionSelector

void position_init(py::object cls, py::object self, py::object df) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("df") = df;
    py::list options;
    for (const char* name : {"START_OF_DATAFRAME", "END_OF_DATAFRAME", "AFTER_SELECTED_COLUMN", "BEFORE_SELECTED_COLUMN"}) {
        options.append(G(name));
    }
    self.attr("type_dropdown") =
        G("Singleselect")("options"_a = options, "placeholder"_a = "Choose position", "set_soft_value"_a = true,
                          "width"_a = "md", "on_change"_a = self.attr("update_layout"));
    self.attr("column_box") = G("widgets").attr("HBox")();
    self.attr("children") = py::make_tuple(self.attr("type_dropdown"), self.attr("column_box"));
    // The anchor dropdown exists from the start, so get_column always has a widget to read, but it
    // is shown only after update_layout puts it into column_box.
    self.attr("create_column_dropdown")();
}

void create_column_dropdown(py::object self) {
    self.attr("column_dropdown") =
        G("Singleselect")("options"_a = py::list(self.attr("df").attr("columns")), "placeholder"_a = "Choose column",
                          "focus_after_init"_a = true, "set_soft_value"_a = true, "width"_a = "md");
}

// Runs on each change of the position type; its arguments are ignored. For start or end the box is
// emptied, but column_dropdown stays as an attribute.
void update_layout(py::object self, py::args, py::kwargs) {
    py::object position = self.attr("type_dropdown").attr("value");
    if (is(position, "AFTER_SELECTED_COLUMN") || is(position, "BEFORE_SELECTED_COLUMN")) {
        py::object replaced = self.attr("column_dropdown");
        // create_column_dropdown replaces column_dropdown, so the old widget is saved first to be
        // closed afterwards.
        self.attr("create_column_dropdown")();
        self.attr("column_box").attr("children") = py::make_tuple(self.attr("column_dropdown"));
        // A new dropdown takes the focus; the one made before goes.
        zvx::close_replaced(replaced, self);
    } else {
        self.attr("column_box").attr("children") = py::tuple();
    }
}

py::object get_column(py::object self) { return self.attr("column_dropdown").attr("value"); }

// ---------------------------------------------------------------- ReorderColumns

void reorder_init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list columns(self.attr("get_df")().attr("columns"));
    py::list preset;
    preset.append(column);
    self.attr("column_picker") =
        G("Multiselect")("options"_a = columns, "placeholder"_a = "Choose column(s)", "value"_a = preset,
                         "focus_after_init"_a = true, "width"_a = "lg");
    py::list code_types;
    // With 30 or more columns the abstract style is listed first, and with 29 the explicit style
    // is listed first.
    bool many = py::len(columns) >= 30;
    code_types.append(G(many ? "CODE_TYPE_ABSTRACT" : "CODE_TYPE_DISCRETE"));
    code_types.append(G(many ? "CODE_TYPE_DISCRETE" : "CODE_TYPE_ABSTRACT"));
    self.attr("code_type") = G("Singleselect")("options"_a = code_types, "placeholder"_a = "Choose type",
                                               "set_soft_value"_a = true, "width"_a = "lg");
    self.attr("position_selector") = G("PositionSelector")(self.attr("get_df")());
}

void render(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_title")("Change column order");
    self.attr("set_content")(HTML("Move the columns"), self.attr("column_picker"), HTML("to the position"),
                             self.attr("position_selector"), self.attr("spacer"), HTML("Code type"),
                             self.attr("code_type"), self.attr("rename_df_group"));
}

// Any value other than the explicit style, including none, falls through to the abstract code.
py::object get_code(py::object self) {
    if (is(self.attr("code_type").attr("value"), "CODE_TYPE_DISCRETE")) return self.attr("get_discrete_code")();
    return self.attr("get_abstract_code")();
}

py::list chosen_columns(py::object self) { return py::list(self.attr("column_picker").attr("value")); }

py::str get_discrete_code(py::object self) {
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    py::list chosen = chosen_columns(self);
    py::list remaining;
    // The remaining columns keep the frame's order, so only the chosen columns move.
    for (py::handle column : self.attr("get_df")().attr("columns")) {
        if (!chosen.contains(column)) remaining.append(column);
    }
    if (is(position, "START_OF_DATAFRAME")) return zvx::code("{DF_NEW} = {DF_OLD}[{} + {}]", chosen, remaining);
    if (is(position, "END_OF_DATAFRAME")) return zvx::code("{DF_NEW} = {DF_OLD}[{} + {}]", remaining, chosen);
    py::object anchor = self.attr("position_selector").attr("get_column")();
    // Before inserts at the anchor's index and after inserts one past it. For example, remaining
    // [a, b, c] with anchor b gives index 1 before and index 2 after.
    int offset = is(position, "BEFORE_SELECTED_COLUMN") ? 0 : 1;
    // list.index raises the runtime's ValueError for an anchor that is not among the remaining columns
    py::ssize_t index = remaining.attr("index")(anchor).cast<py::ssize_t>() + offset;
    // With index 2, before is [a, b] and after is [c], so the result is [a, b] + chosen + [c].
    py::list before(remaining[py::slice(0, index, 1)]);
    py::list after(remaining[py::slice(index, py::len(remaining), 1)]);
    return zvx::code("{DF_NEW} = {DF_OLD}[{} + {} + {}]", before, chosen, after);
}

py::str get_abstract_code(py::object self) {
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    py::list chosen = chosen_columns(self);
    // This is code, not a value: the list comprehension is evaluated when the step runs, over the
    // old frame's columns at that time.
    py::str others = zvx::code("[x for x in {DF_OLD}.columns if x not in {}]", chosen);
    if (is(position, "START_OF_DATAFRAME")) return zvx::code("{DF_NEW} = {DF_OLD}[{} + {}]", chosen, zvx::raw(others));
    if (is(position, "END_OF_DATAFRAME")) return zvx::code("{DF_NEW} = {DF_OLD}[{} + {}]", zvx::raw(others), chosen);
    // This text is appended after the .index(...) call in the generated code, so after gives
    // anchor position + 1 and before uses the position itself.
    const char* offset = is(position, "BEFORE_SELECTED_COLUMN") ? "" : " + 1";
    // The two helper variables take names that no variable of the user and no frame holds.
    zvx::Raw columns = zvx::raw(domain::free_temporary_name(self, "old_columns"));
    zvx::Raw index = zvx::raw(domain::free_temporary_name(self, "insert_index"));
    // The generated code has three lines: the other columns go into the first helper, the anchor's
    // position goes into the second, and the new frame is the helper sliced around that position
    // with the chosen columns spliced in.
    return zvx::code(
        "{} = {}\n"
        "{} = {}.index({}){}\n"
        "{DF_NEW} = {DF_OLD}[{}[:{}] + {} + {}[{}:]]",
        columns, zvx::raw(others), index, columns, self.attr("position_selector").attr("get_column")(),
        zvx::raw(py::str(offset)), columns, index, chosen, columns, index);
}

// Before or after a column needs that column to stay where it is: an anchor among the moved columns
// (or none at all) would fail in pandas' list lookup, so it is refused before anything runs.
py::bool_ is_valid(py::object self) {
    // The checks run in this order: start and end always pass, then a missing anchor is refused,
    // then an anchor among the moved columns is refused.
    py::object position = self.attr("position_selector").attr("type_dropdown").attr("value");
    if (is(position, "START_OF_DATAFRAME") || is(position, "END_OF_DATAFRAME")) return py::bool_(true);
    py::object anchor = self.attr("position_selector").attr("get_column")();
    if (anchor.is_none()) {
        zvx::raise_zorvex_error(py::str("No column is chosen for the position.<br>"
                                        "Please choose the column to move the columns next to"));
    }
    // If the anchor were moved, it would not be among the remaining columns, which is where both
    // code styles look up its index.
    if (chosen_columns(self).contains(anchor)) {
        zvx::raise_zorvex_error(zvx::html(
            "The column <b>{}</b> is among the columns to move, so they cannot move next to it.<br>"
            "Please choose another column for the position, or leave it out of the columns to move",
            anchor));
    }
    return py::bool_(true);
}

py::str get_description(py::object /*self*/) { return py::str("<b>Rearranged the order of the columns</b>"); }

}  // namespace

PYBIND11_MODULE(reorder_columns, m) {
    m.doc() = "Move the chosen columns of the dataframe to a new position.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Singleselect", "Multiselect"}) m.attr(name) = zvx::from_import("zorvex.widgets", name);

    m.attr("START_OF_DATAFRAME") = py::str("Start of dataframe");
    m.attr("END_OF_DATAFRAME") = py::str("End of dataframe");
    m.attr("BEFORE_SELECTED_COLUMN") = py::str("Before the column");
    m.attr("AFTER_SELECTED_COLUMN") = py::str("After the column");
    m.attr("CODE_TYPE_DISCRETE") = py::str("Explicit - list columns by name");
    m.attr("CODE_TYPE_ABSTRACT") = py::str("Abstract - use list comprehension");

    zvx::Class(m, "PositionSelector", zvx::widgets("VBox"),
               "The position to move columns to: start, end, or before or after an anchor column.")
        .init_cls(position_init, py::arg("df"))
        .method("create_column_dropdown", create_column_dropdown,
                py::doc("Make a new anchor dropdown over the frame's columns."))
        .method("update_layout", update_layout,
                py::doc("Show a fresh anchor dropdown for before and after, none otherwise."))
        .method("get_column", get_column, py::doc("The anchor column's name."));

    // column is keyword-only; it presets the column picker with that one column.
    zvx::Class(m, "ReorderColumns", m.attr("Transformation"), "Change the order of the columns.")
        .init_cls(reorder_init, py::kw_only(), py::arg("column") = py::none())
        .method("render", render)
        .method("get_code", get_code)
        .method("get_discrete_code", get_discrete_code,
                py::doc("The code that lists every column by name."))
        .method("get_abstract_code", get_abstract_code,
                py::doc("The code that keeps the other columns by a list comprehension over the old "
                        "frame's columns."))
        .method("is_valid_transformation", is_valid)
        .method("get_description", get_description);
}
