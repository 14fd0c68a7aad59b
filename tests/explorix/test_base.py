"""The exploration base: embeddables, decorators, hints, choosers and lazy widgets."""

import ipywidgets as widgets
import pandas as pd
import pytest

from zorvex import _environment
from zorvex.explorix import base
from zorvex.helper import DF_OLD, utils


@pytest.fixture
def deferred():
    """Asynchronous mode with the deferred calls queued until the test runs them."""
    _environment.DEACTIVATE_ASYNC_CALLS = False
    utils.queue_asynchronous_calls(True)
    yield utils
    utils.queue_asynchronous_calls(False)


class Recorder(base.AsyncEmbeddable):
    def init_embeddable(self, df, column, fail=False, **kwargs):
        self.calls = (df, column, fail, kwargs)
        if fail:
            raise ValueError("no <such> column")
        self.set_content(widgets.HTML("first"))
        self.set_content(widgets.HTML("a"), widgets.HTML("b"))


def test_embeddables_call_init_embeddable_once_with_the_arguments():
    view = Recorder("df", "col", frame_keeper="keeper", extra=1)
    assert view.calls == ("df", "col", False, {"frame_keeper": "keeper", "extra": 1})
    assert view.frame_keeper == "keeper"
    assert [w.value for w in view.children] == ["a", "b"]
    view.add_class("mine")
    view.anything = 5  # plain attributes work


def test_async_embeddable_shows_loading_until_the_deferred_run(deferred):
    view = Recorder("df", "col")
    assert list(view.children) == [view.loading] and not hasattr(view, "calls")
    deferred.run_all_queued_calls()
    assert [w.value for w in view.children] == ["a", "b"]


def test_async_embeddable_error_becomes_a_notice(deferred):
    view = Recorder("df", "col", fail=True)
    deferred.run_all_queued_calls()
    (notice,) = view.children
    assert notice.type == "error" and "ValueError" in notice.value and "no &lt;such&gt; column" in notice.value
    assert isinstance(base.caught_exceptions[-1], ValueError)


def test_async_embeddable_error_is_raised_again_in_test_mode():
    with pytest.raises(ValueError):
        Recorder("df", "col", fail=True)
    assert isinstance(base.caught_exceptions[-1], ValueError)


def test_embeddable_lets_the_error_propagate():
    class Failing(base.Embeddable):
        def init_embeddable(self, *args, **kwargs):
            raise KeyError("x")

    _environment.DEACTIVATE_ASYNC_CALLS = False
    with pytest.raises(KeyError):
        Failing()


@pytest.mark.parametrize("result, expected", [
    (None, []), ("widget", ["w"]), (("widget", "widget"), ["w", "w"]), (["widget"], ["w"]),
])
def test_plain_blocking_results(result, expected):
    w = widgets.HTML("w")
    value = {None: None, "widget": w, ("widget", "widget"): (w, w), "list": [w]}.get(
        result if not isinstance(result, list) else "list")

    @base.embeddable_plain_blocking
    def view(a, b=None, **kwargs):
        assert (a, b, kwargs) == (1, 2, {"c": 3})
        return value

    shown = view(1, b=2, c=3)
    if isinstance(value, widgets.Widget):
        assert shown is w
    else:
        assert isinstance(shown, widgets.VBox) and [c.value for c in shown.children] == expected


def test_outlet_decorators_supply_outlet_and_loading(deferred):
    seen = {}

    def fill(df, outlet=None, loading=None, **kwargs):
        seen["loading"] = loading
        outlet.children = [widgets.HTML(str(df))]
        return outlet

    blocking = base.embeddable_with_outlet_blocking(fill)(1)
    assert blocking.children[0].value == "1" and isinstance(seen["loading"], widgets.Widget)
    outlet = base.embeddable_with_outlet_async(fill)(2)
    assert len(outlet.children) == 1 and "Loading" in outlet.children[0].value
    deferred.run_all_queued_calls()
    assert outlet.children[0].value == "2"
    for decorator in (base.embeddable_with_outlet_blocking, base.embeddable_with_outlet_async):
        with pytest.raises(TypeError, match="multiple values"):
            decorator(fill)(1, outlet=widgets.VBox())


