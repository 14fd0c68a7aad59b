"""What the type change's check of values costs next to the conversion itself.

Run by hand from the repository root:

    python benchmarks/bench_type_change.py [--rows 1000000] [--repeat 5]

Before a type change runs, the form checks that the target type holds every value (no number
wrapped around, no fraction cut, no float made infinite, only True and False read as booleans).
For each pair of source values and target type this prints the check's time, the time of the
step's conversion as its code runs it, and their ratio (medians of `--repeat` runs of each, in one
run of this script).
"""

import argparse
import os
import statistics
import sys
import time

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from zorvex import _environment  # noqa: E402
from zorvex.frame_keeper import FrameKeeper  # noqa: E402
from zorvex.transformations import column_type_change as ctc  # noqa: E402


def cases(rows):
    rng = np.random.default_rng(0)
    small = rng.integers(0, 100, rows)
    return [
        ("float64 -> Float (32-bit)", rng.random(rows) * 1000, "float32"),
        ("int64 -> Integer (16-bit)", small, "int16"),
        ("float64 -> Integer (32-bit)", small.astype(float), "int32"),
        ("int64 -> Unsigned integer (8-bit)", small, "uint8"),
        ("texts -> Integer (16-bit)", small.astype(str).astype(object), "int16"),
        ("texts -> Boolean", np.where(small > 50, "True", "False").astype(object), "bool"),
    ]


def median_seconds(run, repeat):
    samples = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        samples.append(time.perf_counter() - start)
    return statistics.median(samples)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    _environment.DEACTIVATE_ASYNC_CALLS = True
    print(f"{args.rows:,} rows; median of {args.repeat} runs each")
    print(f"{'values -> type':36s} {'check':>9s} {'conversion':>11s} {'ratio':>6s}")
    for name, values, key in cases(args.rows):
        df = pd.DataFrame({"c": values})
        keeper = FrameKeeper(df, {"df": df}, df_name="df")
        form = ctc.ColumnTypeChange(frame_keeper=keeper, column="c")
        form.test_set_target_dtype(key)
        check = median_seconds(form.is_valid_transformation, args.repeat)
        convert = median_seconds(form.get_result_df, args.repeat)
        print(f"{name:36s} {check * 1000:7.1f}ms {convert * 1000:9.1f}ms {check / convert:6.2f}")


if __name__ == "__main__":
    main()
