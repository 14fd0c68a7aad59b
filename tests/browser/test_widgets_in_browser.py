"""The browser side of each of the package's own widgets, as a user meets it: typing and Enter, focus,
clicks, tab clicks and closes, the relay's answers, the clipboard copy, the vector glyphs, the
attention frame's keyboard shield and the panel stack."""

import json

GALLERY = '''
import ipywidgets as widgets
from zorvex.widgets import Button, ClipboardButton, CloseButton, Tab, Text, UiThreadRelay
from zorvex.widgets.attention_dot import AttentionDot
from zorvex.widgets.attention_frame import AttentionFrame
from zorvex.widgets.clickable import ClickableWidget
from zorvex.widgets.panel_stack import Block, PanelStack
from zorvex.widgets.vector_button import BackButton

events = []
def record(name):
    return lambda widget: events.append((name, getattr(widget, "value", None)))

name_input = Text(description="Name", placeholder="type a name", on_submit=record("submit"),
                  css_classes=["gallery-name"])
outside_input = Text(placeholder="outside the frame", css_classes=["gallery-outside"])
framed_input = Text(placeholder="inside the frame", css_classes=["gallery-framed"])
after_frame = Text(placeholder="after the frame", css_classes=["gallery-after"])
frame = AttentionFrame([framed_input, after_frame])
button = Button("Press me", on_click=record("button"), css_classes=["gallery-button"])
copy_button = ClipboardButton(copy_string="copied <text> \\u00e9", css_classes=["gallery-copy"])
close_button = CloseButton(on_click=record("close button"), css_classes=["gallery-close"])
back_button = BackButton(css_classes=["gallery-back"])
tab = Tab("First tab")
tab.on_click(record("tab click"))
tab.on_close(record("tab close"))
fixed_tab = Tab("Fixed", closable=False)
clickable = ClickableWidget([widgets.HTML("<span class='gallery-inside'>click inside</span>")])
clickable.on_click(record("clickable"))
relay = UiThreadRelay()
relay.on_trigger(record("relay"))

class Note(Block):
    def __init__(self, text):
        super().__init__()
        self.text = text
    def render(self):
        self.set_content(widgets.HTML("<span class='gallery-block'>" + self.text + "</span>"))

stack = PanelStack()
first_block, second_block = Note("first block"), Note("second block")
stack.add_block(first_block)
stack.add_block(second_block)

widgets.VBox([name_input, outside_input, frame, button, copy_button, close_button, back_button,
              widgets.HBox([tab, fixed_tab]), clickable, relay, stack])
'''

FOCUSED = '''
focused_input = Text(placeholder="focused", focus_after_init=True, css_classes=["gallery-focused"])
focused_input
'''

DOT = '''
dot = AttentionDot()
dot
'''


def kernel_events(notebook):
    return [tuple(e) for e in json.loads(notebook.kernel_eval("import json; print(json.dumps(events))"))]


def wait_for_events(notebook, predicate, timeout=10000):
    page = notebook.page
    waited = 0
    while True:
        found = kernel_events(notebook)
        if predicate(found) or waited >= timeout:
            return found
        page.wait_for_timeout(100)
        waited += 100


