"""The frames a keeper keeps never change, whatever code runs afterwards, by whatever road.

Steps run on a read-only view of the keeper's frame when their code only replaces whole columns or
builds new frames, so their results share the unchanged columns with the frame before them; code
that may write into the data runs on a full copy. Before its first step the keeper takes a copy of
its own of the frame it was given. Every buffer of a kept frame is read-only and the keeper's own;
a name written back into the namespace holds a frame of the user's over those buffers, never a kept
frame, and gets data of its own before a notebook cell that reaches it runs. Every test compares
each kept frame with a snapshot taken before the code ran, and checks the exported code (the
oracle).
"""

import textwrap

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from shell_cases import SHELL_CASES_PREAMBLE, run_shell_cases
from zorvex import _environment
from zorvex import frame_keeper as fk_module
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation, Viewable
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
        "sp": pd.arrays.SparseArray([0, 0, 1]), "iv": pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3]),
    })


def touch(df):
    """A function of the user's namespace that writes into the frame it is given."""
    df.loc[:, "c"] = 0.0
    return df


def scale_labels(df):
    """A function of the user's namespace that writes into the index values of the frame it is given."""
    ids = df.index.to_numpy()
    ids *= 10
    return df


@pytest.fixture
def symbols(frame):
    return {"df": frame, "touch": touch, "scale_labels": scale_labels}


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
    frames = [keeper.df]
    frames += [step.result["result_df"] for step in keeper.transformations + keeper.redo_transformations
               if step.result["result_df"] is not None]
    return frames


def labels(frame):
    """A frame's labels as stored, with their names and those of its categories: a default index
    caches the array `to_numpy()` hands out, which the copies pandas makes share, as they share
    the categories."""
    categories = [(frame[column].cat.categories.to_numpy().tolist(), frame[column].cat.categories.name)
                  for column in frame.columns if isinstance(frame[column].dtype, pd.CategoricalDtype)]
    return (frame.index.to_numpy().tolist(), list(frame.columns), frame.index.name, frame.columns.name,
            categories)


def stored(frame):
    """A copy sharing no array with `frame`: pandas' copy of a sparse array shares its sparse index."""
    copy = frame.copy()
    for column in copy.columns:
        if isinstance(copy[column].dtype, pd.SparseDtype):
            values = frame[column].array
            copy[column] = pd.arrays.SparseArray(values.to_dense(), fill_value=values.fill_value, kind=values.kind)
    return copy


def snapshot(keeper):
    return [(frame, stored(frame), labels(frame)) for frame in kept_frames(keeper)]


def assert_unchanged(snapshots):
    for frame, copy, labelled in snapshots:
        assert labels(frame) == labelled
        assert_frame_equal(frame, copy)


def oracle(keeper, given):
    namespace = {"touch": touch, "scale_labels": scale_labels, "df": stored(given)}
    exec(keeper.get_exported_code(with_setup_code=False), namespace)
    assert_frame_equal(namespace[keeper.get_current_df_name()], keeper.get_current_df())


def backing(column):
    """The numpy array that holds a column's values (inside nullable, text, categorical, date and
    sparse arrays too)."""
    array = column.array
    return getattr(array, "_ndarray", getattr(array, "_data", getattr(array, "_sparse_values", None)))


def shares(left, right, column):
    return np.shares_memory(backing(left[column]), backing(right[column]))


def test_a_keeper_that_only_shows_a_frame_copies_nothing(keeper, frame):
    assert keeper.df is frame and keeper.get_current_df() is frame
    step = Step(frame_keeper=keeper)   # the first form that opens on the keeper
    assert keeper.df is not frame and step.get_df() is keeper.df
    assert_frame_equal(keeper.df, frame)
    assert not any(shares(keeper.df, frame, column) for column in frame.columns)
    Step(frame_keeper=keeper)
    assert step.get_df() is keeper.df   # one copy, however many forms open


def test_the_keeper_s_own_start_frame_shares_not_even_labels_with_the_given_frame(frame, symbols):
    frame.index = pd.Index([10, 20, 30])
    keeper = FrameKeeper(frame, symbols, df_name="df")
    Step(frame_keeper=keeper)
    own = keeper.df
    for mine, given in [(own.index, frame.index), (own.columns, frame.columns),
                        (own["k"].cat.categories, frame["k"].cat.categories)]:
        assert mine is not given and not np.shares_memory(mine.to_numpy(), given.to_numpy())
    # The user writes into the labels of the frame they handed over (plain numpy, their object):
    # the keeper's start frame and every undo keep theirs.
    frame.columns.values[0] = "q"
    frame.index.values[0] = 77
    frame["k"].cat.categories.values[0] = "w"
    run(keeper, f"{O}['b'] = {O}['b'] * 2")
    keeper.undo()
    current = keeper.get_current_df()
    assert list(current.columns)[0] == "a" and current.index[0] == 10
    assert list(current["k"].cat.categories) == ["u"]


def buffers(df):
    """Every numpy buffer of a frame, named: its blocks' (inside pandas' arrays too: text, sparse
    values and sparse index, interval ends), its labels' and the categories of its categorical
    columns."""
    found = []

    def of(name, values):
        if values is None:
            return
        if isinstance(values, np.ndarray):
            found.append((name, values))
            return
        for part in ("_ndarray", "_data", "_mask", "_sparse_values", "_left", "_right"):
            of(f"{name}.{part}", getattr(values, part, None))
        index = getattr(values, "_sparse_index", None)
        for part in ("indices", "blocs", "blengths"):
            of(f"{name} sparse index.{part}", getattr(index, part, None))
        if isinstance(values, pd.Categorical):
            of(f"{name} categories", values.categories._data)

    for position, block in enumerate(df._mgr.blocks):
        of(f"block {position}", block.values)
    for axis in (df.index, df.columns):
        if not isinstance(axis, pd.RangeIndex):
            of(f"labels {axis.name}", axis._data)
    return found


def test_every_buffer_a_kept_frame_holds_is_read_only_with_its_owner(keeper, frame):
    frame.index = pd.Index([10, 20, 30])
    run(keeper, f"{O}['b'] = {O}['b'] * 2")
    run(keeper, f"{N} = {O}.assign(d=[1, 2, 3])", "added")
    run(keeper, f"{N} = {O}.sort_values('c', ascending=False)", "sorted_frame")
    kinds = set()
    for kept in kept_frames(keeper):
        for name, array in buffers(kept):
            owner = array if array.base is None else array.base
            assert not array.flags.writeable and not owner.flags.writeable, name
            kinds.add(name.split(".")[-1])
    assert {"_ndarray", "_data", "_mask", "_sparse_values", "indices", "_left", "_right"} <= kinds


def test_column_steps_share_the_unchanged_columns(keeper, frame, symbols):
    for _ in range(3):
        run(keeper, f"{O}['b'] = {O}['b'] * 2")
    run(keeper, f"{N} = {O}.assign(d=1)[['a', 'b', 'c', 'd']]", "picked")
    frames = [keeper.df] + [step.result["result_df"] for step in keeper.transformations]
    for before, after in zip(frames, frames[1:4]):
        assert not shares(before, after, "b")
        assert all(shares(before, after, column) for column in ["a", "c", "i", "s", "k", "o", "t", "sp"])
    assert keeper.get_current_df()["b"].tolist() == [8, 16, 24]
    assert frame["b"].tolist() == [1, 2, 3]
    oracle(keeper, frame)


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
    # pandas' copy of a frame shares the index's cached values (which the result leaves behind: in
    # plain pandas too, its index would show them), the categories and the sparse index.
    f"ids = {O}.index.to_numpy()\nids *= 10\n{N} = {O}.reset_index(drop=True)",
    f"{N} = {O}.pipe(scale_labels).reset_index(drop=True)",
    f"{O}['k'].cat.categories.name = 'renamed'",
    f"{O}['k'].cat.categories.rename('renamed', inplace=True)",
    f"{O}['sp'].array.sp_index.indices[0] = 0",
    # Fails on the read-only view, then runs again on a copy.
    f"np.ndarray.__iadd__({O}['c'].to_numpy(), 0.0)\nnp.ndarray.__imul__({O}.index.to_numpy(), 10)\n"
    f"{N} = {O}.reset_index(drop=True)",
])
def test_step_code_never_writes_into_kept_frames(keeper, frame, code):
    run(keeper, f"{O}['b'] = {O}['b'] * 2")   # a result that shares columns with the start frame
    snapshots = snapshot(keeper)
    before = keeper.get_current_df().copy()
    run(keeper, code)
    assert_unchanged(snapshots)
    oracle(keeper, frame)
    keeper.undo()
    assert_frame_equal(keeper.get_current_df(), before)


