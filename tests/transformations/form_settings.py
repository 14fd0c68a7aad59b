"""Settings for every transformation form, chosen from the frame the form works on.

``FORMS`` lists every entry of the data grid's menu (``MENU``) and every transformation plugin, each
with a function ``settings(step, df)`` that fills the form with columns of fitting kinds found in
``df``, and the kinds of columns the form needs (a frame without them is no case for the form).
``settings`` may return a check ``check(before, after)`` of what the step must keep, called with
the frame before the step and the keeper's frame after it. Some typed texts hold a code
placeholder's text, which must come out as typed.

``VARIANTS`` gives, per form, further settings that show inputs the main settings leave hidden (the
other binning kinds, the value kinds of a value selector, ...), for tests that go through every
input of a form.
"""

import functools

import pandas.api.types as ptypes
from pandas.testing import assert_frame_equal

from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import band_column as bins
from zorvex.transformations import reorder_columns, row_filter

# ---------------------------------------------------------------- columns of a kind


def numbers(df):
    """Columns of numbers (no booleans)."""
    return [c for c in df.columns if ptypes.is_numeric_dtype(df[c]) and not ptypes.is_bool_dtype(df[c])]


def texts(df):
    """Columns of text: every value present is a str, and there is one."""
    found = []
    for c in df.columns:
        values = df[c].dropna()
        if df[c].dtype == object and len(values) and all(isinstance(v, str) for v in values):
            found.append(c)
    return found


def groups(df):
    """Text columns with a few distinct values (2 to 30), fewest first."""
    found = [c for c in texts(df) if 2 <= df[c].nunique() <= 30]
    return sorted(found, key=lambda c: df[c].nunique())


def dates(df):
    return [c for c in df.columns if ptypes.is_datetime64_any_dtype(df[c])]


def with_missing(df):
    return [c for c in df.columns if df[c].isna().any()]


KINDS = {"numbers": numbers, "texts": texts, "groups": groups, "dates": dates}


def has_kinds(df, needs):
    return all(KINDS[kind](df) for kind in needs)


def most_common(series):
    return series.value_counts().index[0]


def choose(selector, kind, value=None):
    """Set a value selector's kind and, when given, its typed value."""
    selector.type_dropdown.value = kind
    if value is not None:
        selector.value_input.value = value
    return selector


def middle(series):
    """A typed number in the middle of a numeric column."""
    return repr(float(series.median()))


# ---------------------------------------------------------------- the forms


def expression_column(step, df):
    first, last = numbers(df)[0], numbers(df)[-1]
    step.new_column_input.value = "sum of two"
    step.formula_input.value = f"{first} + {last}"


def column_type_change(step, df):
    step.column_selector.value = groups(df)[0]
    step.test_set_target_dtype("category")


def clone_dataframe(step, df):
    step.new_df_name_input.value = "copy_of_frame"


def clone_column(step, df):
    column = texts(df)[0]
    step.column_to_copy.value = column
    step.new_column_name_input.value = "copied " + DF_OLD  # typed text holding a placeholder

    def check(before, after):
        assert after["copied " + DF_OLD].equals(before[column].rename("copied " + DF_OLD))
    return check


def pick_columns(step, df):
    step.test_drop_columns(numbers(df)[:1])


def reorder(step, df):
    columns = list(df.columns)
    step.column_picker.value = [columns[-1]]
    step.position_selector.type_dropdown.value = reorder_columns.AFTER_SELECTED_COLUMN
    step.position_selector.column_dropdown.value = columns[0]


def date_parts(step, df):
    step.column_selector.value = dates(df)[0]
    step.selected_attributes.value = ["year", "month_number", "weekday_name"]


def resample_dates(step, df):
    step.datetime_column.value = dates(df)[0]
    step.frequency_amount.value = "1"
    step.frequency_type.value = "MS"
    step.calculation_dropdown.value = "count()"


