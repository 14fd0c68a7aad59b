"""The developer's commands that README.md and docs/architecture.md give: the in-place build of
named modules, pytest on an in-place build, the parallel test run and what the install says."""

import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tomllib

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def module_names():
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as file:
        return re.findall(r"^\s*zvx_add_module\(\s*([\w.]+)", file.read(), re.MULTILINE)


# How another Python version names its modules (in place, they sit beside this one's).
OTHER_SUFFIX = ".cpython-399-x86_64-linux-gnu.so"


def fake_build(checkout, names, suffix=None):
    """Mark modules of a copied checkout as built in place (an empty file where the module goes)."""
    for name in names:
        path = os.path.join(checkout, *name.split(".")) + (suffix or importlib.machinery.EXTENSION_SUFFIXES[0])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()


def read(*path):
    with open(os.path.join(ROOT, *path), encoding="utf-8") as file:
        return file.read()


PROBE_TEST = '''
import os, sys
import pytest

@pytest.fixture(autouse=True)
def _isolated_state():  # the package is not in this checkout: nothing of it is reset
    yield

def test_where_the_package_comes_from():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    print("checkout on the path" if root in sys.path else "checkout not on the path")
'''


@pytest.mark.parametrize("built, outcome", [
    ("none", "checkout not on the path"),
    ("all", "checkout on the path"),
    ("text", "1 of {count} extension modules are built in place"),  # one module built on a fresh checkout
    ("last", "1 of {count} extension modules are built in place"),
    ("all but one", "{less} of {count} extension modules are built in place"),
])
def test_pytest_takes_the_checkout_only_when_every_module_is_built_in_place(tmp_path, built, outcome):
    names = module_names()
    checkout = tmp_path / "checkout"
    (checkout / "tests").mkdir(parents=True)
    shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), checkout)
    for name in ("conftest.py", "known_faults.txt"):
        shutil.copy(os.path.join(ROOT, "tests", name), checkout / "tests")
    (checkout / "tests" / "test_probe.py").write_text(PROBE_TEST)
    fake_build(checkout, {"none": [], "all": names, "text": ["zorvex.widgets.text"], "last": names[-1:],
                          "all but one": names[1:]}[built])
    out = subprocess.run([sys.executable, "-P", "-m", "pytest", "-s", "-q", "-p", "no:cacheprovider",
                          str(checkout / "tests")], cwd=tmp_path, capture_output=True, text=True, timeout=300)
    text = out.stdout + out.stderr
    assert outcome.format(count=len(names), less=len(names) - 1) in text, text
    if built in ("none", "all"):
        assert out.returncode == 0, text
    else:  # stopped before any test, saying what to run
        assert out.returncode == pytest.ExitCode.USAGE_ERROR, text
        assert "scripts/build-inplace` (no module names)" in text and "test_probe" not in text


@pytest.mark.parametrize("built, expected", [
    ("all", ["--build", "build/dev", "--target", "zorvex.widgets.text"]),
    ("text", ["--build", "build/dev"]),  # a fresh checkout: every module
    ("all for another Python", ["--build", "build/dev"]),   # none for this one yet
    ("cache of another Python", None),   # the build folder makes another Python's modules: refused
])
def test_naming_a_module_builds_every_module_until_all_are_built(tmp_path, built, expected):
    names = module_names()
    checkout = tmp_path / "checkout"
    (checkout / "scripts").mkdir(parents=True)
    shutil.copy(os.path.join(ROOT, "CMakeLists.txt"), checkout)
    shutil.copy(os.path.join(ROOT, "scripts", "build-inplace"), checkout / "scripts")
    (checkout / "build" / "dev").mkdir(parents=True)
    ninja = checkout / "build" / "dev" / "build.ninja"
    ninja.write_text("")
    os.utime(ninja, (os.path.getmtime(checkout / "CMakeLists.txt") + 10,) * 2)  # configured already
    fake_build(checkout, names if built == "all" else ["zorvex.widgets.text"])
    if built == "all for another Python":
        fake_build(checkout, names, OTHER_SUFFIX)
    if built == "cache of another Python":
        fake_build(checkout, names)
        (checkout / "build" / "dev" / "CMakeCache.txt").write_text(
            f"PYTHON_MODULE_EXTENSION:INTERNAL={OTHER_SUFFIX}\n")
    tools = tmp_path / "bin"
    tools.mkdir()
    os.symlink(sys.executable, tools / "python")
    calls = tmp_path / "cmake-calls"
    (tools / "cmake").write_text(f'#!/bin/sh\necho "$@" >> {calls}\n')
    (tools / "cmake").chmod(0o755)
    out = subprocess.run(["bash", "scripts/build-inplace", "zorvex.widgets.text"], cwd=checkout,
                         env=dict(os.environ, PYTHON=str(tools / "python")), capture_output=True,
                         text=True, timeout=60)
    if expected is None:
        assert out.returncode != 0 and not calls.exists(), out.stderr
        tag = "py%d%d" % sys.version_info[:2]
        assert f"BUILD_DIR=build/{tag}" in out.stderr and OTHER_SUFFIX in out.stderr, out.stderr
        return
    assert out.returncode == 0, out.stderr
    assert calls.read_text().split() == expected
    assert ("building every module" in out.stderr) == (built != "all")


def test_the_parallel_test_run_of_the_docs_comes_with_the_test_extra():
    with open(os.path.join(ROOT, "pyproject.toml"), "rb") as file:
        extras = tomllib.load(file)["project"]["optional-dependencies"]
    test_extra = {re.match(r"[\w.-]+", requirement).group().lower() for requirement in extras["test"]}
    for document in ("README.md", os.path.join("docs", "architecture.md")):
        assert "-p xdist" in read(document)
    assert "pytest-xdist" in test_extra and "zorvex[test]" in extras["dev"]


def test_the_readme_says_how_many_modules_the_install_compiles_and_how_to_watch_it():
    readme = read("README.md")
    stated = re.search(r"compiles the package's (\d+) C\+\+ extension modules", readme)
    assert stated and int(stated.group(1)) == len(module_names())
    assert "pip install -v ." in readme
