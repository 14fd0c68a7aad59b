"""The reader of typed numbers of the domain library, as plain C++: its own probe program, built
from the library's source and run here (skipped where no C++ compiler is installed). Whatever it
reads must equal what Python's arithmetic makes of the same text; everything else is refused."""

import math
import random
import subprocess

import numpy as np
import pytest

@pytest.fixture(scope="module")
def probe(plain_probe):
    program = plain_probe("numbers_probe", "numbers.cpp")

    def read(*lines):
        result = subprocess.run([str(program)], input="\n".join(lines) + "\n", capture_output=True,
                                text=True, timeout=60)
        assert result.returncode == 0, result.stderr
        return result.stdout.splitlines()

    return read


def python_value(text):
    """What Python makes of a text that the reader should read alike."""
    names = {"__builtins__": {"min": min, "max": max, "abs": abs, "round": round, "int": int, "float": float},
             "inf": math.inf, "np": np, "min_value": 7}
    return eval(text, names)  # the test's own expressions, never a user's


def shown(value):
    if isinstance(value, (list, tuple)):
        kind = "list" if isinstance(value, list) else "tuple"
        return kind + "".join((", " if i else " ") + shown(v) for i, v in enumerate(value))
    if isinstance(value, (int, np.integer)):
        return f"int {int(value)}"
    return f"float {float(value).hex()}"


def c_hex(line):
    """The probe prints floats with C's %a; Python's float.hex() writes them another way."""
    def one(part):
        kind, _, number = part.partition(" ")
        if kind != "float":
            return part
        value = math.inf if number == "inf" else -math.inf if number == "-inf" else float.fromhex(number)
        return "float " + value.hex()
    head, _, rest = line.partition(" ")
    if head in ("list", "tuple"):
        return head + (" " + ", ".join(one(p) for p in rest.split(", ")) if rest else "")
    return one(line)


SAME_AS_PYTHON = [
    # numbers as Python writes them
    "42", "0", "00", "1_000", "2.5", ".5", "5.", "1e3", "1E-3", "1_0.2_5", "1e400", "1e-310",
    # precedence and association
    "1 + 2 * 3", "-2 ** 2", "2 ** -1", "2 ** 3 ** 2", "(1 + 2) * 3", "- - 4", "+3", "10 - 4 - 3",
    "2 * -3", "-(4)",
    # Python's division and modulo
    "7 / 2", "10 / 4", "7 // 2", "-7 // 2", "7 // -2", "-7 % 3", "7 % -3", "7.5 // 2", "-7.5 % 2",
    "7.5 % -2", "5 // inf", "-5 // inf", "-5.0 % inf", "1 / 3 * 3", "0.1 + 0.2",
    # powers
    "2 ** 62", "(-2) ** 63", "(-3) ** 3", "0 ** 0", "0.0 ** 0", "2.0 ** 0.5", "4 ** 0.5", "(-8) ** 2.0",
    "10 ** -2", "1 ** 10 ** 18", "(-1) ** 10 ** 18 + 0", "(-1) ** (10 ** 18 + 1)", "inf ** 2", "2 ** -inf",
    # names and calls
    "inf", "-inf", "np.inf", "np.pi", "np.e", "min_value + 100", "min(3, 2.0, 2)", "max(1, 1.0)",
    "max(-inf, 3)", "abs(-3)", "abs(-2.5)", "round(2.5)", "round(3.5)", "round(-2.5)", "round(2.675, 2)",
    "round(1234.5, -2)", "round(1250, -2)", "round(1350, -2)", "round(-1250, -2)", "round(15, -1)",
    "round(0.5, 0)", "round(9.99, 1)", "round(1e300, -299)", "round(5e-324, 400)", "round(123.456, -5)",
    "round(7, 3)", "round(inf, 2)", "int(2.9)", "int(-2.9)", "int(np.pi)", "float(3)", "np.int64(7.9)",
    "np.float64(20)", "round(2 ** 52 + 0.5)", "int(1e18)",
    # exact comparison of an int and a float
    "min(2 ** 53 + 1, 2.0 ** 53)", "max(2 ** 53 + 1, 2.0 ** 53)",
    # the ends of 64 bits, reached through 2 ** 63 on the way
    "-9223372036854775808", "-2 ** 63", "-(9223372036854775808)", "-9223372036854775808 // -1 - 1",
    "2 ** 63 - 1", "abs(-2 ** 63) - 1", "(-2) ** 63", "int(9223372036854775808.0) - 1", "min(-2 ** 63, 0)",
    # rounding a whole number to far more digits than it has
    "round(-1, -38)", "round(-1, -19)", "round(5 * 10 ** 18, -19)", "round(-5 * 10 ** 18, -19)",
    "round(-9223372036854775808, -18)", "round(25, -100)", "round(2.5, 9223372036854775807)",
    # true division of whole numbers: the exact quotient, rounded once
    "(2 ** 53 + 1) / 3", "(2 ** 53 + 1) / 1", "(2 ** 53 + 3) / 1", "-(2 ** 53 + 1) / 1", "0 / -5", "-7 / 2",
    "1 / (2 ** 63 - 1)", "(2 ** 63 - 1) / 3", "-9223372036854775808 / 7", "(2 ** 62 + 2 ** 9 + 1) / 2 ** 10",
]


