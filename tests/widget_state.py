"""What a page reload needs of the kernel's widgets.

When a notebook page loads (a reload, a second tab on the same kernel), the browser asks the kernel
for the state of every open widget at once (``Widget.get_manager_state()``). An open widget that
holds a closed one in a synced trait (a box's children, a layout) makes that call fail, and then no
widget of the notebook comes back, ours or anyone's. An Output widget that shows a closed widget
makes the browser fail to draw it.

``holding_closed()`` lists every such hold; ``assert_restorable()`` fails naming them, and also
makes the call the browser's request makes. Both judge every open widget of the session, or, given
``since=opened_widgets()`` taken before a road, the widgets opened since (what they hold is judged
whenever it was made): the other widgets of a long test session are other tests' business, and
judging them all on each check would cost seconds. A test may instead call
``close_every_widget()`` first, so that every open widget is its own.
"""

import ipywidgets as widgets

_VIEW_MIME = "application/vnd.jupyter.widget-view+json"


def _is_closed(widget):
    return widget.comm is None or widget.model_id not in widgets.Widget.widgets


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


def _open_widgets(since):
    return [widget for key, widget in list(widgets.Widget.widgets.items()) if since is None or key not in since]


def holding_closed(since=None):
    """Texts naming each open widget that holds a closed widget, and where (among the widgets
    opened after ``since`` was taken, when given)."""
    found = []
    for holder in _open_widgets(since):
        if holder.comm is None:
            continue
        for name in holder.keys:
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


def close_every_widget():
    """Close every open widget, so that a check afterwards sees only the widgets a test made."""
    widgets.Widget.close_all()


def assert_restorable(since=None):
    """Fail when a page reload could not bring the widgets back (those opened after ``since`` was
    taken, when given)."""
    problems = holding_closed(since)
    assert not problems, "open widgets hold closed ones:\n" + "\n".join(problems)
    widgets.Widget.get_manager_state(widgets=None if since is None else _open_widgets(since))
