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

#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>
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
// with their names), dtypes (a categorical's categories in their order, and its ordered flag) and
// data. Data is compared as stored, without a copy: a buffer that is the very memory of the kept
// one is equal at once, so a frame that still shares its data costs next to nothing, and one with
// data of its own one pass over it. Numbers, dates and codes compare byte for byte (a NaN equals a
// NaN whatever its bits; what a nullable array holds under its missing entries does not count); the
// objects of an object or text column compare by value where they are not the same objects
// (`SameValue`).

// Whether two objects that an object or text column holds hold the same value. A change of the
// user's is never taken for none: objects of two types differ (1, 1.0 and True; '1' and 1; a list
// and a tuple), and a missing value equals only a missing value of its own kind (None, a NaN of one
// float type, pd.NA, NaT). Values are compared for the types whose equality is exact and runs no
// code of the user's: str, bytes, int and bool; float and complex by their bits (a NaN equals a
// NaN); tuples and lists item by item, by this same rule; numpy's scalars by dtype and value; the
// dates, times, durations, time zones and decimals of Python and pandas by what pickling keeps of
// them. Any other object equals only itself.
class SameValue {
public:
    bool operator()(PyObject* a, PyObject* b, int depth = 0) {
        if (a == b) return true;
        PyTypeObject* type = Py_TYPE(a);
        if (type != Py_TYPE(b) || depth > kDeepest) return false;
        if (PyUnicode_CheckExact(a) || PyBytes_CheckExact(a) || PyLong_CheckExact(a) || PyBool_Check(a)) {
            return rich_equal(a, b);
        }
        if (PyFloat_CheckExact(a)) return same_double(PyFloat_AS_DOUBLE(a), PyFloat_AS_DOUBLE(b));
        if (PyComplex_CheckExact(a)) {
            Py_complex x = PyComplex_AsCComplex(a), y = PyComplex_AsCComplex(b);
            return same_double(x.real, y.real) && same_double(x.imag, y.imag);
        }
        if (PyTuple_CheckExact(a) || PyList_CheckExact(a)) {
            // New references: the items stay alive whatever happens to the containers meanwhile.
            py::tuple x = py::reinterpret_steal<py::tuple>(PySequence_Tuple(a));
            py::tuple y = py::reinterpret_steal<py::tuple>(PySequence_Tuple(b));
            if (!x || !y) {
                PyErr_Clear();
                return false;
            }
            if (x.size() != y.size()) return false;
            for (std::size_t i = 0; i < x.size(); ++i) {
                if (!(*this)(x[i].ptr(), y[i].ptr(), depth + 1)) return false;
            }
            return true;
        }
        try {
            switch (rule_of(type)) {
                case Rule::numpy: {
                    // A numpy scalar: its dtype (with its unit), then its value as Python holds it.
                    py::handle x(a), y(b);
                    if (!x.attr("dtype").equal(y.attr("dtype"))) return false;
                    return (*this)(x.attr("item")().ptr(), y.attr("item")().ptr(), depth + 1);
                }
                case Rule::reduced: {
                    py::handle x(a), y(b);
                    return (*this)(x.attr("__reduce__")().ptr(), y.attr("__reduce__")().ptr(), depth + 1);
                }
                case Rule::identity: return false;
            }
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
        }
        return false;
    }

    // Two floats that hold the same number: the same bits, or both NaN.
    static bool same_double(double x, double y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }
    static bool same_float(float x, float y) {
        return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
    }

private:
    // Containers nested deeper than this (or holding themselves) are taken for changed.
    static constexpr int kDeepest = 64;
    enum class Rule { identity, numpy, reduced };

    static bool rich_equal(PyObject* a, PyObject* b) {
        int equal = PyObject_RichCompareBool(a, b, Py_EQ);
        if (equal < 0) {
            PyErr_Clear();
            return false;
        }
        return equal == 1;
    }

