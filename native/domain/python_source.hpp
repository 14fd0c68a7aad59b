// Python source read as tokens: the one reader of Python text in zorvex, shared by the formula
// rewrite of the expression column and the reading of notebook cells.
//
// Plain C++ over code points (std::u32string: one element per character as Python counts them,
// lone surrogates included), with no Python object, so that it is tested on its own
// (tests/native/python_source_probe.cpp). It reads as Python 3.12's tokenizer does (PEP 701), and
// leniently: text that Python refuses is read on, never raised.
//
// - Names: runs of name characters (ASCII letters, digits and the underscore, and any character
//   beyond ASCII except the private-use ones) that do not begin with a digit. Which name Python
//   reads in a run beyond ASCII (its NFKC form, `ｎａｍｅ` is `name`) is asked of a function the
//   caller gives (python_name), since Unicode's tables live in Python. A name right after a dot is
//   marked (an attribute); blanks, comments, line breaks inside brackets and backslash line
//   continuations may stand between.
// - Strings: a quote, or a prefix (r, u, b, f, t, br, rb, fr, rf, tr, rt in either case) directly
//   before one that does not continue a longer name. A backslash keeps the next character inside
//   (in a raw string too); a literal of one quote left open ends with its line, one of three quotes
//   with the text. A plain literal is one token. A formatted one (f, t) is an fstring_start token,
//   then the tokens of its replacement fields, read as code (recursively: a field may hold strings
//   and f-strings, with any quotes), then an fstring_end token; escaped braces ({{ }}) and a
//   character by its name (\N{...}) open no field. A field's code ends at its closing brace, at a
//   conversion (!r) or at the colon of its format specifier, whose text may hold fields in turn.
// - Comments run to the end of their line; in a field of a one-line f-string, # is no comment.
// - Numbers, operators (the longest that stands), brackets.
// - Logical lines: the first token of each logical line of code is marked. A logical line begins
//   where the text (or a restart) begins and after a line break outside brackets, strings and
//   fields, not after a backslash continuation; lines that hold only blanks and comments begin none.
//
// Nothing recurses: f-strings nested to any depth are read with an explicit stack.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace domain::python_source {

using Text = std::u32string;
constexpr std::size_t npos = Text::npos;

// How Python reads a run of name characters beyond ASCII (PEP 3131): its NFKC form when that is an
// identifier, else the empty text (Python reads no name there).
using ReadName = std::function<Text(const Text&)>;

// Whether `c` can stand inside a name (see above). Which runs beyond ASCII are names Python
// decides (ReadName); a private-use character never is.
bool is_name_char(char32_t c);

// The end of the run of name characters that begins at `at` (`at` itself where none does).
std::size_t name_end(const Text& text, std::size_t at);

// The name Python reads in `run`: the run itself when it is ASCII name characters (none when it
// begins with a digit: a number), else what `read_name` gives (none without one); none for a text
// that holds other characters. None is the empty text.
Text python_name(const Text& run, const ReadName& read_name);

// Whether `c` ends a line: \n or \r (\r\n is one line end).
bool is_line_break(char32_t c);

// Where the line that holds `at` ends: the index of its line break, or the text's end.
std::size_t line_end(const Text& text, std::size_t at);

// Where the string literal that begins at `at` ends (after its closing quotes; where it was left
// open, the end of its line or of the text), or npos where none begins.
std::size_t string_end(const Text& text, std::size_t at);

enum class Kind : unsigned char {
    name,
    number,
    string,         // a plain literal, whole
    fstring_start,  // a formatted literal's prefix and opening quotes
    fstring_end,    // its closing quotes (empty where it was left open)
    field_open,     // { of a replacement field
    field_close,    // } of a replacement field
    conversion,     // !r, !s, !a of a field (to its format specifier or its end)
    format_spec,    // the colon that begins a field's format specifier
    comment,
    op,             // an operator or any other character
    open,           // ( [ {
    close,          // ) ] }
};

struct Token {
    Kind kind = Kind::op;
    std::size_t begin = 0;
    std::size_t end = 0;
    int level = 0;            // replacement fields around the token (0: the code itself)
    int depth = 0;            // brackets open around it in its code (a bracket: those outside it)
    char32_t bracket = 0;     // the innermost of them, 0 for none
    bool after_dot = false;   // a name right after a dot
    bool line_start = false;  // the first token of a logical line
    std::size_t quote = 0;    // string, fstring_start: where the opening quote stands
    bool raw = false;         // string, fstring_start
    bool closed = true;       // string, fstring_end: false where the literal was left open
};

// The tokens of text[begin, end), one at a time. restart() goes on at another place, as at the
// beginning of a logical line of code (a caller that reads some lines otherwise, IPython's magics).
class Tokenizer {
public:
    Tokenizer(const Text& text, std::size_t begin = 0, std::size_t end = npos);

    // The next token; false at the end.
    bool next(Token& token);
    void restart(std::size_t at);
    std::size_t position() const { return at_; }

private:
    struct Frame {
        enum Type : unsigned char { code, fstring, specifier };   // specifier: a field's format specifier
        Type type = code;
        Text brackets;            // code: the open brackets, innermost last
        bool dot = false;         // code: the last token was a dot
        char32_t mark = 0;        // fstring: its quote
        bool triple = false;      // fstring
        bool raw = false;         // fstring
        std::size_t owner = 0;    // code of a field, specifier: the index of the f-string's frame
    };

    bool code(Token& token);
    bool body(Token& token);
    bool specifier(Token& token);
    bool string(Token& token, std::size_t quote);
    bool end_open(Token& token);
    Token& emit(Token& token, Kind kind, std::size_t begin, std::size_t end);

    const Text& text_;
    std::size_t at_;
    std::size_t end_;
    std::vector<Frame> frames_;
    int level_ = 0;
    bool line_start_ = true;
};

// Every token of text[begin, end).
std::vector<Token> tokenize(const Text& text, std::size_t begin = 0, std::size_t end = npos);

}  // namespace domain::python_source
