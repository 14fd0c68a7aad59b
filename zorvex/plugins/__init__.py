"""The plugin interface of zorvex.

Plugin authors derive their transformations, loaders and views from ``TransformationPlugin``,
``LoaderPlugin`` and ``ViewPlugin``, build their forms from the widget adapters ``Text``,
``Singleselect``, ``Multiselect``, ``Button`` and ``CloseButton``, and write their code with the
placeholders ``DF_OLD`` and ``DF_NEW``.

Every plugin base offers ``get_plugins()``: the plugin classes of that kind (every subclass at
any depth), in the order they were defined. The module-level ``get_plugins(kind=None)`` lists
the plugins of one base, or of all three.
"""

import importlib
import itertools
import threading
import weakref

from zorvex.helper.utils import DF_OLD, DF_NEW

# The plugin modules that ship with the package; get_plugins imports them on its first call.
BUILTIN_PLUGIN_MODULES = (
    "zorvex.transformation_plugins.multi_type_change",
    "zorvex.transformation_plugins.text_transformations",
    "zorvex.transformation_plugins.running_calcs",
    "zorvex.transformation_plugins.drop_sparse_columns",
)

_lock = threading.RLock()
_plugin_bases = []  # in the order create_plugin_base_class saw them
_definition_counter = itertools.count()
_forgotten = weakref.WeakSet()
_builtins_state = {"imported": False, "importing": False}

# Attribute holding a plugin class's position in the definition order (set on the class itself).
_ORDER_ATTRIBUTE = "_zvx_plugin_definition_index"


def _mark_definition(cls):
    if _ORDER_ATTRIBUTE not in vars(cls):
        setattr(cls, _ORDER_ATTRIBUTE, next(_definition_counter))


def _import_builtin_plugins():
    """Import the shipped plugin modules once, so that their plugins are listed."""
    with _lock:
        if _builtins_state["imported"] or _builtins_state["importing"]:
            return
        _builtins_state["importing"] = True
        try:
            for module_name in BUILTIN_PLUGIN_MODULES:
                importlib.import_module(module_name)
            _builtins_state["imported"] = True
        finally:
            _builtins_state["importing"] = False


def _all_subclasses(base):
    found = []
    seen = set()
    pending = list(type.__subclasses__(base))
    while pending:
        cls = pending.pop(0)
        if id(cls) in seen:
            continue
        seen.add(id(cls))
        found.append(cls)
        pending.extend(type.__subclasses__(cls))
    return found


def _plugins_of(base):
    _import_builtin_plugins()
    with _lock:
        classes = [cls for cls in _all_subclasses(base) if cls not in _forgotten]
        for cls in classes:  # classes made before the hook existed (none normally)
            _mark_definition(cls)
        return sorted(classes, key=lambda cls: vars(cls)[_ORDER_ATTRIBUTE])


def _class_get_plugins(cls):
    """The plugin classes of this kind (subclasses at any depth), in definition order."""
    return _plugins_of(cls)


def create_plugin_base_class(cls):
    """Make ``cls`` a plugin base: its subclasses are recorded in the order they are defined and
    listed by ``cls.get_plugins()``. Returns ``cls`` itself, which keeps its bases, attributes and
    methods."""
    previous_hook = cls.__dict__.get("__init_subclass__")

    def __init_subclass__(subclass, **kwargs):
        _mark_definition(subclass)
        if previous_hook is not None:
            previous_hook.__get__(None, subclass)(**kwargs)
        else:
            super(cls, subclass).__init_subclass__(**kwargs)

    cls.__init_subclass__ = classmethod(__init_subclass__)
    cls.get_plugins = classmethod(_class_get_plugins)
    with _lock:
        if cls not in _plugin_bases:
            _plugin_bases.append(cls)
    return cls


def get_plugins(kind=None):
    """The plugin classes of the plugin base ``kind`` (for example ``TransformationPlugin``), or
    of every plugin base when ``kind`` is None, in definition order."""
    if kind is not None:
        if kind not in _plugin_bases:
            raise ValueError(f"{kind!r} is not a plugin base class")
        return _plugins_of(kind)
    result = []
    for base in list(_plugin_bases):
        result.extend(cls for cls in _plugins_of(base) if cls not in result)
    return sorted(result, key=lambda cls: vars(cls)[_ORDER_ATTRIBUTE])


def forget_plugin(cls):
    """Test hook: leave ``cls`` (a plugin class a test defined) out of every listing."""
    _forgotten.add(cls)


# The plugin classes and the widget adapters.
from zorvex.plugins._extension_bases import TransformationPlugin, LoaderPlugin, ViewPlugin
from zorvex.plugins._adapters import Text, Singleselect, Multiselect, Button, CloseButton
