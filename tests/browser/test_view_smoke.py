"""Every view opens in the browser, paints, and causes no browser error and no Python error: the
data grid's export menu with each of its entries, the cross table and wish tabs and the text step
hints; every exploration entry point of the package, and every tab of the column summaries and
of the relations of two columns (lazy tabs load on their first selection), so that the histogram
explorer, trend charts, box and violin plots, heatmaps, scatter plots and drilldown tables all
render in Chromium. A new view joins this test with a cell (or a click) of its own.

The views run their deferred work on worker threads, as in a user's notebook: after each step the
test waits until no worker is left, no loading spinner shows and every figure is drawn."""

import os
import re
import time

import pytest

import browser_harness as harness

# The example passenger list with a datetime column (for the over-time views and trend charts), a
# boolean column and a text column of a few values.
FRAME = '''
import numpy as np
import pandas as pd
import zorvex as zvx
from zorvex.datasets.sample_frames import get_titanic_df

df = get_titanic_df()
df["Boarded"] = pd.Timestamp("1912-03-01") + pd.to_timedelta(df["PassengerId"] % 40 * 7, unit="h")
df["Adult"] = df["Age"] >= 18
df["Deck"] = df["Cabin"].str[0]
'''

GRID = FRAME + '''
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

keeper = FrameKeeper(df, symbols=globals(), df_name="df")
ui = TabSection(keeper)
wrangler = Wrangler(frame_keeper=keeper, parent_tabs=ui)
ui.add_tab(wrangler, closable=False)
ui
'''

# Calls of the deferred path waiting for a worker or running in the kernel.
WORKERS = (
    "from zorvex.helper import utils; print(utils.asynchronous_calls_in_progress())"
)

# What a painted view must not show: a visible loading spinner, an error notice, a traceback or
# anything written to stderr in a cell's output.
SETTLED = """() => {
    const visible = (e) => e.offsetParent !== null;
    if ([...document.querySelectorAll('.zorvex-loading, .zorvex-spinner')].some(visible)) return false;
    // every visible plotly figure is drawn
    return [...document.querySelectorAll('.js-plotly-plot')].filter(visible).every(
        (p) => p.querySelector('.main-svg'));
}"""

FAULTS = """(root) => {
    const visible = (e) => e.offsetParent !== null;
    const shown = [...root.querySelectorAll(
        '.zorvex-notification-error, .output_error, .output_stderr, .zorvex-window-error > *')].filter(visible);
    const where = (e) => { const cell = e.closest('.cell'); const prompt = cell && cell.querySelector('.input_prompt');
                           return (prompt ? prompt.innerText : '') + ' '; };
    return shown.map((e) => where(e) + e.innerText.slice(0, 1500)).concat(
        root.innerText.includes('Traceback (most recent call last)') ? ['a traceback is shown'] : []);
}"""

# The error events and caught exceptions recorded in the kernel.
PYTHON_ERRORS = '''
from zorvex.helper import utils as _u, window_frames as _w
from zorvex.explorix import base as _b
print([(e["origin"], e["action"], repr(e["fields"].get("error"))) for e in _u.get_logged_events()
       if e["kind"] == "error"] + [repr(e) for e in _u.caught_exceptions + _w.caught_exceptions
                                  + _b.caught_exceptions])
'''


def slug(text):
    return re.sub(r"[^a-z0-9]+", "-", str(text).lower()).strip("-")[:60]


def settle(notebook, timeout=90):
    """Wait until no worker runs in the kernel and the browser shows every result.

    The kernel handles the browser's messages (a click) in order, before the question after them,
    and its answer comes after everything the workers sent before it."""
    page = notebook.page
    deadline = time.monotonic() + timeout
    while notebook.kernel_eval(WORKERS).strip() != "0":
        assert time.monotonic() < deadline, "a view's worker did not finish"
        page.wait_for_timeout(50)
    page.wait_for_function(SETTLED, timeout=timeout * 1000)


