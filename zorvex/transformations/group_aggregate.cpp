// zorvex.transformations.group_aggregate: group by some columns and aggregate others, several
// functions per calculation row.
//
// - AGGREGATION_OPTIONS: the aggregation functions both group-by forms offer.
// - CalculationSelector: one row, several functions of several columns.
// - AggregationSection: the rows, and the argument text of `agg` written from them in one of
//   four forms: keywords (Age_mean=('Age', 'mean')), a robust **{...} of the same named
//   aggregations, a merge of the rows' dictionaries, or one dictionary of function lists.
//   SimpleCalculation and SimpleCodeExporter write the first two for rows of one function of one
//   column.
// - GroupbyWithMultiselect: the form, as a new table or merged back as new columns.
#include "aggregation_parts.hpp"

namespace {

// Each G("...") in this file names an attribute that PYBIND11_MODULE below sets on this module.
// That includes the widgets, the helper imports, AGGREGATION_OPTIONS, and the classes defined
// there, such as CalculationSelector and SimpleCodeExporter.
const zvx::Globals G{"zorvex.transformations.group_aggregate"};

// The text carries <br> tags, so it is meant for an HTML notification. check_calculations raises
// it when no row is valid, and groupby_exception_message shows it when pandas reports "No objects
// to concatenate".
const char* const NO_AGGREGATION_MESSAGE =
    "You did not provide an aggregation e.g. count of ColumnA.<br><br>Please add an aggregation";
// groupby_exception_message returns this text as an error notification when the exception text
// contains any of the parts listed in NUMERIC_AGGREGATION_ERRORS.
const char* const NUMERIC_AGGREGATION_MESSAGE =
    "You tried to apply a numeric aggregation (e.g. mean or sum) to a non-numeric column (e.g. a "
    "String column).<br><br>Please review your aggregations and the value types of your columns "
    "and make sure that they are compatible";
// The error texts, old and current pandas, of a numeric aggregation of a column that is no number.
const char* const NUMERIC_AGGREGATION_ERRORS[] = {
    "No numeric types to aggregate",
    "agg function failed",
    "Could not convert",
    "could not convert string to float",
};

// Calls Python's str.join on the separator, so every item must already be a str. For example, ", "
// over ["a=1", "b=2"] gives "a=1, b=2", and an empty list gives an empty text.
py::str joined(py::handle separator, py::list items) {
    return py::str(py::reinterpret_borrow<py::object>(separator).attr("join")(items));
}

// ---------------------------------------------------------------- SimpleCalculation

void simple_calculation_init(py::object self, py::object calculation_selector) {
    // Only the row is kept, not its values. Every method reads the row's dropdown and picker at
    // call time, so the row must still be a simple calculation then, or get_column and
    // get_aggregation raise.
    self.attr("selector") = calculation_selector;
}

py::object get_new_column_name(py::object self) {
    py::object selector = self.attr("selector");
    // For column "Age" and function "mean" the name is "Age_mean". This is the same label that
    // result_names and the flattening code produce.
    return selector.attr("get_column")() + py::str("_") + selector.attr("get_aggregation")();
}

py::str get_simple_aggregation_code(py::object self) {
    py::object selector = self.attr("selector");
    // The name goes in raw, without quotes, so it must work as a Python keyword.
    // has_valid_simple_syntax checks exactly that before the exporter picks this form.
    return zvx::code("{}={}", zvx::raw(self.attr("get_new_column_name")()),
                     zvx::raw(aggregation::pair_code(selector.attr("get_column")(),
                                                     selector.attr("get_aggregation")())));
}

// A one-entry dict {new name: (column, function)}; exporter_robust_code merges these from all
// calculations.
py::dict get_robust_aggregation_dict(py::object self) {
    py::object selector = self.attr("selector");
    py::dict entry;
    entry[self.attr("get_new_column_name")()] =
        py::make_tuple(selector.attr("get_column")(), selector.attr("get_aggregation")());
    return entry;
}

// The keyword form works when the new column name can be a keyword of `agg`; the column enters as
// a literal, which is always valid code. Nothing is run to find out.
py::bool_ has_valid_simple_syntax(py::object self) {
    // Any Python error while building or testing the name answers False. The exporter then writes
    // the robust **{...} form instead of failing.
    try {
        return py::bool_(aggregation::usable_as_keyword(self.attr("get_new_column_name")()));
    } catch (py::error_already_set&) {
        return py::bool_(false);
    }
}

// ---------------------------------------------------------------- SimpleCodeExporter

void exporter_init(py::object self, py::object calculations) {
    // The calculations are SimpleCalculation objects, and they are walked in list order. That
    // order becomes the order of the keywords or entries in the code.
    self.attr("calculations") = calculations;
}

py::object exporter_get_code(py::object self) {
    // Starts true, so an empty list takes the simple path, and joined then gives an empty argument
    // text.
    bool simple = true;
    for (py::handle calculation : self.attr("calculations")) {
        // every calculation is asked
        if (!zvx::truthy(calculation.attr("has_valid_simple_syntax")())) simple = false;
    }
    // One calculation with an unusable name is enough to switch every calculation to the robust
    // form, so both forms never mix in one agg call.
    if (simple) return self.attr("_get_simple_aggregation_code")();
    return self.attr("_get_robust_aggregation_code")();
}

py::str exporter_simple_code(py::object self) {
    py::list pieces;
    for (py::handle calculation : self.attr("calculations")) {
        // Two rows give, for example, Age_mean=('Age', 'mean'), Fare_sum=('Fare', 'sum'), which
        // become the keyword arguments of agg.
        pieces.append(calculation.attr("get_simple_aggregation_code")());
    }
    return joined(py::str(", "), pieces);
}

// **{name: (column, function), ...}: a later calculation of the same name replaces the value and
// keeps the place of the first.
py::str exporter_robust_code(py::object self) {
    py::dict merged;
    for (py::handle calculation : self.attr("calculations")) {
        merged.attr("update")(calculation.attr("get_robust_aggregation_dict")());
    }
    py::list entries;
    for (auto item : merged) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item.second);
        // The key is passed without zvx::raw, unlike the pair's code, so zvx::code does not insert
        // it as-is.
        entries.append(zvx::code("{}: {}", item.first, zvx::raw(aggregation::pair_code(pair[0], pair[1]))));
    }
    // The doubled braces stand for literal braces, so the text reads **{entries}, the dictionary
    // unpacked as keyword arguments of agg.
    return zvx::code("**{{{}}}", zvx::raw(joined(py::str(", "), entries)));
}

