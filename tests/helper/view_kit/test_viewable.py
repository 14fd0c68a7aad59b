"""The view module as loaded, Viewable and its outlet protocol, TabViewable."""

import importlib.machinery
import textwrap

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from IPython.core.formatters import IPythonDisplayFormatter

import zorvex.helper
from zorvex import _environment
from zorvex.helper import utils, view_kit, window_frames
from zorvex.helper.error import ZorvexError
from zorvex.helper.view_kit import TabSection, TabViewable, Transformation, Viewable


# ------------------------------------------------------------------ the module


def test_module_is_a_compiled_extension():
    assert view_kit.__file__.endswith(tuple(importlib.machinery.EXTENSION_SUFFIXES))


def test_load_time_imports_are_the_very_objects():
    from IPython.display import display

    import zorvex.widgets

    expected = {
        "textwrap": textwrap,
        "display": display,
        "widgets": widgets,
        "pd": pd,
        "np": np,
        "env": _environment,
        "DEBUG_CODE": utils.DEBUG_CODE,
        "log_action": utils.log_action,
        "log_view": utils.log_view,
        "replace_code_placeholder": utils.replace_code_placeholder,
        "VSpace": utils.VSpace,
        "exec_code": utils.exec_code,
        "ZorvexError": ZorvexError,
        "show_loader_and_maybe_error_modal": window_frames.show_loader_and_maybe_error_modal,
        "TabWindow": window_frames.TabWindow,
        "Window": window_frames.Window,
        "WindowToBeOverriden": window_frames.WindowToBeOverriden,
        "WindowWithLoaderAndErrorModal": window_frames.WindowWithLoaderAndErrorModal,
        "Text": zorvex.widgets.Text,
        "Button": zorvex.widgets.Button,
    }
    for name, value in expected.items():
        assert getattr(view_kit, name) is value, name
    assert not hasattr(view_kit, "__all__")


def test_classes_and_their_bases():
    assert view_kit.Viewable.__bases__ == (object,)
    assert view_kit.TabViewable.__bases__ == (Viewable,)
    assert view_kit.Transformation.__bases__ == (Viewable,)
    assert view_kit.Loader.__bases__ == (TabViewable,)
    assert view_kit.TabSection.__bases__ == (widgets.VBox,)
    assert view_kit.OutletManager.__bases__ == (widgets.VBox,)
    for name in ["Viewable", "TabViewable", "Transformation", "Loader", "TabSection"]:
        assert getattr(zorvex.helper, name) is getattr(view_kit, name)
        assert getattr(view_kit, name).__module__ == "zorvex.helper.view_kit"


@pytest.mark.parametrize("cls, method, marker", [
    (Viewable, "render", "TO BE OVERRIDEN"),
    (Viewable, "get_exception_message", "CAN BE OVERRIDEN"),
    (Transformation, "get_code", "SHOULD BE OVERRIDEN"),
    (Transformation, "get_description", "CAN BE OVERRIDEN"),
    (Transformation, "is_valid_transformation", "CAN BE OVERRIDEN"),
    (Transformation, "get_metainfos", "CAN BE OVERRIDEN"),
    (Transformation, "get_transformation_insight", "CAN BE OVERRIDEN"),
    (Transformation, "reset_preview_columns_selection", "CAN BE OVERRIDEN"),
    (view_kit.Loader, "get_code", "SHOULD BE OVERRIDEN"),
])
def test_hook_docstrings_open_with_their_marker(cls, method, marker):
    assert getattr(cls, method).__doc__.startswith(marker)


def test_classes_carry_documentation():
    for cls in [Viewable, TabViewable, Transformation, view_kit.Loader, TabSection, view_kit.OutletManager]:
        assert cls.__doc__ and cls.__doc__.strip()
    assert "TabWindow" in TabViewable.__doc__
    assert "LoaderPlugin" in view_kit.Loader.__doc__
    assert "flicker" in view_kit.OutletManager.__doc__


# ------------------------------------------------------------------ Viewable: construction


