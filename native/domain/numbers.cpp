// The reader of typed numbers (numbers.hpp): tokens first, then a recursive descent that computes
// as it reads. Arithmetic follows Python's rules for int and float: floor division and modulo take
// the divisor's sign, / always gives a float (of two ints, their exact quotient rounded once),
// round() rounds half to even, an int and a float compare exactly.
//
// Whole numbers are computed in 128 bits and may reach 2**63 in size along the way, so that what
// Python computes within 64 bits is read alike (-9223372036854775808, -2 ** 63); a result must fit
// 64 bits.
#include "numbers.hpp"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace domain::numbers {
namespace {

using Text = std::u32string;
constexpr std::int64_t INT_MAX64 = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT_MIN64 = std::numeric_limits<std::int64_t>::min();

// A whole number along the way: its size is at most 2**63 (LIMIT), so that sums and products of
// two of them never overflow 128 bits.
using Int = __int128;
constexpr Int LIMIT = static_cast<Int>(1) << 63;

[[noreturn]] void refuse(const char* reason, Text part = Text()) { throw Refused{reason, std::move(part)}; }

const char* const TOO_LARGE = "a whole number in it would be larger than 9,223,372,036,854,775,807";
const char* const FLOAT_TOO_LARGE = "a power in it is too large to compute";
const char* const BY_ZERO = "it divides by zero";
const char* const NOT_A_NUMBER = "its value is not a number (as inf - inf is not)";

// A number while it is computed: a whole number up to 2**63 in size, or a float.
struct Value {
    bool whole = true;
    Int i = 0;
    double f = 0.0;