@pytest.mark.parametrize("code", [f"{O}['n'] = 1", f"{N} = {O}.drop(columns=['a'])"])
def test_kept_frames_read_as_any_frame_after_a_step(keeper, code):
    # pandas makes each slice of a text array (head, iloc, where) through the array's constructor,
    # which asks for a writeable buffer: the kept frames' text columns are read-only all the same.
    run(keeper, code)
    current = keeper.get_current_df()
    for read in [lambda: current.head(2), lambda: current.iloc[1:], lambda: current.shift(1),
                 lambda: current["s"].where(current["s"].notna(), ""), lambda: current.to_csv()]:
        read()
    assert current.head(2)["s"].tolist() == ["x", pd.NA]


def test_a_step_that_fails_for_its_own_reasons_runs_once(keeper):
    # The code draws from the random state, then fails: run twice, it would draw twice.
    np.random.seed(0)
    draws = [np.random.random() for _ in range(3)]
    np.random.seed(0)
    with pytest.raises(KeyError):
        run(keeper, f"{N} = {O}.assign(r=np.random.random())[['missing']]")
    assert np.random.random() == draws[1]
    assert keeper.transformations == []


def test_a_step_that_fails_on_the_read_only_view_runs_again_on_a_copy(keeper, frame, monkeypatch):
    calls = []

    def sort_in_place(values):
        calls.append(values.flags.writeable)
        values.sort()   # numpy refuses a read-only array
        return values

    keeper.symbols["sort_in_place"] = sort_in_place
    # A user function would make the code run on a copy at once; hide it from the reader as pandas
    # would be hidden: the code reaches it through a name the reader trusts.
    monkeypatch.setattr(pd, "sort_in_place", sort_in_place, raising=False)
    run(keeper, f"{N} = {O}.assign(c=pd.sort_in_place({O}['c'].to_numpy()[::-1]))", "sorted_frame")
    assert calls == [False, True]
    assert keeper.get_current_df()["c"].tolist() == [4.0, 5.0, 6.0]
    assert frame["c"].tolist() == [4.0, 5.0, 6.0]


# Writes into the data of a frame, as code outside any cell (a callback) may do them.
DATA_WRITES = {
    "loc": "df.loc[0, 'c'] = 9.0",
    "iloc": "df.iloc[1, 1] = 9",
    "at": "df.at[0, 'c'] = 1.0",
    "an operator in place": "df['c'] += 1",
    "numpy values": "df['b'].to_numpy()[0] = 99",
    "values of a selection": "df.iloc[:, 0].values.fill(0.0)",
    "the owner of the values": "df['c'].to_numpy().base[0] = 9.0",
    "nullable": "df['i'].array[0] = 5",
    "categorical codes": "df.loc[0, 'k'] = 'u'",
    "categories": "df['k'].cat.categories.values[0] = 'z'",
    "objects": "df.loc[0, 'o'] = 'w'",
    "dates": "df['t'].array._ndarray[0] = 0",
    "sparse values": "df['sp'].array.sp_values[0] = 5",
    "sparse index": "df['sp'].array.sp_index.indices[0] = 0",
    "interval ends": "df['iv'].array._left[0] = 9",
    "index labels": "df.index.values[0] = 77",
    "column labels": "df.columns.values[0] = 'q'",
    "replace in place": "df.replace('p', 'w', inplace=True)",
    "fillna of a column in place": "df['a'].fillna(0, inplace=True)",
}

# Changes of structure: they change the frame object they are made on, and only that one.
STRUCTURE_CHANGES = [
    "df['z'] = 1", "df.drop(columns=['a'], inplace=True)", "df.rename(columns={'a': 'q'}, inplace=True)",
    "df.set_index('b', inplace=True)", "df.index.name = 'row'\ndf.columns.name = 'label'",
    "df.reset_index(inplace=True)", "df.sort_values('c', inplace=True)",
    "df.fillna({'a': 0.0}, inplace=True)", "df.loc[3] = df.loc[0]", "df.insert(0, 'first', 0)",
    "df.pop('c')", "del df['b']", "df.loc[0, 's'] = 'w'", "df.loc[:, 'c'] = 0.0",
]


@pytest.fixture
def written_back(frame, symbols):
    """A keeper after one step under a new name, the name holding what the write-back gave it."""
    frame.index = pd.Index([0, 1, 2])
    keeper = FrameKeeper(frame, symbols, df_name="df")
    run(keeper, f"{N} = {O}.assign(b={O}['b'] * 2)", "doubled")
    return keeper, symbols["doubled"]


# pandas warns about some of these writes into read-only data (it falls back to replacing blocks).
@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("write", list(DATA_WRITES))
def test_a_name_written_back_holds_a_frame_of_the_user_s_over_read_only_data(written_back, frame, symbols, write):
    keeper, users = written_back
    given = frame.copy()
    snapshots = snapshot(keeper)
    assert users is not keeper.get_current_df()
    assert_frame_equal(users, keeper.get_current_df())
    # From outside any cell a write into its data fails ...
    with pytest.raises(ValueError, match="read-only"):
        exec(DATA_WRITES[write], {"df": users})
    assert_unchanged(snapshots)
    # ... until it has data of its own, which a cell that reaches it gets first: the same object,
    # so every reference to it can write now.
    keeper._give_own_data(["doubled"])
    assert symbols["doubled"] is users
    exec(DATA_WRITES[write], {"df": users})
    assert_unchanged(snapshots)
    oracle(keeper, given)
    keeper.undo()
    keeper.redo()
    assert_unchanged(snapshots)


@pytest.mark.filterwarnings("ignore::FutureWarning")
@pytest.mark.parametrize("change", STRUCTURE_CHANGES)
def test_changes_of_structure_from_anywhere_change_only_the_user_s_frame(written_back, frame, change):
    keeper, users = written_back
    given = frame.copy()
    snapshots = snapshot(keeper)
    exec(change, {"df": users})   # outside any cell: nothing gave it data of its own
    assert_unchanged(snapshots)
    oracle(keeper, given)
    keeper.undo()
    assert_frame_equal(keeper.get_current_df(), given)
    keeper.redo()
    assert_unchanged(snapshots)


def test_no_frame_of_the_user_s_shares_a_text_array_with_a_kept_frame(written_back, symbols):
    keeper, users = written_back
    for kept in kept_frames(keeper):
        assert not np.shares_memory(backing(users["s"]), backing(kept["s"]))


# Writes into the data of the frames the keeper hands to views and plugins, which are kept frames:
# each is refused as numpy refuses a write into a read-only array.
HANDED_OUT_WRITES = {
    "text filled in place": "d['s'].fillna('', inplace=True)",
    "text": "d.loc[0, 's'] = 'w'",
    "text values": "d['s'].array._ndarray[0] = 'w'",
    "numbers": "d['c'].to_numpy()[0] = 9.0",
    "nullable": "d['i'].array[0] = 5",
    "categorical codes": "d['k'].array._ndarray[0] = 0",
    "categories": "d['k'].cat.categories.values[0] = 'z'",
    "objects": "d.loc[0, 'o'] = 'w'",
    "dates with a zone": "d['t'].array._ndarray[0] = 0",
    "sparse values": "d['sp'].array.sp_values[0] = 5",
    "sparse index": "d['sp'].array.sp_index.indices[0] = 0",
    "interval ends": "d['iv'].array._left[0] = 9",
    "column labels": "d.columns.values[0] = 'q'",
    "default row labels": "d.index.to_numpy()[0] = 9",
    "default row labels of a copy": "d.copy().index.to_numpy()[0] = 9",
}

HAND_OUTS = {
    "get_current_df": lambda keeper: keeper.get_current_df(),
    "get_penultimate_df": lambda keeper: keeper.get_penultimate_df(),
    "Viewable.get_df": lambda keeper: Viewable(frame_keeper=keeper).get_df(),
    "get_symbols_with_masked_df": lambda keeper: keeper.get_symbols_with_masked_df()["twice"],
}


@pytest.mark.filterwarnings("ignore::FutureWarning")   # pandas' notice on chained fills in place
@pytest.mark.parametrize("write", list(HANDED_OUT_WRITES))
def test_frames_handed_to_views_share_no_writeable_buffer_with_kept_frames(keeper, frame, write):
    run(keeper, f"{N} = {O}.assign(b={O}['b'] * 2)", "doubled")
    run(keeper, f"{N} = {O}.assign(c={O}['c'] * 2)", "twice")
    snapshots = snapshot(keeper)
    for hand_out, query in HAND_OUTS.items():
        handed = query(keeper)
        assert all(not array.flags.writeable for _, array in buffers(handed)), hand_out
        with pytest.raises(ValueError, match="read-only"):
            exec(HANDED_OUT_WRITES[write], {"d": handed})
        assert_unchanged(snapshots)
    keeper.undo()
    keeper.redo()
    assert_unchanged(snapshots)
    oracle(keeper, frame)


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
    given = frame.copy()
    symbols["raw"] = frame
    Step(frame_keeper=keeper)   # a form opens
    for _ in range(steps):
        run(keeper, f"{O}['b'] = {O}['b'] * 2")
    snapshots = snapshot(keeper)
    current = keeper.get_current_df().copy()
    if user_code == "EXPORT":
        user_code = keeper.get_exported_code()
    keeper._give_own_data()   # what the shell has the keeper do before each cell
    # The user's own frame stays theirs; a name written back holds a frame of the user's.
    assert symbols["raw"] is frame
    assert (symbols["df"] is frame) == (steps == 0)
    assert symbols["df"] is not keeper.get_current_df() or steps == 0
    assert_frame_equal(symbols["df"], current)
    exec(user_code, symbols)
    assert_unchanged(snapshots)
    assert_frame_equal(keeper.get_current_df(), current)
    for _ in range(steps):
        keeper.undo()
    assert_frame_equal(keeper.get_current_df(), given)
    oracle(keeper, given)


