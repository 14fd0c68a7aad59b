"""The export menu: three buttons that open the export views in the side window."""

import pytest

from zorvex.helper import Viewable, Window
from zorvex.views import export_menu
from zorvex.views.code_listing import CodeListingView
from zorvex.views.export_menu import ExportMenuView
from zorvex.views.save_as_csv import SaveAsCSVView
from zorvex.views.save_to_variable import SaveToVariableView

LABELS = ["Code listing", "Save to variable", "Save as CSV"]
CLASSES = [CodeListingView, SaveToVariableView, SaveAsCSVView]


@pytest.fixture
def modal():
    from zorvex.helper import FullParentModal

    return FullParentModal()


def test_menu_keeps_its_outlets_and_shows_three_buttons(keeper, modal, side_window, ui):
    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    assert isinstance(menu, Viewable)
    assert menu.full_parent_modal_outlet is modal and menu.side_window_outlet is side_window
    assert menu.frame_keeper is keeper
    by_keyword = ExportMenuView(full_parent_modal_outlet=modal, side_window_outlet=side_window, frame_keeper=keeper)
    assert by_keyword.side_window_outlet is side_window
    menu.add_to(side_window)
    assert ui.title(side_window) == "Export menu"
    (box,) = ui.shown(side_window)
    assert list(box.children) == menu.buttons
    assert [b.description for b in menu.buttons] == LABELS
    assert all("zorvex-button-secondary" in b._dom_classes for b in menu.buttons)


@pytest.mark.parametrize("position", range(3))
def test_in_the_side_window_a_click_pushes_the_view_and_the_menu_stays(keeper, modal, side_window, ui, sleeps,
                                                                        position):
    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    menu.add_to(side_window)
    ui.click(menu.buttons[position])
    views = side_window.get_views()
    assert views[0] is menu and type(views[1]) is CLASSES[position] and len(views) == 2
    assert views[1].frame_keeper is keeper and views[1].kwargs == {}
    assert side_window.is_visible() and sleeps == []


def test_in_another_outlet_the_menu_hides_itself_a_second_later(keeper, modal, side_window, ui, monkeypatch):
    log = []
    monkeypatch.setattr(export_menu.time, "sleep", lambda seconds: log.append(("sleep", seconds)))
    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    menu.add_to(modal)
    monkeypatch.setattr(modal, "hide", lambda: log.append(("hide", side_window.get_views()[-1])))
    ui.click(menu.buttons[0])
    (listing,) = side_window.get_views()
    assert type(listing) is CodeListingView and side_window.is_visible()
    assert log == [("sleep", 1), ("hide", listing)]


def test_every_click_opens_a_new_view(keeper, modal, side_window, ui, sleeps):
    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    menu.add_to(side_window)
    ui.click(menu.buttons[2])
    first = side_window.get_views()[-1]
    ui.click(menu.buttons[2])
    second = side_window.get_views()[-1]
    assert type(first) is type(second) is SaveAsCSVView and first is not second


def test_a_failing_view_leaves_the_menu_as_it_was(keeper, modal, side_window, ui, monkeypatch, sleeps):
    class Broken(Viewable):
        def render(self):
            raise RuntimeError("broken view")

    monkeypatch.setattr(export_menu, "CodeListingView", Broken)
    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    menu.add_to(modal)
    ui.click(menu.buttons[0])  # the click dispatcher logs the error
    assert modal.is_visible() and sleeps == [] and ui.title(modal) == "Export menu"


def test_menu_reads_the_frame_keeper_at_the_click(keeper, modal, side_window, ui, frame):
    from zorvex.frame_keeper import FrameKeeper

    menu = ExportMenuView(modal, side_window, frame_keeper=keeper)
    menu.add_to(side_window)
    other = FrameKeeper(frame, {"other": frame}, df_name="other")
    menu.frame_keeper = other
    ui.click(menu.buttons[0])
    assert side_window.get_views()[-1].frame_keeper is other
