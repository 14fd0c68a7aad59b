"""Lazy tabs and accordions: pages load on their first selection, once."""

import ipywidgets as widgets
import pytest


class Page:
    """A page whose load callback counts its runs and fails while ``failures`` is positive."""

    def __init__(self, failures=0):
        self.runs = 0
        self.failures = failures
        self.placeholder = widgets.VBox()

    def load(self):
        self.runs += 1
        if self.failures:
            self.failures -= 1
            raise RuntimeError("<b>broken</b> page")
        self.placeholder.children = [widgets.HTML("loaded")]

    def entry(self, title):
        return {"title": title, "content": (self.placeholder, self.load)}


def test_lazy_tabs_loads_the_first_page_at_once_and_others_on_first_selection(ex):
    pages = [Page(), Page(), Page()]
    tabs = ex.lazy_tabs([p.entry(t) for p, t in zip(pages, "ABC")])
    assert isinstance(tabs, widgets.Tab)
    assert list(tabs.children) == [p.placeholder for p in pages]
    assert [tabs.get_title(i) for i in range(3)] == ["A", "B", "C"]
    assert tabs.selected_index == 0
    assert [p.runs for p in pages] == [1, 0, 0]
    for index in (2, 1, 2, 0, 1):
        tabs.selected_index = index
    assert [p.runs for p in pages] == [1, 1, 1]


def test_lazy_tabs_without_first_content_and_extra_keywords(ex):
    pages = [Page(), Page()]
    tabs = ex.lazy_tabs([p.entry(t) for p, t in zip(pages, "AB")], render_first_content=False, frame_keeper=None)
    assert tabs.selected_index is None and [p.runs for p in pages] == [0, 0]
    tabs.selected_index = 1
    assert [p.runs for p in pages] == [0, 1]


def test_lazy_accordion_opens_nothing_until_a_section_is_opened(ex):
    pages = [Page(), Page()]
    accordion = ex.lazy_accordion([p.entry(t) for p, t in zip(pages, "AB")], anything=1)
    assert isinstance(accordion, widgets.Accordion)
    assert accordion.selected_index is None and [p.runs for p in pages] == [0, 0]
    accordion.selected_index = 1
    accordion.selected_index = None  # closing a section loads nothing
    assert [p.runs for p in pages] == [0, 1]
    with pytest.raises(TypeError):
        ex.lazy_accordion([pages[0].entry("A")], render_first_content=True)


def test_lazy_collection_with_any_container_factory(ex):
    page = Page()
    tabs = ex.lazy_collection(widgets.Tab, [page.entry("only")], True)
    assert page.runs == 1 and tabs.get_title(0) == "only"


@pytest.mark.parametrize("entry, error", [({"title": "t"}, KeyError), ({"content": (widgets.VBox(), print)}, KeyError),
                                          ({"title": "t", "content": (widgets.VBox(),)}, IndexError)])
def test_malformed_entries(ex, entry, error):
    with pytest.raises(error):
        ex.lazy_tabs([entry])


def test_a_failing_page_shows_its_error_and_is_tried_again(ex, texts):
    """The page is never blank: it shows the escaped error with a retry button, and stays unloaded."""
    first, failing = Page(), Page(failures=2)
    tabs = ex.lazy_tabs([first.entry("ok"), failing.entry("fails")])
    tabs.selected_index = 1
    assert failing.runs == 1
    shown = texts(failing.placeholder)
    assert "RuntimeError" in shown and "&lt;b&gt;broken&lt;/b&gt; page" in shown and "<b>broken</b>" not in shown
    retry = [w for w in failing.placeholder.children[0].children if isinstance(w, widgets.Button)][0]
    assert retry.description == "Try again"
    retry.click()  # fails once more
    assert failing.runs == 2 and "RuntimeError" in texts(failing.placeholder)
    tabs.selected_index = 0
    tabs.selected_index = 1  # selecting the page again succeeds
    assert failing.runs == 3 and texts(failing.placeholder) == "loaded"
    tabs.selected_index = 0
    tabs.selected_index = 1
    assert failing.runs == 3


def test_a_failing_first_page_still_gives_the_container(ex, texts):
    failing = Page(failures=1)
    tabs = ex.lazy_tabs([failing.entry("fails")])
    assert isinstance(tabs, widgets.Tab) and failing.runs == 1
    retry = [w for w in failing.placeholder.children[0].children if isinstance(w, widgets.Button)][0]
    retry.click()
    assert failing.runs == 2 and texts(failing.placeholder) == "loaded"
