"""The grid package of the exploration views: ``show_grid(df, ...)`` shows a frame in the data
grid of ``zorvex.wrangler`` (``DataGrid``), whose browser side fetches only the rows in view, as
escaped text, so a frame of any length opens at once and is never copied.

Below the grid, rows can be selected a window of rows at a time; the selection is reported to the
handlers registered with ``on("selection_changed", handler)``.

Test hooks: ``select_rows(positions)`` selects rows as a user would, ``set_changed_df(df)`` sets
the frame as the user sees it (sorted, filtered or edited), ``show_window(offset)`` moves the
selection window.
"""

import ipywidgets as widgets

__all__ = ["show_grid", "Grid"]

DEFAULT_VISIBLE_ROWS = 10


class Grid(widgets.VBox):
    """A grid of a frame's rows (``data_grid``) and a selection of rows by windows of rows.
    ``df``, ``grid_options`` and ``show_toolbar`` stay readable."""

    def __init__(self, df, show_toolbar=False, grid_options=None, **kwargs):
        super().__init__()
        from zorvex.wrangler import DataGrid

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

        self.data_grid = DataGrid()
        self.position_info = widgets.HTML()
        self.previous_button = widgets.Button(icon="chevron-up", tooltip="Previous rows to select")
        self.previous_button.on_click(self._on_previous)
        self.next_button = widgets.Button(icon="chevron-down", tooltip="Next rows to select")
        self.next_button.on_click(self._on_next)
        self.row_selector = widgets.SelectMultiple(description="Select rows", rows=3)
        self.row_selector.observe(self._on_row_selector, names="value")
        controls = widgets.HBox([self.row_selector, self.previous_button, self.next_button, self.position_info])
        self.children = [self.data_grid, controls]
        self.add_class("zorvex-exploration-grid")
        self._show_frame()

    # --- what the user sees -------------------------------------------------------------------

    def get_changed_df(self):
        """The frame as the user now sees it (sorted, filtered or edited)."""
        return self.df if self._changed_df is None else self._changed_df

    def _show_frame(self):
        self.data_grid.show_frame(self.get_changed_df())
        self._refresh()

    def _refresh(self):
        df = self.get_changed_df()
        total = len(df)
        self.offset = max(0, min(self.offset, max(0, total - self.window_size)))
        stop = min(total, self.offset + self.window_size)
        if total:
            self.position_info.value = f"rows {self.offset + 1:,} to {stop:,} of {total:,}"
        else:
            self.position_info.value = "no rows"
        self.previous_button.disabled = self.offset == 0
        self.next_button.disabled = stop >= total
        self._updating_selector = True
        try:
            self.row_selector.options = [(self._row_label(df, p), p) for p in range(self.offset, stop)]
            self.row_selector.value = tuple(p for p in self.selected_rows if self.offset <= p < stop)
        finally:
            self._updating_selector = False

    @staticmethod
    def _row_label(df, position):
        """"row 12: <first cell>" (plain text: the selector shows its labels as text)."""
        label = f"row {position + 1:,}"
        if df.shape[1]:
            text = str(df.iat[position, 0])
            label += ": " + (text if len(text) <= 40 else text[:40] + "\u2026")
        return label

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
        self._show_frame()


def show_grid(df, show_toolbar=False, grid_options=None, **kwargs):
    """A grid widget of ``df``. ``grid_options`` "maxVisibleRows" sets the size of the selection
    window (the number of rows plus two); further options and keywords are kept and not used."""
    return Grid(df, show_toolbar=show_toolbar, grid_options=grid_options, **kwargs)
