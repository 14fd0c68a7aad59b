"""The chart option lists and the empty legacy module."""

import importlib
import types

import plotly.colors
import plotly.express as px
from plotly.validators.scatter.marker import SymbolValidator

from zorvex.views.marker_styles import MARKERS
from zorvex.views.palette_sets import CONTINUOUS_SCALES, QUALITATIVE_SEQUENCES


def test_markers_are_plotly_symbols_each_base_followed_by_its_variants():
    assert type(MARKERS) is list and len(MARKERS) == 158 and len(set(MARKERS)) == 158
    assert MARKERS[:4] == ["circle", "circle-open", "circle-dot", "circle-open-dot"]
    assert MARKERS[-2:] == ["arrow-bar-right", "arrow-bar-right-open"]
    assert MARKERS[MARKERS.index("hourglass"):MARKERS.index("hourglass") + 3] == ["hourglass", "hourglass-open", "bowtie"]
    assert "hourglass-dot" not in MARKERS
    assert MARKERS[MARKERS.index("hash"):MARKERS.index("hash") + 5] == ["hash", "hash-open", "hash-dot", "hash-open-dot", "y-up"]
    plotly_names = {value for value in SymbolValidator().values if isinstance(value, str)}
    assert set(MARKERS) <= plotly_names


def test_palette_lists_name_plotly_colours_in_their_order():
    assert type(QUALITATIVE_SEQUENCES) is list and type(CONTINUOUS_SCALES) is list
    names = [entry.removeprefix("px.colors.qualitative.") for entry in QUALITATIVE_SEQUENCES]
    assert len(names) == 19 and names == sorted(names) and len(set(names)) == 19
    assert all(entry.startswith("px.colors.qualitative.") for entry in QUALITATIVE_SEQUENCES)
    assert names[3:6] == ["D3", "Dark2", "Dark24"]
    for entry in QUALITATIVE_SEQUENCES:
        assert isinstance(eval(entry, {"px": px}), list)  # each names a sequence of colours
    assert len(CONTINUOUS_SCALES) == 92 and CONTINUOUS_SCALES == sorted(set(CONTINUOUS_SCALES))
    assert CONTINUOUS_SCALES[:3] == ["aggrnyl", "agsunset", "algae"] and CONTINUOUS_SCALES[-1] == "ylorrd"
    assert set(CONTINUOUS_SCALES) <= set(plotly.colors.named_colorscales())


def test_legacy_module_is_empty_and_imports_nothing(run_python):
    module = importlib.import_module("zorvex.explorix.old_shims")
    assert set(vars(module)) - set(vars(types.ModuleType("x"))) <= {"__file__"}
    # Importing the package runs its start-up; the module itself adds no import of its own.
    out = run_python(
        "import sys, zorvex.explorix; before = set(sys.modules); import zorvex.explorix.old_shims; "
        "print(sorted(n for n in set(sys.modules) - before if 'old_shims' not in n))"
    )
    assert out.stdout.strip() == "[]"
