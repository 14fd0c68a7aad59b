"""The data grid view: the first tab of every tab section, where the user works on a frame.

It shows the frame keeper's current frame in a scrollable grid (``DataGrid``) whose browser side
asks for the rows it shows, a page at a time, so a frame of any length opens at once and never
travels to the browser whole. Beside the grid: the frame's name and shape, undo and redo, a
searchable menu of every transformation (``zorvex.transformations.MENU``) and transformation
plugin (``TransformationPlugin.get_plugins()``) that opens the chosen one in the side window, the
step history and the exported code. The live code export reaches the browser through ``grid``.
"""

import html
import importlib
import threading

import ipywidgets as widgets
import numpy as np
import pandas as pd
from traitlets import Dict, Int, List, Unicode

from zorvex import __widgets_version__
from zorvex.helper import FullParentModal, TabViewable, Window

__all__ = ["Wrangler", "DataGrid", "MenuEntry", "menu_entries", "SEARCH_WORDS", "PAGE_SIZE", "MAX_ROWS_PER_REQUEST"]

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


def _dates_only(values):
    """True when ``values`` (a short Series or Index) hold timezone-naive timestamps that all fall
    on midnight: pandas then prints them as dates, and so does the grid. Decided on the rows sent
    together, as pandas decides on the rows it prints."""
    if not isinstance(values.dtype, np.dtype) or values.dtype.kind != "M":
        return False
    stamps = pd.DatetimeIndex(values[values.notna()])
    return len(stamps) > 0 and bool((stamps == stamps.normalize()).all())


def _value_texts(values):
    """Texts of the values of one column or of the index (a short Series or Index)."""
    if _dates_only(values):
        return [cell_text(value if value is pd.NaT else value.date()) for value in values.tolist()]
    return [cell_text(value) for value in values.tolist()]


def _is_numeric(dtype):
    """Numbers (not booleans) stand right-aligned in the grid."""
    return pd.api.types.is_numeric_dtype(dtype) and not pd.api.types.is_bool_dtype(dtype)


