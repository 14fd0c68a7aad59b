"""zorvex: an interactive user interface for pandas data frames in Jupyter notebooks.

    import zorvex as zvx
    zvx            # shows the start window: read a CSV or Excel file into the user interface
    zvx.enable()   # every displayed DataFrame offers a button that opens it in the interface

Loading the package, in this order: the version strings (every widget module reads
``__widgets_version__`` from here when it loads), the error log, the set-up module (telemetry
configuration, ``enable`` and ``disable``), the exploration entry points, in a notebook kernel the
notice that the classic Notebook is needed (hidden where zorvex's widgets show), the auto-start
file when it is missing, and last the start window: the package's entry in ``sys.modules`` becomes a wrapper
holding a copy of every name bound before that call, so names bound after it are not reachable
through ``import zorvex``.
"""

__version__ = "0.1.0"
# Version under which the front-end module "zorvex" is published; the widget models name it.
__widgets_version__ = "0.1.0"


# The error log file (~/.zorvex/ERROR_LOGS); reachable as zvx.setup.disk_log.
from zorvex.setup import disk_log as _disk_log  # noqa: E402,F401

# Telemetry set-up (nothing is ever sent), the "import zorvex" usage event, enable and disable.
from zorvex.setup import import_ as _setup  # noqa: E402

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

# The browser side of zorvex's widgets is an extension of the classic Notebook 6.5 (with ipywidgets
# 7); JupyterLab, Notebook 7 and VS Code do not draw them. A notebook kernel shows this notice on
# import; the extension's stylesheet hides it, so it stays in view exactly where the widgets
# would not show.
FRONT_END_NOTICE_TEXT = (
    "zorvex's interface needs the classic Jupyter Notebook 6.5: JupyterLab, Notebook 7 and VS Code "
    "do not show its widgets. Install it into this environment with "
    "pip install 'notebook>=6.5.7,<7' and open the notebook with: jupyter notebook"
)
FRONT_END_NOTICE_HTML = (
    '<div class="zorvex-front-end-notice" style="padding: 6px 10px; border-left: 4px solid #d4a72c; '
    'background: #fff8c5;"><b>zorvex needs the classic Jupyter Notebook 6.5.</b> JupyterLab, '
    "Notebook 7 and VS Code do not show its widgets. Install it into this environment with "
    "<code>pip install 'notebook&gt;=6.5.7,&lt;7'</code> and open the notebook with "
    "<code>jupyter notebook</code>.</div>"
)


def _show_front_end_notice():
    """Show the notice in a notebook kernel (never in a terminal or a plain interpreter)."""
    try:
        from IPython import get_ipython

        shell = get_ipython()
        if shell is None or getattr(shell, "kernel", None) is None:
            return
        from IPython.display import display

        display({"text/html": FRONT_END_NOTICE_HTML, "text/plain": FRONT_END_NOTICE_TEXT}, raw=True)
    except Exception:  # a notice must never break the import
        pass


_show_front_end_notice()

# The inactive auto-start file, written once when the IPython startup folder has none.
_setup._maybe_add_autostartup_file()

# Last: displaying the package shows the start window.
from zorvex.setup import startup_screen as _startup_screen  # noqa: E402

_startup_screen.setup_startup_screen(__name__)
