// The keeper's frames are its own: nothing outside the keeper writes into them.
//
// Three guards, from the cheapest:
// - The start frame. A keeper that only shows a frame works on the object it was given. Before the
//   first step it takes a copy of its own (`_own_start_frame`), so the user's object and every other
//   reference to it (a list, a Series or the numpy values taken before or after) never reach the
//   kept frames, which share their unchanged columns with that copy.
// - Sealing. The private start frame and every step's result are sealed (domain::seal_frame): their
//   numpy arrays are read-only views, so code that reaches a kept frame by a road nobody foresaw
//   (a callback of the user's that runs outside any cell, a view taken of a kept frame) fails
//   instead of changing it silently.
// - The user's names. The write-back binds kept frames to the user's names, and the user must be
//   free to write into what those names hold. Before each notebook cell (IPython's pre_run_cell,
//   which hands us the cell's text) the names the cell can reach that hold a kept frame get a copy
//   of their own. What a cell can reach is read from its text: the names it mentions (anywhere,
//   strings and magics included, as Python reads names after NFKC), and what the notebook's own
//   functions, classes and objects among them mention in their code. A cell that may reach names
//   by other means (globals(), eval, exec, get_ipython, __main__, frames, the gc, a magic that runs
//   other code ...) reaches every name. So a cell that does not use a kept frame copies nothing,
//   and one that does pays one copy of it, once per step (afterwards the name holds the user's own
//   frame).

#include "frame_keeper.hpp"

#include <cstdint>
#include <vector>

namespace frame_keeper {

namespace {

py::int_ identity(py::handle object) { return py::int_(reinterpret_cast<std::uintptr_t>(object.ptr())); }

py::object result_frame(py::handle step) {
    py::object record = step.attr("result");
    if (!py::isinstance<py::dict>(record)) return py::none();
    py::dict dict = py::reinterpret_borrow<py::dict>(record);
    return dict.contains("result_df") ? py::object(dict["result_df"]) : py::none();
}

// The frames the keeper keeps and owns, by identity: its start frame once it is its own, and the
// result of every step, also of undone steps. The frame the user handed over is the user's.
py::dict kept_frames(py::handle self) {
    py::dict kept;
    auto keep = [&kept](py::handle frame) {
        if (!frame.is_none()) kept[identity(frame)] = frame;
    };
    if (zvx::truthy(py::getattr(self, "_owns_start_frame", py::bool_(false)))) keep(self.attr("df"));
    for (const char* list : {"transformations", "redo_transformations"}) {
        for (py::handle step : self.attr(list)) keep(result_frame(step));
    }
    return kept;
}

// A deep copy of a kept frame for the user, made block by block as the frame holds its blocks.
// DataFrame.copy() would then also consolidate the copy (a step's new column is a block of its own,
// so that joins it to the others: a second copy of the whole frame); pandas consolidates when it
// needs to. The axes are views of their own, so naming them leaves the kept frame's as they are.
py::object copy_for_the_user(py::handle frame) {
    if (!py::isinstance(frame, zvx::pandas().attr("DataFrame"))) return frame.attr("copy")();
    py::object manager = frame.attr("_mgr");
    py::object copied = manager.attr("apply")("copy", "deep"_a = true);
    py::list axes;
    for (py::handle axis : manager.attr("axes")) axes.append(axis.attr("view")());
    copied.attr("axes") = axes;
    py::object copy = frame.attr("_constructor_from_mgr")(copied, "axes"_a = axes);
    return copy.attr("__finalize__")(frame, "method"_a = "copy");
}

// ---------------------------------------------------------------- what a cell can reach

// Words of a cell that let code reach the namespace, or objects in it, without naming them.
const char* const kDynamicWords[] = {
    "globals", "vars", "locals", "eval", "exec", "execfile", "__import__", "__main__", "__builtins__",
    "builtins", "importlib", "modules", "get_ipython", "user_ns", "user_global_ns", "run_cell",
    "run_line_magic", "run_cell_magic", "inspect", "currentframe", "_getframe", "f_globals",
    "f_locals", "f_back", "tb_frame", "gc", "get_objects", "get_referrers", "get_referents", "ctypes",
    "In", "_ih", "_i", "_ii", "_iii", "exec_lines", "exec_files",
};

// Magics that do nothing with the namespace beyond the text they are given in the cell.
const char* const kPlainMagics[] = {
    "time", "timeit", "prun", "capture", "matplotlib", "pylab", "load_ext", "unload_ext",
    "reload_ext", "autoreload", "aimport", "pip", "conda", "mamba", "config", "precision", "pprint",
    "pwd", "cd", "ls", "env", "set_env", "who", "whos", "who_ls", "writefile", "file", "html", "HTML",
    "javascript", "js", "markdown", "latex", "svg", "bash", "sh", "script", "system", "sx", "bookmark",
    "history", "hist", "xmode", "colors", "alias", "unalias", "page", "pinfo", "pinfo2", "psearch",
    "pdoc", "pdef", "psource", "pfile", "doctest_mode", "automagic", "autocall", "magic", "lsmagic",
    "quickref", "debug", "pdb", "tb", "dirs", "pushd", "popd", "dhist", "killbgscripts", "save",
    "notebook", "logstart", "logstop", "logon", "logoff", "logstate", "reset", "reset_selective",
    "xdel", "store", "sc", "clear", "less", "more", "cat", "mkdir", "rmdir", "mv", "rm", "cp",
};

// Walks what a cell can reach. Plain data (frames, arrays, numbers, texts, modules, library
// functions and classes) reaches nothing further; code of the notebook reaches what it names.
struct CellReader {
    py::dict names;
    py::object main_name;            // __name__ of the namespace: the module of its classes
    py::set words;                   // every name the cell may reach
    std::vector<py::object> pending; // words whose values are still to be read
    py::set seen;                    // objects already read, by identity
    bool everything = false;         // the cell may reach any name
    long budget = 100000;            // objects read at most; beyond, any name
    int nesting = 0;                 // reads in progress; beyond kMaxNesting, any name
    // Names worth finding (those holding a kept frame): once the cell reaches all of them, reading
    // on changes nothing. Empty: every name the cell reaches is wanted.
    py::set targets;
    size_t targets_left = 0;

