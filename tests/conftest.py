"""Shared fixtures of zorvex's tests.

The tests import the package from the repository when its extension modules were built in place
(scripts/build-inplace); otherwise they import the installed package. A checkout with only some
modules built in place stops the run with a message saying what to build.
"""

import atexit
import importlib
import importlib.machinery
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import uuid
import warnings
import weakref

import numpy as np
import pandas as pd
import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def in_place_modules(root):
    """The extension modules that ``root``'s CMakeLists.txt builds, as (built in place, not built)
    lists of dotted names."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as file:
        names = re.findall(r"^\s*zvx_add_module\(\s*([\w.]+)", file.read(), re.MULTILINE)
    built, missing = [], []
    for name in names:
        stem = os.path.join(root, *name.split("."))
        (built if any(os.path.exists(stem + suffix) for suffix in importlib.machinery.EXTENSION_SUFFIXES)
         else missing).append(name)
    return built, missing


def partly_built_message(built, missing):
    """What pytest says when only some modules are built in place."""
    shown = ", ".join(missing[:5]) + (", ..." if len(missing) > 5 else "")
    return (f"{len(built)} of {len(built) + len(missing)} extension modules are built in place; "
            f"not built: {shown}. The tests need every module: build them all once with "
            f"`PYTHON=.venv/bin/python scripts/build-inplace` (no module names), then run pytest again.")


_BUILT, _MISSING = in_place_modules(ROOT)
if _BUILT and not _MISSING and ROOT not in sys.path:
    sys.path.insert(0, ROOT)

# The tests' own helper modules (shell_cases), as the tests import them.
sys.path.append(os.path.dirname(os.path.abspath(__file__)))


def pytest_configure(config):
    if _BUILT and _MISSING:
        raise pytest.UsageError(partly_built_message(_BUILT, _MISSING))


# Importing zorvex sets up its error log in the home folder, and test modules import it while they
# are collected, before any fixture runs: the whole session gets a home folder of its own first.
SESSION_HOME = tempfile.mkdtemp(prefix="zorvex-tests-home-")
atexit.register(shutil.rmtree, SESSION_HOME, ignore_errors=True)
os.environ["HOME"] = SESSION_HOME
os.environ["IPYTHONDIR"] = os.path.join(SESSION_HOME, ".ipython")


def _utf8_safe(text):
    """`text` with anything UTF-8 cannot carry (lone surrogates) written as escapes."""
    return text.encode("utf-8", "backslashreplace").decode("utf-8")


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A report of a test over a label with a lone surrogate holds that label (in the assertion, the
    captured output, a frame's repr); pytest-xdist sends reports from its workers as UTF-8 and stops
    the whole run on such a text. The report keeps its text with the surrogates escaped."""
    outcome = yield
    report = outcome.get_result()
    if report.longrepr is not None:
        text = str(report.longrepr)
        if _utf8_safe(text) != text:
            report.longrepr = _utf8_safe(text)
    report.sections = [(_utf8_safe(title), _utf8_safe(content)) for title, content in report.sections]
    if isinstance(getattr(report, "wasxfail", None), str):
        report.wasxfail = _utf8_safe(report.wasxfail)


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
    env = importlib.import_module("zorvex._environment")
    for switch in ("TESTING_MODE", "DEACTIVATE_ASYNC_CALLS", "SHOW_RAW_EXCEPTIONS", "LOG_USER_BEHAVIOR"):
        setattr(env, switch, False)
    importlib.import_module("zorvex.config").reset_options()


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