def test_plain_async_fills_its_box_later(deferred):
    box = base.embeddable_plain_async(lambda x: (widgets.HTML(x), widgets.HTML("y")))("x")
    assert len(box.children) == 1 and "Loading" in box.children[0].value
    deferred.run_all_queued_calls()
    assert [c.value for c in box.children] == ["x", "y"]


def test_decorated_errors_become_notices_outside_test_mode():
    _environment.DEACTIVATE_ASYNC_CALLS = False

    def broken(df, outlet=None, loading=None):
        raise ZeroDivisionError("boom")

    shown = base.embeddable_with_outlet_blocking(broken)(1)
    assert "ZeroDivisionError" in shown.children[0].value
    assert "ZeroDivisionError" in base.embeddable_plain_blocking(lambda: 1 / 0)().value


def test_catch_empty_df_shows_a_notice_instead_of_calling():
    calls = []
    view = base.catch_empty_df(lambda df, **kw: calls.append(df) or widgets.HTML("called"))
    for empty in (pd.DataFrame(), pd.DataFrame({"a": []}), pd.DataFrame(index=[1, 2])):
        notice = view(empty)
        assert notice.type == "info" and "empty" in notice.value
    assert calls == []
    assert view(pd.DataFrame({"a": [1]})).value == "called"


def test_user_exposed_function_supplies_a_frame_keeper_and_parent_tabs():
    from zorvex.frame_keeper import FrameKeeper

    received = {}
    view = base.user_exposed_function(lambda df, **kwargs: received.update(kwargs))
    df = pd.DataFrame({"a": [1]})
    view(df)
    assert isinstance(received["frame_keeper"], FrameKeeper) and received["parent_tabs"] is None
    keeper = received["frame_keeper"]
    received.clear()
    view(df, frame_keeper=keeper, parent_tabs="tabs")
    assert received == {"frame_keeper": keeper, "parent_tabs": "tabs"}


def test_function_hint_shows_the_frame_name_and_keeps_the_code():
    code = "zvx.plot(" + DF_OLD + ", 'a<b')"
    hint = base.get_function_hint(code)
    assert hint.code == code and "zvx.plot(df, &#x27;a&lt;b&#x27;)" in hint.value

    class Keeper:
        def get_current_df_name(self):
            return "sales"

    assert "zvx.plot(sales," in base.get_function_hint(code, frame_keeper=Keeper(), other=1).value


def test_columns_reducer_chooses_at_most_max_columns():
    df = pd.DataFrame([[1, 2, 3, 4]], columns=["a", 7, "a", "d"])
    renders = []
    reducer = base.ColumnsReducer(df=df, max_columns=3, on_render=lambda cols: renders.append(cols) or widgets.HTML(),
                                  frame_keeper=None, parent_tabs=None)
    assert renders == [["a", 7, "a"]]
    reducer.choose_positions([3, 0, 1, 2])
    reducer.render()
    assert renders[-1] == ["a", 7, "a"]
    reducer.choose_positions([3, 1])
    reducer.render()
    assert renders[-1] == [7, "d"]
    # A costly content starts with at most as many columns, and is rendered at once all the same.
    assert base.ColumnsReducer(df=df, max_columns=3, on_render=renders.append, render_content_after_init=False)
    assert renders[-1] == ["a", 7, "a"] and len(renders) == 4


def test_columns_reducer_starts_a_costly_content_with_a_quick_choice():
    df = pd.DataFrame([[0] * 30] * 6000, columns=[f"c{i}" for i in range(30)])
    renders = []
    reducer = base.ColumnsReducer(df=df, max_columns=100, on_render=lambda cols: renders.append(cols) or widgets.HTML(),
                                  render_content_after_init=False)
    assert renders == [[f"c{i}" for i in range(8)]]  # rendered at once, no click needed
    assert reducer.info.value.startswith("Showing the first 8 of 30 columns")
    assert "click <b>Choose columns</b>, pick them and click <b>Apply</b>" in reducer.info.value
    assert reducer.selector.value == list(range(8))
    reducer.choose_positions([0, 20, 29])
    reducer.render()
    assert renders[-1] == ["c0", "c20", "c29"] and reducer.info.value == "Showing 3 of 30 columns"


