// Tests of the formula rewrite as plain text logic, without Python: built and run by
// test_formula_rewrite.py. Prints one line per failed check and exits non-zero on any failure.
#include "formula.hpp"

#include <cstdio>
#include <string>

using zorvex::formula::Text;
namespace fx = zorvex::formula;

namespace {

// Every failed check adds one, and main's exit status depends on the total.
int failures = 0;

std::string show(const Text& text) {
    std::string out;
    for (char32_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", static_cast<unsigned>(c));
            out += buffer;
        }
    }
    return out;
}

// Both sides are printed through show, and only on a mismatch.
void check_equal(const Text& got, const Text& expected, const char* what) {
    if (got == expected) return;
    ++failures;
    std::printf("FAILED %s: got \"%s\", expected \"%s\"\n", what, show(got).c_str(), show(expected).c_str());
}

void check(bool condition, const char* what) {
    if (condition) return;
    ++failures;
    std::printf("FAILED %s\n", what);
}

// The reference of a name as the module writes it: D[<repr>] (plain quoting is enough here).
Text column_ref(const Text& name) { return U"D['" + name + U"']"; }

// Python's reading of a name beyond ASCII, for the few characters these tests use: fullwidth
// letters, digits and the low line as their ASCII twins, the ligature fi as two letters (NFKC);
// no name where that begins with a digit. The module asks Python itself.
Text read_name(const Text& text) {
    Text name;
    for (char32_t c : text) {
        // Fullwidth forms map by offset: U+FF4E minus 0xFF01 plus 0x21 gives 0x4E, which is "n".
        if (c >= 0xFF01 && c <= 0xFF5E) {
            name += c - 0xFF01 + 0x21;
        } else if (c == 0xFB01) {
            name += U"fi";
        } else {
            name += c;
        }
    }
    // A result starting with an ASCII digit gives the empty Text, meaning no name. Fullwidth one,
    // U+FF11, reads as "1" and so gives no name.
    return name.front() >= U'0' && name.front() <= U'9' ? Text() : name;
}

// The whole rewrite with names given in frame order, as the module runs it.
Text rewrite(const Text& formula, const std::vector<Text>& frame_order) {
    std::vector<Text> names;
    // longest_first yields indices into frame_order. For {"price", "price_eur", "qty"}, price_eur
    // comes before price.
    for (std::size_t i : fx::longest_first(frame_order)) names.push_back(frame_order[i]);
    std::vector<Text> references;
    // The references are built in the same order, so names[i] pairs with references[i].
    for (const Text& name : names) references.push_back(column_ref(name));
    return fx::replace_column_names(formula, names, references, read_name);
}

}  // namespace