    py::module_ re = zvx::import("re");
    py::object word_pattern = re.attr("compile")("[^\\W\\d]\\w*");
    py::object magic_pattern = re.attr("compile")("^[ \\t]*%{1,2}[ \\t]*([\\w.]+)", re.attr("M"));
    // Magics that run code other than the cell's own text, typed without the % (automagic): the
    // first word of a line, not followed by what makes it Python.
    py::object automagic_pattern = re.attr("compile")(
        "^[ \\t]*(?:run|rerun|recall|macro|edit|load|loadpy|paste|cpaste)\\b(?![ \\t]*[=(.\\[,:;)]|\\w)",
        re.attr("M"));
    py::object normalize = zvx::import("unicodedata").attr("normalize");
    py::module_ types = zvx::import("types");
    py::object function_type = types.attr("FunctionType"), method_type = types.attr("MethodType"),
               code_type = types.attr("CodeType");
    py::object partial = zvx::import("functools").attr("partial");
    py::object static_or_class_method = py::make_tuple(zvx::builtins("staticmethod"), zvx::builtins("classmethod"));
    py::object property = zvx::builtins("property"), type = zvx::builtins("type");
    py::object frozenset = zvx::builtins("frozenset");
    py::object plain_data = py::make_tuple(
        zvx::pandas().attr("DataFrame"), zvx::pandas().attr("Series"), zvx::pandas().attr("Index"),
        zvx::numpy().attr("ndarray"), zvx::numpy().attr("generic"), zvx::builtins("str"),
        zvx::builtins("bytes"), zvx::builtins("int"), zvx::builtins("float"), zvx::builtins("complex"),
        types.attr("ModuleType"), types.attr("BuiltinFunctionType"));

    static constexpr int kMaxNesting = 200;

    CellReader(py::dict namespace_, py::object wanted = py::none()) : names(namespace_) {
        main_name = names.contains("__name__") ? py::object(names["__name__"]) : py::object(py::str("__main__"));
        if (!wanted.is_none()) {
            targets = py::set(wanted);
            targets_left = py::len(targets);
        }
    }

    // Nothing more to learn: any name is reachable, or every wanted one is.
    bool finished() const { return everything || (!targets.empty() && targets_left == 0); }

    void add_word(py::handle word) {
        if (words.contains(word)) return;
        if (zvx::equals_any(word, kDynamicWords)) everything = true;
        words.add(word);
        if (targets_left > 0 && targets.contains(word)) --targets_left;
        pending.push_back(py::reinterpret_borrow<py::object>(word));
    }

    void add_text(py::handle text) {
        py::object normal = normalize("NFKC", text);
        for (py::handle word : word_pattern.attr("findall")(normal)) add_word(word);
    }

    void add_magics(py::handle text) {
        for (py::handle name : magic_pattern.attr("findall")(text)) {
            if (!zvx::equals_any(name, kPlainMagics)) everything = true;
        }
        if (!automagic_pattern.attr("search")(text).is_none()) everything = true;
    }