def test_names_of_one_written_back_frame_stay_one_frame(keeper, frame, symbols):
    run(keeper, f"{N} = {O}.copy(deep=False)\n{N}['b'] = {N}['b'] * 2", "doubled")
    symbols["also_doubled"] = symbols["doubled"]
    keeper._give_own_data(["doubled"])   # a cell that names one of them
    assert symbols["also_doubled"] is symbols["doubled"]
    assert symbols["doubled"] is not keeper.get_current_df()
    symbols["also_doubled"].loc[0, "b"] = 0   # its data is its own now, under both names
    assert symbols["doubled"].loc[0, "b"] == 0 and keeper.get_current_df().loc[0, "b"] == 2
    assert symbols["df"] is frame and symbols["touch"] is touch


def test_the_write_back_keeps_a_frame_that_shares_and_writes_anew_one_of_the_user_s(keeper, symbols):
    run(keeper, f"{N} = {O}.assign(d=1)", "first")
    shared = symbols["first"]
    run(keeper, f"{N} = {O}.assign(e=1)", "second")
    assert symbols["first"] is shared   # nothing to write anew: still the kept frame's data
    keeper._give_own_data(["first"])
    shared.loc[0, "d"] = 5              # the user's own now
    kept = keeper.transformations[0].result["result_df"]
    run(keeper, f"{N} = {O}.assign(f=1)", "third")
    # Every live step's name holds its frame after a step, as the exported code makes it: the
    # user's copy is let go of.
    assert symbols["first"] is not shared and symbols["first"].loc[0, "d"] == 1
    assert_frame_equal(symbols["first"], kept)


# Plugin code may hand on what the user holds: the keeper copies what it did not make itself.
HANDED_ON = {
    "the user's frame": (f"{N} = other", lambda ns: ns["other"].loc.__setitem__((0, "z"), 5)),
    "a column of the user's frame": (f"{N} = other['z']", lambda ns: ns["other"].loc.__setitem__((0, "z"), 5)),
    "the user's array, not copied": (f"{N} = pd.DataFrame({{'z': arr}}, copy=False)",
                                     lambda ns: ns["arr"].__setitem__(0, 5)),
    "a view of the user's array": (f"{N} = pd.DataFrame({{'z': arr[::1]}}, copy=False)",
                                   lambda ns: ns["arr"].__setitem__(0, 5)),
    "the user's nullable array": (f"{N} = pd.DataFrame({{'z': nullable}}, copy=False)",
                                  lambda ns: ns["nullable"].__setitem__(0, 5)),
    "a frame the user keeps in a dict": (f"{N} = frames['x']",
                                         lambda ns: ns["frames"]["x"].loc.__setitem__((0, "z"), 5)),
}


@pytest.mark.parametrize("case", list(HANDED_ON))
def test_a_step_that_hands_on_what_the_user_holds_keeps_a_copy(keeper, symbols, case):
    code, write = HANDED_ON[case]
    other = pd.DataFrame({"z": [1, 2]})
    symbols.update(other=other, arr=np.array([1.0, 2.0]), nullable=pd.array([1, 2], dtype="Int64"),
                   frames={"x": pd.DataFrame({"z": [1, 2]})})
    run(keeper, code, "taken")
    kept = keeper.get_current_df()
    snapshots = snapshot(keeper)
    write(symbols)   # the user's objects stay theirs and writeable
    assert_unchanged(snapshots)
    assert kept["z"].tolist() == [1, 2]
    assert symbols["other"] is other and other["z"].to_numpy().flags.writeable


# ---------------------------------------------------------------- what a cell can reach

def _namespace():
    namespace = {"__name__": "__main__", "df2": pd.DataFrame({"price": [1]}), "x": 1,
                 "pd": pd, "np": np, "print": print, "frames": [1, 2, 3]}
    exec(textwrap.dedent("""
        def bump():
            df2.loc[0, "price"] = 99

        def outer():
            return bump()

        def tidy(frame):
            return frame

        class Cleaner:
            def run(self):
                return tidy(df2)

        cleaner = Cleaner()
        handlers = {"on_save": bump}
        from functools import partial
        later = partial(outer)
        make = lambda: (lambda: df2)
        inner = make()
        text = "no code"

        from contextlib import contextmanager
        import functools

        @contextmanager
        def editing():
            df2.loc[0, "price"] = 1
            yield

        @functools.lru_cache
        def cached():
            return df2.price.sum()

        deep = {"a": [{"b": (0, {"c": {"d": bump}})}]}

        class Holder:
            __slots__ = ("slot",)

        holder = Holder()
        holder.slot = outer
        lazily = (df2 for _ in range(3))
        numbers = list(range(300000))
        import types
        model = types.SimpleNamespace(eval=lambda: 1, modules=lambda: [])
    """), namespace)
    return namespace


@pytest.mark.parametrize("cell, reaches", [
    ("x = 1", False),
    ("print(x + 1)\n# a comment naming df2", False),
    ("frames.append(4)", False),
    ("df2.head()", True),
    ("y = [df2]", True),
    ("ｄｆ2.shape", True),                       # Python reads fullwidth letters as df2
    ("f'{df2.shape}'", True),                    # an f-string's field is code
    ('rf"{len(df2)}"', True),
    ("%timeit df2.price.sum()", True),
    ("%%time\ndf2.price.sum()", True),
    ("(frames\n .copy()\n .append(df2))", True),
    ("bump()", True),                            # a function of the notebook that names it
    ("outer()", True),                           # through another function
    ("cleaner.run()", True),                     # a method of the notebook's class
    ("handlers['on_save']()", True),             # a function held in a dict
    ("deep['a'][0]['b'][1]['c']['d']()", True),  # ... however deep
    ("holder.slot()", True),                     # a function in a slot of the notebook's object
    ("later()", True),                           # a partial
    ("inner()", True),                           # a closure
    ("next(lazily)", True),                      # a generator of the notebook
    ("with editing():\n    pass", True),         # a library's decorator around the notebook's function
    ("cached()", True),
    ("tidy(x)", False),
    ("text.upper()", False),
    ("pd.DataFrame().query('@df2.price.max() > 0')", False),   # words in strings are no names
    ("x.df2 = 1", False),                         # nor are attribute names
    ('"""the df2 is ready"""', False),
])
def test_the_names_a_cell_can_reach(cell, reaches):
    names = fk_module._names_a_cell_can_reach(cell, _namespace())
    assert names is not None
    assert ("df2" in names) == reaches


@pytest.mark.parametrize("cell", [
    "globals()['df' + '2'].loc[0, 'price'] = 1",
    "vars()['df2']",
    "eval('d' + 'f2')",
    "exec(code)",
    "get_ipython().user_ns",
    "import __main__",
    "from gc import get_referrers",
    "import inspect\ninspect.currentframe()",
    "breakpoint()",
    "%run script.py",
    "run script.py",
    "load(x)",                                   # IPython runs %load: the namespace has no load
    "%load_somewhere_unknown x",
])
def test_a_cell_that_may_reach_names_by_other_means_reaches_every_name(cell):
    assert fk_module._names_a_cell_can_reach(cell, _namespace()) is None


@pytest.mark.parametrize("cell", [
    "# In this cell we set x\nx = 2",
    "print('In total', 3)",
    "# inspect the rows\nx = 2",
    "model.eval()\nmodel.modules()",
    "import gc; gc.collect()",
    "run += 1",                                  # the namespace defines run: no magic
    "'use globals() and eval to reach df2'",
    'def f():\n    """Cleans df2 with exec."""\n    return 1',
    "In[3]",                                     # cell texts, no names
    "numbers.count(1)",                          # a long list of plain values
    "x = ...\ny = 2",
])
def test_ordinary_cells_reach_no_frame(cell):
    namespace = _namespace()
    namespace["run"] = 0
    names = fk_module._names_a_cell_can_reach(cell, namespace)
    assert names is not None and "df2" not in names