def fill_missing_values(step, df):
    from zorvex.transformations.fill_missing_values import CustomValue

    missing = [c for c in with_missing(df) if c in numbers(df)] or numbers(df)
    step.column.value = missing
    step.type_dropdown.value = CustomValue
    choose(step.type_option.value, "non-string value", "0")

    def check(before, after):
        for column in missing:
            assert after[column].notna().all()
            kept = before[column].notna()
            assert after[column][kept].equals(before[column][kept])
    return check


def drop_missing(step, df):
    step.column_selectize.value = with_missing(df)[:2] or list(df.columns[:1])


def assign_values(step, df):
    number, target = numbers(df)[0], texts(df)[0]
    section = step.condition_section
    section.column_dropdown.value = number
    section.filter_dropdown.value = row_filter.GREATER
    section.value_input.value = middle(df[number])
    step.target_column_dropdown.value = target
    choose(step.positive_value_selector, "string value", "high " + DF_NEW)
    step.add_else_checkbox.value = True
    choose(step.negative_value_selector, "string value", "low")

    def check(before, after):
        high = (before[number] > float(middle(before[number]))).fillna(False)
        assert (after[target][high] == "high " + DF_NEW).all()
        assert (after[target][~high] == "low").all()
    return check


def discard_duplicates(step, df):
    step.column_selectize.value = groups(df)[:1]
    step.keep_dropdown.value = "last"


def swap_value(step, df):
    column = texts(df)[0]
    found = most_common(df[column])
    step.column_dropdown.value = column
    choose(step.find_value, "string value", found)
    choose(step.replace_value, "string value", "other " + DF_OLD)

    def check(before, after):
        assert after[column].tolist() == before[column].replace(found, "other " + DF_OLD).tolist()
    return check


def filter_rows(step, df):
    number = numbers(df)[0]
    section = step.condition_section
    section.column_dropdown.value = number
    section.filter_dropdown.value = row_filter.GREATER_OR_EQUAL
    section.value_input.value = middle(df[number])


def group_aggregate(step, df):
    step.test_select_groupby_columns(groups(df)[:1])
    step.aggregation_section.test_select_aggregation_functions(["mean", "count"])
    step.aggregation_section.test_pick_columns_to_aggregate(numbers(df)[:2])


def group_aggregate_merged(step, df):
    group_aggregate(step, df)
    step.test_select_merge_result(True)

    def check(before, after):
        # new columns beside the frame's own: every row and every column stays
        assert_frame_equal(after[list(before.columns)].reset_index(drop=True), before.reset_index(drop=True))
    return check


def group_aggregate_named(step, df):
    step.test_select_groupby_columns(groups(df)[:1])
    step.test_select_aggregation("mean", numbers(df)[0], "average")


def reshape_wide(step, df):
    variable, value = wide_pair(df)
    step.variable_dropdown.value = variable
    step.value_dropdown.value = value


def wide_pair(df):
    """A variable column and a value column such that every row of the remaining columns names one
    value per variable (the frame pivots without duplicates); None when there is none."""
    for variable in groups(df):
        for value in numbers(df):
            rest = [c for c in df.columns if c not in (variable, value)]
            if rest and not df.duplicated(rest + [variable]).any():
                return variable, value
    return None


def reshape_long(step, df):
    step.column_picker.value = groups(df)[:1]


def band_column(step, df):
    number = numbers(df)[0]
    series = df[number].dropna()
    step.column_selector.value = number
    step.binning_type.value = bins.FIXED_INTERVAL_BINS
    step.cut_limits_config.dropdown.value = bins.LOWER_BOUND_INCLUSIVE
    step.bin_provider.bin_width.value = repr((float(series.max()) - float(series.min())) / 4 or 1.0)
    step.new_column_name_input.value = "binned"

    def check(before, after):
        # without typed limits the bins reach from the smallest to the largest value
        assert after["binned"].isna().tolist() == before[number].isna().tolist()
    return check


def category_codes(step, df):
    step.columns.value = groups(df)[:1]


def indicator_columns(step, df):
    step.column_picker.value = groups(df)[:1]


def multi_type_change(step, df):
    step.test_set_column_names(numbers(df)[:2])
    step.test_set_target_dtype("float64")
    step.new_column_name_suffix_input.value = "_float"


