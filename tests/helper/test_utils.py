import threading
import time

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

import zorvex.helper as helper
from zorvex.helper import utils
from zorvex.helper.error import ZorvexError


@pytest.fixture(autouse=True)
def clean_recordings():
    utils.clear_logged_events()
    utils.clear_caught_exceptions()
    yield
    utils.queue_asynchronous_calls(False)
    utils.clear_logged_events()
    utils.clear_caught_exceptions()


@pytest.fixture
def async_switch(monkeypatch):
    """Set zorvex._environment.DEACTIVATE_ASYNC_CALLS for one test."""
    import zorvex._environment as env

    def set_switch(value):
        monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", value)

    return set_switch


def test_package_hands_out_the_same_objects():
    for name in ["DF_OLD", "DF_NEW", "DEBUG_CODE", "replace_code_placeholder", "exec_code",
                 "guess_dataframe_name", "string_to_code", "list_to_string", "safe_cast", "VSpace",
                 "notification", "collapsible_notification", "return_styled_df_as_widget", "log_action",
                 "log_view", "log_error", "log_setup", "log_jupyter_action", "execute_asynchronously"]:
        assert getattr(helper, name) is getattr(utils, name), name
    assert helper.ZorvexError is ZorvexError
    from zorvex.helper import window_frames

    for name in ["Window", "WindowWithLoaderAndErrorModal", "FullParentModal",
                 "show_loader_and_maybe_error_modal"]:
        assert getattr(helper, name) is getattr(window_frames, name), name


def test_placeholders_are_distinct_identifiers_without_percent():
    assert utils.DF_OLD != utils.DF_NEW
    for token in (utils.DF_OLD, utils.DF_NEW):
        assert token.isidentifier() and "%" not in token
    assert utils.DF_OLD not in utils.DF_NEW and utils.DF_NEW not in utils.DF_OLD


@pytest.mark.parametrize("kwargs, expected", [
    ({"old_df_name": "a", "new_df_name": "b"}, "b = a.copy(); b['x'] = a['x']"),
    ({"old_df_name": "a"}, f"{utils.DF_NEW} = a.copy(); {utils.DF_NEW}['x'] = a['x']"),
    ({"new_df_name": "b"}, f"b = {utils.DF_OLD}.copy(); b['x'] = {utils.DF_OLD}['x']"),
])
def test_replace_code_placeholder(kwargs, expected):
    code = f"{utils.DF_NEW} = {utils.DF_OLD}.copy(); {utils.DF_NEW}['x'] = {utils.DF_OLD}['x']"
    assert utils.replace_code_placeholder(code, **kwargs) == expected


@pytest.mark.parametrize("value", [
    "Age", "", "it's \"quoted\"", "back\\slash", "new\nline", " blank ", None, True, 0, -3, 2.5,
    np.int64(5), np.float64(1.25), np.bool_(False),
])
def test_string_to_code_round_trips_with_builtins_only(value):
    code = utils.string_to_code(value)
    assert eval(code, {"__builtins__": __builtins__}) == value
    assert "np." not in code


def test_string_to_code_non_finite_floats():
    assert np.isnan(eval(utils.string_to_code(float("nan"))))
    assert eval(utils.string_to_code(np.float64("-inf"))) == float("-inf")


def test_list_to_string_escapes_and_quotes():
    assert utils.list_to_string(["a", "<b>"]) == "&#x27;a&#x27;, &#x27;&lt;b&gt;&#x27;"
    assert utils.list_to_string([1, "<b>"], quoted=False) == "1, &lt;b&gt;"


def test_safe_cast():
    assert utils.safe_cast("12", int, 0) == 12
    assert utils.safe_cast("x", int, 0) == 0
    assert utils.safe_cast(None, int) is None


def test_exec_code_copy_and_in_place():
    symbols = {"pd": pd}
    result = utils.exec_code("import pandas as pd\nnew = pd.DataFrame({'a': [1]})", symbols=symbols,
                             result_name="new")
    assert list(result.columns) == ["a"] and "new" not in symbols
    result = utils.exec_code("new = 5", symbols=symbols, result_name="new", manipulate_symbols=True)
    assert result == 5 and symbols["new"] == 5


def test_exec_code_errors():
    with pytest.raises(ZeroDivisionError):
        utils.exec_code("x = 1 / 0", result_name="x")
    with pytest.raises(ZorvexError, match="&lt;b&gt;"):
        utils.exec_code("x = 1", result_name="<b>")


@pytest.mark.parametrize("names, expected", [
    (lambda df: {"_": df, "_3": df, "other": df.copy(), "sales": df}, "sales"),
    (lambda df: {"a b": df, "x\nimport os": df, "class": df, "ok": df}, "ok"),
    (lambda df: {"copy": df.copy()}, "df"),
    (lambda df: {"df": df.copy(), "df_2": 1}, "df_3"),
])
def test_guess_dataframe_name(names, expected):
    df = pd.DataFrame({"a": [1]})
    assert utils.guess_dataframe_name(df, names(df)) == expected