@pytest.fixture(autouse=True, scope="module")
def _widgets_of_the_module_closed():
    """The widgets a test module left open are closed once it has run. ipywidgets keeps every open
    widget in one registry, and the interface looks through it when it lets a view go: left open,
    the widgets of thousands of earlier tests make each later release (and each check of what is
    open) slower, until a whole run takes many times as long. The widgets shared for the whole
    session (``window_frames.keep_open``) stay open with what they show."""
    import ipywidgets

    before = set(ipywidgets.Widget.widgets)
    yield
    opened = [widget for model_id, widget in list(ipywidgets.Widget.widgets.items()) if model_id not in before]
    if not opened:
        return
    staying = set()
    window_frames = sys.modules.get("zorvex.helper.window_frames")
    if hasattr(window_frames, "_is_kept_open"):
        shared = [widget for widget in opened if window_frames._is_kept_open(widget)]
        staying = {id(widget) for widget in shared}
        staying |= window_frames._shown_by(shared, {id(widget) for widget in opened})
    for widget in opened:
        if id(widget) not in staying:
            try:
                widget.close()
            except Exception:
                # A test's stand-in parts (a marker registered as a tab window) fail the
                # interface's own close; the widget goes all the same.
                ipywidgets.Widget.close(widget)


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
    time-zone dtypes, all-missing columns, an empty frame and a named text index; labels and values
    holding the code placeholders' texts, labels that equal the forms' own entries for "every
    column", values that no narrower type holds (100000, -1, 2**40, 1e6, the texts "False", "0" and
    "no"), labels the forms would generate for new columns (city_label, name_lower, d_year) and lone
    surrogates in labels and values.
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
                                            "ZVX_DF_NEW_PLACEHOLDER x": ["ZVX_DF_OLD_PLACEHOLDER", None],
                                            "a ZVX_DF_NEW_PLACEHOLDER['b']": ["ZVX_DF_NEW_PLACEHOLDER.c", None]}),
        "marker labels": pd.DataFrame({
            "[All columns]": [1.0, None, 3.0],
            "ZORV_REPLACE_IN_ALL_COLUMNS": ["[All columns]", None, "ZORV_REPLACE_IN_ALL_COLUMNS"],
            "[First 100 columns]": [1, 2, 3],
            "[Last 100 columns]": ["p", "q", None],
        }),
        "lossy type targets": pd.DataFrame({
            "big": [100000, -1, 2**40],
            "wide": [1e6, 0.5, None],
            "false texts": ["False", "0", "no"],
        }),
        "generated names taken": pd.DataFrame({
            "city": ["b", "a", None],
            "city_label": [7, 8, 9],
            "name": ["A", "b", None],
            "name_lower": ["keep", "me", None],
            "d": pd.to_datetime(["2024-01-01", None, "2025-06-30"]),
            "d_year": [1, 2, 3],
        }),
        "lone surrogates": pd.DataFrame({"\ud800": ["\udcff", None, "x\ud800y"], "v\udfff": [1.0, 2.0, None]}),
    }


def _known_faults():
    """The cases listed in known_faults.txt beside this file: {test id pattern: fault}, each pattern
    a compiled expression in which the file's "*" matches any text."""
    faults, fault = {}, None
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "known_faults.txt")
    with open(path, encoding="utf-8") as file:
        for line in file:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("fault:"):
                fault = line[len("fault:"):].strip()
            else:
                faults[re.compile(".*".join(map(re.escape, line.split("*"))))] = fault
    return faults


def pytest_collection_modifyitems(config, items):
    """Mark the cases of known_faults.txt as expected to fail (strictly: a mend that makes one pass
    fails the run until its line is removed)."""
    tests = os.path.dirname(os.path.abspath(__file__))
    faults = _known_faults()
    for item in items:
        test_id = os.path.relpath(str(item.path), tests).replace(os.sep, "/") + "::" + item.name
        for pattern, fault in faults.items():
            if pattern.fullmatch(test_id):
                item.add_marker(pytest.mark.xfail(strict=True, reason="known fault: " + fault))
                break


@pytest.fixture(params=list(hostile_frames()))
def hostile_frame(request):
    """One frame of the shared table of awkward frames (a fresh object per test)."""
    return hostile_frames()[request.param]


@pytest.fixture
def hostile_table():
    """``hostile_table()``: the shared table of awkward frames, {name: frame}, made anew on each call."""
    return hostile_frames


