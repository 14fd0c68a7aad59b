// zorvex.transformations.assign_values_transformation: set the values of one column in the rows
// where a condition holds and, when asked, another value in all other rows.
//
// The column is written back whole, through Series.mask and Series.where: a value of another type
// than the column's (a text in a number column, missing values in a boolean column) then widens the
// column's type as pandas does when it combines values, where an assignment into a selection of
// rows (.loc[rows, column] = value) is refused by newer pandas versions and warns in pandas 2.
// Only the values written decide that type: the rows left alone keep their values exactly.
#include "typed_value.hpp"
#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.assign_values_transformation"};

py::list column_names(py::object df) { return py::list(df.attr("columns")); }

void update_else_section_on_change(py::object self, py::object /*change*/) {
    self.attr("_update_else_section")();
}

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object VBox = G("widgets").attr("VBox");
    self.attr("column") = py::none();
    self.attr("df") = self.attr("get_df")();
    self.attr("condition_section") = G("ConditionSection")(self, self.attr("df"), self.attr("column"),
                                                           "focus_after_init"_a = true);
    self.attr("target_column_dropdown") = G("SingleColumnSelector")(
        "options"_a = column_names(self.attr("df")), "set_soft_value"_a = true, "width"_a = "md",
        "on_change"_a = self.attr("_update_value_selectors"));
    self.attr("positive_value_box") = VBox();
    self.attr("negative_value_box") = VBox();
    py::object checkbox = G("widgets").attr("Checkbox")("value"_a = false, "description"_a = "add 'else' value");
    self.attr("add_else_checkbox") = checkbox;
    checkbox.attr("observe")(
        zvx::partial(zvx::function("_update_else_section_on_change", update_else_section_on_change), self),
        "names"_a = "value");
    checkbox.attr("add_class")("zorvex-checkbox");
    self.attr("else_section") = VBox();
    self.attr("_update_value_selectors")();
}

// A frame without columns has no target: the form then shows no value selectors, and the
// condition section refuses to run.
void update_value_selectors(py::object self, py::args /*dropdown*/, py::kwargs) {
    py::object column = self.attr("target_column_dropdown").attr("value");
    if (column.is_none()) return;
    py::object df = self.attr("df");
    py::object series = df[column];
    for (const char* side : {"positive", "negative"}) {
        std::string name = std::string(side) + "_value_selector";
        py::object replaced = py::getattr(self, name.c_str(), py::none());
        py::object selector =
            G("ValueSelector")(self, "series"_a = series, "columns"_a = column_names(df));
        py::list children;
        children.append(selector);
        self.attr(name.c_str()) = selector;
        self.attr((std::string(side) + "_value_box").c_str()).attr("children") = children;
        // The selector made for the column chosen before goes with its inputs.
        zvx::close_replaced(replaced, self);
    }
}

void render(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_title")("Set values by conditions");
    self.attr("set_content")(HTML("<h4>If</h4>"), self.attr("condition_section"),
                             HTML("<h4>Set value of column</h4>"), self.attr("target_column_dropdown"),
                             HTML("<h4>To</h4>"), self.attr("positive_value_box"),
                             self.attr("add_else_checkbox"), self.attr("else_section"));
}

void update_else_section(py::object self) {
    py::list children;
    if (zvx::truthy(self.attr("add_else_checkbox").attr("value"))) {
        // One heading for the form's life, shown each time the box is ticked.
        py::object heading = py::getattr(self, "_else_heading", py::none());
        if (heading.is_none()) {
            heading = G("widgets").attr("HTML")("<h4>and otherwise to</h4>");
            self.attr("_else_heading") = heading;
        }
        children.append(heading);
        children.append(self.attr("negative_value_box"));
    }
    self.attr("else_section").attr("children") = children;
}

bool with_else(py::object self) { return zvx::truthy(self.attr("add_else_checkbox").attr("value")); }

// The kind of value that a value selector takes from another column of the frame.
const char* const COLUMN_VALUE = "value of column";

bool takes_column(py::object selector) {
    return zvx::equals(selector.attr("type_dropdown").attr("value"), COLUMN_VALUE);
}

// A value taken from another column needs that column.
void check_column_chosen(py::object selector) {
    if (!takes_column(selector) || !selector.attr("value_input").attr("value").is_none()) return;
    zvx::raise_zorvex_error(py::str(
        "No column is chosen for the value.<br>Please choose the column whose values to take"));
}

