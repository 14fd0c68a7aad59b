"""Outlets (the windows that show views) and the decorator that runs a view's work behind a
loader and an error box.

Every outlet answers the calls that a view makes on it:

    show_view(view)     show this view, removing the others
    push_view(view)     put the view on top of the stack and show it
    set_title(text)     the text is shown at the top (escaped)
    set_content(widget) exactly one widget becomes the content of the top view
    show() / hide()     make the outlet visible / hidden
    does_display(view)  true while the view is the outlet's top view
    is_visible()        true while the outlet is visible

and also ``show_loader()``, ``hide_loader()`` and ``show_error(widget)``, which the decorator
``show_loader_and_maybe_error_modal`` uses.

The loader and the error box come after the content in a window's children and are drawn above it
by the style sheet (CSS ``order``). The browser keeps the views of the children before the first
changed position and draws every later one anew: placed before the content, a loader shown and
hidden around a short call would draw the whole content twice, and the views still being drawn
when it is taken away again fail ("Could not add child view to box").

A view that leaves a window (replaced by ``show_view``, taken off with the back control, dropped
from the bottom of a full stack, or with the whole window when the user closes it or the window
is closed) is released: ``release_view`` closes its widgets unless a window still shows it or its
frame keeper can show it again. ipywidgets keeps every widget until it is closed, so a form that
is never closed keeps itself, and every frame it holds, for the rest of the session.
"""

import functools
import html
import sys
import weakref

import ipywidgets as widgets

__all__ = [
    "Window",
    "TabWindow",
    "WindowWithLoaderAndErrorModal",
    "WindowToBeOverriden",
    "FullParentModal",
    "show_loader_and_maybe_error_modal",
    "release_view",
    "close_widgets",
    "replace_children",
    "close_replaced",
    "keep_open",
    "own_windows",
    "replace_by_section",
    "release_steps",
    "caught_exceptions",
    "clear_caught_exceptions",
]

HIDDEN_CLASS = "zorvex-hidden"
LOADER_HTML = '<span class="zorvex-loader">Loading ...</span>'
# The most views a window keeps on its stack; pushing one more releases the lowest.
MAX_STACKED_VIEWS = 10


def _close_parts(*parts):
    """Close each widget with its layout and style (widgets of their own), not what it shows."""
    for part in parts:
        for piece in (getattr(part, "layout", None), getattr(part, "style", None)):
            if isinstance(piece, widgets.Widget):
                piece.close()
        part.close()


class _StackEntry:
    """One view on a window's stack, with the title and content it last sent."""

    __slots__ = ("view", "title", "content")

    def __init__(self, view):
        self.view = view
        self.title = ""
        self.content = None


