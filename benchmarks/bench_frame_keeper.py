"""Cost of the frame keeper beside the pandas work of a step.

Run by hand from the repository root:

    python benchmarks/bench_frame_keeper.py [--rows 1000000] [--columns 20] [--repeat 5]

1. Speed: a step is run as a transformation runs it (a copy of the current frame, then the step's
   code) and handed to the keeper as a form hands it, its record the result's one holder
   (normalisation, taking the result over, undo window, notification, code assembly, live code
   export message and write-back). The same step without the keeper is the bare pandas work. Each
   kind of step is timed `--repeat` times, alternating bare and keeper runs, and the medians give the
   ratio keeper / bare. One more row hands a step over while the caller still holds its result,
   which the keeper then copies.
2. Memory: 30 steps with undo levels 5, traced with tracemalloc; peak and retained memory are given
   in units of the frame's own size. Besides the given frame, the keeper holds its own copy of it
   (taken before the first step) and the newest undo levels + 1 step frames; while a step runs, its
   input copy and its result come on top.
3. Telling: a redo after undoing every step writes the given frame's name again, and first tells
   whether the user's code changed what it holds (one pass over it beside the keeper's start frame,
   no copy): the given frame untouched, and a pickle round trip of it (a text column's objects
   made anew, compared by value). Timed against one deep copy, with tracemalloc's peak.
"""

import argparse
import gc
import os
import pickle
import statistics
import sys
import textwrap
import time
import tracemalloc

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex import config  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper.utils import DF_NEW, DF_OLD, replace_code_placeholder  # noqa: E402


class Grid:
    def __init__(self):
        self.messages = 0

    def send(self, content):
        self.messages += 1


class Wrangler:
    """The data grid view as far as the keeper talks to it."""

    def __init__(self, keeper):
        self.grid = Grid()
        self.side_window_outlet = None
        keeper.register_wrangler(self)

    def df_did_change(self):
        pass


class Step:
    def __init__(self, code, new_df_name, description):
        self.code, self.new_df_name, self.description = code, new_df_name, description
        self.result = None


def run_bare(keeper, step):
    """The pandas work of a step: a copy of the current frame, then the step's code."""
    old_name = keeper.get_current_df_name()
    code = replace_code_placeholder(textwrap.dedent(step.code), old_df_name=old_name,
                                    new_df_name=step.new_df_name)
    symbols = dict(keeper.symbols, pd=pd, np=np)
    symbols[old_name] = keeper.get_current_df().copy()
    exec(code, symbols)
    return old_name, symbols[step.new_df_name]


def record_of(keeper, step):
    old_name, result = run_bare(keeper, step)
    return {
        "result_df": result,
        "description": step.description,
        "code": step.code,
        "type": "Step",
        "old_df_name": old_name,
        "new_df_name": step.new_df_name,
        "preview_columns_selection": keeper.get_preview_columns_selection(),
    }


def run_with_keeper(keeper, step, hold=False):
    """The step handed to the keeper as a form hands it: its record is the result's one holder.
    With `hold`, the caller keeps a reference to the result too (a script that goes on using
    it), and the keeper copies what the caller can still write into."""
    step.result = record_of(keeper, step)
    held = step.result["result_df"] if hold else None
    keeper.update_transformation(step)
    return held


def make_frame(rows, columns):
    rng = np.random.default_rng(0)
    data = {f"c{i}": rng.standard_normal(rows) for i in range(columns - 2)}
    data["key"] = rng.integers(0, 1000, rows)
    data["flag"] = rng.integers(0, 2, rows).astype(bool)
    return pd.DataFrame(data)


STEP_KINDS = {
    # a regular result: the keeper only records it
    "add a column": f"{DF_NEW} = {DF_OLD}.assign(c0={DF_OLD}['c0'] * 2)",
    # a filter: an integer index with gaps is a regular index
    "filter rows": f"{DF_NEW} = {DF_OLD}[{DF_OLD}['c1'] > 0]",
    # a grouped result with a named index: the keeper resets it
    "group and sum": f"{DF_NEW} = {DF_OLD}.groupby('key').sum()",
    # the whole frame with a named index: the keeper resets it, copying the frame
    "index by a column": f"{DF_NEW} = {DF_OLD}.set_index('key')",
}


