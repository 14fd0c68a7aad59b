"""The glimpse and the columns list."""

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import zorvex.viz
from zorvex.config import set_option
from zorvex.helper import DF_OLD


class Rows:
    """Records the glimpse rows made and the updates they get."""

    def __init__(self, ex, monkeypatch):
        self.rows, self.updates = [], []
        recorder = self

        class Row(ex.GlimpseRow):
            def __init__(self, **kwargs):
                super().__init__(**kwargs)
                self.arguments = kwargs
                recorder.rows.append(self)

            def set_unique_and_missings(self, **kwargs):
                # The second pass starts once every row is on screen, marked as loading.
                recorder.updates.append((self, [r.loading for r in recorder.rows], kwargs))
                super().set_unique_and_missings(**kwargs)

        monkeypatch.setattr(ex, "GlimpseRow", Row)


@pytest.fixture
def rows(ex, monkeypatch):
    return Rows(ex, monkeypatch)


@pytest.fixture
def opened(monkeypatch):
    """Summaries opened by clicks: (column, frame_keeper, parent_tabs, shown in)."""
    views = []

    class Summary:
        def __init__(self, *, column, frame_keeper, parent_tabs):
            self.arguments = (column, frame_keeper, parent_tabs)

        def render_in(self, outlet):
            views.append(self.arguments + (outlet,))
            return "shown"

    monkeypatch.setattr(zorvex.viz, "ColumnSummary", Summary)
    return views


def test_glimpse_layout(ex, rows):
    df = pd.DataFrame({"a": [1, 1, 2, None], 7: ["x", "x", None, np.nan]})
    outlet = ex.glimpse(df, frame_keeper=None, parent_tabs=None)
    hint, heading, spacer, chooser, spacer_again, note = outlet.children
    assert hint.code == "zvx.glimpse(" + DF_OLD + ")"
    assert heading.value == "<h4>4 rows and 2 columns</h4>"
    assert spacer is spacer_again and "zorvex-vspace-md" in spacer._dom_classes
    assert (note.value, note.type) == ("Click on a row for column details.", "info")
    assert [r.arguments for r in rows.rows] == [
        dict(name="a", dtype="float64", unique_count=2, unique_percent=50.0, missings_count=1,
             missings_percent=25.0, sample_size=10000, loading=False),
        dict(name="7", dtype="object", unique_count=1, unique_percent=25.0, missings_count=2,
             missings_percent=50.0, sample_size=10000, loading=False),
    ]
    assert rows.updates == []
    (table,) = chooser.content.children
    assert table.children[1:] == tuple(rows.rows) and "zorvex-glimpse-table" in table._dom_classes


def test_size_heading_groups_digits(ex):
    df = pd.DataFrame({"a": np.zeros(1234567, dtype="int8"), "b": np.int8(1), "c": np.int8(2)})
    heading = ex.glimpse(df).children[1]
    assert heading.value == "<h4>1,234,567 rows and 3 columns</h4>"


def test_exactly_10000_rows_are_counted_in_one_pass(ex, rows):
    ex.glimpse(pd.DataFrame({"a": np.arange(10000) % 7}))
    (row,) = rows.rows
    assert row.arguments["loading"] is False and row.arguments["unique_count"] == 7 and rows.updates == []


def test_above_10000_rows_the_sample_comes_first_then_the_whole_frame(ex, rows):
    n = 10001
    df = pd.DataFrame({"id": np.arange(n), "gap": np.where(np.arange(n) % 2 == 0, np.nan, 1.0)})
    ex.glimpse(df)
    first, second = rows.rows
    positions = np.random.RandomState(42).choice(n, size=10000)
    assert first.arguments["unique_count"] == len(set(positions)) and first.arguments["loading"] is True
    assert second.arguments["missings_percent"] == (positions % 2 == 0).sum() / 10000 * 100
    assert [(update[0], update[1]) for update in rows.updates] == [(first, [True, True]), (second, [False, True])]
    assert rows.updates[0][2] == dict(unique_count=n, unique_percent=100.0, missings_count=0, missings_percent=0.0)
    assert rows.updates[1][2]["missings_count"] == 5001
    assert not first.loading and not second.loading


def test_the_same_seed_draws_the_same_sample(ex, rows):
    df = pd.DataFrame({"v": np.arange(20000) % 5000})
    ex.glimpse(df)
    ex.glimpse(df)
    set_option("global.random_seed", 7)
    ex.glimpse(df)
    counts = [r.arguments["unique_count"] for r in rows.rows]
    assert counts[0] == counts[1] != counts[2]


def test_a_click_opens_the_summary_of_the_label_itself(ex, opened):
    df = pd.DataFrame([[1, 2, 3]], columns=[7, "7", "b"])
    outlet = ex.glimpse(df, frame_keeper="keeper", parent_tabs="tabs")
    table = outlet.children[3].content.children[0]
    first, second, third = table.children[1:]
    assert [r.name for r in (first, second, third)] == ["7", "7", "b"]
    first.click()
    second.click()
    second.click()
    assert opened == [(7, "keeper", "tabs", "tabs"), ("7", "keeper", "tabs", "tabs"), ("7", "keeper", "tabs", "tabs")]