def test_widget_makers():
    space = utils.VSpace("lg")
    assert isinstance(space, widgets.Box) and "zorvex-vspace-lg" in space._dom_classes
    assert space is not utils.VSpace("lg")
    with pytest.raises(ValueError):
        utils.VSpace("huge")
    note = utils.notification("<b>Careful</b>", type="warning")
    assert isinstance(note, widgets.HTML) and note.value == "<b>Careful</b>"
    assert (note.message, note.type) == ("<b>Careful</b>", "warning")
    assert "zorvex-notification-warning" in note._dom_classes
    assert utils.notification("x").type == "info"
    folded = utils.collapsible_notification("Explanation", "<p>body</p>")
    assert folded.get_title(0) == "Explanation" and folded.selected_index is None
    styled = utils.return_styled_df_as_widget(pd.DataFrame({"a": [1]}).style)
    assert isinstance(styled, widgets.HTML) and "<table" in styled.value


def test_a_notice_naming_a_label_the_browser_cannot_receive(comm_messages):
    # a refusal names a column whose label holds a lone surrogate: the box shows it escaped
    message = "The column 'a\ud800' holds no dates.<br>Please choose one"
    note = utils.error_notification(ZorvexError(message))
    assert note.value == note.message == message
    assert comm_messages.synced(note, "value")[-1] == "The column 'a\\ud800' holds no dates.<br>Please choose one"
    assert utils.sendable_text("plain ä") == "plain ä"


def test_events_are_recorded_by_name_and_never_raise():
    class SomeView:
        pass

    utils.log_action("general", "HistoryView", "click", renamed_df=True, frame=pd.DataFrame())
    utils.log_view("views", SomeView(), "render view")
    utils.log_setup("setup", "zorvex", "import zorvex")
    utils.log_jupyter_action("other", "Jupyter", "enable")
    utils.log_error("catched error", SomeView(), "show error output", error=ValueError("bad"))

    class Unprintable:
        def __str__(self):
            raise RuntimeError

    utils.log_action(Unprintable(), Unprintable(), Unprintable())
    events = utils.get_logged_events()
    assert [e["kind"] for e in events] == ["action", "view", "setup", "jupyter", "error", "action"]
    assert events[0]["fields"] == {"renamed_df": True, "frame": "DataFrame"}
    assert events[1]["origin"] == "SomeView"
    assert events[4]["fields"]["error"] == "ValueError('bad')"


def test_record_error_keeps_and_logs_a_caught_exception_and_never_raises(monkeypatch):
    caught = []
    errors = [ValueError(str(i)) for i in range(utils.MAX_CAUGHT_EXCEPTIONS + 2)]
    for error in errors:
        utils.record_error(error, "SomeView", caught=caught)
    assert caught == errors[2:]
    (event,) = [e for e in utils.get_logged_events() if e["fields"].get("error") == "ValueError('3')"]
    assert (event["kind"], event["category"], event["origin"], event["action"]) == (
        "error", "catched error", "SomeView", "show error output")

    def failing_log(*args, **kwargs):
        raise RuntimeError("the log is gone")

    monkeypatch.setattr(utils, "log_error", failing_log)
    utils.record_error(KeyError("k"), "x", "exception in asynchronous call")  # no list, no exception


@pytest.mark.parametrize("value, expected", [(True, True), (1, True), (False, False), (None, False)])
def test_environment_switches_are_read_at_each_call(monkeypatch, value, expected):
    from zorvex import _environment

    monkeypatch.setattr(_environment, "SHOW_RAW_EXCEPTIONS", value)
    assert utils.environment_switch("SHOW_RAW_EXCEPTIONS") is expected
    assert utils.environment_switch("NO_SUCH_SWITCH") is False


def test_event_list_is_bounded():
    for i in range(utils.MAX_RECORDED_EVENTS + 5):
        utils.log_action("c", "o", str(i))
    events = utils.get_logged_events()
    assert len(events) == utils.MAX_RECORDED_EVENTS and events[-1]["action"] == str(utils.MAX_RECORDED_EVENTS + 4)


def test_execute_asynchronously_inline_when_deactivated(async_switch):
    async_switch(True)
    calls = []
    assert utils.execute_asynchronously(calls.append, 7) is None
    assert calls == [7]
    assert utils.execute_asynchronously(lambda: 1 / 0) is None
    assert isinstance(utils.caught_exceptions[-1], ZeroDivisionError)


