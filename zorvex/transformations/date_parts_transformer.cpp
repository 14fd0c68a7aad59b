// zorvex.transformations.date_parts_transformer: new columns with parts of a datetime column
// (calendar numbers and names, clock parts, calendar boundary flags, the epoch timestamp).
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.date_parts_transformer"};

struct Attribute {
    const char* key;  // equal to the suffix of the new column's name
    const char* name;
    const char* description;
    const char* tail;  // the code after DF_OLD; "%s" takes the source column's literal
};

// In table order, which is also the order of the options in the form. The week is the ISO week;
// the timestamp is the whole seconds since the epoch (floored), missing dates stay missing, for
// every time unit and time zone.
const Attribute kAttributes[] = {
    {"year", "year", "Year, e.g. 2012", "[%s].dt.year"},
    {"quarter", "quarter", "Quarter, e.g. 4", "[%s].dt.quarter"},
    {"month_number", "month number", "Month number, e.g. 1 (January)", "[%s].dt.month"},
    {"month_name", "month name", "Month name, e.g. January", "[%s].dt.month_name()"},
    {"week", "week", "Week number, e.g. 50", "[%s].dt.isocalendar().week"},
    {"dayofyear", "day of year number", "Day of year, e.g. 351", "[%s].dt.dayofyear"},
    {"dayofmonth", "day of month number", "Day of month, e.g. 30", "[%s].dt.day"},
    {"dayofweek", "day of week number", "Day of week, e.g. 0 (Monday)", "[%s].dt.dayofweek"},
    {"weekday_name", "weekday name", "Weekday name, e.g. Thursday", "[%s].dt.day_name()"},
    {"hour", "hour", "Hour, e.g. 21", "[%s].dt.hour"},
    {"minute", "minute", "Minute, e.g. 58", "[%s].dt.minute"},
    {"second", "second", "Second, e.g. 57", "[%s].dt.second"},
    {"microsecond", "microsecond", "Microsecond", "[%s].dt.microsecond"},
    {"nanosecond", "nanosecond", "Nanosecond", "[%s].dt.nanosecond"},
    {"is_leap_year", "is leap year", "is leap year, e.g. True", "[%s].dt.is_leap_year"},
    {"is_year_start", "is year start", "is year start, e.g. True", "[%s].dt.is_year_start"},
    {"is_year_end", "is year end", "is year end, e.g. True", "[%s].dt.is_year_end"},
    {"is_quarter_start", "is quarter start", "is quarter start, e.g. True", "[%s].dt.is_quarter_start"},
    {"is_quarter_end", "is quarter end", "is quarter end, e.g. True", "[%s].dt.is_quarter_end"},
    {"is_month_start", "is month start", "is month start, e.g. True", "[%s].dt.is_month_start"},
    {"is_month_end", "is month end", "is month end, e.g. True", "[%s].dt.is_month_end"},
    {"timestamp", "timestamp", "Timestamp, e.g. 1451606401", nullptr},
};

py::dict datetime_attributes() {
    py::dict table;
    for (const Attribute& a : kAttributes) {
        py::dict entry;
        entry["name"] = py::str(a.name);
        entry["suffix"] = py::str(a.key);
        entry["description"] = py::str(a.description);
        // A printf-style template the table publishes: the new column's literal and the source
        // column's literal fill its two "%s".
        entry["code"] = a.tail ? zvx::code("{DF_OLD}[%s] = {DF_OLD}{}", zvx::raw(py::str(a.tail)))
                               : zvx::code("{DF_OLD}[%s] = (pd.to_datetime({DF_OLD}[%s], utc=True) - "
                                           "pd.Timestamp(0, tz='UTC')) // pd.Timedelta(seconds=1)");
        table[a.key] = entry;
    }
    return table;
}

// Whether a column is given: None and the empty name mean none; any other label (0 included) is one.
bool given(py::handle column) { return !column.is_none() && !zvx::equals(column, ""); }

// What is wrong when the form has no datetime column to work on: the column picked beforehand holds
// no dates (and which columns do), or the frame has none.
py::str no_dates_message(py::object self) {
    return domain::no_dates_message(self.attr("_column_without_dates"), self.attr("datetime_columns"));
}

// Change callback of the column selector: the selector argument is ignored.
void update_column(py::object self, py::object /*selector*/) {
    self.attr("column") = self.attr("column_selector").attr("value");
}

void init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object df = self.attr("get_df")();
    py::object is_datetime = G("is_datetime64_any_dtype");
    py::list datetime_columns;
    py::object names = df.attr("columns");
    py::object dtypes = df.attr("dtypes");
    for (std::size_t i = 0; i < py::len(names); ++i) {
        if (zvx::truthy(is_datetime(dtypes.attr("iloc")[py::int_(i)]))) datetime_columns.append(names[py::int_(i)]);
    }
    self.attr("datetime_columns") = datetime_columns;
    // Only a datetime column has parts to take: a column of another type given beforehand (picked
    // in the grid) is not taken; the form says so and offers the datetime columns, with none chosen.
    self.attr("_column_without_dates") = py::none();
    if (given(column) && !datetime_columns.contains(column)) {
        self.attr("_column_without_dates") = column;
        column = py::none();
    }
    self.attr("column") = column;
    bool column_given = given(column);
    self.attr("_maybe_setup_column_header")();
    py::list options;
    for (auto item : py::dict(G("DATETIME_ATTRIBUTES"))) {
        options.append(py::dict("label"_a = item.second["description"], "value"_a = item.first));
    }
    self.attr("selected_attributes") =
        G("Multiselect")("options"_a = options, "placeholder"_a = "Choose attribute(s)",
                         "focus_after_init"_a = column_given, "width"_a = "lg");
}