def assert_no_faults(notebook, where, root=None):
    page = notebook.page
    faults = (root or page.locator("body")).evaluate(FAULTS)
    assert faults == [], (where, faults)
    assert notebook.errors == [], (where, notebook.errors)
    assert notebook.kernel_eval(PYTHON_ERRORS).strip() == "[]", where


def shot_taker(notebook, screenshot_dir, group, shots):
    """``shot(name, locator)``: once the views have settled, a picture of ``locator`` named after
    the group and its place in ``shots``, then the check that nothing went wrong."""

    def shot(name, locator):
        settle(notebook)
        locator.screenshot(path=os.path.join(screenshot_dir, f"views-{group}-{len(shots) + 1:02d}-{name}.png"))
        shots.append(name)
        assert_no_faults(notebook, name)

    return shot


def click_button(page, text, scope=""):
    page.locator(scope + " button", has_text=re.compile("^\\s*" + re.escape(text) + "\\s*$")).first.click()


# ---------------------------------------------------------------- the data grid's views


def test_every_view_of_the_data_grid_opens(open_notebook, screenshot_dir, tmp_path):
    notebook = open_notebook("view-smoke-grid.ipynb", [GRID])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".zorvex-grid-row[data-row='0']")
    side = page.locator(".zorvex-side-window")
    shots = []
    shot = shot_taker(notebook, screenshot_dir, "grid", shots)

    def open_export_entry(label):
        click_button(page, "Export", ".zorvex-grid-toolbar")
        page.wait_for_function("() => document.querySelector('.zorvex-side-window').offsetParent !== null")
        side.locator(".zorvex-window-title", has_text="Export menu").wait_for()
        if label is None:
            return
        click_button(page, label, ".zorvex-side-window .zorvex-window-content")
        side.locator(".zorvex-window-title", has_text=label).wait_for()

    # the text step hints: highlight a comma inside the first name, then open one suggestion
    name_position = 1 + int(notebook.kernel_eval("print(list(df.columns).index('Name'))"))
    page.evaluate(
        """(position) => {
            const cell = document.querySelectorAll(".zorvex-grid-row[data-row='0'] .zorvex-grid-cell")[position];
            const text = cell.firstChild;
            const at = text.textContent.indexOf(',');
            const range = document.createRange();
            range.setStart(text, at); range.setEnd(text, at + 1);
            const selection = window.getSelection(); selection.removeAllRanges(); selection.addRange(range);
            cell.dispatchEvent(new MouseEvent('mouseup', {bubbles: true}));
        }""",
        name_position,
    )
    side.locator("text=Split text in 'Name' based on the delimiter ','").wait_for()
    shot("text-step-hints", side)
    click_button(page, "Split string", ".zorvex-side-window")
    side.locator(".zorvex-attentionframe").wait_for()
    shot("text-step-hint-split", side)
    click_button(page, "Execute", ".zorvex-side-window")
    page.locator(".zorvex-code-export pre", has_text="str.split").wait_for()

    # the export menu and each of its entries
    open_export_entry(None)
    shot("export-menu", side)
    open_export_entry("Code listing")
    assert "str.split" in side.locator("textarea").input_value()
    shot("code-listing", side)

    open_export_entry("Save as CSV")
    target = tmp_path / "exported passengers.csv"
    name_input = side.locator("input.zorvex-text-input")
    name_input.fill(str(target))
    click_button(page, "Execute", ".zorvex-side-window")
    side.locator("text=was saved as CSV file").wait_for()
    assert target.read_text(encoding="utf-8").startswith("PassengerId,Survived,")
    shot("save-as-csv", side)

    open_export_entry("Save to variable")
    side.locator("input.zorvex-text-input").fill("exported_passengers")
    click_button(page, "Execute", ".zorvex-side-window")
    side.locator("text=exported_passengers").last.wait_for()
    assert notebook.kernel_eval("print(exported_passengers.equals(keeper.get_current_df()))").strip() == "True"
    shot("save-to-variable", side)
    side.locator(".zorvex-window-close").click()

    # the cross table: one row key and one value, evaluated and shown
    click_button(page, "Cross Table", ".zorvex-grid-toolbar")
    section = page.locator(".zorvex-ui")
    page.locator(".zorvex-tab.zorvex-tab-active", has_text="Cross").wait_for()
    add_property = page.locator("select").filter(has=page.locator("option", has_text="Add property")).last
    add_property.select_option(label="Values")
    settle(notebook)
    page.locator("select:not([multiple])").filter(has=page.locator("option", has_text="Choose column")).last.select_option(
        label="Fare")
    settle(notebook)
    add_property.select_option(label="Rows")
    settle(notebook)
    page.locator("select[multiple]").last.select_option(label="Sex")
    settle(notebook)
    page.locator("table").filter(has_text="female").last.wait_for()
    shot("cross-table", section)

    # the wish tab
    page.locator(".zorvex-tab", has_text="Data").click()
    click_button(page, "Not found what you're looking for?", ".zorvex-grid-toolbar")
    page.locator("text=Let us know so that we can build it for you!").wait_for()
    shot("wish-form", section)

    assert len(shots) == 8