// ---------------------------------------------------------------- CalculationSelector

void calculation_init(py::object cls, py::object self, py::object transformation,
                      py::object show_delete_button, py::kwargs kwargs) {
    // In the class's bases, SelectorMixin comes before HBox, so this super call reaches the mixin
    // first. The mixin sets delete_selector_button, which the children tuple below needs, so this
    // call must come first.
    zvx::super_(cls, self).attr("__init__")("show_delete_button"_a = show_delete_button, **kwargs);
    self.attr("transformation") = transformation;
    // Rows made by the add button pass show_delete_button true and take the focus. The first row,
    // from get_initial_selector, passes false and does not.
    self.attr("aggregation_dropdown") =
        G("Multiselect")("options"_a = G("AGGREGATION_OPTIONS"),
                         "focus_after_init"_a = show_delete_button, "placeholder"_a = "Value(s)",
                         "width"_a = "xs");
    self.attr("column_picker") = G("ColumnPicker")(transformation);
    // The delete button is last. When the row was made without one, the mixin puts an empty HTML
    // widget there instead, so the layout stays the same.
    self.attr("children") =
        py::make_tuple(self.attr("aggregation_dropdown"), G("HTML")("value"_a = " of "),
                       self.attr("column_picker"), self.attr("delete_selector_button"));
}

// Also registered as get_all_columns; get_all_aggregations is functions_of on the next line. Both
// read the live widget values.
py::object columns_of(py::object row) { return row.attr("column_picker").attr("value"); }
py::object functions_of(py::object row) { return row.attr("aggregation_dropdown").attr("value"); }

// Needs at least one column and at least one function. A row with only one of them is left out of
// _valid_selectors.
py::bool_ has_valid_value(py::object self) {
    if (py::len(columns_of(self)) == 0) return py::bool_(false);
    return py::bool_(py::len(functions_of(self)) > 0);
}

