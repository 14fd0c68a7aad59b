// zorvex.transformations.swap_value_transformation: replace one exact value by another, in one
// column or in the whole frame.
//
// In a categorical column the values are matched and set with Series.mask: pandas' replace would
// change the column's categories (a behaviour pandas 2 warns it will drop) and never matches a
// missing value there, so "replace missing values with a category" would leave them missing.
#include "domain/domain.hpp"
#include "typed_value.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.swap_value_transformation"};

const char* const ALL_COLUMNS_LABEL = "[All columns]";
const char* const MISSING_VALUE = "missing value";

const char* const HINT =
    "<b>Cannot do what you want?</b><br>\n"
    "                                <ul>\n"
    "                                    <li>If you want to <b>replace substrings</b>, please use "
    "'String manipulations'.</li>\n"
    "                                    <li>If you want to <b>change values based on a condition</b>, "
    "please use 'Set/Update values'.</li>\n"
    "                                </ul>";

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("df") = self.attr("get_df")();
    self.attr("column") = py::none();
    py::object columns = self.attr("df").attr("columns");
    // The value of "[All columns]" is told apart from a column of the same label, so choosing that
    // column replaces in that column only.
    py::object all_columns = domain::special_entry(G("REPLACE_IN_ALL_COLUMNS_STRING"), columns);
    py::list options;
    options.append(py::make_tuple(ALL_COLUMNS_LABEL, all_columns));
    for (py::handle name : columns) options.append(py::make_tuple(name, name));
    self.attr("column_dropdown") = G("SingleColumnSelector")(
        "placeholder"_a = "Choose column(s)", "value"_a = self.attr("column"), "options"_a = options,
        "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_on_column_change"));
    self.attr("find_value_box") = G("widgets").attr("VBox")();
    self.attr("replace_value_box") = G("widgets").attr("VBox")();
    self.attr("_on_column_change")();
}

void update_value_selectors(py::object self) {
    py::list replaced;
    for (const char* name : {"find_value", "replace_value"}) replaced.append(py::getattr(self, name, py::none()));
    py::object selector = G("ValueSelector");
    if (zvx::truthy(self.attr("_replacing_in_all_columns")())) {
        self.attr("find_value") = selector(self);
        self.attr("replace_value") = selector(self);
    } else {
        py::object series = self.attr("df")[self.attr("column")];
        self.attr("find_value") = selector(self, "series"_a = series);
        self.attr("replace_value") = selector(self, "series"_a = series);
    }
    self.attr("find_value_box").attr("children") = py::make_tuple(self.attr("find_value"));
    self.attr("replace_value_box").attr("children") = py::make_tuple(self.attr("replace_value"));
    // The selectors made for the column chosen before go with their inputs.
    zvx::close_replaced(replaced, self);
}

void render(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_title")("Replace exact values");
    py::list children;
    children.append(HTML("<h4>In</h4>"));
    children.append(self.attr("column_dropdown"));
    children.append(HTML("<h4>Find the exact value</h4>"));
    children.append(self.attr("find_value_box"));
    children.append(HTML("<h4>And replace with</h4>"));
    children.append(self.attr("replace_value_box"));
    children.append(HTML("<br>"));
    children.append(self.attr("execute_button"));
    children.append(HTML("<br>"));
    children.append(G("notification")(HINT));
    self.attr("outlet").attr("set_content")(G("widgets").attr("VBox")(children));
}

py::bool_ replacing_in_all_columns(py::object self) {
    return py::bool_(domain::is_special_entry(self.attr("column")));
}

void on_column_change(py::object self, py::args, py::kwargs) {
    self.attr("column") = self.attr("column_dropdown").attr("value");
    self.attr("_update_value_selectors")();
}

bool in_all_columns(py::object self) { return zvx::truthy(self.attr("_replacing_in_all_columns")()); }

py::str get_column_description(py::object self) {
    if (in_all_columns(self)) return py::str("all columns");
    return zvx::html("'{}'", self.attr("column"));
}

py::str get_description(py::object self) {
    return zvx::html("<b>Replace</b> {} with {} in {}", self.attr("find_value").attr("get_value_description")(),
                     self.attr("replace_value").attr("get_value_description")(),
                     zvx::markup(self.attr("get_column_description")()));
}

bool categorical_column(py::object self) {
    if (in_all_columns(self)) return false;
    return zvx::equals(py::str(self.attr("df")[self.attr("column")].attr("dtype")), "category");
}

// The values typed as code that replace() can take (a categorical column offers its categories
// instead): one value or several to find (not None, which replace() reads as asking for a
// pattern); one value to set, or as many as were found, in the same order. Returns the values as
// read, for the step's code and checks.
struct TypedValues {
    typed_value::Typed found;
    typed_value::Typed replacement;
};

