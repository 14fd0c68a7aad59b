"""Steps through their forms against the same pandas work done bare, and the memory of many steps.

Run by hand from the repository root:

    python benchmarks/bench_forms.py [--rows 1000000] [--columns 20] [--repeat 5]

1. Speed, by user CPU time per run (median of `--repeat` samples, each the mean of as many runs as
   make a quarter of a second, since user CPU is counted in clock ticks; bare and form alternate). Each
   operation is the code its form writes (formula column, filter, group-by sum, type change, fill
   missing, one-hot, bin), run three ways on one frame:
   - bare: the step's exported code, run on the frame as a user would run it in the notebook;
   - form: the step run as a form runs it (Transformation.execute, then the frame keeper with a
     data grid stand-in: normalisation, undo window, code assembly, live export, write-back);
   - copy: the same, with the step's input fully copied first (how every step ran before steps
     shared the keeper's data read-only).
   For the filter, "idiomatic" is the one-line pandas filter without the form's final copy.
2. Memory, traced with tracemalloc, in units of the frame's own size: 30 steps that each change
   one column, at the default undo depth, the read-only way and the copying way; then what the
   user's namespace adds before a notebook cell (its own copy of the current frame).
"""

import argparse
import gc
import math
import os
import resource
import statistics
import sys
import time
import tracemalloc

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex import _environment, config  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper import Transformation  # noqa: E402
from zorvex.helper.utils import DF_NEW as N  # noqa: E402
from zorvex.helper.utils import DF_OLD as O  # noqa: E402
from zorvex.helper.utils import replace_code_placeholder  # noqa: E402

# A statement that the keeper's reading of step code does not accept as free of writes: appended
# to a step's code, it makes the step run on a full copy of its input.
FORCE_COPY = "\nfor _ in ():\n    pass"

OPERATIONS = {
    "formula column": f"{O}['f'] = {O}['c0'] * 2 + {O}['c1']",
    "filter": f"{N} = {O}.loc[({O}['c1'] > 0).fillna(False)].copy()",
    "group-by sum": f"{N} = {O}.groupby(['key']).agg(c0_sum=('c0', 'sum'), c1_sum=('c1', 'sum')).reset_index()",
    "type change": f"{O}['key'] = {O}['key'].astype('float64')",
    "fill missing": f"{O}[['m']] = {O}[['m']].fillna({O}[['m']].mean(numeric_only=True))",
    "one-hot": f"{O} = pd.get_dummies({O}, columns=['cat'], drop_first=False, dummy_na=False)",
    "bin": f"{O}['c0_band'] = pd.cut({O}['c0'], bins=[-5, -1, 0, 1, 5], include_lowest=True)",
}
IDIOMATIC = {"filter": "df = df[df['c1'] > 0]"}


class Grid:
    def send(self, content):
        pass


class Wrangler:
    """The data grid view as far as the keeper talks to it."""

    def __init__(self, keeper):
        self.grid = Grid()
        keeper.register_wrangler(self)

    def df_did_change(self):
        pass


class Step(Transformation):
    """A step whose code is given: it runs exactly as the form that writes this code runs."""

    code = ""

    def get_code(self):
        return self.code

    def get_description(self):
        return "Step"


def make_frame(rows, columns):
    rng = np.random.default_rng(0)
    data = {f"c{i}": rng.standard_normal(rows) for i in range(columns - 4)}
    data["key"] = rng.integers(0, 1000, rows)
    data["m"] = np.where(rng.random(rows) < 0.1, np.nan, rng.standard_normal(rows))
    data["cat"] = pd.Categorical(rng.choice(list("abcdefgh"), rows))
    data["flag"] = rng.integers(0, 2, rows).astype(bool)
    return pd.DataFrame(data)


def user_cpu():
    return resource.getrusage(resource.RUSAGE_SELF).ru_utime


def timed(function):
    gc.collect()
    start = user_cpu()
    function()
    return user_cpu() - start