def test_the_package_widgets_in_the_browser(open_notebook, screenshot_dir):
    notebook = open_notebook("widgets.ipynb", [GALLERY])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_selector(".gallery-block")

    # text input: typed fast, Enter submits the whole text
    name = page.locator(".gallery-name input")
    name.click()
    name.press_sequentially("a rather long name typed quickly")
    name.press("Enter")
    found = wait_for_events(notebook, lambda e: ("submit", "a rather long name typed quickly") in e)
    assert ("submit", "a rather long name typed quickly") in found
    assert notebook.kernel_eval("print(name_input.value)").strip() == "a rather long name typed quickly"
    assert name.get_attribute("placeholder") == "type a name"
    assert page.locator(".gallery-name .zorvex-text-label").count() == 0  # label is the Text's sibling
    assert page.locator(".zorvex-text-label", has_text="Name").count() == 1

    # the kernel's value reaches the input
    notebook.kernel_eval("outside_input.value = 'set by the kernel'")
    page.wait_for_function("() => document.querySelector('.gallery-outside input').value === 'set by the kernel'")

    # attention frame: keys typed inside do not reach the page; Tab still leaves the input
    page.evaluate("""() => {
        window.zvxKeys = [];
        document.addEventListener('keydown', (e) => window.zvxKeys.push(e.target.placeholder || ''));
    }""")
    outside = page.locator(".gallery-outside input")
    outside.click()
    outside.press("x")
    framed = page.locator(".gallery-framed input")
    framed.click()
    framed.press("y")
    framed.press("Tab")
    assert page.evaluate("() => document.activeElement.placeholder") == "after the frame"
    keys = page.evaluate("() => window.zvxKeys")
    assert "outside the frame" in keys and "inside the frame" not in keys and "after the frame" not in keys
    assert framed.input_value() == "y"

    # buttons
    page.locator(".gallery-button").click()
    page.locator(".gallery-close").click()
    found = wait_for_events(notebook, lambda e: ("close button", None) in e and ("button", None) in e)
    assert ("button", None) in found and ("close button", None) in found

    # vector glyphs
    close_path = page.locator(".gallery-close svg path").get_attribute("d")
    assert close_path == notebook.kernel_eval("print(close_button.path, end='')")
    assert page.locator(".gallery-close svg").get_attribute("viewBox") == "-255 340 100 100"
    assert page.locator(".gallery-back svg").get_attribute("width") == "20"
    notebook.kernel_eval("back_button.svg_size = '30'")
    page.wait_for_function("() => document.querySelector('.gallery-back svg').getAttribute('width') === '30'")

    # clipboard button: the browser copies, the kernel shows "Copied!" for a second
    page.locator(".gallery-copy").click()
    page.wait_for_selector(".gallery-copy[data-zorvex-copied='yes']")
    assert page.evaluate("() => navigator.clipboard.readText()") == "copied <text> \u00e9"
    page.locator(".gallery-copy", has_text="Copy code").wait_for()

    # tab header: a click on the title and one on the close mark; no close mark when not closable
    page.locator(".zorvex-tab", has_text="First tab").locator(".zorvex-tab-title").click()
    page.locator(".zorvex-tab", has_text="First tab").locator(".zorvex-tab-close").click()
    assert not page.locator(".zorvex-tab", has_text="Fixed").locator(".zorvex-tab-close").is_visible()
    found = wait_for_events(notebook, lambda e: ("tab close", None) in e)
    assert [e for e in found if e[0].startswith("tab")] == [("tab click", None), ("tab close", None)]
    notebook.kernel_eval("tab.title = 'Renamed'")
    page.locator(".zorvex-tab-title", has_text="Renamed").wait_for()

    # clickable container: a click on what it wraps
    page.locator(".gallery-inside").click()
    found = wait_for_events(notebook, lambda e: ("clickable", None) in e)
    assert ("clickable", None) in found

    # UI thread relay: one answer when shown, one for each trigger
    assert [e for e in kernel_events(notebook) if e[0] == "relay"] == [("relay", None)]
    notebook.kernel_eval("relay.trigger(); relay.trigger()")
    found = wait_for_events(notebook, lambda e: len([x for x in e if x[0] == "relay"]) == 3)
    assert len([e for e in found if e[0] == "relay"]) == 3

    # panel stack: blocks in order; a deleted block leaves the page
    assert page.locator(".gallery-block").all_inner_texts() == ["first block", "second block"]
    notebook.kernel_eval("stack.delete_block(first_block)")
    page.wait_for_function("() => document.querySelectorAll('.gallery-block').length === 1")
    notebook.screenshot(screenshot_dir, "widgets-1-gallery")

    # focus after init, once
    notebook.add_cell_and_run(FOCUSED)
    page.wait_for_function("() => document.activeElement && document.activeElement.placeholder === 'focused'")
    assert notebook.kernel_eval("print(focused_input._input._did_focus_after_init)").strip() == "True"

    # attention dot: focused when shown and on focus()
    notebook.add_cell_and_run(DOT)
    page.wait_for_function("() => document.activeElement && document.activeElement.classList.contains('zorvex-attentiondot')")
    page.locator(".gallery-outside input").click()
    notebook.kernel_eval("dot.focus()")
    page.wait_for_function("() => document.activeElement.classList.contains('zorvex-attentiondot')")
    notebook.screenshot(screenshot_dir, "widgets-2-focus")
    assert notebook.errors == []


FORMULA = '''
from zorvex.widgets.autocomplete_text import ZvxAutocompleteTextV1

formula = ZvxAutocompleteTextV1(["age", "agent", "name"], placeholder="formula", focus_after_init=True)
formula.add_class("gallery-formula")
submitted = []
formula.on_submit(lambda widget: submitted.append(widget.value))
formula
'''


def test_the_formula_input_offers_column_names(open_notebook, screenshot_dir):
    notebook = open_notebook("formula.ipynb", [FORMULA])
    page = notebook.page
    notebook.run_all_cells()
    page.wait_for_function("() => document.activeElement && document.activeElement.placeholder === 'formula'")
    field = page.locator(".gallery-formula input")
    offered = page.locator(".gallery-formula .zorvex-suggestion")

    field.press_sequentially("ag")
    page.wait_for_function("() => document.querySelectorAll('.gallery-formula .zorvex-suggestion').length === 2")
    assert offered.all_inner_texts() == ["age", "agent"]
    notebook.screenshot(screenshot_dir, "widgets-3-formula-suggestions")
    field.press("ArrowDown")
    field.press("Enter")  # takes the chosen name; the list closes
    assert field.input_value() == "agent" and offered.count() == 0

    field.press_sequentially(" + na")
    page.wait_for_function("() => document.querySelectorAll('.gallery-formula .zorvex-suggestion').length === 1")
    offered.first.click()
    assert field.input_value() == "agent + name" and offered.count() == 0
    field.press_sequentially(" * a")
    offered.first.wait_for()
    field.press("Escape")
    assert offered.count() == 0

    field.press("Enter")  # no list: submits the whole text
    for _ in range(100):
        if notebook.kernel_eval("print(submitted)").strip() != "[]":
            break
        page.wait_for_timeout(100)
    assert notebook.kernel_eval("print(submitted)").strip() == "['agent + name * a']"
    assert notebook.errors == []
