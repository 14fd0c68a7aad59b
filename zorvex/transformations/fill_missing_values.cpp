// zorvex.transformations.fill_missing_values: fill the missing values of the chosen columns.
//
// The fill methods are small option classes, each a box (the panel shown below the method
// dropdown) that writes one fragment of pandas code appended to the picked columns' frame
// expression. The step assigns the filled columns back to that same expression, so it changes the
// frame in place and keeps its name.
#include "domain/domain.hpp"
#include "typed_value.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.fill_missing_values"};

// The picked columns' frame expression, read anew from the owning transformation.
py::object frame_code(py::object option) {
    return option.attr("transformation").attr("get_df_code")();
}

// ---------------------------------------------------------------- options

void option_init(py::object cls, py::object self, py::object transformation, py::kwargs kwargs) {
    self.attr("transformation") = transformation;
    zvx::super_(cls, self).attr("__init__")(**kwargs);
}

void custom_value_init(py::object cls, py::object self, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("value") = G("ValueSelector")(self.attr("transformation"), "show_column"_a = false,
                                            "show_missing_value"_a = false);
    py::list children;
    children.append(self.attr("value"));
    self.attr("children") = children;
}

// What fillna takes as its value: one value, or a dict of one value per column; never a missing
// value, which pandas reads as no value at all.
domain::ValueUse fill_value_use() {
    domain::ValueUse use;
    use.missing = "a missing value cannot fill missing values";
    use.several = "several values cannot fill one gap (a dict such as {'a': 0, 'b': 1} fills each column "
                  "with its own value)";
    return use;
}

py::str custom_value_get_code(py::object self) {
    py::object selector = self.attr("value");
    if (zvx::equals(selector.attr("type_dropdown").attr("value"), "string value")) {
        // A text fills the picked columns: pandas reads it as a time span in those of durations.
        py::object form = self.attr("transformation");
        py::object df = form.attr("df");
        py::list picked = py::list(form.attr("column").attr("value"));
        py::list dtypes;
        py::list labels = py::list(df.attr("columns"));
        py::object all_dtypes = df.attr("dtypes");
        for (size_t i = 0; i < labels.size(); ++i) {
            if (picked.contains(labels[i])) dtypes.append(all_dtypes.attr("iloc")[py::int_(i)]);
        }
        domain::refuse_retired_time_unit(selector.attr("value_input").attr("value"), dtypes);
    }
    return zvx::code(".fillna({})", zvx::raw(typed_value::code(self.attr("value"), fill_value_use())));
}

// The other options append a fixed fragment: the picked columns' frame fills the gaps with one of
// its statistics (`.fillna(<frame>.mean(numeric_only=True))`), or a fill method is called as it is.
// Mean and median skip the columns that are not numeric (numeric_only=True), so a choice that
// holds text or date columns fills the numeric ones and leaves the others as they are; the form
// says which it left (see check_numbers_to_average below).
struct Fill {
    const char* cls;
    const char* doc;
    const char* label;      // the option's text in the method dropdown
    const char* statistic;  // `.fillna(<frame><statistic>)`, or nullptr
    const char* method;     // the code as it is, where there is no statistic
    const char* average;    // "mean" or "median": a statistic of numbers only; else nullptr
};

const Fill kFills[] = {
    {"Mean", "Replace with mean of column.", "Mean of column", ".mean(numeric_only=True)", nullptr,
     "mean"},
    {"Median", "Replace with median of column.", "Median of column", ".median(numeric_only=True)",
     nullptr, "median"},
    {"Mode", "Replace with mode of column.", "Mode (most frequent value) of column",
     ".mode().iloc[0]", nullptr, nullptr},
    {"ForwardFill", "Forward fill nas in column.", "Last valid value (forward fill)", nullptr,
     ".ffill()", nullptr},
    {"BackwardFill", "Backward fill nas in column.", "Next valid value (backward fill)", nullptr,
     ".bfill()", nullptr},
};

py::str fill_get_code(const Fill& fill, py::object self) {
    if (!fill.statistic) return py::str(fill.method);
    return zvx::code(".fillna({}{})", zvx::raw(frame_code(self)), zvx::raw(py::str(fill.statistic)));
}

// ---------------------------------------------------------------- FillMissingValues

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("df") = self.attr("get_df")();
    self.attr("column") = G("ColumnPicker")("transformation"_a = self, "width"_a = "lg",
                                            "focus_after_init"_a = true,
                                            "set_all_columns_as_default"_a = true);
    self.attr("type_dropdown") = G("Singleselect")("options"_a = G("OPTIONS"), "set_soft_value"_a = true,
                                                   "on_change"_a = self.attr("_update_type_outlet"));
    self.attr("type_outlet") = G("widgets").attr("VBox")();
    self.attr("type_option") = py::none();
    self.attr("_update_type_outlet")();
}

