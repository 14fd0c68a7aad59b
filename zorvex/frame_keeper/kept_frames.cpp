// The keeper's frames are its own: no object that user code can reach is a frame the keeper keeps.
//
// - Buffers. Every numpy buffer of a kept frame belongs to the keeper (`_owned_buffers`) and is
//   read-only, the owning array included; kept frames share them with one another. A step's result
//   becomes a kept frame of new objects (manager, blocks, arrays, labels) over its buffers: those the
//   keeper owns already are shared, those nothing outside the result can reach (counted by
//   references) are taken over, and every other one (the user's frame or array handed on by plugin
//   code) is copied. pandas' own text array cannot be read-only (pandas writes into it whenever it
//   slices one), so it stays the kept frame's alone.
// - The start frame. A keeper that only shows a frame works on the object it was given. Before the
//   first step it takes a kept copy of its own (`_own_start_frame`) that shares nothing with the
//   given frame, labels and categories included.
// - Written-back frames. A name the keeper writes back holds a frame of the user's: its own objects
//   over the kept frame's read-only buffers (text arrays copied), registered in `_sharing_frames`.
//   Adding, dropping or renaming its columns by any road changes that frame only; a write into its
//   data fails, which a notebook cell explains in one sentence (`_explain_refused_write`).
// - Cells. Before a notebook cell runs (IPython's pre_run_cell, which hands us the cell's text), the
//   written-back frames the cell can reach get data of their own in place, so every reference the
//   user holds to such a frame becomes writable at once. Reading a cell is a convenience, never the
//   guard: names in its code (comments, strings and attribute names do not count), what the
//   notebook's functions, classes and containers among them hold, within a budget.

#include "frame_keeper.hpp"

#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_set>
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

// A registry of this module: a WeakValueDictionary from identity to object.
bool registered(const char* registry, py::handle object) {
    return G(registry).attr("get")(identity(object)).is(object);
}

void enter(const char* registry, py::handle object) {
    G(registry).attr("__setitem__")(identity(object), object);
}

// ---------------------------------------------------------------- buffers the keeper owns

// The array that owns the memory of the numpy array `array` (itself or its base), or None when the
// memory belongs to some other object (bytes, a memory map, another library's buffer).
py::object owner_of(py::handle array) {
    py::object base = array.attr("base");
    py::object owner = base.is_none() ? py::reinterpret_borrow<py::object>(array) : base;
    if (!is_array(owner) || !zvx::truthy(owner.attr("flags").attr("owndata"))) return py::none();
    return owner;
}

bool owned(py::handle owner) { return !owner.is_none() && registered("_owned_buffers", owner); }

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

// ---------------------------------------------------------------- frames written back

bool is_sharing(py::handle frame) { return is_frame(frame) && registered("_sharing_frames", frame); }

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
    py::object manager = frame.attr("_mgr");
    for (py::handle block : manager.attr("blocks")) {
        block.attr("values") = domain::own_values(block.attr("values"));
    }
    py::list axes = manager.attr("axes");
    for (std::size_t i = 0; i < axes.size(); ++i) {
        if (!py::isinstance(axes[i], pandas_attr("RangeIndex"))) axes[i] = axes[i].attr("copy")("deep"_a = true);
    }
    frame.attr("_clear_item_cache")();
    G("_sharing_frames").attr("pop")(identity(frame), py::none());
}

// Every frame of `frames` (a list) that still shares its data gets data of its own.
void give_own_data_to(const py::list& frames) {
    for (py::handle frame : frames) {
        if (is_sharing(frame)) give_own_data(frame);
    }
}

py::list all_sharing_frames() {
    return py::list(G("_sharing_frames").attr("values")());
}

// ---------------------------------------------------------------- the words of a cell's code