class DataGrid(widgets.DOMWidget):
    """A grid over a frame, drawn by the browser view "ZvxGridView" of the front-end module.

    The view asks for rows with ``{"type": "fetch_rows", "start", "stop", "generation"}`` and gets
    ``{"type": "rows", "generation", "start", "rows"}``: each row the index label followed by the
    cells, all as escaped text. ``generation`` grows with every ``show_frame``, so the view drops
    rows of a frame that is gone. The grid holds a reference to the frame; it never copies or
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


# --- the transformation menu -------------------------------------------------------------------


# Further words the search finds each transformation by, under its class name: the other names
# users know a step by (bin, bucket; dedupe; dummies ...), the pandas method it writes, and the
# title of a plugin's form where it differs from the plugin's name.
SEARCH_WORDS = {
    "ExpressionColumn": "new column add column formula expression calculate compute derive math assign",
    "ColumnTypeChange": "dtype data type convert cast astype to numeric to string to datetime to category",
    "CloneDataframe": "copy duplicate frame dataframe",
    "CloneColumn": "copy duplicate column",
    "PickColumns": "keep remove delete drop select columns subset",
    "ReorderColumns": "reorder move sort arrange columns order",
    "DatePartsTransformer": "extract date parts year quarter month week day weekday hour minute datetime attributes",
    "ResampleDates": "resample frequency time series period dates aggregate",
    "FillMissingValues": "fillna impute missing nan null na empty mean median mode forward fill backward fill",
    "DropMissingTransformation": "dropna remove delete missing nan null na empty rows",
    "AssignValuesTransformation": "set/update values update assign where condition if else",
    "DiscardDuplicatesTransformer": "dedupe deduplicate drop duplicates remove duplicated rows distinct unique",
    "SwapValueTransformation": "replace swap map recode exact values",
    "RowFilter": "filter query where condition subset keep rows select rows",
    "GroupbyWithMultiselect": "groupby group by aggregate aggregation summarize sum mean count agg",
    "GroupAggregateNamed": "groupby group by aggregate aggregation named rename agg",
    "ReshapeWide": "pivot reshape long to wide spread unstack",
    "ReshapeLong": "melt unpivot reshape wide to long gather stack",
    "BandColumn": "bin bins binning band bucket buckets bucketize discretize cut qcut quantiles intervals ranges",
    "CategoryCodes": "label encoding encode category codes factorize ordinal integer codes",
    "IndicatorColumns": "one-hot one hot encoding dummies dummy indicator columns get_dummies",
    "MultiTypeChange": "dtype data type convert cast astype several columns bulk",
    "SplitString": "split string text delimiter separator string manipulations",
    "ToLowercase": "lower case lowercase string manipulations",
    "ToUppercase": "upper case uppercase string manipulations",
    "ToTitle": "title case capitalize string manipulations",
    "Capitalize": "capitalize capital letter string manipulations",
    "RemoveLeadingAndTrailingWhitespaces": "strip trim whitespace blanks spaces string manipulations",
    "LengthOfString": "length len count characters string manipulations",
    "FindAndReplaceText": "find and replace text substring regex string manipulations",
    "ExtractText": "extract substring slice position string manipulations",
    "PercentageChange": "pct_change percent change running window growth",
    "CumulativeProduct": "cumprod cumulative product running window",
    "CumulativeSum": "cumsum cumulative sum running total window",
    "DropSparseColumns": "drop sparse columns missing empty remove columns",
}


class MenuEntry:
    """One entry of the transformation menu: a label, a description, further search words and how
    to get the class."""

    def __init__(self, label, description="", cls=None, module=None, class_name=None, search_words=""):
        self.label = str(label)
        self.description = str(description or "")
        self.search_words = str(search_words or "")
        self._cls = cls
        self.module = module
        self.class_name = class_name

    def load(self):
        """The transformation class (imports its module on first use)."""
        if self._cls is None:
            self._cls = getattr(importlib.import_module(self.module), self.class_name)
        return self._cls

    def key(self):
        """What identifies the entry: its label and its class (or module and class name)."""
        return (self.label, self._cls if self.module is None else (self.module, self.class_name))

    def matches(self, query):
        """True when every word of ``query`` occurs in the label, the description or the search
        words (any case)."""
        text = " ".join((self.label, self.description, self.search_words)).casefold()
        return all(word in text for word in str(query).casefold().split())

    def __repr__(self):
        return f"MenuEntry({self.label!r})"


def menu_entries():
    """The entries of the transformation menu: the entries of ``MENU``, then every transformation
    plugin. Read anew on every call."""
    from zorvex import transformations
    from zorvex.plugins import TransformationPlugin

    entries = [MenuEntry(label, module=module, class_name=class_name,
                         search_words=SEARCH_WORDS.get(class_name, ""))
               for label, module, class_name in list(getattr(transformations, "MENU", []))]
    for plugin in TransformationPlugin.get_plugins():
        label = getattr(plugin, "name", None) or plugin.__name__
        entries.append(MenuEntry(label, getattr(plugin, "description", ""), cls=plugin,
                                 search_words=SEARCH_WORDS.get(plugin.__name__, "")))
    return entries


def _close_tree(widget):
    """Close a widget and every widget below it, their layouts and styles too."""
    from zorvex.helper.window_frames import close_widgets

    close_widgets(widget)


def _exported_code(keeper):
    """The code of every step as the live code export carries it: setup code, the steps, and the
    current frame's name last (nothing when there is no code)."""
    code = str(getattr(keeper, "_setup_code", "") or "") + keeper.get_transformations_code()
    return code + keeper.get_current_df_name() if code else ""


