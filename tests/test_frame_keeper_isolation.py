"""The frames a keeper keeps never change, whatever code runs afterwards.

Steps run on a read-only view of the keeper's frame when their code only replaces whole columns or
builds new frames, so their results share the unchanged columns with the frame before them; code
that may write into the data runs on a full copy. Before the user's code runs in the notebook, the
names of the namespace that hold a kept frame get copies of their own. Every test compares each kept
frame with a snapshot taken before the code ran, and checks the exported code (the oracle).
"""

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation
from zorvex.helper.utils import DF_NEW, DF_OLD

O, N = DF_OLD, DF_NEW

# Several cases write into a selection on purpose.
pytestmark = pytest.mark.filterwarnings("ignore::pandas.errors.SettingWithCopyWarning")


@pytest.fixture(autouse=True)
def sync(monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)


@pytest.fixture
def frame():
    return pd.DataFrame({
        "a": [1.0, None, 3.0], "b": [1, 2, 3], "c": [4.0, 5.0, 6.0],
        "i": pd.array([1, None, 3], dtype="Int64"), "s": pd.array(["x", None, "z"], dtype="string"),
        "k": pd.Categorical(["u", None, "u"]), "o": ["p", None, "q"],
        "t": pd.to_datetime(["2024-01-01", None, "2024-01-03"]).tz_localize("Europe/Berlin"),
    })


def touch(df):
    """A function of the user's namespace that writes into the frame it is given."""
    df.loc[:, "c"] = 0.0
    return df


@pytest.fixture
def symbols(frame):
    return {"df": frame, "touch": touch}


@pytest.fixture
def keeper(frame, symbols):
    return FrameKeeper(frame, symbols, df_name="df")


class Step(Transformation):
    code = ""

    def get_code(self):
        return self.code

    def get_description(self):
        return "Step"


def run(keeper, code, name=None):
    step = Step(frame_keeper=keeper)
    step.code = code
    if name is not None:
        step.new_df_name_input.value = name
    step.execute()
    return step


def kept_frames(keeper):
    frames = [keeper._original_df, keeper.df]
    frames += [step.result["result_df"] for step in keeper.transformations + keeper.redo_transformations
               if step.result["result_df"] is not None]
    return frames


def snapshot(keeper):
    return [(frame, frame.copy(), list(frame.columns), frame.index.name, frame.columns.name)
            for frame in kept_frames(keeper)]


def assert_unchanged(snapshots):
    for frame, copy, columns, index_name, columns_name in snapshots:
        assert list(frame.columns) == columns
        assert (frame.index.name, frame.columns.name) == (index_name, columns_name)
        assert_frame_equal(frame, copy)


def oracle(keeper, symbols):
    namespace = {"pd": pd, "np": np, "touch": touch, "df": keeper._original_df.copy()}
    exec(keeper.get_transformations_code(), namespace)
    assert_frame_equal(namespace[keeper.get_current_df_name()], keeper.get_current_df())


def backing(column):
    """The numpy array that holds a column's values (inside nullable, text, categorical and date
    arrays too)."""
    array = column.array
    return getattr(array, "_ndarray", getattr(array, "_data", None))


def shares(left, right, column):
    return np.shares_memory(backing(left[column]), backing(right[column]))


def test_column_steps_share_the_unchanged_columns(keeper, frame, symbols):
    for _ in range(3):
        run(keeper, f"{O}['b'] = {O}['b'] * 2")
    run(keeper, f"{N} = {O}.assign(d=1)[['a', 'b', 'c', 'd']]", "picked")
    frames = [frame] + [step.result["result_df"] for step in keeper.transformations]
    for before, after in zip(frames, frames[1:4]):
        assert not shares(before, after, "b")
        assert all(shares(before, after, column) for column in ["a", "c", "i", "s", "k", "o", "t"])
    assert keeper.get_current_df()["b"].tolist() == [8, 16, 24]
    assert frame["b"].tolist() == [1, 2, 3]
    oracle(keeper, symbols)


