"""The rows of the glimpse table: ``GlimpseHeader`` and ``GlimpseRow``.

A row shows a column's name, its value type, and the count and share of its distinct and of its
missing values. While ``loading`` is true the figures come from a sample (of ``sample_size``
rows) and are marked as such. A click anywhere on the row runs the handlers registered with
``on_click(handler)``, each called with the row. Test hook: ``click()``.

Each row is one HTML widget inside the clickable container: a table of a hundred columns then
costs a few hundred widgets less than one widget per cell would. The header and every row lay
their cells out on the same grid of columns (the stylesheet's "zorvex-glimpse-line"), so the
figures stand in columns under their headings.

This module never imports ``zorvex.helper``.
"""

import html

import ipywidgets as widgets

from zorvex.widgets.clickable import ClickableWidget

__all__ = ["GlimpseHeader", "GlimpseRow"]

_CELL_CLASSES = ("zorvex-glimpse-name", "zorvex-glimpse-dtype", "zorvex-glimpse-unique",
                 "zorvex-glimpse-missing", "zorvex-glimpse-loading")
_HEADER_TEXTS = ("Column", "Type", "Unique values", "Missing values", "")


def _cells(contents):
    """One line of cells: each content (HTML) in a span of its cell class."""
    return "".join(
        f'<span class="zorvex-glimpse-cell {css}">{content}</span>' for css, content in zip(_CELL_CLASSES, contents)
    )


def _figure(count, percent, estimated):
    prefix = "~" if estimated else ""
    try:
        count_text = f"{int(count):,}"
    except (TypeError, ValueError):
        count_text = html.escape(str(count))
    try:
        percent_text = f"{float(percent):.1f}%"
    except (TypeError, ValueError):
        percent_text = html.escape(str(percent))
    return f'{prefix}{count_text} <span class="zorvex-glimpse-percent">({prefix}{percent_text})</span>'


class GlimpseHeader(widgets.HTML):
    """The header row of the glimpse table."""

    def __init__(self):
        super().__init__(_cells("<b>" + text + "</b>" for text in _HEADER_TEXTS))
        self.add_class("zorvex-glimpse-header")
        self.add_class("zorvex-glimpse-line")


class GlimpseRow(ClickableWidget):
    """One column of the glimpse table. Keywords only; ``name`` is the column's name as text
    (escaped here), the percentages are floats from 0 to 100."""

    def __init__(self, *, name, dtype, unique_count, unique_percent, missings_count, missings_percent,
                 sample_size=10000, loading=False):
        line = widgets.HTML()
        line.add_class("zorvex-glimpse-line")
        super().__init__(children=[line])
        self.line = line
        self.name = name
        self.dtype = dtype
        self.sample_size = sample_size
        self._loading = bool(loading)
        self.unique_count = unique_count
        self.unique_percent = unique_percent
        self.missings_count = missings_count
        self.missings_percent = missings_percent
        self.add_class("zorvex-glimpse-row")
        self._refresh()

    def _refresh(self):
        loading_text = ""
        if self._loading:
            loading_text = (
                '<i class="fa fa-spinner fa-spin" aria-hidden="true"></i> '
                f"estimated on a sample of {int(self.sample_size):,} rows"
            )
        self.line.value = _cells([
            "<b>" + html.escape(str(self.name)) + "</b>",
            html.escape(str(self.dtype)),
            _figure(self.unique_count, self.unique_percent, self._loading),
            _figure(self.missings_count, self.missings_percent, self._loading),
            loading_text,
        ])
        if self._loading:
            self.add_class("zorvex-glimpse-row-loading")
        else:
            self.remove_class("zorvex-glimpse-row-loading")

    @property
    def loading(self):
        """Whether the figures are estimates from a sample."""
        return self._loading

    @loading.setter
    def loading(self, loading):
        self._loading = bool(loading)
        self._refresh()

    def set_unique_and_missings(self, *, unique_count, unique_percent, missings_count, missings_percent):
        """Replace the four figures."""
        self.unique_count = unique_count
        self.unique_percent = unique_percent
        self.missings_count = missings_count
        self.missings_percent = missings_percent
        self._refresh()

    def click(self):
        """Test hook: click the row."""
        self._click_callbacks(self)