    Rule rule_of(PyTypeObject* type) {
        auto found = rules_.find(type);
        if (found != rules_.end()) return found->second;
        if (!reduced_) {
            py::module_ datetime = zvx::import("datetime");
            reduced_ = py::make_tuple(datetime.attr("datetime"), datetime.attr("date"), datetime.attr("time"),
                                      datetime.attr("timedelta"), datetime.attr("timezone"),
                                      zvx::import("decimal").attr("Decimal"), zvx::pandas().attr("Timestamp"),
                                      zvx::pandas().attr("Timedelta"));
        }
        Rule rule = Rule::identity;
        py::handle kind(reinterpret_cast<PyObject*>(type));
        for (py::handle reduced : reduced_) {
            if (kind.is(reduced)) rule = Rule::reduced;
        }
        if (rule == Rule::identity &&
            PyObject_IsSubclass(kind.ptr(), zvx::numpy().attr("generic").ptr()) == 1) {
            rule = Rule::numpy;
        }
        PyErr_Clear();
        rules_.emplace(type, rule);
        return rule;
    }

    std::unordered_map<PyTypeObject*, Rule> rules_;
    py::object reduced_;   // a tuple of the types compared by what pickling keeps, once needed
};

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

// How the items of two buffers of one dtype are compared where their bytes differ.
enum class Items { bytes, floats, doubles, objects };

Items items_of(py::handle dtype, Py_ssize_t itemsize) {
    py::object kind = dtype.attr("kind");
    if (zvx::equals(kind, "O")) return Items::objects;
    // Floats and the two parts of complex numbers: a NaN equals a NaN.
    bool floating = zvx::equals(kind, "f") || zvx::equals(kind, "c");
    bool parts = zvx::equals(kind, "c");
    if (floating && itemsize == (parts ? 16 : 8)) return Items::doubles;
    if (floating && itemsize == (parts ? 8 : 4)) return Items::floats;
    return Items::bytes;
}

// The items of two buffers of one dtype and shape, walked in step; with `skip` (a boolean array of
// the same one dimension), the items it marks are not compared.
struct ItemWalk {
    const Memory& a;
    const Memory& b;
    Items items;
    const Memory* skip = nullptr;
    SameValue same_value;

    bool same_item(std::uintptr_t at_a, std::uintptr_t at_b) {
        const void* x = reinterpret_cast<const void*>(at_a);
        const void* y = reinterpret_cast<const void*>(at_b);
        if (std::memcmp(x, y, static_cast<std::size_t>(a.itemsize)) == 0) return true;
        switch (items) {
            case Items::objects: {
                PyObject *p, *q;
                std::memcpy(&p, x, sizeof p);
                std::memcpy(&q, y, sizeof q);
                return p != nullptr && q != nullptr && same_value(p, q);
            }
            case Items::doubles:
            case Items::floats: {
                // One number, or the two parts of a complex one.
                bool doubles = items == Items::doubles;
                std::size_t size = doubles ? sizeof(double) : sizeof(float);
                for (std::size_t at = 0; at < static_cast<std::size_t>(a.itemsize); at += size) {
                    const char* from_x = static_cast<const char*>(x) + at;
                    const char* from_y = static_cast<const char*>(y) + at;
                    if (doubles) {
                        double u, v;
                        std::memcpy(&u, from_x, size);
                        std::memcpy(&v, from_y, size);
                        if (!SameValue::same_double(u, v)) return false;
                    } else {
                        float u, v;
                        std::memcpy(&u, from_x, size);
                        std::memcpy(&v, from_y, size);
                        if (!SameValue::same_float(u, v)) return false;
                    }
                }
                return true;
            }
            case Items::bytes: return false;
        }
        return false;
    }

    bool skipped(Py_ssize_t i) const {
        if (skip == nullptr) return false;
        char flag;
        std::uintptr_t at = skip->data + static_cast<std::uintptr_t>(i * skip->strides[0]);
        std::memcpy(&flag, reinterpret_cast<const void*>(at), 1);
        return flag != 0;
    }