def test_execute_asynchronously_on_a_worker_thread(async_switch):
    async_switch(False)
    done = threading.Event()
    threads = []

    def work(render_id):
        threads.append((render_id, threading.current_thread()))
        done.set()

    utils.execute_asynchronously(work, 3)
    assert done.wait(10)
    assert threads[0][0] == 3 and threads[0][1] is not threading.main_thread()


def test_execute_asynchronously_runs_a_burst_on_a_bounded_pool_of_daemon_threads(async_switch):
    async_switch(False)
    release, lock = threading.Event(), threading.Lock()
    running, most, started, threads = [0], [0], [], set()

    def work(index):
        with lock:
            started.append(index)
            threads.add(threading.current_thread())
            running[0] += 1
            most[0] = max(most[0], running[0])
        release.wait(10)
        with lock:
            running[0] -= 1
        if index == 3:
            raise ValueError("broken call")

    calls = 3 * utils.MAX_ASYNC_WORKERS
    for index in range(calls):
        assert utils.execute_asynchronously(work, index) is None  # at once, though every worker waits
    deadline = time.monotonic() + 10
    while len(started) < utils.MAX_ASYNC_WORKERS and time.monotonic() < deadline:
        time.sleep(0.01)
    time.sleep(0.1)
    assert sorted(started) == list(range(utils.MAX_ASYNC_WORKERS))  # the rest wait for a free worker
    assert utils.asynchronous_calls_in_progress() == calls
    release.set()
    while len(started) < calls and time.monotonic() < deadline:
        time.sleep(0.01)
    assert sorted(started) == list(range(calls)) and most[0] == utils.MAX_ASYNC_WORKERS
    assert len(threads) <= utils.MAX_ASYNC_WORKERS
    assert all(thread.daemon and thread.name == "zorvex-async" for thread in threads)
    while not utils.caught_exceptions and time.monotonic() < deadline:
        time.sleep(0.01)
    assert [str(error) for error in utils.caught_exceptions] == ["broken call"]
    while utils.asynchronous_calls_in_progress() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert utils.asynchronous_calls_in_progress() == 0


def test_a_script_ending_while_views_compute_waits_for_them(run_python):
    # A worker cut off at exit inside the package's code crashed the interpreter: the exit waits
    # for the calls that run.
    out = run_python("""
        import threading, time
        import pandas as pd
        from zorvex.explorix.trend_chart import UnivariateTrendChart
        from zorvex.helper import utils
        df = pd.DataFrame({"t": pd.date_range("2019-01-01", periods=5000, freq="h")})
        charts = [UnivariateTrendChart(df, "t") for _ in range(8)]
        started = threading.Event()
        utils.execute_asynchronously(lambda: (started.set(), time.sleep(0.5), print("finished", flush=True)))
        started.wait(10)
    """, check=False)
    assert out.returncode == 0 and "Fatal Python error" not in out.stderr, out.stderr[-2000:]
    assert out.stdout == "finished\n"


def test_at_exit_calls_not_yet_started_are_dropped(run_python):
    out = run_python("""
        import sys, threading, time
        from zorvex.helper import utils
        running = threading.Semaphore(0)

        def work(index):
            running.release()
            time.sleep(0.3)
            sys.stdout.write(f"finished {index}\\n")

        for index in range(utils.MAX_ASYNC_WORKERS):
            utils.execute_asynchronously(work, index)
        for _ in range(utils.MAX_ASYNC_WORKERS):
            running.acquire(timeout=10)
        for index in range(20):  # stale by the time the interpreter exits
            utils.execute_asynchronously(print, "stale", index)
    """, check=False)
    assert out.returncode == 0 and "Fatal Python error" not in out.stderr, out.stderr[-2000:]
    assert sorted(out.stdout.splitlines()) == [f"finished {index}" for index in range(utils.MAX_ASYNC_WORKERS)]


def test_execute_asynchronously_queued_mode_runs_in_chosen_order(async_switch):
    async_switch(True)
    utils.queue_asynchronous_calls(True)
    calls = []
    utils.execute_asynchronously(calls.append, 1)
    utils.execute_asynchronously(calls.append, 2)
    assert calls == [] and len(utils.queued_calls()) == 2
    utils.run_queued_call(1)
    utils.run_all_queued_calls()
    assert calls == [2, 1]


@pytest.mark.parametrize("log_errors", [True, False])
def test_log_error_goes_to_the_disk_log_while_switched_on(caplog, log_errors):
    from zorvex import config

    config.set_option("global.log_errors", log_errors)
    try:
        raise ValueError("broken")
    except ValueError as error:
        with caplog.at_level("ERROR", logger="zorvex.disk_log"):
            utils.log_error("catched error", "SomeView", "show error output", error=error)
    records = [r for r in caplog.records if r.name == "zorvex.disk_log"]
    assert len(records) == (1 if log_errors else 0)
    if log_errors:
        assert "show error output" in records[0].getMessage()
        assert records[0].exc_info[1].args == ("broken",)
    assert utils.get_logged_events()[-1]["kind"] == "error"