class Window(widgets.VBox):
    """A box that shows a stack of views: a header (title, back and close controls), a loader,
    an error area and the content of the top view.

    Keywords: ``show_header`` (show the header row), ``css_classes`` (extra CSS classes),
    ``on_show`` / ``on_hide`` (callables without arguments, called when the window turns visible
    / hidden), further keywords go to the ``VBox``. A new window is hidden until ``show()``.
    """

    def __init__(self, show_header=True, css_classes=None, on_show=None, on_hide=None, **box_kwargs):
        super().__init__(**box_kwargs)
        self._stack = []
        self._visible = False
        self._loading = False
        self._error_widget = None
        self._error_panel_widget = None
        # The view on top when the error was shown: a message it keeps is its own, not the box's.
        self._error_view = None
        self._closed = False
        self.show_header = bool(show_header)
        self.on_show = on_show
        self.on_hide = on_hide

        self.title_html = widgets.HTML("")
        self.title_html.add_class("zorvex-window-title")
        self.back_button = widgets.Button(description="", icon="arrow-left", tooltip="Back")
        self.back_button.add_class("zorvex-window-back")
        self.back_button.on_click(self._on_back_click)
        self.close_button = widgets.Button(description="", icon="times", tooltip="Close")
        self.close_button.add_class("zorvex-window-close")
        self.close_button.on_click(self._on_close_click)
        self.header = widgets.HBox([self.title_html, self.close_button])
        self.header.add_class("zorvex-window-header")
        self.loader = widgets.HTML(LOADER_HTML)
        self.loader.add_class("zorvex-window-loader")
        self.error_outlet = widgets.VBox()
        self.error_outlet.add_class("zorvex-window-error")
        self.content_outlet = widgets.VBox()
        self.content_outlet.add_class("zorvex-window-content")

        self.add_class("zorvex-window")
        for css_class in css_classes or []:
            self.add_class(css_class)
        self.add_class(HIDDEN_CLASS)
        self.layout.display = "none"
        self._refresh_frame()

    # --- drawing -------------------------------------------------------------------------------

    def _top(self):
        return self._stack[-1] if self._stack else None

    def _shown_top(self, method):
        """The top view's entry; ``method`` called on a window that shows no view is an error."""
        top = self._top()
        if top is None:
            raise RuntimeError(f"{method}() was called on a window that shows no view")
        return top

    def _refresh_header(self):
        if self._closed:
            return
        top = self._top()
        self.title_html.value = "" if top is None else "<b>" + html.escape(str(top.title)) + "</b>"
        controls = [self.back_button] if len(self._stack) > 1 else []
        self.header.children = controls + [self.title_html, self.close_button]

    def _refresh_frame(self):
        """Compose the window's own children: header, content, loader, error area (shown as
        header, loader, error area, content)."""
        if self._closed:
            return
        self._refresh_header()
        top = self._top()
        self.content_outlet.children = [] if top is None or top.content is None else [top.content]
        self.error_outlet.children = [] if self._error_widget is None else [self._error_panel()]
        children = []
        if self.show_header:
            children.append(self.header)
        children.append(self.content_outlet)
        if self._loading:
            children.append(self.loader)
        if self._error_widget is not None:
            children.append(self.error_outlet)
        if list(self.children) != children:
            self.children = children

    def _error_panel(self):
        """The error message with its Dismiss button; made once for each error shown."""
        if self._error_panel_widget is None:
            dismiss = widgets.Button(description="Dismiss", tooltip="Hide this message")
            dismiss.add_class("zorvex-window-error-dismiss")
            dismiss.on_click(self._on_dismiss_click)
            panel = widgets.VBox([self._error_widget, dismiss])
            panel.add_class("zorvex-window-error-panel")
            self._error_panel_widget = panel
        return self._error_panel_widget

    def _set_error(self, widget):
        """Show ``widget`` as the error (None: no error); the error box before is closed."""
        if widget is self._error_widget:
            return
        panel, message, view = self._error_panel_widget, self._error_widget, self._error_view
        top = self._top()
        self._error_widget = widget
        self._error_panel_widget = None
        self._error_view = None if widget is None or top is None else top.view
        if panel is not None or message is not None:
            # The panel and its button go with their layouts and styles; so does the message, made
            # for this one showing (the decorator's notice, a view's get_exception_message, a
            # notice shown by the window's owner), unless the view it was shown for keeps it, or
            # it is shown again now.
            close_replaced(panel if panel is not None else message, keep=[view, widget])

    # --- user controls ---------------------------------------------------------------------

    def _on_back_click(self, button=None):
        self.pop_view()

    def _on_close_click(self, button=None):
        """The user closes the window: hide it and release every view on it."""
        self.hide()
        entries, self._stack = self._stack, []
        self._set_error(None)
        self._refresh_frame()
        for entry in entries:
            _release_entry(entry)

    def _on_dismiss_click(self, button=None):
        self.hide_error()

    # --- the outlet protocol ---------------------------------------------------------------

    def show_view(self, view):
        """Show ``view`` alone: the stack becomes this one view; the others are released."""
        left = [entry for entry in self._stack if entry.view is not view]
        self._stack = [_StackEntry(view)]
        self._set_error(None)
        self._refresh_frame()
        for entry in left:
            _release_entry(entry)

    def push_view(self, view):
        """Put ``view`` on top of the stack (moving it there if it already stands lower). A full
        stack releases its lowest view."""
        self._stack = [entry for entry in self._stack if entry.view is not view]
        self._stack.append(_StackEntry(view))
        left, self._stack = self._stack[:-MAX_STACKED_VIEWS], self._stack[-MAX_STACKED_VIEWS:]
        self._set_error(None)
        self._refresh_frame()
        for entry in left:
            _release_entry(entry)

    def pop_view(self):
        """Go back to the view below the top one, releasing the top one; nothing happens with a
        single view."""
        if len(self._stack) > 1:
            entry = self._stack.pop()
            self._set_error(None)
            self._refresh_frame()
            _release_entry(entry)

    def set_title(self, title):
        """Show ``title`` (escaped) at the top, for the top view."""
        self._shown_top("set_title").title = title
        self._refresh_header()

    def set_content(self, widget):
        """Make ``widget`` the content of the top view."""
        top = self._shown_top("set_content")
        top.content = widget
        _remember_content(top.view, widget)
        self._refresh_frame()

    def show(self):
        """Make the window visible; ``on_show()`` runs when it was hidden."""
        was_visible = self._visible
        self._visible = True
        self.remove_class(HIDDEN_CLASS)
        self.layout.display = None
        if not was_visible and self.on_show is not None:
            self.on_show()

    def hide(self):
        """Hide the window; ``on_hide()`` runs when it was visible."""
        was_visible = self._visible
        self._visible = False
        self.add_class(HIDDEN_CLASS)
        self.layout.display = "none"
        if was_visible and self.on_hide is not None:
            self.on_hide()

    def does_display(self, view):
        """True while ``view`` is the top view of this window (never once it is closed)."""
        top = self._top()
        return top is not None and top.view is view and not self._closed

    def is_visible(self):
        """True while the window is visible."""
        return self._visible

    def get_views(self):
        """The views on the stack, bottom first."""
        return [entry.view for entry in self._stack]

    def holds_view(self, view):
        """True while ``view`` stands anywhere on the stack of this open window."""
        return not self._closed and any(entry.view is view for entry in self._stack)

    def close(self):
        """Close the window: its views are released and its own widgets closed."""
        if self._closed:
            return
        self._closed = True
        entries, self._stack = self._stack, []
        self._set_error(None)
        # The content box lets go of the top view's content first, so that releasing the view may
        # close it (release spares what an open box still shows).
        self.content_outlet.children = []
        for entry in entries:
            content = entry.content
            if not _release_entry(entry) and _is_shown(entry.view):
                # Another window shows the view now (a loader in the section of its new read): the
                # view stays, the content it showed here goes.
                _close_content_left(entry.view, content)
        # The boxes' children are the views' and are released above.
        _close_parts(*self._own_widgets())
        _close_parts(self.layout)
        super().close()

    def __del__(self):
        # Collected with nothing left referring to it: only its own comm is closed.
        widgets.VBox.close(self)

    def _own_widgets(self):
        return [self.title_html, self.back_button, self.close_button, self.header, self.loader,
                self.error_outlet, self.content_outlet]

    # --- loader and error ------------------------------------------------------------------

    def show_loader(self):
        """Show the busy indicator."""
        self._loading = True
        self._refresh_frame()

    def hide_loader(self):
        """Hide the busy indicator."""
        self._loading = False
        self._refresh_frame()

    def show_error(self, widget):
        """Show ``widget`` as the error message above the content until it is dismissed."""
        self._set_error(widget)
        self._refresh_frame()

    def hide_error(self):
        """Remove the error message."""
        self._set_error(None)
        self._refresh_frame()

    def get_error(self):
        """The error message widget shown now, or None."""
        return self._error_widget