void update_type_outlet(py::object self, py::args /*dropdown*/) {
    py::object option_class = self.attr("type_dropdown").attr("value");
    py::object replaced = self.attr("type_option");
    self.attr("type_option") = option_class("transformation"_a = self);
    py::list children;
    children.append(self.attr("type_option"));
    self.attr("type_outlet").attr("children") = children;
    // The panel of the method chosen before goes with its inputs.
    zvx::close_replaced(replaced, self);
}

void render(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_title")("Fill missing values");
    py::list children;
    children.append(HTML("Fill missing values in"));
    children.append(self.attr("column"));
    children.append(HTML("with"));
    children.append(self.attr("type_dropdown"));
    children.append(self.attr("type_outlet"));
    self.attr("set_content")(G("widgets").attr("VBox")(children));
}

py::object get_df_code(py::object self) { return self.attr("column").attr("get_df_code")(); }

py::str get_code(py::object self) {
    py::object frame = self.attr("get_df_code")();
    return zvx::code("{0} = {0}{1}", zvx::raw(frame), zvx::raw(self.attr("type_option").attr("get_code")()));
}

py::str get_description(py::object /*self*/) { return py::str("<b>Fill missing values</b>"); }

// The most frequent value of a column of lists (or other collections) is such a collection, which
// fillna cannot take as one value: pandas refuses a list, a tuple, a set or an array, and reads a
// dict as values per row label, filling nothing. Only columns of objects can hold such values.
void refuse_collection_modes(py::handle values) {
    py::list kinds;
    kinds.append("object");
    py::object objects = values.attr("select_dtypes")("include"_a = kinds);
    if (py::len(objects.attr("columns")) == 0) return;
    py::object modes;
    // pandas notes when it cannot sort modes of mixed kinds; the step's own run shows that note.
    py::module_ warnings = zvx::import("warnings");
    zvx::within(warnings.attr("catch_warnings")(), [&] {
        warnings.attr("simplefilter")("ignore");
        modes = objects.attr("mode")();
    });
    if (py::len(modes) == 0) return;
    py::object is_list_like = zvx::pandas().attr("api").attr("types").attr("is_list_like");
    py::object labels = modes.attr("columns");
    for (std::size_t i = 0, n = py::len(labels); i < n; ++i) {
        py::object mode = modes.attr("iloc")[py::make_tuple(0, i)];
        if (!zvx::truthy(is_list_like(mode))) continue;
        zvx::raise_zorvex_error(zvx::html(
            "The most frequent value of the column <b>{}</b> is a collection of values (a <b>{}</b>), which "
            "cannot fill a missing value.<br>Please choose another fill method for that column, e.g. the last "
            "valid value (forward fill), or turn its values into text first, e.g. with 'Change data type' to "
            "'String/Text'.",
            labels[py::int_(i)], py::type::handle_of(mode).attr("__name__")));
    }
}

// The mean and the median fill only the columns that pandas computes them of: numeric_only=True
// takes the columns of a numeric dtype (numbers, booleans, nullable numbers; is_numeric_dtype is
// pandas' own test of it), and of those a column without any number has none either (NaN fills
// nothing). Where no picked column has one, the step would fill nothing: it is refused, naming the
// columns. Otherwise the step fills the others, and the columns whose gaps it leaves are kept in
// `_unfilled_note` for the notes shown after the step (None when it leaves none).
void check_numbers_to_average(py::object self, const py::list& names, const char* average) {
    py::object values = self.attr("get_df")()[names];
    py::object is_numeric = zvx::pandas().attr("api").attr("types").attr("is_numeric_dtype");
    py::object dtypes = values.attr("dtypes");
    py::object gaps = values.attr("isna")();
    py::object only_gaps = gaps.attr("all")();
    py::object some_gaps = gaps.attr("any")();
    py::list without;   // every picked column without a statistic: what it holds, in words
    py::list left;      // those of them that have missing values
    bool any_average = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        py::int_ at(i);
        py::object dtype = dtypes.attr("iloc")[at];
        bool numeric = zvx::truthy(is_numeric(dtype));
        if (numeric && !zvx::truthy(only_gaps.attr("iloc")[at])) {
            any_average = true;
            continue;
        }
        py::str said = numeric ? zvx::html("<b>{}</b> holds no numbers", names[i])
                               : zvx::html("<b>{}</b> holds {} values", names[i], dtype);
        without.append(said);
        if (zvx::truthy(some_gaps.attr("iloc")[at])) left.append(said);
    }
    py::str comma(", ");
    if (!any_average) {
        zvx::raise_zorvex_error(zvx::html(
            "The {0} is computed of numbers only, so it cannot fill the chosen columns: {1}.<br>Please choose "
            "columns of numbers, or another fill method, e.g. the most frequent value (mode). A column of numbers "
            "stored as text or objects becomes numeric with 'Change data type'.",
            zvx::markup(py::str(average)), zvx::markup(comma.attr("join")(without))));
    }
    if (left.empty()) return;
    self.attr("_unfilled_note") = zvx::html(
        "The {0} filled the columns of numbers only; the missing values of these columns remain: {1}.",
        zvx::markup(py::str(average)), zvx::markup(comma.attr("join")(left)));
}