// What Series.mask and Series.where take as the value they set: one value (a list would have to
// hold one value per row, a dict or set would become the value of a cell).
domain::ValueUse set_value_use() {
    domain::ValueUse use;
    use.several = "it is several values, and the step sets one value";
    use.mapping = "it is a dict of values, and the step sets one value";
    return use;
}

// Dates with a time zone and dates without one do not mix: pandas cannot tell which moment a date
// without a zone means in a zoned column (or the other way round) and turns the whole column into
// objects instead. So a typed date without a zone (pd.Timestamp('2024-01-31'), np.datetime64(...),
// also np.datetime64('NaT'), which pandas 2.2 takes with a warning) is refused for a column of zoned
// dates, a typed zoned date for a column of dates without one, and another column's dates when one
// of the two columns has a zone and the other has none. A zoned date is converted to a zoned
// column's own zone, a text is read in it, and pd.NaT stays a missing date in any column of dates.
py::object zone_of(py::handle dtype) {
    py::module_ pd = zvx::pandas();
    if (py::isinstance(dtype, pd.attr("DatetimeTZDtype"))) return dtype.attr("tz");
    return py::none();
}

bool naive_dates(py::handle dtype) {
    return zvx::equals(py::getattr(dtype, "kind", py::none()), "M") &&
           !py::isinstance(dtype, zvx::pandas().attr("DatetimeTZDtype"));
}

void refuse_mixed_zones(py::object self, py::object selector) {
    py::object target = self.attr("target_column_dropdown").attr("value");
    py::object dtype = zvx::column_of(self.attr("df"), target).attr("dtype");
    py::object zone = zone_of(dtype);
    if (zone.is_none() && !naive_dates(dtype)) return;
    if (takes_column(selector)) {
        py::object source = selector.attr("value_input").attr("value");
        if (source.is_none()) return;
        py::object source_dtype = zvx::column_of(self.attr("df"), source).attr("dtype");
        py::object source_zone = zone_of(source_dtype);
        py::object zoned = zone.is_none() ? source : target, plain = zone.is_none() ? target : source;
        if (zone.is_none() ? source_zone.is_none() : !naive_dates(source_dtype)) return;
        zvx::raise_zorvex_error(zvx::html(
            "The column <b>{}</b> holds dates without a time zone, while the column <b>{}</b> holds dates in the "
            "time zone <b>{}</b>: pandas would turn the column's dates into plain objects.<br>Please choose a "
            "column whose dates are of the same kind: both with a time zone or both without one.",
            plain, zoned, zvx::builtins("str")(zone.is_none() ? source_zone : zone)));
    }
    py::object value = typed_value::value(selector, set_value_use());
    if (value.is_none()) return;
    py::module_ pd = zvx::pandas();
    bool timestamp = py::isinstance(value, pd.attr("Timestamp"));
    bool datetime64 = py::isinstance(value, zvx::numpy().attr("datetime64"));
    py::object shown = domain::shown_typed(selector.attr("value_input").attr("value"));
    if (zone.is_none()) {
        if (!timestamp || value.attr("tz").is_none()) return;
        zvx::raise_zorvex_error(zvx::html(
            "The date <b>{}</b> has the time zone <b>{}</b>, while the column <b>{}</b> holds dates without a "
            "time zone: pandas would turn the column's dates into plain objects.<br>Please give the date "
            "without a time zone, e.g. pd.Timestamp('2024-01-31').",
            shown, zvx::builtins("str")(value.attr("tz")), target));
    }
    if (!(timestamp ? value.attr("tz").is_none() : datetime64)) return;
    py::str zone_text = zvx::builtins("str")(zone);
    if (zvx::truthy(pd.attr("isna")(value))) {
        zvx::raise_zorvex_error(zvx::html(
            "The missing date <b>{}</b> has no time zone, while the column <b>{}</b> holds dates in the time "
            "zone <b>{}</b>: pandas warns that it would turn the column's dates into plain objects.<br>Please "
            "give a missing date as pd.NaT.",
            shown, target, zone_text));
    }
    zvx::raise_zorvex_error(zvx::html(
        "The date <b>{}</b> has no time zone, while the column <b>{}</b> holds dates in the time zone <b>{}</b>: "
        "pandas would turn the column's dates into plain objects.<br>Please give the date with a time zone, e.g. "
        "pd.Timestamp('2024-01-31', tz={}), or choose \"string value\" to give it in the column's time zone.",
        shown, target, zone_text, zvx::code("{}", zone_text)));
}

