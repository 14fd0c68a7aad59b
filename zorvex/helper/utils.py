"""Helper utilities of zorvex: code placeholders and code text helpers, small widget makers,
local usage-event recording and deferred work.

Nothing here opens a network connection: usage events stay in a bounded in-memory list.
"""

import atexit
import collections
import html
import importlib
import io
import keyword
import logging
import math
import numbers
import os
import threading
import tokenize
import traceback

import ipywidgets as widgets
import numpy as np
import traitlets

from zorvex.helper.error import ZorvexError

# --- code placeholders and code helpers -----------------------------------------------------

# Stand-ins for the variable names of a step's input frame and of its result frame in generated
# code. Both are valid identifiers, contain no "%", and neither is a part of the other.
DF_OLD = "ZVX_DF_OLD_PLACEHOLDER"
DF_NEW = "ZVX_DF_NEW_PLACEHOLDER"

# When true, a transformation displays its final code before running it.
DEBUG_CODE = False

# Name returned by guess_dataframe_name when no variable holds the frame.
DEFAULT_DF_NAME = "df"


def replace_code_placeholder(code, old_df_name=None, new_df_name=None):
    """Replace ``DF_OLD`` by ``old_df_name`` and ``DF_NEW`` by ``new_df_name``.

    A name that is not given leaves its placeholder in place. Only places where the code uses a
    placeholder as a variable are replaced, all in one pass: text inside string literals (also the
    literal parts of f-strings) and comments, attribute names, keyword argument names and longer
    names that merely contain a placeholder stay exactly as written. Code that cannot be read to
    its end (an unclosed bracket or string) is replaced up to the point where reading stopped.
    """
    names = {}
    if old_df_name is not None:
        names[DF_OLD] = old_df_name
    if new_df_name is not None:
        names[DF_NEW] = new_df_name
    if not any(placeholder in code for placeholder in names):
        return code
    pieces, done = [], 0
    for start, end, placeholder in _placeholder_uses(code, names):
        pieces += [code[done:start], names[placeholder]]
        done = end
    pieces.append(code[done:])
    return "".join(pieces)


def _placeholder_uses(code, placeholders):
    """The spans ``(start, end, placeholder)`` of ``code`` where a placeholder stands as a
    variable, in order."""
    tokens, line_starts = _code_tokens(code)

    def offset(position):
        row, column = position
        return line_starts[row - 1] + column

    significant = [token for token in tokens if token.type not in _LAYOUT_TOKENS]
    brackets = []
    for index, token in enumerate(significant):
        if token.type == tokenize.OP:
            if token.string in "([{":
                brackets.append(token.string)
            elif token.string in ")]}" and brackets:
                brackets.pop()
            continue
        if token.type == tokenize.STRING:
            for start, end, placeholder in _f_string_uses(token.string, placeholders):
                yield offset(token.start) + start, offset(token.start) + end, placeholder
            continue
        if token.type != tokenize.NAME or token.string not in placeholders:
            continue
        before = significant[index - 1] if index else None
        after = significant[index + 1] if index + 1 < len(significant) else None
        if before is not None and before.type == tokenize.OP and before.string == ".":
            continue  # an attribute name
        if after is not None and after.type == tokenize.OP and after.string == "=" \
                and brackets and brackets[-1] == "(":
            continue  # a keyword argument name
        yield offset(token.start), offset(token.end), token.string


def _code_tokens(code):
    """The tokens of ``code`` as far as it can be read, with the offset where each line begins.

    Python's tokenizer from 3.12 on refuses a lone surrogate or a NUL character anywhere (a
    plugin's code may hold them in its text): each is read as one other character that no code
    uses. A single-quoted string left open on its line is read as text to the end of the line, and
    the reading goes on with the next line, on every Python (from 3.12 on, the tokenizer stops
    there: the rest of that line is read again as a comment)."""
    readable = code.translate(_UNREADABLE)
    while True:
        line_starts = [0]
        lines = io.StringIO(readable)

        def readline():
            line = lines.readline()
            line_starts.append(line_starts[-1] + len(line))
            return line

        tokens = []
        try:
            for token in tokenize.generate_tokens(readline):
                if token.type == tokenize.ERRORTOKEN and token.string in ("'", '"'):
                    # An unclosed string (Python 3.11): its rest of the line is text, not code.
                    tokens.append(token)
                    skip_row = token.start[0]
                    continue
                if tokens and tokens[-1].type == tokenize.ERRORTOKEN and tokens[-1].string in ("'", '"') \
                        and token.start[0] == skip_row:
                    continue
                tokens.append(token)
        except tokenize.TokenError as error:
            # (the message, and the line and column, from 1, where the open string begins)
            message, (row, column) = error.args if len(error.args) == 2 else ("", (0, 0))
            at = line_starts[row - 1] + column - 1 if 0 < row < len(line_starts) and column > 0 else -1
            if str(message).startswith(("unterminated string literal", "unterminated f-string literal")) \
                    and 0 <= at < len(readable) and readable[at] != "#":
                readable = readable[:at] + "#" + readable[at + 1:]
                continue
        except SyntaxError:
            pass  # what was read so far is used
        return tokens, line_starts


