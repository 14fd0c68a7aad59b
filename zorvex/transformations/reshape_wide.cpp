// zorvex.transformations.reshape_wide: pivot the frame from long to wide format. The values of a
// variable column become new columns, filled from a value column; every other column is part of
// the row key.
#include "reshape_parts.hpp"

#include "domain/domain.hpp"
#include "domain/result_size.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.reshape_wide"};

py::list frame_columns(py::object self) { return py::list(self.attr("get_df")().attr("columns")); }

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("explanation_image") = reshape::explanation_image(G, "long_to_wide.png");
    if (zvx::truthy(self.attr("_pivot_is_possible")())) self.attr("_init_UI")();
}

py::bool_ pivot_is_possible(py::object self) { return py::bool_(py::len(frame_columns(self)) >= 3); }

// The two selectors over the frame's columns, preset to the second-to-last and the last column.
void init_ui(py::object self) {
    py::list columns = frame_columns(self);
    std::size_t n = py::len(columns);
    self.attr("variable_dropdown") = G("SingleColumnSelector")(
        "placeholder"_a = "Variable column", "options"_a = columns, "value"_a = columns[n - 2],
        "set_soft_value"_a = true, "focus_after_init"_a = true, "width"_a = "md");
    self.attr("value_dropdown") = G("SingleColumnSelector")(
        "placeholder"_a = "Value column", "options"_a = columns, "value"_a = columns[n - 1],
        "set_soft_value"_a = true, "width"_a = "md");
}

// The selectors are made for the frame the form shows now: when the form was opened on a frame
// that had too few columns, or on other columns, they are made anew (keeping a choice that is
// still a column).
void ensure_ui(py::object self) {
    if (!py::hasattr(self, "variable_dropdown") || !py::hasattr(self, "value_dropdown")) {
        self.attr("_init_UI")();
        return;
    }
    py::object variable = self.attr("variable_dropdown");
    py::object value = self.attr("value_dropdown");
    py::list columns = frame_columns(self);
    if (py::list(variable.attr("options")).equal(columns) && py::list(value.attr("options")).equal(columns)) {
        return;
    }
    py::object chosen_variable = variable.attr("value");
    py::object chosen_value = value.attr("value");
    self.attr("_init_UI")();
    if (columns.contains(chosen_variable)) {
        self.attr("variable_dropdown").attr("value") = chosen_variable;
    }
    if (columns.contains(chosen_value)) {
        self.attr("value_dropdown").attr("value") = chosen_value;
    }
}

void render(py::object self) {
    self.attr("set_title")("Pivot long to wide format");
    if (zvx::truthy(self.attr("_pivot_is_possible")())) {
        ensure_ui(self);
        self.attr("_show_UI")();
    } else {
        self.attr("_show_too_few_columns_error")();
    }
}

void show_ui(py::object self) {
    self.attr("set_content")(self.attr("explanation_image"),
                             G("widgets").attr("HTML")("value"_a = "Pivot the variable and value columns."),
                             self.attr("variable_dropdown"), self.attr("value_dropdown"),
                             self.attr("rename_df_group"));
}

void show_too_few_columns_error(py::object self) {
    std::size_t n = py::len(frame_columns(self));
    py::str message = zvx::html("Pivoting is only possible if the dataframe has <b>at least 3 columns</b>. "
                                "Currently, the dataframe has only {} columns.", n);
    py::object warning = G("notification")(message, "type"_a = "warning");
    self.attr("outlet").attr("set_content")(
        G("widgets").attr("VBox")(py::make_tuple(self.attr("explanation_image"), warning)));
}

py::list remaining_columns(py::object self) {
    py::list columns = frame_columns(self);
    columns.attr("remove")(self.attr("variable_dropdown").attr("value"));
    columns.attr("remove")(self.attr("value_dropdown").attr("value"));
    return columns;
}

// With more key columns than this, the key is built in one piece: set_index and reset_index add
// and remove the key's columns one at a time, which takes minutes on a frame of a thousand columns.
constexpr std::size_t WIDE_KEY = 50;

// New columns named like a column of the key would clash with it: pandas refuses to put the key
// back beside them. Such a value's column takes the first free name value_2, value_3, ...
py::dict clashing_names(py::object self, py::object variable, const py::list& remaining) {
    py::dict renamed;
    py::object values = self.attr("get_df")()[variable];
    if (!py::isinstance(values, G("pd").attr("Series"))) return renamed;
    py::list taken = remaining.attr("copy")();
    py::list distinct(values.attr("drop_duplicates")());
    for (py::handle value : distinct) taken.append(value);
    for (py::handle value : distinct) {
        if (!py::isinstance<py::str>(value) || !remaining.contains(value)) continue;
        py::str candidate = domain::free_column_name(taken, value);
        taken.append(candidate);
        renamed[value] = candidate;
    }
    return renamed;
}

