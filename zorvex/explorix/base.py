"""The exploration base: embeddable widgets, the decorators of the exploration views, column and
row choosers, lazy widgets, code hints and the loading widget.

The exploration module star-imports this module; the distribution explorer and the trend charts
import ``AsyncEmbeddable``, ``get_loading_widget`` and ``css_spinner`` by name.

Scheduling. ``AsyncEmbeddable`` and the two asynchronous decorators run their work through the
deferred path: inline while ``zorvex._environment.DEACTIVATE_ASYNC_CALLS`` is true (test mode, read
at each call), otherwise through ``zorvex.helper.utils.execute_asynchronously`` (a worker thread, or
the queue of its queued test mode).

Errors. An exception that escapes a view becomes an error notice in the widget the view returned
and is recorded (``caught_exceptions`` and the package's error events); in test mode it is raised
again after that, so the caller sees it. ``Embeddable`` lets an exception of ``init_embeddable``
propagate.

Work spread over cores. ``map_concurrently`` runs independent calls (the predictive power scores of
one target) on a shared pool of worker threads, one per usable core, and returns their results in
order; a call made from one of those workers, or on a single core, runs its items one after the
other instead.

Decorated functions keep their arguments unchanged. Every wrapper made here carries the name of its
decorator as ``_zorvex_decorator`` and the function it wraps as ``__wrapped__``.
"""

import concurrent.futures
import functools
import html
import math
import os
import threading
import types

import ipywidgets as widgets
import pandas as pd

__all__ = [
    "Embeddable",
    "AsyncEmbeddable",
    "high_level_function",
    "user_exposed_function",
    "catch_empty_df",
    "log_function",
    "maybe_show_notifications",
    "embeddable_plain_blocking",
    "embeddable_plain_async",
    "embeddable_with_outlet_blocking",
    "embeddable_with_outlet_async",
    "ColumnsReducer",
    "RowsSampler",
    "get_function_hint",
    "get_loading_widget",
    "new_lazy_widget_decorator",
    "lazy_widget_old",
    "map_concurrently",
]

# --- switches, recording and the deferred path -------------------------------------------------


def _test_mode():
    from zorvex.helper import utils

    return utils.environment_switch("DEACTIVATE_ASYNC_CALLS")


# Exceptions that the embeddables and decorators caught, newest last (a test hook; bounded, see
# zorvex.helper.utils.record_caught_exception).
caught_exceptions = []


def clear_caught_exceptions():
    """Test hook: forget the caught exceptions."""
    from zorvex.helper import utils

    utils.forget_caught_exceptions(caught_exceptions)


def _record(error, origin):
    from zorvex.helper import utils

    utils.record_error(error, origin, caught=caught_exceptions)


def _notification(message, type="info"):
    from zorvex.helper import utils

    return utils.notification(message, type=type)


def error_widget(error):
    """The error notice of an exception: a ``ZorvexError``'s HTML message as it is, otherwise the
    escaped type and text; with the escaped traceback while ``SHOW_RAW_EXCEPTIONS`` is on."""
    from zorvex.helper import utils

    return utils.error_notification(error)


def _origin(function):
    return getattr(function, "__name__", None) or type(function).__name__


def _run_deferred(work, show_error, origin):
    """Run ``work()`` through the deferred path. An exception is recorded and shown with
    ``show_error(exception)``; in test mode it is raised again."""

    def guarded():
        try:
            work()
        except Exception as error:
            _record(error, origin)
            try:
                show_error(error)
            except Exception as display_error:  # the error display itself must not hide the error
                _record(display_error, origin)
            if _test_mode():
                raise

    if _test_mode():
        guarded()
        return
    from zorvex.helper import utils

    utils.execute_asynchronously(guarded)


