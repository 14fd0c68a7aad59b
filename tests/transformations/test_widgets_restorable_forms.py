"""A page reload brings the interface back after anything a user does with a form of the data grid.

One table over every form of the menu and every transformation plugin (their settings come from
``tests/transformations/form_settings.py``), and a form made of the entry widgets plugins build with,
each taken along the roads of a user:

- "changed, closed": opened from the menu with a column picked in the grid; every setting that
  makes parts anew (the value kinds, binning kinds, type panels, rows added and deleted), then the
  side window's close button;
- "refused, closed": a name the form refuses, run twice around a change, then the error box
  dismissed and the form closed;
- "run, undone, let go": run, undone, redone, "Edit last step" from the step history, settings
  changed and run again, undone, the side window closed, and another step taken, which lets go of
  the undone form; then the tab's interface drawn again.

After each road no open widget holds a closed one (``assert_restorable``), the form that left is
closed with every widget it made, and nothing it made is left open unheld (``left_open``).
"""

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin, forget_plugin
from zorvex.transformations.form_parts import SelectorGroupMixin
from zorvex.widget_combinations.mapping_entry import IndentationDictItem, MappingEntry
from zorvex.widget_combinations.scratch_column_picker import ALL_COLUMNS, ScratchColumnPicker
from zorvex.widget_combinations.sequence_entry import SequenceEntry
from zorvex.widgets import Text
from zorvex.wrangler import Wrangler, menu_entries

from form_settings import FORMS, form_classes, variants
from widget_state import assert_restorable, holding_closed, left_open, opened_widgets

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")


def small_frame():
    """Every kind of column the forms' settings look for: groups, texts, numbers with a gap, dates,
    and a pair of columns that pivots."""
    return pd.DataFrame({
        "city": ["a", "b", "a", "b"],
        "name": ["x y", "z w", "p q", "r s"],
        "n": [1.0, None, 3.0, 4.0],
        "m": [10, 20, 30, 40],
        "d": pd.to_datetime(["2024-01-01", "2024-02-01", None, "2024-03-05"]),
    })


# ---------------------------------------------------------------- a form of the entry widgets


class EntryWidgetsForm(TransformationPlugin):
    """A plugin's form built from the entry widgets: a sequence, two mappings (one with the default
    header every entry without one shows) and the column picker with its special entries."""

    name = "Entry widgets"

    def __init__(self, *args, column=None, **kwargs):
        super().__init__(*args, **kwargs)
        df = self.get_df()
        self.values = SequenceEntry(item_class=Text, item_kwargs={"value": "1"})
        self.names = MappingEntry(key_class=Text, value_class=Text,
                                  key_kwargs={"value": "old"}, value_kwargs={"value": "new"})
        self.indented = MappingEntry(header=widgets.HTML("rename"), item_class=IndentationDictItem,
                                     key_class=Text, value_class=Text)
        self.columns = ScratchColumnPicker(df=df, show_first_and_last=True)

    def render(self, *args, **kwargs):
        self.set_title(self.name)
        self.set_content(self.values, self.names, self.indented, self.columns, self.rename_df_group)

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}[{self.columns.get_columns_code()}]"


forget_plugin(EntryWidgetsForm)  # made for these tests: not a form of the menu


def entry_widgets_settings(step, df):
    step.columns.value = ["n", "m"]


def entry_widgets_variants(step, df):
    """The picker's special entries and back, which make its selectors anew."""
    step.columns.value = [ALL_COLUMNS]
    step.columns.value = ["city"]


class EntryForm:
    """The entry widgets' form as a row of the table (what ``form_settings.Form`` gives)."""

    cls_name = name = label = "EntryWidgetsForm"
    settings = staticmethod(entry_widgets_settings)


FORM_CLASSES = dict(form_classes(), EntryWidgetsForm=EntryWidgetsForm)
MENU = {entry.load().__name__: entry for entry in menu_entries()}


def settings_of(form):
    if form is EntryForm:
        return [entry_widgets_variants]
    return variants(form)


# ---------------------------------------------------------------- the data grid and its roads


