"""A variable the interface wrote, changed by a notebook cell: the next step taken in the grid goes
on from the grid's frame, writes the variable anew and says so above the grid, naming it.

A screenshot of the notes goes to the screenshot folder."""

import os

import browser_harness as harness

FRAME = '''
import pandas as pd

df = pd.DataFrame({"item": ["pen", "cup", "lamp"], "quantity": [3, 4, 5]})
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

# A transformation plugin with a name input, so the step can be taken in the grid by typing.
PLUGIN = '''
from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin

class SortByQuantity(TransformationPlugin):
    name = "Sort by quantity"
    description = "Sorts the rows by their quantity"

    def render(self):
        self.set_title("Sort by quantity")
        self.set_content(self.rename_df_group)

    def get_code(self):
        return DF_NEW + " = " + DF_OLD + ".sort_values('quantity').reset_index(drop=True)"

    def get_description(self):
        return "<b>Sort by quantity</b>"
'''

FIRST_STEP = '''
first = SortByQuantity(frame_keeper=keeper)
first.new_df_name_input.value = "df"
first.execute();
'''


def test_a_step_after_a_cell_changed_the_variable_says_so(playwright_browser, notebook_server, notebook_dir,
                                                          screenshot_dir):
    with harness.opened_notebook(playwright_browser, notebook_server, notebook_dir, "changed_variable.ipynb",
                                 [FRAME, GRID, PLUGIN, FIRST_STEP]) as notebook:
        page = notebook.page
        page.wait_for_selector(".zorvex-grid-row[data-row='0']")
        notebook.add_cell_and_run("df.loc[0, 'quantity'] = 50")
        assert notebook.kernel_eval("print(df.loc[0, 'quantity'])").strip() == "50"

        page.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
        search = page.locator(".zorvex-transformation-search input")
        search.click()
        search.press_sequentially("sort by quantity")
        page.locator(".zorvex-menu-entry", has_text="Sort by quantity").click()
        name_input = page.locator(".zorvex-side-window .zorvex-attentionframe input.zorvex-text-input").last
        name_input.wait_for()
        name_input.fill("")
        name_input.press_sequentially("df")
        name_input.press("Enter")

        notes = page.locator(".zorvex-step-notes")
        notes.locator(".zorvex-notification-warning").wait_for()
        text = notes.inner_text()
        assert "Notes about the last step: Sort by quantity" in text
        assert ("df had been changed by code outside the interface; this step started from the frame shown "
                "here, so df now holds its result without those changes.") in text
        assert notebook.kernel_eval("print(df.loc[0, 'quantity'])").strip() == "3"
        notes.screenshot(path=os.path.join(screenshot_dir, "changed-variable-notes.png"))
        notebook.screenshot(screenshot_dir, "changed-variable-page")
        assert notebook.errors == []
