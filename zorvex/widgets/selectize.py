"""The select widgets of zorvex: ``Singleselect`` (one choice) and ``Multiselect`` (several).

Options may be given as
- plain entries (texts, numbers, timestamps ...): each entry is both label and value;
- (label, value) pairs, as tuples or two-item lists;
- dictionaries with the keys "label" and "value";
- a pandas ``Index``, whose entries serve as both.

Values may be any object (classes, booleans, categories ...). Values are matched by equality,
never by hashing, and a ``bool`` only matches a ``bool`` (so ``0`` does not choose ``False``).

The front end sees an ipywidgets dropdown (or multiple selection) over option positions; the
chosen values, their order and the change callbacks are kept here in Python.

Rules every caller can rely on:
- ``Singleselect.value`` is the chosen option's value, exactly ``None`` while nothing is chosen;
  ``label`` the chosen option's label (the text form of a plain entry), ``None`` then.
- ``Multiselect.value`` is always a plain ``list`` in the order of choice, ``[]`` when empty;
  assigning ``None`` clears it.
- A value that is not among the options counts as no choice: a ``Singleselect`` then falls back
  to its soft value (or ``None``), a ``Multiselect`` drops that entry.
- With ``set_soft_value`` a ``Singleselect`` holds its first option's value whenever no value
  is set, from construction on; it cannot be cleared (with no options its value is ``None``).
- ``on_change(widget)`` callbacks run once after every real change of the value, made by the
  user or by code (also when new options drop the chosen value), never during construction and
  never when the value stays the same. A ``Singleselect`` does not call them for a change to
  ``None``; a ``Multiselect`` does call them for a change to ``[]``.
- An exception raised by a callback propagates to whoever changed the value.

This module never imports ``zorvex.helper`` at load (the helper package loads the widgets); the
shared ``utils.sendable_text`` is found when a label is sent.
"""

import ipywidgets as widgets
import numpy as np

__all__ = ["Singleselect", "Multiselect"]

WIDTHS = ("xxs", "xs", "sm", "md", "lg", "xl", "xxl")

# Position of the "nothing chosen" entry of a Singleselect's inner dropdown.
_NOTHING = -1


def _values_equal(a, b):
    """Equality for option values that never raises and keeps booleans apart from numbers."""
    if a is b:
        return True
    if isinstance(a, (bool, np.bool_)) != isinstance(b, (bool, np.bool_)):
        return False
    try:
        result = a == b
    except Exception:
        return False
    if isinstance(result, bool):
        return result
    try:  # numpy scalars give numpy booleans; arrays and NA give something else
        return bool(result) if getattr(result, "shape", None) == () else False
    except Exception:
        return False


def _normalise_options(options):
    """Return the options as a list of (label, value) pairs."""
    if options is None:
        return []
    if isinstance(options, (str, bytes, dict)):
        raise TypeError("options must be a list of entries, not " + type(options).__name__)
    pairs = []
    for entry in options:
        if isinstance(entry, dict):
            if "label" not in entry or "value" not in entry:
                raise ValueError(
                    "An option given as a dictionary needs the keys 'label' and 'value': " + repr(entry)
                )
            pairs.append((entry["label"], entry["value"]))
        elif isinstance(entry, (tuple, list)) and len(entry) == 2:
            pairs.append((entry[0], entry[1]))
        else:
            pairs.append((str(entry), entry))
    return pairs


def _label_text(label):
    """The text the front end shows for ``label``. A str subclass (such as a special entry, which
    compares unlike its text) shows as plain text; a lone surrogate (a label of the data), which
    the kernel's UTF-8 messages cannot carry, as its escape. Only positions come back from the
    front end, so the values keep every character."""
    from zorvex.helper.utils import sendable_text

    return sendable_text(label if type(label) is str else str(label))


def _distinct_texts(labels):
    """The texts of ``labels``, a repeated text numbered from its second occurrence on ("a",
    "a (2)"). A multiple selection box of the front end maps its chosen texts back to positions,
    so two equal texts would stand for one option (and the two mappings would never settle)."""
    texts = [_label_text(label) for label in labels]
    taken = set(texts)
    seen = set()
    distinct = []
    for text in texts:
        if text in seen:
            number = 2
            while f"{text} ({number})" in taken:
                number += 1
            text = f"{text} ({number})"
            taken.add(text)
        seen.add(text)
        distinct.append(text)
    return distinct


