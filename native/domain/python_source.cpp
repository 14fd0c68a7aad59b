// Python source read as tokens (see python_source.hpp).
#include "python_source.hpp"

#include <algorithm>

namespace domain::python_source {

namespace {

// Blanks leave out \n and \r: code() handles line breaks before blanks, because a break can start
// a logical line.
bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_blank(char32_t c) { return c == U' ' || c == U'\t' || c == U'\f'; }

// These are the private-use area of the Basic Multilingual Plane and the private-use planes 15 and
// 16; is_name_char turns these characters away.
bool is_private_use(char32_t c) {
    return (c >= 0xE000 && c <= 0xF8FF) || (c >= 0xF0000 && c <= 0xFFFFD) || (c >= 0x100000 && c <= 0x10FFFD);
}

// The length of the line break at `at` (\r\n counts as one), 0 where there is none.
std::size_t break_length(const Text& text, std::size_t at, std::size_t end) {
    if (at >= end) return 0;
    // Given "\r\n" this returns 2, given a lone "\r" it returns 1, so a Windows line end is
    // skipped as one break.
    if (text[at] == U'\r') return at + 1 < end && text[at + 1] == U'\n' ? 2 : 1;
    return text[at] == U'\n' ? 1 : 0;
}

struct Prefix {
    bool valid = false;
    bool formatted = false;
    bool raw = false;
};

// The string prefix text[from, to): r, u, b, f, t alone, or br, fr, tr in either order, in either case.
Prefix read_prefix(const Text& text, std::size_t from, std::size_t to) {
    // A prefix has at most two letters, so "rbx'" is no prefix; an empty range (the quote at
    // `from`) gives a valid prefix with both flags off.
    if (to - from > 2) return {};
    int r = 0, u = 0, b = 0, f = 0;
    for (std::size_t i = from; i < to; ++i) {
        // Only ASCII capitals are folded, so "RB" and "Rb" read as "rb".
        char32_t c = text[i] >= U'A' && text[i] <= U'Z' ? text[i] - U'A' + U'a' : text[i];
        if (c == U'r') {
            ++r;
        } else if (c == U'u') {
            ++u;
        } else if (c == U'b') {
            ++b;
        } else if (c == U'f' || c == U't') {
            ++f;
        } else {
            return {};
        }
    }
    // f and t share one count, so "ft" is refused like "ff"; u must stand alone ("ur" is refused);
    // b cannot combine with f or t. "Rb" passes as raw bytes.
    if (r > 1 || u > 1 || b > 1 || f > 1 || (u && to - from > 1) || (b && f)) return {};
    return {true, f > 0, r > 0};
}

// Where the quote of a literal that begins at `at` stands (a prefix before it), npos for none.
std::size_t literal_quote(const Text& text, std::size_t at, std::size_t end) {
    if (at >= end) return npos;
    if (is_quote(text[at])) return at;
    // A letter right after a name character continues that name: in "xr'a'", the r at index 1
    // starts no literal.
    if (at > 0 && is_name_char(text[at - 1])) return npos;
    // The quote may stand one or two places on, and the letters before it are the prefix. For
    // "rb'x'" at 0, index 1 holds 'b' (a name character, so go on) and index 2 holds a quote, so
    // "rb" is checked and 2 is returned.
    for (std::size_t length = 1; length <= 2 && at + length < end; ++length) {
        char32_t c = text[at + length];
        if (is_quote(c)) return read_prefix(text, at, at + length).valid ? at + length : npos;
        if (!is_name_char(c)) return npos;
    }
    return npos;
}

// The operators of more than one character, longest first.
const char32_t* const kOperators[] = {
    U"**=", U"//=", U">>=", U"<<=", U"...", U"**", U"//", U">>", U"<<", U"<=", U">=", U"==", U"!=", U"->",
    U"+=",  U"-=",  U"*=",  U"/=",  U"%=",  U"&=", U"|=", U"^=", U"@=", U":=",
};

// The first entry that matches wins, and the three-character entries come first, so "**=" is never
// cut into "**" and "=". Any other character, known or not, is a one-character token.
std::size_t operator_length(const Text& text, std::size_t at, std::size_t end) {
    for (const char32_t* op : kOperators) {
        std::size_t n = std::char_traits<char32_t>::length(op);
        if (at + n <= end && text.compare(at, n, op) == 0) return n;
    }
    return 1;
}

}  // namespace

bool is_name_char(char32_t c) {
    // Beyond ASCII every character except private use counts, punctuation included; python_name
    // and its ReadName decide whether such a run is really a name.
    if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || is_digit(c) || c == U'_';
    return !is_private_use(c);
}

std::size_t name_end(const Text& text, std::size_t at) {
    while (at < text.size() && is_name_char(text[at])) ++at;
    return at;
}

// "x1" gives "x1" and "1x" gives nothing. A run beyond ASCII without a ReadName also gives
// nothing, as does a run holding any character that is not a name character.
Text python_name(const Text& run, const ReadName& read_name) {
    if (run.empty()) return {};
    bool ascii = true;
    for (char32_t c : run) {
        if (!is_name_char(c)) return {};
        ascii = ascii && c < 0x80;
    }
    if (ascii) return is_digit(run.front()) ? Text() : run;
    return read_name ? read_name(run) : Text();
}

bool is_line_break(char32_t c) { return c == U'\n' || c == U'\r'; }

std::size_t line_end(const Text& text, std::size_t at) {
    while (at < text.size() && !is_line_break(text[at])) ++at;
    return at;
}

std::size_t string_end(const Text& text, std::size_t at) {
    // Only a quote, or a valid prefix right before one, starts a literal here; anything else is
    // npos with no tokenizing.
    if (literal_quote(text, at, text.size()) == npos) return npos;
    Tokenizer tokenizer(text, at);
    Token token;
    if (!tokenizer.next(token)) return npos;
    if (token.kind != Kind::fstring_start) return token.end;
    // A nested f-string inside a field has its start and end at a deeper level, so only the
    // fstring_end at this start's level closes it; a literal left open still gets one from
    // end_open at the text's end.
    int level = token.level;
    while (tokenizer.next(token)) {
        if (token.kind == Kind::fstring_end && token.level == level) return token.end;
    }
    return text.size();
}

// ---------------------------------------------------------------- the tokenizer

Tokenizer::Tokenizer(const Text& text, std::size_t begin, std::size_t end)
    : text_(text), at_(begin), end_(std::min(end, text.size())) {
    // restart clamps the start to end_, sets up the single code frame and marks the first token as
    // a line start.
    restart(begin);
}

void Tokenizer::restart(std::size_t at) {
    // Any open f-string and its fields are dropped, so reading starts over as plain code.
    frames_.assign(1, Frame{});
    at_ = std::min(at, end_);
    level_ = 0;
    line_start_ = true;
}

Token& Tokenizer::emit(Token& token, Kind kind, std::size_t begin, std::size_t end) {
    // The caller reuses one Token across calls, so each field is reset before it is set; otherwise
    // depth, quote or closed would carry over from the last token.
    token = Token{};
    token.kind = kind;
    token.begin = begin;
    token.end = end;
    token.level = level_;
    return token;
}

bool Tokenizer::next(Token& token) {
    // A handler returns false when it used up text without a token (blanks, breaks, a specifier
    // ending at a quote), so the loop goes on until a token or the end.
    while (true) {
        if (at_ >= end_) {
            // A formatted literal left open at the end: its end, innermost first.
            if (frames_.size() > 1) return end_open(token);
            return false;
        }
        bool emitted = false;
        switch (frames_.back().type) {
            case Frame::code: emitted = code(token); break;
            case Frame::fstring: emitted = body(token); break;
            case Frame::specifier: emitted = specifier(token); break;
        }
        if (emitted) return true;
    }
}

// The formatted literal that holds the current place ends here, left open: the frames down to it
// go, and its (empty) end is the token.
bool Tokenizer::end_open(Token& token) {
    // Field frames and specifier frames stand for one field each (a specifier is the same frame
    // retyped), so each takes away the level its field_open added.
    while (frames_.back().type != Frame::fstring) {
        if (frames_.back().type == Frame::code || frames_.back().type == Frame::specifier) --level_;
        frames_.pop_back();
    }
    frames_.pop_back();
    emit(token, Kind::fstring_end, at_, at_).closed = false;
    // The code that held the literal starts afresh: a name after it is not an attribute.
    frames_.back().dot = false;
    return true;
}

bool Tokenizer::code(Token& token) {
    Frame& frame = frames_.back();
    const bool top = frames_.size() == 1;
    const char32_t c = text_[at_];
    const std::size_t breaks = break_length(text_, at_, end_);
    if (breaks > 0) {
        // A break inside a field: a one-line literal ends there, leaving at_ on the break for the
        // enclosing code. In a triple-quoted one the break is just skipped and starts no logical
        // line.
        if (!top) {
            // A field of a one-line f-string ends with the line, and the literal with it.
            if (!frames_[frame.owner].triple) return end_open(token);
            at_ += breaks;
            return false;
        }
        at_ += breaks;
        // Inside brackets a break continues the statement, and a pending dot stays, so "a.\n b"
        // within parentheses marks b as an attribute.
        if (frame.brackets.empty()) {
            line_start_ = true;
            frame.dot = false;
        }
        return false;
    }
    if (is_blank(c)) {
        ++at_;
        return false;
    }
    // A backslash continuation is skipped without setting line_start_, so the next line continues
    // the current logical line.
    if (c == U'\\' && break_length(text_, at_ + 1, end_) > 0) {
        at_ += 1 + break_length(text_, at_ + 1, end_);
        return false;
    }
    // A comment does not go through finish, so it never takes the line-start mark; a line holding
    // only a comment starts no logical line. In a one-line f-string's field, # falls through and
    // is read as an operator.
    if (c == U'#' && (top || frames_[frame.owner].triple)) {
        std::size_t end = std::min(line_end(text_, at_), end_);
        emit(token, Kind::comment, at_, end);
        at_ = end;
        return true;
    }
    // Every other token may begin a logical line.
    auto finish = [&](Token& t) -> bool {
        // Only the top-level code marks line starts; tokens inside fields never do.
        if (top && line_start_) {
            t.line_start = true;
            line_start_ = false;
        }
        return true;
    };
    const std::size_t quote = literal_quote(text_, at_, end_);
    if (quote != npos) {
        // Depth and bracket are read before string(), because it may push a frame; after that,
        // `frame` no longer refers to this frame.
        int depth = static_cast<int>(frame.brackets.size());
        char32_t bracket = frame.brackets.empty() ? 0 : frame.brackets.back();
        string(token, quote);   // (a formatted literal pushes its frame: `frame` is no longer ours)
        token.depth = depth;
        token.bracket = bracket;
        return finish(token);
    }
    if (is_name_char(c) && !is_digit(c)) {
        std::size_t end = at_;
        while (end < end_ && is_name_char(text_[end])) ++end;
        emit(token, Kind::name, at_, end);
        token.depth = static_cast<int>(frame.brackets.size());
        token.bracket = frame.brackets.empty() ? 0 : frame.brackets.back();
        token.after_dot = frame.dot;
        frame.dot = false;
        at_ = end;
        return finish(token);
    }
    // ".5" starts a number. The loop swallows name characters and dots, so "1_000.5e3j" is one
    // token. A sign follows only e or E outside hex: "1e-5" is one token, while "0xE-1" stops at
    // "-".
    if (is_digit(c) || (c == U'.' && at_ + 1 < end_ && is_digit(text_[at_ + 1]))) {
        bool hex = c == U'0' && at_ + 1 < end_ && (text_[at_ + 1] == U'x' || text_[at_ + 1] == U'X');
        std::size_t end = at_ + 1;
        while (end < end_) {
            char32_t d = text_[end];
            if (is_name_char(d) || d == U'.') {
                ++end;
            } else if ((d == U'+' || d == U'-') && !hex && (text_[end - 1] == U'e' || text_[end - 1] == U'E')) {
                ++end;
            } else {
                break;
            }
        }
        emit(token, Kind::number, at_, end);
        token.depth = static_cast<int>(frame.brackets.size());
        frame.dot = false;
        at_ = end;
        return finish(token);
    }
    // These cases apply only at the field's own bracket depth: in f"{d[1:2]}" the colon is inside
    // brackets and stays an operator.
    if (!top && frame.brackets.empty()) {
        // The parts of a replacement field, at its own depth.
        if (c == U'}') {
            // field_close is emitted before the level drops, so it carries the same level as its
            // field_open.
            emit(token, Kind::field_close, at_, at_ + 1);
            ++at_;
            frames_.pop_back();
            --level_;
            return true;
        }
        // "!=" stays an operator. A conversion runs to ':', '}', a quote or a break: "!r:>10"
        // gives the conversion "!r" and then a format_spec.
        if (c == U'!' && !(at_ + 1 < end_ && text_[at_ + 1] == U'=')) {
            std::size_t end = at_ + 1;
            while (end < end_ && text_[end] != U':' && text_[end] != U'}' && !is_quote(text_[end]) &&
                   !is_line_break(text_[end])) {
                ++end;
            }
            emit(token, Kind::conversion, at_, end);
            at_ = end;
            return true;
        }
        if (c == U':') {
            emit(token, Kind::format_spec, at_, at_ + 1);
            ++at_;
            // The field's frame becomes the specifier frame and keeps its owner; next() then sends
            // the following text to specifier().
            frame.type = Frame::specifier;
            return true;
        }
    }
    if (c == U'(' || c == U'[' || c == U'{') {
        emit(token, Kind::open, at_, at_ + 1);
        token.depth = static_cast<int>(frame.brackets.size());
        token.bracket = frame.brackets.empty() ? 0 : frame.brackets.back();
        frame.brackets.push_back(c);
        frame.dot = false;
        ++at_;
        return finish(token);
    }
    if (c == U')' || c == U']' || c == U'}') {
        // The bracket is popped before emitting, so depth and bracket describe what stands outside
        // it. A close with nothing open is still a close token, at depth 0.
        if (!frame.brackets.empty()) frame.brackets.pop_back();
        emit(token, Kind::close, at_, at_ + 1);
        token.depth = static_cast<int>(frame.brackets.size());
        token.bracket = frame.brackets.empty() ? 0 : frame.brackets.back();
        frame.dot = false;
        ++at_;
        return finish(token);
    }
    std::size_t length = operator_length(text_, at_, end_);
    emit(token, Kind::op, at_, at_ + length);
    token.depth = static_cast<int>(frame.brackets.size());
    token.bracket = frame.brackets.empty() ? 0 : frame.brackets.back();
    // Only a lone dot marks the next name as an attribute; "..." does not.
    frame.dot = length == 1 && c == U'.';
    at_ += length;
    return finish(token);
}

// A literal whose prefix begins at at_ and whose opening quote stands at `quote`.
bool Tokenizer::string(Token& token, std::size_t quote) {
    // With no prefix (at_ == quote), read_prefix returns valid with neither flag set.
    Prefix prefix = read_prefix(text_, at_, quote);
    char32_t mark = text_[quote];
    bool triple = quote + 2 < end_ && text_[quote + 1] == mark && text_[quote + 2] == mark;
    std::size_t begin = at_;
    std::size_t i = quote + (triple ? 3 : 1);
    frames_.back().dot = false;
    // A formatted literal yields only its start here; its text and fields come from later next()
    // calls through the pushed frame.
    if (prefix.formatted) {
        Frame frame;
        frame.type = Frame::fstring;
        frame.mark = mark;
        frame.triple = triple;
        frame.raw = prefix.raw;
        emit(token, Kind::fstring_start, begin, i);
        token.quote = quote;
        token.raw = prefix.raw;
        frames_.push_back(frame);
        at_ = i;
        return true;
    }
    bool closed = false;
    while (i < end_) {
        char32_t c = text_[i];
        if (c == U'\\') {
            std::size_t breaks = break_length(text_, i + 1, end_);
            // The backslash and the character after it are skipped together, a whole line break
            // counting as one, so an escaped quote or an escaped break stays inside.
            i += 1 + (breaks > 0 ? breaks : 1);
            continue;
        }
        // A one-line literal left open stops before its break, with closed false; code() then
        // reads the break.
        if (!triple && is_line_break(c)) break;
        if (c == mark) {
            if (!triple) {
                ++i;
                closed = true;
                break;
            }
            // Inside triple quotes a single or a doubled mark is text; only three in a row close
            // the literal.
            if (i + 2 < end_ && text_[i + 1] == mark && text_[i + 2] == mark) {
                i += 3;
                closed = true;
                break;
            }
        }
        ++i;
    }
    // The two-step skip after a final backslash can pass end_, so the end is clamped.
    i = std::min(i, end_);
    emit(token, Kind::string, begin, i);
    token.quote = quote;
    token.raw = prefix.raw;
    token.closed = closed;
    at_ = i;
    return true;
}

// The text of a formatted literal, up to its next field or its end.
bool Tokenizer::body(Token& token) {
    // A copy, because the frame stack is pushed or popped below.
    const Frame frame = frames_.back();
    std::size_t i = at_;
    while (i < end_) {
        char32_t c = text_[i];
        if (c == U'\\' && i + 1 < end_) {
            char32_t n = text_[i + 1];
            // Only the backslash is stepped over, so the next round still sees the brace and opens
            // a field.
            if (n == U'{') {   // the brace still opens a field
                ++i;
                continue;
            }
            // In f"\N{BULLET} {x}" the braces of the name are skipped and only {x} opens a field;
            // raw literals have no such escape.
            if (!frame.raw && n == U'N' && i + 2 < end_ && text_[i + 2] == U'{') {
                // a character by its name (\N{EM DASH}): no field
                i += 3;
                while (i < end_ && text_[i] != U'}' && !(is_line_break(text_[i]) && !frame.triple)) ++i;
                if (i < end_ && text_[i] == U'}') ++i;
                continue;
            }
            std::size_t breaks = break_length(text_, i + 1, end_);
            i += 1 + (breaks > 0 ? breaks : 1);
            continue;
        }
        // At_ stays on the break, so the enclosing code reads the break itself after the literal
        // is closed.
        if (!frame.triple && is_line_break(c)) {
            at_ = i;
            return end_open(token);
        }
        if (c == frame.mark && (!frame.triple || (i + 2 < end_ && text_[i + 1] == frame.mark && text_[i + 2] == frame.mark))) {
            std::size_t marks = frame.triple ? 3 : 1;
            frames_.pop_back();
            emit(token, Kind::fstring_end, i, i + marks);
            at_ = i + marks;
            return true;
        }
        // Doubled braces are skipped as text. A lone } in the text is read as plain text.
        if (c == U'{' || c == U'}') {
            if (i + 1 < end_ && text_[i + 1] == c) {   // an escaped brace
                i += 2;
                continue;
            }
            if (c == U'{') {
                Frame field;
                // The field's owner is this f-string's frame; its code frame is read by code()
                // until the field closes.
                field.owner = frames_.size() - 1;
                frames_.push_back(field);
                ++level_;
                emit(token, Kind::field_open, i, i + 1);
                at_ = i + 1;
                return true;
            }
        }
        ++i;
    }
    // Running out of text leaves the literal open; next() then ends it through end_open.
    at_ = end_;
    return false;
}

// The text of a field's format specifier, up to a field nested in it or the field's end.
bool Tokenizer::specifier(Token& token) {
    const std::size_t owner = frames_.back().owner;
    const char32_t mark = frames_[owner].mark;
    const bool triple = frames_[owner].triple;
    std::size_t i = at_;
    while (i < end_) {
        char32_t c = text_[i];
        // A nested field's owner is still the f-string, not this specifier: in f"{x:{w}}", the {w}
        // opens at level 2 and its } returns to the specifier.
        if (c == U'{') {
            Frame field;
            field.owner = owner;
            frames_.push_back(field);
            ++level_;
            emit(token, Kind::field_open, i, i + 1);
            at_ = i + 1;
            return true;
        }
        // Closing the specifier frame closes the whole field, taking its level.
        if (c == U'}') {
            emit(token, Kind::field_close, i, i + 1);
            frames_.pop_back();
            --level_;
            at_ = i + 1;
            return true;
        }
        if (!triple && is_line_break(c)) {
            at_ = i;
            return end_open(token);
        }
        if (c == mark && (!triple || (i + 2 < end_ && text_[i + 1] == mark && text_[i + 2] == mark))) {
            // The literal ends inside the field (Python refuses it): the fields go, the literal ends.
            while (frames_.size() - 1 > owner) {
                --level_;
                frames_.pop_back();
            }
            // At_ stays on the quote and false is returned, so body() of the f-string reads the
            // quote next and emits fstring_end.
            at_ = i;
            return false;
        }
        // A backslash in a specifier takes the next character with it, so an escaped brace or
        // quote neither opens nor ends anything.
        i += c == U'\\' && i + 1 < end_ ? 2 : 1;
    }
    at_ = end_;
    return false;
}

// Tokens come in text order, including the empty fstring_end tokens of literals left open.
std::vector<Token> tokenize(const Text& text, std::size_t begin, std::size_t end) {
    std::vector<Token> tokens;
    Tokenizer tokenizer(text, begin, end);
    Token token;
    while (tokenizer.next(token)) tokens.push_back(token);
    return tokens;
}

}  // namespace domain::python_source
