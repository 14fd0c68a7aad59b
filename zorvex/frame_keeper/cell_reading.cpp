// What a notebook cell can reach of the user's namespace, read from its code.
//
// Before a notebook cell runs, the written-back frames it can reach get data of their own
// (shell_hooks.cpp). Reading a cell is a convenience, never the guard: the names its code uses (by
// the rules below: comments, strings, attribute names and names being defined do not count), what
// the notebook's functions, classes and containers among them hold, within a budget.

#include "frame_keeper.hpp"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/python_source.hpp"

namespace frame_keeper {

namespace {

py::object pandas_attr(const char* name) { return zvx::pandas().attr(name); }

// ---------------------------------------------------------------- the rules of a cell's code
//
// A cell's code is read with the domain library's Python tokenizer (python_source.hpp): comments
// and the text of strings are no code, the fields of f-strings are, names are read after NFKC.
// Only code counts, by these rules:
//
// 1. Names that reach frames of the stack, the namespace or every object count wherever they
//    stand: as names, after a dot, being defined, imported, as keyword arguments. They are
//    _getframe, f_globals, f_locals, f_back, currentframe, get_referrers, get_referents,
//    get_objects, user_ns, user_global_ns, set_trace, __main__, __globals__ (a function's
//    namespace), get_ipython and __builtins__ (no attribute of those names is innocent), and
//    `modules` right after `sys.` (sys.modules['__main__']; also after a name the cell binds to
//    sys with `import sys as s`, or that holds the sys module in the namespace) or imported from
//    sys (also by *).
// 2. Names that reach the namespace only as names of their own count only as names the code
//    uses, where Python finds no binding of the user's for them (rule 8): globals, vars, locals,
//    eval, exec, execfile, __import__, builtins, breakpoint, import_module, pdb, ipdb, runpy.
//    After a dot (`model.eval()`, `builtins.vars` counts by `builtins`), being defined or in an
//    import statement (`import pdb`) they are nothing; a name of theirs imported from a module
//    (`from builtins import eval`) counts.
// 3. Names being defined are no use: the name after def and class, the parameters of def and
//    lambda (their defaults and annotations are code), names bound by `as`, and keyword argument
//    names in calls (`f(x=1)`: a name right after `(` or `,` inside parentheses and before `=`;
//    `f"{df=}"` reads df, its `=` stands in no parentheses). A parameter is the function's own
//    name in its body (the lines indented under its def, or the rest of its line) and in a
//    lambda's body (to the `,`, bracket, `for`, `;` or line that ends it): `globals` there is
//    the parameter.
// 4. Importing a module is no use (`import inspect`, `from gc import collect`); only what rule 1
//    or 2 says of the names it binds counts.
// 5. IPython's own syntax is read only where a logical line of code begins (not inside a string,
//    brackets or a line continued by a backslash), after a prompt (>>>, ..., In [1]:) as IPython
//    strips it, and with an assignment before it (`x = %time f()`, `files = !ls`):
//    - `%%name` on the first line that is not blank: a cell magic. Those that run their body as a
//      cell (time, timeit, prun, capture) have the body and their line read as cells; those whose
//      body is another language or a file (bash, html, writefile, script, python ...) have only
//      their line read, as text IPython expands; any other one may reach anything.
//    - `%name`: a line magic, to the end of its line and the lines its backslashes continue. A
//      magic that runs no code of its own (pip, cd, matplotlib, who ..., and pdb with any
//      argument: the debugger it switches on prompts after a cell failed, where a write into
//      shared data is refused) has its argument read as text IPython expands: `{expression}` is
//      code, `$name` a name.
//      One that runs the code it is given (time, timeit, prun) has it read as a cell of one line.
//      One that runs code the cell does not hold (run, rerun, recall, rep, macro, edit, ed, load,
//      loadpy, paste, cpaste, debug, code_wrap), and any unknown one, may reach anything.
//      `%%name` after the first line is no magic IPython knows (it fails): nothing.
//    - `!command` and `!!command`: text IPython expands. `?name`: help, nothing.
//    - Automagic: in a cell (or the code a magic runs) of one line, a first word that is a magic
//      (of the lists above) and is not followed by `=` or `,` runs that magic unless the
//      namespace, the built-ins or Python's keywords define the word. A first word that names an
//      IPython macro in the namespace runs the macro: anything.
// 6. A cell nested deeper than kMaxCells (magics running magics) may reach anything.
// 7. The notebook's code that the walk below reads from bytecode counts alike: a name of rule 1
//    among all the names its code holds (attributes too; `sys` beside `modules`), a name of rule 2
//    where it deletes, imports or binds it as a global, or reads it as a global where the
//    namespace does not hold it or the cell leaves it unsettled (rule 8; not its locals and
//    parameters).
// 8. A name of rule 2 that the code binds (assigns, also augmented, annotated with a value, in
//    tuples and starred; loops over; defines with def or class; imports as; binds by with, except
//    or a case's pattern; the walrus) is the user's own name, whatever it is called, where Python
//    finds that binding; a target is a name standing alone or in brackets that only group, not
//    read by a call, subscription or attribute after it (`vars[0] = 1` reads vars). The
//    declarations after global and nonlocal, the targets of del and the walrus's are no use.
//    A use is the user's own
//    - in a function (def, lambda) that binds the name anywhere in its body, or in a function
//      around it, as Python makes it a local (also before the binding: it fails, never reaching
//      the built-in), unless declared global there;
//    - in a comprehension whose `for` binds it, outside its first iterable (which is read in the
//      scope around it);
//    - in a class body, after a binding of it in the same body's blocks (not in the functions and
//      comprehensions of the class, which do not see its names);
//    - at the cell's level (and from the functions and lambdas it defines, as globals, with the
//      bindings made before the def or lambda): after a binding that surely ran before it, in the
//      same block or one around it (a block: the lines under a compound statement, or the rest of
//      its line; a binding in an if, a loop's body, a try or a with counts only inside it, a loop
//      may not run, a handler's name is deleted where it ends), or where the namespace holds the
//      name: an earlier cell bound it, and its value is read as any name's (a way to the namespace
//      held there, such as the built-in itself, reaches anything).
//    The cell leaves a name unsettled where it deletes it at its level (del, the end of an except
//    clause), declares it global in a function or class (which may delete or rebind it), binds
//    it by importing a module of rule 2 (`import pdb`, `import builtins as vars`), or imports *:
//    then only a binding before the use in the same block, with no deletion between, counts, and
//    none for the functions it defines nor the namespace's value. A walrus binds a function's
//    local; at the cell's or a class's level it counts for no use (it may not run: and, or, if).
//    Code read apart (a magic's, `{expression}` in a shell line) sees no binding of the cell.
//
// Any cell for which these rules find such an access may reach every name of the namespace. An
// object met while reading the namespace's values that is a way to the namespace itself (the
// built-ins of rule 2, importlib.import_module, the modules builtins, pdb, ipdb, runpy, __main__)
// reaches every name too.

namespace ps = domain::python_source;
using Text = ps::Text;
using Words = std::unordered_set<Text>;

Words words_of(std::initializer_list<const char*> list) {
    Words words;
    for (const char* word : list) words.insert(Text(word, word + std::char_traits<char>::length(word)));
    return words;
}

// Rule 1.
const Words& stack_names() {
    static const Words words = words_of({
        "_getframe", "f_globals", "f_locals", "f_back", "currentframe", "get_referrers", "get_referents",
        "get_objects", "user_ns", "user_global_ns", "set_trace", "__main__", "__globals__", "get_ipython",
        "__builtins__",
    });
    return words;
}

// Rule 2.
const Words& bare_names() {
    static const Words words = words_of({
        "globals", "vars", "locals", "eval", "exec", "execfile", "__import__", "builtins", "breakpoint",
        "import_module", "pdb", "ipdb", "runpy",
    });
    return words;
}

// Python's keywords, which name nothing.
const Words& keywords() {
    static const Words words = words_of({
        "False", "None", "True", "and", "as", "assert", "async", "await", "break", "class", "continue", "def",
        "del", "elif", "else", "except", "finally", "for", "from", "global", "if", "import", "in", "is",
        "lambda", "nonlocal", "not", "or", "pass", "raise", "return", "try", "while", "with", "yield",
    });
    return words;
}

// Line magics that run no code of their own: IPython expands {expression} and $name in their
// argument.
const Words& plain_magics() {
    static const Words words = words_of({
        "alias", "alias_magic", "autoawait", "autocall", "automagic", "autoreload", "aimport", "autosave",
        "bookmark", "cat", "cd", "clear", "colors", "conda", "config", "connect_info", "cp", "dhist", "dirs",
        "doctest_mode", "env", "gui", "hist", "history", "killbgscripts", "ldir", "less", "lf", "lk", "ll",
        "load_ext", "logoff", "logon", "logstart", "logstate", "logstop", "ls", "lsmagic", "lx", "magic",
        "mamba", "man", "matplotlib", "micromamba", "mkdir", "more", "mv", "notebook", "page", "pastebin",
        "pdb", "pdef", "pdoc", "pfile", "pinfo", "pinfo2", "pip", "popd", "pprint", "precision", "psearch",
        "psource", "pushd", "pwd", "pycat", "pylab", "qtconsole", "quickref", "rehashx", "reload_ext",
        "reset", "reset_selective", "rm", "rmdir", "save", "sc", "set_env", "store", "sx", "system", "tb",
        "unalias", "unload_ext", "uv", "who", "who_ls", "whos", "xdel", "xmode",
    });
    return words;
}

// Magics that run the code they are given in the cell, as a cell of its own (IPython does not
// expand their argument).
const Words& code_magics() {
    static const Words words = words_of({"time", "timeit", "prun"});
    return words;
}

// Magics that run code the cell does not hold: a file, earlier input, an editor's, a macro's, a
// debugger's prompt, a wrapper around later cells.
const Words& running_magics() {
    static const Words words = words_of({
        "run", "rerun", "recall", "rep", "macro", "edit", "ed", "load", "loadpy", "paste", "cpaste", "debug",
        "code_wrap",
    });
    return words;
}

// Cell magics whose body is no Python of this kernel (another language, a file, markup).
const Words& text_cell_magics() {
    static const Words words = words_of({
        "!", "HTML", "SVG", "bash", "file", "html", "javascript", "js", "latex", "markdown", "perl", "pypy",
        "python", "python2", "python3", "ruby", "script", "sh", "svg", "sx", "system", "writefile",
    });
    return words;
}

bool one_of(const Words& words, const Text& word) { return words.count(word) > 0; }

bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f'; }

bool is_op(const Text& text, const ps::Token& token, const char32_t* op) {
    std::size_t n = std::char_traits<char32_t>::length(op);
    return token.kind == ps::Kind::op && token.end - token.begin == n && text.compare(token.begin, n, op) == 0;
}

// What the namespace makes of a word: nothing, a built-in (the namespace does not hold it), a value,
// an IPython macro, the sys module.
enum class Binding { none, builtin, value, macro, sys };
using Bound = std::function<Binding(const Text&)>;

// Reads a cell's text by the rules above: the names its code uses, or that it may reach anything.
class CodeReader {
public:
    CodeReader(const Text& text, ps::ReadName read_name, Bound bound)
        : text_(text), read_name_(std::move(read_name)), bound_(std::move(bound)) {}

