import pandas as pd
import pytest

from zorvex.helper.utils import DF_OLD, replace_code_placeholder
from zorvex.transformations.column_picker import ALL_COLUMNS_LABEL, ColumnPicker


class Form:
    def __init__(self, df):
        self.df = df

    def get_df(self):
        return self.df


@pytest.fixture
def df():
    return pd.DataFrame({"it's": [1, 2], 0: [3, 4], "b\\n": [5, 6]})


def evaluate(code, df):
    return eval(replace_code_placeholder(code, old_df_name="frame"), {"frame": df})


@pytest.mark.parametrize("construct", [
    lambda form: ColumnPicker(form),
    lambda form: ColumnPicker(transformation=form, focus_after_init=True, width="lg"),
])
def test_starts_empty_and_takes_the_form_positionally_or_by_keyword(df, construct):
    picker = construct(Form(df))
    assert picker.value == [] and not picker.has_column_names()
    assert evaluate(picker.get_columns_code(), df) == []


def test_default_all_columns_are_explicit_names(df):
    picker = ColumnPicker(transformation=Form(df), set_all_columns_as_default=True)
    assert picker.value == ["it's", 0, "b\\n"] and picker.has_column_names()


def test_chosen_names_give_code_that_selects_them(df):
    changes = []
    picker = ColumnPicker(Form(df), on_change=changes.append)
    picker.value = ["b\\n", 0]
    assert changes == [picker]
    assert evaluate(picker.get_columns_code(), df) == ["b\\n", 0]
    assert picker.get_df_code() == picker.get_df_code()
    pd.testing.assert_frame_equal(evaluate(picker.get_df_code(), df), df[["b\\n", 0]])
    picker.value = None
    assert picker.value == [] and len(changes) == 2


def test_all_columns_entry_stands_for_every_column(df):
    picker = ColumnPicker(Form(df))
    assert picker._select.options[0][0] == ALL_COLUMNS_LABEL
    picker.choose_all_columns()
    assert picker.value == list(df.columns) and not picker.has_column_names()
    assert picker.get_columns_code() == f"list({DF_OLD}.columns)"
    wider = df.assign(extra=1)
    assert evaluate(picker.get_columns_code(), wider) == list(wider.columns)


def test_without_the_all_columns_entry(df):
    picker = ColumnPicker(Form(df), show_all_columns=False)
    assert [label for label, _ in picker._select.options] == ["it's", "0", "b\\n"]
