"""The text step hints: find and replace, split and filter, filled in from a highlighted text."""

import pandas as pd
import pytest

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Viewable, Window
from zorvex.transformation_plugins.text_transformations import FindAndReplaceText, SplitString
from zorvex.transformations.row_filter import CONTAINS, RowFilter
from zorvex.views import text_step_hints
from zorvex.views.text_step_hints import TextStepHints


@pytest.fixture
def text_keeper():
    frame = pd.DataFrame({"name": ["a,b", "c,d", "e"], "n": [1, 2, 3]})
    return FrameKeeper(frame, {"frame": frame}, df_name="frame")


@pytest.fixture
def hints(text_keeper, side_window):
    return TextStepHints(side_window, "name", ",", frame_keeper=text_keeper)


def test_entries_in_order_with_their_explanations(hints, side_window, ui):
    assert isinstance(hints, Viewable) and hints.side_window_outlet is side_window and hints.column == "name"
    hints.add_to(side_window)
    assert ui.title(side_window) == "Suggestions"
    replace, gap, split, gap2, contains = ui.shown(side_window)
    assert (replace, split, contains) == (hints.replace, hints.split_string, hints.contains) and gap is gap2
    assert "zorvex-vspace-sm" in gap._dom_classes
    labels = [entry.children[0].description for entry in (replace, split, contains)]
    assert labels == ["Find and replace text", "Split string", "Filter rows"]
    assert all("zorvex-button-secondary" in entry.children[0]._dom_classes for entry in (replace, split, contains))
    assert [entry.children[1].value for entry in (replace, split, contains)] == [
        "Find and replace text ',' in 'name'",
        "Split text in 'name' based on the delimiter ','",
        "Filter rows that contain ',' in 'name'",
    ]


def test_highlighted_text_and_column_are_escaped(side_window, text_keeper):
    hints = TextStepHints(side_window, "<b>col</b>", "<script>alert(1)</script>", frame_keeper=text_keeper)
    explanations = [entry.children[1].value for entry in (hints.replace, hints.split_string, hints.contains)]
    for text in explanations:
        assert "<script>" not in text and "<b>" not in text
        assert "&lt;script&gt;alert(1)&lt;/script&gt;" in text and "&lt;b&gt;col&lt;/b&gt;" in text


def test_a_column_name_that_is_not_text(side_window, monkeypatch, ui):
    received = []

    class Recording(Viewable):
        def __init__(self, **kwargs):
            received.append(kwargs)
            super().__init__(frame_keeper=kwargs["frame_keeper"])

        def render(self):
            self.set_title("recording")

    monkeypatch.setattr(text_step_hints, "SplitString", Recording)
    hints = TextStepHints(side_window, 3, 2.5, frame_keeper=None)
    assert hints.split_string.children[1].value == "Split text in '3' based on the delimiter '2.5'"
    hints.add_to(side_window)
    ui.click(hints.split_string.children[0])
    assert received == [{"frame_keeper": None, "column": 3, "default_manipulation_options": {
        "selected_column_name": 3, "selected_pattern": 2.5, "focus_column_input_after_init": False}}]
    assert list(received[0]["default_manipulation_options"]) == [
        "selected_column_name", "selected_pattern", "focus_column_input_after_init"]


def test_split_opens_with_the_column_and_the_separator(hints, side_window, ui, sleeps):
    hints.add_to(side_window)
    ui.click(hints.split_string.children[0])
    views = side_window.get_views()
    assert views[0] is hints and isinstance(views[1], SplitString) and sleeps == []
    split = views[1]
    assert split.column_input.value == "name" and split.pattern_input.value == ","
    assert not split.column_input.focus_after_init


def test_find_and_replace_opens_with_the_text(hints, side_window, ui):
    hints.add_to(side_window)
    ui.click(hints.replace.children[0])
    replace = side_window.get_views()[-1]
    assert isinstance(replace, FindAndReplaceText)
    assert replace.column_input.value == "name" and replace.find_input.value == "," and replace.replace_input.value == ""
    assert not replace.column_input.focus_after_init


def test_filter_opens_with_contains_and_the_text(hints, side_window, ui, text_keeper):
    hints.add_to(side_window)
    ui.click(hints.contains.children[0])
    row_filter = side_window.get_views()[-1]
    assert isinstance(row_filter, RowFilter)
    section = row_filter.condition_section
    assert section.filter_dropdown.value == CONTAINS and section.value_input.value == ","
    assert row_filter.get_df() is text_keeper.get_current_df()


def test_each_click_opens_a_new_transformation(hints, side_window, ui):
    hints.add_to(side_window)
    ui.click(hints.split_string.children[0])
    first = side_window.get_views()[-1]
    ui.click(hints.split_string.children[0])
    second = side_window.get_views()[-1]
    assert isinstance(first, SplitString) and isinstance(second, SplitString) and first is not second


def test_in_another_outlet_the_hints_close_a_second_later(hints, side_window, ui, monkeypatch):
    own = Window()
    log = []
    hints.add_to(own)
    monkeypatch.setattr(text_step_hints.time, "sleep", lambda seconds: log.append(("sleep", seconds)))
    monkeypatch.setattr(own, "hide", lambda: log.append(("hide", type(side_window.get_views()[-1]).__name__)))
    ui.click(hints.replace.children[0])
    assert log == [("sleep", 1), ("hide", "FindAndReplaceText")]


def test_a_failing_transformation_leaves_the_hints_as_they_were(side_window, ui, sleeps):
    hints = TextStepHints(side_window, "name", ",", frame_keeper=None)  # no frame for the forms
    own = Window()
    hints.add_to(own)
    ui.click(hints.replace.children[0])
    assert own.is_visible() and sleeps == [] and side_window.get_views() == []


def test_make_button_targets_the_outlet_given(hints, ui, sleeps):
    elsewhere = Window()
    button = hints._make_button("Split here", SplitString, new_outlet=elsewhere,
                                default_manipulation_options={"selected_column_name": "name"})
    hints.add_to(elsewhere)
    ui.click(button)
    assert isinstance(elsewhere.get_views()[-1], SplitString) and sleeps == []