# Characters Python's tokenizer refuses from 3.12 on, and the one each is read as.
_UNREADABLE = {**{point: "\ufffd" for point in range(0xD800, 0xE000)}, 0: "\ufffd"}

_LAYOUT_TOKENS = (tokenize.NL, tokenize.NEWLINE, tokenize.INDENT, tokenize.DEDENT,
                  tokenize.COMMENT, tokenize.ENDMARKER)


def _f_string_uses(literal, placeholders):
    """The placeholder spans inside the replacement fields of one string literal token (an
    f-string); nothing for other literals."""
    prefix = literal[:len(literal) - len(literal.lstrip("rRbBuUfF"))]
    if "f" not in prefix.lower():
        return
    quote = literal[len(prefix):len(prefix) + 3]
    if quote not in ('"""', "'''"):
        quote = quote[0]
    body_start = len(prefix) + len(quote)
    body = literal[body_start:len(literal) - len(quote)]
    for start, end in _f_string_fields(body, "r" in prefix.lower()):
        expression = "(" + body[start:end] + ")"
        for inner_start, inner_end, placeholder in _placeholder_uses(expression, placeholders):
            yield (body_start + start + inner_start - 1, body_start + start + inner_end - 1,
                   placeholder)


def _f_string_fields(body, raw):
    """The spans of the expressions in the replacement fields of an f-string's body."""
    fields = []
    index = 0
    while index < len(body):
        if body.startswith("{{", index) or body.startswith("}}", index):
            index += 2
        elif not raw and body.startswith("\\N{", index):
            closing = body.find("}", index)
            index = len(body) if closing < 0 else closing + 1
        elif body[index] == "\\":
            index += 2
        elif body[index] == "{":
            index = _f_string_field(body, index + 1, fields)
        else:
            index += 1
    return fields


def _f_string_field(body, index, fields):
    """Read the replacement field whose expression starts at ``index``; record its expression
    (and those of fields nested in its format) and return the index after its closing brace."""
    start, depth, quote = index, 0, None
    while index < len(body):
        char = body[index]
        if quote:
            if body.startswith(quote, index):
                index += len(quote)
                quote = None
                continue
        elif char in "'\"":
            quote = body[index:index + 3] if body[index:index + 3] in ('"""', "'''") else char
            index += len(quote)
            continue
        elif char in "([{":
            depth += 1
        elif char in ")]" or (char == "}" and depth):
            depth -= 1
        elif depth == 0 and (char in ":}" or (char == "!" and not body.startswith("!=", index))):
            break
        index += 1
    fields.append((start, index))
    # A conversion (!r) and a format, whose nested fields are expressions too.
    while index < len(body) and body[index] != "}":
        if body[index] == "{":
            index = _f_string_field(body, index + 1, fields)
        else:
            index += 1
    return index + 1


def string_to_code(value):
    """Return Python code that evaluates to ``value``: one literal for text, numbers, None and
    booleans (built-ins only), ``pd.``/``np.`` constructors for pandas and numpy values, and list,
    tuple, dict and set displays of these. Never the printed text of a value that is not code."""
    if isinstance(value, (np.bool_, np.number, np.str_)):
        # numpy scalars: under numpy 2 their repr names numpy (np.int64(5)).
        value = value.item()
    if value is None or isinstance(value, (str, bool, int)):
        return repr(value)
    if isinstance(value, float):
        if math.isnan(value):
            return "float('nan')"
        if math.isinf(value):
            return "float('inf')" if value > 0 else "float('-inf')"
        return repr(value)
    if isinstance(value, (list, tuple, set, frozenset, dict)):
        return _container_to_code(value)
    return _pandas_value_to_code(value)


