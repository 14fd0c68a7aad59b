"""The small summary of a column and the toggle output."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest


def summary_parts(outlet):
    header, spacer, table, *rest = outlet.children
    return header, spacer, table, rest


def test_column_without_missing_values(ex, cells):
    df = pd.DataFrame({"a": [1, 2, 2]})
    outlet = ex.column_small_summary(df, "a")
    header, spacer, table, rest = summary_parts(outlet)
    assert header.value == '<h4>"a"</h4>' and "zorvex-vspace-sm" in spacer._dom_classes and rest == []
    assert cells(table.value) == [["int64", "3", "2", "0"]]
    assert "background-color: #5fba7d" in table.value and "#d65f5f" not in table.value


def test_column_with_missing_values_and_its_toggle(ex, cells, monkeypatch):
    df = pd.DataFrame({"a": [1.0, 2.0, None, 1.0, None, 2.0, 1.0, None]})
    loads = []
    original = ex.missing_values
    monkeypatch.setattr(ex, "missing_values", lambda *a, **k: loads.append((a, k)) or original(*a, **k))
    outlet = ex.column_small_summary(df, "a", frame_keeper="keeper")
    header, spacer, table, (toggle_box,) = summary_parts(outlet)
    assert cells(table.value) == [["float64", "5", "2", "3"]]
    assert "#5fba7d 63.0%" in table.value  # the missing bar: 100 - 37
    assert "#A1D8FF 40.0%" in table.value  # 2 distinct of 5 valid values
    assert "background-color: #d65f5f" in table.value
    button, toggle_outlet = toggle_box.children
    assert button.description == "show missing values" and list(toggle_outlet.children) == []
    assert loads == []
    button.click()
    assert button.description == "hide missing values" and len(loads) == 1
    assert loads[0][1] == {"frame_keeper": "keeper"}
    assert "3</b> missing values" in toggle_outlet.children[0].children[0].children[0].children[0].children[0].value
    button.click()
    assert button.description == "show missing values" and list(toggle_outlet.children) == []
    button.click()
    assert len(toggle_outlet.children) == 1 and len(loads) == 1


@pytest.mark.parametrize("series, row", [
    (pd.Series([], dtype="float64"), ["float64", "0", "0", "0"]),
    (pd.Series([np.nan, np.nan]), ["float64", "0", "0", "2"]),
    (pd.Categorical(["u", "v", None], categories=["u", "v", "w", "x"]), ["category", "2", "2", "1"]),
])
def test_never_divides_by_zero_and_counts_values_present(ex, cells, series, row):
    table = ex.column_small_summary(pd.DataFrame({"c": series}), "c").children[2]
    assert cells(table.value) == [row]


def test_labels_and_values_are_escaped(ex, headers):
    df = pd.DataFrame({"<i>x</i>": ["<b>v</b>", "w"]})
    header, _, table, _ = summary_parts(ex.column_small_summary(df, "<i>x</i>"))
    assert header.value == '<h4>"&lt;i&gt;x&lt;/i&gt;"</h4>'


def test_arithmetic(ex):
    assert [ex.percent_of_max([3], 8), ex.percent_of_max([2], 3), ex.percent_of_max([2, 7, 5], 10)] == [37, 66, 70]
    assert ex.percent_of_max([1], 3, ignored=True) == 33
    df = pd.DataFrame({"a": [1, None, 3], "b": [1, 2, 3]})
    assert (ex.missing_values_count(df, "a"), ex.missing_values_count(df, "b", x=1)) == (1, 0)


def test_toggle_output(ex):
    runs = []
    placeholder = widgets.VBox()
    button, outlet = ex.create_toggle_output(7, (placeholder, lambda: runs.append(1)))
    assert button.description == "show 7" and "zorvex-button-secondary" in button._dom_classes
    assert button.icon == "search" and button.layout.width == "200px" and isinstance(outlet, widgets.HBox)
    button.click()
    assert list(outlet.children) == [placeholder] and runs == [1] and button.description == "hide 7"
    button, _ = ex.create_toggle_output("x", (placeholder, print), style="primary", other=1)
    assert "zorvex-button-primary" in button._dom_classes
    for pair in [(placeholder,), (placeholder, print, print)]:
        with pytest.raises(ValueError, match="unpack"):
            ex.create_toggle_output("x", pair)


def test_a_failing_toggle_shows_the_error_and_tries_again(ex, texts):
    placeholder = widgets.VBox()
    attempts = []

    def load():
        attempts.append(1)
        if len(attempts) == 1:
            raise RuntimeError("first time")
        placeholder.children = [widgets.HTML("content")]

    button, outlet = ex.create_toggle_output("details", (placeholder, load))
    button.click()
    assert button.description == "show details" and "RuntimeError" in texts(outlet)
    button.click()
    assert button.description == "hide details" and texts(outlet) == "content" and len(attempts) == 2
