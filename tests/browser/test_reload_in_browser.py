"""A page reload, and a second tab on the same running kernel, bring the interface back after a
user's road through a form: the start window opens the example sales table, one step is taken,
then "Filter rows" is opened from the grid's menu, its condition kind changed, a value the form
refuses typed and run, and the form closed. The notebook is saved and the page reloaded.

On a reload the browser asks the kernel for the state of every open widget at once; a widget
still open that holds a closed one makes that request fail, and then no widget of the notebook
comes back: the interface's cell shows only its text form. Here the cell must show the grid again
with its data, its step and its exported code, the browser must report no error, the kernel must
answer the request, and Undo in the reloaded page must still reach the kernel.

A screenshot of the reloaded page and one of the second tab go to the screenshot folder."""

import json
import time

import browser_harness as harness

CELLS = ["import zorvex as zvx\n\nzvx"]

GRID_ROWS = ".zorvex-grid-row[data-row]"
STEP_CODE = "sales['region'] = sales['region'].str.upper()"
# What the browser's widget manager says when the kernel did not answer its request for the state
# of every widget (it then asks for each widget on its own).
CONTROL_COMM = "jupyter.widget.control"
# What the notebook's comm manager says of a message on a comm that its page did not open.
COMM_NOT_FOUND = "Comm promise not found for comm id "


def open_from_menu(page, label):
    page.locator(".zorvex-grid-toolbar button", has_text="Transform").click()
    page.locator(".zorvex-transformation-search input").fill(label)
    page.locator(".zorvex-menu-entry", has_text=label).first.click()
    side = page.locator(".zorvex-side-window")
    side.locator(".zorvex-attentionframe").wait_for()
    return side


def wait_for_grid_text(page, text, present=True):
    page.wait_for_function(
        "([text, present]) => [...document.querySelectorAll('.zorvex-grid-row')]"
        ".some(r => r.textContent.includes(text)) === present",
        arg=[text, present],
    )


def wait_for_export(page, code, present=True):
    page.wait_for_function(
        "([code, present]) => document.querySelector('.zorvex-code-export pre').textContent.includes(code)"
        " === present",
        arg=[code, present],
    )


def wait_for_interface(notebook):
    """Wait until the interface's cell shows the grid again, or the browser reported an error (the
    restore of the widgets then has failed, and the cell keeps its text form) or that the kernel did
not answer for every widget."""
    grid = notebook.cell(0).locator(GRID_ROWS)
    deadline = time.monotonic() + harness.WAIT_MS / 1000
    while not grid.count() and not problems_of(notebook) and time.monotonic() < deadline:
        notebook.page.wait_for_timeout(100)


def control_comms_opened(payload):
    """The ids of the comms that a message a page sent to the kernel opens to ask for the state of
    every widget."""
    try:
        message = json.loads(payload)
    except ValueError:  # a message with binary buffers opens no such comm
        return []
    content = message.get("content") or {}
    if (message.get("header") or {}).get("msg_type") == "comm_open" and content.get("target_name") == CONTROL_COMM:
        return [content.get("comm_id")]
    return []


def problems_of(notebook):
    """The browser's errors and its word that the kernel did not answer for every widget."""
    return notebook.errors + [text for _kind, text in notebook.console if CONTROL_COMM in text]


def assert_interface_shown(notebook, where):
    """The interface's cell shows the grid with the step, the browser reported no problem, and the
    kernel gives the state of every widget; else fail naming what went wrong."""
    output = notebook.cell(0).locator(".output")
    faults = problems_of(notebook)
    if not output.locator(GRID_ROWS).count():
        faults.append("the cell shows no grid but: " + output.inner_text()[:200])
    try:
        notebook.kernel_eval("import ipywidgets; ipywidgets.Widget.get_manager_state();")
    except AssertionError as error:
        faults.append(str(error))
    assert faults == [], (where, faults)
    assert output.locator(".zorvex-grid-status").inner_text().endswith("of 1,200"), where
    assert output.locator(".zorvex-grid-shape").inner_text() == "sales: 1,200 rows, 11 columns", where
    rows = output.locator(".zorvex-grid-body").inner_text()
    assert "WEST" in rows and "West" not in rows, where
    assert "Convert 'region' to uppercase" in output.locator(".zorvex-grid-history").inner_text(), where
    assert STEP_CODE in output.locator(".zorvex-code-export pre").inner_text(), where


