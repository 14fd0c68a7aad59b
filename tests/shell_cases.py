"""A table of cases run in a real IPython shell, in an interpreter of its own: the keeper's shell
hooks stay for the life of a shell, so each table gets a fresh one."""

import json
import os
import subprocess
import sys

# The start of a program that runs a table of cases in a real IPython shell, in an interpreter of
# its own (the keeper's shell hooks stay for the life of the shell): the cases arrive as JSON in
# argv[1]; the program fills `results` and prints it last, as "RESULTS" and JSON (run_shell_cases).
SHELL_CASES_PREAMBLE = r'''
import json, sys
import warnings
from IPython.core.interactiveshell import InteractiveShell
import pandas as pd
from zorvex import _environment

warnings.simplefilter("ignore", pd.errors.SettingWithCopyWarning)
_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
cases = json.loads(sys.argv[1])
results = {}
'''


def run_shell_cases(program, cases, home):
    """Run ``program`` (SHELL_CASES_PREAMBLE and what follows) over ``cases`` with HOME, the IPython
    folder and the working folder in ``home`` (whose modules it may import); returns ``results``."""
    env = dict(os.environ, HOME=str(home), IPYTHONDIR=str(os.path.join(home, ".ipython")),
               PYTHONPATH=os.pathsep.join([str(home)] + [entry for entry in sys.path if entry]))
    out = subprocess.run([sys.executable, "-c", program, json.dumps(cases)], capture_output=True, text=True,
                         cwd=home, env=env, timeout=600)
    marker = [line for line in out.stdout.splitlines() if line.startswith("RESULTS")]
    assert marker, out.stdout + out.stderr
    return json.loads(marker[-1][len("RESULTS"):])
