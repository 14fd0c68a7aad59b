"""What a user reads, checked in the browser on one notebook: the glimpse's figures stand in
columns under their headings; the data grid draws numbers right-aligned and dates at midnight as
dates and keeps its index column in view when scrolled sideways; the exported code shows labels as
they are (no HTML entity) in the grid, the code listing and the cell below; the patterns view
paints its heatmap without a click; a cross table of rows alone shows a table.

The notebook runs once for the module; each test reads what it needs from it. Screenshots of each
part go to the screenshot folder."""

import os
import time

import pytest

import browser_harness as harness

FRAME = '''
import pandas as pd
import zorvex as zvx
from zorvex.datasets.sample_frames import get_titanic_df

df = get_titanic_df()
df["Ticket date"] = pd.Timestamp("1912-03-01") + pd.to_timedelta(df["PassengerId"] % 30, unit="D")
'''

GRID = '''
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

# a label that HTML escapes, as step descriptions do
df["Fare's <share> & tax"] = df["Fare"].where(df["Age"].notna())
keeper = FrameKeeper(df, symbols=globals(), df_name="df")
ui = TabSection(keeper)
ui.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=ui), closable=False)
ui
'''

CELLS = [FRAME, "zvx.glimpse(df)", "zvx.patterns(df)", GRID]
GLIMPSE, PATTERNS, GRID_CELL = 1, 2, 3

# Per shown line of the glimpse (the header first): the left and right edge of each cell.
GLIMPSE_CELLS = """(table) => [...table.querySelectorAll('.zorvex-glimpse-line .widget-html-content')]
    .filter((line) => line.offsetParent !== null)
    .map((line) => [...line.querySelectorAll(':scope > .zorvex-glimpse-cell')].map((cell) => {
        const box = cell.getBoundingClientRect();
        return [Math.round(box.left), Math.round(box.right), cell.scrollWidth <= cell.clientWidth + 1];
    }))"""


@pytest.fixture(scope="module")
def notebook(playwright_browser, notebook_server, notebook_dir, screenshot_dir):
    with harness.opened_notebook(playwright_browser, notebook_server, notebook_dir, "readability.ipynb",
                                 CELLS) as opened:
        opened.page.wait_for_selector(".zorvex-grid-row[data-row='0']")
        yield opened


def finish_work(notebook):
    """Wait until the views' workers in the kernel are done and the browser has what they sent."""
    notebook.wait_for_workers()
    notebook.page.wait_for_timeout(300)


def test_glimpse_figures_stand_in_columns_under_their_headings(notebook, screenshot_dir):
    table = notebook.cell(GLIMPSE).locator(".zorvex-glimpse-table")
    table.screenshot(path=os.path.join(screenshot_dir, "readability-glimpse.png"))
    header, *rows = table.evaluate(GLIMPSE_CELLS)
    assert len(rows) == 13 and len(header) == 5
    for row in rows:
        assert [(left, right) for left, right, _ in row] == [(left, right) for left, right, _ in header]
        assert all(fits for _, _, fits in row)
    # a gap between neighbouring columns
    assert all(header[i][1] < header[i + 1][0] for i in range(len(header) - 1))


def test_grid_numbers_right_dates_as_dates_and_index_in_view(notebook, screenshot_dir):
    page = notebook.page
    grid = notebook.cell(GRID_CELL).locator(".zorvex-grid-view")
    first_row = grid.locator(".zorvex-grid-row[data-row='0'] .zorvex-grid-cell")
    texts = first_row.all_inner_texts()
    names = [name.strip() for name in grid.locator(".zorvex-grid-header .zorvex-grid-column-name").all_inner_texts()]
    date = texts[names.index("Ticket date")]
    assert date == "1912-03-02", date
    aligns = first_row.evaluate_all("(cells) => cells.map((c) => getComputedStyle(c).textAlign)")
    assert aligns[names.index("Fare")] == "right" and aligns[names.index("Name")] in ("left", "start")
    viewport = grid.locator(".zorvex-grid-viewport")
    left = viewport.evaluate("(v) => v.getBoundingClientRect().left")
    viewport.evaluate("(v) => { v.scrollLeft = v.scrollWidth; }")
    page.wait_for_function("(v) => v.scrollLeft > 300", arg=viewport.element_handle())
    # The grid draws its rows anew as it scrolls: the index of the first row, as drawn now, stays at
    # the viewport's left edge.
    page.wait_for_function(
        """([v, left]) => {
            const c = v.querySelector(".zorvex-grid-row[data-row='0'] .zorvex-grid-index");
            return c !== null && c.isConnected && Math.abs(c.getBoundingClientRect().left - left) <= 2;
        }""", arg=[viewport.element_handle(), left], timeout=20000)
    grid.screenshot(path=os.path.join(screenshot_dir, "readability-grid-scrolled.png"))
    viewport.evaluate("(v) => { v.scrollLeft = 0; }")