void maybe_setup_column_header(py::object self) {
    py::object HTML = G("widgets").attr("HTML");
    if (given(self.attr("column"))) {
        self.attr("header") = HTML(zvx::html("From '{}' extract", self.attr("column")));
        return;
    }
    if (!zvx::truthy(self.attr("has_datetime_columns")())) return;
    py::list datetime_columns = self.attr("datetime_columns");
    if (datetime_columns.empty()) {
        // an empty column name given on a frame without datetime columns: no column to take, so
        // the form shows its error message
        self.attr("column") = py::none();
        return;
    }
    // A column without dates picked beforehand: nothing is chosen for the user, the form says why.
    bool pick_first = self.attr("_column_without_dates").is_none();
    if (pick_first) self.attr("column") = datetime_columns[0];
    py::object selector =
        G("Singleselect")("options"_a = datetime_columns, "focus_after_init"_a = true,
                          "placeholder"_a = "Choose column", "set_soft_value"_a = pick_first, "width"_a = "lg");
    self.attr("column_selector") = selector;
    selector.attr("on_change")(zvx::partial(zvx::function("update_column", update_column), self));
    py::list rows;
    if (!pick_first) rows.append(G("notification")(no_dates_message(self), "type"_a = "error"));
    rows.append(HTML("From column"));
    rows.append(selector);
    rows.append(HTML("extract"));
    self.attr("header") = G("widgets").attr("VBox")(rows);
}

py::bool_ has_datetime_columns(py::object self) {
    if (!self.attr("column").is_none()) return py::bool_(true);
    return py::bool_(py::len(self.attr("datetime_columns")) > 0);
}

void render(py::object self) {
    self.attr("set_title")("Datetime attributes");
    if (zvx::truthy(self.attr("has_datetime_columns")())) {
        self.attr("set_content")(
            G("widgets").attr("VBox")(py::make_tuple(self.attr("header"), self.attr("selected_attributes"))));
    } else if (self.attr("_column_without_dates").is_none()) {
        self.attr("outlet").attr("set_content")(G("notification")(
            "<b>Error:</b> Currently, the dataframe contains no columns with data type datetime", "type"_a = "error"));
    } else {
        self.attr("outlet").attr("set_content")(G("notification")(no_dates_message(self), "type"_a = "error"));
    }
}

// The new column is named after the source column and the attribute; a name that a column of the
// frame holds already takes the first free name after it (d_year_2 when d_year exists).
py::object transformation_code(py::object self, py::object attribute) {
    py::object column = self.attr("column");
    py::object new_name = domain::free_column_name(
        py::set(self.attr("get_df")().attr("columns")),
        zvx::concat({column, py::str("_"), attribute["suffix"]}));
    return attribute["code"].attr("__mod__")(py::make_tuple(zvx::literal(new_name), zvx::literal(column)));
}

py::list chosen(py::object self) {
    py::list entries;
    py::object table = G("DATETIME_ATTRIBUTES");
    for (py::handle key : self.attr("selected_attributes").attr("value")) entries.append(table[key]);
    return entries;
}

py::object get_code(py::object self) {
    py::list lines;
    for (py::handle attribute : chosen(self)) lines.append(self.attr("_transformation_code")(attribute));
    return py::str("\n").attr("join")(lines);
}

py::str get_description(py::object self) {
    py::list names;
    for (py::handle attribute : chosen(self)) names.append(attribute["name"]);
    return zvx::html("<b>Extract datetime attribute(s)</b> {} from '{}'",
                     zvx::markup(G("list_to_string")(names, "quoted"_a = false)), self.attr("column"));
}

py::bool_ is_valid(py::object self) {
    // Enter in an input runs the step also while the form shows why it cannot work.
    if (self.attr("column").is_none()) zvx::raise_zorvex_error(no_dates_message(self));
    if (py::len(self.attr("selected_attributes").attr("value")) == 0) {
        zvx::raise_zorvex_error(
            py::str("You did not select an attribute that you want to extract.<br>Please choose at least one attribute"));
    }
    return py::bool_(true);
}

}  // namespace

PYBIND11_MODULE(date_parts_transformer, m) {
    m.doc() = "New columns with parts of a datetime column.";
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("is_datetime64_any_dtype") = zvx::from_import("pandas.api.types", "is_datetime64_any_dtype");
    for (const char* name : {"Transformation", "list_to_string", "DF_OLD", "notification", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Multiselect", "Singleselect"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets.selectize", name);
    }
    m.attr("DATETIME_ATTRIBUTES") = datetime_attributes();

    // Public name, imported by plugins and scripts: it keeps the suffix that the other steps
    // (BandColumn, FillMissingValues, ResampleDates ...) go without.
    zvx::Class(m, "DatePartsTransformer", m.attr("Transformation"),
               "Create new column and get properties like year, quarter, month, week, weekday, day, hour, minute,\n"
               "second or timestamp from a datetime column.")
        .init_cls(init, py::kw_only(), py::arg("column") = py::none())
        .method("render", render)
        .method("has_datetime_columns", has_datetime_columns,
                py::doc("Whether the form has a column to work on."))
        .method("_maybe_setup_column_header", maybe_setup_column_header)
        .method("_transformation_code", transformation_code, py::arg("attribute"))
        .method("is_valid_transformation", is_valid)
        .method("get_code", get_code)
        .method("get_description", get_description);
}
