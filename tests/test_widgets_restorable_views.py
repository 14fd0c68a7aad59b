"""A page reload brings every view back: after any road a user takes through the views of the data
grid and of the exploration calls (opened, options changed, tabs loaded, drawn again after the
frame changed, closed, let go), no open widget holds a closed one and the kernel answers the
browser's request for the state of every widget (``Widget.get_manager_state()``).

One table: each case is a view and the road taken through it; the check runs at every stop of the
road. Where a view is closed, nothing it made stays open either. Only the widgets a case opened are
judged (``since``): the rest of the session's widgets are other tests' business.
"""

import os
import sys
import time
import types

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest

import zorvex as zvx
from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import DF_NEW, DF_OLD, Loader, TabSection, Transformation, Viewable, Window
from zorvex.helper.window_frames import MAX_STACKED_VIEWS, _held_widgets, _linked_widgets
from zorvex.widgets import Multiselect, Singleselect
from zorvex.widgets.glimpse import GlimpseRow
from zorvex.viz import ColumnSummary, RelateColumns
from zorvex.wrangler import Wrangler

sys.path.insert(0, os.path.dirname(__file__))
from widget_state import _describe, assert_restorable, opened_widgets  # noqa: E402


def frame(rows=40):
    rng = np.random.RandomState(3)
    return pd.DataFrame({
        "num": rng.normal(size=rows).round(2),
        "num2": rng.normal(size=rows).round(2),
        "flag": rng.choice([True, False], rows),
        "cat": rng.choice(list("abcd"), rows),
        "day": pd.date_range("2024-01-01", periods=rows, freq="D"),
        "text": [f"t,{i % 7}" for i in range(rows)],
    })


class DropNum(Transformation):
    """A step of the test's own (no plugin: the menus stay as they are), run from the side window."""

    def render(self):
        self.set_title("Drop num")
        self.set_content(self.rename_df_group)

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.drop(columns=['num'])"

    def get_description(self):
        return "<b>Drop num</b>"


class NumbersLoader(Loader):
    """A loader of the test's own, displayed as the value of a cell."""

    def render(self):
        self.set_title("Numbers")
        self.set_content(self.new_df_name_group, self.execute_button)

    def get_code(self):
        return "import pandas as pd\n" + DF_NEW + " = pd.DataFrame({'num': [1, None, 3], 'cat': list('aba')})"


class _Shell:
    """Stands in for IPython's shell, which ``Output.append_display_data`` asks for its formatter."""

    def __init__(self):
        from IPython.core.formatters import DisplayFormatter

        self.display_formatter = DisplayFormatter()

    @classmethod
    def instance(cls):
        return cls()