// Refusals before the step runs: no column, a typed value that fillna cannot take (none, None, a
// list), the mean or median of columns without numbers, the mode of columns without any value
// (they have no most frequent value to fill in) and a mode that is a collection of values.
py::bool_ is_valid(py::object self) {
    self.attr("_unfilled_note") = py::none();
    py::list names(self.attr("column").attr("value"));
    if (py::len(names) == 0) {
        zvx::raise_zorvex_error(
            py::str("No columns are selected.<br>Please select one or multiple columns"));
    }
    py::object option = self.attr("type_option");
    if (py::isinstance(option, G("CustomValue"))) {
        typed_value::value(option.attr("value"), fill_value_use());
    }
    for (const Fill& fill : kFills) {
        if (fill.average && py::isinstance(option, G(fill.cls))) check_numbers_to_average(self, names, fill.average);
    }
    if (py::isinstance(option, G("Mode"))) {
        py::object values = self.attr("get_df")()[names];
        if (!zvx::truthy(values.attr("notna")().attr("to_numpy")().attr("any")())) {
            zvx::raise_zorvex_error(py::str(
                "The chosen columns hold no values, so they have no most frequent value to fill "
                "in.<br>Please choose another fill method, or columns that hold values."));
        }
        refuse_collection_modes(values);
    }
    return py::bool_(true);
}

// Whether pandas downcasts a filled column of objects (None filled with 0 becomes integers)
// depends on the data, and no spelling of the fill avoids pandas' notice that this will change:
// the step runs, and the form shows what pandas said instead of a warning in the notebook.
py::object get_result_df(py::object cls, py::object self) { return domain::run_noting_warnings(cls, self); }

// After a run: the columns whose gaps a mean or median left, then what pandas noted.
py::object get_transformation_insight(py::object self) {
    py::object insight = domain::pandas_notes(self);
    py::object unfilled = py::getattr(self, "_unfilled_note", py::none());
    if (unfilled.is_none()) return insight;
    py::list notes;
    notes.append(G("notification")(unfilled, "type"_a = "warning"));
    for (py::handle note : insight.attr("children")) notes.append(note);
    insight.attr("children") = notes;
    return insight;
}

}  // namespace

PYBIND11_MODULE(fill_missing_values, m) {
    m.doc() = "Fill the missing values of one or more columns.";
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Transformation") = zvx::from_import("zorvex.helper", "Transformation");
    m.attr("notification") = zvx::from_import("zorvex.helper", "notification");
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets", "Singleselect");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");
    m.attr("ValueSelector") = zvx::from_import("zorvex.transformations.form_parts", "ValueSelector");

    py::object Option = zvx::Class(m, "Option", zvx::widgets("VBox"), "Base class for the replace option.")
                            .init_cls(option_init, py::arg("transformation") = py::none())
                            .method("get_code", zvx::abstract_method)
                            .type();

    py::object CustomValue = zvx::Class(m, "CustomValue", Option, "Replace with custom value.")
                                 .init_cls(custom_value_init)
                                 .method("get_code", custom_value_get_code)
                                 .type();

    py::list options;
    options.append(py::make_tuple("Custom value", CustomValue));
    for (const Fill& fill : kFills) {
        const Fill* f = &fill;
        py::object option = zvx::Class(m, fill.cls, Option, fill.doc)
                                .method("get_code", [f](py::object self) { return fill_get_code(*f, self); })
                                .type();
        options.append(py::make_tuple(fill.label, option));
    }
    m.attr("OPTIONS") = options;

    zvx::Class(m, "FillMissingValues", m.attr("Transformation"),
               "Fill / Impute missing values (NAs) in one or more columns.")
        .init_cls(init)
        .method("_update_type_outlet", update_type_outlet)
        .method("render", render)
        .method("get_df_code", get_df_code)
        .method("get_code", get_code)
        .method("get_description", get_description)
        .method("is_valid_transformation", is_valid)
        .method_cls("get_result_df", get_result_df)
        .method("get_transformation_insight", get_transformation_insight);
}
