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

#include <cstdint>
#include <cstring>
#include <vector>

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

// ---------------------------------------------------------------- what the user's code changed
//
// Whether a frame holds what the kept frame it was written for holds: the same labels (as values,
// with their names), dtypes and data. Data is compared as stored, byte for byte (an object column
// by the identity of its objects), without a copy; a buffer that is the very memory of the kept
// one is equal at once, so a frame that still shares its data costs next to nothing, and one with
// data of its own one pass over it.

// A numpy array's memory as numpy describes it.
struct Memory {
    std::uintptr_t data = 0;
    std::vector<Py_ssize_t> shape, strides;
    Py_ssize_t itemsize = 0;
};

Memory memory_of(py::handle array) {
    Memory memory;
    // The buffer protocol first (no object made); numpy exports no dates through it.
    Py_buffer view;
    if (PyObject_GetBuffer(array.ptr(), &view, PyBUF_STRIDES | PyBUF_FORMAT) == 0) {
        memory.data = reinterpret_cast<std::uintptr_t>(view.buf);
        memory.itemsize = view.itemsize;
        memory.shape.assign(view.shape, view.shape + view.ndim);
        memory.strides.assign(view.strides, view.strides + view.ndim);
        PyBuffer_Release(&view);
        return memory;
    }
    PyErr_Clear();
    py::dict interface = array.attr("__array_interface__");
    memory.data = py::tuple(interface["data"])[0].cast<std::uintptr_t>();
    memory.itemsize = array.attr("itemsize").cast<Py_ssize_t>();
    for (py::handle size : py::tuple(interface["shape"])) memory.shape.push_back(size.cast<Py_ssize_t>());
    py::object strides = interface["strides"];
    if (strides.is_none()) {
        // C order.
        memory.strides.assign(memory.shape.size(), memory.itemsize);
        for (std::size_t i = memory.shape.size(); i-- > 1;) memory.strides[i - 1] = memory.strides[i] * memory.shape[i];
    } else {
        for (py::handle stride : py::tuple(strides)) memory.strides.push_back(stride.cast<Py_ssize_t>());
    }
    return memory;
}

bool same_bytes(const Memory& a, const Memory& b, std::size_t dim, std::uintptr_t at_a, std::uintptr_t at_b) {
    Py_ssize_t size = a.shape[dim];
    bool last = dim + 1 == a.shape.size();
    if (last && a.strides[dim] == a.itemsize && b.strides[dim] == b.itemsize) {
        return std::memcmp(reinterpret_cast<const void*>(at_a), reinterpret_cast<const void*>(at_b),
                           static_cast<std::size_t>(size * a.itemsize)) == 0;
    }
    for (Py_ssize_t i = 0; i < size; ++i) {
        std::uintptr_t next_a = at_a + static_cast<std::uintptr_t>(i * a.strides[dim]);
        std::uintptr_t next_b = at_b + static_cast<std::uintptr_t>(i * b.strides[dim]);
        bool same = last ? std::memcmp(reinterpret_cast<const void*>(next_a), reinterpret_cast<const void*>(next_b),
                                       static_cast<std::size_t>(a.itemsize)) == 0
                         : same_bytes(a, b, dim + 1, next_a, next_b);
        if (!same) return false;
    }
    return true;
}

// Two numpy arrays of one dtype and shape holding the same bytes.
bool same_buffer(py::handle a, py::handle b) {
    if (!a.attr("dtype").equal(b.attr("dtype"))) return false;
    Memory x = memory_of(a), y = memory_of(b);
    if (x.shape != y.shape || x.itemsize != y.itemsize) return false;
    if (x.data == y.data && x.strides == y.strides) return true;
    for (Py_ssize_t size : x.shape) {
        if (size == 0) return true;
    }
    if (x.shape.empty()) {
        return std::memcmp(reinterpret_cast<const void*>(x.data), reinterpret_cast<const void*>(y.data),
                           static_cast<std::size_t>(x.itemsize)) == 0;
    }
    return same_bytes(x, y, 0, x.data, y.data);
}

