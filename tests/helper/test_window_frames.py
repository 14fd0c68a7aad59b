"""Tests of the outlets and the loader-and-error decorator."""

import ipywidgets as widgets
import pytest

from zorvex.helper import utils, window_frames
from zorvex.helper.error import ZorvexError
from zorvex.helper.window_frames import (
    FullParentModal,
    TabWindow,
    Window,
    WindowToBeOverriden,
    WindowWithLoaderAndErrorModal,
    show_loader_and_maybe_error_modal,
)


@pytest.fixture(autouse=True)
def clean_recordings():
    window_frames.clear_caught_exceptions()
    utils.clear_logged_events()
    yield
    window_frames.clear_caught_exceptions()
    utils.clear_logged_events()


class View:
    """A minimal view: what the outlets and the decorator see of one."""

    def __init__(self, name="view", outlet=None, message=None):
        self.name = name
        self.outlet = outlet
        self.message = message
        self.notices = []

    def get_exception_message(self, exception):
        return self.message

    def df_did_change(self):
        self.notices.append("df_did_change")

    def tab_got_selected(self):
        self.notices.append("tab_got_selected")


class FakeSection:
    """What a tab window needs of its tab section."""

    def __init__(self):
        self.tab_windows = []
        self.active_window = None
        self.calls = []

    def register_window(self, window):
        self.tab_windows.append(window)
        self.calls.append(("register", window))

    def activate_tab(self, window):
        self.active_window = window
        self.calls.append(("activate", window))

    def remove_tab(self, window):
        self.tab_windows.remove(window)
        window.outlet.children = []
        self.calls.append(("remove", window))


# --- Window ------------------------------------------------------------------------------------

def test_new_window_is_hidden_and_shows_nothing():
    window = Window()
    assert window.is_visible() is False
    assert window.does_display(View()) is False
    assert "zorvex-hidden" in window._dom_classes
    assert list(window.content_outlet.children) == []


def test_show_view_set_title_and_content():
    window = Window()
    view = View()
    content = widgets.HTML("form")
    window.show_view(view)
    window.set_title("Fill <missing>")
    window.set_content(content)
    assert window.does_display(view)
    assert list(window.content_outlet.children) == [content]
    assert window.title_html.value == "<b>Fill &lt;missing&gt;</b>"
    assert window.header in window.children


def test_set_content_replaces_with_exactly_one_widget():
    window = Window()
    window.show_view(View())
    first, second = widgets.HTML("1"), widgets.HTML("2")
    window.set_content(first)
    window.set_content(second)
    assert list(window.content_outlet.children) == [second]


def test_show_view_replaces_the_stack_and_push_view_stacks():
    window = Window()
    a, b, c = View("a"), View("b"), View("c")
    window.show_view(a)
    window.push_view(b)
    assert window.get_views() == [a, b]
    assert window.does_display(b) and not window.does_display(a)
    assert window.back_button in window.header.children
    window.show_view(c)
    assert window.get_views() == [c]
    assert window.back_button not in window.header.children


def test_pushing_a_view_again_moves_it_to_the_top():
    window = Window()
    a, b = View("a"), View("b")
    window.show_view(a)
    window.push_view(b)
    window.push_view(a)
    assert window.get_views() == [b, a]


def test_back_restores_the_title_and_content_of_the_view_below():
    window = Window()
    a, b = View("a"), View("b")
    content_a = widgets.HTML("a")
    window.show_view(a)
    window.set_title("A")
    window.set_content(content_a)
    window.push_view(b)
    window.set_title("B")
    window.set_content(widgets.HTML("b"))
    window.back_button.click()
    assert window.does_display(a)
    assert list(window.content_outlet.children) == [content_a]
    assert window.title_html.value == "<b>A</b>"


def test_show_and_hide_call_their_callbacks_on_changes_only():
    calls = []
    window = WindowWithLoaderAndErrorModal(
        show_header=True, on_show=lambda: calls.append("show"), on_hide=lambda: calls.append("hide")
    )
    window.show()
    window.show()
    assert window.is_visible()
    window.close_button.click()
    window.hide()
    assert calls == ["show", "hide"]
    assert window.is_visible() is False


def test_window_without_header_and_css_classes():
    window = Window(show_header=False, css_classes=["zorvex-window-without-border"])
    window.show_view(View())
    assert window.header not in window.children
    assert "zorvex-window-without-border" in window._dom_classes