def _container_to_code(value):
    if isinstance(value, dict):
        items = ", ".join(f"{string_to_code(k)}: {string_to_code(v)}" for k, v in value.items())
        return "{" + items + "}"
    items = ", ".join(string_to_code(item) for item in value)
    if isinstance(value, list):
        return "[" + items + "]"
    if isinstance(value, tuple):
        return "(" + items + ("," if len(value) == 1 else "") + ")"
    if not value:
        return "set()" if isinstance(value, set) else "frozenset()"
    return ("{" + items + "}") if isinstance(value, set) else "frozenset({" + items + "})"


def _pandas_value_to_code(value):
    import pandas as pd

    if value is pd.NaT:
        return "pd.NaT"
    if value is pd.NA:
        return "pd.NA"
    if isinstance(value, pd.Timestamp):
        tz = "" if value.tz is None else f", tz={string_to_code(str(value.tz))}"
        return f"pd.Timestamp({string_to_code(value.isoformat())}{tz})"
    if isinstance(value, pd.Timedelta):
        return f"pd.Timedelta({string_to_code(value.isoformat())})"
    if isinstance(value, pd.Interval):
        return (f"pd.Interval({string_to_code(value.left)}, {string_to_code(value.right)}, "
                f"closed={string_to_code(value.closed)})")
    if isinstance(value, pd.Period):
        return f"pd.Period({string_to_code(str(value))}, freq={string_to_code(value.freqstr)})"
    if isinstance(value, np.datetime64):
        return string_to_code(pd.Timestamp(value)) if not np.isnat(value) else "pd.NaT"
    if isinstance(value, np.timedelta64):
        return string_to_code(pd.Timedelta(value)) if not np.isnat(value) else "pd.NaT"
    return repr(value)


def list_to_string(items, quoted=True):
    """A readable, HTML-escaped list of ``items`` for history lines: "'a', 'b'" or "a, b"."""
    render = repr if quoted else str
    return ", ".join(html.escape(render(item)) for item in items)


def safe_cast(value, to_type, default=None):
    """Return ``to_type(value)``, or ``default`` when the conversion fails."""
    try:
        return to_type(value)
    except (ValueError, TypeError):
        return default


def exec_code(code, symbols=None, result_name=None, manipulate_symbols=False):
    """Run ``code`` and return the object it bound to ``result_name``.

    With ``manipulate_symbols`` the code runs in ``symbols`` itself, otherwise in a shallow copy.
    Errors of the code propagate.
    """
    if symbols is None:
        symbols = {}
    namespace = symbols if manipulate_symbols else dict(symbols)
    exec(code, namespace)
    if result_name is None:
        return None
    if result_name not in namespace:
        raise ZorvexError(
            f"The code did not create a variable named <b>{html.escape(str(result_name))}</b>."
        )
    return namespace[result_name]


def _is_variable_name(name):
    return isinstance(name, str) and name.isidentifier() and not keyword.iskeyword(name)


def guess_dataframe_name(df, symbols):
    """Return the name under which the very object ``df`` stands in ``symbols``.

    Only variable names count, and names starting with "_" (IPython's output cache) are skipped.
    Without a match the result is "df", or "df_2", "df_3", ... when that name is taken, so that
    writing the frame back under the name never replaces another variable of the user.
    """
    for name, value in list(symbols.items()):
        if value is df and _is_variable_name(name) and not name.startswith("_"):
            return name
    name, counter = DEFAULT_DF_NAME, 1
    while name in symbols:
        counter += 1
        name = f"{DEFAULT_DF_NAME}_{counter}"
    return name


# --- widget makers ---------------------------------------------------------------------------

VSPACE_HEIGHTS = {
    "sm": "5px",
    "md": "10px",
    "lg": "20px",
    "xl": "30px",
    "xxl": "40px",
    "xxxl": "60px",
}


def VSpace(size):
    """A new empty spacer widget of the height named by ``size`` ("sm" ... "xxxl")."""
    if size not in VSPACE_HEIGHTS:
        raise ValueError(f"Unknown VSpace size {size!r}; use one of {list(VSPACE_HEIGHTS)}")
    box = widgets.Box(layout=widgets.Layout(height=VSPACE_HEIGHTS[size], min_height=VSPACE_HEIGHTS[size]))
    box.add_class("zorvex-vspace-" + size)
    return box


