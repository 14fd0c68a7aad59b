// How large a step's result may grow (result_size.hpp).
#include "domain/result_size.hpp"

namespace domain {

void check_result_size(std::int64_t rows, std::int64_t new_columns, const char* what, const char* advice) {
    // The product is taken in long double so that huge counts (10^10 rows by 10^10 columns) cannot
    // overflow 64-bit integers.
    long double values = static_cast<long double>(rows) * static_cast<long double>(new_columns);
    if (new_columns <= MAX_NEW_COLUMNS && values <= MAX_NEW_VALUES) return;
    // Python's "{:,}" groups digits by thousands: 1234567 shows as 1,234,567.
    py::str grouped("{:,}");
    // The caller's `what` and `advice` are passed through markup before they go into the HTML
    // message; the counts are plain digits.
    zvx::raise_zorvex_error(zvx::html(
        "{} would make <b>{}</b> new columns of {} rows, more than a table can hold here (at most {} new columns "
        "and {} new values).<br><br>{}",
        zvx::markup(py::str(what)), grouped.format(new_columns), grouped.format(rows),
        grouped.format(MAX_NEW_COLUMNS), grouped.format(MAX_NEW_VALUES), zvx::markup(py::str(advice))));
}

}  // namespace domain
