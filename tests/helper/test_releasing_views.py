"""Views that no user path reaches any more are released: their widgets are closed (ipywidgets keeps
every widget, and whatever its callbacks are bound to, until then) and the frames they hold go.

Checked with weak references, the garbage collector and ipywidgets' registry of open widgets."""

import gc
import weakref

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex import _environment as env
from zorvex import config
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection, TabViewable, Window, WindowWithLoaderAndErrorModal
from zorvex.helper.window_frames import (MAX_STACKED_VIEWS, close_replaced, keep_open, release_view,
                                         view_widgets)
from zorvex.plugins import DF_NEW, DF_OLD, LoaderPlugin, TransformationPlugin, forget_plugin
from zorvex.wrangler import Wrangler, menu_entries

from widget_state import assert_restorable, opened_widgets


def is_open(widget):
    return widget.comm is not None and widget.model_id in widgets.Widget.widgets


def collected(ref):
    gc.collect()
    return ref() is None


class Form:
    """A view as a window sees it, with widgets of its own, a frame, and outlets it was handed."""

    def __init__(self, given_window=None):
        self.dropdown = widgets.Dropdown(options=["a", "b"])
        self.rows = [widgets.Text(), widgets.Checkbox()]
        self.parts = {"note": widgets.HTML("note")}
        self.group = widgets.VBox([widgets.HTML("inside a box the form made")])
        self.df = pd.DataFrame({"a": [1]})
        self.given_window = given_window if given_window is not None else Window()
        self.given_box = widgets.VBox([self.given_window])  # holds an outlet: not the form's
        self.outlet = None

    def show_in(self, window, push=False):
        self.outlet = window
        (window.push_view if push else window.show_view)(self)
        window.set_content(widgets.VBox([self.dropdown, self.group]))

    def own_widgets(self):
        return [self.dropdown, *self.rows, self.parts["note"], self.group, self.group.children[0],
                self.dropdown.layout, self.dropdown.style]


def leave_by_back(window, form):
    window.push_view(Form())
    window.back_button.click()


def leave_by_another_view(window, form):
    Form().show_in(window)


def leave_by_user_close(window, form):
    window.close_button.click()


def leave_by_closing_the_window(window, form):
    window.close()


def leave_by_a_full_stack(window, form):
    for _ in range(MAX_STACKED_VIEWS):
        Form().show_in(window, push=True)


LEAVING = [leave_by_back, leave_by_another_view, leave_by_user_close, leave_by_closing_the_window,
           leave_by_a_full_stack]


@pytest.mark.parametrize("leave", [leave_by_another_view, leave_by_user_close, leave_by_closing_the_window,
                                   leave_by_a_full_stack])
def test_a_view_leaving_its_window_closes_its_own_widgets_only(leave):
    window = Window()
    form = Form()
    form.show_in(window)
    content = window.content_outlet.children[0]
    if leave is leave_by_a_full_stack:
        window.push_view(form)  # the form stands lowest of the full stack
    leave(window, form)
    assert not any(is_open(widget) for widget in form.own_widgets() + [content])
    assert form.df is None
    # What the form was handed belongs to others: the outlet and the box holding it stay open.
    assert is_open(form.given_window) and is_open(form.given_box)
    assert is_open(form.given_box.layout)  # an open box never holds a closed layout
    assert form.given_window.header.children and is_open(form.given_window.close_button)


def test_the_back_control_releases_the_view_it_leaves_and_keeps_the_one_below():
    window = Window()
    below, top = Form(), Form()
    below.show_in(window)
    top.show_in(window, push=True)
    window.back_button.click()
    assert not is_open(top.dropdown)
    assert window.does_display(below) and is_open(below.dropdown)
    assert list(window.content_outlet.children[0].children) == [below.dropdown, below.group]


def test_a_view_still_shown_elsewhere_keeps_its_widgets():
    first, second = Window(), Window()
    form = Form()
    form.show_in(first)
    shown_first = first.content_outlet.children[0]
    form.show_in(second)  # its outlet now
    first.close()
    assert is_open(form.dropdown) and is_open(second.content_outlet.children[0])
    assert not is_open(shown_first)  # what the closed window showed for it goes
    second.close()
    assert not is_open(form.dropdown)


def test_a_closed_window_closes_its_parts_and_ignores_late_content():
    window = Window()
    form = Form()
    form.show_in(window)
    parts = window._own_widgets()
    window.close()
    assert not any(is_open(part) for part in parts) and not is_open(window)
    assert window.does_display(form) is False and window.holds_view(form) is False
    window.show_loader()  # nothing is drawn any more
    window.hide_loader()