// Two arrays (block values of one column, or label data) of one kind and dtype with the same data.
bool same_values(py::handle a, py::handle b) {
    if (!py::type::of(a).is(py::type::of(b)) || !a.attr("dtype").equal(b.attr("dtype"))) return false;
    if (domain::array_kind(a) == domain::ArrayKind::other) return zvx::truthy(a.attr("equals")(b));
    std::vector<py::object> mine = domain::buffers_of(a), theirs = domain::buffers_of(b);
    if (mine.size() != theirs.size()) return false;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (!same_buffer(mine[i], theirs[i])) return false;
    }
    return true;
}

bool same_labels(py::handle a, py::handle b) {
    if (!py::list(a.attr("names")).equal(py::list(b.attr("names")))) return false;
    py::object range = zvx::pandas().attr("RangeIndex");
    if (py::isinstance(a, range) && py::isinstance(b, range)) return a.attr("_range").equal(b.attr("_range"));
    if (py::len(a) != py::len(b)) return false;
    py::object multi = zvx::pandas().attr("MultiIndex");
    if (!py::isinstance(a, multi) && !py::isinstance(b, multi) && py::type::of(a).is(py::type::of(b)) &&
        same_values(a.attr("_data"), b.attr("_data"))) {
        return true;
    }
    // Labels of another kind, or made anew, with equal values.
    return zvx::truthy(a.attr("equals")(b)) && a.attr("dtype").equal(b.attr("dtype"));
}

// Whether `frame` holds what `kept` holds.
bool same_frame(py::handle frame, py::handle kept) {
    if (!is_frame(frame)) return false;
    if (!frame.attr("shape").equal(kept.attr("shape"))) return false;
    if (!same_labels(frame.attr("columns"), kept.attr("columns")) || !same_labels(frame.attr("index"), kept.attr("index"))) {
        return false;
    }
    py::object mine = frame.attr("_mgr"), theirs = kept.attr("_mgr");
    // A frame over the kept frame's blocks (one written back, still sharing its data) is told by
    // its blocks at once; any other, column by column.
    py::tuple my_blocks = mine.attr("blocks"), their_blocks = theirs.attr("blocks");
    bool blocks_alike = my_blocks.size() == their_blocks.size();
    for (std::size_t i = 0; blocks_alike && i < my_blocks.size(); ++i) {
        py::object my_places = my_blocks[i].attr("mgr_locs").attr("indexer");
        py::object their_places = their_blocks[i].attr("mgr_locs").attr("indexer");
        bool slices = py::isinstance<py::slice>(my_places) && py::isinstance<py::slice>(their_places);
        blocks_alike = (slices ? my_places.equal(their_places)
                               : !py::isinstance<py::slice>(my_places) && !py::isinstance<py::slice>(their_places) &&
                                     same_buffer(my_places, their_places)) &&
                       same_values(my_blocks[i].attr("values"), their_blocks[i].attr("values"));
    }
    if (blocks_alike) return true;
    Py_ssize_t columns = py::len(kept.attr("columns"));
    for (Py_ssize_t i = 0; i < columns; ++i) {
        if (!same_values(mine.attr("iget_values")(i), theirs.attr("iget_values")(i))) return false;
    }
    return true;
}

// Whether the user's code changed what `name` holds since the write-back put a frame there: the
// name was deleted or bound to another object (unless that holds just what the kept frame holds),
// or the frame's labels or data were changed.
bool changed_by_user(py::object self, py::handle name) {
    py::dict made = self.attr("_user_frames");
    if (!made.contains(name)) return false;   // the write-back did not put it there
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    if (!symbols.contains(name)) return true;
    py::tuple written = made[name];
    py::object kept = written[0](), frame = written[1]();
    py::object held = symbols[name];
    if (kept.is_none()) return !held.is(frame);   // the kept frame is gone: nothing to compare with
    try {
        return !same_frame(held, kept);
    } catch (py::error_already_set& error) {
        // An object of the user's that cannot be compared (a frame subclass of its own ...): it is
        // no longer what the write-back put there.
        if (!error.matches(PyExc_Exception)) throw;
        return true;
    }
}