def _chain_namespace(length):
    namespace = {"__name__": "__main__", "df2": pd.DataFrame({"price": [1]})}
    exec(textwrap.dedent(f"""
        class Node:
            def __init__(self, nxt):
                self.nxt = nxt
        head = None
        for _ in range({length}):
            head = Node(head)
    """), namespace)
    return namespace


@pytest.mark.parametrize("length", [100, 50000])
def test_a_chain_of_the_notebook_s_objects_is_followed_as_far_as_is_safe(length):
    """A linked list of a notebook class: read to its end, or, too long or deep to follow, the
    reading stops with the names of the cell's own code (never a crash of the kernel)."""
    names = fk_module._names_a_cell_can_reach("head.nxt\nx = y", _chain_namespace(length))
    assert names is not None and "df2" not in names and {"head", "x", "y"} <= names


def test_names_that_only_look_like_magics_are_plain_code():
    namespace = _namespace()
    namespace.update(load=print, run=1)
    for cell in ["run = 1", "load(x)", "import json\njson.load(f)", "run.append(1)", "run, y = 1, 2",
                 "run += 1"]:
        assert fk_module._names_a_cell_can_reach(cell, namespace) is not None, cell


# ---------------------------------------------------------------- the frames a cell reaches

@pytest.fixture
def reading_namespace():
    """_namespace() with df2 and other written back by a keeper (frames that share their data), and
    what the cells below name: a notebook function that reads the stack, a list holding a dead weak
    proxy and an object whose attributes cannot be read, a weak proxy of df2, a generator whose
    variables hold df2."""
    namespace = _namespace()
    namespace["df"] = pd.DataFrame({"price": [1, 2]})
    keeper = FrameKeeper(namespace["df"], namespace, df_name="df")
    run(keeper, f"{N} = {O}.assign(price={O}['price'] * 2)", "df2")
    run(keeper, f"{N} = {O}.assign(price={O}['price'] * 3)", "other")
    exec(textwrap.dedent("""
        import sys, inspect, weakref

        def peek():
            return sys._getframe(1).f_globals

        class Broken:
            @property
            def __dict__(self):
                raise RuntimeError("no attributes")

        class Gone:
            pass

        gone = Gone()
        handles = [weakref.proxy(gone), Broken()]
        del gone
        box = [weakref.proxy(df2)]

        def walk(frames):
            yield from frames

        walker = walk([df2])
    """), namespace)
    assert fk_module._sharing_frames.get(id(namespace["df2"])) is namespace["df2"]
    return namespace


# Cells that use no frame, which an earlier reading took to reach every one: a word of a string or
# docstring where its line begins (taken for automagic or a magic), a continuation line beginning
# with %, names being defined and keyword arguments, a plain magic, imports, objects the reading
# cannot look at.
REACHES_NONE = [
    'def load_all():\n    """\n    run the cleaning first,\n    load the rest afterwards.\n    """\n    return 1',
    "note = '''\nrun this first\n'''",
    'FORMAT = """\n%(asctime)s %(levelname)s\n%(message)s\n"""',
    "bucket = (x\n% 5)",
    "bucket = x \\\n% 5",
    "class Query:\n    def eval(self):\n        return self\n\n    def exec(self, q):\n        return q\n\n"
    "    def vars(self):\n        return {}",
    "def render(t, globals=None, locals=None):\n    return t.format_map({**(globals or {}), **(locals or {})})",
    "def render(t, globals=None):  # the template's names\n    return t.format_map(globals or {})",
    "options = dict(vars=['a', 'b'])",
    "options = dict(eval=True)",
    "%pdb off",
    "%pdb",
    "n = len(handles)",
    "import inspect",
    "import gc\ngc.collect()",
    "from inspect import signature",
    "keys = sorted(x, key=lambda vars: vars)",
    "print('%run x.py')\nx = [\n%run x.py\n]  # %run x.py",
    "%%bash\neval exec",
    # Names like the built-ins that reach the namespace (vars, eval, globals ...), where the cell
    # binds, loops over or defines them: the user's own names, wherever Python finds that binding.
    "vars = ['a', 'b']\nn = len(vars)",
    "for vars in [['a'], ['b']]:\n    n = len(vars)",
    "eval, y = 1, 2\nz = eval + y",
    "class C:\n    globals = 1\n    twice = globals * 2",
    "with open('notes.txt') as exec:\n    text = exec.read()",
    "import json as vars\ntext = vars.dumps([])",
    "try:\n    x = 1\nexcept ValueError as eval:\n    print(eval)",
    "(eval := 3)",
    "names = [vars for vars in handles]\npairs = {locals: 1 for locals in 'ab'}",
    "def count():\n    global vars\n    vars = 1\n\n"
    "def counter():\n    exec = 1\n    def add():\n        nonlocal exec\n        exec += 1\n        return exec\n"
    "    return add",
    "del vars",
    "vars = []\nvars += [1]",
    "vars: list = []\nvars.append(1)",
    "first, *vars = [1, 2, 3]\nn = len(vars)",
    "match x:\n    case [vars, *rest]:\n        print(vars, rest)\n    case {'k': eval}:\n        print(eval)",
    "match x:\n    case Point(x=vars, y=[eval]):\n        print(vars, eval)",
    "x = 1\n[vars] = [['a']]\nn = len(vars)",
    "def late():\n    print(vars)\n    vars = 1",   # a local of the function, also before its binding
    "vars = ['a']\ndef size():\n    return len(vars)",
    "def show(frame):\n    for vars in frame:\n        print(vars)\n    return lambda: vars",
    "if x:\n    vars = ['a']\n    n = len(vars)",
]


@pytest.mark.parametrize("cell", REACHES_NONE)
def test_a_cell_that_uses_no_frame_reaches_none(reading_namespace, cell):
    assert fk_module._frames_a_cell_reaches(cell, reading_namespace) == []


# Cells that reach a frame: df2 alone, or any frame (None).
REACHES = [
    ("sys._getframe(0).f_globals['df2']", None),
    ("sys.modules['__main__'].df2", None),
    ("import sys as s\ns.modules['__main__'].df2", None),
    ("inspect.currentframe().f_back.f_globals", None),
    ("from inspect import currentframe", None),
    ("peek()['df2']", None),                            # a function of the notebook reads the stack
    ("IPython.get_ipython().user_ns", None),
    ("%run x.py", None),
    ("run x.py", None),                                 # automagic: the namespace defines no run
    ("%time run x.py", None),
    ("%%time\nrun x.py", None),
    ("x = %run x.py", None),
    ("def show(t, globals=None):\n    return globals\nshow(1, globals())", None),
    ("f'{df2=}'", "df2"),
    ("bump()", "df2"),                                  # a function of the notebook names it
    ("def first(df):\n    return df.iloc[0]\nfirst(df2)", "df2"),
    ("!echo {df2.shape}", "df2"),
    ("%%time\ndf2.price.sum()", "df2"),
    ("box[0].price.sum()", "df2"),                      # through a weak proxy
    ("next(walker)", "df2"),                            # held by a generator's variables
    ("df2.eval('price * 2')", "df2"),
    # Names like the built-ins where Python finds no binding of the user's: the built-in.
    ("vars()['df2'].iloc[0, 0] = 1", None),
    ("g = globals\ng()['df2']", None),
    ("vars()['df2']\nvars = ['a']", None),                   # used before the binding
    ("vars = vars()['df2']", None),
    ("(vars)()['df2'].iloc[0, 0] = 1", None),                 # grouped, then called
    ("if x:\n    vars = ['a']\nvars()['df2']", None),        # bound on one road only
    ("for vars in []:\n    pass\nvars()['df2']", None),
    ("vars = ['a']\ndel vars\nvars()['df2']", None),
    ("try:\n    pass\nexcept ValueError as eval:\n    pass\neval('df2')", None),   # gone after the handler
    ("def f():\n    return vars()['df2']\nf()\nvars = 1", None),
    ("class C:\n    vars = 1\n    def m(self):\n        return vars()['df2']", None),
    ("class C:\n    vars = 1\n    y = [vars()['df2'] for _ in 'a']", None),   # a class's names are not a comprehension's
    ("[vars for vars in vars()['df2']]", None),               # the first iterable is read outside
    ("import builtins as vars\nvars.globals()['df2']", None),
    ("import pdb\npdb.run('df2')", None),
    ("def f():\n    global vars\n    del vars\nvars = 1\nf()\nvars()['df2']", None),
    ("from builtins import *\nvars()['df2']", None),
]


