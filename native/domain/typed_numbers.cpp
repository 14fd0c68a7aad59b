// Numbers typed into a form (typed_numbers.hpp), read by the numeric reader (numbers.hpp).
#include "domain/typed_numbers.hpp"

#include <cmath>

#include "domain/numbers.hpp"

namespace domain {
namespace {

namespace nx = numbers;

// Used only when NumberInput.hint is null, chosen by input.whole.
const char* const WHOLE_HINT = "Please type a whole number, e.g. 10";
const char* const NUMBER_HINT =
    "Please type a number, e.g. 10 or 2.5, or a calculation of numbers with + - * / // % **, "
    "parentheses, inf, min(), max(), abs() and round()";

// Python's "{:,}" groups thousands, e.g. 50000000 becomes "50,000,000".
std::string grouped(std::int64_t value) { return py::str("{:,}").format(value).cast<std::string>(); }

[[noreturn]] void refuse(const NumberInput& input, py::handle text, py::str problem) {
    // `what`, the hint and `problem` go in as markup and are not escaped; the typed text is cut by
    // shown_typed and escaped by the template.
    const char* hint = input.hint ? input.hint : input.whole ? WHOLE_HINT : NUMBER_HINT;
    zvx::raise_zorvex_error(zvx::html("The {} <b>{}</b> {}.<br><br>{}", zvx::markup(py::str(input.what)), shown_typed(text),
                            zvx::markup(problem), zvx::markup(py::str(hint))));
}

py::object to_python(const nx::Number& number) {
    if (number.whole) return py::int_(number.i);
    return py::float_(number.f);
}

// A Python number as the reader's: ints within 64 bits and floats; anything else is none.
bool to_number(py::handle value, nx::Number& number) {
    // plain_number already turns None, bools and non-numbers into None, so True is never offered
    // as 1.
    py::object plain = plain_number(value);
    if (plain.is_none()) return false;
    if (py::isinstance<py::int_>(plain)) {
        int overflow = 0;
        long long i = PyLong_AsLongLongAndOverflow(plain.ptr(), &overflow);
        // Ints beyond 64 bits are not offered as names, so a text using that name cannot be read.
        if (overflow != 0) return false;
        number = nx::Number::of_int(i);
        return true;
    }
    number = nx::Number::of_float(plain.cast<double>());
    // A NaN name is dropped as well.
    return !std::isnan(number.f);
}

// The bounds of one value, as the phrase that completes "The ... <b>text</b> ...".
void check_bounds(const NumberInput& input, py::handle text, const nx::Number& number) {
    if (input.whole && !number.whole) {
        // 1e3 and 4 / 2 are floats of whole value: what is wrong is how the number is written.
        if (std::isfinite(number.f) && number.f == std::floor(number.f)) {
            refuse(input, text, zvx::html("gives the decimal number {}, where a whole number is needed (typed without a "
                                          "decimal point or an exponent)",
                                          py::repr(py::float_(number.f))));
        }
        refuse(input, text, py::str("is not a whole number"));
    }
    // Only floats can be infinite, so whole numbers skip this check.
    if (input.finite && !number.whole && std::isinf(number.f)) refuse(input, text, py::str("is not a finite number"));
    long double value = number.whole ? static_cast<long double>(number.i) : number.f;
    // Written as !(value > 0) so that a NaN value would also be refused.
    if (input.positive && !(value > 0)) refuse(input, text, py::str("is not greater than 0"));
    // The int64 extremes are the defaults and mean "no bound", so a bound set to an extreme is
    // never checked.
    bool low = input.at_least != std::numeric_limits<std::int64_t>::min();
    bool high = input.at_most != std::numeric_limits<std::int64_t>::max();
    if ((low && value < input.at_least) || (high && value > input.at_most)) {
        // E.g. at_least 1 and at_most 100 give "between 1 and 100"; only at_least 0 gives "at
        // least 0".
        std::string range = low && high ? "between " + grouped(input.at_least) + " and " + grouped(input.at_most)
                            : low       ? "at least " + grouped(input.at_least)
                                        : "at most " + grouped(input.at_most);
        refuse(input, text, py::str("is out of range: it must be " + range));
    }
}

}  // namespace

py::object shown_typed(py::handle text) {
    py::str typed(text);
    // Longer texts keep their first 57 characters plus "...", 60 in all.
    if (py::len(typed) <= 60) return std::move(typed);
    return py::object(typed[py::slice(0, 57, 1)]) + py::str("...");
}

py::object plain_number(py::handle value) {
    if (value.is_none() || py::isinstance<py::bool_>(value)) return py::none();
    // Python ints and floats come back as the same object; numpy integer and floating scalars are
    // converted with int() and float().
    if (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) return py::reinterpret_borrow<py::object>(value);
    py::module_ np = zvx::numpy();
    if (py::isinstance(value, np.attr("integer"))) return zvx::builtins("int")(value);
    if (py::isinstance(value, np.attr("floating"))) return zvx::builtins("float")(value);
    return py::none();
}

py::object read_number(py::handle text, const NumberInput& input, py::dict names) {
    // A non-str value is refused, with its str() shown.
    if (!py::isinstance<py::str>(text)) refuse(input, zvx::builtins("str")(text), py::str("is not a text"));
    nx::Rules rules;
    rules.lists = input.lists;
    for (auto item : names) {
        nx::Number number;
        // Names whose values to_number rejects are skipped silently.
        if (to_number(item.second, number)) rules.names.push_back({zvx::to_u32(item.first), number});
    }
    nx::Reading reading;
    try {
        reading = nx::read(zvx::to_u32(text), rules);
    } catch (const nx::Refused& refused) {
        // The empty text is recognized by this exact reason wording and gets its own "is empty"
        // message.
        if (refused.reason == "nothing is typed") {
            const char* hint = input.hint ? input.hint : input.whole ? WHOLE_HINT : NUMBER_HINT;
            zvx::raise_zorvex_error(zvx::html("The {} is empty.<br><br>{}", zvx::markup(py::str(input.what)), zvx::markup(py::str(hint))));
        }
        py::str reason(refused.reason);
        // A "{}" in the reason marks where the offending part goes; it becomes bold and is filled
        // with refused.part, escaped by the template.
        py::object problem = zvx::html(reason.attr("replace")("{}", "<b>{}</b>"), zvx::from_u32(refused.part));
        refuse(input, text, zvx::html("cannot be read as a number: {}", zvx::markup(problem)));
    }
    // Every value, list items included, is checked before any conversion.
    for (const nx::Number& number : reading.values) check_bounds(input, text, number);
    if (reading.shape == nx::Reading::Shape::one) return to_python(reading.values[0]);
    py::list values;
    for (const nx::Number& number : reading.values) values.append(to_python(number));
    // Shape one gives a bare number, tuple a tuple, anything else a list.
    if (reading.shape == nx::Reading::Shape::tuple) return py::tuple(values);
    return std::move(values);
}

}  // namespace domain
