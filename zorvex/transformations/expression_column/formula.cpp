// The formula rewrite of the expression column (see formula.hpp).
#include "formula.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace zorvex::formula {

namespace {

bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }

// Private-use characters, which Python's repr always escapes, so no literal holds them as they
// stand, and which can stand in no Python name, so a placeholder never looks like part of one.
constexpr std::pair<char32_t, char32_t> kCandidateRanges[] = {
    {0xE000, 0xF8FF},
    {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};

bool is_private_use(char32_t c) {
    for (auto [first, last] : kCandidateRanges) {
        if (c >= first && c <= last) return true;
    }
    return false;
}

bool is_string_prefix(const Text& text, std::size_t begin, std::size_t end) {
    Text prefix;
    for (std::size_t i = begin; i < end; ++i) {
        char32_t c = text[i];
        prefix += (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c;
    }
    for (const char32_t* known : {U"r", U"u", U"b", U"f", U"br", U"rb", U"fr", U"rf"}) {
        if (prefix == known) return true;
    }
    return false;
}

// The end of the literal whose opening quote stands at `quote`.
std::size_t literal_end_after_quote(const Text& text, std::size_t quote) {
    char32_t mark = text[quote];
    bool triple = quote + 2 < text.size() && text[quote + 1] == mark && text[quote + 2] == mark;
    std::size_t i = quote + (triple ? 3 : 1);
    while (i < text.size()) {
        char32_t c = text[i];
        if (c == U'\\') {
            i += 2;
        } else if (!triple && c == U'\n') {
            return i;
        } else if (c == mark && (!triple || (i + 2 < text.size() && text[i + 1] == mark &&
                                              text[i + 2] == mark))) {
            return i + (triple ? 3 : 1);
        } else {
            ++i;
        }
    }
    return text.size();
}

// Whether the name that would begin at `at` is an attribute: a dot stands before it (blanks
// between allowed), and that dot is no part of a name taken before (which ends at `taken_end`).
bool follows_dot(const Text& text, std::size_t at, std::size_t taken_end) {
    std::size_t i = at;
    while (i > taken_end && (text[i - 1] == U' ' || text[i - 1] == U'\t')) --i;
    return i > taken_end && text[i - 1] == U'.';
}

// Whether `name` stands at `at` as a name of its own.
bool stands_at(const Text& text, std::size_t at, const Text& name, std::size_t taken_end) {
    if (text.compare(at, name.size(), name) != 0) return false;
    if (is_name_char(name.front())) {
        if (at > 0 && is_name_char(text[at - 1])) return false;
        if (follows_dot(text, at, taken_end)) return false;
    }
    std::size_t end = at + name.size();
    if (is_name_char(name.back()) && end < text.size() && is_name_char(text[end])) return false;
    return true;
}

// The end of the run of name characters that begins at `at` and that Python reads as one name
// where it is one: not inside a longer run and not as an attribute; npos where none begins.
std::size_t name_run_end(const Text& text, std::size_t at, std::size_t taken_end) {
    if (at >= text.size() || !is_name_char(text[at])) return Text::npos;
    if (at > 0 && is_name_char(text[at - 1])) return Text::npos;
    if (follows_dot(text, at, taken_end)) return Text::npos;
    std::size_t end = at;
    while (end < text.size() && is_name_char(text[end])) ++end;
    return end;
}

// Which of `candidates` (indices of `names`, in the order to try them) stands at `at`, and how many
// characters it takes there: the first that stands there as typed, else the first in which Python
// reads the name that stands there (`read[i]` is python_name of `names[i]`).
struct Standing {
    std::size_t candidate = Text::npos;  // a position in `candidates`
    std::size_t length = 0;
};

Standing name_at(const Text& text, std::size_t at, const std::vector<Text>& names, const std::vector<Text>& read,
                 const std::vector<std::size_t>& candidates, std::size_t taken_end, const ReadName& read_name) {
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        const Text& name = names[candidates[c]];
        if (!name.empty() && stands_at(text, at, name, taken_end)) return {c, name.size()};
    }
    std::size_t end = name_run_end(text, at, taken_end);
    if (end == Text::npos) return {};
    Text name = python_name(text.substr(at, end - at), read_name);
    if (name.empty()) return {};
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (read[candidates[c]] == name) return {c, end - at};
    }
    return {};
}

