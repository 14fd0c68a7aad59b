"""Bounded work of the binning, encoding and reshaping forms.

Measures, each in one run:
- how long each refusal of an unbounded request takes to answer (typed counts of 10,000,000 bins or
  quantiles, 1e9 bins, 9**9**9 as a limit, a one-hot encoding of 1,000,000 distinct values, a
  pivot into 1,000,000 columns): the goal is well under a second each, with nothing changed;
- the pivot of a wide frame (518 rows x 1,504 columns, as the real run that took 25 s): the
  generated code against the former set_index / reset_index form (PerformanceWarnings counted).

Run from the repository root after an in-place build:

    python benchmarks/bench_bounded_steps.py
"""

import os
import sys
import time
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex import _environment  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.helper.error import ZorvexError  # noqa: E402
from zorvex.transformations import band_column as bands  # noqa: E402
from zorvex.transformations.indicator_columns import IndicatorColumns  # noqa: E402
from zorvex.transformations.reshape_wide import ReshapeWide  # noqa: E402

_environment.DEACTIVATE_ASYNC_CALLS = True


def keeper_of(frame):
    return FrameKeeper(frame, {"df": frame}, df_name="df")


def refusal(name, make_step):
    keeper, step = make_step()
    start = time.perf_counter()
    try:
        step.execute()
        outcome = "ran (not refused)"
    except ZorvexError:
        outcome = "refused"
    elapsed = time.perf_counter() - start
    print(f"{name:<46} {outcome:<18} {elapsed * 1000:8.1f} ms   steps recorded: {len(keeper.transformations)}")


def band(kind, field, text):
    def make():
        keeper = keeper_of(pd.DataFrame({"x": [1.0, 2.0, 3.0, 4.0]}))
        step = bands.BandColumn(frame_keeper=keeper, column="x")
        step.binning_type.value = kind
        if field == "limit":
            step.bin_provider.bin_width.value, step.bin_provider.max_value.value = "1", text
        else:
            getattr(step.bin_provider, field).value = text
        return keeper, step
    return make


def one_hot():
    keeper = keeper_of(pd.DataFrame({"id": np.arange(1_000_000)}))
    step = IndicatorColumns(frame_keeper=keeper)
    step.column_picker.value = ["id"]
    return keeper, step


def wide_pivot():
    keeper = keeper_of(pd.DataFrame({"row": np.arange(1_000_000) % 2, "id": np.arange(1_000_000), "v": 1.0}))
    step = ReshapeWide(frame_keeper=keeper)
    step.variable_dropdown.value, step.value_dropdown.value = "id", "v"
    return keeper, step


def pivot_of_a_wide_frame():
    rng = np.random.default_rng(0)
    frame = pd.DataFrame(rng.integers(0, 100, size=(518, 1504)), columns=[f"c{i}" for i in range(1504)])
    frame["c1502"] = rng.choice(["a", "b", "c"], size=518)
    keeper = keeper_of(frame)
    step = ReshapeWide(frame_keeper=keeper)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        start = time.perf_counter()
        step.execute()
        now = time.perf_counter() - start
    print(f"pivot 518 x 1,504, generated code: {now:6.1f} s, {len(caught)} warnings")
    keys = [c for c in frame.columns if c not in ("c1502", "c1503")] + ["c1502"]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        start = time.perf_counter()
        frame.set_index(keys)["c1503"].unstack(-1).reset_index()
        before = time.perf_counter() - start
    print(f"pivot 518 x 1,504, former form:    {before:6.1f} s, {len(caught)} warnings  (ratio {before / now:.0f}x)")


if __name__ == "__main__":
    refusal("10,000,000 bins on four rows", band(bands.FIXED_NUMBER_OF_BINS, "number_of_bins", "10000000"))
    refusal("1e9 bins", band(bands.FIXED_NUMBER_OF_BINS, "number_of_bins", "1e9"))
    refusal("10,000,000 quantiles", band(bands.QUANTILE_BINS, "number_of_quantiles", "10000000"))
    refusal("a limit of 9**9**9", band(bands.FIXED_INTERVAL_BINS, "limit", "9**9**9"))
    refusal("one-hot of 1,000,000 distinct values", one_hot)
    refusal("pivot into 1,000,000 columns", wide_pivot)
    pivot_of_a_wide_frame()