def _as_children(result):
    """The widgets a view returned, as a list: one widget, a tuple or list of widgets, or None."""
    if result is None:
        return []
    if isinstance(result, (tuple, list)):
        items = list(result)
    else:
        items = [result]
    for item in items:
        if not isinstance(item, widgets.Widget):
            raise TypeError(f"An exploration view returned {type(item).__name__!r} instead of a widget")
    return items


def _show(box, children, keep=()):
    """Show ``children`` in ``box``, closing what it showed before (see
    ``window_frames.replace_children``): content made anew on each change leaves nothing open
    behind, the loading notice it replaces included."""
    from zorvex.helper.window_frames import replace_children

    replace_children(box, children, keep=keep)


def _shows(box, widget):
    """True when ``widget`` is ``box`` or stands anywhere among its children, at any depth."""
    pending = [box]
    while pending:
        item = pending.pop()
        if item is widget:
            return True
        pending.extend(getattr(item, "children", None) or ())
    return False


def _close_unless_shown(widget, box):
    """Close ``widget`` (the loading notice a view was handed) unless ``box`` still shows it."""
    from zorvex.helper.window_frames import close_widgets

    if widget.comm is not None and not _shows(box, widget):
        close_widgets(widget)


def _as_widget(result):
    if isinstance(result, widgets.Widget):
        return result
    return widgets.VBox(_as_children(result))


def _mark(wrapper, decorator, function):
    if isinstance(function, types.BuiltinFunctionType):
        # A function written in C++ reports a qualified name made from its internal record.
        wrapper.__qualname__ = function.__name__
    wrapper._zorvex_decorator = decorator
    wrapper.__wrapped__ = function
    return wrapper


# --- work spread over cores ---------------------------------------------------------------------

# At most this many worker threads, however many cores there are.
MAX_WORKERS = 16

_pool_lock = threading.Lock()
_pool = None
_pool_pid = None
_worker_mark = threading.local()
_exiting = False


def worker_count():
    """The number of worker threads: the cores this process may run on, at most ``MAX_WORKERS``."""
    try:
        cores = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        cores = os.cpu_count() or 1
    return max(1, min(cores, MAX_WORKERS))


def _mark_worker():
    _worker_mark.active = True


def _shared_pool():
    """The pool of worker threads, made on first use (and made anew in a process forked from the
    one that made it, where its threads do not exist)."""
    global _pool, _pool_pid
    with _pool_lock:
        if _pool is None or _pool_pid != os.getpid():
            _pool = concurrent.futures.ThreadPoolExecutor(
                max_workers=worker_count(), thread_name_prefix="zorvex-worker", initializer=_mark_worker)
            _pool_pid = os.getpid()
            # Registered after the pool's own exit hook, so it runs before it (they run in reverse).
            register = getattr(threading, "_register_atexit", None)
            if register is not None:
                register(_drop_waiting_work)
        return _pool


def _drop_waiting_work():
    """At interpreter exit, before the worker threads are joined: the calls not yet started are
    dropped, so that the exit waits only for those already running."""
    global _exiting
    _exiting = True


def _start_unless_exiting(function, item):
    if _exiting:
        raise concurrent.futures.CancelledError("the interpreter is exiting")
    return function(item)


def map_concurrently(function, items, on_done=None):
    """``[function(item) for item in items]``, the calls run at the same time on the shared worker
    threads. ``on_done(count)``, when given, is called in the calling thread after each finished
    call with the number of calls finished so far.

    The calls must be independent of one another; their results come back in the order of
    ``items``. The first exception raised by a call is raised here; calls not yet started are then
    dropped. When the interpreter exits, calls not yet started are dropped too and
    ``concurrent.futures.CancelledError`` is raised. With one item, on a single core, or when
    called from a worker thread (so that nested calls cannot wait for each other), the calls run
    here, in order.
    """
    items = list(items)
    if len(items) < 2 or getattr(_worker_mark, "active", False) or worker_count() < 2:
        results = []
        for count, item in enumerate(items, 1):
            results.append(function(item))
            if on_done is not None:
                on_done(count)
        return results
    pool = _shared_pool()
    futures = []
    try:
        if _exiting:
            raise concurrent.futures.CancelledError("the interpreter is exiting")
        for item in items:
            futures.append(pool.submit(_start_unless_exiting, function, item))
        for count, future in enumerate(concurrent.futures.as_completed(futures), 1):
            future.result()
            if on_done is not None:
                on_done(count)
    except BaseException as error:
        for future in futures:
            future.cancel()
        if _exiting and not isinstance(error, concurrent.futures.CancelledError):
            # The pool refuses new calls once the interpreter exits.
            raise concurrent.futures.CancelledError("the interpreter is exiting") from error
        raise
    return [future.result() for future in futures]


