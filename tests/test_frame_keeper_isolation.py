"""The frames a keeper keeps never change, whatever code runs afterwards.

Steps run on a read-only view of the keeper's frame when their code only replaces whole columns or
builds new frames, so their results share the unchanged columns with the frame before them; code
that may write into the data runs on a full copy. Before its first step the keeper takes a copy of
its own of the frame it was given, and seals what it keeps against writes. Before a notebook cell
runs, the names the cell can reach that hold a kept frame get copies of their own. Every test
compares each kept frame with a snapshot taken before the code ran, and checks the exported code
(the oracle).
"""

import json
import os
import subprocess
import sys
import textwrap

import numpy as np
import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex import _environment
from zorvex import frame_keeper as fk_module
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
    frames = [keeper.df]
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


def oracle(keeper, given):
    namespace = {"pd": pd, "np": np, "touch": touch, "df": given.copy()}
    exec(keeper.get_transformations_code(), namespace)
    assert_frame_equal(namespace[keeper.get_current_df_name()], keeper.get_current_df())


def backing(column):
    """The numpy array that holds a column's values (inside nullable, text, categorical and date
    arrays too)."""
    array = column.array
    return getattr(array, "_ndarray", getattr(array, "_data", None))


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


def test_column_steps_share_the_unchanged_columns(keeper, frame, symbols):
    for _ in range(3):
        run(keeper, f"{O}['b'] = {O}['b'] * 2")
    run(keeper, f"{N} = {O}.assign(d=1)[['a', 'b', 'c', 'd']]", "picked")
    frames = [keeper.df] + [step.result["result_df"] for step in keeper.transformations]
    for before, after in zip(frames, frames[1:4]):
        assert not shares(before, after, "b")
        assert all(shares(before, after, column) for column in ["a", "c", "i", "k", "o", "t"])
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
    # pandas makes a new text array over the same values when it slices one (head, iloc, where),
    # and writes into them as it does: a text column shared read-only would fail every such read.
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


def test_kept_frames_are_sealed_against_writes_from_outside_any_cell(keeper, frame, symbols):
    run(keeper, f"{N} = {O}.assign(b={O}['b'] * 2)", "doubled")
    snapshots = snapshot(keeper)
    kept = symbols["doubled"]
    assert kept is keeper.get_current_df()
    # A callback of the user's, run outside any cell, reaches the kept frame through its name: its
    # writes into the data fail. (What replaces whole columns or blocks of the frame object is
    # kept from it only by the copies that cells get.)
    for write in [lambda: kept.loc.__setitem__((0, "c"), 9.0),
                  lambda: kept.iloc.__setitem__((1, 1), 9),
                  lambda: kept["b"].to_numpy().__setitem__(0, 99),
                  lambda: kept.iloc[:, 0].values.fill(0.0)]:
        with pytest.raises(ValueError, match="read-only"):
            write()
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
        user_code = keeper.get_transformations_code()
    keeper._separate_user_frames()   # what the shell has the keeper do before each cell
    # The user's own frame stays theirs; a name holding a kept frame gets a copy.
    assert symbols["raw"] is frame
    assert (symbols["df"] is frame) == (steps == 0)
    assert_frame_equal(symbols["df"], current)
    exec(user_code, symbols)
    assert_unchanged(snapshots)
    assert_frame_equal(keeper.get_current_df(), current)
    for _ in range(steps):
        keeper.undo()
    assert_frame_equal(keeper.get_current_df(), given)
    oracle(keeper, given)


def test_names_of_one_frame_share_one_copy(keeper, frame, symbols):
    run(keeper, f"{N} = {O}.copy(deep=False)\n{N}['b'] = {N}['b'] * 2", "doubled")
    symbols["also_doubled"] = keeper.get_current_df()
    keeper._separate_user_frames(["doubled"])   # a cell that names one of them
    assert symbols["also_doubled"] is symbols["doubled"]
    assert symbols["doubled"] is not keeper.get_current_df()
    assert symbols["df"] is frame and symbols["touch"] is touch


