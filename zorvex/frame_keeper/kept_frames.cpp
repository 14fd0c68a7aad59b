// The buffers the keeper owns and the frames it keeps over them.
//
// Every numpy buffer of a kept frame belongs to the keeper (`_owned_buffers`) and is read-only, the
// owning array included; kept frames share them with one another. A step's result becomes a kept
// frame of new objects (manager, blocks, arrays, labels) over its buffers: those the keeper owns
// already are shared, those nothing outside the result can reach (counted by references) are taken
// over, and every other one (the user's frame or array handed on by plugin code) is copied. pandas'
// own text array cannot be read-only (pandas writes into it whenever it slices one), so it stays the
// kept frame's alone. A keeper that only shows a frame works on the object it was given; before the
// first step it takes a kept copy of its own (`_own_start_frame`) that shares nothing with the given
// frame, labels and categories included.

#include "frame_keeper.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace frame_keeper {

namespace {

py::int_ identity(py::handle object) { return py::int_(reinterpret_cast<std::uintptr_t>(object.ptr())); }

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

bool is_array(py::handle object) { return py::isinstance(object, zvx::numpy().attr("ndarray")); }

bool is_frame(py::handle object) { return py::isinstance(object, pandas_attr("DataFrame")); }

bool is_text_array(py::handle values) {
    return py::isinstance(values, pandas_attr("arrays").attr("StringArray"));
}

py::object ndarray_backed() { return zvx::import("pandas._libs.arrays").attr("NDArrayBacked"); }

py::object masked_array() { return zvx::import("pandas.core.arrays.masked").attr("BaseMaskedArray"); }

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

// The numpy arrays inside block values or index data: the array itself, the backing array of
// pandas' date, categorical, text and numpy-backed arrays, the data and mask of nullable arrays.
// Empty for other arrays (Arrow, sparse, interval ...).
std::vector<py::object> buffers_of(py::handle values) {
    if (is_array(values)) return {py::reinterpret_borrow<py::object>(values)};
    if (py::isinstance(values, ndarray_backed())) return {values.attr("_ndarray")};
    if (py::isinstance(values, masked_array())) return {values.attr("_data"), values.attr("_mask")};
    return {};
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
        if (is_array(values)) {
            leaves.push_back({block, values, values, py::handle()});
        } else if (py::isinstance(values, ndarray_backed())) {
            leaves.push_back({block, values, walk.follow(values, "_ndarray"), py::handle()});
        } else if (py::isinstance(values, masked_array())) {
            leaves.push_back({block, values, walk.follow(values, "_data"), py::handle()});
            leaves.push_back({block, values, walk.follow(values, "_mask"), py::handle()});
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

struct Keeping {
    const Exclusive& exclusive;
    bool all_fresh;   // everything was just copied by the keeper: every buffer is taken over

    // The read-only buffer the keeper keeps for `buffer` (a numpy array).
    py::object kept_buffer(py::handle buffer) {
        py::object owner = owner_of(buffer);
        if (owned(owner)) return read_only(buffer);
        if (!owner.is_none() && (all_fresh || exclusive.holds(owner))) {
            take_over(owner);
            return read_only(buffer);
        }
        py::object copy = buffer.attr("copy")("order"_a = "K");
        take_over(copy);
        return read_only(copy);
    }

    // A categorical dtype whose categories the keeper keeps.
    py::object kept_dtype(py::handle dtype) {
        if (!py::isinstance(dtype, pandas_attr("CategoricalDtype"))) return py::reinterpret_borrow<py::object>(dtype);
        py::object categories = dtype.attr("categories");
        // Categories the keeper owns already: the dtype (which nothing can change) is shared.
        bool all_owned = true;
        for (const py::object& buffer : buffers_of(categories.attr("_data"))) all_owned = all_owned && owned(owner_of(buffer));
        if (all_owned) return py::reinterpret_borrow<py::object>(dtype);
        py::object kept = kept_axis(categories);
        return pandas_attr("CategoricalDtype")(kept, "ordered"_a = dtype.attr("ordered"));
    }

    // The values of a kept block: a new array of the same kind over kept buffers.
    py::object kept_values(py::handle values) {
        if (is_array(values)) return kept_buffer(values);
        if (is_text_array(values)) {
            py::object owner = owner_of(values.attr("_ndarray"));
            if (!owner.is_none() && (all_fresh || exclusive.holds(owner))) {
                return py::reinterpret_borrow<py::object>(values);
            }
            return values.attr("copy")();
        }
        if (py::isinstance(values, ndarray_backed())) {
            return domain::backed_like(values, kept_buffer(values.attr("_ndarray")), kept_dtype(values.attr("_dtype")));
        }
        if (py::isinstance(values, masked_array())) {
            return py::type::of(values)(kept_buffer(values.attr("_data")), kept_buffer(values.attr("_mask")));
        }
        // Arrow arrays cannot be written into (a shallow copy); sparse and interval arrays are
        // copied and are the kept frame's alone.
        return values.attr("copy")();
    }

    // Labels the keeper keeps: an object of its own (its name is the kept frame's alone) over the
    // same buffers when the keeper owns every one of them already, else a copy over buffers of its
    // own. A range holds no buffer; multi-level labels (which a normalised frame never has) are
    // copied.
    py::object kept_axis(py::handle axis) {
        if (py::isinstance(axis, pandas_attr("RangeIndex"))) return axis.attr("view")();
        if (py::isinstance(axis, pandas_attr("MultiIndex"))) return axis.attr("copy")("deep"_a = true);
        py::object data = axis.attr("_data");
        std::vector<py::object> buffers = buffers_of(data);
        bool all_owned = !buffers.empty();
        for (const py::object& buffer : buffers) all_owned = all_owned && owned(owner_of(buffer));
        if (all_owned && !py::isinstance(data, pandas_attr("Categorical"))) return axis.attr("view")();
        py::object copy = axis.attr("copy")("deep"_a = true);
        Keeping fresh{exclusive, true};
        py::object values = fresh.kept_values(copy.attr("_data"));
        return py::type::of(copy).attr("_simple_new")(values, "name"_a = copy.attr("name"));
    }
};

}  // namespace

py::object kept_frame_from(py::handle frame, const Exclusive& exclusive) {
    Keeping keeping{exclusive, false};
    py::object manager = frame.attr("_mgr").attr("copy")("deep"_a = false);
    for (py::handle block : manager.attr("blocks")) {
        block.attr("values") = keeping.kept_values(block.attr("values"));
    }
    py::list axes = manager.attr("axes");
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = keeping.kept_axis(axes[i]);
    py::object kept = frame.attr("_constructor_from_mgr")(manager, "axes"_a = axes);
    return kept.attr("__finalize__")(frame, "method"_a = "copy");
}

namespace {

// The start frame's copy: everything in it is fresh, so every buffer is taken over.
py::object kept_copy(py::handle frame) {
    Exclusive none;
    Keeping keeping{none, true};
    py::object copy = domain::own_copy(frame);
    py::object manager = copy.attr("_mgr");
    for (py::handle block : manager.attr("blocks")) {
        block.attr("values") = keeping.kept_values(block.attr("values"));
    }
    py::list axes = manager.attr("axes");
    for (std::size_t i = 0; i < axes.size(); ++i) axes[i] = keeping.kept_axis(axes[i]);
    copy.attr("_clear_item_cache")();
    return copy;
}

}  // namespace

bool holds_owned_buffer(py::handle value) {
    if (is_array(value)) return owned(owner_of(value));
    if (py::isinstance(value, ndarray_backed()) || py::isinstance(value, masked_array())) {
        for (const py::object& buffer : buffers_of(value)) {
            if (owned(owner_of(buffer))) return true;
        }
        return false;
    }
    if (is_frame(value) || py::isinstance(value, pandas_attr("Series"))) {
        if (is_sharing(value)) return true;
        for (py::handle block : value.attr("_mgr").attr("blocks")) {
            if (holds_owned_buffer(block.attr("values"))) return true;
        }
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
}

}  // namespace frame_keeper
