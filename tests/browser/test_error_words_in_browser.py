"""What the page says when something cannot be shown, checked in the browser on one notebook: the
public exploration calls given an object that is no DataFrame, or a column the frame lacks, show a
notice in words (no Python error type, no traceback); a step whose data grid fails to draw after
the frame keeper took the step says that the step was applied, and Undo takes it back.

Screenshots of each part go to the screenshot folder."""

import os
import time

import pytest

import browser_harness as harness

FRAME = '''
import numpy as np
import pandas as pd
import zorvex as zvx

df = pd.DataFrame({"Age": [22.0, np.nan, 26.0, 35.0], "Fare": [7.25, 71.3, 7.9, 53.1],
                   "Sex": ["male", "female", "female", "male"]})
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

CALLS = [
    ('zvx.predictors(df, "Survived")', "Error when trying to show the Predictors:",
     "The column 'Survived' does not exist in the dataframe (anymore)."),
    ("zvx.glimpse([1, 2, 3])", "Error when trying to show the Glimpse:",
     "zvx.glimpse needs a pandas DataFrame as its first argument, but it was given an object of type list."),
    ("zvx.correlations([1, 2])", "Error when trying to show the Correlation Matrix:",
     "zvx.correlations needs a pandas DataFrame as its first argument"),
    ('zvx.bivariate_plot(df, "Age", "<b>Class</b>")', "Error when trying to show the Bivariate Plot:",
     "The column '<b>Class</b>' does not exist in the dataframe (anymore)."),
]
CELLS = [FRAME] + [call for call, _, _ in CALLS] + [GRID]
GRID_CELL = len(CELLS) - 1

# The grid's next drawing fails as drawing a frame too large for the memory left would.
ARM_FAILING_DRAW = '''
_grid = ui.tab_windows[0].view.grid
def _failing_draw(*args, **kwargs):
    del _grid.show_frame   # only this once
    raise MemoryError("Unable to allocate 8.00 GiB for an array with shape (1073741824,) and data type float64")
_grid.show_frame = _failing_draw
'''


@pytest.fixture(scope="module")
def notebook(playwright_browser, notebook_server, notebook_dir):
    with harness.opened_notebook(playwright_browser, notebook_server, notebook_dir, "error_words.ipynb",
                                 CELLS) as opened:
        opened.page.wait_for_selector(".zorvex-grid-row[data-row='0']")
        yield opened


@pytest.mark.parametrize("position", range(1, len(CALLS) + 1))
def test_an_exploration_call_says_what_it_cannot_show(notebook, screenshot_dir, position):
    notebook.wait_for_workers()
    call, heading, words = CALLS[position - 1]
    output = notebook.cell(position).locator(".output_subarea").first
    notice = output.locator(".zorvex-notification-error")
    notice.wait_for()
    text = notice.inner_text()
    assert heading in text and words in text, text
    shown = output.inner_text()
    assert "Traceback" not in shown and "Error:" not in shown.replace(heading, ""), shown
    assert notebook.cell(position).locator(".output_stderr, .output_error").count() == 0
    output.screenshot(path=os.path.join(screenshot_dir, f"error-words-call-{position}.png"))
    assert notebook.errors == []


def test_a_step_whose_grid_fails_to_draw_says_that_it_was_applied(notebook, screenshot_dir):
    page = notebook.page
    area = notebook.cell(GRID_CELL)
    area.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
    area.locator(".zorvex-transformation-search input").fill("drop missing")
    area.locator(".zorvex-menu-entry", has_text="Drop missing values").click()
    side = area.locator(".zorvex-side-window")
    side.locator("select[multiple]").select_option(label="Age")
    # the choice reaches the kernel before the click does
    chosen = "print(ui.tab_windows[0].view.side_window_outlet.get_views()[-1].column_selectize.value)"
    deadline = time.monotonic() + 30
    while "Age" not in notebook.kernel_eval(chosen):
        assert time.monotonic() < deadline, "the chosen column did not reach the kernel"
        page.wait_for_timeout(50)
    notebook.kernel_eval(ARM_FAILING_DRAW)
    side.locator("button", has_text="Execute").click()

    error_box = side.locator(".zorvex-window-error .zorvex-notification-error")
    error_box.wait_for()
    text = error_box.inner_text()
    assert text.startswith("MemoryError: Unable to allocate 8.00 GiB"), text
    assert "The step was applied and is kept" in text and "Please click Undo to take the step back" in text
    assert "not applied" not in text and "choose smaller numbers" not in text, text
    side.screenshot(path=os.path.join(screenshot_dir, "error-words-step-applied.png"))
    # what the box says is so: the keeper holds the step, and Undo takes it back
    assert notebook.kernel_eval("print(len(keeper.transformations), len(keeper.get_current_df()))").split() == \
        ["1", "3"]
    area.locator(".zorvex-grid-toolbar button", has_text="Undo").click()
    deadline = time.monotonic() + 30
    while notebook.kernel_eval("print(len(keeper.transformations), len(keeper.redo_transformations))").split() != \
            ["0", "1"]:
        assert time.monotonic() < deadline, "Undo did not take the step back"
        page.wait_for_timeout(50)
    area.locator(".zorvex-grid-row[data-row='3']").wait_for()   # the grid shows the four rows again
    assert notebook.errors == []