class Road:
    """What a case works with: the windows and sections it displayed, the checks at each stop."""

    def __init__(self, monkeypatch, tmp_path):
        import ipywidgets.widgets.widget_output as widget_output

        from zorvex.helper import view_kit
        from zorvex.setup import startup_screen
        import zorvex.viz

        self.tmp_path = tmp_path
        self.monkeypatch = monkeypatch
        self.shown = []
        for module in (view_kit, zorvex.viz, startup_screen):
            monkeypatch.setattr(module, "display", lambda *objects, **kwargs: self.shown.extend(objects))
        monkeypatch.setattr(widget_output, "InteractiveShell", _Shell)
        monkeypatch.setattr(time, "sleep", lambda seconds: None)
        monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
        monkeypatch.chdir(tmp_path)
        self.since = opened_widgets()
        self.roots = []  # what the case displayed, below the cell or as a cell's value

    def show(self, widget):
        self.roots.append(widget)
        return widget

    def check(self):
        assert_restorable(since=self.since)

    # --- the data grid -------------------------------------------------------------------------

    def grid(self, df=None):
        df = frame() if df is None else df
        keeper = FrameKeeper(df, {"df": df}, df_name="df")
        self.section = self.show(TabSection(keeper))
        self.wrangler = Wrangler(frame_keeper=keeper, parent_tabs=self.section)
        self.section.add_tab(self.wrangler, closable=False)
        return self.wrangler

    @property
    def side(self):
        return self.wrangler.side_window_outlet

    def step(self):
        """A step run from the side window, as the user runs one."""
        form = DropNum(frame_keeper=self.wrangler.frame_keeper)
        self.wrangler.display_transformation(form)
        form.execute()
        return form

    def select(self, position):
        window = self.section.tab_windows[position]
        window.tab._handle_message_from_js(window.tab, {"type": "on_click"}, [])

    def close_tab(self, position):
        window = self.section.tab_windows[position]
        window.tab._handle_message_from_js(window.tab, {"type": "on_close"}, [])

    # --- what stays open -----------------------------------------------------------------------

    def left_open(self, *shown):
        """The widgets opened by the case that are still open though neither what is shown (the
        widgets ``shown`` and what they hold) nor a view shown there holds them."""
        seen, pending = set(), list(shown)
        while pending:
            item = pending.pop()
            if id(item) in seen:
                continue
            seen.add(id(item))
            if isinstance(item, Viewable):
                for value in vars(item).values():
                    pending.extend(_held_widgets(value))
                # steps that undo, redo or "Edit last step" can show again
                keeper = getattr(item, "frame_keeper", None)
                pending.extend(getattr(keeper, "transformations", None) or [])
                pending.extend(getattr(keeper, "redo_transformations", None) or [])
                continue
            pending.extend(_linked_widgets(item))
            pending.extend(value for value in vars(item).values() if isinstance(value, Viewable))
            if isinstance(item, Window):
                pending.extend(item.get_views())
        return sorted(_describe(widget) for key, widget in list(widgets.Widget.widgets.items())
                      if key not in self.since and id(widget) not in seen)


def click(button):
    button._handle_custom_msg({"event": "click"}, [])


def press_enter(text):
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])


def walk(widget):
    yield widget
    if isinstance(widget, (Singleselect, Multiselect)):
        return
    for child in getattr(widget, "children", ()) or ():
        yield from walk(child)


# --- the exploration views, driven as a user would ----------------------------------------------


def _heatmap_click(figure):
    trace = figure.data[0]
    figure._js2py_pointsCallback = {
        "event_type": "plotly_click",
        "points": {"point_indexes": [[0, len(trace.x) - 1]], "xs": [trace.x[-1]], "ys": [trace.y[0]],
                   "trace_indexes": [0]},
        "device_state": {"alt": False, "ctrl": False, "meta": False, "shift": False, "button": 0, "buttons": 1},
        "selector": None,
    }


def _actions(widget):
    """What a user does with one control: each page of a tab row or accordion, a second choice of
    a dropdown, a click on a button or a glimpse row, a new number, a click on a heatmap cell."""
    if isinstance(widget, (widgets.Tab, widgets.Accordion)):
        for index in list(range(len(widget.children))) + [0]:
            yield lambda index=index: setattr(widget, "selected_index", index)
    elif isinstance(widget, Singleselect):
        values = [value for _, value in widget._options]
        for value in values[1:2] + values[:1]:
            yield lambda value=value: setattr(widget, "value", value)
    elif isinstance(widget, Multiselect):
        values = [value for _, value in widget._options]
        if values:
            yield lambda: setattr(widget, "value", values[:2])
    elif isinstance(widget, (widgets.Dropdown, widgets.SelectMultiple)):
        return  # the inner widgets of our selects and of the exploration grid
    elif isinstance(widget, (widgets.FloatSlider, widgets.IntSlider, widgets.FloatText, widgets.BoundedFloatText)):
        yield lambda: setattr(widget, "value", widget.value + 1)
    elif isinstance(widget, GlimpseRow):
        yield widget.click
    elif isinstance(widget, widgets.Button):
        if not {"zorvex-window-close", "zorvex-window-back"} & set(widget._dom_classes):
            yield widget.click
    elif isinstance(widget, go.FigureWidget):
        trace = widget.data[0] if widget.data else None
        if getattr(trace, "type", None) == "heatmap" and trace.x is not None and trace.y is not None:
            yield lambda: _heatmap_click(widget)