def test_set_content_before_any_view_is_an_error():
    with pytest.raises(RuntimeError, match="shows no view"):
        Window().set_content(widgets.HTML())


def test_every_kind_of_outlet_is_a_window():
    section = FakeSection()
    outlets = [
        TabWindow(section, View(), widgets.HTML(), widgets.VBox()),
        WindowWithLoaderAndErrorModal(),
        WindowToBeOverriden(),
        FullParentModal(),
    ]
    assert all(isinstance(outlet, Window) for outlet in outlets)
    assert "zorvex-full-parent-modal" in outlets[3]._dom_classes


# --- WindowToBeOverriden -------------------------------------------------------------------------

def test_placeholder_outlet_is_harmless_to_ask_and_refuses_content():
    outlet = WindowToBeOverriden()
    view = View()
    assert outlet.does_display(view) is False
    assert outlet.is_visible() is False
    outlet.hide()
    children = tuple(outlet.children)
    for call, args in [("show_loader", ()), ("show_error", (widgets.HTML("x"),)), ("hide_error", ()),
                       ("hide_loader", ())]:
        getattr(outlet, call)(*args)  # the decorator's calls on a view never shown
    assert tuple(outlet.children) == children
    for call, args in [("show_view", (view,)), ("push_view", (view,)), ("set_title", ("t",)),
                       ("set_content", (widgets.HTML(),)), ("show", ())]:
        with pytest.raises(RuntimeError, match="before the view was shown"):
            getattr(outlet, call)(*args)


# --- TabWindow ---------------------------------------------------------------------------------

@pytest.fixture
def tab_parts():
    section = FakeSection()
    view = View()
    tab = widgets.HTML()  # stands in for the Tab header: only its title is used
    tab.title = ""
    box = widgets.VBox()
    return section, view, tab, box