// The frame written under `name` for the kept frame `kept` when it stays there: the name still
// holds it and it still shares the kept frame's data; else None. Once it has data of its own (the
// user may have changed it), the name is written anew, like every name of a live step, and what
// the user's copy held is let go of.
py::object frame_that_stays(py::object self, py::handle name, py::handle kept) {
    py::dict made = self.attr("_user_frames");
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    if (!made.contains(name) || !symbols.contains(name)) return py::none();
    py::tuple written = made[name];
    py::object frame = written[1]();
    if (written[0]().is(kept) && !frame.is_none() && frame.is(symbols[name]) && is_sharing(frame)) return frame;
    return py::none();
}

// A new frame of the user's over the kept frame's read-only data, to write under `name`.
py::object new_user_frame(py::object self, py::handle name, py::handle kept) {
    py::object frame = user_frame_of(kept);
    // Weak references: a kept frame that leaves the undo window is let go of.
    py::object weak = zvx::import("weakref").attr("ref");
    self.attr("_user_frames")[name] = py::make_tuple(weak(kept), weak(frame));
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
    // The names whose frame the user's code had changed, with what they hold now: "current" (the
    // current frame's name, written anew), "step" (another live step's, written anew), "before"
    // (what it held before the keeper wrote it) or "removed".
    py::list replaced_changes;
    py::object current_name = self.attr("get_current_df_name")();
    for (py::handle name : py::list(replaced)) {
        if (frames.contains(name)) continue;
        py::tuple before = replaced.attr("pop")(name);
        if (changed_by_user(self, name)) {
            replaced_changes.append(py::make_tuple(name, py::str(before.empty() ? "removed" : "before")));
        }
        forget_user_frame(self, name);
        if (before.empty()) {
            symbols.attr("pop")(name, py::none());
        } else {
            symbols[name] = before[0];
        }
    }
    self.attr("_replaced_user_changes") = replaced_changes;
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
        py::object frame = frame_that_stays(self, item.first, item.second);
        if (frame.is_none()) {
            if (changed_by_user(self, item.first)) {
                bool current = py::reinterpret_borrow<py::object>(item.first).equal(current_name);
                replaced_changes.append(py::make_tuple(item.first, py::str(current ? "current" : "step")));
            }
            frame = new_user_frame(self, item.first, item.second);
        }
        symbols[item.first] = frame;
    }
    // A cell is running (its own code ran this step): the frames it can reach get their data now.
    give_own_data_for_running_cell();
}


py::list replaced_user_changes_notes(py::object self, py::object act) {
    py::list notes;
    py::object changes = py::getattr(self, "_replaced_user_changes", py::list());
    const char* start = zvx::equals(act, "undo")   ? "undo went back to the frame shown here"
                        : zvx::equals(act, "redo") ? "redo went on to the frame shown here"
                                                   : "this step started from the frame shown here";
    bool step = !zvx::equals(act, "undo") && !zvx::equals(act, "redo");
    for (py::handle change : changes) {
        py::tuple pair = py::reinterpret_borrow<py::tuple>(change);
        py::object name = pair[0], how = pair[1];
        const char* ending = "so {0} now holds its step's frame again, without those changes.";
        if (zvx::equals(how, "current")) {
            ending = step ? "so {0} now holds its result without those changes."
                          : "so {0} now holds that frame without those changes.";
        } else if (zvx::equals(how, "before")) {
            ending = "so {0} holds again what it held before the interface wrote it, without those changes.";
        } else if (zvx::equals(how, "removed")) {
            ending = "so {0} was removed, and those changes with it.";
        }
        py::str sentence = py::str("{0} had been changed by code outside the interface; {1}, ") + py::str(ending);
        notes.append(zvx::html(sentence, py::str(name), zvx::markup(py::str(start))));
    }
    return notes;
}

}  // namespace frame_keeper
