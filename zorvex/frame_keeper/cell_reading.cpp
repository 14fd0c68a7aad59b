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
//    uses: globals, vars, locals, eval, exec, execfile, __import__, builtins, breakpoint,
//    import_module, pdb, ipdb, runpy. After a dot (`model.eval()`, `builtins.vars` counts by
//    `builtins`), being defined or in an import statement (`import pdb`) they are nothing; a
//    name of theirs imported from a module (`from builtins import eval`) counts.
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
//    where it reads, writes or imports it as a name (not its locals and parameters).
//
// Any cell for which these rules find such an access may reach every name of the namespace.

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

// What the namespace makes of a word: nothing, a value, an IPython macro, the sys module.
enum class Binding { none, value, macro, sys };
using Bound = std::function<Binding(const Text&)>;

// Reads a cell's text by the rules above: the names its code uses, or that it may reach anything.
class CodeReader {
public:
    CodeReader(const Text& text, ps::ReadName read_name, Bound bound)
        : text_(text), read_name_(std::move(read_name)), bound_(std::move(bound)) {}

    std::vector<Text> names;   // the names the code uses, as Python reads them
    bool everything = false;   // the code may reach any name

    // text[begin, end) as a cell: a cell magic on its first line, else code whose logical lines
    // may be IPython's syntax.
    void cell(std::size_t begin, std::size_t end);

private:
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

    void code(std::size_t begin, std::size_t end, bool lines, bool one_line);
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
};

void CodeReader::use(const Text& name) {
    names.push_back(name);
    if (one_of(bare_names(), name)) everything = true;
}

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
                scope.simple = has_next && !next.line_start;
                scope.names = std::move(p.names);
                params.pop_back();
                scopes.push_back(std::move(scope));
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            }
        }
        if (token.kind == ps::Kind::name) {
            Text name = name_of(token);
            if (name.empty()) {
                // no name Python reads
            } else if (one_of(keywords(), name)) {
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
            } else if (line.class_name) {
                line.class_name = false;               // the class's name
            } else if (!params.empty() && params.back().expect && token.level == params.back().level &&
                       (params.back().lambda ? token.depth == params.back().depth
                                             : params.back().phase == Params::list && token.depth == params.back().depth + 1)) {
                params.back().names.push_back(name);   // a parameter
                params.back().expect = false;
            } else if (line.import == Line::modules || line.import == Line::from_module) {
                // a module's name (the one after `as` is bound)
                if (line.bound_next) {
                    if (line.import == Line::modules && line.module == U"sys") sys_names_.insert(name);
                } else if (line.import == Line::modules || line.module.empty()) {
                    line.module = name;
                }
                line.bound_next = false;
            } else if (line.import == Line::imported) {
                if (!line.bound_next && (one_of(bare_names(), name) || (name == U"modules" && line.module == U"sys"))) {
                    everything = true;
                }
                line.bound_next = false;
            } else if (line.bound_next) {
                line.bound_next = false;               // bound by `as`
            } else if (has_next && is_op(text_, next, U"=") && token.bracket == U'(' && has_previous &&
                       ((previous.kind == ps::Kind::open && text_[previous.begin] == U'(') || is_op(text_, previous, U","))) {
                // a keyword argument's name
            } else {
                bool local = false;
                for (const Scope& scope : scopes) {
                    local = local || std::find(scope.names.begin(), scope.names.end(), name) != scope.names.end();
                }
                if (!local) use(name);
            }
            last_name = std::move(name);
        } else if (token.kind == ps::Kind::op) {
            bool outside = token.level == 0 && token.depth == 0;
            if (is_op(text_, token, U".")) {
                before_dot = has_previous && previous.kind == ps::Kind::name ? last_name : Text();
            } else if (outside && is_op(text_, token, U";")) {
                line.import = Line::none;
                line.bound_next = false;
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            } else if (outside && is_op(text_, token, U":")) {
                line.statement_start = true;
                previous = token;
                has_previous = true;
                continue;
            } else if (is_op(text_, token, U"*") && line.import == Line::imported && line.module == U"sys") {
                everything = true;   // from sys import *: modules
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
        reader.cell(0, code.size());
        if (reader.everything) {
            everything = true;
            return;
        }
        for (const Text& name : reader.names) add_word(zvx::from_u32(name), true);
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
        return py::reinterpret_borrow<py::dict>(builtins_dict).contains(name) ? Binding::value : Binding::none;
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
                    if (one_of(bare_names(), zvx::to_u32(name))) everything = true;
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
    lines.cell(0, u32.size());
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
