// zorvex.frame_keeper: what the sources of the one extension share.
//
// module.cpp defines the FrameKeeper class (steps, undo and redo, normalisation, the exported code,
// the write-back and the step history view) and binds the module; kept_frames.cpp keeps the frames
// the keeper holds its own: its private start frame, sealing, and the copies that the user's names
// get before a notebook cell can reach them.
#pragma once

#include "zvx/zvx.hpp"
#include "domain/domain.hpp"

namespace frame_keeper {

// This module's namespace, read at each use.
extern const zvx::Globals G;

// Binds the module-level names of the guard (the shell hooks, the cell reader and their state).
void register_kept_frames(py::module_& m);

// The keeper's methods defined in kept_frames.cpp, bound by module.cpp.
// `_own_start_frame()`: before the first step the keeper replaces its start frame by a sealed copy
// of its own; afterwards nothing.
void own_start_frame(py::object self);
// `_separate_user_frames(names=None)`: every name of the namespace (of `names` only, when given)
// that holds a frame the keeper keeps gets a copy of its own.
void separate_user_frames(py::object self, py::object names);
// The names that user code running now may reach (None: any); for the write-back during a cell.
py::object names_of_running_cell();
// Called by the constructor: a keeper working in the namespace of the running shell is watched.
void watch_user_code(py::object self);

}  // namespace frame_keeper
