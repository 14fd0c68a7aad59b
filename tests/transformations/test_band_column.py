"""BandColumn: a numeric column binned four ways, with label and cut styles, run through a keeper."""

import decimal
import importlib
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal, assert_series_equal

from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_OLD
from zorvex.transformations import MENU, form_parts
from zorvex.transformations import band_column as module
from zorvex.transformations.band_column import (
    ASCENDING_COUNT_LABELS,
    BIN_PROVIDERS,
    CUSTOM_INTERVAL_BINS,
    DEFAULT_LABELS,
    DESCENDING_COUNT_LABELS,
    FIXED_INTERVAL_BINS,
    FIXED_NUMBER_OF_BINS,
    LABEL_CONFIGURATIONS,
    LOWER_BOUND_INCLUSIVE,
    QUANTILE_BINS,
    RANGE_LABELS,
    UPPER_BOUND_INCLUSIVE,
    AscendingCount,
    BandColumn,
    BinProvider,
    CustomIntervalBinning,
    CutLimitsConfiguration,
    DescendingCount,
    Empty,
    FixedIntervalBinning,
    Interval,
    LabelConfiguration,
    LabelOption,
    NumberOfBinsBinning,
    QuantileBinning,
    RangePrecision,
)
from zorvex.transformations.expression_column import ExpressionColumn
from zorvex.widgets import CloseButton, Singleselect, Text

from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync")

P = repr("price")
N = repr("price_bin")  # the new column's name a form starts with


def cut(rest, column="price"):
    return "pd.cut(" + DF_OLD + "[" + repr(column) + "], " + rest


@pytest.fixture
def frame():
    return pd.DataFrame({"price": [3, 10, 18, 47, 25, 30], "name": list("abcdef")})


@pytest.fixture
def keeper(make_keeper, frame):
    return make_keeper(frame)


@pytest.fixture
def step(keeper):
    return BandColumn(frame_keeper=keeper, column="price")


def settings(text):
    """What a Text was made with: label, hint, value, focus and width classes."""
    label = text._description.value if hasattr(text, "_description") else None
    widths = [c for c in text._input._dom_classes if c.startswith("zorvex-width-")]
    return label, text._input.placeholder, text.value, text._input.focus_after_init, widths


def runs_on_enter(text, step, monkeypatch):
    ran = []
    monkeypatch.setattr(step, "execute", lambda *args: ran.append(True), raising=False)
    text._input._handle_custom_msg({"type": "on_press_enter"}, [])
    return ran == [True]


def choose(step, kind, label_style=None, cut_style=None):
    step.binning_type.value = kind
    if label_style is not None:
        step.label_config.labels_type.value = label_style
    if cut_style is not None:
        step.cut_limits_config.dropdown.value = cut_style
    return step.bin_provider


def fixed(step, width, low="", high="", **styles):
    provider = choose(step, FIXED_INTERVAL_BINS, **styles)
    provider.bin_width.value, provider.min_value.value, provider.max_value.value = width, low, high
    return provider


def custom(step, *rows, **styles):
    provider = choose(step, CUSTOM_INTERVAL_BINS, **styles)
    for position, (low, high, label) in enumerate(rows):
        if position:
            provider.add_selector()
        row = provider.get_selectors()[position]
        row.from_.value, row.to_.value, row.label.value = low, high, label
    return provider


# ---------------------------------------------------------------- the module's tables


def test_constants_tables_and_imports():
    assert [FIXED_NUMBER_OF_BINS, FIXED_INTERVAL_BINS, CUSTOM_INTERVAL_BINS, QUANTILE_BINS] == [
        "A fixed number of bins", "Fixed-interval bins", "Custom, named intervals", "Quantile bins"]
    assert [DEFAULT_LABELS, RANGE_LABELS, ASCENDING_COUNT_LABELS, DESCENDING_COUNT_LABELS] == [
        "Default labels", "Custom Range labels, e.g. (0, 1]", "Ascending count, e.g. 1, 2, ...",
        "Descending count, e.g. 10, 9, ..."]
    assert (LOWER_BOUND_INCLUSIVE, UPPER_BOUND_INCLUSIVE) == (
        "Lower bound inclusive, e.g. [0, 1)", "Upper bound inclusive, e.g. (0, 1]")
    assert list(LABEL_CONFIGURATIONS.items()) == [
        (DEFAULT_LABELS, Empty), (RANGE_LABELS, RangePrecision), (ASCENDING_COUNT_LABELS, AscendingCount),
        (DESCENDING_COUNT_LABELS, DescendingCount)]
    assert list(BIN_PROVIDERS.items()) == [
        (FIXED_NUMBER_OF_BINS, NumberOfBinsBinning), (FIXED_INTERVAL_BINS, FixedIntervalBinning),
        (CUSTOM_INTERVAL_BINS, CustomIntervalBinning), (QUANTILE_BINS, QuantileBinning)]
    assert all(issubclass(cls, BinProvider) and issubclass(cls, widgets.VBox) for cls in BIN_PROVIDERS.values())
    assert all(issubclass(cls, LabelOption) for cls in LABEL_CONFIGURATIONS.values())
    assert CustomIntervalBinning.__mro__[1:3] == (form_parts.SelectorGroupMixin, BinProvider)
    assert Interval.__mro__[1:3] == (form_parts.SelectorMixin, widgets.HBox)
    assert BinProvider.__doc__ == "Interface for the type of binning, e.g. fixed number of bins, quantile bins, etc."
    assert BandColumn.__doc__ == "The actual transformation object that handles the whole binning process."
    assert FixedIntervalBinning.__doc__ == 'Creates the final code when "fixed-interval bins" is selected.'
    assert CustomIntervalBinning.__doc__ == 'Creates the final code when "Custom, named intervals" is selected.'
    assert Interval.__doc__ == "Helper class for creating bin intervals."
    assert (module.pd, module.np, module.widgets) == (pd, np, widgets)
    assert module.Singleselect is Singleselect and module.Text is Text
    assert module.SelectorMixin is form_parts.SelectorMixin
    for name in ("Transformation", "DF_OLD", "ZorvexError", "string_to_code", "SelectorGroupMixin"):
        assert hasattr(module, name)
    (entry,) = [entry for entry in MENU if entry[1] == "zorvex.transformations.band_column"]
    assert getattr(importlib.import_module(entry[1]), entry[2]) is BandColumn


def test_bases_raise_not_implemented(step):
    for call in (BinProvider(step).get_code, BinProvider(step).get_bin_count, LabelOption(step).get_label_kwargs):
        with pytest.raises(NotImplementedError) as error:
            call()
        assert error.value.args == ()
    provider = BinProvider(step, layout=widgets.Layout(width="9px"), focus_after_init=True)
    assert (provider.transformation, provider.focus_after_init, provider.layout.width) == (step, True, "9px")
    option = LabelOption(step)
    assert (option.transformation, option.focus_after_init, option.children) == (step, False, ())


# ---------------------------------------------------------------- the form


def test_preset_column(step, form_of):
    selector = step.column_selector
    assert isinstance(selector, Singleselect) and selector.options == ["price"]  # the text column is not offered
    assert (selector.value, selector.placeholder, selector.width, selector.focus_after_init) == (
        "price", "Choose column", "lg", False)
    kinds = step.binning_type
    assert kinds.options == list(BIN_PROVIDERS) and kinds.value == FIXED_NUMBER_OF_BINS
    assert (kinds.placeholder, kinds.width, kinds.focus_after_init) == ("Choose bin type", "lg", True)
    assert (step.column, step.new_column_name_input.value) == ("price", "price_bin")
    assert isinstance(step.bin_provider, NumberOfBinsBinning) and step.bin_provider.focus_after_init is False
    assert list(step.bin_outlet.children) == [step.bin_provider]
    assert isinstance(step.label_config, LabelConfiguration)
    assert isinstance(step.cut_limits_config, CutLimitsConfiguration)
    form = form_of(step)
    assert form.title == "Band column"
    assert form[1].value == "into"
    assert form[:1] + form[2:] == [selector, kinds, step.bin_outlet, step.label_outlet, step.cut_limits_outlet,
                                   step.rename_column_group]
    assert form_of(step)[3:6] == [step.bin_outlet, step.label_outlet, step.cut_limits_outlet]  # same outlets
    assert step.get_description() == "<b>Band column</b>"


