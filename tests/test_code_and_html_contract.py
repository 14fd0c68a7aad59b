"""The contract every module source follows when it writes code or HTML.

Generated code is made by ``zvx::code`` templates (every argument enters as a Python literal, a
fragment of code as ``zvx::raw``), HTML by ``zvx::html`` templates (every argument enters escaped, a
fragment of HTML as ``zvx::markup``). The older ways are gone from the modules: joining code or HTML
with ``zvx::concat``, calling ``string_to_code`` by hand, and filling printf-style ``%s`` templates.

``zvx::concat`` still joins plain text: names (``column + "_" + suffix``), widget labels, messages of
Python exceptions and CSS values. A call counts as code or HTML when it holds a literal or escape
helper, a frame placeholder, a code or HTML template, or a piece of text with markup or code
syntax in it (``< > & [ ] { } =``, a line break, a call such as ``.fillna(``).
"""

import os
import re

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The support library (native/zvx) defines the helpers themselves and is left out.
SOURCE_FOLDERS = ("zorvex", os.path.join("native", "domain"))

# printf-style templates that stay: each is published data (a class attribute or a module table
# that plugins and subclasses read or override), so its text and its "%" filling are the module's
# interface. Each is filled with literals made by zvx::code / zvx::literal.
ALLOWED_MOD = [
    ('entry(self, "code").attr("__mod__")',
     "pick_columns: TRANSFORMATIONS[...]['code'] is a published template with one %s"),
    ('attribute["code"].attr("__mod__")',
     "date_parts_transformer: DATETIME_ATTRIBUTES[...]['code'] is a published template with two %s"),
    ('template_.attr("__mod__")',
     "dtype handlers: default_code_template is a class attribute subclasses override"),
    ('class_attr(self, "code").attr("__mod__")',
     "cross table: the Styler method items' class attribute `code` is %-formatted by design"),
    ('done.attr("__mod__")(per_target)',
     "predictive power: the remainder of two counts, no text"),
]

# zvx::concat calls that look like code but are plain text, by a snippet of the call.
ALLOWED_CONCAT = [
    ('py::str(" only accepts keyword arguments, e.g. ")',
     "a TypeError's text in Python's words, which shows the call to write"),
    ('py::str("Code that produced the error:\\n")',
     "the cross table's plain-text error report (an Output widget's text, not HTML)"),
    ('py::str("Full stack trace:\\n")',
     "the cross table's plain-text error report (an Output widget's text, not HTML)"),
    ('py::str("python\\n")',
     "the cross table's Markdown code block: its fence is longer than any run of backquotes in the code"),
]

CODE_OR_HTML_NAMES = re.compile(
    r"zvx::literal|zvx::escape|string_to_code|(?i:df_old|df_new)|zvx::code\b|zvx::html\b|\w_code\(")