def test_reads_as_python_does(probe):
    got = probe(*SAME_AS_PYTHON)
    for text, line in zip(SAME_AS_PYTHON, got):
        assert c_hex(line) == shown(python_value(text)), text


def test_divides_whole_numbers_as_python_does(probe):
    # quotients of whole numbers of every size within 64 bits, halfway cases among them
    rng = random.Random(13)
    texts = []
    for _ in range(3000):
        a, b = (rng.choice([-1, 1]) * rng.getrandbits(rng.randrange(1, 64)) for _ in range(2))
        texts.append(f"{a} / {b or 1}")
    texts += [f"{2 ** 53 + k} / {d}" for k in range(1, 8) for d in (1, 2, 3, 5)]
    got = probe(*texts)
    for text, line in zip(texts, got):
        assert c_hex(line) == shown(python_value(text)), text


@pytest.mark.parametrize("text, expected", [
    ("list:[0, 18, 65, 120]", [0, 18, 65, 120]),
    ("list:(0, 1.5, 3)", (0, 1.5, 3)),
    ("list:[1, 2 * 3, ]", [1, 6]),
    ("list:(5,)", (5,)),
    ("list:(5)", 5),          # parentheses alone make no tuple
    ("list:(1) + (2)", 3),
    ("list:[]", []),
])
def test_lists_where_they_are_allowed(probe, text, expected):
    (line,) = probe(text)
    assert c_hex(line) == shown(expected)


@pytest.mark.parametrize("text, reason", [
    ("", "refused nothing is typed []"),
    ("  \t ", "refused nothing is typed []"),
    ("9 ** 9 ** 9", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("2 ** 63", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("9223372036854775808", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("-9223372036854775808 - 1", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("list:[1, 2 ** 63]", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("round(9 * 10 ** 18, -19)", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("99999999999999999999", "refused {} is larger than 9,223,372,036,854,775,807, the largest whole number "
                             "that can be used [99999999999999999999]"),
    ("2.0 ** 10000", "refused a power in it is too large to compute []"),
    ("(-8) ** (1 / 3)", "refused it raises a negative number to a fractional power []"),
    ("0 ** -1", "refused it raises 0 to a negative power []"),
    ("1 / 0", "refused it divides by zero []"),
    ("1 // 0.0", "refused it divides by zero []"),
    ("5 % 0", "refused it divides by zero []"),
    ("inf - inf", "refused its value is not a number (as inf - inf is not) []"),
    ("0 * inf", "refused its value is not a number (as inf - inf is not) []"),
    ("inf // 2", "refused its value is not a number (as inf - inf is not) []"),
    ("round(inf)", "refused inf cannot be made a whole number []"),
    ("round(1e300)", "refused a whole number in it would be larger than 9,223,372,036,854,775,807 []"),
    ("round(2.5, 1.5)", "refused the number of digits of round() must be a whole number []"),
    ("min(3)", "refused {}() needs two or more numbers [min]"),
    ("abs(1, 2)", "refused {}() takes one number [abs]"),
    ("[1, 2]", "refused a list may not be typed here []"),
    ("(1, 2)", "refused {} is not expected where it stands [,]"),
    ("1j", "refused {} is not a number as Python writes one [1j]"),
    ("0x10", "refused {} is not a number as Python writes one [0x10]"),
    ("1.5.2", "refused {} is not a number as Python writes one [1.5.2]"),
    ("1e", "refused {} is not a number as Python writes one [1e]"),
    ("1 +", "refused it ends too early (a number or a closing parenthesis is missing) []"),
    ("(1 + 2", "refused it ends too early (a number or a closing parenthesis is missing) []"),
    ("1 + 2)", "refused {} is not expected where it stands [)]"),
    ("1 2", "refused {} is not expected where it stands [2]"),
    ("x", "refused {} is not a name that may be used [x]"),
    ("np", "refused {} is not a name that may be used [np]"),
    ("np.nan", "refused {} is not a name that may be used [np.nan]"),
    ("pi", "refused {} is not a name that may be used [pi]"),
    ("__import__('os').system('touch marker')", "refused {} is not a function that may be used [__import__]"),
    ("pd.io.common.os.system('x')", "refused {} is not a name that may be used [pd]"),
    ("np.sum([1])", "refused {} is not a function that may be used [np.sum]"),
    ("inf(2)", "refused {} is not a function that may be used [inf]"),
    ("round(x=2)", "refused {} is not a name that may be used [x]"),
    ("1 = 1", "refused {} may not be typed in a number [=]"),
    ("2 ^ 3", "refused {} may not be typed in a number [^]"),
    ("１０", "refused {} may not be typed in a number [\\uFF11]"),
    ("(" * 60 + "1" + ")" * 60, "refused its parentheses are nested too deeply []"),
    ("-" * 200 + "1", "refused its parentheses are nested too deeply []"),
    ("list:[[1]]", "refused {} is not expected where it stands [[]"),
    ("list:[1, 2", "refused it ends too early (a number or a closing parenthesis is missing) []"),
    ("list:[1, 2] + [3]", "refused {} is not expected where it stands [+]"),
])
def test_refuses_with_a_reason(probe, text, reason):
    assert probe(text) == [reason]


def test_long_texts_are_refused_before_they_are_read(probe):
    (line,) = probe("1" + " + 1" * 30000)
    assert line == "refused it is longer than 100,000 characters []"
    (line,) = probe("1" + " + 1" * 20000)  # long but allowed: read in one pass
    assert line == "int 20001"