def test_an_error_panel_is_made_once_and_closed_with_its_error():
    window = Window()
    window.show_view(Form())
    window.show_error(widgets.HTML("bad"))
    panel = window.error_outlet.children[0]
    window.show_loader()
    window.hide_loader()
    assert window.error_outlet.children[0] is panel  # redrawing made no new panel
    dismiss = panel.children[-1]
    dismiss.click()
    assert not is_open(panel) and not is_open(dismiss)
    assert window.get_error() is None


class Keeping(Form):
    """A form that keeps the message it shows for an error."""

    def __init__(self):
        super().__init__()
        self.message = widgets.HTML("kept")

    def get_exception_message(self, error):
        return self.message


@pytest.mark.parametrize("form, kept", [(Form, False), (Keeping, True)], ids=["made for the box", "the form's own"])
def test_an_error_message_goes_with_its_box_unless_its_view_keeps_it(form, kept):
    before = opened_widgets()
    window = Window()
    form = form()
    form.show_in(window)
    message = getattr(form, "message", None) or widgets.HTML("bad")
    window.show_error(message)
    panel = window.error_outlet.children[0]
    window.show_error(widgets.HTML("worse"))  # a new error in its place
    assert not is_open(panel) and not is_open(panel.layout)
    assert is_open(message) is kept and is_open(message.layout) is kept
    assert_restorable(before)


def test_a_replaced_part_closes_with_what_it_holds_but_what_its_owner_still_shows():
    kept = widgets.Text()
    part = widgets.VBox([kept])
    part.kept = kept
    old = widgets.HBox([kept, widgets.HTML("made for this showing")])
    old.owner = part  # a row knows its group
    heading = old.children[1]
    part.children = [kept]
    close_replaced(old, keep=part)
    assert not is_open(old) and not is_open(heading) and not is_open(old.layout)
    assert is_open(kept) and is_open(part)


def test_a_widget_many_share_stays_open_when_one_holder_is_released():
    shared = keep_open(widgets.VBox())
    form, other = Form(), widgets.VBox([shared])
    form.group.children = [shared]
    window = Window()
    form.show_in(window)
    window.close_button.click()
    assert not is_open(form.group) and is_open(shared) and is_open(other)


def test_release_leaves_open_what_an_open_box_outside_the_view_still_shows():
    """A form that rebuilt a box without closing the one before: the old box holds the form's input.
    Releasing the form must not leave that box holding a closed widget."""
    before = opened_widgets()
    form = Form()
    left_behind = widgets.HBox([form.dropdown])  # no attribute of the form holds it
    window = Window()
    form.show_in(window)
    window.close_button.click()
    assert is_open(left_behind) and is_open(form.dropdown) and is_open(form.dropdown.layout)
    assert not is_open(form.group)
    assert_restorable(before)


def test_widgets_of_a_view_skip_outlets_views_and_what_holds_them():
    form = Form()
    owned = view_widgets(form)
    assert all(any(widget is own for own in owned) for widget in form.own_widgets())
    assert not any(widget is form.given_window or widget is form.given_box for widget in owned)


# ---------------------------------------------------------------- tabs


class Page(TabViewable):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.text = widgets.HTML("page")

    def render(self, *args, **kwargs):
        self.set_title("Page")
        self.set_content(self.text)


def test_closing_a_tab_closes_its_view_its_window_and_its_header():
    df = pd.DataFrame({"a": [1]})
    keeper = FrameKeeper(df, symbols={"df": df}, df_name="df")
    section = TabSection(keeper)
    section.add_tab(Page(frame_keeper=keeper), closable=False)
    page = Page(frame_keeper=keeper)
    section.add_tab(page)
    window = section.tab_windows[-1]
    box = window.outlet
    window.tab._handle_custom_msg({"type": "on_close"}, [])  # the user closes the tab
    assert section.tab_windows[0].view is not page and len(section.tab_windows) == 1
    assert not is_open(page.text) and not is_open(window.tab) and not is_open(window)
    assert is_open(box) and list(box.children) == []  # back in the pool for the next tab
    section.add_tab(Page(frame_keeper=keeper))
    assert section.tab_windows[-1].outlet is box


# ---------------------------------------------------------------- forms of the data grid


@pytest.fixture
def make_grid(monkeypatch, make_keeper):
    """``make_grid(undo_levels=10)``: the data grid of a small frame, shown in its tab section."""
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)

    def make(undo_levels=10):
        config.set_option("global.undo_levels", undo_levels)
        df = pd.DataFrame({"a": [1.0, None, 3.0], "b": ["x", "y", None],
                           "when": pd.to_datetime(["2024-01-01", "2024-01-02", None])})
        keeper = make_keeper(df)
        section = TabSection(keeper)
        wrangler = Wrangler(frame_keeper=keeper, parent_tabs=section)
        section.add_tab(wrangler, closable=False)
        return wrangler

    return make


@pytest.fixture
def grid(make_grid):
    return make_grid()


