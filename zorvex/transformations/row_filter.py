"""Row conditions and the row filter: ``ConditionSection``, ``RowFilter`` and ``CONTAINS``.

``ConditionSection`` is the condition editor that forms place among their widgets: a column, a
condition kind ("is equal to", "contains", "is missing", ...) and a value. Its code is one pandas
expression over ``DF_OLD`` that gives a boolean row mask without missing values, so it can stand
on the right of an assignment, inside ``.loc[...]`` or after ``~``. The value the user types is
read by the column's type (a number for a numeric column, a timestamp for a date column, ...) and
enters the code as a literal; it is never run as code.

``RowFilter`` is the transformation that keeps the rows meeting one condition.
"""

import html
import warnings
import re

import ipywidgets as widgets
import pandas as pd
from pandas.api import types as ptypes

from zorvex.helper import Transformation
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, string_to_code
from zorvex.widgets import Singleselect, Text

__all__ = ["ConditionSection", "RowFilter", "CONTAINS", "FILTERS"]

EQUALS = "equals"
NOT_EQUALS = "not equals"
LESS = "less"
LESS_OR_EQUAL = "less or equal"
GREATER = "greater"
GREATER_OR_EQUAL = "greater or equal"
CONTAINS = "contains"
NOT_CONTAINS = "not contains"
IS_MISSING = "is missing"
IS_NOT_MISSING = "is not missing"

# kind -> (label, what the value is compared by: an operator, "text" or None for no value)
FILTERS = {
    EQUALS: ("is equal to", "=="),
    NOT_EQUALS: ("is not equal to", "!="),
    LESS: ("is less than", "<"),
    LESS_OR_EQUAL: ("is less than or equal to", "<="),
    GREATER: ("is greater than", ">"),
    GREATER_OR_EQUAL: ("is greater than or equal to", ">="),
    CONTAINS: ("contains", "text"),
    NOT_CONTAINS: ("does not contain", "text"),
    IS_MISSING: ("is missing", None),
    IS_NOT_MISSING: ("is not missing", None),
}

_TRUE_TEXTS = ("true", "1", "yes")
# An interval as pandas shows it: "(0, 1]", "[2024-01-01, 2024-02-01)".
_INTERVAL = re.compile(r"^([(\[])([^,]*),([^,]*)([)\]])$")
_CLOSED = {("(", "]"): "right", ("[", ")"): "left", ("[", "]"): "both", ("(", ")"): "neither"}
_FALSE_TEXTS = ("false", "0", "no")


def _label_text(label):
    return label if isinstance(label, str) else str(label)


def _resolve_column(df, column):
    """The label of ``df`` that ``column`` names: equal first, then by its text form; else None."""
    if column is None:
        return None
    labels = list(df.columns)
    for label in labels:
        try:
            if label == column and type(label) is type(column):
                return label
        except Exception:  # labels that refuse comparison
            continue
    for label in labels:
        if _label_text(label) == _label_text(column):
            return label
    return None


def _value_error(text, what, column):
    return ZorvexError(
        f"The value <b>{html.escape(text)}</b> is not {what}.<br>"
        f"Please enter {what} to compare the column <b>{html.escape(_label_text(column))}</b> with"
    )


def _interval_text(closed):
    """How an interval closed on the side ``closed`` is written, for messages."""
    brackets = {value: key for key, value in _CLOSED.items()}[closed]
    return f"{brackets[0]}0, 1{brackets[1]}"


def _read_interval(text, dtype, column):
    example = _interval_text(dtype.closed)
    match = _INTERVAL.match(text.strip())
    if match is None or dtype.subtype is None:
        raise _value_error(text, f"an interval such as {example}", column)
    try:
        left = read_value(match.group(2), dtype.subtype, column)
        right = read_value(match.group(3), dtype.subtype, column)
        return pd.Interval(left, right, closed=_CLOSED[match.group(1), match.group(4)])
    except (ZorvexError, ValueError, TypeError):
        raise _value_error(text, f"an interval such as {example}", column) from None


