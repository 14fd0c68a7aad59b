// The column summary: its entries, the dispatch by value type, the tab set and the column checks.
//
// plot(df, x) and the relation views reach a column's summary through _column_summary, which
// builds a column_summary_with_tabs: the code hint, then lazily loaded tabs whose first tab shows
// the small summary and the distribution view that suits the column's value type.
//
// Labels are tested with `is None`, never by their truth value: a column named 0 (or "") is a
// column like any other.
#include "explorix.hpp"

namespace {

using explorix::G;

// ---------------------------------------------------------------- column checks

py::object category_count(py::object series, py::kwargs /*ignored*/) {
    // The values present: a categorical's unused categories are no values.
    return series.attr("nunique")();
}

// Whether selecting `columns_list` from `df` fails with a missing-key error. A list of booleans
// would select rows as a mask, so its labels are looked up among the column labels instead.
bool selection_fails(py::object df, py::object columns_list) {
    // Each label is checked on its own. An empty list leaves all_booleans false and falls through
    // to df[[]], which selects no columns without error, so an empty list never counts as failing.
    py::list labels(columns_list);
    bool all_booleans = labels.size() > 0;
    for (py::handle label : labels) {
        // Python's bool and numpy's bool_ both count as boolean labels. A single label of any
        // other type sends the whole list to the plain selection below.
        if (!py::isinstance(label, zvx::builtins("bool")) && !py::isinstance(label, G("np").attr("bool_"))) {
            all_booleans = false;
        }
    }
    // For an all-boolean list, a label missing from the column labels counts as a failure, the
    // same as a KeyError would.
    if (all_booleans) {
        py::object columns = df.attr("columns");
        for (py::handle label : labels) {
            if (!columns.contains(label)) return true;
        }
        return false;
    }
    try {
        // The selected frame itself is not used. Only whether the selection raises matters.
        py::object selected = df[columns_list];
    } catch (py::error_already_set& error) {
        // Only a KeyError means a missing column. Any other error is re-raised unchanged.
        if (error.matches(PyExc_KeyError)) return true;
        throw;
    }
    return false;
}

// This is the registered check that callers reach through G("columns_do_not_exist").
bool columns_do_not_exist(py::object df, py::object columns_list) {
    return selection_fails(df, columns_list);
}

py::object columns_missing_error(py::object df, py::object columns_list, py::object context) {
    for (py::handle column : columns_list) {
        // Each column is tried alone, so the notification names the first failing column in list
        // order. For example, with ["a", "zz", "yy"] and "zz" and "yy" missing, the message names
        // "zz".
        if (selection_fails(df, explorix::list_of(column))) {
            py::str message = zvx::html(
                "<b>{}</b><br>The column '{}' does not exist in the dataframe (anymore).",
                py::str(context), py::str(column));
            return G("notification")(message, "type"_a = "error");
        }
    }
    // This is reached when every column selects on its own. Callers only call this function after
    // columns_do_not_exist reported a failure for the whole list.
    zvx::raise(PyExc_Exception, py::str("Could not create the columns_missing_error"));
}

// ---------------------------------------------------------------- entries

py::object column_summary(py::args args, py::kwargs kwargs) {
    // The call goes through the registered _column_summary, so its decorators apply here as well.
    return G("_column_summary")(*args, **kwargs);
}

py::object column_summary_entry(py::args args, py::kwargs kwargs) {
    // With no arguments, this raises the same IndexError that indexing an empty args tuple would.
    if (args.empty()) throw py::index_error("tuple index out of range");
    py::object first = args[0];
    py::object pd = G("pd");
    // A DataFrame first argument is taken as (df, column, ...), and a Series as the column itself.
    if (py::isinstance(first, pd.attr("DataFrame"))) return G("df_column_summary")(*args, **kwargs);
    if (py::isinstance(first, pd.attr("Series"))) {
        return G("series_column_summary")(*args, **kwargs);
    }
    // Any other first argument gives None instead of an error.
    return py::none();
}

py::object df_column_summary(py::args args, py::kwargs kwargs) {
    return G("column_summary_with_tabs")(*args, **kwargs);
}

py::object series_column_summary(py::object series, py::kwargs kwargs) {
    // to_frame makes a one-column frame. An unnamed series gets the label 0, which is taken from
    // the frame rather than from series.name.
    py::object df = series.attr("to_frame")();
    py::object column = df.attr("columns")[py::int_(0)];
    return G("df_column_summary")(df, column, **kwargs);
}

// ---------------------------------------------------------------- column_summary_with_tabs

// The distribution view of a column, chosen by its value type.
py::object distribution_view(py::object series) {
    // The order of the checks decides the view. Binary and boolean columns are checked before
    // numeric ones, so a column of 0s and 1s that is_binary accepts gets the boolean view, not the
    // histogram.
    if (zvx::truthy(G("is_binary")(series)) || zvx::truthy(G("is_bool_dtype")(series))) {
        return G("column_boolean_distribution");
    }
    // Datetime is tested before the numeric check.
    if (zvx::truthy(G("is_datetime64_any_dtype")(series))) return G("datetime_column_distribution");
    if (zvx::truthy(G("is_numeric")(series))) return G("column_numeric_distribution");
    // Object columns and timedelta columns share the value-count view.
    if (zvx::truthy(G("is_object")(series)) || zvx::truthy(G("is_dtype_timedelta")(series))) {
        return G("column_object_distribution");
    }
    // Every dtype that none of the checks accept falls through to the notice view.
    return G("unsupported_dtype_distribution");
}

void summary_init_embeddable(py::object self, py::object df, py::object column, py::object target,
                             py::kwargs kwargs) {
    // Without a target, the hint is just the plot call. With one, ", target=<target>" is appended
    // after the column.
    py::str target_hint("");
    if (!target.is_none()) {
        target_hint = zvx::code(", target={}", target);
    }
    // The existence check runs before any hint or view is built. A missing column leaves only the
    // error notification as content.
    if (zvx::truthy(G("columns_do_not_exist")(df, explorix::list_of(column)))) {
        py::object error = G("columns_missing_error")(
            df, explorix::list_of(column), "Error when trying to show the Column Summary:");
        self.attr("set_content")(error);
        return;
    }
    // The hint is made only where it is shown (a widget made and dropped would stay open).
    py::str code = zvx::code("zvx.plot({DF_OLD}, {}{})", column, zvx::raw(target_hint));
    py::object hint = G("get_function_hint")(code, **kwargs);
    py::object series = explorix::column_of(df, column);
    // The dtype-chosen distribution view becomes the Overview tab's content through
    // generic_summary.
    py::object summary_function = G("generic_summary")(distribution_view(series), **kwargs);
    py::object tabbed = G("generic_column_summary_tabbed")(df, column, summary_function, target,
                                                           **kwargs);
    // The code hint sits above the tab set.
    self.attr("set_content")(hint, tabbed);
}

// ---------------------------------------------------------------- the tab set

py::ssize_t number_of_datetime_columns(py::object df) {
    py::ssize_t count = 0;
    // This counts the dtypes whose text starts with "datetime", which includes both
    // "datetime64[ns]" and timezone-aware "datetime64[ns, UTC]".
    for (py::handle dtype : df.attr("dtypes")) {
        if (py::str(dtype).attr("startswith")("datetime").cast<bool>()) ++count;
    }
    return count;
}

py::dict tab_entry(const char* title, py::object content) {
    py::dict entry;
    entry["title"] = title;
    entry["content"] = content;
    return entry;
}

py::object generic_column_summary_tabbed(py::object df, py::object series_name,
                                         py::object summary_function, py::object target,
                                         py::object outlet, py::object /*loading*/,
                                         py::kwargs kwargs) {
    py::object lazy = G("new_lazy_widget_decorator");
    py::object series = explorix::column_of(df, series_name);
    // A numeric column that is also binary does not count as numeric here, so it gets no categoric
    // overview.
    bool is_numeric_column =
        zvx::truthy(G("is_numeric")(series)) && !zvx::truthy(G("is_binary")(series));
    bool is_datetime_column = zvx::truthy(G("is_datetime64_any_dtype")(series));
    // Numeric and datetime columns get a second tab of value counts, because their Overview shows
    // a histogram or a trend instead.
    bool show_categoric_overview = is_numeric_column || is_datetime_column;

    py::list tab_contents;
    tab_contents.append(tab_entry(
        "Overview", lazy(summary_function, df, series_name, "target"_a = target, **kwargs)));
    if (show_categoric_overview) {
        py::object categoric_summary_function =
            G("generic_summary")(G("column_object_distribution"), **kwargs);
        tab_contents.append(tab_entry("Categoric overview",
                                      lazy(categoric_summary_function, df, series_name,
                                           "target"_a = target, **kwargs)));
    }
    // The Missing values tab is added only when missing_values_count is above zero.
    if (G("missing_values_count")(df, series_name) > py::int_(0)) {
        tab_contents.append(
            tab_entry("Missing values", lazy(G("missing_values"), df, series_name, **kwargs)));
    }
    // There is no comparison with the target when no target is given, or when the column is the
    // target itself.
    if (!target.is_none() && target.not_equal(series_name)) {
        tab_contents.append(
            tab_entry("vs Target", lazy(G("compare"), df, series_name, target, **kwargs)));
    }
    // The Over time tab needs a datetime column in the frame to plot against, and is skipped for a
    // datetime column itself. With a single datetime column "date", every other column gets the
    // tab but "date" does not.
    if (number_of_datetime_columns(df) > 0 && !is_datetime_column) {
        tab_contents.append(
            tab_entry("Over time", lazy(G("over_time"), df, series_name, **kwargs)));
    }
    // Bivariate plots are added for every column.
    tab_contents.append(
        tab_entry("Bivariate plots", lazy(G("bivariate_plot"), df, series_name, **kwargs)));
    if (!is_datetime_column) {
        tab_contents.append(
            tab_entry("Predictors", lazy(G("predictors"), df, series_name, **kwargs)));
    }
    // The tab widget becomes the only child of the outlet, replacing whatever the outlet held
    // before.
    py::object tabs_widget = G("lazy_tabs")(tab_contents);
    outlet.attr("children") = explorix::list_of(tabs_widget);
    return outlet;
}

// ---------------------------------------------------------------- generic_summary

py::object constant_text(py::object series) {
    // The first non-missing value is shown. summary_view calls this only for the "constant" class.
    py::object value = series.attr("dropna")().attr("iloc")[py::int_(0)];
    return explorix::widget("HTML")(zvx::html(
        "The column only contains a single, constant value:<br><code>{}</code><br><br>", value));
}

py::object summary_view(py::object column_distribution_function, py::object df,
                        py::object series_name, py::object target, py::object outlet,
                        py::object /*loading*/, py::kwargs kwargs) {
    // The small summary is always built, including for columns that are empty, all missing or
    // constant.
    py::object summary = G("column_small_summary")(df, series_name, **kwargs);
    py::object spacer = G("VSpace")("xxxl");
    py::object series = explorix::column_of(df, series_name);
    py::object class_ = G("semantic_column_class")(series);
    py::object distribution;
    // The empty, only_nans and constant classes get fixed text, so the distribution view is never
    // called on such a column.
    if (zvx::equals(class_, "empty")) {
        distribution =
            explorix::widget("HTML")("The column is empty - there are no values<br><br>");
    } else if (zvx::equals(class_, "only_nans")) {
        distribution = explorix::widget("HTML")("There are only missing values<br><br>");
    } else if (zvx::equals(class_, "constant")) {
        distribution = constant_text(series);
    } else {
        distribution = column_distribution_function(df, series_name, "target"_a = target, **kwargs);
    }
    // The outlet shows the summary first, then the spacer, then the distribution.
    outlet.attr("children") = explorix::list_of(summary, spacer, distribution);
    return outlet;
}

py::object generic_summary(py::object column_distribution_function, py::kwargs /*unused*/) {
    // column_distribution_function is bound as the first argument, so the view keeps the (df,
    // series_name, target, outlet, loading) signature of the lazy tabs.
    py::object view = zvx::partial(
        zvx::function("generic_summary", summary_view, py::arg("column_distribution_function"),
                      py::arg("df"), py::arg("series_name"), py::arg("target") = py::none(),
                      py::arg("outlet") = py::none(), py::arg("loading") = py::none()),
        column_distribution_function);
    // These attributes give the bound view a function's name, qualified name, module and
    // docstring.
    view.attr("__name__") = "generic_summary";
    view.attr("__qualname__") = "generic_summary.<locals>.generic_summary";
    view.attr("__module__") = explorix::kModule;
    view.attr("__doc__") = "The column's small summary, a spacer and its distribution view.";
    // The view is returned wrapped in embeddable_with_outlet_blocking.
    return G("embeddable_with_outlet_blocking")(view);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

// This returns an error notification that refuses the call, or None when the call may go ahead.
py::object refusal_of_call(const char* call, const char* context, py::handle df, py::list columns) {
    // A non-DataFrame first argument is refused before any column is checked. The message names
    // its type.
    if (!py::isinstance(df, G("pd").attr("DataFrame"))) {
        py::str message = zvx::html(
            "<b>{}</b><br>{} needs a pandas DataFrame as its first argument, but it was given an "
            "object of type <b>{}</b>.<br>Please pass a DataFrame (a Series becomes one with "
            "<code>.to_frame()</code>).",
            py::str(context), py::str(call), py::type::handle_of(df).attr("__name__"));
        return G("notification")(message, "type"_a = "error");
    }
    // An empty column list skips the existence check.
    if (!columns.empty() && zvx::truthy(G("columns_do_not_exist")(df, columns))) {
        return G("columns_missing_error")(df, columns, py::str(context));
    }
    return py::none();
}

void register_summary_tabs(py::module_& m) {
    // The tab set is registered with embeddable_with_outlet_blocking. Its arguments match
    // generic_column_summary_tabbed in order.
    explorix::define(m, "generic_column_summary_tabbed", {"embeddable_with_outlet_blocking"},
                     generic_column_summary_tabbed, py::arg("df"), py::arg("series_name"),
                     py::arg("summary_function"), py::arg("target") = py::none(),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc("The tab set of a column summary; each tab loads when first "
                             "selected."));
}

void register_generic_summary(py::module_& m) {
    explorix::define(m, "generic_summary", {}, generic_summary,
                     py::arg("column_distribution_function"),
                     py::doc("A summary view: the column's small summary, a spacer and the "
                             "distribution view, or a fixed text for an empty, all-missing or "
                             "constant column."));
}

void register_column_summary(py::module_& m) {
    explorix::define(m, "category_count", {}, category_count, py::arg("series"),
                     py::doc("The number of distinct non-missing values."));
    explorix::define(m, "column_summary", {"embeddable_plain_blocking"}, column_summary,
                     py::doc("The summary of one column of a frame, or of a series."));
    // column_summary forwards here, so both entry names share high_level_function and
    // embeddable_plain_blocking.
    explorix::define(m, "_column_summary", {"high_level_function", "embeddable_plain_blocking"},
                     column_summary_entry,
                     py::doc("The summary of one column of a frame, or of a series; "
                             "None for anything else."));
    explorix::define(m, "df_column_summary", {"embeddable_plain_blocking"}, df_column_summary,
                     py::doc("The summary of one column of a frame."));
    explorix::define(m, "series_column_summary", {}, series_column_summary, py::arg("series"),
                     py::doc("The summary of a series as a one-column frame."));
    explorix::define(m, "columns_do_not_exist", {}, columns_do_not_exist, py::arg("df"),
                     py::arg("columns_list"),
                     py::doc("Whether selecting the columns fails with a KeyError."));
    explorix::define(m, "columns_missing_error", {}, columns_missing_error, py::arg("df"),
                     py::arg("columns_list"), py::arg("context") = "Error:",
                     py::doc("The error notification that names the first missing column."));
    // df_column_summary builds this class. Its init_embeddable runs summary_init_embeddable with
    // the given df, column and target.
    explorix::define_class(m, "column_summary_with_tabs", "Embeddable")
        .method("init_embeddable", summary_init_embeddable, py::arg("df"), py::arg("column"),
                py::arg("target") = py::none());
}

}  // namespace explorix