# An earlier cell bound a name like the built-ins in the namespace; the cell after it uses the name.
BOUND_EARLIER = [
    ("vars = ['a', 'b']", "n = len(vars)", []),
    ("vars = []", "vars += [1]", []),
    ("def vars():\n    return ['a']", "vars()", []),
    ("eval = {'a': 1}", "def f():\n    return eval['a']\nf()", []),
    ("vars = ['a']\ndef size():\n    return len(vars)", "size()", []),   # through the notebook's function
    ("vars = [df2]", "n = len(vars)", ["df2"]),                          # what the user's name holds
    ("vars = ['a']", "del vars\nvars()['df2']", None),
    ("from builtins import vars", "vars()['df2']", None),                # the built-in itself
    ("g = globals", "g()['df2']", None),
    ("import functools\npeek = functools.partial(eval, 'df2')", "peek()", None),
    ("vars = ['a']\ndef drop():\n    global vars\n    del vars", "drop()\nvars()['df2']", None),
    ("def f():\n    return vars()['df2']", "f()", None),
]


@pytest.mark.parametrize("earlier, cell, reaches", BOUND_EARLIER)
def test_a_name_bound_like_a_built_in_by_an_earlier_cell(reading_namespace, earlier, cell, reaches):
    exec(earlier, reading_namespace)
    frames = fk_module._frames_a_cell_reaches(cell, reading_namespace)
    if reaches is None:
        assert frames is None
    else:
        assert [id(frame) for frame in frames] == [id(reading_namespace[name]) for name in reaches]


@pytest.mark.parametrize("cell, reaches", REACHES)
def test_a_cell_that_reaches_a_frame(reading_namespace, cell, reaches):
    frames = fk_module._frames_a_cell_reaches(cell, reading_namespace)
    if reaches is None:
        assert frames is None
    else:
        assert len(frames) == 1 and frames[0] is reading_namespace[reaches]


# ---------------------------------------------------------------- as users write: a real shell

# ---------------------------------------------------------------- every road to a kept frame

HELPER_MODULE = """
import __main__

def bump():
    __main__.df2.loc[0, "price"] = 99

def grow():
    __main__.df2["z"] = 1

def stamp(column, value):
    __main__.df2.loc[0, column] = value
"""

# Each case: what the user does, in order, after `df` holds the frame and a keeper works on it.
# ("cell", code) runs a notebook cell; ("refused", code, name) a cell whose write must fail with the
# sentence about the step history (naming `name`, or no name when None); ("outside", code) code run
# outside any cell (a callback: no shell hook runs), ("outside refused", code) such code whose write
# must fail; ("view refused", code) a view's or plugin's code outside any cell, with `keeper` and a
# `view` on it, whose write into a frame the keeper handed out must fail; ("step", name) a form's
# step; ("plugin", code, name) a plugin step; ("again", code) the newest step run again with `code`
# (an update, on the frame before it); ("export",) the exported code run as a cell; ("save", name)
# the export menu's copy saved to a variable; ("undo",), ("redo",); ("sees", expression) what the
# user's objects must show; ("start", code) as the first action makes `df` another way. Afterwards, every kept frame is as it was made, the exported code run on the frame as
# handed in gives the current frame, a plugin's expression changes no kept frame, and undo and
# redo go through every frame.
# A frame with pandas' default index and a categorical column.
DEFAULT_INDEX_FRAME = ("df = pd.DataFrame({'price': [1, 2, 3], 'qty': [3, 4, 5], "
                       "'k': pd.Categorical(['x', 'y', 'x'])})")
# A frame with sparse and interval columns.
SPARSE_FRAME = ("df = pd.DataFrame({'price': [1, 2, 3], 'qty': [3, 4, 5], 'sp': pd.arrays.SparseArray([0, 0, 1]), "
                "'iv': pd.arrays.IntervalArray.from_breaks([0, 1, 2, 3])})")
# A function of the notebook that writes into the index values of the frame it is given.
SCALE = "def scale(d):\n    ids = d.index.to_numpy()\n    ids *= 10\n    return d"

