"""Helpers the transformation tests share (the folder's conftest puts it on the import path)."""

import warnings


def run_strictly(step):
    """Execute ``step`` with FutureWarning and DeprecationWarning as errors."""
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        step.execute()


def choose(selector, kind, value=None):
    """Set a value selector's kind and, when given, its typed value; returns the selector."""
    selector.type_dropdown.value = kind
    if value is not None:
        selector.value_input.value = value
    return selector