py::str get_code(py::object self) {
    py::object variable = self.attr("variable_dropdown").attr("value");
    py::object value = self.attr("value_dropdown").attr("value");
    py::list remaining = self.attr("_remaining_columns")();
    py::dict renamed = clashing_names(self, variable, remaining);
    py::str rename("");
    if (!renamed.empty()) rename = zvx::code(".rename(columns={})", renamed);
    py::str first;
    if (py::len(remaining) == 1) {
        first = zvx::code("{DF_NEW} = {DF_OLD}.pivot(index={}, columns={}, values={}){}.reset_index()\n",
                          remaining[0], variable, value, zvx::raw(rename));
    } else if (py::len(remaining) + 1 <= WIDE_KEY) {
        remaining.append(variable);
        first = zvx::code("{DF_NEW} = {DF_OLD}.set_index({})[{}].unstack(-1){}.reset_index()\n", remaining,
                          value, zvx::raw(rename));
    } else {
        remaining.append(variable);
        first = zvx::code("{DF_NEW} = {DF_OLD}[{}].set_axis(pd.MultiIndex.from_frame({DF_OLD}[{}])).unstack(-1){}\n"
                          "{DF_NEW} = pd.concat([{DF_NEW}.index.to_frame(index=False), "
                          "{DF_NEW}.reset_index(drop=True)], axis=1)\n",
                          value, remaining, zvx::raw(rename));
    }
    return zvx::code("{}{DF_NEW}.columns.name = ''", zvx::raw(first));
}

// Refuses, before any work, a pivot whose new columns (one per value of the variable column, for
// each distinct key) memory would not hold.
// Also refuses what pandas cannot pivot, in the form's words: one column as both the variable and
// the value, and rows that would fill the same cell.
py::bool_ is_valid_transformation(py::object self) {
    py::object df = self.attr("get_df")();
    py::object variable = self.attr("variable_dropdown").attr("value");
    if (variable.equal(self.attr("value_dropdown").attr("value"))) {
        zvx::raise_zorvex_error(zvx::html(
            "The column <b>{}</b> is chosen as the variable column and as the value column.<br><br>Please choose "
            "two different columns", variable));
    }
    py::list remaining = self.attr("_remaining_columns")();
    py::object values = df[variable];
    if (!py::isinstance(values, G("pd").attr("Series"))) return py::bool_(true);
    py::list key = remaining.attr("copy")();
    key.append(variable);
    if (zvx::truthy(df.attr("duplicated")(key).attr("any")())) {
        zvx::raise_zorvex_error(zvx::html(
            "Some rows have the same values in all other columns and in the variable column <b>{}</b>, so they "
            "would fill the same cell.<br><br>Please combine these rows first (e.g. with a group-by), or choose "
            "another variable or value column", variable));
    }
    std::int64_t columns = values.attr("nunique")("dropna"_a = false).cast<std::int64_t>();
    std::int64_t rows = py::len(df[remaining].attr("drop_duplicates")());
    domain::check_result_size(rows, columns, "This pivot",
                              "Please choose a variable column with fewer distinct values");
    return py::bool_(true);
}

py::str get_description(py::object self) {
    return zvx::html("<b>Pivot dataframe</b> from long to wide format using the variable column '{}' and "
                     "the value column '{}'",
                     self.attr("variable_dropdown").attr("value"), self.attr("value_dropdown").attr("value"));
}

}  // namespace

PYBIND11_MODULE(reshape_wide, m) {
    m.doc() = "Pivot the dataframe from long to wide format.";

    // Imports, in order.
    m.attr("pd") = zvx::pandas();
    for (const char* name : {"Transformation", "notification", "DF_OLD", "DF_NEW"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("ZORVEX_LIBRARY_ROOT_PATH") = zvx::from_import("zorvex._path", "ZORVEX_LIBRARY_ROOT_PATH");
    m.attr("SingleColumnSelector") =
        zvx::from_import("zorvex.transformations.form_parts", "SingleColumnSelector");
    m.attr("widgets") = zvx::ipywidgets();

    zvx::Class(m, "ReshapeWide", m.attr("Transformation"), "Reshape the dataframe from long to wide format.")
        .init_cls(init)
        .method("render", render)
        .method("_pivot_is_possible", pivot_is_possible)
        .method("_init_UI", init_ui)
        .method("_show_UI", show_ui)
        .method("_show_too_few_columns_error", show_too_few_columns_error)
        .method("_remaining_columns", remaining_columns)
        .method("get_code", get_code)
        .method("is_valid_transformation", is_valid_transformation)
        .method("get_description", get_description);
}