    // The names a code object (and the code nested in it) reads, and the texts it holds.
    void add_code(py::handle code) {
        for (py::handle name : code.attr("co_names")) add_word(name);
        for (py::handle constant : code.attr("co_consts")) {
            if (py::isinstance(constant, code_type)) {
                add_code(constant);
            } else if (py::isinstance<py::str>(constant) && py::len(constant) <= 10000) {
                add_text(constant);
            }
        }
    }

    bool defined_here(py::handle object) {
        py::object module = py::getattr(object, "__module__", py::none());
        return !module.is_none() && module.equal(main_name);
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
        if (py::isinstance<py::dict>(attributes)) {
            for (py::handle item : py::reinterpret_borrow<py::dict>(attributes).attr("values")()) read(item, depth + 1);
        }
    }

    void read(py::handle value, int depth) {
        if (finished() || value.is_none()) return;
        py::int_ key = identity(value);
        if (seen.contains(key)) return;
        seen.add(key);
        if (--budget < 0 || nesting >= kMaxNesting) {
            // Too much, or too deep a chain to follow on this stack.
            everything = true;
            return;
        }
        struct Nested {
            int& level;
            explicit Nested(int& l) : level(++l) {}
            ~Nested() { --level; }
        } nested(nesting);
        if (py::isinstance(value, plain_data)) return;
        if (py::isinstance(value, function_type)) {
            // A function of another module cannot name the notebook's variables, but what it
            // holds can (a library's decorator wraps the notebook's function).
            if (!py::object(value.attr("__globals__")).is(names)) {
                read_held(value, depth);
                return;
            }
            add_code(value.attr("__code__"));
            read_held(value, depth);
            read(value.attr("__defaults__"), depth + 1);
            read(value.attr("__kwdefaults__"), depth + 1);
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
                for (py::handle member : py::dict(cls.attr("__dict__")).attr("values")()) read(member, depth + 1);
            }
            return;
        }
        if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value) ||
            py::isinstance<py::set>(value) || py::isinstance(value, frozenset)) {
            if (depth < 3) {
                for (py::handle item : value) read(item, depth + 1);
            }
            return;
        }
        if (py::isinstance<py::dict>(value)) {
            if (depth < 3) {
                for (py::handle item : py::reinterpret_borrow<py::dict>(value).attr("values")()) read(item, depth + 1);
            }
            return;
        }
        // Any other object: its class when the notebook defined it, and what it holds (callbacks a
        // library object keeps, the attributes of the notebook's objects).
        py::object cls = py::type::of(value);
        bool here = defined_here(cls);
        if (here) read(cls, depth);
        if (here || depth == 0) {
            py::object attributes = py::getattr(value, "__dict__", py::none());
            if (py::isinstance<py::dict>(attributes)) {
                for (py::handle item : py::reinterpret_borrow<py::dict>(attributes).attr("values")()) {
                    read(item, here ? depth + 1 : 3);
                }
            }
        }
    }

    // Every word's value is read; the words found meanwhile are read in turn.
    void read_pending() {
        while (!pending.empty() && !finished()) {
            py::object word = pending.back();
            pending.pop_back();
            if (names.contains(word)) read(names[word], 0);
        }
    }
};

// The names that the cell `text` can reach in `namespace_`: a frozenset, or None for any name. With
// `wanted` names given, the reading stops once the cell reaches all of them (the set then holds
// them, and perhaps not every other name the cell reaches).
py::object reachable_names(py::handle text, py::handle namespace_, py::object wanted) {
    if (!py::isinstance<py::str>(text) || !py::isinstance<py::dict>(namespace_)) return py::none();
    try {
        CellReader reader(py::reinterpret_borrow<py::dict>(namespace_), wanted);
        reader.add_magics(text);
        reader.add_text(text);
        reader.read_pending();
        if (reader.everything) return py::none();
        return reader.frozenset(reader.words);
    } catch (py::error_already_set& error) {
        // Whatever went wrong in reading, the cell may reach anything.
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    }
}

py::object names_a_cell_can_reach(py::object text, py::object namespace_) {
    return reachable_names(text, namespace_, py::none());
}

// The names of `namespace_` that hold a frame kept by one of `keepers`.
py::set names_holding_kept_frames(py::handle namespace_, const py::list& keepers) {
    py::dict kept;
    for (py::handle keeper : keepers) kept.attr("update")(kept_frames(keeper));
    py::set held;
    if (kept.empty() || !py::isinstance<py::dict>(namespace_)) return held;
    for (auto item : py::reinterpret_borrow<py::dict>(namespace_)) {
        py::int_ key = identity(item.second);
        if (kept.contains(key) && py::object(kept[key]).is(item.second)) held.add(item.first);
    }
    return held;
}

// ---------------------------------------------------------------- the shell's hooks