    std::vector<Text> names;   // the names the code uses, as Python reads them
    bool everything = false;   // the code may reach any name

    // text[begin, end) as a cell (below), then where Python finds each name of rule 2 it uses (rule 8).
    void read(std::size_t begin, std::size_t end) {
        cell(begin, end);
        decide();
    }

    // Names of rule 2 that the code may unbind, declare global in a function or class, or bind to a
    // way to the namespace (rule 8); every name after `from module import *`.
    bool unsettled(const Text& name) const {
        return star_ || unbound_.count(name) > 0 || global_.count(name) > 0 || tainted_.count(name) > 0;
    }

private:
    // text[begin, end) as a cell: a cell magic on its first line, else code whose logical lines
    // may be IPython's syntax.
    void cell(std::size_t begin, std::size_t end);

    static constexpr int kMaxCells = 50;

    // A def or lambda whose parameters are being read.
    struct Params {
        bool lambda = false;
        enum Phase { name, paren, list, after } phase = list;   // def: where its header is
        int depth = 0;      // lambda: its depth; def: the depth of its '('
        int level = 0;
        bool expect = true; // the next name at the parameters' depth is a parameter
        std::size_t indent = 0;
        std::vector<Text> names;
    };
    // The parameters of a function whose body is being read.
    struct Scope {
        bool lambda = false;
        bool simple = false;   // def: the body is the rest of the def's line
        bool opened = false;   // def: the first line of its body was met
        std::size_t indent = 0;
        int depth = 0;
        int level = 0;
        std::vector<Text> names;
    };
    // The state of a logical line.
    struct Line {
        std::size_t indent = 0;
        bool statement_start = true;   // the next token begins a simple statement
        bool assigned = false;         // its first '=' outside brackets was met
        enum Import { none, modules, from_module, imported } import = none;
        Text module;                   // the module a `from` imports from, or `import` imports now
        bool bound_next = false;       // after `as`: the next name is bound
        bool class_name = false;       // after `class`
    };

    // Rule 8: where Python finds the names of rule 2 that the code uses. The code is read as
    // blocks (the lines indented under a compound statement, or the rest of its line), statements,
    // brackets and scopes; each use of such a name is decided once the whole cell was read.
    struct NameScope {                   // the module (a piece of code read), a function, a class body
        enum Kind { module, function, class_ } kind = module;
        Words locals;                    // function: bound anywhere in it (a local everywhere in it)
        Words nonlocals;                 // function
        Words globals;                   // function: declared global
        Words unbound;                   // class: deleted somewhere in it
    };
    struct Bracket {
        int level = 0;
        int depth = 0;
        bool trailer = false;            // a call's or a subscription's
        bool comprehension = false;      // a `for` stands at its depth
        bool targets = false;            // between a `for` and its `in`
        bool first_iterable = false;     // between its first `in` and the next `for` or `if`
        bool past_first = false;         // its first `in` was met
        std::size_t candidates = 0;      // the statement's candidates when it opened
        Words bound;                     // comprehension: its targets
    };
    struct Use {
        struct At {
            int scope;
            bool same;                   // bound before it in the innermost block of that scope
            bool chain;                  // bound before it in a block of that scope around it
        };
        Text name;
        std::vector<std::pair<int, bool>> brackets;   // around it, innermost first: which, in its first iterable
        bool lambda = false;                          // in the body of a lambda
        std::vector<At> scopes;                       // the scopes of the blocks around it, innermost first
    };
    struct Candidate {                   // a name that is bound or used, as what follows tells
        Use use;
        int bracket;                     // -1: a target of the statement; else of that comprehension
    };
    struct Block {
        std::size_t indent = 0;          // of the line that opened it
        bool simple = false;             // the rest of its compound statement's line
        bool opened = false;             // its first line was met
        bool match = false;              // a match statement's
        int scope = 0;
        Words bound;                     // names of rule 2 bound in it so far, in the order it runs
        Words handler;                   // except ... as name: deleted where it ends
        Text defined;                    // def, class: the name bound where it ends
    };
    struct Statement {
        enum Kind { simple, compound, for_, with_, except_, case_, match_, def_, class_, del_, global_, nonlocal_, import_ };
        Kind kind = simple;
        bool started = false;
        int tokens = 0;
        bool after_in = false;           // for: its `in` was met
        bool as_target = false;          // with, except, case: after `as`
        int as_depth = 0;
        bool guard = false;              // case: its `if` was met
        bool annotation = false;         // between an annotation's `:` and its `=`
        std::vector<Candidate> candidates;
        Words bound;                     // bound where it ends
        Words header;                    // bound in the block it opens
        Words annotated;                 // annotated names (bound where a value follows)
        Text defined;                    // def, class

