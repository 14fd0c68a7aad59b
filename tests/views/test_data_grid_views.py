"""The data grid offers the export menu, the cross table and wish tabs and the text step hints."""

import pytest

from zorvex.helper import TabSection, utils
from zorvex.views.code_listing import CodeListingView
from zorvex.views.cross_table import CrossTable
from zorvex.views.export_menu import ExportMenuView
from zorvex.views.text_step_hints import TextStepHints
from zorvex.views.wish_form import WishForm
from zorvex.wrangler import Wrangler


@pytest.fixture
def section(keeper):
    section = TabSection(keeper)
    grid = Wrangler(frame_keeper=keeper, parent_tabs=section)
    section.add_tab(grid, closable=False)
    return section, grid


def test_export_button_opens_the_menu_in_the_side_window(section, ui, sleeps):
    _, grid = section
    ui.click(grid.export_button)
    (menu,) = grid.side_window_outlet.get_views()
    assert isinstance(menu, ExportMenuView) and menu.frame_keeper is grid.frame_keeper
    assert menu.full_parent_modal_outlet is grid.full_parent_modal_outlet
    assert grid.side_window_outlet.is_visible()
    ui.click(menu.buttons[0])
    assert isinstance(grid.side_window_outlet.get_views()[-1], CodeListingView) and sleeps == []


@pytest.mark.parametrize("button, cls", [("cross_table_button", CrossTable), ("wish_button", WishForm)])
def test_tab_views_open_as_tabs(section, ui, button, cls):
    tabs, grid = section
    utils.queue_asynchronous_calls(True)
    try:
        ui.click(getattr(grid, button))
    finally:
        utils.queue_asynchronous_calls(False)
    views = [window.view for window in tabs.tab_windows]
    assert views[0] is grid and isinstance(views[1], cls) and views[1].parent_tabs is tabs
    assert views[1].frame_keeper is grid.frame_keeper and tabs.active_window is tabs.tab_windows[1]


def test_highlighted_text_opens_the_hints(section, keeper):
    _, grid = section
    grid.grid._handle_message_from_js(grid.grid, {"type": "text_selected", "position": 1, "text": "x"})
    (hints,) = grid.side_window_outlet.get_views()
    assert isinstance(hints, TextStepHints) and hints.column == "kind" and hints.frame_keeper is keeper
    assert "'x'" in hints.replace.children[1].value


@pytest.mark.parametrize("content", [
    {"type": "text_selected", "position": 9, "text": "x"},
    {"type": "text_selected", "position": True, "text": "x"},
    {"type": "text_selected", "position": "1", "text": "x"},
    {"type": "text_selected", "position": 1, "text": ""},
    {"type": "text_selected", "position": 1, "text": "   "},
    {"type": "text_selected", "position": 1, "text": ["x"]},
    {"type": "text_selected", "position": 1, "text": "x" * 301},
    {"type": "text_selected"},
])
def test_bad_selection_messages_are_ignored(section, content):
    _, grid = section
    grid.grid._handle_message_from_js(grid.grid, content)
    assert grid.side_window_outlet.get_views() == []
