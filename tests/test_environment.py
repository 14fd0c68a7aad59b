"""Tests of the run-time switches module zorvex._environment."""

import importlib
import pathlib
import subprocess
import sys

import pytest

from zorvex import _environment as env

SWITCHES = ["TESTING_MODE", "DEACTIVATE_ASYNC_CALLS", "SHOW_RAW_EXCEPTIONS", "LOG_USER_BEHAVIOR"]


def test_switches_are_false_at_first_import_in_their_order():
    code = (
        "import zorvex._environment as e\n"
        "names = [n for n in vars(e) if n.isupper()]\n"
        "print(names, [getattr(e, n) for n in names])\n"
    )
    output = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True,
                            cwd=str(pathlib.Path(env.__file__).parents[1]))
    assert output.stdout.strip() == f"{SWITCHES} {[False] * 4}"


def test_module_keeps_sys_and_itself():
    assert env.sys is sys
    assert env.this is env
    assert sys.modules["zorvex._environment"] is env


@pytest.mark.parametrize("switch", SWITCHES)
def test_assignment_holds_and_a_later_import_does_not_reset(monkeypatch, switch):
    monkeypatch.setattr(env, switch, True)
    again = importlib.import_module("zorvex._environment")
    assert again is env
    assert getattr(again, switch) is True


def test_module_has_no_functions():
    assert not [name for name, value in vars(env).items() if callable(value) and not name.startswith("__")]
