"""Paths of zorvex: the per-user configuration folder and the installed package folder.

Both are computed when this module is first imported (the home folder is read then).
"""

from pathlib import Path

# The per-user configuration folder: ".zorvex" in the user's home folder (the error log lives here).
ZORVEX_LIBRARY_CONFIG_PATH = Path.home() / ".zorvex"

# The folder of the installed package; its package data lies below it ("datasets", "assets").
ZORVEX_LIBRARY_ROOT_PATH = Path(__file__).resolve().parent