    bool same(std::size_t dim, std::uintptr_t at_a, std::uintptr_t at_b) {
        Py_ssize_t size = a.shape[dim];
        bool last = dim + 1 == a.shape.size();
        // A contiguous run equal byte for byte needs nothing more.
        if (last && a.strides[dim] == a.itemsize && b.strides[dim] == b.itemsize &&
            std::memcmp(reinterpret_cast<const void*>(at_a), reinterpret_cast<const void*>(at_b),
                        static_cast<std::size_t>(size * a.itemsize)) == 0) {
            return true;
        }
        if (last && items == Items::bytes && skip == nullptr && a.strides[dim] == a.itemsize &&
            b.strides[dim] == b.itemsize) {
            return false;
        }
        for (Py_ssize_t i = 0; i < size; ++i) {
            std::uintptr_t next_a = at_a + static_cast<std::uintptr_t>(i * a.strides[dim]);
            std::uintptr_t next_b = at_b + static_cast<std::uintptr_t>(i * b.strides[dim]);
            bool equal = last ? skipped(i) || same_item(next_a, next_b) : same(dim + 1, next_a, next_b);
            if (!equal) return false;
        }
        return true;
    }
};

// Two numpy arrays of one dtype and shape holding the same values; `skip`: see ItemWalk.
bool same_buffer(py::handle a, py::handle b, py::handle skip = py::handle()) {
    py::object dtype = a.attr("dtype");
    if (!dtype.equal(b.attr("dtype"))) return false;
    Memory x = memory_of(a), y = memory_of(b);
    if (x.shape != y.shape || x.itemsize != y.itemsize) return false;
    if (x.data == y.data && x.strides == y.strides) return true;
    for (Py_ssize_t size : x.shape) {
        if (size == 0) return true;
    }
    ItemWalk walk{x, y, items_of(dtype, x.itemsize), nullptr, {}};
    if (x.shape.empty()) return walk.same_item(x.data, y.data);
    Memory mask;
    if (skip && x.shape.size() == 1) {
        mask = memory_of(skip);
        if (mask.shape == x.shape && mask.itemsize == 1) walk.skip = &mask;
    }
    return walk.same(0, x.data, y.data);
}

bool same_labels(py::handle a, py::handle b);

// Two dtypes alike: a categorical's categories in their order (renaming two categories into each
// other's names keeps the codes and the set of names), and its ordered flag.
bool same_dtype(py::handle a, py::handle b) {
    py::object categorical = zvx::pandas().attr("CategoricalDtype");
    bool mine = py::isinstance(a, categorical), theirs = py::isinstance(b, categorical);
    if (!mine && !theirs) return a.equal(b);
    if (!mine || !theirs || !a.attr("ordered").equal(b.attr("ordered"))) return false;
    py::object my_categories = a.attr("categories"), their_categories = b.attr("categories");
    if (my_categories.is_none() || their_categories.is_none()) return a.equal(b);
    return same_labels(my_categories, their_categories);
}