def text_columns(step, df):
    step.columns_input.value = texts(df)[:2]


def split_text(step, df):
    step.test_set_split_string_input(texts(df)[0], " ", max_number_of_splits="1")


def find_and_replace(step, df):
    step.test_set_find_replace_input(texts(df)[0], "a", "A", False)
    step.new_column_name_input.value = "replaced"


def extract_text(step, df):
    step.column_input.value = texts(df)[0]
    step.start_position.value, step.stop_position.value = "0", "3"
    step.new_column_name_input.value = "first three"


def running_calc(step, df):
    step.value_column_input.value = numbers(df)[0]
    step.groupby_columns_input.value = groups(df)[:1]
    step.new_column_name_input.value = "running"


def drop_sparse(step, df):
    step.drop_na_option.value = "any"


class Form:
    """A form (by its class name) with its settings. ``name`` tells it apart from other settings of
    the same class (the class name, plus ``variant`` when given); ``label`` is the entry of the
    menu that opens it (plus the variant), for test ids."""

    def __init__(self, cls_name, settings, needs=(), applies=None, variant=""):
        self.cls_name, self.settings, self.needs, self.applies = cls_name, settings, needs, applies
        self.name = f"{cls_name} {variant}".strip()
        self.label = f"{menu_labels()[cls_name]} {variant}".strip()

    def applies_to(self, df):
        return has_kinds(df, self.needs) and (self.applies is None or self.applies(df))

    def __repr__(self):
        return f"Form({self.name!r})"


@functools.lru_cache(maxsize=None)
def _menu_entries():
    from zorvex.wrangler import menu_entries

    return {entry.load().__name__: entry for entry in menu_entries()}


def menu_labels():
    """The label of each form's menu entry, by class name."""
    return {name: entry.label for name, entry in _menu_entries().items()}


def form_classes():
    """Every transformation form of the menu (the built entries of MENU and every plugin), by name."""
    return {name: entry.load() for name, entry in _menu_entries().items()}


TEXT_PLUGINS = ["ToLowercase", "ToUppercase", "ToTitle", "Capitalize", "RemoveLeadingAndTrailingWhitespaces",
                "LengthOfString"]
RUNNING_CALCS = ["PercentageChange", "CumulativeProduct", "CumulativeSum"]

FORMS = [
    Form("ExpressionColumn", expression_column, ("numbers",)),
    Form("ColumnTypeChange", column_type_change, ("groups",)),
    Form("CloneDataframe", clone_dataframe),
    Form("CloneColumn", clone_column, ("texts",)),
    Form("PickColumns", pick_columns, ("numbers",)),
    Form("ReorderColumns", reorder),
    Form("DatePartsTransformer", date_parts, ("dates",)),
    Form("ResampleDates", resample_dates, ("dates",)),
    Form("FillMissingValues", fill_missing_values, ("numbers",)),
    Form("DropMissingTransformation", drop_missing),
    Form("AssignValuesTransformation", assign_values, ("numbers", "texts")),
    Form("DiscardDuplicatesTransformer", discard_duplicates, ("groups",)),
    Form("SwapValueTransformation", swap_value, ("texts",)),
    Form("RowFilter", filter_rows, ("numbers",)),
    Form("GroupbyWithMultiselect", group_aggregate, ("groups", "numbers")),
    Form("GroupbyWithMultiselect", group_aggregate_merged, ("groups", "numbers"), variant="into new columns"),
    Form("GroupAggregateNamed", group_aggregate_named, ("groups", "numbers")),
    Form("ReshapeWide", reshape_wide, ("groups", "numbers"), applies=lambda df: wide_pair(df) is not None),
    Form("ReshapeLong", reshape_long, ("groups",)),
    Form("BandColumn", band_column, ("numbers",)),
    Form("CategoryCodes", category_codes, ("groups",)),
    Form("IndicatorColumns", indicator_columns, ("groups",)),
    Form("MultiTypeChange", multi_type_change, ("numbers",)),
    Form("SplitString", split_text, ("texts",)),
    *[Form(name, text_columns, ("texts",)) for name in TEXT_PLUGINS],
    Form("FindAndReplaceText", find_and_replace, ("texts",)),
    Form("ExtractText", extract_text, ("texts",)),
    *[Form(name, running_calc, ("numbers", "groups")) for name in RUNNING_CALCS],
    Form("DropSparseColumns", drop_sparse),
]