ROAD_CASES = {
    # References the user made before or after the steps, by name or through objects.
    "list made before": [
        ("cell", "holder = [df]"), ("step", "df1"), ("step", "df2"),
        ("cell", "holder[0].loc[0, 'price'] = 99"), ("sees", "df.loc[0, 'price'] == 99")],
    "dict made before": [
        ("cell", "box = {'frame': df}"), ("step", "df1"), ("step", "df2"),
        ("cell", "box['frame'].iloc[:, 0] = 0"), ("sees", "df['price'].tolist() == [0, 0]")],
    "Series made before": [
        ("cell", "column = df['price']"), ("step", "df1"), ("step", "df2"),
        ("cell", "column.iloc[0] = 99"), ("sees", "df.loc[0, 'price'] == 99")],
    "attribute made before": [
        ("cell", "class Box: pass\nbox = Box()\nbox.frame = df"), ("step", "df1"), ("step", "df2"),
        ("cell", "box.frame.loc[1, 'qty'] = 0"), ("sees", "df.loc[1, 'qty'] == 0")],
    "numpy values made before": [
        ("cell", "values = df['price'].to_numpy()"), ("step", "df1"), ("step", "df2"),
        ("cell", "values[:] = 0"), ("sees", "df['price'].tolist() == [0, 0]")],
    "the name written back": [
        ("step", "df1"), ("step", "df2"),
        ("cell", "df2.loc[:, 'price'] = 0\ndf2.drop(columns=['qty'], inplace=True)"),
        ("sees", "list(df2.columns) == ['price', 's'] and df2['price'].tolist() == [0, 0]")],
    "the name of the given frame kept": [
        ("step", "df"), ("step", "df"), ("cell", "df.loc[0, 'price'] = 99"),
        ("sees", "df.loc[0, 'price'] == 99")],
    "list made after": [
        ("step", "df1"), ("step", "df2"), ("cell", "late = [df2]"),
        ("cell", "late[0].loc[0, 'price'] = 99"), ("sees", "df2.loc[0, 'price'] == 99")],
    "Series made after": [
        ("step", "df1"), ("step", "df2"), ("cell", "later = df1['price']"),
        ("cell", "later.iloc[0] = 99"), ("sees", "df1.loc[0, 'price'] == 99")],
    "numpy values made after": [
        ("step", "df1"), ("step", "df2"), ("cell", "values = df2['qty'].to_numpy()"),
        ("cell", "values[:] = 0"), ("sees", "df2['qty'].tolist() == [0, 0]")],
    "a function of the notebook": [
        ("step", "df1"), ("step", "df2"), ("cell", "def bump():\n    df2.loc[0, 'price'] = 99"),
        ("cell", "bump()"), ("sees", "df2.loc[0, 'price'] == 99")],
    "a name built at run time": [
        ("step", "df1"), ("step", "df2"), ("cell", "globals()['df' + str(2)].loc[0, 'price'] = 99"),
        ("sees", "df2.loc[0, 'price'] == 99")],
    "the export cell run twice": [
        ("step", "df1"), ("step", "df2"), ("export",), ("export",),
        ("sees", "df2['price'].tolist() == [4, 8]")],
    # Roads that no reading of a cell sees.
    "a generator made before the step": [
        ("cell", "gen = (df for _ in range(9))"), ("step", "df"),
        ("cell", "next(gen)['z'] = 1\nnext(gen).loc[0, 's'] = 'x'\nnext(gen).loc[0, 'price'] = 99"),
        ("sees", "df.loc[0, 'price'] == 99 and df.loc[0, 's'] == 'x' and 'z' in df")],
    "a generator over a container the cell does not name": [
        ("cell", "box = []"), ("step", "df2"),
        ("outside", "box.append(df2)\ngen = (frame for frame in box)"),
        ("refused", "next(gen).loc[0, 'price'] = 99", "df2"),
        ("cell", "df2 = df2.copy()\ndf2.loc[0, 'price'] = 99"), ("sees", "df2.loc[0, 'price'] == 99")],
    "a helper module that reads __main__": [
        ("step", "df2"), ("refused", "import helper_mod\nhelper_mod.bump()", "df2"),
        ("cell", "helper_mod.grow()"), ("sees", "'z' in df2")],
    # pandas answers a write into read-only dates with an AssertionError of its own.
    "dates written from a helper module": [
        ("start", "df = pd.DataFrame({'price': [1, 2], 'qty': [3, 4], 'd': pd.to_datetime(['2020-01-01', '2020-01-02']),"
                  " 'z': pd.to_datetime(['2020-01-01', '2020-01-02']).tz_localize('UTC'),"
                  " 't': pd.to_timedelta([1, 2], unit='s'), 'p': pd.period_range('2020', periods=2, freq='Y')})"),
        ("step", "df2"),
        ("refused", "import helper_mod\nhelper_mod.stamp('d', pd.Timestamp('2021-05-05'))", "df2"),
        ("refused", "helper_mod.stamp('z', pd.Timestamp('2021-05-05', tz='UTC'))", "df2"),
        ("refused", "helper_mod.stamp('t', pd.Timedelta(seconds=9))", "df2"),
        ("refused", "helper_mod.stamp('p', pd.Period('2030', freq='Y'))", "df2"),
        ("cell", "df2.loc[0, 'd'] = pd.Timestamp('2021-05-05')"),
        ("sees", "df2.loc[0, 'd'] == pd.Timestamp('2021-05-05')")],
    "a callback outside any cell": [
        ("step", "df2"),
        ("outside", "df2['z'] = 1\ndf2.rename(columns={'qty': 'q'}, inplace=True)\ndf2.loc[1, 's'] = 'w'"),
        ("outside refused", "df2.loc[0, 'price'] = 99"),
        ("sees", "'z' in df2 and 'q' in df2 and df2.loc[1, 's'] == 'w'")],
    "nested containers": [
        ("step", "df2"), ("cell", "def bump():\n    df2.loc[0, 'price'] = 99"),
        ("cell", "handlers = {'a': [{'b': ({'c': {'d': bump}},)}]}"),
        ("cell", "handlers['a'][0]['b'][0]['c']['d']()"), ("sees", "df2.loc[0, 'price'] == 99")],
    "a __slots__ holder": [
        ("cell", "class Holder:\n    __slots__ = ('frame',)\nholder = Holder()"), ("step", "df2"),
        ("outside", "holder.frame = df2"), ("cell", "holder.frame.loc[0, 'price'] = 99"),
        ("sees", "df2.loc[0, 'price'] == 99")],
    "a nested run_cell": [
        ("cell", "get_ipython().run_cell('x = 1')\nstep('df3')\ndf3['w'] = 1\ndf3.loc[0, 'price'] = -1"),
        ("sees", "df3.loc[0, 'price'] == -1 and 'w' in df3")],
    "a step inside a cell after a blank nested run_cell": [
        ("step", "df2"),
        ("cell", "get_ipython().run_cell('')\nget_ipython().run_cell('  ')\nstep('df3')\ndf3.loc[0, 'price'] = -1"),
        ("cell", "df2.loc[1, 'qty'] = 0"),
        ("sees", "df3.loc[0, 'price'] == -1 and df2.loc[1, 'qty'] == 0")],
    "a step inside a cell after a nested run_cell": [
        ("step", "df2"),
        ("cell", "get_ipython().run_cell('y = 2')\nstep('df3')\ndf3.drop(columns=['qty'], inplace=True)"),
        ("sees", "list(df3.columns) == ['price', 's']")],
    "the original frame's labels and index": [
        ("cell", "orig = df"), ("step", "df2"),
        ("cell", "orig.columns.values[0] = 'q'\norig.index.values[0] = 77"),
        ("sees", "list(orig.columns)[0] == 'q' and orig.index[0] == 77")],
    "index values after a step": [
        ("step", "df2"), ("outside refused", "df2.index.values[0] = 77"),
        ("cell", "df2.index.values[0] = 77"), ("sees", "df2.index[0] == 77")],
    "a plugin step that returns the user's frame": [
        ("cell", "frames = {'x': pd.DataFrame({'z': [1, 2]})}"), ("plugin", "DF_NEW = frames['x']", "taken"),
        ("cell", "frames['x'].loc[0, 'z'] = 5"), ("sees", "frames['x'].loc[0, 'z'] == 5")],
    "a plugin step that wraps the user's array": [
        ("cell", "import numpy as np\narr = np.array([1.0, 2.0])"),
        ("plugin", "DF_NEW = pd.DataFrame({'z': arr}, copy=False)", "wrapped"),
        ("cell", "arr[:] = 0"), ("sees", "arr.sum() == 0")],
    "undo and redo around the user's changes": [
        ("step", "df2"), ("outside", "df2['z'] = 1"), ("undo",), ("redo",),
        ("cell", "df2.loc[0, 'price'] = 5"), ("sees", "df2.loc[0, 'price'] == 5")],
    # pandas' default index caches a writable array of its values (`to_numpy()`, `.values`), and a
    # view or copy of the index shares that cache; category objects are shared by dtypes. Each frame
    # handed out has label, cache and dtype objects of its own.
    "index values taken in a cell": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"),
        ("cell", "ids = df2.index.to_numpy()\nids *= 10"), ("plugin", "DF_NEW = DF_OLD.reset_index()", "df3"),
        ("sees", "df3['index'].tolist() == [0, 1, 2]")],
    "index values from a callback": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"), ("outside", "df2.index.values[0] = 500"),
        ("outside", "df2.columns.name = 'c'\ndf2.index.name = 'i'"),
        ("plugin", "DF_NEW = DF_OLD.reset_index()", "df3")],
    "index values of the frame handed in": [
        ("start", DEFAULT_INDEX_FRAME), ("cell", "orig = df"), ("step", "df2"),
        ("cell", "orig.index.to_numpy()[0] = 99\norig.index.name = 'mine'"), ("undo",),
        ("outside", "df.index.values[1] = 98")],
    "index values of a saved copy": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"), ("save", "saved"),
        ("outside", "saved.index.values[0] = 500\nsaved['k'].cat.categories.name = 'renamed'"),
        ("cell", "saved.index.to_numpy()[1] = 501"), ("plugin", "DF_NEW = DF_OLD.reset_index()", "df3")],
    "a one-row frame": [
        ("start", "df = pd.DataFrame({'price': [1], 'qty': [2], 'k': pd.Categorical(['x'])})"),
        ("step", "df2"), ("cell", "ids = df2.index.to_numpy()\nids += 7"),
        ("outside", "df2.index.values[0] = 9\ndf2['k'].cat.categories.name = 'one'"),
        ("plugin", "DF_NEW = DF_OLD.reset_index()", "df3"), ("undo",), ("undo",),
        ("outside", "df.index.values[0] = 5")],
    "category objects from a callback": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"), ("step", "df3"),
        ("outside", "df2['k'].cat.categories.name = 'renamed'\ndf3['k'].cat.categories.name = 'other'"),
        ("outside", "df2.k.dtype.categories.name = 'dtype'"),
        ("cell", "df3['k'].cat.categories.name = 'in a cell'")],
    # Step code that may write runs on a copy of the keeper's frame: one of its own, whose index
    # values and categories it shares with no kept frame.
    "a plugin step's code writes into its input's index values": [
        ("start", DEFAULT_INDEX_FRAME), ("cell", SCALE), ("step", "df2"), ("plugin", "DF_NEW = scale(DF_OLD)", "df3"),
        ("undo",), ("plugin", "DF_NEW = DF_OLD.reset_index()", "df4"), ("sees", "df4['index'].tolist() == [0, 1, 2]")],
    "an update of the newest step writes into its input's index values": [
        ("start", DEFAULT_INDEX_FRAME), ("cell", SCALE), ("step", "df2"), ("plugin", "DF_NEW = DF_OLD.assign(z=1)", "df3"),
        ("again", "DF_NEW = scale(DF_OLD).assign(z=1)"), ("undo",), ("plugin", "DF_NEW = DF_OLD.reset_index()", "df4")],
    "a step that fails on the read-only view writes into the index values of its copy": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"),
        ("plugin", "np.ndarray.__iadd__(DF_OLD['price'].to_numpy(), 0)\nnp.ndarray.__imul__(DF_OLD.index.to_numpy(), 10)\n"
                   "DF_NEW = DF_OLD.reset_index(drop=True)", "df3"),
        ("undo",), ("plugin", "DF_NEW = DF_OLD.reset_index()", "df4")],
    "a step renaming its input's categories": [
        ("start", DEFAULT_INDEX_FRAME), ("step", "df2"),
        ("plugin", "DF_OLD['k'].cat.categories.name = 'renamed'\nDF_NEW = DF_OLD", "df3"),
        ("plugin", "DF_OLD['k'].cat.categories.rename('again', inplace=True)\nDF_NEW = DF_OLD", "df4"), ("undo",),
        ("undo",)],
    # The frames the keeper hands to views and plugins are kept frames: their data is read-only,
    # text, sparse and interval columns too.
    "text filled in place in the frames the keeper hands out": [
        ("start", "df = pd.DataFrame({'price': [1, 2], 'qty': [3, 4], 's': pd.array(['a', None], dtype='string')})"),
        ("step", "df2"), ("step", "df3"),
        ("view refused", "keeper.get_current_df()['s'].fillna('', inplace=True)"),
        ("view refused", "keeper.get_penultimate_df()['s'].fillna('', inplace=True)"),
        ("view refused", "view.get_df().loc[1, 's'] = ''"),
        ("view refused", "keeper.get_symbols_with_masked_df()['df3']['s'].array[1] = ''"), ("undo",), ("redo",),
        ("sees", "df3['s'].isna().tolist() == [False, True]")],
    "sparse and interval columns of the frames the keeper hands out": [
        ("start", SPARSE_FRAME), ("step", "df2"),
        ("view refused", "keeper.get_current_df()['sp'].array.sp_values[0] = 5"),
        ("view refused", "keeper.get_penultimate_df()['sp'].array.sp_index.indices[0] = 0"),
        ("view refused", "view.get_df()['iv'].array[0] = pd.Interval(5, 6)")],
    # pandas' copy of a sparse array shares its sparse index.
    "the sparse index of the user's own copy": [
        ("start", SPARSE_FRAME), ("step", "df2"), ("cell", "mine = df.copy()\nmine['sp'].array.sp_index.indices[0] = 0"),
        ("sees", "mine['sp'].tolist() == [1, 0, 0]")],
    "the sparse index of a frame written back": [
        ("start", SPARSE_FRAME), ("step", "df2"), ("outside refused", "df2['sp'].array.sp_index.indices[0] = 0"),
        ("cell", "df2['sp'].array.sp_index.indices[0] = 0\ndf2['sp'].array.sp_values[0] = 7"),
        ("sees", "df2['sp'].tolist() == [7, 0, 0]"), ("step", "df3"), ("undo",)],
}

