"""The option store of zorvex: dotted keys with fixed defaults.

Readers call ``get_option`` at each use. ``set_option`` and ``reset_options`` let tests
(and users) change options at run time.
"""

import copy
import threading

_DEFAULTS = {
    # How many steps can be undone; the keeper keeps frames for this many steps plus one.
    "global.undo_levels": 10,
    # Whether the accumulated code is exported live to the notebook and step results are
    # written back into the user's namespace.
    "global.show_live_code_export": True,
    # Whether every exported step is preceded by a comment line with its description.
    "global.export_transformation_descriptions": True,
    # Whether caught errors are also written to the disk log.
    "global.log_errors": True,
    # Seed for samples and scores, so that they repeat.
    "global.random_seed": 42,
    # Row limit of plot views.
    "plotly.row_limit": 10000,
}

_lock = threading.Lock()
_options = copy.deepcopy(_DEFAULTS)


def get_option(key):
    """Return the value of the option ``key``; an unknown key raises ``KeyError``."""
    with _lock:
        if key not in _options:
            raise KeyError(f"Unknown option: {key!r}")
        return _options[key]


def set_option(key, value):
    """Set the option ``key`` to ``value``; an unknown key raises ``KeyError``."""
    with _lock:
        if key not in _options:
            raise KeyError(f"Unknown option: {key!r}")
        _options[key] = value


def reset_options():
    """Restore every option to its default."""
    with _lock:
        _options.clear()
        _options.update(copy.deepcopy(_DEFAULTS))
