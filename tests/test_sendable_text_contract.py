"""Text on its way to the browser is made sendable by one helper.

The kernel's messages are UTF-8, which cannot carry a lone surrogate (a column label or a typed text
may hold one). ``zvx::sendable`` (C++) and ``utils.sendable_text`` (its Python twin) write each one
as its escape; a module that escapes text itself drifts from them. Escaping for other ends (a log
file, a comment that Python compiles) is listed below with its reason.
"""

import os

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SOURCE_FOLDERS = ("zorvex", os.path.join("native", "domain"))
ESCAPE = "backslashreplace"

ALLOWED = [
    (os.path.join("zorvex", "helper", "utils.py"), "def sendable_text(",
     "the Python twin of zvx::sendable itself"),
    (os.path.join("zorvex", "frame_keeper", "exported_code.cpp"), "py::object comment_text(",
     "a step's description as a comment of exported code, which Python compiles (NUL escaped too)"),
    (os.path.join("zorvex", "setup", "disk_log.cpp"), '"errors"_a = "backslashreplace"',
     "the error log file's encoding"),
]


def _sources():
    found = {}
    for folder in SOURCE_FOLDERS:
        for directory, _, files in os.walk(os.path.join(ROOT, folder)):
            for name in files:
                if name.endswith((".py", ".cpp", ".hpp")):
                    path = os.path.join(directory, name)
                    with open(path, encoding="utf-8") as source:
                        found[os.path.relpath(path, ROOT)] = source.read()
    return found


SOURCES = _sources()


def _escaping_blocks(text):
    """The blocks (texts between blank lines) of a source that write lone surrogates as escapes."""
    return [block for block in text.split("\n\n") if ESCAPE in block]


def test_only_the_shared_helpers_escape_lone_surrogates():
    own_copies = []
    for path, text in sorted(SOURCES.items()):
        for block in _escaping_blocks(text):
            if not any(path == allowed and snippet in block for allowed, snippet, _ in ALLOWED):
                own_copies.append(path + ": " + block.strip().splitlines()[0])
    assert own_copies == []


@pytest.mark.parametrize("path, snippet, reason", ALLOWED)
def test_every_allowed_escape_is_still_there(path, snippet, reason):
    """An entry whose code went away leaves the list, so the list stays short and true."""
    assert any(snippet in block for block in _escaping_blocks(SOURCES[path])), reason
