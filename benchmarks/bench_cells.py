"""What a notebook cell waits for, and keeps, after steps of the interface.

Run by hand from the repository root:

    python benchmarks/bench_cells.py [--rows 2000000] [--columns 25] [--repeat 5]

The frame (floats) is handed to a frame keeper in a real IPython shell, as in a notebook. Steps add
a column under a new name, so each result is written back into the namespace as a frame of the
user's over the kept frame's data. Before a cell runs, the written-back frames it reaches get data of
their own; the figures put the wait of a cell beside one deep copy of the frame:

1. ordinary cells that use no kept frame (comments and strings that name words the reading once
   took for dynamic access, attribute names, a cell naming a long list; string lines and
   continuation lines once taken for magics, names being defined, keyword arguments, a plain magic,
   a list holding a dead weak proxy), after a step, against the same cell before any keeper;
   cells that bind, loop over or define names like the built-ins that reach the namespace (vars,
   eval, globals), after a step that makes the third written-back name (undone after the cell,
   so each run meets three), against the same cell before any keeper;
2. a cell that uses the newest frame (`rows = <name>.shape[0]`), after a step;
3. the memory one cell that uses none of them keeps, after three steps under new names (traced
   with tracemalloc, in units of the frame's size);
4. cells in a namespace that holds large containers, named by the cell or not;
5. what the keeper adds once: its own copy of the start frame when the first form opens.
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

# Cells that use no kept frame. Each used to wait for a copy of every written-back frame, because
# its text held a word read as dynamic access, or named a container too long to read.
ORDINARY_CELLS = {
    "x = 2": "x = 2",
    "a comment with 'In'": "# In this cell we set x\nx = 2",
    "'In' in a string": "message = ('In total', 3)",
    "a comment with 'inspect'": "# inspect the rows\nx = 2",
    "model.eval()": "model.eval()\nmodel.modules()",
    "import gc; gc.collect()": "import gc; gc.collect()",
    "run += 1": "run += 1",
    "a string naming the frame": "'the {frame} is ready'",
    "a docstring naming the frame": 'def describe():\n    """Summarises {frame}."""\n    return 1',
    "a list of 300,000 numbers": "count = len(numbers)",
    # Read once as automagic or magics where no line of code begins, as dynamic access where names
    # are being defined or passed as keywords; a plain magic; an object the reading cannot look at.
    "docstring lines run, load": 'def load_all():\n    """\n    run the cleaning first,\n'
                                 '    load the rest afterwards.\n    """\n    return 1',
    "a string line %(asctime)s": 'FORMAT = """\n%(asctime)s %(levelname)s\n%(message)s\n"""',
    "a continuation line % 5": "bucket = (size\n% 5)",
    "methods eval, exec, vars": "class Query:\n    def eval(self):\n        return self\n\n"
                                "    def exec(self, q):\n        return q\n\n    def vars(self):\n"
                                "        return {{}}",
    "def render(t, globals, locals)": "def render(t, globals=None, locals=None):\n"
                                      "    return t.format_map({{**(globals or {{}}), **(locals or {{}})}})",
    "dict(vars=...), dict(eval=...)": "options = dict(vars=['a', 'b'])\nflags = dict(eval=True)",
    "%pdb off": "%pdb off",
    "a list with a dead weak proxy": "n = len(handles)",
}

# Cells that bind, loop over or define names like the built-ins that reach the namespace (or use
# one an earlier cell bound): the user's own names. Each used to wait for a copy of every
# written-back frame.
BUILTIN_NAME_CELLS = {
    "vars = ['a', 'b']": "vars = ['a', 'b']",
    "n = len(vars) (vars bound)": "n = len(vars)",
    "for vars in ...": "for vars in [['a'], ['b']]:\n    n = len(vars)",
    "eval, y = 1, 2": "eval, y = 1, 2",
    "class C: globals = 1": "class C:\n    globals = 1",
}

# A namespace with large containers: a cell that names one reads it within a budget.
LARGE_CELLS = {
    "not named": "x = 3",
    "a dict of 1,000,000 texts": "size = len(table)",
    "a list of 300,000 small lists": "size = len(nested)",
}

SETUP = """
class Model:
    def eval(self):
        return self

    def modules(self):
        return []

model = Model()
run = 0
numbers = list(range(300_000))
size = 7

import weakref


class Gone:
    pass


gone = Gone()
handles = [weakref.proxy(gone)]
del gone
"""

