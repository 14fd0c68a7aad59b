"""Access to the notebook user's namespace."""

import sys

# Test hook: a dictionary that stands in for the user's namespace while it is not None.
_substitute_names = None


def set_user_names(names):
    """Test hook: make ``get_user_names`` return ``names`` (a dict); None restores the real namespace."""
    global _substitute_names
    if names is not None and not isinstance(names, dict):
        raise TypeError("names must be a dict or None")
    _substitute_names = names


def get_user_names():
    """Return the user's live namespace (not a copy).

    Inside a running IPython shell that is its ``user_ns``; otherwise the ``__main__`` module's dict.
    """
    if _substitute_names is not None:
        return _substitute_names
    try:
        from IPython import get_ipython
    except ImportError:  # pragma: no cover - IPython is a dependency
        get_ipython = None
    shell = get_ipython() if get_ipython is not None else None
    if shell is not None:
        return shell.user_ns
    return sys.modules["__main__"].__dict__
