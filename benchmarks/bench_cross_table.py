"""Cost of the cross table view beside the bare `pd.pivot_table` call it generates.

Run by hand from the repository root:

    python benchmarks/bench_cross_table.py [--rows 1000000] [--repeat 5]

A frame of `--rows` rows gets a cross table with two row keys, one column key and one value. The
view's evaluation (building the code with its series check, evaluating it, escaping and rendering the
styled table, rebuilding the code area) is timed against the same `pd.pivot_table` call run bare,
alternating the two `--repeat` times; the medians give the ratio view / bare.

Responsiveness: while an evaluation runs on its worker thread, the time `update_output` takes to
return and the delay of small main-thread work (adding a property row) are measured.
"""

import argparse
import os
import statistics
import sys
import threading
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper import Window, utils  # noqa: E402
from zorvex.views import cross_table as ct  # noqa: E402


def make_frame(rows, seed=0):
    rng = np.random.default_rng(seed)
    regions = np.array([f"region {i}" for i in range(20)], dtype=object)
    return pd.DataFrame({
        "region": regions[rng.integers(0, 20, rows)],
        "store": rng.integers(0, 50, rows),
        "kind": np.array(list("abcde"), dtype=object)[rng.integers(0, 5, rows)],
        "sales": rng.normal(100, 20, rows),
        "note": np.array(["x", "y"], dtype=object)[rng.integers(0, 2, rows)],
    })


def make_view(df):
    keeper = FrameKeeper(df, {"df": df}, df_name="df")
    view = ct.CrossTable(frame_keeper=keeper)
    view.render_in(Window())
    view.test_set_rows(["region", "store"])
    view.test_set_columns(["kind"])
    view.config_search.value = ct.Values
    view.config_items[-1].dropdown.value = "sales"
    return view


def bare(df):
    start = time.perf_counter()
    pd.pivot_table(df, index=["region", "store"], columns=["kind"], values="sales")
    return time.perf_counter() - start


def through_view(view):
    utils.queue_asynchronous_calls(False)
    utils.queue_asynchronous_calls(True)
    view.update_output()
    (call,) = utils.queued_calls()
    start = time.perf_counter()
    utils.run_queued_call(0)
    elapsed = time.perf_counter() - start
    assert utils.caught_exceptions == [], utils.caught_exceptions
    assert isinstance(view.pivot_outlet.children[0], ct.widgets.Output)
    return elapsed


def responsiveness(view):
    """update_output's return time and the delay of adding a row while the evaluation runs."""
    utils.queue_asynchronous_calls(False)
    done = threading.Event()
    original = view._render_code_outlet

    def finished():
        original()
        done.set()

    view._render_code_outlet = finished
    start = time.perf_counter()
    view.update_output()
    returned = time.perf_counter() - start
    time.sleep(0.05)  # the evaluation is under way
    start = time.perf_counter()
    view.config_search.value = ct.Margins  # a row added on the main thread meanwhile
    added = time.perf_counter() - start
    done.wait(60)
    del view._render_code_outlet
    return returned, added


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()

    df = make_frame(args.rows)
    view = make_view(df)
    print(f"code: {view.get_code()}")
    bare(df), through_view(view)  # warm up
    bare_times, view_times = [], []
    for _ in range(args.repeat):
        bare_times.append(bare(df))
        view_times.append(through_view(view))
    b, v = statistics.median(bare_times), statistics.median(view_times)
    print(f"rows {args.rows:,}: bare pd.pivot_table {b * 1000:.0f} ms, view {v * 1000:.0f} ms, "
          f"ratio {v / b:.2f} (goal <= 1.2)")
    returned, added = responsiveness(view)
    print(f"update_output returns after {returned * 1000:.1f} ms; adding a row during the evaluation takes "
          f"{added * 1000:.1f} ms")


if __name__ == "__main__":
    main()