def test_without_column_the_column_dropdown_has_the_focus(keeper):
    step = BandColumn(frame_keeper=keeper)
    assert step.column_selector.focus_after_init and not step.binning_type.focus_after_init
    assert (step.column, step.new_column_name_input.value) == ("price", "price_bin")


def test_a_new_column_choice_overwrites_the_typed_name(make_keeper):
    keeper = make_keeper(pd.DataFrame({"price": [1, 2], "qty": [3.5, 4.5], "qty_bin": [0, 0]}))
    step = BandColumn(frame_keeper=keeper, column="price")
    step.new_column_name_input.value = "typed"
    step.column_selector.value = "qty"
    assert (step.column, step.new_column_name_input.value) == ("qty", "qty_bin_2")  # qty_bin is taken
    assert step.get_series().tolist() == [3.5, 4.5]


def test_a_frame_without_columns_still_opens(make_keeper, form_of):
    step = BandColumn(frame_keeper=make_keeper(pd.DataFrame(index=[0, 1])))
    assert step.column is None and step.column_selector.value is None
    assert form_of(step).title == "Band column"


@pytest.mark.parametrize("kind, label_shown, cut_shown", [
    (FIXED_NUMBER_OF_BINS, True, True),
    (FIXED_INTERVAL_BINS, True, True),
    (CUSTOM_INTERVAL_BINS, False, True),
    (QUANTILE_BINS, True, False),
])
def test_sections_shown_per_kind(step, kind, label_shown, cut_shown):
    step.binning_type.value = QUANTILE_BINS if kind != QUANTILE_BINS else FIXED_NUMBER_OF_BINS
    step.binning_type.value = kind
    assert isinstance(step.bin_provider, BIN_PROVIDERS[kind])
    assert list(step.bin_outlet.children) == [step.bin_provider]
    labels = step.label_outlet.children
    cuts = step.cut_limits_outlet.children
    assert ([labels[0].value, labels[1]] if labels else []) == (["with", step.label_config] if label_shown else [])
    assert ([cuts[0].value, cuts[1]] if cuts else []) == (["and make", step.cut_limits_config] if cut_shown else [])


def test_switching_kinds_renews_the_inputs_but_keeps_the_sections(step):
    step.bin_provider.number_of_bins.value = "7"
    step.label_config.labels_type.value = RANGE_LABELS
    step.label_config.config_option.precision.value = "5"
    step.cut_limits_config.dropdown.value = LOWER_BOUND_INCLUSIVE
    first = step.bin_provider
    step.binning_type.value = QUANTILE_BINS
    assert step.bin_provider.number_of_quantiles._input.focus_after_init is True
    step.binning_type.value = FIXED_NUMBER_OF_BINS
    assert step.bin_provider is not first and step.bin_provider.number_of_bins.value == ""
    assert step.bin_provider.focus_after_init is True  # made from the dropdown
    assert step.label_config.config_option.precision.value == "5"
    assert step.cut_limits_config.dropdown.value == LOWER_BOUND_INCLUSIVE


def test_inputs_of_the_providers(step, monkeypatch):
    count = step.bin_provider.number_of_bins
    assert settings(count) == (None, "Number of bins, e.g. 10", "", False, ["zorvex-width-lg"])
    assert runs_on_enter(count, step, monkeypatch)
    quantiles = choose(step, QUANTILE_BINS).number_of_quantiles
    assert settings(quantiles) == ("Number of quantiles", "Quantiles, e.g. 10", "", True, ["zorvex-width-lg"])
    provider = choose(step, FIXED_INTERVAL_BINS)
    assert list(provider.children) == [provider.bin_width, provider.min_value, provider.max_value]
    assert settings(provider.bin_width) == ("Bin width", "Bin width, e.g. 10", "", True, ["zorvex-width-lg"])
    assert settings(provider.min_value) == ("Min value, empty for MIN(column)", "Min value, optional", "", False, [])
    assert settings(provider.max_value) == ("Max value, empty for MAX(column)", "Max value, optional", "", False, [])
    assert runs_on_enter(provider.max_value, step, monkeypatch)
    provider = choose(step, CUSTOM_INTERVAL_BINS)
    assert list(provider.children) == [provider.selector_group, provider.add_selector_button]
    assert provider.add_selector_button.description == "add interval"
    (row,) = provider.get_selectors()
    assert list(row.children) == [row.from_, row.to_, row.label, row.delete_selector_button]
    assert settings(row.from_) == (None, "From", "", True, ["zorvex-width-xxs"])
    assert settings(row.to_) == (None, "To", "", False, ["zorvex-width-xxs"])
    assert settings(row.label) == (None, "Label", "", False, ["zorvex-width-sm"])
    assert isinstance(row.delete_selector_button, widgets.HTML)
    assert row.selector_group is provider
    assert runs_on_enter(row.label, step, monkeypatch)


# ---------------------------------------------------------------- label and cut sections


def test_label_section(step):
    config = step.label_config
    assert list(config.children) == [config.labels_type, config.config_outlet]
    dropdown = config.labels_type
    assert dropdown.options == list(LABEL_CONFIGURATIONS) and dropdown.value == DEFAULT_LABELS
    assert (dropdown.placeholder, dropdown.width) == ("Label style", "lg")
    assert isinstance(config.config_option, Empty) and config.config_option.focus_after_init is False
    assert list(config.config_outlet.children) == [config.config_option] and config.get_label_kwargs() == ""
    dropdown.value = RANGE_LABELS
    precision = config.config_option.precision
    assert settings(precision) == ("Bin label precision", "Bin label precision", "3", True, ["zorvex-width-lg"])
    assert config.get_label_kwargs() == ", precision=3"
    precision.value = " 5 "
    assert config.get_label_kwargs() == ", precision=5"
    dropdown.value = ASCENDING_COUNT_LABELS
    start = config.config_option.min_count
    assert settings(start) == ("Start counting at", "Min count", "1", True, [])
    dropdown.value = RANGE_LABELS
    assert config.config_option.precision.value == "3"  # a new option from its preset


def test_the_first_label_option_never_takes_the_focus(step):
    assert LabelConfiguration(step, True).config_option.focus_after_init is False


@pytest.mark.parametrize("style, start, bins, arguments", [
    (ASCENDING_COUNT_LABELS, "1", "10", "1, 11, 1"),
    (DESCENDING_COUNT_LABELS, "1", "10", "10, 0, -1"),
    (ASCENDING_COUNT_LABELS, "0", "5", "0, 5, 1"),
    (DESCENDING_COUNT_LABELS, "0", "5", "4, -1, -1"),
    (ASCENDING_COUNT_LABELS, " -2 ", "3", "-2, 1, 1"),
])
def test_counting_labels(step, style, start, bins, arguments):
    step.bin_provider.number_of_bins.value = bins
    step.label_config.labels_type.value = style
    step.label_config.config_option.min_count.value = start
    assert step.label_config.get_label_kwargs() == ", labels=np.arange(" + arguments + ")"


@pytest.mark.parametrize("style, start, bins, message", [
    (ASCENDING_COUNT_LABELS, "1.5", "10", "The start of the count <b>1.5</b> is not a whole number."),
    (DESCENDING_COUNT_LABELS, "", "10", "The start of the count is empty."),
    (ASCENDING_COUNT_LABELS, "1", "10.0", "The number of bins <b>10.0</b> gives the decimal number 10.0, where a "
                                          "whole number is needed (typed without a decimal point or an exponent)."),
    (ASCENDING_COUNT_LABELS, "x", "abc", "The number of bins <b>abc</b> cannot be read"),  # the count is read first
    (DESCENDING_COUNT_LABELS, "x", "abc", "The start of the count <b>x</b> cannot be read"),  # the start first
    (ASCENDING_COUNT_LABELS, "99999999999999999999", "3", "<b>99999999999999999999</b> cannot be read as a number"),
    (ASCENDING_COUNT_LABELS, "10**16", "3", "is out of range: it must be between -1,000,000,000,000,000 and"),
])
def test_counting_labels_refuse_texts_that_are_no_whole_number(step, style, start, bins, message):
    step.bin_provider.number_of_bins.value = bins
    step.label_config.labels_type.value = style
    step.label_config.config_option.min_count.value = start
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert message in str(error.value) and "Please type a whole number" in str(error.value)