class TabWindow(Window):
    """The outlet of one tab of a tab section; made by ``TabSection.add_tab``.

    ``tab`` is the tab header, ``outlet`` the box from the section's pool that shows the content.
    The window itself is never displayed. It registers itself with the section when it is made
    and activates its tab in ``show()``.
    """

    def __init__(self, tab_section, view, tab, box):
        self.tab_section = tab_section
        self.tab = tab
        self.outlet = box
        self.view = view
        super().__init__(show_header=False)
        self._stack = [_StackEntry(view)]
        tab_section.register_window(self)

    def _refresh_header(self):
        top = self._top()
        if top is not None:
            self.tab.title = str(top.title)

    def _refresh_frame(self):
        """Compose the pool box: content, loader, error panel (only the content when idle; shown
        as loader, error panel, content)."""
        top = self._top()
        if top is not None:
            self.view = top.view
        if self._closed or not self._is_registered():
            # A closed tab's box goes back to the pool and may already serve another tab.
            return
        children = []
        if top is not None and top.content is not None:
            children.append(top.content)
        if self._loading:
            children.append(self.loader)
        if self._error_widget is not None:
            children.append(self._error_panel())
        if list(self.outlet.children) != children:
            self.outlet.children = children

    def show_view(self, view):
        self.view = view
        super().show_view(view)

    def push_view(self, view):
        self.view = view
        super().push_view(view)

    def set_title(self, title):
        top = self._top()
        if top is None:
            raise RuntimeError("set_title() was called on a tab window that shows no view")
        top.title = title
        self.tab.title = str(title)

    def show(self):
        """Activate this window's tab in its section."""
        self._visible = True
        self.tab_section.activate_tab(self)

    def hide(self):
        """Close the tab (also the only one: the section then has no active tab).

        A window whose tab is closed already does nothing: its former box may serve another tab.
        A window that stayed registered with an emptied box would share that box with the next
        tab, since the pool hands out empty boxes.
        """
        self._visible = False
        if self._is_registered():
            self.tab_section.remove_tab(self)

    def does_display(self, view):
        return super().does_display(view) and self._is_registered()

    def is_visible(self):
        """True while this window is the section's active window."""
        return getattr(self.tab_section, "active_window", None) is self

    def _is_registered(self):
        return any(window is self for window in getattr(self.tab_section, "tab_windows", []))

    def holds_view(self, view):
        return super().holds_view(view) and self._is_registered()

    def _own_widgets(self):
        # The box goes back to the section's pool; the tab header was made for this window.
        own = super()._own_widgets()
        if isinstance(self.tab, widgets.Widget):
            own.append(self.tab)
        return own

    def df_did_change(self):
        """Pass the notice on to the view."""
        method = getattr(self.view, "df_did_change", None)
        if method is not None:
            method()

    def tab_got_selected(self):
        """Pass the notice on to the view."""
        method = getattr(self.view, "tab_got_selected", None)
        if method is not None:
            method()


