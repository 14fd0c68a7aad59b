// domain: what the forms and views of zorvex share about their subject (steps, aggregations,
// scripted hooks), apart from the binding plumbing of `zvx`. A module includes it beside zvx.hpp.
#pragma once

#include "zvx/zvx.hpp"

namespace domain {

// ---------------------------------------------------------------- step results

// Raise ZorvexError unless `result` (what a step's code left under the new name `name`) is a
// pandas DataFrame or Series: a Styler, a number, None, a list or an array is no frame.
void check_step_result(py::handle result, py::handle name);

// ---------------------------------------------------------------- aggregations

// The aggregation functions the group-by forms and the cross table offer, as (label, pandas name)
// pairs in the order shown. The group number (ngroup) is no aggregation and is not offered.
py::list aggregation_choices();

// ---------------------------------------------------------------- hooks for scripted use

// Raise Python's TypeError unless `value` is a list (or None): "hook() argument 'parameter' must
// be list or None, not str". Hooks call these before they set anything.
void require_list_or_none(py::handle value, const char* hook, const char* parameter);
// The same for a text: "... must be str or None, not int".
void require_text_or_none(py::handle value, const char* hook, const char* parameter);

}  // namespace domain
