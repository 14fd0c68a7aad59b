"""The data grid view: the first tab of every tab section, where the user works on a frame.

It shows the frame keeper's current frame in a scrollable grid (``DataGrid``) whose browser side
asks for the rows it shows, a page at a time, so a frame of any length opens at once and never
travels to the browser whole. Beside the grid: the frame's name and shape, undo and redo, a
searchable menu of every transformation (``zorvex.transformations.MENU``) and transformation
plugin (``TransformationPlugin.get_plugins()``) that opens the chosen one in the side window, the
step history and the exported code. The live code export reaches the browser through ``grid``.
"""

import html

import ipywidgets as widgets

from zorvex.grid import MAX_ROWS_PER_REQUEST, PAGE_SIZE, DataGrid, cell_text_block
from zorvex.helper import FullParentModal, TabViewable, Window
from zorvex.helper.window_frames import own_windows
from zorvex.transformation_menu import SEARCH_WORDS, MenuEntry, menu_entries

# The grid widget and the menu entries live in their own modules; their names stay importable
# from here.
__all__ = ["Wrangler", "DataGrid", "MenuEntry", "menu_entries", "SEARCH_WORDS", "PAGE_SIZE", "MAX_ROWS_PER_REQUEST"]


def _close_tree(widget):
    """Close a widget and every widget below it, their layouts and styles too."""
    from zorvex.helper.window_frames import close_widgets

    close_widgets(widget)