// python_name of each of `names` listed in `which`; the empty text for the others.
std::vector<Text> python_names(const std::vector<Text>& names, const std::vector<std::size_t>& which,
                               const ReadName& read_name) {
    std::vector<Text> read(names.size());
    for (std::size_t i : which) read[i] = python_name(names[i], read_name);
    return read;
}

}  // namespace

Text python_name(const Text& text, const ReadName& read_name) {
    if (text.empty()) return {};
    bool ascii = true;
    for (char32_t c : text) {
        if (!is_name_char(c)) return {};
        ascii = ascii && c < 0x80;
    }
    if (ascii) return text.front() >= U'0' && text.front() <= U'9' ? Text() : text;
    return read_name ? read_name(text) : Text();
}

std::vector<std::size_t> longest_first(const std::vector<Text>& names) {
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&names](std::size_t a, std::size_t b) {
        return names[a].size() > names[b].size();
    });
    return order;
}

Text replace_token_not_after_quote(const Text& text, const Text& token, const Text& replacement) {
    if (token.empty()) return text;
    Text out;
    out.reserve(text.size());
    std::size_t copied = 0;  // text before this index is written out or taken
    std::size_t found = text.find(token);
    while (found != Text::npos) {
        bool counts = found == 0 || (found - 1 >= copied && !is_quote(text[found - 1]));
        if (counts) {
            out.append(text, copied, found - copied);
            out += replacement;
            copied = found + token.size();
            found = text.find(token, copied);
        } else {
            found = text.find(token, found + 1);
        }
    }
    out.append(text, copied, Text::npos);
    return out;
}

bool is_name_char(char32_t c) {
    if (c < 0x80) {
        return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
               c == U'_';
    }
    return !is_private_use(c);
}

std::size_t string_literal_end(const Text& text, std::size_t at) {
    if (at >= text.size()) return Text::npos;
    if (is_quote(text[at])) return literal_end_after_quote(text, at);
    if (at > 0 && is_name_char(text[at - 1])) return Text::npos;
    for (std::size_t length = 1; length <= 2 && at + length < text.size(); ++length) {
        if (is_quote(text[at + length])) {
            return is_string_prefix(text, at, at + length) ? literal_end_after_quote(text, at + length)
                                                          : Text::npos;
        }
    }
    return Text::npos;
}

std::vector<bool> occurring(const Text& formula, const std::vector<Text>& names, const ReadName& read_name) {
    std::vector<bool> result(names.size());
    std::unordered_set<Text> read_in_formula;  // the names Python reads in the formula's runs
    bool formula_read = false;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty()) continue;
        if (formula.find(names[i]) != Text::npos) {
            result[i] = true;
            continue;
        }
        Text name = python_name(names[i], read_name);
        if (name.empty()) continue;
        if (!formula_read) {
            for (std::size_t at = 0; at < formula.size();) {
                if (!is_name_char(formula[at])) {
                    ++at;
                    continue;
                }
                std::size_t end = at;
                while (end < formula.size() && is_name_char(formula[end])) ++end;
                Text read = python_name(formula.substr(at, end - at), read_name);
                if (!read.empty()) read_in_formula.insert(std::move(read));
                at = end;
            }
            formula_read = true;
        }
        result[i] = read_in_formula.count(name) > 0;
    }
    return result;
}

Alphabet choose_alphabet(const std::vector<const Text*>& texts) {
    std::unordered_set<char32_t> used;
    for (const Text* text : texts) used.insert(text->begin(), text->end());
    std::vector<char32_t> chosen;
    for (auto [first, last] : kCandidateRanges) {
        for (char32_t c = first; c <= last && chosen.size() < 12; ++c) {
            if (!used.count(c)) chosen.push_back(c);
        }
        if (chosen.size() == 12) break;
    }
    if (chosen.size() < 12) {
        throw std::length_error("the formula and the column names leave no characters for placeholders");
    }
    Alphabet alphabet{chosen[0], chosen[1], {}};
    std::copy(chosen.begin() + 2, chosen.end(), alphabet.digits.begin());
    return alphabet;
}

