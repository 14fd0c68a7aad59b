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

std::vector<bool> occurring(const Text& formula, const std::vector<Text>& names) {
    std::vector<bool> result(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        result[i] = !names[i].empty() && formula.find(names[i]) != Text::npos;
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

FirstStep first_step(const Text& formula, const std::vector<Text>& names, const Alphabet& alphabet) {
    FirstStep step{{}, {}};
    std::vector<std::size_t> numbered;  // indices of the names that took a number, in number order
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || formula.find(names[i]) == Text::npos) continue;
        step.placed.emplace_back(placeholder(alphabet, step.placed.size()), i);
        numbered.push_back(i);
    }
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
        bool taken = false;
        for (std::size_t number = 0; number < numbered.size() && !taken; ++number) {
            const Text& name = names[numbered[number]];
            if (!stands_at(formula, at, name, taken_end)) continue;
            out += step.placed[number].first;
            at += name.size();
            taken_end = at;
            taken = true;
        }
        if (!taken) out += formula[at++];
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

Text replace_column_names(const Text& formula, const std::vector<Text>& names,
                          const std::vector<Text>& references) {
    std::vector<bool> found = occurring(formula, names);
    std::vector<const Text*> avoid{&formula};
    for (std::size_t i = 0; i < names.size(); ++i) {
        avoid.push_back(&names[i]);
        if (found[i]) avoid.push_back(&references.at(i));
    }
    FirstStep step = first_step(formula, names, choose_alphabet(avoid));
    std::vector<std::pair<Text, Text>> translation;
    for (auto& [mark, index] : step.placed) translation.emplace_back(mark, references.at(index));
    return second_step(std::move(step.formula), translation);
}

}  // namespace zorvex::formula
