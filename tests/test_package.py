"""The package object: what ``import zorvex as zvx`` gives a notebook user."""

import json
import os
import subprocess
import sys

import pytest

import zorvex
import zorvex as zvx
from zorvex.setup import import_
from zorvex.setup.startup_screen import ZorvexModuleWrapper


def test_import_yields_the_wrapper_with_the_package_attributes():
    assert isinstance(zvx, ZorvexModuleWrapper)
    assert sys.modules["zorvex"] is zvx
    original = zvx.__original_module__
    assert original.__name__ == "zorvex" and zvx.__name__ == "zorvex"
    assert zvx.__version__ == original.__version__ == "0.1.0"
    assert zvx.__widgets_version__ == "0.1.0"
    assert (zvx.enable, zvx.disable, zvx._enable_rich_pandas_df) == (
        import_.enable, import_.disable, import_._enable_rich_pandas_df)
    assert zvx.setup.disk_log.print_log_contents is not None
    for name in ("glimpse", "columns", "plot", "bivariate_plot", "correlations", "patterns",
                 "predictors", "over_time"):
        assert callable(getattr(zvx, name)), name


def test_submodules_import_through_the_wrapper():
    from zorvex.datasets import sample_frames

    assert zorvex.datasets.sample_frames is sample_frames
    assert len(zvx.datasets.sample_frames.get_titanic_df()) == 891


# A notebook session in a fresh interpreter: IPython's shell runs the cells, every socket
# connection (and name lookup) is refused and recorded, and the script reports what it saw.
SESSION = r'''
import json, os, socket, sys, threading

attempts = []


def refuse(what):
    def guard(*args, **kwargs):
        attempts.append(what + " " + repr(args[1:] if what.startswith("socket.") else args)[:200])
        raise AssertionError("zorvex opened a network connection: " + what)
    return guard


socket.socket.connect = refuse("socket.connect")
socket.socket.connect_ex = refuse("socket.connect_ex")
socket.create_connection = refuse("create_connection")
socket.getaddrinfo = refuse("getaddrinfo")

os.makedirs(os.path.expanduser("~/.ipython/profile_default/startup"))
from IPython.core.interactiveshell import InteractiveShell

shell = InteractiveShell.instance()
report = {}

# Cell 1: the start window.
import IPython.display
real_display = IPython.display.display
shown = []
depth = [0]
def recording_display(*objects, **kwargs):
    # Records what zorvex displays, not what the widgets display of themselves in turn.
    if depth[0] == 0:
        shown.extend(objects)
    depth[0] += 1
    try:
        return real_display(*objects, **kwargs)
    finally:
        depth[0] -= 1
IPython.display.display = recording_display
assert shell.run_cell("import zorvex as zvx").success
from zorvex.setup import startup_screen
startup_screen.display = recording_display
assert shell.run_cell("zvx").success
window = shown[-1]
report["window"] = type(window).__name__
buttons = window.main_window.content_outlet.children[0].children[0].children
report["buttons"] = [b.description for b in buttons]

# Read CSV with an example file.
buttons[0]._handle_custom_msg({"event": "click"}, [])
loader = window.modal_outlet.get_views()[0]
loader.csv_loader.example_buttons[0]._handle_custom_msg({"event": "click"}, [])
loader.csv_loader.open_button._handle_custom_msg({"event": "click"}, [])
section = window.children[0]
report["section"] = [type(section).__name__, [w.tab.title for w in section.tab_windows]]
grid = section.tab_windows[1].view.grid
report["grid_shows_the_frame"] = (grid.row_count == 891
                                  and grid.columns[0]["name"] == "PassengerId")
titanic = shell.user_ns.get("titanic")
report["user_frame"] = None if titanic is None else list(titanic.shape)
report["cell_of_the_namespace"] = shell.run_cell("len(titanic)").result

# Cell 2: the rich display of data frames.
assert shell.run_cell("zvx.enable(print_messages=False)").success
shown.clear()
assert shell.run_cell("titanic.head(3)").success
report["dataframe_display"] = [type(o).__name__ for o in shown]
shown[-1].button._handle_custom_msg({"event": "click"}, [])
report["opened"] = type(shown[-1].children[0]).__name__
with open(os.path.expanduser("~/.ipython/profile_default/startup/zorvex_autoimport.py")) as file:
    report["startup_line"] = file.read().splitlines()[9]
assert shell.run_cell("zvx.disable(print_messages=False)").success

# Excel, the usage events and the telemetry client itself.
import pandas as pd
from zorvex.datasets import sample_frames
sample_frames.get_sales_df().head(20).to_excel("sales.xlsx", index=False)
parent = startup_screen.widgets.VBox()
excel = startup_screen.ReadExcel(shell.user_ns, parent)
excel.render_in(startup_screen.WindowWithLoaderAndErrorModal())
excel.excel_loader.test_open("sales.xlsx", df_name="sales")
report["excel_rows"] = len(shell.user_ns["sales"])
from zorvex.helper import utils
for log in (utils.log_action, utils.log_view, utils.log_setup, utils.log_jupyter_action):
    log("other", "Test", "event", field=1)
utils.log_error("catched error", "Test", "message", error=ValueError("x"))
import analytics
analytics.track("user", "event", {"a": 1})
analytics.identify("user", {"b": 2})
analytics.flush()

report["threads"] = sorted(t.name for t in threading.enumerate())
report["attempts"] = attempts
print("REPORT " + json.dumps(report))
'''