Text placeholder(const Alphabet& alphabet, std::size_t counter) {
    Text digits;
    do {
        digits.insert(digits.begin(), alphabet.digits[counter % 10]);
        counter /= 10;
    } while (counter != 0);
    return alphabet.open + digits + alphabet.close;
}

FirstStep first_step(const Text& formula, const std::vector<Text>& names, const Alphabet& alphabet,
                     const ReadName& read_name) {
    FirstStep step{{}, {}};
    std::vector<std::size_t> numbered;  // indices of the names that took a number, in number order
    std::vector<bool> found = occurring(formula, names, read_name);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!found[i]) continue;
        step.placed.emplace_back(placeholder(alphabet, step.placed.size()), i);
        numbered.push_back(i);
    }
    std::vector<Text> read = python_names(names, numbered, read_name);
    Text& out = step.formula;
    out.reserve(formula.size());
    std::size_t at = 0;
    std::size_t taken_end = 0;  // where the last name taken ends
    while (at < formula.size()) {
        std::size_t literal_end = string_literal_end(formula, at);
        if (literal_end != Text::npos) {
            out.append(formula, at, literal_end - at);
            at = literal_end;
            continue;
        }
        if (formula[at] == U'#') {
            std::size_t line_end = std::min(formula.find(U'\n', at), formula.size());
            out.append(formula, at, line_end - at);
            at = line_end;
            continue;
        }
        Standing standing = name_at(formula, at, names, read, numbered, taken_end, read_name);
        if (standing.candidate == Text::npos) {
            out += formula[at++];
            continue;
        }
        out += step.placed[standing.candidate].first;
        at += standing.length;
        taken_end = at;
    }
    return step;
}

Text second_step(Text formula, const std::vector<std::pair<Text, Text>>& translation) {
    for (const auto& [mark, reference] : translation) {
        Text out;
        std::size_t copied = 0;
        for (std::size_t found = formula.find(mark); found != Text::npos;
             found = formula.find(mark, copied)) {
            out.append(formula, copied, found - copied);
            out += reference;
            copied = found + mark.size();
        }
        out.append(formula, copied, Text::npos);
        formula = std::move(out);
    }
    return formula;
}

namespace {

// Reads the f-strings of a formula for names in their replacement fields.
class FieldReader {
public:
    FieldReader(const Text& text, const std::vector<Text>& names, const ReadName& read_name)
        : text_(text), names_(names), read_name_(read_name), all_(names.size()) {
        std::iota(all_.begin(), all_.end(), std::size_t{0});
        read_ = python_names(names, all_, read_name);
    }