py::object is_simple_calculation(py::object self) {
    py::object picker = self.attr("column_picker");
    py::object answer = picker.attr("has_column_names")();
    // When the picker does not hold plain column names, its own falsy answer is returned
    // unchanged.
    if (!zvx::truthy(answer)) return answer;
    // Exactly one column and exactly one function make a simple row. Columns ["Age"] with
    // functions ["mean", "sum"] is not simple and is written as a dictionary.
    if (py::len(picker.attr("value")) != 1) return py::bool_(false);
    return py::bool_(py::len(functions_of(self)) == 1);
}

py::object get_column(py::object self) {
    if (!zvx::truthy(self.attr("is_simple_calculation")())) {
        // Callers check is_simple_calculation first. A plain Exception here means a row changed
        // between that check and the code being written.
        zvx::raise(PyExc_Exception,
                   py::str("Cannot call get_column when the calculation is not a simple calculation"));
    }
    return columns_of(self)[py::int_(0)];
}

py::object get_aggregation(py::object self) {
    if (!zvx::truthy(self.attr("is_simple_calculation")())) {
        zvx::raise(PyExc_Exception,
                   py::str("Cannot call get_aggregation when the calculation is not a simple "
                           "calculation"));
    }
    return functions_of(self)[py::int_(0)];
}

py::str get_complex_calculation_dict_code(py::object self) {
    py::object functions = functions_of(self);
    py::object columns = columns_of(self);
    // The function list is written once and used for every column of the row.
    py::str function_list = aggregation::function_list_code(functions);
    if (py::len(columns) == 1) {
        // One column gives {column: function list}, with the column passed without zvx::raw.
        return zvx::code("{{{}: {}}}", columns[py::int_(0)], zvx::raw(function_list));
    }
    // Several columns, or a picker entry that is not a plain name, give a dict comprehension. The
    // picker's own columns code decides which columns the comprehension walks.
    return zvx::code("{{col: {} for col in {}}}", zvx::raw(function_list),
                     zvx::raw(self.attr("column_picker").attr("get_columns_code")()));
}

py::dict row_metainfos(py::object self) {
    py::dict infos;
    py::object functions = functions_of(self);
    for (py::handle function : functions) {
        // Functions ["mean", "sum"] give aggregation_type_mean and aggregation_type_sum, both
        // True. A repeated function collapses into one key.
        infos[zvx::concat({py::str("aggregation_type_"), py::reinterpret_borrow<py::object>(function)})] =
            py::bool_(true);
    }
    // Set only when the row applies two or more functions.
    if (py::len(functions) >= 2) infos["multiple_aggregations_per_column"] = py::bool_(true);
    return infos;
}

void row_select_functions(py::object self, py::object aggregation_functions) {
    // Checks the argument first, then writes the list straight into the dropdown, as if the user
    // had chosen it.
    domain::require_list_or_none(aggregation_functions, "test_select_aggregation_functions",
                              "aggregation_functions");
    self.attr("aggregation_dropdown").attr("value") = aggregation_functions;
}

void row_pick_columns(py::object self, py::object columns_to_aggregate) {
    domain::require_list_or_none(columns_to_aggregate, "test_pick_columns_to_aggregate",
                              "columns_to_aggregate");
    self.attr("column_picker").attr("value") = columns_to_aggregate;
}

// ---------------------------------------------------------------- AggregationSection

void section_init(py::object cls, py::object self, py::object transformation) {
    // AggregationSection has SelectorGroupMixin before VBox in its bases. The mixin's init
    // forwards to VBox with no arguments.
    zvx::super_(cls, self).attr("__init__")();
    // Must be set before init_selector_group: that call already creates the first row through
    // section_create_selector, which reads self.transformation.
    self.attr("transformation") = transformation;
    // Creates selector_group, holding a first row without a delete button, and
    // add_selector_button. The children tuple below reads both.
    self.attr("init_selector_group")("add calculation");
    self.attr("children") = py::make_tuple(G("HTML")("value"_a = "and calculate"),
                                           self.attr("selector_group"),
                                           self.attr("add_selector_button"));
}

