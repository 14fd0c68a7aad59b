"""Build and import times.

Reports the time of a clean build of every extension module (a fresh CMake build folder), of an
incremental rebuild after touching one source, and of ``import zorvex.widgets`` in a fresh
interpreter (median of several runs). Run from anywhere:

    python benchmarks/bench_build.py [--jobs N] [--touch zorvex/widgets/tabs.cpp]
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, **kwargs):
    start = time.perf_counter()
    subprocess.run(cmd, check=True, stdout=subprocess.DEVNULL, **kwargs)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--jobs", type=int, default=2, help="parallel compile jobs (CI has 2 cores)")
    parser.add_argument("--touch", default="zorvex/widgets/tabs.cpp", help="source touched for the rebuild")
    parser.add_argument("--imports", type=int, default=7, help="fresh interpreters timed for the import")
    args = parser.parse_args()

    import pybind11

    build = tempfile.mkdtemp(prefix="zorvex-bench-build-")
    try:
        configure = [
            "cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}", f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
        ]
        configure_s = run(configure)
        clean_s = run(["cmake", "--build", build, "-j", str(args.jobs)])
        os.utime(os.path.join(ROOT, args.touch))
        incremental_s = run(["cmake", "--build", build, "-j", str(args.jobs)])
    finally:
        shutil.rmtree(build, ignore_errors=True)

    code = "import time; t = time.perf_counter(); import zorvex.widgets; print(time.perf_counter() - t)"
    env = dict(os.environ, PYTHONPATH=ROOT)
    imports = [
        float(subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True,
                             env=env, cwd=ROOT).stdout)
        for _ in range(args.imports)
    ]
    print(f"configure:                        {configure_s:6.2f} s")
    print(f"clean build, all modules (-j{args.jobs}):   {clean_s:6.2f} s")
    print(f"incremental rebuild ({os.path.basename(args.touch)}): {incremental_s:6.2f} s")
    print(f"import zorvex.widgets (median):    {statistics.median(imports) * 1000:6.1f} ms")


if __name__ == "__main__":
    main()