    // The whole formula, outside any literal: f-strings are read, other literals and comments
    // skipped.
    std::size_t read() {
        std::size_t at = 0;
        while (at < text_.size() && found_ == Text::npos) {
            std::size_t end = string_literal_end(text_, at);
            if (end != Text::npos) {
                literal(at, end);
                at = end;
            } else if (text_[at] == U'#') {
                at = std::min(text_.find(U'\n', at), text_.size());
            } else {
                ++at;
            }
        }
        return found_;
    }

private:
    // The literal [at, end), as string_literal_end gives it: an f-string's fields are read.
    void literal(std::size_t at, std::size_t end) {
        std::size_t quote = at;
        bool f = false;
        bool raw = false;
        for (; !is_quote(text_[quote]); ++quote) {
            f = f || text_[quote] == U'f' || text_[quote] == U'F';
            raw = raw || text_[quote] == U'r' || text_[quote] == U'R';
        }
        if (!f) return;
        char32_t mark = text_[quote];
        std::size_t marks =
            quote + 2 < end && text_[quote + 1] == mark && text_[quote + 2] == mark ? 3 : 1;
        std::size_t begin = quote + marks;
        // a literal left open has no closing quotes
        bool closed = end >= begin + marks;
        for (std::size_t i = 1; closed && i <= marks; ++i) closed = text_[end - i] == mark;
        if (closed) end -= marks;
        std::size_t i = begin;
        while (i < end && found_ == Text::npos) {
            char32_t c = text_[i];
            if (c == U'\\' && !raw && i + 1 < end) {
                if (text_[i + 1] == U'N' && i + 2 < end && text_[i + 2] == U'{') {
                    // a character by its name (\N{EM DASH}), no field
                    i = std::min(text_.find(U'}', i + 3), end);
                    if (i < end) ++i;
                } else {
                    i += text_[i + 1] == U'{' ? 1 : 2;
                }
            } else if (c == U'{' && i + 1 < end && text_[i + 1] == U'{') {
                i += 2;
            } else if (c == U'{') {
                i = field(i + 1, end);
            } else {
                ++i;
            }
        }
    }

    // A replacement field whose expression begins at `at` (after its brace); returns where the
    // field ends (after its closing brace, or `end` when it is left open).
    std::size_t field(std::size_t at, std::size_t end) {
        std::size_t start = at;
        int depth = 0;
        std::size_t i = at;
        while (i < end && found_ == Text::npos) {
            std::size_t literal_end = string_literal_end(text_, i);
            if (literal_end != Text::npos) {
                literal_end = std::min(literal_end, end);
                literal(i, literal_end);
                i = literal_end;
                continue;
            }
            char32_t c = text_[i];
            if (depth == 0 && c == U'}') return i + 1;
            if (depth == 0 && c == U'!' && !(i + 1 < end && text_[i + 1] == U'=')) {
                // the conversion (!r, !s, !a), then the format specifier or the end of the field
                while (i < end && text_[i] != U':' && text_[i] != U'}') ++i;
                continue;
            }
            if (depth == 0 && c == U':') return format_spec(i + 1, end);
            if (c == U'(' || c == U'[' || c == U'{') ++depth;
            if ((c == U')' || c == U']' || c == U'}') && depth > 0) --depth;
            Standing standing = name_at(text_, i, names_, read_, all_, start, read_name_);
            if (standing.candidate != Text::npos) {
                found_ = all_[standing.candidate];
                return end;
            }
            ++i;
        }
        return end;
    }

    // The format specifier of a field, from `at` to its closing brace; a field nested in it is read.
    std::size_t format_spec(std::size_t at, std::size_t end) {
        std::size_t i = at;
        while (i < end && found_ == Text::npos) {
            if (text_[i] == U'}') return i + 1;
            i = text_[i] == U'{' ? field(i + 1, end) : i + 1;
        }
        return end;
    }

    const Text& text_;
    const std::vector<Text>& names_;
    const ReadName& read_name_;
    std::vector<std::size_t> all_;  // every name is a candidate
    std::vector<Text> read_;        // python_name of each name
    std::size_t found_ = Text::npos;
};

}  // namespace

std::size_t name_in_fstring_field(const Text& formula, const std::vector<Text>& names, const ReadName& read_name) {
    return FieldReader(formula, names, read_name).read();
}

Text replace_column_names(const Text& formula, const std::vector<Text>& names,
                          const std::vector<Text>& references, const ReadName& read_name) {
    std::vector<bool> found = occurring(formula, names, read_name);
    std::vector<const Text*> avoid{&formula};
    for (std::size_t i = 0; i < names.size(); ++i) {
        avoid.push_back(&names[i]);
        if (found[i]) avoid.push_back(&references.at(i));
    }
    FirstStep step = first_step(formula, names, choose_alphabet(avoid), read_name);
    std::vector<std::pair<Text, Text>> translation;
    for (auto& [mark, index] : step.placed) translation.emplace_back(mark, references.at(index));
    return second_step(std::move(step.formula), translation);
}

}  // namespace zorvex::formula