TypedValues check_typed_values(py::object self) {
    domain::ValueUse find_use;
    find_use.missing = "None finds nothing here (to replace missing values, choose the value type 'missing value')";
    find_use.mapping = "a dict is no value to find";
    typed_value::Typed find = typed_value::read(self.attr("find_value"), find_use);
    py::object found = find.value;
    bool found_several = py::isinstance<py::list>(found) || py::isinstance<py::tuple>(found);
    domain::ValueUse replace_use;
    replace_use.mapping = "a dict is no value to set";
    if (!found_several) {
        replace_use.several = "several values can only replace as many values to find, given in brackets "
                              "in the same order (e.g. [1, 2] with [10, 20])";
    }
    typed_value::Typed replace = typed_value::read(self.attr("replace_value"), replace_use);
    py::object replacement = replace.value;
    if (!found_several) return {find, replace};
    bool in_order = py::isinstance<py::list>(replacement) || py::isinstance<py::tuple>(replacement);
    if (py::isinstance<py::set>(replacement) || (in_order && py::len(replacement) != py::len(found))) {
        zvx::raise_zorvex_error(zvx::html(
            "The values <b>{}</b> cannot replace the values <b>{}</b>: they are not as many, in the same "
            "order.<br>Please type as many values to set as to find, in brackets, e.g. [1, 2] with [10, 20], "
            "or one value to set.",
            self.attr("replace_value").attr("value_input").attr("value"),
            self.attr("find_value").attr("value_input").attr("value")));
    }
    return {find, replace};
}

py::str get_code_suffix(py::object self) {
    TypedValues typed = check_typed_values(self);
    if (in_all_columns(self)) {
        // A text to find or to set meets every column, those of durations too (in one column the
        // value selectors know the column).
        for (const char* side : {"find_value", "replace_value"}) {
            py::object selector = self.attr(side);
            if (!zvx::equals(selector.attr("type_dropdown").attr("value"), "string value")) continue;
            domain::refuse_retired_time_unit(selector.attr("value_input").attr("value"),
                                             self.attr("df").attr("dtypes"));
        }
    }
    py::object find = py::str(typed_value::code(self.attr("find_value"), typed.found));
    py::object replacement = py::str(typed_value::code(self.attr("replace_value"), typed.replacement));
    if (!categorical_column(self)) {
        return zvx::code(".replace({}, {})", zvx::raw(find), zvx::raw(replacement));
    }
    py::object column = self.attr("column");
    if (zvx::equals(self.attr("find_value").attr("type_dropdown").attr("value"), MISSING_VALUE)) {
        return zvx::code(".mask({DF_OLD}[{}].isna(), {})", column, zvx::raw(replacement));
    }
    return zvx::code(".mask({DF_OLD}[{}] == {}, {})", column, zvx::raw(find), zvx::raw(replacement));
}

// Before a replacement in all columns, the categorical columns that hold the text to find among
// their categories get it replaced on their own: pandas' replace would change their categories,
// which it warns it will stop doing. The new text takes the old category's place where it is no
// category yet; otherwise the values move to the new value and the old category is removed. Then
// the replacement in all columns has nothing left to change there. Decided from the typed texts
// alone; a non-string value is code and is never evaluated here.
py::list category_lines(py::object self) {
    py::list lines;
    py::object find_value = self.attr("find_value");
    py::object replace_value = self.attr("replace_value");
    if (!zvx::equals(find_value.attr("type_dropdown").attr("value"), "string value")) return lines;
    py::object find = find_value.attr("value_input").attr("value");
    py::object find_code = py::str(find_value.attr("get_value_code")());
    bool new_text = zvx::equals(replace_value.attr("type_dropdown").attr("value"), "string value");
    py::object replacement = replace_value.attr("value_input").attr("value");
    py::object replacement_code = py::str(replace_value.attr("get_value_code")());
    if (new_text && replacement.equal(find)) return lines;
    py::object df = self.attr("df");
    for (py::handle position : zvx::builtins("range")(py::len(df.attr("columns")))) {
        py::object values = zvx::at_positions(df, position);
        if (!zvx::equals(py::str(values.attr("dtype")), "category")) continue;
        py::object categories = values.attr("cat").attr("categories");
        if (!categories.contains(find)) continue;
        py::object column = df.attr("columns")[position];
        if (new_text && !categories.contains(replacement)) {
            lines.append(zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].cat.rename_categories({{{}: {}}})", column,
                                   column, zvx::raw(find_code), zvx::raw(replacement_code)));
        } else {
            lines.append(zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].mask({DF_OLD}[{}] == {}, {})"
                                   ".cat.remove_categories({})",
                                   column, column, column, zvx::raw(find_code),
                                   zvx::raw(replacement_code), zvx::raw(find_code)));
        }
    }
    return lines;
}

