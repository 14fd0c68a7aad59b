"""How the time a user waits grows with the frame's length: a step and the glimpse.

Run by hand from the repository root:

    python benchmarks/bench_scaling.py [--rows 10000 100000 1000000 5000000] [--repeat 5]
                                       [--clock cpu|wall]

On frames of each length (eight columns: numbers with gaps, whole numbers, text, categories,
dates, flags), by the CPU time of this process (--clock cpu, the default: what the work costs,
less changed than the wall clock by other processes on a shared machine) or by wall-clock time (--clock wall: what
a user waits on an otherwise idle machine); the fastest of --repeat runs (other processes only
ever add to a run's time: on a loaded machine even the CPU time of runs of 5,000,000 rows varies
by two to three times, with page faults and memory shared with the others):

1. Steps, each as the user runs it: the form's Execute with the data grid registered (the step's
   code, the frame keeper's normalisation, undo window, exported code and write-back, the grid
   and history refreshed). Operations: formula column, fill missing values (mean of every
   column), filter rows, group by with sum, type change, one-hot encoding. Each step runs on the
   same start frame (a new keeper every run). Beneath each, the step's code alone on a copy of
   the frame, as its exported code runs it in the notebook: where the step grows faster than
   linearly, this shows whether pandas' own work does too.
2. The glimpse: its first view (every row shown with the figures of a sample of 10,000 rows)
   and the full pass (every row's figures for the whole frame, bound by pandas' own `nunique`;
   the same `nunique` over every column, bare, is given beside it).

For each, the time at every length, the time per million rows, and the growth from the shortest
to the longest frame beside the growth of the frame itself: a cost that grows linearly with the
rows grows at most as much as the frame (fixed costs make it grow less).
"""

import argparse
import contextlib
import math
import os
import sys
import time

import ipywidgets as widgets
import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex import _environment  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper import TabSection, Transformation  # noqa: E402
from zorvex.helper.utils import DF_NEW as N  # noqa: E402
from zorvex.helper.utils import DF_OLD as O  # noqa: E402
from zorvex.helper.utils import replace_code_placeholder  # noqa: E402
from zorvex.wrangler import Wrangler  # noqa: E402

# The glimpse shows a longer frame first with the figures of a sample of this many rows.
SAMPLE_ROWS = 10_000

OPERATIONS = {
    "formula column": f"{O}['f'] = {O}['amount'] * 2 + {O}['count']",
    "fill missing": f"{O}[['amount', 'count']] = {O}[['amount', 'count']].fillna("
                    f"{O}[['amount', 'count']].mean(numeric_only=True))",
    "filter rows": f"{N} = {O}.loc[({O}['amount'] > 0).fillna(False)].copy()",
    "group-by sum": f"{N} = {O}.groupby(['city']).agg(amount_sum=('amount', 'sum')).reset_index()",
    "type change": f"{O}['count'] = {O}['count'].astype('float64')",
    "one-hot": f"{O} = pd.get_dummies({O}, columns=['kind'], drop_first=False, dummy_na=False)",
}


class Step(Transformation):
    """A form whose code is given: it runs exactly as the form that writes this code runs."""

    code = ""

    def render(self, *args, **kwargs):
        self.set_title("Step")
        self.set_content()

    def get_code(self):
        return self.code

    def get_description(self):
        return "<b>Step</b>"


def make_frame(rows):
    rng = np.random.default_rng(0)
    amount = rng.normal(size=rows)
    amount[rng.random(rows) < 0.1] = np.nan
    return pd.DataFrame({
        "amount": amount,
        "count": rng.integers(0, 1000, size=rows),
        "city": pd.Series(rng.choice(["Berlin", "Paris", "Rome", "Oslo", None], size=rows), dtype=object),
        "kind": pd.Categorical(rng.choice(["a", "b", "c"], size=rows)),
        "day": pd.Timestamp("2024-01-01") + pd.to_timedelta(rng.integers(0, 365, size=rows), unit="D"),
        "flag": rng.random(rows) < 0.5,
        "code": pd.Series(rng.integers(0, rows, size=rows)).astype(str),
        "score": rng.random(rows),
    })


