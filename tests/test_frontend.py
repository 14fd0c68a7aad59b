"""The front-end module "zorvex" against the kernel side: every model and view that a kernel-side
widget names is exported by the module, under the version the kernel announces, and the notebook
extension that maps the module is installed and enabled with the package."""

import importlib
import json
import os
import re
import sys

import ipywidgets
import pytest

import zorvex

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
NBEXTENSION = os.path.join(ROOT, "frontend", "share", "jupyter", "nbextensions", "zorvex")
NBCONFIG = os.path.join(ROOT, "frontend", "etc", "jupyter", "nbconfig", "notebook.d", "zorvex.json")

WIDGET_MODULES = [
    "zorvex.widgets.text",
    "zorvex.widgets.button",
    "zorvex.widgets.clipboard_button",
    "zorvex.widgets.vector_button",
    "zorvex.widgets.tabs",
    "zorvex.widgets.ui_thread_relay",
    "zorvex.widgets.clickable",
    "zorvex.widgets.attention_dot",
    "zorvex.widgets.attention_frame",
    "zorvex.wrangler",
]


def read(path):
    with open(path, encoding="utf-8") as handle:
        return handle.read()


def exported_names():
    """The names the module returns to RequireJS (its last ``return {...}``)."""
    source = read(os.path.join(NBEXTENSION, "index.js"))
    block = source[source.rindex("return {"):]
    return set(re.findall(r"^\s*(\w+):", block, re.MULTILINE))


def kernel_side_widgets():
    """(model name, view name, versions) of every widget class whose front-end module is zorvex."""
    for name in WIDGET_MODULES:
        importlib.import_module(name)
    found = {}
    for key, cls in ipywidgets.Widget.widget_types.items():
        # the package's own classes: a test may register a probe widget under the module's name
        if key[0] == "zorvex" and cls.__module__.split(".")[0] == "zorvex":
            found[cls.__name__] = (key[2], key[5], key[1], key[4])
    from zorvex.wrangler import DataGrid

    traits = DataGrid.class_traits()
    found["DataGrid"] = tuple(
        traits[name].default_value
        for name in ("_model_name", "_view_name", "_model_module_version", "_view_module_version")
    )
    return found


def test_every_kernel_side_widget_has_its_model_and_view_in_the_module():
    widgets = kernel_side_widgets()
    assert {"TextBaseWidget", "BaseButton", "BaseClipboardButton", "VectorButton", "Tab", "UiThreadRelay",
            "ClickableWidget", "AttentionDot", "AttentionFrame", "DataGrid"} <= set(widgets)
    exported = exported_names()
    for cls, (model, view, model_version, view_version) in widgets.items():
        assert model in exported and view in exported, cls
        assert model_version == view_version == zorvex.__widgets_version__, cls


def test_module_version_is_the_kernels_widgets_version():
    source = read(os.path.join(NBEXTENSION, "common.js"))
    (version,) = re.findall(r"var VERSION = '([^']+)';", source)
    assert version == zorvex.__widgets_version__


def test_extension_maps_the_module_and_is_enabled():
    extension = read(os.path.join(NBEXTENSION, "extension.js"))
    assert "'zorvex': 'nbextensions/zorvex/index'" in extension
    assert "zorvex.css" in extension
    assert json.loads(read(NBCONFIG)) == {"load_extensions": {"zorvex/extension": True}}


@pytest.mark.skipif(
    os.path.dirname(os.path.dirname(os.path.abspath(zorvex.__file__))) == ROOT,
    reason="the package is used from the repository (built in place), not installed",
)
def test_installed_package_brings_the_front_end_into_the_environment():
    installed = os.path.join(sys.prefix, "share", "jupyter", "nbextensions", "zorvex")
    for name in sorted(os.listdir(NBEXTENSION)):
        assert read(os.path.join(installed, name)) == read(os.path.join(NBEXTENSION, name))
    enabled = os.path.join(sys.prefix, "etc", "jupyter", "nbconfig", "notebook.d", "zorvex.json")
    assert json.loads(read(enabled)) == json.loads(read(NBCONFIG))