// The condition's answer decides; a complete condition also needs the values it sets.
py::object is_valid(py::object self) {
    py::object valid = self.attr("condition_section").attr("is_valid_condition")();
    if (!zvx::truthy(valid)) return valid;
    check_column_chosen(self.attr("positive_value_selector"));
    refuse_mixed_zones(self, self.attr("positive_value_selector"));
    if (with_else(self)) {
        check_column_chosen(self.attr("negative_value_selector"));
        refuse_mixed_zones(self, self.attr("negative_value_selector"));
    }
    return valid;
}

// The code of the value a selector sets: in the rows where the condition (held in the variable
// `condition`) holds when `inside`, else in the other rows.
// Pandas chooses the type of the written column from every value it is given, also from those of
// the rows it leaves alone: the values of another column in those rows (a missing value, a
// fraction) would widen the whole column, round the values it keeps and narrow it back with a
// warning. So another column's values enter only in the rows they go to; the other rows take one of
// those values, which pandas then ignores.

py::object value_code(py::object selector, py::str condition, bool inside) {
    if (!takes_column(selector)) return typed_value::code(selector, set_value_use());
    py::object column = selector.attr("value_input").attr("value");
    if (inside) {
        return zvx::code("{DF_OLD}[{}].where({}, next(iter({DF_OLD}[{}][{}]), None))", column,
                         zvx::raw(condition), column, zvx::raw(condition));
    }
    return zvx::code("{DF_OLD}[{}].mask({}, next(iter({DF_OLD}[{}][~{}]), None))", column,
                     zvx::raw(condition), column, zvx::raw(condition));
}

py::str get_code(py::object self) {
    py::object condition = self.attr("condition_section").attr("get_code")();
    py::object target = self.attr("target_column_dropdown").attr("value");
    py::object positive = self.attr("positive_value_selector");
    if (!with_else(self) && !takes_column(positive)) {
        return zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].mask({}, {})", target, target, zvx::raw(condition),
                         zvx::raw(typed_value::code(positive, set_value_use())));
    }
    // The condition is evaluated once, before any value is written.
    py::str mask = domain::free_temporary_name(self, "tmp_condition");
    py::str code = zvx::code("{} = {}\n{DF_OLD}[{}] = {DF_OLD}[{}].mask({}, {})", zvx::raw(mask),
                             zvx::raw(condition), target, target, zvx::raw(mask),
                             zvx::raw(value_code(positive, mask, true)));
    if (!with_else(self)) return code;
    return zvx::code("{}\n{DF_OLD}[{}] = {DF_OLD}[{}].where({}, {})", zvx::raw(code), target, target,
                     zvx::raw(mask), zvx::raw(value_code(self.attr("negative_value_selector"), mask, false)));
}

py::str get_description(py::object self) {
    py::object condition = self.attr("condition_section").attr("get_description")();
    py::object target = self.attr("target_column_dropdown").attr("value");
    py::object value = self.attr("positive_value_selector").attr("get_value_description")();
    py::str description =
        zvx::html("<b>Set values</b> of {} to {} where {}", target, value, zvx::markup(condition));
    if (with_else(self)) {
        py::object else_value = self.attr("negative_value_selector").attr("get_value_description")();
        return zvx::html("{} and otherwise to {}", zvx::markup(description), else_value);
    }
    return description;
}

}  // namespace

PYBIND11_MODULE(assign_values_transformation, m) {
    m.doc() = "Set the values of a column where a condition holds.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("ValueSelector") = zvx::from_import("zorvex.transformations.form_parts", "ValueSelector");
    m.attr("SingleColumnSelector") =
        zvx::from_import("zorvex.transformations.form_parts", "SingleColumnSelector");
    m.attr("ConditionSection") = zvx::from_import("zorvex.transformations.row_filter", "ConditionSection");

    // Public name, imported by plugins and scripts: it keeps the suffix that the other steps
    // (BandColumn, FillMissingValues, ResampleDates ...) go without.
    zvx::Class(m, "AssignValuesTransformation", m.attr("Transformation"),
               "Update column values based on boolean condition.")
        .init_cls(init)
        .method("_update_value_selectors", update_value_selectors)
        .method("render", render)
        .method("_update_else_section", update_else_section)
        .method("is_valid_transformation", is_valid)
        .method("get_code", get_code)
        .method("get_description", get_description);
}