# --- the loading widget ---------------------------------------------------------------------------


def css_spinner():
    """The HTML text of a spinning icon."""
    return '<i class="fa fa-spinner fa-spin zorvex-spinner" aria-hidden="true"></i>'


def get_loading_widget():
    """A new widget shown while a result is computed."""
    loading = widgets.HTML(css_spinner() + " Loading ...")
    loading.add_class("zorvex-loading")
    return loading


# --- the embeddable bases -------------------------------------------------------------------------


class Embeddable(widgets.VBox):
    """A widget whose content a subclass builds in ``init_embeddable``.

    Subclasses define no constructor: ``Cls(*args, **kwargs)`` keeps the keyword ``frame_keeper``
    as the attribute ``frame_keeper``, shows ``self.loading`` and calls
    ``self.init_embeddable(*args, **kwargs)`` once, at once. ``set_content(*widgets)`` replaces
    what is shown, as often as needed. An exception of ``init_embeddable`` propagates.
    """

    def __init__(self, *args, **kwargs):
        super().__init__()
        self.frame_keeper = kwargs.get("frame_keeper")
        self.loading = get_loading_widget()
        self.children = [self.loading]
        self._start_embedding(args, kwargs)

    def _start_embedding(self, args, kwargs):
        self.init_embeddable(*args, **kwargs)

    def init_embeddable(self, *args, **kwargs):
        raise NotImplementedError(f"{type(self).__name__} does not define init_embeddable")

    def set_content(self, *widgets_):
        """Show the given widgets, top to bottom, in place of what was shown; what no longer shows
        is closed (``self.loading`` stays open, to be shown again)."""
        _show(self, widgets_, keep=[self.loading])


class AsyncEmbeddable(Embeddable):
    """An ``Embeddable`` whose ``init_embeddable`` runs through the deferred path: the widget is
    returned at once, showing ``self.loading`` until the content arrives. An exception of
    ``init_embeddable`` becomes an error notice as the content and is recorded (raised again in
    test mode)."""

    def _start_embedding(self, args, kwargs):
        def work():
            self.init_embeddable(*args, **kwargs)

        def show_error(error):
            _show(self, [error_widget(error)], keep=[self.loading])

        _run_deferred(work, show_error, type(self).__name__)


# --- the view decorators --------------------------------------------------------------------------


def embeddable_plain_blocking(function):
    """Call the view at once; a widget is returned unchanged, a tuple or list as a ``VBox`` of its
    items, None as an empty ``VBox``."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        try:
            return _as_widget(function(*args, **kwargs))
        except Exception as error:
            _record(error, _origin(function))
            if _test_mode():
                raise
            return error_widget(error)

    return _mark(wrapper, "embeddable_plain_blocking", function)


def embeddable_plain_async(function):
    """Return a ``VBox`` showing a loading widget at once and fill it with the view's widgets
    through the deferred path."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        box = widgets.VBox([get_loading_widget()])

        def work():
            _show(box, _as_children(function(*args, **kwargs)))

        def show_error(error):
            _show(box, [error_widget(error)])

        _run_deferred(work, show_error, _origin(function))
        return box

    return _mark(wrapper, "embeddable_plain_async", function)