# ---------------------------------------------------------------- the exploration views

# (name, code, tab levels to click, follow-up clicks): the column summaries and relations have
# every tab clicked (a relation's "A predicts B" and "B predicts A" down to the tabs of their
# figures); every other view shows its first tab as it opens. The follow-up clicks open the views
# that a view offers (a column's summary, a relation, the patterns of chosen columns). Two groups,
# each in a notebook of its own.


def open_inline_view(clickable):
    """A click that shows a view below the cell (a column summary or a relation)."""

    def follow_up(notebook, cell, shot):
        cell.locator(clickable).first.click()
        inline = cell.locator(".zorvex-inline-exploration").last
        inline.wait_for()
        shot("opened", inline)

    return follow_up


def open_heatmap_relation(size):
    """A click on a heatmap cell off the diagonal shows the relation of its two columns below."""

    def follow_up(notebook, cell, shot):
        harness.click_heatmap_cell(notebook.page, 0, 1, size, size, scope=cell)
        relation = cell.locator(".widget-tab", has_text="A predicts B").first
        relation.wait_for()
        shot("relation", relation)

    return follow_up


def patterns_of_chosen_columns(notebook, cell, shot):
    cell.locator("button", has_text="Choose columns").click()
    cell.locator("select[multiple]").select_option(label=["Survived", "Pclass", "Sex", "Age", "Fare"])
    cell.locator("button", has_text="Apply").click()
    cell.locator(".js-plotly-plot .nsewdrag").wait_for()
    shot("heatmap", cell.locator(".output_subarea").first)
    open_heatmap_relation(5)(notebook, cell, shot)


EXPLORATIONS = {
    "entry-points": [
        ("glimpse", "zvx.glimpse(df)", 0, open_inline_view(".zorvex-glimpse-row")),
        ("columns", "zvx.columns(df)", 0, open_inline_view("button:has-text(\"show 'Fare'\")")),
        ("overview", "zvx.plot(df)", 1, None),
        ("summary-numeric", "zvx.plot(df, 'Age')", 1, None),
        ("summary-boolean", "zvx.plot(df, 'Adult')", 1, None),
        ("summary-few-values", "zvx.plot(df, 'Embarked')", 1, None),
        ("summary-many-values", "zvx.plot(df, 'Name')", 1, None),
        ("summary-datetime", "zvx.plot(df, 'Boarded')", 1, None),
        ("bivariate-plot", "zvx.bivariate_plot(df)", 0, None),
        ("correlations", "zvx.correlations(df)", 0, open_heatmap_relation(7)),
        ("patterns", "zvx.patterns(df)", 0, patterns_of_chosen_columns),
        ("predictors", "zvx.predictors(df, 'Survived')", 0, open_inline_view("button:has-text('show details')")),
        ("over-time", "zvx.over_time(df, 'Fare')", 0, None),
        ("over-time-without-dates", "zvx.over_time(df.drop(columns=['Boarded']), 'Fare')", 0, None),
        ("violin-plot", "import zorvex.explorix.__modules__ as ex\nex.violin_plot(df, 'Pclass', 'Age')", 0, None),
    ],
    "relations": [
        ("numeric-numeric", "zvx.plot(df, 'Age', 'Fare')", 2, None),
        ("two-values-numeric", "zvx.plot(df, 'Sex', 'Age')", 2, None),
        ("few-values-numeric", "zvx.plot(df, 'Embarked', 'Fare')", 2, None),
        ("few-values-two-values", "zvx.plot(df, 'Deck', 'Sex')", 2, None),
        ("two-values-two-values", "zvx.plot(df, 'Sex', 'Adult')", 2, None),
        ("many-values-numeric", "zvx.plot(df, 'Cabin', 'Fare')", 2, None),
        ("many-values-many-values", "zvx.plot(df, 'Cabin', 'Name')", 2, None),
        ("datetime-numeric", "zvx.plot(df, 'Boarded', 'Fare')", 2, None),
        ("datetime-few-values", "zvx.plot(df, 'Boarded', 'Embarked')", 2, None),
    ],
}