NOTIFICATION_TYPES = ("info", "warning", "error")


def sendable_text(text, widget=None):
    """``text`` as the browser can receive it: the kernel's messages are UTF-8, which cannot carry a
    lone surrogate (a column label or a typed text may hold one), so each one is written as its
    escape. Usable as the ``to_json`` of a synced text trait (``widget`` is ignored)."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return text.encode("utf-8", "backslashreplace").decode("utf-8")
    return text


class Notification(widgets.HTML):
    """A message box: ``message`` (HTML, shown as given) and ``type``. A message naming a column
    keeps the label as it is; the browser gets it as ``sendable_text`` makes it."""

    value = traitlets.Unicode(help="The message (HTML)").tag(sync=True, to_json=sendable_text)

    def __init__(self, message, type="info", **kwargs):
        if type not in NOTIFICATION_TYPES:
            raise ValueError(f"Unknown notification type {type!r}; use one of {list(NOTIFICATION_TYPES)}")
        super().__init__(value=message, **kwargs)
        self.message = message
        self.type = type
        self.add_class("zorvex-notification")
        self.add_class("zorvex-notification-" + type)


def notification(html, type="info"):
    """A new notification widget showing ``html`` as given; ``type`` is "info", "warning" or "error"."""
    return Notification(html, type=type)


def collapsible_notification(title, html_body):
    """A closed one-section accordion: ``title`` as its header, ``html_body`` when opened."""
    accordion = widgets.Accordion(children=[widgets.HTML(html_body)])
    accordion.set_title(0, title)
    accordion.selected_index = None
    accordion.add_class("zorvex-collapsible-notification")
    return accordion


def _refusal_message(error, step):
    """The message of ``error`` from the view framework's table of messages; the escaped type and
    text while the framework is not built."""
    try:
        from zorvex.helper.view_kit import _refusal_message as message_of
    except ImportError:
        return "<b>" + html.escape(type(error).__name__) + "</b>: " + html.escape(str(error))
    return message_of(error, step=step)


def error_notification(error, step=False):
    """The error notice of an exception: a ``ZorvexError``'s HTML message as it is; a refusal of
    pandas, numpy or Python that the table of messages knows, in the system's words; otherwise the
    escaped type and text, followed, for a step (``step`` true), by a line saying that the step was
    not applied. An error that a step's run raised after the frame keeper took the step shows its
    own message or type and text, and a line saying that the step was applied. With the escaped
    traceback while ``SHOW_RAW_EXCEPTIONS`` is on."""
    if isinstance(error, ZorvexError) and not step:
        message = str(error.args[0]) if error.args else str(error)
    else:
        # for a step, the table of messages gives a ZorvexError's own message too
        message = _refusal_message(error, bool(step))
    if environment_switch("SHOW_RAW_EXCEPTIONS"):
        trace = "".join(traceback.format_exception(type(error), error, error.__traceback__))
        message += "<pre>" + html.escape(trace) + "</pre>"
    return notification(message, type="error")


def return_styled_df_as_widget(styler):
    """A widget that shows the pandas ``Styler``."""
    # A bar over equal values divides zero by zero inside pandas: such a cell simply has no bar.
    with np.errstate(divide="ignore", invalid="ignore"):
        widget = widgets.HTML(styler.to_html())
    # The stylesheet gives the table's cells room, so that headings and figures stand apart.
    widget.add_class("zorvex-styled-table")
    return widget


# --- usage and error events, recorded locally ------------------------------------------------

MAX_RECORDED_EVENTS = 1000
_events_lock = threading.Lock()
_events = collections.deque(maxlen=MAX_RECORDED_EVENTS)


def _name_of(origin):
    if isinstance(origin, str):
        return origin
    return type(origin).__name__


def _field_value(value):
    if value is None or isinstance(value, (str, bool, numbers.Number)):
        return value
    if isinstance(value, (list, tuple)) and all(
        item is None or isinstance(item, (str, bool, numbers.Number)) for item in value
    ):
        return list(value)
    if isinstance(value, BaseException):
        return repr(value)
    return type(value).__name__


def _record(kind, category, origin, action, fields):
    try:
        event = {
            "kind": kind,
            "category": category if isinstance(category, str) else _name_of(category),
            "origin": _name_of(origin),
            "action": action if isinstance(action, str) else _name_of(action),
            "fields": {str(key): _field_value(value) for key, value in fields.items()},
        }
        with _events_lock:
            _events.append(event)
    except Exception:  # recording must never fail the caller
        pass


def get_logged_events():
    """Test hook: a list copy of the recorded events, oldest first."""
    with _events_lock:
        return list(_events)


def clear_logged_events():
    """Test hook: forget every recorded event."""
    with _events_lock:
        _events.clear()


def log_action(category, origin, action, **fields):
    """Record a usage event of a user action."""
    _record("action", category, origin, action, fields)


def log_view(category, view, action, **fields):
    """Record a usage event of a view, stored under the view's class name."""
    _record("view", category, view, action, fields)