def _refuse_outlet_keywords(function, kwargs):
    """The decorator supplies ``outlet`` and ``loading``: a caller's own is Python's
    duplicate-keyword error, raised to the caller in every mode."""
    for name in ("outlet", "loading"):
        if name in kwargs:
            raise TypeError(f"{_origin(function)}() got multiple values for keyword argument {name!r}")


def embeddable_with_outlet_blocking(function):
    """Call ``function(*args, outlet=<VBox>, loading=<loading widget>, **kwargs)`` at once and
    return the outlet, whose children the function sets. A caller that passes ``outlet`` or
    ``loading`` itself gets Python's duplicate-keyword error."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        _refuse_outlet_keywords(function, kwargs)
        outlet = widgets.VBox()
        loading = get_loading_widget()
        try:
            function(*args, outlet=outlet, loading=loading, **kwargs)
        except Exception as error:
            _record(error, _origin(function))
            if _test_mode():
                raise
            _show(outlet, [error_widget(error)])
        _close_unless_shown(loading, outlet)
        return outlet

    return _mark(wrapper, "embeddable_with_outlet_blocking", function)


def embeddable_with_outlet_async(function):
    """Like ``embeddable_with_outlet_blocking``, with the function run through the deferred path;
    the outlet shows the loading widget first."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        _refuse_outlet_keywords(function, kwargs)
        loading = get_loading_widget()
        outlet = widgets.VBox([loading])

        def work():
            function(*args, outlet=outlet, loading=loading, **kwargs)
            _close_unless_shown(loading, outlet)

        def show_error(error):
            _show(outlet, [error_widget(error)])
            _close_unless_shown(loading, outlet)

        _run_deferred(work, show_error, _origin(function))
        return outlet

    return _mark(wrapper, "embeddable_with_outlet_async", function)


# --- the outer wrappers ---------------------------------------------------------------------------


def _passing_through(function, decorator):
    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        return function(*args, **kwargs)

    return _mark(wrapper, decorator, function)


def high_level_function(function):
    """Mark a high-level view of the exploration module; passes the call through."""
    return _passing_through(function, "high_level_function")


def log_function(function):
    """Record a usage event for each call; passes the call through."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        try:
            from zorvex.helper import utils

            utils.log_action("exploration", _origin(function), "call")
        except Exception:
            pass
        return function(*args, **kwargs)

    return _mark(wrapper, "log_function", function)


def maybe_show_notifications(function):
    """Room for notices about a view (none are defined); passes the call through."""
    return _passing_through(function, "maybe_show_notifications")


def _frame_argument(args, kwargs):
    if args:
        return args[0]
    return kwargs.get("df")


def catch_empty_df(function):
    """Show a notice instead of calling the view when its frame has no rows or no columns."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        df = _frame_argument(args, kwargs)
        if isinstance(df, pd.DataFrame) and df.empty:
            rows, columns = df.shape
            return _notification(
                f"The dataframe is empty: it has {rows:,} rows and {columns:,} columns, "
                "so there is nothing to explore.",
                type="info",
            )
        return function(*args, **kwargs)

    return _mark(wrapper, "catch_empty_df", function)


def user_exposed_function(function):
    """Mark a public exploration call. When the call has no ``frame_keeper`` (or None), a
    ``FrameKeeper`` of the given frame is supplied, and ``parent_tabs`` defaults to None, so
    the views below find both keywords."""

    @functools.wraps(function)
    def wrapper(*args, **kwargs):
        df = _frame_argument(args, kwargs)
        if kwargs.get("frame_keeper") is None and isinstance(df, pd.DataFrame):
            try:
                from zorvex.frame_keeper import FrameKeeper

                kwargs["frame_keeper"] = FrameKeeper(df)
            except Exception as error:  # the view still works; only the frame's name is unknown
                _record(error, _origin(function))
                kwargs["frame_keeper"] = None
        kwargs.setdefault("parent_tabs", None)
        try:
            from zorvex.helper import utils

            utils.log_action("exploration", _origin(function), "user call")
        except Exception:
            pass
        return function(*args, **kwargs)

    return _mark(wrapper, "user_exposed_function", function)