class WindowWithLoaderAndErrorModal(Window):
    """A window shown with IPython ``display`` that shows a loader and errors for its views.

    A loader later replaces its ``children`` by a tab section; its methods do not rely on their
    own children surviving that.
    """

    def __init__(self, show_header=True, on_show=None, on_hide=None, css_classes=None):
        super().__init__(show_header=show_header, css_classes=css_classes, on_show=on_show, on_hide=on_hide)
        self.add_class("zorvex-window-with-loader")

    def _refresh_frame(self):
        if self._closed:
            return
        own = getattr(self, "_own_children", None)
        if own is not None and tuple(self.children) != own:
            # A loader replaced the window's children by its tab section: keep that, and show
            # the loader and the error above it.
            foreign = [child for child in self.children if child is not self.loader and child is not self.error_outlet]
            extra = [self.loader] if self._loading else []
            if self._error_widget is not None:
                self.error_outlet.children = [self._error_panel()]
                extra.append(self.error_outlet)
            elif self.error_outlet.children:
                # The panel of the error taken away is closed: the error area holds it no longer.
                self.error_outlet.children = []
            if list(self.children) != foreign + extra:
                self.children = foreign + extra
            return
        super()._refresh_frame()
        self._own_children = tuple(self.children)


# The name (with its spelling) is public: it says that a view's own outlet overrides this shared
# default once the view is shown (render_in, add_to).
class WindowToBeOverriden(Window):
    """The outlet of a view that was never shown (shared by every such view).

    It displays nothing: ``does_display`` and ``is_visible`` answer False and ``hide()`` does
    nothing, so ``update()`` on such a view is harmless; showing content through it is an error.
    """

    def __init__(self):
        super().__init__(show_header=False)

    def _refuse(self, call):
        raise RuntimeError(
            call + "() was called before the view was shown: show it first with render_in(outlet) "
            "or add_to(outlet)"
        )

    def show_view(self, view):
        self._refuse("show_view")

    def push_view(self, view):
        self._refuse("push_view")

    def set_title(self, title):
        self._refuse("set_title")

    def set_content(self, widget):
        self._refuse("set_content")

    def show(self):
        self._refuse("show")

    def hide(self):
        pass

    def does_display(self, view):
        return False

    def is_visible(self):
        return False

    # The decorator may run work of a view that was never shown: there is nothing to draw.
    def show_loader(self):
        pass

    def hide_loader(self):
        pass

    def show_error(self, widget):
        pass

    def hide_error(self):
        pass


class FullParentModal(Window):
    """A window that covers the data grid (the export menu keeps one)."""

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.add_class("zorvex-full-parent-modal")


# --- releasing views ----------------------------------------------------------------------------
#
# ipywidgets keeps every widget (and, through its callbacks, every object a callback is bound to)
# until the widget is closed. A view that no user path can show again has its widgets closed, so
# that it goes, together with the frames it holds.


def _remember_content(view, widget):
    """Keep the content a view handed to an outlet with the view, so that releasing the view
    closes it too (each rendering makes new wrapper boxes around the form's widgets)."""
    try:
        shown = view.__dict__.setdefault("_outlet_contents", [])
    except AttributeError:  # a view without an instance dictionary is not tracked
        return
    if not any(item is widget for item in shown):
        shown.append(widget)


