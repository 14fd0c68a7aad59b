"""Numbers and chart controls a user must be able to read, checked in the browser on one notebook:
the data grid shows float numbers as pandas' own display does (its precision, one number of
decimals per column) with the whole value on hover; the marginal count axes of the relation
plots leave room between their tick labels; the column dropdowns of the bivariate plot and the
frequency chooser of the trend charts show whole, with their border and arrow.

The notebook runs once for the module; each test reads what it needs from it. Screenshots of each
part go to the screenshot folder."""

import json
import os

import pytest

import browser_harness as harness

FRAME = '''
import numpy as np
import pandas as pd
import zorvex as zvx

rng = np.random.default_rng(7)
n = 400
df = pd.DataFrame({
    "Amount": np.arange(n) % 7 * 4.2,                       # 4.2 * 6 is 25.200000000000003
    "Mean price": 496.981322033898 + np.arange(n) % 5 * 0.125,
    "Weight": rng.normal(70, 12, n),
    "Height": rng.normal(170, 9, n),
    "Group": np.array(["north", "south", "east"])[np.arange(n) % 3],
    "Member": np.arange(n) % 2 == 0,
    "Visit": pd.Timestamp("2021-01-01") + pd.to_timedelta(np.arange(n) * 7, unit="h"),
})
'''

GRID = '''
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import TabSection
from zorvex.wrangler import Wrangler

keeper = FrameKeeper(df, symbols=globals(), df_name="df")
ui = TabSection(keeper)
ui.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=ui), closable=False)
ui
'''

CELLS = [FRAME, GRID, "zvx.plot(df, 'Weight', 'Height')", "zvx.plot(df, 'Group', 'Weight')",
         "zvx.plot(df, 'Member', 'Weight')", "zvx.bivariate_plot(df)", "zvx.over_time(df, 'Weight')",
         "zvx.plot(df, 'Visit')"]
GRID_CELL, NUMERIC_PAIR, CLASSES_PAIR, TWO_CLASSES_PAIR, BIVARIATE, OVER_TIME, DATETIME_SUMMARY = range(1, 8)

# Per shown plotly figure below an element: per axis, its name (x, y2, ...) and the boxes (left,
# top, right, bottom, text) of its tick labels.
AXIS_TICK_LABELS = """(root) => [...root.querySelectorAll('.js-plotly-plot')].filter((p) => p.offsetParent !== null)
    .map((plot) => {
        const axes = {};
        for (const text of plot.querySelectorAll('.xaxislayer-above text, .yaxislayer-above text')) {
            const tick = text.closest('g[class$="tick"]');
            if (!tick || !text.textContent.trim() || getComputedStyle(text).opacity === '0') continue;
            const axis = tick.getAttribute('class').replace(/tick$/, '');
            const box = text.getBoundingClientRect();
            (axes[axis] = axes[axis] || []).push([box.left, box.top, box.right, box.bottom, text.textContent]);
        }
        return axes;
    })"""

# The tabs of the relation below an element and the tabs inside them (not those of views nested
# further down): marks the last shown tab not yet visited, so the tabs inside a tab just opened come
# before its neighbours, and answers whether there was one.
NEXT_TAB = """(root) => {
    const depth = (tab) => { let n = 0; for (let e = tab; e && e !== root; e = e.parentElement) n += e.classList.contains('widget-tab'); return n; };
    const tabs = [...root.querySelectorAll('.lm-TabBar-tab')].filter(
        (t) => t.offsetParent !== null && !t.dataset.zvxVisited && depth(t) <= 2);
    if (!tabs.length) return false;
    tabs[tabs.length - 1].dataset.zvxVisited = 'next';
    return true;
}"""

# Every shown select below an element whose box is cut by an ancestor that clips its content (at
# its right or bottom edge, where the border and the arrow are), with the box of that ancestor.
CUT_SELECTS = """(root) => {
    const found = [];
    for (const select of root.querySelectorAll('select')) {
        if (select.offsetParent === null) continue;
        const box = select.getBoundingClientRect();
        for (let up = select.parentElement; up && up !== document.body; up = up.parentElement) {
            const style = getComputedStyle(up);
            if (style.overflowX === 'visible' && style.overflowY === 'visible') continue;
            const room = up.getBoundingClientRect();
            const right = room.left + up.clientLeft + up.clientWidth;
            const bottom = room.top + up.clientTop + up.clientHeight;
            if (box.right > right + 0.5 || box.bottom > bottom + 0.5 || box.left < room.left - 0.5) {
                found.push(select.value + ': ' + Math.round(box.left) + '-' + Math.round(box.right) + ' in '
                           + up.className + ' ' + Math.round(room.left) + '-' + Math.round(right));
                break;
            }
        }
    }
    return found;
}"""


@pytest.fixture(scope="module")
def notebook(playwright_browser, notebook_server, notebook_dir, screenshot_dir):
    with harness.opened_notebook(playwright_browser, notebook_server, notebook_dir, "readable-numbers.ipynb",
                                 CELLS) as opened:
        opened.page.wait_for_selector(".zorvex-grid-row[data-row='0']")
        yield opened


def settle(notebook, timeout=90):
    """Wait until the views' workers in the kernel are done and every shown figure is drawn."""
    notebook.wait_for_workers(timeout)
    notebook.page.wait_for_function(
        "() => [...document.querySelectorAll('.js-plotly-plot')].filter((p) => p.offsetParent !== null)"
        ".every((p) => p.querySelector('.main-svg'))", timeout=timeout * 1000)
    notebook.page.wait_for_timeout(300)