def operate(road, root, budget=30):
    """Use up to ``budget`` controls below ``root`` and the windows the clicks open, each once, in
    the order they appear (controls a click reveals come later); check after every tenth."""
    done, count = set(), 0
    while count < budget:
        pending = []
        for top in [root] + [shown for shown in road.shown if isinstance(shown, widgets.Widget)]:
            for widget in walk(top):
                if widget.comm is None:
                    continue
                for number, action in enumerate(_actions(widget)):
                    if (widget.model_id, number) not in done:
                        pending.append(((widget.model_id, number), widget, action))
        if not pending:
            break
        for key, widget, action in pending[: budget - count]:
            done.add(key)
            if widget.comm is None:  # closed by an action before: no longer on the screen
                continue
            action()
            count += 1
            if count % 10 == 0:
                road.check()
            if count >= budget:
                break
    road.check()


def close_inline_windows(road):
    """The close control of every window a click opened below the cell."""
    for window in [shown for shown in road.shown if isinstance(shown, Window)]:
        click(window.close_button)
        assert not window.get_views()
    road.check()


def explore(call, budget=30):
    def road_through(road):
        road.show(call())
        road.check()
        operate(road, road.roots[0], budget)
        close_inline_windows(road)

    return road_through


# --- roads through the views of the data grid ---------------------------------------------------


def export_menu_every_entry(road):
    grid = road.grid()
    click(grid.export_button)
    (menu,) = road.side.get_views()
    for position in range(len(menu.buttons)):
        click(menu.buttons[position])
        road.check()
        click(road.side.back_button)
        road.check()
    click(road.side.close_button)
    road.check()


def export_menu_let_go(road):
    grid = road.grid()
    click(grid.export_button)
    (menu,) = road.side.get_views()
    for _ in range(MAX_STACKED_VIEWS):
        click(menu.buttons[0])
    assert menu not in road.side.get_views()  # the lowest view of a full stack goes
    road.check()


def code_listing(road):
    grid = road.grid()
    click(grid.export_button)
    click(road.side.get_views()[0].buttons[0])
    road.step()
    click(grid.export_button)
    click(road.side.get_views()[-1].buttons[0])
    road.check()
    click(road.side.close_button)
    road.check()


def save_to_variable(road):
    grid = road.grid()
    click(grid.export_button)
    click(road.side.get_views()[0].buttons[1])
    view = road.side.get_views()[-1]
    for name in ("", "1x", "class", "saved", "saved"):  # refused thrice, saved, replaced
        view.variable_input.value = name
        press_enter(view.variable_input)
        road.check()
    click(road.side.close_button)
    road.check()


def save_as_csv(road):
    grid = road.grid()
    click(grid.export_button)
    click(road.side.get_views()[0].buttons[2])
    view = road.side.get_views()[-1]
    for name in ("  ", "saved.csv", "saved.csv"):  # refused, saved, asked before replacing
        view.file_name_input.value = name
        click(view.execute_button)
        road.check()
    overwrite = view.warning.children[-1]
    click(overwrite)
    road.check()
    click(road.side.back_button)
    road.check()


def cross_table(road):
    grid = road.grid()
    click(grid.cross_table_button)
    view = road.section.tab_windows[1].view
    view.test_set_rows(["cat"])
    view.test_set_columns(["flag"])
    road.check()
    from zorvex.views import cross_table as module

    view.config_search.value = module.Values  # text values: pandas cannot sum them, the table says so
    view.config_items[-1].dropdown.value = "text"
    road.check()
    view.config_search.value = module.AggFunc_AggregationFunction
    view.config_search.value = module.FillValue
    view.config_items[-1].textfield.value = "0"
    press_enter(view.config_items[-1].textfield)
    road.check()
    code_buttons = view.code_outlet.children[0].children
    click(code_buttons[1])  # hide the code
    click(view.code_outlet.children[0].children[1])  # and show it again
    road.check()
    view.remove_config(view.config_items[0])
    road.check()
    view.reset_view()
    view.test_set_rows(["cat"])
    road.check()
    road.close_tab(1)
    road.check()