// Words of a cell's code that let it reach the namespace, or objects in it, without naming them.
// Only names count: the same word as an attribute (`model.eval()`), in a comment or in a string
// is no such access.
const char* const kDynamicNames[] = {
    "globals", "vars", "locals", "eval", "exec", "execfile", "__import__", "__main__", "__builtins__",
    "builtins", "importlib", "runpy", "get_ipython", "inspect", "currentframe", "_getframe",
    "get_objects", "get_referrers", "get_referents", "ctypes", "breakpoint", "pdb", "ipdb", "set_trace",
};

// Python's keywords, which name nothing.
const char* const kKeywords[] = {
    "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
    "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
    "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
};

// Magics that do nothing with the namespace beyond the code they are given in the cell.
const char* const kPlainMagics[] = {
    "time", "timeit", "prun", "capture", "matplotlib", "pylab", "load_ext", "unload_ext",
    "reload_ext", "autoreload", "aimport", "pip", "conda", "mamba", "config", "precision", "pprint",
    "pwd", "cd", "ls", "env", "set_env", "who", "whos", "who_ls", "writefile", "file", "html", "HTML",
    "javascript", "js", "markdown", "latex", "svg", "bash", "sh", "script", "system", "sx", "bookmark",
    "history", "hist", "xmode", "colors", "alias", "unalias", "page", "pinfo", "pinfo2", "psearch",
    "pdoc", "pdef", "psource", "pfile", "doctest_mode", "automagic", "autocall", "magic", "lsmagic",
    "quickref", "tb", "dirs", "pushd", "popd", "dhist", "killbgscripts", "save",
    "notebook", "logstart", "logstop", "logon", "logoff", "logstate", "reset", "reset_selective",
    "xdel", "store", "sc", "clear", "less", "more", "cat", "mkdir", "rmdir", "mv", "rm", "cp",
};

// Magics that run code other than the cell's own, which IPython also runs when typed without the %
// (automagic) as the first word of a line that the namespace does not define.
const char* const kRunningMagics[] = {"run", "rerun", "recall", "macro", "edit", "load", "loadpy", "paste", "cpaste"};

using Words = std::unordered_set<std::string>;

const Words& keywords() {
    static const Words words(std::begin(kKeywords), std::end(kKeywords));
    return words;
}

const Words& dynamic_names() {
    static const Words words(std::begin(kDynamicNames), std::end(kDynamicNames));
    return words;
}

// Whether the text `word` is one of `words` (a text that UTF-8 cannot hold is none of them).
bool is_one_of(const Words& words, py::handle word) {
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(word.ptr(), &size);
    if (utf8 == nullptr) {
        PyErr_Clear();
        return false;
    }
    return words.count(std::string(utf8, static_cast<std::size_t>(size))) > 0;
}

