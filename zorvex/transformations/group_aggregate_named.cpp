// zorvex.transformations.group_aggregate_named: group by some columns and compute named results,
// one function of one column per row.
//
// - AggregationSelector: one row: a function, a column and an optional name for the result.
// - AggregationSection: the rows, and the named aggregation they give as the arguments of `agg`:
//   keywords (total=('Fare', 'sum')) when every result name can be a keyword, otherwise one
//   **{...} of the same pairs. A result named like a parameter of `agg` (func, engine,
//   engine_kwargs) is computed under a safe name and renamed afterwards.
// - GroupAggregateNamed: the form, as a new table or merged back as new columns.
#include "aggregation_parts.hpp"

namespace {

// Calls through G look up names such as "widgets", "Singleselect", "AGGREGATION_OPTIONS" and
// "AggregationSelector". PYBIND11_MODULE below sets these as attributes of this module, so G can
// only be used after the module import has run.
const zvx::Globals G{"zorvex.transformations.group_aggregate_named"};

// has_valid_value raises this text when a row has no column. The line break and the indentation of
// the second line are part of the message.
const char* const NO_COLUMN_MESSAGE =
    "You didn't specify a <b>column</b> what you want to aggregate.\n"
    "                Please select a column to aggregate.";

// The hooks that fill an aggregation row take its three texts, each a str or None, and refuse
// anything else before they set a value.
void require_row_texts(const char* hook, py::handle aggregation_function, py::handle column_name,
                       py::handle new_column_name) {
    domain::require_text_or_none(aggregation_function, hook, "aggregation_function");
    domain::require_text_or_none(column_name, hook, "column_name");
    domain::require_text_or_none(new_column_name, hook, "new_column_name");
}

// Python's str.join joins the items. Every item must be a str, and an empty list gives "". For
// example, ["a=1", "b=2"] with ", " gives "a=1, b=2".
py::str joined(const char* separator, py::list items) {
    return py::str(py::str(separator).attr("join")(items));
}

// ---------------------------------------------------------------- AggregationSelector

void selector_init(py::object cls, py::object self, py::object df_columns,
                   py::object show_delete_button, py::kwargs kwargs) {
    // The base __init__ runs first. The children tuple at the end reads delete_selector_button,
    // which this function does not assign itself.
    zvx::super_(cls, self).attr("__init__")("show_delete_button"_a = show_delete_button, **kwargs);
    // A row built with a delete button (show_delete_button true) focuses its function dropdown
    // after init.
    self.attr("aggregation_dropdown") =
        G("Singleselect")("options"_a = G("AGGREGATION_OPTIONS"),
                          "focus_after_init"_a = show_delete_button,
                          "placeholder"_a = "Choose aggregation", "set_soft_value"_a = true,
                          "width"_a = "sm");
    self.attr("column_dropdown") = G("SingleColumnSelector")("options"_a = df_columns, "width"_a = "md");
    // The section passed in as selector_group has an execute method that runs the whole
    // transformation. That section is what the name field receives as its execute argument.
    self.attr("new_column_name") =
        G("Text")("placeholder"_a = "Column name (optional)", "execute"_a = self.attr("selector_group"),
                  "width"_a = "md");
    py::object widgets = G("widgets");
    py::object lines = widgets.attr("VBox")(py::make_tuple(
        widgets.attr("HBox")(py::make_tuple(widgets.attr("HTML")("value"_a = " of "),
                                            self.attr("column_dropdown"))),
        widgets.attr("HBox")(py::make_tuple(widgets.attr("HTML")("value"_a = "as"),
                                            self.attr("new_column_name")))));
    // The layout is the function dropdown, then the lines " of <column>" and "as <name>" stacked,
    // then the delete button.
    self.attr("children") =
        py::make_tuple(self.attr("aggregation_dropdown"), lines, self.attr("delete_selector_button"));
}

py::object column_of(py::object row) { return row.attr("column_dropdown").attr("value"); }
py::object function_of(py::object row) { return row.attr("aggregation_dropdown").attr("value"); }

// The typed name, or column + "_" + function while none is typed.
py::object result_name(py::object row) {
    // For example, with column "Fare", function "sum" and an empty or None name, the result is
    // "Fare_sum". If column or function is still None, the concatenation raises a Python error
    // instead.
    py::object typed = row.attr("new_column_name").attr("value");
    if (zvx::truthy(typed)) return typed;
    return column_of(row) + py::str("_") + function_of(row);
}

// This either returns True or raises, never False. The column is checked before the function, so a
// row missing both reports the column.
py::bool_ has_valid_value(py::object self) {
    if (!zvx::truthy(column_of(self))) zvx::raise_zorvex_error(py::str(NO_COLUMN_MESSAGE));
    if (!zvx::truthy(function_of(self))) zvx::raise_zorvex_error(py::str(aggregation::kNoFunctionMessage));
    return py::bool_(true);
}

py::str simple_aggregation_syntax(py::object self) {
    // The name goes in raw, so the code is only valid when the name is a keyword.
    // get_aggregation_code uses this form only when has_valid_simple_syntax holds for every row.
    return zvx::code("{}={}", zvx::raw(result_name(self)),
                     zvx::raw(aggregation::pair_code(column_of(self), function_of(self))));
}

py::dict robust_aggregation_dict(py::object self) {
    py::dict entry;
    // This is one entry. robust_entries merges the entries of all rows into one dict.
    entry[result_name(self)] = py::make_tuple(column_of(self), function_of(self));
    return entry;
}

// The keyword form works when the result name can be a keyword of `agg`; the column enters as a
// literal, which is always valid code. Nothing is run to find out.
py::bool_ has_valid_simple_syntax(py::object self) {
    // A row without a column or function makes result_name raise. That case counts as "not simple"
    // here rather than as an error, since has_valid_value reports it.
    try {
        return py::bool_(aggregation::usable_as_keyword(result_name(self)));
    } catch (py::error_already_set&) {
        return py::bool_(false);
    }
}

void selector_select(py::object self, py::object aggregation_function, py::object column_name,
                     py::object new_column_name) {
    // The hook and parameter names are passed so that a refusal can say which call and argument
    // were wrong.
    const char* hook = "test_select_aggregation_functions";
    require_row_texts(hook, aggregation_function, column_name, new_column_name);
    self.attr("aggregation_dropdown").attr("value") = aggregation_function;
    self.attr("column_dropdown").attr("value") = column_name;
    self.attr("new_column_name").attr("value") = new_column_name;
}

// ---------------------------------------------------------------- AggregationSection

void section_init(py::object cls, py::object self, py::object transformation) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    // The columns are copied into a list once, at construction. Each row created later gets these
    // same options.
    self.attr("df_columns") = py::list(transformation.attr("get_df")().attr("columns"));
    // This must run before children is set, because children reads selector_group and
    // add_selector_button.
    self.attr("init_selector_group")("add calculation");
    self.attr("children") = py::make_tuple(G("widgets").attr("HTML")("value"_a = "<h4>and Calculate</h4>"),
                                           self.attr("selector_group"), self.attr("add_selector_button"));
}