// pre_run_cell: every keeper working in the shell's namespace gives the names the cell can reach
// their copies before the cell runs. IPython hands the cell's information; without it (an older
// shell) the cell may reach any name. The cell is read only while a name holds a kept frame, and
// only until it reaches all such names.
void before_user_code(py::args args) {
    py::module_ module = zvx::import("zorvex.frame_keeper");
    py::object text = py::none(), namespace_ = py::none();
    py::object shell = zvx::import("IPython").attr("get_ipython")();
    if (args.size() > 0 && !shell.is_none()) {
        text = py::getattr(args[0], "raw_cell", py::none());
        namespace_ = shell.attr("user_ns");
    }
    py::setattr(module, "_running_cell", py::make_tuple(text, namespace_));
    py::setattr(module, "_user_code_running", py::bool_(true));
    py::list keepers(G("_watched_keepers"));
    if (keepers.empty()) return;
    py::object names = py::none();
    if (!text.is_none()) {
        py::set held = names_holding_kept_frames(namespace_, keepers);
        if (held.empty()) return;
        names = reachable_names(text, namespace_, held);
    }
    for (py::handle keeper : keepers) keeper.attr("_separate_user_frames")(names);
}

void after_user_code(py::args) {
    py::module_ module = zvx::import("zorvex.frame_keeper");
    py::setattr(module, "_user_code_running", py::bool_(false));
    py::setattr(module, "_running_cell", py::make_tuple(py::none(), py::none()));
}

}  // namespace

// ---------------------------------------------------------------- the keeper's methods

void own_start_frame(py::object self) {
    if (zvx::truthy(py::getattr(self, "_owns_start_frame", py::bool_(false)))) return;
    py::object frame = self.attr("df").attr("copy")();
    domain::seal_frame(frame);
    self.attr("df") = frame;
    self.attr("_owns_start_frame") = py::bool_(true);
}

void separate_user_frames(py::object self, py::object names) {
    py::dict kept = kept_frames(self);
    if (kept.empty()) return;
    py::dict symbols = py::reinterpret_borrow<py::dict>(self.attr("symbols"));
    // The kept frames that a reachable name holds.
    py::dict reached;
    auto note = [&](py::handle value) {
        py::int_ key = identity(value);
        if (kept.contains(key) && py::object(kept[key]).is(value)) reached[key] = value;
    };
    if (names.is_none()) {
        for (py::handle value : symbols.attr("values")()) note(value);
    } else {
        for (py::handle name : names) {
            if (symbols.contains(name)) note(symbols[name]);
        }
    }
    if (reached.empty()) return;
    // Each reached frame gets one copy, and every name that holds it gets that copy, so names that
    // held one object still share one.
    py::dict copies;
    for (py::handle item : py::list(symbols.attr("items")())) {
        py::object name = item[py::int_(0)], value = item[py::int_(1)];
        py::int_ key = identity(value);
        if (!reached.contains(key) || !py::object(reached[key]).is(value)) continue;
        if (!copies.contains(key)) copies[key] = copy_for_the_user(value);
        symbols[name] = copies[key];
    }
}

py::object names_of_running_cell() {
    py::tuple cell = G("_running_cell");
    return reachable_names(cell[0], cell[1], py::none());
}

void watch_user_code(py::object self) {
    py::object shell = zvx::import("IPython").attr("get_ipython")();
    if (shell.is_none() || !self.attr("symbols").is(shell.attr("user_ns"))) return;
    G("_watched_keepers").attr("add")(self);
    py::object shells = G("_watched_shells");
    if (shells.contains(shell)) return;
    py::object events = shell.attr("events");
    events.attr("register")("pre_run_cell", G("_before_user_code"));
    events.attr("register")("post_run_cell", G("_after_user_code"));
    shells.attr("add")(shell);
}

void register_kept_frames(py::module_& m) {
    // The keepers working in a shell's namespace and the shells told to call us before each cell.
    m.attr("_watched_keepers") = zvx::import("weakref").attr("WeakSet")();
    m.attr("_watched_shells") = zvx::import("weakref").attr("WeakSet")();
    // While a cell runs: True, and its text and namespace (None: unknown, the cell may reach any
    // name); the names it reaches are read when a step of its own writes a frame back.
    m.attr("_user_code_running") = py::bool_(false);
    m.attr("_running_cell") = py::make_tuple(py::none(), py::none());
    zvx::def(m, "_before_user_code", before_user_code);
    zvx::def(m, "_after_user_code", after_user_code);
    zvx::def(m, "_names_a_cell_can_reach", names_a_cell_can_reach, py::arg("cell"), py::arg("namespace"),
             "The names that the code of the notebook cell `cell` can reach in `namespace`: a "
             "frozenset, or None when it may reach any name.");
}

}  // namespace frame_keeper
