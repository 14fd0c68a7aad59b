/*
 * Helpers for two group-by forms. The code-text functions build pandas `agg` and `groupby`
 * argument strings from column and function names; only "mad" gets generated code instead of its
 * literal. The form functions read and write the `groupby_columns` and `merge_result` inputs that
 * init_form_inputs puts on the form, so that call must come before merges, the checks and
 * form_metainfos.
 */
#include "aggregation_parts.hpp"

namespace aggregation {

bool is_agg_parameter(py::handle name) {
    // The name is compared with each of the three texts in turn; for example "engine" gives true
    // and "func_" gives false.
    for (const char* parameter : {"func", "engine", "engine_kwargs"}) {
        if (zvx::equals(name, parameter)) return true;
    }
    return false;
}

bool usable_as_keyword(py::handle name) {
    // Both tests are needed: a valid keyword such as "func" would still bind to `agg`'s own
    // parameter.
    return zvx::is_keyword_argument(name) && !is_agg_parameter(name);
}

py::str function_code(py::handle function) {
    if (domain::is_mad(function)) return domain::mad_code("values");
    return zvx::literal(function);
}

py::str function_list_code(py::handle functions) {
    py::list items;
    for (py::handle function : functions) {
        if (domain::is_mad(function)) {
            // "mad" becomes a pair of its name literal and its code, for example ['sum', ('mad',
            // <code>)], so its result keeps the label "mad".
            items.append(zvx::code("({}, {})", function, zvx::raw(function_code(function))));
        } else {
            items.append(zvx::literal(function));
        }
    }
    // The items are joined with ", " inside brackets, so an empty input gives "[]".
    return zvx::code("[{}]", zvx::raw(py::str(", ").attr("join")(items)));
}

py::str pair_code(py::handle column, py::handle function) {
    return zvx::code("({}, {})", column, zvx::raw(function_code(function)));
}

py::str groupby_code(py::handle df, py::handle columns, py::handle functions) {
    py::object categorical = zvx::pandas().attr("CategoricalDtype");
    bool observed = false;
    py::object labels = df.attr("columns");
    py::object dtypes = df.attr("dtypes");
    // Columns are read by position through `iloc`, so repeated labels are each checked, and the
    // loop stops at the first categorical key.
    for (std::size_t i = 0, n = py::len(labels); i < n && !observed; ++i) {
        py::object label = labels[py::int_(i)];
        if (py::isinstance(dtypes.attr("iloc")[py::int_(i)], categorical) &&
            columns.contains(label)) {
            observed = true;
        }
    }
    // Without a categorical key, no `observed` keyword is written.
    if (!observed) return zvx::code("{DF_OLD}.groupby({})", columns);
    bool picks_rows = false;
    for (py::handle function : functions) {
        // One idxmax or idxmin is enough; for example ["sum", "idxmax"] gives observed=True.
        picks_rows = picks_rows || zvx::equals(function, "idxmax") || zvx::equals(function, "idxmin");
    }
    return zvx::code(picks_rows ? "{DF_OLD}.groupby({}, observed=True)" : "{DF_OLD}.groupby({}, observed=False)",
                     columns);
}

py::str safe_result_name(py::handle name, py::handle taken) {
    py::str base = zvx::concat({py::str("zvx_"), py::reinterpret_borrow<py::object>(name)});
    py::str candidate = base;
    // The loop runs while the candidate is taken or is an `agg` parameter; for example, with
    // "zvx_a" taken, name "a" gives "zvx_a_2".
    for (int number = 2; taken.contains(candidate) || is_agg_parameter(candidate);
         ++number) {
        candidate = zvx::concat({base, py::str("_"), py::str(std::to_string(number))});
    }
    return candidate;
}

// ---------------------------------------------------------------- the group-by forms

void init_form_inputs(const zvx::Globals& G, py::object form, const char* merge_width) {
    py::list columns(form.attr("get_df")().attr("columns"));
    form.attr("groupby_columns") =
        G("Multiselect")("options"_a = columns, "placeholder"_a = "Choose column(s)",
                         "focus_after_init"_a = true, "width"_a = "lg");
    form.attr("aggregation_section") = G("AggregationSection")(form);
    py::list styles;
    // Each option is a (label, value) pair; the value false means a new table and true means new
    // columns.
    styles.append(py::make_tuple("New Table", false));
    styles.append(py::make_tuple("New Columns", true));
    form.attr("merge_result") = G("Singleselect")("placeholder"_a = "Choose style", "options"_a = styles,
                                                  "set_soft_value"_a = true, "width"_a = merge_width);
}

// An unset or false style counts as a new table.
bool merges(py::handle form) { return zvx::truthy(form.attr("merge_result").attr("value")); }

py::bool_ reset_preview(py::object form) { return py::bool_(!merges(form)); }

void require_groupby_columns(py::object form) {
    if (py::len(form.attr("groupby_columns").attr("value")) == 0) {
        zvx::raise_zorvex_error(py::str(
            "You did not select any columns to group by.<br>Please select some groupby column(s)"));
    }
}

void refuse_taken_result_names(py::object form, py::handle names, const char* hint) {
    py::object keys = form.attr("groupby_columns").attr("value");
    py::object columns = form.attr("get_df")().attr("columns");
    bool merged = merges(form);
    for (py::handle name : names) {
        // Group-by keys are always refused; the frame's other columns only when results are merged
        // back.
        if (keys.contains(name) || (merged && columns.contains(name))) {
            zvx::raise_zorvex_error(zvx::html("The new column <b>{}</b> would take the name of an existing "
                                              "column.<br>{}",
                                              name, zvx::markup(py::str(hint))));
        }
    }
}

py::dict form_metainfos(py::object form) {
    py::dict infos;
    infos["groupby_type"] = form.attr("merge_result").attr("label");
    infos["groupby_columns_count"] = py::int_(py::len(form.attr("groupby_columns").attr("value")));
    return infos;
}

void select_merge_result(py::object form, py::object merge_result) {
    // Assigning the value directly skips any user choice, so a script can pick the style.
    form.attr("merge_result").attr("value") = merge_result;
}

}  // namespace aggregation
