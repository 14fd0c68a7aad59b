// zorvex.frame_keeper: what the sources of the one extension share.
//
// One file per concern:
// - module.cpp: the FrameKeeper class (steps, undo and redo, normalisation, the step history view)
//   and the binding of the module;
// - exported_code.cpp: the exported code and the live code export message;
// - kept_frames.cpp: the buffers the keeper owns and the frames it keeps over them (a step's
//   result, its own start frame);
// - write_back.cpp: the write-back into the user's namespace and the frames it writes there, which
//   are the user's own objects over the kept frames' read-only data;
// - cell_reading.cpp: what a notebook cell can reach of the namespace, read from its code;
// - shell_hooks.cpp: the shell's hooks around each cell (written-back frames a cell reaches get
//   data of their own before it runs) and the sentence that explains a refused write.
#pragma once

#include <unordered_map>

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace frame_keeper {

// This module's namespace, read at each use.
extern const zvx::Globals G;

// ---------------------------------------------------------------- registries (kept_frames.cpp)

// The module's weak registries by identity: `_owned_buffers` (the numpy arrays whose memory belongs
// to the keepers) and `_sharing_frames` (frames written back that still share their data).
bool registered(const char* registry, py::handle object);
void enter(const char* registry, py::handle object);
void leave(const char* registry, py::handle object);

// Whether `owner` (an owning numpy array, or None) is a buffer of the keeper.
bool owned(py::handle owner);
// The array that owns the memory of the numpy array `array`, or None.
py::object owner_of(py::handle array);
// Whether `value` holds a buffer of the keeper: an array, pandas array, Series or frame over one.
bool holds_owned_buffer(py::handle value);

// ---------------------------------------------------------------- kept frames (kept_frames.cpp)

// The buffers of a step's result that nothing outside the result can reach: found by counting the
// references to the result, its blocks, arrays and their owners before the keeper takes the step.
// The keeper may take those over as they are; every other buffer it did not make itself is copied.
class Exclusive {
public:
    // Nothing is known to be exclusive: every buffer not owned by the keeper is copied.
    Exclusive() = default;
    // `result` is held by exactly `holders` references the caller knows of (borrowed: the caller
    // holds no reference of its own besides those).
    static Exclusive of_result(py::handle result, Py_ssize_t holders);
    bool holds(py::handle owner) const { return owners_.count(owner.ptr()) > 0; }

private:
    std::unordered_map<PyObject*, py::object> owners_;
};

// The frame the keeper keeps for `frame` (a DataFrame): objects of its own (manager, blocks, arrays,
// index and column labels) over buffers the keeper owns, every numpy buffer read-only. Buffers the
// keeper owns already are shared, those `exclusive` holds are taken over, every other one is copied.
py::object kept_frame_from(py::handle frame, const Exclusive& exclusive);

// `_own_start_frame()`: before the first step the keeper replaces its start frame by a kept copy
// of its own; afterwards nothing.
void own_start_frame(py::object self);

// ---------------------------------------------------------------- written-back frames (write_back.cpp)

// Whether `frame` is a frame written back that still shares its data with kept frames.
bool is_sharing(py::handle frame);
// Every frame of `frames` that still shares its data gets data of its own.
void give_own_data_to(const py::list& frames);
// Every frame written back that still shares its data.
py::list all_sharing_frames();

// `_give_own_data(names=None)`: every name of the keeper's namespace (of `names` only, when given)
// that holds a frame written back by a keeper, still sharing its data, gets data of its own.
void give_own_data_to_names(py::object self, py::object names);
// `_maybe_update_user_names()`: the write-back. The names whose frame the user's code had changed
// and the write-back replaced are kept in `_replaced_user_changes`, with what each holds now.
void maybe_update_user_names(py::object self);
// The frame `df` brought to the shape the keeper gave its start frame (module.cpp): the fix-ups of
// normalisation that apply, over the same data, without changing the keeper's flags.
py::object shaped_as_start(py::object self, py::object df);
// `_replaced_user_changes_notes(act)`: one sentence (HTML) per name of `_replaced_user_changes`,
// saying that the changes are gone after `act` ("step", "undo" or "redo").
py::list replaced_user_changes_notes(py::object self, py::object act);

// ---------------------------------------------------------------- cells (cell_reading.cpp)

// The frames written back that the cell `text` reaches in `namespace_`: None when it may reach
// any, else a list.
py::object frames_a_cell_reaches(py::handle text, py::handle namespace_);
// The names the code `text` uses itself (not those of the notebook's code it calls), sorted.
py::list names_in_code(py::handle text);
// Binds `_names_a_cell_can_reach` and `_frames_a_cell_reaches`.
void register_cell_reading(py::module_& m);

// ---------------------------------------------------------------- the shell (shell_hooks.cpp)

// Called during the write-back: the frames written back that the running cell (if any) can reach
// get data of their own now.
void give_own_data_for_running_cell();
// Called by the constructor: a keeper working in the namespace of the running shell is watched.
void watch_user_code(py::object self);
// Binds the shell's hooks and their state.
void register_shell_hooks(py::module_& m);

// ---------------------------------------------------------------- exported code (exported_code.cpp)

py::object remove_html_tags(py::object raw_html);
py::object get_transformations_code(py::object self);
// `get_exported_code(with_setup_code=True, with_current_name=True)`: the code as it runs on its own.
py::object get_exported_code(py::object self, bool with_setup_code, bool with_current_name);
void update_jupyter_cell(py::object self);

// Binds the registries of kept_frames.cpp.
void register_kept_frames(py::module_& m);

}  // namespace frame_keeper