// A whole number from 2**63 to 2**64 - 1 replacing a number in a column of signed whole numbers:
// pandas fails inside replace() with an internal AssertionError when the number to find occurs
// (numpy fits such a number only into unsigned integers). Decided from the typed values and the
// columns' types alone, without looking for the value in the data; larger numbers pandas refuses
// in words that the message table translates. `typed` holds the values check_typed_values() read.
void refuse_numbers_beyond_int64(py::object self, const TypedValues& typed) {
    if (!typed_value::typed_as_code(self.attr("replace_value"))) return;
    py::object found = typed.found.value;
    py::object replacement = typed.replacement.value;
    py::list finds;
    py::list replacements;
    bool pairs = py::isinstance<py::list>(replacement) || py::isinstance<py::tuple>(replacement);
    if (py::isinstance<py::list>(found) || py::isinstance<py::tuple>(found) || py::isinstance<py::set>(found)) {
        for (py::handle item : found) finds.append(item);
    } else {
        finds.append(found);
    }
    for (std::size_t i = 0; i < py::len(finds); ++i) {
        replacements.append(pairs ? py::object(replacement[py::int_(i)]) : replacement);
    }
    py::module_ np = zvx::numpy();
    py::object limit = py::int_(1).attr("__lshift__")(63);
    py::object beyond = py::none();
    for (std::size_t i = 0; i < py::len(finds); ++i) {
        py::object number = replacements[i];
        if (!py::isinstance<py::int_>(number) || py::isinstance<py::bool_>(number)) continue;
        if (!(number >= limit) || !(number < limit.attr("__lshift__")(1))) continue;
        py::object find = finds[i];
        bool numeric = py::isinstance<py::int_>(find) || py::isinstance<py::float_>(find) ||
                       py::isinstance(find, np.attr("number")) || py::isinstance(find, np.attr("bool_"));
        if (numeric) beyond = number;
    }
    if (beyond.is_none()) return;
    py::object df = self.attr("df");
    py::list columns;
    if (in_all_columns(self)) {
        columns = py::list(df.attr("columns"));
    } else {
        columns.append(self.attr("column"));
    }
    py::object is_signed = zvx::import("pandas.api.types").attr("is_signed_integer_dtype");
    py::object labels = df.attr("columns");
    for (py::size_t i = 0; i < py::len(labels); ++i) {
        py::object label = labels[py::int_(i)];
        if (!columns.contains(label)) continue;
        py::object dtype = zvx::at_positions(df, py::int_(i)).attr("dtype");
        if (!py::isinstance(dtype, np.attr("dtype")) || !zvx::truthy(is_signed(dtype))) continue;
        zvx::raise_zorvex_error(zvx::html(
            "The whole number <b>{}</b> is too large for the column <b>{}</b> of whole numbers, which holds at "
            "most 9223372036854775807 (64 bits with a sign).<br>Please use a smaller number, or change the "
            "column's type to 'Float' or 'String/Text' first, e.g. with 'Change data type'.",
            beyond, label));
    }
}

py::bool_ is_valid(py::object self) {
    refuse_numbers_beyond_int64(self, check_typed_values(self));
    return py::bool_(true);
}

// Whether a non-string value finds a category is known only when the code runs: a warning pandas
// gives then is shown in the form.
py::object get_result_df(py::object cls, py::object self) { return domain::run_noting_warnings(cls, self); }

py::str get_code(py::object self) {
    py::object suffix = self.attr("get_code_suffix")();
    if (in_all_columns(self)) {
        py::list lines = category_lines(self);
        lines.append(zvx::code("{DF_OLD} = {DF_OLD}{}", zvx::raw(suffix)));
        return py::str("\n").attr("join")(lines);
    }
    py::object column = self.attr("column");
    return zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}]{}", column, column, zvx::raw(suffix));
}

}  // namespace

PYBIND11_MODULE(swap_value_transformation, m) {
    m.doc() = "Replace exact values in one or all columns.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "notification", "DF_OLD", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("ValueSelector") = zvx::from_import("zorvex.transformations.form_parts", "ValueSelector");
    m.attr("SingleColumnSelector") =
        zvx::from_import("zorvex.transformations.form_parts", "SingleColumnSelector");
    m.attr("REPLACE_IN_ALL_COLUMNS_STRING") = py::str("ZORV_REPLACE_IN_ALL_COLUMNS");

    // Public name, imported by plugins and scripts: it keeps the suffix that the other steps
    // (BandColumn, FillMissingValues, ResampleDates ...) go without.
    zvx::Class(m, "SwapValueTransformation", m.attr("Transformation"),
               "Substitute *exact* cell values in one or all columns.")
        .init_cls(init)
        .method("_update_value_selectors", update_value_selectors)
        .method("render", render)
        .method("_replacing_in_all_columns", replacing_in_all_columns)
        .method("_on_column_change", on_column_change)
        .method("get_column_description", get_column_description)
        .method("get_description", get_description)
        .method("is_valid_transformation", is_valid)
        .method("get_code_suffix", get_code_suffix)
        .method("get_code", get_code)
        .method_cls("get_result_df", get_result_df)
        .method("get_transformation_insight", domain::pandas_notes);
}
