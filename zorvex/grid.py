"""The grid widgets: ``DataGrid``, the scrollable grid of a frame that the data grid view
(``zorvex.wrangler``) shows, and the grid package of the exploration views, whose
``show_grid(df, ...)`` shows a frame in a ``DataGrid``.

The browser side of a ``DataGrid`` fetches only the rows in view, as escaped text, so a frame of any
length opens at once and is never copied.

Below the exploration grid, rows can be selected a window of rows at a time; the selection is
reported to the handlers registered with ``on("selection_changed", handler)``.

Test hooks: ``select_rows(positions)`` selects rows as a user would, ``set_changed_df(df)`` sets
the frame as the user sees it (sorted, filtered or edited), ``show_window(offset)`` moves the
selection window.
"""

import html
import threading

import ipywidgets as widgets
import numpy as np
import pandas as pd
from pandas.io.formats.format import format_array
from traitlets import Dict, Int, List, Unicode

from zorvex import __widgets_version__
from zorvex.helper.utils import sendable_text

__all__ = ["show_grid", "Grid", "DataGrid", "PAGE_SIZE", "MAX_ROWS_PER_REQUEST"]

# --- the data grid ------------------------------------------------------------------------------

# Rows per page that the browser asks for.
PAGE_SIZE = 50
# The most rows one request may ask for; larger requests are refused.
MAX_ROWS_PER_REQUEST = 200
# Characters of one cell sent to the browser; longer texts are cut and end in an ellipsis.
MAX_CELL_CHARS = 300


def cell_text(value):
    """The text of one value as the grid shows it: ``str(value)``, cut to ``MAX_CELL_CHARS``,
    HTML-escaped, and safe to send (lone surrogates written as backslash escapes)."""
    try:
        text = str(value)
    except Exception:
        try:
            text = repr(value)
        except Exception:
            text = "?"
    if not isinstance(text, str):
        text = "?"
    if len(text) > MAX_CELL_CHARS:
        text = text[:MAX_CELL_CHARS] + "\u2026"
    return cell_text_block(text)


def cell_text_block(text):
    """A block of text (code) for HTML: escaped, lone surrogates written as escapes."""
    return sendable_text(html.escape(text))


def _dates_only(values):
    """True when ``values`` (a short Series or Index) hold timezone-naive timestamps that all fall
    on midnight: pandas then prints them as dates, and so does the grid. Decided on the rows sent
    together, as pandas decides on the rows it prints."""
    if not isinstance(values.dtype, np.dtype) or values.dtype.kind != "M":
        return False
    stamps = pd.DatetimeIndex(values[values.notna()])
    return len(stamps) > 0 and bool((stamps == stamps.normalize()).all())


def _is_float(dtype):
    """Floating point and complex numbers, which pandas prints to its display precision."""
    return pd.api.types.is_float_dtype(dtype) or pd.api.types.is_complex_dtype(dtype)


def _float_texts(values):
    """The texts pandas' display gives the float numbers ``values`` (a short Series or Index): the
    options "display.precision" and "display.float_format" read now, one number of decimals for
    the rows sent together, as pandas' repr of a frame decides on the rows it prints. Each cell
    is its shown text, or the pair [shown text, whole value] where the two differ, so the browser
    can show the whole value on hover."""
    array = values.to_numpy() if isinstance(values.dtype, np.dtype) else values.array
    shown = format_array(array, None, float_format=pd.get_option("display.float_format"), na_rep="NaN")
    texts = []
    for text, value in zip(shown, values.tolist()):
        text = cell_text(text.strip())
        whole = text if pd.isna(value) else cell_text(value)
        texts.append(text if whole == text else [text, whole])
    return texts


def _value_texts(values):
    """Texts of the values of one column or of the index (a short Series or Index)."""
    if _dates_only(values):
        return [cell_text(value if value is pd.NaT else value.date()) for value in values.tolist()]
    if _is_float(values.dtype):
        return _float_texts(values)
    return [cell_text(value) for value in values.tolist()]


def _is_numeric(dtype):
    """Numbers (not booleans) stand right-aligned in the grid."""
    return pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype)