@pytest.mark.parametrize("code", [
    f"{O}.loc[{O}['b'] > 1, 'c'] = 0.0",
    f"{O}.loc[:, 'c'] = 0.0",
    f"{O}.loc[:, 'i'] = 4",
    f"{O}.iloc[0, 0] = 9.0",
    f"{O}.at[0, 'o'] = 'w'",
    f"{O}.fillna({{'a': 0.0}}, inplace=True)",
    f"{O}.replace('p', 'w', inplace=True)",
    f"{O}['c'].values[0] = 9.0",
    f"{O}['c'].to_numpy()[0] = 9.0",
    f"column = {O}['c']\ncolumn[0] = 9.0",
    f"np.putmask({O}['c'].to_numpy(), [True, False, True], 0.0)",
    f"{O}.update(pd.DataFrame({{'c': [7.0, 7.0, 7.0]}}))",
    f"{O}['c'] += 1",
    f"{O}.index.name = 'row'\n{O}.columns.name = 'label'\n{O} = {O}.reset_index()",
    f"{N} = {O}.pipe(touch)",
    f"{N} = {O}.merge({O}[['b']], on='b')",
])
def test_step_code_never_writes_into_kept_frames(keeper, symbols, code):
    run(keeper, f"{O}['b'] = {O}['b'] * 2")   # a result that shares columns with the start frame
    snapshots = snapshot(keeper)
    before = keeper.get_current_df().copy()
    run(keeper, code)
    assert_unchanged(snapshots)
    oracle(keeper, symbols)
    keeper.undo()
    assert_frame_equal(keeper.get_current_df(), before)


@pytest.mark.parametrize("user_code", [
    "EXPORT",                          # the live export cell, run again in the notebook
    "df.loc[:, 'c'] = 0.0\ndf.iloc[0, 1] = 99",
    "df.fillna({'a': 0.0}, inplace=True)",
    "df['b'] = 0\ndf.drop(columns=['a'], inplace=True)",
    "df['c'].to_numpy()[:] = 0.0\ndf['i'].array[0] = 5",
    "df.index.name = 'row'\ndf.columns.name = 'label'",
    "raw.loc[:, 'c'] = 0.0",           # a second name of the frame the keeper was given
])
@pytest.mark.parametrize("steps", [0, 2])
def test_user_code_in_the_namespace_never_changes_kept_frames(keeper, frame, symbols, user_code, steps):
    symbols["raw"] = frame
    for _ in range(steps):
        run(keeper, f"{O}['b'] = {O}['b'] * 2")
    snapshots = snapshot(keeper)
    current = keeper.get_current_df().copy()
    if user_code == "EXPORT":
        user_code = keeper.get_transformations_code()
    keeper._separate_user_frames()   # what the shell has the keeper do before each cell
    assert symbols["raw"] is not frame and symbols["df"] is not keeper.get_current_df()
    assert_frame_equal(symbols["df"], current)
    exec(user_code, symbols)
    assert_unchanged(snapshots)
    assert_frame_equal(keeper.get_current_df(), current)
    for _ in range(steps):
        keeper.undo()
    assert_frame_equal(keeper.get_current_df(), frame.copy())
    oracle(keeper, symbols)


def test_names_of_one_frame_share_one_copy(keeper, frame, symbols):
    symbols["raw"] = frame
    run(keeper, f"{N} = {O}.copy(deep=False)\n{N}['b'] = {N}['b'] * 2", "doubled")
    symbols["also_doubled"] = keeper.get_current_df()
    keeper._separate_user_frames()
    assert symbols["raw"] is symbols["df"] and symbols["raw"] is not frame
    assert symbols["also_doubled"] is symbols["doubled"]
    assert symbols["doubled"] is not keeper.get_current_df()
    assert symbols["touch"] is touch


def test_the_live_export_cell_run_in_the_shell_leaves_the_keeper_as_it_was(run_python):
    # The notebook flow: a form step, then the user runs the cell that the live export wrote.
    out = run_python("""
        from IPython.core.interactiveshell import InteractiveShell
        import pandas as pd
        from pandas.testing import assert_frame_equal
        from zorvex import _environment
        from zorvex.frame_keeper import FrameKeeper
        from zorvex.transformations.expression_column import ExpressionColumn

        _environment.DEACTIVATE_ASYNC_CALLS = True
        shell = InteractiveShell.instance()
        shell.run_cell("import pandas as pd\\ndf = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})")
        keeper = FrameKeeper(shell.user_ns["df"])
        for _ in range(2):
            step = ExpressionColumn(frame_keeper=keeper)
            step.new_column_input.value = "price"
            step.formula_input.value = "price * 2"
            step.execute()
        assert keeper.get_current_df()["price"].tolist() == [4, 8]
        cell = keeper.get_transformations_code() + keeper.get_current_df_name()
        for _ in range(2):
            assert shell.run_cell(cell).success
        assert shell.user_ns["df"]["price"].tolist() == [64, 128]   # the user's own frame: twice twice
        assert keeper.get_current_df()["price"].tolist() == [4, 8]
        keeper.undo()
        assert keeper.get_current_df()["price"].tolist() == [2, 4]
        keeper.undo()
        assert keeper.get_current_df()["price"].tolist() == [1, 2]
        print("unchanged")
    """)
    assert out.stdout.strip().endswith("unchanged")