// The row gets this section as its group, so its delete button calls this section's
// remove_selector. Extra keyword arguments are ignored.
py::object section_create_selector(py::object self, py::object show_delete_button, py::kwargs) {
    return G("CalculationSelector")(self.attr("transformation"), "selector_group"_a = self,
                                    "show_delete_button"_a = show_delete_button);
}

// A new list made from the VBox children, so callers can index and walk it while the widget's
// tuple stays untouched.
py::list rows_of(py::object section) { return py::list(section.attr("get_selectors")()); }

py::object section_get_code(py::object self) {
    if (zvx::truthy(self.attr("_only_has_single_calculation")())) {
        return self.attr("_get_single_calculation_code")();
    }
    return self.attr("_get_multiple_calculations_code")();
}

// Counts every row, valid or not, so one empty row next to a filled one takes the
// multiple-calculations path.
py::bool_ only_has_single_calculation(py::object self) {
    return py::bool_(py::len(rows_of(self)) == 1);
}

py::object exporter_of(py::list calculations) {
    return G("SimpleCodeExporter")(calculations);
}

py::object single_calculation_code(py::object self) {
    // The only row. A simple row still goes through the exporter, which chooses between the
    // keyword form and the robust form.
    py::object row = rows_of(self)[0];
    if (zvx::truthy(row.attr("is_simple_calculation")())) {
        py::list calculations;
        calculations.append(G("SimpleCalculation")(row));
        return exporter_of(calculations).attr("get_code")();
    }
    return row.attr("get_complex_calculation_dict_code")();
}

py::object multiple_calculations_code(py::object self) {
    // This check walks every row, but only valid rows are exported. An empty row has no single
    // column, so it is not simple, and it sends the section to the dictionary forms.
    if (zvx::truthy(self.attr("_all_calculations_are_simple")())) {
        py::list calculations;
        for (py::handle row : self.attr("_valid_selectors")()) {
            calculations.append(G("SimpleCalculation")(row));
        }
        return exporter_of(calculations).attr("get_code")();
    }
    // When one column appears in two rows, unpacking the rows' dicts would let the later entry for
    // that column replace the earlier one and lose its functions. tuple_code merges them into one
    // list instead.
    if (zvx::truthy(self.attr("_dicts_override_each_other")())) return self.attr("_get_tuple_code")();
    py::list pieces;
    for (py::handle row : self.attr("_valid_selectors")()) {
        // Each row's dict is unpacked into one outer dictionary, for example {**{'Age': ...},
        // **{'Fare': ...}}.
        pieces.append(zvx::code("**{}", zvx::raw(row.attr("get_complex_calculation_dict_code")())));
    }
    return zvx::code("{{{}}}", zvx::raw(joined(py::str(", "), pieces)));
}

py::bool_ all_calculations_are_simple(py::object self) {
    for (py::handle row : rows_of(self)) {
        // Stops at the first row that is not simple.
        if (!zvx::truthy(row.attr("is_simple_calculation")())) return py::bool_(false);
    }
    return py::bool_(true);
}

py::list valid_selectors(py::object self) {
    py::list rows;
    for (py::handle row : rows_of(self)) {
        // Keeps rows with at least one column and one function, in their order in the group.
        if (zvx::truthy(row.attr("has_valid_value")())) rows.append(row);
    }
    return rows;
}

py::bool_ dicts_override_each_other(py::object self) {
    py::list earlier;
    for (py::handle row : self.attr("_valid_selectors")()) {
        // A row's columns are compared only with earlier rows and added after the check. A column
        // repeated inside one row therefore does not count as an overlap.
        py::list columns = zvx::builtins("list")(row.attr("get_all_columns")());
        for (py::handle column : columns) {
            // For example, row 1 with Age and row 2 with Fare and Age gives true when Age is
            // reached in row 2.
            if (earlier.contains(column)) return py::bool_(true);
        }
        for (py::handle column : columns) earlier.append(column);
    }
    return py::bool_(false);
}