class Wrangler(TabViewable):
    """The data grid view of a frame keeper. Made with the keywords ``frame_keeper`` and
    ``parent_tabs``; registers itself with the keeper, which then tells it about every change of
    the frame and sends the live code export through ``grid``. What a step has to tell after its
    run (its transformation insight) stands above the grid until the user dismisses it or the
    frame changes again; a step with nothing to tell leaves the view as it was."""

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
        # Both windows go with this view (its tab section closed: a loader read again).
        own_windows(self, self.side_window_outlet, self.full_parent_modal_outlet)
        self.export_button = Button(description="Export", icon="download", on_click=self._on_export_click)
        self.cross_table_button = Button(description="Cross Table", icon="table", on_click=self._on_cross_table_click)
        self.wish_button = Button(description="Not found what you're looking for?", style=None,
                                  css_classes=["zorvex-wish-link"], on_click=self._on_wish_click)
        # What the last step has to tell the user (its insight), above the grid until dismissed.
        self.step_notes_title = widgets.HTML()
        self.step_notes_outlet = widgets.VBox()
        self.step_notes_dismiss_button = widgets.Button(description="Dismiss", tooltip="Hide these notes")
        self.step_notes_dismiss_button.add_class("zorvex-step-notes-dismiss")
        self.step_notes_dismiss_button.on_click(self._on_step_notes_dismiss_click)
        self.step_notes_box = widgets.VBox(
            [self.step_notes_title, self.step_notes_outlet, self.step_notes_dismiss_button])
        self.step_notes_box.add_class("zorvex-step-notes")
        self.step_notes_box.add_class("zorvex-hidden")
        self._made_notes = None  # (what this view made to show notes, the step's insights in it)
        self.grid.on_text_selected(self._on_text_selected)
        self.refresh_grid()
        self.frame_keeper.register_wrangler(self)

    # --- showing the frame -----------------------------------------------------------------

    def refresh_grid(self):
        """Show the keeper's current frame, its shape, undo and redo, steps and code (idempotent).
        The grid, the costly part, comes last: should drawing it fail (memory running short), the
        toolbar, the step history and the code still tell the keeper's state, and Undo works."""
        df = self.frame_keeper.get_current_df()
        name = self.frame_keeper.get_current_df_name()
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
        code = self.frame_keeper.get_exported_code()  # as the live code export carries it
        self.code_html.value = "<pre>" + (cell_text_block(code) if code else "<i>No steps yet</i>") + "</pre>"
        self.copy_code_button.copy_string = code
        self.grid.show_frame(df)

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
        main = widgets.VBox([toolbar, self.menu_box, self.step_notes_box, self.grid, panels])
        main.add_class("zorvex-grid-main")
        self.set_content(widgets.HBox([main, self.side_window_outlet]))

    def df_did_change(self, *args, **kwargs):
        """The keeper's frame changed: refresh the grid at once. Notes of an earlier step no longer
        apply; the newest step's notes are shown once its run has made them."""
        self.hide_step_notes()
        self._listen_to_newest_step()
        self.refresh_grid()

    def tab_got_selected(self, *args, **kwargs):
        self.refresh_grid()

    # --- notes of the last step ------------------------------------------------------------

    def _listen_to_newest_step(self):
        """A step hands its insight to its insight outlet after the keeper took it (and told this
        view): watch the outlet of the keeper's newest step. Observing twice registers once."""
        steps = getattr(self.frame_keeper, "transformations", None) or []
        outlet = getattr(steps[-1], "_zvx_transformation_insight_outlet", None) if steps else None
        if isinstance(outlet, widgets.Widget):
            outlet.observe(self._on_step_insight, names="children")

    def _on_step_insight(self, change):
        notes = [insight for insight in change["new"] if _has_notes(insight)]
        if notes:
            shown = notes[0] if len(notes) == 1 else widgets.VBox(notes)
            self.show_step_notes(shown, _step_description(self.frame_keeper))
            if shown is not notes[0]:
                self._made_notes = (shown, notes)

    def show_step_notes(self, insight, description="", title="Notes about the last step"):
        """Show ``insight`` (a widget) above the grid, below ``title`` and the step's
        ``description`` (HTML), until the user dismisses it or the frame changes."""
        self.step_notes_title.value = "<b>" + title + "</b>" + (": " + description if description else "")
        self.step_notes_outlet.children = [insight]
        self.step_notes_box.remove_class("zorvex-hidden")
        self._close_made_notes(insight)

    def hide_step_notes(self):
        """Take the notes away (the insight widget stays its step's)."""
        if self.step_notes_outlet.children:
            self.step_notes_outlet.children = []
        self.step_notes_box.add_class("zorvex-hidden")
        self._close_made_notes()

    def _close_made_notes(self, shown=None):
        """Close what this view made to show notes (the box around a step's several insights, the
        notices about replaced changes) once the notes are taken down; a step's insights are its
        own and stay open."""
        made = getattr(self, "_made_notes", None)
        if made is None or made[0] is shown:
            return
        self._made_notes = None
        from zorvex.helper.window_frames import close_replaced

        close_replaced(made[0], keep=list(made[1]) + ([shown] if shown is not None else []))

    def step_notes_are_shown(self):
        return "zorvex-hidden" not in self.step_notes_box._dom_classes

    def _on_step_notes_dismiss_click(self, button=None):
        self.hide_step_notes()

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
        """Undo the keeper's last step; say so when it replaced changes the user's code had made."""
        self.frame_keeper.undo()
        self._show_replaced_user_changes("undo")

    def redo(self):
        """Redo the step undone last; say so when it replaced changes the user's code had made."""
        self.frame_keeper.redo()
        self._show_replaced_user_changes("redo")

    def _show_replaced_user_changes(self, act):
        """Above the grid, where the notes of the last step show: one sentence for each variable
        whose frame the user's code had changed and the keeper's write-back replaced after ``act``."""
        notes_of = getattr(self.frame_keeper, "_replaced_user_changes_notes", None)
        notes = list(notes_of(act)) if notes_of is not None else []
        if not notes:
            return
        from zorvex.helper.utils import notification

        shown = widgets.VBox([notification(note, type="warning") for note in notes])
        self.show_step_notes(shown, title="Notes about " + act)
        self._made_notes = (shown, [])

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


def _has_notes(widget):
    """True when a step's insight widget tells something: a box with something in it, a text
    that is not blank, any other widget."""
    if isinstance(widget, widgets.Box):
        return any(_has_notes(child) for child in widget.children)
    value = getattr(widget, "value", None)
    if isinstance(widget, widgets.Widget) and isinstance(value, str):
        return bool(value.strip())
    return isinstance(widget, widgets.Widget)


def _step_description(keeper):
    """The history line (HTML) of the keeper's newest step, or ""."""
    steps = getattr(keeper, "transformations", None) or []
    record = getattr(steps[-1], "result", None) if steps else None
    return str(record.get("description") or "") if isinstance(record, dict) else ""


class _MenuClick:
    """Click callback of a menu entry (a plain object the garbage collector can follow)."""

    def __init__(self, wrangler, entry):
        self.wrangler = wrangler
        self.entry = entry

    def __call__(self, button=None):
        self.wrangler.open_transformation(self.entry)
