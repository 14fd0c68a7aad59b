// The glimpse and the columns list: the first look at a whole frame, one row (or button) per
// chosen column, a click opening that column's summary in a new tab.
//
// Above 10000 rows the glimpse works in two passes: every row first shows figures computed on a
// seeded sample of 10000 rows, marked as loading, then each row is updated in place with the
// figures of the whole frame. Rows are kept by position, and a click hands the column's label
// itself to the summary, so columns whose labels print alike stay apart.
#include "explorix.hpp"

#include <vector>

namespace {

using explorix::G;

// Frames with more rows than this get a first pass over a sample of this many rows; the same
// number is drawn as the sample and is passed to each row as its sample size.
constexpr int kSampleSize = 10000;

// ---------------------------------------------------------------- click handlers

py::object open_summary(py::object column_summary_class, py::object column,
                        py::object frame_keeper, py::object parent_tabs, py::object /*widget*/) {
    // The label itself, not its printed text, goes to the summary, so two columns whose labels
    // print alike open their own summaries; the clicked widget the click passes in is ignored.
    py::object view = column_summary_class("column"_a = column, "frame_keeper"_a = frame_keeper,
                                           "parent_tabs"_a = parent_tabs);
    return view.attr("render_in")(parent_tabs);
}

py::object open_univariate_summary_callback(py::object column, py::object frame_keeper,
                                            py::object parent_tabs) {
    // The summary class is imported each time a callback is made, not when the module loads.
    py::object column_summary_class = zvx::from_import("zorvex.viz", "ColumnSummary");
    // The class, label, keeper and tabs are bound up front, so the click only supplies the widget.
    return explorix::bound("open_univariate_summary", open_summary, column_summary_class, column,
                           frame_keeper, parent_tabs);
}

// ---------------------------------------------------------------- GlimpseTable

py::tuple share_of(py::object count, py::object total) {
    // Python true division on the objects: 3 of 4 rows gives (3, 75.0).
    return py::make_tuple(count, count / total * py::int_(100));
}

// The distinct values present, by one rule for every dtype: pandas' `nunique`, which leaves
// missing values out. Values that cannot be hashed (lists, dicts in an object column) are told
// apart by their text instead; missing values stay out there too.
py::tuple uniques(py::object /*self*/, py::object df, py::object column) {
    // The percentage is taken over all rows, missing ones included.
    py::object total = df.attr("shape")[py::int_(0)];
    py::object series = df[column];
    py::object count;
    try {
        count = series.attr("nunique")();
    } catch (py::error_already_set& error) {
        // Only a TypeError, as from unhashable values, falls back; any other error propagates.
        if (!error.matches(PyExc_TypeError)) throw;
        // Missing values are dropped before the text conversion; otherwise they would turn into
        // text and be counted as values.
        py::object present = series[series.attr("notna")()];
        count = present.attr("astype")(zvx::builtins("str")).attr("nunique")();
    }
    return share_of(count, total);
}

py::tuple missings(py::object /*self*/, py::object df, py::object column) {
    py::object total = df.attr("shape")[py::int_(0)];
    // frame_of makes `df[column]` a single column even under repeated labels, so this sums one
    // boolean Series.
    py::object count = df[column].attr("isna")().attr("sum")();
    return share_of(count, total);
}

// For each chosen label, the frame in which `frame[label]` is that one column: the frame itself
// when its labels are unique, else the column at the label's position as a one-column frame (the
// k-th choice of a label repeated in the frame is its k-th occurrence). A label the frame does
// not have keeps the frame, whose selection then raises pandas' missing-label error.
std::vector<py::object> column_frames(py::object df, const py::list& chosen) {
    // None stands for "use the frame itself"; an int is the column's position in the frame.
    std::vector<py::object> frames(chosen.size(), py::none());
    py::object labels = df.attr("columns");
    bool unique = zvx::truthy(labels.attr("is_unique"));
    py::list all_labels(labels);
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        // With unique labels every entry stays None and plain label lookup is used.
        if (unique) continue;
        py::object label = chosen[i];
        // Counts earlier choices of the same label: chosen [a, b, a] over frame labels [a, x, a]
        // gives the third choice earlier = 1, so it takes the second 'a', at position 2.
        std::size_t earlier = 0;
        for (std::size_t j = 0; j < i; ++j) {
            if (py::object(chosen[j]).equal(label)) ++earlier;
        }
        std::size_t seen = 0;
        for (std::size_t p = 0; p < all_labels.size(); ++p) {
            if (!py::object(all_labels[p]).equal(label)) continue;
            // Post-increment compares before counting; a label absent from the frame, or chosen
            // more often than it occurs, leaves None.
            if (seen++ == earlier) {
                frames[i] = py::int_(p);
                break;
            }
        }
    }
    return frames;
}

