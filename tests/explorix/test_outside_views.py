"""The outside views and widgets the exploration module opens: the column summary and relation
tabs, and the glimpse rows."""

import ipywidgets as widgets
import pandas as pd
import pytest

import zorvex.viz as viz
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import DF_OLD, TabSection, Window
from zorvex.widgets import GlimpseHeader, GlimpseRow


@pytest.fixture
def keeper():
    df = pd.DataFrame({7: [1.0, 2.0, 3.0], "b": list("xyz")})
    return FrameKeeper(df, symbols={"sales": df})


def test_column_summary_opens_as_a_new_tab_of_the_keeper_frame(ex, keeper, find):
    section = TabSection(keeper)
    view = viz.ColumnSummary(column=7, frame_keeper=keeper, parent_tabs=section)
    view.render_in(section)
    window = section.tab_windows[-1]
    assert window.tab.title == "7" and section.active_window is window
    (summary,) = find(window.outlet, ex.column_summary_with_tabs)
    # The keeper's frame carries text labels: the label 7 is found by its text.
    assert summary.children[0].code == "zvx.plot(" + DF_OLD + ", '7')"
    assert "zvx.plot(sales, &#x27;7&#x27;)" in summary.children[0].value


def test_without_tabs_the_view_shows_inline(ex, keeper, monkeypatch, find):
    shown = []
    monkeypatch.setattr(viz, "display", lambda *objects: shown.extend(objects))
    result = viz.ColumnSummary(column="b", frame_keeper=keeper, parent_tabs=None).render_in(None)
    assert shown == [result] and isinstance(result, Window)
    assert find(result, ex.column_summary_with_tabs)


def test_relate_columns_shows_the_plot_of_the_pair(ex, keeper, monkeypatch):
    calls = []
    monkeypatch.setattr(ex, "plot", lambda df, x, y, **kwargs: calls.append((x, y, kwargs)) or widgets.HTML("rel"))
    section = TabSection(keeper)
    viz.RelateColumns(x=7, y="b", frame_keeper=keeper, parent_tabs=section).render_in(section)
    assert calls == [("7", "b", {"frame_keeper": keeper, "parent_tabs": section})]
    assert section.tab_windows[-1].tab.title == "7 vs b"


@pytest.mark.parametrize("labels, wanted, found", [
    ([7, "7"], "7", "7"), ([7, "a"], "7", 7), (["a"], "zz", "zz"), ([1.5, "b"], 1.5, 1.5),
])
def test_resolve_column(labels, wanted, found):
    resolved = viz.resolve_column(pd.DataFrame([[0] * len(labels)], columns=labels), wanted)
    assert resolved == found and type(resolved) is type(found)


def test_glimpse_row():
    row = GlimpseRow(name="<b>x</b>", dtype="object", unique_count=1234, unique_percent=12.345,
                     missings_count=0, missings_percent=0.0, loading=True)
    assert "&lt;b&gt;x&lt;/b&gt;" in row.line.value and "<b>x</b>" not in row.line.value
    assert row.loading is True and "~1,234" in row.line.value and "(~12.3%)" in row.line.value
    assert "sample of 10,000 rows" in row.line.value and "zorvex-glimpse-row-loading" in row._dom_classes
    clicks = []
    row.on_click(clicks.append)
    row.click()
    assert clicks == [row]
    row.set_unique_and_missings(unique_count=5, unique_percent=50.0, missings_count=1, missings_percent=10.0)
    row.loading = False
    assert ">5 <" in row.line.value and "(10.0%)" in row.line.value and "sample" not in row.line.value
    assert "zorvex-glimpse-row-loading" not in row._dom_classes
    with pytest.raises(TypeError):
        GlimpseRow("x", "int", 1, 1.0, 0, 0.0)
    assert "Unique values" in GlimpseHeader().value