def _release_entry(entry):
    entry.content = None
    return release_view(entry.view)


def _close_content_left(view, content):
    """Close ``content``, which a closed window showed for ``view``, unless the view still shows it
    elsewhere; what the view holds stays open."""
    shown = getattr(view, "__dict__", {}).get("_outlet_contents")
    outlet = getattr(view, "outlet", None)
    if content is None or shown is None or any(
            entry.content is content for entry in getattr(outlet, "_stack", ()) if entry.view is view):
        return
    shown[:] = [widget for widget in shown if widget is not content]
    close_replaced(content, keep=view)


def _is_shown(view):
    """True while the view's outlet still holds it."""
    holds = getattr(getattr(view, "outlet", None), "holds_view", None)
    return bool(holds is not None and holds(view))


def _frame_of(step):
    record = getattr(step, "result", None)
    return record.get("result_df") if isinstance(record, dict) else None


def _keeper_may_show_again(view):
    """True while the view's frame keeper can show it again: an undone step (redo brings it back)
    or a step that "Edit last step" can still run again (its frame and the frame before it kept),
    unless the keeper's tab section is closed."""
    keeper = getattr(view, "frame_keeper", None)
    if keeper is None:
        return False
    section = getattr(keeper, "tab_section", None)
    if isinstance(section, widgets.Widget) and section.comm is None:
        return False  # undo, redo and "Edit last step" lived there
    if any(step is view for step in getattr(keeper, "redo_transformations", None) or []):
        return True
    steps = list(getattr(keeper, "transformations", None) or [])
    for position, step in enumerate(steps):
        if step is view:
            if _frame_of(step) is None:
                return False
            return position == 0 or _frame_of(steps[position - 1]) is not None
    return False


def _is_outlet(widget):
    """Windows, tab sections and their pools belong to whoever made them, never to a view shown
    in them; so do other views."""
    if isinstance(widget, Window):
        return True
    view_kit = sys.modules.get("zorvex.helper.view_kit")
    if view_kit is None:
        return False
    kinds = tuple(getattr(view_kit, name) for name in ("TabSection", "OutletManager", "Viewable")
                  if hasattr(view_kit, name))
    return isinstance(widget, kinds)


def _held_widgets(value):
    """The widgets an attribute value holds: the value itself, or the items of a list, tuple or
    set, or the values of a dict, of which the first is a widget (a long list of options is not
    searched for widgets)."""
    if isinstance(value, widgets.Widget):
        return [value]
    if isinstance(value, dict):
        value = list(value.values())
    elif isinstance(value, (set, frozenset)):
        value = list(value)
    elif not isinstance(value, (list, tuple)):
        return []
    if not value or not isinstance(value[0], widgets.Widget):
        return []
    return [item for item in value if isinstance(item, widgets.Widget)]


def _linked_widgets(widget):
    """The widgets one widget holds: in its traits (children, layout, style, ...) and in its own
    attributes."""
    linked = []
    for value in list(getattr(widget, "_trait_values", {}).values()):
        linked.extend(_held_widgets(value))
    for value in list(getattr(widget, "__dict__", {}).values()):
        linked.extend(_held_widgets(value))
    return linked


def _pointing_at(view, boxes=None):
    """The open widgets with an attribute that is ``view`` itself: the parts a form made for
    itself (an option panel, an input that runs the form), also those the form has since replaced
    on screen without closing them. The same pass over every open widget puts each box that shows
    children into the list ``boxes``, when given, as (box, children)."""
    found = []
    for widget in list(widgets.Widget.widgets.values()):
        for value in list(getattr(widget, "__dict__", {}).values()):
            if value is view:
                found.append(widget)
                break
        if boxes is not None and isinstance(widget, widgets.Box):
            children = widget._trait_values.get("children")
            if children:
                boxes.append((widget, children))
    return found


def own_windows(view, *windows):
    """Mark ``windows`` as made by ``view`` for itself (the data grid's side window): releasing the
    view closes them, with the views they show, and then the view's widgets that show them."""
    view.__dict__.setdefault("_own_windows", []).extend(windows)


