// zorvex.views.cross_table: the cross table tab. The user adds property rows ("Columns", "Rows",
// "Values", "Aggregation function", ...); each row contributes one fragment of a `pd.pivot_table`
// call or of a Styler method call after ".style". The view evaluates the call off the interface
// flow, shows only the newest result (or an explanation of the error) and the code with a copy
// button.
//
// Every value from the data or the user enters the code as a Python literal: column names through
// `string_to_code`, typed fill values only when they are Python literals, the precision only when
// it is a whole number. Labels and values of the result table are escaped in its HTML.
//
// The module is built from one source per class family: config_items.cpp (the property rows),
// view.cpp (the view's rows, search and code area) and evaluation.cpp (the code, its evaluation and
// the shown table). This source binds the load-time imports and constants and calls the register
// functions in the order the names are defined.
#include "cross_table.hpp"

namespace cross_table {

const zvx::Globals G{"zorvex.views.cross_table"};

py::object widgets_attr(const char* name) { return G("widgets").attr(name); }

py::object class_attr(py::handle self, const char* name) { return py::type::of(self).attr(name); }

void show_in(py::handle view, py::handle box, py::list children) {
    py::list keep;
    if (py::hasattr(view, "big_spacer")) keep.append(view.attr("big_spacer"));
    zvx::replace_children(box, children, keep);
}


namespace {

// The three explanations, dedented and stripped like a triple-quoted text.
py::object explanation(py::module_& m, const char* source) {
    return m.attr("textwrap").attr("dedent")(source).attr("strip")();
}

}  // namespace
}  // namespace cross_table

PYBIND11_MODULE(cross_table, m) {
    m.doc() = "The cross table tab: a pd.pivot_table call built from property rows, evaluated off the "
              "interface flow, shown styled with its code.";
    m.attr("pd") = zvx::pandas();
    m.attr("traceback") = zvx::import("traceback");
    m.attr("textwrap") = zvx::import("textwrap");
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Markdown", "HTML", "display"}) m.attr(name) = zvx::from_import("IPython.display", name);
    m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");
    for (const char* name : {"TabViewable", "log_action", "log_error", "execute_asynchronously", "notification"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Multiselect", "Singleselect", "Text", "CloseButton", "ClipboardButton", "Button"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets", name);
    }
    m.attr("ast") = zvx::import("ast");

    m.attr("CONFIG_TYPE_KWARGS") = py::str("kwargs");
    m.attr("CONFIG_TYPE_METHOD") = py::str("code");
    m.attr("CONFIG_TYPE_HINT") = py::str("hint");
    m.attr("LABEL_WIDTH") = py::str("180px");

    m.attr("SHOW_CODE") = py::bool_(true);
    // The most rows and columns of a result that the view draws.
    m.attr("MAX_SHOWN_ROWS") = py::int_(100);
    m.attr("MAX_SHOWN_COLUMNS") = py::int_(50);
    m.attr("ERROR_MESSAGE_NONNUMERIC_AGGREGATION") = cross_table::explanation(m, R"(
    You have selected a non-numeric column for the 'Values' property.<br>
    <br>
    Please add the property 'Aggregation Function' to the UI and specify an aggregation function that can be applied to non-numeric columns, e.g. 'Count/Size', 'First Value', or 'Last Value'.
    )");
    m.attr("ERROR_MESSAGE_COLUMN_DOES_NOT_EXIST_ANYMORE") = cross_table::explanation(m, R"(
    One of the columns that you use does not exist in the dataframe any more.<br>
    This usually happens when you changed the dataframe and then switched back to the Cross Table view.<br>
    <br>
    Now, you have 2 options:<br>
    1) Undo your dataframe changes<br>
    2) Reset the Cross Table UI with the button below:
    )");
    m.attr("ERROR_MESSAGE_COLUMN_IN_MULTIPLE_DIMENSIONS") = cross_table::explanation(m, R"(
    You have selected a column for multiple dimensions e.g. for 'Columns', 'Rows' or 'Values'.<br>
    This is (usually) not allowed because columns should only be used in 1 dimension.<br>
    <br>
    Please remove the column that is used in multiple dimensions from at least 1 dimension.
    )");

    // The names, in this order.
    cross_table::register_table_formatting(m);  // _escaped_output, _number_text, _number_formatter, _escaped_factory
    cross_table::register_config_items(m);      // ConfigItem and the property rows, PIVOT_CONFIGS
    cross_table::register_view(m);               // CrossTable
}
