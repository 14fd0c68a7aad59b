"""Cost of the predictive power patterns and the correlations on a large frame.

Run by hand from the repository root:

    python benchmarks/bench_patterns.py [--rows 1000000] [--columns 30] [--repeat 1]
                                        [--compare-python PATH]

1. Patterns: ``patterns(df)`` with every column picked, from the chooser's render to the finished
   heatmap: one score per ordered pair of columns, each on at most 5,000 sampled rows, the scores
   spread over worker threads (one per usable core). Against it, in the same run: the serial loop,
   ``quantis.score`` of every pair one after the other, and the same loop with the trees' own
   parameter and input checks (what a score cost before they were skipped). The heatmap's scores
   must equal the serial loop's exactly; the goal is at most 0.45 x the serial loop on 4 or more
   cores. ``--first-paint`` also times the view as it opens, with its quick first choice.
   A control shows how many cores are free during the run: sorting arrays (work that needs no
   interpreter lock) on the same worker threads against the same sorts one after the other; on a
   busy machine its ratio is far above 1 / threads, and so is the heatmap's.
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
    parser.add_argument("--first-paint", action="store_true")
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

    import quantis
    from zorvex.config import get_option
    from zorvex.explorix.base import worker_count

    seed = get_option("global.random_seed")
    labels = list(df.columns)
    pairs = len(labels) ** 2

    def serial_loop():
        return [[quantis.score(df, x=x, y=y, invalid_score=0, random_seed=seed)["quantis"] for x in labels]
                for y in labels]

    def checked_loop():
        fast = quantis._fit_and_predict
        quantis._fit_and_predict = lambda tree, f, t, train, test, trusted: fast(tree, f, t, train, test, False)
        try:
            return serial_loop()
        finally:
            quantis._fit_and_predict = fast

    def heatmap():
        chooser = ex.patterns(df, frame_keeper=None, parent_tabs=None).children[1]
        chooser.choose_positions(range(len(labels)))
        start = time.perf_counter()
        chooser.render()
        seconds = time.perf_counter() - start
        (view,) = chooser.content.children
        assert len(view.children) == 3, "the heatmap did not finish"
        z = view.children[1].children[0].data[0].z
        return seconds, [[None if cell is None else cell for cell in row] for row in z[::-1]]

    quantis.score(df, x=labels[0], y=labels[1], random_seed=seed)  # imports the model library once
    timed = {"serial": [], "checked": [], "heatmap": []}
    for _ in range(args.repeat):
        start = time.perf_counter()
        serial = serial_loop()
        timed["serial"].append(time.perf_counter() - start)
        seconds, shown = heatmap()
        timed["heatmap"].append(seconds)
        start = time.perf_counter()
        checked = checked_loop()
        timed["checked"].append(time.perf_counter() - start)
    serial_s, heatmap_s, checked_s = (statistics.median(timed[k]) for k in ("serial", "heatmap", "checked"))

    import numpy as np
    from zorvex.explorix.base import map_concurrently

    arrays = [np.random.default_rng(i).normal(size=1_000_000) for i in range(4 * worker_count())]
    start = time.perf_counter()
    for array in arrays:
        np.sort(array)
    sorts_serial = time.perf_counter() - start
    start = time.perf_counter()
    map_concurrently(np.sort, arrays)
    sorts_threads = time.perf_counter() - start
    # A blank cell (no valid score) is 0 in the loop's scores.
    same = [[0 if cell is None else cell for cell in row] for row in shown] == serial
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    print(f"patterns of {args.columns} columns ({pairs} pairs) on {worker_count()} worker threads: "
          f"{heatmap_s:.2f} s; the serial loop of quantis.score {serial_s:.2f} s "
          f"({serial_s / pairs * 1000:.1f} ms per pair); ratio {heatmap_s / serial_s:.2f} (goal: at most 0.45); "
          f"scores identical: {same}")
    print(f"control, sorting arrays on the same threads: ratio {sorts_threads / sorts_serial:.2f} of sorting "
          f"them one after the other (1 / {worker_count()} = {1 / worker_count():.2f} with every core free)")
    print(f"the serial loop with the trees' own checks: {checked_s:.2f} s ({checked_s / pairs * 1000:.1f} ms per "
          f"pair); skipping them saves {(1 - serial_s / checked_s) * 100:.0f}% of a score; identical: "
          f"{checked == serial}")

    if args.first_paint:
        start = time.perf_counter()
        chooser = ex.patterns(df, frame_keeper=None, parent_tabs=None).children[1]
        print(f"patterns(df) as it opens: {len(chooser.chosen_columns)} of {len(labels)} columns, heatmap shown "
              f"after {time.perf_counter() - start:.2f} s")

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
              f"{interactions:.2f} s, {interactions / heatmap_s:.1f} x the patterns")


if __name__ == "__main__":
    main()