def built_in_entries():
    """The menu's entries of the package's own forms and plugins."""
    return [entry for entry in menu_entries()
            if entry.module is not None or entry.load().__module__.startswith("zorvex.")]


@pytest.mark.parametrize("label", [entry.label for entry in built_in_entries()])
def test_a_form_opened_and_closed_from_the_menu_leaves_nothing_behind(grid, label):
    (entry,) = [entry for entry in built_in_entries() if entry.label == label]
    side = grid.side_window_outlet
    grid.open_transformation(entry)  # the first opening imports the module and makes shared state
    side.close_button.click()
    gc.collect()
    before = len(widgets.Widget.widgets)
    form = weakref.ref(grid.open_transformation(entry))
    assert len(widgets.Widget.widgets) > before
    side.close_button.click()
    assert collected(form)
    assert len(widgets.Widget.widgets) == before


def test_a_form_closes_the_parts_it_replaced_on_screen(grid):
    from zorvex.transformations.fill_missing_values import OPTIONS, FillMissingValues

    side = grid.side_window_outlet
    gc.collect()
    before = len(widgets.Widget.widgets)
    form = FillMissingValues(frame_keeper=grid.frame_keeper)
    grid.display_transformation(form)
    for _, option in OPTIONS[1:] + OPTIONS[:1]:
        form.type_dropdown.value = option  # each choice puts a new panel in place of the last
    form = weakref.ref(form)
    side.close_button.click()
    assert collected(form)
    assert len(widgets.Widget.widgets) == before


def test_the_step_history_made_anew_leaves_no_widget_behind(grid):
    for _ in range(3):
        run_step(grid)
    grid.refresh_grid()
    count = len(widgets.Widget.widgets)
    grid.refresh_grid()
    assert len(widgets.Widget.widgets) == count


class Double(TransformationPlugin):
    """A form that keeps the frame it was opened on, as many forms do."""

    name = "Double a"

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.df = self.get_df()
        self.factor = widgets.IntText(value=2)

    def render(self, *args, **kwargs):
        self.set_title("Double")
        self.set_content(self.factor)

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(a={DF_OLD}['a'] * {int(self.factor.value)})"


forget_plugin(Double)  # made for these tests only: not a form of the menu


def run_step(grid, cls=Double):
    form = cls(frame_keeper=grid.frame_keeper)
    grid.display_transformation(form)
    form.execute()
    return form


@pytest.mark.parametrize("window_open", [False, True], ids=["window closed", "form still shown"])
def test_an_undone_step_lets_go_of_its_frame_when_a_new_step_replaces_it(grid, window_open):
    undone = run_step(grid)
    frame = weakref.ref(undone.result["result_df"])
    grid.undo()
    if not window_open:
        grid.side_window_outlet.close_button.click()
    assert frame() is not None and grid.redo_is_possible()  # redo needs it
    assert is_open(undone.factor)
    newer = run_step(grid)
    assert collected(frame)
    assert newer.result["result_df"] is grid.frame_keeper.get_current_df()
    assert is_open(undone.factor) is window_open  # a shown form stays usable


def test_an_undone_form_run_again_becomes_the_new_step_with_its_frame(grid):
    form = run_step(grid)
    grid.undo()
    form.factor.value = 3
    form.execute()  # still shown in the side window
    keeper = grid.frame_keeper
    assert keeper.transformations == [form] and keeper.redo_transformations == []
    assert form.result["result_df"] is keeper.get_current_df()
    assert keeper.get_current_df()["a"].tolist()[0] == 3.0


def test_a_run_of_steps_keeps_the_frames_of_the_undo_window_only(make_grid):
    grid = make_grid(undo_levels=2)
    keeper = grid.frame_keeper
    forms, frames = [], []
    for _ in range(6):
        forms.append(run_step(grid))
        frames.append(weakref.ref(forms[-1].result["result_df"]))
        grid.side_window_outlet.close_button.click()
    # Each form kept the frame it was opened on (the step before's result) as long as it could run
    # again; only the frames of the newest undo levels + 1 steps stay.
    gc.collect()
    assert [ref() is not None for ref in frames] == [False, False, False, True, True, True]
    # The forms that undo and "Edit last step" still reach keep their widgets; older ones are closed.
    assert [is_open(form.factor) for form in forms] == [False, False, False, False, True, True]
    grid.undo()
    history = grid.history_outlet.children[0]
    history.children[-1].click()  # Edit last step: the fifth step's form again
    assert grid.side_window_outlet.does_display(forms[4])
    forms[4].factor.value = 5
    forms[4].execute()
    assert keeper.get_current_df()["a"].tolist()[0] == 2.0 ** 4 * 5