# Fixed names that generated code has used for its temporaries: a user's variable or frame may go by
# any of them.
TEMPORARY_NAMES = ("tmp_groupby_df", "tmp_condition", "split_df", "old_columns", "insert_index")
# Names that IPython keeps in a notebook's namespace (its output cache and input history).
IPYTHON_NAMES = ("_", "__", "_oh", "Out", "In")


def hostile_frame_names():
    """Names a frame may go by that the system's own generated code has used."""
    return list(TEMPORARY_NAMES)


@pytest.fixture(params=hostile_frame_names())
def hostile_frame_name(request):
    """One name of the shared table of awkward frame names."""
    return request.param


class Bystander:
    """A value of the user's that stands in the namespace under a name the system must leave alone."""

    def __init__(self, name):
        self.name = name

    def __repr__(self):
        return f"Bystander({self.name!r})"


def user_namespace(frame, name="df"):
    """A notebook's namespace holding ``frame`` as ``name``: besides it an unrelated variable, IPython's
    own names and variables named like the temporaries of generated code (``Bystander`` values)."""
    namespace = {bystander: Bystander(bystander) for bystander in IPYTHON_NAMES + TEMPORARY_NAMES}
    namespace.update({name: frame, "unrelated": 1})
    return namespace


_given_frames = weakref.WeakKeyDictionary()


def remember_given_frame(keeper, frame):
    """Keep a copy of the frame a keeper was given; the oracle checks that the frame stays as it was."""
    _given_frames[keeper] = frame.copy(deep=True)
    return keeper


def _frame_names(keeper):
    """The names under which the keeper's live steps (and its start frame) stand."""
    return {keeper._original_df_name} | {step.result["new_df_name"] for step in keeper.transformations}


def run_exported_code(keeper):
    """Run a frame keeper's exported code (with its imports) on a copy of the frame it was given, in a
    namespace that holds nothing else of pandas, numpy or the user's but the variables it must leave
    alone, with FutureWarning and DeprecationWarning as errors; return the frame the code produces.

    On the way it checks what exported code and the keeper must leave alone: the frame the keeper was
    given (when the keeper was made by a shared fixture) and the user's other variables: a
    ``Bystander`` in the keeper's namespace stays in place there, and the exported code, run among
    the same variables, leaves them as they were."""
    given = _given_frames.get(keeper)
    if given is not None:
        original = keeper._original_df
        assert_equal = pd.testing.assert_frame_equal if isinstance(original, pd.DataFrame) else \
            pd.testing.assert_series_equal
        assert_equal(original, given, obj="the frame the keeper was given")
    frames = _frame_names(keeper)
    symbols = getattr(keeper, "symbols", None) or {}
    bystanders = {name: Bystander(name) for name in IPYTHON_NAMES + TEMPORARY_NAMES
                  if name in symbols and name not in frames}
    for name in bystanders:
        assert isinstance(symbols[name], Bystander), f"the keeper replaced the user's variable {name!r}"
    namespace = {**bystanders, keeper._original_df_name: keeper._original_df.copy()}
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        exec(keeper.get_exported_code(with_setup_code=False), namespace)
    for name, value in bystanders.items():
        assert namespace.get(name) is value, f"the exported code replaced the user's variable {name!r}"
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
    """A user namespace of its own over the test's ``frame`` (see ``user_namespace``; non-empty, so
    the keeper does not reach for the notebook's)."""
    return user_namespace(frame)


@pytest.fixture
def keeper(frame, symbols):
    """A frame keeper of the test's ``frame``, named ``df`` in ``symbols``."""
    from zorvex.frame_keeper import FrameKeeper

    return remember_given_frame(FrameKeeper(frame, symbols, df_name="df"), frame)


@pytest.fixture
def make_keeper():
    """``make_keeper(frame, name="df")``: a frame keeper of ``frame`` in a namespace of its own (see
    ``user_namespace``)."""
    from zorvex.frame_keeper import FrameKeeper

    def make(frame, name="df"):
        return remember_given_frame(FrameKeeper(frame, user_namespace(frame, name), df_name=name), frame)

    return make