// One dictionary of function lists over every valid row: each column once, each function once
// per column, in the order they first appear.
py::str tuple_code(py::object self) {
    py::dict merged;
    for (py::handle row : self.attr("_valid_selectors")()) {
        py::list functions = zvx::builtins("list")(row.attr("get_all_aggregations")());
        for (py::handle column : row.attr("get_all_columns")()) {
            for (py::handle function : functions) {
                // A new column starts its own list with this function. A known column gets the
                // function appended only if not already there. So Age mean in row 1 and Age sum
                // plus mean in row 2 give Age: mean, sum.
                if (!merged.contains(column)) {
                    py::list first;
                    first.append(function);
                    merged[column] = first;
                } else if (!merged[column].contains(function)) {
                    merged[column].attr("append")(function);
                }
            }
        }
    }
    py::list entries;
    for (auto item : merged) {
        // The column key is passed without zvx::raw; only the function list is inserted as-is.
        entries.append(zvx::code("{}: {}", item.first, zvx::raw(aggregation::function_list_code(item.second))));
    }
    return zvx::code("{{{}}}", zvx::raw(joined(py::str(", "), entries)));
}

py::bool_ columns_need_flattening(py::object self) {
    // Any non-simple row leads to a dictionary form, whose results carry two-level column labels
    // (column, function). Named aggregations already give flat names.
    return py::bool_(!zvx::truthy(self.attr("_all_calculations_are_simple")()));
}

py::dict section_metainfos(py::object self) {
    py::list rows = rows_of(self);
    py::dict gathered;
    for (py::handle row : rows) {
        // Each row's metainfos are merged into a fresh copy. A key set by several rows ends with
        // the value from the last of them.
        py::dict next = zvx::builtins("dict")(gathered);
        next.attr("update")(row.attr("get_metainfos")());
        gathered = next;
    }
    py::dict infos;
    // The row count covers every row, including invalid ones.
    infos["aggregation_section_count"] = py::int_(py::len(rows));
    infos.attr("update")(gathered);
    return infos;
}

// Refuse what pandas could not aggregate before anything runs: a row with columns but no
// function, no row with both, or a function that pandas refuses for a chosen column's kind.
void check_calculations(py::object self) {
    for (py::handle row : rows_of(self)) {
        // A row with columns but no function is refused. A row with functions but no column is
        // passed over here and only matters if it leaves no valid row at all.
        if (py::len(row.attr("get_all_columns")()) > 0 &&
            py::len(row.attr("get_all_aggregations")()) == 0) {
            zvx::raise_zorvex_error(py::str(aggregation::kNoFunctionMessage));
        }
    }
    // Reached only when every row with columns also has functions. Zero valid rows then means
    // nothing would be aggregated.
    if (py::len(self.attr("_valid_selectors")()) == 0) {
        zvx::raise_zorvex_error(py::str(NO_AGGREGATION_MESSAGE));
    }
    // The frame and the group keys are read once and used for every check. Two columns with three
    // functions make six refuse_aggregation calls.
    py::object df = self.attr("transformation").attr("get_df")();
    py::object keys = self.attr("transformation").attr("groupby_columns").attr("value");
    for (py::handle row : self.attr("_valid_selectors")()) {
        for (py::handle column : row.attr("get_all_columns")()) {
            for (py::handle function : row.attr("get_all_aggregations")()) {
                domain::refuse_aggregation(df, column, function, keys);
            }
        }
    }
}

// The most recently added row, so a test hook acts on the row that the preceding add_selector
// created.
py::object last_row(py::object section) { return rows_of(section)[py::len(rows_of(section)) - 1]; }

void section_select_functions(py::object self, py::object aggregation_functions) {
    domain::require_list_or_none(aggregation_functions, "test_select_aggregation_functions",
                              "aggregation_functions");
    // The list is checked here and again by the row's own hook.
    last_row(self).attr("test_select_aggregation_functions")(aggregation_functions);
}

void section_pick_columns(py::object self, py::object columns_to_aggregate) {
    domain::require_list_or_none(columns_to_aggregate, "test_pick_columns_to_aggregate",
                              "columns_to_aggregate");
    last_row(self).attr("test_pick_columns_to_aggregate")(columns_to_aggregate);
}

// ---------------------------------------------------------------- GroupbyWithMultiselect

void groupby_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // Runs after the base init. render and the methods below read groupby_columns,
    // aggregation_section, merge_result and rename_df_group, which this call is expected to set.
    aggregation::init_form_inputs(G, self, "lg");
}

