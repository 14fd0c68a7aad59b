// zorvex.transformations.resample_dates: change the frequency of the frame along a datetime column,
// either expanding it to a regular grid and filling the new rows (FILL) or grouping the rows into
// periods and computing one aggregate per period (AGG).
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.resample_dates"};

constexpr double kNanosecondsPerSecond = 1e9;

const char* const kCalculations[][2] = {
    {"Keep values and fill with missings (FILL)", "asfreq()"},
    {"Forward fill (FILL)", "ffill()"},
    {"Backward fill (FILL)", "bfill()"},
    {"Resample with nearest value (FILL)", "nearest()"},
    {"Interpolate linearly (FILL)", "interpolate()"},
    {"Count non-missing values (AGG)", "count()"},
    {"Count rows in group (size) (AGG)", "size().to_frame(name='count')"},
    {"Number of unique values (AGG)", "nunique()"},
    {"Sum (AGG)", "sum()"},
    {"OHLC - Open High Low Close (AGG)", "ohlc()"},
    {"Mean/Average (AGG)", "mean()"},
    {"Median (AGG)", "median()"},
    {"Min (AGG)", "min()"},
    {"Max (AGG)", "max()"},
    {"First value (AGG)", "first()"},
    {"Last value (AGG)", "last()"},
    {"Standard deviation - std (AGG)", "std()"},
    {"Variance (AGG)", "var()"},
    {"Standard error of the mean - sem (AGG)", "sem()"},
    {"Product of all values (AGG)", "prod()"},
};

// A resample that would make more rows than this is refused before it runs.
constexpr double kMaxRows = 10'000'000;
// Half the longest distance of two dates in nanoseconds (int64): dates in nanoseconds that lie
// further apart may overflow pandas' nearest value (a new date may lie before the first one).
constexpr double kNearestTrialSpan = 4.611686018427388e18;

// What pandas says when a FILL calculation meets duplicate dates (older and current wordings).
const char* const kDuplicateTexts[] = {
    "cannot reindex from a duplicate axis",
    "cannot reindex on an axis with duplicate labels",
    "cannot reindex a non-unique index with a method or limit",
};

const char* const kExplanation =
    "\n"
    "                    <p>\n"
    "                        Imagine you have a dataset with two columns - the day <b>and</b> the total revenue "
    "for the day. Unfortunately, you have no observations (rows) for some days.<br>\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    <p>\n"
    "                        Now, there are <b>two different use cases</b>:\n"
    "                    </p>\n"
    "                    <br>\n"
    "                    1) Expand the timeseries and fill with values (FILL)\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. forward fill or interpolate missing values to make sure that you have a "
    "row for each day\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    2) Group by and calculate aggregated values (AGG)<br>\n"
    "                    <ul>\n"
    "                        <li>\n"
    "                            e.g. calculate the weekly mean value<br>\n"
    "                        </li>\n"
    "                    </ul>\n"
    "                    ";

const char* const kNoDatetimeColumn =
    "This component needs a 'datetime' column but there is no column with type 'datetime' in your "
    "dataframe.<br>Please change the datatype of your target column to 'datetime'";

void init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list kinds;
    kinds.append("datetime");
    kinds.append("datetimetz");  // time-zone-aware dates are dates as well
    py::list datetime_columns(self.attr("get_df")().attr("select_dtypes")("include"_a = kinds).attr("columns"));
    self.attr("_no_datetime_columns") = py::bool_(datetime_columns.empty());
    // A column of another type given beforehand (picked in the grid) is not taken: the form says so
    // and offers the datetime columns with none chosen, so the user's choice is never replaced unseen.
    self.attr("_column_without_dates") = py::none();
    if (!column.is_none() && !datetime_columns.contains(column)) {
        self.attr("_column_without_dates") = column;
        column = py::none();
    }
    if (datetime_columns.empty()) return;
    bool preset = !column.is_none();
    self.attr("datetime_column") = G("Singleselect")(
        "placeholder"_a = "Datetime column", "options"_a = datetime_columns, "value"_a = column,
        "set_soft_value"_a = self.attr("_column_without_dates").is_none(), "width"_a = "md",
        "focus_after_init"_a = !preset);
    self.attr("frequency_amount") = G("Text")("value"_a = "1", "placeholder"_a = "Amount of frequency",
                                              "focus_after_init"_a = preset, "execute"_a = self, "width"_a = "xxs");
    self.attr("frequency_type") = G("Singleselect")("placeholder"_a = "Choose frequency",
                                                    "options"_a = G("FREQUENCY_OPTIONS"), "set_soft_value"_a = true,
                                                    "width"_a = "md");
    self.attr("calculation_dropdown") =
        G("Singleselect")("placeholder"_a = "Choose calculation", "options"_a = G("CALCULATION_OPTIONS"),
                          "set_soft_value"_a = true, "width"_a = "xxl");
}