py::object frame_of(py::object df, const py::object& position) {
    if (position.is_none()) return df;
    // A one-position selection keeps a one-column frame, so `frame[label]` selects exactly that
    // column.
    return zvx::at_positions(df, explorix::list_of(position));
}

void glimpse_init_embeddable(py::object self, py::object df, py::object df_column_indices,
                             py::object frame_keeper, py::object parent_tabs,
                             py::kwargs /*unused*/) {
    self.attr("add_class")("zorvex-glimpse-table");
    // The header leads the content; rows are appended after it.
    py::list output = explorix::list_of(G("GlimpseHeader")());
    std::vector<py::object> rows;

    py::list chosen(df_column_indices);
    std::vector<py::object> positions = column_frames(df, chosen);

    py::object row_count = df.attr("shape")[py::int_(0)];
    // Strictly greater: a frame of exactly 10000 rows runs a single, final pass.
    bool asymptotic_loading = row_count > py::int_(kSampleSize);
    py::object init_df = df;
    if (asymptotic_loading) {
        // Seeding with the package's global.random_seed option makes the same frame show the same
        // first figures each time.
        py::object random_state =
            G("np").attr("random").attr("RandomState")(G("get_option")("global.random_seed"));
        // NumPy's choice draws with replacement by default, so the sample can repeat rows.
        py::object indices = random_state.attr("choice")(row_count, "size"_a = kSampleSize);
        // take selects rows by position and keeps all columns, so the column positions found on df
        // still hold for the sample.
        init_df = df.attr("take")(indices);
    }

    // Looked up on the instance, so the class's bound uniques and missings methods are what run.
    py::object uniques_of = self.attr("uniques");
    py::object missings_of = self.attr("missings");
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        py::object column = chosen[i];
        py::object frame = frame_of(init_df, positions[i]);
        py::str dtype(frame[column].attr("dtype"));
        py::tuple unique = uniques_of(frame, column);
        py::tuple missing = missings_of(frame, column);
        // The displayed name is the label's text; the click handler below gets the label itself.
        py::object row = G("GlimpseRow")(
            "name"_a = py::str(column), "dtype"_a = dtype, "unique_count"_a = unique[0],
            "unique_percent"_a = unique[1], "missings_count"_a = missing[0],
            "missings_percent"_a = missing[1], "sample_size"_a = kSampleSize,
            "loading"_a = asymptotic_loading);
        row.attr("on_click")(
            G("open_univariate_summary_callback")(column, frame_keeper, parent_tabs));
        output.append(row);
        rows.push_back(row);
        // Content is reset after each row, so the table grows row by row while it is built.
        self.attr("set_content")(*output);
    }
    if (chosen.size() == 0) {
        // With no columns chosen, the header-only content is replaced by this notice and the
        // second pass is skipped.
        self.attr("set_content")(
            G("notification")("No columns are chosen.", "type"_a = "info"));
        return;
    }
    // Up to 10000 rows, the first figures were computed on the whole frame and are already final.
    if (!asymptotic_loading) return;

    for (std::size_t i = 0; i < chosen.size(); ++i) {
        py::object column = chosen[i];
        // The second pass uses the full frame with the same positions and updates each row in
        // place, keeping its click handler.
        py::object frame = frame_of(df, positions[i]);
        py::tuple unique = uniques_of(frame, column);
        py::tuple missing = missings_of(frame, column);
        rows[i].attr("set_unique_and_missings")(
            "unique_count"_a = unique[0], "unique_percent"_a = unique[1],
            "missings_count"_a = missing[0], "missings_percent"_a = missing[1]);
        // Clearing the flag ends the row's loading mark once its whole-frame figures are set.
        rows[i].attr("loading") = false;
    }
}

