// Predictive power scores: scoring features for a target, the pairwise scores of a selection of
// columns for the heatmap, the one-line verdict above a relation view and the ranked list of the
// predictors of one target.
//
// The scores come from the score library bound as `quantis`, seeded with the option
// "global.random_seed" on every call. Labels and names shown in HTML are escaped; the links are
// made by `link` and go in as they are.
#include "explorix.hpp"

namespace {

using explorix::G;

// ---------------------------------------------------------------- small helpers

// Python's `a == b` as a truth value; labels that cannot be compared (or compare to an array)
// count as different.
bool labels_equal(py::handle a, py::handle b) {
    try {
        return py::reinterpret_borrow<py::object>(a).equal(py::reinterpret_borrow<py::object>(b));
    } catch (py::error_already_set&) {
        return false;
    }
}

// A number with three decimals: format(value, ".3f").
py::object three_decimals(py::handle value) { return zvx::builtins("format")(value, ".3f"); }

// sorted(items, key=itemgetter(key), reverse=True): descending and stable, so equal values keep
// their order.
py::list sorted_descending(const py::list& items, const char* key) {
    py::object by_key = zvx::import("operator").attr("itemgetter")(key);
    return zvx::builtins("sorted")(items, "key"_a = by_key, "reverse"_a = true);
}

py::object score_record(py::object df, py::object feature, py::object target) {
    return G("quantis").attr("score")("df"_a = df, "x"_a = feature, "y"_a = target,
                                      "random_seed"_a = G("get_option")("global.random_seed"),
                                      "catch_errors"_a = true);
}

// ---------------------------------------------------------------- scoring

// The score entry of the column `label` as a feature for `target`.
py::dict feature_score(py::object df, py::object target, py::object label) {
    py::object record = G("quantis").attr("score")(
        df, "x"_a = label, "y"_a = target, "invalid_score"_a = G("PREDICTIVE_POWER_ERROR_SCORE"),
        "random_seed"_a = G("get_option")("global.random_seed"), "catch_errors"_a = true);
    py::dict entry;
    entry["score"] = record[py::str("quantis")];
    entry["feature"] = label;
    // Kept so that a pair without a valid score can be told from a score of 0.
    entry["is_valid_score"] = py::bool_(zvx::truthy(record[py::str("is_valid_score")]));
    return entry;
}

// A frame with fewer rows than this is scored pair after pair: each score is quick, and spreading
// the scores over threads would cost more than it saves.
constexpr py::ssize_t kRowsWorthSpreading = 1000;

// [function(item) for item in items]: at the same time on the worker threads of the exploration
// base when `spread`, else one after the other. `on_done(count)`, unless None, follows each
// finished call. The scores are independent of one another and each makes its own seeded random
// choices, so computing them at the same time gives the scores of the loop; most of a score's
// time is spent fitting trees, which runs without the interpreter lock.
py::list run_each(py::object function, py::list items, py::object on_done, bool spread) {
    if (spread) return G("map_concurrently")(function, items, "on_done"_a = on_done);
    py::list results;
    for (std::size_t i = 0; i < items.size(); ++i) {
        results.append(function(items[i]));
        if (!on_done.is_none()) on_done(py::int_(i + 1));
    }
    return results;
}

// After `done` of `count` items: the bar at the position of the last one counted from 0, so that
// the last value set stays below 1.
void advance_progress(py::object progress, py::int_ count, py::object done) {
    progress.attr("value") = (done - py::int_(1)) / count;
}

py::list quantis_score_features(py::object df, py::object target, py::object progress,
                                py::kwargs /*unused*/) {
    py::list columns(df.attr("columns"));
    py::int_ n(py::len(columns));
    py::object one = explorix::bound("feature_score", feature_score, df, target);
    py::object on_done = zvx::truthy(progress)
                             ? explorix::bound("advance_progress", advance_progress, progress, n)
                             : py::object(py::none());
    py::list scores = run_each(one, columns, on_done, py::len(df) >= kRowsWorthSpreading);
    return sorted_descending(scores, "score");
}

// The columns of `df` whose labels are selected, in the frame's order, as a frame that shares
// their data with `df` (no copy of the rows); `df` itself when every column is selected.
py::object selected_columns_frame(py::object df, py::object selection) {
    py::object columns = df.attr("columns");
    py::object mask = columns.attr("isin")(py::list(selection));
    if (zvx::truthy(mask.attr("all")())) return df;
    py::object positions = G("np").attr("flatnonzero")(mask);
    py::list parts;
    for (py::handle position : positions) parts.append(zvx::at_positions(df, position));
    if (parts.size() == 0) return zvx::at_positions(df, py::list());
    py::object narrow = G("pd").attr("concat")(parts, "axis"_a = 1, "copy"_a = false);
    narrow.attr("columns") = columns[positions];
    return narrow;
}

// The heatmap entry of one selected target from the ranked scores of the selected columns as
// its features: in selection order, each the first entry of the ranked list that carries its
// label.
py::dict target_entry(py::object target, const py::list& ranked, const py::list& selection) {
    py::list taken;
    for (py::handle label : selection) {
        py::object found;
        for (py::handle entry : ranked) {
            if (labels_equal(entry[py::str("feature")], label)) {
                found = py::reinterpret_borrow<py::object>(entry);
                break;
            }
        }
        if (!found) {
            zvx::raise(PyExc_IndexError,
                       zvx::concat({py::str("no score for the column "), zvx::builtins("repr")(label)}));
        }
        taken.append(found);
    }
    py::dict entry;
    entry["target"] = target;
    entry["scores"] = taken;
    return entry;
}

// The score entry of one (target, feature) pair.
py::dict pair_score(py::object df, py::object pair) {
    return feature_score(df, pair[py::int_(0)], pair[py::int_(1)]);
}

// After `done` of the pairs of `count` targets with `per_target` pairs each: the bar moves by one
// target each time another target's worth of pairs is done, as a target-by-target loop moves it.
void advance_by_targets(py::object progress, py::int_ count, py::int_ per_target, py::object done) {
    if (!done.attr("__mod__")(per_target).equal(py::int_(0))) return;
    progress.attr("value") = (done.attr("__floordiv__")(per_target) - py::int_(1)) / count;
}

py::list scores_for_heatmap(py::object df, py::object df_column_indices, py::object progress,
                            py::kwargs /*unused*/) {
    py::list selection(df_column_indices);
    py::int_ n(py::len(selection));
    // Only the selected columns are scored as features: the heatmap shows no other.
    py::object features_df = selection.size() ? selected_columns_frame(df, selection) : df;
    py::list features(features_df.attr("columns"));
    // Every (target, feature) pair at once, so that the pairs of all targets share the cores: the
    // scores of one target, ranked, are then those of quantis_score_features for that target.
    py::list pairs;
    for (py::handle target : selection) {
        for (py::handle feature : features) pairs.append(py::make_tuple(target, feature));
    }
    py::object on_done = py::none();
    if (!progress.is_none() && features.size() > 0) {
        on_done = explorix::bound("advance_by_targets", advance_by_targets, progress, n,
                                  py::int_(features.size()));
    }
    py::list scores = run_each(explorix::bound("pair_score", pair_score, features_df), pairs,
                               on_done, py::len(df) >= kRowsWorthSpreading);
    py::list heatmap_scores;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        py::list own = scores[py::slice(static_cast<py::ssize_t>(i * features.size()),
                                        static_cast<py::ssize_t>((i + 1) * features.size()), 1)];
        heatmap_scores.append(target_entry(selection[i], sorted_descending(own, "score"), selection));
    }
    return heatmap_scores;
}

