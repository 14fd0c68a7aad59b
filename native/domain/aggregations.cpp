// The aggregation choices of the group-by forms and the cross table, which of them pandas refuses
// for which kind of column, and the mean absolute deviation that pandas no longer offers.
#include <vector>

#include "domain/domain.hpp"

namespace domain {

py::list aggregation_choices() {
    static const char* const choices[][2] = {
        {"Count (size)", "size"},
        {"Count (excl. missings)", "count"},
        {"Sum", "sum"},
        {"Mean/Average", "mean"},
        {"Median", "median"},
        {"Min", "min"},
        {"Max", "max"},
        {"First value", "first"},
        {"Last value", "last"},
        {"Number of unique values", "nunique"},
        {"Standard deviation - std", "std"},
        {"Variance", "var"},
        {"Standard error of the mean - sem", "sem"},
        {"Mean absolute deviation - mad", "mad"},
        {"Skew", "skew"},
        {"All (boolean operator)", "all"},
        {"Any (boolean operator)", "any"},
        {"Index of max value", "idxmax"},
        {"Index of min value", "idxmin"},
        {"Product of all values", "prod"},
    };
    py::list list;
    for (const auto& choice : choices) list.append(py::make_tuple(choice[0], choice[1]));
    return list;
}

py::object aggregation_label(py::handle name) {
    for (py::handle choice : aggregation_choices()) {
        if (py::object(py::reinterpret_borrow<py::tuple>(choice)[1]).equal(py::reinterpret_borrow<py::object>(name))) {
            return py::reinterpret_borrow<py::tuple>(choice)[0];
        }
    }
    return py::reinterpret_borrow<py::object>(name);
}

namespace {

// The aggregations pandas (2.2) refuses for a kind of column, by their pandas names, and the words
// a message names the kind by. pandas checks the type before it looks at the values for categories,
// dates, durations and periods; text and intervals it refuses once it meets a value. An aggregation
// that pandas 2.2 computes with a FutureWarning (any and all of dates and periods) counts as
// refused: later versions refuse it.
struct Refusals {
    const char* holds;
    std::vector<const char*> names;
};

const Refusals kCategories{"categories without an order",
                           {"sum", "mean", "median", "min", "max", "std", "var", "sem", "skew", "idxmax", "idxmin",
                            "prod", "mad"}};
const Refusals kOrderedCategories{"categories", {"sum", "mean", "median", "std", "var", "sem", "skew", "prod", "mad"}};
const Refusals kDates{"dates", {"sum", "var", "skew", "all", "any", "prod"}};
const Refusals kDurations{"durations", {"var", "skew", "prod"}};
const Refusals kPeriods{"periods", {"sum", "std", "var", "sem", "skew", "all", "any", "prod", "mad"}};
const Refusals kIntervals{"intervals",
                          {"sum", "mean", "median", "std", "var", "sem", "skew", "all", "any", "idxmax", "idxmin",
                           "prod", "mad"}};
// The text type refuses the product; a product of texts in an object column is the text itself where
// a group holds one value, so there the values decide.
const Refusals kText{"text", {"mean", "median", "std", "var", "sem", "skew", "prod", "mad"}};
const Refusals kTextObjects{"text", {"mean", "median", "std", "var", "sem", "skew", "mad"}};

bool is_a(const char* predicate, py::handle dtype) {
    return zvx::truthy(zvx::import("pandas.api.types").attr(predicate)(dtype));
}

bool refuses(const Refusals& refusals, py::handle name) {
    for (const char* refused : refusals.names) {
        if (zvx::equals(name, refused)) return true;
    }
    return false;
}

// The refusals of the column's kind; for text and intervals, which pandas refuses only once it meets
// a value, the values are looked at only when the aggregation `name` is one of those refused.
const Refusals* refusals_of(py::handle values, py::handle name) {
    py::object pd = zvx::pandas();
    py::object dtype = values.attr("dtype");
    if (py::isinstance(dtype, pd.attr("CategoricalDtype"))) {
        return zvx::truthy(dtype.attr("ordered")) ? &kOrderedCategories : &kCategories;
    }
    if (is_a("is_datetime64_any_dtype", dtype)) return &kDates;
    if (is_a("is_timedelta64_dtype", dtype)) return &kDurations;
    if (py::isinstance(dtype, pd.attr("PeriodDtype"))) return &kPeriods;
    bool interval = py::isinstance(dtype, pd.attr("IntervalDtype"));
    bool text = py::isinstance(dtype, pd.attr("StringDtype"));
    if (!interval && !text && !is_a("is_object_dtype", dtype)) return nullptr;
    const Refusals& candidate = interval ? kIntervals : text ? kText : kTextObjects;
    if (!refuses(candidate, name)) return nullptr;
    if (interval || text) {
        // no value to refuse
        return zvx::truthy(values.attr("notna")().attr("any")()) ? &candidate : nullptr;
    }
    // An object column counts as text when its values are texts (all missing: "empty").
    py::object inferred = zvx::import("pandas.api.types").attr("infer_dtype")(values, "skipna"_a = true);
    return zvx::equals(inferred, "string") ? &kTextObjects : nullptr;
}

// pandas 2.2 takes a missing date, duration or period for the earliest one when it computes the
// median of a group that holds both (1850-11-11 for the median of 2024-01-01 and a missing date; a
// period in the year -1431653753) in group-by, pivot tables and resampling alike. The words for
// such a column, else nullptr: `groups` (what
// Series.groupby takes, aligned with `values` by position), or None when the groups are not known,
// which counts every column with a missing value beside others. An error of the grouping (keys that
// cannot group) is left to the form's other checks.
const char* median_computed_wrongly(py::handle values, py::handle name, py::handle groups) {
    if (!zvx::equals(name, "median")) return nullptr;
    py::object dtype = values.attr("dtype");
    const char* holds = is_a("is_datetime64_any_dtype", dtype)
                            ? "dates with missing values, whose median in groups pandas 2.2 computes wrongly"
                        : is_a("is_timedelta64_dtype", dtype)
                            ? "durations with missing values, whose median in groups pandas 2.2 computes wrongly"
                        : py::isinstance(dtype, zvx::pandas().attr("PeriodDtype"))
                            ? "periods with missing values, whose median in groups pandas 2.2 computes wrongly"
                            : nullptr;
    if (holds == nullptr) return nullptr;
    py::object missing = values.attr("isna")();
    if (!zvx::truthy(missing.attr("any")()) || zvx::truthy(missing.attr("all")())) return nullptr;
    if (groups.is_none()) return holds;
    try {
        py::object flags = zvx::pandas().attr("Series")(missing.attr("to_numpy")());
        py::object kinds = flags.attr("groupby")(groups, "dropna"_a = false, "sort"_a = false).attr("nunique")();
        return zvx::truthy(kinds.attr("gt")(1).attr("any")()) ? holds : nullptr;
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return nullptr;
    }
}

}  // namespace

py::object aggregation_refused(py::handle values, py::handle name, py::handle groups) {
    // pandas never calls the function of the mean absolute deviation without a group.
    if (is_mad(name) && py::len(values) == 0) return py::none();
    if (const char* wrongly = median_computed_wrongly(values, name, groups)) return py::str(wrongly);
    const Refusals* refusals = refusals_of(values, name);
    if (refusals == nullptr || !refuses(*refusals, name)) return py::none();
    return py::str(refusals->holds);
}

py::object groups_of_keys(py::handle df, py::handle keys) {
    py::list arrays;
    py::object columns = df.attr("columns");
    for (py::handle key : keys) {
        if (columns.contains(key)) arrays.append(zvx::column_of(df, key).attr("to_numpy")());
    }
    if (arrays.empty()) return py::none();
    return std::move(arrays);
}

void refuse_aggregation(py::handle df, py::handle column, py::handle name, py::handle keys) {
    if (!df.attr("columns").contains(column)) return;
    // Only the median looks at the groups: the keys are read for it alone.
    bool grouped = !keys.is_none() && zvx::equals(name, "median");
    py::object groups = grouped ? groups_of_keys(df, keys) : py::object(py::none());
    py::object holds = aggregation_refused(zvx::column_of(df, column), name, groups);
    if (holds.is_none()) return;
    zvx::raise_zorvex_error(zvx::html("The aggregation <b>{}</b> cannot be applied to the column <b>{}</b>, which "
                                      "holds {}.<br>Please choose another aggregation for that column, e.g. count, "
                                      "first or last",
                                      aggregation_label(name), column, holds));
}

bool is_mad(py::handle name) { return zvx::equals(name, "mad"); }

py::str mad_code(const char* parameter) {
    std::string x(parameter);
    return py::str("lambda " + x + ": (" + x + " - " + x + ".mean()).abs().mean()");
}

namespace {

py::object mean_absolute_deviation(py::object values) {
    py::object deviations = values - py::object(values.attr("mean")());
    return deviations.attr("abs")().attr("mean")();
}

}  // namespace

py::object mad_function() { return zvx::function("mad", mean_absolute_deviation); }

}  // namespace domain
