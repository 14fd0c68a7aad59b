"""The domain library's Python tokenizer (native/domain/python_source.hpp) as plain C++: its own
probe program, built from the library's source and run here (skipped where no C++ compiler is
installed). On code Python reads, its tokens, logical lines and attribute names are those of
Python's own tokenize module, and the names in f-strings' fields those of Python's parser; on
code Python refuses it reads on, as Python 3.12 reads f-strings, and never recurses."""

import ast
import io
import subprocess
import sys
import tokenize
from collections import Counter, namedtuple

import pytest

Token = namedtuple("Token", "kind text begin end level depth after_dot line_start open raw")


@pytest.fixture(scope="module")
def probe(plain_probe):
    program = plain_probe("python_source_probe", "python_source.cpp", "-O1")

    def run(sources, ends=False):
        lines = [("end " if ends else "") + " ".join(f"{ord(c):x}" for c in source) for source in sources]
        result = subprocess.run([str(program)], input="\n".join(lines) + "\n", capture_output=True, text=True,
                                timeout=120)
        assert result.returncode == 0, result.stderr
        blocks = result.stdout.split("\n\n")[:len(sources)]
        if ends:
            return [[int(end) for end in block.split()] for block in blocks]
        out = []
        for source, block in zip(sources, blocks):
            tokens = []
            for line in block.splitlines():
                kind, begin, end, level, depth, flags = line.split()
                begin, end = int(begin), int(end)
                tokens.append(Token(kind, source[begin:end], begin, end, int(level), int(depth), "d" in flags,
                                    "L" in flags, "o" in flags, "r" in flags))
            out.append(tokens)
        return out

    return run


# Code Python reads, in every form the tokenizer must tell apart.
VALID = [
    "x = 1\ny = x.real + 2\n",
    "if a:\n    b = (c,\n         d)  # a comment\n\n    # a line of its own\n    e = f \\\n        + g\n",
    "@decorator(key=1)\nasync def f(a, /, b: int = 2, *args, c=3, **kw) -> None:\n    return await a\n",
    "s = 'it\\'s' + \"q\\\"\" + '''a\n'b'\n''' + \"\"\"x\"\"\" + r'\\d' + b'\\x00' + Rb'\\n' + u'u'\n",
    "n = 0x1F + 1_000 + 1e-5 + 1.5j + .5 + 0o7 + 0b1 + 1E+3\n",
    "a **= b // c >> 1 << 2 <= 3 >= 4 == 5 != 6 -> 7 := 8 ... @ m @= n ^ ~o | p & q\n",
    "y = (a\n     .b\n     .c)\nz = a.\\\n    d\n",
    "ｄｆ2.shape + ﬁle + naïve\n",
    "lst[1:2, ::3]\nd = {k: v for k, v in items}\n",
    "x = 1\r\ny = 2\r\n",
    "x = 1\f\ny = 2\n",
    "class A(B, metaclass=M):\n    def m(self): return self\n",
    "lambda x, *a, y=1, **k: (x, a, y, k)\n",
    "print(f'{a!r:>{width}} {b.c=} {{d}} {e:%Y-%m-%d}' + F\"{g['h']}\" + rf'\\{i}' + f'''{j\n}''')\n",
    "v = f'{x:{y}.{z}}' + f'\\N{EM DASH}{w}'\n",
    "import os.path as p\nfrom . import (q,\n    r)\n",
    "x = 1; y = 2\nif x: y = 3\n",
]


# From Python 3.12 on, tokenize gives an f-string as its start, the tokens of its fields and its
# end (PEP 701), as the probe does; before, as one string.
PEP_701 = sys.version_info >= (3, 12)


def python_tokens(source):
    """(kind, text, line start, after a dot) of each token of Python's own tokenize."""
    out, line_start, after_dot = [], True, False
    for token in tokenize.generate_tokens(io.StringIO(source).readline):
        kind = tokenize.tok_name[token.type]
        if kind in ("NEWLINE", "ENDMARKER"):
            line_start, after_dot = True, False
            continue
        if kind in ("NL", "INDENT", "DEDENT", "FSTRING_MIDDLE"):   # (an f-string's text: no token of ours)
            continue
        if kind == "COMMENT":
            out.append(("comment", token.string, False, False))
            continue
        kind = {"NAME": "name", "NUMBER": "number", "STRING": "string", "OP": "op",
                "FSTRING_START": "fstring_start", "FSTRING_END": "fstring_end"}[kind]
        out.append((kind, token.string, line_start, kind == "name" and after_dot))
        line_start, after_dot = False, token.string == "."
    return out


def merged(source, tokens):
    """The tokens with each f-string (start, fields, end) as one string, as Python 3.11 reads it,
    and brackets as operators."""
    out, start = [], None
    for token in tokens:
        if start is not None:
            if token.kind == "fstring_end" and token.level == start.level:
                out.append(("string", source[start.begin:token.end], start.line_start, False))
                start = None
            continue
        if token.kind == "fstring_start":
            start = token
            continue
        kind = "op" if token.kind in ("open", "close") else token.kind
        out.append((kind, token.text, token.line_start, token.after_dot))
    return out


def with_fields(tokens):
    """The tokens as Python 3.12's tokenize gives them: brackets, and the braces and colons of
    replacement fields, as operators; a conversion as "!" and a name."""
    out = []
    for token in tokens:
        if token.kind == "conversion":
            out += [("op", "!", False, False), ("name", token.text[1:], False, False)]
            continue
        kind = "op" if token.kind in ("open", "close", "field_open", "field_close", "format_spec") else token.kind
        out.append((kind, token.text, token.line_start, token.after_dot))
    return out