// What is wrong when the form has no datetime column to work on: the column picked beforehand holds
// no dates (and which columns do), none is chosen, or the frame has none.
py::str no_dates_message(py::object self) {
    py::list datetime_columns;
    if (!zvx::truthy(self.attr("_no_datetime_columns"))) {
        datetime_columns = py::list(self.attr("datetime_column").attr("options"));
    }
    return domain::no_dates_message(self.attr("_column_without_dates"), datetime_columns);
}

void render(py::object self) {
    self.attr("set_title")("Resample dates");
    bool picked_without_dates = !self.attr("_column_without_dates").is_none();
    if (zvx::truthy(self.attr("_no_datetime_columns"))) {
        py::object message = picked_without_dates ? py::object(no_dates_message(self)) : py::str(kNoDatetimeColumn);
        self.attr("outlet").attr("set_content")(G("notification")(message, "type"_a = "error"));
        return;
    }
    py::object HTML = G("widgets").attr("HTML");
    py::tuple form = py::make_tuple(
        G("collapsible_notification")("Explanation", kExplanation), G("VSpace")("md"), HTML("Change frequency of"),
        self.attr("datetime_column"), HTML("to new frequency"),
        G("widgets").attr("HBox")(py::make_tuple(self.attr("frequency_amount"), self.attr("frequency_type"))),
        HTML("and calculate"), self.attr("calculation_dropdown"), self.attr("rename_df_group"));
    // A column picked without dates: the form opens with why nothing is chosen.
    py::list content;
    if (picked_without_dates) content.append(G("notification")(no_dates_message(self), "type"_a = "error"));
    for (py::handle widget : form) content.append(widget);
    self.attr("set_content")(*content);
}

