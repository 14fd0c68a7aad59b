"""Every tab title of the exploration views reads in full in the browser: the overview, the column
summaries and the relations of two columns (with the tab sets of their figures under "A predicts B"
and "B predicts A"), including a tab named after a long column label, in a wide window and in a
narrow one (where a row of tabs goes on in a second row). A title counts as cut when its label holds
more text than it shows, or when its tab reaches past the tab bar.

The notebook runs once per window width; each view has its tabs clicked one after the other, and a
picture of the view's tab set is taken at each tab."""

import os

import pytest

import browser_harness as harness

LONG_LABEL = "Fare paid per passenger in pounds"

FRAME = f'''
import pandas as pd
import zorvex as zvx
from zorvex.datasets.sample_frames import get_titanic_df

df = get_titanic_df()
df["Boarded"] = pd.Timestamp("1912-03-01") + pd.to_timedelta(df["PassengerId"] % 40 * 7, unit="h")
df["Deck"] = df["Cabin"].str[0]
df[{LONG_LABEL!r}] = df["Fare"]
'''

# (name, code, titles that must be among those measured)
VIEWS = [
    ("overview", "zvx.plot(df)", []),
    ("summary-numeric", "zvx.plot(df, 'Age')", []),
    ("summary-few-values", "zvx.plot(df, 'Embarked')", []),
    ("numeric-numeric", f"zvx.plot(df, 'Age', {LONG_LABEL!r})",
     ["A predicts B", "B predicts A", "Density plot", "Predictive Power Plot", "Scatter", LONG_LABEL]),
    ("few-values-two-values", "zvx.plot(df, 'Deck', 'Sex')", ["Stacked Bar Chart", "Predictive Power Plot"]),
    ("many-values-two-values", "zvx.plot(df, 'Cabin', 'Sex')", ["Stacked Bar Chart"]),
    ("datetime-numeric", "zvx.plot(df, 'Boarded', 'Fare')", ["Over time"]),
]

# Every shown tab title below an element: its text, whether its label shows all of it, and whether
# its tab lies within the tab bar (the bar lets nothing past its right edge be seen in full).
TAB_TITLES = """(root) => [...root.querySelectorAll('.widget-tab > .lm-TabBar .lm-TabBar-tab')]
    .filter((tab) => tab.offsetParent !== null)
    .map((tab) => {
        const label = tab.querySelector('.lm-TabBar-tabLabel');
        const bar = tab.closest('.lm-TabBar').getBoundingClientRect();
        const box = tab.getBoundingClientRect();
        return {title: label.innerText.trim(),
                label_fits: label.scrollWidth <= label.clientWidth,
                tab_fits: label.scrollWidth <= tab.clientWidth && box.right <= bar.right + 1,
                widths: [label.scrollWidth, label.clientWidth, Math.round(box.right), Math.round(bar.right)]};
    })"""


@pytest.fixture(scope="module", params=[1500, 760], ids=["wide", "narrow"])
def notebook(request, playwright_browser, notebook_server, notebook_dir):
    cells = [FRAME] + [code for _, code, _ in VIEWS]
    with harness.opened_notebook(playwright_browser, notebook_server, notebook_dir,
                                 f"tab-titles-{request.param}.ipynb", cells, width=request.param) as opened:
        opened.width = request.param
        yield opened


def settle(notebook):
    """Wait until the views' workers in the kernel are done and the browser has what they sent."""
    notebook.wait_for_workers()
    notebook.page.wait_for_timeout(300)


@pytest.mark.parametrize("position, name, expected", [(i + 1, n, e) for i, (n, _, e) in enumerate(VIEWS)],
                         ids=[name for name, _, _ in VIEWS])
def test_every_tab_title_reads_in_full(notebook, screenshot_dir, position, name, expected):
    output = notebook.cell(position).locator(".output_subarea").first
    output.wait_for()
    output.scroll_into_view_if_needed()
    settle(notebook)
    outer = output.locator(".widget-tab").first
    tabs = outer.locator(":scope > .lm-TabBar .lm-TabBar-tab")
    assert tabs.count() > 0, name
    measured, cut = set(), []
    for index in range(tabs.count()):
        tabs.nth(index).click()
        settle(notebook)
        outer.screenshot(path=os.path.join(screenshot_dir, f"tab-titles-{notebook.width}-{name}-{index + 1}.png"))
        for title in output.evaluate(TAB_TITLES):
            measured.add(title["title"])
            if not (title["label_fits"] and title["tab_fits"]):
                cut.append(title)
    assert cut == [], (name, cut)
    assert set(expected) <= measured, (name, sorted(measured))
    assert notebook.errors == [], notebook.errors
