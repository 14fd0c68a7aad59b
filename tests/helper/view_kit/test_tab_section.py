"""TabSection (tabs of one frame keeper) and OutletManager (the pool of content boxes)."""

import ipywidgets as widgets
import pytest

from zorvex.helper import window_frames
from zorvex.helper.view_kit import OutletManager, TabSection, TabViewable
from zorvex.widgets import Tab


class NamedView(TabViewable):
    """A tab view that records the notices it gets into a shared list."""

    def __init__(self, name, log, **kwargs):
        super().__init__(**kwargs)
        self.name = name
        self.log = log

    def render(self, *args, **kwargs):
        self.set_title(self.name)
        self.set_content(widgets.HTML(self.name))

    def df_did_change(self):
        self.log.append(("changed", self.name))
        super().df_did_change()

    def tab_got_selected(self):
        self.log.append(("selected", self.name))
        super().tab_got_selected()


@pytest.fixture
def log():
    return []


@pytest.fixture
def section(keeper):
    return TabSection(keeper)


@pytest.fixture
def add(section, log, events):
    """``add(name, closable=True)`` adds a NamedView tab and returns its tab window."""

    def add_view(name, closable=True):
        view = NamedView(name, log)
        section.add_tab(view, closable=closable)
        return view.outlet

    return add_view


def active_name(section):
    return None if section.active_window is None else section.active_window.tab.title


def test_a_new_section(section, keeper):
    assert list(section.children) == [section.header, section.main_outlet]
    assert "zorvex-ui" in section._dom_classes
    assert section.header._dom_classes == ("zorvex-tab-header", "zorvex-hidden")
    assert isinstance(section.main_outlet, OutletManager)
    assert section.frame_keeper is keeper and keeper.tab_section is section
    assert section.tab_windows == [] and section.active_window is None
    assert section.header.children == ()


def test_keeper_by_keyword(keeper):
    assert TabSection(frame_keeper=keeper).frame_keeper is keeper


def test_a_section_needs_something_that_takes_its_registration():
    before = set(widgets.Widget.widgets)
    with pytest.raises(AttributeError):
        TabSection(None)
    # The refused section does not stay open (nor fail when closed later).
    assert set(widgets.Widget.widgets) <= before


def test_add_tab_shows_the_view_in_a_new_tab_window(section, add):
    window = add("first")
    assert isinstance(window, window_frames.TabWindow)
    assert section.tab_windows == [window]
    assert section.active_window is window
    assert window.tab.title == "first" and window.tab.closable is True
    assert "zorvex-tab-active" in window.tab._dom_classes
    assert window.outlet is section.main_outlet.outlets[0]
    assert window.outlet.children[0].children[0].value == "first"
    assert add("second", closable=False).tab.closable is False


def test_the_header_shows_from_the_second_tab(section, add):
    first = add("a")
    assert "zorvex-hidden" in section.header._dom_classes
    second = add("b")
    assert "zorvex-hidden" not in section.header._dom_classes
    assert list(section.header.children) == [first.tab, second.tab]
    section.remove_tab(second)
    assert "zorvex-hidden" in section.header._dom_classes
    assert list(section.header.children) == [first.tab]


@pytest.mark.parametrize("active, closed, expected", [
    ("b", "b", "c"),   # the active middle tab: its right neighbour
    ("c", "c", "b"),   # the active last tab: its left neighbour
    ("a", "a", "b"),
    ("c", "a", "c"),   # a tab that is not active: the active one stays
])
def test_closing_a_tab_activates_a_neighbour(section, add, log, active, closed, expected):
    windows = {name: add(name) for name in "abc"}
    section.activate_tab(windows[active])
    log.clear()
    section.remove_tab(windows[closed])
    assert active_name(section) == expected
    assert windows[closed] not in section.tab_windows
    assert windows[closed].outlet.children == ()
    assert log == ([("selected", expected)] if active == closed else [])
    assert "zorvex-hidden" not in section.active_window.outlet._dom_classes
    assert [w.tab.title for w in section.tab_windows] == [n for n in "abc" if n != closed]


def test_activating_hides_the_other_box(section, add):
    a, b = add("a"), add("b")
    assert "zorvex-hidden" in a.outlet._dom_classes and "zorvex-tab-active" not in a.tab._dom_classes
    section.activate_tab(a)
    assert "zorvex-hidden" in b.outlet._dom_classes and "zorvex-hidden" not in a.outlet._dom_classes
    assert "zorvex-tab-active" in a.tab._dom_classes and "zorvex-tab-active" not in b.tab._dom_classes


def test_activating_the_active_tab_again(section, add, log):
    add("a")
    b = add("b")
    classes = (b.tab._dom_classes, b.outlet._dom_classes)
    log.clear()
    section.header.children = []
    section.activate_tab(b)
    assert (b.tab._dom_classes, b.outlet._dom_classes) == classes
    assert log == [("selected", "b")]
    assert len(section.header.children) == 2


