"""Shared fixtures of zorvex's tests.

The tests import the package from the repository when its extension modules were built in place
(scripts/build-inplace); otherwise they import the installed package.
"""

import glob
import importlib
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
if glob.glob(os.path.join(ROOT, "zorvex", "widgets", "text.*.so")) and ROOT not in sys.path:
    sys.path.insert(0, ROOT)


@pytest.fixture
def sent():
    """Catch the custom messages a widget sends: ``msgs = sent(widget)`` then inspect ``msgs``."""

    def catch(widget):
        messages = []
        widget.send = lambda content, buffers=None: messages.append(content)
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