@contextlib.contextmanager
def own_notebook():
    """Each run as in a notebook of its own: the widgets it opened are closed after it, so its
    keeper and frames go. (ipywidgets keeps every open widget, and a cell's grid stays open; kept
    here, every run would leave its result behind and later runs would pay for the growing heap.)"""
    opened = set(widgets.Widget.widgets)
    try:
        yield
    finally:
        for model_id, widget in list(widgets.Widget.widgets.items()):
            if model_id not in opened:
                widget.close()


def time_step(frame, code):
    with own_notebook():
        keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
        section = TabSection(keeper)
        section.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=section), closable=False)
        step = Step(frame_keeper=keeper)
        step.code = code
        keeper.wrangler.display_transformation(step)
        started = clock()
        step.execute()
        seconds = clock() - started
        assert keeper.transformations == [step]
    return seconds


def time_bare(frame, code):
    """The step's code alone, as its exported code runs it (on a copy: some steps write in place)."""
    symbols = {"df": frame.copy(), "pd": pd}
    compiled = compile(replace_code_placeholder(code, "df", "df"), "<step>", "exec")
    started = clock()
    exec(compiled, symbols)
    return clock() - started


def time_glimpse(frame):
    """Seconds to the first view and to the end of the full pass.

    The first view ends where the full pass begins: at the first figure computed on more rows than
    the sample holds (a frame no longer than the sample is shown whole at once)."""
    import zorvex.explorix.__modules__ as ex

    marks = {}
    original = ex.GlimpseTable.uniques

    def uniques(table, df, column):
        if len(df) > SAMPLE_ROWS:
            marks.setdefault("first view", clock())
        return original(table, df, column)

    ex.GlimpseTable.uniques = uniques
    try:
        with own_notebook():
            started = clock()
            ex.glimpse(frame)
            ended = clock()
    finally:
        ex.GlimpseTable.uniques = original
    return marks.get("first view", ended) - started, ended - started


def time_bare_nunique(frame):
    started = clock()
    for column in frame.columns:
        frame[column].nunique()
        frame[column].isna().sum()
    return clock() - started


# Set by --clock: seconds by the process's CPU time or by the wall clock.
clock = time.process_time


def fastest(function, repeat):
    return min(function() for _ in range(repeat))


def report(name, times, rows):
    shortest, longest = rows[0], rows[-1]
    cells = "  ".join(f"{times[n] * 1000:9.1f}" for n in rows)
    per_million = "  ".join(f"{times[n] / n * 1e6 * 1000:9.1f}" for n in rows)
    growth = times[longest] / times[shortest]
    line = f"growth {growth:,.1f}x for {longest / shortest:,.0f}x the rows"
    if len(rows) > 1:
        # The exponent k of time ~ rows**k between the two longest frames (1 is linear).
        before = rows[-2]
        line += f"; exponent between the two longest: {math.log(times[longest] / times[before]) / math.log(longest / before):.2f}"
    print(f"   {name:<28} ms: {cells}")
    print(f"   {'':<28} ms per million rows: {per_million}")
    print(f"   {'':<28} {line}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, nargs="+", default=[10_000, 100_000, 1_000_000, 5_000_000])
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--clock", choices=["cpu", "wall"], default="cpu")
    args = parser.parse_args()
    global clock
    clock = time.process_time if args.clock == "cpu" else time.perf_counter
    _environment.DEACTIVATE_ASYNC_CALLS = True
    rows = sorted(args.rows)
    frames = {n: make_frame(n) for n in rows}
    print("rows:", ", ".join(f"{n:,}" for n in rows), f"({args.clock} time, fastest of {args.repeat})")
    print("1. Steps through their forms")
    for name, code in OPERATIONS.items():
        time_step(frames[rows[0]], code)  # warm up
        report(name, {n: fastest(lambda: time_step(frames[n], code), args.repeat) for n in rows}, rows)
        report("  its code alone", {n: fastest(lambda: time_bare(frames[n], code), args.repeat) for n in rows}, rows)
    print("2. The glimpse")
    time_glimpse(frames[rows[0]])
    glimpses = {n: [time_glimpse(frames[n]) for _ in range(args.repeat)] for n in rows}
    report("first view", {n: min(t[0] for t in glimpses[n]) for n in rows}, rows)
    report("full pass", {n: min(t[1] for t in glimpses[n]) for n in rows}, rows)
    report("bare nunique + isna", {n: fastest(lambda: time_bare_nunique(frames[n]), args.repeat) for n in rows}, rows)


if __name__ == "__main__":
    main()
