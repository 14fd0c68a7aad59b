"""The grid package of the exploration views: ``show_grid(df, ...)`` shows a frame as a grid of
escaped HTML rows, one window of rows at a time.

The grid never copies the frame: each window is read from it by position when it is shown, so a
frame of any length opens at once. Its rows can be selected; the selection is reported to the
handlers registered with ``on("selection_changed", handler)``.

Test hooks: ``select_rows(positions)`` selects rows as a user would, ``set_changed_df(df)`` sets
the frame as the user sees it (sorted, filtered or edited), ``show_window(offset)`` scrolls.
"""

import html

import ipywidgets as widgets

__all__ = ["show_grid", "Grid"]

DEFAULT_VISIBLE_ROWS = 10


def _cell(value):
    return html.escape(str(value))


def rows_to_html(df, start, stop, selected=()):
    """The rows ``start`` to ``stop`` (positions) of ``df`` as an HTML table; labels, index values
    and cells are escaped."""
    window = df.iloc[start:stop]
    header = "".join("<th>" + _cell(label) + "</th>" for label in df.columns)
    selected = set(selected)
    rows = []
    for offset, (index, values) in enumerate(zip(window.index, window.itertuples(index=False, name=None))):
        position = start + offset
        css = ' class="zorvex-grid-selected"' if position in selected else ""
        cells = "".join("<td>" + _cell(value) + "</td>" for value in values)
        rows.append(f"<tr{css}><th>" + _cell(index) + "</th>" + cells + "</tr>")
    return (
        '<table class="zorvex-grid-table"><thead><tr><th></th>' + header + "</tr></thead><tbody>"
        + "".join(rows) + "</tbody></table>"
    )


class Grid(widgets.VBox):
    """A grid of a frame's rows: a window of rows, buttons to move the window, and a row
    selection. ``df``, ``grid_options`` and ``show_toolbar`` stay readable."""

    def __init__(self, df, show_toolbar=False, grid_options=None, **kwargs):
        super().__init__()
        self.df = df
        self.show_toolbar = show_toolbar
        self.grid_options = dict(grid_options or {})
        self._changed_df = None
        self._selection_handlers = []
        self.selected_rows = []
        self.offset = 0
        visible = self.grid_options.get("maxVisibleRows")
        # The visible-row options count two extra lines (header and margin) beside the rows.
        self.window_size = max(1, int(visible) - 2) if visible is not None else DEFAULT_VISIBLE_ROWS

        self.table = widgets.HTML()
        self.table.add_class("zorvex-grid-window")
        self.position_info = widgets.HTML()
        self.previous_button = widgets.Button(icon="chevron-up", tooltip="Previous rows")
        self.previous_button.on_click(self._on_previous)
        self.next_button = widgets.Button(icon="chevron-down", tooltip="Next rows")
        self.next_button.on_click(self._on_next)
        self.row_selector = widgets.SelectMultiple(description="Select rows", rows=3)
        self.row_selector.observe(self._on_row_selector, names="value")
        controls = widgets.HBox([self.previous_button, self.next_button, self.position_info])
        self.children = [self.table, controls, self.row_selector]
        self.add_class("zorvex-grid")
        self._refresh()

    # --- what the user sees -------------------------------------------------------------------

    def get_changed_df(self):
        """The frame as the user now sees it (sorted, filtered or edited)."""
        return self.df if self._changed_df is None else self._changed_df

    def _refresh(self):
        df = self.get_changed_df()
        total = len(df)
        self.offset = max(0, min(self.offset, max(0, total - self.window_size)))
        stop = min(total, self.offset + self.window_size)
        self.table.value = rows_to_html(df, self.offset, stop, self.selected_rows)
        if total:
            self.position_info.value = f"rows {self.offset + 1:,} to {stop:,} of {total:,}"
        else:
            self.position_info.value = "no rows"
        self.previous_button.disabled = self.offset == 0
        self.next_button.disabled = stop >= total
        self._updating_selector = True
        try:
            self.row_selector.options = [(f"row {p + 1:,}", p) for p in range(self.offset, stop)]
            self.row_selector.value = tuple(p for p in self.selected_rows if self.offset <= p < stop)
        finally:
            self._updating_selector = False

    def show_window(self, offset):
        """Show the rows from position ``offset`` on."""
        self.offset = int(offset)
        self._refresh()

    def _on_previous(self, button=None):
        self.show_window(self.offset - self.window_size)

    def _on_next(self, button=None):
        self.show_window(self.offset + self.window_size)

    def _on_row_selector(self, change):
        if getattr(self, "_updating_selector", False):
            return
        self.select_rows(change["new"])

    # --- selection ----------------------------------------------------------------------------

    def on(self, name, handler):
        """Register ``handler(event, grid)`` for the event "selection_changed"; ``event["new"]``
        lists the selected row positions of ``get_changed_df()``."""
        if name != "selection_changed":
            raise ValueError(f"Unknown grid event {name!r}; the grid reports 'selection_changed'")
        self._selection_handlers.append(handler)

    def select_rows(self, positions):
        """Select the rows at these positions and tell the handlers."""
        old = list(self.selected_rows)
        self.selected_rows = [int(p) for p in positions]
        self._refresh()
        event = {"name": "selection_changed", "old": old, "new": list(self.selected_rows), "source": "gui"}
        for handler in list(self._selection_handlers):
            handler(event, self)

    # --- test hooks ---------------------------------------------------------------------------

    def set_changed_df(self, df):
        """Set the frame as the user sees it; the selection is cleared."""
        self._changed_df = df
        self.selected_rows = []
        self._refresh()


def show_grid(df, show_toolbar=False, grid_options=None, **kwargs):
    """A grid widget of ``df``. ``grid_options`` "maxVisibleRows" sets the window's height (the
    number of rows shown plus two); further options and keywords are kept and not used."""
    return Grid(df, show_toolbar=show_toolbar, grid_options=grid_options, **kwargs)
