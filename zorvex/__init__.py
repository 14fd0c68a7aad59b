"""zorvex: an interactive user interface for pandas data frames in Jupyter notebooks.

    import zorvex as zvx
    zvx            # shows the start window: read a CSV or Excel file into the user interface
    zvx.enable()   # every displayed DataFrame offers a button that opens it in the interface

Loading the package, in this order: the version strings (every widget module reads
``__widgets_version__`` from here when it loads), the error log, the set-up module (telemetry
configuration, ``enable`` and ``disable``), the exploration entry points, the auto-start file when
it is missing, and last the start window: the package's entry in ``sys.modules`` becomes a wrapper
holding a copy of every name bound before that call, so names bound after it are not reachable
through ``import zorvex``.
"""

__version__ = "0.1.0"
# Version under which the front-end module "zorvex" is published; the widget models name it.
__widgets_version__ = "0.1.0"


def _import_if_built(module_name):
    """Import ``module_name``; None while that very module is not built (other errors surface)."""
    import importlib

    try:
        return importlib.import_module(module_name)
    except ModuleNotFoundError as error:
        if error.name != module_name:
            raise
        return None


# The error log file (~/.zorvex/ERROR_LOGS); reachable as zvx.setup.disk_log.
_import_if_built("zorvex.setup.disk_log")

# Telemetry set-up (nothing is ever sent), the "import zorvex" usage event, enable and disable.
_setup = _import_if_built("zorvex.setup.import_")
if _setup is not None:
    enable = _setup.enable
    disable = _setup.disable
    _enable_rich_pandas_df = _setup._enable_rich_pandas_df


# The exploration entry points: each imports the exploration module when it is first called.
def _exploration_entry_point(name):
    def entry_point(*args, **kwargs):
        import importlib

        module = importlib.import_module("zorvex.explorix.__modules__")
        return getattr(module, name)(*args, **kwargs)

    entry_point.__name__ = entry_point.__qualname__ = name
    entry_point.__doc__ = f"zvx.{name}(df, ...): see zorvex.explorix.__modules__.{name}."
    return entry_point


glimpse = _exploration_entry_point("glimpse")
columns = _exploration_entry_point("columns")
plot = _exploration_entry_point("plot")
bivariate_plot = _exploration_entry_point("bivariate_plot")
correlations = _exploration_entry_point("correlations")
patterns = _exploration_entry_point("patterns")
predictors = _exploration_entry_point("predictors")
over_time = _exploration_entry_point("over_time")

# The inactive auto-start file, written once when the IPython startup folder has none.
if _setup is not None:
    _setup._maybe_add_autostartup_file()

# Last: displaying the package shows the start window.
_startup_screen = _import_if_built("zorvex.setup.startup_screen")
if _startup_screen is not None:
    _startup_screen.setup_startup_screen(__name__)