py::tuple coordinates_for_heatmap(py::object /*df*/, py::object heatmap_scores,
                                  py::object df_column_indices, py::kwargs /*unused*/) {
    py::list z;
    for (py::handle entry : heatmap_scores) {
        py::list row;
        for (py::handle score : entry[py::str("scores")]) {
            // A pair without a valid score is a blank cell, not a score of 0.
            bool valid = !score.contains("is_valid_score") ||
                         zvx::truthy(score[py::str("is_valid_score")]);
            row.append(valid ? py::object(score[py::str("score")]) : py::object(py::none()));
        }
        z.append(row);
    }
    z.attr("reverse")();
    // New lists: the caller's selection stays as it is.
    py::list x = zvx::builtins("list")(df_column_indices);
    py::list y = zvx::builtins("list")(df_column_indices);
    y.attr("reverse")();
    return py::make_tuple(x, y, z);
}

// ---------------------------------------------------------------- the score sentence

py::str model_score_sentence(py::object score) {
    py::object case_ = score[py::str("case")];
    py::object x = score[py::str("x")];
    py::object y = score[py::str("y")];
    auto text = [](py::handle value) { return py::str(value); };
    auto doz = [] { return zvx::markup(G("link")(G("QUANTIS_REPO_LINK"), "DOZ")); };
    if (zvx::equals(case_, "regression") || zvx::equals(case_, "classification")) {
        return zvx::html("{} predicts {} with {} {} ({} {} with {} baseline) ", text(x), text(y),
                         three_decimals(score[py::str("quantis")]), doz(),
                         three_decimals(score[py::str("model_score")]),
                         text(score[py::str("metric")]),
                         three_decimals(score[py::str("baseline_score")]));
    }
    if (zvx::equals(case_, "predict_itself")) return py::str("");
    if (zvx::equals(case_, "feature_is_id")) {
        return zvx::html("{} cannot predict {} because {} is an ID column", text(x), text(y), text(x));
    }
    if (zvx::equals(case_, "target_is_id")) {
        return zvx::html("{} cannot predict {} because {} is an ID column", text(x), text(y), text(y));
    }
    if (zvx::equals(case_, "target_is_constant")) {
        return zvx::html("{} can always be predicted perfectly because it only has a single value",
                         text(y));
    }
    return zvx::html("{} predicts {} with {} {} ({}) ", text(x), text(y),
                     three_decimals(score[py::str("quantis")]), doz(), text(case_));
}