class Grid:
    """The data grid of a small frame in its tab section, with the widgets open before it."""

    def __init__(self):
        self.before = opened_widgets()
        df = small_frame()
        self.keeper = FrameKeeper(df, {"df": df}, df_name="df")
        self.section = TabSection(self.keeper)
        self.wrangler = Wrangler(frame_keeper=self.keeper, parent_tabs=self.section)
        self.section.add_tab(self.wrangler, closable=False)
        self.side = self.wrangler.side_window_outlet

    def df(self):
        return self.keeper.get_current_df()

    def open(self, form, column="n"):
        """The form opened as a user opens it, with ``column`` picked in the grid."""
        if form is EntryForm:
            step = EntryWidgetsForm(frame_keeper=self.keeper, column=column)
            self.wrangler.display_transformation(step)
            return step
        self.wrangler.grid.selected_column = list(self.df().columns).index(column)
        step = self.wrangler.open_transformation(MENU[form.cls_name])
        assert isinstance(step, FORM_CLASSES[form.cls_name]), self.side.get_error()
        return step

    def edit_last_step(self):
        (history,) = self.wrangler.history_outlet.children
        (edit,) = [child for child in history.children if getattr(child, "description", "") == "Edit last step"]
        edit.click()

    def holds_nothing_closed(self):
        problems = holding_closed(self.before)
        assert not problems, "open widgets hold closed ones:\n" + "\n".join(problems)

    def check(self, *gone):
        """A reload restores every widget; the forms in ``gone`` are closed, and nothing they made
        is left open unheld."""
        assert_restorable(self.before)
        for step in gone:
            assert step.execute_button.comm is None, f"{type(step).__name__} was not closed"
        leftover = left_open(self.before, self.section)
        assert not leftover, "widgets left open, held by nothing in use:\n" + "\n".join(leftover)


def change_everything(step, df, form):
    """Every setting of the form that makes parts anew, each followed by rows added and deleted in
    each group of rows the form then shows, then the form's own settings again."""
    for settings in settings_of(form):
        settings(step, df)
        for group in groups_of_rows(step):
            group.add_selector()
            group.add_selector()
            rows = list(group.get_selectors())
            rows[-1].delete_selector_button.click()
            group.remove_selector(rows[-2])
    form.settings(step, df)


def groups_of_rows(step):
    """The groups of removable rows the form shows."""
    found, pending, seen = [], [content_of(step)], set()
    while pending:
        widget = pending.pop()
        if widget is None or id(widget) in seen:
            continue
        seen.add(id(widget))
        if isinstance(widget, SelectorGroupMixin):
            found.append(widget)
        pending.extend(getattr(widget, "children", ()))
    return found


def content_of(step):
    top = step.outlet._top()
    assert top is not None and top.view is step
    return top.content


def changed_and_closed(grid, form):
    step = grid.open(form)
    change_everything(step, grid.df(), form)
    grid.holds_nothing_closed()
    grid.side.close_button.click()
    grid.check(step)


def refused_and_closed(grid, form):
    step = grid.open(form)
    form.settings(step, grid.df())
    step.new_df_name_input.value = "1 bad"
    step.execute()  # refused: the error box shows why
    assert grid.side.get_error() is not None and step.result is None
    change_everything(step, grid.df(), form)
    step.new_df_name_input.value = "2 bad"
    step.execute()  # a new error box in place of the first
    grid.holds_nothing_closed()
    grid.side.hide_error()
    grid.side.close_button.click()
    grid.check(step)


def run_undone_let_go(grid, form):
    step = grid.open(form)
    form.settings(step, grid.df())
    step.execute()
    assert step.result is not None, grid.side.get_error()
    grid.holds_nothing_closed()
    grid.wrangler.undo()
    grid.wrangler.redo()
    grid.edit_last_step()
    change_everything(step, grid.df(), form)
    step.execute()  # run again: the step is updated (or the change refused, as the box says)
    grid.holds_nothing_closed()
    grid.wrangler.undo()
    grid.side.close_button.click()  # the undone form stays for redo
    grid.holds_nothing_closed()
    (clone,) = [other for other in FORMS if other.cls_name == "CloneDataframe"]
    grid.open(clone).execute()  # a new step: the undone form is let go
    grid.check(step)
    grid.side.close_button.click()
    grid.section.df_did_change()
    grid.section.show_ui()  # the tab drawn again
    grid.check(step)


ROADS = {"changed, closed": changed_and_closed, "refused, closed": refused_and_closed,
         "run, undone, let go": run_undone_let_go}

CASES = [pytest.param(form, road, id=f"{form.label}-{road}") for form in [*FORMS, EntryForm] for road in ROADS]


@pytest.mark.parametrize("form, road", CASES)
def test_a_reload_restores_the_interface_after_a_form(form, road):
    ROADS[road](Grid(), form)
