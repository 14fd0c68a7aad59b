"""What a notebook cell waits for, and keeps, after steps of the interface.

Run by hand from the repository root:

    python benchmarks/bench_cells.py [--rows 2000000] [--columns 25] [--repeat 5]

The frame (floats) is handed to a frame keeper in a real IPython shell, as in a notebook. Steps add
a column under a new name, so each result is written back into the namespace and shares its other
columns with the frame before it. Before each cell the keeper gives the names that the cell can
reach a copy of their own; the figures put the wait of a cell beside one deep copy of the frame:

1. a cell that uses no kept frame (`x = 1`), after a step;
2. a cell that uses the newest one (`rows = <name>.shape[0]`), after a step;
3. the memory one cell that uses none of them keeps, after three steps under new names
   (traced with tracemalloc, in units of the frame's size);
4. what the keeper adds once: its own copy of the start frame when the first form opens.
"""

import argparse
import gc
import os
import statistics
import sys
import time
import tracemalloc

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

from IPython.core.interactiveshell import InteractiveShell  # noqa: E402

from zorvex import _environment  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper import Transformation  # noqa: E402
from zorvex.helper.utils import DF_NEW, DF_OLD  # noqa: E402

MB = 1024 * 1024


class AddColumn(Transformation):
    """A step that writes one new column and keeps the others shared."""

    def render(self):
        self.set_content(self.rename_df_group)

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.copy(deep=False)\n{DF_NEW}['doubled'] = {DF_OLD}['c0'] * 2"

    def get_description(self):
        return "Add a column"


def timed(function):
    gc.collect()
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def cell(shell, code):
    outcome = shell.run_cell(code, store_history=False)
    assert outcome.success, outcome.error_in_exec


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=2_000_000)
    parser.add_argument("--columns", type=int, default=25)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    _environment.DEACTIVATE_ASYNC_CALLS = True
    shell = InteractiveShell.instance()
    rng = np.random.default_rng(0)
    frame = pd.DataFrame({f"c{i}": rng.standard_normal(args.rows) for i in range(args.columns)})
    size = frame.memory_usage(index=True, deep=True).sum()
    shell.user_ns["df"] = frame
    print(f"Frame: {args.rows:,} rows x {args.columns} float columns, {size / MB:.0f} MiB; "
          f"median of {args.repeat} runs")

    copy = statistics.median(timed(frame.copy) for _ in range(args.repeat))
    print(f"  one deep copy of the frame:                 {copy * 1000:8.1f} ms")

    bare = statistics.median(timed(lambda: cell(shell, "x = 1")) for _ in range(args.repeat))
    keeper = FrameKeeper(frame)
    first_form = timed(lambda: AddColumn(frame_keeper=keeper))
    print(f"  the first form opens (the keeper's own copy): {first_form * 1000:6.1f} ms "
          f"({first_form / copy:.2f} copies, once per keeper)")

    counter = iter(range(10**6))

    def step():
        form = AddColumn(frame_keeper=keeper)
        name = f"step_{next(counter)}"
        form.new_df_name_input.value = name
        form.execute()
        return name

    steps, unused, used = [], [], []
    for _ in range(args.repeat):
        steps.append(timed(step))
        unused.append(timed(lambda: cell(shell, "x = 1")))
    for _ in range(args.repeat):
        name = step()
        used.append(timed(lambda: cell(shell, f"rows = {name}.shape[0]")))
    s, u, w = statistics.median(steps), statistics.median(unused), statistics.median(used)
    print(f"  a step (new column, new name):               {s * 1000:8.1f} ms")
    print(f"  a cell that uses no kept frame, after a step: {u * 1000:7.2f} ms "
          f"= {u / copy:.4f} copies (the same cell before any keeper: {bare * 1000:.2f} ms)")
    print(f"  a cell that uses the newest frame, after a step: {w * 1000:5.1f} ms = {w / copy:.2f} copies")

    # Memory: three steps under new names, then one cell that uses none of them.
    for _ in range(3):
        step()
    gc.collect()
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    cell(shell, "y = 2")
    gc.collect()
    kept = tracemalloc.get_traced_memory()[0] - before
    tracemalloc.stop()
    print(f"  memory one cell that uses none keeps, after three steps: {kept / MB:.2f} MiB "
          f"= {kept / size:.4f} frames")


if __name__ == "__main__":
    main()
