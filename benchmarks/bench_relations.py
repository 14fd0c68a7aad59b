"""Cost of relating two columns of a large frame, for every ordered pair of column kinds.

Run by hand from the repository root:

    python benchmarks/bench_relations.py [--rows 1000000] [--repeat 3] [--pairs numeric:cat2 ...]

The frame holds two columns of each kind that a frame with rows can have: numeric, cat2, cat10,
cat300, datetime, id, constant and only_nans (an "empty" column has no rows, so it only occurs in
an empty frame). A pair of kinds (a, b) relates the first column of kind a to the second column of
kind b, so a kind is also paired with itself.

For each pair, ``compare(df, x, y)`` is timed from the call to its first paint: the call returns
once the code hint, the sample of the frame, the relation tabs and the first tab's content exist.
The work that the views hand to the background (the predictive power sentence, the trend chart's
aggregation) is held back while that is timed, then run and timed on its own: "complete" is first
paint plus that work. The medians of ``--repeat`` runs are printed per pair, slowest first, with the
slowest pair of each measure at the end.
"""

import argparse
import itertools
import os
import statistics
import sys
import time

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KINDS = ["numeric", "cat2", "cat10", "cat300", "datetime", "id", "constant", "only_nans"]


def make_frame(rows, seed=0):
    """Two columns of each kind, made from a seeded generator."""
    rng = np.random.RandomState(seed)
    data = {}
    for copy in (1, 2):
        numbers = rng.normal(size=rows)
        numbers[rng.randint(0, rows, size=rows // 20)] = np.nan
        data[f"numeric_{copy}"] = numbers
        data[f"cat2_{copy}"] = np.array(["yes", "no"], dtype=object)[rng.randint(0, 2, size=rows)]
        data[f"cat10_{copy}"] = np.array([f"grade {i}" for i in range(8)], dtype=object)[rng.randint(0, 8, size=rows)]
        data[f"cat300_{copy}"] = np.array([f"city {i:03d}" for i in range(300)], dtype=object)[rng.randint(0, 300, size=rows)]
        data[f"datetime_{copy}"] = pd.Timestamp("2024-01-01") + pd.to_timedelta(rng.randint(0, 10**7, size=rows), unit="s")
        data[f"id_{copy}"] = np.array([f"id-{copy}-{i}" for i in range(rows)], dtype=object)
        data[f"constant_{copy}"] = np.full(rows, "same", dtype=object)
        data[f"only_nans_{copy}"] = np.full(rows, np.nan)
    return pd.DataFrame(data)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--pairs", nargs="*", default=None, help="pairs of kinds as first:second")
    args = parser.parse_args()

    sys.path.insert(0, ROOT)
    from zorvex import _environment
    from zorvex.helper import utils
    import zorvex.explorix.__modules__ as ex

    _environment.DEACTIVATE_ASYNC_CALLS = False
    df = make_frame(args.rows)
    print(f"frame: {len(df):,} rows x {df.shape[1]} columns, {df.memory_usage(deep=False).sum() / 1e6:,.0f} MB")
    kinds = {column: ex.semantic_column_class(df[column]) for column in df.columns}
    assert all(kinds[column] == column.rsplit("_", 1)[0] for column in df.columns), kinds

    if args.pairs:
        pairs = [tuple(pair.split(":")) for pair in args.pairs]
    else:
        pairs = list(itertools.product(KINDS, KINDS))

    # Warm up imports and caches once.
    utils.queue_asynchronous_calls(True)
    ex.compare(df.head(1000), "numeric_1", "cat2_2")
    utils.queue_asynchronous_calls(False)

    results = []
    for first, second in pairs:
        x, y = f"{first}_1", f"{second}_2"
        paints, completes = [], []
        for _ in range(args.repeat):
            utils.queue_asynchronous_calls(True)
            start = time.perf_counter()
            view = ex.compare(df, x, y)
            painted = time.perf_counter()
            while utils.queued_calls():
                utils.run_queued_call(0)
            done = time.perf_counter()
            utils.queue_asynchronous_calls(False)
            paints.append(painted - start)
            completes.append(done - start)
            errors = [w.value for w in _walk(view) if getattr(w, "type", None) == "error"]
            if errors:
                print(f"  {first} -> {second}: shows an error: {errors[0][:120]}")
        results.append((first, second, statistics.median(paints), statistics.median(completes)))

    results.sort(key=lambda r: r[2], reverse=True)
    print(f"{'pair':<26} {'first paint':>12} {'complete':>10}")
    for first, second, paint, complete in results:
        print(f"{first + ' -> ' + second:<26} {paint:>10.3f} s {complete:>8.3f} s")
    slowest_paint = results[0]
    slowest_complete = max(results, key=lambda r: r[3])
    print(f"slowest first paint: {slowest_paint[0]} -> {slowest_paint[1]}, {slowest_paint[2]:.3f} s")
    print(f"slowest complete: {slowest_complete[0]} -> {slowest_complete[1]}, {slowest_complete[3]:.3f} s")


def _walk(widget):
    yield widget
    for child in getattr(widget, "children", ()) or ():
        yield from _walk(child)


if __name__ == "__main__":
    main()
