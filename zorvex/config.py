"""The option store of zorvex: dotted keys with fixed defaults.

Readers call ``get_option`` at each use. ``set_option`` and ``reset_options`` let tests
(and users) change options at run time; a value is checked when it is set, so a wrong one is
refused at once with a message that names the option, not later by the code that reads it.
"""

import copy
import numbers
import threading


def _truth_value(key, value):
    if not isinstance(value, bool):
        raise TypeError(f"The option {key!r} must be True or False, not {value!r} ({type(value).__name__}).")
    return value


def _count(key, value):
    # bool is an int in Python, but True undo levels or rows is a mistake, not a number.
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"The option {key!r} must be a non-negative integer, not {value!r} "
                        f"({type(value).__name__}).")
    if value < 0:
        raise ValueError(f"The option {key!r} must be a non-negative integer, not {value!r}.")
    return int(value)


def _seed(key, value):
    value = _count(key, value)
    if value >= 2**32:
        raise ValueError(f"The option {key!r} must be below 2**32, not {value!r}.")
    return value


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

# The check of each option: takes the key and the value, returns the value to store or raises.
_CHECKS = {
    "global.undo_levels": _count,
    "global.show_live_code_export": _truth_value,
    "global.export_transformation_descriptions": _truth_value,
    "global.log_errors": _truth_value,
    "global.random_seed": _seed,
    "plotly.row_limit": _count,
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
    """Set the option ``key`` to ``value``; an unknown key raises ``KeyError``, a value of the
    wrong type ``TypeError`` and one out of range ``ValueError``; the option then keeps its value."""
    with _lock:
        if key not in _options:
            raise KeyError(f"Unknown option: {key!r}")
        _options[key] = _CHECKS[key](key, value)


def reset_options():
    """Restore every option to its default."""
    with _lock:
        _options.clear()
        _options.update(copy.deepcopy(_DEFAULTS))