def _read_period(text, dtype, column):
    try:
        example = f"a period such as {pd.Period('2024-01-15', freq=dtype.freq)}"
    except (ValueError, TypeError):
        example = "a period"
    try:
        period = pd.Period(text.strip(), freq=dtype.freq)
    except (ValueError, TypeError, OverflowError):
        period = None
    if period is None or period is pd.NaT:
        raise _value_error(text, example, column)
    return period


def read_value(text, dtype, column=None):
    """The typed ``text`` as a value of the kind that a column of ``dtype`` holds.

    Raises ZorvexError when the text cannot be read as such a value.
    """
    if isinstance(dtype, pd.CategoricalDtype):
        categories = dtype.categories
        for category in categories:
            if _label_text(category) == text:
                return category
        return read_value(text, categories.dtype, column)
    if isinstance(dtype, pd.PeriodDtype):
        return _read_period(text, dtype, column)
    if isinstance(dtype, pd.IntervalDtype):
        return _read_interval(text, dtype, column)
    stripped = text.strip()
    if ptypes.is_bool_dtype(dtype):
        if stripped.lower() in _TRUE_TEXTS:
            return True
        if stripped.lower() in _FALSE_TEXTS:
            return False
        raise _value_error(text, "True or False", column)
    if ptypes.is_numeric_dtype(dtype):
        try:
            return int(stripped)
        except ValueError:
            pass
        try:
            return float(stripped)
        except ValueError:
            raise _value_error(text, "a number", column) from None
    if ptypes.is_datetime64_any_dtype(dtype):
        try:
            stamp = pd.Timestamp(stripped)
        except (ValueError, TypeError):
            stamp = None
        if stamp is None or stamp is pd.NaT:
            raise _value_error(text, "a date", column)
        zone = getattr(dtype, "tz", None)
        if zone is not None and stamp.tz is None:
            return stamp.tz_localize(zone)
        if zone is None and stamp.tz is not None:
            raise _value_error(text, "a date without time zone", column)
        return stamp
    if ptypes.is_timedelta64_dtype(dtype):
        try:
            # pandas 2.2 still reads the units it is retiring ("1H", "5T", "1a") and warns; the
            # step's code names the time span as pandas writes it, so the warning says nothing
            # the user's step will meet.
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", FutureWarning)
                delta = pd.Timedelta(stripped)
        except (ValueError, TypeError):
            delta = None
        if delta is None or delta is pd.NaT:
            raise _value_error(text, "a time span", column)
        return delta
    return text


