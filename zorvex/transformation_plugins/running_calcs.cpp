// zorvex.transformation_plugins.running_calcs: running calculations down one numeric column,
// optionally restarted within groups: cumulative sum, cumulative product and percentage change.
//
// NumericTransformation is the kind guard: it finds the frame's numeric columns once, at
// construction, and builds and shows a plugin's form only when there is one.
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace {

const zvx::Globals G{"zorvex.transformation_plugins.running_calcs"};

// ---------------------------------------------------------------- the kind guard

void numeric_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list include;
    include.append("number");
    py::object numeric = self.attr("get_df")().attr("select_dtypes")("include"_a = include);
    self.attr("numeric_columns") = py::list(numeric.attr("columns"));
    if (zvx::truthy(self.attr("has_numeric_columns")())) self.attr("init_numeric_transformation")();
}

void numeric_render(py::object self) {
    if (zvx::truthy(self.attr("has_numeric_columns")())) {
        self.attr("render_numeric_transformation")();
        return;
    }
    py::object message = G("notification")(
        "<b>Error:</b> Currently, the dataframe contains no numeric columns.", "type"_a = "error");
    self.attr("outlet").attr("set_content")(message);
}

py::bool_ has_numeric_columns(py::object self) {
    return py::bool_(py::len(self.attr("numeric_columns")) > 0);
}

// The new column is named after the chosen column and the calculation (no column, no name), with
// the first free name after it when a column of the frame holds that name already.
void user_changed_column_input(py::object self, py::object column, py::object suffix) {
    py::object name = column.is_none()
                          ? py::object(py::str(""))
                          : domain::free_column_name(py::set(self.attr("get_df")().attr("columns")),
                                                     zvx::concat({column, py::str("_"), suffix}));
    self.attr("set_column")(name);
}

void hook_does_nothing(py::object /*self*/) {}

// ---------------------------------------------------------------- what numpy reports

// A running sum or product that outgrows the largest float, or meets inf times 0, makes numpy
// report an overflow or an invalid value: that depends on the data, and no spelling of the code
// avoids it. The step's run notes the report (numpy's floating-point error call-back, so no warning
// is printed into the notebook) and the step's insight says it.
void note_report(py::list reports, py::object kind, py::object /*flag*/) {
    if (!reports.contains(kind)) reports.append(kind);
}

py::object numeric_get_result_df(py::object cls, py::object self) {
    py::list reports;
    self.attr("_numpy_reports") = reports;
    py::object call = zvx::partial(zvx::function("_note_report", note_report), reports);
    py::object result;
    zvx::within(zvx::numpy().attr("errstate")("over"_a = "call", "invalid"_a = "call", "divide"_a = "call",
                                              "call"_a = call),
                [&] { result = zvx::super_(cls, self).attr("get_result_df")(); });
    return result;
}

py::object numeric_insight(py::object cls, py::object self) {
    py::object reports = py::getattr(self, "_numpy_reports", py::list());
    if (py::len(reports) == 0) return zvx::super_(cls, self).attr("get_transformation_insight")();
    py::list said;
    for (py::handle kind : reports) {
        said.append(zvx::concat({py::reinterpret_borrow<py::object>(kind),
                                 py::str(zvx::equals(kind, "divide") ? " by zero" : "")}));
    }
    return G("notification")(
        zvx::html("While computing the new column, numpy reported: <b>{} encountered</b>.<br>"
                  "The new column holds inf or missing values from that row on. "
                  "Please check the values of <b>{}</b> (inf, very large numbers)",
                  py::str(", ").attr("join")(said), self.attr("value_column_input").attr("value")),
        "type"_a = "warning");
}

// The column chooser's change callback: (self, suffix) are bound, the chooser comes last.
void value_column_changed(py::object self, py::object suffix, py::object chooser) {
    self.attr("user_changed_column_input")(chooser.attr("value"), suffix);
}

// ---------------------------------------------------------------- the plugins

struct Member {
    const char* cls;
    const char* name;
    const char* description;
    const char* suffix;
    const char* title;
    const char* label;
    const char* ending;         // after the column's brackets
    const char* missing_column; // first line of the message for a run without a column
};

// Percentage change passes fill_method=None: pandas 2.2 deprecates the default, which filled gaps
// forward before computing (and warns whenever the column has one).
const Member kMembers[] = {
    {"PercentageChange", "Percentage change",
     "Window function: calculate the percentage change of a column, optionally within groups.",
     "pct_change", "Calculate percentage change", "Calculate percentage change of",
     ".transform('pct_change', fill_method=None)",
     "You haven't specified the column for which you want to calculate the percentage change."},
    {"CumulativeProduct", "Cumulative product",
     "Window function: calculate the cumulative product, optionally within groups.", "cumprod",
     "Calculate cumulative product", "Calculate cumulative product of", ".cumprod()",
     "You haven't specified the column for which you want to calculate the cumulative product."},
    {"CumulativeSum", "Cumulative sum",
     "Window function: calculate the cumulative sum, optionally within groups.", "cumsum",
     "Calculate cumulative sum", "Calculate cumulative sum of", ".cumsum()",
     "You haven't specified the column for which you want to calculate the cumulative sum."},
};

