// zorvex.transformations.indicator_columns: replace the chosen columns by indicator columns
// (one-hot encoding) with one call of pandas' get_dummies on the whole frame.
#include "domain/result_size.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.indicator_columns"};

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("column") = py::none();
    self.attr("column_picker") =
        G("Multiselect")("options"_a = py::list(self.attr("get_df")().attr("columns")),
                         "placeholder"_a = "Choose column(s)", "focus_after_init"_a = true);
    self.attr("drop_first_dummy_checkbox") = zvx::checkbox("Remove the first dummy (k-1 instead of k dummies)");
    self.attr("create_na_dummy_checkbox") = zvx::checkbox("Create dummy for missing values");
}

void render(py::object self) {
    self.attr("set_title")("One Hot Encode column(s)");
    self.attr("set_content")(self.attr("column_picker"), G("widgets").attr("HTML")("value"_a = "<br>"),
                             self.attr("drop_first_dummy_checkbox"), self.attr("create_na_dummy_checkbox"));
}

py::str get_description(py::object self) {
    py::list names;
    for (py::handle name : self.attr("column_picker").attr("value")) names.append(zvx::escape(name));
    return zvx::html("<b>OneHotEncode column(s)</b> {}", zvx::markup(py::str(", ").attr("join")(names)));
}

py::str flag(py::object checkbox) { return py::str(zvx::truthy(checkbox.attr("value")) ? "True" : "False"); }

// The chosen columns of object type without any value. pandas 2.2 warns (FutureWarning) when it
// adds the missing-value indicator of such a column; as categorical columns they give the very
// same indicator columns without the warning.
py::dict columns_without_values(py::object self, const py::list& names) {
    py::dict categorical;
    py::object df = self.attr("get_df")();
    py::object columns = df.attr("columns");
    for (py::handle name : names) {
        if (!zvx::truthy(columns.attr("__contains__")(name))) continue;
        py::object column = df[name];
        if (!py::isinstance(column, G("pd").attr("Series"))) continue;
        if (!zvx::equals(py::str(column.attr("dtype")), "object")) continue;
        if (zvx::truthy(column.attr("notna")().attr("any")())) continue;
        categorical[name] = py::str("category");
    }
    return categorical;
}

// The indicator columns that pandas makes of one column under `prefix`, found from its distinct
// values alone: get_dummies names one column prefix_value per value (per category of a
// categorical column), the missing values' one prefix_nan.
py::list indicator_names(py::object series, py::handle label, py::object prefix, bool drop_first, bool dummy_na) {
    py::list names;
    zvx::within(zvx::import("warnings").attr("catch_warnings")(), [&] {
        zvx::import("warnings").attr("simplefilter")("ignore");
        py::object values = series.attr("drop_duplicates")().attr("reset_index")("drop"_a = true);
        py::dict data;
        data[py::int_(0)] = values;
        py::object frame = G("pd").attr("DataFrame")(data);
        py::list columns;
        columns.append(py::int_(0));
        names = py::list(G("pd").attr("get_dummies")(frame, "columns"_a = columns, "prefix"_a = prefix,
                                                       "drop_first"_a = drop_first, "dummy_na"_a = dummy_na)
                             .attr("columns"));
    });
    (void)label;
    return names;
}

// The prefixes of the chosen columns' indicator columns, by column: each column's own name, or
// the first of name_2, name_3, ... whose indicator columns are no column that stays in the frame
// (nor another chosen column's indicator): get_dummies would add a second column of that name.
// Empty when every column keeps its own name. Refuses, before any work, an encoding that would
// make more columns or values than memory holds.
py::dict free_prefixes(py::object self, const py::list& chosen) {
    py::object df = self.attr("get_df")();
    bool drop_first = zvx::truthy(self.attr("drop_first_dummy_checkbox").attr("value"));
    bool dummy_na = zvx::truthy(self.attr("create_na_dummy_checkbox").attr("value"));
    py::list labels(df.attr("columns"));
    std::vector<py::object> series;
    std::int64_t new_columns = 0;
    for (py::handle label : chosen) {
        if (!labels.contains(label)) return py::dict();
        py::object column = df[label];
        if (!py::isinstance(column, G("pd").attr("Series"))) return py::dict();  // a repeated label
        std::int64_t levels = py::isinstance(column.attr("dtype"), G("pd").attr("CategoricalDtype"))
                                  ? py::len(column.attr("cat").attr("categories"))
                                  : column.attr("nunique")().cast<std::int64_t>();
        new_columns += levels + (dummy_na ? 1 : 0);
        series.push_back(column);
    }
    domain::check_result_size(py::len(df), new_columns, "One-hot encoding",
                              "Please choose columns with fewer distinct values");

    py::set taken;
    for (py::handle label : labels) {
        if (!chosen.contains(label)) taken.add(label);
    }
    py::dict prefixes;
    bool renamed = false;
    for (std::size_t i = 0; i < series.size(); ++i) {
        py::object label = chosen[i];
        py::object own = zvx::builtins("str")(label);
        py::object prefix = own;
        py::list names;
        for (int number = 2;; ++number) {
            names = indicator_names(series[i], label, prefix, drop_first, dummy_na);
            bool clash = false;
            for (py::handle name : names) clash = clash || taken.contains(name);
            if (!clash) break;
            prefix = own + py::str("_" + std::to_string(number));
            renamed = true;
        }
        for (py::handle name : names) taken.add(name);
        prefixes[label] = prefix;
    }
    return renamed ? prefixes : py::dict();
}

py::str get_code(py::object self) {
    py::list names(self.attr("column_picker").attr("value"));
    py::dict prefixes = free_prefixes(self, names);
    py::str prefix_code("");
    if (!prefixes.empty()) prefix_code = zvx::code(", prefix={}", prefixes);
    py::str source = zvx::code("{DF_OLD}");
    if (zvx::truthy(self.attr("create_na_dummy_checkbox").attr("value"))) {
        py::dict categorical = columns_without_values(self, names);
        if (!categorical.empty()) source = zvx::code("{DF_OLD}.astype({})", categorical);
    }
    return zvx::code("{DF_OLD} = pd.get_dummies({}, columns={}, drop_first={}, dummy_na={}{})", zvx::raw(source),
                     names, zvx::raw(flag(self.attr("drop_first_dummy_checkbox"))),
                     zvx::raw(flag(self.attr("create_na_dummy_checkbox"))), zvx::raw(prefix_code));
}

}  // namespace

PYBIND11_MODULE(indicator_columns, m) {
    m.doc() = "Replace the chosen columns by indicator columns (one-hot encoding).";

    // Imports, in order.
    m.attr("pd") = zvx::pandas();
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Multiselect") = zvx::from_import("zorvex.widgets", "Multiselect");

    zvx::Class(m, "IndicatorColumns", m.attr("Transformation"),
               "Create a column for each unique value indicating its presence or absence.")
        .init_cls(init)
        .method("render", render)
        .method("get_description", get_description)
        .method("get_code", get_code);
}
