"""Tests of the widget adapters for plugin authors (zorvex.plugins._adapters)."""

import pytest

import zorvex.widgets as zvx_widgets
from zorvex.plugins import _adapters as adapters


def press_enter(text):
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])


@pytest.mark.parametrize("name", ["Text", "Singleselect", "Multiselect", "Button", "CloseButton"])
def test_each_adapter_derives_from_the_package_widget_and_is_re_exported(name):
    import zorvex.plugins as plugins

    adapter = getattr(adapters, name)
    assert issubclass(adapter, getattr(zvx_widgets, name))
    assert getattr(adapters, "_" + name) is getattr(zvx_widgets, name)
    assert getattr(plugins, name) is adapter
    assert adapter.__doc__


def test_adapter_order_in_the_module():
    names = [name for name in vars(adapters) if name in ("Button", "CloseButton", "Multiselect", "Singleselect", "Text")]
    assert names == ["Button", "CloseButton", "Multiselect", "Singleselect", "Text"]


# --- Text --------------------------------------------------------------------------------------

def test_text_defaults():
    text = adapters.Text()
    assert text.value == ""
    assert text._description.value == ""
    assert text._input.placeholder == ""


def test_text_without_description_has_no_label():
    text = adapters.Text(description=None)
    assert not hasattr(text, "_description")


def test_text_takes_the_value_second():
    text = adapters.Text("Label", "the value")
    assert text._description.value == "Label"
    assert text.value == "the value"
    assert text._input.placeholder == "Label"


def test_text_passes_further_keywords_and_runs_execute_on_enter():
    class Target:
        runs = 0

        def execute(self):
            Target.runs += 1

    text = adapters.Text(description="Name", width="lg", execute=Target(), css_classes=["extra"])
    press_enter(text)
    assert Target.runs == 1
    assert "zorvex-width-lg" in text._input._dom_classes
    assert "extra" in text._input._dom_classes


# --- Button and CloseButton ----------------------------------------------------------------------

def test_button_style_is_the_one_positional_argument():
    primary = adapters.Button("primary")
    assert "zorvex-button-primary" in primary._dom_classes
    assert primary.description == ""


def test_button_with_a_text_as_style_is_refused():
    with pytest.raises(ValueError):
        adapters.Button("Apply")


def test_button_with_description_is_secondary():
    button = adapters.Button(description="Apply")
    assert button.description == "Apply"
    assert "zorvex-button-secondary" in button._dom_classes


def test_close_button_calls_on_click_with_itself():
    clicked = []
    button = adapters.CloseButton(on_click=clicked.append)
    button._handle_custom_msg({"event": "click"}, [])
    assert clicked == [button]


# --- select adapters -----------------------------------------------------------------------------

def test_singleselect_pairs_and_assignment():
    select = adapters.Singleselect(options=[("Apple", "a"), ("Banana", "b")], value="a")
    assert select.value == "a"
    select.value = "b"
    assert (select.value, select.label) == ("b", "Banana")


def test_singleselect_positional_order_and_further_keywords():
    changes = []
    select = adapters.Singleselect(["x", "y"], "y", "Pick", "md", set_soft_value=True, on_change=changes.append)
    assert select.value == "y"
    assert select.placeholder == "Pick"
    assert "zorvex-width-md" in select._dom_classes
    select.value = "x"
    assert changes == [select]


def test_multiselect_positional_order():
    select = adapters.Multiselect(["a", "b", "c"], ["c", "a"], "Choose", 2, "lg")
    assert select.value == ["c", "a"]
    assert select.max_items == 2
    assert select.placeholder == "Choose"


def test_default_lists_are_shared_and_left_unchanged(monkeypatch):
    received = []
    base_init = zvx_widgets.Multiselect.__init__

    def spy(self, **kwargs):
        received.append((kwargs["options"], kwargs["value"]))
        base_init(self, **kwargs)

    monkeypatch.setattr(zvx_widgets.Multiselect, "__init__", spy)
    first, second = adapters.Multiselect(), adapters.Multiselect()
    first.value = []
    (options_1, value_1), (options_2, value_2) = received
    assert options_1 is options_2 and value_1 is value_2
    assert options_1 == [] and value_1 == []
    assert first.options is second.options