void groupby_render(py::object self) {
    self.attr("set_title")("Aggregate/Group by");
    py::object html = G("HTML");
    // Top to bottom: the group keys, the calculation rows, then the result choice and the naming
    // inputs.
    py::object box = G("VBox")(py::make_tuple(html("value"_a = "Group by"), self.attr("groupby_columns"),
                                              self.attr("aggregation_section"),
                                              html("value"_a = "and store result as"),
                                              self.attr("merge_result"), self.attr("rename_df_group")));
    self.attr("set_content")(box);
}

// The keys as a list literal, for example ['City'], used as the on= argument of the merge.
py::str groupby_list(py::object self) { return zvx::literal(self.attr("groupby_columns").attr("value")); }

// The aggregated table of the new-columns style stands under a temporary name until it is merged;
// a name the user or a frame already holds is not written over.
py::str merge_table_name(py::object self) { return domain::free_temporary_name(self, "tmp_groupby_df"); }

py::str target_name(py::object self) {
    // A new table is written straight to DF_NEW. The new-columns style writes to a temporary table
    // that groupby_get_code then merges.
    return aggregation::merges(self) ? merge_table_name(self) : py::str(G("DF_NEW"));
}

py::str normalization_code(py::object self, py::object new_df) {
    if (zvx::truthy(self.attr("aggregation_section").attr("columns_need_flattening")())) {
        // Each two-level label is joined with "_", so ('Age', 'mean') becomes Age_mean.
        // reset_index follows as its own statement, and the leading newline ends the agg line
        // first.
        return zvx::code("\n{0}.columns = ['_'.join(multi_index) for multi_index in {0}.columns.ravel()]\n"
                         "{0} = {0}.reset_index()",
                         zvx::raw(new_df));
    }
    // With flat names, reset_index is chained onto the agg call, which turns the group keys back
    // into columns.
    return py::str(".reset_index()");
}

py::str agg_code(py::object self) {
    py::str target = target_name(self);
    py::object arguments = self.attr("aggregation_section").attr("get_code")();
    py::list functions;
    // The functions of every row, valid or not, are gathered together with duplicates and passed
    // to groupby_code with the frame and the keys.
    for (py::handle row : self.attr("aggregation_section").attr("get_selectors")()) {
        for (py::handle function : row.attr("get_all_aggregations")()) functions.append(function);
    }
    py::object groupby = aggregation::groupby_code(self.attr("get_df")(),
                                                   self.attr("groupby_columns").attr("value"), functions);
    // The result reads target = groupby.agg(arguments) followed by the normalization code, which
    // is built for the same target name.
    return zvx::code("{} = {}.agg({}){}", zvx::raw(target), zvx::raw(groupby), zvx::raw(arguments),
                     zvx::raw(self.attr("_get_normalization_code")(target)));
}

// The merge keeps every row of the old frame, in its order: a row whose group key is missing
// gets missing values in the new columns.
py::str groupby_get_code(py::object self) {
    py::object code = self.attr("_get_agg_code")();
    // A new table needs nothing more. Otherwise a second line merges the temporary table into the
    // old frame on the group keys.
    if (!aggregation::merges(self)) return py::str(code);
    return zvx::code("{}\n{DF_NEW} = {DF_OLD}.merge({}, on={}, how='left')", zvx::raw(code),
                     zvx::raw(merge_table_name(self)), zvx::raw(groupby_list(self)));
}

py::str groupby_description(py::object self) {
    // The HTML description depends only on the result style chosen in merge_result.
    if (aggregation::merges(self)) {
        return py::str("<b>Add new column(s)</b> based on <b>Group by and aggregate</b>");
    }
    return py::str("<b>Group by and aggregate</b>");
}

