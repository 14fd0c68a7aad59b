"""Every transformation form on real data sets.

The data sets ship with the test dependency vega_datasets (no download): cars (dates, text, a few
origins, missing values, whole numbers and floats), iris (repeated rows, a few species), stocks
(dates, prices in long format) and la-riots (names, missing ages, dates). Each form of the data
grid's menu and each transformation plugin is filled with settings chosen from the frame
(form_settings) and executed; then the exported code must give the keeper's frame, the step must
keep what it promises, undo must give back the frame before the step and redo the step's frame,
and the frame the user gave and the user's other variables must stay as they were (the oracle).
"""

import functools

import pytest
from pandas.testing import assert_frame_equal
from vega_datasets import local_data

from zorvex.helper.error import ZorvexError

from form_settings import FORMS, KINDS, form_classes, rendered
from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync")

DATA_SETS = ["cars", "iris", "stocks", "la_riots"]
# Names IPython keeps in a notebook's namespace; none may become the name of a new frame.
IPYTHON_NAMES = ["_", "__", "_oh", "Out", "In"]

# Forms that still meet a known fault on every data set: form name -> the fault. The mend that
# makes the cases pass removes the line.
KNOWN_FAULTS = {
}


@functools.lru_cache(maxsize=None)
def _load(name):
    return getattr(local_data, name)()


def data_set(name):
    """A fresh copy of the data set `name`."""
    return _load(name).copy(deep=True)


def known_fault(form):
    fault = KNOWN_FAULTS.get(form.name)
    return [pytest.mark.xfail(strict=True, reason="known fault: " + fault)] if fault else []


CASES = [pytest.param(name, form, id=f"{name}-{form.label}", marks=known_fault(form))
         for name in DATA_SETS for form in FORMS if form.applies_to(_load(name))]
CARS_FORMS = [form for form in FORMS if form.applies_to(_load("cars"))]


def run_step(keeper, form, exported_result):
    """Fill a new step of `form` from the keeper's current frame and run it; check the exported code
    and what the step keeps. Returns the step."""
    before = keeper.get_current_df().copy()
    step = form_classes()[form.cls_name](frame_keeper=keeper)
    check = form.settings(step, keeper.get_current_df())
    step.update_code_preview()
    run_strictly(step)
    assert keeper.transformations[-1] is step
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
    if check is not None:
        check(before, keeper.get_current_df())
    return step


def test_every_form_has_settings():
    assert {form.cls_name for form in FORMS} == set(form_classes())
    assert set(CARS_FORMS) == set(FORMS)  # one data set offers every form its columns


def test_the_data_sets_have_what_the_run_needs():
    frames = [_load(name) for name in DATA_SETS]
    assert any(frame.isna().any().any() for frame in frames)
    assert any(frame.duplicated().any() for frame in frames)
    for kind in ("numbers", "texts", "groups"):
        assert all(KINDS[kind](frame) for frame in frames)
    assert len([frame for frame in frames if KINDS["dates"](frame)]) == 3


@pytest.mark.parametrize("name, form", CASES)
def test_every_form_on_real_data(name, form, make_keeper, exported_result):
    keeper = make_keeper(data_set(name), name)
    start = keeper.get_current_df().copy()
    step = run_step(keeper, form, exported_result)
    assert keeper.transformations == [step]
    result, result_name = keeper.get_current_df(), keeper.get_current_df_name()

    keeper.undo()
    assert keeper.transformations == [] and keeper.get_current_df_name() == name
    assert_frame_equal(keeper.get_current_df(), start)
    assert_frame_equal(exported_result(keeper), start)
    keeper.redo()
    assert keeper.transformations == [step] and keeper.get_current_df_name() == result_name
    assert_frame_equal(keeper.get_current_df(), result)
    assert_frame_equal(exported_result(keeper), result)


@pytest.mark.parametrize("form", CARS_FORMS, ids=lambda form: form.label)
def test_every_form_on_a_frame_named_like_a_temporary(form, hostile_frame_name, make_keeper, exported_result,
                                                     request):
    for mark in known_fault(form):
        request.applymarker(mark)
    keeper = make_keeper(data_set("cars"), hostile_frame_name)
    run_step(keeper, form, exported_result)
    keeper.undo()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


@pytest.mark.parametrize("form", CARS_FORMS, ids=lambda form: form.label)
def test_no_form_names_a_new_frame_like_ipython_does(form, make_keeper, exported_result):
    keeper = make_keeper(data_set("cars"), "cars")
    step = form_classes()[form.cls_name](frame_keeper=keeper)
    form.settings(step, keeper.get_current_df())
    if step.new_df_name_input in rendered(step):
        for name in IPYTHON_NAMES:
            step.new_df_name_input.value = name
            with pytest.raises(ZorvexError):
                step.execute()
            assert keeper.transformations == [] and keeper.symbols[name].name == name
    else:  # a form without the name row changes the frame under its own name
        step.execute()
        assert keeper.get_current_df_name() == "cars"
        assert_frame_equal(exported_result(keeper), keeper.get_current_df())
