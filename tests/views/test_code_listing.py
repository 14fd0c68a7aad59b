"""The code listing: a snapshot of the frame keeper's code with a copy button."""

import ipywidgets as widgets
import pandas as pd

from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import DF_NEW, DF_OLD, Viewable
from zorvex.views.code_listing import CodeListingView
from zorvex.widgets import ClipboardButton

NOTICE = "Currently, there is no code to export. Please add some transformations"


def test_no_code_shows_only_the_notice(keeper, side_window, ui):
    view = CodeListingView(frame_keeper=keeper)
    assert isinstance(view, Viewable)
    view.add_to(side_window)
    assert ui.title(side_window) == "Code listing"
    (notice,) = ui.shown(side_window)
    assert type(notice) is widgets.HTML and notice.value == NOTICE
    assert view.code == "" and view.clipboard_button.copy_string == ""


def test_normalisation_code_is_listed_and_copied(side_window, ui):
    frame = pd.DataFrame({0: [1, 2]})  # a label that is no text is normalised
    keeper = FrameKeeper(frame, {"data": frame}, df_name="data")
    code = keeper.get_transformations_code()
    assert code
    view = CodeListingView(frame_keeper=keeper)
    view.add_to(side_window)
    assert ui.shown(side_window) == [view.clipboard_button, view.textarea]
    assert view.code == code == view.clipboard_button.copy_string == view.textarea.value


def test_listing_layout_and_copy_events(keeper, run_step, side_window, ui, sleeps, events):
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(2)")
    view = CodeListingView(frame_keeper=keeper)
    view.add_to(side_window)
    button, textarea = ui.shown(side_window)
    assert isinstance(button, ClipboardButton) and button.description == "Copy code"
    assert "zorvex-button-primary" in button._dom_classes
    assert type(textarea) is widgets.Textarea and "zorvex-code-export" in textarea._dom_classes
    assert textarea.layout.width == "auto" and not textarea.disabled
    assert "df = df.head(2)" in textarea.value
    ui.click(button)
    ui.click(button)
    copies = [e for e in events() if e[3] == "click copy code"]
    assert copies == [("action", "export", "CodeListingView", "click copy code")] * 2
    assert sleeps == [1, 1] and button.description == "Copy code"


def test_listing_is_a_snapshot_until_it_renders_again(keeper, run_step, side_window):
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(2)")
    view = CodeListingView(frame_keeper=keeper)
    view.add_to(side_window)
    first = view.code
    view.textarea.value = "typed by the user"
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(1)")
    assert view.code == first and view.clipboard_button.copy_string == first
    view.update()
    assert view.code == keeper.get_transformations_code() != first
    assert view.textarea.value == view.code


def test_listing_holds_the_whole_code_from_the_read_line_on(run_step, side_window, tmp_path):
    # A frame read through a loader: the listing starts with its imports and read line, so that
    # it runs on its own in a fresh namespace and gives the current frame.
    path = tmp_path / "sales.csv"
    pd.DataFrame({"amount": [1.5, None, 3.0]}).to_csv(path, index=False)
    setup = f"import pandas as pd\nsales = pd.read_csv({str(path)!r})\n"
    symbols = {}
    exec(setup, symbols)
    keeper = FrameKeeper(symbols["sales"], symbols, setup_code=setup, df_name="sales")
    view = CodeListingView(frame_keeper=keeper)
    view.add_to(side_window)
    assert view.code == setup == view.textarea.value == view.clipboard_button.copy_string
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.dropna()")
    view.update()
    assert view.code == setup + keeper.get_transformations_code()
    fresh = {}
    exec(view.code, fresh)
    pd.testing.assert_frame_equal(fresh["sales"], keeper.get_current_df())
