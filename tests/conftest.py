"""Shared fixtures of zorvex's tests.

The tests import the package from the repository when its extension modules were built in place
(scripts/build-inplace); otherwise they import the installed package.
"""

import atexit
import glob
import importlib
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import uuid
import warnings

import numpy as np
import pandas as pd
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if glob.glob(os.path.join(ROOT, "zorvex", "widgets", "text.*.so")) and ROOT not in sys.path:
    sys.path.insert(0, ROOT)

# Importing zorvex sets up its error log in the home folder, and test modules import it while they
# are collected, before any fixture runs: the whole session gets a home folder of its own first.
SESSION_HOME = tempfile.mkdtemp(prefix="zorvex-tests-home-")
atexit.register(shutil.rmtree, SESSION_HOME, ignore_errors=True)
os.environ["HOME"] = SESSION_HOME
os.environ["IPYTHONDIR"] = os.path.join(SESSION_HOME, ".ipython")


class RecordingComm:
    """A comm to a front end that is not there: it keeps every message the kernel sends through it.

    Like the dummy comm of ipywidgets' own tests, but each message is kept as the front end would
    receive it (packed to JSON and back, as the kernel's session does).
    """

    def __init__(self, target_name="", data=None, metadata=None, buffers=None, comm_id=None, **kwargs):
        self.comm_id = comm_id or uuid.uuid4().hex
        self.target_name = target_name
        self.opened = _as_received(data or {})
        self.messages = []
        self.listeners = []
        self.closed = False
        self._handler = None

    def send(self, data=None, metadata=None, buffers=None):
        message = _as_received(data)
        self.messages.append(message)
        for listener in self.listeners:
            listener(data)

    def on_msg(self, callback):
        self._handler = callback

    def open(self, *args, **kwargs):
        pass

    def close(self, *args, **kwargs):
        self.closed = True

    def receive(self, data, buffers=()):
        """Deliver a message from the front end, as the kernel would."""
        self._handler({"content": {"comm_id": self.comm_id, "data": data}, "buffers": list(buffers)})


def _as_received(data):
    from jupyter_client.session import json_packer, json_unpacker

    return json_unpacker(json_packer(data))


class CommMessages:
    """The messages widgets send to the front end while a test runs.

    ``comm_messages(widget)`` is the list of every message the widget sent since it was opened
    (state updates ``{"method": "update", "state": {...}, ...}`` and custom messages
    ``{"method": "custom", "content": ...}``), in order. A widget made before the recording began is
    recorded from the first call on.
    """

    def __init__(self):
        self.comms = []

    def create_comm(self, *args, **kwargs):
        recording = RecordingComm(*args, **kwargs)
        self.comms.append(recording)
        return recording

    def comm(self, widget):
        """The recording comm of `widget` (given one now if it has another)."""
        if not isinstance(widget.comm, RecordingComm):
            widget.comm = self.create_comm(comm_id=widget.comm.comm_id if widget.comm else None,
                                           data={"state": {}})
        return widget.comm

    def __call__(self, widget):
        return self.comm(widget).messages

    def custom(self, widget):
        """The contents of the custom messages that `widget` sent."""
        return [m["content"] for m in self(widget) if m.get("method") == "custom"]

    def updates(self, widget):
        """The states of the update messages that `widget` sent (each a dict of synced traits)."""
        return [m["state"] for m in self(widget) if m.get("method") == "update"]

    def synced(self, widget, name):
        """The values of the trait `name` that reached the front end: the one it was opened with
        (when it was recorded from its start), then each update, in order."""
        recording = self.comm(widget)
        values = [recording.opened["state"][name]] if name in recording.opened.get("state", {}) else []
        return values + [state[name] for state in self.updates(widget) if name in state]

    def opened(self, widget):
        """The state that `widget` was opened with."""
        return self.comm(widget).opened["state"]

    def receive(self, widget, data):
        """A message from the front end to `widget` through its comm, e.g.
        ``{"method": "update", "state": {"value": "x"}}`` or ``{"method": "custom", "content": {...}}``."""
        self.comm(widget).receive(data)

    def clear(self, widget):
        self.comm(widget).messages.clear()


@pytest.fixture
def comm_messages(monkeypatch):
    """Record every message to the front end: each widget opened during the test gets a recording
    comm. See CommMessages for the helpers (``custom``, ``updates``, ``synced``, ``opened``)."""
    import comm

    recorder = CommMessages()
    monkeypatch.setattr(comm, "create_comm", recorder.create_comm)
    return recorder


@pytest.fixture
def sent(comm_messages):
    """The custom messages a widget sends from now on: ``msgs = sent(widget)`` then inspect ``msgs``."""

    def catch(widget):
        messages = []
        comm_messages.comm(widget).listeners.append(
            lambda data: messages.append(data["content"]) if data.get("method") == "custom" else None)
        return messages

    return catch


def _reset_module_state():
    try:
        env = importlib.import_module("zorvex._environment")
    except ModuleNotFoundError:
        env = None
    if env is not None:
        for switch in ("TESTING_MODE", "DEACTIVATE_ASYNC_CALLS", "SHOW_RAW_EXCEPTIONS", "LOG_USER_BEHAVIOR"):
            setattr(env, switch, False)
    try:
        config = importlib.import_module("zorvex.config")
    except ModuleNotFoundError:
        config = None
    if config is not None and hasattr(config, "reset_options"):
        config.reset_options()


