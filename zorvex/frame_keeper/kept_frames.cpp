// The buffers the keeper owns and the frames it keeps over them.
//
// Every numpy buffer of a kept frame belongs to the keeper (`_owned_buffers`) and is read-only, the
// owning array included: those of numbers, dates, categories, nullable, text, sparse (values and
// sparse index) and interval columns and of the labels. Kept frames share them with one another. A
// step's result becomes a kept frame of new objects (manager, blocks, arrays, labels, categorical
// dtypes, sparse indexes) over its buffers: those the keeper owns already are shared, those nothing
// outside the result can reach (counted by references) are taken over, and every other one (the
// user's frame or array handed on by plugin code) is copied. So the kept frames the keeper's queries
// hand to views and plugins share no writeable buffer with one another or with anything else.
// A keeper that only shows a frame works on the object it was given; before the first step it takes a
// kept copy of its own (`_own_start_frame`) that shares nothing with the given frame, labels and
// categories included.

#include "frame_keeper.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace frame_keeper {

namespace {

py::int_ identity(py::handle object) { return py::int_(reinterpret_cast<std::uintptr_t>(object.ptr())); }

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

bool is_array(py::handle object) { return py::isinstance(object, zvx::numpy().attr("ndarray")); }

bool is_frame(py::handle object) { return py::isinstance(object, pandas_attr("DataFrame")); }

}  // namespace

// A registry of this module: a WeakValueDictionary from identity to object.
bool registered(const char* registry, py::handle object) {
    return G(registry).attr("get")(identity(object)).is(object);
}

void enter(const char* registry, py::handle object) {
    G(registry).attr("__setitem__")(identity(object), object);
}

void leave(const char* registry, py::handle object) {
    G(registry).attr("pop")(identity(object), py::none());
}

// ---------------------------------------------------------------- buffers the keeper owns

py::object owner_of(py::handle array) {
    py::object base = array.attr("base");
    py::object owner = base.is_none() ? py::reinterpret_borrow<py::object>(array) : base;
    if (!is_array(owner) || !zvx::truthy(owner.attr("flags").attr("owndata"))) return py::none();
    return owner;
}

bool owned(py::handle owner) { return !owner.is_none() && registered("_owned_buffers", owner); }

namespace {

// The keeper takes `owner` over: read-only from now on, and known as its own.
void take_over(py::handle owner) {
    owner.attr("flags").attr("writeable") = false;
    enter("_owned_buffers", owner);
}

// A new read-only view of `array`.
py::object read_only(py::handle array) {
    py::object view = array.attr("view")();
    view.attr("flags").attr("writeable") = false;
    return view;
}

// ---------------------------------------------------------------- what a result holds alone

// Counting references: every object met while walking down from the result gets one handle here
// and counts the references it was reached by. It is held by nothing else when its reference count
// is exactly those references plus our handle.
struct Walk {
    struct Node {
        py::object handle;
        Py_ssize_t references = 0;
    };
    std::unordered_map<PyObject*, Node> nodes;

    // The object `from.name` (None when there is none), reached once more.
    py::handle follow(py::handle from, const char* name) {
        py::object found = py::getattr(from, name, py::none());
        return reached(found);
    }
    py::handle reached(py::handle found) {
        if (found.is_none()) return found;
        Node& node = nodes[found.ptr()];
        if (!node.handle) node.handle = py::reinterpret_borrow<py::object>(found);
        node.references += 1;
        return found;
    }
    bool alone(py::handle object) const {
        auto it = nodes.find(object.ptr());
        return it != nodes.end() && Py_REFCNT(object.ptr()) == it->second.references + 1;
    }
};

}  // namespace

Exclusive Exclusive::of_result(py::handle result, Py_ssize_t holders) {
    Exclusive found;
    if (Py_REFCNT(result.ptr()) != holders) return found;   // someone else holds the result
    if (!is_frame(result) && !py::isinstance(result, pandas_attr("Series"))) return found;
    // Series cached by the frame hold views of its arrays: they go first.
    if (is_frame(result)) result.attr("_clear_item_cache")();
    Walk walk;
    py::handle manager = walk.follow(result, "_mgr");
    if (manager.is_none()) return found;
    py::handle blocks = walk.follow(manager, "blocks");
    if (!py::isinstance<py::tuple>(blocks)) return found;
    // Each buffer with the chain that leads to it: block, values, buffer.
    struct Leaf {
        py::handle block, values, buffer, owner;
    };
    std::vector<Leaf> leaves;
    for (py::handle block : blocks) {
        walk.reached(block);
        py::handle values = walk.follow(block, "values");
        if (values.is_none()) continue;
        domain::ArrayKind kind = domain::array_kind(values);
        if (kind == domain::ArrayKind::numpy) leaves.push_back({block, values, values, py::handle()});
        for (const char* attribute : domain::buffer_attributes(kind)) {
            leaves.push_back({block, values, walk.follow(values, attribute), py::handle()});
        }
    }
    // The owner of each buffer: the buffer itself, or the base it views (numpy points a view at the
    // array that owns the memory).
    for (Leaf& leaf : leaves) {
        if (leaf.buffer.is_none() || !is_array(leaf.buffer)) continue;
        py::handle base = walk.follow(leaf.buffer, "base");
        leaf.owner = base.is_none() ? leaf.buffer : base;
    }
    if (!walk.alone(manager) || !walk.alone(blocks)) return found;
    std::unordered_map<PyObject*, bool> owners;   // owner -> every chain to it is the result's alone
    for (const Leaf& leaf : leaves) {
        if (!leaf.owner) continue;
        bool alone = walk.alone(leaf.block) && walk.alone(leaf.values) && walk.alone(leaf.buffer) &&
                     (leaf.owner.is(leaf.buffer) || walk.alone(leaf.owner));
        auto it = owners.find(leaf.owner.ptr());
        if (it == owners.end()) {
            owners.emplace(leaf.owner.ptr(), alone);
        } else {
            it->second = it->second && alone;
        }
    }
    for (const auto& [pointer, alone] : owners) {
        py::handle owner(pointer);
        if (!alone || !is_array(owner) || !zvx::truthy(owner.attr("flags").attr("owndata"))) continue;
        found.owners_.emplace(pointer, py::reinterpret_borrow<py::object>(owner));
    }
    return found;
}