class ConditionSection(widgets.VBox):
    """A condition on one column of ``df``: the column, the condition kind and the value.

    ``get_code()`` is the row mask over ``DF_OLD`` (never missing: a row whose value is missing
    does not meet a comparison), ``get_description()`` the condition as HTML, and
    ``is_valid_condition()`` True when the condition can run (else it raises ZorvexError).
    ``default_filter`` presets the kind and ``default_filter_kwargs`` its settings (``value``).
    """

    def __init__(self, transformation, df, column=None, focus_after_init=True, default_filter=None,
                 default_filter_kwargs=None):
        super().__init__()
        self.transformation = transformation
        self.df = df
        column = _resolve_column(df, column)
        self.column_dropdown = Singleselect(
            options=[(_label_text(label), label) for label in df.columns],
            value=column,
            placeholder="Choose column",
            set_soft_value=True,
            focus_after_init=focus_after_init and column is None,
            width="md",
        )
        self.filter_dropdown = Singleselect(
            options=[(label, kind) for kind, (label, _) in FILTERS.items()],
            value=default_filter,
            set_soft_value=True,
            focus_after_init=focus_after_init and column is not None,
            width="md",
            on_change=self._update_value_visibility,
        )
        kwargs = dict(default_filter_kwargs or {})
        value = kwargs.get("value", "")
        self.value_input = Text(
            value="" if value is None else str(value),
            placeholder="Value",
            width="md",
            execute=transformation,
        )
        # One row for the whole life of the editor: a change of kind sets its children, so no box
        # is left behind holding the inputs after the form closes them.
        self._row = widgets.HBox()
        self.children = [self._row]
        self.add_class("zorvex-condition-section")
        self._update_value_visibility()

    # --- state -------------------------------------------------------------------------------

    @property
    def column(self):
        return self.column_dropdown.value

    @property
    def filter(self):
        return self.filter_dropdown.value

    def _compares_by(self):
        return FILTERS[self.filter][1]

    def _update_value_visibility(self, *args):
        row = [self.column_dropdown, self.filter_dropdown]
        if self._compares_by() is not None:
            row.append(self.value_input)
        self._row.children = row

    def _has_column(self):
        return len(self.df.columns) > 0 and self.column is not None

    def _series_dtype(self):
        column = self.column
        selected = self.df[column]
        if isinstance(selected, pd.DataFrame):  # a label that stands for several columns
            selected = selected.iloc[:, 0]
        return selected.dtype

    def get_value(self):
        """The value the condition compares with, read by the column's type."""
        text = self.value_input.value
        compares_by = self._compares_by()
        if compares_by == "text":
            return text
        dtype = self._series_dtype()
        value = read_value(text, dtype, self.column)
        if compares_by in ("==", "!="):
            return value
        # Order: pandas places only the categories of an ordered column, and compares intervals
        # closed on the same side.
        if isinstance(dtype, pd.CategoricalDtype) and dtype.ordered and value not in dtype.categories:
            categories = ", ".join(html.escape(_label_text(category)) for category in dtype.categories[:5])
            advice = (f"Please enter one of its categories, e.g. {categories}" if categories
                      else "Please choose another condition, e.g. 'is missing'")
            raise ZorvexError(
                f"The value <b>{html.escape(text)}</b> is not one of the categories of the column "
                f"<b>{html.escape(_label_text(self.column))}</b>, so it has no place in their order.<br>"
                + advice)
        if isinstance(dtype, pd.IntervalDtype) and value.closed != dtype.closed:
            raise _value_error(text, f"an interval such as {_interval_text(dtype.closed)}", self.column)
        return value

    # --- contract ----------------------------------------------------------------------------

    def is_valid_condition(self):
        if not self._has_column():
            raise ZorvexError("No column is selected.<br>Please select a column for the condition")
        if self._compares_by() is not None:
            self.get_value()
        return True

    def get_code(self):
        column = f"{DF_OLD}[{string_to_code(self.column)}]"
        compares_by = self._compares_by()
        if compares_by is None:
            return column + (".isna()" if self.filter == IS_MISSING else ".notna()")
        value = string_to_code(self.get_value())
        if compares_by == "text":
            contains = f"{column}.astype('string').str.contains({value}, regex=False, na=False)"
            return contains if self.filter == CONTAINS else "~" + contains
        return f"({column} {compares_by} {value}).fillna(False)"

    def get_description(self):
        label = FILTERS[self.filter][0]
        text = f"{html.escape(_label_text(self.column))} {label}"
        if self._compares_by() is None:
            return text
        value = self.get_value()
        shown = repr(value) if isinstance(value, str) else str(value)
        return f"{text} {html.escape(shown)}"


class RowFilter(Transformation):
    """Keep the rows that meet a condition."""

    def __init__(self, *args, column=None, default_filter=None, default_filter_kwargs=None, **kwargs):
        super().__init__(*args, **kwargs)
        self.column = column
        self.condition_section = ConditionSection(
            self, self.get_df(), column, focus_after_init=True, default_filter=default_filter,
            default_filter_kwargs=default_filter_kwargs)

    def render(self, *args, **kwargs):
        self.set_title("Filter rows")
        self.set_content(widgets.HTML("Keep the rows where"), self.condition_section, self.rename_df_group)

    def is_valid_transformation(self):
        return self.condition_section.is_valid_condition()

    def get_code(self):
        # A copy, so that later steps that change the result in place do not write into a
        # selection of the frame it came from.
        return f"{DF_NEW} = {DF_OLD}.loc[{self.condition_section.get_code()}].copy()"

    def get_description(self):
        return "<b>Filter rows</b> where " + self.condition_section.get_description()