@pytest.fixture(autouse=True)
def _isolated_state(tmp_path, monkeypatch):
    """Every test runs with a home and IPython folder of its own and the run-time switches off."""
    home = tmp_path / "home"
    home.mkdir()
    monkeypatch.setenv("HOME", str(home))
    monkeypatch.setenv("IPYTHONDIR", str(home / ".ipython"))
    _reset_module_state()
    yield
    _reset_module_state()


@pytest.fixture
def run_python(tmp_path):
    """``run_python(code, home=None, check=True)``: run ``code`` in a fresh interpreter that imports the
    package under test, with HOME and the IPython folder in ``home`` (default: a new folder in
    tmp_path) and tmp_path as its working folder; returns the completed process (text output).
    With ``check`` a non-zero exit fails the test, showing the output."""

    def run(code, home=None, check=True):
        if home is None:
            home = tmp_path / "subprocess-home"
            home.mkdir(exist_ok=True)
        env = dict(os.environ, HOME=str(home), IPYTHONDIR=str(os.path.join(home, ".ipython")),
                   PYTHONPATH=os.pathsep.join(entry for entry in sys.path if entry))
        out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                             text=True, cwd=tmp_path, env=env, timeout=300)
        if check and out.returncode != 0:
            pytest.fail("the subprocess failed:\n" + out.stdout + out.stderr)
        return out

    return run


def hostile_frames():
    """Frames with awkward labels and dtypes, made anew on each call.

    Every transformation's tests run over this one table (the ``hostile_frame`` fixture): quotes,
    backslash, line breaks, blanks, non-text and duplicate labels, nullable, categorical, text and
    time-zone dtypes, all-missing columns, an empty frame and a named text index.
    """
    return {
        "plain": pd.DataFrame({"a": [1.0, None, 3.0], "b": list("xyz")}),
        "quotes and backslash": pd.DataFrame({"it's \"q\"": [1, None], 'say "hi"': [3, 4], "back\\slash": [5, 6]}),
        "newline and blanks": pd.DataFrame({"new\nline": [1.5, 2.5], " blank ": ["a", None]}),
        "non-text labels": pd.DataFrame({0: [1, 2], 2.5: [3, None], True: [5, 6]}),
        "duplicate labels": pd.DataFrame([[1, None, "p"], [2, 5.0, None], [3, 6.0, "q"]], columns=["a", "a", "a_2"]),
        "nullable and categorical": pd.DataFrame({
            "i": pd.array([1, None, 3], dtype="Int64"),
            "b": pd.array([True, None, False], dtype="boolean"),
            "s": pd.array(["a", "b", None], dtype="string"),
            "c": pd.Categorical(["u", None, "u"]),
        }),
        "dates with time zone": pd.DataFrame({
            "t": pd.to_datetime(["2024-01-01", None, "2024-01-03"]).tz_localize("Europe/Berlin"),
            "v": [1, 2, 3],
        }),
        "all missing": pd.DataFrame({"m": [np.nan, np.nan], "o": [None, None]}),
        "empty": pd.DataFrame({"a": pd.Series([], dtype="float64")}),
        "named text index": pd.DataFrame({"v": [1.0, None]}, index=pd.Index(["r1", "r2"], name="row")),
        "placeholder labels": pd.DataFrame({"ZVX_DF_OLD_PLACEHOLDER": [1.0, None],
                                            "ZVX_DF_NEW_PLACEHOLDER x": ["ZVX_DF_OLD_PLACEHOLDER", None]}),
    }


@pytest.fixture(params=list(hostile_frames()))
def hostile_frame(request):
    """One frame of the shared table of awkward frames (a fresh object per test)."""
    return hostile_frames()[request.param]


def run_exported_code(keeper):
    """Run a frame keeper's exported code on a copy of the frame it was given, with FutureWarning and
    DeprecationWarning as errors; return the frame the code produces."""
    namespace = {"pd": pd, "np": np, keeper._original_df_name: keeper._original_df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(keeper.get_transformations_code(), namespace)
    return namespace[keeper.get_current_df_name()]


@pytest.fixture
def exported_result():
    """``exported_result(keeper)``: the frame that the keeper's exported code produces."""
    return run_exported_code


@pytest.fixture
def displayed(monkeypatch):
    """Replace ``display`` in the view module's namespace; returns the displayed objects."""
    from zorvex.helper import view_kit

    shown = []
    monkeypatch.setattr(view_kit, "display", lambda *objects, **kwargs: shown.extend(objects))
    return shown


@pytest.fixture
def user_ns():
    """The user's namespace as the package sees it (``get_user_names``), for one test."""
    from zorvex.setup import user_names

    names = {"existing": 1}
    user_names.set_user_names(names)
    yield names
    user_names.set_user_names(None)


@pytest.fixture
def symbols(frame):
    """A user namespace of its own over the test's ``frame`` (non-empty, so the keeper does not
    reach for the notebook's)."""
    return {"df": frame, "unrelated": 1}


@pytest.fixture
def keeper(frame, symbols):
    """A frame keeper of the test's ``frame``, named ``df`` in ``symbols``."""
    from zorvex.frame_keeper import FrameKeeper

    return FrameKeeper(frame, symbols, df_name="df")
