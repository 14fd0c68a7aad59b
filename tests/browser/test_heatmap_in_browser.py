"""A click on a cell of the correlation heatmap in the browser shows the relation of that cell's two
columns below the heatmap: plotly's front end reports the click to the figure in the kernel, whose
callback hands the two labels themselves to ``plot``."""

import browser_harness as harness

SETUP = '''
import ipywidgets as widgets
import pandas as pd
import zorvex.explorix.__modules__ as ex

clicks = []
def plot(df, x=None, y=None, **kwargs):
    clicks.append((x, y))
    return widgets.HTML("<span class='clicked-view'>relation of %r and %r</span>" % (x, y))
ex.plot = plot

df = pd.DataFrame({"a": [1, 2, 3, 4], 3: [2, 1, 4, 3], "c": [1.0, 2.0, 3.0, 5.0], "text": list("wxyz")})
ex.correlations(df)
'''


def click_cell(page, row, column):
    harness.click_heatmap_cell(page, row, column, rows=3, columns=3)


def test_a_heatmap_click_shows_the_pair(open_notebook):
    notebook = open_notebook("heatmap-click.ipynb", [SETUP])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".js-plotly-plot .nsewdrag", timeout=60000)
    page.wait_for_selector("text=Click on a heatmap cell to inspect the relationship")
    # The y axis is reversed: the first column's row is at the top.
    click_cell(page, row=0, column=1)
    page.wait_for_selector("text=relation of 3 and 'a'")
    click_cell(page, row=2, column=0)
    page.wait_for_selector("text=relation of 'a' and 'c'")
    assert notebook.kernel_eval("print(clicks)").strip() == "[(3, 'a'), ('a', 'c')]"
    assert page.locator(".clicked-view").count() == 1