void member_init(const Member& member, py::object self) {
    py::str suffix(member.suffix);
    py::object columns = py::list(self.attr("get_df")().attr("columns"));
    py::object callback =
        zvx::partial(zvx::function("_value_column_changed", value_column_changed), self, suffix);
    self.attr("value_column_input") =
        G("Singleselect")("options"_a = self.attr("numeric_columns"), "placeholder"_a = "Choose column",
                          "focus_after_init"_a = true, "on_change"_a = callback);
    self.attr("groupby_columns_input") =
        G("Multiselect")("options"_a = columns, "placeholder"_a = "Choose column(s) - optional");
    self.attr("user_changed_column_input")(self.attr("value_column_input").attr("value"), suffix);
}

void member_render(const Member& member, py::object self) {
    py::object html = G("widgets").attr("HTML");
    self.attr("set_title")(member.title);
    self.attr("set_content")(html(member.label), self.attr("value_column_input"),
                             html("For each group in - optional"), self.attr("groupby_columns_input"),
                             self.attr("rename_column_group"));
}

// Grouping by a categorical column makes pandas 2.2 warn that the default of `observed` changes;
// a running calculation gives every row its value either way, so such a grouping says
// observed=True and any other is written as it is.
bool groups_by_a_category(py::object self, py::handle groups) {
    py::object categorical = zvx::pandas().attr("CategoricalDtype");
    py::object dtypes = self.attr("get_df")().attr("dtypes");
    for (py::handle item : dtypes.attr("items")()) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(item);
        if (groups.contains(pair[0]) && py::isinstance(pair[1], categorical)) return true;
    }
    return false;
}

py::str member_get_code(const Member& member, py::object self) {
    py::object groups = self.attr("groupby_columns_input").attr("value");
    py::object group_part = py::str("");
    if (py::len(groups) > 0) {
        group_part = zvx::code(groups_by_a_category(self, groups) ? ".groupby({}, observed=True)" : ".groupby({})",
                               groups);
    }
    return zvx::code("{DF_OLD}[{}] = {DF_OLD}{}[{}]{}", self.attr("new_column_name_input").attr("value"),
                     zvx::raw(group_part), self.attr("value_column_input").attr("value"),
                     zvx::raw(py::str(member.ending)));
}

py::bool_ member_is_valid(const Member& member, py::object self) {
    if (self.attr("value_column_input").attr("value").is_none()) {
        std::string message = std::string("\n") + std::string(16, ' ') + member.missing_column + "\n" +
                              std::string(16, ' ') + "Please select a column.\n" + std::string(12, ' ');
        zvx::raise_zorvex_error(py::str(message));
    }
    return py::bool_(true);
}

void define_member(py::module_& m, const Member& member) {
    const Member* p = &member;
    zvx::Class(m, member.cls, py::make_tuple(m.attr("NumericTransformation"), m.attr("TransformationPlugin")))
        .attr("name", py::str(member.name))
        .attr("description", py::str(member.description))
        .method("init_numeric_transformation", [p](py::object self) { member_init(*p, self); })
        .method("render_numeric_transformation", [p](py::object self) { member_render(*p, self); })
        .method("get_code", [p](py::object self) { return member_get_code(*p, self); })
        .method("is_valid_transformation", [p](py::object self) { return member_is_valid(*p, self); })
        .method_cls("get_result_df", numeric_get_result_df)
        .method_cls("get_transformation_insight", numeric_insight);
}

}  // namespace

PYBIND11_MODULE(running_calcs, m) {
    m.doc() = "Transformation plugins for running calculations: cumulative sum, cumulative product "
              "and percentage change, optionally within groups.";
    for (const char* name : {"TransformationPlugin", "DF_OLD", "Singleselect", "Multiselect"}) {
        m.attr(name) = zvx::from_import("zorvex.plugins", name);
    }
    for (const char* name : {"Transformation", "notification", "ZorvexError", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("widgets") = zvx::ipywidgets();

    zvx::Class(m, "NumericTransformation", m.attr("Transformation"),
               "A transformation on the numeric columns of the frame: its form is built and shown "
               "only when the frame has at least one numeric column.")
        .method("init_numeric_transformation", hook_does_nothing,
                py::doc("Hook: build the plugin's inputs. Called once, by the constructor, when the "
                        "frame has numeric columns."))
        .method("render_numeric_transformation", hook_does_nothing,
                py::doc("Hook: set the title and the content. Called by render when the frame has "
                        "numeric columns."))
        .init_cls(numeric_init)
        .method("render", numeric_render)
        .method("has_numeric_columns", has_numeric_columns)
        .method("user_changed_column_input", user_changed_column_input, py::arg("column"),
                py::arg("suffix") = "",
                py::doc("Name the new column after `column` and `suffix` (empty without a column)."));

    for (const Member& member : kMembers) define_member(m, member);
}