ROADS_PROGRAM = SHELL_CASES_PREAMBLE + r'''
import copy, traceback
from pandas.testing import assert_frame_equal
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation, Viewable
from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.helper.window_frames import Window
from zorvex.views.save_to_variable import SaveToVariableView

SENTENCE = "shares its data with zorvex's step history"


class Step(Transformation):
    code = f"{DF_NEW} = {DF_OLD}.assign(price={DF_OLD}['price'] * 2)"

    def render(self):
        self.set_content(self.rename_df_group)

    def get_code(self):
        return self.code

    def get_description(self):
        return "A step"


def cell(code):
    outcome = shell.run_cell(code)
    if not outcome.success:
        raise RuntimeError(f"the cell failed: {code!r}: {outcome.error_in_exec or outcome.error_before_exec!r}")


def refused(code, name):
    outcome = shell.run_cell(code)
    error = outcome.error_in_exec
    # numpy's error, or pandas' own raised while handling it (dates).
    chain, texts = error, []
    while chain is not None:
        texts.append(str(chain))
        chain = chain.__cause__ or chain.__context__
    assert any("read-only" in text for text in texts), repr(error)
    notes = [note for note in getattr(error, "__notes__", []) if SENTENCE in note]
    assert len(notes) == 1, getattr(error, "__notes__", None)
    if name is not None:
        assert notes[0].startswith(f"{name} {SENTENCE}") and f"{name} = {name}.copy()" in notes[0], notes[0]


def stored(frame):
    """A copy of `frame` that shares nothing with it, holding its labels as stored: a default index
    caches the array `to_numpy()` hands out, which a deep copy shares, as it shares a sparse index."""
    copy = frame.copy(deep=True)
    copy.index = pd.Index(frame.index.to_numpy().copy(), name=frame.index.name)
    copy.columns = pd.Index(frame.columns.to_numpy().copy(), name=frame.columns.name)
    for column in copy.columns:
        if isinstance(copy[column].dtype, pd.SparseDtype):
            values = frame[column].array
            copy[column] = pd.arrays.SparseArray(values.to_dense(), fill_value=values.fill_value, kind=values.kind)
        if isinstance(copy[column].dtype, pd.CategoricalDtype):
            categories = frame[column].cat.categories
            copy[column] = copy[column].cat.set_categories(
                pd.Index(categories.to_numpy().copy(), name=categories.name))
    return copy


def assert_same(frame, expected):
    """`frame` holds what `expected` holds, its labels as stored and their names and those of its
    categories too (assert_frame_equal compares a default index by its range only)."""
    assert_frame_equal(frame, expected, check_index_type=False)
    for mine, theirs in ((frame.index, expected.index), (frame.columns, expected.columns)):
        assert mine.to_numpy().tolist() == theirs.to_numpy().tolist() and mine.name == theirs.name
    for column in frame.columns:
        if isinstance(frame[column].dtype, pd.CategoricalDtype):
            mine, theirs = frame[column].cat.categories, expected[column].cat.categories
            assert mine.to_numpy().tolist() == theirs.to_numpy().tolist() and mine.name == theirs.name, column


def kept_frames(keeper):
    """The frames the keeper keeps: its start frame once it is its own, and every step's."""
    steps = keeper.transformations + keeper.redo_transformations
    own = [keeper.df] if keeper._owns_start_frame else []
    return own + [step.result["result_df"] for step in steps if step.result["result_df"] is not None]


for case, actions in cases.items():
    try:
        shell.reset(new_session=False)
        assert shell.user_ns["__name__"] == "__main__"
        start = "df = pd.DataFrame({'price': [1, 2], 'qty': [3, 4], 's': pd.array(['a', 'b'], dtype='string')}," \
                " index=[0, 1])"
        if actions[0][0] == "start":
            start, actions = actions[0][1], actions[1:]
        cell("import pandas as pd\n" + start)
        given = stored(shell.user_ns["df"])
        keeper = FrameKeeper(shell.user_ns["df"])
        snapshots, at_step = {}, {}

        def take_snapshots():
            for frame in kept_frames(keeper):
                snapshots.setdefault(id(frame), (frame, stored(frame)))

        def step(name, code=None):
            form = Step(frame_keeper=keeper)
            if code is not None:
                form.code = code.replace("DF_NEW", DF_NEW).replace("DF_OLD", DF_OLD)
            form.new_df_name_input.value = name
            form.execute()
            take_snapshots()
            # What plugin code read of the user's objects, as it was: the oracle runs on that.
            for held in ("frames", "arr"):
                if held in shell.user_ns:
                    at_step.setdefault(held, copy.deepcopy(shell.user_ns[held]))

        shell.user_ns["step"] = step
        for action in actions:
            kind = action[0]
            if kind == "cell":
                cell(action[1])
            elif kind == "refused":
                refused(action[1], action[2])
            elif kind == "outside":
                exec(action[1], shell.user_ns)
            elif kind in ("outside refused", "view refused"):
                namespace = shell.user_ns if kind == "outside refused" else \
                    {"keeper": keeper, "view": Viewable(frame_keeper=keeper), "pd": pd}
                try:
                    exec(action[1], namespace)
                except ValueError as error:
                    assert "read-only" in str(error), repr(error)
                else:
                    raise AssertionError("the write outside any cell was not refused: " + action[1])
            elif kind == "export":
                cell(keeper.get_exported_code())
            elif kind == "step":
                step(action[1])
            elif kind == "plugin":
                step(action[2], action[1])
            elif kind == "again":
                form = keeper.transformations[-1]
                form.code = action[1].replace("DF_NEW", DF_NEW).replace("DF_OLD", DF_OLD)
                form.execute()
            elif kind == "save":
                saving = SaveToVariableView(frame_keeper=keeper)
                saving.add_to(Window())
                saving.variable_input.value = action[1]
                saving._assign_to_variable()
            elif kind == "undo":
                keeper.undo()
            elif kind == "redo":
                keeper.redo()
            elif kind == "sees":
                assert shell.ev(action[1]), "the user's objects do not show the changes: " + action[1]
            take_snapshots()
        for frame, before in snapshots.values():
            assert_same(frame, before)
        # A plugin's expression cannot change the keeper's frames either.
        for form in keeper.transformations:
            form.eval_code(DF_OLD + ".pop('qty')")
        while keeper.redo_is_possible():
            keeper.redo()
        namespace = {"df": stored(given), **at_step}
        exec(keeper.get_exported_code(with_setup_code=False), namespace)
        assert_same(keeper.get_current_df(), namespace[keeper.get_current_df_name()])
        done = []
        while keeper.undo_is_possible():
            done.append(keeper.get_current_df())
            keeper.undo()
        assert_same(keeper.get_current_df(), given)
        for frame in reversed(done):
            keeper.redo()
            assert keeper.get_current_df() is frame
        for frame, before in snapshots.values():
            assert_same(frame, before)
        results[case] = "ok"
    except Exception:
        results[case] = traceback.format_exc()
print("RESULTS" + json.dumps(results))
'''


@pytest.fixture(scope="module")
def road_results(tmp_path_factory):
    """Every road, each in a fresh namespace of one real IPython shell in its own interpreter."""
    home = tmp_path_factory.mktemp("roads-home")
    (home / "helper_mod.py").write_text(HELPER_MODULE)
    return run_shell_cases(ROADS_PROGRAM, ROAD_CASES, home)


@pytest.mark.parametrize("case", list(ROAD_CASES))
def test_no_road_changes_a_kept_frame(road_results, case):
    assert road_results[case] == "ok", road_results[case]