bool is_name_start(char32_t c) { return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80; }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }
bool is_name_char(char32_t c) { return is_name_start(c) || is_digit(c); }
bool is_blank(char32_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

// The names a piece of Python source uses, read as Python's tokenizer reads it: identifiers outside
// comments and strings (the fields of f-strings are code), not those right after a dot (attribute
// names). Lenient: an unfinished string ends with its line (or the text), and IPython's magics and
// shell lines are read as code too.
struct SourceNames {
    const std::u32string& text;
    std::size_t at = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans;

    char32_t peek(std::size_t offset) const { return at + offset < text.size() ? text[at + offset] : 0; }

    static bool is_string_prefix(const std::u32string& text, std::size_t from, std::size_t to) {
        if (to - from > 2) return false;
        for (std::size_t i = from; i < to; ++i) {
            char32_t c = text[i];
            if (c > 0x7f || std::string("rRbBuUfF").find(static_cast<char>(c)) == std::string::npos) return false;
        }
        return true;
    }

    // Code up to `close` at bracket depth 0 (0: the end of the text). Inside an f-string field the
    // enclosing quote, and a line break of a one-line string, end it too.
    void code(char32_t close = 0, char32_t quote = 0, bool one_line = false) {
        int depth = 0;
        bool attribute = false;   // the next name follows a dot
        while (at < text.size()) {
            char32_t c = text[at];
            if (close && depth == 0 && c == close) return;
            if (quote && c == quote) return;
            if (c == '\n') {
                if (one_line) return;
                if (depth == 0) attribute = false;
                ++at;
                continue;
            }
            if (is_blank(c)) { ++at; continue; }
            if (c == '\\' && peek(1) == '\n') { at += 2; continue; }
            if (c == '#') {
                while (at < text.size() && text[at] != '\n') ++at;
                continue;
            }
            if (c == '\'' || c == '"') {
                string(false);
                attribute = false;
                continue;
            }
            if (is_name_start(c)) {
                std::size_t start = at;
                while (at < text.size() && is_name_char(text[at])) ++at;
                if (at < text.size() && (text[at] == '\'' || text[at] == '"') && is_string_prefix(text, start, at)) {
                    bool formatted = false;
                    for (std::size_t i = start; i < at; ++i) formatted = formatted || text[i] == 'f' || text[i] == 'F';
                    string(formatted);
                } else if (!attribute) {
                    spans.emplace_back(start, at);
                }
                attribute = false;
                continue;
            }
            if (is_digit(c) || (c == '.' && is_digit(peek(1)))) {
                number();
                attribute = false;
                continue;
            }
            if (c == '.') {
                if (peek(1) == '.' && peek(2) == '.') {   // the Ellipsis
                    at += 3;
                    attribute = false;
                } else {
                    ++at;
                    attribute = true;
                }
                continue;
            }
            if (c == '(' || c == '[' || c == '{') ++depth;
            if ((c == ')' || c == ']' || c == '}') && depth > 0) --depth;
            attribute = false;
            ++at;
        }
    }

    void number() {
        bool hex = text[at] == '0' && (peek(1) == 'x' || peek(1) == 'X');
        ++at;
        while (at < text.size()) {
            char32_t c = text[at];
            if (is_name_char(c) || c == '.') {
                ++at;
            } else if ((c == '+' || c == '-') && !hex && (text[at - 1] == 'e' || text[at - 1] == 'E')) {
                ++at;
            } else {
                break;
            }
        }
    }

    void string(bool formatted) {
        char32_t quote = text[at];
        bool triple = peek(1) == quote && peek(2) == quote;
        at += triple ? 3 : 1;
        while (at < text.size()) {
            char32_t c = text[at];
            if (c == '\\') {
                at += 2;
                continue;
            }
            if (c == quote) {
                if (!triple) {
                    ++at;
                    return;
                }
                if (peek(1) == quote && peek(2) == quote) {
                    at += 3;
                    return;
                }
                ++at;
                continue;
            }
            if (c == '\n' && !triple) return;
            if (formatted && c == '{') {
                if (peek(1) == '{') {
                    at += 2;
                    continue;
                }
                ++at;
                code('}', quote, !triple);
                if (at < text.size() && text[at] == '}') ++at;
                continue;
            }
            ++at;
        }
        if (at > text.size()) at = text.size();
    }
};

std::u32string as_u32(py::handle text) {
    Py_UCS4* buffer = PyUnicode_AsUCS4Copy(text.ptr());
    if (buffer == nullptr) throw py::error_already_set();
    std::u32string out(reinterpret_cast<const char32_t*>(buffer), static_cast<std::size_t>(PyUnicode_GetLength(text.ptr())));
    PyMem_Free(buffer);
    return out;
}

// The name a span of the text is as Python reads it (NFKC, when it holds other than ASCII).
py::object name_at(const std::u32string& text, std::size_t from, std::size_t to, bool& ascii) {
    ascii = true;
    for (std::size_t i = from; i < to; ++i) ascii = ascii && text[i] < 0x80;
    py::object name = py::reinterpret_steal<py::object>(
        PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, text.data() + from, static_cast<Py_ssize_t>(to - from)));
    if (!name) throw py::error_already_set();
    return name;
}

// ---------------------------------------------------------------- what a cell can reach