@pytest.mark.parametrize("value", [
    pd.Timestamp("2024-03-01 12:30:05"),
    pd.Timestamp("2024-03-01", tz="Europe/Berlin"),
    pd.Timestamp("2024-03-01 00:00:00.000001"),
    pd.Timedelta("1 days 02:03:04"),
    pd.Interval(0.5, 2.0, closed="left"),
    pd.Interval(pd.Timestamp("2024-01-01"), pd.Timestamp("2024-02-01"), closed="both"),
    pd.Period("2024-03", freq="M"),
    np.datetime64("2024-03-01T10:00:00"),
    np.int64(7),
    np.float32(0.5),
    ["it's", 'say "x"', "back\\slash", 1, None, float("nan")],
    ("one",),
    {"a": 1, 2: ("b",)},
    {1, 2},
])
def test_string_to_code_evaluates_to_the_value(value):
    code = utils.string_to_code(value)
    result = eval(code, {"pd": pd, "np": np, "__builtins__": __builtins__})
    if isinstance(value, np.datetime64):
        value = pd.Timestamp(value)
    if isinstance(value, list):
        assert len(result) == len(value) and np.isnan(result[-1]) and result[:-1] == value[:-1]
    else:
        assert result == value and type(result) is type(value.item() if isinstance(value, np.generic) else value)
    assert "np.int64" not in code and "Timestamp('" not in code.replace("pd.Timestamp('", "")


def test_string_to_code_of_missing_markers():
    assert utils.string_to_code(pd.NaT) == "pd.NaT"
    assert utils.string_to_code(pd.NA) == "pd.NA"


O, N = utils.DF_OLD, utils.DF_NEW


@pytest.mark.parametrize("code, expected", [
    # text that holds a placeholder stays as written: literals, comments, longer names
    (f"{N} = {O}.rename(columns={{'a': '{O}_copy'}})", f"out = df.rename(columns={{'a': '{O}_copy'}})"),
    (f"{N} = {O}.fillna('see {N}')  # from {O}", f"out = df.fillna('see {N}')  # from {O}"),
    (f"{N} = {O}[{O}[{O!r}] > 0]", f"out = df[df[{O!r}] > 0]"),
    (f"{N}_copy = {O}_copy", f"{N}_copy = {O}_copy"),
    # attribute and keyword argument names are not variables
    (f"{N} = {O}.assign({O}=1, b={O}.a).{O}", f"out = df.assign({O}=1, b=df.a).{O}"),
    # the fields of an f-string are code, its literal text is not
    (f"{N} = f'{{{O}.shape}} {O} {{len({O})!r:>{{len({N})}}}} {{{{{O}}}}}'",
     f"out = f'{{df.shape}} {O} {{len(df)!r:>{{len(out)}}}} {{{{{O}}}}}'"),
    (f"{N} = rf'{{{O}}}' + f\"\\N{{DASH}} {{{O}['x']}}\"", f"out = rf'{{df}}' + f\"\\N{{DASH}} {{df['x']}}\""),
    # indented and multi-line code
    (f"    {N} = {O}\n    {N}['x'] = (\n        {O}['y'])\n", "    out = df\n    out['x'] = (\n        df['y'])\n"),
    # code that cannot be read to its end: replaced up to there, never inside an open string
    (f"{N} = ({O},\n {O}", "out = (df,\n df"),
    (f"{N} = '''{O}", f"out = '''{O}"),
    (f"{N} = '{O}\n{N} = {O}", f"out = '{O}\nout = df"),
    (f"{N} = ({O},\n f'{{{O}}}\n {O})", f"out = (df,\n f'{{{O}}}\n df)"),   # ... inside brackets
    # characters Python 3.12's tokenizer refuses, in text
    (f"{N} = {O}  # \x00\n{N}['\udc80'] = {O}", f"out = df  # \x00\nout['\udc80'] = df"),
])
def test_placeholders_are_replaced_only_where_code_uses_them(code, expected):
    assert utils.replace_code_placeholder(code, old_df_name="df", new_df_name="out") == expected


@pytest.mark.parametrize("old, new, expected", [
    # a name that is itself a placeholder is not replaced again
    (N, "x", f"x = {N}[{N}['a'] > 0]"),
    ("x", O, f"{O} = x[x['a'] > 0]"),
    (N, O, f"{O} = {N}[{N}['a'] > 0]"),
])
def test_placeholders_are_replaced_in_one_pass(old, new, expected):
    code = f"{N} = {O}[{O}['a'] > 0]"
    assert utils.replace_code_placeholder(code, old_df_name=old, new_df_name=new) == expected