@pytest.mark.parametrize("rows, columns, quick", [
    (6000, 30, 8),     # a long frame: the scores use 5,000 sampled rows each
    (1_000_000, 30, 8),
    (891, 12, 12),     # short frames score quickly: every column while there are few
    (891, 40, 14),
    (10, 100, 19),
    (6000, 5, 5),
])
def test_the_quick_choice_shrinks_with_the_rows(rows, columns, quick):
    assert min(columns, base.quick_choice_size(rows, 100)) == quick


def test_map_concurrently_keeps_the_order_and_counts_what_is_done():
    done = []
    assert base.map_concurrently(lambda x: x * x, range(20), on_done=done.append) == [x * x for x in range(20)]
    assert done == list(range(1, 21))
    assert base.map_concurrently(str, []) == []


@pytest.mark.skipif(base.worker_count() < 2, reason="one core: the calls run one after the other")
def test_map_concurrently_runs_the_calls_at_the_same_time_and_nested_calls_inline():
    import threading

    together = threading.Barrier(2, timeout=60)  # only met by two calls running at once

    def call(x):
        together.wait()
        inner = base.map_concurrently(lambda y: (y, threading.current_thread().name), [1, 2, 3])
        return x, threading.current_thread().name, inner

    results = base.map_concurrently(call, ["a", "b"])
    assert [x for x, _, _ in results] == ["a", "b"]
    for _, thread, inner in results:
        assert thread.startswith("zorvex-worker")
        assert inner == [(1, thread), (2, thread), (3, thread)]  # inline on the same worker


def test_map_concurrently_raises_the_first_failure_and_drops_the_rest():
    def call(x):
        if x == 3:
            raise ValueError("three")
        return x

    with pytest.raises(ValueError, match="three"):
        base.map_concurrently(call, range(10))
    assert base.map_concurrently(call, [1, 2]) == [1, 2]  # the pool still works


def test_a_forked_process_gets_a_pool_of_its_own(monkeypatch):
    first = base._shared_pool()
    assert base._shared_pool() is first
    monkeypatch.setattr(base, "_pool_pid", -1)  # as in a child forked after the pool was made
    assert base._shared_pool() is not first


def test_work_not_started_when_the_interpreter_exits_is_dropped(run_python):
    out = run_python("""
        import threading
        import time
        from zorvex.explorix import base

        started = []

        def call(item):
            started.append(item)
            while not base._exiting:  # busy until the interpreter begins to exit
                time.sleep(0.01)
            return item

        def view():
            try:
                base.map_concurrently(call, range(200))
            except Exception as error:
                print(type(error).__name__, len(started), base.worker_count())

        threading.Thread(target=view).start()
        while not started:
            time.sleep(0.01)
    """)
    error, started, workers = out.stdout.split()
    assert error == "CancelledError" and 1 <= int(started) <= int(workers) < 200


def test_rows_sampler_samples_with_the_seed():
    df = pd.DataFrame({"a": range(100)})
    seen = []
    sampler = base.RowsSampler(df=df, max_rows=10, on_render=lambda d: seen.append(d) or widgets.HTML("x"),
                               notification_text="sampled!")
    assert len(seen[0]) == 10 and sampler.children[0].value == "sampled!"
    base.RowsSampler(df=df, max_rows=10, on_render=lambda d: seen.append(d) or widgets.HTML("x"))
    assert list(seen[0].index) == list(seen[1].index)
    base.RowsSampler(df=df, max_rows=100, on_render=lambda d: seen.append(d) or widgets.HTML("x"))
    assert seen[2] is df


def test_lazy_widgets_load_only_when_asked():
    calls = []
    placeholder, load = base.new_lazy_widget_decorator(lambda *a, **k: calls.append((a, k)) or widgets.HTML("w"), 1, k=2)
    assert calls == [] and list(placeholder.children) == []
    assert load() is None and calls == [((1,), {"k": 2})] and placeholder.children[0].value == "w"
    placeholder, load = base.lazy_widget_old(lambda *a, **k: (widgets.HTML("a"), widgets.HTML("b")), (1,), {"k": 2})
    load()
    assert [c.value for c in placeholder.children] == ["a", "b"]
    with pytest.raises(TypeError):
        base.lazy_widget_old(print, (), {}, {})


def test_loading_widget_and_spinner():
    assert base.get_loading_widget() is not base.get_loading_widget()
    assert "spin" in base.css_spinner()
