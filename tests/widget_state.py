"""What a page reload needs of the kernel's widgets.

When a notebook page loads (a reload, a second tab on the same kernel), the browser asks the kernel
for the state of every open widget at once (``Widget.get_manager_state()``). An open widget that
holds a closed one in a synced trait (a box's children, a layout) makes that call fail, and then no
widget of the notebook comes back, ours or anyone's. An Output widget that shows a closed widget
makes the browser fail to draw it.

``holding_closed()`` lists every such hold; ``assert_restorable()`` fails naming them, and also
makes the call the browser's request makes. Both judge every open widget of the session, or, given
``since=opened_widgets()`` taken before a road, the widgets opened since (what they hold is judged
whenever it was made): a test process keeps every widget earlier tests left open (hundreds of
thousands in a full run), which are other tests' business, and judging them all on each check would
cost seconds.

``left_open(since, *roots)`` names the widgets opened after ``since`` that are still open though
nothing of ``roots`` (the views and widgets still in use) holds them: what closing a form or view
left behind.
"""

import ipywidgets as widgets
import traitlets

_VIEW_MIME = "application/vnd.jupyter.widget-view+json"
# Traits that hold a plain value, never a widget: not searched.
_PLAIN = (traitlets.Unicode, traitlets.Bytes, traitlets.Int, traitlets.Float, traitlets.Bool,
          traitlets.Enum, traitlets.CaselessStrEnum)
_searched_traits = {}


def _is_closed(widget):
    return widget.comm is None or widget.model_id not in widgets.Widget.widgets


def _traits_to_search(holder):
    """The synced traits of the holder's class that may hold a widget."""
    cls = type(holder)
    names = _searched_traits.get(cls)
    if names is None:
        traits = holder.traits()
        names = _searched_traits[cls] = [
            name for name in holder.keys
            if not isinstance(traits.get(name), _PLAIN)
            and not (isinstance(traits.get(name), traitlets.Container)
                     and isinstance(getattr(traits.get(name), "_trait", None), _PLAIN))]
    return names


def _held(value, path):
    """(path, widget) for each widget a trait value holds, nested lists, tuples and dicts included."""
    if isinstance(value, widgets.Widget):
        yield path, value
    elif isinstance(value, (list, tuple)):
        for index, item in enumerate(value):
            yield from _held(item, f"{path}[{index}]")
    elif isinstance(value, dict):
        for key, item in value.items():
            yield from _held(item, f"{path}[{key!r}]")


def _describe(widget):
    kind = type(widget).__name__
    classes = getattr(widget, "_dom_classes", ())
    text = ""
    for name in ("description", "value", "title"):
        shown = getattr(widget, name, None)
        if isinstance(shown, str) and shown:
            text = f" {name}={shown[:40]!r}"
            break
    return f"{kind}{list(classes) if classes else ''}{text}"


def opened_widgets():
    """The model ids of the widgets open now, for ``since``."""
    return set(widgets.Widget.widgets)


def _open_widgets(since=None):
    return [widget for model_id, widget in list(widgets.Widget.widgets.items())
            if since is None or model_id not in since]


def holding_closed(since=None):
    """Texts naming each open widget that holds a closed widget, and where (among the widgets
    opened after ``since`` was taken, when given)."""
    found = []
    for holder in _open_widgets(since):
        if holder.comm is None:
            continue
        for name in _traits_to_search(holder):
            try:
                value = getattr(holder, name)
            except Exception:  # a trait that cannot be read is no hold
                continue
            for path, widget in _held(value, name):
                if _is_closed(widget):
                    found.append(f"{_describe(holder)}.{path} holds the closed {_describe(widget)}")
        if isinstance(holder, widgets.Output):
            for output in holder.outputs:
                view = output.get("data", {}).get(_VIEW_MIME) if isinstance(output, dict) else None
                if view and view.get("model_id") not in widgets.Widget.widgets:
                    found.append(f"{_describe(holder)} shows the closed widget {view.get('model_id')}")
    return found


def assert_restorable(since=None):
    """Fail when a page reload could not bring the widgets back (those opened after ``since``,
    when given)."""
    problems = holding_closed(since)
    assert not problems, "open widgets hold closed ones:\n" + "\n".join(problems)
    widgets.Widget.get_manager_state(widgets=None if since is None else _open_widgets(since))


def _references(item):
    """The widgets and other objects with attributes that ``item`` refers to: a widget's traits and
    attributes, an object's attributes, the items of lists, tuples, sets and dicts."""
    if isinstance(item, widgets.Widget):
        values = list(getattr(item, "_trait_values", {}).values()) + list(vars(item).values())
    elif isinstance(item, (list, tuple, set, frozenset)):
        values = list(item)
    elif isinstance(item, dict):
        values = list(item.values())
    elif hasattr(item, "__dict__") and not isinstance(item, type):
        values = list(vars(item).values())
    else:
        values = []
    return [value for value in values
            if isinstance(value, (widgets.Widget, list, tuple, set, frozenset, dict))
            or (hasattr(value, "__dict__") and type(value).__module__.startswith(("zorvex", "test")))]


def reachable(*roots):
    """The ids of every widget that ``roots`` (views, widgets, lists of them) hold, directly or in
    turn."""
    seen, found, pending = set(), set(), list(roots)
    while pending:
        item = pending.pop()
        if id(item) in seen:
            continue
        seen.add(id(item))
        if isinstance(item, widgets.Widget):
            found.add(id(item))
        pending.extend(_references(item))
    return found


def left_open(since, *roots):
    """Texts naming the widgets opened after ``since`` that are still open though none of ``roots``
    holds them."""
    kept = reachable(*roots)
    return [_describe(widget) for widget in _open_widgets(since) if id(widget) not in kept]
