// The aggregation choices of the group-by forms and the cross table, and the mean absolute
// deviation that pandas no longer offers.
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