def test_tokens_are_those_of_python_s_tokenizer(probe):
    for source, tokens in zip(VALID, probe(VALID)):
        ours = with_fields(tokens) if PEP_701 else merged(source, tokens)
        assert ours == python_tokens(source), source


def test_a_literal_ends_where_python_s_does(probe):
    ends = probe(VALID, ends=True)
    for source, found in zip(VALID, ends):
        lines = source.splitlines(keepends=True)
        offsets = [0]
        for line in lines:
            offsets.append(offsets[-1] + len(line))
        starts = []   # f-strings begun (Python 3.12 on): their literal ends with their end token
        for token in tokenize.generate_tokens(io.StringIO(source).readline):
            begin = offsets[token.start[0] - 1] + token.start[1]
            end = offsets[token.end[0] - 1] + token.end[1]
            kind = tokenize.tok_name[token.type]
            if kind == "FSTRING_START":
                starts.append((begin, token))
            elif kind == "FSTRING_END":
                start, opening = starts.pop()
                assert found[start] == end, (source, opening)
            elif token.type in (tokenize.STRING, tokenize.NAME, tokenize.NUMBER, tokenize.OP):
                assert found[begin] == (end if token.type == tokenize.STRING else -1), (source, token)
        assert not starts


FSTRINGS = [
    "f'{a} {b.c} {d!r} {e:>{f}} {g=} {h[i]} {j(k=l)}'",
    "f'''{m\n  + n}''' + F\"{o:{p}.{q}}\"",
    "rf'\\{r}' + fr\"{s}\\\\{t}\" + f'\\N{EM DASH}{u}'",
    "f\"{f'{v}' + w}\" + f'{x if y else z}' + f'{ {aa: 1}[bb] }'",
    "f'{cc!s:{dd}}' + f'{ee != ff}' + f'{{gg}} {hh}'",
    "f'{(lambda ii: ii)(jj)}'",
]


def parser_names(source):
    """The names (variables, parameters, keyword arguments) and attribute names inside the
    outermost f-strings of `source`, as Python's parser reads them."""
    names, attributes = Counter(), Counter()

    def visit(node, inside):
        inside = inside or isinstance(node, ast.JoinedStr)
        if inside and isinstance(node, ast.Name):
            names[node.id] += 1
        elif inside and isinstance(node, ast.Attribute):
            attributes[node.attr] += 1
        elif inside and isinstance(node, (ast.arg, ast.keyword)):
            names[node.arg] += 1
        for child in ast.iter_child_nodes(node):
            visit(child, inside)

    visit(ast.parse(source), False)
    return names, attributes


def test_the_fields_of_f_strings_are_code_as_python_parses_them(probe):
    for source, tokens in zip(FSTRINGS, probe(FSTRINGS)):
        in_fields = [token for token in tokens if token.kind == "name" and token.level > 0
                     and token.text not in ("lambda", "if", "else")]
        names = Counter(token.text for token in in_fields if not token.after_dot)
        attributes = Counter(token.text for token in in_fields if token.after_dot)
        assert (names, attributes) == parser_names(source), source


# Python 3.12 reads a field's literals with any quote (PEP 701), and comments in the fields of a
# triple-quoted f-string; code Python refuses is read on. Each case: the source, the names read
# (with their levels) and the literals left open.
READ_ON = [
    ('f"{x["k"]}{df2}"', [("x", 1), ("df2", 1)], 0),
    ('f"{f"{f"{deep}"}"}"', [("deep", 3)], 0),
    ("f'''{a # b\n + c}'''", [("a", 1), ("c", 1)], 0),
    ("'open\nx", [("x", 0)], 1),                      # a literal of one quote ends with its line
    ("f'{a\nb", [("a", 1), ("b", 0)], 1),              # ... an f-string too, inside a field
    ("'''open\nx", [], 1),                             # three quotes: to the end
    ("f'{a' + b", [("a", 1)], 2),                      # a field's literal is read as a literal
    ("f'{x:abc' + y", [("x", 1), ("y", 0)], 0),        # the closing quote ends a specifier
    ("(a\nb) c\\\nd", [("a", 0), ("b", 0), ("c", 0), ("d", 0)], 0),
    ("x = )\ny", [("x", 0), ("y", 0)], 0),             # an unmatched bracket
    ("xf'a' + rb'b' + ub'c'", [("xf", 0), ("ub", 0)], 0),   # no prefixes: names before literals
    ("t'{a}' + T'{b}'", [("a", 1), ("b", 1)], 0),      # template strings (Python 3.14)
]


@pytest.mark.parametrize("source, names, left_open", READ_ON)
def test_code_python_refuses_is_read_on(probe, source, names, left_open):
    tokens = probe([source])[0]
    assert [(token.text, token.level) for token in tokens if token.kind == "name"] == names
    assert sum(token.open for token in tokens) == left_open


def test_line_starts_follow_brackets_strings_and_continuations(probe):
    source = "a = (1,\n%b)\n'''\n%c\n'''\nd = e \\\n%f\n  %g\nh[\n]"
    starts = [token.text for token in probe([source])[0] if token.line_start]
    assert starts == ["a", "'''\n%c\n'''", "d", "%", "h"]


def test_nesting_of_any_depth_is_read_without_recursion(probe):
    depth = 100_000
    source = "f'{" * depth + "x" + "}'" * depth + " + y"
    tokens = probe([source])[0]
    assert [(token.text, token.level) for token in tokens if token.kind == "name"] == [("x", depth), ("y", 0)]
    assert sum(token.kind == "fstring_end" and not token.open for token in tokens) == depth
