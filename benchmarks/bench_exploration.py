"""Cost of the exploration views on a large frame.

Run by hand from the repository root:

    python benchmarks/bench_exploration.py [--rows 1000000] [--columns 50] [--repeat 3]
                                           [--compare-python PATH]

1. Glimpse: ``glimpse(df)`` of every column (both passes: the sample of 10,000 rows, then the whole
   frame, with the widgets), against the bare pandas work it needs, ``nunique()`` and
   ``isna().sum()`` of the same columns. Both are timed `--repeat` times, alternating, in this
   process; the medians give the ratio glimpse / bare.
2. First paint of the overview tabs: ``overview(df)`` builds its tabs and loads the "Glimpse" tab at
   once. The glimpse's first paint is the moment every row shows its figures of the sample, before
   the second pass counts the whole frame. The other two tabs are timed from their selection to
   their first content.
3. Numeric column summary: ``plot(df, <float column>)`` with its "Overview" tab (the small summary,
   the histogram picture and the statistics tables, every deferred drawing run at once), against
   the bare pandas and numpy work it shows, ``describe()`` and ``np.histogram`` of the column's
   values (20 bins). Both are timed `--repeat` times, alternating; the goal is at most 8.
4. With ``--compare-python`` (the interpreter of a separate environment where ydata-profiling is
   installed), the same frame is made there from the same seed and its minimal report is timed
   (``ProfileReport(df, minimal=True).to_html()``); the ratio to the glimpse is printed.

The frame: a fifth each of floats with missing values, integers, texts of a few hundred distinct
values with missing values, booleans and timestamps, made from a seeded generator.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_frame(rows, columns, seed=0):
    """The benchmark frame; the same for the same arguments in any environment."""
    rng = np.random.RandomState(seed)
    words = np.array([f"w{i:03d}" for i in range(300)], dtype=object)
    data = {}
    for i in range(columns):
        kind = i % 5
        if kind == 0:
            values = rng.normal(size=rows)
            values[rng.randint(0, rows, size=rows // 20)] = np.nan
        elif kind == 1:
            values = rng.randint(0, 1000, size=rows)
        elif kind == 2:
            values = words[rng.randint(0, len(words), size=rows)]
            values[rng.randint(0, rows, size=rows // 50)] = None
        elif kind == 3:
            values = rng.randint(0, 2, size=rows).astype(bool)
        else:
            values = pd.Timestamp("2024-01-01") + pd.to_timedelta(rng.randint(0, 10**6, size=rows), unit="s")
        data[f"c{i:02d}_{['float', 'int', 'text', 'bool', 'time'][kind]}"] = values
    return pd.DataFrame(data)


def walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from walk(child)


def bare(df):
    for column in df.columns:
        df[column].nunique()
        df[column].isna().sum()


def median_time(function, repeat):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), times


def compare_run(rows, columns):
    """Time ydata-profiling's minimal report (runs in the other environment)."""
    from ydata_profiling import ProfileReport

    df = make_frame(rows, columns)
    start = time.perf_counter()
    ProfileReport(df, minimal=True, progress_bar=False).to_html()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--columns", type=int, default=50)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--compare-python", default=None)
    parser.add_argument("--compare-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()

    if args.compare_only:
        print(json.dumps({"seconds": compare_run(args.rows, args.columns)}))
        return

    sys.path.insert(0, ROOT)
    import ipywidgets as widgets

    from zorvex import _environment
    import zorvex.explorix.__modules__ as ex

    _environment.DEACTIVATE_ASYNC_CALLS = True  # every step runs in this thread, in order
    df = make_frame(args.rows, args.columns)
    print(f"frame: {args.rows:,} rows x {args.columns} columns, {df.memory_usage(deep=False).sum() / 1e6:,.0f} MB")

    # 1. glimpse against the bare pandas work, alternating.
    keeper = None
    glimpse_times, bare_times = [], []
    for _ in range(args.repeat):
        glimpse_times.append(median_time(lambda: ex.glimpse(df, frame_keeper=keeper, parent_tabs=None), 1)[0])
        bare_times.append(median_time(lambda: bare(df), 1)[0])
    glimpse_s, bare_s = statistics.median(glimpse_times), statistics.median(bare_times)
    print(f"glimpse of every column: {glimpse_s:.3f} s; bare nunique + isna().sum(): {bare_s:.3f} s; "
          f"ratio {glimpse_s / bare_s:.2f}")

    # 2. first paint of the overview tabs.
    marks = {}
    original_row = ex.GlimpseRow

    class TimedRow(original_row):
        def set_unique_and_missings(self, **kwargs):
            marks.setdefault("first paint", time.perf_counter())
            super().set_unique_and_missings(**kwargs)

    ex.GlimpseRow = TimedRow
    try:
        start = time.perf_counter()
        view = ex.overview(df, frame_keeper=None, parent_tabs=None)
        done = time.perf_counter()
    finally:
        ex.GlimpseRow = original_row
    first_paint_s = marks.get("first paint", done) - start
    print(f"overview 'Glimpse' tab: first paint (sample figures) {first_paint_s:.3f} s, "
          f"exact figures {done - start:.3f} s")
    (tabs,) = [w for w in view.children if isinstance(w, widgets.Tab)]
    for index in (1, 2):
        start = time.perf_counter()
        tabs.selected_index = index
        seconds = time.perf_counter() - start
        errors = [w for w in walk(tabs.children[index]) if getattr(w, "type", None) == "error"]
        note = f" (shows an error: {errors[0].value[:80]}...)" if errors else ""
        print(f"overview '{tabs.get_title(index)}' tab: first content {seconds:.3f} s{note}")

    # 3. the numeric column summary against describe() and a histogram.
    column = next(label for label in df.columns if label.endswith("_float"))

    def bare_summary():
        df[column].describe()
        values = df[column].to_numpy()
        np.histogram(values[np.isfinite(values)], bins=20)

    summary_times, describe_times = [], []
    ex.plot(df, column, frame_keeper=None, parent_tabs=None)  # warm: the first figure loads fonts
    for _ in range(args.repeat):
        summary_times.append(median_time(lambda: ex.plot(df, column, frame_keeper=None, parent_tabs=None), 1)[0])
        describe_times.append(median_time(bare_summary, 1)[0])
    summary_s, describe_s = statistics.median(summary_times), statistics.median(describe_times)
    print(f"numeric column summary: {summary_s:.3f} s; describe() + np.histogram: {describe_s:.3f} s; "
          f"ratio {summary_s / describe_s:.1f} (goal: at most 8)")

    # 4. ydata-profiling's minimal report, in its own environment.
    if args.compare_python:
        result = subprocess.run(
            [args.compare_python, os.path.abspath(__file__), "--compare-only", "--rows", str(args.rows),
             "--columns", str(args.columns)],
            capture_output=True, text=True, check=True,
        )
        seconds = json.loads(result.stdout.strip().splitlines()[-1])["seconds"]
        print(f"ydata-profiling minimal report: {seconds:.3f} s; that is {seconds / glimpse_s:.1f} x the "
              f"glimpse with both passes and {seconds / first_paint_s:.0f} x the glimpse's first paint")


if __name__ == "__main__":
    main()
