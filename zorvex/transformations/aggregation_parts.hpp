// What the two group-by forms (group_aggregate and group_aggregate_named) share when they write
// the argument text of pandas' `agg`: when a result name can be a keyword, how an aggregation
// function is written, and the group-by call. Compiled into both modules; neither imports the
// other for it.
#pragma once

#include "zvx/zvx.hpp"

namespace aggregation {

// Whether `name` is one of the parameters of DataFrameGroupBy.agg besides **kwargs (`func`,
// `engine`, `engine_kwargs`): a result of that name would be taken for the parameter, also when
// it is passed through **{...}.
bool is_agg_parameter(py::handle name);

// Whether a result name can be written as a keyword of `agg(...)`: a keyword argument name
// (zvx::is_keyword_argument) that is no parameter of `agg`. Decided without running anything.
bool usable_as_keyword(py::handle name);

// The code of one aggregation function (a pandas aggregation name such as "sum") as the function
// of a named aggregation: its literal ('sum'); "mad", which pandas no longer offers, as a
// function that computes the mean absolute deviation.
py::str function_code(py::handle function);

// The code of a list of aggregation function names, as Python prints a list of texts
// (['sum', 'mean']); "mad" enters as the pair ('mad', <function>), so its result column is
// labelled "mad" like any other function's.
py::str function_list_code(py::handle functions);

// "(" column literal ", " function code ")": one named aggregation.
py::str pair_code(py::handle column, py::handle function);

// The group-by call on the old frame: DF_OLD.groupby(<list literal>). A categorical group-by
// column of `df` adds observed=False, which keeps pandas' result (every category) and silences
// the warning about the changing default.
py::str groupby_code(py::handle df, py::handle columns);

// A name for the result `name` that is no parameter of `agg` and none of `taken`: "zvx_" + name,
// then "_2", "_3", ... until it is free.
py::str safe_result_name(py::handle name, py::handle taken);

}  // namespace aggregation