def test_exported_code_shows_labels_without_html_entities(notebook, screenshot_dir):
    page = notebook.page
    label = "Fare's <share> & tax"
    area = notebook.cell(GRID_CELL)
    # open "Drop missing values" from the menu, choose the column and run it
    area.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
    area.locator(".zorvex-transformation-search input").fill("drop missing")
    area.locator(".zorvex-menu-entry", has_text="Drop missing values").click()
    side = area.locator(".zorvex-side-window")
    side.locator("select[multiple]").select_option(label=label)
    # the choice reaches the kernel before the click does
    chosen = "print(ui.tab_windows[0].view.side_window_outlet.get_views()[-1].column_selectize.value)"
    deadline = time.monotonic() + 30
    while "Fare's" not in notebook.kernel_eval(chosen):
        assert time.monotonic() < deadline, "the chosen column did not reach the kernel"
        page.wait_for_timeout(50)
    side.locator("button", has_text="Execute").click()
    code_panel = area.locator(".zorvex-code-export pre")
    code_panel.filter(has_text="subset").wait_for()
    shown = code_panel.inner_text()
    assert label in shown and "&" + "#" not in shown and "&amp;" not in shown and "&lt;" not in shown, shown
    exported = page.evaluate(
        """() => { const c = Jupyter.notebook.get_cells().find(c => c.metadata.zorvex
                   && c.metadata.zorvex.live_code_export); return c ? c.get_text() : ''; }""")
    assert label in exported and "&" + "#" not in exported and "&amp;" not in exported, exported

    area.locator(".zorvex-grid-toolbar button", has_text="Export").click()
    side.locator("button", has_text="Code listing").click()
    listing = side.locator("textarea")
    listing.wait_for()
    assert label in listing.input_value() and "&" + "#" not in listing.input_value()
    font = listing.evaluate("(t) => getComputedStyle(t).fontFamily")
    assert "mono" in font.lower(), font
    side.screenshot(path=os.path.join(screenshot_dir, "readability-code-listing.png"))
    side.locator(".zorvex-window-close").click()
    assert notebook.errors == []


def test_patterns_paint_a_heatmap_without_a_click(notebook, screenshot_dir):
    output = notebook.cell(PATTERNS).locator(".output_subarea").first
    finish_work(notebook)
    output.screenshot(path=os.path.join(screenshot_dir, "readability-patterns.png"))
    assert output.locator(".js-plotly-plot .nsewdrag").count() == 1


def test_cross_table_of_rows_alone_shows_a_table(notebook, screenshot_dir):
    page = notebook.page
    area = notebook.cell(GRID_CELL)
    area.locator(".zorvex-grid-toolbar button", has_text="Cross Table").click()
    area.locator(".zorvex-tab.zorvex-tab-active", has_text="Cross").wait_for()
    add_property = area.locator("select").filter(has=page.locator("option", has_text="Add property")).last
    add_property.select_option(label="Rows")
    area.locator("select[multiple]").last.select_option(label="Sex")
    finish_work(notebook)
    area.screenshot(path=os.path.join(screenshot_dir, "readability-cross-table-rows.png"))
    assert area.locator("table").filter(has_text="female").count() >= 1