def cross_table_after_the_frame_changed(road):
    grid = road.grid()
    click(grid.cross_table_button)
    view = road.section.tab_windows[1].view
    view.test_set_rows(["num"])
    road.select(0)
    road.step()  # drops the column the table groups by
    road.select(1)  # drawn again: the column is missing, the notice offers a reset
    road.check()
    click(view.top_notification_outlet.children[1])  # Reset UI
    road.check()
    road.select(0)
    grid.undo()
    road.select(1)
    road.check()
    road.close_tab(1)
    road.check()


def wish_form(road):
    grid = road.grid()
    click(grid.wish_button)
    road.select(0)
    road.step()
    road.select(1)  # drawn again
    road.check()
    road.close_tab(1)
    road.check()


def text_step_hints(road):
    grid = road.grid()
    grid.grid._handle_message_from_js(grid.grid, {"type": "text_selected", "position": 5, "text": ","})
    hints = road.side.get_views()[0]
    for entry in (hints.replace, hints.split_string, hints.contains):
        click(entry.children[0])  # opens its form above the hints
        road.check()
        click(road.side.back_button)
        road.check()
    click(road.side.close_button)
    road.check()


def text_step_hints_let_go(road):
    grid = road.grid()
    for _ in range(MAX_STACKED_VIEWS + 1):
        grid.grid._handle_message_from_js(grid.grid, {"type": "text_selected", "position": 5, "text": "t"})
    road.check()


def step_history_and_exported_code(road):
    grid = road.grid()
    road.step()
    road.check()
    (edit,) = [widget for widget in walk(grid.history_outlet) if getattr(widget, "description", "") == "Edit last step"]
    click(edit)
    road.check()
    grid.undo()
    road.check()
    grid.redo()
    road.check()
    click(road.side.close_button)
    road.check()


# --- the start window, the loaders and the DataFrame button -------------------------------------


def _start_window(road):
    from zorvex.setup.startup_screen import ZorvexModuleWrapper

    module = types.ModuleType("fake_package", "A package for the tests.")
    module.__file__ = "/somewhere/fake_package/__init__.py"
    module.__version__ = "9.9"
    ZorvexModuleWrapper(module)._ipython_display_()
    window = road.show(road.shown.pop())
    buttons = window.main_window.content_outlet.children[0].children[0].children
    return window, buttons


def start_window_loaders_refused_and_closed(road):
    window, buttons = _start_window(road)
    click(buttons[0])  # Read CSV file
    (view,) = window.modal_outlet.get_views()
    view.csv_loader.test_open(road.tmp_path / "missing.csv")
    road.check()
    view.csv_loader.test_open(road.tmp_path / "missing.csv", df_name="1x")
    road.check()
    click(window.modal_outlet.close_button)
    road.check()
    click(buttons[1])  # Read Excel file
    road.check()
    click(window.modal_outlet.close_button)
    road.check()


def _use_the_section(road, section):
    """What a user does in the section of a read before reading again: a step taken and undone,
    a step taken, the cross table opened in a tab of its own, the export menu in the side window."""
    road.section, road.wrangler = section, section.tab_windows[1].view
    road.step()
    road.wrangler.undo()
    road.step()
    click(road.wrangler.cross_table_button)
    road.section.tab_windows[2].view.test_set_rows(["cat"])
    click(road.wrangler.export_button)
    road.check()


def _loader_tab_of(loader, window):
    """The loader's tab in the section the window shows now: the only section, first tab."""
    (section,) = [child for child in window.children if isinstance(child, TabSection)]
    assert section.tab_windows[0].view is loader and loader.outlet is section.tab_windows[0]
    return section


def start_window_file_read_three_times(road):
    frame().to_csv(road.tmp_path / "data.csv", index=False)
    window, buttons = _start_window(road)
    click(buttons[0])
    (view,) = window.modal_outlet.get_views()
    view.csv_loader.test_open(road.tmp_path / "data.csv", df_name="first")
    road.check()
    _use_the_section(road, _loader_tab_of(view, window))
    view.csv_loader.test_open(road.tmp_path / "data.csv", df_name="second")
    road.check()
    section = _loader_tab_of(view, window)
    section.activate_tab(section.tab_windows[1])
    section.activate_tab(section.tab_windows[0])
    view.csv_loader.test_open(road.tmp_path / "data.csv", df_name="1x")  # refused by the form
    road.check()
    view.csv_loader.test_open(road.tmp_path / "missing.csv", df_name="third")  # the error box
    assert view.outlet.get_error() is not None
    road.check()
    view.csv_loader.test_open(road.tmp_path / "data.csv", df_name="third")
    road.check()
    assert _loader_tab_of(view, window).frame_keeper.get_current_df_name() == "third"


