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
// stand; other non-ASCII characters only when the texts use up all of these. No candidate is a
// quote, so a placeholder never stops the next one from being counted.
constexpr std::pair<char32_t, char32_t> kCandidateRanges[] = {
    {0xE000, 0xF8FF},
    {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
    {0x80, 0xD7FF},
};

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
    FirstStep step{formula, {}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const Text& name = names[i];
        if (name.empty() || step.formula.find(name) == Text::npos) continue;
        Text mark = placeholder(alphabet, step.placed.size());
        step.formula = replace_token_not_after_quote(step.formula, name, mark);
        step.placed.emplace_back(std::move(mark), i);
    }
    return step;
}

Text second_step(Text formula, const std::vector<std::pair<Text, Text>>& translation) {
    for (const auto& [mark, reference] : translation) {
        formula = replace_token_not_after_quote(formula, mark, reference);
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