def test_closing_the_only_tab_leaves_no_active_tab(section, add):
    only = add("only")
    section.remove_tab(only)
    assert section.active_window is None
    assert section.tab_windows == []
    assert only.outlet.children == ()
    assert section.header.children == ()
    section.show_ui()  # nothing to select


def test_closing_a_tab_never_registered(section, add, keeper, log, events):
    add("a")
    other = TabSection(keeper)
    stranger = window_frames.TabWindow(other, NamedView("x", log), Tab(), widgets.VBox([widgets.HTML()]))
    section.remove_tab(stranger)  # the removal error is ignored
    assert stranger.outlet.children == ()
    assert len(section.tab_windows) == 1
    section.active_window = stranger
    with pytest.raises(ValueError):
        section.remove_tab(stranger)


def test_tab_messages_activate_and_close(section, add):
    a, b = add("a"), add("b")
    a.tab._handle_custom_msg({"type": "on_click"}, [])
    assert section.active_window is a
    b.tab._handle_custom_msg({"type": "on_close"}, [])
    assert section.tab_windows == [a]


def test_register_window_only_appends(section):
    marker = object()
    section.register_window(marker)
    section.register_window(marker)
    assert section.tab_windows == [marker, marker]
    assert section.header.children == ()


def test_frame_changes_reach_every_tab_in_order(section, add, log):
    section.df_did_change()
    assert log == []
    add("a")
    add("b")
    log.clear()
    section.df_did_change()
    assert log == [("changed", "a"), ("changed", "b")]


def test_a_changed_tab_renders_when_selected(section, add, log):
    view = NamedView("a", log)
    section.add_tab(view)
    a = view.outlet
    add("b")
    renders = []
    view.render = lambda *args, **kwargs: renders.append(1)
    section.df_did_change()
    section.activate_tab(a)
    section.activate_tab(a)
    assert renders == [1]


def test_show_ui_selects_the_active_tab_again(section, add, log):
    section.show_ui()
    assert log == []
    add("a")
    log.clear()
    section.show_ui()
    assert log == [("selected", "a")]


def test_a_closed_tab_s_box_is_reused(section, add):
    a, b, c = add("a"), add("b"), add("c")
    section.remove_tab(b)
    d = add("d")
    assert d.outlet is b.outlet


def is_open(widget):
    return widget.comm is not None and widget.model_id in widgets.Widget.widgets


def test_closing_the_section_closes_every_tab_and_its_own_widgets(section, add, log):
    one, two, moved = add("one", closable=False), add("two"), add("moved")
    left = [window.outlet.children[0] for window in (one, two, moved)]  # each tab's content
    elsewhere = window_frames.Window()
    moved.view.render_in(elsewhere)  # shown in another window now, as a loader that read again
    pool = section.main_outlet
    own = [section.header, pool, *pool.outlets, section.layout, section.header.layout]
    section.close()
    section.close()  # once is enough
    for window in (one, two, moved):
        assert not is_open(window) and not is_open(window.tab) and window.outlet.children == ()
    assert not any(is_open(widget) for widget in own + left + [section])
    assert not any(is_open(widget) for content in left for widget in content.children)
    assert section.tab_windows == [] and section.active_window is None
    # The view shown elsewhere stays there, with the content it shows.
    assert elsewhere.does_display(moved.view) and is_open(elsewhere.content_outlet.children[0])
    log.clear()
    section.df_did_change()  # its keeper's later changes reach no closed tab
    assert log == []


# ------------------------------------------------------------------ OutletManager


def test_a_new_pool_holds_ten_free_boxes():
    pool = OutletManager()
    assert len(pool.outlets) == 10
    assert list(pool.children) == pool.outlets
    assert all(isinstance(box, widgets.VBox) and box.children == () for box in pool.outlets)
    assert pool._get_index_of_empty_outlet() == 0
    assert len({id(box) for box in pool._new_outlets()}) == 10


def test_the_pool_grows_ten_boxes_at_a_time():
    pool = OutletManager()
    first_ten = list(pool.outlets)
    handed = []
    for _ in range(19):
        box = pool.get_new_outlet()
        handed.append(box)
        box.children = [widgets.HTML("in use")]
    assert handed[:9] == first_ten[:9]
    assert len(pool.outlets) == 30
    assert list(first_ten[9].children) == pool.outlets[10:20]
    assert handed[9] is pool.outlets[10]
    assert handed[17] is pool.outlets[18]
    assert list(pool.outlets[19].children) == pool.outlets[20:30]
    assert handed[18] is pool.outlets[20]
    assert list(pool.children) == first_ten


def test_the_first_free_box_is_handed_out():
    pool = OutletManager()
    boxes = [pool.get_new_outlet() for _ in range(3)]
    for box in boxes:
        box.children = [widgets.HTML()]
    boxes[1].children = []
    assert pool.get_new_outlet() is boxes[1]


def test_no_free_box_index():
    pool = OutletManager()
    for box in pool.outlets:
        box.children = [widgets.HTML()]
    assert pool._get_index_of_empty_outlet() is None