def test_grid_shows_floats_as_pandas_does_and_the_whole_value_on_hover(notebook, screenshot_dir):
    grid = notebook.cell(GRID_CELL).locator(".zorvex-grid-view")
    grid.screenshot(path=os.path.join(screenshot_dir, "readable-grid-floats.png"))
    # the header's names, the index first, as the cells of a row
    names = [name.strip() for name in grid.locator(".zorvex-grid-header .zorvex-grid-column-name").all_inner_texts()]
    # pandas' own text of the rows in view (the first page the grid fetched), and each whole value
    expected = json.loads(notebook.kernel_eval(
        "import json; page = df.iloc[:50]; print(json.dumps({c: [page[[c]].to_string(header=False, index=False)"
        ".split('\\n'), [str(v) for v in page[c]]] for c in ['Amount', 'Mean price', 'Weight']}))"))
    for label, (shown, whole) in expected.items():
        position = names.index(label)
        for row in (0, 6, 12):
            cell_ = grid.locator(f".zorvex-grid-row[data-row='{row}'] .zorvex-grid-cell").nth(position)
            text, title, fits = cell_.evaluate(
                "(c) => [c.innerText, c.title, c.scrollWidth <= c.clientWidth]")
            assert (text, title) == (shown[row].strip(), whole[row]), (label, row)
            assert fits, (label, row, text)
    amount = grid.locator(".zorvex-grid-row[data-row='6'] .zorvex-grid-cell").nth(names.index("Amount"))
    assert amount.inner_text() == "25.2" and amount.get_attribute("title") == "25.200000000000003"
    assert notebook.errors == []


def overlap(a, b):
    return a[0] < b[2] - 0.5 and b[0] < a[2] - 0.5 and a[1] < b[3] - 0.5 and b[1] < a[3] - 0.5


def unreadable_tick_labels(figure):
    """Tick labels of the marginal axes of one figure (those beside the main x and y: x2, y2, x3,
    ...) that crowd: neighbours on the axis closer than 3 px, or a label on top of a label of
    another axis (unless both say the same at the same place, as two axes meeting at zero do)."""
    faults = []
    for axis, boxes in figure.items():
        if axis in ("x", "y"):
            continue
        along = 0 if axis.startswith("x") else 1
        spans = sorted((box[along], box[along + 2], box[4]) for box in boxes)
        faults += [(axis, a[2], b[2]) for a, b in zip(spans, spans[1:]) if b[0] - a[1] < 3]
        for other, other_boxes in figure.items():
            for a in boxes:
                for b in other_boxes:
                    same = a[4] == b[4] and all(abs(p - q) <= 1 for p, q in zip(a[:4], b[:4]))
                    if other != axis and overlap(a, b) and not same:
                        faults.append((axis, a[4], other, b[4]))
    return faults


@pytest.mark.parametrize("position, name", [(NUMERIC_PAIR, "numeric-numeric"), (CLASSES_PAIR, "classes-numeric"),
                                            (TWO_CLASSES_PAIR, "two-classes-numeric")])
def test_marginal_count_axes_leave_room_between_tick_labels(notebook, screenshot_dir, position, name):
    """Every tab of the relation (and every tab inside those) is visited; no figure shown crowds
    the tick labels of its marginal axes."""
    output = notebook.cell(position).locator(".output_subarea").first
    output.scroll_into_view_if_needed()
    settle(notebook)
    shots, faults = 0, []
    while True:
        for figure in output.evaluate(AXIS_TICK_LABELS):
            faults += unreadable_tick_labels(figure)
        if shots == 0 or output.locator(".js-plotly-plot").count():
            output.screenshot(path=os.path.join(screenshot_dir, f"readable-marginals-{name}-{shots}.png"))
        shots += 1
        if not output.evaluate(NEXT_TAB):
            break
        tab = output.locator(".lm-TabBar-tab[data-zvx-visited='next']")
        tab.click()
        tab.evaluate("(t) => { t.dataset.zvxVisited = 'yes'; }")
        settle(notebook)
    assert shots > 2 and faults == [], faults
    assert notebook.errors == []


@pytest.mark.parametrize("position, name", [(BIVARIATE, "bivariate-plot"), (OVER_TIME, "over-time"),
                                            (DATETIME_SUMMARY, "datetime-summary")])
def test_dropdowns_show_whole_with_border_and_arrow(notebook, screenshot_dir, position, name):
    output = notebook.cell(position).locator(".output_subarea").first
    output.scroll_into_view_if_needed()
    settle(notebook)
    selects = output.locator("select")
    assert selects.count() >= 1
    for index in range(min(selects.count(), 3)):
        select = selects.nth(index)
        if select.is_visible():
            select.screenshot(path=os.path.join(screenshot_dir, f"readable-dropdown-{name}-{index}.png"))
    output.screenshot(path=os.path.join(screenshot_dir, f"readable-dropdowns-{name}.png"))
    assert output.evaluate(CUT_SELECTS) == []
    selects = output.locator(".zorvex-select")
    assert [selects.nth(i).evaluate(harness.CLIPPED_TEXTS) for i in range(selects.count())] == [[]] * selects.count()
    assert notebook.errors == []
