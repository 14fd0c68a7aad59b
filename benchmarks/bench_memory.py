"""Memory a user no longer reaches: forms opened and closed, and a run of steps with undo.

Run by hand from the repository root:

    python benchmarks/bench_memory.py [--rows 1000000] [--forms 200] [--steps 40]

1. Forms: the data grid of a frame of --rows rows (numbers with gaps, text, dates) opens the forms
   of its menu in turn, and after each the user closes the side window, --forms times. Every 20
   forms: the resident memory of the process (RSS), the memory tracemalloc traces, and the widgets
   ipywidgets keeps open. Flat figures mean that a closed form leaves nothing behind.
2. Steps: --steps steps through the "Fill missing values" form (mean of every column, so each
   result is a frame of its own), undoing every third step before the next one; the side window
   is closed after each step. Then the memory held, in units of the frame's own size: at the
   default undo depth (10) the keeper may hold the start frame and 11 step frames.

Each run is made twice, each in a process of its own: as the package works, and with releasing
switched off (window_frames.release_view replaced by a function that releases nothing: closed
forms then stay registered with ipywidgets, and every form keeps the frame it was opened on).
"""

import argparse
import gc
import json
import os
import subprocess
import sys
import time
import tracemalloc

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, ROOT)

MB = 1024 * 1024


def rss():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def make_frame(rows):
    rng = np.random.default_rng(0)
    numbers = rng.normal(size=rows)
    numbers[rng.random(rows) < 0.1] = np.nan
    return pd.DataFrame({
        "amount": numbers,
        "count": rng.integers(0, 1000, size=rows).astype(float),
        "city": pd.Series(rng.choice(["Berlin", "Paris", "Rome", None], size=rows), dtype=object),
        "day": pd.Timestamp("2024-01-01") + pd.to_timedelta(rng.integers(0, 365, size=rows), unit="D"),
    })


def grid_of(frame):
    from zorvex.frame_keeper import FrameKeeper
    from zorvex.helper import TabSection
    from zorvex.wrangler import Wrangler

    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    section = TabSection(keeper)
    wrangler = Wrangler(frame_keeper=keeper, parent_tabs=section)
    section.add_tab(wrangler, closable=False)
    return wrangler


def measure():
    import ipywidgets

    gc.collect()
    return {"rss": rss(), "traced": tracemalloc.get_traced_memory()[0],
            "widgets": len(ipywidgets.Widget.widgets)}


def run_forms(rows, forms):
    from zorvex.wrangler import menu_entries

    grid = grid_of(make_frame(rows))
    entries = [entry for entry in menu_entries() if entry.module is not None
               or entry.load().__module__.startswith("zorvex.")]
    for entry in entries:  # each module imported once, before measuring
        grid.open_transformation(entry)
        grid.side_window_outlet.close_button.click()
    samples = [measure()]
    started = time.perf_counter()
    for number in range(1, forms + 1):
        grid.open_transformation(entries[(number - 1) % len(entries)])
        grid.side_window_outlet.close_button.click()
        if number % 20 == 0:
            samples.append(measure())
    return {"samples": samples, "seconds": time.perf_counter() - started}


def run_steps(rows, steps):
    from zorvex.transformations.fill_missing_values import OPTIONS, FillMissingValues

    frame = make_frame(rows)
    frame_size = frame.memory_usage(deep=True).sum()
    grid = grid_of(frame)
    mean = dict(OPTIONS)["Mean of column"]
    del frame
    before = measure()
    samples = []
    for number in range(1, steps + 1):
        form = FillMissingValues(frame_keeper=grid.frame_keeper)
        grid.display_transformation(form)
        form.type_dropdown.value = mean
        form.execute()
        grid.side_window_outlet.close_button.click()
        if number % 3 == 0:
            grid.undo()
        if number % 10 == 0:
            form = None
            samples.append(measure())
    del form
    after = measure()
    keeper = grid.frame_keeper
    return {"frame_size": int(frame_size), "before": before, "after": after, "samples": samples,
            "held_frames": sum(step.result["result_df"] is not None for step in keeper.transformations),
            "steps": len(keeper.transformations), "undone": len(keeper.redo_transformations)}