@pytest.mark.parametrize("style, consider_lowest, fragment", [
    (UPPER_BOUND_INCLUSIVE, True, ", include_lowest=True"),
    (UPPER_BOUND_INCLUSIVE, False, ""),
    (LOWER_BOUND_INCLUSIVE, True, ", right=False"),
    (LOWER_BOUND_INCLUSIVE, False, ", right=False"),
])
def test_cut_fragments(step, style, consider_lowest, fragment):
    config = step.cut_limits_config
    assert list(config.children) == [config.dropdown]
    assert config.dropdown.options == [UPPER_BOUND_INCLUSIVE, LOWER_BOUND_INCLUSIVE]
    assert (config.dropdown.placeholder, config.dropdown.width) == ("Bin cutting style", "lg")
    config.dropdown.value = style
    assert config.get_bin_cut_kwargs(consider_lowest) == fragment
    assert step.get_bin_cut_kwargs(consider_lowest=consider_lowest) == fragment


# ---------------------------------------------------------------- count and quantile bins


@pytest.mark.parametrize("kind, typed, label_style, cut_style, expression", [
    (FIXED_NUMBER_OF_BINS, "10", DEFAULT_LABELS, UPPER_BOUND_INCLUSIVE, "bins=10)"),
    (FIXED_NUMBER_OF_BINS, "4", RANGE_LABELS, LOWER_BOUND_INCLUSIVE, "bins=4, right=False, precision=3)"),
    (FIXED_NUMBER_OF_BINS, "10", ASCENDING_COUNT_LABELS, UPPER_BOUND_INCLUSIVE, "bins=10, labels=np.arange(1, 11, 1))"),
    (FIXED_NUMBER_OF_BINS, "[0, 18, 65, 120]", DEFAULT_LABELS, UPPER_BOUND_INCLUSIVE, "bins=[0, 18, 65, 120])"),
    (QUANTILE_BINS, "4", DEFAULT_LABELS, LOWER_BOUND_INCLUSIVE, "q=4)"),
    (QUANTILE_BINS, "4", RANGE_LABELS, UPPER_BOUND_INCLUSIVE, "q=4, precision=3)"),
])
def test_count_and_quantile_code(step, kind, typed, label_style, cut_style, expression):
    provider = choose(step, kind, label_style, cut_style)
    (provider.number_of_bins if kind == FIXED_NUMBER_OF_BINS else provider.number_of_quantiles).value = typed
    call = "pd.qcut(" if kind == QUANTILE_BINS else "pd.cut("
    assert step.get_code() == DF_OLD + "[" + N + "] = " + call + DF_OLD + "[" + P + "], " + expression
    assert provider.get_bin_count() == typed


def test_count_code_runs_into_a_new_column(step, keeper, exported_result, frame):
    step.bin_provider.number_of_bins.value = "3"
    step.label_config.labels_type.value = ASCENDING_COUNT_LABELS
    step.new_column_name_input.value = "bin 'of' \"price\""
    run_strictly(step)
    result = keeper.get_current_df()
    assert result["bin 'of' \"price\""].tolist() == [1, 1, 2, 3, 2, 2]
    assert result["price"].tolist() == frame["price"].tolist()
    assert_frame_equal(exported_result(keeper), result)
    assert keeper.get_current_df_name() == "df" and step.result["description"] == "<b>Band column</b>"


@pytest.mark.parametrize("typed, code", [
    (" 4 ", "bins=4"),
    ("[0, 18, 65, 120]", "bins=[0, 18, 65, 120]"),
    ("(0, 1.5, 3)", "bins=(0, 1.5, 3)"),
])
def test_a_typed_count_or_edge_list_enters_the_code_as_its_literal(step, typed, code):
    step.bin_provider.number_of_bins.value = typed
    assert code in step.get_code()


@pytest.mark.parametrize("provider, field, typed", [
    (None, "number_of_bins", ""),
    (None, "number_of_bins", "3) + len(__import__('os').listdir('.')"),
    (None, "number_of_bins", "True"),
    (None, "number_of_bins", "['a', 'b']"),
    (None, "number_of_bins", "[]"),
    ("precision", "precision", "2.5"),
    ("precision", "precision", ""),
])
def test_typed_text_that_is_no_number_never_reaches_the_code(step, keeper, provider, field, typed):
    step.bin_provider.number_of_bins.value = "4"
    if provider is None:
        step.bin_provider.number_of_bins.value = typed
    else:
        step.label_config.labels_type.value = RANGE_LABELS
        step.label_config.config_option.precision.value = typed
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert "Please type" in str(error.value)
    with pytest.raises(ZorvexError):
        step.execute()
    assert keeper.transformations == []


# ---------------------------------------------------------------- fixed-interval bins


@pytest.mark.parametrize("width, low, high, edges, count", [
    ("10", "0", "25", "[0, 10, 20, 25]", "3"),
    ("25", "0", "100", "[0, 25, 50, 75, 100]", "4"),
    ("10", "", "", "[3, 13, 23, 33, 43, 47]", "5"),  # the column's minimum and maximum, as plain numbers
    ("10", "1e3", "1e3 + 20", "[1000.0, 1010.0, 1020.0]", "2"),
    ("1", "int(np.pi)", "min_value + 2", "[3, 4, 5]", "2"),
    ("10/4", "0", "5", "[0.0, 2.5, 5]", "2"),
    ("10", "np.int64(0)", "np.int64(20)", "[0, 10, 20]", "2"),  # numpy scalars as Python numbers
    ("10", "np.int64(0)", "np.float64(20)", "[0.0, 10.0, 20.0]", "2"),
    ("0.1", "0", "0.3", "[0.0, 0.1, 0.2, 0.3]", "3"),  # np.arange overshoots 0.3: the edges still increase
])
def test_fixed_interval_edges(step, width, low, high, edges, count):
    provider = fixed(step, width, low, high)
    assert provider._get_range_code() == edges
    assert provider.get_bin_count() == count
    assert step.get_code() == DF_OLD + "[" + N + "] = " + cut("bins=" + edges + ", include_lowest=True)")


# Crossed limits leave the maximum as the only edge and no bin: pd.cut would make every value
# missing without a word, so the step is refused before it runs, in the form's words.
@pytest.mark.parametrize("low, high, message", [
    ("30", "25", "The min value <b>30</b> is not below the max value <b>25</b>, so no bin lies between them.<br><br>"
                 "Please type a min value below the max value"),
    ("25", "25", "The min value <b>25</b> is not below the max value <b>25</b>"),
    ("50", "", "The min value <b>50</b> is not below the largest value of the column <b>price</b>, 47, so no bin "
               "lies between them.<br><br>Please type a smaller min value, or a max value above it"),
    ("", "2", "The max value <b>2</b> is not above the smallest value of the column <b>price</b>, 3, so no bin lies "
              "between them.<br><br>Please type a larger max value, or a min value below it"),
    ("", "3", "The max value <b>3</b> is not above the smallest value of the column <b>price</b>, 3"),
])
@pytest.mark.parametrize("label_style", [DEFAULT_LABELS, DESCENDING_COUNT_LABELS])
def test_crossed_limits_are_refused_before_anything_changes(step, keeper, frame, low, high, message, label_style):
    provider = fixed(step, "10", low, high, label_style=label_style)
    assert provider.get_bin_count() == "0"  # the edges are the maximum alone
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith(message)
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_crossed_typed_limits_keep_the_maximum_as_their_only_edge(step):
    provider = fixed(step, "10", "30", "25")
    assert (provider._get_range_code(), provider.get_bin_count()) == ("[25]", "0")


