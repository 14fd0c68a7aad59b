// zorvex.frame_keeper: the FrameKeeper owns one data frame while the user transforms it.
//
// It keeps the frame it was given, a normalised start frame, the executed steps (Transformation
// objects, each holding its step record in `result`) and the undone steps; it accepts finished steps,
// undoes and redoes them, normalises awkward frames, assembles the exported code, sends it live to the
// front end through the registered data grid view, writes results back into the user's namespace and
// builds the step history view.
//
// Every piece of state lives in the instance's Python attributes, and the keeper calls its own methods
// through the instance, so a subclass written in Python may override any of them. Names bound from
// other modules (DF_OLD, get_option, log_action, Button, ...) are module globals, read when used.

#include "frame_keeper.hpp"

#include <iterator>
#include <utility>

namespace frame_keeper {
const zvx::Globals G{"zorvex.frame_keeper"};
}  // namespace frame_keeper

using frame_keeper::G;

namespace {

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

py::object result_of(py::handle transformation) { return transformation.attr("result"); }

py::object get_option(const char* key) { return G("get_option")(key); }

py::object newest(const py::list& list_) { return list_[list_.size() - 1]; }

// ---------------------------------------------------------------- normalisation: the fix-ups
//
// A frame handed out by the keeper is a DataFrame with distinct, single-level str column labels and an
// unnamed integer index. Five fix-ups bring any frame to that shape, in a fixed order, each on the frame
// the one before left. Each is one row of the table below: when it applies, how it fixes a frame, the
// flag that records it for the start frame, the history line, and the code line that repeats it for the
// start frame (written with DF_OLD, ending in a newline) and for a step (DF_NEW, starting with one).
//
// A fix never changes the frame it is given: it returns a new frame that shares the data. Some fixes
// have a detail that their code line needs (the new labels, how the index is reset); for the start
// frame it is kept in an attribute of the keeper, beside the flag.

struct Fixed {
    py::object frame;
    py::object detail;   // None when the code line needs none
};

// The relabelled frame shares its data with `df`; `df` keeps its labels.
py::object relabelled(py::handle df, py::handle labels) {
    py::object copy = df.attr("copy")("deep"_a = false);
    copy.attr("columns") = labels;
    return copy;
}

// 1. A Series becomes a one-column frame.
bool is_series(py::handle, py::handle df) { return py::isinstance(df, pandas_attr("Series")); }

Fixed to_frame(py::handle, py::handle df) { return {df.attr("to_frame")(), py::none()}; }

// 2. Multi-level labels are flattened: the parts joined by "_", non-text parts through str().
bool has_multi_level_labels(py::handle, py::handle df) {
    return py::isinstance(df.attr("columns"), pandas_attr("MultiIndex"));
}

Fixed flatten_labels(py::handle, py::handle df) {
    py::list labels;
    py::str joiner("_");
    for (py::handle entry : df.attr("columns").attr("ravel")()) {
        py::list parts;
        for (py::handle part : entry) parts.append(py::isinstance<py::str>(part) ? part : py::str(part));
        labels.append(joiner.attr("join")(parts));
    }
    return {relabelled(df, labels), py::none()};
}

// 3. An index that is not an unnamed integer index becomes leading column(s). A plain reset refuses to
// insert a name that is already a column (an index named like a column, "index" and "level_0" both
// taken, two levels of one name); then the reset allows the duplicate, which fix-up 5 renames.
bool has_invalid_index(py::handle self, py::handle df) {
    return !zvx::truthy(self.attr("_is_valid_df_index")(df));
}

Fixed reset_index(py::handle, py::handle df) {
    py::object columns = df.attr("columns");
    py::object reset = df.attr("copy")("deep"_a = false);
    reset.attr("reset_index")("inplace"_a = true, "allow_duplicates"_a = true);
    // The names the reset inserted lead the new labels. They collide as pandas compares labels (NaN
    // equals NaN, 1 is not True): with each other, or with a label of the frame.
    py::object inserted = reset.attr("columns")[py::slice(0, py::len(df.attr("index").attr("names")), 1)];
    bool collides = zvx::truthy(inserted.attr("has_duplicates"));
    for (py::handle name : inserted) collides = collides || columns.contains(name);
    return {reset, py::bool_(collides)};
}

py::object reset_arguments(py::handle allowing_duplicates) {
    return py::str(zvx::truthy(allowing_duplicates) ? "allow_duplicates=True" : "");
}

// 4. Labels that are not all str become str.
bool has_labels_other_than_text(py::handle self, py::handle df) {
    return !zvx::truthy(self.attr("_all_columns_are_strings")(df));
}

Fixed labels_as_text(py::handle, py::handle df) {
    py::list labels;
    for (py::handle label : df.attr("columns")) labels.append(py::str(label));
    return {relabelled(df, labels), py::none()};
}

// 5. Repeated labels are made distinct.
bool has_repeated_labels(py::handle self, py::handle df) {
    return zvx::truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
}

Fixed distinct_labels(py::handle self, py::handle df) {
    py::object labels = self.attr("create_unique_column_names")(df.attr("columns"));
    return {relabelled(df, labels), labels};
}

py::object label_list(py::handle labels) {
    return zvx::literal(zvx::builtins("list")(labels));
}

struct FixUp {
    const char* start_method;   // (df): fixes the start frame, sets the flag, returns the frame
    const char* step_method;    // (transformation): amends a step record, returns whether it applied
    const char* flag;
    const char* detail;         // the start frame's detail attribute, or nullptr
    const char* history;
    const char* start_code;     // {0}: DF_OLD, {1}: the detail as code
    const char* step_code;      // {0}: DF_NEW, {1}: the detail as code
    bool (*applies)(py::handle self, py::handle df);
    Fixed (*fix)(py::handle self, py::handle df);
    py::object (*detail_code)(py::handle detail);   // nullptr: the line has no detail
};

const FixUp kFixUps[] = {
    {"_maybe_convert_series_to_frame", "_maybe_convert_series_to_frame_new", "_converted_to_frame",
     nullptr, "Normalize series via converting to dataframe",
     "{0} = {0}.to_frame()\n", "\n{0} = {0}.to_frame()", is_series, to_frame, nullptr},
    {"_maybe_flatten_columns", "_maybe_flatten_columns_new", "_flattened_columns", nullptr,
     "Normalize columns via flattening multi-index columns",
     "{0}.columns = [\"_\".join([str(index) for index in multi_index]) for multi_index in "
     "{0}.columns.ravel()]\n",
     "\n{0}.columns = ['_'.join([str(index) for index in multi_index]) for multi_index in "
     "{0}.columns.ravel()]",
     has_multi_level_labels, flatten_labels, nullptr},
    {"_maybe_reset_index", "_maybe_reset_index_new", "_did_reset_index",
     "_reset_index_allowing_duplicates", "Normalize row index via reset",
     "{0} = {0}.reset_index({1})\n", "\n{0} = {0}.reset_index({1})", has_invalid_index, reset_index,
     reset_arguments},
    {"_maybe_turn_column_names_into_strings", "_maybe_turn_column_names_into_strings_new",
     "_turned_column_names_into_strings", nullptr,
     "Normalize column names via converting them into strings",
     "{0}.columns = [str(column) for column in {0}.columns]\n",
     "\n{0}.columns = [str(column) for column in {0}.columns]", has_labels_other_than_text,
     labels_as_text, nullptr},
    {"_maybe_rename_duplicate_column_names", "_maybe_rename_duplicate_column_names_new",
     "_renamed_duplicate_columns", "_renamed_column_names",
     "Normalize column names via renaming duplicate names",
     "{0}.columns = {1}\n", "\n{0}.columns = {1}", has_repeated_labels, distinct_labels, label_list},
};

// The code line of a fix-up: its template with the frame's placeholder and the detail as code.
py::str fix_up_code(const FixUp& fix_up, const char* line, py::handle placeholder, py::handle detail) {
    py::object detail_code = fix_up.detail_code ? fix_up.detail_code(detail) : py::str("");
    return zvx::code(line, zvx::raw(placeholder), zvx::raw(detail_code));
}

// The start frame: set the flag (and the detail when it applies) and return the frame to go on with.
py::object fix_start(const FixUp& fix_up, py::object self, py::object df) {
    bool applies = fix_up.applies(self, df);
    py::setattr(self, fix_up.flag, py::bool_(applies));
    if (!applies) return df;
    Fixed fixed = fix_up.fix(self, df);
    if (fix_up.detail) py::setattr(self, fix_up.detail, fixed.detail);
    return fixed.frame;
}

// A step record: store the fixed frame and append the code line; whether the fix-up applied.
bool fix_step(const FixUp& fix_up, py::object self, py::object record) {
    py::object df = record["result_df"];
    if (!fix_up.applies(self, df)) return false;
    Fixed fixed = fix_up.fix(self, df);
    record["result_df"] = fixed.frame;
    py::object code = record["code"];
    record["code"] = code + fix_up_code(fix_up, fix_up.step_code, G("DF_NEW"), fixed.detail);
    return true;
}

template <std::size_t I>
py::object start_fix_up(py::object self, py::object df) { return fix_start(kFixUps[I], self, df); }

template <std::size_t I>
bool step_fix_up(py::object self, py::object record) { return fix_step(kFixUps[I], self, record); }

// The methods of the fix-ups, one per row of kFixUps in table order: those of the start frame and
// those of a step.
constexpr auto kFixUpRows = std::make_index_sequence<std::size(kFixUps)>{};

template <std::size_t... I>
void bind_start_fix_ups(zvx::Class& keeper, std::index_sequence<I...>) {
    (keeper.method(kFixUps[I].start_method, start_fix_up<I>, py::arg("df")), ...);
}

template <std::size_t... I>
void bind_step_fix_ups(zvx::Class& keeper, std::index_sequence<I...>) {
    (keeper.method(kFixUps[I].step_method, step_fix_up<I>, py::arg("transformation")), ...);
}

// ---------------------------------------------------------------- normalisation: checks and runs

bool has_duplicate_list_entries(py::object, py::object list_) {
    return py::len(list_) != py::len(py::set(list_));
}

// The first of equal labels keeps its name; each further one gets the first "label_N" (N = 2, 3,
// ...) that no label of the frame has and no label given before: a label that is already there
// never changes, so it keeps naming its own column.
py::list create_unique_column_names(py::object, py::object duplicate_columns) {
    py::list labels(duplicate_columns);
    py::list output;
    py::set taken(labels);
    py::set placed;
    py::str pattern("{}_{}");
    for (py::handle label : labels) {
        if (!placed.contains(label)) {
            output.append(label);
            placed.add(label);
            continue;
        }
        long counter = 2;
        py::object candidate = pattern.attr("format")(label, counter);
        while (taken.contains(candidate)) {
            counter += 1;
            candidate = pattern.attr("format")(label, counter);
        }
        output.append(candidate);
        taken.add(candidate);
        placed.add(candidate);
    }
    return output;
}

bool is_valid_df_index(py::object, py::object df) {
    py::object index = df.attr("index");
    py::object dtype = index.attr("dtype");
    bool named = !index.attr("name").is_none();
    bool multi_level = py::isinstance(index, pandas_attr("MultiIndex"));
    bool dates = zvx::truthy(pandas_attr("api").attr("types").attr("is_datetime64_any_dtype")(dtype));
    bool problem = named || multi_level || dates;
    // A RangeIndex, or a plain index of signed integers (what older pandas called Int64Index).
    bool integer_index = py::isinstance(index, pandas_attr("RangeIndex")) ||
                         (py::isinstance(index, pandas_attr("Index")) && !multi_level &&
                          py::isinstance(dtype, zvx::numpy().attr("dtype")) &&
                          zvx::equals(dtype.attr("kind"), "i"));
    return integer_index && !problem;
}

bool all_columns_are_strings(py::object, py::object df) {
    for (py::handle label : df.attr("columns")) {
        if (!py::isinstance<py::str>(label)) return false;
    }
    return true;
}

bool df_needs_normalization(py::object self, py::object df) {
    // The first fix-up that applies answers; a Series needs the first and is asked nothing else.
    for (const FixUp& fix_up : kFixUps) {
        if (fix_up.applies(self, df)) return true;
    }
    return false;
}

bool df_was_normalized(py::object self) {
    for (const FixUp& fix_up : kFixUps) {
        if (zvx::truthy(self.attr(fix_up.flag))) return true;
    }
    return false;
}

py::object maybe_perform_normalization(py::object self, py::object df) {
    for (const FixUp& fix_up : kFixUps) df = self.attr(fix_up.start_method)(df);
    return df;
}

void maybe_normalize_transformation(py::object self, py::object record) {
    bool changed = false;
    for (const FixUp& fix_up : kFixUps) {
        // Every fix-up runs, each on the frame the one before left.
        if (zvx::truthy(self.attr(fix_up.step_method)(record))) changed = true;
    }
    if (changed) {
        py::object description = record["description"];
        record["description"] = description + py::str(" and, afterwards, normalized dataframe");
    }
}

py::object maybe_add_initial_normalization_code(py::object self, py::object code) {
    for (const FixUp& fix_up : kFixUps) {
        if (!zvx::truthy(self.attr(fix_up.flag))) continue;
        py::object detail = fix_up.detail ? py::getattr(self, fix_up.detail, py::none()) : py::none();
        code = code + fix_up_code(fix_up, fix_up.start_code, G("DF_OLD"), detail);
    }
    return code;
}

// ---------------------------------------------------------------- construction

void init(py::object cls, py::object self, py::object df, py::object symbols, py::object setup_code,
          py::object df_name, py::object initial_user_code) {
    zvx::super_(cls, self).attr("__init__")();

    self.attr("_initial_user_code") = initial_user_code.is_none() ? py::str("") : initial_user_code;
    self.attr("_setup_code") =
        setup_code.is_none() ? py::object(py::str("")) : setup_code.attr("strip")() + py::str("\n");

    if (py::len(symbols) == 0) {
        symbols = zvx::from_import("zorvex.setup.user_names", "get_user_names")();
    }

    self.attr("show_live_code_export") = get_option("global.show_live_code_export");
    self.attr("undo_levels") = get_option("global.undo_levels");
    self.attr("wrangler") = py::none();
    self.attr("tab_section") = py::none();
    self.attr("_original_df") = df;
    self.attr("original_df_preview_columns_selection") = py::none();
    // The start frame shares the given frame's data until the first step (_own_start_frame).
    self.attr("_owns_start_frame") = py::bool_(false);

    // A frame that needs fixing is fixed on a frame of its own; the caller's object keeps its labels.
    py::object working = df;
    if (zvx::truthy(self.attr("_df_needs_normalization")(df))) working = df.attr("copy")("deep"_a = false);
    self.attr("df") = self.attr("_maybe_perform_normalization")(working);

    self.attr("symbols") = symbols;
    // The name guess looks for the frame the caller gave: that is the object the user's variable holds.
    self.attr("_original_df_name") =
        df_name.is_none() ? G("guess_dataframe_name")(self.attr("_original_df"), symbols) : df_name;
    self.attr("transformations") = py::list();
    self.attr("redo_transformations") = py::list();
    // What the write-back replaced in the namespace: name -> (object,), or () when the name was free.
    self.attr("_replaced_user_names") = py::dict();
    // The frames written back, by name: (the kept frame, the user's frame over it), both weakly.
    self.attr("_user_frames") = py::dict();
    // The names whose frame the user's code had changed and the last write-back replaced.
    self.attr("_replaced_user_changes") = py::list();
    // Whether the given frame stands under its name, as the write-back puts it back there: the name
    // deleted since is a change of the user's that a step replaces.
    self.attr("_original_df_named") =
        py::bool_(self.attr("symbols").attr("get")(self.attr("_original_df_name")).is(df));
    frame_keeper::watch_user_code(self);
}

// ---------------------------------------------------------------- queries

py::object get_current_df(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return self.attr("df");
    return result_of(newest(steps))["result_df"];
}

py::object get_current_df_name(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return self.attr("_original_df_name");
    return result_of(newest(steps))["new_df_name"];
}

py::object get_penultimate_df(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.size() < 2) return self.attr("df");
    return result_of(steps[steps.size() - 2])["result_df"];
}

