// Warnings that Python code gives while a step runs.
#include "domain/domain.hpp"

namespace domain {

py::list warnings_while(const std::function<void()>& body) {
    py::module_ warnings = zvx::import("warnings");
    py::list caught;
    zvx::within(warnings.attr("catch_warnings")("record"_a = true), [&](py::object record) {
        caught = record;
        warnings.attr("simplefilter")("always");
        body();
    });
    py::list messages;
    for (py::handle warning : caught) {
        py::object text = zvx::builtins("str")(warning.attr("message"));
        if (!messages.contains(text)) messages.append(text);
    }
    return messages;
}

void refuse_retired_time_unit(py::handle text, py::handle dtypes) {
    if (!py::isinstance<py::str>(text)) return;
    bool durations = false;
    for (py::handle dtype : dtypes) {
        durations = durations || zvx::equals(py::getattr(dtype, "kind", py::none()), "m");
    }
    if (!durations) return;
    py::list notes = warnings_while([&] {
        try {
            zvx::pandas().attr("Timedelta")(text);
        } catch (const py::error_already_set&) {
            // a text that is no time span is pandas' to judge when the step runs
        }
    });
    if (notes.empty()) return;
    // pandas' own advice names units it does not read as time spans ('Y' for 'a').
    zvx::raise_zorvex_error(zvx::html(
        "The time span <b>{}</b> is written with a unit that pandas is retiring.<br>Please write it with one "
        "of the units pandas keeps: days, h, min, s, ms, us or ns (e.g. 1h, 5min or 365 days).",
        text));
}

py::object run_noting_warnings(py::object cls, py::object step) {
    py::object result;
    step.attr("_pandas_notes") =
        warnings_while([&] { result = zvx::super_(cls, step).attr("get_result_df")(); });
    return result;
}

py::object pandas_notes(py::object step) {
    py::list shown;
    py::object notification = zvx::from_import("zorvex.helper", "notification");
    for (py::handle note : py::getattr(step, "_pandas_notes", py::list())) {
        shown.append(notification(zvx::html("pandas notes about this step: <i>{}</i>", note),
                                  "type"_a = "info"));
    }
    return zvx::widgets("VBox")(shown);
}

}  // namespace domain
