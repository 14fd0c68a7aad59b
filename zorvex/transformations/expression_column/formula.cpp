// The formula rewrite of the expression column (see formula.hpp).
#include "formula.hpp"

#include <algorithm>
#include <numeric>
#include <stdexcept>
#include <unordered_set>

namespace zorvex::formula {

namespace ps = domain::python_source;

namespace {

bool is_quote(char32_t c) { return c == U'\'' || c == U'"'; }

// Private-use characters, which Python's repr always escapes, so no literal holds them as they
// stand, and which can stand in no Python name, so a placeholder never looks like part of one.
constexpr std::pair<char32_t, char32_t> kCandidateRanges[] = {
    {0xE000, 0xF8FF},
    {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};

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
    return ps::name_end(text, at);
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
                std::size_t end = ps::name_end(formula, at);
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
        if (formula[at] == U'#') {   // a comment, to the end of its line
            std::size_t line_end = ps::line_end(formula, at);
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

std::size_t name_in_fstring_field(const Text& formula, const std::vector<Text>& names, const ReadName& read_name) {
    std::vector<std::size_t> all(names.size());  // every name is a candidate
    std::iota(all.begin(), all.end(), std::size_t{0});
    std::vector<Text> read = python_names(names, all, read_name);
    // The replacement fields open around the token read, innermost last: where the text of the
    // field's expression begins, how far it was looked at, and whether it goes on (a conversion or
    // the colon of the format specifier ends it; fields nested in the specifier are fields of
    // their own).
    struct Field {
        int level;
        std::size_t start;
        std::size_t looked;
        bool expression;
    };
    std::vector<Field> fields;
    // Every place of the field's expression up to `to` not looked at yet: the first name standing
    // there (as in the rest of the formula, an attribute only after a dot inside the field).
    auto look = [&](Field& field, std::size_t to) -> std::size_t {
        for (std::size_t i = field.looked; i < to && field.expression; ++i) {
            Standing standing = name_at(formula, i, names, read, all, field.start, read_name);
            if (standing.candidate != Text::npos) return all[standing.candidate];
        }
        field.looked = std::max(field.looked, to);
        return Text::npos;
    };
    ps::Tokenizer tokenizer(formula);
    ps::Token token;
    while (tokenizer.next(token)) {
        // Fields left behind: their f-string ended while they were open.
        while (!fields.empty() && token.level < fields.back().level) {
            std::size_t found = look(fields.back(), token.begin);
            if (found != Text::npos) return found;
            fields.pop_back();
        }
        if (token.kind == ps::Kind::field_open) {
            fields.push_back(Field{token.level, token.end, token.end, true});
            continue;
        }
        if (fields.empty() || token.level != fields.back().level) continue;
        Field& field = fields.back();
        std::size_t found = Text::npos;
        switch (token.kind) {
            case ps::Kind::string:          // a literal in the field is text
            case ps::Kind::comment:         // (in a field of a triple-quoted f-string)
            case ps::Kind::fstring_start:   // ... up to its end (its own fields are read as fields)
                found = look(field, token.begin);
                field.looked = std::max(field.looked, token.end);
                break;
            case ps::Kind::fstring_end:
                field.looked = std::max(field.looked, token.end);
                break;
            case ps::Kind::conversion:
            case ps::Kind::format_spec:
                found = look(field, token.begin);
                field.expression = false;
                break;
            case ps::Kind::field_close:
                found = look(field, token.begin);
                fields.pop_back();
                break;
            default:
                found = look(field, token.end);
                break;
        }
        if (found != Text::npos) return found;
    }
    while (!fields.empty()) {
        std::size_t found = look(fields.back(), formula.size());
        if (found != Text::npos) return found;
        fields.pop_back();
    }
    return Text::npos;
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
