"""Numbers a user must be able to read, checked in the browser on one notebook: the data grid
shows float numbers as pandas' own display does (its precision, one number of decimals per
column) with the whole value on hover.

The notebook runs once for the module; each test reads what it needs from it. Screenshots of each
part go to the screenshot folder."""

import json
import os
import time

import pytest

import browser_harness as harness

FRAME = '''
import numpy as np
import pandas as pd
import zorvex as zvx

rng = np.random.default_rng(7)
n = 400
df = pd.DataFrame({
    "Amount": np.arange(n) % 7 * 4.2,                       # 4.2 * 6 is 25.200000000000003
    "Mean price": 496.981322033898 + np.arange(n) % 5 * 0.125,
    "Weight": rng.normal(70, 12, n),
    "Height": rng.normal(170, 9, n),
    "Group": np.array(["north", "south", "east"])[np.arange(n) % 3],
    "Member": np.arange(n) % 2 == 0,
    "Visit": pd.Timestamp("2021-01-01") + pd.to_timedelta(np.arange(n) * 7, unit="h"),
})
'''

GRID = '''
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

keeper = FrameKeeper(df, symbols=globals(), df_name="df")
ui = TabSection(keeper)
ui.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=ui), closable=False)
ui
'''

CELLS = [FRAME, GRID]
GRID_CELL = 1

WORKERS = "import threading; print(sum(t.name == 'zorvex-async' and t.is_alive() for t in threading.enumerate()))"


@pytest.fixture(scope="module")
def notebook(playwright_browser, notebook_server, notebook_dir, screenshot_dir):
    harness.write_notebook(os.path.join(notebook_dir, "readable-numbers.ipynb"), CELLS)
    context = playwright_browser.new_context(viewport={"width": 1500, "height": 2600})
    context.add_init_script(harness.BANNER_SCRIPT)
    page = context.new_page()
    page.set_default_timeout(30000)
    opened = harness.NotebookPage(page, notebook_server, "readable-numbers.ipynb").open()
    opened.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row='0']")
    yield opened
    try:
        page.evaluate("() => Jupyter.notebook.session.delete()")
    finally:
        context.close()


def cell(notebook, position):
    return notebook.page.locator("#notebook-container > .cell").nth(position)


def settle(notebook, timeout=90):
    """Wait until the views' workers in the kernel are done and every shown figure is drawn."""
    deadline = time.monotonic() + timeout
    while notebook.kernel_eval(WORKERS).strip() != "0":
        assert time.monotonic() < deadline, "a view's worker did not finish"
        notebook.page.wait_for_timeout(50)
    notebook.page.wait_for_function(
        "() => [...document.querySelectorAll('.js-plotly-plot')].filter((p) => p.offsetParent !== null)"
        ".every((p) => p.querySelector('.main-svg'))", timeout=timeout * 1000)
    notebook.page.wait_for_timeout(300)


def test_grid_shows_floats_as_pandas_does_and_the_whole_value_on_hover(notebook, screenshot_dir):
    grid = cell(notebook, GRID_CELL).locator(".zorvex-grid-view")
    grid.screenshot(path=os.path.join(screenshot_dir, "readable-grid-floats.png"))
    # the header's names, the index first, as the cells of a row
    names = [name.strip() for name in grid.locator(".zorvex-grid-header .zorvex-grid-column-name").all_inner_texts()]
    # pandas' own text of the rows in view (the first page the grid fetched), and each whole value
    expected = json.loads(notebook.kernel_eval(
        "import json; page = df.iloc[:50]; print(json.dumps({c: [page[[c]].to_string(header=False, index=False)"
        ".split('\\n'), [str(v) for v in page[c]]] for c in ['Amount', 'Mean price', 'Weight']}))"))
    for label, (shown, whole) in expected.items():
        position = names.index(label)
        for row in (0, 6, 12):
            cell_ = grid.locator(f".zorvex-grid-row[data-row='{row}'] .zorvex-grid-cell").nth(position)
            text, title, fits = cell_.evaluate(
                "(c) => [c.innerText, c.title, c.scrollWidth <= c.clientWidth]")
            assert (text, title) == (shown[row].strip(), whole[row]), (label, row)
            assert fits, (label, row, text)
    amount = grid.locator(".zorvex-grid-row[data-row='6'] .zorvex-grid-cell").nth(names.index("Amount"))
    assert amount.inner_text() == "25.2" and amount.get_attribute("title") == "25.200000000000003"
    assert notebook.errors == []