# ---------------------------------------------------------------- settings that show every input


def value_kinds(selectors_of):
    """Variants of a form's settings that give each value selector (found by `selectors_of(step)`)
    the kinds with a text input, "string value" and "non-string value", each with a valid value."""
    def variant(kind, value):
        def settings(step, df, base):
            base(step, df)
            for selector in selectors_of(step):
                choose(selector, kind, value)
        return settings
    return [variant("string value", "x"), variant("non-string value", "0")]


def band_kinds():
    """Every binning kind, each with the label style that has an input of its own."""
    def variant(kind, labels):
        def settings(step, df, base):
            base(step, df)
            step.binning_type.value = kind
            step.label_config.labels_type.value = labels
            if kind == bins.CUSTOM_INTERVAL_BINS:
                step.bin_provider.add_selector()
                for row, (low, high, label) in zip(step.bin_provider.get_selectors(),
                                                   [("0", "10", "low"), ("10", "100", "high")]):
                    row.from_.value, row.to_.value, row.label.value = low, high, label
        return settings
    return [variant(bins.FIXED_NUMBER_OF_BINS, bins.RANGE_LABELS),
            variant(bins.FIXED_INTERVAL_BINS, bins.ASCENDING_COUNT_LABELS),
            variant(bins.CUSTOM_INTERVAL_BINS, bins.DEFAULT_LABELS),
            variant(bins.QUANTILE_BINS, bins.DESCENDING_COUNT_LABELS)]


def type_targets():
    """The conversions with a format input: text to dates and dates to text."""
    def to_dates(step, df, base):
        base(step, df)
        pick_type_change_columns(step, texts(df)[:1])
        step.test_set_target_dtype("datetime64[ns]")

    def to_text(step, df, base):
        base(step, df)
        pick_type_change_columns(step, dates(df)[:1])
        step.test_set_target_dtype("string")
    return [to_dates, to_text]


def pick_type_change_columns(step, columns):
    if hasattr(step, "test_set_column_names"):
        step.test_set_column_names(columns)
    else:
        step.column_selector.value = columns[0]


VARIANTS = {
    "FillMissingValues": value_kinds(lambda step: [step.type_option.value]),
    "AssignValuesTransformation": value_kinds(lambda step: [step.positive_value_selector,
                                                            step.negative_value_selector]),
    "SwapValueTransformation": value_kinds(lambda step: [step.find_value, step.replace_value]),
    "BandColumn": band_kinds(),
    "ColumnTypeChange": type_targets(),
    "MultiTypeChange": type_targets(),
}


def variants(form):
    """The settings of `form` that together show every input it has: functions (step, df)."""
    extra = VARIANTS.get(form.cls_name)
    if not extra:
        return [form.settings]
    return [functools.partial(variant, base=form.settings) for variant in extra]


class _Outlet:
    """An outlet that keeps what a view shows."""

    def __init__(self):
        self.content = None

    def set_content(self, widget):
        self.content = widget

    def set_title(self, title):
        pass

    def show_view(self, view):
        pass

    push_view = show_view

    def show(self):
        pass

    hide = show

    def does_display(self, view):
        return True

    def is_visible(self):
        return True


def rendered(step):
    """Every widget that `step` shows in its form (the content and all its children, depth first)."""
    outlet = _Outlet()
    step.render_in(outlet)
    found, pending, seen = [], [outlet.content], set()
    while pending:
        widget = pending.pop(0)
        if widget is None or id(widget) in seen:
            continue
        seen.add(id(widget))
        found.append(widget)
        pending[:0] = list(getattr(widget, "children", ()))
    return found