def start_window_loader_plugin_read_twice(road):
    window, buttons = _start_window(road)
    start_windows = [window.main_window, window.modal_outlet]
    (overview,) = window.main_window.get_views()
    overview._open_plugin(NumbersLoader)  # as its button on the start window does
    (loader,) = window.modal_outlet.get_views()
    loader.new_df_name_input.value = "numbers"
    click(loader.execute_button)
    road.check()
    assert not any(shown.comm for shown in start_windows)  # gave way to the section for good
    _use_the_section(road, _loader_tab_of(loader, window))
    click(loader.execute_button)  # read again
    road.check()
    _loader_tab_of(loader, window)


def loader_plugin_displayed(road):
    loader = NumbersLoader()
    loader._ipython_display_()
    window = road.show(road.shown.pop())
    loader.new_df_name_input.value = "1x"
    click(loader.execute_button)  # refused
    road.check()
    loader.new_df_name_input.value = "numbers"
    click(loader.execute_button)
    road.check()
    _use_the_section(road, _loader_tab_of(loader, window))
    click(loader.execute_button)  # read again
    road.check()
    # Through the busy indicator and the error box, which show in the loader's tab of the new section.
    road.monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", False)
    loader.new_df_name_input.value = "1x"
    click(loader.execute_button)  # refused
    assert loader.outlet.get_error() is not None
    road.check()
    loader.new_df_name_input.value = "third"
    click(loader.execute_button)
    road.check()
    assert _loader_tab_of(loader, window).frame_keeper.get_current_df_name() == "third"


def dataframe_button(road):
    from zorvex.setup import notebook_display

    button = road.show(notebook_display.DataFrameButton(frame()))
    with road.monkeypatch.context() as failing:
        failing.setattr(notebook_display, "_record_error", lambda *args: None)
        failing.setattr(TabSection, "__init__", lambda *args, **kwargs: 1 / 0)
        click(button.button)  # the interface cannot be opened: a message below the button
        click(button.button)
    road.check()
    click(button.button)
    road.check()
    (section,) = button.children


# --- the exploration views as tabs of the data grid ----------------------------------------------


def tab_view_drawn_again_and_closed(make):
    def road_through(road):
        grid = road.grid()
        view = make(grid.frame_keeper, road.section)
        view.render_in(road.section)
        road.check()
        operate(road, road.section.tab_windows[1].outlet, budget=20)
        road.select(0)
        road.step()
        road.select(1)  # drawn again for the changed frame
        road.check()
        for _ in range(len(road.section.tab_windows) - 1):
            road.close_tab(-1)
        close_inline_windows(road)
        road.check()

    return road_through


def _distribution_explorer(road):
    from zorvex.explorix.dist_explorer import DistExplorer

    explorer = road.show(DistExplorer(frame(), "num"))
    road.check()
    explorer.min_value_input.value = -1.0
    explorer.max_value_input.value = 1.0
    explorer.bin_width_input.value = 0.5
    explorer.bin_width_slider.value = explorer.bin_width_slider.max
    road.check()
    click(explorer.undo_zoom_button)
    click(explorer.reset_zoom_button)
    road.check()


def _trend_charts(road):
    chart = road.show(zvx.over_time(frame(), "day"))
    road.check()
    (uni,) = [widget for widget in walk(chart) if type(widget).__name__ == "UnivariateTrendChart"]
    uni.frequency_amount.value = "2"
    press_enter(uni.frequency_amount)
    uni.frequency_type.value = uni.frequency_type._options[-1][1]  # the finest unit: too many bars
    road.check()
    calculate_anyway = [widget for widget in walk(uni) if getattr(widget, "description", "") ==
                        "Calculate result anyway"]
    for button in calculate_anyway:
        click(button)
    road.check()
    plot = road.show(zvx.plot(frame(), "num", "day"))
    (bivariate,) = [widget for widget in walk(plot) if type(widget).__name__ == "BivariateTrendChart"] or [None]
    if bivariate is not None:
        bivariate.aggregations.value = [value for _, value in bivariate.aggregations._options[:2]]
        bivariate.aggregations.value = []
        road.check()


