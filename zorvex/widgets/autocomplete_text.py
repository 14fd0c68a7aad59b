"""``ZvxAutocompleteTextV1``: a one-line formula input that offers the frame's column names while
the user types.

The kernel side keeps the typed text (``value``, synced) and the list of column names it was given
(``column_names``, the caller's own list object: the caller may reorder it in place, and the names
are read from it whenever suggestions are asked for, never from a copy and never relying on its
order).

Messages from the front end (the view "ZvxAutocompleteTextView" of the front-end module "zorvex"):
- ``{"type": "on_press_enter"}``: the user pressed Enter; the submit callbacks run with the widget.
- ``{"type": "get_suggestions", "word": <text>, "request_id": <any>}``: the user typed ``word``
  (the part of the formula being written); the widget answers with
  ``{"type": "suggestions", "request_id": <the same>, "word": <text>, "suggestions": [<names>]}``.

This module never imports ``zorvex.helper`` at load (the helper package loads the widgets); the
shared ``utils.sendable_text`` is found when a text is sent.
"""

import ipywidgets as widgets
from traitlets import Bool, Unicode

from zorvex import __widgets_version__

__all__ = ["ZvxAutocompleteTextV1"]

# At most this many names are offered for one word.
MAX_SUGGESTIONS = 50


def _sendable(name):
    """Whether a name can travel to the browser as it is (a text without lone surrogates)."""
    from zorvex.helper.utils import sendable_text

    return isinstance(name, str) and sendable_text(name) == name


def _sendable_text(text, widget=None):
    """The typed text as the browser receives it: a lone surrogate (in a text set by code) written
    as its escape; the kernel keeps the text as it is."""
    from zorvex.helper.utils import sendable_text

    return sendable_text(text)


@widgets.register
class ZvxAutocompleteTextV1(widgets.DOMWidget):
    """A formula input offering ``column_names`` while the user types.

    ``value``: the typed text. ``on_submit(callback, remove=False)``: ``callback(widget)`` runs when
    the user presses Enter. ``suggestions(word)``: the names offered for ``word``. Test hook:
    ``submit()`` does what Enter does.
    """

    _view_name = Unicode("ZvxAutocompleteTextView").tag(sync=True)
    _model_name = Unicode("ZvxAutocompleteTextModel").tag(sync=True)
    _view_module = Unicode("zorvex").tag(sync=True)
    _model_module = Unicode("zorvex").tag(sync=True)
    _view_module_version = Unicode(__widgets_version__).tag(sync=True)
    _model_module_version = Unicode(__widgets_version__).tag(sync=True)

    value = Unicode("", help="The typed text").tag(sync=True, to_json=_sendable_text)
    placeholder = Unicode("", help="The hint shown while the input is empty").tag(sync=True)
    focus_after_init = Bool(False, help="Take the keyboard focus when first shown").tag(sync=True)

    def __init__(self, column_names=None, *, value="", placeholder="", focus_after_init=False, **kwargs):
        super().__init__(value=value, placeholder=placeholder, focus_after_init=focus_after_init, **kwargs)
        self.column_names = [] if column_names is None else column_names
        self._submission_callbacks = widgets.CallbackDispatcher()
        self.add_class("zorvex-input")
        self.add_class("zorvex-autocomplete-text")
        self.on_msg(self._handle_message_from_js)

    def on_submit(self, callback, remove=False):
        """Register ``callback(widget)`` to run when the user presses Enter (or remove it)."""
        self._submission_callbacks.register_callback(callback, remove=remove)

    def submit(self):
        """Test hook: run the submit callbacks as Enter does."""
        self._submission_callbacks(self)

    def suggestions(self, word):
        """The column names offered for ``word``: those that begin with it (ignoring case) first,
        then those that hold it, each group in name order; every name for an empty word."""
        names = [name for name in list(self.column_names) if _sendable(name)]
        if not isinstance(word, str) or not word:
            found = sorted(names)
        else:
            needle = word.casefold()
            starting = sorted(name for name in names if name.casefold().startswith(needle))
            holding = sorted(name for name in names
                             if needle in name.casefold() and not name.casefold().startswith(needle))
            found = starting + holding
        return found[:MAX_SUGGESTIONS]

    def _handle_message_from_js(self, widget, content, buffers=None):
        kind = content.get("type", "") if isinstance(content, dict) else ""
        if kind == "on_press_enter":
            self.submit()
        elif kind == "get_suggestions":
            word = content.get("word", "")
            self.send({
                "type": "suggestions",
                "request_id": content.get("request_id"),
                "word": word,
                "suggestions": self.suggestions(word),
            })
