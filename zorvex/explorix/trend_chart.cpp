// zorvex.explorix.trend_chart: charts of a datetime column over time.
//
// `UnivariateTrendChart` counts the rows of a frame per period of one datetime column and draws the
// counts as bars; `BivariateTrendChart` aggregates a target column per period and draws one line
// per aggregation. The period is an amount times a unit that the user sets. Before any resampling,
// a guard estimates the number of bars from the column's span alone and holds back a calculation
// of 5000 bars or more until the user confirms it.
//
// The first calculation runs while the chart is built; later ones, started by a control, run off
// the interface flow (`execute_asynchronously`). Each calculation takes the next render id and
// writes its result only while that id is still the newest. A calculation that fails shows an
// error box in place of the chart.
//
// The frequency chooser offers the units of the shared frequency table (domain::frequencies) by
// the aliases it always offered, those of pandas 1; the resampling rule is built from the
// validated whole amount and the alias current pandas uses for that unit ("H" becomes "h", "M"
// becomes "ME", "AS" becomes "YS", ...).
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace {

const zvx::Globals G{"zorvex.explorix.trend_chart"};

constexpr int kSpacers = 10;

const char* const kTooManyBarsWarning =
    "\n                The frequency is very high. Therefore, the calculation will take some time "
    "and the resulting graph might freeze your browser window.<br>"
    "\n                You can either adjust the frequency, filter the data or calculate the "
    "result anyway."
    "\n                ";

const char* const kCalculateAnyway = "Calculate result anyway - let's see what my browser can handle";

const char* const kThinBarsNote =
    "The bars are hardly visible because the frequency is too high. Please zoom in the chart or "
    "lower the frequency.";

// ---------------------------------------------------------------- tables

py::tuple pair(const char* label, py::object value) { return py::make_tuple(label, value); }

py::list aggregation_options(std::initializer_list<std::pair<const char*, const char*>> table) {
    py::list rows;
    for (const auto& row : table) rows.append(pair(row.first, py::str(row.second)));
    return rows;
}

// ---------------------------------------------------------------- helpers

py::object span_in_seconds(py::object series) {
    return (py::object(series.attr("max")()) - py::object(series.attr("min")())).attr("total_seconds")();
}

py::str default_frequency(py::object series, py::object min_n_data_points) {
    py::object span = span_in_seconds(series);
    const std::pair<long, const char*> steps[] = {
        {domain::kSecondsPerYear, "AS"},
        {domain::kSecondsPerMonth, "MS"},
        {domain::kSecondsPerDay, "D"},
        {domain::kSecondsPerHour, "H"}};
    for (const auto& step : steps) {
        if (span / py::int_(step.first) > min_n_data_points) return py::str(step.second);
    }
    return py::str("min");
}

py::object get_result_rows(py::object series, py::object frequency_amount,
                           py::object frequency_label) {
    py::object span = span_in_seconds(series);
    py::list matching;
    for (py::handle row : py::list(G("FREQUENCY_SECONDS"))) {
        if (py::object(row[py::int_(0)]).equal(frequency_label)) matching.append(row[py::int_(1)]);
    }
    py::object seconds = matching[0];   // IndexError for a label that is not in the table
    return zvx::builtins("int")(span / (frequency_amount * seconds));
}

// The amount typed in the box as a whole number of at least 1, or None.
py::object validated_amount(py::object text) {
    py::object amount;
    try {
        amount = zvx::builtins("int")(text);
    } catch (py::error_already_set&) {
        return py::none();
    }
    if (amount < py::int_(1)) return py::none();
    return amount;
}

// The amount of the chart's box; an amount that is not a whole number of at least 1 counts as 1
// and the box shows "1" again.
py::object amount_of(py::object self) {
    py::object amount = validated_amount(self.attr("frequency_amount").attr("value"));
    if (!amount.is_none()) return amount;
    self.attr("frequency_amount").attr("value") = "1";
    return py::int_(1);
}

// The resampling rule: the validated amount directly followed by the unit's pandas alias.
py::str resampling_rule(py::object amount, py::object alias) {
    return zvx::concat({amount, domain::current_alias(alias)});
}

py::list with_spacers(py::list head, py::object spacer_list) {
    for (py::handle spacer : spacer_list) head.append(spacer);
    return head;
}

py::list make_spacers() {
    py::list spacers;
    for (int i = 0; i < kSpacers; ++i) spacers.append(zvx::widgets("HTML")("<br>"));
    return spacers;
}

py::object html_label(py::object text, const char* css_class) {
    py::object label = zvx::widgets("HTML")(text);
    label.attr("add_class")(css_class);
    return label;
}

// Each calculation fills the chart's two outlets anew: what they showed before (a loading widget,
// a warning and its button, an older figure or error) is closed, the shared spacers kept.
void show_in(py::object self, const char* outlet, py::list children) {
    zvx::replace_children(self.attr(outlet), children, self.attr("spacer_list"));
}

bool is_current(py::handle state, py::handle render_id) {
    return py::object(state["render_id"]).equal(render_id);
}

// A calculation that failed: the error box replaces the loading widget (or the warning), unless a
// newer calculation has taken over. The error is recorded with the package's error events.
void show_failure(py::object self, py::object render_id, const py::error_already_set& error) {
    py::object exception = error.value();
    zvx::import("zorvex.helper.utils").attr("record_error")(exception, self);
    if (!is_current(self.attr("state"), render_id)) return;
    show_in(self, "notification_outlet", py::list());
    py::list children;
    children.append(zvx::import("zorvex.explorix.base").attr("error_widget")(exception));
    show_in(self, "figure_outlet", children);
}

void start_calculation_later(py::object chart, py::object /*widget*/) {
    G("execute_asynchronously")(chart.attr("_start_calculation"));
}

py::object start_later_callback(py::object self) {
    return zvx::partial(zvx::function("start_calculation_later", start_calculation_later), self);
}

// "Calculate result anyway": finishes the held-back calculation of `render_id` in the click.
void calculate_anyway(py::object chart, py::object render_id, py::object /*button*/) {
    chart.attr("state")["aborted_calculation"] = false;
    chart.attr("_finish_calculation")(render_id);
}

// Shared by both charts: the warning with its button, or the stored outputs.
void update_outlets(py::object self, py::object render_id) {
    py::object state = self.attr("state");
    if (zvx::truthy(state["aborted_calculation"])) {
        show_in(self, "notification_outlet", py::list());
        py::object warning = G("notification")(kTooManyBarsWarning, "type"_a = "warning");
        py::object on_click =
            zvx::partial(zvx::function("calculate_anyway", calculate_anyway), self, render_id);
        py::object button = G("Button")("description"_a = kCalculateAnyway, "on_click"_a = on_click);
        py::list head;
        head.append(warning);
        head.append(button);
        show_in(self, "figure_outlet", with_spacers(head, self.attr("spacer_list")));
    } else {
        show_in(self, "notification_outlet", state["notification_output"]);
        show_in(self, "figure_outlet", state["figure_output"]);
    }
}

// Steps shared by both charts' start once the inputs are usable: the loading widget above the
// spacers, the estimate, then the calculation or the warning.
void guard_and_finish(py::object self, py::object render_id, py::object series) {
    py::list head;
    head.append(G("get_loading_widget")());
    show_in(self, "figure_outlet", with_spacers(head, self.attr("spacer_list")));
    py::object state = self.attr("state");
    state["aborted_calculation"] = false;
    py::object amount = amount_of(self);
    py::object estimate = G("get_result_rows")(
        "series"_a = series, "frequency_amount"_a = amount,
        "frequency_label"_a = self.attr("frequency_type").attr("label"));
    if (estimate < G("THRESHOLD_FOR_TOO_MANY_BARS")) {
        self.attr("_finish_calculation")(render_id);
    } else {
        state["aborted_calculation"] = true;
        self.attr("_update_outlets")(render_id);
    }
}

py::object next_render_id(py::object state) {
    state["render_id"] = py::object(state["render_id"]) + py::int_(1);
    return state["render_id"];
}

py::object figure_widget(py::object figure) { return G("go").attr("FigureWidget")(figure); }

// Plotly Express reads a tuple given as a column as several columns: a period column whose label
// is a tuple (a frame with column levels) is drawn under the label's text.
struct Plotted {
    py::object frame;
    py::object x;
};
Plotted plotted(py::object frame, py::object column) {
    if (!py::isinstance<py::tuple>(column)) return {frame, column};
    py::str text = py::str(column);
    py::dict names;
    names[column] = text;
    return {frame.attr("rename")("columns"_a = names), text};
}

// The frame the chart reads: `df` itself, or, where a label the chart uses names several columns,
// the first column of each of those labels (pandas cannot index or resample by a repeated label).
py::object charted_frame(py::object df, std::initializer_list<py::object> labels) {
    py::object columns = df.attr("columns");
    if (!zvx::truthy(columns.attr("has_duplicates"))) return df;
    py::list positions;
    for (const py::object& label : labels) {
        py::list wanted;
        wanted.append(label);
        py::object first = columns.attr("get_indexer_for")(wanted)[py::int_(0)];
        if (!positions.contains(first)) positions.append(first);
    }
    return zvx::at_positions(df, positions);
}

// ---------------------------------------------------------------- UnivariateTrendChart

// The amount box and the unit chooser of a chart, the unit preset to `preset`; a change of either
// starts a calculation off the interface flow.
void make_frequency_inputs(py::object self, py::object preset, py::object start_later) {
    self.attr("frequency_amount") =
        G("Text")("value"_a = "1", "placeholder"_a = "Amount of frequency", "width"_a = "xxs",
                  "on_submit"_a = start_later);
    self.attr("frequency_type") = G("Singleselect")(
        "placeholder"_a = "Choose frequency", "options"_a = G("FREQUENCY_OPTIONS"), "value"_a = preset,
        "set_soft_value"_a = true, "width"_a = "md", "on_change"_a = start_later);
}

void uni_init_embeddable(py::object self, py::object df, py::object column, py::kwargs /*unused*/) {
    df = charted_frame(df, {column});
    self.attr("df") = df;
    self.attr("column") = column;
    self.attr("spacer_list") = make_spacers();
    py::object preset = G("default_frequency")(df[column]);
    py::dict state;
    state["render_id"] = 0;
    state["datetime_column"] = column;
    state["default_frequency"] = preset;
    state["aborted_calculation"] = false;
    state["figure_output"] = py::list();
    state["notification_output"] = py::list();
    self.attr("state") = state;
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
}

void uni_init_gui(py::object self) {
    py::object state = self.attr("state");
    state["rendering"] = true;
    py::object column = self.attr("column");
    self.attr("notification_outlet") = zvx::widgets("VBox")();
    self.attr("figure_outlet") = zvx::widgets("VBox")();
    py::object start_later = start_later_callback(self);
    make_frequency_inputs(self, state["default_frequency"], start_later);

    const char* next_to = "zorvex-element-next-to-selectize";
    py::list controls;
    controls.append(html_label(py::str("Count per"), next_to));
    controls.append(self.attr("frequency_amount"));
    controls.append(self.attr("frequency_type"));
    controls.append(html_label(zvx::html("of <b>{}</b>", column), next_to));
    py::object control_row = zvx::widgets("HBox")(controls);
    control_row.attr("add_class")("zorvex-overflow-visible");

    py::object series = self.attr("df")[column];
    py::object minimum = series.attr("min")();
    py::object maximum = series.attr("max")();
    py::object difference = maximum - minimum;
    py::object gap = zvx::widgets("HTML")("<div style='width: 24px'></div>");
    py::list statistics;
    statistics.append(zvx::widgets("HTML")(zvx::html("<b>Minimum:</b> {}", minimum)));
    statistics.append(gap);
    statistics.append(zvx::widgets("HTML")(zvx::html("<b>Maximum:</b> {}", maximum)));
    statistics.append(zvx::widgets("HTML")("<div style='width: 24px'></div>"));
    statistics.append(zvx::widgets("HTML")(zvx::html("<b>Difference:</b> {}", difference)));

    self.attr("set_content")(zvx::widgets("HTML")(zvx::html("<h3>Distribution of '{}'</h3>", column)),
                             zvx::widgets("HBox")(statistics), G("VSpace")("xl"), control_row,
                             self.attr("notification_outlet"), self.attr("figure_outlet"));
}

void uni_start_calculation(py::object self) {
    py::object state = self.attr("state");
    py::object render_id = next_render_id(state);
    try {
        show_in(self, "notification_outlet", py::list());
        guard_and_finish(self, render_id, self.attr("df")[self.attr("column")]);
    } catch (py::error_already_set& error) {
        show_failure(self, render_id, error);
    }
}

// The name of the counts column: "count", or another name when the datetime column is "count".
py::str count_column_name(py::object column) {
    return py::str(column.equal(py::str("count")) ? "count of rows" : "count");
}

void uni_finish_calculation(py::object self, py::object render_id) {
    py::object state = self.attr("state");
    try {
        py::object column = state["datetime_column"];
        py::object amount = amount_of(self);
        py::object frequency_type = self.attr("frequency_type");
        py::str rule = resampling_rule(amount, frequency_type.attr("value"));
        py::str count_name = count_column_name(column);
        py::object counts = self.attr("df")
                                .attr("set_index")(column)
                                .attr("resample")(rule)
                                .attr("size")()
                                .attr("to_frame")(count_name)
                                .attr("reset_index")();
        if (!is_current(state, render_id)) return;

        py::object prefix = amount.equal(py::int_(1)) ? py::object(py::str(""))
                                                       : zvx::concat({amount, py::str(" ")});
        // Plotly reads a title as HTML: the column's name enters it escaped.
        py::str title = zvx::html("Count per {}{} of {}", prefix, frequency_type.attr("label"), column);
        Plotted drawn = plotted(counts, column);
        py::object figure = G("px").attr("bar")(drawn.frame, "x"_a = drawn.x, "y"_a = count_name,
                                                "title"_a = title);
        py::list figure_output;
        figure_output.append(figure_widget(figure));
        state["figure_output"] = figure_output;
        py::list notes;
        if (py::int_(py::len(counts)) > G("THRESHOLD_FOR_THIN_BARS")) {
            notes.append(G("notification")(kThinBarsNote, "type"_a = "info"));
        }
        state["notification_output"] = notes;
        if (!is_current(state, render_id)) return;
        self.attr("_update_outlets")();
    } catch (py::error_already_set& error) {
        show_failure(self, render_id, error);
    }
}

// ---------------------------------------------------------------- BivariateTrendChart

void bi_init_gui(py::object self) {
    py::object state = self.attr("state");
    state["rendering"] = true;
    self.attr("notification_outlet") = zvx::widgets("VBox")();
    self.attr("figure_outlet") = zvx::widgets("VBox")();
    py::object start_later = start_later_callback(self);

    py::object options = self.attr("aggregations_options");
    py::list preset;
    preset.append(py::object(options[py::int_(0)])[py::int_(1)]);
    self.attr("aggregations") = G("Multiselect")(
        "placeholder"_a = "Choose aggregation", "options"_a = options, "value"_a = preset,
        "width"_a = "xl", "on_change"_a = start_later);
    make_frequency_inputs(self, self.attr("default_frequency"), start_later);

    const char* next_to = "zorvex-element-next-to-selectize";
    py::object per_label = html_label(py::str("per"), next_to);
    py::object of_target_column_per =
        html_label(zvx::html("of <b>{}</b>", self.attr("target_column")), next_to);
    py::object of_datetime_column =
        html_label(zvx::html("of <b>{}</b>", self.attr("datetime_column")), next_to);

    py::object aggregation_line = zvx::widgets("HBox")(
        py::make_tuple(self.attr("aggregations"), of_target_column_per));
    py::object frequency_line = zvx::widgets("HBox")(py::make_tuple(
        per_label, self.attr("frequency_amount"), self.attr("frequency_type"), of_datetime_column));
    aggregation_line.attr("add_class")("zorvex-overflow-visible");
    frequency_line.attr("add_class")("zorvex-overflow-visible");

    self.attr("set_content")(aggregation_line, frequency_line, self.attr("notification_outlet"),
                             self.attr("figure_outlet"));
}

void bi_start_calculation(py::object self) {
    py::object state = self.attr("state");
    py::object render_id = next_render_id(state);
    try {
        show_in(self, "notification_outlet", py::list());
        py::list head;
        if (py::len(self.attr("aggregations").attr("value")) == 0) {
            py::str text = zvx::html("Please choose at least 1 aggregation e.g. 'mean' for <b>{}</b>",
                                     self.attr("target_column"));
            head.append(G("notification")(text, "type"_a = "info"));
            show_in(self, "figure_outlet", with_spacers(head, self.attr("spacer_list")));
            return;
        }
        guard_and_finish(self, render_id, self.attr("df")[self.attr("datetime_column")]);
    } catch (py::error_already_set& error) {
        show_failure(self, render_id, error);
    }
}

// The aggregations as pandas takes them: names, with "mad" as a function of that name.
py::list pandas_aggregations(py::object chosen) {
    py::list aggregations;
    for (py::handle name : chosen) {
        if (domain::is_mad(name)) {
            aggregations.append(domain::mad_function());
        } else {
            aggregations.append(name);
        }
    }
    return aggregations;
}

void bi_finish_calculation(py::object self, py::object render_id) {
    py::object state = self.attr("state");
    try {
        py::object datetime_column = self.attr("datetime_column");
        py::object target_column = self.attr("target_column");
        py::object amount = amount_of(self);
        py::str rule = resampling_rule(amount, self.attr("frequency_type").attr("value"));
        py::dict aggregations_of;
        aggregations_of[target_column] = pandas_aggregations(self.attr("aggregations").attr("value"));
        // The datetime column stays a column too, so it may also be the target.
        py::object temp_df = self.attr("df")
                                 .attr("set_index")(datetime_column, "drop"_a = false)
                                 .attr("resample")(rule)
                                 .attr("agg")(aggregations_of);
        py::list names;
        for (py::handle levels : temp_df.attr("columns").attr("ravel")()) {
            py::list parts;
            for (py::handle level : levels) parts.append(py::str(level));
            names.append(py::str("_").attr("join")(parts));
        }
        temp_df.attr("columns") = names;
        temp_df = temp_df.attr("reset_index")().attr("dropna")();
        if (!is_current(state, render_id)) return;
        self.attr("temp_df") = temp_df;

        // Every column after the periods: the aggregated ones.
        py::list columns = py::list(temp_df.attr("columns"));
        py::list aggregated;
        for (std::size_t i = 1; i < py::len(columns); ++i) aggregated.append(columns[i]);
        Plotted drawn = plotted(temp_df, datetime_column);
        py::object figure = G("px").attr("line")(drawn.frame, "x"_a = drawn.x, "y"_a = aggregated);
        py::list figure_output;
        figure_output.append(figure_widget(figure));
        state["figure_output"] = figure_output;
        if (is_current(state, render_id)) self.attr("_update_outlets")();
    } catch (py::error_already_set& error) {
        show_failure(self, render_id, error);
    }
}

void bi_init_embeddable(py::object self, py::object df, py::object datetime_column,
                        py::object target_column, py::kwargs /*unused*/) {
    df = charted_frame(df, {datetime_column, target_column});
    self.attr("df") = df;
    self.attr("datetime_column") = datetime_column;
    self.attr("target_column") = target_column;
    self.attr("spacer_list") = make_spacers();
    bool numeric = zvx::truthy(G("is_numeric_dtype")(df[target_column].attr("dtype")));
    self.attr("aggregations_options") =
        numeric ? G("NUMERIC_AGGREGATION_OPTIONS") : G("CATEGORIC_AGGREGATION_OPTIONS");
    self.attr("default_frequency") = G("default_frequency")(df[datetime_column]);
    py::dict state;
    state["render_id"] = 0;
    state["aborted_calculation"] = false;
    state["figure_output"] = py::list();
    state["notification_output"] = py::list();
    self.attr("state") = state;
    self.attr("_init_gui")();
    self.attr("_start_calculation")();
}

}  // namespace