def log_setup(category, origin, action, **fields):
    """Record a set-up event."""
    _record("setup", category, origin, action, fields)


def log_jupyter_action(category, origin, action, **fields):
    """Record a notebook action event."""
    _record("jupyter", category, origin, action, fields)


def log_error(category, origin, message, error=None, **fields):
    """Record an error event; while "global.log_errors" is on, also log it to "zorvex.disk_log"."""
    if error is not None:
        fields = dict(fields, error=error)
    _record("error", category, origin, message, fields)
    try:
        from zorvex.config import get_option

        if get_option("global.log_errors"):
            exc_info = (type(error), error, error.__traceback__) if isinstance(error, BaseException) else None
            logging.getLogger("zorvex.disk_log").error(
                "%s | %s | %s", category, _name_of(origin), message, exc_info=exc_info
            )
    except Exception:
        pass


# --- deferred work ---------------------------------------------------------------------------

MAX_CAUGHT_EXCEPTIONS = 100
_caught_lock = threading.Lock()
# Exceptions that escaped deferred work, newest last (a test hook; bounded).
caught_exceptions = []

_queue_lock = threading.Lock()
_queued_calls = None  # a list while the queued test mode is on


def environment_switch(name):
    """Read the run-time switch ``name`` of ``zorvex._environment`` (``DEACTIVATE_ASYNC_CALLS``,
    ``SHOW_RAW_EXCEPTIONS`` ...) now, so that a test or a user who sets it is obeyed at once; a
    missing switch module counts as off."""
    try:
        environment = importlib.import_module("zorvex._environment")
    except ModuleNotFoundError as error:
        if error.name in ("zorvex._environment", "zorvex"):
            return False
        raise
    return bool(getattr(environment, name, False))


def record_caught_exception(caught, error):
    """Append ``error`` to ``caught``, a module's list of the exceptions it caught (a test hook),
    keeping the newest ``MAX_CAUGHT_EXCEPTIONS``."""
    with _caught_lock:
        caught.append(error)
        del caught[:-MAX_CAUGHT_EXCEPTIONS]


def record_error(error, origin, message="show error output", caught=None):
    """Record an exception that was caught and shown instead of raised: keep it in ``caught`` (a
    module's list of the exceptions it caught, see ``record_caught_exception``; None: no list) and
    log it as a caught error of ``origin`` (a name or the object whose work failed). Recording never
    fails the caller."""
    if caught is not None:
        record_caught_exception(caught, error)
    try:
        log_error("catched error", origin, message, error=error)
    except Exception:
        pass


def forget_caught_exceptions(caught):
    """Empty ``caught``, a module's list of the exceptions it caught."""
    with _caught_lock:
        caught.clear()


def drop_traceback(error):
    """Let a caught exception, and those it was raised from or during, go of their tracebacks, once
    they are logged and shown. A traceback holds the variables of every call it passes through:
    kept in a list of caught exceptions, a failed step's would keep the copy of the frame it ran on."""
    pending, seen = [error], set()
    while pending:
        error = pending.pop()
        if not isinstance(error, BaseException) or id(error) in seen:
            continue
        seen.add(id(error))
        error.__traceback__ = None
        pending.extend((error.__cause__, error.__context__))


def _run_guarded(fn, args):
    try:
        fn(*args)
    except Exception as error:  # deferred work never hands its exception back
        record_error(error, "execute_asynchronously", "exception in asynchronous call", caught=caught_exceptions)
        drop_traceback(error)