py::object section_create_selector(py::object self, py::object show_delete_button, py::kwargs) {
    // Extra keyword arguments are ignored. Each row gets this section as its selector_group, which
    // the row's name field uses for execute.
    return G("AggregationSelector")(self.attr("df_columns"), "selector_group"_a = self,
                                    "show_delete_button"_a = show_delete_button);
}

py::list rows_of(py::object section) { return py::list(section.attr("get_selectors")()); }

// has_valid_value never returns False, so this keeps every row or raises at the first incomplete
// one.
py::list valid_rows(py::object section) {
    py::list rows;
    for (py::handle row : rows_of(section)) {
        if (zvx::truthy(row.attr("has_valid_value")())) rows.append(row);
    }
    return rows;
}

// Two calculations under one name would leave only one of them: refused before anything runs.
void check_result_names(py::object section) {
    // Names are compared with Python ==. For example, two unnamed rows of "Fare" with "sum" both
    // give "Fare_sum" and are refused. This reads all rows, so incomplete rows must be refused
    // earlier, because result_name raises on them.
    py::list names;
    for (py::handle row : rows_of(section)) {
        py::object name = result_name(py::reinterpret_borrow<py::object>(row));
        if (names.contains(name)) {
            zvx::raise_zorvex_error(zvx::html(
                "The column name <b>{}</b> is given to more than one calculation.<br>Please give "
                "each calculation a name of its own.",
                name));
        }
        names.append(name);
    }
}