// Walks what a cell can reach. Plain data (arrays, numbers, texts, modules, library functions and
// classes) reaches nothing further; code of the notebook reaches what it names; containers and the
// notebook's objects reach what they hold. Frames written back are collected wherever met. At most
// kBudget objects and kItems items of containers are looked at, kMaxNesting deep: beyond, the
// reading stops (over budget).
struct CellReader {
    py::dict names;
    py::object main_name;            // __name__ of the namespace: the module of its classes
    py::set words;                   // every name the cell may reach
    py::set own_words;               // the names the cell's own code uses
    std::vector<py::object> pending; // words whose values are still to be read
    std::unordered_set<PyObject*> seen;   // objects already read (all alive: the namespace holds them)
    py::list frames;                 // frames written back that the cell reaches, by any road
    bool everything = false;         // the cell may reach any name
    bool over_budget = false;        // too much to read: only the cell's own names count
    long budget = kBudget;           // objects read at most
    long items = kItems;             // items of containers looked at, at most
    int nesting = 0;
    Py_ssize_t sharing_left;         // written-back frames not met yet; none left: reading stops

    static constexpr long kBudget = 10000;
    static constexpr long kItems = 100000;
    static constexpr int kMaxNesting = 200;

    py::object normalize = zvx::import("unicodedata").attr("normalize");
    py::module_ types = zvx::import("types");
    py::object function_type = types.attr("FunctionType"), method_type = types.attr("MethodType"),
               code_type = types.attr("CodeType"), generator_types = py::make_tuple(
                   types.attr("GeneratorType"), types.attr("CoroutineType"), types.attr("AsyncGeneratorType"));
    py::object partial = zvx::import("functools").attr("partial");
    py::object static_or_class_method = py::make_tuple(zvx::builtins("staticmethod"), zvx::builtins("classmethod"));
    py::object property = zvx::builtins("property"), type = zvx::builtins("type");
    py::object frame_type = pandas_attr("DataFrame");
    py::object plain_data = py::make_tuple(
        pandas_attr("Series"), pandas_attr("Index"), zvx::numpy().attr("ndarray"), zvx::numpy().attr("generic"),
        pandas_attr("api").attr("extensions").attr("ExtensionArray"), types.attr("ModuleType"),
        types.attr("BuiltinFunctionType"), zvx::builtins("bytearray"), zvx::builtins("memoryview"),
        zvx::builtins("range"), zvx::builtins("slice"));
    py::object opmap = zvx::import("opcode").attr("opmap");

    explicit CellReader(py::dict namespace_) : names(namespace_) {
        main_name = names.contains("__name__") ? py::object(names["__name__"]) : py::object(py::str("__main__"));
        sharing_left = py::len(G("_sharing_frames"));
    }

    bool finished() const { return everything || over_budget || sharing_left == 0; }

    void add_word(py::handle word, bool own) {
        if (is_one_of(keywords(), word)) return;
        if (own) own_words.add(word);
        if (words.contains(word)) return;
        if (is_one_of(dynamic_names(), word)) everything = true;
        words.add(word);
        pending.push_back(py::reinterpret_borrow<py::object>(word));
    }

    // The names a piece of source uses.
    void add_source(py::handle source, bool own) {
        std::u32string text = as_u32(source);
        SourceNames lexer{text, 0, {}};
        lexer.code();
        for (const auto& [from, to] : lexer.spans) {
            bool ascii = true;
            py::object name = name_at(text, from, to, ascii);
            if (!ascii) name = normalize("NFKC", name);
            add_word(name, own);
        }
    }