PYBIND11_MODULE(trend_chart, m) {
    m.doc() = "Trend charts of a datetime column: rows counted per period, or a target column "
              "aggregated per period, at a frequency the user chooses.";

    m.attr("widgets") = zvx::ipywidgets();
    m.attr("pd") = zvx::pandas();
    m.attr("is_numeric_dtype") = zvx::from_import("pandas.api.types", "is_numeric_dtype");
    m.attr("go") = zvx::import("plotly.graph_objs");
    m.attr("px") = zvx::import("plotly.express");
    for (const char* name : {"notification", "VSpace", "execute_asynchronously"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Singleselect", "Multiselect", "Button", "Text"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets", name);
    }
    m.attr("AsyncEmbeddable") = zvx::from_import("zorvex.explorix.base", "AsyncEmbeddable");
    m.attr("get_loading_widget") = zvx::from_import("zorvex.explorix.base", "get_loading_widget");

    m.attr("FREQUENCY_OPTIONS") = domain::frequency_options(domain::FrequencyAliases::pandas1);
    m.attr("FREQUENCY_SECONDS") = domain::frequency_seconds();
    m.attr("THRESHOLD_FOR_THIN_BARS") = 500;
    m.attr("THRESHOLD_FOR_TOO_MANY_BARS") = 5000;

    zvx::def(m, "default_frequency", default_frequency, py::arg("series"),
             py::arg("min_n_data_points") = 20,
             py::doc("The coarsest of the frequencies year start, month start, day and hour that "
                     "yields more than `min_n_data_points` periods over the column's span "
                     "(\"min\" when none does)."));
    zvx::def(m, "get_result_rows", get_result_rows, py::arg("series"),
             py::arg("frequency_amount"), py::arg("frequency_label"),
             py::doc("The estimated number of bars: the whole periods of the given frequency in "
                     "the column's span."));

    zvx::Class(m, "UnivariateTrendChart", m.attr("AsyncEmbeddable"),
               "Creates a (univariate) histogram for a datetime column.")
        .method("init_embeddable", uni_init_embeddable, py::arg("df"), py::arg("column"))
        .method("_init_gui", uni_init_gui)
        .method("_start_calculation", uni_start_calculation)
        .method("_finish_calculation", uni_finish_calculation, py::arg("render_id"))
        .method("_update_outlets", update_outlets, py::arg("render_id") = py::none());

    m.attr("NUMERIC_AGGREGATION_OPTIONS") = aggregation_options({
        {"Median", "median"},
        {"Mean/average", "mean"},
        {"Min", "min"},
        {"Max", "max"},
        {"Sum", "sum"},
        {"Count (size)", "size"},
        {"Count (excl. missings)", "count"},
        {"Number of unique values", "nunique"},
        {"Standard deviation - std", "std"},
        {"Variance", "var"},
        {"Standard error of the mean - sem", "sem"},
        {"Mean absolute deviation - mad", "mad"},
        {"Skew", "skew"},
    });
    m.attr("CATEGORIC_AGGREGATION_OPTIONS") = aggregation_options({
        {"Number of unique values", "nunique"},
        {"Count (size)", "size"},
        {"Count (excl. missings)", "count"},
    });

    zvx::Class(m, "BivariateTrendChart", m.attr("AsyncEmbeddable"),
               "\n    A Plot object where x is a datetime and y is not a datetime (e.g. numeric or "
               "categorical).\n    y is aggregated with the aggregation function specified by user "
               "and displayed over time at the\n    selected frequency (e.g. months, years, "
               "quarters of x).\n    ")
        .method("_init_gui", bi_init_gui)
        .method("_start_calculation", bi_start_calculation)
        .method("_finish_calculation", bi_finish_calculation, py::arg("render_id"))
        .method("_update_outlets", update_outlets, py::arg("render_id") = py::none())
        .method("init_embeddable", bi_init_embeddable, py::arg("df"), py::arg("datetime_column"),
                py::arg("target_column"));
}
