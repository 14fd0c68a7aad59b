"""Every form of the data grid's menu opens and runs on the frames of the shared table whose labels
hold lone surrogates (text that UTF-8, and so the kernel's messages, cannot carry), with every
message to the browser packed as the kernel packs it (the recording comm)."""

import pytest
from pandas.testing import assert_frame_equal

from zorvex.transformation_menu import menu_entries
from zorvex.wrangler import Wrangler

from form_settings import FORMS
from step_helpers import run_strictly

pytestmark = pytest.mark.usefixtures("sync", "comm_messages")


def unsendable(text):
    try:
        str(text).encode("utf-8")
    except UnicodeEncodeError:
        return True
    return False


def surrogate_frames(table):
    return {name: frame for name, frame in table().items() if any(map(unsendable, frame.columns))}


def open_form(make_keeper, frame, entry, position=None):
    """The form of `entry` opened from the data grid's menu, with the column at `position` picked in
    the grid (none when None); the open must succeed."""
    keeper = make_keeper(frame)
    wrangler = Wrangler(frame_keeper=keeper, parent_tabs=None)
    if position is not None:
        wrangler.grid._handle_message_from_js(wrangler.grid, {"type": "select_column", "position": position})
    step = wrangler.open_transformation(entry)
    error = wrangler.side_window_outlet.get_error()
    assert isinstance(step, entry.load()), getattr(error, "value", error)
    return keeper, step


def test_the_table_has_such_frames(hostile_table):
    assert surrogate_frames(hostile_table)


@pytest.mark.parametrize("entry", menu_entries(), ids=lambda entry: entry.label)
def test_every_menu_form_opens_and_runs(entry, hostile_table, make_keeper, exported_result):
    for frame in surrogate_frames(hostile_table).values():
        for position in [None, *range(frame.shape[1])]:
            open_form(make_keeper, frame, entry, position)
        for form in FORMS:
            if form.cls_name != entry.load().__name__ or not form.applies_to(frame):
                continue
            keeper, step = open_form(make_keeper, frame, entry)
            check = form.settings(step, keeper.get_current_df())
            step.update_code_preview()
            run_strictly(step)
            assert keeper.transformations[-1] is step
            assert_frame_equal(exported_result(keeper), keeper.get_current_df())
            if check is not None:
                check(frame, keeper.get_current_df())