// The labels of the results: the column and the function joined by "_", in every form of the code
// (named aggregations are named so, and two-level labels are flattened so). Rows that choose their
// columns by a special entry of the picker name no columns here.
py::list result_names(py::object section) {
    py::list names;
    for (py::handle row : section.attr("_valid_selectors")()) {
        // Rows whose picker does not hold plain names are skipped, because their result labels
        // cannot be known here.
        if (!zvx::truthy(row.attr("column_picker").attr("has_column_names")())) continue;
        for (py::handle column : row.attr("get_all_columns")()) {
            for (py::handle function : row.attr("get_all_aggregations")()) {
                // str() is applied to the column, so a column named 3 with function sum gives
                // "3_sum".
                names.append(zvx::concat({zvx::builtins("str")(column), py::str("_"),
                                          py::reinterpret_borrow<py::object>(function)}));
            }
        }
    }
    return names;
}

py::bool_ groupby_is_valid(py::object self) {
    // The order is keys first, then calculations, then name clashes. The first failing check
    // raises, so true is returned only when all three pass.
    aggregation::require_groupby_columns(self);
    self.attr("aggregation_section").attr("_check_calculations")();
    // The given text is the hint shown when a new column name is already taken.
    aggregation::refuse_taken_result_names(self, result_names(self.attr("aggregation_section")),
                                           "Please rename that column first, or store the result as a "
                                           "New Table");
    return py::bool_(true);
}

py::object groupby_exception_message(py::object /*self*/, py::object exception) {
    py::str text = zvx::builtins("str")(exception);
    // Compared as plain substrings of the exception text, so one check covers the messages of old
    // and current pandas.
    for (const char* part : NUMERIC_AGGREGATION_ERRORS) {
        if (text.contains(part)) {
            return G("notification")(NUMERIC_AGGREGATION_MESSAGE, "type"_a = "error");
        }
    }
    if (text.contains("No objects to concatenate")) {
        return G("notification")(NO_AGGREGATION_MESSAGE, "type"_a = "error");
    }
    // None means no known text matched.
    return py::none();
}

py::dict groupby_metainfos(py::object self) {
    py::dict infos = aggregation::form_metainfos(self);
    // The section's keys come last, so they win over a form key of the same name.
    infos.attr("update")(self.attr("aggregation_section").attr("get_metainfos")());
    return infos;
}

void select_groupby_columns(py::object self, py::object groupby_columns) {
    domain::require_list_or_none(groupby_columns, "test_select_groupby_columns", "groupby_columns");
    // The list becomes the group keys, just as if the user had picked them.
    self.attr("groupby_columns").attr("value") = groupby_columns;
}

void select_aggregation_functions(py::object self, py::object aggregation_functions) {
    domain::require_list_or_none(aggregation_functions, "test_select_aggregation_functions",
                              "aggregation_functions");
    // Passed on to the section, which hands it to its last row.
    self.attr("aggregation_section").attr("test_select_aggregation_functions")(aggregation_functions);
}

void pick_columns_to_aggregate(py::object self, py::object columns_to_aggregate) {
    domain::require_list_or_none(columns_to_aggregate, "test_pick_columns_to_aggregate",
                              "columns_to_aggregate");
    self.attr("aggregation_section").attr("test_pick_columns_to_aggregate")(columns_to_aggregate);
}

}  // namespace