def test_repeated_labels_are_glimpsed_by_position(ex, rows):
    df = pd.DataFrame([[1, None, "p"], [2, 5.0, None], [3, 6.0, "q"]], columns=["a", "a", "a_2"])
    ex.glimpse(df)
    assert [(r.arguments["name"], r.arguments["missings_count"]) for r in rows.rows] == [("a", 0), ("a", 1), ("a_2", 1)]


def test_an_empty_choice_says_so(ex):
    table = ex.GlimpseTable(pd.DataFrame({"a": [1]}), df_column_indices=[])
    (notice,) = table.children
    assert notice.value == "No columns are chosen."


def test_glimpse_errors(ex):
    with pytest.raises(TypeError):
        ex.glimpse(pd.DataFrame({"a": [1]}), max_columns=3)
    with pytest.raises(KeyError):
        ex.GlimpseTable(pd.DataFrame({"a": [1]}), df_column_indices=["a", "zz"])


def test_glimpse_of_every_hostile_frame(ex, hostile_frame, find):
    outlet = ex.glimpse(hostile_frame)
    if hostile_frame.empty:
        assert "empty" in outlet.value
    else:
        assert len(find(outlet, ex.GlimpseRow)) == hostile_frame.shape[1]


def test_uniques_and_missings(ex):
    table = ex.GlimpseTable(pd.DataFrame({"a": [1]}), df_column_indices=[])
    df = pd.DataFrame({"n": [1, 1, 2, None], "o": ["t", "t", None, np.nan],
                       "c": pd.Categorical(["u", "u", None, "u"], categories=["u", "v"])})
    assert table.uniques(df, "n") == (2, 50.0) and table.missings(df, "n") == (1, 25.0)
    assert table.uniques(df, "o") == (1, 25.0) and table.missings(df, "o") == (2, 50.0)
    assert table.uniques(df, "c") == (1, 25.0)


@pytest.mark.parametrize("values", [
    ["t", "t", None, np.nan],                                     # object: missing values are no value
    pd.Categorical(["t", "t", None, np.nan], categories=["t", "u"]),
    pd.array(["t", "t", None, pd.NA], dtype="string"),
    pd.array([1, 1, None, pd.NA], dtype="Int64"),
    pd.to_datetime(["2024-01-01", "2024-01-01", None, None]),
    [[1, 2], [1, 2], None, np.nan],                               # unhashable values: told apart by text
])
def test_every_dtype_counts_distinct_values_by_one_rule(ex, values):
    table = ex.GlimpseTable(pd.DataFrame({"a": [1]}), df_column_indices=[])
    df = pd.DataFrame({"v": values})
    assert table.uniques(df, "v") == (1, 25.0) and table.missings(df, "v") == (2, 50.0)


# --- the columns list -------------------------------------------------------------------------------


@pytest.fixture
def shown(ex, monkeypatch):
    """Every content a columns list shows: lists of (kind, value) per set_content call."""
    record = []

    class Recording(ex.ColumnsList):
        def set_content(self, *widgets_):
            record.append([("bar", w.value) if isinstance(w, widgets.FloatProgress) else
                           ("buttons", len(w.children)) if isinstance(w, widgets.VBox) else ("other", None)
                           for w in widgets_])
            super().set_content(*widgets_)

    monkeypatch.setattr(ex, "ColumnsList", Recording)
    return record


@pytest.mark.parametrize("n, expected", [
    (25, [[("bar", 0.0), ("other", None)], [("bar", 9 / 25), ("buttons", 10)], [("bar", 19 / 25), ("buttons", 20)],
          [("buttons", 25)]]),
    (10, [[("bar", 0.0), ("other", None)], [("bar", 0.9), ("buttons", 10)], [("buttons", 10)]]),
    (9, [[("bar", 0.0), ("other", None)], [("buttons", 9)]]),
])
def test_columns_list_refreshes_every_tenth_button(ex, shown, n, expected):
    ex.columns(pd.DataFrame({f"c{i}": [i] for i in range(n)}))
    assert shown == expected


def test_no_chosen_column(ex, shown):
    ex.ColumnsList(df_column_indices=[])
    assert shown == [[("bar", 0.0), ("other", None)], [("buttons", 0)]]


def test_column_buttons(ex, opened):
    outlet = ex.columns(pd.DataFrame({"Age": [1], 7: [2]}), frame_keeper="keeper", parent_tabs="tabs")
    hint, chooser = outlet.children
    assert hint.code == "zvx.columns(" + DF_OLD + ")"
    age, seven = chooser.content.children[0].children[0].children
    assert (age.description, age.icon, age.layout.width) == ("show 'Age'", "external-link", "200px")
    assert "zorvex-button-secondary" in age._dom_classes and seven.description == "show '7'"
    seven.click()
    assert opened == [(7, "keeper", "tabs", "tabs")]


@pytest.mark.parametrize("target, code", [("Age", ", target='Age'"), (0, ", target=0")])
def test_columns_with_a_target(ex, target, code):
    outlet = ex.columns(pd.DataFrame({"Age": [1], 0: [2]}), target=target)
    assert outlet.children[0].code == "zvx.columns(" + DF_OLD + code + ")"


def test_columns_with_a_missing_target(ex):
    outlet = ex.columns(pd.DataFrame({"a": [1]}), target="zz")
    (notice,) = outlet.children
    assert notice.type == "error" and notice.value == (
        "<b>Error when trying to show the Columns List:</b><br>The column 'zz' does not exist in the "
        "dataframe (anymore).")