def test_a_reload_after_a_refused_filter_shows_the_interface(open_notebook, browser_page, notebook_server,
                                                             screenshot_dir):
    notebook = open_notebook("reload-after-refused-filter.ipynb", CELLS)
    page = notebook.page
    notebook.run_all_cells()

    # the start window opens the example sales table in the interface
    page.locator("button", has_text="Read CSV file").click()
    page.locator("button", has_text="sales.csv").click()
    page.wait_for_function(
        "() => [...document.querySelectorAll('input.zorvex-text-input')].some(i => i.value.endsWith('sales.csv'))"
    )
    page.locator("button", has_text="Open file").click()
    page.wait_for_selector(GRID_ROWS)

    # one step, so that the grid has a step history and exported code to show again
    side = open_from_menu(page, "Convert to uppercase")
    side.locator("select[multiple]").select_option(label="region")
    side.locator("input.zorvex-text-input").fill("")  # no suffix: the column itself is changed
    side.locator("button", has_text="Execute").click()
    wait_for_grid_text(page, "WEST")
    wait_for_export(page, STEP_CODE)

    # Filter rows: a column, two condition kinds one after the other, a value that is no number
    side = open_from_menu(page, "Filter rows")
    condition = side.locator(".zorvex-condition-section")
    condition.locator("select").nth(0).select_option(label="units")
    condition.locator("select").nth(1).select_option(label="is missing")
    condition.locator("input").wait_for(state="detached")
    condition.locator("select").nth(1).select_option(label="is greater than")
    condition.locator("input").fill("abc")
    side.locator("button", has_text="Execute").click()
    refusal = side.locator(".zorvex-window-error .zorvex-notification-error")
    refusal.wait_for()
    assert "The value abc is not a number." in refusal.inner_text()
    side.locator(".zorvex-window-close").click()
    page.wait_for_function("() => document.querySelector('.zorvex-side-window').offsetParent === null")
    assert notebook.kernel_eval("print(len(sales))").strip() == "1200"
    assert notebook.errors == []

    # save, reload: the cell shows the interface again, and the kernel gives every widget's state
    page.evaluate("() => Jupyter.notebook.save_notebook()")
    notebook.console.clear()
    page.reload(wait_until="domcontentloaded")
    wait_for_interface(notebook)
    notebook.screenshot(screenshot_dir, "reload-after-refused-filter")
    assert_interface_shown(notebook, "after the reload")

    # a second tab on the same notebook while its kernel runs
    second = harness.NotebookPage(browser_page.context.new_page(), notebook_server, notebook.name)
    asked = []
    second.page.on("websocket", lambda socket: socket.on(
        "framesent", lambda payload: asked.extend(control_comms_opened(payload))))
    try:
        second.page.set_default_timeout(harness.WAIT_MS)
        second.page.goto(f"{notebook_server.url}/notebooks/{notebook.name}", wait_until="domcontentloaded")
        wait_for_interface(second)
        second.screenshot(screenshot_dir, "reload-after-refused-filter-second-tab")
        assert_interface_shown(second, "in a second tab")
    finally:
        second.page.close()
    # The kernel answers the second tab's request on the channel that the first tab hears as well,
    # which the first tab's console notes (a notebook of plain ipywidgets does the same): that note
    # is the only thing the first tab may report.
    assert set(problems_of(notebook)) <= {"console error: " + COMM_NOT_FOUND + comm for comm in asked}, asked

    # the reloaded interface still works: Undo takes the step back in the grid and the code
    notebook.cell(0).locator(".zorvex-grid-toolbar button", has_text="Undo").click()
    wait_for_grid_text(page, "West")
    wait_for_export(page, STEP_CODE, present=False)
    assert notebook.kernel_eval("print(sales['region'].iloc[0])").strip() == "West"