py::object model_score_html_statement(py::object df, py::object target, py::object feature,
                                      py::kwargs /*unused*/) {
    py::object record = G("quantis").attr("score")(
        df, "x"_a = feature, "y"_a = target,
        "random_seed"_a = G("get_option")("global.random_seed"), "catch_errors"_a = true);
    if (zvx::truthy(record[py::str("is_valid_score")])) {
        return explorix::widget("HTML")(G("model_score_sentence")(record));
    }
    return explorix::widget("HTML")(
        zvx::html("<p>We could not compute a score for '{}' predicting '{}'</p>", py::str(feature),
                  py::str(target)));
}

// ---------------------------------------------------------------- the predictors list

// "show details": the relation of the feature to the target as a new tab (inline below the cell
// when there is no tab container). Without a frame keeper, one is made for the scored frame.
void show_details(py::object relate_columns, py::object df, py::object feature, py::object target,
                  py::object frame_keeper, py::object parent_tabs, py::object /*button*/) {
    if (frame_keeper.is_none()) {
        frame_keeper = zvx::from_import("zorvex.frame_keeper", "FrameKeeper")(df);
    }
    relate_columns("x"_a = feature, "y"_a = target, "frame_keeper"_a = frame_keeper,
                   "parent_tabs"_a = parent_tabs)
        .attr("render_in")(parent_tabs);
}

py::object create_dt_score_focus_row(py::object df, py::object feature, py::object score,
                                     py::object target, py::object frame_keeper,
                                     py::object parent_tabs, py::kwargs /*unused*/) {
    py::object label = explorix::widget("HTML")(
        zvx::html("{} using '{}'", three_decimals(score), py::str(feature)),
        "layout"_a = explorix::widget("Layout")("width"_a = "300px"));
    py::object relate_columns = zvx::from_import("zorvex.viz", "RelateColumns");
    py::object handler = explorix::bound("show_details", show_details, relate_columns, df, feature,
                                         target, frame_keeper, parent_tabs);
    py::object button = G("Button")("description"_a = "show details", "icon"_a = "external-link",
                                    "on_click"_a = handler);
    return explorix::widget("HBox")(explorix::list_of(label, button));
}

py::str feature_count(std::size_t count) {
    return count == 1 ? py::str("1 feature")
                      : py::str(std::to_string(count) + " features");
}

void predictors_list_init_embeddable(py::object self, py::object df, py::object target,
                                     py::object df_column_indices, py::kwargs kwargs) {
    py::object progress =
        explorix::widget("FloatProgress")("value"_a = 0.0, "min"_a = 0.0, "max"_a = 1.0);
    self.attr("set_content")(progress, self.attr("loading"));
    py::object max_calculation_steps = py::int_(py::len(df_column_indices));

    py::list scores;
    py::list excluded_features;
    py::ssize_t index = 0;
    for (py::handle item : df_column_indices) {
        py::object feature = py::reinterpret_borrow<py::object>(item);
        if (labels_equal(feature, target)) {
            ++index;
            continue;
        }
        py::object record = score_record(df, feature, target);
        if (zvx::truthy(record[py::str("is_valid_score")])) {
            scores.append(record);
        } else {
            excluded_features.append(feature);
        }
        progress.attr("value") = py::int_(index) / max_calculation_steps;
        ++index;
    }
    py::list sorted_scores = sorted_descending(scores, "quantis");

    py::str code = zvx::code("zvx.predictors({DF_OLD}, target={})", target);
    py::object function_hint = G("get_function_hint")(code, **kwargs);
    py::object header;
    if (sorted_scores.size() > 0) {
        header = explorix::widget("HTML")(zvx::html(
            "<h3>'{}' is predicted with {}</h3><p>Score metric: <b>{}</b></p>", py::str(target),
            feature_count(sorted_scores.size()),
            zvx::markup(G("link")(G("QUANTIS_REPO_LINK"), "Predictive Power Score"))));
    } else {
        header = explorix::widget("HTML")("It was not possible to calculate predictors.");
    }
    py::list result_children = explorix::list_of(function_hint, header);
    self.attr("set_content")(*result_children);

    // The rows need the frame keeper and the tab container; a call without them still lists.
    py::dict row_kwargs(kwargs);
    if (!row_kwargs.contains("frame_keeper")) row_kwargs["frame_keeper"] = py::none();
    if (!row_kwargs.contains("parent_tabs")) row_kwargs["parent_tabs"] = py::none();
    for (py::handle record : sorted_scores) {
        result_children.append(G("create_dt_score_focus_row")(
            df, record[py::str("x")], record[py::str("quantis")], target, **row_kwargs));
        self.attr("set_content")(*result_children);
    }
    if (excluded_features.size() > 0) {
        py::list names;
        for (py::handle feature : excluded_features) names.append(zvx::html("<b>{}</b>", feature));
        py::str message = zvx::html("It was not possible to calculate a score for the following columns: {}",
                                    zvx::markup(py::str(", ").attr("join")(names)));
        result_children.append(explorix::widget("HTML")(message));
    }
    self.attr("set_content")(*result_children);
}