    // Line magics and automagic: a magic that runs other code reaches any name.
    void add_magics(const std::u32string& text) {
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find(U'\n', at);
            if (end == std::u32string::npos) end = text.size();
            std::size_t i = at;
            while (i < end && is_blank(text[i])) ++i;
            if (i < end && text[i] == '%') {
                ++i;
                if (i < end && text[i] == '%') ++i;
                while (i < end && is_blank(text[i])) ++i;
                std::size_t start = i;
                while (i < end && (is_name_char(text[i]) || text[i] == '.')) ++i;
                bool ascii = true;
                py::object magic = name_at(text, start, i, ascii);
                if (!zvx::equals_any(magic, kPlainMagics)) everything = true;
            } else if (i < end && is_name_start(text[i])) {
                std::size_t start = i;
                while (i < end && (is_name_char(text[i]) || text[i] == '.' || text[i] == '*')) ++i;
                bool ascii = true;
                py::object first = name_at(text, start, i, ascii);
                while (i < end && is_blank(text[i])) ++i;
                bool assigns = i < end && (text[i] == '=' || text[i] == ',');
                if (zvx::equals_any(first, kRunningMagics) && !assigns && !names.contains(first)) everything = true;
            }
            at = end + 1;
        }
    }

    // The names a code object (and the code nested in it) reads, writes or imports: global and
    // module-level names only, not attribute names, nor the texts it holds.
    void add_code(py::handle code) {
        static const char* const kNameOps[] = {"LOAD_GLOBAL", "LOAD_NAME", "STORE_GLOBAL", "DELETE_GLOBAL",
                                               "STORE_NAME", "DELETE_NAME", "IMPORT_NAME", "IMPORT_FROM",
                                               "LOAD_FROM_DICT_OR_GLOBALS"};
        std::vector<int> ops;
        for (const char* op : kNameOps) ops.push_back(opmap.contains(op) ? py::int_(opmap[op]).cast<int>() : -1);
        int extended = opmap.contains("EXTENDED_ARG") ? py::int_(opmap["EXTENDED_ARG"]).cast<int>() : -1;
        py::tuple co_names = code.attr("co_names");
        std::string bytes = py::bytes(code.attr("co_code"));
        unsigned long argument = 0;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            int op = static_cast<unsigned char>(bytes[i]);
            argument = (argument << 8) | static_cast<unsigned char>(bytes[i + 1]);
            if (op == extended) continue;
            unsigned long index = argument;
            argument = 0;
            for (std::size_t k = 0; k < ops.size(); ++k) {
                if (op != ops[k]) continue;
                // Since Python 3.11 LOAD_GLOBAL keeps a flag in the lowest bit of its argument.
                if (k == 0) index >>= 1;
                if (index < co_names.size()) {
                    py::object name = co_names[index];
                    if (k == 6) {   // a dotted module name
                        for (py::handle part : name.attr("split")(".")) add_word(part, false);
                    } else {
                        add_word(name, false);
                    }
                }
                break;
            }
        }
        for (py::handle constant : code.attr("co_consts")) {
            if (py::isinstance(constant, code_type)) add_code(constant);
        }
    }

    bool defined_here(py::handle object) {
        py::object module = py::getattr(object, "__module__", py::none());
        return !module.is_none() && module.equal(main_name);
    }

    static bool scalar(PyObject* item) {
        PyTypeObject* kind = Py_TYPE(item);
        return item == Py_None || kind == &PyLong_Type || kind == &PyFloat_Type || kind == &PyUnicode_Type ||
               kind == &PyBool_Type || kind == &PyBytes_Type || kind == &PyComplex_Type;
    }

    // One more item of a container looked at; false once there were too many.
    bool take_item() {
        if (--items >= 0) return true;
        over_budget = true;
        return false;
    }

    void read_items(py::handle container, int depth) {
        if (PyList_CheckExact(container.ptr()) || PyTuple_CheckExact(container.ptr())) {
            PyObject* sequence = container.ptr();
            bool list = PyList_CheckExact(sequence);
            Py_ssize_t size = list ? PyList_GET_SIZE(sequence) : PyTuple_GET_SIZE(sequence);
            for (Py_ssize_t i = 0; i < size && !finished() && take_item(); ++i) {
                // A list may change while it is read (a callback): its size is read at each step.
                if (list && i >= PyList_GET_SIZE(sequence)) break;
                PyObject* item = list ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
                if (!scalar(item)) read(py::reinterpret_borrow<py::object>(item), depth + 1);
            }
            return;
        }
        if (PyDict_Check(container.ptr())) {
            PyObject *key, *value;
            Py_ssize_t position = 0;
            std::vector<py::object> values;
            while (PyDict_Next(container.ptr(), &position, &key, &value)) {
                if (!take_item()) return;
                if (!scalar(value)) values.push_back(py::reinterpret_borrow<py::object>(value));
            }
            for (const py::object& value_ : values) {
                if (finished()) return;
                read(value_, depth + 1);
            }
            return;
        }
        for (py::handle item : container) {
            if (finished() || !take_item()) return;
            if (!scalar(item.ptr())) read(item, depth + 1);
        }
    }

    // The objects held by a function's closure and its attributes (a decorator's wrapper keeps the
    // function it wraps in one or the other).
    void read_held(py::handle function, int depth) {
        py::object closure = function.attr("__closure__");
        if (!closure.is_none()) {
            for (py::handle cell : closure) {
                try {
                    read(cell.attr("cell_contents"), depth + 1);
                } catch (py::error_already_set& error) {
                    if (!error.matches(PyExc_ValueError)) throw;   // an empty cell
                }
            }
        }
        py::object attributes = py::getattr(function, "__dict__", py::none());
        if (py::isinstance<py::dict>(attributes)) read_items(attributes, depth);
    }

    void read_attributes(py::handle value, py::handle cls, int depth) {
        py::object attributes = py::getattr(value, "__dict__", py::none());
        if (py::isinstance<py::dict>(attributes)) read_items(attributes, depth);
        // Slots of the notebook's classes.
        if (!defined_here(cls)) return;
        for (py::handle base : cls.attr("__mro__")) {
            py::object slots = py::getattr(base, "__slots__", py::none());
            if (slots.is_none()) continue;
            if (py::isinstance<py::str>(slots)) slots = py::make_tuple(slots);
            for (py::handle slot : slots) {
                if (!py::isinstance<py::str>(slot)) continue;
                py::object held = py::getattr(value, slot, py::none());
                read(held, depth + 1);
            }
        }
    }

    void read(py::handle value, int depth) {
        if (finished() || scalar(value.ptr())) return;
        if (!seen.insert(value.ptr()).second) return;
        if (--budget < 0 || nesting >= kMaxNesting) {
            // Too much, or too deep a chain to follow on this stack.
            over_budget = true;
            return;
        }
        struct Nested {
            int& level;
            explicit Nested(int& l) : level(++l) {}
            ~Nested() { --level; }
        } nested(nesting);
        PyObject* object = value.ptr();
        if (PyList_CheckExact(object) || PyTuple_CheckExact(object) || PyDict_CheckExact(object) ||
            PyAnySet_CheckExact(object)) {
            read_items(value, depth);
            return;
        }
        if (py::isinstance(value, frame_type)) {
            if (is_sharing(value)) {
                frames.append(value);
                --sharing_left;
            }
            return;
        }
        if (py::isinstance(value, plain_data)) return;
        if (py::isinstance(value, function_type)) {
            // A function of another module cannot name the notebook's variables, but what it
            // holds can (a library's decorator wraps the notebook's function).
            if (py::object(value.attr("__globals__")).is(names)) {
                add_code(value.attr("__code__"));
                read(value.attr("__defaults__"), depth + 1);
                read(value.attr("__kwdefaults__"), depth + 1);
            }
            read_held(value, depth);
            return;
        }
        if (py::isinstance(value, method_type)) {
            read(value.attr("__func__"), depth);
            read(value.attr("__self__"), depth);
            return;
        }
        if (py::isinstance(value, partial)) {
            read(value.attr("func"), depth);
            read(value.attr("args"), depth + 1);
            read(value.attr("keywords"), depth + 1);
            return;
        }
        if (py::isinstance(value, static_or_class_method)) {
            read(value.attr("__func__"), depth);
            return;
        }
        if (py::isinstance(value, property)) {
            for (const char* part : {"fget", "fset", "fdel"}) read(value.attr(part), depth);
            return;
        }
        if (py::isinstance(value, type)) {
            // A class of the notebook: the code of its methods, and of its bases of the notebook.
            for (py::handle cls : value.attr("__mro__")) {
                if (!defined_here(cls)) continue;
                read_items(py::dict(cls.attr("__dict__")), depth);
            }
            return;
        }
        if (py::isinstance(value, generator_types)) {
            // A generator of the notebook reads the names its code names, and holds its locals.
            py::object frame = py::getattr(value, "gi_frame", py::getattr(value, "cr_frame", py::getattr(value, "ag_frame", py::none())));
            if (frame.is_none()) return;
            if (py::object(frame.attr("f_globals")).is(names)) add_code(frame.attr("f_code"));
            read_items(frame.attr("f_locals"), depth);
            return;
        }
        if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr()) || PyAnySet_Check(value.ptr()) ||
            PyDict_Check(value.ptr())) {
            read_items(value, depth);
            return;
        }
        // Any other object: its class when the notebook defined it, and what it holds (callbacks a
        // library object keeps, the attributes of the notebook's objects).
        py::object cls = py::type::of(value);
        bool here = defined_here(cls);
        if (here) read(cls, depth);
        if (here || depth <= 1) read_attributes(value, cls, here ? depth : depth + 1);
    }

    // Every word's value is read; the words found meanwhile are read in turn.
    void read_pending() {
        while (!pending.empty() && !finished()) {
            py::object word = pending.back();
            pending.pop_back();
            if (names.contains(word)) read(names[word], 0);
        }
    }

    void read_cell(py::handle text) {
        std::u32string u32 = as_u32(text);
        add_magics(u32);
        if (everything) return;
        add_source(text, true);
        read_pending();
    }
};