class MyView(Viewable):
    def render(self, *args, **kwargs):
        self.set_title("Mine")
        self.set_content(widgets.HTML("content"))


def test_a_new_view_has_its_defaults():
    view = Viewable()
    assert view.frame_keeper is None
    assert view.kwargs == {}
    assert isinstance(view.spacer, widgets.Widget)
    assert isinstance(view._did_render_callbacks, widgets.CallbackDispatcher)
    assert view._did_render_callbacks.callbacks == []
    assert "outlet" not in vars(view)
    assert view.outlet is Viewable.outlet
    assert isinstance(Viewable.outlet, window_frames.WindowToBeOverriden)


def test_fields_are_set_in_order():
    assert list(vars(Viewable(extra=1))) == ["frame_keeper", "kwargs", "spacer", "_did_render_callbacks"]


@pytest.mark.parametrize("cls, args", [
    (Viewable, (1,)),
    (MyView, ("df",)),
    (MyView, (None, None)),
    (TabViewable, (1,)),
])
def test_positional_arguments_are_refused_naming_the_class(cls, args):
    with pytest.raises(ValueError) as info:
        cls(*args)
    name = cls.__name__
    assert str(info.value) == f"{name} only accepts keyword arguments, e.g. {name}(df=df)"


def test_unknown_keywords_end_up_in_kwargs():
    view = MyView(column="a", other=[1])
    assert view.kwargs == {"column": "a", "other": [1]}


def test_df_makes_a_keeper_that_replaces_a_given_one(frame, symbols, keeper):
    from zorvex.frame_keeper import FrameKeeper

    view = MyView(df=frame, symbols=symbols, frame_keeper=keeper)
    assert isinstance(view.frame_keeper, FrameKeeper)
    assert view.frame_keeper is not keeper
    assert view.frame_keeper.symbols is symbols
    assert view.get_df() is frame


def test_frame_keeper_is_taken_as_given(keeper):
    view = MyView(frame_keeper=keeper)
    assert view.frame_keeper is keeper
    assert view.get_df() is keeper.get_current_df()


@pytest.mark.parametrize("df, type_text", [
    ([1, 2], "<class 'list'>"),
    (pd.Series([1]), "<class 'pandas.core.series.Series'>"),
    ({"a": [1]}, "<class 'dict'>"),
])
def test_df_that_is_not_a_frame_is_refused(df, type_text):
    with pytest.raises(ValueError) as info:
        MyView(df=df)
    assert str(info.value) == (
        "The df keyword-argument needs to be a pandas.DataFrame or None but it is a " + type_text
    )


def test_get_df_without_keeper():
    with pytest.raises(ZorvexError) as info:
        MyView().get_df()
    assert str(info.value) == "get_df() is not available because this viewable does not have a DataframeManager"


def test_render_of_the_base_raises_not_implemented(outlet, events):
    view = Viewable()
    with pytest.raises(NotImplementedError) as info:
        view.render_in(outlet)
    assert str(info.value) == ""
    # the outlet was set and told, nothing after the render happened
    assert view.outlet is outlet
    assert outlet.calls == [("show_view", view)]
    assert events == []


# ------------------------------------------------------------------ Viewable: render life cycle


class RecordingView(Viewable):
    def __init__(self, calls, **kwargs):
        super().__init__(**kwargs)
        self.calls = calls

    def render(self, *args, **kwargs):
        self.calls.append(("render", args, kwargs))
        self.set_title("Title")


@pytest.fixture
def view(calls):
    view = RecordingView(calls)
    view.on_did_render(lambda v: calls.append(("callback", v)))
    return view


def test_render_in_runs_the_life_cycle_in_order(view, outlet, calls, events):
    view.render_in(outlet, 1, key="x")
    assert view.outlet is outlet
    assert calls == [
        ("show_view", view),
        ("render", (1,), {"key": "x"}),
        ("set_title", "Title"),
        ("log_view", view),
        ("callback", view),
        ("show",),
    ]
    assert events == [("log_view", "views", view, "render view", {})]