py::object get_penultimate_df_name(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.size() < 2) return self.attr("_original_df_name");
    return result_of(steps[steps.size() - 2])["new_df_name"];
}

bool user_added_transformations(py::object self) { return py::len(self.attr("transformations")) > 0; }

// Whether the step before the newest one (or the start frame) still holds its frame: undoing the
// newest step, or running it again, starts from that frame.
bool frame_before_newest_step_is_kept(py::handle self) {
    py::list steps = self.attr("transformations");
    if (steps.size() < 2) return true;
    return !result_of(steps[steps.size() - 2])["result_df"].is_none();
}

bool undo_is_possible(py::object self) {
    if (py::len(self.attr("transformations")) == 0) return false;
    py::int_ undone(py::len(self.attr("redo_transformations")));
    py::object levels = self.attr("undo_levels");
    if (!(levels > undone)) return false;
    // After undos followed by a new step, the count alone could reach a step whose frame the undo
    // window dropped; such a step must never become current.
    return frame_before_newest_step_is_kept(self);
}

bool redo_is_possible(py::object self) { return py::len(self.attr("redo_transformations")) > 0; }

bool is_new_transformation(py::object self, py::object transformation) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return true;
    return !newest(steps).is(transformation);
}

py::object get_preview_columns_selection(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return self.attr("original_df_preview_columns_selection");
    return result_of(newest(steps))["preview_columns_selection"];
}

