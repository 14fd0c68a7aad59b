// zorvex.datasets.sample_frames: example data frames read from the package's own CSV files.
//
// The two files lie in the package folder's "datasets" folder (package data installed with the
// wheel). Every call reads its file again; nothing is cached.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.datasets.sample_frames"};

// How often the passenger list is stacked: 1211 times a list of 826 rows or more reaches a
// million rows.
constexpr int kTitanicCopies = 1211;

// The functions take keyword arguments only, and refuse positional ones as Python phrases it
// for a function without parameters: "f() takes 0 positional arguments but 1 was given".
void reject_positional(const char* function_name, const py::args& args) {
    if (args.empty()) return;
    std::size_t given = args.size();
    throw py::type_error(std::string(function_name) + "() takes 0 positional arguments but " +
                         std::to_string(given) + (given == 1 ? " was given" : " were given"));
}

py::object get_sales_df(py::args args, py::kwargs /*ignored*/) {
    reject_positional("get_sales_df", args);
    return G("pd").attr("read_csv")(G("sales_csv"));
}

py::object get_titanic_df(py::args args, py::kwargs /*ignored*/) {
    reject_positional("get_titanic_df", args);
    return G("pd").attr("read_csv")(G("titanic_csv"));
}

py::object get_1mio_rows_titanic_df(py::args args, py::kwargs /*ignored*/) {
    reject_positional("get_1mio_rows_titanic_df", args);
    // Looked up in the module, so that a replaced get_titanic_df is obeyed.
    py::object df = G("get_titanic_df")();
    py::list copies;
    for (int i = 0; i < kTitanicCopies; ++i) copies.append(df);   // 1211 references, one frame
    py::object stacked = G("pd").attr("concat")(copies);
    py::list index_column;
    index_column.append("index");
    return stacked.attr("reset_index")().attr("drop")("columns"_a = index_column);
}

}  // namespace

PYBIND11_MODULE(sample_frames, m) {
    m.doc() = "Exposes a bunch of toy data sets for the user to play with and for testing.";

    m.attr("pd") = zvx::pandas();
    py::object root = zvx::from_import("zorvex._path", "ZORVEX_LIBRARY_ROOT_PATH");
    m.attr("ZORVEX_LIBRARY_ROOT_PATH") = root;
    py::object datasets = root.attr("__truediv__")("datasets");
    m.attr("titanic_csv") = datasets.attr("__truediv__")("titanic.csv");
    m.attr("sales_csv") = datasets.attr("__truediv__")("sales.csv");

    zvx::def(m, "get_sales_df", get_sales_df,
             py::doc("The example sales table: one row per order line with its date, region, "
                     "product and amount.\n\nKeyword arguments are accepted and ignored."));
    zvx::def(m, "get_titanic_df", get_titanic_df,
             py::doc("The example passenger list (891 rows).\n\nKeyword arguments are accepted and "
                     "ignored."));
    zvx::def(m, "get_1mio_rows_titanic_df", get_1mio_rows_titanic_df,
             py::doc("The passenger list stacked 1211 times (over a million rows) with a fresh "
                     "index.\n\nKeyword arguments are accepted and ignored."));
}