def view_widgets(view, boxes=None):
    """The open widgets that belong to ``view``: those its attributes hold (the content it
    handed to outlets included), the open widgets with an attribute pointing at the view, and
    every widget these hold in turn. Outlets, tab sections, other views and every widget holding
    one of them are left out: they belong to someone else; so are the windows the view made for
    itself (``own_windows``), but once they are closed, the widgets showing them are the view's.
    (``boxes``: see ``_pointing_at``.)"""
    roots = []
    for name, value in list(getattr(view, "__dict__", {}).items()):
        if name != "kwargs":  # keywords the caller passed on: the caller's
            roots.extend(_held_widgets(value))
    roots.extend(_pointing_at(view, boxes))
    closed = [window for window in getattr(view, "__dict__", {}).get("_own_windows", ())
              if getattr(window, "_closed", False)]
    return _owned(roots, spared={id(window) for window in closed})


# --- closing widgets ------------------------------------------------------------------------------
#
# ipywidgets keeps every widget until it is closed, and a page reload (or a second tab on the same
# kernel) asks the kernel for the state of every open widget at once: one open widget that holds a
# closed one makes that fail for every widget of the notebook. So a part taken off the screen for
# good (the value input of another kind of value, the option panel of another type, a row the user
# deleted, content made anew on each change) is closed with every widget it holds, except what is
# still shown or kept: what the replacing part or form still holds (``keep``), outlets, tab sections,
# views and whatever holds them (left open whole), and widgets shared by many owners (a default made
# once for a class), marked with ``keep_open``.

_kept_open = weakref.WeakSet()


def keep_open(widget):
    """Mark ``widget`` as shared by many owners: closing a view, a form or a part that shows it never
    closes it. Returns the widget."""
    _kept_open.add(widget)
    return widget


def _is_kept_open(widget):
    try:
        return widget in _kept_open
    except TypeError:  # an unhashable widget class is never marked
        return False


def close_widgets(*roots):
    """Close the given widgets and every widget they hold (children, layout, style, the parts in
    their attributes). Outlets, tab sections, views and what holds them stay open, and so do the
    widgets marked with ``keep_open``."""
    for widget in _owned(roots):
        widget.close()


def close_replaced(replaced, keep=None):
    """Close ``replaced`` (a widget, or a list of widgets, that a form or a part of it has just taken
    off the screen) and every widget it holds, except what ``keep`` (the form or part that replaced
    it, a widget still shown in its place, or a list of such) still holds, and except what
    ``close_widgets`` leaves open. Never raises: closing is tidying up after the user's action."""
    roots = list(replaced) if isinstance(replaced, (list, tuple)) else [replaced]
    roots = [widget for widget in roots if isinstance(widget, widgets.Widget)]
    if not roots:
        return
    try:
        for widget in _owned(roots, spared=_reach(keep)):
            widget.close()
    except Exception as error:
        _record(keep, error)


def replace_children(box, children, keep=()):
    """Show ``children`` in ``box`` in place of what it showed, and close what it showed that the new
    children do not show again (``close_replaced``, sparing ``keep`` too: widgets shown again later,
    a spacer or a loading notice, or the form the box belongs to): for a box whose content is made
    anew on each change. Never for content that comes back once hidden."""
    children = list(children)
    kept = children + (list(keep) if isinstance(keep, (list, tuple)) else [keep])
    replaced = [widget for widget in box.children if not any(widget is item for item in kept)]
    box.children = children
    close_replaced(replaced, keep=kept)


def replace_by_section(outlet, section):
    """Make ``section`` (the tab section of the frame a loader has just read) the one child of
    ``outlet``, and close the windows and tab sections it replaces there for good: the start
    window's, the section of the loader's earlier read (``TabSection.close``: its tabs, their views
    and the data grid with its frames). The loader itself, shown in ``section`` now, stays; other
    widgets replaced are left as they are. Closing never raises: the new section is shown."""
    replaced = [child for child in outlet.children if child is not section]
    outlet.children = [section]
    for child in replaced:
        if isinstance(child, Window) or _is_section(child):
            try:
                child.close()
            except Exception as error:
                _record(child, error)
                _drop_traceback(error)


def _is_section(widget):
    view_kit = sys.modules.get("zorvex.helper.view_kit")
    return view_kit is not None and isinstance(widget, view_kit.TabSection)


