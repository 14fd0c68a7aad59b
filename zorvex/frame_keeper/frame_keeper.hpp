// zorvex.frame_keeper: what the sources of the one extension share.
//
// module.cpp defines the FrameKeeper class (steps, undo and redo, normalisation, the exported code,
// the write-back and the step history view) and binds the module; kept_frames.cpp keeps the frames
// the keeper holds its own: the buffers it owns, the frames it keeps over them, the frames it writes
// back into the user's namespace, and the reading of notebook cells that gives those their own data
// before a cell changes them.
#pragma once

#include <unordered_map>

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace frame_keeper {

// This module's namespace, read at each use.
extern const zvx::Globals G;

// Binds the module-level names of the guard (the shell hooks, the cell reader and their state).
void register_kept_frames(py::module_& m);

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

// The keeper's methods defined in kept_frames.cpp, bound by module.cpp.
// `_own_start_frame()`: before the first step the keeper replaces its start frame by a kept copy
// of its own; afterwards nothing.
void own_start_frame(py::object self);
// `_separate_user_frames(names=None)`: every name of the keeper's namespace (of `names` only, when
// given) that holds a frame written back by a keeper, still sharing its data, gets data of its own.
void separate_user_frames(py::object self, py::object names);
// The frame to write back under `name` for the kept frame `kept`: the one written there before when
// the name still holds it and it still shares the kept frame's data, else a new frame of the user's
// over the kept frame's read-only data.
py::object user_frame_for(py::object self, py::handle name, py::handle kept);
// The write-back no longer produces `name`.
void forget_user_frame(py::object self, py::handle name);
// Called during the write-back: the frames written back that the running cell (if any) can reach
// get data of their own now.
void separate_for_running_cell();
// Called by the constructor: a keeper working in the namespace of the running shell is watched.
void watch_user_code(py::object self);

}  // namespace frame_keeper
