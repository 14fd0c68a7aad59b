// Forms that work on one datetime column (date parts, resampling dates): what they say when they
// have none to work on.
#include "domain/domain.hpp"

namespace domain {

py::str no_dates_message(py::handle picked, py::handle datetime_columns) {
    py::object names = zvx::from_import("zorvex.helper", "list_to_string")(datetime_columns);
    bool none_with_dates = py::len(datetime_columns) == 0;
    const char* make_one =
        "Please change the data type of the column that holds the dates to Datetime first "
        "(Transform menu: Change data type)";
    if (picked.is_none()) {
        if (!none_with_dates) {
            return zvx::html("No column is chosen.<br>Please choose one of the datetime columns {}", zvx::markup(names));
        }
        return zvx::html("The dataframe contains no columns with data type datetime.<br>{}",
                         zvx::markup(py::str(make_one)));
    }
    if (none_with_dates) {
        return zvx::html("The column '{}' holds no dates, and no column of the dataframe has the data "
                         "type datetime.<br>{}",
                         picked, zvx::markup(py::str(make_one)));
    }
    return zvx::html("The column '{}' holds no dates (its data type is not datetime). The datetime "
                     "columns are {}.<br>Please choose one of them",
                     picked, zvx::markup(names));
}

}  // namespace domain
