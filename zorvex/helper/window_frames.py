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
        """Show ``widget`` as the error (None: no error); the panel of the error before is closed."""
        if widget is self._error_widget:
            return
        panel, message = self._error_panel_widget, self._error_widget
        self._error_widget = widget
        self._error_panel_widget = None
        if panel is not None:
            # The panel and its button, with their layouts and styles; the message itself belongs
            # to whoever made it, unless the loader-and-error decorator made it for this box.
            _close_parts(panel, panel.children[-1])
            if getattr(message, "_made_for_error_box", False):
                close_widgets(message)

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
        for entry in entries:
            _release_entry(entry)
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
    release_view(entry.view)


def _is_shown(view):
    """True while the view's outlet still holds it."""
    holds = getattr(getattr(view, "outlet", None), "holds_view", None)
    return bool(holds is not None and holds(view))


def _frame_of(step):
    record = getattr(step, "result", None)
    return record.get("result_df") if isinstance(record, dict) else None


def _keeper_may_show_again(view):
    """True while the view's frame keeper can show it again: an undone step (redo brings it back)
    or a step that "Edit last step" can still run again (its frame and the frame before it kept)."""
    keeper = getattr(view, "frame_keeper", None)
    if keeper is None:
        return False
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


def _pointing_at(view):
    """The open widgets with an attribute that is ``view`` itself: the parts a form made for
    itself (an option panel, an input that runs the form), also those the form has since replaced
    on screen without closing them."""
    found = []
    for widget in list(widgets.Widget.widgets.values()):
        if any(value is view for value in list(getattr(widget, "__dict__", {}).values())):
            found.append(widget)
    return found


def view_widgets(view):
    """The open widgets that belong to ``view``: those its attributes hold (the content it
    handed to outlets included), the open widgets with an attribute pointing at the view, and
    every widget these hold in turn. Outlets, tab sections, other views and every widget holding
    one of them are left out: they belong to someone else."""
    roots = []
    for name, value in list(getattr(view, "__dict__", {}).items()):
        if name != "kwargs":  # keywords the caller passed on: the caller's
            roots.extend(_held_widgets(value))
    roots.extend(_pointing_at(view))
    return _owned(roots)


def close_widgets(*roots):
    """Close the given widgets and every widget they hold (children, layout, style, the parts in
    their attributes). Outlets, tab sections, views and what holds them stay open."""
    for widget in _owned(roots):
        widget.close()


def replace_children(box, children, keep=()):
    """Show ``children`` in ``box`` in place of what it showed, and close each widget it showed
    that is neither among ``children`` nor in ``keep`` (with every widget it holds, as
    ``close_widgets`` does): for a box whose content is made anew on each change, so that what it
    showed before neither stays open for the rest of the session nor is left held by an open box.
    ``keep`` names widgets that are shown again later (a spacer, a loading notice)."""
    children = list(children)
    kept = children + list(keep)
    replaced = [widget for widget in box.children if not any(widget is item for item in kept)]
    box.children = children
    if not replaced:
        return
    # A part of the old content that the new one shows again stays open.
    shown = _reachable(kept)
    for widget in _owned(replaced):
        if id(widget) not in shown:
            widget.close()


def _reachable(roots):
    """The ids of ``roots`` and of every widget they hold, at any depth."""
    seen = set()
    pending = list(roots)
    while pending:
        widget = pending.pop()
        if id(widget) in seen:
            continue
        seen.add(id(widget))
        pending.extend(_linked_widgets(widget))
    return seen


def _owned(roots):
    """The open widgets of ``roots`` and those they hold in turn, without outlets, tab sections,
    views and every widget holding one of them, nor what is reached only through such a widget
    (its layout, its style, its other children): a widget left open keeps its parts open."""
    holds_outlet = {}
    linked_of = {}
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
        if _is_outlet(widget):
            holds_outlet[key] = True
            continue
        holds_outlet[key] = False  # reached; cycles end here
        linked = _linked_widgets(widget)
        linked_of[key] = linked
        pending.append((widget, linked))
        pending.extend((item, None) for item in reversed(linked) if id(item) not in holds_outlet)
    # Then what belongs to the roots: reached through widgets that are closed themselves, so that
    # no widget that stays open (the start window holding a loader's outlet) holds one closed
    # here. Each widget comes after everything it holds.
    owned = []
    seen = set()
    pending = [(root, False) for root in reversed(roots)]
    while pending:
        widget, expanded = pending.pop()
        key = id(widget)
        if expanded:
            owned.append(widget)
            continue
        if key in seen or holds_outlet.get(key, True):
            continue
        seen.add(key)
        pending.append((widget, True))
        pending.extend((item, False) for item in reversed(linked_of[key]) if id(item) not in seen)
    return [widget for widget in owned if widget.comm is not None]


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
        owned = view_widgets(view)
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
    # The decorator's own message, made for the error box: it closes when the box lets it go.
    from zorvex.helper import utils

    message = utils.error_notification(error, step=_is_step(view))
    message._made_for_error_box = True
    return message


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