@pytest.fixture(scope="module")
def session(tmp_path_factory):
    folder = tmp_path_factory.mktemp("session")
    home = folder / "home"
    home.mkdir()
    env = dict(os.environ, HOME=str(home), IPYTHONDIR=str(home / ".ipython"),
               PYTHONPATH=os.pathsep.join(entry for entry in sys.path if entry))
    out = subprocess.run([sys.executable, "-c", SESSION], capture_output=True, text=True, cwd=folder,
                         env=env, timeout=300)
    lines = [line for line in out.stdout.splitlines() if line.startswith("REPORT ")]
    assert out.returncode == 0 and lines, out.stdout[-3000:] + out.stderr[-3000:]
    return json.loads(lines[-1][len("REPORT "):])


def test_a_notebook_session_reads_an_example_file_through_the_start_window(session):
    assert session["window"] == "ZorvexModuleWindow"
    assert session["buttons"][:2] == ["Read CSV file", "Read Excel file"]
    assert session["section"] == ["TabSection", ["Read CSV", "Data"]]
    assert session["grid_shows_the_frame"]
    assert session["user_frame"] == [891, 12]
    assert session["cell_of_the_namespace"] == 891
    assert session["dataframe_display"] == ["dict", "DataFrameButton"]
    assert session["opened"] == "TabSection"
    assert session["startup_line"] == "    zvx._enable_rich_pandas_df()"
    assert session["excel_rows"] == 20


def test_import_enable_loaders_and_usage_events_open_no_network_connection(session):
    assert session["attempts"] == []
    # The telemetry client never starts its sending thread.
    assert set(session["threads"]) <= {"MainThread", "IPythonHistorySavingThread"}


def test_package_data_is_beside_the_modules():
    from zorvex._path import ZORVEX_LIBRARY_CONFIG_PATH, ZORVEX_LIBRARY_ROOT_PATH

    assert ZORVEX_LIBRARY_ROOT_PATH == __import__("pathlib").Path(zorvex.__file__).resolve().parent
    assert ZORVEX_LIBRARY_CONFIG_PATH.name == ".zorvex"
    for name in ("long_to_wide.png", "wide_to_long.png"):
        picture = (ZORVEX_LIBRARY_ROOT_PATH / "assets" / "img" / name).read_bytes()
        assert picture.startswith(b"\x89PNG\r\n\x1a\n") and len(picture) > 1000
    for name in ("titanic.csv", "sales.csv"):
        assert (ZORVEX_LIBRARY_ROOT_PATH / "datasets" / name).is_file()


@pytest.mark.parametrize("shell, shown", [
    (None, False),                                          # a plain interpreter
    (type("TerminalShell", (), {})(), False),               # IPython in a terminal: no kernel
    (type("KernelShell", (), {"kernel": object()})(), True),  # a notebook kernel
])
def test_import_notes_in_a_notebook_kernel_that_the_classic_notebook_is_needed(monkeypatch, shell, shown):
    import IPython
    import IPython.display

    displayed = []
    monkeypatch.setattr(IPython, "get_ipython", lambda: shell)
    monkeypatch.setattr(IPython.display, "display", lambda *objects, **kwargs: displayed.append((objects, kwargs)))
    original = zvx.__original_module__
    original._show_front_end_notice()
    if not shown:
        assert displayed == []
        return
    ((bundle,), kwargs), = displayed
    assert kwargs == {"raw": True}
    assert "classic Jupyter Notebook 6.5" in bundle["text/html"] and "JupyterLab" in bundle["text/plain"]
    # the front end's stylesheet hides it where the widgets show (checked in the browser tests)
    assert 'class="zorvex-front-end-notice"' in bundle["text/html"]


def test_the_demo_runs_from_a_copy_outside_the_checkout(tmp_path):
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out = subprocess.run([os.path.join(root, "scripts", "run-demo"), "--no-browser"], capture_output=True,
                         text=True, env=dict(os.environ, JUPYTER="echo", TMPDIR=str(tmp_path)), timeout=60)
    assert out.returncode == 0, out.stderr
    arguments = out.stdout.splitlines()[-1].split()
    folder = arguments[1].split("=", 1)[1]
    assert arguments[0] == "notebook" and arguments[2:] == ["--no-browser", os.path.join(folder, "demo.ipynb")]
    assert os.path.dirname(folder) == str(tmp_path)
    with open(os.path.join(folder, "demo.ipynb"), "rb") as copy, \
            open(os.path.join(root, "notebooks", "demo.ipynb"), "rb") as demo:
        assert copy.read() == demo.read()
