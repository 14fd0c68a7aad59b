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


@pytest.mark.parametrize("when", ["before", "after"])
def test_switch_assigned_before_or_after_the_view_framework_loads(when):
    """The view framework looks the switch up at each call, so the moment of assignment is free."""
    code = (
        "import zorvex._environment as env\n"
        "import pandas as pd\n"
        f"if {when!r} == 'before':\n"
        "    env.DEACTIVATE_ASYNC_CALLS = True\n"
        "from zorvex.frame_keeper import FrameKeeper\n"
        "from zorvex.plugins import DF_NEW, DF_OLD, TransformationPlugin\n"
        "from zorvex.helper import Window\n"
        f"if {when!r} == 'after':\n"
        "    env.DEACTIVATE_ASYNC_CALLS = True\n"
        "class Broken(TransformationPlugin):\n"
        "    def get_code(self):\n"
        "        return f\"{DF_NEW} = {DF_OLD}['missing']\"\n"
        "keeper = FrameKeeper(pd.DataFrame({'a': [1]}), symbols={}, df_name='df')\n"
        "plugin = Broken(frame_keeper=keeper)\n"
        "plugin.render_in(Window())\n"
        "try:\n"
        "    plugin.execute()\n"
        "except KeyError:\n"
        "    print('reached the caller')\n"
        "env.DEACTIVATE_ASYNC_CALLS = False\n"
        "print('returned', plugin.execute())\n"
    )
    output = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                            cwd=str(pathlib.Path(env.__file__).parents[1]))
    assert output.stdout.split("\n")[:2] == ["reached the caller", "returned None"], output.stderr
