// zorvex.explorix.value_types: four predicates on the kind of a pandas Series.
//
// The column summaries call them with a column's Series to choose the view that suits the column.
// The kind tests read only `series.dtype.kind`; `is_binary` counts the distinct values present.
#include "zvx/zvx.hpp"

namespace {

bool kind_is(py::handle series, const char* kind) {
    return zvx::equals(series.attr("dtype").attr("kind"), kind);
}

bool is_dtype_timedelta(py::object series, py::kwargs) { return kind_is(series, "m"); }

// Rows looked at first by is_binary: more than two values among them settle the answer without
// counting the values of a long column.
constexpr py::ssize_t kFirstRows = 1000;

// Exactly two distinct non-missing values, whatever the dtype. The values present are counted
// (nunique), so the unused categories of a categorical column do not count as values.
bool is_binary(py::object series, py::kwargs) {
    if (py::len(series) > static_cast<std::size_t>(kFirstRows)) {
        py::object first = series.attr("iloc")[py::slice(0, kFirstRows, 1)];
        if (first.attr("nunique")() > py::int_(2)) return false;
    }
    return series.attr("nunique")().equal(py::int_(2));
}

bool is_numeric(py::object series, py::kwargs) {
    bool integer = kind_is(series, "i");
    bool floating = kind_is(series, "f");
    return integer ? integer : floating;
}

bool is_object(py::object series, py::kwargs) { return kind_is(series, "O"); }

}  // namespace

PYBIND11_MODULE(value_types, m) {
    m.doc() = "Predicates on the kind of a pandas Series: is_dtype_timedelta, is_binary, "
              "is_numeric and is_object.";
    zvx::def(m, "is_dtype_timedelta", is_dtype_timedelta, py::arg("series"),
             py::doc("Whether the series holds time spans (dtype kind 'm')."));
    zvx::def(m, "is_binary", is_binary, py::arg("series"),
             py::doc("Whether the series holds exactly two distinct non-missing values."));
    zvx::def(m, "is_numeric", is_numeric, py::arg("series"),
             py::doc("Whether the series holds signed integers or floats (dtype kind 'i' or 'f')."));
    zvx::def(m, "is_object", is_object, py::arg("series"),
             py::doc("Whether the series holds objects (dtype kind 'O')."));
}