# Deferred work runs on a bounded pool of daemon threads ("zorvex-async"), started as calls arrive.
# Calls beyond the free workers wait in order. When the interpreter exits, the calls still waiting
# are dropped and the exit waits only for those running (at most MAX_ASYNC_WORKERS: a worker cut off
# inside compiled code at exit would crash the interpreter); idle workers never hold the exit up.
MAX_ASYNC_WORKERS = 4

_async_ready = threading.Condition(threading.Lock())
_async_waiting = collections.deque()  # calls not yet started, oldest first
_async_workers = 0  # threads of the pool
_async_idle = 0  # threads of the pool waiting for a call
_async_running = 0  # calls started and not yet finished
_async_exiting = False


def _async_worker():
    global _async_workers, _async_idle, _async_running
    try:
        while True:
            with _async_ready:
                _async_idle += 1
                while not _async_waiting or _async_exiting:
                    _async_ready.wait()
                _async_idle -= 1
                fn, args = _async_waiting.popleft()
                _async_running += 1
            try:
                _run_guarded(fn, args)
            finally:
                del fn, args  # an idle worker keeps nothing of its last call alive
                with _async_ready:
                    _async_running -= 1
                    _async_ready.notify_all()
    finally:  # a call that ends its thread (SystemExit): the pool may start another
        with _async_ready:
            _async_workers -= 1


def _submit_async(fn, args):
    global _async_workers
    with _async_ready:
        _async_waiting.append((fn, args))
        if len(_async_waiting) > _async_idle and _async_workers < MAX_ASYNC_WORKERS:
            threading.Thread(target=_async_worker, daemon=True, name="zorvex-async").start()
            _async_workers += 1
        _async_ready.notify()


def _finish_async_work_at_exit():
    """At interpreter exit: drop the calls not yet started and wait for those running."""
    global _async_exiting
    with _async_ready:
        _async_exiting = True
        _async_waiting.clear()
        while _async_running:
            _async_ready.wait()


def _forget_async_workers():
    """In a forked process: the pool's threads are not there."""
    global _async_ready, _async_workers, _async_idle, _async_running
    _async_ready = threading.Condition(threading.Lock())
    _async_waiting.clear()
    _async_workers = _async_idle = _async_running = 0


atexit.register(_finish_async_work_at_exit)
os.register_at_fork(after_in_child=_forget_async_workers)


def asynchronous_calls_in_progress():
    """Test hook: the number of calls of ``execute_asynchronously`` on the pool that wait for a
    worker or run (0 once every call has finished)."""
    with _async_ready:
        return len(_async_waiting) + _async_running


def execute_asynchronously(fn, *args):
    """Run ``fn(*args)`` once, off the calling flow, and return None at once.

    In the queued test mode the call is stored until a test runs it; while
    ``zorvex._environment.DEACTIVATE_ASYNC_CALLS`` is true it runs inline; otherwise on a thread of
    a bounded pool (at most ``MAX_ASYNC_WORKERS`` daemon threads named "zorvex-async"; further calls
    wait for a free one, in order). An exception escaping ``fn`` is recorded, never raised to the
    caller. When the interpreter exits, calls not yet started are dropped and the exit waits for
    those running.
    """
    with _queue_lock:
        if _queued_calls is not None:
            _queued_calls.append((fn, args))
            return None
    if environment_switch("DEACTIVATE_ASYNC_CALLS"):
        _run_guarded(fn, args)
        return None
    _submit_async(fn, args)
    return None


def queue_asynchronous_calls(enabled=True):
    """Test hook: while enabled, ``execute_asynchronously`` stores its calls instead of running them.

    Turning the mode off drops calls that are still stored.
    """
    global _queued_calls
    with _queue_lock:
        _queued_calls = [] if enabled else None


def queued_calls():
    """Test hook: the stored calls as a list of ``(fn, args)``, oldest first."""
    with _queue_lock:
        return list(_queued_calls or [])


def run_queued_call(index=0):
    """Test hook: remove the stored call at ``index`` and run it (exceptions are recorded)."""
    with _queue_lock:
        if not _queued_calls:
            raise IndexError("no queued call")
        fn, args = _queued_calls.pop(index)
    _run_guarded(fn, args)


def run_all_queued_calls():
    """Test hook: run the stored calls in order, also those they store while running."""
    while queued_calls():
        run_queued_call(0)


def clear_caught_exceptions():
    """Test hook: forget the exceptions recorded from deferred work."""
    forget_caught_exceptions(caught_exceptions)