@pytest.mark.parametrize("show", [
    lambda view, outlet: view.add_to(outlet),
    lambda view, outlet: view.render_in(outlet, push=True),
])
def test_add_to_pushes_the_view(view, outlet, calls, events, show):
    show(view, outlet)
    assert [call[0] for call in calls] == ["push_view", "render", "set_title", "log_view", "callback", "show"]
    assert calls[-3][1] is view


def test_add_to_refuses_a_second_push(view, outlet):
    with pytest.raises(TypeError):
        view.add_to(outlet, push=False)


def test_showing_again_renders_anew(view, outlet, calls, events):
    other = type(outlet)(calls)
    view.render_in(outlet)
    view.render_in(other)
    assert view.outlet is other
    assert [call[0] for call in calls].count("render") == 2
    assert len(events) == 2


@pytest.mark.parametrize("displays", [False, True])
def test_update_renders_only_a_displayed_view(view, outlet, calls, events, displays):
    view.render_in(outlet)
    calls.clear()
    outlet.displays = displays
    view.update()
    if displays:
        assert [call[0] for call in calls] == ["does_display", "render", "set_title", "log_view", "callback"]
    else:
        assert [call[0] for call in calls] == ["does_display"]


def test_update_of_a_view_never_shown_does_nothing(view, calls, events):
    view.update()
    assert calls == [] and events == []


def test_did_render_callbacks_run_after_each_render_until_removed(outlet, events):
    seen = []
    view = MyView()
    callback = seen.append
    view.on_did_render(callback)
    view.render_in(outlet)
    view.update()
    assert seen == [view, view]
    view.on_did_render(callback, remove=True)
    view.update()
    assert seen == [view, view]


@pytest.mark.parametrize("displays, visible, expected, asked", [
    (False, True, False, False),
    (True, False, False, True),
    (True, True, True, True),
])
def test_is_visible_asks_the_outlet_only_when_displayed(outlet, displays, visible, expected, asked):
    view = MyView()
    view.outlet = outlet
    outlet.displays, outlet.visible = displays, visible
    assert view.is_visible() is expected
    assert view.is_displayed() is displays
    assert (("is_visible",) in outlet.calls) is asked


@pytest.mark.parametrize("children", [(), ("a", "b")])
def test_set_content_hands_one_box(outlet, children):
    items = [widgets.HTML(text) for text in children]
    view = MyView()
    view.outlet = outlet
    view.set_content(*items, anything="ignored")
    assert isinstance(outlet.content, widgets.VBox)
    assert list(outlet.content.children) == items


def test_set_title_and_hide_go_to_the_outlet(outlet):
    view = MyView()
    view.outlet = outlet
    view.set_title("T")
    view.hide()
    assert outlet.calls == [("set_title", "T"), ("hide",)]


def test_view_in_a_real_window(events):
    window = window_frames.Window()
    view = MyView()
    view.render_in(window)
    assert view.is_displayed()
    assert view.is_visible()


# ------------------------------------------------------------------ TabViewable


class CountingTabView(TabViewable):
    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.renders = 0

    def render(self, *args, **kwargs):
        self.renders += 1
        self.set_title("Tab view")
        self.set_content(widgets.HTML("tab content"))


class RecordingWindow(window_frames.Window):
    """A real Window that also records the protocol calls."""

    def __init__(self, calls):
        super().__init__()
        self._calls = calls

    def show_view(self, view):
        self._calls.append(("show_view", view))
        super().show_view(view)

    def show(self):
        self._calls.append(("show",))
        super().show()


def test_tab_view_defaults():
    view = CountingTabView()
    assert view.parent_tabs is None
    assert view._df_is_outdated is False
    assert list(vars(view))[:6] == [
        "frame_keeper", "kwargs", "spacer", "_did_render_callbacks", "parent_tabs", "_df_is_outdated"]
    section = object()
    assert CountingTabView(parent_tabs=section).parent_tabs is section


