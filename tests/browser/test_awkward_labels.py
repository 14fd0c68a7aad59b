"""Forms opened from the data grid's menu in the browser, through the kernel's real messages: a
column label holding a lone surrogate (which UTF-8 cannot carry) reaches the browser as its escape
and the step runs on the column itself; date parts opened on a column of dates read as text say
that it holds no dates and which columns do."""

SETUP = '''
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

frame = pd.DataFrame({
    "lone\\ud800": [1.0, None, 3.0],
    "when": ["2024-01-01", "2024-01-02", "2024-01-03"],
    "visited": pd.to_datetime(["2024-02-01", "2024-02-02", None]),
})
keeper = FrameKeeper(frame, symbols={"frame": frame}, df_name="frame")
ui = TabSection(keeper)
wrangler = Wrangler(frame_keeper=keeper, parent_tabs=ui)
ui.add_tab(wrangler, closable=False)
ui
'''


def open_form(page, column, query, label):
    page.locator(".zorvex-grid-header .zorvex-grid-column", has_text=column).click()
    page.wait_for_selector(".zorvex-grid-header .zorvex-grid-selected")
    page.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
    page.locator(".zorvex-transformation-search input").fill(query)
    page.locator(".zorvex-menu-entry", has_text=label).click()
    side = page.locator(".zorvex-side-window")
    side.wait_for()
    return side


def test_forms_on_awkward_labels(open_notebook, screenshot_dir):
    notebook = open_notebook("awkward-labels.ipynb", [SETUP])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row='0']")

    side = open_form(page, "lone", "drop missing", "Drop missing values")
    select = side.locator("select[multiple]")
    assert "lone\\ud800" in select.locator("option").all_inner_texts()
    select.select_option(label="lone\\ud800")
    side.locator("button", has_text="Execute").click()
    page.wait_for_function("() => document.querySelector('.zorvex-grid-status').innerText.includes('2 of 2')")
    notebook.screenshot(screenshot_dir, "awkward-labels-1-lone-surrogate")
    assert notebook.kernel_eval("print(keeper.get_current_df().shape)").strip() == "(2, 3)"

    side = open_form(page, "when", "datetime attributes", "Datetime attributes")
    notice = side.locator(".zorvex-notification", has_text="holds no dates")
    notice.wait_for()
    assert "The column 'when' holds no dates" in notice.inner_text()
    assert "The datetime columns are 'visited'" in notice.inner_text()
    notebook.screenshot(screenshot_dir, "awkward-labels-2-date-parts-of-text")
    assert notebook.errors == []