# --- code hints -----------------------------------------------------------------------------------


class FunctionHint(widgets.HTML):
    """The one-line call that reproduces a view. ``code`` is the raw text (with the frame
    placeholder); the widget shows it with the frame's current name, escaped."""

    def __init__(self, code, frame_keeper=None):
        from zorvex.helper.utils import replace_code_placeholder

        name = "df"
        if frame_keeper is not None:
            try:
                name = str(frame_keeper.get_current_df_name())
            except Exception:
                name = "df"
        self.code = str(code)
        self.shown_code = replace_code_placeholder(self.code, old_df_name=name)
        super().__init__(value='<code class="zorvex-function-hint">' + html.escape(self.shown_code) + "</code>")
        self.add_class("zorvex-function-hint")


def get_function_hint(code, frame_keeper=None, **kwargs):
    """A widget showing the one-line call ``code``; further keywords are accepted."""
    return FunctionHint(code, frame_keeper=frame_keeper)


# --- lazy widgets ---------------------------------------------------------------------------------


def new_lazy_widget_decorator(function, *args, **kwargs):
    """The lazy pair ``(placeholder, load)`` of ``function(*args, **kwargs)``. Nothing runs before
    ``load()``; called without arguments, ``load`` shows the function's widgets in the placeholder
    and returns None. An exception propagates out of ``load`` and leaves the placeholder as it was."""
    placeholder = widgets.VBox()
    placeholder.add_class("zorvex-lazy-widget")

    def load():
        children = _as_children(function(*args, **kwargs))
        # What a failed load showed (its notice and retry button) is closed.
        _show(placeholder, children)

    return placeholder, load


def lazy_widget_old(function, args, kwargs, /):
    """The lazy pair of ``function(*args, **kwargs)``, given the arguments as a tuple and a dict."""
    return new_lazy_widget_decorator(function, *args, **kwargs)


# --- choosers -------------------------------------------------------------------------------------


def _label_text(label):
    return label if isinstance(label, str) else str(label)


# A content whose cost grows with the square of the chosen columns (the scores of every pair of
# them, each on at most QUICK_CHOICE_SAMPLE rows) starts with the first columns whose pairs fit this
# budget, counted in rows scored with a fixed cost of QUICK_CHOICE_PAIR_COST rows per pair: 8
# columns of a long frame, more of a short one.
QUICK_CHOICE_BUDGET = 384_000
QUICK_CHOICE_SAMPLE = 5000
QUICK_CHOICE_PAIR_COST = 1000


