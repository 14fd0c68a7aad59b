// The shell's hooks around each notebook cell, and the sentence that explains a refused write.
//
// Before a cell runs (IPython's pre_run_cell, which hands us the cell's text), the written-back
// frames the cell can reach (cell_reading.cpp) get data of their own in place. Cells nest (a cell's
// code may run another through run_cell): the running cells form a stack. A write refused in a cell
// because its data is the step history's gets one sentence as a note on the error.

#include "frame_keeper.hpp"

namespace frame_keeper {

namespace {

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

bool is_array(py::handle object) { return py::isinstance(object, zvx::numpy().attr("ndarray")); }

bool is_frame(py::handle object) { return py::isinstance(object, pandas_attr("DataFrame")); }

// ---------------------------------------------------------------- the shell's hooks

py::object running_cells() { return G("_running_cells"); }

// pre_run_cell: the frames written back that the cell can reach get data of their own before it
// runs. IPython hands the cell's information; without it (an older shell) the cell may reach any.
void before_user_code(py::args args) {
    py::object text = py::none(), namespace_ = py::none(), info = py::none();
    py::object shell = zvx::import("IPython").attr("get_ipython")();
    if (args.size() > 0 && !shell.is_none()) {
        info = args[0];
        text = py::getattr(info, "raw_cell", py::none());
        namespace_ = shell.attr("user_ns");
    }
    // Cells nest (a cell's code may run another through run_cell): each one is on the stack while
    // it runs.
    running_cells().attr("append")(py::make_tuple(text, namespace_, info));
    if (py::len(G("_sharing_frames")) == 0) return;
    py::object reached = text.is_none() ? py::none() : frames_a_cell_reaches(text, namespace_);
    give_own_data_to(reached.is_none() ? all_sharing_frames() : py::list(reached));
}

// post_run_cell: the cell that ended leaves the stack, with the cells it ran that are still on it.
// IPython fires post_run_cell for a blank cell too, which never fired pre_run_cell: a cell that is
// not on the stack takes nothing off it.
void after_user_code(py::args args) {
    py::list cells = running_cells();
    py::object info = args.size() > 0 ? py::getattr(args[0], "info", py::none()) : py::none();
    if (info.is_none()) return;
    for (std::size_t i = cells.size(); i-- > 0;) {
        py::tuple cell = cells[i];
        if (cell.size() > 2 && py::object(cell[2]).is(info)) {
            cells.attr("__delitem__")(py::slice(static_cast<Py_ssize_t>(i), static_cast<Py_ssize_t>(cells.size()), 1));
            return;
        }
    }
}

// The cells of `shell` running now, outermost first, as their information objects: found on the
// call stack (a cell runs in the shell's run_cell_async, whose `info` describes it).
py::list cells_running_in(py::handle shell) {
    py::list found;
    for (py::object frame = zvx::import("sys").attr("_getframe")(); !frame.is_none(); frame = frame.attr("f_back")) {
        py::object code = frame.attr("f_code");
        if (!zvx::equals(code.attr("co_name"), "run_cell_async")) continue;
        // A mapping of the frame's variables: a dict up to Python 3.12, a proxy over the frame
        // from 3.13 on.
        py::object locals = frame.attr("f_locals");
        if (!locals.contains("self") || !locals.contains("info") || !py::object(locals["self"]).is(shell)) continue;
        found.insert(0, locals["info"]);
    }
    return found;
}

// ---------------------------------------------------------------- a write refused in a cell

// The written-back frame that `value` is, or that a pandas indexer (`df.loc`, `df.iloc` ...) or a
// method bound to it works on; None when there is none.
py::object sharing_frame_in(py::handle value) {
    if (is_sharing(value)) return py::reinterpret_borrow<py::object>(value);
    if (py::isinstance(value, pandas_attr("Series")) || is_frame(value) || is_array(value)) return py::none();
    py::object held = py::getattr(value, "obj", py::none());
    if (is_sharing(held)) return held;
    held = py::getattr(value, "__self__", py::none());
    if (is_sharing(held)) return held;
    return py::none();
}

// The sentence that goes with a write refused because the data belongs to the step history, or
// None when the error has another cause. `text` and `namespace_` are the running cell's.
py::object refused_write_sentence(py::handle error, py::handle traceback, py::handle text, py::handle namespace_) {
    if (!domain::is_read_only_error(error)) return py::none();
    bool ours = false;
    py::list culprits;   // written-back frames the failed code worked on
    // The frames of code the error passed through, except the namespace's own (the cell's module
    // level, whose locals are the whole namespace). A function's locals are a dict up to Python
    // 3.12 and a proxy over its frame from 3.13 on: both are read as a mapping.
    for (py::object tb = py::reinterpret_borrow<py::object>(traceback); !tb.is_none(); tb = tb.attr("tb_next")) {
        py::object locals = tb.attr("tb_frame").attr("f_locals");
        if (locals.is(namespace_)) continue;
        for (py::handle value : locals.attr("values")()) {
            py::object frame = sharing_frame_in(value);
            if (!frame.is_none()) {
                culprits.append(frame);
                ours = true;
            } else if (!ours && holds_owned_buffer(value)) {
                ours = true;
            }
        }
    }
    py::object name = py::none();
    if (py::isinstance<py::dict>(namespace_)) {
        py::dict names = py::reinterpret_borrow<py::dict>(namespace_);
        // The cell's own names: one that holds the step history's data is the culprit when the
        // error passed through no other code (a write in the cell itself).
        py::list own;
        if (py::isinstance<py::str>(text)) own = names_in_code(text);
        for (py::handle word : own) {
            if (!names.contains(word)) continue;
            py::object value = names[word];
            if (!holds_owned_buffer(value)) continue;
            ours = true;
            if (culprits.empty() && name.is_none() && is_sharing(value)) name = py::reinterpret_borrow<py::object>(word);
        }
        // A name of the namespace that holds a frame the failed code worked on.
        if (name.is_none() && !culprits.empty()) {
            py::list held;
            for (auto item : names) {
                if (!py::isinstance<py::str>(item.first)) continue;
                for (py::handle frame : culprits) {
                    if (item.second.is(frame)) held.append(item.first);
                }
            }
            held.attr("sort")();
            for (py::handle candidate : held) {
                if (zvx::is_valid_variable_name(candidate) && !py::str(candidate).attr("startswith")("_").cast<bool>()) {
                    name = py::reinterpret_borrow<py::object>(candidate);
                    break;
                }
            }
        }
    }
    if (!ours) return py::none();
    if (name.is_none()) {
        return py::str("This data frame shares its data with zorvex's step history; df = df.copy(), "
                       "with your frame's name for df, makes it a frame of your own to change.");
    }
    return py::str("{0} shares its data with zorvex's step history; {0} = {0}.copy() makes it a frame "
                   "of your own to change.").attr("format")(name);
}

// The shell's handler of the errors of a cell (set_custom_exc): a write refused because the data
// belongs to the step history gets its sentence as a note; the error is then shown by the handler
// the shell had before (for the errors it took) or as the shell shows any error.
void explain_refused_write(py::object shell, py::object kind, py::object error, py::object traceback,
                           py::object tb_offset) {
    try {
        py::list cells = running_cells();
        py::tuple cell = cells.size() > 0 ? py::tuple(cells[cells.size() - 1]) : py::make_tuple(py::none(), py::none());
        py::object sentence = refused_write_sentence(error, traceback, cell[0], cell[1]);
        py::object notes = py::getattr(error, "__notes__", py::list());
        if (!sentence.is_none() && !notes.contains(sentence)) error.attr("add_note")(sentence);
    } catch (py::error_already_set& failure) {
        if (!failure.matches(PyExc_Exception)) throw;   // the error is shown as it is
    }
    py::tuple before = py::getattr(shell, "_zorvex_custom_exc", py::make_tuple(py::tuple(), py::none()));
    if (!before[1].is_none() && py::len(before[0]) > 0 && zvx::truthy(zvx::builtins("isinstance")(error, before[0]))) {
        before[1](kind, error, traceback, tb_offset);
        return;
    }
    shell.attr("showtraceback")(py::make_tuple(kind, error, traceback), "tb_offset"_a = tb_offset,
                                "running_compiled_code"_a = true);
}

void explain_refused_writes_in(py::handle shell) {
    py::tuple taken = shell.attr("custom_exceptions");
    py::setattr(shell, "_zorvex_custom_exc", py::make_tuple(taken, py::getattr(shell, "CustomTB", py::none())));
    // Every error: a refused write surfaces as numpy's ValueError, or as whatever pandas raises
    // while handling it (an AssertionError for dates). Errors that are no refused write are shown
    // as the shell shows them.
    py::list kinds(taken);
    py::handle every(PyExc_Exception);
    if (!kinds.contains(every)) kinds.append(every);
    shell.attr("set_custom_exc")(py::tuple(kinds), G("_explain_refused_write"));
}

}  // namespace

void give_own_data_for_running_cell() {
    py::list cells = running_cells();
    if (cells.size() == 0) return;
    py::tuple cell = cells[cells.size() - 1];
    py::object reached = cell[0].is_none() ? py::none() : frames_a_cell_reaches(cell[0], cell[1]);
    give_own_data_to(reached.is_none() ? all_sharing_frames() : py::list(reached));
}

void watch_user_code(py::object self) {
    py::object shell = zvx::import("IPython").attr("get_ipython")();
    if (shell.is_none() || !self.attr("symbols").is(shell.attr("user_ns"))) return;
    py::object shells = G("_watched_shells");
    if (shells.contains(shell)) return;
    py::object events = shell.attr("events");
    events.attr("register")("pre_run_cell", G("_before_user_code"));
    events.attr("register")("post_run_cell", G("_after_user_code"));
    // The cells running now (the one that makes the first keeper, and those around it) fired their
    // pre_run_cell before we listened: they go on the stack as if we had heard it.
    py::list cells = running_cells();
    for (py::handle info : cells_running_in(shell)) {
        cells.append(py::make_tuple(py::getattr(info, "raw_cell", py::none()), shell.attr("user_ns"), info));
    }
    explain_refused_writes_in(shell);
    shells.attr("add")(shell);
}

void register_shell_hooks(py::module_& m) {
    // The shells told to call us before and after each cell, and the cells running now (text,
    // namespace and IPython's information object, innermost last; a text of None: unknown, the
    // cell may reach any name).
    m.attr("_watched_shells") = zvx::import("weakref").attr("WeakSet")();
    m.attr("_running_cells") = py::list();
    zvx::def(m, "_before_user_code", before_user_code);
    zvx::def(m, "_after_user_code", after_user_code);
    zvx::def(m, "_explain_refused_write", explain_refused_write, py::arg("shell"), py::arg("etype"),
             py::arg("value"), py::arg("tb"), py::arg("tb_offset") = py::none());
}

}  // namespace frame_keeper