        // As new (its containers keep what they hold allocated).
        void reset() {
            kind = simple;
            started = after_in = as_target = guard = annotation = false;
            tokens = as_depth = 0;
            candidates.clear();
            if (!bound.empty()) bound.clear();
            if (!header.empty()) header.clear();
            if (!annotated.empty()) annotated.clear();
            defined.clear();
        }
    };
    struct Reading {                     // one piece of code being read
        std::vector<Block> blocks;       // the blocks around the current statement, innermost last
        std::vector<int> open;           // the brackets open now, innermost last
        Statement statement;
        std::size_t indent = 0;          // of the current line
        bool candidate = false;          // the last token made the last candidate
        bool keyword = false;            // the last token was a keyword
        std::size_t closed = ps::npos;   // the last token closed a bracket: the candidates from here are in it
    };

    void code(std::size_t begin, std::size_t end, bool lines, bool one_line);
    void begin_code(Reading& r);
    void end_code(Reading& r);
    void begin_line(Reading& r, std::size_t indent);
    void step(Reading& r, const ps::Token& token, const Text& name, bool keyword, const ps::Token* after,
              bool in_params, bool in_lambda);
    void bare(Reading& r, const ps::Token& token, const Text& name, bool walrus, bool in_params, bool in_lambda);
    void colon(Reading& r, bool body_on_line);
    void open_body(Reading& r, bool simple);
    void end_statement(Reading& r);
    void close_block(Reading& r);
    void close_bracket(Reading& r);
    void bind(Reading& r, const Text& name);
    void unbind(Reading& r, const Text& name);
    void imported(Reading& r, const Text& name, const Text& module);
    Use use_of(const Reading& r, const Text& name, bool lambda) const;
    bool own(const Use& use) const;
    void decide();
    bool escaped(ps::Tokenizer& tokenizer, const ps::Token& token, std::size_t end, bool one_line);
    bool automagic(std::size_t at, std::size_t end);
    void line_magic(std::size_t at, std::size_t end);
    void expanded(std::size_t begin, std::size_t end);
    void use(const Text& name);

    std::size_t skip_blanks(std::size_t at, std::size_t end) const {
        while (at < end && is_blank(text_[at])) ++at;
        return at;
    }
    std::size_t skip_prompt(std::size_t at, std::size_t end) const;
    std::size_t escaped_line_end(std::size_t at, std::size_t end) const;
    std::size_t indent_of(std::size_t at, std::size_t begin) const;
    Text name_of(const ps::Token& token) const {
        return ps::python_name(text_.substr(token.begin, token.end - token.begin), read_name_);
    }

