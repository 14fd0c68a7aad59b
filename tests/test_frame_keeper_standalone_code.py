"""The exported code runs on its own: a fresh Python process given only the frame the keeper was
handed (or nothing, when a loader read the frame from a file) runs it and gets the keeper's frame.
The code brings the imports its steps use, each once, at the top; the data grid's panel, its copy
button, the live code export and the code listing all show that code."""

import pickle
import subprocess
import sys
import warnings

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex import _environment
from zorvex.helper import WindowWithLoaderAndErrorModal
from zorvex.setup.startup_screen import ReadCSV
from zorvex.transformations.band_column import ASCENDING_COUNT_LABELS, DESCENDING_COUNT_LABELS, BandColumn
from zorvex.transformations.swap_value_transformation import SwapValueTransformation
from zorvex.views.code_listing import CodeListingView
from zorvex.wrangler import Wrangler

PANDAS = "import pandas as pd\n"
NUMPY = "import numpy as np\n"

# Runs in a plain interpreter: argv holds the pickled start namespace, the code, where to pickle the
# result and the name of the current frame. Nothing of pandas or numpy is bound for the code.
RUNNER = """
import importlib, pickle, sys, warnings

importlib.import_module("pandas")  # whatever pandas' own import warns about is not the code's doing
with open(sys.argv[1], "rb") as file:
    namespace = pickle.load(file)
with open(sys.argv[2], encoding="utf-8") as file:
    code = file.read()
warnings.simplefilter("error", FutureWarning)
warnings.simplefilter("error", DeprecationWarning)
exec(compile(code, "exported code", "exec"), namespace)
with open(sys.argv[3], "wb") as file:
    pickle.dump(namespace[sys.argv[4]], file)
"""


def start_frame():
    return pd.DataFrame({"price": [3, 10, 18, 47, 25, 30], "city": ["NYC", "LA", "SF", "LA", None, "NYC"]})


def band(labels, new_column):
    """A band step over price in three bins, labelled by a count (written as np.arange)."""
    def make(keeper):
        step = BandColumn(frame_keeper=keeper, column="price")
        step.bin_provider.number_of_bins.value = "3"
        step.label_config.labels_type.value = labels
        step.new_column_name_input.value = new_column
        return step
    return make


def la_to_missing(keeper):
    """A replace of 'LA' in city by a missing value (written as np.nan)."""
    step = SwapValueTransformation(frame_keeper=keeper)
    step.column_dropdown.value = "city"
    step.find_value.type_dropdown.value = "string value"
    step.find_value.value_input.value = "LA"
    step.replace_value.type_dropdown.value = "missing value"
    return step


def handed_in(tmp_path):
    """A keeper over a frame the user handed in: the code starts from that frame as ``df``."""
    from zorvex.frame_keeper import FrameKeeper

    frame = start_frame()
    keeper = FrameKeeper(frame, {"df": frame}, df_name="df")
    Wrangler(frame_keeper=keeper)
    return keeper, {"df": start_frame()}


def read_by_the_loader(tmp_path):
    """A keeper over a frame the CSV loader read: the code reads the file itself."""
    path = tmp_path / "it's sales.csv"
    start_frame().to_csv(path, index=False)
    view = ReadCSV({}, widgets.VBox())
    view.render_in(WindowWithLoaderAndErrorModal())
    view.csv_loader.test_open(path, df_name="sales")
    assert view.frame_keeper is not None, "the loader did not read the file"
    return view.frame_keeper, {}


@pytest.mark.parametrize("start, steps, imports", [
    pytest.param(handed_in, [band(ASCENDING_COUNT_LABELS, "rank")], PANDAS + NUMPY, id="ascending count labels"),
    pytest.param(handed_in, [band(DESCENDING_COUNT_LABELS, "rank")], PANDAS + NUMPY, id="descending count labels"),
    pytest.param(handed_in, [la_to_missing], NUMPY, id="replace by missing value"),
    # the loader's lines import pandas themselves
    pytest.param(read_by_the_loader, [band(ASCENDING_COUNT_LABELS, "up"), la_to_missing,
                                      band(DESCENDING_COUNT_LABELS, "down")],
                 NUMPY, id="CSV read by the loader, then steps"),
])
def test_the_exported_code_runs_in_a_fresh_interpreter(tmp_path, monkeypatch, start, steps, imports):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)
    keeper, namespace = start(tmp_path)
    sent = []
    keeper.wrangler.grid.send = sent.append
    for make in steps:
        with warnings.catch_warnings():
            warnings.simplefilter("error", FutureWarning)
            warnings.simplefilter("error", DeprecationWarning)
            make(keeper).execute()
    assert len(keeper.transformations) == len(steps)

    code = keeper.get_exported_code()
    assert code.startswith(imports + keeper._setup_code + "# Step: ")
    assert code.count(PANDAS) <= 1 and code.count(NUMPY) <= 1
    assert (PANDAS in code, NUMPY in code) == ("pd." in code, "np." in code)   # what is used, and only that
    # Every place that hands the code out hands out this code.
    assert sent[-1]["code_export"] == code
    assert keeper.wrangler.copy_code_button.copy_string == code
    for line in (PANDAS, NUMPY):
        assert (line.strip() in keeper.wrangler.code_html.value) == (line in code)
    listing = CodeListingView(frame_keeper=keeper)
    listing.add_to(keeper.wrangler.side_window_outlet)
    assert listing.code + keeper.get_current_df_name() == code
    assert listing.clipboard_button.copy_string == listing.textarea.value == listing.code

    (tmp_path / "start.pickle").write_bytes(pickle.dumps(namespace))
    (tmp_path / "code.py").write_text(code, encoding="utf-8")
    run = subprocess.run(
        [sys.executable, "-I", "-c", RUNNER, str(tmp_path / "start.pickle"), str(tmp_path / "code.py"),
         str(tmp_path / "result.pickle"), keeper.get_current_df_name()],
        capture_output=True, text=True, cwd=tmp_path, timeout=300)
    assert run.returncode == 0, code + "\n" + run.stderr
    result = pickle.loads((tmp_path / "result.pickle").read_bytes())
    pd.testing.assert_frame_equal(result, keeper.get_current_df())
