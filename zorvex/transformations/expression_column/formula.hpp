// The formula rewrite of the expression column: the bare column names a user writes in a formula
// become column references of the step's input frame.
//
// Plain text logic on code points (std::u32string: one element per character as Python counts
// them, lone surrogates included), with no Python object, so it is tested on its own.
//
// The formula is read the way Python reads it: string literals (with their prefixes, triple
// quotes and escapes) and comments stay exactly as typed, and a column name is rewritten only where
// it stands as a name of its own: not inside a longer name or number, and not as an attribute after
// a dot (`x.upper()` keeps its method). At each place the longest name that stands there wins.
// Python reads a name in its NFKC form (`ｎａｍｅ` and `name` are one name, and so are `ﬁle` and
// `file`): a name typed in another form is that column too, where no column stands there as typed.
//
// The rewrite works in two passes so that text already written for one name is not taken for
// another: first every name found becomes a numbered placeholder; then every placeholder becomes
// its column reference. A placeholder is made of characters that occur in no column name, not in
// the formula and not in any reference, so no reference can hold one.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "domain/python_source.hpp"

namespace zorvex::formula {

// The formula is read by the domain library's Python tokenizer (python_source.hpp): what a string
// literal, a comment, a name character and a replacement field of an f-string are is its rule.
using Text = domain::python_source::Text;

// How Python reads a text beyond ASCII made of name characters (PEP 3131): its NFKC form when that
// is an identifier, else the empty text (Python reads no name there). The caller gives it, since
// Unicode's tables live in Python (unicodedata.normalize, str.isidentifier).
using ReadName = domain::python_source::ReadName;

// The name Python reads in `text` where it stands as a name of its own: for a text made wholly of
// name characters, the text itself when it is ASCII (none when it begins with a digit, a number),
// else what `read_name` gives; for any other text (a column name such as `price (usd)`, which is
// found only as typed) the empty text, as for no name.
using domain::python_source::python_name;

// The order in which names are tried: by length in characters, longest first; names of equal
// length keep their given order (a stable sort). Returns the indices of `names` in that order.
std::vector<std::size_t> longest_first(const std::vector<Text>& names);

// `text` with every counted occurrence of `token` replaced by `replacement`. An occurrence counts
// when it begins at the very start of `text` or when the character directly before it is neither
// ' nor " and was not already taken by the previous counted occurrence; occurrences are taken from
// left to right without overlap. Token and replacement are plain text. An empty token changes
// nothing.
Text replace_token_not_after_quote(const Text& text, const Text& token, const Text& replacement);

// Whether `c` can stand inside a Python name: ASCII letters, digits and the underscore, and every
// character beyond ASCII except the private-use ones (placeholders are made of those).
using domain::python_source::is_name_char;

// Where the string literal that begins at `at` ends (the index after its closing quotes), or npos
// when none begins there. A literal begins with a quote, or with a prefix (r, u, b, f, t, br, rb,
// fr, rf, tr, rt in either case) directly before one that does not continue a longer name. A
// backslash keeps the next character inside the literal; a literal left open ends with its line
// (one quote) or with the text (three quotes). An f-string's fields are code: a literal in a field
// may hold any quote (Python 3.12).
inline std::size_t string_literal_end(const Text& text, std::size_t at) {
    return domain::python_source::string_end(text, at);
}

// Whether each name occurs in the formula: a plain, case-sensitive part-of-the-text test, or a run
// of name characters of the formula in which Python reads the same name (python_name); the empty
// name counts as not occurring. Only these names can be rewritten.
std::vector<bool> occurring(const Text& formula, const std::vector<Text>& names, const ReadName& read_name);

// The characters placeholders are made of: an opening and a closing mark and ten digits.
struct Alphabet {
    char32_t open;
    char32_t close;
    std::array<char32_t, 10> digits;
};

// An alphabet of characters that occur in none of `texts`: private-use characters first. Throws
// std::length_error when the texts use up every candidate.
Alphabet choose_alphabet(const std::vector<const Text*>& texts);

// The placeholder numbered `counter`: the opening mark, the counter in decimal, the closing mark.
// The closing mark keeps placeholder 1 from being found inside placeholder 10.
Text placeholder(const Alphabet& alphabet, std::size_t counter);

struct FirstStep {
    Text formula;                                          // with placeholders
    std::vector<std::pair<Text, std::size_t>> placed;      // placeholder, index of its name
};

// First pass: every name that occurs in the formula (occurring()) takes the next number, in the
// given order (already longest first); a name that does not occur takes no number, and one that
// occurs only inside string literals or longer names takes a number all the same. Then the formula
// is read from left to right: string literals and comments are copied as they stand; where a name
// stands as a name of its own, the first of the numbered names (in the given order) that stands
// there as typed becomes its placeholder, else the first in which Python reads the name that
// stands there (python_name; the whole run of name characters is replaced). The empty name is
// skipped.
FirstStep first_step(const Text& formula, const std::vector<Text>& names, const Alphabet& alphabet,
                     const ReadName& read_name);

// Second pass: each placeholder, in the given order, replaced by its reference wherever it stands.
Text second_step(Text formula, const std::vector<std::pair<Text, Text>>& translation);

// The first of `names` (in the given order, at the leftmost place) that stands as a name of its own
// inside a replacement field of an f-string (f"{name}!"), also in a field of its format specifier or of
// an f-string nested in a field; npos when none does. The text of a field (a literal in it, an
// attribute, a conversion such as !r) counts as elsewhere in the formula, and so do escaped braces.
// The rewrite leaves f-strings as typed: such a field makes one text for the whole formula, from
// whatever the name means outside the frame, never from the column. A name stands in a field as in
// the rest of the formula: as typed, or in another form that Python reads as that name.
std::size_t name_in_fstring_field(const Text& formula, const std::vector<Text>& names, const ReadName& read_name);

// The whole rewrite: `names` in the order to try them (longest first), `references[i]` the column
// reference of `names[i]` (needed only where occurring() holds). The placeholders avoid the
// characters of the formula, of every name and of those references.
Text replace_column_names(const Text& formula, const std::vector<Text>& names,
                          const std::vector<Text>& references, const ReadName& read_name);

}  // namespace zorvex::formula
