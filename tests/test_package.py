"""The package object: what ``import zorvex as zvx`` gives a notebook user."""

import sys

import zorvex
import zorvex as zvx
from zorvex.setup import import_
from zorvex.setup.startup_screen import ZorvexModuleWrapper


def test_import_yields_the_wrapper_with_the_package_attributes():
    assert isinstance(zvx, ZorvexModuleWrapper)
    assert sys.modules["zorvex"] is zvx
    original = zvx.__original_module__
    assert original.__name__ == "zorvex" and zvx.__name__ == "zorvex"
    assert zvx.__version__ == original.__version__ == "0.1.0"
    assert zvx.__widgets_version__ == "0.1.0"
    assert (zvx.enable, zvx.disable, zvx._enable_rich_pandas_df) == (
        import_.enable, import_.disable, import_._enable_rich_pandas_df)
    assert zvx.setup.disk_log.print_log_contents is not None
    for name in ("glimpse", "columns", "plot", "bivariate_plot", "correlations", "patterns",
                 "predictors", "over_time"):
        assert callable(getattr(zvx, name)), name


def test_submodules_import_through_the_wrapper():
    from zorvex.datasets import sample_frames

    assert zorvex.datasets.sample_frames is sample_frames
    assert len(zvx.datasets.sample_frames.get_titanic_df()) == 891