py::object render_list(py::object df, py::object target, py::dict kwargs,
                       py::object df_column_indices) {
    py::list target_and_feature_columns = explorix::list_of(target);
    for (py::handle column : df_column_indices) target_and_feature_columns.append(column);
    return G("PredictorsList")(df, target, "df_column_indices"_a = target_and_feature_columns,
                               **kwargs);
}

py::object predictors(py::object df, py::object target, py::kwargs kwargs) {
    py::object refusal = explorix::refusal_of_call(
        "zvx.predictors", "Error when trying to show the Predictors:", df, explorix::list_of(target));
    if (!refusal.is_none()) return refusal;
    py::object features_df =
        df.attr("head")(10).attr("drop")("columns"_a = explorix::list_of(target));
    py::object on_render = explorix::bound("render_list", render_list, df, target, py::dict(kwargs));
    return G("ColumnsReducer")("df"_a = features_df, "max_columns"_a = 100,
                               "on_render"_a = on_render, **kwargs);
}

const char* const kPredictorsListDoc =
    "The predictive power scores of the chosen features for the target as an interactive list.\n"
    "A click on a predictor shows details: univariate and bivariate plots.";

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_predictive_power(py::module_& m) {
    explorix::define(m, "quantis_score_features", {}, quantis_score_features, py::arg("df"),
                     py::arg("target"), py::arg("progress") = py::none(),
                     py::doc("The predictive power score of every column of `df` for "
                             "`target`, best first: a list of {\"score\", \"feature\", "
                             "\"is_valid_score\"} entries."));
    explorix::define(m, "model_score_sentence", {}, model_score_sentence, py::arg("score"),
                     py::doc("The sentence, as HTML, that tells how well the "
                             "feature of a score record predicts its target."));
    explorix::define(m, "_model_score_html_statement", {"embeddable_plain_async"},
                     model_score_html_statement, py::arg("df"), py::arg("target"),
                     py::arg("feature"),
                     py::doc("How well `feature` predicts `target`, in one line."));
    explorix::define_class(m, "PredictorsList", "AsyncEmbeddable", kPredictorsListDoc)
        .method("init_embeddable", predictors_list_init_embeddable, py::arg("df") = py::none(),
                py::arg("target") = py::none(), py::arg("df_column_indices") = py::none());
    explorix::define(m, "predictors",
                     {"high_level_function", "user_exposed_function", "catch_empty_df",
                      "embeddable_plain_blocking"},
                     predictors, py::arg("df"), py::arg("target"),
                     py::doc("The columns that predict `target` best, chosen from "
                             "at most 100 columns."));
    explorix::define(m, "_scores_for_quantis_scores_heatmap_", {}, scores_for_heatmap,
                     py::arg("df"), py::arg("df_column_indices") = py::none(),
                     py::arg("progress") = py::none(),
                     py::doc("For each selected column as the target, the scores of the "
                             "selected columns as features."));
    explorix::define(m, "_coordinates_for_quantis_scores_heatmap_", {}, coordinates_for_heatmap,
                     py::arg("df"), py::arg("heatmap_scores"),
                     py::arg("df_column_indices") = py::none(),
                     py::doc("The x labels, y labels and score matrix of the predictive power "
                             "heatmap."));
}

void register_score_focus_row(py::module_& m) {
    explorix::define(m, "create_dt_score_focus_row", {}, create_dt_score_focus_row, py::arg("df"),
                     py::arg("feature"), py::arg("score"), py::arg("target"),
                     py::arg("frame_keeper"), py::arg("parent_tabs"),
                     py::doc("One predictor: its score and a button that opens its relation "
                             "to the target."));
}

}  // namespace explorix