    const Text& text_;
    ps::ReadName read_name_;
    Bound bound_;
    int cells_ = 0;
    Words sys_names_ = words_of({"sys"});   // names the code binds to the sys module
    // Rule 8.
    std::vector<NameScope> scopes_;
    std::vector<Bracket> brackets_;
    std::vector<Use> uses_;
    Words unbound_;                           // deleted at a module's level
    Words global_;                            // declared global in a function or class
    Words tainted_;                           // bound by importing a module of rule 2's names
    bool star_ = false;                       // from module import *
};

void CodeReader::use(const Text& name) { names.push_back(name); }

// After a prompt IPython strips (>>> or ... of Python's, In [n]: or ...: of its own) at `at`.
std::size_t CodeReader::skip_prompt(std::size_t at, std::size_t end) const {
    auto ends_prompt = [&](std::size_t p) { return p >= end || is_blank(text_[p]) || ps::is_line_break(text_[p]); };
    std::size_t p = at;
    if (p + 3 <= end && text_.compare(p, 3, U">>>") == 0 && ends_prompt(p + 3)) {
        p += 3;
    } else if (p + 3 <= end && text_.compare(p, 3, U"...") == 0) {
        p += 3;
        while (p < end && text_[p] == U'.') ++p;
        if (p < end && text_[p] == U':') ++p;
        if (!ends_prompt(p)) return at;
    } else if (p + 4 <= end && text_.compare(p, 4, U"In [") == 0) {
        p += 4;
        std::size_t digits = p;
        while (p < end && text_[p] >= U'0' && text_[p] <= U'9') ++p;
        if (p == digits || p + 3 > end || text_.compare(p, 3, U"]: ") != 0) return at;
        p += 2;
    } else {
        return at;
    }
    return skip_blanks(p, end);
}

// Where an escaped line that holds `at` ends: its line, and the lines its backslashes continue.
std::size_t CodeReader::escaped_line_end(std::size_t at, std::size_t end) const {
    std::size_t stop = std::min(ps::line_end(text_, at), end);
    while (stop < end && stop > at && text_[stop - 1] == U'\\') {
        std::size_t next = stop + (text_[stop] == U'\r' && stop + 1 < end && text_[stop + 1] == U'\n' ? 2 : 1);
        stop = std::min(ps::line_end(text_, next), end);
    }
    return stop;
}

// The column at which the token at `at` stands in its line (a tab to the next multiple of 8).
std::size_t CodeReader::indent_of(std::size_t at, std::size_t begin) const {
    std::size_t start = at;
    while (start > begin && !ps::is_line_break(text_[start - 1])) --start;
    std::size_t column = 0;
    for (std::size_t i = start; i < at; ++i) {
        if (text_[i] == U'\t') {
            column = (column / 8 + 1) * 8;
        } else if (text_[i] == U'\f') {
            column = 0;
        } else {
            ++column;
        }
    }
    return column;
}

void CodeReader::cell(std::size_t begin, std::size_t end) {
    if (everything) return;
    if (cells_ >= kMaxCells) {
        everything = true;
        return;
    }
    ++cells_;
    // IPython drops the blank lines before the first.
    std::size_t first = begin;
    for (std::size_t at = begin; at < end;) {
        std::size_t stop = std::min(ps::line_end(text_, at), end);
        if (skip_blanks(at, stop) < stop) {
            first = at;
            break;
        }
        at = stop < end ? stop + (text_[stop] == U'\r' && stop + 1 < end && text_[stop + 1] == U'\n' ? 2 : 1) : end;
        first = at;
    }
    std::size_t line_stop = std::min(ps::line_end(text_, first), end);
    std::size_t at = skip_prompt(skip_blanks(first, line_stop), line_stop);
    if (at + 2 <= line_stop && text_.compare(at, 2, U"%%") == 0) {
        // A cell magic: its name runs to the first space.
        std::size_t name_end = at + 2;
        while (name_end < line_stop && text_[name_end] != U' ') ++name_end;
        Text magic = text_.substr(at + 2, name_end - at - 2);
        std::size_t body = line_stop;
        if (body < end) body += text_[body] == U'\r' && body + 1 < end && text_[body + 1] == U'\n' ? 2 : 1;
        if (one_of(code_magics(), magic) || magic == U"capture") {
            cell(name_end, line_stop);
            cell(body, end);
        } else if (one_of(text_cell_magics(), magic)) {
            expanded(name_end, line_stop);
        } else {
            everything = true;
        }
        --cells_;
        return;
    }
    // One line, or several: IPython reads automagic only in a cell of one line.
    int lines = 0;
    for (std::size_t p = first; p < end && lines < 2;) {
        std::size_t stop = std::min(ps::line_end(text_, p), end);
        if (skip_blanks(p, stop) < stop) ++lines;
        p = stop + 1;
    }
    code(first, end, true, lines == 1);
    --cells_;
}

// Expanded text (a plain magic's argument, a shell command): `{expression}` is code, `$name` a name.
void CodeReader::expanded(std::size_t begin, std::size_t end) {
    for (std::size_t at = begin; at < end && !everything;) {
        char32_t c = text_[at];
        if ((c == U'{' || c == U'$') && at + 1 < end && text_[at + 1] == c) {
            at += 2;
        } else if (c == U'{') {
            std::size_t close = at + 1;
            for (int depth = 1; close < end; ++close) {
                if (text_[close] == U'{') ++depth;
                if (text_[close] == U'}' && --depth == 0) break;
            }
            code(at + 1, close, false, false);
            at = close + 1;
        } else if (c == U'$') {
            std::size_t stop = at + 1;
            while (stop < end && (ps::is_name_char(text_[stop]) || text_[stop] == U'.')) ++stop;
            code(at + 1, stop, false, false);
            at = stop;
        } else {
            ++at;
        }
    }
}

// The line magic whose % stands at `at`, to `end`.
void CodeReader::line_magic(std::size_t at, std::size_t end) {
    std::size_t name_begin = at + 1;
    if (name_begin < end && text_[name_begin] == U'%') return;   // no line magic IPython knows
    std::size_t name_end = name_begin;
    while (name_end < end && !is_blank(text_[name_end]) && text_[name_end] != U'\\' &&
           !ps::is_line_break(text_[name_end])) {
        ++name_end;
    }
    if (name_end == name_begin) return;                          // no name: IPython fails
    Text magic = text_.substr(name_begin, name_end - name_begin);
    if (one_of(plain_magics(), magic)) {
        expanded(name_end, end);
    } else if (one_of(code_magics(), magic)) {
        cell(name_end, end);
    } else {
        everything = true;
    }
}

// Automagic in a cell of one line whose first word stands at `at`; true when the line is a magic's.
bool CodeReader::automagic(std::size_t at, std::size_t end) {
    std::size_t stop = at;
    while (stop < end && (ps::is_name_char(text_[stop]) || text_[stop] == U'.' || text_[stop] == U'*')) ++stop;
    if (stop == at) return false;
    Text word = text_.substr(at, stop - at);
    Binding binding = bound_(word);
    if (binding == Binding::macro) {
        everything = true;
        return true;
    }
    bool plain = one_of(plain_magics(), word), code_ = one_of(code_magics(), word);
    if (!plain && !code_ && !one_of(running_magics(), word)) return false;
    std::size_t rest = skip_blanks(stop, end);
    if (rest < end && (text_[rest] == U'=' || text_[rest] == U',')) return false;   // an assignment
    if (binding != Binding::none) return false;                                      // a name of the namespace
    if (plain) {
        expanded(stop, end);
    } else if (code_) {
        cell(stop, end);
    } else {
        everything = true;
    }
    return true;
}

// IPython's syntax at the beginning of a logical line: true when the line was read so (the
// tokenizer then goes on after it).
bool CodeReader::escaped(ps::Tokenizer& tokenizer, const ps::Token& token, std::size_t end, bool one_line) {
    std::size_t at = skip_prompt(token.begin, end);
    if (at >= end) return false;
    std::size_t stop = escaped_line_end(at, end);
    char32_t c = text_[at];
    if (c == U'%') {
        line_magic(at, stop);
    } else if (c == U'!') {
        expanded(at + (at + 1 < stop && text_[at + 1] == U'!' ? 2 : 1), stop);
    } else if (c == U'?') {
        // help on a name: nothing runs
    } else if (!(one_line && automagic(at, stop))) {
        return false;
    }
    tokenizer.restart(stop);
    return true;
}

// ---------------------------------------------------------------- rule 8: names bound like the built-ins

bool is_augmented(const Text& text, const ps::Token& token) {
    static const char32_t* const kOps[] = {U"+=", U"-=", U"*=", U"/=", U"//=", U"%=", U"**=", U">>=", U"<<=",
                                           U"&=", U"|=", U"^=", U"@="};
    for (const char32_t* op : kOps) {
        if (is_op(text, token, op)) return true;
    }
    return false;
}

// Whether a dotted module's name has a part of rule 2 (import builtins, pdb, a.runpy ...).
bool names_a_way(const Text& module) {
    std::size_t begin = 0;
    while (begin <= module.size()) {
        std::size_t end = module.find(U'.', begin);
        if (end == Text::npos) end = module.size();
        if (one_of(bare_names(), module.substr(begin, end - begin))) return true;
        begin = end + 1;
    }
    return false;
}

void CodeReader::begin_code(Reading& r) {
    scopes_.emplace_back();
    Block root;
    root.scope = static_cast<int>(scopes_.size()) - 1;
    r.blocks.push_back(std::move(root));
}

void CodeReader::end_code(Reading& r) {
    end_statement(r);
    while (r.blocks.size() > 1) close_block(r);
    while (!r.open.empty()) close_bracket(r);
}

// A logical line begins at `indent`: the statement before it ends, and the blocks it stands outside.
void CodeReader::begin_line(Reading& r, std::size_t indent) {
    end_statement(r);
    while (!r.open.empty()) close_bracket(r);   // (brackets left open by text Python refuses)
    r.indent = indent;
    while (r.blocks.size() > 1) {
        Block& block = r.blocks.back();
        if (!block.simple && !block.opened && indent > block.indent) {
            block.opened = true;
            break;
        }
        if (block.simple || indent <= block.indent) {
            close_block(r);
            continue;
        }
        break;
    }
}

void CodeReader::close_block(Reading& r) {
    Block block = std::move(r.blocks.back());
    r.blocks.pop_back();
    // Python deletes the name of an except clause where the clause ends.
    for (const Text& name : block.handler) unbind(r, name);
    if (!block.defined.empty()) bind(r, block.defined);
}

void CodeReader::close_bracket(Reading& r) {
    int id = r.open.back();
    r.open.pop_back();
    // Targets of a comprehension that never met their `in`: read as names.
    std::vector<Candidate>& candidates = r.statement.candidates;
    for (std::size_t i = candidates.size(); i-- > 0;) {
        if (candidates[i].bracket != id) continue;
        uses_.push_back(std::move(candidates[i].use));
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// A name of rule 2 bound in the current block (a function's: anywhere in it).
void CodeReader::bind(Reading& r, const Text& name) {
    Block& block = r.blocks.back();
    NameScope& scope = scopes_[block.scope];
    if (scope.kind == NameScope::function) {
        scope.locals.insert(name);
    } else {
        block.bound.insert(name);
    }
}

// A name of rule 2 deleted in the current block: no binding before it counts after it.
void CodeReader::unbind(Reading& r, const Text& name) {
    int id = r.blocks.back().scope;
    NameScope& scope = scopes_[id];
    if (scope.kind == NameScope::function) {
        scope.locals.insert(name);   // deleting makes it a local too
        return;
    }
    (scope.kind == NameScope::module ? unbound_ : scope.unbound).insert(name);
    for (Block& block : r.blocks) {
        if (block.scope == id) block.bound.erase(name);
    }
}

// `name` bound by an import of `module` (import module as name, from module import x as name).
void CodeReader::imported(Reading& r, const Text& name, const Text& module) {
    if (!one_of(bare_names(), name)) return;
    if (names_a_way(module)) {
        tainted_.insert(name);
    } else {
        r.statement.bound.insert(name);
    }
}

CodeReader::Use CodeReader::use_of(const Reading& r, const Text& name, bool lambda) const {
    Use use;
    use.name = name;
    use.lambda = lambda;
    for (std::size_t i = r.open.size(); i-- > 0;) use.brackets.emplace_back(r.open[i], brackets_[r.open[i]].first_iterable);
    int last = -1;
    for (std::size_t i = r.blocks.size(); i-- > 0;) {
        const Block& block = r.blocks[i];
        bool bound = block.bound.count(name) > 0;
        if (block.scope != last) {
            use.scopes.push_back({block.scope, bound, bound});
            last = block.scope;
        } else if (bound) {
            use.scopes.back().chain = true;
        }
    }
    return use;
}

// Every token (comments aside, after the line's beginning was read): brackets, the kind of
// statement, the targets a keyword or an assignment ends.
// `name` and `keyword`: a name token's name and whether it is a keyword; `after`: the token before
// it in this logical line, or none.
void CodeReader::step(Reading& r, const ps::Token& token, const Text& name, bool keyword, const ps::Token* after,
                      bool in_params, bool in_lambda) {
    Statement& s = r.statement;
    while (!r.open.empty() && brackets_[r.open.back()].level > token.level) close_bracket(r);   // a field ended
    // A name or brackets followed by a call, subscription or attribute are read, not bound.
    const bool one_char_op = token.kind == ps::Kind::op && token.end - token.begin == 1;
    bool trailer = (token.kind == ps::Kind::open && text_[token.begin] != U'{') ||
                   (one_char_op && text_[token.begin] == U'.');
    if (trailer && (r.candidate || r.closed != ps::npos)) {
        std::size_t from = r.candidate ? s.candidates.size() - 1 : std::min(r.closed, s.candidates.size());
        for (std::size_t i = from; i < s.candidates.size(); ++i) uses_.push_back(std::move(s.candidates[i].use));
        s.candidates.resize(from);
    }
    r.candidate = false;
    r.closed = ps::npos;
    bool starts = token.level == 0 && !s.started;
    if (token.kind == ps::Kind::open) {
        Bracket bracket;
        bracket.level = token.level;
        bracket.depth = token.depth;
        bracket.candidates = s.candidates.size();
        // The brackets of a case's pattern hold patterns (`case Point(x=a)` binds a); a statement's
        // first bracket follows no token of its own.
        bool pattern = s.kind == Statement::case_ && !s.guard;
        if (after != nullptr && s.tokens > 0 && !pattern) {
            ps::Kind kind = after->kind;
            bracket.trailer = kind == ps::Kind::close || kind == ps::Kind::string || kind == ps::Kind::fstring_end ||
                              (kind == ps::Kind::name && !r.keyword);
        }
        brackets_.push_back(std::move(bracket));
        r.open.push_back(static_cast<int>(brackets_.size()) - 1);
    } else if (token.kind == ps::Kind::close) {
        if (!r.open.empty() && brackets_[r.open.back()].level == token.level) {
            r.closed = brackets_[r.open.back()].candidates;
            close_bracket(r);
        }
        if (s.as_target && token.level == 0 && token.depth < s.as_depth) s.as_target = false;
    } else if (token.kind == ps::Kind::name) {
        if (keyword && !r.open.empty()) {
            // A comprehension: the brackets in which a `for` stands.
            int id = r.open.back();
            Bracket& bracket = brackets_[id];
            if (bracket.level == token.level && bracket.depth + 1 == token.depth) {
                if (name == U"for") {
                    if (!bracket.comprehension) {
                        // What stood in it before is its element: read, not bound.
                        for (std::size_t i = bracket.candidates; i < s.candidates.size(); ++i) {
                            uses_.push_back(std::move(s.candidates[i].use));
                        }
                        s.candidates.resize(std::min(s.candidates.size(), bracket.candidates));
                        bracket.comprehension = true;
                    }
                    bracket.targets = true;
                    bracket.first_iterable = false;
                } else if (name == U"in" && bracket.targets) {
                    bracket.targets = false;
                    bracket.first_iterable = !bracket.past_first;
                    bracket.past_first = true;
                    for (std::size_t i = s.candidates.size(); i-- > 0;) {
                        if (s.candidates[i].bracket != id) continue;
                        bracket.bound.insert(s.candidates[i].use.name);
                        s.candidates.erase(s.candidates.begin() + static_cast<std::ptrdiff_t>(i));
                    }
                } else if (name == U"if" && bracket.comprehension) {
                    bracket.first_iterable = false;
                }
            }
        }
        if (starts && (keyword || name == U"match" || name == U"case")) {
            using K = Statement::Kind;
            static const std::pair<const char32_t*, K> kKinds[] = {
                {U"for", K::for_}, {U"while", K::compound}, {U"if", K::compound}, {U"elif", K::compound},
                {U"else", K::compound}, {U"try", K::compound}, {U"finally", K::compound}, {U"except", K::except_},
                {U"with", K::with_}, {U"def", K::def_}, {U"class", K::class_}, {U"del", K::del_},
                {U"global", K::global_}, {U"nonlocal", K::nonlocal_}, {U"import", K::import_}, {U"from", K::import_},
                {U"match", K::match_}};
            for (const auto& [word, kind] : kKinds) {
                if (name == word) s.kind = kind;
            }
            if (name == U"case" && r.blocks.back().match) s.kind = K::case_;
            if (name == U"async") starts = false;   // async def, async for, async with: the next word tells
        } else if (starts) {
            // a simple statement
        } else if (keyword && token.level == 0 && token.depth == 0) {
            if (name == U"in" && s.kind == Statement::for_ && !s.after_in) {
                // The loop's targets are bound in its body.
                for (Candidate& candidate : s.candidates) s.header.insert(candidate.use.name);
                s.candidates.clear();
                s.after_in = true;
            } else if (name == U"if" && s.kind == Statement::case_) {
                s.guard = true;
                s.as_target = false;
            }
        }
        if (keyword && name == U"as" && token.level == 0 &&
            (s.kind == Statement::with_ || s.kind == Statement::except_ || s.kind == Statement::case_)) {
            s.as_target = true;
            s.as_depth = token.depth;
        }
    } else if (token.kind == ps::Kind::op && token.level == 0 && !in_params && !in_lambda) {
        if (token.depth == 0 && s.kind == Statement::simple && one_char_op && text_[token.begin] == U'=') {
            if (s.annotation) {
                s.annotation = false;
                s.bound.insert(s.annotated.begin(), s.annotated.end());
                s.annotated.clear();
            } else {
                for (Candidate& candidate : s.candidates) s.bound.insert(candidate.use.name);
                s.candidates.clear();
            }
        } else if (token.depth == 0 && s.kind == Statement::simple && token.end - token.begin >= 2 &&
                   text_[token.end - 1] == U'=' && is_augmented(text_, token)) {
            // Read, then bound.
            for (Candidate& candidate : s.candidates) {
                s.bound.insert(candidate.use.name);
                uses_.push_back(std::move(candidate.use));
            }
            s.candidates.clear();
        } else if (s.as_target && token.depth == s.as_depth && one_char_op && text_[token.begin] == U',') {
            s.as_target = false;
        }
    }
    if (token.level == 0) {
        if (starts) s.started = true;
        ++s.tokens;
    }
    r.keyword = keyword;
}

// A name of rule 2 where the code binds or uses it (not a parameter, keyword argument, attribute or
// imported name): a use, a candidate that what follows binds or reads, a declaration.
void CodeReader::bare(Reading& r, const ps::Token& token, const Text& name, bool walrus, bool in_params,
                      bool in_lambda) {
    Statement& s = r.statement;
    NameScope& scope = scopes_[r.blocks.back().scope];
    if (token.level == 0 && (s.kind == Statement::global_ || s.kind == Statement::nonlocal_)) {
        if (scope.kind == NameScope::module) return;   // no effect there
        if (s.kind == Statement::global_) {
            global_.insert(name);
            scope.globals.insert(name);
        } else {
            scope.nonlocals.insert(name);
        }
        return;
    }
    if (walrus) {
        // It binds in the function around it (a comprehension's too); at a module's or class's
        // level the binding may not run (and, or, if): it is not counted there.
        if (!in_lambda && scope.kind == NameScope::function) scope.locals.insert(name);
        return;
    }
    Use use = use_of(r, name, in_lambda);
    if (token.level == 0 && !in_params && !in_lambda) {
        // A target: directly in the statement or a comprehension's targets, or in brackets that
        // only group (not a call's or a subscription's).
        bool may = true;
        int target = -1;
        for (std::size_t i = r.open.size(); i-- > 0;) {
            const Bracket& bracket = brackets_[r.open[i]];
            if (bracket.comprehension) {
                may = bracket.targets;
                target = r.open[i];
                break;
            }
            if (bracket.trailer) {
                may = false;
                break;
            }
        }
        if (may && target < 0) {
            switch (s.kind) {
                case Statement::simple:
                case Statement::del_: may = !s.annotation; break;
                case Statement::for_: may = !s.after_in; break;
                case Statement::with_:
                case Statement::except_: may = s.as_target; break;
                case Statement::case_: may = !s.guard; break;
                default: may = false;
            }
        }
        if (may) {
            s.candidates.push_back({std::move(use), target});
            r.candidate = true;
            return;
        }
    }
    uses_.push_back(std::move(use));
}

// A colon outside brackets, not a lambda's or a def's: a compound statement's, or an annotation's.
void CodeReader::colon(Reading& r, bool body_on_line) {
    Statement& s = r.statement;
    Statement::Kind kind = s.kind;
    if (kind == Statement::match_ && s.tokens >= 3 && !body_on_line) {
        open_body(r, false);
    } else if (kind == Statement::simple || kind == Statement::match_) {
        // `name: annotation [= value]`
        s.kind = Statement::simple;
        for (Candidate& candidate : s.candidates) s.annotated.insert(candidate.use.name);
        s.candidates.clear();
        s.annotation = true;
    } else if (kind != Statement::del_ && kind != Statement::global_ && kind != Statement::nonlocal_ &&
               kind != Statement::import_) {
        open_body(r, body_on_line);
    }
}

// A compound statement's header ends: its body begins, on its line or indented under it.
void CodeReader::open_body(Reading& r, bool simple) {
    Statement& s = r.statement;
    bool header_targets = s.kind == Statement::with_ || s.kind == Statement::except_ || s.kind == Statement::case_;
    for (Candidate& candidate : s.candidates) {
        if (header_targets && candidate.bracket < 0) {
            s.header.insert(candidate.use.name);
        } else {
            uses_.push_back(std::move(candidate.use));
        }
    }
    Block block;
    block.indent = r.indent;
    block.simple = simple;
    block.scope = r.blocks.back().scope;
    block.match = s.kind == Statement::match_;
    if (s.kind == Statement::def_ || s.kind == Statement::class_) {
        NameScope scope;
        scope.kind = s.kind == Statement::def_ ? NameScope::function : NameScope::class_;
        scopes_.push_back(std::move(scope));
        block.scope = static_cast<int>(scopes_.size()) - 1;
        block.defined = s.defined;
    }
    if (s.kind == Statement::except_) block.handler = s.header;
    Words header;
    header.swap(s.header);
    r.blocks.push_back(std::move(block));
    for (const Text& name : header) bind(r, name);
    r.statement.reset();
}

void CodeReader::end_statement(Reading& r) {
    Statement& s = r.statement;
    r.candidate = false;
    r.closed = ps::npos;
    if (!s.started && s.candidates.empty() && s.bound.empty()) {
        s.reset();
        return;
    }
    for (Candidate& candidate : s.candidates) {
        if (s.kind == Statement::del_ && candidate.bracket < 0) {
            unbind(r, candidate.use.name);
        } else {
            uses_.push_back(std::move(candidate.use));
        }
    }
    // An annotation without a value binds nothing; in a function it makes a local all the same.
    NameScope& scope = scopes_[r.blocks.back().scope];
    if (scope.kind == NameScope::function) scope.locals.insert(s.annotated.begin(), s.annotated.end());
    for (const Text& name : s.bound) bind(r, name);
    s.reset();
}

// Whether Python finds the user's own binding for a use of a name of rule 2 (rule 8).
bool CodeReader::own(const Use& use) const {
    const Text& name = use.name;
    if (tainted_.count(name) > 0) return false;
    bool boundary = use.lambda;     // a function's body stands between the use and the scopes further out
    bool past_class = use.lambda;   // the names of a class body around it are not seen
    for (const auto& [id, first_iterable] : use.brackets) {
        const Bracket& bracket = brackets_[id];
        if (!bracket.comprehension || first_iterable) continue;
        if (bracket.bound.count(name) > 0) return true;
        past_class = true;
    }
    for (const Use::At& at : use.scopes) {
        const NameScope& scope = scopes_[at.scope];
        switch (scope.kind) {
            case NameScope::function:
                if (scope.globals.count(name) > 0) return false;
                if (scope.locals.count(name) > 0 || scope.nonlocals.count(name) > 0) return true;
                boundary = past_class = true;
                break;
            case NameScope::class_:
                if (!past_class && (scope.unbound.count(name) > 0 ? at.same : at.chain)) return true;
                past_class = true;
                break;
            case NameScope::module: {
                if (star_ || global_.count(name) > 0) return false;
                if (unbound_.count(name) > 0) return !boundary && at.same;
                Binding binding = bound_(name);
                return at.chain || binding == Binding::value || binding == Binding::macro || binding == Binding::sys;
            }
        }
    }
    return false;
}

void CodeReader::decide() {
    for (const Use& use : uses_) {
        if (everything) return;
        if (own(use)) {
            names.push_back(use.name);
        } else {
            everything = true;
        }
    }
}

void CodeReader::code(std::size_t begin, std::size_t end, bool lines, bool one_line) {
    ps::Tokenizer tokenizer(text_, begin, end);
    ps::Token token, next;
    bool has_next = tokenizer.next(next);
    Line line;
    std::vector<Params> params;
    std::vector<Scope> scopes;
    ps::Token previous;          // the token before (comments aside)
    bool has_previous = false;
    Text last_name;              // the name of the last name token
    Text before_dot;             // the name before the last dot
    Reading reading;             // rule 8
    begin_code(reading);
    auto advance = [&]() -> bool {
        if (!has_next) return false;
        token = next;
        has_next = tokenizer.next(next);
        return true;
    };
    while (!everything && advance()) {
        if (token.kind == ps::Kind::comment) continue;
        if (token.line_start) {
            line = Line{};
            line.indent = indent_of(token.begin, begin);
            params.clear();
            while (!scopes.empty()) {
                Scope& scope = scopes.back();
                if (!scope.lambda && !scope.simple && !scope.opened && line.indent > scope.indent) {
                    scope.opened = true;
                    break;
                }
                if (scope.lambda || scope.simple || line.indent <= scope.indent) {
                    scopes.pop_back();
                    continue;
                }
                break;
            }
            begin_line(reading, line.indent);
            if (lines && escaped(tokenizer, token, end, one_line)) {
                has_next = tokenizer.next(next);
                has_previous = false;
                continue;
            }
        }
        // A lambda's body ends at a comma, a closing bracket, `for` or `;` at its depth, or with its field.
        while (!scopes.empty() && scopes.back().lambda) {
            const Scope& scope = scopes.back();
            bool same = token.level == scope.level;
            bool ends = token.level < scope.level ||
                        (same && token.kind == ps::Kind::close && token.depth < scope.depth) ||
                        (same && token.depth == scope.depth &&
                         (is_op(text_, token, U",") || is_op(text_, token, U";") ||
                          token.kind == ps::Kind::field_close || token.kind == ps::Kind::conversion ||
                          token.kind == ps::Kind::format_spec ||
                          (token.kind == ps::Kind::name && (name_of(token) == U"for" || name_of(token) == U"async"))));
            if (!ends) break;
            scopes.pop_back();
        }
        const bool in_lambda =
            std::any_of(scopes.begin(), scopes.end(), [](const Scope& scope) { return scope.lambda; });
        Text name;
        bool keyword = false;
        if (token.kind == ps::Kind::name) {
            name = name_of(token);
            keyword = one_of(keywords(), name);
        }
        step(reading, token, name, keyword, has_previous ? &previous : nullptr, !params.empty(), in_lambda);
        // Parameters being read: their commas, stars, defaults and the colon that ends them.
        if (!params.empty() && token.kind != ps::Kind::name) {
            Params& p = params.back();
            bool at_list = token.level == p.level && token.depth == (p.lambda ? p.depth : p.depth + 1);
            if (token.level < p.level) {
                params.pop_back();
            } else if (p.lambda) {
                if (at_list && (is_op(text_, token, U",") || is_op(text_, token, U"*") || is_op(text_, token, U"**"))) {
                    p.expect = true;
                } else if (at_list && is_op(text_, token, U"=")) {
                    p.expect = false;
                } else if (at_list && is_op(text_, token, U":")) {
                    Scope scope;
                    scope.lambda = true;
                    scope.depth = p.depth;
                    scope.level = p.level;
                    scope.names = std::move(p.names);
                    params.pop_back();
                    scopes.push_back(std::move(scope));
                    previous = token;
                    has_previous = true;
                    continue;
                } else if (token.kind == ps::Kind::close && token.level == p.level && token.depth < p.depth) {
                    params.pop_back();
                }
            } else if (p.phase == Params::paren) {
                if (token.kind == ps::Kind::open && text_[token.begin] == U'(') {
                    p.phase = Params::list;
                    p.depth = token.depth;
                    p.expect = true;
                } else {
                    params.pop_back();
                }
            } else if (p.phase == Params::list) {
                if (at_list && (is_op(text_, token, U",") || is_op(text_, token, U"*") ||
                                is_op(text_, token, U"**") || is_op(text_, token, U"/"))) {
                    p.expect = true;
                } else if (at_list && (is_op(text_, token, U"=") || is_op(text_, token, U":"))) {
                    p.expect = false;
                } else if (token.kind == ps::Kind::close && token.level == p.level && token.depth == p.depth) {
                    p.phase = Params::after;
                }
            } else if (p.phase == Params::after && token.level == p.level && token.depth == p.depth &&
                       is_op(text_, token, U":")) {
                Scope scope;
                scope.indent = p.indent;
                scope.depth = p.depth;
                scope.level = p.level;
                scope.simple = has_next && !next.line_start && next.kind != ps::Kind::comment;
                scope.names = std::move(p.names);
                params.pop_back();
                reading.statement.kind = Statement::def_;
                open_body(reading, scope.simple);
                scopes.push_back(std::move(scope));
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            }
        }
        if (token.kind == ps::Kind::name) {
            if (name.empty()) {
                // no name Python reads
            } else if (keyword) {
                if (name == U"def") {
                    Params p;
                    p.phase = Params::name;
                    p.level = token.level;
                    p.indent = line.indent;
                    params.push_back(std::move(p));
                } else if (name == U"lambda") {
                    Params p;
                    p.lambda = true;
                    p.depth = token.depth;
                    p.level = token.level;
                    params.push_back(std::move(p));
                } else if (name == U"class") {
                    line.class_name = true;
                } else if (name == U"import" && token.level == 0) {
                    line.import = line.import == Line::from_module ? Line::imported : Line::modules;
                } else if (name == U"from" && token.level == 0 && line.statement_start) {
                    line.import = Line::from_module;
                    line.module.clear();
                } else if (name == U"as") {
                    line.bound_next = true;
                }
            } else if (one_of(stack_names(), name)) {
                everything = true;   // rule 1: wherever it stands
            } else if (token.after_dot) {
                if (line.import == Line::modules || (line.import == Line::from_module && !line.module.empty())) {
                    line.module += U"." + name;   // a dotted module's name
                } else if (name == U"modules" && !before_dot.empty() &&
                    (one_of(sys_names_, before_dot) || bound_(before_dot) == Binding::sys)) {
                    everything = true;
                }
            } else if (!params.empty() && params.back().phase == Params::name && !params.back().lambda) {
                params.back().phase = Params::paren;   // the function's name
                if (one_of(bare_names(), name)) reading.statement.defined = name;
            } else if (line.class_name) {
                line.class_name = false;               // the class's name
                if (one_of(bare_names(), name)) reading.statement.defined = name;
            } else if (!params.empty() && params.back().expect && token.level == params.back().level &&
                       (params.back().lambda ? token.depth == params.back().depth
                                             : params.back().phase == Params::list && token.depth == params.back().depth + 1)) {
                params.back().names.push_back(name);   // a parameter
                params.back().expect = false;
            } else if (line.import == Line::modules || line.import == Line::from_module) {
                // a module's name (the one after `as` is bound)
                if (line.bound_next) {
                    if (line.import == Line::modules && line.module == U"sys") sys_names_.insert(name);
                    if (line.import == Line::modules) imported(reading, name, line.module);
                } else if (line.import == Line::modules || line.module.empty()) {
                    line.module = name;
                    // `import pdb` binds pdb to its module.
                    if (line.import == Line::modules && one_of(bare_names(), name)) tainted_.insert(name);
                }
                line.bound_next = false;
            } else if (line.import == Line::imported) {
                if (!line.bound_next && (one_of(bare_names(), name) || (name == U"modules" && line.module == U"sys"))) {
                    everything = true;
                } else if (line.bound_next) {
                    imported(reading, name, line.module);
                }
                line.bound_next = false;
            } else if (line.bound_next) {
                line.bound_next = false;               // bound by `as`
                if (one_of(bare_names(), name)) bare(reading, token, name, false, !params.empty(), in_lambda);
            } else if (has_next && is_op(text_, next, U"=") && token.bracket == U'(' && has_previous &&
                       ((previous.kind == ps::Kind::open && text_[previous.begin] == U'(') || is_op(text_, previous, U","))) {
                // a keyword argument's name
            } else {
                bool local = false;
                for (const Scope& scope : scopes) {
                    local = local || std::find(scope.names.begin(), scope.names.end(), name) != scope.names.end();
                }
                if (local) {
                    // a parameter
                } else if (one_of(bare_names(), name)) {
                    bare(reading, token, name, has_next && is_op(text_, next, U":="), !params.empty(), in_lambda);
                } else {
                    use(name);
                }
            }
            last_name = std::move(name);
        } else if (token.kind == ps::Kind::op) {
            bool outside = token.level == 0 && token.depth == 0;
            if (is_op(text_, token, U".")) {
                before_dot = has_previous && previous.kind == ps::Kind::name ? last_name : Text();
            } else if (outside && is_op(text_, token, U";")) {
                end_statement(reading);
                line.import = Line::none;
                line.bound_next = false;
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            } else if (outside && is_op(text_, token, U":")) {
                colon(reading, has_next && !next.line_start && next.kind != ps::Kind::comment);
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            } else if (is_op(text_, token, U"*") && line.import == Line::imported) {
                star_ = true;        // it may bind any name
                if (line.module == U"sys") everything = true;   // from sys import *: modules
            } else if (outside && lines && !line.assigned && is_op(text_, token, U"=")) {
                // `x = %magic ...` and `x = !command` are IPython's.
                line.assigned = true;
                std::size_t at = skip_blanks(token.end, end);
                std::size_t name = skip_blanks(at + 1, end);
                bool magic = at < end && text_[at] == U'%' && name < end && ps::is_name_char(text_[name]) &&
                             !(text_[name] >= U'0' && text_[name] <= U'9');
                bool shell = at < end && text_[at] == U'!' && !(at + 1 < end && text_[at + 1] == U'=');
                if (magic || shell) {
                    std::size_t stop = escaped_line_end(at, end);
                    if (magic) {
                        line_magic(at, stop);
                    } else {
                        expanded(at + (at + 1 < stop && text_[at + 1] == U'!' ? 2 : 1), stop);
                    }
                    tokenizer.restart(stop);
                    has_next = tokenizer.next(next);
                    has_previous = false;
                    continue;
                }
            }
        }
        line.statement_start = false;
        previous = token;
        has_previous = true;
    }
    end_code(reading);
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
    std::vector<py::object> held;        // the referents of weak references read, kept alive meanwhile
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
    py::object builtins_dict = zvx::import("builtins").attr("__dict__");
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
    Words unsettled;                 // names of rule 2 the cell leaves unsettled (CodeReader::unsettled)
    std::vector<py::object> ways;    // built-ins that reach the namespace (way_to_namespace), once needed

    explicit CellReader(py::dict namespace_) : names(namespace_) {
        main_name = names.contains("__name__") ? py::object(names["__name__"]) : py::object(py::str("__main__"));
        sharing_left = py::len(G("_sharing_frames"));
    }

    bool finished() const { return everything || over_budget || sharing_left == 0; }

    void add_word(py::handle word, bool own) {
        if (own) own_words.add(word);
        if (words.contains(word)) return;
        words.add(word);
        pending.push_back(py::reinterpret_borrow<py::object>(word));
    }

    // The cell's text by the rules of its code: the names it uses, or any name.
    void add_cell(py::handle text) {
        Text code = zvx::to_u32(text);
        CodeReader reader(code, read_name_function(), [this](const Text& word) { return binding(word); });
        reader.read(0, code.size());
        if (reader.everything) {
            everything = true;
            return;
        }
        for (const Text& name : reader.names) add_word(zvx::from_u32(name), true);
        // What the notebook's code may find under a name of rule 2 depends on the cell too.
        for (const Text& name : bare_names()) {
            if (reader.unsettled(name)) unsettled.insert(name);
        }
    }

    // A name of rule 2 that the notebook's code reads as a global: the user's own where the
    // namespace holds it (its value is read as any other) and the cell leaves it as it is.
    void global_read(py::handle name, const Text& text) {
        if (!names.contains(name) || unsettled.count(text) > 0) everything = true;
    }

    // Whether an object is a way to the namespace itself: a built-in of rule 2 (globals, vars,
    // eval ...), importlib.import_module, or a module of rule 2's or the namespace's own.
    bool way_to_namespace(py::handle value) {
        if (PyModule_Check(value.ptr())) {
            py::object name = py::getattr(value, "__name__", py::none());
            if (!py::isinstance<py::str>(name)) return false;
            Text text = zvx::to_u32(name);
            return one_of(bare_names(), text) || text == U"__main__" || py::object(name).equal(main_name);
        }
        if (!PyCFunction_Check(value.ptr()) && !PyFunction_Check(value.ptr())) return false;
        if (ways.empty()) {
            py::dict builtins = py::reinterpret_borrow<py::dict>(builtins_dict);
            for (const char* name : {"globals", "vars", "locals", "eval", "exec", "__import__", "breakpoint"}) {
                if (builtins.contains(name)) ways.push_back(builtins[name]);
            }
            ways.push_back(zvx::import("importlib").attr("import_module"));
        }
        for (const py::object& way : ways) {
            if (value.is(way)) return true;
        }
        return false;
    }

    // How Python reads a name beyond ASCII: NFKC, when that is an identifier.
    ps::ReadName read_name_function() const {
        py::object normalize_ = normalize;
        return [normalize_](const Text& run) -> Text {
            py::object name = normalize_("NFKC", zvx::from_u32(run));
            if (!zvx::truthy(name.attr("isidentifier")())) return {};
            return zvx::to_u32(name);
        };
    }

    // What the namespace (or the built-ins) makes of a word.
    Binding binding(const Text& word) {
        py::str name = zvx::from_u32(word);
        if (names.contains(name)) {
            py::object value = names[name];
            if (value.is(zvx::import("sys"))) return Binding::sys;
            py::object macro = ipython_macro();
            if (!macro.is_none() && py::isinstance(value, macro)) return Binding::macro;
            return Binding::value;
        }
        return py::reinterpret_borrow<py::dict>(builtins_dict).contains(name) ? Binding::builtin : Binding::none;
    }

    // IPython's Macro class, None where IPython is not there.
    static py::object ipython_macro() {
        try {
            return zvx::import("IPython.core.macro").attr("Macro");
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_ImportError)) throw;
            return py::none();
        }
    }

    // The names a code object (and the code nested in it) uses: global and module-level names by
    // the rules of a cell's code (bytecode names its locals and parameters otherwise); the names
    // that reach stack frames or every object wherever they stand in it, attributes too.
    void add_code(py::handle code) {
        static const char* const kNameOps[] = {"LOAD_GLOBAL", "LOAD_NAME", "STORE_GLOBAL", "DELETE_GLOBAL",
                                               "STORE_NAME", "DELETE_NAME", "LOAD_FROM_DICT_OR_GLOBALS",
                                               "IMPORT_FROM"};
        constexpr std::size_t kImportFrom = 7;
        static const bool kReads[] = {true, true, false, false, false, false, true, false};
        static const bool kBinds[] = {false, false, false, false, true, false, false, false};   // STORE_NAME: a class body's
        std::vector<int> ops;
        for (const char* op : kNameOps) ops.push_back(opmap.contains(op) ? py::int_(opmap[op]).cast<int>() : -1);
        int extended = opmap.contains("EXTENDED_ARG") ? py::int_(opmap["EXTENDED_ARG"]).cast<int>() : -1;
        py::tuple co_names = code.attr("co_names");
        bool sys = false, modules = false;
        for (py::handle name : co_names) {
            Text text = zvx::to_u32(name);
            if (one_of(stack_names(), text)) everything = true;
            sys = sys || text == U"sys";
            modules = modules || text == U"modules";
        }
        if (sys && modules) everything = true;   // sys.modules, from sys import modules
        if (everything) return;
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
                    Text text = zvx::to_u32(name);
                    if (one_of(bare_names(), text)) {
                        // Read as a global (LOAD_*): as the namespace holds it. Deleted, bound as a
                        // global (it may be bound to a way to the namespace) or imported: anything.
                        if (kReads[k]) {
                            global_read(name, text);
                        } else if (!kBinds[k]) {
                            everything = true;
                        }
                    }
                    if (k != kImportFrom) add_word(name, false);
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
        try {
            read_object(value, depth);
        } catch (py::error_already_set& error) {
            // An object that cannot be looked at (one whose __dict__ raises, a broken container) is
            // skipped; the reading goes on with the others.
            if (!error.matches(PyExc_Exception) || error.matches(PyExc_MemoryError)) throw;
        } catch (py::builtin_exception&) {
            // (a value of an unexpected type met while looking at it)
        }
    }

    // What one object reaches.
    void read_object(py::handle value, int depth) {
        PyObject* object = value.ptr();
        if (PyWeakref_Check(object)) {
            // A weak reference reaches what it refers to while that lives (a dead one, nothing).
            py::object target = referent(object);
            if (!target.is_none()) {
                held.push_back(target);   // alive while it is read (`seen` holds its address)
                read(target, depth);
            }
            return;
        }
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
        if (way_to_namespace(value)) {
            everything = true;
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
            // Its locals: a dict up to Python 3.12, a proxy over the frame from 3.13 on (whose
            // iteration gives the names only).
            py::object locals = frame.attr("f_locals");
            read_items(PyDict_Check(locals.ptr()) ? locals : locals.attr("values")(), depth);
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
        add_cell(text);
        if (everything) return;
        read_pending();
    }

    static py::object referent(PyObject* reference) {
#if PY_VERSION_HEX >= 0x030D0000
        PyObject* target = nullptr;
        if (PyWeakref_GetRef(reference, &target) < 0) throw py::error_already_set();
        return target ? py::reinterpret_steal<py::object>(target) : py::object(py::none());
#else
        return py::reinterpret_borrow<py::object>(PyWeakref_GetObject(reference));
#endif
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
        std::unordered_set<PyObject*> listed;
        auto add = [&](py::handle frame) {
            if (listed.insert(frame.ptr()).second) frames.append(frame);
        };
        // Over the budget, only the frames that names hold count: those the cell's code names and
        // those named by the notebook's code it calls, as far as the reading came.
        for (py::handle word : reader.words) {
            if (!names.contains(word)) continue;
            py::object value = names[word];
            if (is_sharing(value)) add(value);
        }
        if (!reader.over_budget) {
            for (py::handle frame : reader.frames) add(frame);
        }
        return frames;
    } catch (py::error_already_set& error) {
        // Whatever went wrong in reading, the cell may reach anything.
        if (!error.matches(PyExc_Exception)) throw;
        return py::none();
    } catch (std::exception&) {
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
    } catch (std::exception&) {
        return py::none();
    }
}

}  // namespace

py::list names_in_code(py::handle text) {
    py::dict none;
    CellReader reader(none);
    // Every word counts as the namespace's, so no line is read as automagic.
    Text u32 = zvx::to_u32(text);
    CodeReader lines(u32, reader.read_name_function(), [](const Text&) { return Binding::value; });
    lines.read(0, u32.size());
    py::set own;
    for (const Text& name : lines.names) own.add(zvx::from_u32(name));
    py::list sorted(own);
    sorted.attr("sort")();
    return sorted;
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