int main() {
    // worked examples
    check_equal(rewrite(U"price_eur * qty + price", {U"price", U"price_eur", U"qty"}),
                U"D['price_eur'] * D['qty'] + D['price']", "longer names first");
    check_equal(rewrite(U"a + 'a' + \"a\" + 'the a'", {U"a"}), U"D['a'] + 'a' + \"a\" + 'the a'",
                "text inside string literals stays as typed");
    check_equal(rewrite(U"'a'", {U"a"}), U"'a'", "only inside a literal");

    // names stand as names of their own
    check_equal(rewrite(U"separate + rate", {U"rate"}), U"separate + D['rate']", "not inside longer names");
    // In aa, a_b, a1 and 1a, the letter a is part of a longer name or a number, so nothing is
    // replaced.
    check_equal(rewrite(U"aa + a_b + a1 + 1a", {U"a"}), U"aa + a_b + a1 + 1a", "not inside names or numbers");
    check_equal(rewrite(U"s.str.upper() + upper", {U"s", U"upper", U"str"}),
                U"D['s'].str.upper() + D['upper']", "not as an attribute");
    // upper after "x ." counts as an attribute even with blanks around the dot. The 5 in 1.5 is
    // part of the number, while the lone 5 is replaced.
    check_equal(rewrite(U"x . upper + 1.5 + 5", {U"upper", U"5"}), U"x . upper + 1.5 + D['5']",
                "a dot before blanks, and in a number");
    // "a b" starts at index 0, before "b c" at index 2, so "a b" is taken and the overlapping "b
    // c" is then no longer whole.
    check_equal(rewrite(U"a b c", {U"b c", U"a b"}), U"D['a b'] c", "the leftmost name wins");
    check_equal(rewrite(U"price (usd)*2", {U"price", U"price (usd)"}), U"D['price (usd)']*2",
                "the longest name at one place wins");
    // The name holds both quote kinds, and 'it''s' stays as two adjacent literals.
    check_equal(rewrite(U"it's \"q\" + 'it''s'", {U"it's \"q\""}), U"D['it's \"q\"'] + 'it''s'",
                "a name holding quotes");

    // string literals of every form, and comments
    check_equal(rewrite(U"name + ' is a fruit'", {U"name", U"a"}), U"D['name'] + ' is a fruit'",
                "a literal after a name");
    check_equal(rewrite(U"\"banana\"", {U"a"}), U"\"banana\"", "a double-quoted literal");
    check_equal(rewrite(U"a + 'it\\'s a' + a", {U"a"}), U"D['a'] + 'it\\'s a' + D['a']", "an escaped quote");
    check_equal(rewrite(U"a + '''x ' a''' + a", {U"a"}), U"D['a'] + '''x ' a''' + D['a']", "triple quotes");
    // f, r and Rb act as prefixes here, not names. The a inside f'{a}' is left as typed.
    check_equal(rewrite(U"f'{a}' + r\"a\" + Rb'a' + a", {U"a", U"f", U"r"}),
                U"f'{a}' + r\"a\" + Rb'a' + D['a']", "prefixed literals");
    // xf is one name, so the quote after it opens a plain literal and the a inside stays.
    check_equal(rewrite(U"xf'a'", {U"a"}), U"xf'a'", "a longer name before a quote is no prefix");
    check_equal(rewrite(U"a # a note\n+ a", {U"a"}), U"D['a'] # a note\n+ D['a']", "a comment");
    // An unclosed literal stops at the newline, so the a on the next line is replaced.
    check_equal(rewrite(U"'open a\na", {U"a"}), U"'open a\nD['a']", "an open literal ends with its line");
    check_equal(rewrite(U"f\"{d[\"a\"]}\" + a", {U"a", U"d"}), U"f\"{d[\"a\"]}\" + D['a']",
                "a field of an f-string may hold a literal with its quote (Python 3.12)");
    // Index 4 is the opening quote of 'a', and the closing quote is at index 6, so the end is one
    // past it, at 7.
    check(fx::string_literal_end(U"x + 'a' + 1", 4) == 7, "the end of a literal");
    // npos means no literal starts at that index.
    check(fx::string_literal_end(U"rate", 0) == Text::npos, "a name is no literal");

    // the token rewrite
    check_equal(fx::replace_token_not_after_quote(U"aa", U"a", U"R"), U"Ra", "the next occurrence is taken");
    // The token at the start of a later line is replaced as well.
    check_equal(fx::replace_token_not_after_quote(U"a\na", U"a", U"R"), U"R\nR", "start of a later line");
    // The token is matched as plain text, not as a pattern, and "\\1" is inserted as is.
    check_equal(fx::replace_token_not_after_quote(U"x.*y", U".*", U"\\1"), U"x\\1y", "no pattern meaning");
    check_equal(fx::replace_token_not_after_quote(U"abc", U"", U"R"), U"abc", "an empty token changes nothing");

    // placeholders that later names cannot break
    check_equal(rewrite(U"X + A + _0 + 0", {U"X", U"A", U"0", U"_", U"_0"}),
                U"D['X'] + D['A'] + D['_0'] + D['0']", "short names of placeholder characters");
    // The twelve names ca to cl get placeholders 0 to 11, so placeholder 1 and placeholder 10 both
    // occur and must not be confused.
    std::vector<Text> many;
    Text formula;
    for (int i = 0; i < 12; ++i) {
        Text name = U"c" + Text(1, U'a' + i);
        many.push_back(name);
        formula += (i ? U" + " : U"") + name;
    }
    Text expected;
    for (int i = 0; i < 12; ++i) expected += (i ? U" + " : U"") + column_ref(many[i]);
    check_equal(rewrite(formula, many), expected, "placeholder 1 and placeholder 10 apart");

    // the placeholders avoid the formula, the names and the references
    Text pua(1, char32_t(0xE000));
    // This text holds U+E001 followed by n.
    Text tricky = Text(1, char32_t(0xE001)) + U"n";
    // The alphabet is chosen from the texts passed by pointer, and its open and close characters
    // must avoid every character they hold.
    fx::Alphabet alphabet = fx::choose_alphabet({&pua, &tricky});
    check(alphabet.open != 0xE000 && alphabet.open != 0xE001 && alphabet.close != 0xE001,
          "the alphabet skips used characters");
    check_equal(rewrite(pua + U"x" + pua, {U"x"}), pua + column_ref(U"x") + pua, "a formula holding private-use characters");
    // z does not occur, so placed has two entries. Each .second is the index in the given list (x
    // is 0, y is 2), while the placeholders in the formula are numbered 0 and 1.
    fx::FirstStep step = fx::first_step(U"x + y", {U"x", U"z", U"y"}, alphabet, read_name);
    check(step.placed.size() == 2 && step.placed[0].second == 0 && step.placed[1].second == 2,
          "names not found take no number");
    check_equal(step.formula, fx::placeholder(alphabet, 0) + U" + " + fx::placeholder(alphabet, 1),
                "first step placeholders");

    // lone surrogates are characters like any other
    Text lone(1, char32_t(0xDC80));
    // U+DC80 is a lone surrogate, and it is matched like any other character.
    check_equal(rewrite(U"s" + lone + U" * 2", {U"s" + lone}), column_ref(U"s" + lone) + U" * 2", "a lone surrogate");

    // the empty name is skipped
    check_equal(rewrite(U"a + 1", {U"", U"a"}), column_ref(U"a") + U" + 1", "the empty name");

    // names in the replacement fields of f-strings, which the rewrite leaves as typed
    const std::size_t none = Text::npos;
    // Each case gives the index in names of the name that name_in_fstring_field should find, or
    // npos when none should be found.
    const struct {
        const char32_t* formula;
        std::vector<Text> names;
        std::size_t found;
        const char* what;
    } fields[] = {
        {U"f\"{name}!\"", {U"name"}, 0, "a field"},
        {U"F'{x} {a + name}' + f'''{(name)}'''", {U"name"}, 0, "an expression in a field"},
        {U"rf'\\{name}' + fr\"{name}\"", {U"name"}, 0, "raw f-strings"},
        {U"f'{x:{name}}'", {U"name"}, 0, "a field in a format specifier"},
        {U"f\"{f'{name}'}\"", {U"name"}, 0, "a nested f-string"},
        {U"f'{x}' + f'name: {x}'", {U"name"}, none, "the literal text of an f-string"},
        {U"f'{{name}}' + f'\\N{name}'", {U"name"}, none, "escaped braces and a character by its name"},
        {U"f'{x!r}' + f'{x.name} {names}' + f\"{d['name']}\"", {U"name", U"r"}, none,
         "a conversion, an attribute, a longer name, a literal in a field"},
        {U"'{name}' + b'{name}' + \"{}\".format(name) # f'{name}'", {U"name"}, none,
         "plain literals, a name outside a literal, a comment"},
        {U"xf'{name}'", {U"name"}, none, "a longer name before a quote is no prefix"},
        {U"f'{a} {ab}'", {U"ab", U"a"}, 1, "the leftmost name"},
        {U"f'{ab}'", {U"ab", U"a"}, 0, "the first name standing at a place"},
        {U"f'{x if y else name}", {U"name"}, 0, "a literal left open"},
        {U"f'{x != name}'", {U"name"}, 0, "!= is no conversion"},
        {U"f'{ {name: 1}[name] }'", {U"name"}, 0, "braces inside a field"},
        {U"f\"{d[\"k\"]} {name}\"", {U"k", U"name"}, 1, "a literal with the f-string's quote in a field"},
    };
    for (const auto& c : fields) {
        // Each case passes when the returned index equals found.
        check(fx::name_in_fstring_field(c.formula, c.names, read_name) == c.found, c.what);
    }

    // names as Python reads them: NFKC, so a name typed in another form is that column
    const Text fw_name = U"\uFF4E\uFF41\uFF4D\uFF45";  // "name" in fullwidth letters
    const Text ligature_file = U"\uFB01le";                // "file" with the ligature fi
    check_equal(rewrite(fw_name + U" + \"!\"", {U"name"}), U"D['name'] + \"!\"", "a name in fullwidth letters");
    // The fullwidth n followed by "ame" reads as name, as does the plain name.
    check_equal(rewrite(U"\uFF4Eame * 2 + name", {U"name"}), U"D['name'] * 2 + D['name']", "partly fullwidth");
    // Both file and the ligature spelling read as file, so each becomes the reference of the
    // ligature column.
    check_equal(rewrite(U"file + " + ligature_file, {ligature_file}),
                column_ref(ligature_file) + U" + " + column_ref(ligature_file), "a column whose name holds a ligature");
    // When both spellings are columns, the fullwidth text matches its own column as typed rather
    // than the column name.
    check_equal(rewrite(fw_name + U" + name", {U"name", fw_name}), column_ref(fw_name) + U" + D['name']",
                "a name as typed goes first");
    check_equal(rewrite(U"x." + fw_name + U" + '" + fw_name + U"' + " + fw_name + U"s # " + fw_name,
                        {U"name", U"x"}),
                U"D['x']." + fw_name + U" + '" + fw_name + U"' + " + fw_name + U"s # " + fw_name,
                "not as an attribute, in a literal, inside a longer name or in a comment");
    // Fullwidth one reads as 1, which is a number, so column "1" is not used. Fullwidth low line
    // plus a reads as _a.
    check_equal(rewrite(U"\uFF11 + \uFF3Fa", {U"1", U"_a"}), U"\uFF11 + D['_a']", "a number is no name");
    // occurring returns one flag per name, in the order the names are given.
    check(fx::occurring(U"x + " + fw_name, {U"name", U"y", U"x"}, read_name) == std::vector<bool>{true, false, true},
          "a name in another form occurs");
    // "price (usd)" is not a Python name, so python_name returns the empty Text.
    check_equal(fx::python_name(U"price (usd)", read_name), U"", "a name of other characters is found as typed only");
    check(fx::name_in_fstring_field(U"f\"{" + fw_name + U"}!\"", {U"name"}, read_name) == 0,
          "a name in another form in an f-string's field");
    check(fx::name_in_fstring_field(U"f'{x." + fw_name + U"}'", {U"name"}, read_name) == none,
          "an attribute in another form in an f-string's field");

    // "ok" is printed only when no check failed. The exit status is 1 otherwise.
    if (failures == 0) std::printf("ok\n");
    return failures == 0 ? 0 : 1;
}
