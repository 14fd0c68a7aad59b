"""Reshape to long form: the form with its picture, the melt code, names for the new columns that
collide with nothing, run through a frame keeper and checked against the code it exports."""

import warnings

import ipywidgets as widgets
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _path
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations import MENU
from zorvex.transformations import reshape_long as module
from zorvex.transformations.reshape_long import ReshapeLong
from zorvex.widgets.selectize import Multiselect

pytestmark = pytest.mark.usefixtures("sync")

PICTURE = _path.ZORVEX_LIBRARY_ROOT_PATH / "assets" / "img" / "wide_to_long.png"


@pytest.fixture
def frame():
    return pd.DataFrame({"id": [1, 2], "year": [2020, 2021], "a": [0.5, None], "b": ["x", "y"]})


def test_module_names():
    assert module.pd is pd and module.widgets is widgets and module.Multiselect is Multiselect
    assert module.ZORVEX_LIBRARY_ROOT_PATH == _path.ZORVEX_LIBRARY_ROOT_PATH
    assert (module.DF_OLD, module.DF_NEW) == (DF_OLD, DF_NEW)
    assert ("Unpivot / Melt wide to long format", "zorvex.transformations.reshape_long", "ReshapeLong") in MENU


def test_the_form(make_keeper, frame, form_of):
    step = ReshapeLong(frame_keeper=make_keeper(frame), column="id")
    picker = step.column_picker
    assert isinstance(picker, Multiselect) and picker.options == ["id", "year", "a", "b"]
    assert (picker.value, picker.placeholder, picker.focus_after_init, picker.width) == \
        (["id"], "Choose column(s)", True, None)
    image = step.explanation_image
    assert isinstance(image, widgets.Image) and image.format == "png"
    assert image.value == PICTURE.read_bytes() and PICTURE.read_bytes().startswith(b"\x89PNG")
    assert "zorvex-hint-img" in image._dom_classes
    form = form_of(step)
    assert form.title == "Unpivot / Melt wide to long format"
    shown, text, heading, chosen, rename = form
    assert (shown, chosen, rename) == (image, picker, step.rename_df_group)
    assert (text.value, heading.value) == ("Melts all columns except the id column(s).",
                                           "<h4>Select id column(s):</h4>")
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        ReshapeLong(make_keeper(frame))


def test_the_picture_is_read_at_each_construction(make_keeper, frame, monkeypatch, tmp_path):
    (tmp_path / "assets" / "img").mkdir(parents=True)
    monkeypatch.setattr(module, "ZORVEX_LIBRARY_ROOT_PATH", tmp_path)
    picture = tmp_path / "assets" / "img" / "wide_to_long.png"
    keeper = make_keeper(frame)
    for content in (b"\x89PNG first", b"\x89PNG second"):
        picture.write_bytes(content)
        assert ReshapeLong(frame_keeper=keeper).explanation_image.value == content
    picture.unlink()
    with pytest.raises(FileNotFoundError):
        ReshapeLong(frame_keeper=keeper)


@pytest.mark.parametrize("ids, code, description", [
    (["id"], "melt(id_vars=['id'])", "<b>Melt columns</b> based on the id columns id"),
    (["year", "id"], "melt(id_vars=['year', 'id'])", "<b>Melt columns</b> based on the id columns year, id"),
    ([], "melt(id_vars=[])", "<b>Melt columns</b> based on the id columns "),
    (["id", "year", "a", "b"], "melt(id_vars=['id', 'year', 'a', 'b'])",
     "<b>Melt columns</b> based on the id columns id, year, a, b"),
])
def test_code_description_and_run(make_keeper, frame, exported_result, ids, code, description):
    keeper = make_keeper(frame)
    step = ReshapeLong(frame_keeper=keeper)
    assert step.column_picker.value == []
    step.column_picker.value = ids
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.{code}"
    assert step.get_description() == description
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        step.execute()
    expected = frame.melt(id_vars=ids)
    assert_frame_equal(keeper.get_current_df(), expected)
    assert_frame_equal(exported_result(keeper), expected)


def test_quoted_labels(make_keeper):
    frame = pd.DataFrame({"it's": [1], "<b>": [2], "v": [3]})
    step = ReshapeLong(frame_keeper=make_keeper(frame), column="it's")
    step.column_picker.value = ["it's", "<b>"]
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.melt(id_vars=[\"it's\", '<b>'])"
    assert step.get_description() == "<b>Melt columns</b> based on the id columns it&#x27;s, &lt;b&gt;"


@pytest.mark.parametrize("columns, ids, options, names", [
    (["id", "value"], ["id"], ", value_name='value_2'", ["id", "variable", "value_2"]),
    (["id", "value", "value_2"], ["id"], ", value_name='value_3'", ["id", "variable", "value_3"]),
    (["variable", "x"], ["variable"], ", var_name='variable_2'", ["variable", "variable_2", "value"]),
    (["variable", "value", "variable_2"], ["variable", "value"], ", var_name='variable_3', value_name='value_2'",
     ["variable", "value", "variable_3", "value_2"]),
])
def test_new_columns_take_free_names(make_keeper, exported_result, columns, ids, options, names):
    frame = pd.DataFrame([list(range(len(columns)))], columns=columns)
    keeper = make_keeper(frame)
    step = ReshapeLong(frame_keeper=keeper)
    step.column_picker.value = ids
    assert step.get_code() == f"{DF_NEW} = {DF_OLD}.melt(id_vars={ids!r}{options})"
    step.execute()
    assert list(keeper.get_current_df().columns) == names
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())


def test_oracle_over_awkward_frames(hostile_frame, make_keeper, exported_result):
    keeper = make_keeper(hostile_frame)
    step = ReshapeLong(frame_keeper=keeper, column=str(list(keeper.get_current_df().columns)[0]))
    step.execute()
    assert_frame_equal(exported_result(keeper), keeper.get_current_df())
