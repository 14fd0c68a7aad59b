"""The data grid on a frame of a million rows: only the rows in view travel to the browser, a page at
a time, fetched again as the user scrolls; a click on a column header picks that column."""

import json

SETUP = '''
import numpy as np
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

big = pd.DataFrame({"n": np.arange(1_000_000), "text": np.array(["<i>row</i>"] * 1_000_000, dtype=object)})
keeper = FrameKeeper(big, symbols={"big": big}, df_name="big")
ui = TabSection(keeper)
wrangler = Wrangler(frame_keeper=keeper, parent_tabs=ui)
pages = []
_send_page = wrangler.grid._send_to_view
def recording_send(content):
    pages.append((content["start"], len(content["rows"])))
    _send_page(content)
wrangler.grid._send_to_view = recording_send
ui.add_tab(wrangler, closable=False)
ui
'''


def scroll_to(page, fraction):
    page.evaluate(
        "(f) => { const v = document.querySelector('.zorvex-grid-viewport');"
        " v.scrollTop = (v.scrollHeight - v.clientHeight) * f; }",
        fraction,
    )


def test_a_million_rows_are_fetched_a_page_at_a_time(open_notebook, screenshot_dir):
    notebook = open_notebook("big-grid.ipynb", [SETUP])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row='0']")
    assert page.locator(".zorvex-grid-row[data-row='0'] .zorvex-grid-cell").all_inner_texts() == ["0", "0", "<i>row</i>"]
    assert page.locator(".zorvex-grid-status").inner_text().endswith("of 1,000,000")

    scroll_to(page, 1.0)
    page.wait_for_selector(".zorvex-grid-row[data-row='999999']")
    scroll_to(page, 0.5)
    page.wait_for_function(
        "() => [...document.querySelectorAll('.zorvex-grid-row[data-row]')].some("
        "r => Math.abs(Number(r.dataset.row) - 500000) < 50)"
    )
    notebook.screenshot(screenshot_dir, "grid-1-million-rows")

    pages = json.loads(notebook.kernel_eval("import json; print(json.dumps(pages))"))
    assert pages and all(count <= 50 for _, count in pages)
    assert sum(count for _, count in pages) < 1000
    assert any(start <= 999_999 < start + count for start, count in pages)

    # a click on a header picks the column; a second click lets it go
    page.locator(".zorvex-grid-header .zorvex-grid-column", has_text="text").click()
    page.wait_for_selector(".zorvex-grid-header .zorvex-grid-selected")
    assert notebook.kernel_eval("print(wrangler.grid.selected_column_label())").strip() == "text"
    page.locator(".zorvex-grid-header .zorvex-grid-column", has_text="text").click()
    page.wait_for_function("() => !document.querySelector('.zorvex-grid-header .zorvex-grid-selected')")
    assert notebook.kernel_eval("print(wrangler.grid.selected_column_label())").strip() == "None"
    assert notebook.errors == []


HINTS_SETUP = '''
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

cities = pd.DataFrame({"n": [1, 2], "city": ["New York-5", "Paris-7"]})
keeper = FrameKeeper(cities, symbols={"cities": cities}, df_name="cities")
ui = TabSection(keeper)
wrangler = Wrangler(frame_keeper=keeper, parent_tabs=ui)
ui.add_tab(wrangler, closable=False)
ui
'''


def test_text_highlighted_in_a_cell_offers_steps_built_on_it(open_notebook, screenshot_dir):
    notebook = open_notebook("grid-hints.ipynb", [HINTS_SETUP])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row='0']")
    # highlight "-" inside the first city cell, as a user does by dragging over it
    page.evaluate(
        "() => { const cell = document.querySelectorAll(\".zorvex-grid-row[data-row='0'] .zorvex-grid-cell\")[2];"
        " const text = cell.firstChild; const range = document.createRange();"
        " range.setStart(text, 8); range.setEnd(text, 9);"
        " const selection = window.getSelection(); selection.removeAllRanges(); selection.addRange(range);"
        " cell.dispatchEvent(new MouseEvent('mouseup', {bubbles: true})); }"
    )
    page.wait_for_selector("text=Split text in 'city' based on the delimiter '-'")
    assert page.locator("text=Filter rows that contain '-' in 'city'").count() == 1
    notebook.screenshot(screenshot_dir, "grid-text-hints")
    assert notebook.errors == []