PYBIND11_MODULE(group_aggregate, m) {
    // Import order matters: the classes below take their bases from HBox, VBox, Transformation,
    // SelectorMixin and SelectorGroupMixin, so these attributes must be set before the classes are
    // built.
    m.doc() = "Group by columns and aggregate others with several functions per calculation row.";

    // Imports, in order.
    for (const char* name : {"HTML", "HBox", "VBox"}) m.attr(name) = zvx::widgets(name);
    m.attr("Transformation") = zvx::from_import("zorvex.helper", "Transformation");
    for (const char* name : {"DF_OLD", "DF_NEW", "ZorvexError", "notification", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");
    m.attr("SelectorGroupMixin") = zvx::from_import("zorvex.transformations.form_parts", "SelectorGroupMixin");
    m.attr("SelectorMixin") = zvx::from_import("zorvex.transformations.form_parts", "SelectorMixin");

    // Read by every CalculationSelector through G when the row is created.
    m.attr("AGGREGATION_OPTIONS") = domain::aggregation_choices();

    py::object object = zvx::builtins("object");

    zvx::Class(m, "SimpleCalculation", object,
               "One calculation of one function of one column, written as a named aggregation.")
        .init(simple_calculation_init, py::arg("calculation_selector"))
        .method("get_new_column_name", get_new_column_name)
        .method("get_simple_aggregation_code", get_simple_aggregation_code)
        .method("get_robust_aggregation_dict", get_robust_aggregation_dict)
        .method("has_valid_simple_syntax", has_valid_simple_syntax);

    zvx::Class(m, "SimpleCodeExporter", object,
               "Writes simple calculations as the arguments of one `agg` call.")
        .init(exporter_init, py::arg("calculations"))
        .method("get_code", exporter_get_code)
        .method("_get_simple_aggregation_code", exporter_simple_code)
        .method("_get_robust_aggregation_code", exporter_robust_code);

    // SelectorMixin comes before HBox, so calculation_init's super call reaches the mixin's init
    // first, and the mixin passes the rest on to HBox.
    zvx::Class(m, "CalculationSelector", py::make_tuple(m.attr("SelectorMixin"), m.attr("HBox")),
               "One calculation row: aggregation functions of columns.")
        .init_cls(calculation_init, py::arg("transformation"), py::arg("show_delete_button") = true)
        .method("has_valid_value", has_valid_value)
        .method("get_all_columns", columns_of)
        .method("get_all_aggregations", functions_of)
        .method("is_simple_calculation", is_simple_calculation)
        .method("get_column", get_column)
        .method("get_aggregation", get_aggregation)
        .method("get_complex_calculation_dict_code", get_complex_calculation_dict_code)
        .method("get_metainfos", row_metainfos)
        .method("test_select_aggregation_functions", row_select_functions,
                py::arg("aggregation_functions"))
        .method("test_pick_columns_to_aggregate", row_pick_columns, py::arg("columns_to_aggregate"));

    // SelectorGroupMixin comes first in the bases, so its add, remove and list methods work on the
    // VBox that init_selector_group creates.
    zvx::Class(m, "AggregationSection", py::make_tuple(m.attr("SelectorGroupMixin"), m.attr("VBox")),
               "The calculation rows of a group-by and the argument text of its `agg` call.")
        .init_cls(section_init, py::arg("transformation"))
        .method("create_selector", section_create_selector, py::arg("show_delete_button") = py::none())
        .method("get_code", section_get_code)
        .method("columns_need_flattening", columns_need_flattening)
        .method("get_metainfos", section_metainfos)
        .method("test_select_aggregation_functions", section_select_functions,
                py::arg("aggregation_functions"))
        .method("test_pick_columns_to_aggregate", section_pick_columns, py::arg("columns_to_aggregate"))
        .method("_only_has_single_calculation", only_has_single_calculation)
        .method("_get_single_calculation_code", single_calculation_code)
        .method("_get_multiple_calculations_code", multiple_calculations_code)
        .method("_all_calculations_are_simple", all_calculations_are_simple)
        .method("_valid_selectors", valid_selectors)
        .method("_dicts_override_each_other", dicts_override_each_other)
        .method("_get_tuple_code", tuple_code)
        .method("_check_calculations", check_calculations);

    // Each method registered here replaces the one of the same name in Transformation for this
    // form.
    zvx::Class(m, "GroupbyWithMultiselect", m.attr("Transformation"),
               "Group by columns and aggregate with several functions per calculation.")
        .init_cls(groupby_init)
        .method("render", groupby_render)
        .method("get_code", groupby_get_code)
        .method("get_description", groupby_description)
        .method("is_valid_transformation", groupby_is_valid)
        .method("get_exception_message", groupby_exception_message, py::arg("exception"))
        .method("reset_preview_columns_selection", aggregation::reset_preview)
        .method("get_metainfos", groupby_metainfos)
        .method("_get_agg_code", agg_code)
        .method("_get_normalization_code", normalization_code, py::arg("new_df"))
        .method("test_select_groupby_columns", select_groupby_columns, py::arg("groupby_columns"))
        .method("test_select_aggregation_functions", select_aggregation_functions,
                py::arg("aggregation_functions"))
        .method("test_pick_columns_to_aggregate", pick_columns_to_aggregate,
                py::arg("columns_to_aggregate"))
        .method("test_select_merge_result", aggregation::select_merge_result, py::arg("merge_result"));
}