py::object get_aggregation_code(py::object self) {
    // The order matters. First every row is validated, which raises at the first incomplete row.
    // Then duplicate names are refused. Then the form is chosen. A single row that fails
    // has_valid_simple_syntax puts all rows into the **{...} form.
    bool simple = true;
    for (py::handle row : rows_of(self)) {
        row.attr("has_valid_value")();
        if (!zvx::truthy(row.attr("has_valid_simple_syntax")())) simple = false;
    }
    check_result_names(self);
    if (simple) return self.attr("_get_simple_aggregation_syntax")();
    return self.attr("_get_robust_aggregation_syntax")();
}

py::str simple_syntax(py::object self) {
    py::list pieces;
    // This gives, for example, "total=('Fare', 'sum'), n=('Age', 'count')".
    for (py::handle row : valid_rows(self)) pieces.append(row.attr("get_simple_aggregation_syntax")());
    return joined(", ", pieces);
}

// The robust entries: result name -> (column, function), a later row of the same name replacing
// the value in the place of the first.
py::dict robust_entries(py::object section) {
    py::dict entries;
    // Python dicts keep insertion order, so the entries, and the code built from them, follow the
    // row order.
    for (py::handle row : valid_rows(section)) {
        py::dict next = zvx::builtins("dict")(entries);
        next.attr("update")(row.attr("get_robust_aggregation_dict")());
        entries = next;
    }
    return entries;
}

// The names under which the results that are named like a parameter of `agg` are computed:
// safe name -> result name.
py::dict safe_names(py::dict entries) {
    py::dict renames;
    // taken starts with every result name, so a safe name never equals a real result name. Each
    // new safe name is added to taken, so two renamed results cannot share one.
    py::list taken = py::list(entries);
    for (auto item : entries) {
        if (!aggregation::is_agg_parameter(item.first)) continue;
        py::str safe = aggregation::safe_result_name(item.first, taken);
        taken.append(safe);
        renames[safe] = item.first;
    }
    return renames;
}

py::str robust_syntax(py::object self) {
    py::dict entries = robust_entries(self);
    py::dict renames = safe_names(entries);
    py::dict safe_of;
    // This inverts renames to result name -> safe name, so each entry can find the key it is
    // computed under.
    for (auto item : renames) safe_of[item.second] = item.first;
    py::list pieces;
    for (auto item : entries) {
        // A result named like an agg parameter is written under its safe name. Any other result is
        // written under its own name.
        py::object key = safe_of.contains(item.first) ? py::object(safe_of[item.first])
                                                      : py::reinterpret_borrow<py::object>(item.first);
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item.second);
        pieces.append(zvx::code("{}: {}", key, zvx::raw(aggregation::pair_code(pair[0], pair[1]))));
    }
    // In the format, "{{" and "}}" are literal braces. The joined pieces therefore sit inside a
    // single dict literal after "**".
    return zvx::code("**{{{}}}", zvx::raw(joined(", ", pieces)));
}

// What follows `agg(...)` to give results named like a parameter of `agg` their names:
// ".rename(columns={...})", or nothing.
py::str rename_code(py::object self) {
    // This repeats the form choice of get_aggregation_code on the same rows. Safe names appear
    // only in robust_syntax, so a rename must be emitted exactly when that form was.
    bool simple = true;
    for (py::handle row : rows_of(self)) {
        if (!zvx::truthy(row.attr("has_valid_simple_syntax")())) simple = false;
    }
    if (simple) return py::str("");
    py::dict renames = safe_names(robust_entries(self));
    if (py::len(renames) == 0) return py::str("");
    // renames maps safe name -> result name, which is the old -> new direction that
    // rename(columns=...) expects.
    return zvx::code(".rename(columns={})", renames);
}

// This is the execute target handed to each row's name field. It runs the whole transformation.
void section_execute(py::object self) { self.attr("transformation").attr("execute")(); }

