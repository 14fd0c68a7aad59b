"""The main job in a real browser: the demo notebook imports zorvex, the start window opens the
example data in the interface, a transformation is found in the menu, filled in, executed, shown
in the grid, exported and undone."""

import os
import shutil

from browser_harness import ROOT

DEMO = os.path.join(ROOT, "notebooks", "demo.ipynb")

# A transformation plugin as a user would write it: its form has two zorvex text inputs.
KEEP_FIRST_ROWS = '''
import ipywidgets as widgets
from zorvex.plugins import DF_NEW, DF_OLD, Text, TransformationPlugin

class KeepFirstRows(TransformationPlugin):
    name = "Keep the first rows"
    description = "Keeps only the first rows of the frame"

    def render(self):
        self.set_title("Keep the first rows")
        self.count_input = Text(description="Number of rows", value="5", execute=self)
        self.set_content(self.count_input, self.rename_df_group)

    def get_code(self):
        return DF_NEW + " = " + DF_OLD + ".head(" + str(int(self.count_input.value)) + ")"

    def get_description(self):
        return "<b>Keep the first " + str(int(self.count_input.value)) + " rows</b>"

    def get_transformation_insight(self):
        return widgets.HTML("The other rows are gone from the new frame, not from the old one.")
'''


def grid_status(page):
    return page.locator(".zorvex-grid-status").first.inner_text()


def export_cell_text(page):
    return page.evaluate(
        """() => {
            const cell = Jupyter.notebook.get_cells().find(
                c => c.metadata.zorvex && c.metadata.zorvex.live_code_export);
            return cell ? cell.get_text() : null;
        }"""
    )


def test_demo_transform_undo_and_export(open_notebook, notebook_dir, screenshot_dir):
    shutil.copy(DEMO, os.path.join(notebook_dir, "demo.ipynb"))
    notebook = open_notebook("demo.ipynb")
    page = notebook.page
    notebook.run_all_cells()

    # the import's notice that the classic Notebook is needed is there, and hidden where the
    # widgets show, with its output area
    notice = page.locator(".zorvex-front-end-notice")
    assert notice.count() == 1 and not notice.is_visible()
    assert page.evaluate(
        "() => document.querySelector('.zorvex-front-end-notice').closest('.output_area').offsetParent") is None

    # the start window: read the example sales table
    page.locator("button", has_text="Read CSV file").click()
    page.locator("button", has_text="sales.csv").click()
    page.wait_for_function(
        "() => [...document.querySelectorAll('input.zorvex-text-input')].some(i => i.value.endsWith('sales.csv'))"
    )
    notebook.screenshot(screenshot_dir, "end-to-end-1-start-window")
    page.locator("button", has_text="Open file").click()
    page.wait_for_selector(".zorvex-grid-row[data-row]")
    frame_name = "sales"
    assert notebook.kernel_eval("print(sales.shape[0])").strip() == "1200"
    page.wait_for_function("() => document.querySelector('.zorvex-grid-status').textContent.endsWith('of 1,200')")
    rows_before = grid_status(page)
    assert page.locator(".zorvex-grid-shape", has_text="sales").count() == 1

    # the tabs of the interface: the loader's tab and the data grid's, switched by clicks
    tabs = page.locator(".zorvex-tab")
    assert tabs.count() == 2
    tabs.filter(has_text="Read CSV").click()
    page.wait_for_function("() => document.querySelector('.zorvex-grid-view').offsetParent === null")
    tabs.filter(has_text="Data").click()
    page.wait_for_function("() => document.querySelector('.zorvex-grid-view').offsetParent !== null")
    notebook.screenshot(screenshot_dir, "end-to-end-2-data")

    notebook.add_cell_and_run(KEEP_FIRST_ROWS)

    # the menu: open it, search, pick the plugin
    page.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
    search = page.locator(".zorvex-transformation-search input")
    search.click()
    search.press_sequentially("keep first")
    entry = page.locator(".zorvex-menu-entry", has_text="Keep the first rows")
    entry.wait_for()
    page.wait_for_function(
        "() => [...document.querySelectorAll('.zorvex-menu-entry')].every(b => b.textContent.includes('Keep the first'))"
    )
    entry.click()

    # the form in the side window: two zorvex text inputs; Enter in the name field executes
    form = page.locator(".zorvex-side-window .zorvex-attentionframe")
    form.wait_for()
    inputs = form.locator("input.zorvex-text-input")
    assert inputs.count() == 2
    count_input, name_input = inputs.nth(0), inputs.nth(1)
    count_input.fill("")
    count_input.press_sequentially("7")
    name_input.fill("")
    name_input.press_sequentially("first_rows_of_the_frame")  # typed fast: the whole name must arrive
    name_input.press("Enter")
    page.wait_for_function("() => document.querySelector('.zorvex-grid-status').textContent.endsWith('of 7')")
    page.locator(".zorvex-grid-shape", has_text="first_rows_of_the_frame").wait_for()
    assert notebook.kernel_eval("print(first_rows_of_the_frame.shape[0])").strip() == "7"
    # what the step has to say stands above the grid until the user dismisses it
    notes = page.locator(".zorvex-step-notes")
    notes.wait_for()
    assert "Notes about the last step: Keep the first 7 rows" in notes.inner_text()
    assert "not from the old one" in notes.inner_text()
    notebook.screenshot(screenshot_dir, "end-to-end-3-transformed")
    notes.locator("button", has_text="Dismiss").click()
    notes.wait_for(state="hidden")

    # the exported code, in the grid and live in the cell below the interface
    code = page.locator(".zorvex-code-export pre").inner_text()
    expected_line = "first_rows_of_the_frame = " + frame_name + ".head(7)"
    assert expected_line in code
    page.wait_for_function(
        "(line) => { const c = Jupyter.notebook.get_cells().find(c => c.metadata.zorvex"
        " && c.metadata.zorvex.live_code_export); return c && c.get_text().includes(line); }",
        arg=expected_line,
    )
    exported = export_cell_text(page)
    assert exported.rstrip().endswith("first_rows_of_the_frame")

    # copy the code with the zorvex clipboard button
    page.locator(".zorvex-code-export .zorvex-clipboard-button").click()
    page.wait_for_selector(".zorvex-code-export .zorvex-clipboard-button[data-zorvex-copied='yes']")
    assert page.evaluate("() => navigator.clipboard.readText()") == exported

    # undo with the zorvex button: the grid and the export follow
    page.locator(".zorvex-grid-toolbar button", has_text="Undo").click()
    page.wait_for_function("(before) => document.querySelector('.zorvex-grid-status').textContent === before",
                           arg=rows_before)
    page.wait_for_function(
        "() => { const c = Jupyter.notebook.get_cells().find(c => c.metadata.zorvex"
        " && c.metadata.zorvex.live_code_export); return c && !c.get_text().includes('first_rows'); }"
    )
    assert "read_csv" in export_cell_text(page)  # the loader's code stays
    assert "first_rows" not in page.locator(".zorvex-code-export pre").inner_text()
    notebook.screenshot(screenshot_dir, "end-to-end-4-undone")
    assert notebook.errors == []