LARGE_SETUP = """
table = {i: str(i) for i in range(1_000_000)}
nested = [[i, i] for i in range(300_000)]
"""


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
    cell(shell, SETUP)
    print(f"Frame: {args.rows:,} rows x {args.columns} float columns, {size / MB:.0f} MiB; "
          f"median of {args.repeat} runs")

    copy = statistics.median(timed(frame.copy) for _ in range(args.repeat))
    print(f"  one deep copy of the frame:                   {copy * 1000:8.1f} ms")

    # What the keeper adds once, measured first, while the process's memory holds no more than
    # the frame (a copy that is kept, in memory the process never used, waits for the system to
    # hand out its pages: several times the copy above on some machines). The keeper works on its
    # own names here, so no cell is watched yet.
    trial = FrameKeeper(frame, {"df": frame}, df_name="df")
    first_form = timed(lambda: AddColumn(frame_keeper=trial))
    print(f"  the first form opens (the keeper's own copy): {first_form * 1000:8.1f} ms "
          f"({first_form / copy:.2f} copies, once per keeper)")
    del trial
    gc.collect()

    def median_of(code):
        return statistics.median(timed(lambda: cell(shell, code)) for _ in range(args.repeat))

    frame_name = "step_0"
    bare = {label: median_of(code.format(frame=frame_name)) for label, code in ORDINARY_CELLS.items()}
    bare_builtin_names = {label: median_of(code) for label, code in BUILTIN_NAME_CELLS.items()}
    # The large containers are made for these runs and again at the end: the keeper's copy is
    # measured in a process whose memory holds no more than before.
    cell(shell, LARGE_SETUP)
    bare_large = {label: median_of(code) for label, code in LARGE_CELLS.items()}
    cell(shell, "del table, nested")
    gc.collect()

    keeper = FrameKeeper(frame)

    counter = iter(range(10**6))

    def step():
        form = AddColumn(frame_keeper=keeper)
        name = f"step_{next(counter)}"
        form.new_df_name_input.value = name
        form.execute()
        return name

    def after_a_step(code):
        # A step before each run: the cell meets frames that still share their data.
        runs = []
        for _ in range(args.repeat):
            step()
            runs.append(timed(lambda: cell(shell, code)))
        return statistics.median(runs)

    # Names like the built-ins, first, while the keeper holds few steps (on a build that read them
    # as access, such a cell copies every written-back frame): every run meets three written-back
    # names, two steps and the step before the cell, undone after it (an undo lets go of its name).
    # The two steps are undone afterwards: the sections below start from a keeper with no step.
    step()
    step()
    print("  cells that bind names like the built-ins, after a step, three written-back names")
    print("  (before any keeper; the difference in copies of the frame):")
    worst = 0.0
    for label, code in BUILTIN_NAME_CELLS.items():
        runs = []
        for _ in range(args.repeat):
            step()
            runs.append(timed(lambda: cell(shell, code)))
            keeper.undo()
        waited = statistics.median(runs)
        extra = (waited - bare_builtin_names[label]) / copy
        worst = max(worst, extra)
        print(f"    {label:30s} {waited * 1000:7.2f} ms ({bare_builtin_names[label] * 1000:6.2f} ms) {extra:+.4f}")
    print(f"    the most such a cell waited more: {worst:.4f} copies")
    keeper.undo()
    keeper.undo()

    def bare_step():
        new = frame.copy(deep=False)
        new["doubled"] = frame["c0"] * 2

    # The step's own code beside it, run in turn with it: most of either is pandas' copy of the new
    # column into memory the process may first have to get from the system, which depends on what
    # ran before more than on the keeper.
    steps, bare_steps = [], []
    for _ in range(args.repeat):
        steps.append(timed(step))
        bare_steps.append(timed(bare_step))
    print(f"  a step (new column, new name):                {statistics.median(steps) * 1000:8.1f} ms "
          f"(its code alone: {statistics.median(bare_steps) * 1000:.1f} ms)")
    print("  ordinary cells, after a step (before any keeper; the difference in copies of the frame):")
    worst = 0.0
    for label, code in ORDINARY_CELLS.items():
        waited = after_a_step(code.format(frame=frame_name))
        extra = (waited - bare[label]) / copy
        worst = max(worst, extra)
        print(f"    {label:30s} {waited * 1000:7.2f} ms ({bare[label] * 1000:6.2f} ms) {extra:+.4f}")
    print(f"    the most an ordinary cell waited more: {worst:.4f} copies")

    used = []
    for _ in range(args.repeat):
        name = step()
        used.append(timed(lambda: cell(shell, f"rows = {name}.shape[0]")))
    w = statistics.median(used)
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

    # Large containers in the namespace, named by the cell or not.
    cell(shell, LARGE_SETUP)
    print("  a namespace with large containers, after a step (before any keeper; the difference in copies):")
    for label, code in LARGE_CELLS.items():
        waited = after_a_step(code)
        extra = (waited - bare_large[label]) / copy
        print(f"    {label:30s} {waited * 1000:7.2f} ms ({bare_large[label] * 1000:6.2f} ms) {extra:+.4f}")


if __name__ == "__main__":
    main()
