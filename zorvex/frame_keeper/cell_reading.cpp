// What a notebook cell can reach of the user's namespace, read from its code.
//
// Before a notebook cell runs, the written-back frames it can reach get data of their own
// (shell_hooks.cpp). Reading a cell is a convenience, never the guard: names in its code (comments,
// strings and attribute names do not count), what the notebook's functions, classes and containers
// among them hold, within a budget.

#include "frame_keeper.hpp"

#include <iterator>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace frame_keeper {

namespace {

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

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

}  // namespace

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

namespace {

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

}  // namespace

py::list names_in_code(py::handle text) {
    py::dict none;
    CellReader reader(none);
    reader.add_source(text, true);
    py::list own(reader.own_words);
    own.attr("sort")();
    return own;
}

void register_cell_reading(py::module_& m) {
    zvx::def(m, "_names_a_cell_can_reach", names_a_cell_can_reach, py::arg("cell"), py::arg("namespace"),
             "The names that the code of the notebook cell `cell` can reach in `namespace`: a "
             "frozenset, or None when it may reach any name.");
    zvx::def(m, "_frames_a_cell_reaches", frames_a_cell_reaches, py::arg("cell"), py::arg("namespace"),
             "The frames written back that the notebook cell `cell` reaches in `namespace`: a list, or "
             "None when it may reach any.");
}

}  // namespace frame_keeper