void section_select(py::object self, py::object aggregation_function, py::object column_name,
                    py::object new_column_name) {
    const char* hook = "test_select_aggregation_functions";
    require_row_texts(hook, aggregation_function, column_name, new_column_name);
    // The values go to the last row, the one added most recently. Adding rows is left to the
    // caller.
    py::list rows = rows_of(self);
    rows[py::len(rows) - 1].attr("test_select_aggregation_functions")(aggregation_function, column_name,
                                                                       new_column_name);
}

// ---------------------------------------------------------------- GroupAggregateNamed

void named_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // render and get_code read groupby_columns, aggregation_section, merge_result and
    // rename_df_group, which nothing here assigns. This call has to set them up before render
    // runs.
    aggregation::init_form_inputs(G, self, "md");
}

void named_render(py::object self) {
    self.attr("set_title")("Group by with column rename");
    py::object html = G("widgets").attr("HTML");
    // The stacking order of the form is group-by columns, the calculation rows, then the merge
    // choice and the name of the new frame.
    py::object box = G("widgets").attr("VBox")(py::make_tuple(
        html("value"_a = "<h4>Group By</h4>"), self.attr("groupby_columns"), html("value"_a = "<br>"),
        self.attr("aggregation_section"), html("value"_a = "and store result as"),
        self.attr("merge_result"), self.attr("rename_df_group")));
    self.attr("set_content")(box);
}

// The merge keeps every row of the old frame, in its order: a row whose group key is missing
// gets missing values in the new columns.
py::str named_get_code(py::object self) {
    py::object section = self.attr("aggregation_section");
    // This is called first so that incomplete rows and duplicate names raise before any code is
    // built.
    py::object arguments = section.attr("get_aggregation_code")();
    py::object columns = self.attr("groupby_columns").attr("value");
    py::list functions;
    // The functions of all rows, including incomplete ones, go to groupby_code alongside the frame
    // and the group-by columns.
    for (py::handle row : section.attr("get_selectors")()) functions.append(function_of(py::reinterpret_borrow<py::object>(row)));
    // The code has the shape "<groupby>.agg(<arguments>)<rename>.reset_index()". reset_index turns
    // the group keys back into ordinary columns, so the merge below can match on them.
    py::str grouped = zvx::code("{}.agg({}){}.reset_index()",
                                zvx::raw(aggregation::groupby_code(self.attr("get_df")(), columns, functions)),
                                zvx::raw(arguments), zvx::raw(rename_code(section)));
    if (aggregation::merges(self)) {
        // The group-by columns are written as a literal for "on", so they name the same key
        // columns in both frames.
        return zvx::code("{DF_NEW} = {DF_OLD}.merge({}, on={}, how='left')", zvx::raw(grouped), columns);
    }
    return zvx::code("{DF_NEW} = {}", zvx::raw(grouped));
}

py::str named_description(py::object self) {
    // For a merge, the text becomes "Add new column(s) based on Group by … and calculate new
    // column(s)". zvx::markup keeps the text, which is already HTML, from being escaped a second
    // time.
    py::object columns = G("list_to_string")(self.attr("groupby_columns").attr("value"), "quoted"_a = false);
    // list_to_string escapes the labels it lists.
    py::str text = zvx::html("<b>Group by</b> {} <b>and calculate new column(s)</b>", zvx::markup(columns));
    if (aggregation::merges(self)) return zvx::html("<b>Add new column(s)</b> based on {}", zvx::markup(text));
    return text;
}

py::bool_ named_is_valid(py::object self) {
    aggregation::require_groupby_columns(self);
    py::object df = self.attr("get_df")();
    py::list names;
    for (py::handle row : self.attr("aggregation_section").attr("get_selectors")()) {
        py::object selector = py::reinterpret_borrow<py::object>(row);
        // Every row is checked, whether or not it is complete, against the frame and the group-by
        // columns.
        domain::refuse_aggregation(df, column_of(selector), function_of(selector),
                                   self.attr("groupby_columns").attr("value"));
        // Only complete rows contribute a name, because result_name raises when the column or
        // function is None.
        if (zvx::truthy(column_of(selector)) && zvx::truthy(function_of(selector))) {
            names.append(result_name(selector));
        }
    }
    // The collected names and the hint shown to the user go to refuse_taken_result_names.
    aggregation::refuse_taken_result_names(self, names, "Please type another name for it in its row");
    return py::bool_(true);
}