def test_tab_window_registers_once_when_made(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    assert section.tab_windows == [window]
    assert window.tab is tab and window.outlet is box
    window.show_view(view)
    window.show()
    window.show()
    assert section.tab_windows == [window]
    assert section.calls.count(("activate", window)) == 2


def test_tab_window_title_and_content(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    window.show_view(view)
    content = widgets.HTML("grid")
    window.set_title("Data")
    window.set_content(content)
    assert tab.title == "Data"
    assert list(box.children) == [content]
    assert window.does_display(view)


def test_tab_window_visibility_follows_the_active_window(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    assert window.is_visible() is False
    window.show()
    assert window.is_visible() is True


def test_tab_window_forwards_notices(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    window.df_did_change()
    window.tab_got_selected()
    assert view.notices == ["df_did_change", "tab_got_selected"]
    plain = TabWindow(section, object(), widgets.HTML(), widgets.VBox())
    plain.df_did_change()  # a view without the methods is fine
    plain.tab_got_selected()


def test_hiding_one_of_two_tabs_removes_it(tab_parts):
    section, view, tab, box = tab_parts
    first = TabWindow(section, view, tab, box)
    second = TabWindow(section, View(), widgets.HTML(), widgets.VBox())
    second.hide()
    assert section.tab_windows == [first]
    assert ("remove", second) in section.calls


def test_hiding_the_only_tab_removes_it_too(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    window.show_view(view)
    window.set_content(widgets.HTML("x"))
    window.hide()
    assert list(box.children) == []
    assert section.tab_windows == []
    assert ("remove", window) in section.calls


def test_hiding_a_closed_tab_again_leaves_its_former_box_alone(tab_parts):
    section, view, tab, box = tab_parts
    first = TabWindow(section, view, tab, box)
    TabWindow(section, View(), widgets.HTML(), widgets.VBox())
    first.hide()
    other_tab_content = widgets.HTML("another tab")
    box.children = [other_tab_content]  # the pool gave the box to a new tab
    first.hide()
    assert list(box.children) == [other_tab_content]
    assert section.calls.count(("remove", first)) == 1


def test_a_hidden_only_tab_never_shares_its_box_with_the_next_tab():
    """With the real tab section: the pool hands out empty boxes, so a hidden tab must let go."""
    import pandas as pd

    from zorvex.frame_keeper import FrameKeeper
    from zorvex.helper import TabSection, TabViewable

    class Page(TabViewable):
        def __init__(self, text, **kwargs):
            super().__init__(**kwargs)
            self.text = text

        def render(self, *args, **kwargs):
            self.set_title(self.text)
            self.set_content(widgets.HTML(self.text))

    df = pd.DataFrame({"a": [1]})
    keeper = FrameKeeper(df, symbols={"df": df}, df_name="df")
    section = TabSection(keeper)
    one = Page("one", frame_keeper=keeper)
    section.add_tab(one)
    one.hide()
    assert section.tab_windows == [] and section.active_window is None
    two = Page("two", frame_keeper=keeper)
    section.add_tab(two)
    (window,) = section.tab_windows
    one.update()  # the hidden view renders again: nothing of it may reach the new tab
    (content,) = window.outlet.children
    assert content.children[0].value == "two"
    assert one.is_displayed() is False


def test_tab_window_shows_loader_and_error_in_its_box(tab_parts):
    section, view, tab, box = tab_parts
    window = TabWindow(section, view, tab, box)
    window.show_view(view)
    content = widgets.HTML("form")
    window.set_content(content)
    window.show_loader()
    assert list(box.children) == [content, window.loader]
    window.hide_loader()
    error = widgets.HTML("bad")
    window.show_error(error)
    assert box.children[0] is content and len(box.children) == 2
    assert box.children[1].children[0] is error
    window.hide_error()
    assert list(box.children) == [content]


def _shown(kind):
    """A window of ``kind`` showing a form: (window, the box whose children the browser draws,
    the child that holds the form)."""
    form = widgets.HTML("form")
    if kind == "tab-window":
        box = widgets.VBox()
        tab = widgets.HTML()
        tab.title = ""
        window = TabWindow(FakeSection(), View(), tab, box)
        window.show_view(window.view)
        window.set_content(form)
        return window, box, form
    window = Window() if kind == "window" else WindowWithLoaderAndErrorModal()
    window.show_view(View())
    window.set_content(form)
    if kind == "modal-with-tab-section":
        section = widgets.VBox()
        window.children = [section]  # what a loader's run does
        return window, window, section
    return window, window, window.content_outlet


@pytest.mark.parametrize("kind", ["window", "modal", "tab-window", "modal-with-tab-section"])
def test_loader_and_error_never_move_what_comes_before_them(kind):
    """The browser draws anew every child from the first changed position on: the loader and the
    error box come and go after the content, so the content's views stay (drawing them anew
    around a short call failed in the browser while they were still being drawn)."""
    window, box, content = _shown(kind)
    before = list(box.children)
    kept = before[: before.index(content) + 1]
    for step in (window.show_loader, lambda: window.show_error(widgets.HTML("bad")), window.hide_loader,
                 window.hide_error):
        step()
        assert list(box.children)[: len(kept)] == kept
    assert list(box.children) == before


# --- the decorator -----------------------------------------------------------------------------

class Worker(View):
    def __init__(self, outlet, error=None, message=None):
        super().__init__(outlet=outlet, message=message)
        self.error = error
        self.calls = []
        self.loading_seen = None

    @show_loader_and_maybe_error_modal
    def run(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        self.loading_seen = self.outlet._loading
        if self.error is not None:
            raise self.error
        return "ignored"


def shown_window(view):
    window = Window()
    window.show_view(view)
    window.set_content(widgets.HTML("form"))
    view.outlet = window
    return window


def test_decorator_passes_arguments_and_shows_the_loader_while_running():
    worker = Worker(outlet=None)
    window = shown_window(worker)
    assert worker.run(1, 2, key="v") is None
    assert worker.calls == [((1, 2), {"key": "v"})]
    assert worker.loading_seen is True
    assert window._loading is False
    assert window.get_error() is None
    assert window_frames.caught_exceptions == []


def test_decorator_shows_a_zorvex_error_message_as_given():
    error = ZorvexError("Please choose a <b>column</b>")
    worker = Worker(outlet=None, error=error)
    window = shown_window(worker)
    assert worker.run() is None
    shown = window.get_error()
    assert shown.value == "Please choose a <b>column</b>"
    assert shown.type == "error"
    assert window_frames.caught_exceptions == [error]
    assert window._loading is False


def test_decorator_escapes_other_exceptions():
    worker = Worker(outlet=None, error=KeyError("<script>"))
    window = shown_window(worker)
    worker.run()
    assert "&lt;script&gt;" in window.get_error().value
    assert "KeyError" in window.get_error().value
    assert "<script>" not in window.get_error().value


def test_decorator_uses_the_views_exception_message():
    message = widgets.HTML("custom")
    worker = Worker(outlet=None, error=ValueError("x"), message=message)
    window = shown_window(worker)
    worker.run()
    assert window.get_error() is message


def test_decorator_falls_back_when_the_message_hook_fails():
    class Faulty(Worker):
        def get_exception_message(self, exception):
            raise RuntimeError("hook failed")

    worker = Faulty(outlet=None, error=ValueError("original"))
    window = shown_window(worker)
    worker.run()
    assert "original" in window.get_error().value
    assert [type(e) for e in window_frames.caught_exceptions] == [ValueError, RuntimeError]


def test_decorator_ignores_a_message_hook_that_gives_no_widget():
    worker = Worker(outlet=None, error=ValueError("original"), message="<b>not a widget</b>")
    window = shown_window(worker)
    worker.run()
    assert "original" in window.get_error().value
    window.set_content(widgets.HTML("the view renders again"))  # the window still draws


def test_decorator_records_the_error_event():
    worker = Worker(outlet=None, error=ValueError("x"))
    shown_window(worker)
    worker.run()
    events = [e for e in utils.get_logged_events() if e["kind"] == "error"]
    assert events and events[-1]["action"] == "show error output"
    assert events[-1]["origin"] == "Worker"


def test_decorator_never_raises_without_an_outlet():
    worker = Worker(outlet=WindowToBeOverriden(), error=ValueError("x"))
    assert worker.run() is None
    assert len(window_frames.caught_exceptions) == 1


def test_next_run_clears_the_previous_error():
    worker = Worker(outlet=None, error=ValueError("x"))
    window = shown_window(worker)
    worker.run()
    worker.error = None
    worker.run()
    assert window.get_error() is None


def test_decorator_runs_inline_whatever_the_switch(monkeypatch):
    env = pytest.importorskip("zorvex._environment")
    for switch in (True, False):
        monkeypatch.setattr(env, "DEACTIVATE_ASYNC_CALLS", switch)
        worker = Worker(outlet=None, error=ValueError("x"))
        shown_window(worker)
        assert worker.run() is None
        assert worker.calls == [((), {})]


class Mover(View):
    """A view whose run moves it into another outlet, as a loader's run does."""

    def __init__(self, outlet, target, error=None):
        super().__init__(outlet=outlet)
        self.target = target
        self.error = error

    @show_loader_and_maybe_error_modal
    def run(self):
        self.outlet = self.target
        if self.error is not None:
            raise self.error


@pytest.mark.parametrize("error", [None, ValueError("late")], ids=["success", "failure"])
def test_decorator_uses_the_outlet_the_run_started_in(error):
    window, tab_window = WindowWithLoaderAndErrorModal(), Window()
    mover = Mover(outlet=None, target=tab_window, error=error)
    window.show_view(mover)
    mover.outlet = window
    mover.run()
    assert window._loading is False and window.loader not in window.children
    assert tab_window.get_error() is None
    assert (window.get_error() is not None) is (error is not None)


def test_error_above_a_tab_section_that_replaced_the_window():
    from widget_state import assert_restorable, opened_widgets

    since = opened_widgets()
    window = WindowWithLoaderAndErrorModal()
    view = View()
    window.show_view(view)
    window.set_content(widgets.HTML("loader form"))
    section = widgets.VBox()
    window.children = [section]  # what a loader's run does
    window.show_loader()
    window.hide_loader()
    assert list(window.children) == [section]
    window.show_error(widgets.HTML("bad"))
    assert window.children[0] is section and window.error_outlet in window.children
    window.hide_error()
    assert list(window.children) == [section]
    # the error area lets go of the closed panel: a page reload still gets every widget's state
    assert window.error_outlet.children == ()
    assert_restorable(since=since)


def test_raw_exceptions_add_the_traceback(monkeypatch):
    env = pytest.importorskip("zorvex._environment")
    monkeypatch.setattr(env, "SHOW_RAW_EXCEPTIONS", True)
    worker = Worker(outlet=None, error=ValueError("x"))
    window = shown_window(worker)
    worker.run()
    assert "<pre>" in window.get_error().value and "Traceback" in window.get_error().value


def test_closed_tab_window_leaves_its_former_box_alone(tab_parts):
    section, view, tab, box = tab_parts
    first = TabWindow(section, view, tab, box)
    TabWindow(section, View(), widgets.HTML(), widgets.VBox())
    first.show_view(view)
    first.hide()  # removed: the box is free for the next tab
    new_content = widgets.HTML("another tab")
    box.children = [new_content]
    first.set_content(widgets.HTML("late content"))
    assert list(box.children) == [new_content]
    assert first.does_display(view) is False