def child(kind, releasing, rows, count):
    from zorvex import _environment
    from zorvex.helper import window_frames

    _environment.DEACTIVATE_ASYNC_CALLS = True
    if not releasing:
        window_frames.release_view = lambda view: False
    tracemalloc.start()
    result = run_forms(rows, count) if kind == "forms" else run_steps(rows, count)
    print(json.dumps(result))


def spawn(kind, releasing, rows, count):
    command = [sys.executable, os.path.abspath(__file__), "--child", kind, "--rows", str(rows),
               "--count", str(count)] + ([] if releasing else ["--no-release"])
    output = subprocess.run(command, check=True, capture_output=True, text=True, cwd=ROOT).stdout
    return json.loads(output.strip().splitlines()[-1])


def report_forms(rows, forms):
    print(f"1. {forms} forms opened and closed on {rows:,} rows")
    results = {releasing: spawn("forms", releasing, rows, forms) for releasing in (True, False)}
    for releasing, result in results.items():
        samples = result["samples"]
        first, last = samples[0], samples[-1]
        print(f"   {'released' if releasing else 'kept (before)'}: {result['seconds']:.1f} s")
        print("     forms    RSS MB   traced MB   open widgets")
        for number, sample in enumerate(samples):
            print(f"     {number * 20:5d}  {sample['rss'] / MB:8.0f}  {sample['traced'] / MB:10.1f}  {sample['widgets']:12d}")
        print(f"     growth over {forms} forms: RSS {(last['rss'] - first['rss']) / MB:+.0f} MB, traced "
              f"{(last['traced'] - first['traced']) / MB:+.1f} MB, widgets {last['widgets'] - first['widgets']:+d}")
    kept, released = results[False]["samples"], results[True]["samples"]
    growth_kept = kept[-1]["traced"] - kept[0]["traced"]
    growth_released = released[-1]["traced"] - released[0]["traced"]
    print(f"   traced growth kept / released: {growth_kept / max(growth_released, 1):.0f}x")


def report_steps(rows, steps):
    print(f"2. {steps} steps (fill missing values, every third undone) on {rows:,} rows, undo depth 10")
    results = {releasing: spawn("steps", releasing, rows, steps) for releasing in (True, False)}
    held = {}
    for releasing, result in results.items():
        size = result["frame_size"]
        grown = result["after"]["traced"] - result["before"]["traced"]
        held[releasing] = grown
        path = ", ".join(f"{(sample['traced'] - result['before']['traced']) / size:.1f}"
                         for sample in result["samples"])
        print(f"   {'released' if releasing else 'kept (before)'}: frames held after each 10 steps: {path}")
        print(f"   {'released' if releasing else 'kept (before)'}: memory held after the steps "
              f"{grown / size:.1f} frames ({grown / MB:.0f} MB; frame {size / MB:.0f} MB), RSS "
              f"{result['after']['rss'] / MB:.0f} MB; steps {result['steps']}, undone {result['undone']}, "
              f"step frames the keeper holds {result['held_frames']}, open widgets {result['after']['widgets']}")
    print(f"   held kept / released: {held[False] / max(held[True], 1):.1f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--forms", type=int, default=200)
    parser.add_argument("--steps", type=int, default=40)
    parser.add_argument("--child", choices=["forms", "steps"])
    parser.add_argument("--count", type=int)
    parser.add_argument("--no-release", action="store_true")
    args = parser.parse_args()
    if args.child:
        child(args.child, not args.no_release, args.rows, args.count)
        return
    report_forms(args.rows, args.forms)
    report_steps(args.rows, args.steps)


if __name__ == "__main__":
    main()