class _SelectBase(widgets.VBox):
    """What both select widgets share: options, width, CSS classes, focus flag and callbacks."""

    def __init__(self, inner, options, placeholder, width, focus_after_init, enabled, on_change,
                 css_classes, layout):
        if width is not None and width not in WIDTHS:
            raise ValueError(f"Unknown width {width!r}; use one of {list(WIDTHS)} or None")
        box_kwargs = {} if layout is None else {"layout": layout}
        super().__init__(**box_kwargs)
        self._syncing = False
        self._constructed = False
        self._change_callbacks = []
        self._options_given = options
        self._options = _normalise_options(options)
        self.placeholder = "" if placeholder is None else placeholder
        self.width = width
        self.focus_after_init = bool(focus_after_init)
        self._inner = inner
        self._inner.disabled = not enabled
        self.add_class("zorvex-select")
        if width is not None:
            self.add_class("zorvex-width-" + width)
        if self.focus_after_init:
            self.add_class("zorvex-focus-after-init")
        for css_class in css_classes or []:
            self.add_class(css_class)
        self.children = [self._inner]
        if on_change is not None:
            self.on_change(on_change)

    # --- callbacks ---------------------------------------------------------------------------

    def on_change(self, callback, remove=False):
        """Register ``callback(widget)`` to run after every change of the value (or remove it)."""
        if remove:
            self._change_callbacks = [c for c in self._change_callbacks if c is not callback and c != callback]
        else:
            self._change_callbacks.append(callback)

    def _fire_change(self):
        if not self._constructed:
            return
        for callback in list(self._change_callbacks):
            callback(self)

    # --- shared helpers ----------------------------------------------------------------------

    def _position_of(self, value):
        """Position of the first option whose value equals ``value``, or None."""
        for position, (_, option_value) in enumerate(self._options):
            if _values_equal(option_value, value):
                return position
        return None

    @property
    def enabled(self):
        """Whether the user can change the choice."""
        return not self._inner.disabled

    @enabled.setter
    def enabled(self, enabled):
        self._inner.disabled = not enabled

    @property
    def options(self):
        """The options as they were given."""
        return self._options_given

    @options.setter
    def options(self, options):
        pairs = _normalise_options(options)
        before = self.value
        chosen = self._chosen_values()
        self._options_given = options
        self._options = pairs
        self._apply_values(chosen)
        self._push_options_to_front_end()
        if self._should_fire(before, self.value):
            self._fire_change()


class Singleselect(_SelectBase):
    """A single-choice dropdown.

    Keywords: ``options``, ``value`` (the preset value; ignored when it is not among the options),
    ``placeholder``, ``set_soft_value`` (hold the first option's value whenever none is set),
    ``focus_after_init``, ``width`` ("xxs" ... "xxl" or None), ``on_change`` (a callable taking the
    widget), ``css_classes``, ``enabled``, ``select_on_tab``.
    """

    def __init__(self, *, options=None, value=None, placeholder="", set_soft_value=False,
                 focus_after_init=False, width=None, on_change=None, css_classes=None, enabled=True,
                 select_on_tab=False, layout=None):
        self.set_soft_value = bool(set_soft_value)
        self.select_on_tab = bool(select_on_tab)
        self._position = None
        super().__init__(widgets.Dropdown(), options, placeholder, width, focus_after_init, enabled,
                         on_change, css_classes, layout)
        self._inner.observe(self._on_front_end_change, names="index")
        self._apply_values([value])
        self._push_options_to_front_end()
        self._constructed = True

    # --- state -------------------------------------------------------------------------------

    def _chosen_values(self):
        return [] if self._position is None else [self._options[self._position][1]]

    def _resolve(self, value):
        """Position of ``value`` among the options, else of the soft value, else None."""
        position = None if value is None else self._position_of(value)
        if position is None and self.set_soft_value and self._options:
            position = 0
        return position

    def _apply_values(self, values):
        self._position = self._resolve(values[0] if values else None)

    def _should_fire(self, before, after):
        return after is not None and self._value_differs(before, after)

    @staticmethod
    def _value_differs(before, after):
        return not (_values_equal(before, after) and type(before) is type(after))

    def _front_end_entries(self):
        entries = [(_label_text(label), position) for position, (label, _) in enumerate(self._options)]
        if not self.set_soft_value or not self._options:
            entries.insert(0, (_label_text(self.placeholder), _NOTHING))
        return entries

    def _push_options_to_front_end(self):
        self._syncing = True
        try:
            self._inner.options = self._front_end_entries()
            self._inner.value = _NOTHING if self._position is None else self._position
        finally:
            self._syncing = False

    def _on_front_end_change(self, change):
        if self._syncing:
            return
        position = self._inner.value
        if position is None or position == _NOTHING:
            position = None
        self._set_position(position)

    def _set_position(self, position):
        if position is None and self.set_soft_value and self._options:
            position = 0
        before = self.value
        self._position = position
        self._syncing = True
        try:
            self._inner.value = _NOTHING if position is None else position
        finally:
            self._syncing = False
        if self._should_fire(before, self.value):
            self._fire_change()

    # --- public ------------------------------------------------------------------------------

    @property
    def value(self):
        """The chosen option's value, or None while nothing is chosen."""
        return None if self._position is None else self._options[self._position][1]

    @value.setter
    def value(self, value):
        self._set_position(self._resolve(value))

    @property
    def label(self):
        """The chosen option's label (the text form of a plain entry), or None."""
        return None if self._position is None else self._options[self._position][0]

    def test_choose_position(self, position):
        """Test hook: choose the option at ``position`` as the user would in the front end."""
        self._inner.value = position


