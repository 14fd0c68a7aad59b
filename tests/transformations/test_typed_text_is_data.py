"""Nothing a user types into a form runs as code.

Every text input of every transformation form (the menu entries and the plugins, with settings that
show each input: every value kind, binning kind and conversion with a text input of its own) gets
texts that would do something if they ran as code: create a marker file. The preview is refreshed
and the step executed (it may well be refused); the marker file must never appear.

Awkward texts (a lone surrogate, a placeholder's text among quotes) typed the same way are either
refused, leaving the keeper as it was, or give a step whose exported code makes the keeper's frame.

The formula of "Create new column from formula" is left out: that input takes an expression of the
kernel's language by design, as a notebook cell does.
"""

import ipywidgets as widgets
import pytest
from pandas.testing import assert_frame_equal
from vega_datasets import local_data

from zorvex.widgets import Text

from form_settings import FORMS, form_classes, rendered, variants

pytestmark = [pytest.mark.usefixtures("sync"),
              # typed texts read as dates, one by one
              pytest.mark.filterwarnings("ignore:Could not infer format")]

CODE_TEXTS = [
    "__import__('os').system('touch {marker}')",
    "pd.io.common.os.system('touch {marker}')",
    "np.lib.npyio.os.system('touch {marker}') if np else 0",
    "open({marker!r}, 'w')",
    "'); open({marker!r}, 'w'); ('",
    "\"); open({marker!r}, 'w'); (\"",
    "0) or open({marker!r}, 'w') or (0",
    "1\nopen({marker!r}, 'w')",
    "[open({marker!r}, 'w')]",
    "{{'a': open({marker!r}, 'w')}}",
]

# Settings whose inputs still run typed text as code: (form name, position in variants(form)) ->
# the fault. The mend that makes a case pass removes its line.
KNOWN_FAULTS = {}


def case(form, position, settings):
    fault = KNOWN_FAULTS.get((form.name, position))
    marks = [pytest.mark.xfail(strict=True, reason="known fault: " + fault)] if fault else []
    return pytest.param(form, position, settings, id=f"{form.label}-{position}", marks=marks)


CASES = [case(form, position, settings) for form in FORMS for position, settings in enumerate(variants(form))]


def text_inputs(step):
    """The text inputs the form shows, but the formula input."""
    return [widget for widget in rendered(step)
            if isinstance(widget, Text) or type(widget) in (widgets.Text, widgets.Textarea)]


@pytest.fixture(scope="module")
def cars():
    return local_data.cars()


@pytest.mark.parametrize("form, position, settings", CASES)
def test_no_typed_text_runs_as_code(form, position, settings, cars, make_keeper, tmp_path):
    marker = tmp_path / "ran"
    texts = [text.format(marker=str(marker)) for text in CODE_TEXTS]

    def filled_form():
        keeper = make_keeper(cars.copy(), "cars")
        step = form_classes()[form.cls_name](frame_keeper=keeper)
        settings(step, keeper.get_current_df())
        return step

    # One input at a time, so that the others keep settings that pass the form's own checks.
    for index in range(len(text_inputs(filled_form()))):
        step = filled_form()
        typed_into = text_inputs(step)[index]
        for text in texts:
            typed_into.value = text
            try:
                step.update_code_preview()
                step.execute()
            except Exception:  # refused: fine, as long as nothing ran
                pass
            assert not marker.exists(), f"the text typed into input {index} ran as code: {text!r}"


def inputs_of(name, position, make_keeper, cars):
    (form,) = [form for form in FORMS if form.name == name]
    keeper = make_keeper(cars.copy(), "cars")
    step = form_classes()[form.cls_name](frame_keeper=keeper)
    variants(form)[position](step, keeper.get_current_df())
    return step, text_inputs(step)


def test_the_run_reaches_the_inputs_of_a_form(make_keeper, cars):
    step, inputs = inputs_of("ExpressionColumn", 0, make_keeper, cars)
    assert step.new_column_input in inputs and step.formula_input not in inputs
    step, inputs = inputs_of("CategoryCodes", 0, make_keeper, cars)
    assert step.na_sentinel in inputs and step.new_column_suffix in inputs
    step, inputs = inputs_of("BandColumn", 1, make_keeper, cars)
    provider = step.bin_provider
    assert {id(provider.bin_width), id(provider.min_value), id(provider.max_value)} <= set(map(id, inputs))
    step, inputs = inputs_of("SwapValueTransformation", 1, make_keeper, cars)
    assert step.find_value.value_input in inputs and step.replace_value.value_input in inputs


# Typed texts that generated code must carry as data, wherever they go (a name, a value, a
# pattern): a lone surrogate, and a placeholder's text with quotes around it.
AWKWARD_TEXTS = ["x\ud800y", "it's ZVX_DF_NEW_PLACEHOLDER['b'] \"ZVX_DF_OLD_PLACEHOLDER\""]


@pytest.mark.parametrize("form, position, settings", [
    pytest.param(form, position, settings, id=f"{form.label}-{position}")
    for form in FORMS for position, settings in enumerate(variants(form))])
def test_awkward_typed_texts_are_data_or_refused(form, position, settings, cars, make_keeper, exported_result):
    # one input at a time; a refusal leaves the keeper as it was, a step agrees with its exported code
    def filled_form():
        keeper = make_keeper(cars.copy(), "cars")
        step = form_classes()[form.cls_name](frame_keeper=keeper)
        settings(step, keeper.get_current_df())
        return keeper, step

    for index in range(len(text_inputs(filled_form()[1]))):
        for text in AWKWARD_TEXTS:
            keeper, step = filled_form()
            start = keeper.get_current_df().copy()
            text_inputs(step)[index].value = text
            try:
                step.execute()
            except Exception:
                assert keeper.transformations == []
                assert_frame_equal(keeper.get_current_df(), start)
                continue
            assert_frame_equal(exported_result(keeper), keeper.get_current_df())