// The frames a cell reaches, as frames written back: None when it may reach any, else a list.
py::object frames_a_cell_reaches(py::handle text, py::handle namespace_) {
    if (!py::isinstance<py::str>(text) || !py::isinstance<py::dict>(namespace_)) return py::none();
    py::dict names = py::reinterpret_borrow<py::dict>(namespace_);
    try {
        CellReader reader(names);
        reader.read_cell(text);
        if (reader.everything) return py::none();
        py::list frames;
        // Over the budget, only the frames that names hold count: those the cell's code names and
        // those named by the notebook's code it calls, as far as the reading came.
        for (py::handle word : reader.words) {
            if (!names.contains(word)) continue;
            py::object value = names[word];
            if (is_sharing(value)) frames.append(value);
        }
        if (!reader.over_budget) {
            for (py::handle frame : reader.frames) frames.append(frame);
        }
        return frames;
    } catch (py::error_already_set& error) {
        // Whatever went wrong in reading, the cell may reach anything.
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

// The names the cell `text` can reach in `namespace_`: a frozenset, or None for any name.
py::object names_a_cell_can_reach(py::object text, py::object namespace_) {
    if (!py::isinstance<py::str>(text) || !py::isinstance<py::dict>(namespace_)) return py::none();
    try {
        CellReader reader(py::reinterpret_borrow<py::dict>(namespace_));
        reader.sharing_left = -1;   // read everything within the budget
        reader.read_cell(text);
        if (reader.everything) return py::none();
        return zvx::builtins("frozenset")(reader.words);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

// ---------------------------------------------------------------- the shell's hooks

py::object running_cells() { return G("_running_cells"); }

// pre_run_cell: the frames written back that the cell can reach get data of their own before it
// runs. IPython hands the cell's information; without it (an older shell) the cell may reach any.
void before_user_code(py::args args) {
    py::object text = py::none(), namespace_ = py::none();
    py::object shell = zvx::import("IPython").attr("get_ipython")();
    if (args.size() > 0 && !shell.is_none()) {
        text = py::getattr(args[0], "raw_cell", py::none());
        namespace_ = shell.attr("user_ns");
    }
    // Cells nest (a cell's code may run another through run_cell): each one is on the stack while
    // it runs.
    running_cells().attr("append")(py::make_tuple(text, namespace_));
    if (py::len(G("_sharing_frames")) == 0) return;
    py::object reached = text.is_none() ? py::none() : frames_a_cell_reaches(text, namespace_);
    give_own_data_to(reached.is_none() ? all_sharing_frames() : py::list(reached));
}

void after_user_code(py::args) {
    py::list cells = running_cells();
    if (cells.size() > 0) cells.attr("pop")();
}

// ---------------------------------------------------------------- a write refused in a cell

// Whether `value` holds a buffer of the keeper: an array, pandas array, Series or frame over one.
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
    // level, whose locals are the whole namespace).
    for (py::object tb = py::reinterpret_borrow<py::object>(traceback); !tb.is_none(); tb = tb.attr("tb_next")) {
        py::object locals = tb.attr("tb_frame").attr("f_locals");
        if (locals.is(namespace_) || !py::isinstance<py::dict>(locals)) continue;
        for (py::handle value : py::reinterpret_borrow<py::dict>(locals).attr("values")()) {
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
        if (py::isinstance<py::str>(text)) {
            CellReader reader(names);
            reader.add_source(text, true);
            own = py::list(reader.own_words);
            own.attr("sort")();
        }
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
    py::list kinds(taken);
    for (PyObject* kind : {PyExc_ValueError, PyExc_TypeError}) {
        py::handle handle(kind);
        if (!kinds.contains(handle)) kinds.append(handle);
    }
    shell.attr("set_custom_exc")(py::tuple(kinds), G("_explain_refused_write"));
}

}  // namespace

// ---------------------------------------------------------------- the keeper's methods

void own_start_frame(py::object self) {
    if (zvx::truthy(py::getattr(self, "_owns_start_frame", py::bool_(false)))) return;
    self.attr("df") = kept_copy(self.attr("df"));
    self.attr("_owns_start_frame") = py::bool_(true);
}

void separate_user_frames(py::object self, py::object names) {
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

void forget_user_frame(py::object self, py::handle name) {
    self.attr("_user_frames").attr("pop")(name, py::none());
}

void separate_for_running_cell() {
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
    explain_refused_writes_in(shell);
    shells.attr("add")(shell);
}

void register_kept_frames(py::module_& m) {
    py::object weak_values = zvx::import("weakref").attr("WeakValueDictionary");
    // The numpy arrays whose memory belongs to the keepers (read-only), and the frames written back
    // into a namespace that still share their data with kept frames; each by identity.
    m.attr("_owned_buffers") = weak_values();
    m.attr("_sharing_frames") = weak_values();
    // The shells told to call us before and after each cell, and the cells running now (text and
    // namespace, innermost last; a text of None: unknown, the cell may reach any name).
    m.attr("_watched_shells") = zvx::import("weakref").attr("WeakSet")();
    m.attr("_running_cells") = py::list();
    zvx::def(m, "_before_user_code", before_user_code);
    zvx::def(m, "_after_user_code", after_user_code);
    zvx::def(m, "_explain_refused_write", explain_refused_write, py::arg("shell"), py::arg("etype"),
             py::arg("value"), py::arg("tb"), py::arg("tb_offset") = py::none());
    zvx::def(m, "_names_a_cell_can_reach", names_a_cell_can_reach, py::arg("cell"), py::arg("namespace"),
             "The names that the code of the notebook cell `cell` can reach in `namespace`: a "
             "frozenset, or None when it may reach any name.");
    zvx::def(m, "_frames_a_cell_reaches", frames_a_cell_reaches, py::arg("cell"), py::arg("namespace"),
             "The frames written back that the notebook cell `cell` reaches in `namespace`: a list, or "
             "None when it may reach any.");
}

}  // namespace frame_keeper
