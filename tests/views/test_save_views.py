"""Saving the current frame as a CSV file or to a variable of the user's namespace."""

import os

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper import DF_NEW, DF_OLD, Viewable
from zorvex.helper.utils import Notification
from zorvex.helper.window_frames import WindowToBeOverriden
from zorvex.views.save_as_csv import SaveAsCSVView
from zorvex.views.save_to_variable import SaveToVariableView
from zorvex.widgets import Button, Text


def messages(view):
    """(type, message) of each notification in the view's message area."""
    return [(w.type, w.message) for w in view.warning.children if isinstance(w, Notification)]


@pytest.fixture
def in_tmp(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    return tmp_path


@pytest.fixture
def csv_view(keeper, side_window):
    view = SaveAsCSVView(frame_keeper=keeper)
    view.add_to(side_window)
    return view


@pytest.fixture
def var_view(keeper, side_window):
    view = SaveToVariableView(frame_keeper=keeper)
    view.add_to(side_window)
    return view


# ---------------------------------------------------------------- the shared form


@pytest.mark.parametrize("cls, title, header, attr, value, placeholder", [
    (SaveAsCSVView, "Save as CSV", "Save as CSV file in local directory", "file_name_input", "df.csv", ""),
    (SaveToVariableView, "Save to variable", "Export copy of current dataframe to variable", "variable_input",
     "", "Variable name"),
])
def test_form_layout(keeper, side_window, ui, cls, title, header, attr, value, placeholder):
    view = cls(frame_keeper=keeper)
    assert isinstance(view, Viewable)
    view.add_to(side_window)
    assert ui.title(side_window) == title
    head, name_input, warning, gap, execute = ui.shown(side_window)
    assert head.value == header and gap.value == "<br>"
    assert name_input is getattr(view, attr) and isinstance(name_input, Text)
    assert name_input.value == value and name_input._input.placeholder == placeholder
    assert warning is view.warning and list(warning.children) == []
    assert execute is view.execute_button and isinstance(execute, Button)
    assert execute.description == "Execute" and "zorvex-button-primary" in execute._dom_classes


@pytest.mark.parametrize("cls", [SaveAsCSVView, SaveToVariableView])
def test_execute_is_always_behind_the_loader_and_error_decorator(keeper, cls, caught):
    view = cls(frame_keeper=keeper)
    assert view.outlet is Viewable.outlet and isinstance(view.outlet, WindowToBeOverriden)
    view.render = None  # never rendered: the body fails on the missing input
    assert view.execute() is None  # the decorator catches and returns nothing, also when switches are off
    assert len(caught) == 1 and isinstance(caught[0], AttributeError)


# ---------------------------------------------------------------- save as CSV


def test_csv_default_name_writes_df_csv_without_index(keeper, csv_view, in_tmp, events):
    csv_view.execute()
    written = in_tmp / "df.csv"
    assert_frame_equal(pd.read_csv(written), keeper.get_current_df())
    assert written.read_text().splitlines()[0] == "city,kind,sales"
    assert messages(csv_view) == [("info", f"The current dataframe was saved as CSV file <b>{written}</b>")]
    assert ("action", "export", "SaveAsCSVView", "save as csv") in events()


def test_csv_saves_the_frame_current_at_the_save(keeper, csv_view, run_step, in_tmp):
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(2)")
    csv_view.execute()
    assert len(pd.read_csv(in_tmp / "df.csv")) == 2


@pytest.mark.parametrize("name", ["", " ", "\t  "])
def test_csv_blank_name_is_refused_with_one_message(csv_view, ui, in_tmp, name, events):
    csv_view.file_name_input.value = name
    csv_view.execute()
    ui.click(csv_view.execute_button)
    ui.press_enter(csv_view.file_name_input)
    assert messages(csv_view) == [("error", "The file/path name cannot be empty")]
    assert os.listdir(in_tmp) == ["home"] and events() == []


def test_csv_enter_and_click_save_like_execute(csv_view, ui, in_tmp):
    csv_view.file_name_input.value = "by_enter.csv"
    ui.press_enter(csv_view.file_name_input)
    csv_view.file_name_input.value = "sub/../by_click.csv"
    os.mkdir(in_tmp / "sub")
    ui.click(csv_view.execute_button)
    assert (in_tmp / "by_enter.csv").exists() and (in_tmp / "by_click.csv").exists()


def test_csv_existing_file_is_replaced_only_after_confirmation(keeper, csv_view, ui, in_tmp, events):
    target = in_tmp / "df.csv"
    target.write_text("precious\n")
    csv_view.execute()
    assert target.read_text() == "precious\n" and events() == []
    notice, overwrite = csv_view.warning.children
    assert notice.type == "warning" and str(target) in notice.message and "already exists" in notice.message
    assert overwrite.description == "Overwrite file"
    # Executing again asks again; the confirmation of one file never covers another name.
    csv_view.execute()
    assert target.read_text() == "precious\n"
    overwrite = csv_view.warning.children[1]
    ui.click(overwrite)
    assert_frame_equal(pd.read_csv(target), keeper.get_current_df())
    assert messages(csv_view)[0][0] == "info"
    # The confirmation is used up: the next save to the same file asks again.
    target.write_text("precious again\n")
    csv_view.execute()
    assert target.read_text() == "precious again\n"


def test_csv_confirmation_for_another_name_does_not_overwrite(csv_view, ui, in_tmp):
    (in_tmp / "a.csv").write_text("A\n")
    (in_tmp / "b.csv").write_text("B\n")
    csv_view.file_name_input.value = "a.csv"
    csv_view.execute()
    overwrite = csv_view.warning.children[1]
    csv_view.file_name_input.value = "b.csv"
    ui.click(overwrite)  # confirms a.csv, but the input now names b.csv: ask again
    assert (in_tmp / "a.csv").read_text() == "A\n" and (in_tmp / "b.csv").read_text() == "B\n"
    assert "b.csv" in csv_view.warning.children[0].message


def test_csv_success_clears_an_earlier_error(csv_view, in_tmp):
    csv_view.file_name_input.value = ""
    csv_view.execute()
    csv_view.file_name_input.value = "ok.csv"
    csv_view.execute()
    assert [kind for kind, _ in messages(csv_view)] == ["info"]


def test_csv_write_error_is_reported_by_the_decorator(csv_view, in_tmp, caught, events, side_window):
    csv_view.file_name_input.value = ""
    csv_view.execute()
    before = list(csv_view.warning.children)
    csv_view.file_name_input.value = "missing_folder/df.csv"
    csv_view.execute()
    assert len(caught) == 1 and isinstance(caught[0], OSError)
    assert list(csv_view.warning.children) == before
    assert [e for e in events() if e[0] == "action"] == []  # no usage event, only the error record
    assert side_window.get_error() is not None


def test_csv_name_with_markup_is_escaped_in_messages(csv_view, in_tmp):
    csv_view.file_name_input.value = "<img src=x onerror=alert(1)>.csv"
    csv_view.execute()
    (kind, message), = messages(csv_view)
    assert "&lt;img src=x onerror=alert(1)&gt;.csv" in message and "<img" not in message
    assert (in_tmp / "<img src=x onerror=alert(1)>.csv").exists()


# ---------------------------------------------------------------- save to variable


def test_variable_view_keeps_the_namespace_of_its_keeper(keeper, symbols):
    view = SaveToVariableView(frame_keeper=keeper)
    assert view.symbols is symbols is keeper.symbols
    with pytest.raises(AttributeError):
        SaveToVariableView()  # the namespace is taken at construction
    with pytest.raises(ValueError, match="only accepts keyword arguments"):
        SaveToVariableView(keeper)


def test_variable_gets_an_independent_copy(keeper, var_view, symbols, run_step, events):
    var_view.variable_input.value = "  saved  "
    var_view.execute()
    saved = symbols["saved"]
    assert_frame_equal(saved, keeper.get_current_df()) and saved is not keeper.get_current_df()
    assert messages(var_view) == [("info", "A copy of the current dataframe was saved to the variable <b>saved</b>")]
    assert ("action", "export", "SaveToVariableView", "save to variable") in events()
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(1)")
    assert len(symbols["saved"]) == 5
    # Everything of it is the user's to change, its labels included; the step history stays.
    kept = keeper.transformations[0].result["result_df"].copy()
    saved.iloc[0, 0] = saved.iloc[1, 0]
    saved.index.values[0] = 77
    saved.columns.values[0] = "renamed"
    assert_frame_equal(keeper.transformations[0].result["result_df"], kept)


@pytest.mark.parametrize("name", ["", "   "])
def test_variable_blank_name_is_refused(var_view, symbols, ui, name, events):
    before = dict(symbols)
    var_view.variable_input.value = name
    var_view.execute()
    ui.press_enter(var_view.variable_input)
    assert messages(var_view) == [("error", "The variable name cannot be empty")]
    assert symbols == before and events() == []


@pytest.mark.parametrize("name, reason", [
    ("my result", "not a valid name for a Python variable"),
    ("1st", "not a valid name for a Python variable"),
    ("class", "not a valid name for a Python variable"),
    ("a-b", "not a valid name for a Python variable"),
    ("ｄｆ", "Python would read it as"),
    ("pd", "would hide a name"),
    ("len", "would hide a name"),
    ("<img src=x onerror=alert(1)>", "not a valid name"),
])
def test_variable_name_must_pass_the_shared_check(var_view, symbols, name, reason, events):
    before = dict(symbols)
    var_view.variable_input.value = name
    var_view.execute()
    ((kind, message),) = messages(var_view)
    assert kind == "error" and reason in message and "The name of the new variable" in message
    assert "<img" not in message
    assert symbols == before and events() == []


def test_replacing_a_variable_is_announced(keeper, var_view, symbols, run_step):
    var_view.variable_input.value = "df"  # the keeper's own frame variable
    var_view.execute()
    ((kind, message),) = messages(var_view)
    assert kind == "warning" and "<b>df</b> already existed" in message
    assert symbols["df"] is not keeper.get_current_df()
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(1)")
    var_view.variable_input.value = "twice"
    var_view.execute()
    var_view.execute()
    assert len(symbols["twice"]) == 1 and messages(var_view)[0][0] == "warning"


def test_variable_success_clears_an_earlier_error(var_view, ui, symbols):
    var_view.variable_input.value = ""
    ui.click(var_view.execute_button)
    var_view.variable_input.value = "kept"
    ui.click(var_view.execute_button)
    assert "kept" in symbols and [kind for kind, _ in messages(var_view)] == ["info"]


def test_assign_to_variable_itself_refuses_a_bad_name(var_view, symbols):
    from zorvex.helper import ZorvexError

    var_view.variable_input.value = "not ok"
    with pytest.raises(ZorvexError):
        var_view._assign_to_variable()
    assert "not ok" not in symbols