def test_a_minimum_at_the_columns_maximum_still_makes_one_bin(make_keeper, exported_result):
    keeper = make_keeper(pd.DataFrame({"x": [3, 47]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    assert fixed(step, "10", "47", "")._get_range_code() == "[47, 57]"
    run_strictly(step)
    assert keeper.get_current_df()["x_bin"].notna().tolist() == [False, True]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# A column of a numeric type without numbers has no minimum or maximum to start the edges from
# (pandas gives NaN, from which np.arange cannot step): the form says so.
@pytest.mark.parametrize("values", [[np.nan, np.nan], pd.Series([], dtype="float64"),
                                    pd.array([None, None], dtype="Int64")])
@pytest.mark.parametrize("low, high, which", [("", "", "minimum"), ("0", "", "maximum"), ("", "5", "minimum")])
def test_a_column_without_numbers_needs_typed_limits(make_keeper, values, low, high, which):
    frame = pd.DataFrame({"m": values})
    keeper = make_keeper(frame)
    step = BandColumn(frame_keeper=keeper, column="m")
    fixed(step, "1", low, high)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == (f"The column <b>m</b> has no values to take its {which} from.<br><br>Please type the "
                                "min and max value")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


def test_fixed_interval_code_with_counting_labels_and_the_lower_bound(step):
    fixed(step, "10", "0", "25", label_style=ASCENDING_COUNT_LABELS, cut_style=LOWER_BOUND_INCLUSIVE)
    assert step.get_code().endswith(cut("bins=[0, 10, 20, 25], right=False, labels=np.arange(1, 4, 1))"))


def test_fixed_interval_edges_that_round_past_the_maximum_still_bin(make_keeper, exported_result):
    keeper = make_keeper(pd.DataFrame({"x": [0.0, 0.05, 0.15, 0.25, 0.3]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    fixed(step, "0.1", "0", "0.3", label_style=ASCENDING_COUNT_LABELS)
    run_strictly(step)
    assert keeper.get_current_df()["x_bin"].tolist() == [1, 1, 2, 3, 3]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("label_style", [DEFAULT_LABELS, DESCENDING_COUNT_LABELS])
def test_empty_bin_width(step, label_style):
    provider = fixed(step, "", "0", "10", label_style=label_style)
    for call in (step.get_code, provider.get_bin_count):
        with pytest.raises(ZorvexError) as error:
            call()
        assert str(error.value) == "The bin width is empty.<br>Please specify the bin width"


@pytest.mark.parametrize("typed, refusal", [
    ("unrelated", "<b>unrelated</b> is not a name that may be used"),  # a variable of the notebook
    ("widgets", "<b>widgets</b> is not a name"),  # names of the module
    ("Transformation", "<b>Transformation</b> is not a name"),
    ("string_to_code", "<b>string_to_code</b> is not a name"),
    ("DF_OLD", "<b>DF_OLD</b> is not a name"),
    ("self", "<b>self</b> is not a name"),
    ("__import__('os')", "<b>__import__</b> is not a function that may be used"),
    ("open('x')", "<b>open</b> is not a function"),
    ("getattr(np, 'pi')", "<b>getattr</b> is not a function"),
    ("pd.io.common.os.system('true')", "<b>pd</b> is not a name"),
    ("np.sum([1, 2])", "<b>np.sum</b> is not a function"),
])
def test_limits_are_numbers_not_code(step, typed, refusal):
    for low, high, what in ((typed, "100", "min value"), ("0", typed, "max value")):
        fixed(step, "10", low, high)
        with pytest.raises(ZorvexError) as error:
            step.get_code()
        message = str(error.value)
        assert message.startswith("The " + what + " <b>") and refusal in message
        assert "Please type a number, e.g. 10, 2.5 or -inf, or a calculation" in message
    fixed(step, typed, "0", "100")
    with pytest.raises(ZorvexError, match="The bin width <b>"):
        step.get_code()


@pytest.mark.parametrize("width, low, high, message", [
    ("10", "1/0", "5", "The min value <b>1/0</b> cannot be read as a number: it divides by zero."),
    ("10", "(", "5", "The min value <b>(</b> cannot be read as a number: it ends too early"),
    ("ten", "0", "5", "The bin width <b>ten</b> cannot be read as a number: <b>ten</b> is not a name"),
    ("0", "0", "5", "The bin width <b>0</b> is not greater than 0."),
    ("-2", "0", "5", "The bin width <b>-2</b> is not greater than 0."),
    ("inf", "0", "5", "The bin width <b>inf</b> is not a finite number."),
    ("10", "-inf", "5", "The min value <b>-inf</b> is not a finite number."),
    ("10", "0", "9**9**9", "The max value <b>9**9**9</b> cannot be read as a number: a whole number in it would be"),
    ("10", "99999999999999999999", "5", "<b>99999999999999999999</b> is larger than 9,223,372,036,854,775,807"),
])
def test_limit_errors_are_the_forms_messages(step, width, low, high, message):
    fixed(step, width, low, high)
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert message in str(error.value)


def test_a_width_that_gives_too_many_bins_is_refused(step):
    provider = fixed(step, "1e-9", "0", "100")
    with pytest.raises(ZorvexError) as error:
        provider.get_bin_count()
    assert str(error.value) == "The bin width gives more than 10,000 bins.<br>Please specify a larger bin width"
    fixed(step, "0.01", "0", "100")  # 10,000 bins are fine
    assert step.bin_provider.get_bin_count() == "10000"


# pandas rounds edges to label the bins, which fails for an edge as close to 0 as 5e-324 (numpy warns,
# then pandas refuses the intervals it made): such numbers are refused where they are typed.
@pytest.mark.parametrize("field, typed, message", [
    ("min", "5e-324", "The min value <b>5e-324</b> is too close to 0 for a bin edge.<br><br>Please type 0, or a "
                      "number at least 1e-200 away from 0"),
    ("max", "-1e-250", "The max value <b>-1e-250</b> is too close to 0 for a bin edge."),
    ("max", "1e-100 / 1e150", "The max value <b>1e-100 / 1e150</b> is too close to 0"),
    ("from", "1e-320", "The lower limit <b>1e-320</b> is too close to 0 for a bin edge."),
    ("to", "5e-324", "The upper limit <b>5e-324</b> is too close to 0 for a bin edge."),
    ("count", "[0, 5e-324, 10]", "The number of bins <b>[0, 5e-324, 10]</b> holds 5e-324, which is too close to 0: "
                                 "an edge must be 0 or at least 1e-200 away from 0.<br><br>Please type"),
    ("quantiles", "[0, 5e-324, 1]", "The number of quantiles <b>[0, 5e-324, 1]</b> holds 5e-324, which is too close "
                                    "to 0: a fraction must be 0 or at least 1e-200 away from 0."),
])
def test_numbers_too_close_to_0_for_an_edge_are_refused_without_a_warning(keeper, frame, field, typed, message):
    step = BandColumn(frame_keeper=keeper, column="price")
    dict(every_number_input(step))[field](typed)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ZorvexError) as error:
            step.execute()
    assert str(error.value).startswith(message)
    assert caught == []
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("low, high", [("1e-200", "20"), ("-1e-200", "1e-199"), ("0", "20")])
def test_edges_near_0_that_pandas_labels_are_kept(make_keeper, exported_result, low, high):
    keeper = make_keeper(pd.DataFrame({"x": [0.0, 1e-200, 5.0, 15.0]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    fixed(step, "10" if high == "20" else "1e-200", low, high)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        run_strictly(step)
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


# ---------------------------------------------------------------- custom named intervals


def test_custom_intervals_code(step):
    custom(step, ("0", "18", "child"), ("18", "65", "adult"))
    assert step.get_code() == DF_OLD + "[" + N + "] = " + cut(
        "bins=[0, 18, 65], include_lowest=True).cat.rename_categories(['child', 'adult'])", "price")
    step.cut_limits_config.dropdown.value = LOWER_BOUND_INCLUSIVE
    step.label_config.labels_type.value = ASCENDING_COUNT_LABELS  # hidden for this kind: not used
    assert step.get_code().endswith("bins=[0, 18, 65], right=False).cat.rename_categories(['child', 'adult'])")


@pytest.mark.parametrize("cut_style, closed", [(UPPER_BOUND_INCLUSIVE, "right"), (LOWER_BOUND_INCLUSIVE, "left")])
def test_intervals_with_gaps_are_closed_on_the_cut_styles_side(step, cut_style, closed):
    custom(step, ("np.float64(0)", "10", "low"), ("20", "30", "high"), cut_style=cut_style)
    assert step.get_code().endswith(
        "bins=pd.IntervalIndex.from_tuples([(0.0, 10), (20, 30)], closed='" + closed + "'))"
        ".cat.rename_categories(['low', 'high'])")


@pytest.mark.parametrize("rows, cut_style, expected", [
    # touching intervals: the lowest value belongs to the first bin, the shared edge to the style's side
    ([("0", "18", "child"), ("18", "65", "adult")], UPPER_BOUND_INCLUSIVE,
     ["child", "child", "child", "adult", "adult", None]),
    ([("0", "18", "child"), ("18", "65", "adult")], LOWER_BOUND_INCLUSIVE,
     ["child", "child", "adult", "adult", None, None]),
    # intervals with a gap: each closed on the style's side
    ([("0", "10", "low"), ("18", "65", "high")], UPPER_BOUND_INCLUSIVE, [None, "low", None, "high", "high", None]),
    ([("0", "10", "low"), ("18", "65", "high")], LOWER_BOUND_INCLUSIVE, ["low", None, "high", "high", None, None]),
])
def test_custom_intervals_honour_the_cut_style(make_keeper, exported_result, rows, cut_style, expected):
    keeper = make_keeper(pd.DataFrame({"age": [0, 10, 18, 30, 65, 80]}))
    step = BandColumn(frame_keeper=keeper, column="age")
    custom(step, *rows, cut_style=cut_style)
    run_strictly(step)
    result = keeper.get_current_df()["age_bin"]
    assert [None if pd.isna(value) else value for value in result] == expected
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_custom_interval_errors(step):
    provider = custom(step, ("0", "18", ""), ("18", "", "adult"))
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert str(error.value) == "There is an empty interval limit.<br>Please specify all interval limits"
    provider.get_selectors()[1].to_.value = "65"
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert str(error.value) == "There is an empty interval label.<br>Please specify all interval labels"
    provider.get_selectors()[0].label.value = "a"
    provider.get_selectors()[1].label.value = "a"
    with pytest.raises(ZorvexError) as error:
        step.get_code()
    assert str(error.value) == ("There are currently duplicate interval labels.<br>"
                                "Please make sure that all interval labels are unique")
    provider.get_selectors()[1].label.value = "A"
    assert step.get_code().endswith(".cat.rename_categories(['a', 'A'])")
    provider.get_selectors()[1].label.value = " a "  # labels are taken as typed
    assert provider.get_selectors()[1].get_label() == " a "
    provider.get_selectors()[0].from_.value = "unrelated"
    with pytest.raises(ZorvexError, match="The lower limit <b>unrelated</b> cannot be read as a number"):
        step.get_code()


def test_rows_are_added_and_deleted(step):
    provider = custom(step, ("0", "1", "a"), ("1", "2", "b"), ("2", "3", "c"))
    first, second, third = provider.get_selectors()
    assert isinstance(second.delete_selector_button, CloseButton) and second.from_._input.focus_after_init
    second.delete_selector_button.click()
    assert list(provider.get_selectors()) == [first, third]
    assert step.get_code().endswith(
        "bins=pd.IntervalIndex.from_tuples([(0, 1), (2, 3)], closed='right')).cat.rename_categories(['a', 'c'])")
    row = provider.create_selector(True, False, ignored=1)
    assert isinstance(row, Interval) and row.selector_group is provider
    assert row.from_._input.focus_after_init is False and isinstance(row.delete_selector_button, CloseButton)


def test_interval_made_by_itself():
    row = Interval()
    assert row.selector_group is None and isinstance(row.delete_selector_button, widgets.HTML)
    row.from_.value, row.to_.value = "2 ** 3", "round(9.6)"
    assert row.get_interval() == (8, 10)
    with pytest.raises(NotImplementedError):
        Interval(show_delete_button=True)


# ---------------------------------------------------------------- through the frame keeper


# Each binning kind set up with values that suit a small numeric column.
KINDS = [
    lambda step: setattr(choose(step, FIXED_NUMBER_OF_BINS).number_of_bins, "value", "2"),
    lambda step: setattr(choose(step, QUANTILE_BINS, label_style=DESCENDING_COUNT_LABELS).number_of_quantiles,
                         "value", "2"),
    lambda step: fixed(step, "2", "-10", "10", label_style=RANGE_LABELS, cut_style=LOWER_BOUND_INCLUSIVE),
    lambda step: custom(step, ("-10", "2", "it's \"low\""), ("2", "10", "back\\slash\nnew"),
                        cut_style=UPPER_BOUND_INCLUSIVE),
    lambda step: custom(step, ("-10", "2", "a"), ("3", "10", "b"), cut_style=LOWER_BOUND_INCLUSIVE),
]


def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    for column in list(keeper.get_current_df().columns):
        for index, setup in enumerate(KINDS):
            step = BandColumn(frame_keeper=keeper, column=column)
            setup(step)
            # into new columns, the last kind into the column itself
            step.new_column_name_input.value = column if index == len(KINDS) - 1 else f"{column} 'bin' {index}"
            try:
                run_strictly(step)
            except (ValueError, TypeError, AssertionError, ZorvexError):
                # a column pandas cannot bin this way (qcut of a categorical column fails on an
                # assertion inside pandas), or one the form refuses: no step was recorded
                pass
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_every_kind_bins_a_numeric_column(make_keeper, exported_result):
    keeper = make_keeper(pd.DataFrame({"n": pd.array([-3, None, 1, 4, 9], dtype="Int64"), "f": [-5.0, 0, 2, 3, 9]}))
    for column in ("n", "f"):
        for index, setup in enumerate(KINDS):
            step = BandColumn(frame_keeper=keeper, column=column)
            setup(step)
            step.new_column_name_input.value = column + str(index)
            run_strictly(step)
    result = keeper.get_current_df()
    assert len(result.columns) == 12 and len(keeper.transformations) == 10
    assert result["f3"].tolist() == ["it's \"low\""] * 3 + ["back\\slash\nnew"] * 2
    assert_frame_equal(exported_result(keeper), result)


# ---------------------------------------------------------------- typed numbers are numbers


def every_number_input(step):
    """Each input of the form that takes a typed number, as (name, a function that types text into it)."""
    def count(text):
        choose(step, FIXED_NUMBER_OF_BINS).number_of_bins.value = text

    def quantiles(text):
        choose(step, QUANTILE_BINS).number_of_quantiles.value = text

    def precision(text):
        choose(step, FIXED_NUMBER_OF_BINS).number_of_bins.value = "2"
        step.label_config.labels_type.value = RANGE_LABELS
        step.label_config.config_option.precision.value = text

    def first_label(text):
        choose(step, FIXED_NUMBER_OF_BINS).number_of_bins.value = "2"
        step.label_config.labels_type.value = ASCENDING_COUNT_LABELS
        step.label_config.config_option.min_count.value = text

    def from_(text):
        custom(step, (text, "10", "a"))

    def to_(text):
        custom(step, ("0", text, "a"))

    return [("count", count), ("quantiles", quantiles), ("precision", precision), ("first label", first_label),
            ("width", lambda text: fixed(step, text, "0", "10")), ("min", lambda text: fixed(step, "1", text, "10")),
            ("max", lambda text: fixed(step, "1", "0", text)), ("from", from_), ("to", to_)]


NUMBER_INPUTS = ["count", "quantiles", "precision", "first label", "width", "min", "max", "from", "to"]


@pytest.mark.parametrize("code", [
    "__import__('os').system('touch {marker}')",
    "pd.io.common.os.system('touch {marker}')",
    "np.lib.npyio.os.system('touch {marker}')",
    "[pd.io.common.os.system('touch {marker}')]",
])
def test_nothing_typed_runs_as_code(keeper, tmp_path, code):
    marker = tmp_path / "marker"
    text = code.format(marker=marker)
    for name in NUMBER_INPUTS:
        step = BandColumn(frame_keeper=keeper, column="price")
        dict(every_number_input(step))[name](text)
        with pytest.raises(ZorvexError) as error:
            step.get_code()
        assert "cannot be read as a number" in str(error.value) or "may not be typed here" in str(error.value), name
        with pytest.raises(ZorvexError):
            step.execute()
        assert not marker.exists(), name
    assert keeper.transformations == []


WHOLE_NUMBER_INPUTS = {"count", "quantiles", "precision", "first label"}


@pytest.mark.parametrize("text, inputs", [
    ("abc", None), ("99999999999999999999", None), ("9**9**9", None), ("[0, 1", None), ("1 +", None),
    ("", {"count", "quantiles", "precision", "first label", "width", "from", "to"}),
    ("1.5", WHOLE_NUMBER_INPUTS), ("1e3", WHOLE_NUMBER_INPUTS), ("10000000", {"count", "quantiles", "precision"}),
    ("-1", {"count", "quantiles", "precision", "width"}), ("inf", {"count", "quantiles", "width", "min", "max"}),
])
def test_every_number_input_refuses_with_the_forms_message(keeper, text, inputs):
    for name in inputs or NUMBER_INPUTS:
        step = BandColumn(frame_keeper=keeper, column="price")
        dict(every_number_input(step))[name](text)
        with pytest.raises(ZorvexError) as error:
            step.get_code()
        assert "<br><br>Please type" in str(error.value) or "<br>Please specify" in str(error.value), name
    assert keeper.transformations == []


# ---------------------------------------------------------------- every value lands in a bin


@pytest.mark.parametrize("values, width", [
    ([2001, 2003, 2005, 2004, 2023, 2010], "2"),  # the maximum on a step of the width
    ([3, 10, 18, 47, 25, 30], "10"),               # the maximum between two steps
    ([0.0, 0.05, 0.15, 0.25, 0.3], "0.1"),         # steps that round past the maximum
    ([-5.5, -1.25, 0.0, 7.75], "2.5"),
    ([4, 4, 4], "3"),                              # one value only
])
@pytest.mark.parametrize("cut_style", [UPPER_BOUND_INCLUSIVE, LOWER_BOUND_INCLUSIVE])
def test_without_typed_limits_every_value_lands_in_a_bin(make_keeper, exported_result, values, width, cut_style):
    keeper = make_keeper(pd.DataFrame({"x": values}))
    step = BandColumn(frame_keeper=keeper, column="x")
    fixed(step, width, cut_style=cut_style)
    step.new_column_name_input.value = "bin"
    run_strictly(step)
    result = keeper.get_current_df()
    assert result["bin"].notna().all(), step.get_code()
    assert_frame_equal(exported_result(keeper), result)


def test_the_lower_bound_edges_end_one_step_above_the_maximum(step):
    provider = fixed(step, "10", cut_style=LOWER_BOUND_INCLUSIVE)
    assert provider._get_range_code() == "[3, 13, 23, 33, 43, 53]"
    provider.min_value.value = "0"
    provider.max_value.value = "47"  # a typed maximum is the last edge, as typed
    assert provider._get_range_code() == "[0, 10, 20, 30, 40, 47]"


# ---------------------------------------------------------------- bounded work, clear refusals


@pytest.mark.parametrize("kind, typed, message", [
    (FIXED_NUMBER_OF_BINS, "10000000", "The number of bins <b>10000000</b> is out of range: it must be between 1 "
                                       "and 10,000."),
    (FIXED_NUMBER_OF_BINS, "1e9", "The number of bins <b>1e9</b> gives the decimal number 1000000000.0, where a "
                                  "whole number is needed"),
    (FIXED_NUMBER_OF_BINS, "0", "is out of range"),
    (FIXED_NUMBER_OF_BINS, "[0, 10, 5]", "The number of bins <b>[0, 10, 5]</b> does not increase from edge to edge."),
    (FIXED_NUMBER_OF_BINS, "[1]", "holds fewer than two edges"),
    (QUANTILE_BINS, "10000000", "The number of quantiles <b>10000000</b> is out of range"),
    (QUANTILE_BINS, "[0, 0.5, 2]", "holds a fraction outside 0 to 1"),
])
def test_counts_are_bounded_before_any_work(step, keeper, kind, typed, message):
    provider = choose(step, kind)
    (provider.number_of_bins if kind == FIXED_NUMBER_OF_BINS else provider.number_of_quantiles).value = typed
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert message in str(error.value)
    assert keeper.transformations == []


@pytest.mark.parametrize("kind, typed", [(FIXED_INTERVAL_BINS, "1"), (FIXED_INTERVAL_BINS, "2"),
                                         (CUSTOM_INTERVAL_BINS, None)])
def test_interval_bins_refuse_a_column_of_dates(make_keeper, kind, typed):
    frame = pd.DataFrame({"when": pd.date_range("2024-01-01", periods=5, freq="D"), "n": range(5)})
    keeper = make_keeper(frame)
    step = BandColumn(frame_keeper=keeper, column="when")
    if kind == FIXED_INTERVAL_BINS:
        fixed(step, typed)
    else:
        custom(step, ("0", "10", "a"))
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).endswith(
        "need a column of numbers, but <b>when</b> holds datetime64[ns] values.<br><br>Please choose a column of "
        "numbers, or bin this column into a fixed number of bins or into quantile bins")
    assert keeper.transformations == []


@pytest.mark.parametrize("kind, typed", [(FIXED_NUMBER_OF_BINS, "10"), (QUANTILE_BINS, "4"),
                                         (FIXED_INTERVAL_BINS, "1"), (CUSTOM_INTERVAL_BINS, None)])
@pytest.mark.parametrize("formula, message", [
    *[(formula, f"The column <b>x</b> holds {dtype} values, which cannot be cut into bins.<br><br>Please choose a "
                "column of numbers, dates or durations")
      for formula, dtype in [("x.astype(str)", "object"), ("x > 1", "bool"), ("x.astype('string')", "string")]],
    ("x * 1j", "The column <b>x</b> holds complex numbers (complex128), which have no order, so they cannot be cut "
               "into bins.<br>Please choose a column of real numbers, dates or durations"),
])
def test_a_column_that_cannot_be_binned_is_refused_for_every_kind(make_keeper, kind, typed, formula, message):
    """The form offers no such column, but the frame may change while the form stays open: another
    step turns the chosen column into text, and the form then runs on that frame."""
    keeper = make_keeper(pd.DataFrame({"x": [1, 2, 3], "n": [1, 2, 3]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    provider = choose(step, kind)
    if kind == FIXED_INTERVAL_BINS:
        fixed(step, typed, "0", "10")
    elif kind == CUSTOM_INTERVAL_BINS:
        custom(step, ("0", "10", "a"))
    else:
        (provider.number_of_bins if kind == FIXED_NUMBER_OF_BINS else provider.number_of_quantiles).value = typed
    change = ExpressionColumn(frame_keeper=keeper)
    change.new_column_input.value, change.formula_input.value = "x", formula
    change.execute()
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value) == message
    assert keeper.transformations == [change]


def test_a_frame_without_columns_says_that_no_column_is_chosen(make_keeper):
    keeper = make_keeper(pd.DataFrame(index=[0, 1]))
    step = BandColumn(frame_keeper=keeper)
    step.bin_provider.number_of_bins.value = "3"
    with pytest.raises(ZorvexError, match="No column is selected.<br><br>Please choose the column to bin"):
        step.execute()
    assert keeper.transformations == []


# ---------------------------------------------------------------- quantiles of tied values


@pytest.mark.parametrize("values, typed, label_style, made", [
    ([0, 0, 0, 0, 0, 1, 1, 2], "4", DEFAULT_LABELS, 2),        # counts
    ([0, 0, 0, 1, 1, 1, 1, 1], "10", ASCENDING_COUNT_LABELS, 3),  # a 0/1 flag
    ([1, 2, 2, 2, 2, 3, 4, 5], "[0, 0.25, 0.5, 1]", DESCENDING_COUNT_LABELS, 2),
])
def test_quantiles_of_tied_values_drop_the_equal_edges_and_say_so(make_keeper, exported_result, values, typed,
                                                                    label_style, made):
    keeper = make_keeper(pd.DataFrame({"x": values}))
    step = BandColumn(frame_keeper=keeper, column="x")
    choose(step, QUANTILE_BINS, label_style=label_style).number_of_quantiles.value = typed
    step.new_column_name_input.value = "q"
    assert ", duplicates='drop'" in step.get_code()
    assert step.bin_provider.get_bin_count() == str(made)
    run_strictly(step)
    result = keeper.get_current_df()
    assert len(result["q"].cat.categories) == made and result["q"].notna().all()
    assert_frame_equal(exported_result(keeper), result)
    (note,) = step.get_transformation_insight().children
    assert "some of its quantile edges are equal: it was cut into " + str(made) + " bins instead of" in note.value


def test_quantiles_without_ties_keep_their_code(step):
    choose(step, QUANTILE_BINS).number_of_quantiles.value = "3"
    assert step.get_code().endswith("pd.qcut(" + DF_OLD + "[" + P + "], q=3)")
    assert list(step.get_transformation_insight().children) == []


def test_the_bin_count_of_an_empty_quantile_entry_is_the_empty_text_as_for_the_count_kind(step):
    assert choose(step, FIXED_NUMBER_OF_BINS).get_bin_count() == ""
    assert choose(step, QUANTILE_BINS).get_bin_count() == ""
    step.bin_provider.number_of_quantiles.value = "4"
    assert step.bin_provider.get_bin_count() == "4"


def test_quantiles_of_one_value_are_refused(make_keeper):
    keeper = make_keeper(pd.DataFrame({"x": [5, 5, 5]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    choose(step, QUANTILE_BINS).number_of_quantiles.value = "4"
    with pytest.raises(ZorvexError, match="The column <b>x</b> has fewer than two distinct values"):
        step.execute()


# ---------------------------------------------------------------- the columns offered, the new name


def test_the_form_offers_columns_of_numbers_dates_and_durations(make_keeper):
    frame = pd.DataFrame({
        "int": [1, 2], "text": ["a", "b"], "flag": [True, False], "float": [0.5, 1.5],
        "when": pd.to_datetime(["2024-01-01", "2024-02-01"]).tz_localize("UTC"),
        "grade": pd.Categorical(["x", "y"]), "span": pd.to_timedelta([1, 2], unit="D"),
        "nullable": pd.array([1, None], dtype="Int64"),
    })
    keeper = make_keeper(frame)
    assert BandColumn(frame_keeper=keeper).column_selector.options == ["int", "float", "when", "span", "nullable"]


# Columns picked in the data grid that the form cannot bin; the frame has a column of numbers "n".
CANNOT_BE_BINNED = {
    "texts": ["a", "b", None],
    "texts of numbers": ["3", "4", "5"],
    "texts then numbers": pd.Series(["x", 2, 3], dtype=object),
    "numbers and flags": pd.Series([1, True, 3], dtype=object),
    "flags": [True, False, True],
    "nullable flags": pd.array([True, None, False], dtype="boolean"),
    "words": pd.array(["a", None, "c"], dtype="string"),
    "grades": pd.Categorical(["a", "b", None]),
    "nothing": pd.Series([None] * 3, dtype=object),
    # numbers without an order: numpy cannot floor them, nor take their quantiles
    "complex numbers": [1 + 2j, 0.5j, 3 + 0j],
    "complex numbers of 64 bits": np.array([1 + 2j, 0.5j, 3], dtype="complex64"),
    "complex categories": pd.Categorical([1j, 2 + 0j, None]),
    "complex objects": pd.Series([1j, 2.5, None], dtype=object),
    "numbers and complex objects": pd.Series([1, 2j, 3], dtype=object),
}


@pytest.mark.parametrize("picked", list(CANNOT_BE_BINNED))
def test_a_picked_column_the_form_cannot_bin_is_not_preset(make_keeper, exported_result, picked):
    """The grid's column became the form's column and entered its list of columns of numbers: the
    form opened on text it could only refuse to bin."""
    keeper = make_keeper(pd.DataFrame({picked: CANNOT_BE_BINNED[picked], "n": [1.0, 5.0, 9.0]}))
    step = BandColumn(frame_keeper=keeper, column=picked)
    selector = step.column_selector
    assert selector.options == ["n"] and selector.value == "n"
    assert selector.focus_after_init and not step.binning_type.focus_after_init  # as opened without a column
    assert (step.column, step.new_column_name_input.value) == ("n", "n_bin")
    step.bin_provider.number_of_bins.value = "2"
    run_strictly(step)
    assert keeper.get_current_df()["n_bin"].notna().all()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("picked, values", [
    ("numbers as objects", pd.Series([3, None, 18.5], dtype=object)),  # cut through pd.to_numeric
    ("categorical numbers", pd.Categorical([3, 10, None])),
    ("flags", [True, False, True]),  # not binnable: the form opens on its first column of numbers
    ("when", pd.to_datetime(["2024-01-01", None, "2024-03-01"])),
    ("n", [1.0, 5.0, 9.0]),
])
def test_a_picked_column_is_preset_exactly_where_the_form_offers_it(make_keeper, picked, values):
    frame = pd.DataFrame({"first": [1, 2, 3], "n": [1.0, 5.0, 9.0]})
    frame[picked] = values
    keeper = make_keeper(frame)
    offered = BandColumn(frame_keeper=keeper).column_selector.options
    step = BandColumn(frame_keeper=keeper, column=picked)
    assert step.column_selector.options == offered
    expected = picked if picked in offered else "first"
    assert (step.column_selector.value, step.column) == (expected, expected)
    assert step.binning_type.focus_after_init is (picked in offered)


def test_a_frame_without_a_column_to_bin_opens_on_none(make_keeper):
    keeper = make_keeper(pd.DataFrame({"text": ["a", "b"], "flag": [True, False]}))
    step = BandColumn(frame_keeper=keeper, column="text")
    assert step.column_selector.options == [] and step.column_selector.value is None and step.column is None
    step.bin_provider.number_of_bins.value = "2"
    with pytest.raises(ZorvexError, match="No column is selected.<br><br>Please choose the column to bin"):
        step.execute()
    assert keeper.transformations == []


NUMBERS_OF_OTHER_TYPES = {
    "ints": pd.Series([3, 10, 18, 47], dtype=object),
    "mixed with None": pd.Series([3, None, 18.5, 47], dtype=object),
    "with NA": pd.Series([3, pd.NA, 18.5, 47], dtype=object),
    "numpy numbers": pd.Series([np.int64(3), np.float64(10.5), np.int64(18), np.int64(47)], dtype=object),
    "decimals": pd.Series([decimal.Decimal("3"), decimal.Decimal("10.5"), None, decimal.Decimal("47")], dtype=object),
    "categorical numbers": pd.Series(pd.Categorical([3, 10, None, 47])),
}


def test_the_form_offers_columns_of_numbers_whatever_their_type(make_keeper):
    frame = pd.DataFrame({**NUMBERS_OF_OTHER_TYPES, "texts": ["3", "4", "5", "6"], "flags": [True, False, None, True],
                          "ints and flags": pd.Series([1, True, 3, 4], dtype=object),
                          "nothing": pd.Series([None] * 4, dtype=object), "grades": pd.Categorical(list("abcd"))})
    assert BandColumn(frame_keeper=make_keeper(frame)).column_selector.options == list(NUMBERS_OF_OTHER_TYPES)


@pytest.mark.parametrize("name", list(NUMBERS_OF_OTHER_TYPES))
def test_every_kind_bins_numbers_of_other_types_as_the_same_numbers(make_keeper, exported_result, name):
    values = NUMBERS_OF_OTHER_TYPES[name]
    keeper = make_keeper(pd.DataFrame({"x": values, "same": pd.to_numeric(values).astype("float64")}))
    fixed_setup = lambda step: fixed(step, "10", label_style=ASCENDING_COUNT_LABELS)
    for index, setup in enumerate(KINDS + [fixed_setup]):
        for column in ("x", "same"):
            step = BandColumn(frame_keeper=keeper, column=column)
            setup(step)
            step.new_column_name_input.value = f"{column} {index}"
            run_strictly(step)
        result = keeper.get_current_df()
        assert_series_equal(result[f"x {index}"], result[f"same {index}"], check_names=False)
    assert "pd.to_numeric(" in keeper.transformations[0].result["code"]
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    assert_series_equal(keeper.get_current_df()["x"], values, check_names=False)


@pytest.mark.parametrize("kind", [FIXED_NUMBER_OF_BINS, QUANTILE_BINS, FIXED_INTERVAL_BINS, CUSTOM_INTERVAL_BINS])
def test_a_whole_number_too_large_for_a_float_is_refused_in_the_forms_words(make_keeper, kind):
    frame = pd.DataFrame({"x": pd.Series([1, 10**400, 3], dtype=object)})
    keeper = make_keeper(frame)
    step = BandColumn(frame_keeper=keeper, column="x")
    setup = {FIXED_NUMBER_OF_BINS: KINDS[0], QUANTILE_BINS: KINDS[1], FIXED_INTERVAL_BINS: KINDS[2],
             CUSTOM_INTERVAL_BINS: KINDS[3]}[kind]
    setup(step)
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith("The column <b>x</b> holds a whole number too large to be binned")
    assert keeper.transformations == []
    assert_frame_equal(keeper.get_current_df(), frame)


@pytest.mark.parametrize("kind", range(len(KINDS)))
def test_each_code_looks_at_the_column_afresh_and_once(make_keeper, monkeypatch, kind):
    """The step's code, its provider's edges and its labels' count of bins share one look at the
    column, and the next code looks again."""
    keeper = make_keeper(pd.DataFrame({"x": NUMBERS_OF_OTHER_TYPES["mixed with None"]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    KINDS[kind](step)
    step.label_config.labels_type.value = ASCENDING_COUNT_LABELS  # its labels count the bins
    seen = []

    class Pandas:
        def __getattr__(self, name):
            return getattr(pd, name)

        def to_numeric(self, values):
            seen.append("to_numeric")
            return pd.to_numeric(values)

    monkeypatch.setattr(module, "pd", Pandas())
    get_series = step.get_series
    monkeypatch.setattr(step, "get_series", lambda: seen.append("get_series") or get_series())
    code = step.get_code()
    assert seen == ["get_series", "to_numeric"]
    assert step.get_code() == code
    assert seen == ["get_series", "to_numeric"] * 2


@pytest.mark.parametrize("columns, new_name", [(["price"], "price_bin"), (["price", "price_bin"], "price_bin_2"),
                                               (["price", "price_bin", "price_bin_2"], "price_bin_3")])
def test_the_binned_column_never_replaces_a_column_by_default(make_keeper, exported_result, columns, new_name):
    frame = pd.DataFrame({column: [3, 10, 18, 47] for column in columns})
    keeper = make_keeper(frame)
    step = BandColumn(frame_keeper=keeper, column="price")
    step.bin_provider.number_of_bins.value = "2"
    assert step.new_column_name_input.value == new_name
    run_strictly(step)
    result = keeper.get_current_df()
    assert list(result.columns) == columns + [new_name]
    assert_frame_equal(result[columns], frame)
    assert_frame_equal(exported_result(keeper), result)


def test_a_typed_name_of_a_column_replaces_it_on_purpose(step, keeper, frame):
    step.bin_provider.number_of_bins.value = "2"
    step.new_column_name_input.value = "price"
    run_strictly(step)
    assert list(keeper.get_current_df().columns) == ["price", "name"]
    assert keeper.get_current_df()["price"].dtype == "category"


# ---------------------------------------------------------------- infinite values

INF = float("inf")
# Positions 5 and 6 hold inf and -inf, the last value is missing.
WITH_INF = [-3, 0.5, 2, 7.5, 12, INF, -INF, None]
HOLDING_INFINITY = {
    "floats": lambda: pd.Series(WITH_INF, dtype="float64"),
    "nullable floats": lambda: pd.Series(pd.array(WITH_INF, dtype="Float64")),
    "numbers as objects": lambda: pd.Series(WITH_INF, dtype=object),  # cut through pd.to_numeric
}
ODD = "<i>x</i> 'q'"  # the messages show the column's label escaped

EQUAL_WIDTHS = "so it cannot be cut into a number of equally wide bins: the bins would never end.<br>Please type the "
QUANTILE_EDGES = "so pandas cannot compute the quantile edges that reach infinity.<br>Please type a list of fractions "


def count_of(typed, **styles):
    return lambda step: setattr(choose(step, FIXED_NUMBER_OF_BINS, **styles).number_of_bins, "value", typed)


def quantiles_of(typed):
    return lambda step: setattr(choose(step, QUANTILE_BINS).number_of_quantiles, "value", typed)


# Each binning kind on a column holding inf and -inf. A kind that takes its edges from the infinite
# values is refused in words (the start of its message); one whose typed edges leave them out or
# end at them bins as pandas bins, and the pair says whether inf and -inf land in a bin.
WITH_INFINITY = {
    "a number of bins": (count_of("3"), "the values inf and -inf, " + EQUAL_WIDTHS),
    "quantiles": (quantiles_of("4"), "the values inf and -inf, " + QUANTILE_EDGES),
    "quantiles from 0 to 1": (quantiles_of("[0, 0.5, 1]"), "the values inf and -inf, " + QUANTILE_EDGES),
    "quantiles from 0": (quantiles_of("[0, 0.5]"), "the values inf and -inf, " + QUANTILE_EDGES),
    "fixed width between the column's values": (
        lambda step: fixed(step, "1"),
        "the value -inf, so its smallest value cannot be the first edge of equally wide bins.<br>Please type a min "),
    "fixed width from the column's minimum": (
        lambda step: fixed(step, "1", "", "20"),
        "the value -inf, so its smallest value cannot be the first edge of equally wide bins.<br>Please type a min "),
    "fixed width up to the column's maximum": (
        lambda step: fixed(step, "1", "0"),
        "the value inf, so its largest value cannot be the last edge of equally wide bins.<br>Please type a max "),
    "fixed width between typed limits": (lambda step: fixed(step, "5", "-5", "15"), (False, False)),
    "quantiles clear of the infinite values": (quantiles_of("[0.25, 0.5, 0.75]"), (False, False)),
    # the count kind's bins are open below, so -inf is no value of (-inf, 0]
    "a list of edges to infinity": (count_of("[-inf, 0, 10, inf]"), (True, False)),
    "a list of edges, lower bound inclusive": (count_of("[-inf, 0, 10, inf]", cut_style=LOWER_BOUND_INCLUSIVE),
                                               (False, True)),
    "a list of finite edges": (count_of("[-5, 0, 15]"), (False, False)),
    # the lowest edge is inclusive for touching intervals
    "custom intervals to infinity": (
        lambda step: custom(step, ("-inf", "0", "low"), ("0", "inf", "high"), cut_style=UPPER_BOUND_INCLUSIVE),
        (True, True)),
    "custom intervals, lower bound inclusive": (
        lambda step: custom(step, ("-inf", "0", "low"), ("0", "inf", "high"), cut_style=LOWER_BOUND_INCLUSIVE),
        (False, True)),
    "custom intervals with a gap": (
        lambda step: custom(step, ("-inf", "0", "low"), ("1", "inf", "high"), cut_style=UPPER_BOUND_INCLUSIVE),
        (True, False)),
}


@pytest.mark.parametrize("dtype", list(HOLDING_INFINITY))
@pytest.mark.parametrize("mode", list(WITH_INFINITY))
def test_infinite_values_are_binned_as_pandas_bins_them_or_refused_in_words(make_keeper, exported_result, mode, dtype):
    setup, outcome = WITH_INFINITY[mode]
    frame = pd.DataFrame({ODD: HOLDING_INFINITY[dtype]()})
    keeper = make_keeper(frame)
    step = BandColumn(frame_keeper=keeper, column=ODD)
    assert step.column_selector.options == [ODD]
    setup(step)
    step.new_column_name_input.value = "bin"
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # numpy's warnings of invalid values too
        step._maybe_update_code_preview()
        if isinstance(outcome, str):
            for attempt in (step.update_code_preview, step.execute):  # the preview and the run alike
                with pytest.raises(ZorvexError) as error:
                    attempt()
                message = str(error.value)
                assert message.startswith("The column <b>&lt;i&gt;x&lt;/i&gt; &#x27;q&#x27;</b> holds " + outcome)
                assert message.endswith(", or replace the infinite values first, e.g. with <b>Replace exact values</b>")
            assert keeper.transformations == []
            assert_frame_equal(keeper.get_current_df(), frame)
            return
        assert step.code_preview_outlet.value.startswith("<code>")
        step.execute()
        result = keeper.get_current_df()
        assert_frame_equal(exported_result(keeper), result)
    binned = result["bin"].notna().tolist()
    assert (binned[5], binned[6]) == outcome
    assert binned[7] is False and any(binned[:5])


@pytest.mark.parametrize("values, kind", [
    ([1.0, INF, 3.0], "the value inf"),
    ([1.0, -INF, 3.0], "the value -inf"),
    (pd.Series([decimal.Decimal("1"), decimal.Decimal("Infinity"), None], dtype=object), "the value inf"),
    (pd.Categorical([1.0, -INF, 3.0]), "the value -inf"),
])
def test_a_number_of_bins_names_the_infinite_values_the_column_holds(make_keeper, values, kind):
    keeper = make_keeper(pd.DataFrame({"x": values, "n": [1, 2, 3]}))
    step = BandColumn(frame_keeper=keeper, column="x")
    assert step.column_selector.value == "x"
    step.bin_provider.number_of_bins.value = "2"
    with pytest.raises(ZorvexError) as error:
        step.execute()
    assert str(error.value).startswith(f"The column <b>x</b> holds {kind}, " + EQUAL_WIDTHS)
    assert keeper.transformations == []
