"""Cost of ``import zorvex`` beside the libraries it stands on, and of the million-row example frame.

Run by hand from the repository root (after scripts/build-inplace, or with the package installed):

    python benchmarks/bench_import.py [--repeat 9]

1. Import: each measurement is a fresh interpreter that times one import statement from inside
   (interpreter start-up excluded): ``import pandas, ipywidgets, plotly.graph_objects`` (the
   baseline) and ``import zorvex`` (with the telemetry client, the error log, the set-up modules,
   the view framework and the start window's wrapper). The two alternate `--repeat` times in the
   same run; the medians give the ratio zorvex / baseline, by the wall clock and by CPU time (the
   latter is steadier on a busy machine). The goal is at most 1.3. Each zorvex
   run gets a new home folder, so it sets up its configuration folder as on a first import.
   A third statement, ``import zorvex`` followed by the first use of the telemetry client, shows
   what loading the client (and the HTTP library under it) would add: zorvex loads it only when
   something uses it, which nothing in zorvex does.
2. ``get_1mio_rows_titanic_df()``: median time and the frame's size.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

TIMED = ("import time\nstart, cpu = time.perf_counter(), time.process_time()\n{statement}\n"
         "print(time.perf_counter() - start, time.process_time() - cpu)\n")
BASELINE = "import pandas, ipywidgets, plotly.graph_objects"
ZORVEX = "import zorvex"
WITH_CLIENT = "import zorvex, analytics; analytics.Client"


def time_import(statement, home):
    env = dict(os.environ, HOME=home, IPYTHONDIR=os.path.join(home, ".ipython"), PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, "-c", TIMED.format(statement=statement)], capture_output=True,
                         text=True, env=env, cwd=home, check=True)
    wall, cpu = out.stdout.strip().splitlines()[-1].split()
    return float(wall), float(cpu)


def bench_import(repeat):
    baseline, zorvex, with_client = [], [], []
    with tempfile.TemporaryDirectory() as folder:
        time_import(ZORVEX, folder)  # warm the file system caches once
        time_import(WITH_CLIENT, folder)
        for round_ in range(repeat):
            home = os.path.join(folder, f"home{round_}")
            os.mkdir(home)
            baseline.append(time_import(BASELINE, home))
            zorvex.append(time_import(ZORVEX, home))
            with_client.append(time_import(WITH_CLIENT, home))
    for kind, position in (("wall clock", 0), ("CPU time", 1)):
        base = statistics.median(run[position] for run in baseline)
        own = statistics.median(run[position] for run in zorvex)
        client = statistics.median(run[position] for run in with_client)
        print(f"{kind}: import pandas, ipywidgets, plotly.graph_objects {base * 1000:6.1f} ms, "
              f"import zorvex {own * 1000:6.1f} ms (medians); ratio {own / base:.2f} (goal: at most 1.3); "
              f"with the telemetry client loaded {client * 1000:6.1f} ms (+{(client - own) * 1000:.0f} ms, "
              f"ratio {client / base:.2f})")


def bench_million_rows(repeat):
    sys.path.insert(0, ROOT)
    with tempfile.TemporaryDirectory() as home:
        os.environ["HOME"] = home
        from zorvex.datasets import sample_frames

        times = []
        for _ in range(repeat):
            start = time.perf_counter()
            df = sample_frames.get_1mio_rows_titanic_df()
            times.append(time.perf_counter() - start)
        print(f"get_1mio_rows_titanic_df(): median {statistics.median(times):.2f} s for {len(df):,} rows "
              f"x {df.shape[1]} columns ({df.memory_usage(deep=True).sum() / 1e6:.0f} MB)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    bench_import(args.repeat)
    bench_million_rows(max(1, args.repeat // 3))


if __name__ == "__main__":
    main()
