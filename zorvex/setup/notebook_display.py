"""The rich display of pandas data frames in the notebook, switched by ``zvx.enable()`` and
``zvx.disable()``.

While it is on, a displayed DataFrame shows its usual table and below it a button that opens the
frame in the zorvex user interface (a tab section with the data grid). The display function is
registered with the running IPython shell's display formatter for ``pandas.DataFrame``; pandas
itself is not patched. Without a shell only the state is recorded (``is_enabled()``).

If the button cannot be built, the table still shows and the error is recorded; an error while
opening the interface is shown below the table.
"""

import threading

import ipywidgets as widgets

__all__ = [
    "extend_pandas_notebook_display",
    "reset_pandas_notebook_display",
    "is_enabled",
    "DataFrameButton",
    "BUTTON_LABEL",
]

BUTTON_LABEL = "Show zorvex UI"

_lock = threading.Lock()
_state = {"enabled": False}


def _shell():
    """The running IPython shell, or None."""
    try:
        from IPython import get_ipython
    except ImportError:  # pragma: no cover - IPython is a dependency
        return None
    return get_ipython()


def _dataframe_class():
    import pandas as pd

    return pd.DataFrame


def is_enabled():
    """Whether the rich display is switched on (also without a shell)."""
    with _lock:
        return _state["enabled"]


def extend_pandas_notebook_display():
    """Switch the rich display of data frames on in the running kernel (idempotent)."""
    shell = _shell()
    if shell is not None:
        formatter = shell.display_formatter.ipython_display_formatter
        formatter.for_type(_dataframe_class(), display_dataframe)
    with _lock:
        _state["enabled"] = True


def reset_pandas_notebook_display():
    """Switch the rich display of data frames off (idempotent); the usual table shows again."""
    shell = _shell()
    if shell is not None:
        formatter = shell.display_formatter.ipython_display_formatter
        dataframe = _dataframe_class()
        if formatter.type_printers.get(dataframe) is display_dataframe:
            formatter.pop(dataframe)
    with _lock:
        _state["enabled"] = False


def _usual_bundle(df):
    """The representations pandas itself gives a frame: text, and HTML when pandas offers it."""
    bundle = {"text/plain": repr(df)}
    html_table = df._repr_html_()
    if html_table is not None:
        bundle["text/html"] = html_table
    return bundle


def _record_error(error, message):
    from zorvex.helper.utils import log_error

    log_error("catched error", "notebook_display", message, error=error)


def display_dataframe(df):
    """Show ``df``: its usual table, then the button that opens it in the user interface."""
    from IPython.display import display

    display(_usual_bundle(df), raw=True)
    try:
        button = DataFrameButton(df)
    except Exception as error:  # the table is shown; the button is a bonus
        _record_error(error, "could not build the zorvex button of a dataframe")
        return
    display(button)


class DataFrameButton(widgets.VBox):
    """A button below a displayed frame; a click replaces it by the frame's user interface.

    The interface is built at the first click: a new frame keeper of the frame and a tab section
    holding the data grid as a tab that cannot be closed.
    """

    def __init__(self, df, **kwargs):
        super().__init__(**kwargs)
        from zorvex.widgets import Button

        self.df = df
        self.add_class("zorvex-dataframe-button")
        self.button = Button(description=BUTTON_LABEL, style="primary", on_click=self._on_click)
        self.children = [self.button]

    def _on_click(self, button=None):
        self.open_ui()

    def open_ui(self):
        """Replace the button by the user interface of the frame."""
        from zorvex.helper.window_frames import replace_children

        try:
            from zorvex.frame_keeper import FrameKeeper
            from zorvex.helper import TabSection
            from zorvex.wrangler import Wrangler

            keeper = FrameKeeper(self.df)
            section = TabSection(keeper)
            section.add_tab(Wrangler(frame_keeper=keeper, parent_tabs=section), closable=False)
        except Exception as error:
            _record_error(error, "could not open a dataframe in zorvex")
            from zorvex.helper.utils import notification
            import html

            message = ("The dataframe could not be opened in zorvex: <b>" + html.escape(type(error).__name__)
                       + "</b>: " + html.escape(str(error)))
            # The message of a click before is closed.
            replace_children(self, [self.button, notification(message, type="error")])
            return
        # The button (and a message of a failed click) gives way to the interface and is closed.
        replace_children(self, [section])
