"""The formula rewrite of the expression column as plain C++ text logic: its own test program,
built from the module's sources and the domain library's Python tokenizer and run here (skipped
where no C++ compiler is installed)."""

import os
import shutil
import subprocess

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SOURCE_DIR = os.path.join(ROOT, "zorvex", "transformations", "expression_column")
NATIVE = os.path.join(ROOT, "native")


def test_the_rewrite_as_plain_text_logic(tmp_path):
    compiler = shutil.which(os.environ.get("CXX", "c++")) or shutil.which("g++") or shutil.which("clang++")
    if compiler is None:
        pytest.skip("no C++ compiler")
    program = tmp_path / "formula_rewrite_test"
    build = subprocess.run(
        [compiler, "-std=c++17", "-Wall", "-Wextra", "-Werror", "-I", SOURCE_DIR, "-I", NATIVE,
         os.path.join(os.path.dirname(__file__), "formula_rewrite_test.cpp"),
         os.path.join(SOURCE_DIR, "formula.cpp"), os.path.join(NATIVE, "domain", "python_source.cpp"),
         "-o", str(program)],
        capture_output=True, text=True,
    )
    assert build.returncode == 0, build.stderr
    result = subprocess.run([str(program)], capture_output=True, text=True)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout == "ok\n"
