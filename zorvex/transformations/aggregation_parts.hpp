// What the two group-by forms (group_aggregate and group_aggregate_named) share when they write
// the argument text of pandas' `agg`: when a result name can be a keyword, how an aggregation
// function is written, and the group-by call; and the inputs and answers that are the same in both
// forms. Compiled into both modules; neither imports the other for it.
#pragma once

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace aggregation {

// The message of a calculation row without an aggregation function.
inline constexpr const char* kNoFunctionMessage =
    "You didn't specify an <b>aggregation function</b> (e.g. sum or mean)\n"
    "                for your column(s).";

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
// the warning about the changing default; observed=True when `functions` (the aggregation names
// of the step) pick rows (idxmax, idxmin): a category without rows has no row to pick, and pandas
// refuses such groups (or fails on a missing key).
py::str groupby_code(py::handle df, py::handle columns, py::handle functions);

// A name for the result `name` that is no parameter of `agg` and none of `taken`: "zvx_" + name,
// then "_2", "_3", ... until it is free.
py::str safe_result_name(py::handle name, py::handle taken);

// ---------------------------------------------------------------- the group-by forms

// The form's inputs, made from the names of its module `G`: `groupby_columns` (a Multiselect of
// the frame's columns), `aggregation_section` (the module's AggregationSection of the form) and
// `merge_result`, the result style ("New Table" or "New Columns") in a chooser `merge_width` wide.
void init_form_inputs(const zvx::Globals& G, py::object form, const char* merge_width);

// Whether the form adds its results as new columns of the old frame.
bool merges(py::handle form);

// `reset_preview_columns_selection`: true for a new table, whose columns are its own.
py::bool_ reset_preview(py::object form);

// Raise ZorvexError while no group-by column is chosen.
void require_groupby_columns(py::object form);

// Raise ZorvexError when a result column (`names`, the labels the step's results get) would take a
// name already in use: a group-by column's (pandas refuses to put the key back beside it), or, when
// the results are merged back as new columns, any column's of the frame (the merge would rename
// both to name_x and name_y). `hint` tells the user what to do.
void refuse_taken_result_names(py::object form, py::handle names, const char* hint);

// The usage fields both forms report: groupby_type (the result style's label) and
// groupby_columns_count.
py::dict form_metainfos(py::object form);

// `test_select_merge_result`: choose the result style (for scripted use).
void select_merge_result(py::object form, py::object merge_result);

}  // namespace aggregation
