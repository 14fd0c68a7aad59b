"""The data grid view: the first tab of every tab section. It shows the current frame of its
frame keeper as a table of its first rows, offers undo and redo, receives the live code export
through its ``grid`` and shows transformations in its side window.
"""

import html
import threading

import ipywidgets as widgets

from zorvex.helper import TabViewable, Window

__all__ = ["Wrangler", "DataGrid", "PREVIEW_ROWS"]

# Number of rows the grid shows.
PREVIEW_ROWS = 20


def frame_to_html_table(df, max_rows=PREVIEW_ROWS):
    """The first ``max_rows`` rows of ``df`` as an HTML table; labels and values are escaped."""
    head = df.head(max_rows)
    header = "".join("<th>" + html.escape(str(label)) + "</th>" for label in head.columns)
    rows = []
    for index, row in zip(head.index, head.itertuples(index=False, name=None)):
        cells = "".join("<td>" + html.escape(str(value)) + "</td>" for value in row)
        rows.append("<tr><th>" + html.escape(str(index)) + "</th>" + cells + "</tr>")
    return (
        '<table class="zorvex-grid-table"><thead><tr><th></th>' + header + "</tr></thead>"
        "<tbody>" + "".join(rows) + "</tbody></table>"
    )


class DataGrid(widgets.HTML):
    """The grid: an HTML table of the frame's first rows. ``send`` carries messages to the front
    end (the live code export) and also records them in ``sent_messages``, the newest last.

    Only the last ``MAX_SENT_MESSAGES`` are kept: every export holds the whole code so far.
    """

    MAX_SENT_MESSAGES = 50

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.sent_messages = []
        self._sent_lock = threading.Lock()
        self.add_class("zorvex-grid")

    def send(self, content, buffers=None):
        with self._sent_lock:
            self.sent_messages.append(content)
            del self.sent_messages[: -self.MAX_SENT_MESSAGES]
        super().send(content, buffers=buffers)


def _close_tree(widget):
    """Close a widget and every widget below it."""
    for child in getattr(widget, "children", ()):
        _close_tree(child)
    widget.close()


class Wrangler(TabViewable):
    """The data grid view of a frame keeper. Made with the keywords ``frame_keeper`` and
    ``parent_tabs``; registers itself with the keeper, which then tells it about every change of
    the frame and sends the live code export through ``grid``."""

    def __init__(self, *args, frame_keeper=None, parent_tabs=None, **kwargs):
        super().__init__(*args, frame_keeper=frame_keeper, parent_tabs=parent_tabs, **kwargs)
        if self.frame_keeper is None:
            raise ValueError("Wrangler needs a frame_keeper")
        self.grid = DataGrid()
        self.shape_info = widgets.HTML()
        self.undo_button = widgets.Button(description="Undo", icon="undo")
        self.undo_button.on_click(self._on_undo_click)
        self.redo_button = widgets.Button(description="Redo", icon="repeat")
        self.redo_button.on_click(self._on_redo_click)
        self.history_outlet = widgets.VBox()
        self.history_outlet.add_class("zorvex-grid-history")
        self.side_window_outlet = Window(show_header=True, css_classes=["zorvex-side-window"])
        self.refresh_grid()
        self.frame_keeper.register_wrangler(self)

    # --- showing the frame -----------------------------------------------------------------

    def refresh_grid(self):
        """Show the keeper's current frame in the grid (idempotent)."""
        df = self.frame_keeper.get_current_df()
        name = self.frame_keeper.get_current_df_name()
        self.grid.value = frame_to_html_table(df)
        rows, columns = df.shape
        shown = min(rows, PREVIEW_ROWS)
        self.shape_info.value = (
            "<b>" + html.escape(str(name)) + "</b>: " + f"{rows} rows, {columns} columns"
            + (f" (first {shown} rows shown)" if rows > shown else "")
        )
        self.undo_button.disabled = not self._keeper_answers("undo_is_possible")
        self.redo_button.disabled = not self._keeper_answers("redo_is_possible")
        previous = self.history_outlet.children
        self.history_outlet.children = [self.frame_keeper.render_steps()]
        # The history is made anew on every change: close the old one, or its widgets would stay
        # registered with the kernel for the rest of the session.
        for widget in previous:
            _close_tree(widget)

    def _keeper_answers(self, question):
        method = getattr(self.frame_keeper, question, None)
        return bool(method()) if method is not None else False

    def render(self, *args, **kwargs):
        self.refresh_grid()
        self.set_title("Data")
        controls = widgets.HBox([self.undo_button, self.redo_button])
        main = widgets.VBox([controls, self.shape_info, self.grid, self.history_outlet])
        main.add_class("zorvex-grid-main")
        self.set_content(widgets.HBox([main, self.side_window_outlet]))

    def df_did_change(self, *args, **kwargs):
        """The keeper's frame changed: refresh the grid at once."""
        self.refresh_grid()

    def tab_got_selected(self, *args, **kwargs):
        self.refresh_grid()

    # --- transformations -------------------------------------------------------------------

    def display_transformation(self, transformation):
        """Show ``transformation`` in the side window."""
        transformation.add_to(self.side_window_outlet)

    # --- steps -----------------------------------------------------------------------------

    def undo(self):
        """Undo the keeper's last step."""
        self.frame_keeper.undo()

    def redo(self):
        """Redo the step undone last."""
        self.frame_keeper.redo()

    def redo_is_possible(self):
        return self._keeper_answers("redo_is_possible")

    def _on_undo_click(self, button=None):
        self.undo()

    def _on_redo_click(self, button=None):
        self.redo()

    def set_preview_columns_selection(self, selection):
        """Store the chosen preview columns with the keeper (carried on in each step record)."""
        self.frame_keeper.set_preview_columns_selection(selection)

    def render_steps(self):
        """The step history widget of the keeper."""
        return self.frame_keeper.render_steps()