py::object render_glimpse_table(py::object df, py::dict kwargs, py::object df_column_indices) {
    // ColumnsReducer calls this with the chosen labels; df and the call's keyword arguments were
    // bound when the reducer was made.
    return G("GlimpseTable")(df, "df_column_indices"_a = df_column_indices, **kwargs);
}

py::object glimpse(py::object df, py::object outlet, py::object /*loading*/, py::kwargs kwargs) {
    py::object refusal =
        explorix::refusal_of_call("zvx.glimpse", "Error when trying to show the Glimpse:", df);
    // A refused call shows only the notice in the outlet and builds nothing else.
    if (!refusal.is_none()) {
        outlet.attr("children") = explorix::list_of(refusal);
        return outlet;
    }
    // The code text the function hint shows for this call.
    py::str code = zvx::code("zvx.glimpse({DF_OLD})");
    py::object function_hint = G("get_function_hint")(code, **kwargs);
    py::object spacer = G("VSpace")("md");
    py::object shape = df.attr("shape");
    py::object shape_heading = explorix::widget("HTML")(
        zvx::html("<h4>{} rows and {} columns</h4>", explorix::thousands(shape[py::int_(0)]),
                  explorix::thousands(shape[py::int_(1)])));
    py::object on_render =
        explorix::bound("render_glimpse_table", render_glimpse_table, df, py::dict(kwargs));
    // The reducer lets the user choose which columns are shown, up to 100 of them, and builds the
    // table through on_render.
    py::object glimpse_table = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100,
                                                   "on_render"_a = on_render, **kwargs);
    py::object note = G("notification")("Click on a row for column details.", "type"_a = "info");
    outlet.attr("children") =
        explorix::list_of(function_hint, shape_heading, spacer, glimpse_table, spacer, note);
    return outlet;
}

// ---------------------------------------------------------------- ColumnsList

