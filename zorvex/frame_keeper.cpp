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

#include "zvx/zvx.hpp"

#include <initializer_list>
#include <string>

namespace {

// The module object, kept (never released) for the life of the interpreter.
PyObject* g_module = nullptr;

// Reads the attribute from the module object at each call, so a module global reassigned from
// Python (DF_NEW, get_option, Button, ...) takes effect on the next use. g_module is set during
// module initialisation, before any keeper method can run.
py::object global(const char* name) {
    return py::reinterpret_borrow<py::object>(g_module).attr(name);
}

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

// PyObject_IsTrue returns -1 when __bool__ raises; the Python error is rethrown. Since the truth
// of a pandas Series or DataFrame raises ValueError, only flags and plain results should pass
// through here, never frames.
bool truthy(py::handle value) {
    int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

// Same error handling as truthy: a failing isinstance check raises instead of reading as false.
bool is_instance(py::handle value, py::handle cls) {
    int result = PyObject_IsInstance(value.ptr(), cls.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

// Python's a > b: comparing an int with a value that does not support it, such as a None
// undo_levels, raises TypeError, which propagates to the caller.
bool greater(py::handle a, py::handle b) {
    int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_GT);
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

// a + b with Python's semantics (string concatenation for str).
py::object add(py::handle a, py::handle b) {
    // Takes ownership of the new reference. str + str concatenates; int + int adds, which
    // update_transformation uses for undo_levels + 1.
    PyObject* result = PyNumber_Add(a.ptr(), b.ptr());
    if (!result) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(result);
}

py::object add(py::handle a, const char* b) { return add(a, py::str(b)); }

// PyObject_Length returns -1 for objects without a length, and the TypeError is rethrown.
std::size_t length(py::handle value) {
    Py_ssize_t n = PyObject_Length(value.ptr());
    if (n < 0) throw py::error_already_set();
    return static_cast<std::size_t>(n);
}

// The step record is indexed by key throughout: result_df, new_df_name, old_df_name, code,
// description and preview_columns_selection.
py::object result_of(py::handle transformation) { return transformation.attr("result"); }

// Looked up through global(), so a get_option reassigned on the module is the one called.
py::object get_option(const char* key) { return global("get_option")(key); }

// The text of a label list as Python prints a list of strings: ['a', 'a_2'].
py::object label_list_text(py::handle labels) {
    // Each label goes through str() first, so repr quotes them all: labels ['a', 2] give "['a',
    // '2']", a Python list literal that can be pasted into the exported code.
    py::list texts;
    for (py::handle label : labels) texts.append(py::str(label));
    return py::repr(texts);
}

// One flat label per column of a MultiIndex: the parts joined by "_", non-text parts through str().
py::list flattened_labels(py::handle columns) {
    // ravel() yields one tuple per column. Example: columns ('sales', 2020) and ('sales', 'q1')
    // give "sales_2020" and "sales_q1".
    py::list labels;
    py::str joiner("_");
    for (py::handle entry : columns.attr("ravel")()) {
        py::list parts;
        for (py::handle part : entry) {
            if (PyUnicode_Check(part.ptr())) {
                parts.append(part);
            } else {
                parts.append(py::str(part));
            }
        }
        labels.append(joiner.attr("join")(parts));
    }
    return labels;
}

// str() of every label: 0 becomes "0", None becomes "None".
py::list labels_as_strings(py::handle columns) {
    py::list labels;
    for (py::handle label : columns) labels.append(py::str(label));
    return labels;
}

// A frame that shares its data with `df` but has labels of its own: relabelling it leaves `df` alone.
py::object relabelled(py::handle df, py::handle labels) {
    // The shallow copy is a distinct frame object, so assigning its columns leaves the labels of
    // `df` as they were.
    py::object copy = df.attr("copy")("deep"_a = false);
    copy.attr("columns") = labels;
    return copy;
}

// df.reset_index() without copying the data: the old index becomes the leading column(s) of a new
// frame that shares its columns' data with `df`; `df` itself keeps its index and labels.
py::object index_reset(py::handle df) {
    // With reset_index, a named index "id" becomes a column "id" and an unnamed one a column
    // "index", following pandas' defaults; the copy gets a fresh RangeIndex.
    py::object copy = df.attr("copy")("deep"_a = false);
    copy.attr("reset_index")("inplace"_a = true);
    return copy;
}

// ---------------------------------------------------------------- construction

void init(py::object cls, py::object self, py::object df, py::object symbols, py::object setup_code,
          py::object df_name, py::object initial_user_code) {
    // cls is the FrameKeeper type captured at binding time, so super(cls, self) reaches the next
    // class in the MRO of self's own type, including when self is a Python subclass.
    zvx::super_(cls, self).attr("__init__")();

    // A None argument becomes the empty string, so get_initial_user_code always returns a str
    // unless one is set later.
    self.attr("_initial_user_code") = initial_user_code.is_none() ? py::str("") : initial_user_code;
    // The setup code is stripped and given exactly one trailing newline so update_jupyter_cell can
    // put the step code directly after it; "  import pandas as pd\n\n" becomes "import pandas as
    // pd\n".
    self.attr("_setup_code") =
        setup_code.is_none() ? py::object(py::str("")) : add(setup_code.attr("strip")(), "\n");

    // Any empty mapping, the shared default included, is replaced. A non-empty one is kept as the
    // same object, and _maybe_update_user_names later writes frames into it.
    if (length(symbols) == 0) {
        py::object get_user_names = zvx::from_import("zorvex.setup.user_names", "get_user_names");
        symbols = get_user_names();
    }

    // Both options are read once, here; changing them afterwards does not affect an existing
    // keeper.
    self.attr("show_live_code_export") = get_option("global.show_live_code_export");
    self.attr("undo_levels") = get_option("global.undo_levels");
    // wrangler and tab_section stay None until registered; _notify_df_did_change and
    // _update_jupyter_cell check for None before using them.
    self.attr("wrangler") = py::none();
    self.attr("tab_section") = py::none();
    // The caller's object, unmodified: the name guess searches for it, and write-back rebinds the
    // original name to it when no steps are shown.
    self.attr("_original_df") = df;
    self.attr("original_df_preview_columns_selection") = py::none();

    // A frame that needs fixing is fixed on a frame of its own; the caller's object keeps its labels.
    py::object working = df;
    // A frame that needs nothing is passed on as is; each _maybe_* step then applies the same
    // check it failed, sets its flag False and returns it, so self.df is the caller's own object.
    if (truthy(self.attr("_df_needs_normalization")(df))) working = df.attr("copy")("deep"_a = false);
    // The five normalisation flags that _df_was_normalized, the export and the history view read
    // are created by this call, so they exist only once this line has run.
    self.attr("df") = self.attr("_maybe_perform_normalization")(working);

    self.attr("symbols") = symbols;
    // The name guess looks for the frame the caller gave: that is the object the user's variable holds.
    self.attr("_original_df_name") =
        df_name.is_none() ? global("guess_dataframe_name")(self.attr("_original_df"), symbols)
                          : df_name;
    // transformations is ordered oldest first; redo_transformations receives undone steps, the
    // most recently undone last.
    self.attr("transformations") = py::list();
    self.attr("redo_transformations") = py::list();
}

// ---------------------------------------------------------------- queries

py::object get_current_df(py::object self) {
    // The newest step always keeps its frame: the frame is dropped only from an older step, before
    // the new one is appended.
    py::list steps = self.attr("transformations");
    if (steps.empty()) return self.attr("df");
    return result_of(steps[steps.size() - 1])["result_df"];
}

py::object get_current_df_name(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return self.attr("_original_df_name");
    return result_of(steps[steps.size() - 1])["new_df_name"];
}

py::object get_penultimate_df(py::object self) {
    py::list steps = self.attr("transformations");
    // With a single step, the frame before it is the start frame.
    if (steps.size() < 2) return self.attr("df");
    return result_of(steps[steps.size() - 2])["result_df"];
}

py::object get_penultimate_df_name(py::object self) {
    py::list steps = self.attr("transformations");
    if (steps.size() < 2) return self.attr("_original_df_name");
    return result_of(steps[steps.size() - 2])["new_df_name"];
}

bool user_added_transformations(py::object self) {
    return length(self.attr("transformations")) > 0;
}

// Whether the step before the newest one (or the start frame) still holds its frame: undoing the
// newest step, or running it again, starts from that frame.
bool frame_before_newest_step_is_kept(py::handle self) {
    // With zero or one step, the frame before the newest is the start frame, which self.df always
    // holds.
    py::list steps = self.attr("transformations");
    if (steps.size() < 2) return true;
    return !result_of(steps[steps.size() - 2])["result_df"].is_none();
}

bool undo_is_possible(py::object self) {
    if (length(self.attr("transformations")) == 0) return false;
    py::int_ undone(length(self.attr("redo_transformations")));
    // Example: with undo_levels 3, three undos leave three undone steps; 3 > 3 is false, so a
    // fourth undo is refused.
    if (!greater(self.attr("undo_levels"), undone)) return false;
    // After undos followed by a new step, the count alone could reach a step whose frame the undo
    // window dropped; such a step must never become current.
    return frame_before_newest_step_is_kept(self);
}

bool redo_is_possible(py::object self) { return length(self.attr("redo_transformations")) > 0; }

bool is_new_transformation(py::object self, py::object transformation) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) return true;
    // Identity, not equality: an equal but distinct object counts as new. The newest step passed
    // again, after editing, is only renormalised and never appended twice.
    return py::object(steps[steps.size() - 1]).ptr() != transformation.ptr();
}

py::object get_preview_columns_selection(py::object self) {
    py::list steps = self.attr("transformations");
    // Before any step the selection lives on the keeper; afterwards it lives on each step's
    // record, so an undo returns to the selection stored with the step that becomes newest.
    if (steps.empty()) return self.attr("original_df_preview_columns_selection");
    return result_of(steps[steps.size() - 1])["preview_columns_selection"];
}

py::object get_initial_user_code(py::object self) { return self.attr("_initial_user_code"); }

py::object get_symbols_with_masked_df(py::object self, py::object df_mask) {
    // A shallow copy: self.symbols keeps its own binding of the current name, and only the copy
    // binds that name to df_mask.
    py::object symbols = self.attr("symbols").attr("copy")();
    if (df_mask.is_none()) df_mask = self.attr("get_current_df")();
    symbols[self.attr("get_current_df_name")()] = df_mask;
    return symbols;
}

bool user_imported(py::object self, py::object symbol) {
    // Compares by identity: an equal copy of an object in the namespace does not count.
    for (py::handle value : self.attr("symbols").attr("values")()) {
        if (value.is(symbol)) return true;
    }
    return false;
}

// ---------------------------------------------------------------- commands

void update_transformation(py::object self, py::object transformation) {
    // Any accepted step, new or re-edited, ends the redo chain: the undone steps are discarded.
    self.attr("redo_transformations") = py::list();
    // Normalisation runs on the record before it is appended, so the current frame is always a
    // normalised one.
    self.attr("_maybe_normalize_transformation")(result_of(transformation));
    if (truthy(self.attr("is_new_transformation")(transformation))) {
        py::list steps = self.attr("transformations");
        py::object levels = self.attr("undo_levels");
        // Example: undo_levels 3 with four steps held: steps[-4], the oldest of them, loses its
        // frame, then the new step is appended. The four newest steps keep their frames, enough
        // for three undos.
        if (greater(py::int_(steps.size()), levels)) {
            // The step that leaves the undo window gives up its frame.
            py::object position = add(levels, py::int_(1));
            PyObject* negated = PyNumber_Negative(position.ptr());
            if (!negated) throw py::error_already_set();
            py::object leaving = steps[py::reinterpret_steal<py::object>(negated)];
            // Only the frame goes: the record's code, names and description stay, so the export
            // and the history view still include the step.
            result_of(leaving)["result_df"] = py::none();
        }
        steps.append(transformation);
    }
    // Listeners are told of the change even when an existing step was only re-edited.
    self.attr("_notify_df_did_change")();
}

void undo(py::object self) {
    // Never make a step current whose frame the undo window dropped.
    if (frame_before_newest_step_is_kept(self)) {
        // Moves the newest step to the end of the redo list; with no steps the move finds nothing
        // and does nothing.
        self.attr("_try_to_move_last_item_to_another_list")(
            "origin"_a = self.attr("transformations"), "target"_a = self.attr("redo_transformations"));
    }
    // The notification, and through the decorator the live export, run even when nothing moved.
    self.attr("_notify_df_did_change")();
}

void redo(py::object self) {
    // The most recently undone step comes back first; an empty redo list leaves both lists
    // unchanged.
    self.attr("_try_to_move_last_item_to_another_list")(
        "origin"_a = self.attr("redo_transformations"), "target"_a = self.attr("transformations"));
    self.attr("_notify_df_did_change")();
}

void set_preview_columns_selection(py::object self, py::object selection) {
    py::list steps = self.attr("transformations");
    if (steps.empty()) {
        self.attr("original_df_preview_columns_selection") = selection;
    } else {
        result_of(steps[steps.size() - 1])["preview_columns_selection"] = selection;
    }
}

void set_initial_user_code(py::object self, py::object code) { self.attr("_initial_user_code") = code; }

void register_wrangler(py::object self, py::object wrangler) { self.attr("wrangler") = wrangler; }

void register_tab_section(py::object self, py::object tab_section) {
    self.attr("tab_section") = tab_section;
}

// Each listener is optional; the wrangler is told before the tab section.
void notify_df_did_change(py::object self) {
    py::object wrangler = self.attr("wrangler");
    if (!wrangler.is_none()) wrangler.attr("df_did_change")();
    py::object tab_section = self.attr("tab_section");
    if (!tab_section.is_none()) tab_section.attr("df_did_change")();
}

void try_to_move_last_item_to_another_list(py::object, py::object origin, py::object target) {
    try {
        // Indexing an empty list raises IndexError, an Exception subclass, so an empty origin
        // leaves both lists unchanged.
        py::object item = origin[py::int_(-1)];
        origin.attr("__delitem__")(-1);
        target.attr("append")(item);
    } catch (py::error_already_set& error) {
        // Only subclasses of Exception are swallowed; a KeyboardInterrupt or SystemExit still
        // propagates.
        if (!error.matches(PyExc_Exception)) throw;
    }
}

// updates_live_code_export(function): the wrapped method, then the live code export.
py::object updates_live_code_export(py::object function) {
    // The export runs through the instance, so a subclass's update_live_code_export is used; when
    // the wrapped function raises, the export is skipped.
    py::cpp_function wrapper(
        [function](py::object self, py::args args, py::kwargs kwargs) {
            py::object result = function(self, *args, **kwargs);
            self.attr("update_live_code_export")();
            return result;
        },
        py::name("function_that_updates_live_code_export"));
    // An instance method object binds to the instance when read from a class, as a def would.
    PyObject* method = PyInstanceMethod_New(wrapper.ptr());
    if (!method) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(method);
}

// ---------------------------------------------------------------- normalisation: checks

bool has_duplicate_list_entries(py::object, py::object list_) {
    // Compares the count with the count of distinct entries, so entries must be hashable. Example:
    // ['a', 'b', 'a'] gives 3 against 2, so True.
    return length(list_) != length(py::set(list_));
}

py::list create_unique_column_names(py::object, py::object duplicate_columns) {
    // Each label is checked only against the labels already placed. Example: ['a', 'a', 'a_2']
    // gives ['a', 'a_2', 'a_2_2']: the third label finds "a_2" taken and becomes "a_2_2".
    py::list output;
    py::set placed;
    py::str pattern("{}_{}");
    for (py::handle label : duplicate_columns) {
        // The counter starts at 1 and is raised before the first format, so the first repeat gets
        // "_2".
        long counter = 1;
        py::object candidate = py::reinterpret_borrow<py::object>(label);
        while (placed.contains(candidate)) {
            counter += 1;
            candidate = pattern.attr("format")(label, counter);
        }
        output.append(candidate);
        placed.add(candidate);
    }
    return output;
}

bool is_valid_df_index(py::object, py::object df) {
    py::object index = df.attr("index");
    py::object dtype = index.attr("dtype");
    bool named = !index.attr("name").is_none();
    bool multi_level = is_instance(index, pandas_attr("MultiIndex"));
    bool dates = truthy(pandas_attr("api").attr("types").attr("is_datetime64_any_dtype")(dtype));
    // Any one of a name, several levels or dates makes the index need a reset, whatever its type.
    bool problem = named || multi_level || dates;
    // A RangeIndex, or a plain index of signed integers (what older pandas called Int64Index).
    bool integer_index = is_instance(index, pandas_attr("RangeIndex")) ||
                         (is_instance(index, pandas_attr("Index")) && !multi_level &&
                          is_instance(dtype, zvx::numpy().attr("dtype")) &&
                          dtype.attr("kind").cast<std::string>() == "i");
    // Examples: the default RangeIndex and an unnamed int64 Index pass. A named index, an
    // unsigned-integer index (kind 'u'), a string index or an extension dtype that is not a numpy
    // dtype all fail.
    return integer_index && !problem;
}

bool all_columns_are_strings(py::object, py::object df) {
    for (py::handle label : df.attr("columns")) {
        // PyUnicode_Check also accepts subclasses of str; a frame with no columns passes.
        if (!PyUnicode_Check(label.ptr())) return false;
    }
    return true;
}

bool df_needs_normalization(py::object self, py::object df) {
    // The Series test comes first because a Series has no columns attribute, and the checks below
    // would raise on it.
    if (is_instance(df, pandas_attr("Series"))) return true;
    if (is_instance(df.attr("columns"), pandas_attr("MultiIndex"))) return true;
    // These go through the same overridable methods the _maybe_* steps use, so this pre-check and
    // the normalisation agree on what needs fixing.
    if (!truthy(self.attr("_is_valid_df_index")(df))) return true;
    if (!truthy(self.attr("_all_columns_are_strings")(df))) return true;
    return truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
}

// The order matches the normalisation order and the description lines in
// _maybe_add_normalization_descriptions, which pairs them with these flags by position.
const char* const kFlags[] = {"_converted_to_frame", "_flattened_columns", "_did_reset_index",
                              "_turned_column_names_into_strings", "_renamed_duplicate_columns"};

bool df_was_normalized(py::object self) {
    for (const char* flag : kFlags) {
        if (truthy(self.attr(flag))) return true;
    }
    return false;
}

// ---------------------------------------------------------------- normalisation: start frame

py::object maybe_convert_series_to_frame(py::object self, py::object df) {
    // An unnamed Series becomes a one-column frame whose label is 0, which the string step later
    // turns into "0".
    bool applies = is_instance(df, pandas_attr("Series"));
    self.attr("_converted_to_frame") = applies;
    return applies ? df.attr("to_frame")() : df;
}

py::object maybe_flatten_columns(py::object self, py::object df) {
    bool applies = is_instance(df.attr("columns"), pandas_attr("MultiIndex"));
    self.attr("_flattened_columns") = applies;
    // Relabels `df` itself; in the constructor it is the shallow copy or a new frame, so the
    // caller's labels stay.
    if (applies) df.attr("columns") = flattened_labels(df.attr("columns"));
    return df;
}

py::object maybe_reset_index(py::object self, py::object df) {
    bool applies = !truthy(self.attr("_is_valid_df_index")(df));
    self.attr("_did_reset_index") = applies;
    // index_reset returns a new frame whose index has become column(s), which can add a label that
    // is not a string, such as an index named 5.
    return applies ? index_reset(df) : df;
}

py::object maybe_turn_column_names_into_strings(py::object self, py::object df) {
    bool applies = !truthy(self.attr("_all_columns_are_strings")(df));
    self.attr("_turned_column_names_into_strings") = applies;
    // Runs after the reset so labels brought in from the index are converted too.
    if (applies) df.attr("columns") = labels_as_strings(df.attr("columns"));
    return df;
}

py::object maybe_rename_duplicate_column_names(py::object self, py::object df) {
    // Runs last because string conversion can create duplicates: labels 1 and "1" both become "1"
    // and are then renamed to "1" and "1_2".
    bool applies = truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")));
    self.attr("_renamed_duplicate_columns") = applies;
    if (applies) {
        py::object labels = self.attr("create_unique_column_names")(df.attr("columns"));
        df.attr("columns") = labels;
        // Kept for the initial normalisation code, which reads it only when the flag above is
        // true.
        self.attr("_renamed_column_names") = labels;
    }
    return df;
}

// Each step receives the frame the one before returned; the order is the one the flags and the
// exported code follow.
py::object maybe_perform_normalization(py::object self, py::object df) {
    df = self.attr("_maybe_convert_series_to_frame")(df);
    df = self.attr("_maybe_flatten_columns")(df);
    df = self.attr("_maybe_reset_index")(df);
    df = self.attr("_maybe_turn_column_names_into_strings")(df);
    return self.attr("_maybe_rename_duplicate_column_names")(df);
}

// ---------------------------------------------------------------- normalisation: step results

// Store the fixed frame in the record and append the fix-up's code line.
void amend(py::handle record, py::object df, py::object line) {
    // Replaces the record's frame; the frame the step produced is never changed in place, since
    // every fix-up builds a new frame.
    record["result_df"] = df;
    record["code"] = add(record["code"], line);
}

// Starts with a newline so the fix-up follows the step's last code line; the pieces DF_NEW, " = ",
// DF_NEW, ".to_frame()" make the line that assigns the converted frame back to the same name.
py::object step_line(std::initializer_list<py::object> pieces) {
    py::object line = py::str("\n");
    for (const py::object& piece : pieces) line = add(line, piece);
    return line;
}

bool maybe_convert_series_to_frame_new(py::object, py::object record) {
    py::object df = record["result_df"];
    // The return value tells _maybe_normalize_transformation whether this fix-up applied.
    if (!is_instance(df, pandas_attr("Series"))) return false;
    py::object new_ = global("DF_NEW");
    amend(record, df.attr("to_frame")(), step_line({new_, py::str(" = "), new_, py::str(".to_frame()")}));
    return true;
}

bool maybe_flatten_columns_new(py::object, py::object record) {
    py::object df = record["result_df"];
    // By now a Series result has been converted, so the frame has a columns attribute.
    if (!is_instance(df.attr("columns"), pandas_attr("MultiIndex"))) return false;
    py::object new_ = global("DF_NEW");
    // relabelled leaves the frame the step produced with its MultiIndex; only the record's new
    // frame is flat.
    amend(record, relabelled(df, flattened_labels(df.attr("columns"))),
          step_line({new_,
                     py::str(".columns = ['_'.join([str(index) for index in multi_index]) for "
                             "multi_index in "),
                     new_, py::str(".columns.ravel()]")}));
    return true;
}

bool maybe_reset_index_new(py::object self, py::object record) {
    py::object df = record["result_df"];
    // Uses the same index rule as the start frame, so a step's result and the start frame are
    // normalised alike.
    if (truthy(self.attr("_is_valid_df_index")(df))) return false;
    py::object new_ = global("DF_NEW");
    amend(record, index_reset(df),
          step_line({new_, py::str(" = "), new_, py::str(".reset_index()")}));
    return true;
}

bool maybe_turn_column_names_into_strings_new(py::object self, py::object record) {
    py::object df = record["result_df"];
    if (truthy(self.attr("_all_columns_are_strings")(df))) return false;
    py::object new_ = global("DF_NEW");
    amend(record, relabelled(df, labels_as_strings(df.attr("columns"))),
          step_line({new_, py::str(".columns = [str(column) for column in "), new_,
                     py::str(".columns]")}));
    return true;
}

bool maybe_rename_duplicate_column_names_new(py::object self, py::object record) {
    py::object df = record["result_df"];
    // Example: labels ['a', 'a'] give the exported line "<DF_NEW>.columns = ['a', 'a_2']", with
    // the literal list taken from label_list_text.
    if (!truthy(self.attr("has_duplicate_list_entries")(df.attr("columns")))) return false;
    py::object labels = self.attr("create_unique_column_names")(df.attr("columns"));
    amend(record, relabelled(df, labels),
          step_line({global("DF_NEW"), py::str(".columns = "), label_list_text(labels)}));
    return true;
}

void maybe_normalize_transformation(py::object self, py::object record) {
    // Each fix-up is called through the instance, so a subclass may override any of them.
    const char* fix_ups[] = {"_maybe_convert_series_to_frame_new", "_maybe_flatten_columns_new",
                             "_maybe_reset_index_new", "_maybe_turn_column_names_into_strings_new",
                             "_maybe_rename_duplicate_column_names_new"};
    bool changed = false;
    for (const char* fix_up : fix_ups) {
        // Every fix-up runs, each on the frame the one before left.
        if (truthy(self.attr(fix_up)(record))) changed = true;
    }
    // The suffix is added once, however many fix-ups applied.
    if (changed) {
        record["description"] = add(record["description"], " and, afterwards, normalized dataframe");
    }
}

// ---------------------------------------------------------------- code export and write-back

py::object remove_html_tags(py::object raw_html) {
    // Non-greedy, so "<b>Drop</b> x" becomes "Drop x" instead of everything from the first "<" to
    // the last ">" being removed. The pattern is compiled on each call.
    py::object pattern = zvx::import("re").attr("compile")("<.*?>");
    return pattern.attr("sub")("", raw_html);
}

// "# Step: " and the description without markup; every further line of it is commented too, so that
// a line break in a description can never turn its rest into code.
py::object step_comment(py::object description) {
    // Called through the module global, so a reassigned remove_html_tags is used.
    py::object text = global("remove_html_tags")(description);
    py::list lines = text.attr("splitlines")();
    // An empty description still yields the line "# Step: \n". Example: "Drop <b>a</b>\nand b"
    // gives "# Step: Drop a\n# and b\n".
    if (lines.empty()) lines.append(py::str(""));
    py::object comment = py::str("# Step: ");
    bool first = true;
    for (py::handle line : lines) {
        if (!first) comment = add(comment, "# ");
        comment = add(add(comment, line), "\n");
        first = false;
    }
    return comment;
}

py::object maybe_add_initial_normalization_code(py::object self, py::object code) {
    // DF_OLD in these lines is replaced with the original frame name by get_transformations_code.
    py::object old = global("DF_OLD");
    // The lines follow the order in which the start frame was normalised, so running them in
    // sequence turns the user's variable into self.df.
    if (truthy(self.attr("_converted_to_frame"))) {
        code = add(code, add(add(add(old, " = "), old), ".to_frame()\n"));
    }
    if (truthy(self.attr("_flattened_columns"))) {
        code = add(code, add(add(add(old,
                                     ".columns = [\"_\".join([str(index) for index in multi_index]) "
                                     "for multi_index in "),
                                 old),
                             ".columns.ravel()]\n"));
    }
    if (truthy(self.attr("_did_reset_index"))) {
        code = add(code, add(add(add(old, " = "), old), ".reset_index()\n"));
    }
    if (truthy(self.attr("_turned_column_names_into_strings"))) {
        code = add(code, add(add(add(old, ".columns = [str(column) for column in "), old),
                             ".columns]\n"));
    }
    if (truthy(self.attr("_renamed_duplicate_columns"))) {
        // The label list stored by _maybe_rename_duplicate_column_names, written as a Python list
        // literal.
        code = add(code, add(add(add(old, ".columns = "),
                                 label_list_text(self.attr("_renamed_column_names"))),
                             "\n"));
    }
    return code;
}

py::object get_transformations_code(py::object self) {
    py::object replace = global("replace_code_placeholder");
    // The start-frame normalisation code comes first, before every step.
    py::object code = self.attr("_maybe_add_initial_normalization_code")(py::str(""));
    // Only old_df_name is filled in, since the initial lines refer only to the original frame.
    code = replace(code, "old_df_name"_a = self.attr("_original_df_name"));
    for (py::handle step : py::list(self.attr("transformations"))) {
        py::object record = result_of(step);
        // Each step's placeholders are replaced with that step's own old and new names, so its
        // code reads the name the step before it wrote.
        py::object new_code = add(record["code"], "\n");
        new_code = replace(new_code, "old_df_name"_a = record["old_df_name"],
                           "new_df_name"_a = record["new_df_name"]);
        // The option is read for each step; when on, each step's code is preceded by its comment
        // and followed by a blank line.
        if (truthy(get_option("global.export_transformation_descriptions"))) {
            new_code = add(add(step_comment(record["description"]), new_code), "\n");
        }
        code = add(code, new_code);
    }
    return code;
}

void update_jupyter_cell(py::object self) {
    py::object code = py::str("");
    // With the option off, an empty code string is still sent, so the front end's cell shows no
    // export.
    if (truthy(self.attr("show_live_code_export"))) {
        code = add(self.attr("_setup_code"), self.attr("get_transformations_code")());
        // The current frame's name is added last, so running the cell displays the final frame;
        // nothing is added when there is no code at all.
        if (length(code) > 0) code = add(code, py::str(self.attr("get_current_df_name")()));
    }
    py::object wrangler = self.attr("wrangler");
    // Without a registered wrangler nothing is sent, though the code was already built.
    if (wrangler.is_none()) return;
    py::dict message;
    message["type"] = "zvx_live_code_export";
    message["code_export"] = code;
    message["initial_user_code"] = self.attr("_initial_user_code");
    wrangler.attr("grid").attr("send")(message);
}

void maybe_update_user_names(py::object self) {
    py::object symbols = self.attr("symbols");
    py::list steps = self.attr("transformations");
    if (truthy(self.attr("show_live_code_export")) && !steps.empty()) {
        // Oldest first: when two steps write the same name, the newer step's frame is the one left
        // bound.
        for (py::handle step : steps) {
            py::object record = result_of(step);
            py::object frame = record["result_df"];
            // A step outside the undo window has no frame left: its name keeps what it held.
            if (frame.is_none()) continue;
            symbols[record["new_df_name"]] = frame;
        }
    } else {
        // With the option off or every step undone, the user's original name is rebound to the
        // caller's frame.
        symbols[self.attr("_original_df_name")] = self.attr("_original_df");
    }
}

void update_live_code_export(py::object self) {
    // The cell is updated before the namespace is written to.
    self.attr("_update_jupyter_cell")();
    self.attr("_maybe_update_user_names")();
}

// ---------------------------------------------------------------- step history view

py::object html(const py::object& value) { return zvx::widgets("HTML")(value); }

py::list maybe_add_normalization_descriptions(py::object self, py::list descriptions) {
    // The header appears only when some flag is true; the lines below follow the kFlags order.
    if (truthy(self.attr("_df_was_normalized")())) {
        descriptions.append(html(py::str("<b>Automatic dataframe normalization:</b>")));
    }
    const char* lines[] = {"Normalize series via converting to dataframe",
                           "Normalize columns via flattening multi-index columns",
                           "Normalize row index via reset",
                           "Normalize column names via converting them into strings",
                           "Normalize column names via renaming duplicate names"};
    // 5 is the length of both kFlags and lines; the two arrays must stay the same length and in
    // the same order.
    for (std::size_t i = 0; i < 5; ++i) {
        if (truthy(self.attr(kFlags[i]))) descriptions.append(html(py::str(lines[i])));
    }
    return descriptions;
}

// The clicked button passed by on_click is ignored.
void log_edit_click(py::object /*button*/) {
    global("log_action")("general", "HistoryView", "click edit last transformation button");
}

py::list maybe_add_user_transformation_descriptions(py::object self, py::list descriptions) {
    // The header appears only when both sections are shown, to separate them.
    if (truthy(self.attr("_df_was_normalized")()) &&
        truthy(self.attr("_user_added_transformations")())) {
        descriptions.append(html(py::str("<b>Manual user transformations:</b>")));
    }
    for (py::handle step : py::list(self.attr("transformations"))) {
        // Each description is shown as HTML, markup included.
        descriptions.append(html(result_of(step)["description"]));
    }
    // The button appears only when an undo is possible, since editing runs the newest step again
    // from the frame before it.
    if (truthy(self.attr("undo_is_possible")())) {
        py::object button = global("Button")("description"_a = "Edit last step", "icon"_a = "pencil",
                                             "style"_a = "primary");
        // The logging handler is registered before the edit handler.
        button.attr("on_click")(py::cpp_function(log_edit_click, py::name("log_edit_click")));
        // A bound method of this instance, so a subclass's _open_edit_last_transformation is used.
        button.attr("on_click")(self.attr("_open_edit_last_transformation"));
        descriptions.append(button);
    }
    return descriptions;
}

py::object render_steps(py::object self) {
    bool any = truthy(self.attr("_user_added_transformations")()) ||
               truthy(self.attr("_df_was_normalized")());
    // Neither steps nor normalisation: a single text widget is returned instead of a VBox.
    if (!any) return html(py::str("Currently, there is nothing to show. Please add some transformations"));
    // The list is passed through both helpers; the VBox shows what the second one hands back.
    py::object descriptions = py::list();
    descriptions = self.attr("_maybe_add_normalization_descriptions")(descriptions);
    descriptions = self.attr("_maybe_add_user_transformation_descriptions")(descriptions);
    return zvx::widgets("VBox")(descriptions);
}

// args absorbs the button that on_click passes to its handlers.
void open_edit_last_transformation(py::object self, py::args, py::kwargs) {
    py::list steps = self.attr("transformations");
    // A button of an earlier rendering may be clicked after every step was undone, or after the frame
    // before the newest step left the undo window: there is then nothing to run the step on again.
    if (steps.empty() || !frame_before_newest_step_is_kept(self)) return;
    // LAST_LIST_ITEM is -1, the newest step.
    py::object newest = steps[global("LAST_LIST_ITEM")];
    // Needs a registered wrangler; its side_window_outlet receives the step's view.
    newest.attr("add_to")(self.attr("wrangler").attr("side_window_outlet"));
}

}  // namespace

PYBIND11_MODULE(frame_keeper, m) {
    m.doc() = "The FrameKeeper of one data frame: steps, undo and redo, normalisation, code export "
              "and the step history view.";
    // inc_ref keeps the module alive for good, so the raw pointer stays valid for global() in
    // every method.
    g_module = m.inc_ref().ptr();

    // What the module binds from elsewhere, as module globals read at each use.
    for (const char* name :
         {"DF_OLD", "DF_NEW", "replace_code_placeholder", "log_action", "guess_dataframe_name"}) {
        // Bound once at import; because global() reads the attribute at each use, reassigning any
        // of these on the module takes effect.
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("get_option") = zvx::from_import("zorvex.config", "get_option");
    // Used by _open_edit_last_transformation as the index of the newest step.
    m.attr("LAST_LIST_ITEM") = -1;

    // Exposed so that Python subclasses can decorate their own methods the same way.
    zvx::def(m, "updates_live_code_export", updates_live_code_export, py::arg("function"),
             "Decorate a keeper method so that the live code export runs after it.");
    zvx::def(m, "remove_html_tags", remove_html_tags, py::arg("raw_html"),
             "Remove every markup tag from `raw_html`; text and character entities stay.");

    zvx::Class keeper(m, "FrameKeeper", zvx::builtins("object"),
                      "Owns one data frame: its steps, undo and redo, and the exported code.");
    // The type object captured by the constructor for its super() call.
    py::object cls = keeper.type();
    py::dict shared_symbols;  // the default namespace, made once and shared (an empty one is replaced)

    keeper
        .init(
            [cls](py::object self, py::object df, py::object symbols, py::object setup_code,
                  py::object df_name, py::object initial_user_code) {
                // Forwards to init with the class captured above.
                init(cls, self, df, symbols, setup_code, df_name, initial_user_code);
            },
            py::arg("df"), py::arg("symbols") = shared_symbols, py::arg("setup_code") = py::none(),
            py::arg("df_name") = py::none(), py::arg("initial_user_code") = py::none())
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
        // normalisation
        .method("_df_needs_normalization", df_needs_normalization, py::arg("df"))
        .method("_df_was_normalized", df_was_normalized)
        .method("_is_valid_df_index", is_valid_df_index, py::arg("df"))
        .method("_all_columns_are_strings", all_columns_are_strings, py::arg("df"))
        .method("has_duplicate_list_entries", has_duplicate_list_entries, py::arg("list_"),
                py::doc("Whether `list_` holds two equal entries."))
        .method("create_unique_column_names", create_unique_column_names,
                py::arg("duplicate_columns"),
                py::doc("Distinct labels: a repeated label gets the suffix _2, _3, ..."))
        .method("_maybe_convert_series_to_frame", maybe_convert_series_to_frame, py::arg("df"))
        .method("_maybe_flatten_columns", maybe_flatten_columns, py::arg("df"))
        .method("_maybe_reset_index", maybe_reset_index, py::arg("df"))
        .method("_maybe_turn_column_names_into_strings", maybe_turn_column_names_into_strings,
                py::arg("df"))
        .method("_maybe_rename_duplicate_column_names", maybe_rename_duplicate_column_names,
                py::arg("df"))
        .method("_maybe_perform_normalization", maybe_perform_normalization, py::arg("df"))
        .method("_maybe_convert_series_to_frame_new", maybe_convert_series_to_frame_new,
                py::arg("transformation"))
        .method("_maybe_flatten_columns_new", maybe_flatten_columns_new, py::arg("transformation"))
        .method("_maybe_reset_index_new", maybe_reset_index_new, py::arg("transformation"))
        .method("_maybe_turn_column_names_into_strings_new",
                maybe_turn_column_names_into_strings_new, py::arg("transformation"))
        .method("_maybe_rename_duplicate_column_names_new",
                maybe_rename_duplicate_column_names_new, py::arg("transformation"))
        .method("_maybe_normalize_transformation", maybe_normalize_transformation,
                py::arg("transformation"))
        // code export and write-back
        .method("get_transformations_code", get_transformations_code,
                py::doc("The code of the start-frame normalisation and of every step, oldest first."))
        .method("_maybe_add_initial_normalization_code", maybe_add_initial_normalization_code,
                py::arg("code"))
        .method("update_live_code_export", update_live_code_export)
        .method("_update_jupyter_cell", update_jupyter_cell)
        .method("_maybe_update_user_names", maybe_update_user_names)
        // step history view
        .method("render_steps", render_steps,
                py::doc("The step history view: the normalisation, the steps and the button to edit the last step."))
        .method("_maybe_add_normalization_descriptions", maybe_add_normalization_descriptions,
                py::arg("descriptions"))
        .method("_maybe_add_user_transformation_descriptions",
                maybe_add_user_transformation_descriptions, py::arg("descriptions"))
        .method("_open_edit_last_transformation", open_edit_last_transformation);

    // The three operations after which the live code export runs.
    py::options options;
    // While this options object lives, pybind11 adds no generated signature line to the docstrings
    // of the functions created below; the settings revert at the end of module initialisation.
    options.disable_function_signatures();
    // Set on the class after it is built; each value is the instance-method object from
    // updates_live_code_export, so calling keeper.update_transformation(step) binds self and runs
    // the live export afterwards.
    py::setattr(cls, "update_transformation",
                updates_live_code_export(py::cpp_function(update_transformation,
                                                          py::name("update_transformation"),
                                                          py::arg("self"), py::arg("transformation"))));
    // undo through the same wrapper: the export runs after the undo, even when nothing moved.
    py::setattr(cls, "undo",
                updates_live_code_export(py::cpp_function(undo, py::name("undo"), py::arg("self"))));
    // redo through the same wrapper, with the same export afterwards.
    py::setattr(cls, "redo",
                updates_live_code_export(py::cpp_function(redo, py::name("redo"), py::arg("self"))));
}