@pytest.mark.parametrize("notices, renders", [
    ("", 0),
    ("selected", 0),
    ("changed selected", 1),
    ("changed selected selected", 1),
    ("changed changed selected", 1),
    ("changed selected changed selected", 2),
])
def test_a_frame_change_renders_once_at_the_next_selection(outlet, notices, renders):
    view = CountingTabView()
    view.outlet = outlet
    for notice in notices.split():
        {"changed": view.df_did_change, "selected": view.tab_got_selected}[notice]()
    assert view.renders == renders
    assert view._df_is_outdated is False


def test_render_on_selection_reports_nothing_and_runs_no_callbacks(outlet, events):
    view = CountingTabView()
    view.outlet = outlet
    seen = []
    view.on_did_render(seen.append)
    view.df_did_change()
    view.tab_got_selected()
    assert view.renders == 1
    assert seen == [] and events == []


def test_update_leaves_an_outdated_view_outdated(events):
    view = CountingTabView()
    view.render_in(window_frames.Window())
    view.df_did_change()
    view.update()
    assert view.renders == 2 and view._df_is_outdated is True
    view.tab_got_selected()
    assert view.renders == 3


def test_render_in_a_window_runs_the_life_cycle(calls, events):
    window = RecordingWindow(calls)
    view = CountingTabView()
    view.on_did_render(lambda v: calls.append(("callback",)))
    view.render_in(window)
    assert [call[0] for call in calls] == ["show_view", "log_view", "callback", "show"]
    assert view.renders == 1 and view.outlet is window


def test_render_in_takes_exactly_one_outlet():
    with pytest.raises(TypeError):
        CountingTabView().render_in(window_frames.Window(), 1)


def test_render_in_anything_else_opens_a_tab(keeper, events):
    section = TabSection(keeper)
    view = CountingTabView(frame_keeper=keeper)
    view.render_in(section)
    assert len(section.tab_windows) == 1
    tab_window = section.tab_windows[0]
    assert isinstance(tab_window, window_frames.TabWindow)
    assert view.outlet is tab_window
    assert tab_window.tab.closable is True
    assert tab_window.tab.title == "Tab view"
    assert view.renders == 1


def test_render_in_a_non_window_calls_add_tab():
    added = []

    class Section:
        def add_tab(self, viewable, *args, **kwargs):
            added.append((viewable, args, kwargs))

    view = CountingTabView()
    view.render_in(Section())
    assert added == [(view, (), {})]


def test_tab_view_content_box_carries_the_min_height_class(outlet):
    content = widgets.HTML("a")
    view = CountingTabView()
    view.outlet = outlet
    view.set_content(content, ignored=True)
    assert list(outlet.content.children) == [content]
    assert "zorvex-min-height-for-tab-viewables" in outlet.content._dom_classes


@pytest.mark.parametrize("hook", ["_ipython_display_", "_notebook_display_"])
def test_displaying_a_tab_view_builds_a_section(keeper, events, displayed, hook):
    from zorvex.wrangler import Wrangler

    view = CountingTabView(frame_keeper=keeper)
    getattr(view, hook)("ignored", also="ignored")
    assert len(displayed) == 1
    section = displayed[0]
    assert isinstance(section, TabSection)
    assert keeper.tab_section is section
    first, second = section.tab_windows
    assert isinstance(keeper.wrangler, Wrangler)
    assert keeper.wrangler.outlet is first
    assert keeper.wrangler.parent_tabs is section
    assert keeper.wrangler.frame_keeper is keeper
    assert view.outlet is second
    assert first.tab.closable is False and second.tab.closable is False


def test_ipython_calls_the_display_hook(keeper, events, displayed):
    view = CountingTabView(frame_keeper=keeper)
    assert IPythonDisplayFormatter()(view) is True
    assert len(displayed) == 1 and isinstance(displayed[0], TabSection)


def test_displaying_a_tab_view_without_keeper_fails(displayed):
    with pytest.raises(AttributeError):
        CountingTabView()._ipython_display_()
    assert displayed == []