namespace {

// ---------------------------------------------------------------- the frames the keeper keeps

// The buffer the keeper keeps for `buffer` (a numpy array): a read-only view of a buffer it owns,
// or of one it takes over (`take`: nothing else reaches it), else of a copy it takes over.
py::object kept_buffer(py::handle buffer, bool take) {
    py::object owner = owner_of(buffer);
    if (owned(owner)) return read_only(buffer);
    if (!owner.is_none() && take) {
        take_over(owner);
        return read_only(buffer);
    }
    py::object copy = buffer.attr("copy")("order"_a = "K");
    take_over(copy);
    return read_only(copy);
}

// A default index (a RangeIndex) makes the array of its values when code first asks for it
// (`to_numpy()`, `values`) and caches it, writeable, in a cache that the copies pandas makes of the
// index share. A kept frame's range labels get that array at once, read-only: a view of one
// ascending range of the module's (`_range_values`, held weakly and made longer when a longer
// frame comes), so a kept frame pays no memory for it.
void range_values_read_only(py::handle labels) {
    if (!py::isinstance(labels, pandas_attr("RangeIndex"))) return;
    py::object range = labels.attr("_range");
    const auto start = range.attr("start").cast<long long>();
    const auto stop = range.attr("stop").cast<long long>();
    const auto step = range.attr("step").cast<long long>();
    const auto length = static_cast<long long>(py::len(range));
    py::object numpy = zvx::numpy();
    py::object values;
    if (start >= 0 && step > 0) {
        const long long needed = length == 0 ? 0 : start + (length - 1) * step + 1;
        py::object held = G("_range_values");
        py::object shared = held.is_none() ? py::none() : held();
        if (shared.is_none() || static_cast<long long>(py::len(shared)) < needed) {
            const long long previous = shared.is_none() ? 0 : static_cast<long long>(py::len(shared));
            shared = numpy.attr("arange")(std::max(needed, 2 * previous), "dtype"_a = numpy.attr("int64"));
            shared.attr("flags").attr("writeable") = false;
            py::setattr(zvx::import(G.module), "_range_values", zvx::import("weakref").attr("ref")(shared));
        }
        values = shared[py::slice(py::int_(start), py::int_(start + length * step), py::int_(step))];
    } else {
        values = numpy.attr("arange")(start, stop, step, "dtype"_a = numpy.attr("int64"));
        values.attr("flags").attr("writeable") = false;
    }
    labels.attr("_cache").attr("__setitem__")("_data", values);
}

// A kept frame: range labels with their values read-only (above).
py::object with_read_only_ranges(py::object frame) {
    for (py::handle labels : frame.attr("_mgr").attr("axes")) range_values_read_only(labels);
    return frame;
}

}  // namespace

py::object kept_frame_from(py::handle frame, const Exclusive& exclusive) {
    domain::BufferMap map{
        [&exclusive](py::handle buffer) {
            py::object owner = owner_of(buffer);
            return kept_buffer(buffer, !owner.is_none() && exclusive.holds(owner));
        },
        // Arrow arrays cannot be written into (a shallow copy); other arrays are copied and are
        // the kept frame's alone.
        [](py::handle values) { return values.attr("copy")(); }};
    return with_read_only_ranges(domain::frame_over(frame, map));
}

namespace {

// The start frame's copy: a frame over copies of every buffer, which the keeper takes over.
py::object kept_copy(py::handle frame) {
    domain::BufferMap map{
        [](py::handle buffer) {
            py::object copy = buffer.attr("copy")("order"_a = "K");
            take_over(copy);
            return read_only(copy);
        },
        [](py::handle values) { return values.attr("copy")(); }};
    return with_read_only_ranges(domain::frame_over(frame, map));
}

}  // namespace

bool holds_owned_buffer(py::handle value) {
    if (is_frame(value) || py::isinstance(value, pandas_attr("Series"))) {
        if (is_sharing(value)) return true;
        for (py::handle block : value.attr("_mgr").attr("blocks")) {
            if (holds_owned_buffer(block.attr("values"))) return true;
        }
        return false;
    }
    if (domain::array_kind(value) == domain::ArrayKind::other) return false;
    for (const py::object& buffer : domain::buffers_of(value)) {
        if (owned(owner_of(buffer))) return true;
    }
    return false;
}

void own_start_frame(py::object self) {
    if (zvx::truthy(py::getattr(self, "_owns_start_frame", py::bool_(false)))) return;
    self.attr("df") = kept_copy(self.attr("df"));
    self.attr("_owns_start_frame") = py::bool_(true);
}

void register_kept_frames(py::module_& m) {
    py::object weak_values = zvx::import("weakref").attr("WeakValueDictionary");
    // The numpy arrays whose memory belongs to the keepers (read-only), and the frames written back
    // into a namespace that still share their data with kept frames; each by identity.
    m.attr("_owned_buffers") = weak_values();
    m.attr("_sharing_frames") = weak_values();
    // A weak reference to the ascending range whose views kept range labels hand out, or None.
    m.attr("_range_values") = py::none();
}

}  // namespace frame_keeper
