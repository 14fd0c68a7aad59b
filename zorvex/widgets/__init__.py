"""Widgets of zorvex: the package's own front-end widgets and the select widgets."""

from zorvex.widgets.text import Text
from zorvex.widgets.button import Button
from zorvex.widgets.clipboard_button import ClipboardButton
from zorvex.widgets.vector_button import CloseButton
from zorvex.widgets.tabs import Tab
from zorvex.widgets.ui_thread_relay import UiThreadRelay
from zorvex.widgets.selectize import Singleselect, Multiselect
from zorvex.widgets.autocomplete_text import ZvxAutocompleteTextV1
from zorvex.widgets.glimpse import GlimpseRow, GlimpseHeader
