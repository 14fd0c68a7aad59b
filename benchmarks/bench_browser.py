"""Opening the interface on a large frame, in a real browser.

For a 1,000,000 x 20 frame and a 1,000 x 20 frame (same columns), measures:
- the time from the execution of the cell that opens the interface to the grid's first rows drawn
  in the browser;
- the bytes the browser receives from the kernel in that time (the first paint).

Goals: the large frame within 1.5 x the small one's time; bytes independent of the row count.
Needs Debian's chromium and the classic Notebook (as the browser tests). Run from anywhere:

    python benchmarks/bench_browser.py [--runs 5] [--rows 1000000]
"""

import argparse
import os
import statistics
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "browser"))

import browser_harness as harness  # noqa: E402

SETUP = '''
import numpy as np
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

def make_frame(rows):
    rng = np.random.default_rng(0)
    columns = {f"value_{i}": rng.normal(size=rows) for i in range(14)}
    columns.update({f"count_{i}": rng.integers(0, 1000, rows) for i in range(3)})
    columns["when"] = pd.date_range("2020-01-01", periods=rows, freq="min")
    columns["group"] = pd.Categorical(rng.choice(["a", "b", "c"], rows))
    columns["label"] = np.array(["row"] * rows, dtype=object)
    return pd.DataFrame(columns)

frames = {"small": make_frame(1_000), "large": make_frame(ROWS)}

def open_ui(name):
    keeper = FrameKeeper(frames[name], symbols={name: frames[name]}, df_name=name)
    section = TabSection(keeper)
    section.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=section), closable=False)
    return section
'''

LISTEN = """() => {
    window.zvxBench = {start: 0, firstRows: 0};
    if (!window.zvxBenchListening) {
        window.zvxBenchListening = true;
        document.addEventListener('zorvex-grid-rows', () => {
            if (window.zvxBench.start && !window.zvxBench.firstRows) window.zvxBench.firstRows = performance.now();
        });
    }
}"""

RUN_CELL = """(name) => {
    const nb = Jupyter.notebook;
    const cell = nb.insert_cell_at_index('code', nb.ncells());
    cell.set_text('open_ui(' + JSON.stringify(name) + ')');
    window.zvxBench.start = performance.now();
    cell.execute();
}"""


def measure(notebook, name, received):
    page = notebook.page
    page.evaluate(LISTEN)
    received.clear()
    received.append(0)
    page.evaluate(RUN_CELL, name)
    page.wait_for_function("() => window.zvxBench.firstRows > 0", timeout=120000)
    bytes_first_paint = received[0]
    seconds = page.evaluate("() => (window.zvxBench.firstRows - window.zvxBench.start) / 1000")
    received.clear()
    notebook.wait_until_idle()
    # Keep the page light: drop the output of the measured cell.
    page.evaluate("() => { const nb = Jupyter.notebook; nb.delete_cell(nb.ncells() - 1); }")
    return seconds, bytes_first_paint


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--rows", type=int, default=1_000_000)
    args = parser.parse_args()

    from playwright.sync_api import sync_playwright

    chromium = harness.find_chromium()
    if chromium is None:
        sys.exit("Debian's chromium is needed: apt-get install chromium")
    base = tempfile.mkdtemp(prefix="zorvex-bench-browser-")
    notebooks = os.path.join(base, "notebooks")
    os.makedirs(notebooks)
    harness.write_notebook(os.path.join(notebooks, "bench.ipynb"), [f"ROWS = {args.rows}\n" + SETUP])
    with harness.NotebookServer(notebooks, base) as server, sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=chromium)
        context = browser.new_context(viewport={"width": 1400, "height": 1600})
        context.add_init_script(harness.BANNER_SCRIPT)
        page = context.new_page()
        received = []

        def on_websocket(ws):
            def count(payload):
                if received:
                    received[0] += len(payload.encode("utf-8") if isinstance(payload, str) else payload)

            ws.on("framereceived", count)

        page.on("websocket", on_websocket)
        notebook = harness.NotebookPage(page, server, "bench.ipynb").open()
        notebook.run_all_cells(timeout=600000)
        results = {"small": [], "large": []}
        measure(notebook, "small", received)  # warm-up: imports and first drawing
        for _ in range(args.runs):
            for name in ("small", "large"):
                results[name].append(measure(notebook, name, received))
        browser.close()

    print(f"opening the interface, median of {args.runs} runs (1,000 rows vs {args.rows:,} rows, 20 columns)")
    medians = {}
    for name, runs in results.items():
        seconds = statistics.median(r[0] for r in runs)
        sizes = sorted({r[1] for r in runs})
        medians[name] = seconds
        print(f"  {name:5}: first rows after {seconds * 1000:7.1f} ms; bytes received for the first paint: "
              f"{', '.join(f'{s:,}' for s in sizes)}")
    print(f"  ratio large / small: {medians['large'] / medians['small']:.2f} (goal: at most 1.5)")


if __name__ == "__main__":
    main()