    static Value of_float(double value) { return Value{false, 0, value}; }
    static Value of_int(Int value) {
        if (value > LIMIT || value < -LIMIT) refuse(TOO_LARGE);
        return Value{true, value, 0.0};
    }
    static Value of(const Number& number) { return number.whole ? of_int(number.i) : of_float(number.f); }
    // Rounded once to the nearest float, as Python converts an int.
    double as_double() const { return whole ? static_cast<double>(i) : f; }
};

// ---------------------------------------------------------------- characters

// The characters Python's str.isspace() counts as white space.
bool is_blank(char32_t c) {
    return c == U' ' || (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x1F) || c == 0x85 || c == 0xA0 ||
           c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}
bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_'; }
bool is_word(char32_t c) { return is_letter(c) || is_digit(c); }

// ---------------------------------------------------------------- tokens

enum class Kind { number, name, op, bad, end };

struct Token {
    Kind kind;
    Text text;   // as typed (a number without its underscores is made when it is read)
};

// A number as Python writes it: digits with single underscores between them, a decimal point, an
// exponent. Returns the end of the literal; refuses a literal that runs into letters (1j, 2x, 1e).
std::size_t scan_number(const Text& text, std::size_t at) {
    auto digits = [&](std::size_t i) {   // digit (["_"] digit)*, from a digit
        while (i < text.size()) {
            if (is_digit(text[i])) { ++i; continue; }
            if (text[i] == U'_' && i + 1 < text.size() && is_digit(text[i + 1])) { i += 2; continue; }
            break;
        }
        return i;
    };
    std::size_t i = at;
    if (is_digit(text[i])) i = digits(i);
    if (i < text.size() && text[i] == U'.') {
        ++i;
        if (i < text.size() && is_digit(text[i])) i = digits(i);
    }
    if (i < text.size() && (text[i] == U'e' || text[i] == U'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == U'+' || text[j] == U'-')) ++j;
        if (j < text.size() && is_digit(text[j])) i = digits(j);
    }
    if (i < text.size() && (is_word(text[i]) || text[i] == U'.')) {
        std::size_t j = i;
        while (j < text.size() && (is_word(text[j]) || text[j] == U'.')) ++j;
        refuse("{} is not a number as Python writes one", text.substr(at, j - at));
    }
    return i;
}

std::vector<Token> tokens_of(const Text& text) {
    static const char32_t* const TWO[] = {U"**", U"//"};
    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = text[i];
        if (is_blank(c)) { ++i; continue; }
        if (is_digit(c) || (c == U'.' && i + 1 < text.size() && is_digit(text[i + 1]))) {
            std::size_t end = scan_number(text, i);
            tokens.push_back({Kind::number, text.substr(i, end - i)});
            i = end;
            continue;
        }
        if (is_letter(c)) {
            std::size_t end = i;
            while (end < text.size() && is_word(text[end])) ++end;
            tokens.push_back({Kind::name, text.substr(i, end - i)});
            i = end;
            continue;
        }
        bool two = false;
        for (const char32_t* op : TWO) {
            if (text.compare(i, 2, op) == 0) {
                tokens.push_back({Kind::op, Text(op)});
                i += 2;
                two = true;
                break;
            }
        }
        if (two) continue;
        // A character that has no place in a number is refused where the reader meets it, so that
        // what comes before it (an unknown name, say) is named first.
        bool known = Text(U"+-*/%()[],.").find(c) != Text::npos;
        tokens.push_back({known ? Kind::op : Kind::bad, Text(1, c)});
        ++i;
    }
    tokens.push_back({Kind::end, Text()});
    return tokens;
}

// ---------------------------------------------------------------- literals

const locale_t& c_locale() {
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

Value number_of(const Text& typed) {
    std::string text;
    bool whole = true;
    for (char32_t c : typed) {
        if (c == U'_') continue;
        if (c == U'.' || c == U'e' || c == U'E') whole = false;
        text += static_cast<char>(c);
    }
    if (whole) {
        // Up to 2**63, which a minus before it makes the smallest 64-bit number.
        Int value = 0;
        for (char c : text) {
            value = value * 10 + (c - '0');
            if (value > LIMIT) {
                refuse("{} is larger than 9,223,372,036,854,775,807, the largest whole number that can be used",
                       typed);
            }
        }
        return Value::of_int(value);
    }
    // Correctly rounded as Python reads it; beyond the largest float it is inf, as in Python.
    return Value::of_float(strtod_l(text.c_str(), nullptr, c_locale()));
}

// ---------------------------------------------------------------- arithmetic

Value checked(Value value) {
    if (!value.whole && std::isnan(value.f)) refuse(NOT_A_NUMBER);
    return value;
}

// -1, 0 as a < b, a == b, a > b; an int and a float compare exactly (long double holds
// every whole number up to 2**63 and every double).
long double exactly(const Value& a) {
    if (!a.whole) return a.f;
    return static_cast<long double>(a.i);
}

int compare(const Value& a, const Value& b) {
    if (a.whole && b.whole) return (a.i > b.i) - (a.i < b.i);
    long double x = exactly(a);
    long double y = exactly(b);
    return (x > y) - (x < y);
}

Int floor_div(Int a, Int b) {
    Int q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

Int floor_mod(Int a, Int b) {
    Int r = a % b;
    if (r != 0 && ((r < 0) != (b < 0))) r += b;
    return r;
}

int bit_length(unsigned __int128 value) {
    int bits = 0;
    while (value != 0) {
        value >>= 1;
        ++bits;
    }
    return bits;
}

// a / b of two whole numbers as Python computes it: the exact quotient, rounded once to the nearest
// float (halves to even). At least 55 bits of the quotient are computed, the rest is known only
// as whether it is zero; both quotients are far from the limits of a float.
double true_divide(Int a, Int b) {
    bool negative = (a < 0) != (b < 0);
    unsigned __int128 n = static_cast<unsigned __int128>(a < 0 ? -a : a);
    unsigned __int128 d = static_cast<unsigned __int128>(b < 0 ? -b : b);
    if (n == 0) return negative ? -0.0 : 0.0;
    int shift = 55 - (bit_length(n) - bit_length(d));
    if (shift < 0) shift = 0;
    n <<= shift;   // at most 2**63 * 2**119 / 2**63 in size: fits
    unsigned __int128 q = n / d;
    bool sticky = n % d != 0;
    int drop = bit_length(q) - 53;   // at least 2: q has 55 bits or more
    unsigned __int128 low = q & ((static_cast<unsigned __int128>(1) << drop) - 1);
    unsigned __int128 half = static_cast<unsigned __int128>(1) << (drop - 1);
    q >>= drop;
    if (low > half || (low == half && (sticky || (q & 1) != 0))) ++q;
    double result = std::ldexp(static_cast<double>(static_cast<std::uint64_t>(q)), drop - shift);
    return negative ? -result : result;
}

// Python's float divmod: the floor of the quotient and a remainder with the divisor's sign.
std::pair<double, double> float_divmod(double vx, double wx) {
    double mod = std::fmod(vx, wx);
    double div = (vx - mod) / wx;
    if (mod != 0.0) {
        if ((wx < 0) != (mod < 0)) {
            mod += wx;
            div -= 1.0;
        }
    } else {
        mod = std::copysign(0.0, wx);
    }
    double floordiv;
    if (div != 0.0) {
        floordiv = std::floor(div);
        if (div - floordiv > 0.5) floordiv += 1.0;
    } else {
        floordiv = std::copysign(0.0, vx / wx);
    }
    return {floordiv, mod};
}

Value power(const Value& base, const Value& exponent) {
    if (base.whole && exponent.whole && exponent.i >= 0) {
        Int b = base.i;
        Int e = exponent.i;
        if (b == 0) return Value::of_int(e == 0 ? 1 : 0);
        if (b == 1) return Value::of_int(1);
        if (b == -1) return Value::of_int(e % 2 == 0 ? 1 : -1);
        // |b| >= 2: more than 63 halvings of the exponent cannot fit, so this loop is short. Each
        // product is of two numbers within 2**63 and is checked before the next.
        Value result = Value::of_int(1);
        while (e > 0) {
            if (e & 1) result = Value::of_int(result.i * b);
            e >>= 1;
            if (e > 0) b = Value::of_int(b * b).i;
        }
        return result;
    }
    double x = base.as_double();
    double y = exponent.as_double();
    if (y == 0.0) return Value::of_float(1.0);
    if (x == 0.0 && y < 0.0) refuse("it raises 0 to a negative power");
    if (x < 0.0 && std::isfinite(x) && std::isfinite(y) && y != std::floor(y)) {
        refuse("it raises a negative number to a fractional power");
    }
    double result = std::pow(x, y);
    if (std::isinf(result) && std::isfinite(x) && std::isfinite(y)) refuse(FLOAT_TOO_LARGE);
    return checked(Value::of_float(result));
}

Value binary(char32_t op, bool doubled, const Value& a, const Value& b) {
    if (op == U'*' && doubled) return power(a, b);
    if (op == U'/' && !doubled) {
        if (a.whole && b.whole) {
            if (b.i == 0) refuse(BY_ZERO);
            return Value::of_float(true_divide(a.i, b.i));
        }
        double y = b.as_double();
        if (y == 0.0) refuse(BY_ZERO);
        return checked(Value::of_float(a.as_double() / y));
    }
    if (a.whole && b.whole) {
        // Both within 2**63 in size: neither a sum nor a product overflows 128 bits.
        switch (op) {
            case U'+': return Value::of_int(a.i + b.i);
            case U'-': return Value::of_int(a.i - b.i);
            case U'*': return Value::of_int(a.i * b.i);
            case U'/':
                if (b.i == 0) refuse(BY_ZERO);
                return Value::of_int(floor_div(a.i, b.i));
            case U'%':
                if (b.i == 0) refuse(BY_ZERO);
                return Value::of_int(floor_mod(a.i, b.i));
        }
    }
    double x = a.as_double();
    double y = b.as_double();
    switch (op) {
        case U'+': return checked(Value::of_float(x + y));
        case U'-': return checked(Value::of_float(x - y));
        case U'*': return checked(Value::of_float(x * y));
        default: break;
    }
    if (y == 0.0) refuse(BY_ZERO);
    if (std::isinf(x) || std::isnan(y)) refuse(NOT_A_NUMBER);
    auto [quotient, remainder] = float_divmod(x, y);
    return checked(Value::of_float(op == U'/' ? quotient : remainder));
}

Value negate(const Value& a) {
    if (!a.whole) return Value::of_float(-a.f);
    return Value::of_int(-a.i);
}

// A float to a whole number, toward zero (int) or to the nearest, halves to even (round).
Value to_whole(double value, bool nearest) {
    if (!std::isfinite(value)) refuse("inf cannot be made a whole number");
    double whole = nearest ? std::nearbyint(value) : std::trunc(value);
    if (whole < -9223372036854775808.0 || whole > 9223372036854775808.0) refuse(TOO_LARGE);
    return Value::of_int(static_cast<Int>(whole));
}

// round(value, digits) of a float, correctly rounded half to even as Python does: the exact
// decimal expansion of the float is rounded as text and read back.
double round_float(double value, std::int64_t digits) {
    if (!std::isfinite(value) || value == 0.0) return value;
    if (digits > 330) return value;
    if (digits < -330) return std::copysign(0.0, value);
    int length = std::snprintf(nullptr, 0, "%.1100f", std::fabs(value));
    std::string exact(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(exact.data(), exact.size(), "%.1100f", std::fabs(value));
    exact.resize(static_cast<std::size_t>(length));
    std::size_t point = exact.find('.');
    std::string all = exact.substr(0, point) + exact.substr(point + 1);   // digits, point after `point`
    std::int64_t keep = static_cast<std::int64_t>(point) + digits;      // digits kept from the left
    // Pad on the left so that the kept part is never empty.
    std::size_t pad = keep < 1 ? static_cast<std::size_t>(1 - keep) : 0;
    all.insert(0, pad, '0');
    keep += static_cast<std::int64_t>(pad);
    point += pad;
    std::string kept = all.substr(0, static_cast<std::size_t>(keep));
    std::string rest = all.substr(static_cast<std::size_t>(keep));
    bool up = false;
    if (!rest.empty() && rest[0] >= '5') {
        bool beyond = rest.find_first_not_of('0', 1) != std::string::npos;
        up = rest[0] > '5' || beyond || ((kept.back() - '0') % 2 == 1);
    }
    if (up) {
        std::size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
            kept.insert(0, 1, '1');
            ++point;
        } else {
            ++kept[i - 1];
        }
    }
    std::string text = kept;
    if (static_cast<std::int64_t>(kept.size()) < static_cast<std::int64_t>(point)) {
        text.append(point - kept.size(), '0');
    }
    // Now `text` holds the digits of the result up to where they were kept; place the point.
    std::string number = static_cast<std::int64_t>(text.size()) > static_cast<std::int64_t>(point)
                             ? text.substr(0, point) + "." + text.substr(point)
                             : text;
    double result = strtod_l(number.c_str(), nullptr, c_locale());
    return std::copysign(result, value);
}

// round(value, digits) of a whole number: to a multiple of 10**-digits, halves to even. A number
// within 2**63 (less than 10**19) in size is less than half of 10**20, so it rounds to 0 there.
Value round_int(Int value, std::int64_t digits) {
    if (digits >= 0) return Value::of_int(value);
    if (digits < -19) return Value::of_int(0);
    Int step = 1;
    for (std::int64_t k = 0; k < -digits; ++k) step *= 10;
    Int q = floor_div(value, step);
    Int r = value - q * step;   // 0 <= r < step
    if (r > step - r || (r == step - r && (q % 2 != 0))) ++q;
    return Value::of_int(q * step);
}

// ---------------------------------------------------------------- the reader

class Reader {
public:
    Reader(std::vector<Token> tokens, const Rules& rules) : tokens_(std::move(tokens)), rules_(rules) {}

    std::vector<Value> top(Reading::Shape& shape) {
        std::vector<Value> values;
        const Token& first = peek();
        bool bracket = is_op(first, U"[");
        bool paren = is_op(first, U"(") && rules_.lists && encloses_a_tuple();
        if (rules_.lists && (bracket || paren)) {
            shape = bracket ? Reading::Shape::list : Reading::Shape::tuple;
            const char32_t* close = bracket ? U"]" : U")";
            next();
            while (!is_op(peek(), close)) {
                values.push_back(expression());
                if (!is_op(peek(), U",")) break;
                next();
            }
            expect(close);
        } else {
            if (bracket) refuse("a list may not be typed here");
            values.push_back(expression());
        }
        if (peek().kind != Kind::end) unexpected();
        return values;
    }

private:
    std::vector<Token> tokens_;
    const Rules& rules_;
    std::size_t at_ = 0;
    int depth_ = 0;

    const Token& peek() const { return tokens_[at_]; }
    const Token& next() { return tokens_[at_++]; }
    static bool is_op(const Token& token, const char32_t* op) { return token.kind == Kind::op && token.text == op; }

    [[noreturn]] void unexpected() const {
        const Token& token = peek();
        if (token.kind == Kind::end) refuse("it ends too early (a number or a closing parenthesis is missing)");
        if (token.kind == Kind::bad) refuse("{} may not be typed in a number", token.text);
        refuse("{} is not expected where it stands", token.text);
    }

    void expect(const char32_t* op) {
        if (!is_op(peek(), op)) unexpected();
        next();
    }

    // Whether the text is "(" ... ")" as a whole with a comma at the first level (or "()").
    bool encloses_a_tuple() const {
        int level = 0;
        bool comma = false;
        for (std::size_t i = 0; i < tokens_.size(); ++i) {
            const Token& token = tokens_[i];
            if (is_op(token, U"(") || is_op(token, U"[")) ++level;
            if (is_op(token, U")") || is_op(token, U"]")) {
                --level;
                if (level == 0) return tokens_[i + 1].kind == Kind::end && (comma || i == 1);
            }
            if (level == 1 && is_op(token, U",")) comma = true;
        }
        return false;
    }

    struct Deeper {
        explicit Deeper(int& depth) : depth_(depth) {
            if (++depth_ > MAX_DEPTH) refuse("its parentheses are nested too deeply");
        }
        ~Deeper() { --depth_; }
        int& depth_;
    };

    // expression := term (("+" | "-") term)*
    Value expression() {
        Deeper deeper(depth_);
        Value value = term();
        while (is_op(peek(), U"+") || is_op(peek(), U"-")) {
            char32_t op = next().text[0];
            value = binary(op, false, value, term());
        }
        return value;
    }

    // term := factor (("*" | "/" | "//" | "%") factor)*
    Value term() {
        Value value = factor();
        while (is_op(peek(), U"*") || is_op(peek(), U"/") || is_op(peek(), U"//") || is_op(peek(), U"%")) {
            Text op = next().text;
            value = binary(op[0], op.size() == 2, value, factor());
        }
        return value;
    }

    // factor := ("+" | "-") factor | power
    Value factor() {
        if (is_op(peek(), U"-") || is_op(peek(), U"+")) {
            bool minus = next().text == U"-";
            Deeper deeper(depth_);
            Value value = factor();
            return minus ? negate(value) : value;
        }
        return power_();
    }

    // power := primary ["**" factor]
    Value power_() {
        Value base = primary();
        if (!is_op(peek(), U"**")) return base;
        next();
        Deeper deeper(depth_);
        return power(base, factor());
    }

    Value primary() {
        const Token& token = peek();
        if (token.kind == Kind::number) return number_of(next().text);
        if (is_op(token, U"(")) {
            next();
            Value value = expression();
            expect(U")");
            return value;
        }
        if (token.kind == Kind::name) return named();
        unexpected();
    }

    // A name, a dotted name of numpy, or a call of one of the known functions.
    Value named() {
        Text name = next().text;
        if (name == U"np" && is_op(peek(), U".")) {
            next();
            if (peek().kind != Kind::name) unexpected();
            name += U"." + next().text;
        }
        if (is_op(peek(), U"(")) return call(name);
        if (name == U"inf" || name == U"np.inf") return Value::of_float(std::numeric_limits<double>::infinity());
        if (name == U"np.pi") return Value::of_float(M_PI);
        if (name == U"np.e") return Value::of_float(M_E);
        for (const auto& [known, value] : rules_.names) {
            if (known == name) return Value::of(value);
        }
        refuse("{} is not a name that may be used", name);
    }

    Value call(const Text& name) {
        static const char32_t* const FUNCTIONS[] = {U"min", U"max", U"abs", U"round", U"int", U"float",
                                                    U"np.int64", U"np.float64"};
        bool known = false;
        for (const char32_t* function : FUNCTIONS) known = known || name == function;
        if (!known) refuse("{} is not a function that may be used", name);
        Deeper deeper(depth_);
        next();  // "("
        std::vector<Value> args;
        while (!is_op(peek(), U")")) {
            args.push_back(expression());
            if (!is_op(peek(), U",")) break;
            next();
        }
        expect(U")");

        if (name == U"min" || name == U"max") {
            if (args.size() < 2) refuse("{}() needs two or more numbers", name);
            Value best = args[0];
            for (const Value& arg : args) {
                int order = compare(arg, best);
                if (name == U"min" ? order < 0 : order > 0) best = arg;
            }
            return best;
        }
        if (name == U"round") {
            if (args.empty() || args.size() > 2) refuse("round() takes a number and, optionally, a number of digits");
            const Value& value = args[0];
            if (args.size() == 1) return value.whole ? value : to_whole(value.f, true);
            if (!args[1].whole) refuse("the number of digits of round() must be a whole number");
            // Digits beyond 64 bits round a float not at all (large) or to 0 (small), as do +-330.
            Int digits_wide = args[1].i;
            std::int64_t digits = digits_wide > 1000 ? 1000 : digits_wide < -1000 ? -1000
                                                                                 : static_cast<std::int64_t>(digits_wide);
            if (value.whole) return round_int(value.i, digits);
            return Value::of_float(round_float(value.f, digits));
        }
        if (args.size() != 1) refuse("{}() takes one number", name);
        const Value& value = args[0];
        if (name == U"abs") {
            if (!value.whole) return Value::of_float(std::fabs(value.f));
            return Value::of_int(value.i < 0 ? -value.i : value.i);
        }
        if (name == U"int" || name == U"np.int64") return value.whole ? value : to_whole(value.f, false);
        return Value::of_float(value.as_double());   // float, np.float64
    }
};

}  // namespace

Reading read(const std::u32string& text, const Rules& rules) {
    if (text.size() > MAX_TEXT) refuse("it is longer than 100,000 characters");
    std::vector<Token> tokens = tokens_of(text);
    if (tokens.size() == 1) refuse("nothing is typed");
    Reading reading;
    for (const Value& value : Reader(std::move(tokens), rules).top(reading.shape)) {
        if (!value.whole) {
            reading.values.push_back(Number::of_float(value.f));
            continue;
        }
        if (value.i > INT_MAX64 || value.i < INT_MIN64) refuse(TOO_LARGE);
        reading.values.push_back(Number::of_int(static_cast<std::int64_t>(value.i)));
    }
    return reading;
}

}  // namespace domain::numbers