py::object select_groupby_columns(py::object self, py::object groupby_columns) {
    domain::require_list_or_none(groupby_columns, "test_select_groupby_columns", "groupby_columns");
    self.attr("groupby_columns").attr("value") = groupby_columns;
    // Returning self lets test calls be chained.
    return self;
}

void select_aggregation(py::object self, py::object aggregation_function, py::object column_name,
                        py::object new_column_name) {
    const char* hook = "test_select_aggregation";
    // The values are checked here, then again by the section, then again by the last row, under
    // the hook name of each.
    require_row_texts(hook, aggregation_function, column_name, new_column_name);
    self.attr("aggregation_section").attr("test_select_aggregation_functions")(
        aggregation_function, column_name, new_column_name);
}

}  // namespace

PYBIND11_MODULE(group_aggregate_named, m) {
    m.doc() = "Group by columns and compute named results, one function of one column per row.";

    // Imports, in order.
    m.attr("widgets") = zvx::ipywidgets();
    // The classes below take their bases and widgets from these attributes, so the imports have to
    // come before any zvx::Class call.
    for (const char* name : {"Transformation", "list_to_string", "DF_OLD", "DF_NEW", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Multiselect", "Singleselect", "Text"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets", name);
    }
    for (const char* name : {"SelectorGroupMixin", "SelectorMixin", "SingleColumnSelector"}) {
        m.attr(name) = zvx::from_import("zorvex.transformations.form_parts", name);
    }
    m.attr("AGGREGATION_OPTIONS") =
        zvx::from_import("zorvex.transformations.group_aggregate", "AGGREGATION_OPTIONS");

    // Python resolves methods left to right, so SelectorMixin methods take precedence over HBox
    // methods.
    zvx::Class(m, "AggregationSelector", py::make_tuple(m.attr("SelectorMixin"), zvx::widgets("HBox")),
               "One named aggregation: a function of a column, stored under a name.")
        .init_cls(selector_init, py::arg("df_columns"), py::arg("show_delete_button") = true)
        .method("has_valid_value", has_valid_value)
        .method("get_simple_aggregation_syntax", simple_aggregation_syntax)
        .method("get_robust_aggregation_dict", robust_aggregation_dict)
        .method("has_valid_simple_syntax", has_valid_simple_syntax)
        .method("test_select_aggregation_functions", selector_select, py::arg("aggregation_function"),
                py::arg("column_name"), py::arg("new_column_name"));

    zvx::Class(m, "AggregationSection", py::make_tuple(m.attr("SelectorGroupMixin"), zvx::widgets("VBox")),
               "The named aggregation rows of a group-by and the arguments of its `agg` call.")
        .init_cls(section_init, py::arg("transformation"))
        .method("create_selector", section_create_selector, py::arg("show_delete_button") = py::none())
        .method("get_aggregation_code", get_aggregation_code)
        .method("execute", section_execute)
        .method("test_select_aggregation_functions", section_select, py::arg("aggregation_function"),
                py::arg("column_name"), py::arg("new_column_name"))
        .method("_get_simple_aggregation_syntax", simple_syntax)
        .method("_get_robust_aggregation_syntax", robust_syntax);

    zvx::Class(m, "GroupAggregateNamed", m.attr("Transformation"),
               "Group by columns and compute named results.")
        .init_cls(named_init)
        .method("render", named_render)
        .method("get_code", named_get_code)
        .method("get_description", named_description)
        .method("is_valid_transformation", named_is_valid)
        .method("get_metainfos", aggregation::form_metainfos)
        .method("reset_preview_columns_selection", aggregation::reset_preview)
        .method("test_select_groupby_columns", select_groupby_columns, py::arg("groupby_columns"))
        .method("test_select_aggregation", select_aggregation, py::arg("aggregation_function") = "",
                py::arg("column_name") = "", py::arg("new_column_name") = "")
        .method("test_select_merge_result", aggregation::select_merge_result, py::arg("merge_result"));
}
