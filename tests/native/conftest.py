"""Builds the probe extension of the support and domain libraries (zvx_probe.cpp) from the
libraries' sources, once per test session, and imports it."""

import concurrent.futures
import glob
import importlib
import os
import shutil
import subprocess
import sys
import sysconfig

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NATIVE = os.path.join(ROOT, "native")


def _compiler():
    return shutil.which(os.environ.get("CXX", "c++")) or shutil.which("g++") or shutil.which("clang++")


@pytest.fixture(scope="module")
def plain_probe(tmp_path_factory):
    """``plain_probe(name, library_source, *flags)``: a program built from ``<name>.cpp`` beside
    the tests and a source of the domain library that needs no Python (skipped where no C++
    compiler is installed); returns its path."""

    def build(name, library_source, *flags):
        compiler = _compiler()
        if compiler is None:
            pytest.skip("no C++ compiler")
        library = os.path.join(NATIVE, "domain")
        program = tmp_path_factory.mktemp(name) / name
        result = subprocess.run(
            [compiler, "-std=c++17", *flags, "-Wall", "-Wextra", "-Werror", "-I", library,
             os.path.join(os.path.dirname(__file__), name + ".cpp"), os.path.join(library, library_source),
             "-o", str(program)],
            capture_output=True, text=True,
        )
        assert result.returncode == 0, result.stderr
        return str(program)

    return build


@pytest.fixture(scope="session")
def zvx_probe(tmp_path_factory):
    compiler = _compiler()
    if compiler is None:
        pytest.skip("no C++ compiler")
    import pybind11

    out = tmp_path_factory.mktemp("zvx_probe")
    flags = ["-std=c++17", "-O0", "-fPIC", "-fvisibility=hidden", "-Wall", "-Wextra", "-Werror",
             "-I", NATIVE, "-I", pybind11.get_include(), "-I", sysconfig.get_paths()["include"]]
    sources = ([os.path.join(os.path.dirname(__file__), "zvx_probe.cpp")]
               + sorted(glob.glob(os.path.join(NATIVE, "zvx", "*.cpp")))
               + sorted(glob.glob(os.path.join(NATIVE, "domain", "*.cpp"))))

    def compile_one(source):
        target = out / (os.path.basename(os.path.dirname(source)) + "_" + os.path.basename(source) + ".o")
        result = subprocess.run([compiler, *flags, "-c", source, "-o", str(target)],
                                capture_output=True, text=True)
        assert result.returncode == 0, result.stderr
        return str(target)

    with concurrent.futures.ThreadPoolExecutor(max_workers=min(len(sources), os.cpu_count() or 2)) as pool:
        objects = list(pool.map(compile_one, sources))
    module = out / ("zvx_probe" + sysconfig.get_config_var("EXT_SUFFIX"))
    link = subprocess.run([compiler, "-shared", *objects, "-o", str(module)], capture_output=True, text=True)
    assert link.returncode == 0, link.stderr
    sys.path.insert(0, str(out))
    try:
        yield importlib.import_module("zvx_probe")
    finally:
        sys.path.remove(str(out))
