"""The column pair chooser: two dropdowns above the relation of the chosen pair."""

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex.helper import DF_OLD
from zorvex.widgets import Singleselect


@pytest.fixture
def compared(ex, monkeypatch):
    """compare replaced by a recorder whose view names the pair."""
    calls = []

    def compare(df, x, y, **kwargs):
        calls.append((df, x, y, kwargs))
        return widgets.HTML(f"{x} and {y}")

    monkeypatch.setattr(ex, "compare", compare)
    return calls


def uvw():
    return pd.DataFrame({"u": [1.0, 2.0], "v": ["a", "b"], "w": [3, 4]})


def parts(view):
    hint, first_row, second_row, spacer, outlet = view.children
    return hint, first_row, second_row, spacer, outlet


@pytest.mark.parametrize("col_a, col_b, shown, hint", [
    (None, None, ("u", "v"), f"zvx.bivariate_plot({DF_OLD})"),
    ("v", None, ("v", "u"), f"zvx.bivariate_plot({DF_OLD}, 'v')"),
    (None, "v", ("u", "v"), f"zvx.bivariate_plot({DF_OLD})"),
    (None, "u", ("v", "u"), f"zvx.bivariate_plot({DF_OLD})"),
    ("u", "w", ("u", "w"), f"zvx.bivariate_plot({DF_OLD}, 'u', 'w')"),
    ("u", "u", ("u", "u"), f"zvx.bivariate_plot({DF_OLD}, 'u', 'u')"),
])
def test_dropdowns_open_on_the_preset_pair(ex, compared, col_a, col_b, shown, hint):
    df = uvw()
    view = ex.bivariate_plot(df, col_a, col_b)
    code, first_row, second_row, spacer, outlet = parts(view)
    assert code.code == hint
    first, second = first_row.children[1], second_row.children[1]
    assert isinstance(first, Singleselect) and (first.value, second.value) == shown
    assert [first_row.children[0].value, second_row.children[0].value] == ["Plot", "and"]
    assert first_row.children[0].layout.width == "40px" and "zorvex-overflow-visible" in first_row._dom_classes
    assert spacer.value == "<br>"
    assert compared[0][1:3] == shown and compared[0][0] is df
    assert outlet.children[0].children[0].value == f"{shown[0]} and {shown[1]}"


def test_a_change_of_either_dropdown_replaces_the_relation(ex, compared):
    view = ex.bivariate_plot(uvw())
    _, first_row, second_row, _, outlet = parts(view)
    second_row.children[1].value = "u"
    assert compared[-1][1:3] == ("u", "u") and outlet.children[0].children[0].value == "u and u"
    first_row.children[1].test_choose_position(2)
    assert compared[-1][1:3] == ("w", "u") and len(outlet.children) == 1
    assert len(compared) == 3


def test_keywords_reach_the_hint_and_every_relation(ex, compared, monkeypatch):
    hints = []
    monkeypatch.setattr(ex, "get_function_hint", lambda code, **kwargs: hints.append(kwargs) or widgets.HTML(code))
    view = ex.bivariate_plot(uvw(), "u", frame_keeper="k", parent_tabs="tabs", log_level=1)
    parts(view)[2].children[1].value = "w"
    expected = {"frame_keeper": "k", "parent_tabs": "tabs", "log_level": 1}
    assert hints == [expected] and [call[3] for call in compared] == [expected, expected]


@pytest.mark.parametrize("col_a, col_b, hint", [
    ("it's", None, "\"it's\""),
    (7, None, "7"),
    ("it's", 7, "\"it's\", 7"),
])
def test_the_hint_writes_labels_as_literals(ex, compared, col_a, col_b, hint):
    df = pd.DataFrame({"it's": [1, 2], 7: [3, 4], "z": [5, 6]})
    code = parts(ex.bivariate_plot(df, col_a, col_b))[0]
    assert code.code == f"zvx.bivariate_plot({DF_OLD}, {hint})"


def test_labels_of_any_kind_are_options(ex, compared):
    df = pd.DataFrame([[1, 2, 3]], columns=[("a", 1), 0, False])
    _, first_row, second_row, _, _ = parts(ex.bivariate_plot(df))
    assert (first_row.children[1].value, second_row.children[1].value) == (("a", 1), 0)
    second_row.children[1].test_choose_position(2)
    assert compared[-1][1:3] == (("a", 1), False)


def test_a_frame_without_two_columns_shows_a_notice(ex, compared):
    view = ex.bivariate_plot(pd.DataFrame({"only": [1, 2]}))
    hint, notice = view.children
    assert notice.type == "info" and "at least two columns" in notice.value and compared == []
    twice = pd.DataFrame([[1, 2]], columns=["a", "a"])
    assert "at least two columns" in ex.bivariate_plot(twice).children[1].value
    # given both columns, the chooser needs no second label of the frame
    view = ex.bivariate_plot(pd.DataFrame({"only": [1, 2]}), "only", "only")
    assert len(view.children) == 5 and compared[-1][1:3] == ("only", "only")


def test_the_chooser_shows_the_real_relation(ex, find):
    view = ex.bivariate_plot(pd.DataFrame({"u": [1.0, 2.0, 3.0, 4.0], "v": ["a", "b", "a", "b"]}))
    tabs = find(parts(view)[4], widgets.Tab)[0]
    assert [tabs.get_title(i) for i in range(4)] == ["A predicts B", "B predicts A", "u", "v"]