class DataGrid(widgets.DOMWidget):
    """A grid over a frame, drawn by the browser view "ZvxGridView" of the front-end module.

    The view asks for rows with ``{"type": "fetch_rows", "start", "stop", "generation"}`` and gets
    ``{"type": "rows", "generation", "start", "rows"}``: each row the index label followed by the
    cells, all as escaped text; a float number is shown as pandas' display shows it, its cell the
    pair [shown text, whole value] where the two differ. ``generation`` grows with every
    ``show_frame``, so the view drops rows of a frame that is gone. The grid holds a reference to the frame; it never copies or
    changes it.

    ``send`` carries messages to the front end (the live code export) and also records them in
    ``sent_messages``, the newest last. Only the last ``MAX_SENT_MESSAGES`` are kept: every
    export holds the whole code so far.
    """

    _view_name = Unicode("ZvxGridView").tag(sync=True)
    _model_name = Unicode("ZvxGridModel").tag(sync=True)
    _view_module = Unicode("zorvex").tag(sync=True)
    _model_module = Unicode("zorvex").tag(sync=True)
    _view_module_version = Unicode(__widgets_version__).tag(sync=True)
    _model_module_version = Unicode(__widgets_version__).tag(sync=True)

    columns = List(Dict(), help="Column names and dtypes, escaped: [{'name': ..., 'dtype': ...}]").tag(sync=True)
    numeric_columns = List(Int(), help="Positions of the columns of numbers, drawn right-aligned").tag(sync=True)
    index_name = Unicode("", help="Name of the index, escaped").tag(sync=True)
    row_count = Int(0).tag(sync=True)
    generation = Int(0, help="Grows whenever the grid shows a frame anew").tag(sync=True)
    page_size = Int(PAGE_SIZE).tag(sync=True)
    selected_column = Int(-1, help="Position of the column the user picked, -1 for none").tag(sync=True)

    MAX_SENT_MESSAGES = 50

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.sent_messages = []
        self._sent_lock = threading.Lock()
        self._df = None
        self.add_class("zorvex-grid")
        self.on_msg(self._handle_message_from_js)

    # --- the frame -------------------------------------------------------------------------

    def show_frame(self, df):
        """Show ``df`` (kept by reference). The browser fetches the rows it shows anew."""
        self._df = df
        columns = [{"name": cell_text(label), "dtype": cell_text(dtype)} for label, dtype in zip(df.columns, df.dtypes)]
        index_name = "" if df.index.name is None else cell_text(df.index.name)
        numeric = [position for position, dtype in enumerate(df.dtypes) if _is_numeric(dtype)]
        with self.hold_sync():
            if columns != self.columns:
                self.columns = columns
                if self.selected_column >= len(columns):
                    self.selected_column = -1
            if numeric != self.numeric_columns:
                self.numeric_columns = numeric
            self.index_name = index_name
            self.row_count = len(df)
            self.generation += 1

    def selected_column_label(self):
        """The label of the column the user picked in the grid, or None."""
        position = self.selected_column
        if self._df is None or not 0 <= position < self._df.shape[1]:
            return None
        return self._df.columns[position]

    def get_rows_page(self, start, stop):
        """The message with rows ``start`` to ``stop`` (exclusive) of the frame, as escaped text."""
        df = self._df
        rows = []
        if df is not None:
            start = max(0, min(int(start), len(df)))
            stop = max(start, min(int(stop), len(df)))
            if stop > start:
                window = df.iloc[start:stop]
                columns = [_value_texts(window.iloc[:, position]) for position in range(window.shape[1])]
                index = _value_texts(window.index)
                rows = [[label, *cells] for label, *cells in zip(index, *columns)] if columns else [[label] for label in index]
        return {"type": "rows", "generation": self.generation, "start": start, "rows": rows}

    # --- messages --------------------------------------------------------------------------

    def _handle_message_from_js(self, widget, content, buffers=None):
        if not isinstance(content, dict):
            return
        kind = content.get("type", "")
        if kind == "fetch_rows":
            start, stop = content.get("start"), content.get("stop")
            if not all(isinstance(n, int) and not isinstance(n, bool) for n in (start, stop)):
                return
            if start < 0 or stop < start or stop - start > MAX_ROWS_PER_REQUEST:
                return
            self._send_to_view(self.get_rows_page(start, stop))
        elif kind == "select_column":
            position = content.get("position")
            if isinstance(position, int) and not isinstance(position, bool) and -1 <= position < len(self.columns):
                self.selected_column = position
        elif kind == "text_selected":
            self._handle_text_selected(content.get("position"), content.get("text"))

    # --- text highlighted in a cell ----------------------------------------------------------

    def on_text_selected(self, callback, remove=False):
        """Register ``callback(grid, column, text)``, run when the user highlights ``text`` in a cell
        of ``column`` (the browser sends ``{"type": "text_selected", "position", "text"}``)."""
        if not hasattr(self, "_text_selected_callbacks"):
            self._text_selected_callbacks = widgets.CallbackDispatcher()
        self._text_selected_callbacks.register_callback(callback, remove=remove)

    def _handle_text_selected(self, position, text):
        if not (isinstance(position, int) and not isinstance(position, bool)) or not isinstance(text, str):
            return
        if self._df is None or not 0 <= position < self._df.shape[1]:
            return
        if not text.strip() or len(text) > MAX_CELL_CHARS:
            return
        callbacks = getattr(self, "_text_selected_callbacks", None)
        if callbacks is not None:
            callbacks(self, self._df.columns[position], text)

    def _send_to_view(self, content):
        """Send to the browser without recording (pages of rows)."""
        widgets.DOMWidget.send(self, content)

    def send(self, content, buffers=None):
        with self._sent_lock:
            self.sent_messages.append(content)
            del self.sent_messages[: -self.MAX_SENT_MESSAGES]
        super().send(content, buffers=buffers)


# --- the grid of the exploration views ---------------------------------------------------------

DEFAULT_VISIBLE_ROWS = 10


class Grid(widgets.VBox):
    """A grid of a frame's rows (``data_grid``) and a selection of rows by windows of rows.
    ``df``, ``grid_options`` and ``show_toolbar`` stay readable."""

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
