"""The outer visualisation views: ``ColumnSummary`` (the summary of one column) and
``RelateColumns`` (the relation of two columns), each opened as a new tab of the container given
to ``render_in``.

Both show the exploration module's views of the frame keeper's current frame, looked up in the
module when they render. A column is found by its label first, then by the text form of the
labels (the keeper's frame carries text labels). ``render_in(None)`` (a plain public call has no
tab container) shows the view inline below the cell.
"""

import importlib

from IPython.display import display

from zorvex.helper import TabViewable, Window

__all__ = ["ColumnSummary", "RelateColumns"]


def _exploration_module():
    return importlib.import_module("zorvex.explorix.__modules__")


def resolve_column(df, column):
    """The label of ``df`` that ``column`` names: the label itself when the frame has it, else
    the first label whose text form equals the text form of ``column``; otherwise ``column``."""
    for label in df.columns:
        try:
            if label is column or bool(label == column):
                return label
        except Exception:
            continue
    text = str(column)
    for label in df.columns:
        if str(label) == text:
            return label
    return column


class _ExplorationView(TabViewable):
    """A tab view over the frame keeper's current frame."""

    def render_in(self, outlet, *args, **kwargs):
        if outlet is None:
            window = Window(show_header=True, css_classes=["zorvex-inline-exploration"])
            super().render_in(window)
            display(window)
            return window
        return super().render_in(outlet)

    def _current_df(self):
        return self.get_df()


class ColumnSummary(_ExplorationView):
    """The summary of one column as a tab: keywords ``column``, ``frame_keeper``, ``parent_tabs``."""

    def __init__(self, *args, column=None, frame_keeper=None, parent_tabs=None, **kwargs):
        super().__init__(*args, frame_keeper=frame_keeper, parent_tabs=parent_tabs, **kwargs)
        self.column = column

    def render(self, *args, **kwargs):
        df = self._current_df()
        column = resolve_column(df, self.column)
        self.set_title(str(column))
        summary = _exploration_module()._column_summary(
            df, column, frame_keeper=self.frame_keeper, parent_tabs=self.parent_tabs
        )
        self.set_content(summary)


class RelateColumns(_ExplorationView):
    """The relation of column ``x`` to column ``y`` as a tab."""

    def __init__(self, *args, x=None, y=None, frame_keeper=None, parent_tabs=None, **kwargs):
        super().__init__(*args, frame_keeper=frame_keeper, parent_tabs=parent_tabs, **kwargs)
        self.x = x
        self.y = y

    def render(self, *args, **kwargs):
        df = self._current_df()
        x = resolve_column(df, self.x)
        y = resolve_column(df, self.y)
        self.set_title(f"{x} vs {y}")
        relation = _exploration_module().plot(
            df, x, y, frame_keeper=self.frame_keeper, parent_tabs=self.parent_tabs
        )
        self.set_content(relation)