FIRST_KEEPER_PROGRAM = r'''
from IPython.core.interactiveshell import InteractiveShell
from zorvex import _environment

_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
outcome = shell.run_cell("""
import pandas as pd
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns
df = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})
keeper = FrameKeeper(df)
step = PickColumns(frame_keeper=keeper)
step.test_pick_columns(['price'])
step.new_df_name_input.value = 'df2'
step.execute()
df2.loc[0, 'price'] = 5
""")
assert outcome.success, repr(outcome.error_in_exec)
assert shell.user_ns["df2"].loc[0, "price"] == 5
assert shell.user_ns["keeper"].get_current_df().loc[0, "price"] == 1
# The cell that made the keeper left the stack with its own end; the next cells come and go.
from zorvex import frame_keeper
assert frame_keeper._running_cells == [], frame_keeper._running_cells
outcome = shell.run_cell("step2 = PickColumns(frame_keeper=keeper)\nstep2.test_pick_columns(['price'])\n"
                         "step2.new_df_name_input.value = 'df3'\nstep2.execute()\ndf3.loc[1, 'price'] = 7")
assert outcome.success, repr(outcome.error_in_exec)
assert frame_keeper._running_cells == [], frame_keeper._running_cells
print("first cell")
'''


def test_the_cell_that_makes_the_first_keeper_writes_into_its_steps(run_python):
    """The shell's hooks are installed while that cell runs, after its pre_run_cell: it is on the
    stack of running cells all the same, so a step it runs gives the frames it reaches their data."""
    assert "first cell" in run_python(FIRST_KEEPER_PROGRAM).stdout


CUSTOM_HANDLER_PROGRAM = r'''
from IPython.core.interactiveshell import InteractiveShell
from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns

_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
seen = []


class Mine(Exception):
    pass


def handler(self, etype, value, tb, tb_offset=None):
    seen.append(type(value).__name__)
    return ["handled"]


shell.set_custom_exc((Mine, ValueError), handler)
shell.run_cell("import pandas as pd\ndf = pd.DataFrame({'price': [1, 2]})")
keeper = FrameKeeper(shell.user_ns["df"])
step = PickColumns(frame_keeper=keeper)
step.test_pick_columns(["price"])
step.new_df_name_input.value = "df2"
step.execute()
hidden = [shell.user_ns["df2"]]
shell.user_ns["fetch"] = lambda: hidden[0]                   # code of another module
outcome = shell.run_cell("fetch().loc[0, 'price'] = 5")     # the earlier handler still shows it
assert seen == ["ValueError"], seen
assert any("df2 shares its data" in note for note in outcome.error_in_exec.__notes__)
shell.user_ns["Mine"] = Mine
shell.run_cell("raise Mine()")
shell.run_cell("{}['missing']")                             # not the earlier handler's: shown as usual
assert seen == ["ValueError", "Mine"], seen
outcome = shell.run_cell("import numpy as np\na = np.zeros(2)\na.flags.writeable = False\na[0] = 1")
assert not getattr(outcome.error_in_exec, "__notes__", None)   # the user's own read-only array
print("chained")
'''


def test_a_refused_write_is_explained_through_the_shell_s_own_handler(run_python):
    assert run_python(CUSTOM_HANDLER_PROGRAM).stdout.strip().endswith("chained")


CELL_COST_PROGRAM = r'''
from IPython.core.interactiveshell import InteractiveShell
from zorvex import _environment
from zorvex import frame_keeper
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns

_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
shell.run_cell("import pandas as pd\ndf = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})")
keeper = FrameKeeper(shell.user_ns["df"])
names = ["first", "second", "third"]
for name in names:
    step = PickColumns(frame_keeper=keeper)
    step.test_pick_columns(["price", "qty"])
    step.new_df_name_input.value = name
    step.execute()
ns = shell.user_ns
written = [ns[name] for name in names]
kept = [step.result["result_df"] for step in keeper.transformations]
assert not any(frame is mine for frame, mine in zip(kept, written))

def sharing():
    return [frame_keeper._sharing_frames.get(id(frame)) is frame for frame in written]

assert sharing() == [True] * 3
shell.run_cell("x = 1\nprint(x)  # second")            # uses none of them: nothing is copied
assert sharing() == [True] * 3
shell.run_cell("size = second.shape")                 # uses one: it alone gets data of its own
assert sharing() == [True, False, True]
assert ns["second"] is written[1]                     # in place: the same object
shell.run_cell("second.loc[0, 'price'] = 99")
assert keeper.transformations[1].result["result_df"].loc[0, "price"] == 1
print("copied as used")
'''


def test_a_cell_copies_only_the_kept_frames_it_can_reach(run_python):
    assert run_python(CELL_COST_PROGRAM).stdout.strip().endswith("copied as used")
CELL_READING_PROGRAM = r'''
from IPython.core.interactiveshell import InteractiveShell
from pandas.testing import assert_frame_equal
from zorvex import _environment
from zorvex import frame_keeper
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns

_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
ns = shell.user_ns
kept = []


def cell(code):
    outcome = shell.run_cell(code)
    assert outcome.success, (code, outcome.error_in_exec or outcome.error_before_exec)


def step():
    form = PickColumns(frame_keeper=keeper)
    form.test_pick_columns(["price", "qty"])
    form.new_df_name_input.value = "df2"
    form.execute()
    frame = keeper.transformations[-1].result["result_df"]
    kept.append((frame, frame.copy()))
    assert frame_keeper._sharing_frames.get(id(ns["df2"])) is ns["df2"]


def shares():
    return frame_keeper._sharing_frames.get(id(ns["df2"])) is ns["df2"]


cell("import pandas as pd\ndf = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})\n"
     "import weakref\nclass Gone:\n    pass\ngone = Gone()\nhandles = [weakref.proxy(gone)]\ndel gone")
keeper = FrameKeeper(ns["df"])
step()
# Cells that use no frame copy none.
for code in [
    'def load_all():\n    """\n    run the cleaning first,\n    load the rest afterwards.\n    """\n    return 1',
    'FORMAT = """\n%(asctime)s %(message)s\n"""',
    "x = 7\nbucket = (x\n% 5)",
    "class Query:\n    def eval(self):\n        return self\n    def exec(self, q):\n        return q\n"
    "    def vars(self):\n        return {}",
    "def render(t, globals=None, locals=None):\n    return t.format_map({**(globals or {}), **(locals or {})})",
    "options = dict(vars=['a', 'b'], eval=True)",
    "%pdb off",
    "n = len(handles)",
    "import inspect",
    # Names like the built-ins that the cell (or an earlier one) binds, loops over or defines.
    "vars = ['a', 'b']\nn = len(vars)",
    "n = len(vars)",
    "vars += ['c']",
    "for vars in [['a'], ['b']]:\n    n = len(vars)",
    "class C:\n    globals = 1\n    twice = globals * 2",
    "import io\nwith io.StringIO('text') as exec:\n    text = exec.read()",
    "import json as vars\ntext = vars.dumps([])",
    "try:\n    1 / 0\nexcept ZeroDivisionError as eval:\n    message = str(eval)",
    "eval, y = 1, 2\nz = eval + y",
    "(eval := 3)",
    "names = [locals for locals in 'ab']",
    "def count():\n    global vars\n    vars = 1",
    "vars: list = []\nvars.append(1)",
    "first, *vars = [1, 2, 3]",
    "match [1, 2]:\n    case [vars, *rest]:\n        pass",
    "del vars, eval, exec",
]:
    cell(code)
    assert shares(), code
# Cells that reach df2 and write into it: it gets data of its own first.
for code in [
    "import sys\nsys._getframe(0).f_globals['df2'].loc[0, 'price'] = 99",
    "import sys\nsys.modules['__main__'].df2.loc[0, 'price'] = 99",
    "import inspect\ndef grab():\n    return inspect.currentframe().f_back.f_globals['df2']\n"
    "grab().loc[0, 'price'] = 99",
    "def touch(frame):\n    frame.loc[0, 'price'] = 99\ntouch(df2)",
    "%%time\ndf2.loc[0, 'price'] = 99",
    "label = f'{df2=}'\ndf2.loc[0, 'price'] = 99",
    # The built-ins themselves: used before the binding, bound on one road only, named otherwise.
    "vars()['df2'].loc[0, 'price'] = 99\nvars = ['a']",
    "del vars\nif len(df2) > 5:\n    vars = ['a']\nvars()['df2'].loc[0, 'price'] = 99",
    "g = globals\ng()['df2'].loc[0, 'price'] = 99",
    "g()['df2'].loc[0, 'price'] = 99",
]:
    step()
    cell(code)
    assert not shares() and ns["df2"].loc[0, "price"] == 99, code
for frame, before in kept:
    assert_frame_equal(frame, before)
print("read as code")
'''


def test_cells_copy_what_their_code_reaches_in_a_real_shell(run_python):
    assert run_python(CELL_READING_PROGRAM).stdout.strip().endswith("read as code")