def quick_choice_size(rows, max_columns):
    """How many of the first columns a costly content starts with, for a frame of ``rows`` rows."""
    per_pair = QUICK_CHOICE_PAIR_COST + min(rows, QUICK_CHOICE_SAMPLE)
    return max(1, min(max_columns, math.isqrt(QUICK_CHOICE_BUDGET // per_pair)))


class ColumnsReducer(widgets.VBox):
    """Lets the user choose at most ``max_columns`` columns of ``df`` and shows what
    ``on_render(<list of chosen labels>)`` returns for them.

    The first ``max_columns`` columns are chosen at the start and the content is rendered at
    construction; afterwards on "Apply". ``render_content_after_init=False`` marks a content whose
    cost grows with the square of the chosen columns (the pairwise scores): the start is then the
    first columns whose content paints quickly (``quick_choice_size``), rendered at once, and the
    line above it says that other columns can be chosen. Further keywords are accepted and ignored.
    Labels are passed as they are (duplicates included, by position).
    Test hooks: ``choose_positions(positions)``, ``chosen_columns``, ``render()``.
    """

    def __init__(self, *, df, max_columns, on_render, columns_name="columns",
                 render_content_after_init=True, **kwargs):
        super().__init__()
        from zorvex.widgets import Multiselect

        self._labels = list(df.columns)
        self.max_columns = max_columns
        self.on_render = on_render
        self.columns_name = columns_name
        first_choice = min(len(self._labels), max_columns)
        if not render_content_after_init:
            first_choice = min(first_choice, quick_choice_size(len(df), max_columns))
        self._chosen_positions = list(range(first_choice))
        # While the user has not chosen: the first choice was made for a quick first view.
        self._quick_start = first_choice < min(len(self._labels), max_columns)

        self.info = widgets.HTML()
        self.choose_button = widgets.Button(description="Choose " + columns_name, icon="columns")
        self.choose_button.on_click(self._toggle_chooser)
        self.selector = Multiselect(
            options=[(_label_text(label), position) for position, label in enumerate(self._labels)],
            value=list(self._chosen_positions),
            placeholder="Choose " + columns_name,
            max_items=max_columns,
        )
        self.apply_button = widgets.Button(description="Apply", icon="check")
        self.apply_button.on_click(self._apply)
        self.chooser = widgets.VBox([self.selector, self.apply_button])
        self.chooser.layout.display = "none"
        self.content = widgets.VBox()
        self.children = [widgets.HBox([self.info, self.choose_button]), self.chooser, self.content]
        self.add_class("zorvex-columns-reducer")
        self._refresh_info()
        self.render()

    @property
    def chosen_columns(self):
        """The chosen labels, in column order."""
        return [self._labels[position] for position in self._chosen_positions]

    def choose_positions(self, positions):
        """Choose the columns at these positions (at most ``max_columns``, in column order)."""
        chosen = sorted({int(p) for p in positions if 0 <= int(p) < len(self._labels)})
        self._chosen_positions = chosen[: self.max_columns]
        self._quick_start = False
        self.selector.value = list(self._chosen_positions)
        self._refresh_info()

    def _refresh_info(self):
        total = len(self._labels)
        shown = len(self._chosen_positions)
        name = html.escape(self.columns_name)
        if self._quick_start:
            text = (f"Showing the first {shown:,} of {total:,} {name}, so that the view appears quickly. "
                    f"To see others, click <b>Choose {name}</b>, pick them and click <b>Apply</b>")
        else:
            text = f"Showing {shown:,} of {total:,} {name}"
        if total > self.max_columns:
            text += f" (at most {self.max_columns:,} at once)"
        self.info.value = text

    def _toggle_chooser(self, button=None):
        self.chooser.layout.display = None if self.chooser.layout.display == "none" else "none"

    def _apply(self, button=None):
        self.choose_positions(self.selector.value)
        self.chooser.layout.display = "none"
        self.render()

    def render(self):
        """Call ``on_render`` with the chosen labels and show its result."""
        try:
            _show(self.content, _as_children(self.on_render(self.chosen_columns)))
        except Exception as error:
            _record(error, "ColumnsReducer")
            _show(self.content, [error_widget(error)])
            if _test_mode():
                raise


class RowsSampler(widgets.VBox):
    """Shows ``on_render(df)`` for a frame of at most ``max_rows`` rows, otherwise
    ``on_render`` of a random sample of ``max_rows`` rows (seeded with the option
    "global.random_seed") below a notice. Renders at construction, synchronously."""

    def __init__(self, *, df, max_rows, on_render, notification_text=None, **kwargs):
        super().__init__()
        from zorvex.config import get_option

        self.max_rows = max_rows
        self.sampled = len(df) > max_rows
        children = []
        if self.sampled:
            frame = df.sample(n=max_rows, random_state=get_option("global.random_seed"))
            if notification_text is None:
                notification_text = (
                    f"The dataframe has {len(df):,} rows. This view shows a random sample of "
                    f"{max_rows:,} rows."
                )
            children.append(_notification(notification_text, type="info"))
        else:
            frame = df
        children.extend(_as_children(on_render(frame)))
        self.children = children