py::object get_initial_user_code(py::object self) { return self.attr("_initial_user_code"); }

py::object get_symbols_with_masked_df(py::object self, py::object df_mask) {
    py::object symbols = self.attr("symbols").attr("copy")();
    if (df_mask.is_none()) df_mask = self.attr("get_current_df")();
    symbols[self.attr("get_current_df_name")()] = df_mask;
    return symbols;
}

bool user_imported(py::object self, py::object symbol) {
    for (py::handle value : self.attr("symbols").attr("values")()) {
        if (value.is(symbol)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- commands

// Steps that no user path reaches any more let go of what they hold: a form whose step left the
// redo list drops its frame (nothing reads it again), and the forms that neither a window shows nor
// undo, redo or "Edit last step" can show again have their widgets closed (ipywidgets keeps a widget,
// and the form its callbacks are bound to, until it is closed). Releasing never fails the step.
void release_steps(const py::list& steps) {
    if (steps.empty()) return;
    py::object release_view = zvx::from_import("zorvex.helper.window_frames", "release_view");
    for (py::handle step : steps) release_view(step);
}

// A step is recorded whole or not at all: its result is checked and its record normalised on a copy
// first; only when that succeeded do the redo list, the record, the step list and the undo window
// change. A failure leaves the keeper and the record as they were.
void update_transformation(py::object self, py::object transformation) {
    // A step made outside a form (scripted) may come before anything asked for the start frame.
    self.attr("_own_start_frame")();
    py::object record = result_of(transformation);
    // What of the result nothing else holds, counted before anything here takes a reference to it:
    // the record is its one known holder.
    frame_keeper::Exclusive exclusive;
    if (py::isinstance<py::dict>(record)) {
        PyObject* result = PyDict_GetItemString(record.ptr(), "result_df");
        if (result != nullptr) exclusive = frame_keeper::Exclusive::of_result(result, 1);
    }
    domain::check_step_result(record["result_df"], record["new_df_name"]);
    py::dict amended = zvx::builtins("dict")(record);
    // The step ran dedented (a plugin's code may be an indented triple-quoted string); the exported
    // code must run too, so the record keeps the dedented code, before the fix-ups add their lines.
    amended["code"] = zvx::import("textwrap").attr("dedent")(amended["code"]);
    self.attr("_maybe_normalize_transformation")(amended);
    // A step whose code cannot reach the notebook is refused before anything changes.
    domain::check_code_can_be_sent(amended["code"]);
    // The result becomes the keeper's own: a frame of its own over read-only buffers it owns. What
    // the user may still reach (a frame or an array of the namespace handed on by plugin code) is
    // copied; the rest is taken over as it is.
    amended["result_df"] = frame_keeper::kept_frame_from(amended["result_df"], exclusive);
    bool is_new = zvx::truthy(self.attr("is_new_transformation")(transformation));
    py::list steps = self.attr("transformations");
    py::object leaving = py::none();
    py::list out_of_reach;
    if (is_new) {
        py::object levels = self.attr("undo_levels");
        // The step that leaves the undo window gives up its frame; neither it nor the step after it
        // (whose frame before is gone) can become the last step to edit again.
        if (py::int_(steps.size()) > levels) {
            py::int_ position = -(levels + py::int_(1));
            leaving = result_of(steps[position]);
            out_of_reach.append(steps[position]);
            if (!(levels < py::int_(1))) out_of_reach.append(steps[position + py::int_(1)]);
        }
    }

    py::list undone = self.attr("redo_transformations");
    self.attr("redo_transformations") = py::list();
    record.attr("update")(amended);
    if (is_new) {
        if (!leaving.is_none()) leaving["result_df"] = py::none();
        steps.append(transformation);
    }
    for (py::handle step : undone) {
        if (step.is(transformation)) continue;   // an undone step run again is the new step
        py::object undone_record = result_of(step);
        if (py::isinstance<py::dict>(undone_record)) undone_record["result_df"] = py::none();
        out_of_reach.append(step);
    }
    self.attr("_notify_df_did_change")();
    release_steps(out_of_reach);
}

void undo(py::object self) {
    if (zvx::truthy(self.attr("undo_is_possible")())) {
        self.attr("_try_to_move_last_item_to_another_list")(
            "origin"_a = self.attr("transformations"), "target"_a = self.attr("redo_transformations"));
    }
    self.attr("_notify_df_did_change")();
}

void redo(py::object self) {
    self.attr("_try_to_move_last_item_to_another_list")(
        "origin"_a = self.attr("redo_transformations"), "target"_a = self.attr("transformations"));
    self.attr("_notify_df_did_change")();
}

void set_preview_columns_selection(py::object self, py::object selection) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) {
        self.attr("original_df_preview_columns_selection") = selection;
    } else {
        result_of(newest(steps))["preview_columns_selection"] = selection;
    }
}

void set_initial_user_code(py::object self, py::object code) { self.attr("_initial_user_code") = code; }

void register_wrangler(py::object self, py::object wrangler) { self.attr("wrangler") = wrangler; }

void register_tab_section(py::object self, py::object tab_section) {
    self.attr("tab_section") = tab_section;
}

void notify_df_did_change(py::object self) {
    py::object wrangler = self.attr("wrangler");
    if (!wrangler.is_none()) wrangler.attr("df_did_change")();
    py::object tab_section = self.attr("tab_section");
    if (!tab_section.is_none()) tab_section.attr("df_did_change")();
}

void try_to_move_last_item_to_another_list(py::object, py::object origin, py::object target) {
    try {
        py::object item = origin[py::int_(-1)];
        origin.attr("__delitem__")(-1);
        target.attr("append")(item);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
}

// updates_live_code_export(function): the wrapped method, then the live code export.
py::object updates_live_code_export(py::object function) {
    return zvx::method_wrapper(
        "function_that_updates_live_code_export",
        [function](py::object self, py::args args, py::kwargs kwargs) {
            py::object result = function(self, *args, **kwargs);
            self.attr("update_live_code_export")();
            return result;
        });
}

// ---------------------------------------------------------------- code export and write-back (exported_code.cpp, write_back.cpp)

void update_live_code_export(py::object self) {
    self.attr("_update_jupyter_cell")();
    self.attr("_maybe_update_user_names")();
}

// ---------------------------------------------------------------- step history view

py::object html_widget(py::handle value) { return zvx::widgets("HTML")(value); }

// A step's description as the history shows it: a lone surrogate (from a label or a typed text),
// which cannot be sent to the browser, is written as its escape.
py::object shown_description(py::handle description) { return zvx::sendable(zvx::builtins("str")(description)); }

py::list maybe_add_normalization_descriptions(py::object self, py::list descriptions) {
    if (zvx::truthy(self.attr("_df_was_normalized")())) {
        descriptions.append(html_widget(py::str("<b>Automatic dataframe normalization:</b>")));
    }
    for (const FixUp& fix_up : kFixUps) {
        if (zvx::truthy(self.attr(fix_up.flag))) descriptions.append(html_widget(py::str(fix_up.history)));
    }
    return descriptions;
}

void log_edit_click(py::object /*button*/) {
    G("log_action")("general", "HistoryView", "click edit last transformation button");
}

py::list maybe_add_user_transformation_descriptions(py::object self, py::list descriptions) {
    if (zvx::truthy(self.attr("_df_was_normalized")()) &&
        zvx::truthy(self.attr("_user_added_transformations")())) {
        descriptions.append(html_widget(py::str("<b>Manual user transformations:</b>")));
    }
    for (py::handle step : py::list(self.attr("transformations"))) {
        descriptions.append(html_widget(shown_description(result_of(step)["description"])));
    }
    if (zvx::truthy(self.attr("undo_is_possible")())) {
        py::object button = G("Button")("description"_a = "Edit last step", "icon"_a = "pencil",
                                        "style"_a = "primary");
        button.attr("on_click")(zvx::function("log_edit_click", log_edit_click));
        button.attr("on_click")(self.attr("_open_edit_last_transformation"));
        descriptions.append(button);
    }
    return descriptions;
}

py::object render_steps(py::object self) {
    bool any = zvx::truthy(self.attr("_user_added_transformations")()) ||
               zvx::truthy(self.attr("_df_was_normalized")());
    if (!any) return html_widget(py::str("Currently, there is nothing to show. Please add some transformations"));
    // The list is passed through both helpers; the VBox shows what the second one hands back.
    py::object descriptions = py::list();
    descriptions = self.attr("_maybe_add_normalization_descriptions")(descriptions);
    descriptions = self.attr("_maybe_add_user_transformation_descriptions")(descriptions);
    return zvx::widgets("VBox")(descriptions);
}

void open_edit_last_transformation(py::object self, py::args, py::kwargs) {
    py::list steps = self.attr("transformations");
    // A button of an earlier rendering may be clicked after every step was undone, or after the frame
    // before the newest step left the undo window: there is then nothing to run the step on again.
    if (steps.empty() || !frame_before_newest_step_is_kept(self)) return;
    py::object step = steps[G("LAST_LIST_ITEM")];
    step.attr("add_to")(self.attr("wrangler").attr("side_window_outlet"));
}

}  // namespace

// The frame `df` in the shape the keeper gave the frame it was given: the fix-ups that apply, each
// on a new frame over the same data; no flag of the keeper changes. Anything but a frame or a
// Series is returned as it is.
py::object frame_keeper::shaped_as_start(py::object self, py::object df) {
    if (!py::isinstance(df, pandas_attr("DataFrame")) && !py::isinstance(df, pandas_attr("Series"))) return df;
    for (const FixUp& fix_up : kFixUps) {
        if (fix_up.applies(self, df)) df = fix_up.fix(self, df).frame;
    }
    return df;
}

PYBIND11_MODULE(frame_keeper, m) {
    m.doc() = "The FrameKeeper of one data frame: steps, undo and redo, normalisation, code export "
              "and the step history view.";

    // What the module binds from elsewhere, as module globals read at each use.
    for (const char* name :
         {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action", "guess_dataframe_name"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("get_option") = zvx::from_import("zorvex.config", "get_option");
    m.attr("LAST_LIST_ITEM") = -1;
    frame_keeper::register_kept_frames(m);
    frame_keeper::register_cell_reading(m);
    frame_keeper::register_shell_hooks(m);

    zvx::def(m, "updates_live_code_export", updates_live_code_export, py::arg("function"),
             "Decorate a keeper method so that the live code export runs after it.");
    zvx::def(m, "remove_html_tags", frame_keeper::remove_html_tags, py::arg("raw_html"),
             "Remove every markup tag from `raw_html`; text and character entities stay.");

    py::dict shared_symbols;  // the default namespace, made once and shared (an empty one is replaced)
    zvx::Class keeper(m, "FrameKeeper", zvx::builtins("object"),
                      "Owns one data frame: its steps, undo and redo, and the exported code.");
    keeper
        .init_cls(init, py::arg("df"), py::arg("symbols") = shared_symbols,
                  py::arg("setup_code") = py::none(), py::arg("df_name") = py::none(),
                  py::arg("initial_user_code") = py::none())
        // queries
        .method("get_current_df", get_current_df,
                py::doc("The current frame: the newest step's result, or the start frame."))
        .method("get_current_df_name", get_current_df_name,
                py::doc("The variable name of the current frame."))
        .method("get_penultimate_df", get_penultimate_df,
                py::doc("The frame before the newest step (the start frame with fewer than two steps)."))
        .method("get_penultimate_df_name", get_penultimate_df_name,
                py::doc("The variable name of the frame before the newest step."))
        .method("_user_added_transformations", user_added_transformations)
        .method("undo_is_possible", undo_is_possible,
                py::doc("Whether the newest step can be undone."))
        .method("redo_is_possible", redo_is_possible,
                py::doc("Whether an undone step can be redone."))
        .method("is_new_transformation", is_new_transformation, py::arg("transformation"))
        .method("get_preview_columns_selection", get_preview_columns_selection)
        .method("get_initial_user_code", get_initial_user_code)
        .method("get_symbols_with_masked_df", get_symbols_with_masked_df,
                py::arg("df_mask") = py::none(),
                py::doc("A shallow copy of the namespace with the current name bound to `df_mask` (None: the current frame)."))
        .method("user_imported", user_imported, py::arg("symbol"),
                py::doc("Whether the very object `symbol` is a value of the user's namespace."))
        // commands
        .method("set_preview_columns_selection", set_preview_columns_selection, py::arg("selection"))
        .method("set_initial_user_code", set_initial_user_code, py::arg("code"))
        .method("register_wrangler", register_wrangler, py::arg("wrangler"))
        .method("register_tab_section", register_tab_section, py::arg("tab_section"))
        .method("_notify_df_did_change", notify_df_did_change)
        .method("_try_to_move_last_item_to_another_list", try_to_move_last_item_to_another_list,
                py::arg("origin"), py::arg("target"))
        // normalisation: the checks, one entry per fix-up for the start frame and for a step, and the
        // two runs over all five
        .method("_df_needs_normalization", df_needs_normalization, py::arg("df"))
        .method("_df_was_normalized", df_was_normalized)
        .method("_is_valid_df_index", is_valid_df_index, py::arg("df"))
        .method("_all_columns_are_strings", all_columns_are_strings, py::arg("df"))
        .method("has_duplicate_list_entries", has_duplicate_list_entries, py::arg("list_"),
                py::doc("Whether `list_` holds two equal entries."))
        .method("create_unique_column_names", create_unique_column_names,
                py::arg("duplicate_columns"),
                py::doc("Distinct labels: a repeated label gets the suffix _2, _3, ..."));
    bind_start_fix_ups(keeper, kFixUpRows);
    keeper.method("_maybe_perform_normalization", maybe_perform_normalization, py::arg("df"));
    bind_step_fix_ups(keeper, kFixUpRows);
    keeper
        .method("_maybe_normalize_transformation", maybe_normalize_transformation,
                py::arg("transformation"))
        // code export and write-back
        .method("get_transformations_code", frame_keeper::get_transformations_code,
                py::doc("The code of the start-frame normalisation and of every step, oldest first."))
        .method("get_exported_code", frame_keeper::get_exported_code,
                py::arg("with_setup_code") = true, py::arg("with_current_name") = true,
                py::doc("The exported code, which runs given only the frame (or the file) it starts "
                        "from: the imports its code uses and does not make itself (`import pandas as "
                        "pd`, `import numpy as np`), the setup code (with `with_setup_code`), "
                        "get_transformations_code(), then the current frame's name (with "
                        "`with_current_name`); the empty string when there is no code."))
        .method("_maybe_add_initial_normalization_code", maybe_add_initial_normalization_code,
                py::arg("code"))
        .method("update_live_code_export", update_live_code_export)
        .method("_update_jupyter_cell", frame_keeper::update_jupyter_cell)
        .method("_maybe_update_user_names", frame_keeper::maybe_update_user_names)
        .method("_replaced_user_changes_notes", frame_keeper::replaced_user_changes_notes, py::arg("act"),
                py::doc("One sentence (HTML) for each name whose frame the user's code had changed and the "
                        "last write-back replaced, saying so after `act` (\"step\", \"undo\" or \"redo\")."))
        .method("_own_start_frame", frame_keeper::own_start_frame,
                py::doc("Before the first step: replace the start frame by a kept copy of the keeper's own."))
        .method("_give_own_data", frame_keeper::give_own_data_to_names, py::arg("names") = py::none(),
                py::doc("Give every frame written back that a name of the namespace (of `names` only, "
                        "when given) holds, still sharing its data with the step history, data of its own."))
        // step history view
        .method("render_steps", render_steps,
                py::doc("The step history view: the normalisation, the steps and the button to edit the last step."))
        .method("_maybe_add_normalization_descriptions", maybe_add_normalization_descriptions,
                py::arg("descriptions"))
        .method("_maybe_add_user_transformation_descriptions",
                maybe_add_user_transformation_descriptions, py::arg("descriptions"))
        .method("_open_edit_last_transformation", open_edit_last_transformation);

    // The three operations after which the live code export runs.
    py::object cls = keeper.type();
    py::options options;
    options.disable_function_signatures();
    py::setattr(cls, "update_transformation",
                updates_live_code_export(py::cpp_function(update_transformation,
                                                          py::name("update_transformation"),
                                                          py::arg("self"), py::arg("transformation"))));
    py::setattr(cls, "undo",
                updates_live_code_export(py::cpp_function(undo, py::name("undo"), py::arg("self"))));
    py::setattr(cls, "redo",
                updates_live_code_export(py::cpp_function(redo, py::name("redo"), py::arg("self"))));
}
