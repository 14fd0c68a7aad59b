// The write-back: the user's namespace follows the keeper's steps, and the frames written there are
// the user's own objects.
//
// Every live step's frame stands under its name. A name the write-back binds holds a frame of the
// user's: its own DataFrame, manager, blocks, arrays and labels over read-only views of the kept
// frame's buffers (text arrays copied), registered in `_sharing_frames`. Adding, dropping or
// renaming its columns by any road changes that frame only; a write into its data fails, which a
// notebook cell explains in one sentence (shell_hooks.cpp). Before a cell that can reach it, such a
// frame gets data of its own in place, so every reference the user holds to it becomes writable.

#include "frame_keeper.hpp"

namespace frame_keeper {

namespace {

bool is_frame(py::handle object) { return py::isinstance(object, zvx::pandas().attr("DataFrame")); }

// A frame of the user's over the kept frame's data: objects of its own over read-only views of
// the same buffers (pandas' text arrays, which cannot be read-only, are copied).
py::object user_frame_of(py::handle kept) {
    py::object frame = domain::read_only_view(kept);
    enter("_sharing_frames", frame);
    return frame;
}

// The frame gets data of its own in place: every block's values and the labels are copied, so the
// same object (and every reference to it) is the user's to write into.
void give_own_data(py::handle frame) {
    domain::refill(frame, domain::copying());
    leave("_sharing_frames", frame);
}

// The frame to write back under `name` for the kept frame `kept`: the one written there before when
// the name still holds it and it still shares the kept frame's data, else a new frame of the user's
// over the kept frame's read-only data.
py::object user_frame_for(py::object self, py::handle name, py::handle kept) {
    py::dict made = self.attr("_user_frames");
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    if (made.contains(name) && symbols.contains(name)) {
        py::tuple before = made[name];
        py::object frame = before[1]();
        // The name still holds the frame written for this kept frame, sharing its data: it stays.
        // Once it has data of its own (the user may have changed it), the name is written anew,
        // like every name of a live step, and what the user's copy held is let go of.
        if (before[0]().is(kept) && !frame.is_none() && frame.is(symbols[name]) && is_sharing(frame)) return frame;
    }
    py::object frame = user_frame_of(kept);
    // Weak references: a kept frame that leaves the undo window is let go of.
    py::object weak = zvx::import("weakref").attr("ref");
    made[name] = py::make_tuple(weak(kept), weak(frame));
    return frame;
}

// The write-back no longer produces `name`.
void forget_user_frame(py::object self, py::handle name) {
    self.attr("_user_frames").attr("pop")(name, py::none());
}

}  // namespace

bool is_sharing(py::handle frame) { return is_frame(frame) && registered("_sharing_frames", frame); }

void give_own_data_to(const py::list& frames) {
    for (py::handle frame : frames) {
        if (is_sharing(frame)) give_own_data(frame);
    }
}

py::list all_sharing_frames() {
    return py::list(G("_sharing_frames").attr("values")());
}

void give_own_data_to_names(py::object self, py::object names) {
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    py::list frames;
    if (names.is_none()) {
        for (py::handle value : symbols.attr("values")()) frames.append(value);
    } else {
        for (py::handle name : names) {
            if (symbols.contains(name)) frames.append(symbols[name]);
        }
    }
    give_own_data_to(frames);
}

// The namespace follows the steps: every live step's frame stands under its name (the newest step
// wins, so the current name holds the current frame); a name that no live step produces any more gets
// back what it held before the keeper took it, or is removed when it held nothing. Without steps (or
// with the write-back off) the given frame stands under its own name.
void maybe_update_user_names(py::object self) {
    py::object symbols = self.attr("symbols");
    py::dict replaced = self.attr("_replaced_user_names");
    py::list steps = self.attr("transformations");
    py::dict frames;
    if (zvx::truthy(self.attr("show_live_code_export"))) {
        for (py::handle step : steps) {
            py::object record = step.attr("result");
            py::object name = record["new_df_name"];
            frames[name] = record["result_df"];
        }
    }
    for (py::handle name : py::list(replaced)) {
        if (frames.contains(name)) continue;
        py::tuple before = replaced.attr("pop")(name);
        forget_user_frame(self, name);
        if (before.empty()) {
            symbols.attr("pop")(name, py::none());
        } else {
            symbols[name] = before[0];
        }
    }
    if (frames.empty()) {
        symbols[self.attr("_original_df_name")] = self.attr("_original_df");
        return;
    }
    for (auto item : frames) {
        // A step outside the undo window has no frame left: its name keeps what it held.
        if (item.second.is_none()) continue;
        if (!replaced.contains(item.first)) {
            py::tuple before;
            if (symbols.contains(item.first)) {
                py::object held = symbols[item.first];
                before = py::make_tuple(held);
            }
            replaced[item.first] = before;
        }
        // The name gets a frame of the user's over the kept frame's data, never the kept frame.
        symbols[item.first] = user_frame_for(self, item.first, item.second);
    }
    // A cell is running (its own code ran this step): the frames it can reach get their data now.
    give_own_data_for_running_cell();
}


}  // namespace frame_keeper