def _owned(roots, spared=frozenset()):
    """The open widgets of ``roots`` and those they hold in turn, that closing them closes: not the
    outlets, tab sections, views and every widget holding one of them, nor what is reached only
    through such a widget (its layout, its style, its other children, its parts): a widget left open
    keeps its parts open. The widgets whose ids are in ``spared`` and those marked with
    ``keep_open`` are left open too and not looked into (they do not keep their holders open).
    Whatever a widget left open shows (its children, layout and style) is left open, however else it
    was reached: an open widget must not hold a closed one. Each widget comes after everything it
    holds."""
    holds_outlet = {}
    linked_of = {}
    reached = {}
    pending = [(root, None) for root in reversed(roots)]
    # Depth first, iteratively; a widget is decided after everything it holds.
    while pending:
        widget, linked = pending.pop()
        key = id(widget)
        if linked is not None:
            holds_outlet[key] = any(holds_outlet.get(id(item), False) for item in linked)
            continue
        if key in holds_outlet:
            continue
        reached[key] = widget
        if key in spared or _is_kept_open(widget):
            holds_outlet[key] = False
            continue
        if _is_outlet(widget):
            holds_outlet[key] = True
            continue
        holds_outlet[key] = False  # reached; cycles end here
        linked = _linked_widgets(widget)
        linked_of[key] = linked
        pending.append((widget, linked))
        pending.extend((item, None) for item in reversed(linked) if id(item) not in holds_outlet)
    # Then what belongs to the roots: reached through widgets that are closed themselves, so that
    # no widget that stays open (the start window holding a loader's outlet) holds one closed here.
    owned = []
    seen = set()
    pending = [(root, False) for root in reversed(roots)]
    while pending:
        widget, expanded = pending.pop()
        key = id(widget)
        if expanded:
            owned.append(widget)
            continue
        if key in seen or key not in linked_of or holds_outlet[key]:
            continue
        seen.add(key)
        pending.append((widget, True))
        pending.extend((item, False) for item in reversed(linked_of[key]) if id(item) not in seen)
    # Last, what a widget left open shows, also where a closed widget holds it as well.
    owned_ids = {id(widget) for widget in owned}
    staying = [widget for key, widget in reached.items() if key not in owned_ids]
    shown_by_staying = _shown_by(staying, owned_ids)
    return [widget for widget in owned if widget.comm is not None and id(widget) not in shown_by_staying]


def _shown_by(holders, candidates):
    """The ids among ``candidates`` (ids of widgets) of the widgets that ``holders`` show in their
    synced traits (children, layout, style), directly or in turn."""
    shown = set()
    pending = list(holders)
    while pending:
        holder = pending.pop()
        for value in list(getattr(holder, "_trait_values", {}).values()):
            for item in _held_widgets(value):
                if id(item) in candidates and id(item) not in shown:
                    shown.add(id(item))
                    pending.append(item)
    return shown


def _is_view(value):
    view_kit = sys.modules.get("zorvex.helper.view_kit")
    viewable = getattr(view_kit, "Viewable", None)
    return viewable is not None and isinstance(value, viewable)


def _reach(keep):
    """The ids of the widgets that ``keep`` holds (a widget, a view, or a list of them; None is
    nothing), itself included: through traits, attributes and the attributes of the views reached.
    Outlets are reached but not looked into."""
    seen = set()
    given = list(keep) if isinstance(keep, (list, tuple)) else [keep]
    pending = list(given)
    while pending:
        item = pending.pop()
        if item is None or id(item) in seen:
            continue
        seen.add(id(item))
        if isinstance(item, widgets.Widget):
            if not _is_outlet(item):
                pending.extend(_linked_widgets(item))
                pending.extend(value for value in list(vars(item).values()) if _is_view(value))
        elif _is_view(item) or any(item is view for view in given):
            for value in list(getattr(item, "__dict__", {}).values()):
                if _is_view(value):
                    pending.append(value)
                else:
                    pending.extend(_held_widgets(value))
    return seen


def _held_by_others(owned, boxes):
    """The ids of the widgets of ``owned`` that an open box outside ``owned`` shows (``boxes``:
    every open box with its children), and of every widget those show in turn: closing them would
    leave the box holding closed widgets."""
    owned_ids = {id(widget) for widget in owned}
    holders = [box for box, children in boxes
               if not owned_ids.isdisjoint(map(id, children)) and id(box) not in owned_ids]
    return _shown_by(holders, owned_ids)


def _let_go_of_frames(obj):
    """Set the attributes of ``obj`` that hold a pandas frame or series to None."""
    pandas = sys.modules.get("pandas")
    if pandas is None:
        return
    for name, value in list(getattr(obj, "__dict__", {}).items()):
        if isinstance(value, (pandas.DataFrame, pandas.Series)):
            try:
                setattr(obj, name, None)
            except Exception:  # a trait that refuses None keeps its value
                pass