CASES = {
    # the views of the data grid
    "export menu: every entry, then closed": export_menu_every_entry,
    "export menu: let go from a full stack": export_menu_let_go,
    "code listing: after a step, then closed": code_listing,
    "save to variable: refused, saved, replaced, closed": save_to_variable,
    "save as CSV: refused, saved, replaced, back": save_as_csv,
    "cross table: rows set, code toggled, row removed, reset, tab closed": cross_table,
    "cross table: frame changed, drawn again, reset, undo, tab closed": cross_table_after_the_frame_changed,
    "feature wish: drawn again, tab closed": wish_form,
    "text step hints: every entry, back, closed": text_step_hints,
    "text step hints: let go from a full stack": text_step_hints_let_go,
    "step history and exported code: step, edit, undo, redo": step_history_and_exported_code,
    "start window: loaders refused, closed": start_window_loaders_refused_and_closed,
    "start window: a file read, used, read again, refused, failed, read a third time":
        start_window_file_read_three_times,
    "start window: a loader plugin read, used, read again": start_window_loader_plugin_read_twice,
    "loader plugin displayed: refused, read, used, read again, refused, read a third time":
        loader_plugin_displayed,
    "DataFrame button: failed twice, then opened": dataframe_button,
    # the exploration calls
    "glimpse: clicks open summaries, columns chosen, windows closed": explore(lambda: zvx.glimpse(frame())),
    "columns: a click opens a summary, window closed": explore(lambda: zvx.columns(frame()), budget=10),
    "plot of the frame": explore(lambda: zvx.plot(frame()), budget=20),
    "plot of a number column": explore(lambda: zvx.plot(frame(), "num")),
    "plot of a category column": explore(lambda: zvx.plot(frame(), "cat")),
    "plot of a date column": explore(lambda: zvx.plot(frame(), "day")),
    "plot of two number columns": explore(lambda: zvx.plot(frame(), "num", "num2")),
    "plot of a number and a category": explore(lambda: zvx.plot(frame(), "num", "cat")),
    "plot of a category and a number": explore(lambda: zvx.plot(frame(), "cat", "num")),
    "plot of a category and a flag": explore(lambda: zvx.plot(frame(), "cat", "flag")),
    "plot of a date and a number": explore(lambda: zvx.plot(frame(), "day", "num")),
    "plot of text and a number": explore(lambda: zvx.plot(frame(), "text", "num")),
    "bivariate plot: both columns changed": explore(lambda: zvx.bivariate_plot(frame())),
    "correlations: columns chosen, cells clicked": explore(lambda: zvx.correlations(frame())),
    "patterns: columns chosen, cells clicked": explore(lambda: zvx.patterns(frame())),
    "predictors: a click relates two columns": explore(lambda: zvx.predictors(frame(), "num")),
    "over time": explore(lambda: zvx.over_time(frame(), "day")),
    "histogram explorer: limits, bin width, zoom undone and reset": _distribution_explorer,
    "trend charts: frequency, too many bars, aggregations": _trend_charts,
    "column summary tab: used, drawn again, closed": tab_view_drawn_again_and_closed(
        lambda keeper, section: ColumnSummary(column="num", frame_keeper=keeper, parent_tabs=section)),
    "relation tab: used, drawn again, closed": tab_view_drawn_again_and_closed(
        lambda keeper, section: RelateColumns(x="cat", y="num2", frame_keeper=keeper, parent_tabs=section)),
}


@pytest.mark.parametrize("case", list(CASES))
def test_a_page_reload_brings_the_view_back(case, monkeypatch, tmp_path):
    road = Road(monkeypatch, tmp_path)
    CASES[case](road)
    road.check()
    # Whatever the case made and nothing shows any more (a view closed or let go, content made
    # anew) is closed.
    assert road.left_open(*road.roots, *road.shown) == []