def test_a_step_that_hands_on_a_frame_of_the_user_keeps_a_copy(keeper, symbols):
    other = pd.DataFrame({"z": [1, 2]})
    symbols["other"] = other
    run(keeper, f"{N} = other", "taken")
    assert keeper.get_current_df() is not other
    other.loc[0, "z"] = 5   # the user's frame stays theirs and writeable
    assert keeper.get_current_df()["z"].tolist() == [1, 2]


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
    """), namespace)
    return namespace


@pytest.mark.parametrize("cell, reaches", [
    ("x = 1", False),
    ("print(x + 1)\n# a comment", False),
    ("frames.append(4)", False),
    ("df2.head()", True),
    ("y = [df2]", True),
    ("ｄｆ2.shape", True),                       # Python reads fullwidth letters as df2
    ("pd.DataFrame().query('@df2.price.max() > 0')", True),   # names in strings
    ("%timeit df2.price.sum()", True),
    ("bump()", True),                            # a function of the notebook that names it
    ("outer()", True),                           # through another function
    ("cleaner.run()", True),                     # a method of the notebook's class
    ("handlers['on_save']()", True),             # a function held in a dict
    ("later()", True),                           # a partial
    ("inner()", True),                           # a closure
    ("with editing():\n    pass", True),         # a library's decorator around the notebook's function
    ("cached()", True),
    ("tidy(x)", False),
    ("text.upper()", False),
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
    "import sys\nsys.modules[name]",
    "import gc\ngc.get_objects()",
    "%run script.py",
    "run script.py",
    "%load_somewhere_unknown x",
])
def test_a_cell_that_may_reach_names_by_other_means_reaches_every_name(cell):
    assert fk_module._names_a_cell_can_reach(cell, _namespace()) is None


@pytest.mark.parametrize("length, reaches_any", [(100, False), (50000, True)])
def test_a_chain_of_the_notebook_s_objects_is_followed_as_deep_as_is_safe(length, reaches_any):
    """A linked list of a notebook class: read to its end, or, too deep to follow on the stack,
    taken to reach every name (never a crash of the kernel)."""
    namespace = {"__name__": "__main__", "df2": pd.DataFrame({"price": [1]})}
    exec(textwrap.dedent(f"""
        class Node:
            def __init__(self, nxt):
                self.nxt = nxt
        head = None
        for _ in range({length}):
            head = Node(head)
    """), namespace)
    names = fk_module._names_a_cell_can_reach("head.nxt", namespace)
    assert (names is None) == reaches_any
    if names is not None:
        assert "df2" not in names and {"head", "nxt"} <= names


def test_names_that_only_look_like_magics_are_plain_code():
    namespace = _namespace()
    for cell in ["run = 1", "load(x)", "import json\njson.load(f)", "run.append(1)"]:
        assert fk_module._names_a_cell_can_reach(cell, namespace) is not None, cell


# ---------------------------------------------------------------- as users write: a real shell

# Each case: a cell run before the keeper is made (after `df` holds the frame), the new names of
# its two steps, a cell run after the steps, the cell that writes through the alias, and what the
# user must then see in their own objects.
ALIAS_CASES = {
    "list made before": ("holder = [df]", ["df1", "df2"], "", "holder[0].loc[0, 'price'] = 99",
                         "df.loc[0, 'price'] == 99"),
    "dict made before": ("box = {'frame': df}", ["df1", "df2"], "", "box['frame'].iloc[:, 0] = 0",
                         "df['price'].tolist() == [0, 0]"),
    "Series made before": ("column = df['price']", ["df1", "df2"], "", "column.iloc[0] = 99",
                           "df.loc[0, 'price'] == 99"),
    "attribute made before": ("class Box: pass\nbox = Box()\nbox.frame = df", ["df1", "df2"], "",
                              "box.frame.loc[1, 'qty'] = 0", "df.loc[1, 'qty'] == 0"),
    "numpy values made before": ("values = df['price'].to_numpy()", ["df1", "df2"], "",
                                 "values[:] = 0", "df['price'].tolist() == [0, 0]"),
    "the name written back": ("", ["df1", "df2"], "",
                              "df2.loc[:, 'price'] = 0\ndf2.drop(columns=['qty'], inplace=True)",
                              "list(df2.columns) == ['price'] and df2['price'].tolist() == [0, 0]"),
    "the name of the given frame kept": ("", ["df", "df"], "", "df.loc[0, 'price'] = 99",
                                         "df.loc[0, 'price'] == 99"),
    "list made after": ("", ["df1", "df2"], "late = [df2]", "late[0].loc[0, 'price'] = 99",
                        "df2.loc[0, 'price'] == 99"),
    "Series made after": ("", ["df1", "df2"], "later = df1['price']", "later.iloc[0] = 99",
                          "df1.loc[0, 'price'] == 99"),
    "numpy values made after": ("", ["df1", "df2"], "values = df2['qty'].to_numpy()",
                                "values[:] = 0", "df2['qty'].tolist() == [0, 0]"),
    "a function of the notebook": ("", ["df1", "df2"], "def bump():\n    df2.loc[0, 'price'] = 99",
                                   "bump()", "df2.loc[0, 'price'] == 99"),
    "a name built at run time": ("", ["df1", "df2"], "",
                                 "globals()['df' + str(2)].loc[0, 'price'] = 99",
                                 "df2.loc[0, 'price'] == 99"),
    "the export cell run twice": ("", ["df1", "df2"], "", ["EXPORT", "EXPORT"],
                                  "df2['price'].tolist() == [4, 8]"),
}

SHELL_PROGRAM = r'''
import json, sys, traceback
import warnings
from IPython.core.interactiveshell import InteractiveShell
import pandas as pd
from pandas.testing import assert_frame_equal
from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation
from zorvex.helper.utils import DF_NEW, DF_OLD


class DoublePrice(Transformation):
    def render(self):
        self.set_content(self.rename_df_group)

    def get_code(self):
        return f"{DF_NEW} = {DF_OLD}.assign(price={DF_OLD}['price'] * 2)"

    def get_description(self):
        return "Double the price"

warnings.simplefilter("ignore", pd.errors.SettingWithCopyWarning)
_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
cases = json.loads(sys.argv[1])
results = {}


def cell(code):
    outcome = shell.run_cell(code)
    if not outcome.success:
        raise RuntimeError(f"the cell failed: {code!r}: {outcome.error_in_exec or outcome.error_before_exec!r}")


def double_price(keeper, name):
    step = DoublePrice(frame_keeper=keeper)
    step.new_df_name_input.value = name
    step.execute()
    return step


for case, (before, names, after, write, sees) in cases.items():
    try:
        shell.reset(new_session=False)
        cell("import pandas as pd\ndf = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})")
        given = shell.user_ns["df"].copy()
        if before:
            cell(before)
        keeper = FrameKeeper(shell.user_ns["df"])
        steps = [double_price(keeper, name) for name in names]
        if after:
            cell(after)
        export = keeper.get_transformations_code() + keeper.get_current_df_name()
        for code in [write] if isinstance(write, str) else write:
            cell(export if code == "EXPORT" else code)
        namespace = {"pd": pd, "df": given.copy()}
        exec(keeper.get_transformations_code(), namespace)
        assert_frame_equal(keeper.get_current_df(), namespace[keeper.get_current_df_name()])
        assert shell.ev(sees), "the user's objects do not show the write"
        # A plugin's expression cannot change the keeper's frames either.
        kept = [keeper.df] + [step.result["result_df"] for step in steps]
        copies = [frame.copy() for frame in kept]
        for step in steps:
            step.eval_code(DF_OLD + ".pop('qty')")
        for frame, copy in zip(kept, copies):
            assert_frame_equal(frame, copy)
        for _ in names:
            keeper.undo()
        assert_frame_equal(keeper.get_current_df(), given)
        results[case] = "ok"
    except Exception:
        results[case] = traceback.format_exc()
print("RESULTS" + json.dumps(results))
'''


@pytest.fixture(scope="module")
def alias_results(tmp_path_factory):
    """Every alias case, each in a fresh namespace of one real IPython shell in its own interpreter."""
    home = tmp_path_factory.mktemp("shell-home")
    env = dict(os.environ, HOME=str(home), IPYTHONDIR=str(home / ".ipython"),
               PYTHONPATH=os.pathsep.join(entry for entry in sys.path if entry))
    out = subprocess.run([sys.executable, "-c", SHELL_PROGRAM, json.dumps(ALIAS_CASES)],
                         capture_output=True, text=True, cwd=home, env=env, timeout=600)
    marker = [line for line in out.stdout.splitlines() if line.startswith("RESULTS")]
    assert marker, out.stdout + out.stderr
    return json.loads(marker[-1][len("RESULTS"):])


@pytest.mark.parametrize("case", list(ALIAS_CASES))
def test_no_reference_the_user_holds_changes_the_kept_frames(alias_results, case):
    assert alias_results[case] == "ok", alias_results[case]


CELL_COST_PROGRAM = r'''
from IPython.core.interactiveshell import InteractiveShell
from zorvex import _environment
from zorvex.frame_keeper import FrameKeeper
from zorvex.transformations.pick_columns import PickColumns

_environment.DEACTIVATE_ASYNC_CALLS = True
shell = InteractiveShell.instance()
shell.run_cell("import pandas as pd\ndf = pd.DataFrame({'price': [1, 2], 'qty': [3, 4]})")
keeper = FrameKeeper(shell.user_ns["df"])
kept = []
for name in ["first", "second", "third"]:
    step = PickColumns(frame_keeper=keeper)
    step.test_pick_columns(["price", "qty"])
    step.new_df_name_input.value = name
    step.execute()
    kept.append(step.result["result_df"])
ns = shell.user_ns
assert [ns[name] is frame for name, frame in zip(["first", "second", "third"], kept)] == [True] * 3
shell.run_cell("x = 1\nprint(x)")                       # uses none of them: nothing is copied
assert [ns[name] is frame for name, frame in zip(["first", "second", "third"], kept)] == [True] * 3
shell.run_cell("size = second.shape")                 # uses one: it alone gets its copy
assert [ns[name] is frame for name, frame in zip(["first", "second", "third"], kept)] == [True, False, True]
copy = ns["second"]
shell.run_cell("size = second.shape")                 # once: the name now holds the user's frame
assert ns["second"] is copy
print("copied as used")
'''


def test_a_cell_copies_only_the_kept_frames_it_can_reach(run_python):
    assert run_python(CELL_COST_PROGRAM).stdout.strip().endswith("copied as used")
