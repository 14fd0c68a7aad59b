"""The missing values view and the data preview grid."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.grid import Grid, show_grid


def test_a_column_without_missing_values(ex, find):
    view = ex.missing_values_rows(pd.DataFrame({"<a>": [1, 2]}), "<a>", frame_keeper=None)
    (content,) = view.children
    assert isinstance(view, widgets.VBox) and content.value == "&lt;a&gt; has no missing values!"
    assert find(view, Grid) == []


def test_the_missing_rows_in_the_grid_with_the_column_first(ex, find):
    df = pd.DataFrame({"x": range(200), "a": [np.nan if i in (3, 50, 199) else i for i in range(200)],
                       "z": ["<b>" + str(i) for i in range(200)]})
    outlet = ex.missing_values(df, "a", frame_keeper="keeper")
    (rows,) = outlet.children
    (content,) = rows.children
    summary, preview = content.children
    assert summary.value == "<b>3</b> missing values - 1.50% of all rows are missing"
    (grid,) = find(preview, Grid)
    assert list(grid.df.columns) == ["a", "x", "z"] and list(grid.df.index) == [3, 50, 199]
    rows = grid.data_grid.get_rows_page(0, 10)["rows"]
    assert rows[1] == ["50", "NaN", "50", "&lt;b&gt;50"]


def test_the_share_has_two_decimals_also_when_every_row_is_missing(ex):
    view = ex.missing_values_rows(pd.DataFrame({"a": [None, None]}), "a")
    assert "100.00% of all rows are missing" in view.children[0].children[0].value


def test_the_view_shows_a_progress_bar_first(ex, monkeypatch):
    seen = []
    original = ex.missing_values_rows

    def rows(df, series_name, **kwargs):
        seen.append(kwargs)
        return original(df, series_name, **kwargs)

    monkeypatch.setattr(ex, "missing_values_rows", rows)
    outlet = ex.missing_values(pd.DataFrame({"a": [1, None]}), "a", parent_tabs="tabs")
    assert seen == [{"parent_tabs": "tabs"}] and len(outlet.children) == 1


@pytest.mark.parametrize("rows, show_rows, visible", [(3, None, 5), (1000, None, 12), (1000, 20, 22), (3, 20, 22), (0, None, 2)])
def test_grid_options(ex, rows, show_rows, visible):
    df = pd.DataFrame({"a": range(rows)})
    grid = ex.qgrid_widget(df, show_rows, anything=1) if show_rows else ex.qgrid_widget(df, anything=1)
    assert grid.df is df and grid.show_toolbar is False
    assert list(grid.grid_options.items()) == [("forceFitColumns", False), ("editable", True),
                                               ("enableColumnReorder", True), ("minVisibleRows", visible),
                                               ("maxVisibleRows", visible)]


def test_preview_is_the_grid_of_the_whole_frame(ex, find):
    df = pd.DataFrame({"a": range(30)})
    box = ex.preview(df, frame_keeper="ignored")
    (grid,) = find(box, Grid)
    assert grid.df is df and grid.grid_options["maxVisibleRows"] == 12


def test_grid_shows_the_frame_and_selects_rows_a_window_at_a_time():
    df = pd.DataFrame({"<b>": ["<i>" + str(i) for i in range(25)], "a": range(25)})
    grid = show_grid(df, grid_options={"maxVisibleRows": 12})
    assert grid.data_grid.row_count == 25 and grid.data_grid.columns[0]["name"] == "&lt;b&gt;"
    assert grid.data_grid.get_rows_page(9, 10)["rows"] == [["9", "&lt;i&gt;9", "9"]]
    assert grid.row_selector.options[0] == ("row 1: <i>0", 0) and len(grid.row_selector.options) == 10
    assert grid.previous_button.disabled
    grid.next_button.click()
    assert grid.row_selector.options[0][1] == 10
    grid.show_window(100)
    assert grid.position_info.value == "rows 16 to 25 of 25" and grid.next_button.disabled
    events = []
    grid.on("selection_changed", lambda event, widget: events.append((event["new"], widget)))
    grid.select_rows([17, 20])
    assert events == [([17, 20], grid)] and grid.row_selector.value == (17, 20)
    grid.row_selector.value = (16,)  # a choice in the grid's own selector
    assert events[-1] == ([16], grid)
    sorted_df = df.sort_values("a", ascending=False)
    grid.set_changed_df(sorted_df)
    assert grid.get_changed_df() is sorted_df and grid.df is df
    assert grid.data_grid.get_rows_page(0, 1)["rows"] == [["24", "&lt;i&gt;24", "24"]]
    with pytest.raises(ValueError):
        grid.on("cell_edited", print)


def test_grid_of_an_empty_frame():
    grid = show_grid(pd.DataFrame({"a": []}))
    assert grid.position_info.value == "no rows" and grid.next_button.disabled
