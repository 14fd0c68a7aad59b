#include "aggregation_parts.hpp"

namespace aggregation {

namespace {

// The mean absolute deviation around the mean, as pandas computed it under the name "mad":
// missing values are skipped.
const char* const MAD_FUNCTION_CODE = "lambda values: (values - values.mean()).abs().mean()";

bool is_mad(py::handle function) { return zvx::equals(function, "mad"); }

}  // namespace

bool is_agg_parameter(py::handle name) {
    for (const char* parameter : {"func", "engine", "engine_kwargs"}) {
        if (zvx::equals(name, parameter)) return true;
    }
    return false;
}

bool usable_as_keyword(py::handle name) {
    return zvx::is_keyword_argument(name) && !is_agg_parameter(name);
}

py::str function_code(py::handle function) {
    if (is_mad(function)) return py::str(MAD_FUNCTION_CODE);
    return zvx::literal(function);
}

py::str function_list_code(py::handle functions) {
    py::list items;
    for (py::handle function : functions) {
        if (is_mad(function)) {
            items.append(zvx::concat({py::str("("), zvx::literal(function), py::str(", "),
                                      function_code(function), py::str(")")}));
        } else {
            items.append(zvx::literal(function));
        }
    }
    return zvx::concat({py::str("["), py::str(", ").attr("join")(items), py::str("]")});
}

py::str pair_code(py::handle column, py::handle function) {
    return zvx::concat({py::str("("), zvx::literal(column), py::str(", "), function_code(function),
                        py::str(")")});
}

py::str groupby_code(py::handle df, py::handle columns) {
    py::object categorical = zvx::pandas().attr("CategoricalDtype");
    bool observed = false;
    py::object labels = df.attr("columns");
    py::object dtypes = df.attr("dtypes");
    for (std::size_t i = 0, n = py::len(labels); i < n && !observed; ++i) {
        py::object label = labels[py::int_(i)];
        if (py::isinstance(dtypes.attr("iloc")[py::int_(i)], categorical) &&
            columns.contains(label)) {
            observed = true;
        }
    }
    return zvx::code(observed ? "{DF_OLD}.groupby({}, observed=False)" : "{DF_OLD}.groupby({})",
                     columns);
}

py::str safe_result_name(py::handle name, py::handle taken) {
    py::str base = zvx::concat({py::str("zvx_"), py::reinterpret_borrow<py::object>(name)});
    py::str candidate = base;
    for (int number = 2; taken.contains(candidate) || is_agg_parameter(candidate);
         ++number) {
        candidate = zvx::concat({base, py::str("_"), py::str(std::to_string(number))});
    }
    return candidate;
}

}  // namespace aggregation
