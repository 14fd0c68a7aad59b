"""A classic Notebook server and a Chromium page that drive zorvex in a real browser.

Used by the browser tests and by ``benchmarks/bench_browser.py``. The server runs as a subprocess
in its own process group on 127.0.0.1, on a free port, without a token, with every Jupyter and
IPython folder in a temporary directory. When the package's modules were built in place
(``scripts/build-inplace``), the kernel imports the repository's package and the notebook serves
the repository's front-end files; otherwise the installed package and its installed front end
are used.
"""

import contextlib
import glob
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.request

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FRONTEND = os.path.join(ROOT, "frontend")

# How long a page waits for what it looks for. Generous: the kernel builds views on a machine that
# may be busy with other work (a wait that ends sooner only makes a slow run fail, never a fast one
# pass).
WAIT_MS = 60000

# Keys of the notebook's news banner: set, the banner stays hidden.
BANNER_SCRIPT = """
try {
    window.localStorage.setItem('showNotebookNews', 'false');
    window.localStorage.setItem('showNbClassicNews', 'false');
} catch (e) {}
"""


def find_chromium():
    """The path of the machine's Chromium (Debian's package), or None."""
    for name in (os.environ.get("ZVX_CHROMIUM"), "chromium", "chromium-browser"):
        if name:
            path = shutil.which(name)
            if path:
                return path
    return None


def built_in_place():
    return bool(glob.glob(os.path.join(ROOT, "zorvex", "widgets", "text.*.so")))


def _free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def server_environment(base):
    """The environment of the notebook server and its kernels: isolated folders under ``base``."""
    env = dict(os.environ)
    for key, folder in (
        ("HOME", "home"),
        ("JUPYTER_CONFIG_DIR", "jupyter-config"),
        ("JUPYTER_DATA_DIR", "jupyter-data"),
        ("JUPYTER_RUNTIME_DIR", "jupyter-runtime"),
        ("IPYTHONDIR", "ipython"),
    ):
        path = os.path.join(base, folder)
        os.makedirs(path, exist_ok=True)
        env[key] = path
    env.pop("JUPYTER_PATH", None)
    env.pop("JUPYTER_CONFIG_PATH", None)
    env["PYTHONWARNINGS"] = "ignore::DeprecationWarning"
    if built_in_place():
        env["PYTHONPATH"] = os.pathsep.join(filter(None, [ROOT, os.environ.get("PYTHONPATH")]))
        env["JUPYTER_PATH"] = os.path.join(FRONTEND, "share", "jupyter")
        env["JUPYTER_CONFIG_PATH"] = os.path.join(FRONTEND, "etc", "jupyter")
    return env


class NotebookServer:
    """A classic Notebook server serving ``notebook_dir``; ``url`` is its address."""

    def __init__(self, notebook_dir, base, startup_timeout=60):
        self.notebook_dir = notebook_dir
        self.base = base
        self.startup_timeout = startup_timeout
        self.process = None
        self.port = None
        self.log_path = os.path.join(base, "notebook-server.log")

    @property
    def url(self):
        return f"http://127.0.0.1:{self.port}"

    def start(self):
        env = server_environment(self.base)
        for _attempt in range(3):
            self.port = _free_port()
            command = [
                sys.executable, "-m", "notebook",
                "--no-browser",
                "--allow-root",
                "--ip=127.0.0.1",
                f"--port={self.port}",
                "--NotebookApp.port_retries=0",
                "--NotebookApp.token=",
                "--NotebookApp.password=",
                f"--notebook-dir={self.notebook_dir}",
            ]
            log = open(self.log_path, "ab")
            self.process = subprocess.Popen(
                command, cwd=self.notebook_dir, env=env, stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, start_new_session=True,
            )
            log.close()
            if self._wait_until_up():
                return self
            self.stop()
        raise RuntimeError("the notebook server did not start; log:\n" + self.log())

    def _wait_until_up(self):
        deadline = time.monotonic() + self.startup_timeout
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                return False
            try:
                with urllib.request.urlopen(self.url + "/api/status", timeout=2) as response:
                    if response.status == 200:
                        json.load(response)
                        return True
            except (OSError, ValueError):
                pass
            time.sleep(0.2)
        return False

    def stop(self):
        """Stop the server and its kernels (the whole process group)."""
        process, self.process = self.process, None
        if process is None or process.poll() is not None:
            return
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(process.pid, signal.SIGKILL)
            process.wait(timeout=15)

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as handle:
                return handle.read()[-5000:]
        except OSError:
            return ""

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def write_notebook(path, cells):
    """Write a notebook of code cells (each a source string) to ``path``."""
    notebook = {
        "cells": [
            {"cell_type": "code", "execution_count": None, "metadata": {}, "outputs": [], "source": source}
            for source in cells
        ],
        "metadata": {
            "kernelspec": {"display_name": "Python 3", "language": "python", "name": "python3"},
            "language_info": {"name": "python"},
        },
        "nbformat": 4,
        "nbformat_minor": 5,
    }
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(notebook, handle, indent=1)