def test_a_released_step_keeps_the_record_the_exported_code_is_made_of(make_grid, exported_result):
    grid = make_grid(undo_levels=1)
    keeper = grid.frame_keeper
    for _ in range(4):
        run_step(grid)
        grid.side_window_outlet.close_button.click()
    assert not is_open(keeper.transformations[0].factor)
    pd.testing.assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_release_leaves_a_view_that_its_keeper_can_show_again(grid):
    form = run_step(grid)
    grid.side_window_outlet.close_button.click()
    assert release_view(form) is False and is_open(form.factor)
    assert form.df is not None


class Failing(TransformationPlugin):
    """A step that writes into its input, notes it, then fails."""

    name = "Failing step"

    def get_code(self):
        return f"seen.append(weakref.ref({DF_OLD}))\n{DF_OLD}['a'] = 0\n{DF_NEW} = {DF_OLD}['no such column']"


forget_plugin(Failing)


def test_a_failed_step_lets_go_of_the_frame_it_ran_on(grid):
    from zorvex.helper import window_frames

    keeper = grid.frame_keeper
    seen = []
    keeper.symbols.update(seen=seen, weakref=weakref)
    config.set_option("global.log_errors", False)  # pytest's log capture keeps each record's traceback
    env.DEACTIVATE_ASYNC_CALLS = False  # through the loader and the error box
    form = Failing(frame_keeper=keeper)
    grid.display_transformation(form)
    form.execute()
    assert "no such column" in grid.side_window_outlet.get_error().value
    assert isinstance(window_frames.caught_exceptions[-1], KeyError)  # still recorded
    assert seen and collected(seen[-1])


# ---------------------------------------------------------------- a loader that reads again


class Numbers(LoaderPlugin):
    """A loader plugin, displayed as the value of a cell."""

    name = "Numbers"

    def get_code(self):
        return f"import pandas as pd\n{DF_NEW} = pd.DataFrame({{'a': [1.0, None, 3.0]}})"


forget_plugin(Numbers)


def loader_displayed_in_a_cell(monkeypatch, tmp_path):
    """(the loader, its widgets, ``read(name)``, the box whose content a read replaces)"""
    from zorvex.helper import view_kit

    shown = []
    monkeypatch.setattr(view_kit, "display", lambda *objects, **kwargs: shown.extend(objects))
    loader = Numbers()
    loader._ipython_display_()

    def read(name):
        loader.new_df_name_input.value = name
        loader.execute_button.click()

    return loader, [loader.new_df_name_input, loader.execute_button], read, shown[0]


def start_window_csv_loader(monkeypatch, tmp_path):
    from zorvex.setup.startup_screen import ReadCSV

    path = tmp_path / "numbers.csv"
    pd.DataFrame({"a": [1.0, None, 3.0]}).to_csv(path, index=False)
    parent = widgets.VBox()
    loader = ReadCSV({}, parent)
    loader.render_in(WindowWithLoaderAndErrorModal())
    form = loader.csv_loader
    return loader, [form, form.path_input, form.open_button], lambda name: form.test_open(path, df_name=name), parent


@pytest.mark.parametrize("road", [loader_displayed_in_a_cell, start_window_csv_loader])
def test_reading_again_closes_the_section_before_and_lets_go_of_its_frames(road, monkeypatch, tmp_path):
    monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", True)
    loader, loader_widgets, read, parent = road(monkeypatch, tmp_path)
    read("first")
    (section,) = parent.children
    grid = section.tab_windows[1].view
    taken = run_step(grid)
    undone = run_step(grid)
    grid.undo()  # redo would bring it back
    grid.open_cross_table()  # a tab the user opened
    grid.show_export_menu()  # a view in the side window
    frames = [weakref.ref(form.result["result_df"]) for form in (taken, undone)]
    keeper = weakref.ref(grid.frame_keeper)
    pool = section.main_outlet
    first = [section, section.header, pool, *pool.outlets, grid.grid, grid.side_window_outlet,
             grid.full_parent_modal_outlet, taken.factor, undone.factor]
    first += [widget for window in section.tab_windows for widget in (window, window.tab)]
    first += list(section.tab_windows[0].outlet.children)  # the loader's content in its first tab
    first = [widget.model_id for widget in first]  # the widgets themselves would keep the keeper
    del section, grid, taken, undone, pool
    read("second")
    assert not any(model_id in widgets.Widget.widgets for model_id in first)
    assert collected(keeper) and not any(frame() is not None for frame in frames)
    # The loader shows in the new section, and reads a third time from there.
    (section,) = parent.children
    assert loader.outlet is section.tab_windows[0] and loader.frame_keeper is section.frame_keeper
    assert all(is_open(widget) for widget in loader_widgets)
    before = opened_widgets()
    read("third")
    (third,) = parent.children
    assert third is not section and not is_open(section)
    assert third.frame_keeper.get_current_df_name() == "third"
    assert all(is_open(widget) for widget in loader_widgets)
    assert_restorable(before)
