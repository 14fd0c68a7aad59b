"""Fixtures of the browser tests: one notebook server and one Chromium for the whole session.

The tests skip when the machine has no Chromium, except under CI (``CI`` set), where its absence
fails them: CI installs Debian's chromium before it runs the tests.
"""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import browser_harness as harness  # noqa: E402


@pytest.fixture(scope="session")
def chromium_path():
    path = harness.find_chromium()
    if path is None:
        message = "Debian's chromium is not installed (apt-get install chromium)"
        if os.environ.get("CI"):
            pytest.fail(message)
        pytest.skip(message)
    return path


@pytest.fixture(scope="session")
def playwright_browser(chromium_path):
    sync_api = pytest.importorskip("playwright.sync_api")
    with sync_api.sync_playwright() as playwright:
        browser = playwright.chromium.launch(executable_path=chromium_path)
        yield browser
        browser.close()


@pytest.fixture(scope="session")
def notebook_dir(tmp_path_factory):
    return str(tmp_path_factory.mktemp("notebooks"))


@pytest.fixture(scope="session")
def notebook_server(notebook_dir, tmp_path_factory, chromium_path):
    pytest.importorskip("notebook")
    server = harness.NotebookServer(notebook_dir, str(tmp_path_factory.mktemp("jupyter")))
    server.start()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def screenshot_dir(tmp_path_factory):
    """Where the tests put their screenshots: ``ZVX_SCREENSHOT_DIR`` (CI lists it), else a
    temporary folder."""
    return os.environ.get("ZVX_SCREENSHOT_DIR") or str(tmp_path_factory.mktemp("screenshots"))


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call":
        item.zvx_failed = report.failed


@pytest.fixture
def browser_page(playwright_browser, notebook_server):
    """A fresh page with a tall viewport (the notebook scrolls inside its own element, so a
    full-page screenshot shows only what fits the viewport), clipboard access and no news banner."""
    context = playwright_browser.new_context(
        viewport={"width": 1500, "height": 2600},
        permissions=["clipboard-read", "clipboard-write"],
    )
    context.add_init_script(harness.BANNER_SCRIPT)
    page = context.new_page()
    page.set_default_timeout(harness.WAIT_MS)
    yield page
    context.close()


@pytest.fixture
def open_notebook(request, browser_page, notebook_server, notebook_dir, screenshot_dir):
    """``open_notebook(name, cells)`` writes a notebook of code cells, opens it and returns a
    ``NotebookPage`` ready to run them. ``cells`` None opens an existing notebook file."""
    opened = []

    def open_(name, cells=None):
        if cells is not None:
            harness.write_notebook(os.path.join(notebook_dir, name), cells)
        notebook = harness.NotebookPage(browser_page, notebook_server, name).open()
        opened.append(notebook)
        return notebook

    yield open_
    if opened and getattr(request.node, "zvx_failed", False):  # show what the page looked like
        try:
            browser_page.screenshot(path=os.path.join(screenshot_dir, "failed-" + request.node.name + ".png"))
        except Exception:
            pass
        for kind, text in opened[-1].console:
            print("console", kind, text[:500])
    for notebook in opened:
        try:  # leave no kernel running beyond the test
            browser_page.evaluate("() => Jupyter.notebook.session.delete()")
        except Exception:
            pass