def release_view(view):
    """Release ``view`` unless a window still shows it or its frame keeper can show it again (an
    undone step, or a step that "Edit last step" can still reach): its widgets are closed and it
    and its widgets let go of the frames and series they hold (a step's record stays as the frame
    keeper keeps it). A released view is not shown again. Returns True when it was released.
    Never raises: releasing is tidying up after the user's action."""
    try:
        if _is_shown(view) or _keeper_may_show_again(view):
            return False
        for window in getattr(view, "__dict__", {}).get("_own_windows", ()):
            window.close()
        boxes = []
        owned = view_widgets(view, boxes)
        # A safety net under the forms' own closing: a widget of the view that an open box outside it
        # still shows (a box a form rebuilt without closing the old one) stays open with what it
        # holds, so that no open widget is left holding a closed one.
        spared = _held_by_others(owned, boxes)
        owned = [widget for widget in owned if id(widget) not in spared]
        for widget in owned:
            widget.close()
            _let_go_of_frames(widget)
        _let_go_of_frames(view)
        shown = getattr(view, "__dict__", {}).get("_outlet_contents")
        if shown is not None:
            shown.clear()
        return True
    except Exception as error:
        _record(view, error)
        return False


def release_steps(keeper):
    """Release the steps that only ``keeper`` could show again (undone ones, and those with a kept
    frame that "Edit last step" may reach), once its tab section is closed: nothing shows them
    again. The other steps were released when they left their window."""
    steps = list(getattr(keeper, "redo_transformations", None) or [])
    steps += [step for step in getattr(keeper, "transformations", None) or [] if _frame_of(step) is not None]
    for step in steps:
        release_view(step)


# --- the loader-and-error decorator -------------------------------------------------------------

# Exceptions caught by the decorator, newest last (read by tests; bounded, see
# utils.record_caught_exception).
caught_exceptions = []


def clear_caught_exceptions():
    """Test hook: forget the exceptions the decorator caught."""
    from zorvex.helper import utils

    utils.forget_caught_exceptions(caught_exceptions)


def _record(view, error):
    from zorvex.helper import utils

    utils.record_error(error, view, caught=caught_exceptions)


def _drop_traceback(error):
    from zorvex.helper import utils

    utils.drop_traceback(error)


def _error_widget(view, error):
    get_message = getattr(view, "get_exception_message", None)
    if get_message is not None:
        try:
            widget = get_message(error)
        except Exception as message_error:  # a faulty hook must not hide the original error
            _record(view, message_error)
            _drop_traceback(message_error)
            widget = None
        # Anything but a widget would break the outlet's drawing: show the own message instead.
        if isinstance(widget, widgets.Widget):
            return widget
    # The decorator's own message (the error box closes it when it lets it go: no view keeps it).
    from zorvex.helper import utils

    return utils.error_notification(error, step=_is_step(view))


def _is_step(view):
    """Whether ``view`` is a transformation, whose failed run leaves the data as it was (unless the
    error says that the frame keeper had taken the step: see ``utils.error_notification``)."""
    try:
        from zorvex.helper.view_kit import Transformation
    except ImportError:
        return False
    return isinstance(view, Transformation)


def _call_outlet(outlet, name, *args):
    method = getattr(outlet, name, None)
    if method is not None:
        method(*args)


def show_loader_and_maybe_error_modal(method):
    """Decorate a view's method: show a loader on ``self.outlet`` while it runs, and show an
    exception that escapes it as an error box in the outlet instead of raising it.

    The outlet is the one the view had when the call started, also when the body moves the view
    elsewhere (a loader's run shows the loader in a new tab), so the loader it showed is hidden again.
    The message is the view's ``get_exception_message(exception)`` when that gives a widget,
    otherwise a message of the decorator's own. Every caught exception is recorded
    (``caught_exceptions`` and ``log_error``). The call runs at once, on the caller's thread, and
    returns None.
    """

    @functools.wraps(method)
    def wrapper(self, *args, **kwargs):
        outlet = None
        try:
            outlet = getattr(self, "outlet", None)
            _call_outlet(outlet, "hide_error")
            _call_outlet(outlet, "show_loader")
            try:
                method(self, *args, **kwargs)
            finally:
                _call_outlet(outlet, "hide_loader")
        except Exception as error:
            _record(self, error)
            try:
                _call_outlet(outlet, "show_error", _error_widget(self, error))
            except Exception as display_error:  # never let the error box itself escape
                _record(self, display_error)
                _drop_traceback(display_error)
            _drop_traceback(error)
        return None

    return wrapper