// The amount of the frequency as a positive int, or None when the input is empty (the alias
// alone); anything else is refused.
py::object amount(py::object self) {
    py::object typed = self.attr("frequency_amount").attr("value");
    py::object text = typed.attr("strip")();
    if (py::len(text) == 0) return py::none();
    domain::NumberInput input{"amount of frequency"};
    input.whole = true;
    input.at_least = 1;
    input.at_most = 1000000;   // pandas' frequencies hold far less than any int64 amount
    try {
        return domain::read_number(typed, input);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    zvx::raise_zorvex_error(zvx::html("The amount of frequency <b>{}</b> is not a positive whole number.<br>"
                                      "Please enter a whole number such as 1, 2 or 10",
                                      typed));
}

// The frequency as pandas reads it: the amount and the alias ("2W"), or the alias alone.
py::object rule_of(py::object self) {
    py::object number = amount(self);
    py::object alias = self.attr("frequency_type").attr("value");
    return number.is_none() ? alias : zvx::concat({number, alias});
}

py::str get_code(py::object self) {
    py::object rule = rule_of(self);
    return zvx::code("{DF_NEW} = {DF_OLD}.set_index({}).resample({}).{}.reset_index()",
                     self.attr("datetime_column").attr("value"), rule,
                     zvx::raw(self.attr("calculation_dropdown").attr("value")));
}

// Interpolating fills the new rows between numbers: pandas 2.2 warns about columns of text (and will
// refuse them), and fails on categories. Such columns are named before anything runs.
void refuse_interpolating_text(py::object self) {
    if (!zvx::equals(self.attr("calculation_dropdown").attr("value"), "interpolate()")) return;
    py::list kinds;
    for (const char* kind : {"object", "string", "category"}) kinds.append(kind);
    py::object texts = self.attr("get_df")().attr("select_dtypes")("include"_a = kinds).attr("columns");
    py::object date_column = self.attr("datetime_column").attr("value");
    py::list names;
    for (py::handle label : texts) {
        if (!date_column.equal(label)) names.append(zvx::html("<b>{}</b>", label));
    }
    if (names.empty()) return;
    zvx::raise_zorvex_error(zvx::html(
        "Interpolating fills the new rows between numbers, but the columns {} hold other values.<br>"
        "Please choose another FILL calculation (e.g. forward fill), or drop those columns first",
        zvx::markup(py::str(", ").attr("join")(names))));
}

// pandas makes the edges of the periods as dates of the column's kind (nanoseconds: 1677 to 2262);
// an edge beyond them (a period of 1000000 days, of 300 years from 2024) fails inside pandas. The
// edges depend on the first and last dates alone: they are made for those two, as the step's
// resample makes them, before anything runs. Called once the number of rows is known to be bounded.
void refuse_periods_beyond_the_dates(py::object self, py::object dates, py::object first, py::object last) {
    py::module_ pd = zvx::pandas();
    py::object rule = rule_of(self);
    py::object index = pd.attr("DatetimeIndex")(py::make_tuple(first, last), "dtype"_a = dates.attr("dtype"));
    try {
        pd.attr("Series")(py::make_tuple(0, 0), "index"_a = index).attr("resample")(rule).attr("count")();
    } catch (py::error_already_set& error) {
        py::object errors = pd.attr("errors");
        if (!error.matches(errors.attr("OutOfBoundsDatetime")) && !error.matches(errors.attr("OutOfBoundsTimedelta")) &&
            !error.matches(PyExc_OverflowError)) {
            throw;
        }
        bool nanoseconds = zvx::equals(dates.attr("dt").attr("unit"), "ns");
        zvx::raise_zorvex_error(zvx::html(
            "Periods of the new frequency <b>{}</b> would reach beyond the dates that the column <b>{}</b> can "
            "hold{}.<br>Please choose a shorter frequency or a smaller amount",
            rule, self.attr("datetime_column").attr("value"),
            nanoseconds ? " (dates in nanoseconds, from the year 1677 to 2262)" : ""));
    }
}

// The nearest value measures the distance from each new date to the dates of the column in the
// column's unit; in nanoseconds such a distance holds about 292 years, and a longer one overflows
// inside pandas, depending on where the periods fall. Dates in nanoseconds that lie far apart (see
// kNearestTrialSpan) are tried on the dates alone before anything runs. `span`: their span in ns.
void refuse_nearest_beyond_the_distances(py::object self, py::object dates, double span) {
    if (!zvx::equals(self.attr("calculation_dropdown").attr("value"), "nearest()")) return;
    if (span < kNearestTrialSpan || !zvx::equals(dates.attr("dt").attr("unit"), "ns")) return;
    py::module_ pd = zvx::pandas();
    try {
        py::object index = pd.attr("DatetimeIndex")(dates);
        pd.attr("Series")(0, "index"_a = index).attr("resample")(rule_of(self)).attr("nearest")();
    } catch (py::error_already_set& error) {
        // Other refusals (dates that repeat, say) are the step's own to explain.
        if (!error.matches(PyExc_OverflowError)) return;
        zvx::raise_zorvex_error(zvx::html(
            "The dates of the column <b>{}</b> lie too far apart for the nearest value: pandas measures the "
            "distance to the nearest date in nanoseconds, which reach about 292 years.<br>Please choose another "
            "FILL calculation (e.g. forward fill or backward fill)",
            self.attr("datetime_column").attr("value")));
    }
}

// The period of the step's resample each row falls into (-1 for a row without a date), by position:
// the groups of an AGG calculation.
py::object periods_of_rows(py::object self, py::object df) {
    py::module_ pd = zvx::pandas();
    py::object dates = pd.attr("DatetimeIndex")(zvx::column_of(df, self.attr("datetime_column").attr("value")));
    py::object rows = pd.attr("Series")(zvx::numpy().attr("zeros")(py::len(dates)), "index"_a = dates);
    py::object periods = rows.attr("groupby")(pd.attr("Grouper")("freq"_a = rule_of(self))).attr("ngroup")();
    return periods.attr("to_numpy")();
}

// An AGG calculation applies to every column besides the dates: one that pandas refuses for a
// column's kind (a sum of categories, the variance of dates) is named with that column before
// anything runs.
void refuse_aggregating(py::object self) {
    py::str calculation(self.attr("calculation_dropdown").attr("value"));
    if (!zvx::truthy(calculation.attr("endswith")("()"))) return;
    py::object name = calculation[py::slice(0, -2, 1)];
    py::object df = self.attr("get_df")();
    py::object date_column = self.attr("datetime_column").attr("value");
    py::object labels = df.attr("columns");
    py::object groups = zvx::equals(name, "median") ? periods_of_rows(self, df) : py::object(py::none());
    for (std::size_t i = 0, n = py::len(labels); i < n; ++i) {
        py::object label = labels[py::int_(i)];
        if (date_column.equal(label)) continue;
        py::object holds = domain::aggregation_refused(zvx::at_positions(df, py::int_(i)), name, groups);
        if (holds.is_none()) continue;
        zvx::raise_zorvex_error(zvx::html(
            "The calculation <b>{}</b> applies to every column, but it cannot be applied to the column <b>{}</b>, "
            "which holds {}.<br>Please choose another calculation (e.g. first or last), or drop that column first",
            self.attr("calculation_dropdown").attr("label"), label, holds));
    }
}

// Refuses a form without a datetime column chosen, a column without dates, a calculation pandas
// refuses for a column, a resample whose grid would exceed kMaxRows rows, before it exhausts the
// memory, and periods beyond the dates the column can hold.
py::bool_ is_valid(py::object self) {
    // Enter in the amount runs the step also while no datetime column is chosen.
    if (zvx::truthy(self.attr("_no_datetime_columns")) || self.attr("datetime_column").attr("value").is_none()) {
        zvx::raise_zorvex_error(no_dates_message(self));
    }
    py::object number = amount(self);
    double periods = number.is_none() ? 1.0 : number.cast<double>();
    py::object column = self.attr("datetime_column").attr("value");
    py::object dates = zvx::column_of(self.attr("get_df")(), column);
    py::object first = dates.attr("min")();
    py::object last = dates.attr("max")();
    if (zvx::truthy(zvx::pandas().attr("isna")(first))) {
        if (py::len(dates) == 0) return py::bool_(true);
        zvx::raise_zorvex_error(zvx::html("The column <b>{}</b> holds no dates: every value is missing.<br>"
                                          "Please choose a column with dates, or fill in its dates first",
                                          column));
    }
    refuse_interpolating_text(self);
    py::object alias = self.attr("frequency_type").attr("value");
    const domain::Frequency* unit = domain::frequency_of_alias(alias);
    if (unit == nullptr) {
        refuse_aggregating(self);
        return py::bool_(true);
    }
    double shortest = unit->shortest_nanoseconds;
    // The span in seconds as a float: the difference of two dates as a Timedelta overflows beyond
    // about 292 years, which dates in seconds, milliseconds or microseconds reach easily.
    double span = (last.attr("timestamp")().cast<double>() - first.attr("timestamp")().cast<double>()) * kNanosecondsPerSecond;
    double rows = span / (periods * shortest) + 1;
    if (rows > kMaxRows) {
        py::str count = py::str("{:,}").format(py::int_(zvx::builtins("int")(rows)));
        zvx::raise_zorvex_error(zvx::html(
            "The new frequency would make about <b>{}</b> rows, more than the limit of 10,000,000 rows.<br>"
            "Please choose a longer frequency or a larger amount",
            count));
    }
    refuse_periods_beyond_the_dates(self, dates, first, last);
    refuse_nearest_beyond_the_distances(self, dates, span);
    // Once the periods are known to be bounded: an aggregation may look at the rows of each.
    refuse_aggregating(self);
    return py::bool_(true);
}

py::str get_description(py::object /*self*/) { return py::str("Resample dates"); }

py::object get_exception_message(py::object self, py::object exception) {
    py::str text(zvx::builtins("str")(exception));
    bool duplicates = false;
    for (const char* known : kDuplicateTexts) duplicates = duplicates || text.contains(known);
    if (!duplicates) return py::none();
    const char* indent = "\n                ";
    py::str message = zvx::html(
        "You tried to apply a FILL calculation but this is not possible because the column <b>{}</b> contains "
        "duplicate values when grouped by the frequency <b>{}</b>.<br><br>"
        "{}Please try one of the following solutions:<br>"
        "{}1) choose an AGG calculation<br>"
        "{}2) choose a higher frequency<br>"
        "{}3) clean the datetime column from the duplicate values<br>",
        self.attr("datetime_column").attr("value"), self.attr("frequency_type").attr("label"),
        zvx::markup(py::str(indent)), zvx::markup(py::str(indent)), zvx::markup(py::str(indent)),
        zvx::markup(py::str(indent)));
    return G("notification")(message, "type"_a = "error");
}

}  // namespace

PYBIND11_MODULE(resample_dates, m) {
    m.doc() = "Change the frequency of the dataframe along a datetime column.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "DF_NEW", "string_to_code", "ZorvexError", "notification",
                             "collapsible_notification", "VSpace"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Text", "Singleselect"}) m.attr(name) = zvx::from_import("zorvex.widgets", name);

    m.attr("FREQUENCY_OPTIONS") = domain::frequency_options(domain::FrequencyAliases::current);
    py::list calculations;
    for (const auto& row : kCalculations) calculations.append(py::make_tuple(row[0], row[1]));
    m.attr("CALCULATION_OPTIONS") = calculations;

    zvx::Class(m, "ResampleDates", m.attr("Transformation"),
               "Change the frequency of a datetime column: resample or expand grid.")
        .init_cls(init, py::kw_only(), py::arg("column") = py::none())
        .method("render", render)
        .method("get_code", get_code)
        .method("is_valid_transformation", is_valid)
        .method("get_description", get_description)
        .method("get_exception_message", get_exception_message, py::arg("exception"));
}