def form_run(keeper, code):
    """The time of a click on Execute in a form that is open (the form is made before), then an
    undo, so that the next run starts from the same frame."""
    step = Step(frame_keeper=keeper)
    step.code = code
    spent = timed(step.execute)
    keeper.undo()
    # The form's widgets stay registered with the widget library and keep the step alive: let go
    # of its result, which no redo will need.
    keeper.redo_transformations.clear()
    step.result = None
    return spent


def runs_per_sample(function, seconds=0.25):
    """How many runs make one sample of at least `seconds`: user CPU is counted in clock ticks,
    too coarse for one run of a few milliseconds."""
    start = time.perf_counter()
    function()
    return max(1, math.ceil(seconds / max(time.perf_counter() - start, 1e-6)))


def bench_speed(rows, columns, repeat):
    print(f"Speed: {rows:,} rows x {columns} columns, user CPU per run, median of {repeat} samples")
    start = make_frame(rows, columns)
    names = {"df": start}
    keeper = FrameKeeper(start, names, df_name="df")
    Wrangler(keeper)
    print(f"  {'operation':<16}{'bare':>9}{'form':>9}{'copy':>9}{'form/bare':>11}{'copy/bare':>11}")
    for name, code in OPERATIONS.items():
        final = replace_code_placeholder(code, old_df_name="df", new_df_name="df")

        def bare(final=final):
            exec(final, {"pd": pd, "np": np, "df": start.copy(deep=False)})

        runs = runs_per_sample(bare)
        bare_runs, form_runs, copy_runs = [], [], []
        for _ in range(repeat):
            bare_runs.append(sum(timed(bare) for _ in range(runs)) / runs)
            form_runs.append(sum(form_run(keeper, code) for _ in range(runs)) / runs)
            copy_runs.append(sum(form_run(keeper, code + FORCE_COPY) for _ in range(runs)) / runs)
        b, f, c = (statistics.median(samples) for samples in (bare_runs, form_runs, copy_runs))
        print(f"  {name:<16}{b * 1000:>7.1f}ms{f * 1000:>7.1f}ms{c * 1000:>7.1f}ms{f / b:>11.2f}{c / b:>11.2f}")
        if name in IDIOMATIC:
            def idiomatic(code=IDIOMATIC[name]):
                exec(code, {"df": start.copy(deep=False)})
            one = statistics.median(sum(timed(idiomatic) for _ in range(runs)) / runs for _ in range(repeat))
            print(f"  {'  idiomatic':<16}{one * 1000:>7.1f}ms{'':>18}{f / one:>11.2f}{c / one:>11.2f}")


def bench_memory(rows, columns, steps=30):
    undo_levels = config.get_option("global.undo_levels")
    print(f"Memory: {steps} one-column steps at the default undo depth ({undo_levels}), "
          f"{rows:,} rows x {columns} columns, in frames")
    for way, suffix in (("read-only", ""), ("copying", FORCE_COPY)):
        gc.collect()
        tracemalloc.start()
        start = make_frame(rows, columns)
        size = start.memory_usage(index=True, deep=True).sum()
        names = {"df": start}
        keeper = FrameKeeper(start, names, df_name="df")
        Wrangler(keeper)
        for i in range(steps):
            step = Step(frame_keeper=keeper)
            step.code = f"{O}['c0'] = {O}['c0'] + 1" + suffix
            step.execute()
        gc.collect()
        retained, peak = tracemalloc.get_traced_memory()
        keeper._give_own_data()   # what happens before the next notebook cell
        gc.collect()
        with_copy = tracemalloc.get_traced_memory()[0]
        tracemalloc.stop()
        print(f"  {way:<10} kept after {steps} steps {retained / size:6.2f} (start frame included; "
              f"goal <= 4)   peak {peak / size:6.2f}   the namespace's own copy adds "
              f"{(with_copy - retained) / size:5.2f}")
        del keeper, names, start, step
        gc.collect()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--columns", type=int, default=20)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--skip-memory", action="store_true")
    args = parser.parse_args()
    _environment.DEACTIVATE_ASYNC_CALLS = True
    bench_speed(args.rows, args.columns, args.repeat)
    if not args.skip_memory:
        bench_memory(args.rows, args.columns)


if __name__ == "__main__":
    main()