void columns_list_init_embeddable(py::object self, py::object /*df*/, py::object df_column_indices,
                                  py::object frame_keeper, py::object parent_tabs,
                                  py::kwargs /*unused*/) {
    py::object progress =
        explorix::widget("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    // The progress bar is shown with the loading widget until the first batch of buttons is ready.
    self.attr("set_content")(progress, self.attr("loading"));
    py::list column_buttons;
    // One box of buttons, shown growing every tenth button and then alone.
    py::object buttons_box = explorix::widget("VBox")();
    // A Python int, so `index / n` is true division: the 25th button of 50 sets 24/50 = 0.48.
    py::object n = py::int_(py::len(df_column_indices));
    py::ssize_t index = 0;
    for (py::handle column : df_column_indices) {
        py::object button = G("Button")(
            "description"_a = zvx::concat({py::str("show '"), py::str(column), py::str("'")}),
            "icon"_a = "external-link", "layout"_a = explorix::widget("Layout")("width"_a = "200px"),
            "on_click"_a = G("open_univariate_summary_callback")(column, frame_keeper, parent_tabs));
        column_buttons.append(button);
        progress.attr("value") = py::int_(index) / n;
        // After every tenth button (the 10th, 20th, ...) the box is shown with a copy of the
        // buttons so far, still under the bar.
        if (index % 10 == 9) {
            buttons_box.attr("children") = py::list(column_buttons);
            self.attr("set_content")(progress, buttons_box);
        }
        ++index;
    }
    // The final content is the box alone; the progress bar is dropped.
    buttons_box.attr("children") = column_buttons;
    self.attr("set_content")(buttons_box);
}

py::object render_columns_list(py::object df, py::dict kwargs, py::object df_column_indices) {
    return G("ColumnsList")(df, "df_column_indices"_a = df_column_indices, **kwargs);
}

py::object columns(py::object df, py::object target, py::object outlet, py::object /*loading*/,
                   py::kwargs kwargs) {
    // A given target is checked as a column of df too; without one, only the frame is checked.
    py::object refusal = explorix::refusal_of_call(
        "zvx.columns", "Error when trying to show the Columns List:", df,
        target.is_none() ? py::list() : explorix::list_of(target));
    if (!refusal.is_none()) {
        outlet.attr("children") = explorix::list_of(refusal);
        return outlet;
    }
    // The shown call names the target only when one was given.
    py::str code = target.is_none() ? zvx::code("zvx.columns({DF_OLD})")
                                    : zvx::code("zvx.columns({DF_OLD}, target={})", target);
    py::object function_hint = G("get_function_hint")(code, **kwargs);
    py::object on_render =
        explorix::bound("render_columns_list", render_columns_list, df, py::dict(kwargs));
    py::object columns_list = G("ColumnsReducer")("df"_a = df, "max_columns"_a = 100,
                                                  "on_render"_a = on_render, **kwargs);
    outlet.attr("children") = explorix::list_of(function_hint, columns_list);
    return outlet;
}

const char* const kGlimpseTableDoc =
    "A glimpse on a dataset: typically the column names, their value types, the number of "
    "missing values and the number of unique values.";
const char* const kColumnsListDoc =
    "A list of buttons, one for each column; a click on a button opens the summary of that "
    "column.";

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_glimpse(py::module_& m) {
    // Defined without decorators: it returns a click handler and is looked up through the module
    // namespace by both views.
    explorix::define(m, "open_univariate_summary_callback", {}, open_univariate_summary_callback,
                     py::arg("column"), py::arg("frame_keeper"), py::arg("parent_tabs"),
                     py::doc("A click handler that creates a column summary of `column` and "
                             "shows it in a new tab of the interface. `frame_keeper` is the "
                             "data frame's keeper, `parent_tabs` the object that manages the "
                             "tabs."));
    // The methods are plain functions on a subclass of the module's AsyncEmbeddable; the class is
    // bound when its first method is added.
    explorix::define_class(m, "GlimpseTable", "AsyncEmbeddable", kGlimpseTableDoc)
        .method("missings", missings, py::arg("df"), py::arg("column"))
        .method("uniques", uniques, py::arg("df"), py::arg("column"))
        .method("init_embeddable", glimpse_init_embeddable, py::arg("df"),
                py::arg("df_column_indices"), py::arg("frame_keeper") = py::none(),
                py::arg("parent_tabs") = py::none());
    // Decorators are listed outermost first, so high_level_function wraps all the others and
    // embeddable_with_outlet_async receives the function.
    explorix::define(m, "glimpse",
                     {"high_level_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_with_outlet_async"},
                     glimpse, py::arg("df"), py::arg("outlet") = py::none(),
                     py::arg("loading") = py::none(),
                     py::doc("The top-level function that displays a glimpse table to the "
                             "user and lets the user select the columns for which the table "
                             "is shown."));
}

void register_columns_list(py::module_& m) {
    explorix::define(m, "columns",
                     {"high_level_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_with_outlet_async"},
                     columns, py::arg("df"), py::arg("target") = py::none(),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc("The top-level entry point into the summaries of single columns: "
                             "the user chooses which columns are listed, and a click on a "
                             "column's name opens the summary of that column."));
    // Every argument has a default of None, including df, which this view ignores.
    explorix::define_class(m, "ColumnsList", "AsyncEmbeddable", kColumnsListDoc)
        .method("init_embeddable", columns_list_init_embeddable, py::arg("df") = py::none(),
                py::arg("df_column_indices") = py::none(), py::arg("frame_keeper") = py::none(),
                py::arg("parent_tabs") = py::none());
}

}  // namespace explorix
