"""Tests of the plugin registry of zorvex.plugins (create_plugin_base_class, get_plugins)."""

import gc

import pytest

import zorvex.helper as helper
import zorvex.plugins as plugins
from zorvex.plugins import create_plugin_base_class, get_plugins


@pytest.fixture
def bases():
    """Two fresh plugin bases over plain classes, forgotten after the test."""

    class FrameworkA:
        greeting = "hello"

        def hook(self):
            return "base"

    class FrameworkB:
        pass

    base_a = create_plugin_base_class(type("PluginA", (FrameworkA,), {}))
    base_b = create_plugin_base_class(type("PluginB", (FrameworkB,), {}))
    yield base_a, base_b
    plugins._plugin_bases.remove(base_a)
    plugins._plugin_bases.remove(base_b)


def test_factory_returns_the_class_itself_keeping_what_it_had(bases):
    base_a, _ = bases
    assert base_a.__name__ == "PluginA"
    assert base_a.greeting == "hello"
    assert base_a().hook() == "base"
    assert base_a.get_plugins() == []


def test_subclasses_at_any_depth_in_definition_order(bases):
    base_a, base_b = bases

    class First(base_a):
        pass

    class Other(base_b):
        pass

    class Second(base_a):
        pass

    class FirstChild(First):
        pass

    class Third(base_a):
        pass

    assert base_a.get_plugins() == [First, Second, FirstChild, Third]
    assert base_b.get_plugins() == [Other]
    assert get_plugins(base_a) == [First, Second, FirstChild, Third]
    assert get_plugins(base_a) == get_plugins(base_a)  # stable


def test_kinds_do_not_mix_and_the_module_listing_covers_all(bases):
    base_a, base_b = bases

    class A1(base_a):
        pass

    class B1(base_b):
        pass

    everything = get_plugins()
    assert everything.index(A1) < everything.index(B1)
    assert B1 not in base_a.get_plugins()


def test_subclass_hooks_of_plugins_still_run(bases):
    base_a, _ = bases
    seen = []

    class WithHook(base_a):
        def __init_subclass__(cls, **kwargs):
            super().__init_subclass__(**kwargs)
            seen.append(cls.__name__)

    class Child(WithHook):
        pass

    assert seen == ["Child"]
    assert base_a.get_plugins() == [WithHook, Child]


def test_forgotten_and_collected_plugins_are_not_listed(bases):
    base_a, _ = bases

    class Kept(base_a):
        pass

    class Dropped(base_a):
        pass

    plugins.forget_plugin(Dropped)
    assert base_a.get_plugins() == [Kept]

    def define():
        class Temporary(base_a):
            pass

    define()
    gc.collect()
    assert base_a.get_plugins() == [Kept]


def test_unknown_kind_is_refused():
    with pytest.raises(ValueError, match="not a plugin base"):
        get_plugins(object)


def test_placeholders_are_the_helper_objects():
    assert plugins.DF_OLD is helper.DF_OLD
    assert plugins.DF_NEW is helper.DF_NEW


def test_a_missing_builtin_plugin_module_is_an_error(monkeypatch):
    monkeypatch.setattr(plugins, "BUILTIN_PLUGIN_MODULES", ("zorvex.transformation_plugins.not_built",))
    monkeypatch.setitem(plugins._builtins_state, "imported", False)
    with pytest.raises(ModuleNotFoundError, match="not_built"):
        plugins._import_builtin_plugins()
    assert plugins._builtins_state["imported"] is False


def test_an_error_inside_a_builtin_plugin_module_surfaces(monkeypatch, tmp_path):
    broken = tmp_path / "zvx_broken_plugin_module.py"
    broken.write_text("import zvx_module_that_does_not_exist\n")
    monkeypatch.syspath_prepend(str(tmp_path))
    monkeypatch.setattr(plugins, "BUILTIN_PLUGIN_MODULES", ("zvx_broken_plugin_module",))
    monkeypatch.setitem(plugins._builtins_state, "imported", False)
    with pytest.raises(ModuleNotFoundError, match="zvx_module_that_does_not_exist"):
        plugins._import_builtin_plugins()
    assert plugins._builtins_state["imported"] is False
