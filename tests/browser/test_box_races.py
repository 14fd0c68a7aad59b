"""A box whose children are replaced again before their views are ready: the views that come too
late are dropped without an error in the browser (the Notebook's widget extension failed to insert
them into the box that was already gone)."""

RACE = '''
import ipywidgets as widgets
import plotly.graph_objs as go

outer = widgets.VBox([widgets.HTML("<span class='race-start'>start</span>")])
outer
'''

REPLACE = '''
for round_ in range(8):
    # figure views are slow to make: the box holding them is replaced before they are ready
    outer.children = [widgets.VBox([go.FigureWidget() for _ in range(3)] + [widgets.HTML("x")] * 12)]
    outer.children = [widgets.HTML("<span class='race-end'>round %d</span>" % round_)]
'''


def test_children_ready_after_their_box_is_gone_are_dropped(open_notebook):
    notebook = open_notebook("box-race.ipynb", [RACE, REPLACE])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector("text=round 7")
    page.wait_for_timeout(3000)  # every late figure view has been made by now
    assert notebook.errors == []