// Two arrays (block values of one column, or label data) of one kind and dtype with the same data.
bool same_values(py::handle a, py::handle b) {
    if (!py::type::of(a).is(py::type::of(b)) || !same_dtype(a.attr("dtype"), b.attr("dtype"))) return false;
    domain::ArrayKind kind = domain::array_kind(a);
    if (kind == domain::ArrayKind::other) return zvx::truthy(a.attr("equals")(b));
    if (kind == domain::ArrayKind::masked) {
        // What the data holds under a missing entry is no value.
        py::object mask = a.attr("_mask");
        return same_buffer(mask, b.attr("_mask")) && same_buffer(a.attr("_data"), b.attr("_data"), mask);
    }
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
    if (!py::isinstance(a, multi) && !py::isinstance(b, multi) && py::type::of(a).is(py::type::of(b))) {
        return same_values(a.attr("_data"), b.attr("_data"));
    }
    // Labels of another kind (a range against the same numbers listed), or on several levels.
    return zvx::truthy(a.attr("equals")(b)) && same_dtype(a.attr("dtype"), b.attr("dtype"));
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

// ---------------------------------------------------------------- the start frame's name
//
// What the start frame's name holds before a step writes it, or when the grid goes back to the start
// frame, is not a frame the write-back made: the given frame (the keeper found it there, or put it
// back), or what the user's code bound there since. The user's code changed it when the name was
// deleted (after it held the given frame), or when it holds what the grid does not: brought to the
// keeper's shape as the given frame was (the fix-ups of the start frame, over the same data), it is
// compared with the keeper's start frame (its own copy of the given frame since the first form
// opened; until then it works on the given object itself, so changes made in place before that are
// the start frame's too). Nothing is copied to remember the given frame: one pass over it tells.

bool start_name_deleted(py::object self) {
    return zvx::truthy(py::getattr(self, "_original_df_named", py::bool_(false)));
}

// Whether what `held` holds, in the keeper's shape, differs from the frame `start`.
bool differs_from_start(py::object self, py::handle held, py::handle start) {
    if (held.is(start)) return false;
    try {
        return !same_frame(shaped_as_start(self, py::reinterpret_borrow<py::object>(held)), start);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return true;
    }
}

// Whether the user's code changed what the start frame's name holds since the grid took the given
// frame: a step or redo that writes the name goes on from the keeper's start frame.
bool start_name_changed(py::object self) {
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    py::object name = self.attr("_original_df_name");
    if (!symbols.contains(name)) return start_name_deleted(self);
    return differs_from_start(self, symbols[name], self.attr("df"));
}

// The same where the grid stands at the start frame again and the name gets the given frame back:
// what it loses is what differs from the given frame.
bool start_name_changed_from_given(py::object self) {
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    py::object name = self.attr("_original_df_name");
    if (!symbols.contains(name)) return start_name_deleted(self);
    py::object given = self.attr("_original_df");
    py::object held = symbols[name];
    if (held.is(given)) return false;
    try {
        return differs_from_start(self, held, shaped_as_start(self, given));
    } catch (py::error_already_set& error) {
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
    // (what it held before the keeper wrote it), "removed", or "given" (the start frame's name,
    // which holds the given frame again).
    py::list replaced_changes;
    py::object current_name = self.attr("get_current_df_name")();
    py::object start_name = self.attr("_original_df_name");
    py::object given = self.attr("_original_df");
    bool at_start = frames.empty();
    // The write-back wrote the start frame's name for a step: what it holds is told as any name's.
    bool start_name_written = replaced.contains(start_name);
    for (py::handle name : py::list(replaced)) {
        if (frames.contains(name)) continue;
        py::tuple before = replaced.attr("pop")(name);
        if (changed_by_user(self, name)) {
            const char* how = before.empty() ? "removed" : "before";
            // Back at the start frame, its name holds the given frame, whatever it held before.
            bool start = at_start && py::reinterpret_borrow<py::object>(name).equal(start_name);
            if (start && (before.empty() || !py::object(before[0]).is(given))) how = "given";
            replaced_changes.append(py::make_tuple(name, py::str(how)));
        }
        forget_user_frame(self, name);
        if (before.empty()) {
            symbols.attr("pop")(name, py::none());
        } else {
            symbols[name] = before[0];
        }
    }
    if (at_start) {
        if (!start_name_written && start_name_changed_from_given(self)) {
            replaced_changes.append(py::make_tuple(start_name, py::str("given")));
        }
        self.attr("_replaced_user_changes") = replaced_changes;
        symbols[start_name] = given;
        self.attr("_original_df_named") = py::bool_(true);
        return;
    }
    for (auto item : frames) {
        // A step outside the undo window has no frame left: its name keeps what it held.
        if (item.second.is_none()) continue;
        py::object name = py::reinterpret_borrow<py::object>(item.first);
        if (!replaced.contains(name)) {
            py::tuple before;
            if (symbols.contains(name)) {
                py::object held = symbols[name];
                before = py::make_tuple(held);
            }
            replaced[name] = before;
        }
        // The name gets a frame of the user's over the kept frame's data, never the kept frame.
        py::object frame = frame_that_stays(self, name, item.second);
        if (frame.is_none()) {
            bool made = py::dict(self.attr("_user_frames")).contains(name);
            bool changed = made ? changed_by_user(self, name) : name.equal(start_name) && start_name_changed(self);
            if (changed) {
                replaced_changes.append(py::make_tuple(name, py::str(name.equal(current_name) ? "current" : "step")));
            }
            frame = new_user_frame(self, name, item.second);
        }
        symbols[name] = frame;
    }
    self.attr("_replaced_user_changes") = replaced_changes;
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
        } else if (zvx::equals(how, "given")) {
            ending = "so {0} holds again the frame the interface was given, without those changes.";
        }
        py::str sentence = py::str("{0} had been changed by code outside the interface; {1}, ") + py::str(ending);
        notes.append(zvx::html(sentence, py::str(name), zvx::markup(py::str(start))));
    }
    return notes;
}

}  // namespace frame_keeper
