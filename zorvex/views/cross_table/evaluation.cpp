// zorvex.views.cross_table: CrossTable's code and its evaluation. The rows' fragments make one
// pd.pivot_table call (with the values or the count that pandas' default cannot give, and
// observed=False for categorical keys); the view evaluates it off the interface flow and shows only
// the newest result: the styled table, its numbers and labels escaped and at most MAX_SHOWN_ROWS by
// MAX_SHOWN_COLUMNS cells, or an explanation of why the rows cannot give a table.
#include "cross_table.hpp"

namespace cross_table {
namespace {

py::object aggregation_mismatch(py::object self, bool after_error);

// The kwarg of an item's class ("index", "values", ...), None for a Styler method row.
py::object kwarg_of(py::handle item) { return py::getattr(py::type::of(item), "kwarg", py::none()); }

// The aggregations that apply to a column of any kind.
bool applies_to_any_column(py::handle aggregation) {
    for (const char* name : {"size", "count", "nunique", "first", "last"}) {
        if (zvx::equals(aggregation, name)) return true;
    }
    return false;
}

bool is_numeric(py::handle dtype) {
    return zvx::truthy(G("pd").attr("api").attr("types").attr("is_numeric_dtype")(dtype));
}

// Whether `aggregation` (None: pandas' default, the mean, which the cross table applies to numbers
// only) applies to the column `values`: pandas refuses it for none of its kind
// (domain::aggregation_refused, its rows grouped by `groups`); what only its values decide is left to
// pandas.
bool aggregation_applies(py::handle aggregation, py::handle values, py::handle groups) {
    if (aggregation.is_none()) return is_numeric(values.attr("dtype"));
    return domain::aggregation_refused(values, aggregation, groups).is_none();
}

// The groups of the table's keys where the aggregation's outcome depends on them (the median of
// dates, see domain::aggregation_refused), else None.
py::object groups_for(py::handle df, py::handle keys, py::handle aggregation) {
    return zvx::equals(aggregation, "median") ? domain::groups_of_keys(df, keys) : py::object(py::none());
}

// What the valid rows choose: the grouping keys, the "Values" row and the "Aggregation function"
// row (None when absent).
struct Choices {
    py::list keys;
    py::object values_item = py::none();
    py::object aggregation_item = py::none();
    bool column_keys = false;  // a key among 'Columns'
    bool margins = false;      // 'Margins' chosen and true
};

Choices choices_of(py::list valid_items) {
    Choices choices;
    for (py::handle item : valid_items) {
        py::object kwarg = kwarg_of(item);
        if ((zvx::equals(kwarg, "index") || zvx::equals(kwarg, "columns")) && py::hasattr(item, "columns_list")) {
            for (py::handle key : item.attr("columns_list").attr("value")) {
                choices.keys.append(key);
                if (zvx::equals(kwarg, "columns")) choices.column_keys = true;
            }
        } else if (zvx::equals(kwarg, "values") && py::hasattr(item, "dropdown")) {
            choices.values_item = py::reinterpret_borrow<py::object>(item);
        } else if (zvx::equals(kwarg, "aggfunc") && py::hasattr(item, "dropdown")) {
            choices.aggregation_item = py::reinterpret_borrow<py::object>(item);
        } else if (zvx::equals(kwarg, "margins") && py::hasattr(item, "dropdown")) {
            choices.margins = zvx::truthy(item.attr("dropdown").attr("value"));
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
    py::object groups = groups_for(df, keys, aggregation);
    for (py::size_t i = 0; i < py::len(columns); ++i) {
        py::object label = columns[py::int_(i)];
        if (keys.contains(label)) continue;
        if (aggregation_applies(aggregation, zvx::at_positions(df, py::int_(i)), groups)) {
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
    show_in(view, view.attr("pivot_outlet"), children);
    view.attr("_render_code_outlet")();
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

// Margins when only 'Rows' group: pandas writes the margin of each aggregated column (the column's
// aggregation over all rows) into a row of floats, and a value that a float cannot hold there makes
// pandas 2.2 warn that it will refuse it. Whether it can follows from the aggregation and the kind
// of the column: counts and numbers fit; true/false (any, all, and the min and max of booleans),
// text, categories of such values, dates, durations, periods and complex numbers do not, and the
// positions (idxmax, idxmin) are labels of the frame's index. What the values of a column of objects
// hold is inferred as for the aggregations pandas refuses. The kind of value (for the message) when
// `aggregation` (None: pandas' default, the mean) of `values` does not fit, else None.
const char* kind_outside_floats(py::handle aggregation, py::handle dtype, py::handle values) {
    py::object types = G("pd").attr("api").attr("types");
    auto is = [&](const char* predicate, py::handle of) { return zvx::truthy(types.attr(predicate)(of)); };
    bool extreme = zvx::equals(aggregation, "min") || zvx::equals(aggregation, "max");
    if (py::isinstance(dtype, G("pd").attr("CategoricalDtype"))) {
        // min and max give a category; the other aggregations pandas refuses for categories
        if (!extreme) return nullptr;
        py::object categories = dtype.attr("categories");
        return kind_outside_floats(aggregation, categories.attr("dtype"), categories);
    }
    if (is("is_datetime64_any_dtype", dtype) || is("is_timedelta64_dtype", dtype)) return "holds dates or durations";
    if (py::isinstance(dtype, G("pd").attr("PeriodDtype"))) return "holds periods";
    if (is("is_bool_dtype", dtype)) return extreme ? "gives true or false" : nullptr;
    if (is("is_complex_dtype", dtype)) {
        return aggregation.is_none() || zvx::equals(aggregation, "mean") || zvx::equals(aggregation, "sum")
                   ? "holds complex numbers"
                   : nullptr;
    }
    if (is("is_numeric_dtype", dtype)) return nullptr;
    bool text = py::isinstance(dtype, G("pd").attr("StringDtype"));
    if (!text && is("is_object_dtype", dtype)) {
        py::object inferred = types.attr("infer_dtype")(values, "skipna"_a = true);
        if (zvx::equals(inferred, "boolean")) return extreme ? "gives true or false" : nullptr;
        text = zvx::equals(inferred, "string");
    }
    return text && (extreme || zvx::equals(aggregation, "sum")) ? "holds text" : nullptr;
}

const char* margin_outside_floats(py::handle df, py::handle aggregation, py::handle values) {
    if (aggregation.is_none()) return kind_outside_floats(aggregation, values.attr("dtype"), values);
    if (applies_to_any_column(aggregation)) return nullptr;  // counts; first and last: first_last_margins
    if (zvx::equals(aggregation, "all") || zvx::equals(aggregation, "any")) return "gives true or false";
    if (zvx::equals(aggregation, "idxmax") || zvx::equals(aggregation, "idxmin")) {
        py::object index = df.attr("index");
        py::object types = G("pd").attr("api").attr("types");
        py::object dtype = index.attr("dtype");
        if (zvx::truthy(types.attr("is_object_dtype")(dtype))) {
            py::object inferred = types.attr("infer_dtype")(index, "skipna"_a = true);
            for (const char* number : {"integer", "floating", "mixed-integer-float", "empty"}) {
                if (zvx::equals(inferred, number)) return nullptr;
            }
            return "gives labels of the index that are no numbers";
        }
        if (zvx::truthy(types.attr("is_numeric_dtype")(dtype)) && !zvx::truthy(types.attr("is_bool_dtype")(dtype)) &&
            !zvx::truthy(types.attr("is_complex_dtype")(dtype))) {
            return nullptr;
        }
        return "gives labels of the index that are no numbers";
    }
    return kind_outside_floats(aggregation, values.attr("dtype"), values);
}

// The message when margins are chosen while only 'Rows' group and one of `columns` (aggregated
// with `aggregation`) has a margin that pandas would warn about (margin_outside_floats), else None.
py::object margins_outside_floats(const Choices& choices, py::handle df, py::handle aggregation, py::handle columns) {
    if (!choices.margins || choices.column_keys || py::len(choices.keys) == 0) return py::none();
    for (py::handle column : columns) {
        const char* kind = margin_outside_floats(df, aggregation, zvx::column_of(df, column));
        if (kind == nullptr) continue;
        py::object label = choices.aggregation_item.is_none()
                               ? py::object(py::str("mean (the default)"))
                               : py::object(choices.aggregation_item.attr("dropdown").attr("label"));
        return zvx::html("The margins cannot show the <b>{}</b> of the column <b>{}</b>, which {}, while only "
                         "'Rows' group the table: pandas warns that it will stop adding such values to the margins "
                         "of a table without 'Columns'.<br>\n<br>\nPlease add the property 'Columns', remove the "
                         "property 'Margins', or choose an aggregation function that counts, e.g. 'Count (excl. "
                         "missings)'.",
                         label, column, py::str(kind));
    }
    return py::none();
}

// With 'Columns' grouping, pandas fails inside its margins (a KeyError or a TypeError) when it adds
// up a column of pandas' own text type (StringDtype), which it sums in the table itself; texts held
// as objects are joined there too. The message when that is asked for, else None.
py::object string_sum_margins(const Choices& choices, py::handle df, py::handle aggregation, py::handle columns) {
    if (!choices.margins || !choices.column_keys || !zvx::equals(aggregation, "sum")) return py::none();
    for (py::handle column : columns) {
        if (!py::isinstance(zvx::column_of(df, column).attr("dtype"), G("pd").attr("StringDtype"))) continue;
        return zvx::html("The margins cannot show the <b>{}</b> of the column <b>{}</b>, which holds text of pandas' "
                         "type 'string': pandas cannot add such texts up for the margins.<br>\n<br>\nPlease remove "
                         "the property 'Margins', or choose another aggregation function, e.g. 'Count (excl. "
                         "missings)'.",
                         choices.aggregation_item.attr("dropdown").attr("label"), column);
    }
    return py::none();
}

// The margins pandas would warn about or fail on for `columns`, as above, else None.
py::object margins_refused(const Choices& choices, py::handle df, py::handle aggregation, py::handle columns) {
    py::object message = margins_outside_floats(choices, df, aggregation, columns);
    if (!message.is_none()) return message;
    return string_sum_margins(choices, df, aggregation, columns);
}

// pandas computes the margins of the first and the last value with the Series methods of those
// names, which select by a date offset and fail without one: the margins then fail inside pandas
// (a KeyError or a TypeError), whatever the columns hold. The message when they are asked for, else None.
py::object first_last_margins(const Choices& choices, py::handle aggregation) {
    if (!choices.margins || py::len(choices.keys) == 0) return py::none();
    if (!zvx::equals(aggregation, "first") && !zvx::equals(aggregation, "last")) return py::none();
    return zvx::html("The margins cannot show the <b>{}</b>: pandas cannot compute the first or last value of all "
                     "rows for the margins.<br>\n<br>\nPlease remove the property 'Margins', or choose another "
                     "aggregation function, e.g. 'Count (excl. missings)'.",
                     choices.aggregation_item.attr("dropdown").attr("label"));
}

// Why the rows ask for an aggregation that cannot apply (HTML), or None: the column of "Values"
// groups rows or columns too, the chosen aggregation does not apply to the column of "Values" (or
// finds no positions under a categorical key), or, without "Values", it applies to no column
// besides the keys; or margins that pandas would warn about or fail on (margins_refused,
// first_last_margins). Before an evaluation the view explains that instead of asking pandas, which
// would fail or warn; what pandas computes is shown as its code computes it. `after_error` is for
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
        py::object first_last = first_last_margins(choices, aggregation);
        if (!first_last.is_none()) return first_last;
        if (zvx::equals(aggregation, "size")) {
            if (!after_error) return py::none();
            return zvx::html("The aggregation function <b>{}</b> counts the rows of each group and uses no column "
                             "of 'Values'.<br>\n<br>\nPlease remove the property 'Values', or choose 'Count (excl. "
                             "missings)' to count the values of <b>{}</b> that are not missing.",
                             label, column);
        }
        py::object values = zvx::column_of(df, column);
        py::object groups = groups_for(df, choices.keys, aggregation);
        py::list aggregated;
        aggregated.append(column);
        if (aggregation_applies(aggregation, values, groups)) {
            return after_error ? py::object(py::none()) : margins_refused(choices, df, aggregation, aggregated);
        }
        if (aggregation.is_none()) {
            return after_error ? G("ERROR_MESSAGE_NONNUMERIC_AGGREGATION")
                               : margins_refused(choices, df, aggregation, aggregated);
        }
        return zvx::html("The aggregation function <b>{}</b> cannot be applied to the column <b>{}</b> of the "
                         "'Values' property, which holds {}.<br>\n<br>\n{}, or choose a column of numbers for "
                         "'Values'.",
                         label, column, domain::aggregation_refused(values, aggregation, groups), zvx::markup(any_column));
    }
    py::object first_last = first_last_margins(choices, aggregation);
    if (!first_last.is_none()) return first_last;
    if (aggregation.is_none() || applies_to_any_column(aggregation) || py::len(choices.keys) == 0) return py::none();
    bool all = true;
    py::list fitting = columns_besides(df, choices.keys, aggregation, &all);
    if (py::len(fitting) > 0) return after_error ? py::object(py::none()) : margins_refused(choices, df, aggregation, fitting);
    return zvx::html("The aggregation function <b>{}</b> cannot be applied to any column besides those of 'Rows' "
                     "and 'Columns'.<br>\n<br>\n{}.",
                     label, zvx::markup(any_column));
}

constexpr const char* kStacktraceHint =
    "There was an error.\n\nIn case you cannot achieve the result that you want with the Cross Table, "
    "there is a trick:\na CrossTable is just a combination of two single transformations, so you can "
    "usually achieve the same result as follows.\n\nFirst, you use the 'Groupby and aggregate' "
    "transformation and afterwards, the 'Pivot' transformation. This combination is more stable and will "
    "give you the same result.";

constexpr const char* kRule = "-----------------------------\n";

}  // namespace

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

void update_output(py::object self, py::args, py::kwargs) {
    // Every call moves the counter on, so that an evaluation still pending never overwrites
    // what this call shows.
    self.attr("_current_render_id") = py::object(self.attr("_current_render_id")) + py::int_(1);
    py::object rendered = self.attr("rendered_config_classes");
    if (!rendered.contains(G("Columns")) && !rendered.contains(G("Rows"))) {
        py::list children;
        children.append(G("notification")("Please add the property 'Columns' or 'Rows'"));
        children.append(self.attr("big_spacer"));
        show_in(self, self.attr("pivot_outlet"), children);
        show_in(self, self.attr("code_outlet"), py::list());
        return;
    }
    py::list children;
    children.append(widgets_attr("HTML")("value"_a = "Loading ..."));
    children.append(self.attr("big_spacer"));
    show_in(self, self.attr("pivot_outlet"), children);
    py::object evaluation = zvx::partial(zvx::function("evaluate_and_update", evaluate_and_update), self);
    G("execute_asynchronously")(evaluation, self.attr("_current_render_id"));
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

void register_table_formatting(py::module_& m) {
    zvx::def(m, "_escaped_output", escaped_output, py::arg("formatter"), py::arg("value"),
             py::doc("The text of `formatter(value)`, escaped for HTML."));
    zvx::def(m, "_number_text", number_text, py::arg("value"),
             py::doc("The text of a cell: floats rounded to six decimals without trailing zeros."));
    zvx::def(m, "_number_formatter", [] { return G("_number_text"); },
             py::doc("The cross table's default formatter of a cell: _number_text."));
    zvx::def(m, "_escaped_factory", escaped_factory, py::arg("factory"),
             py::doc("A formatter made by `factory`, with its text escaped for HTML."));
}

}  // namespace cross_table