# Marks the outermost tab sets below an element that are shown (not those inside other tab sets
# below it) and returns their marks.
MARK_TAB_SETS = """(root) => {
    window.zvxTabSets = window.zvxTabSets || 0;
    return [...root.querySelectorAll('.widget-tab')].filter((set) => {
        const outer = set.parentElement.closest('.widget-tab');
        return set.offsetParent !== null && (!outer || !root.contains(outer));
    }).map((set) => { set.dataset.zvxTabSet = String(++window.zvxTabSets); return set.dataset.zvxTabSet; });
}"""

DESCEND_INTO = ("A predicts B", "B predicts A")


def visit_tabs(notebook, root, levels, name, shot):
    """Select every tab of the tab sets below ``root`` (those of the first ``levels`` levels; below
    the first level only under the tabs that show the relation's figures) and take a picture of
    each page that shows no further tabs to visit."""
    page = notebook.page
    for mark in root.evaluate(MARK_TAB_SETS):
        tab_set = page.locator(f"[data-zvx-tab-set='{mark}']")
        tabs = tab_set.locator(":scope > .widget-tab-bar .lm-TabBar-tab")
        for position in range(tabs.count()):
            tab = tabs.nth(position)
            title = tab.inner_text().strip()
            if "lm-mod-current" not in (tab.get_attribute("class") or ""):
                tab.click()
            panel = tab_set.locator(":scope > .widget-tab-contents > :not(.lm-mod-hidden)")
            if levels > 1 and title in DESCEND_INTO:
                settle(notebook)
                visit_tabs(notebook, panel.element_handle(), levels - 1, f"{name}-{slug(title)}", shot)
            else:
                shot(f"{name}-{slug(title)}", panel)


@pytest.mark.parametrize("group", list(EXPLORATIONS))
def test_every_exploration_view_opens_with_every_tab(open_notebook, screenshot_dir, group):
    views = EXPLORATIONS[group]
    notebook = open_notebook(f"view-smoke-{group}.ipynb", [FRAME] + [code for _, code, _, _ in views])
    page = notebook.page
    notebook.run_all_cells()
    shots = []
    shot = shot_taker(notebook, screenshot_dir, group, shots)

    cells = page.locator("#notebook-container > .cell")
    for position, (name, code, levels, follow_up) in enumerate(views, start=1):
        cell = cells.nth(position)
        output = cell.locator(".output_subarea").first
        output.wait_for()
        output.scroll_into_view_if_needed()
        settle(notebook)
        assert output.inner_text().strip(), name
        if levels:
            visit_tabs(notebook, output.element_handle(), levels, name, shot)
        else:
            shot(name, output)
        if follow_up is not None:
            follow_up(notebook, cell, lambda what, locator: shot(f"{name}-{what}", locator))
    assert len(shots) >= len(views)