class NotebookPage:
    """A notebook opened in a Playwright page, with its console messages and page errors."""

    def __init__(self, page, server, name):
        self.page = page
        self.server = server
        self.name = name
        self.console = []
        self.errors = []
        page.on("console", self._on_console)
        page.on("pageerror", lambda error: self.errors.append("page error: " + str(error)))

    def _on_console(self, message):
        self.console.append((message.type, message.text))
        if message.type == "error":
            self.errors.append("console error: " + message.text)

    def open(self, timeout=60000):
        """Open the notebook and wait until its kernel and widget manager are ready for cells.

        Cells run right after the kernel connects lose their views to the widget manager's
        restore of the saved state: wait for the manager to have asked the kernel for that state
        (its control-comm warning) and for one more round trip to the kernel.
        """
        self.page.goto(f"{self.server.url}/notebooks/{self.name}", wait_until="domcontentloaded", timeout=timeout)
        self.page.wait_for_function(
            "() => window.Jupyter && Jupyter.notebook && Jupyter.notebook.kernel"
            " && Jupyter.notebook.kernel.is_connected() && Jupyter.notebook.kernel.widget_manager",
            timeout=timeout,
        )
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and not any("jupyter.widget.control" in text for _, text in self.console):
            self.page.wait_for_timeout(50)
        self.page.evaluate(
            """() => new Promise(resolve => Jupyter.notebook.kernel.comm_info('jupyter.widget', resolve))"""
        )
        return self

    def run_all_cells(self, timeout=120000):
        self.page.evaluate("() => Jupyter.notebook.execute_all_cells()")
        self.wait_until_idle(timeout)

    def wait_until_idle(self, timeout=120000):
        """Wait until no cell is waiting for the kernel."""
        self.page.wait_for_function(
            "() => Jupyter.notebook.get_cells().every(c => c.cell_type !== 'code' || (c.input_prompt_number !== '*'"
            " && !(c.element && c.element.hasClass('running'))))"
            " && Jupyter.notebook.kernel._msg_callbacks !== undefined",
            timeout=timeout,
        )
        self.kernel_eval("None")

    def kernel_eval(self, code, timeout=60000):
        """Run ``code`` in the kernel (not in a cell) and return what it printed and the value of
        its last expression, as text. A kernel error raises ``AssertionError``."""
        result = self.page.evaluate(
            """(code) => new Promise((resolve) => {
                const out = [];
                let error = null;
                let replied = false;
                let idle = false;
                // done once the reply has come and the kernel went idle after the request:
                // every output of the request has arrived by then
                const finish = () => { if (replied && idle) resolve({out: out.join(''), error: error}); };
                Jupyter.notebook.kernel.execute(code, {
                    iopub: {
                        output: (msg) => {
                            const c = msg.content;
                            if (msg.msg_type === 'stream') out.push(c.text);
                            else if (msg.msg_type === 'execute_result') out.push(c.data['text/plain']);
                            else if (msg.msg_type === 'error') error = c.ename + ': ' + c.evalue;
                        },
                        status: (msg) => {
                            if (msg.content.execution_state === 'idle') { idle = true; finish(); }
                        }
                    },
                    shell: {reply: () => { replied = true; finish(); }}
                }, {silent: false, store_history: false});
            })""",
            code,
        )
        if result["error"]:
            raise AssertionError(f"kernel error running {code!r}: {result['error']}")
        return result["out"]

    def add_cell_and_run(self, source, timeout=120000):
        """Append a code cell holding ``source`` at the end of the notebook and run it."""
        self.page.evaluate(
            """(source) => {
                const nb = Jupyter.notebook;
                const cell = nb.insert_cell_at_index('code', nb.ncells());
                cell.set_text(source);
                cell.execute();
            }""",
            source,
        )
        self.wait_until_idle(timeout)

    def cell(self, position):
        """The notebook's cell at ``position`` (0 is the first), as a locator."""
        return self.page.locator("#notebook-container > .cell").nth(position)

    def wait_for_workers(self, timeout=90):
        """Wait until the views' workers in the kernel are done (the kernel answers after every
        message that a worker sent before)."""
        deadline = time.monotonic() + timeout
        count = "from zorvex.helper import utils; print(utils.asynchronous_calls_in_progress())"
        while self.kernel_eval(count).strip() != "0":
            assert time.monotonic() < deadline, "a view's worker did not finish"
            self.page.wait_for_timeout(50)

    def screenshot(self, folder, name):
        if folder:
            os.makedirs(folder, exist_ok=True)
            self.page.screenshot(path=os.path.join(folder, name + ".png"), full_page=True)