CODE_OR_HTML_TEXT = re.compile(r"[<>&\[\]{}=]|\\n|\.\w+\(|\w\($|\w\([^)]")
STRING = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def _without_comments(text):
    """The source with its comments blanked out (line breaks kept), string literals untouched."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        elif text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _call_arguments(text, start):
    """The text between the parenthesis at ``start`` and its partner, strings skipped."""
    depth = 0
    i = start
    while i < len(text):
        c = text[i]
        if c == '"':
            i += 1
            while text[i] != '"':
                i += 2 if text[i] == "\\" else 1
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
        i += 1
    raise AssertionError("unbalanced call")


def _sources():
    found = []
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".cpp", ".hpp")):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8") as source:
                        found.append((os.path.relpath(path, ROOT), _without_comments(source.read())))
    return sorted(found)


SOURCES = _sources()


def _line(text, index):
    return text.count("\n", 0, index) + 1


def concat_calls(text):
    for match in re.finditer(r"zvx::concat\s*\(", text):
        yield _line(text, match.start()), _call_arguments(text, match.end() - 1)


def is_code_or_html(arguments):
    if CODE_OR_HTML_NAMES.search(arguments):
        return True
    return any(CODE_OR_HTML_TEXT.search(piece) for piece in STRING.findall(arguments))


def old_forms(path, text):
    """(line, form) of each old way of writing code or HTML in one source."""
    found = []
    for line, arguments in concat_calls(text):
        if is_code_or_html(arguments) and not any(snippet in arguments for snippet, _ in ALLOWED_CONCAT):
            found.append((line, "zvx::concat of code or HTML: " + " ".join(arguments.split())[:80]))
    for match in re.finditer(r'(?:\bG|attr)\("string_to_code"\)(?!\s*=[^=])', text):
        found.append((_line(text, match.start()), "string_to_code called by hand; use zvx::code or zvx::literal"))
    for match in re.finditer(r"__mod__", text):
        line_start = text.rfind("\n", 0, match.start()) + 1
        line_end = text.find("\n", match.start())
        line_text = text[line_start:line_end]
        if not any(snippet in line_text for snippet, _ in ALLOWED_MOD):
            found.append((_line(text, match.start()), "printf-style template filled by __mod__"))
    return [f"{path}:{line}: {form}" for line, form in found]


def test_the_modules_are_found():
    paths = [path for path, _ in SOURCES]
    assert len(paths) > 60
    assert os.path.join("zorvex", "frame_keeper", "module.cpp") in paths
    assert any(path.startswith(os.path.join("native", "domain")) for path in paths)


@pytest.mark.parametrize("path, text", SOURCES, ids=[path for path, _ in SOURCES])
def test_code_and_html_are_written_by_templates(path, text):
    assert old_forms(path, text) == []


@pytest.mark.parametrize("snippet, reason", ALLOWED_MOD + ALLOWED_CONCAT)
def test_every_allowed_old_form_is_still_used(snippet, reason):
    """An entry whose code went away leaves the list, so the list stays short and true."""
    assert any(snippet in text for _, text in SOURCES), reason


@pytest.mark.parametrize("source, expected", [
    # code joined by hand
    ('zvx::concat({G("DF_OLD"), py::str("["), to_code(value), py::str("]")});', 1),
    ('zvx::concat({py::str(".fillna("), x, py::str(")")});', 1),
    ('zvx::concat({py::str("pd.cut("), column, py::str(")")});', 1),
    ('zvx::concat({df_old(), py::str(".columns")});', 1),
    ('zvx::concat({first, py::str("\\n"), second});', 1),
    ('zvx::concat({py::str(", "), kwarg, py::str("="), value});', 1),
    ('zvx::concat({py::str("("), zvx::literal(a), py::str(")")});', 1),
    # HTML joined by hand
    ('zvx::concat({py::str("<b>Melt</b> "), names});', 1),
    ('zvx::concat({py::str("Count of "), zvx::escape(column)});', 1),
    ('zvx::concat({py::str("a &amp; b"), x});', 1),
    # literals and printf-style templates made by hand
    ('py::object to_code = G("string_to_code");', 1),
    ('py::str text = G("string_to_code")(value);', 1),
    ('py::str t = zvx::import("zorvex.helper.utils").attr("string_to_code")(value);', 1),
    ('py::str code = py::str("[%s]").attr("__mod__")(value);', 1),
    # plain text and the module's own bindings stay
    ('zvx::concat({column, py::str("_"), suffix});', 0),
    ('zvx::concat({py::str("show \'"), name, py::str("\'")});', 0),
    ('zvx::concat({py::str("The \'style\' argument has to be one of "), styles});', 0),
    ('zvx::concat({name, py::str(" (share in %)")});', 0),
    ('zvx::concat({py::str("background-color: "), color});', 0),
    ('m.attr("string_to_code") = zvx::from_import("zorvex.helper", "string_to_code");', 0),
    ('// zvx::concat({py::str("<b>"), x}); in a comment', 0),
    ('py::str code = zvx::code("{DF_OLD}[{}]", column);', 0),
    ('py::str text = zvx::html("<b>Drop</b> {}", column);', 0),
])
def test_the_check_tells_old_forms_from_plain_text(source, expected):
    assert len(old_forms("example.cpp", _without_comments(source))) == expected