def bench_speed(rows, columns, repeat):
    print(f"Speed: {rows:,} rows x {columns} columns, median of {repeat} runs")
    start = make_frame(rows, columns)
    config.set_option("global.undo_levels", 3)
    names = {"df": start}
    print(f"  {'step':<20}{'bare':>10}{'keeper':>10}{'ratio':>8}")
    for kind, code in STEP_KINDS.items():
        keeper = FrameKeeper(start, names)
        Wrangler(keeper)
        for i in range(8):  # some history, so the code assembly has work
            run_with_keeper(keeper, Step(f"{DF_NEW} = {DF_OLD}", f"df_{i}", f"Step <b>{i}</b>"))
        bare, kept = [], []
        for i in range(repeat):
            gc.collect()
            t0 = time.perf_counter()
            run_bare(keeper, Step(code, "result", kind))
            bare.append(time.perf_counter() - t0)
            gc.collect()
            step = Step(code, "result", kind)
            t0 = time.perf_counter()
            run_with_keeper(keeper, step)
            kept.append(time.perf_counter() - t0)
            keeper.undo()  # start the next run from the same frame
        b, k = statistics.median(bare), statistics.median(kept)
        print(f"  {kind:<20}{b * 1000:>8.1f}ms{k * 1000:>8.1f}ms{k / b:>8.3f}")
        if kind == "add a column":
            held = []
            for i in range(repeat):
                gc.collect()
                step = Step(code, "result", kind)
                t0 = time.perf_counter()
                run_with_keeper(keeper, step, hold=True)
                held.append(time.perf_counter() - t0)
                keeper.undo()
            h = statistics.median(held)
            print(f"  {'  the caller holds it':<20}{b * 1000:>8.1f}ms{h * 1000:>8.1f}ms{h / b:>8.3f}"
                  f"   (its buffers are copied: the caller may write into them)")
    config.reset_options()


def bench_memory(rows, columns, steps=30, undo_levels=5):
    print(f"Memory: {steps} steps with undo levels {undo_levels}, {rows:,} rows x {columns} columns")
    config.set_option("global.undo_levels", undo_levels)
    gc.collect()
    tracemalloc.start()
    start = make_frame(rows, columns)
    frame_size = start.memory_usage(index=True, deep=True).sum()
    with_start = tracemalloc.get_traced_memory()[0]
    tracemalloc.reset_peak()
    names = {"df": start}
    keeper = FrameKeeper(start, names)
    Wrangler(keeper)
    retained = []
    for i in range(steps):
        # Steps keep the frame's name, as forms do by default; with a new name per step the user's
        # namespace would hold every result, as a notebook holds every variable the user made.
        run_with_keeper(keeper, Step(f"{DF_NEW} = {DF_OLD}.assign(c0={DF_OLD}['c0'] + 1)", "df",
                                     "Add one"))
        gc.collect()
        retained.append(tracemalloc.get_traced_memory()[0])
    peak = tracemalloc.get_traced_memory()[1]
    tracemalloc.stop()
    held = sum(step.result["result_df"] is not None for step in keeper.transformations)
    print(f"  frame size                 {frame_size / 2**20:8.1f} MiB")
    print(f"  step frames kept           {held} (undo levels + 1 = {undo_levels + 1})")
    print(f"  retained after last step   {retained[-1] / frame_size:8.2f} frames "
          f"(the given frame and the keeper's own copy of it included; "
          f"goal <= undo levels + 3 = {undo_levels + 3})")
    print(f"  peak during the 30 steps   {peak / frame_size:8.2f} frames "
          f"(with the running step's input copy and result)")
    print(f"  start frame alone          {with_start / frame_size:8.2f} frames")
    config.reset_options()


def bench_telling(rows, columns, repeat):
    frame = make_frame(rows, columns)
    frame["text"] = frame["key"].astype(str).astype(object)
    print(f"Telling: a redo after undoing every step, {rows:,} rows x {columns + 1} columns "
          f"(one of text), median of {repeat} runs")
    copy = statistics.median(timed(frame.copy) for _ in range(repeat))
    print(f"  one deep copy of the frame           {copy * 1000:8.1f} ms")
    cases = {"the given frame, untouched": lambda: frame,
             "a pickle round trip of it": lambda: pickle.loads(pickle.dumps(frame))}
    for label, held in cases.items():
        runs, peaks = [], []
        for _ in range(repeat):
            names = {"df": frame}
            keeper = FrameKeeper(frame, names)
            Wrangler(keeper)
            run_with_keeper(keeper, Step(f"{DF_NEW} = {DF_OLD}", "df", "Step"))
            keeper.undo()
            names["df"] = held()
            gc.collect()
            tracemalloc.start()
            runs.append(timed(keeper.redo))
            peaks.append(tracemalloc.get_traced_memory()[1])
            tracemalloc.stop()
            assert keeper._replaced_user_changes == []
        t = statistics.median(runs)
        print(f"  {label:<35}{t * 1000:8.1f} ms = {t / copy:.2f} copies, peak {max(peaks) / 2**20:.2f} MiB")


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--columns", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--skip-memory", action="store_true")
    args = parser.parse_args()
    bench_speed(args.rows, args.columns, args.repeat)
    bench_telling(args.rows, args.columns, args.repeat)
    if not args.skip_memory:
        bench_memory(args.rows, args.columns)


if __name__ == "__main__":
    main()
