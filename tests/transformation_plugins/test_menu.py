"""The data grid's transformation menu offers the built-in plugins of the three plugin modules and
opens each of them on the grid's frame."""

import pandas as pd
import pytest

from zorvex.helper.utils import Notification
from zorvex.plugins import get_plugins
from zorvex.transformation_plugins import drop_sparse_columns, running_calcs, text_transformations
from zorvex.wrangler import Wrangler, menu_entries

MODULES = {module.__name__ for module in (text_transformations, running_calcs, drop_sparse_columns)}
EXPECTED = [
    "Split text column", "Convert to lowercase", "Convert to uppercase", "Capitalize every word", "Capitalize",
    "Remove leading and trailing whitespaces", "Count the characters in text", "Find and replace text in column",
    "Extract text based on position", "Percentage change", "Cumulative product", "Cumulative sum",
    "Drop sparse columns",
]


def ours(classes):
    """The classes of the three modules, module by module (the modules load in any order), each
    module's in the listed order."""
    order = [text_transformations.__name__, running_calcs.__name__, drop_sparse_columns.__name__]
    return sorted((cls for cls in classes if cls.__module__ in MODULES), key=lambda cls: order.index(cls.__module__))


def test_thirteen_plugins_are_listed():
    plugins = ours(get_plugins())
    assert [cls.name for cls in plugins] == EXPECTED
    assert text_transformations.StringTransformation not in get_plugins()
    assert running_calcs.NumericTransformation not in get_plugins()


@pytest.fixture
def wrangler(make_keeper):
    frame = pd.DataFrame({"t": ["a b", None], "n": [1.0, None]})
    return Wrangler(frame_keeper=make_keeper(frame), parent_tabs=None)


def test_the_menu_opens_every_plugin(wrangler):
    entries = {entry.load(): entry for entry in menu_entries() if entry.load().__module__ in MODULES}
    entries = [entries[cls] for cls in ours(entries)]
    assert [entry.label for entry in entries] == EXPECTED
    assert [entry.description for entry in entries] == [entry.load().description for entry in entries]
    assert [e.label for e in wrangler.get_menu_entries("string transformation split")] == ["Split text column"]
    grid = wrangler.grid
    grid._handle_message_from_js(grid, {"type": "select_column", "position": 0})  # opened with column="t"
    for entry in entries:
        shown = wrangler.open_transformation(entry)
        assert isinstance(shown, entry.load()), wrangler.side_window_outlet.get_error()
        assert wrangler.side_window_outlet.does_display(shown)
        assert not isinstance(wrangler.side_window_outlet.get_error(), Notification)