@contextlib.contextmanager
def opened_notebook(browser, server, notebook_dir, name, cells, width=1500):
    """A notebook of ``cells`` written as ``name``, opened in a page of its own ``width`` pixels
    wide, every cell run; its kernel is shut down and the page closed afterwards."""
    write_notebook(os.path.join(notebook_dir, name), cells)
    context = browser.new_context(viewport={"width": width, "height": 2600})
    context.add_init_script(BANNER_SCRIPT)
    page = context.new_page()
    page.set_default_timeout(WAIT_MS)
    try:
        opened = NotebookPage(page, server, name).open()
        try:
            opened.run_all_cells()
            yield opened
        finally:
            page.evaluate("() => Jupyter.notebook.session.delete()")
    finally:
        context.close()


def click_heatmap_cell(page, row, column, rows, columns, scope=None):
    """Click the middle of a cell of a heatmap's plot area (rows counted from the top), the first
    heatmap on the page or below ``scope``."""
    area = (scope or page).locator(".js-plotly-plot .nsewdrag").first.bounding_box()
    x = area["x"] + area["width"] * (column + 0.5) / columns
    y = area["y"] + area["height"] * (row + 0.5) / rows
    page.mouse.move(x, y)
    page.wait_for_timeout(200)
    page.mouse.click(x, y)


# The texts cut off below an element (JavaScript, called with the element): every shown element
# that clips its content (its own overflow or an ellipsis) and holds text wider than its box, every
# text input whose placeholder does not fit, and every select whose chosen option (or, for a list,
# any option) is wider than the select. Each entry names the element and its text.
CLIPPED_TEXTS = """(root) => {
    const found = [];
    const canvas = document.createElement('canvas').getContext('2d');
    const textWidth = (text, element) => { canvas.font = getComputedStyle(element).font; return canvas.measureText(text).width; };
    const room = (element, style) => element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const name = (element) => element.tagName.toLowerCase() + [...element.classList].map((c) => '.' + c).join('');
    for (const element of [root, ...root.querySelectorAll('*')]) {
        if (element.offsetParent === null) continue;
        const style = getComputedStyle(element);
        if (style.visibility === 'hidden') continue;
        if (element.tagName === 'SELECT') {
            const options = [...element.options].filter((o) => element.multiple || o.selected);
            const cut = options.find((o) => textWidth(o.text, element) > room(element, style) + 1);
            if (cut) found.push(name(element) + ': option "' + cut.text + '"');
        } else if (element.tagName === 'INPUT') {
            if (!element.value && element.placeholder && textWidth(element.placeholder, element) > room(element, style) + 1)
                found.push(name(element) + ': placeholder "' + element.placeholder + '"');
        } else if (element.tagName !== 'TEXTAREA' && (style.overflowX !== 'visible' || style.textOverflow === 'ellipsis')
                   && element.scrollWidth > element.clientWidth + 1 && element.innerText.trim()) {
            found.push(name(element) + ': "' + element.innerText.trim().slice(0, 60) + '" ' + element.scrollWidth + ' > ' + element.clientWidth);
        }
    }
    return found;
}"""