class Wrangler(TabViewable):
    """The data grid view of a frame keeper. Made with the keywords ``frame_keeper`` and
    ``parent_tabs``; registers itself with the keeper, which then tells it about every change of
    the frame and sends the live code export through ``grid``."""

    def __init__(self, *args, frame_keeper=None, parent_tabs=None, **kwargs):
        super().__init__(*args, frame_keeper=frame_keeper, parent_tabs=parent_tabs, **kwargs)
        if self.frame_keeper is None:
            raise ValueError("Wrangler needs a frame_keeper")
        from zorvex.widgets import Button, ClipboardButton, Text

        self.grid = DataGrid()
        self.shape_info = widgets.HTML()
        self.shape_info.add_class("zorvex-grid-shape")
        self.undo_button = Button(description="Undo", icon="undo", on_click=self._on_undo_click)
        self.redo_button = Button(description="Redo", icon="repeat", on_click=self._on_redo_click)
        self.menu_button = Button(
            description="Transform", icon="magic", style="primary", on_click=self._on_menu_button_click
        )
        self.search_input = Text(
            placeholder="Search transformations ...",
            width="lg",
            on_change=self._on_search_change,
            on_submit=self._on_search_submit,
            css_classes=["zorvex-transformation-search"],
        )
        self.menu_entries_box = widgets.HBox()
        self.menu_entries_box.add_class("zorvex-transformation-menu-entries")
        self.menu_box = widgets.VBox([self.search_input, self.menu_entries_box])
        self.menu_box.add_class("zorvex-transformation-menu")
        self.menu_box.add_class("zorvex-hidden")
        self._shown_entries = []
        self._menu_buttons = {}
        self._no_match_note = widgets.HTML("<i>No transformation matches</i>")
        self.history_outlet = widgets.VBox()
        self.history_outlet.add_class("zorvex-grid-history")
        self.code_html = widgets.HTML()
        self.copy_code_button = ClipboardButton(copy_string="")
        self.code_box = widgets.VBox([widgets.HTML("<b>Exported code</b>"), self.code_html, self.copy_code_button])
        self.code_box.add_class("zorvex-code-export")
        self.side_window_outlet = Window(show_header=True, css_classes=["zorvex-side-window"])
        # The export menu, the cross table and the wish tab; the hints for a highlighted text.
        self.full_parent_modal_outlet = FullParentModal(show_header=True)
        self.export_button = Button(description="Export", icon="download", on_click=self._on_export_click)
        self.cross_table_button = Button(description="Cross Table", icon="table", on_click=self._on_cross_table_click)
        self.wish_button = Button(description="Not found what you're looking for?", style=None,
                                  css_classes=["zorvex-wish-link"], on_click=self._on_wish_click)
        self.grid.on_text_selected(self._on_text_selected)
        self.refresh_grid()
        self.frame_keeper.register_wrangler(self)

    # --- showing the frame -----------------------------------------------------------------

    def refresh_grid(self):
        """Show the keeper's current frame, its shape, undo and redo, steps and code (idempotent)."""
        df = self.frame_keeper.get_current_df()
        name = self.frame_keeper.get_current_df_name()
        self.grid.show_frame(df)
        rows, columns = df.shape
        self.shape_info.value = (
            "<b>" + html.escape(str(name)) + "</b>: " + f"{rows:,} rows, {columns:,} columns"
        )
        self.undo_button.disabled = not self._keeper_answers("undo_is_possible")
        self.redo_button.disabled = not self._keeper_answers("redo_is_possible")
        previous = self.history_outlet.children
        self.history_outlet.children = [self.frame_keeper.render_steps()]
        # The history is made anew on every change: close the old one, or its widgets would stay
        # registered with the kernel for the rest of the session.
        for widget in previous:
            _close_tree(widget)
        code = _exported_code(self.frame_keeper)
        self.code_html.value = "<pre>" + (cell_text_block(code) if code else "<i>No steps yet</i>") + "</pre>"
        self.copy_code_button.copy_string = code

    def _keeper_answers(self, question):
        method = getattr(self.frame_keeper, question, None)
        return bool(method()) if method is not None else False

    def render(self, *args, **kwargs):
        self.refresh_grid()
        self.set_title("Data")
        toolbar = widgets.HBox([self.menu_button, self.undo_button, self.redo_button, self.export_button,
                                self.cross_table_button, self.shape_info, self.wish_button])
        toolbar.add_class("zorvex-grid-toolbar")
        panels = widgets.HBox([self.history_outlet, self.code_box])
        panels.add_class("zorvex-grid-panels")
        main = widgets.VBox([toolbar, self.menu_box, self.grid, panels])
        main.add_class("zorvex-grid-main")
        self.set_content(widgets.HBox([main, self.side_window_outlet]))

    def df_did_change(self, *args, **kwargs):
        """The keeper's frame changed: refresh the grid at once."""
        self.refresh_grid()

    def tab_got_selected(self, *args, **kwargs):
        self.refresh_grid()

    # --- the transformation menu -----------------------------------------------------------

    def get_menu_entries(self, query=""):
        """The menu entries whose label or description holds every word of ``query``."""
        return [entry for entry in menu_entries() if entry.matches(query)]

    def show_menu(self):
        """Open the menu with every entry that matches the search text."""
        self._fill_menu(self.search_input.value)
        self.menu_box.remove_class("zorvex-hidden")

    def hide_menu(self):
        self.menu_box.add_class("zorvex-hidden")

    def menu_is_open(self):
        return "zorvex-hidden" not in self.menu_box._dom_classes

    def _fill_menu(self, query):
        entries = self.get_menu_entries(query)
        keys = [entry.key() for entry in entries]
        if keys == [entry.key() for entry in self._shown_entries] and self.menu_entries_box.children:
            return
        self._shown_entries = entries
        # One button per entry for the wrangler's life: a click on a button that a new search has
        # just taken out of the menu still reaches a live widget.
        buttons = [self._menu_button(entry) for entry in entries]
        self.menu_entries_box.children = buttons or [self._no_match_note]

    def _menu_button(self, entry):
        from zorvex.widgets import Button

        button = self._menu_buttons.get(entry.key())
        if button is None:
            button = Button(description=entry.label, style=None, css_classes=["zorvex-menu-entry"])
            if entry.description:
                button.tooltip = entry.description
            button.on_click(_MenuClick(self, entry))
            self._menu_buttons[entry.key()] = button
        return button

    def open_transformation(self, entry):
        """Make the transformation of ``entry`` for this frame and show it in the side window.
        The column picked in the grid, if any, is passed as ``column``."""
        self.hide_menu()
        try:
            cls = entry.load()
            kwargs = {"frame_keeper": self.frame_keeper}
            column = self.grid.selected_column_label()
            if column is not None:
                kwargs["column"] = column
            transformation = cls(**kwargs)
            self.display_transformation(transformation)
        except Exception as error:  # shown to the user, never lost
            self._show_open_error(entry, error)
            return None
        return transformation

    def _show_open_error(self, entry, error):
        from zorvex.helper import utils

        utils.log_error("wrangler", self, "open transformation", error=error)
        message = (
            "Could not open <b>" + html.escape(entry.label) + "</b>: "
            + html.escape(type(error).__name__) + ": " + html.escape(str(error))
        )
        self.side_window_outlet.show_error(utils.notification(message, type="error"))
        self.side_window_outlet.show()

    def _on_menu_button_click(self, button=None):
        if self.menu_is_open():
            self.hide_menu()
        else:
            self.show_menu()

    def _on_search_change(self, text=None):
        self._fill_menu(self.search_input.value)
        self.menu_box.remove_class("zorvex-hidden")

    def _on_search_submit(self, widget=None):
        entries = self.get_menu_entries(self.search_input.value)
        if entries:
            self.search_input.value = ""
            self.open_transformation(entries[0])

    # --- transformations -------------------------------------------------------------------

    def display_transformation(self, transformation):
        """Show ``transformation`` in the side window."""
        transformation.add_to(self.side_window_outlet)

    # --- export, cross table, wish tab, text hints ------------------------------------------

    def show_export_menu(self):
        """Open the export menu (code listing, save to variable, save as CSV) in the side window."""
        from zorvex.views.export_menu import ExportMenuView

        menu = ExportMenuView(self.full_parent_modal_outlet, self.side_window_outlet, frame_keeper=self.frame_keeper)
        menu.add_to(self.side_window_outlet)
        return menu

    def _open_tab_view(self, cls):
        """Open a view of ``cls`` as a new tab of the section (in the side window without one)."""
        view = cls(frame_keeper=self.frame_keeper, parent_tabs=self.parent_tabs)
        view.render_in(self.parent_tabs if self.parent_tabs is not None else self.side_window_outlet)
        return view

    def open_cross_table(self):
        """Open a cross table tab for this frame."""
        from zorvex.views.cross_table import CrossTable

        return self._open_tab_view(CrossTable)

    def open_wish_form(self):
        """Open the tab that asks what the user did not find."""
        from zorvex.views.wish_form import WishForm

        return self._open_tab_view(WishForm)

    def show_text_step_hints(self, column, string_):
        """Offer the steps for ``string_`` highlighted in ``column`` in the side window."""
        from zorvex.views.text_step_hints import TextStepHints

        hints = TextStepHints(self.side_window_outlet, column, string_, frame_keeper=self.frame_keeper)
        hints.add_to(self.side_window_outlet)
        return hints

    def _on_export_click(self, button=None):
        self.show_export_menu()

    def _on_cross_table_click(self, button=None):
        self.open_cross_table()

    def _on_wish_click(self, button=None):
        self.open_wish_form()

    def _on_text_selected(self, grid, column, text):
        self.show_text_step_hints(column, text)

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


def cell_text_block(text):
    """A block of text (code) for HTML: escaped, lone surrogates written as escapes."""
    text = html.escape(text)
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        text = text.encode("utf-8", "backslashreplace").decode("utf-8")
    return text


class _MenuClick:
    """Click callback of a menu entry (a plain object the garbage collector can follow)."""

    def __init__(self, wrangler, entry):
        self.wrangler = wrangler
        self.entry = entry

    def __call__(self, button=None):
        self.wrangler.open_transformation(self.entry)
