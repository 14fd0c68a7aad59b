"""``ColumnPicker``: the multi-column choice of the transformation forms.

Its options are the columns of the form's frame (read when the picker is made), led by the entry
"[All columns]" unless ``show_all_columns`` is false. ``value`` always holds real column names:
while "[All columns]" is chosen it holds every column of the frame, in frame order.
"""

import ipywidgets as widgets

from zorvex.helper.utils import DF_OLD, string_to_code
from zorvex.widgets.selectize import Multiselect

__all__ = ["ColumnPicker", "ALL_COLUMNS_LABEL"]

ALL_COLUMNS_LABEL = "[All columns]"


class _AllColumns:
    """The value of the "[All columns]" entry (never a column name)."""

    def __repr__(self):
        return "<all columns>"


_ALL_COLUMNS = _AllColumns()


class ColumnPicker(widgets.VBox):
    """Choose several columns of ``transformation.get_df()``.

    ``value``: the chosen column names (a list; assign a list to choose, None to clear).
    ``has_column_names()``: True while names are chosen explicitly, False for "[All columns]".
    ``get_columns_code()``: an expression giving the chosen names; ``get_df_code()``: the
    selection of those columns from ``DF_OLD``. ``on_change(picker)`` runs after every change.
    """

    def __init__(self, transformation=None, *, focus_after_init=False, width=None,
                 set_all_columns_as_default=False, show_all_columns=True, on_change=None,
                 css_classes=None, placeholder="Choose columns"):
        super().__init__()
        if transformation is None:
            raise TypeError("ColumnPicker needs the transformation whose columns it offers")
        self.transformation = transformation
        self._columns = list(transformation.get_df().columns)
        self._callbacks = []
        options = [(ALL_COLUMNS_LABEL, _ALL_COLUMNS)] if show_all_columns else []
        options += [(label if isinstance(label, str) else str(label), label) for label in self._columns]
        self._select = Multiselect(
            options=options,
            value=list(self._columns) if set_all_columns_as_default else None,
            placeholder=placeholder,
            width=width,
            focus_after_init=focus_after_init,
            css_classes=css_classes,
        )
        self._select.on_change(self._select_changed)
        self.add_class("zorvex-column-picker")
        self.children = [self._select]
        if on_change is not None:
            self.on_change(on_change)

    def on_change(self, callback, remove=False):
        """Register ``callback(picker)`` to run after every change of the choice (or remove it)."""
        if remove:
            if callback in self._callbacks:
                self._callbacks.remove(callback)
        elif callback not in self._callbacks:
            self._callbacks.append(callback)

    def _select_changed(self, _select):
        for callback in list(self._callbacks):
            callback(self)

    def _all_columns_chosen(self):
        return any(value is _ALL_COLUMNS for value in self._select.value)

    @property
    def value(self):
        if self._all_columns_chosen():
            return list(self._columns)
        return list(self._select.value)

    @value.setter
    def value(self, names):
        self._select.value = None if names is None else list(names)

    @property
    def options(self):
        """The column names offered (without the "[All columns]" entry)."""
        return list(self._columns)

    def has_column_names(self):
        return bool(self._select.value) and not self._all_columns_chosen()

    def choose_all_columns(self):
        """Choose the "[All columns]" entry (what a user does by picking it)."""
        self._select.value = [_ALL_COLUMNS]

    def get_columns_code(self):
        if self._all_columns_chosen():
            return f"list({DF_OLD}.columns)"
        return string_to_code(list(self._select.value))

    def get_df_code(self):
        return f"{DF_OLD}[{self.get_columns_code()}]"