class Multiselect(_SelectBase):
    """A widget to choose none, one or several values.

    Keywords: ``options``, ``value`` (a list of preset values; those not among the options are
    ignored), ``placeholder``, ``max_items`` (an int or None; at most that many values are kept),
    ``focus_after_init``, ``width``, ``on_change``, ``css_classes``, ``enabled``, ``select_on_tab``.
    """

    def __init__(self, *, options=None, value=None, placeholder="", max_items=None,
                 focus_after_init=False, width=None, on_change=None, css_classes=None, enabled=True,
                 select_on_tab=False, layout=None):
        self._positions = []
        self._max_items = None
        self.select_on_tab = bool(select_on_tab)
        super().__init__(widgets.SelectMultiple(), options, placeholder, width, focus_after_init,
                         enabled, on_change, css_classes, layout)
        self._set_max_items_attribute(max_items)
        self._inner.observe(self._on_front_end_change, names="index")
        self._apply_values(self._as_list(value))
        self._push_options_to_front_end()
        self._constructed = True

    # --- state -------------------------------------------------------------------------------

    @staticmethod
    def _as_list(value):
        if value is None:
            return []
        if isinstance(value, (str, bytes, dict)) or not hasattr(value, "__iter__"):
            return [value]
        return list(value)

    def _chosen_values(self):
        return [self._options[position][1] for position in self._positions]

    def _resolve(self, values):
        """Positions of ``values`` among the options, without unknown values and repeats."""
        positions = []
        for value in values:
            position = self._position_of(value)
            if position is not None and position not in positions:
                positions.append(position)
        if self._max_items is not None:
            positions = positions[: self._max_items]
        return positions

    def _apply_values(self, values):
        self._positions = self._resolve(values)

    def _should_fire(self, before, after):
        return self._value_differs(before, after)

    @staticmethod
    def _value_differs(before, after):
        if len(before) != len(after):
            return True
        return any(not _values_equal(a, b) or type(a) is not type(b) for a, b in zip(before, after))

    def _push_options_to_front_end(self):
        self._syncing = True
        try:
            texts = _distinct_texts(label for label, _ in self._options)
            self._inner.options = list(zip(texts, range(len(texts))))
            self._inner.value = tuple(self._positions)
        finally:
            self._syncing = False

    def _set_positions(self, positions):
        before = self.value
        self._positions = positions
        self._syncing = True
        try:
            self._inner.value = tuple(positions)
        finally:
            self._syncing = False
        if self._should_fire(before, self.value):
            self._fire_change()

    def _on_front_end_change(self, change):
        if self._syncing:
            return
        chosen = set(self._inner.value or ())
        # Keep the order of choice: earlier choices first, new ones appended in option order.
        positions = [position for position in self._positions if position in chosen]
        positions += sorted(chosen.difference(positions))
        if self._max_items is not None:
            positions = positions[: self._max_items]
        self._set_positions(positions)

    def _set_max_items_attribute(self, max_items):
        if max_items is not None:
            max_items = int(max_items)
            if max_items < 1:
                raise ValueError("max_items must be None or at least 1")
        self._max_items = max_items
        self.remove_class("zorvex-multiselect-single")
        if max_items == 1:
            self.add_class("zorvex-multiselect-single")

    # --- public ------------------------------------------------------------------------------

    @property
    def value(self):
        """The chosen values, a new plain list in the order of choice; [] when none is chosen."""
        return self._chosen_values()

    @value.setter
    def value(self, value):
        self._set_positions(self._resolve(self._as_list(value)))

    @property
    def label(self):
        """The labels of the chosen options, in the order of choice (read only)."""
        return [self._options[position][0] for position in self._positions]

    @property
    def max_items(self):
        """The largest number of values kept, or None for no limit."""
        return self._max_items

    @max_items.setter
    def max_items(self, max_items):
        before = self.value
        self._set_max_items_attribute(max_items)
        if self._max_items is not None and len(self._positions) > self._max_items:
            self._positions = self._positions[: self._max_items]
            self._push_options_to_front_end()
        if self._should_fire(before, self.value):
            self._fire_change()

    def test_choose_positions(self, positions):
        """Test hook: set the chosen option positions as the user would in the front end."""
        self._inner.value = tuple(positions)
