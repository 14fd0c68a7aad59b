"""Cost of the predictive power patterns and the correlations on a large frame.

Run by hand from the repository root:

    python benchmarks/bench_patterns.py [--rows 1000000] [--columns 30] [--repeat 1]
                                        [--compare-python PATH]

1. Patterns: ``patterns(df)`` with every column picked, from the chooser's render to the finished
   heatmap: one score per ordered pair of columns, each on at most 5,000 sampled rows. The time of
   one score is the total divided by the number of pairs.
2. Correlations: ``correlations(df)`` of its integer and float columns (the frame is sampled to
   5,000 rows first).
3. With ``--compare-python`` (the interpreter of a separate environment where ydata-profiling is
   installed), the same frame is made there from the same seed and ydata-profiling's interactions
   are timed: its minimal report with and without the pairwise interactions of the continuous
   columns; the difference is the cost of the interactions.

The frame is the one of ``bench_exploration.py``: a fifth each of floats with missing values,
integers, texts of a few hundred distinct values with missing values, booleans and timestamps.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_exploration import make_frame  # noqa: E402


def compare_run(rows, columns):
    """ydata-profiling's minimal report without and with the interactions (the other environment)."""
    from ydata_profiling import ProfileReport

    df = make_frame(rows, columns)
    seconds = {}
    for name, interactions in (("minimal", False), ("minimal with interactions", True)):
        start = time.perf_counter()
        ProfileReport(df, minimal=True, progress_bar=False,
                      interactions={"continuous": interactions}).to_html()
        seconds[name] = time.perf_counter() - start
    return seconds


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--columns", type=int, default=30)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--compare-python", default=None)
    parser.add_argument("--compare-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.compare_only:
        print(json.dumps(compare_run(args.rows, args.columns)))
        return

    sys.path.insert(0, ROOT)
    from zorvex import _environment
    import zorvex.explorix.__modules__ as ex

    _environment.DEACTIVATE_ASYNC_CALLS = True  # every step runs in this thread, in order
    df = make_frame(args.rows, args.columns)
    print(f"frame: {args.rows:,} rows x {args.columns} columns, "
          f"{df.memory_usage(deep=False).sum() / 1e6:,.0f} MB")

    pairs = args.columns * args.columns
    times = []
    for _ in range(args.repeat):
        chooser = ex.patterns(df, frame_keeper=None, parent_tabs=None).children[1]
        start = time.perf_counter()
        chooser.render()
        times.append(time.perf_counter() - start)
        (heatmap,) = chooser.content.children
        assert len(heatmap.children) == 3, "the heatmap did not finish"
    patterns_s = statistics.median(times)
    print(f"patterns of {args.columns} columns ({pairs} pairs, {pairs - args.columns} off the diagonal): "
          f"{patterns_s:.2f} s, {patterns_s / pairs * 1000:.1f} ms per pair")

    start = time.perf_counter()
    ex.correlations(df, frame_keeper=None, parent_tabs=None)
    print(f"correlations of the integer and float columns: {time.perf_counter() - start:.2f} s")

    if args.compare_python:
        result = subprocess.run(
            [args.compare_python, os.path.abspath(__file__), "--compare-only", "--rows", str(args.rows),
             "--columns", str(args.columns)],
            capture_output=True, text=True, check=True,
        )
        seconds = json.loads(result.stdout.strip().splitlines()[-1])
        interactions = seconds["minimal with interactions"] - seconds["minimal"]
        print(f"ydata-profiling minimal report: {seconds['minimal']:.2f} s; with the interactions of the "
              f"continuous columns: {seconds['minimal with interactions']:.2f} s; the interactions alone "
              f"{interactions:.2f} s, {interactions / patterns_s:.1f} x the patterns")


if __name__ == "__main__":
    main()
