// How large a step's result may grow: a form that adds columns by the data's distinct values (one
// per value of a column) refuses, before any work starts, a result that memory would not hold.
#pragma once

#include <cstdint>

#include "zvx/zvx.hpp"

namespace domain {

// At most this many new columns, and this many new values (rows times new columns).
constexpr std::int64_t MAX_NEW_COLUMNS = 10000;
constexpr std::int64_t MAX_NEW_VALUES = 50000000;

// Raises ZorvexError when `new_columns` columns of `rows` rows exceed either limit: "<what> would
// make N new columns ..." followed by `advice` (what to do instead).
void check_result_size(std::int64_t rows, std::int64_t new_columns, const char* what, const char* advice);

}  // namespace domain
