"""Every entry of the transformation menu (the built entries of ``MENU`` and every transformation
plugin) opens from the menu in the browser, renders its form with no text cut off, and causes no
browser error. A new transformation joins this test by its line in ``MENU`` (or by being a
plugin)."""

import json
import re

from browser_harness import CLIPPED_TEXTS

# A frame with a column of each common kind, so that every form finds columns to offer.
SETUP = '''
import numpy as np
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler, menu_entries

df = pd.DataFrame({
    "number": [1.5, None, 3.0, 4.25, 5.0, 6.5],
    "count": pd.array([1, 2, None, 4, 5, 6], dtype="Int64"),
    "text": ["a", "b", None, "d", "e", "f"],
    "category": pd.Categorical(["x", "y", "x", None, "y", "x"]),
    "flag": [True, False, True, True, False, True],
    "date": pd.to_datetime(["2024-01-01", "2024-02-01", None, "2024-04-01", "2024-05-01", "2024-06-01"]),
})
keeper = FrameKeeper(df, symbols=globals(), df_name="df")
ui = TabSection(keeper)
wrangler = Wrangler(frame_keeper=keeper, parent_tabs=ui)
ui.add_tab(wrangler, closable=False)
ui
'''


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", text.lower()).strip("-")


def test_every_menu_entry_opens_and_renders(open_notebook, screenshot_dir):
    notebook = open_notebook("menu-smoke.ipynb", [SETUP])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row]")
    labels = json.loads(notebook.kernel_eval("import json; print(json.dumps([e.label for e in menu_entries()]))"))
    checked = []
    clipped = {}
    notebook.screenshot(screenshot_dir, "menu-00-grid")
    clipped["toolbar"] = page.locator(".zorvex-grid-toolbar").evaluate(CLIPPED_TEXTS)
    side_window_shown = (
        "() => { const w = document.querySelector('.zorvex-side-window');"
        " return w && w.offsetParent !== null && (w.querySelector('.zorvex-window-content').children.length > 0"
        " || w.querySelector('.zorvex-window-error').children.length > 0); }"
    )
    side_window = page.locator(".zorvex-side-window")
    for position, label in enumerate(labels):
        if not page.locator(".zorvex-transformation-menu:not(.zorvex-hidden)").count():
            page.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
        page.locator(".zorvex-transformation-search input").fill(label)
        entry = page.locator(".zorvex-menu-entry").filter(has_text=re.compile("^" + re.escape(label) + "$"))
        entry.first.click()
        page.wait_for_function(side_window_shown)
        side_window.screenshot(path=f"{screenshot_dir}/menu-{position + 1:02d}-{slug(label)}.png")
        clipped[label] = side_window.evaluate(CLIPPED_TEXTS)
        error = page.locator(".zorvex-side-window .zorvex-window-error")
        assert error.count() == 0 or error.inner_text().strip() == "", (label, error.inner_text())
        side_window.locator(".zorvex-window-close").click()  # hidden again for the next entry
        page.wait_for_function("() => document.querySelector('.zorvex-side-window').offsetParent === null")
        assert notebook.errors == [], (label, notebook.errors)
        checked.append(label)
    assert checked == labels
    assert {where: texts for where, texts in clipped.items() if texts} == {}
    caught = notebook.kernel_eval(
        "from zorvex.helper import window_frames; print([repr(e) for e in window_frames.caught_exceptions])")
    assert caught.strip() == "[]"
