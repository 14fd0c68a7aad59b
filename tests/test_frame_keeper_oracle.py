"""The frame keeper's oracle over generated frames and step sequences.

Hypothesis builds awkward start frames (labels with quotes, backslashes, line breaks, NUL and lone
surrogates, non-text and repeated labels, multi-level labels, named and multi-level indexes; nullable,
categorical, text, time-zone and all-missing columns; no rows or no columns) and runs sequences of
steps on them through Transformation subclasses written as a plugin author writes them, with undo, redo
and re-runs of the newest step mixed in. After every action:

- the exported code, run on a copy of the given frame, gives the keeper's current frame;
- the user's namespace is true: every live step's name holds that step's frame (the current name the
  current frame), and every other name holds what it held before the keeper started, or nothing.
"""

import tempfile
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, configuration, given, settings
from hypothesis import strategies as st

from zorvex import _environment, config
from zorvex.frame_keeper import FrameKeeper
from zorvex.helper import Transformation
from zorvex.helper.error import ZorvexError
from zorvex.helper.utils import DF_NEW, DF_OLD, string_to_code

# Hypothesis keeps caches in a folder of its own; keep it out of the repository (removed at exit).
_HYPOTHESIS_HOME = tempfile.TemporaryDirectory(prefix="zorvex-hypothesis-")
configuration.set_hypothesis_home_dir(_HYPOTHESIS_HOME.name)

# ---------------------------------------------------------------- generated frames

HOSTILE_CHARACTERS = list("ab_ '\"\\\n\r\t\x00{}<>&") + ["\ud800", "\u00e9", "\u2028", "\uff41"]
# Labels that pandas itself uses when it resets an index, the name of value_counts' result, and
# labels that look like the frame placeholders of generated code.
PANDAS_NAMES = ["index", "level_0", "level_1", "count", "a", "a_2", "0",
                DF_OLD, DF_NEW + "_x"]

texts = st.one_of(st.sampled_from(PANDAS_NAMES),
                  st.text(alphabet=st.sampled_from(HOSTILE_CHARACTERS), max_size=4))
labels = st.one_of(texts, st.sampled_from([0, 1, 2.5, float("nan"), None, True, False]))


def column_values(kind, rows):
    """A strategy for one column of `rows` values of the given kind."""
    pools = {
        "int": (st.integers(-3, 3), "int64"),
        "float": (st.sampled_from([0.5, -1.0, np.nan]), "float64"),
        "Int64": (st.sampled_from([1, -2, None]), "Int64"),
        "boolean": (st.sampled_from([True, False, None]), "boolean"),
        "string": (texts | st.none(), "string"),
        "object": (texts | st.none(), object),
        "category": (st.sampled_from(["u", "it's", None]), "category"),
        "datetime": (st.sampled_from([pd.Timestamp("2024-01-01"), pd.Timestamp("2024-03-31 12:00"), None]), "datetime64[ns]"),
        "missing": (st.just(np.nan), "float64"),
    }
    pool, dtype = pools[kind]
    values = st.lists(pool, min_size=rows, max_size=rows)
    if kind == "datetime":
        return values.map(lambda v: pd.Series(pd.to_datetime(v)).dt.tz_localize("Europe/Berlin"))
    return values.map(lambda v: pd.Series(v, dtype=dtype))


@st.composite
def frames(draw):
    rows = draw(st.integers(0, 4))
    kinds = draw(st.lists(st.sampled_from(
        ["int", "float", "Int64", "boolean", "string", "object", "category", "datetime", "missing"]),
        max_size=4))
    df = pd.concat([draw(column_values(kind, rows)) for kind in kinds], axis=1) if kinds else \
        pd.DataFrame(index=range(rows))
    df = df.reset_index(drop=True)
    if draw(st.booleans()) and kinds:
        df.columns = pd.MultiIndex.from_tuples([(draw(labels), draw(labels)) for _ in kinds])
    else:
        df.columns = [draw(labels) for _ in kinds]
    index = draw(st.sampled_from(["range", "named", "text", "two levels", "dates", "sliced"]))
    if index == "named":
        df.index = pd.RangeIndex(rows, name=draw(labels.filter(lambda label: label is not None)))
    elif index == "text":
        df.index = pd.Index([f"r{i}" for i in range(rows)], dtype=object)
    elif index == "two levels":
        df.index = pd.MultiIndex.from_arrays([range(rows), [i % 2 for i in range(rows)]],
                                             names=[draw(labels), draw(labels)])
    elif index == "dates":
        df.index = pd.date_range("2024-01-01", periods=rows)
    elif index == "sliced":
        df.index = pd.Index(range(0, 2 * rows, 2))
    if draw(st.integers(0, 9)) == 0 and kinds:
        return df.iloc[:, 0] if not isinstance(df.columns, pd.MultiIndex) else df.iloc[:, 0].rename("s")
    return df


# ---------------------------------------------------------------- steps, as plugin authors write them


class Step(Transformation):
    """A step on the column at `position` (counted modulo the columns of the frame it runs on); a
    `broken` step's code leaves a number under the new name, which the keeper refuses."""

    position = 0
    label = "x"
    broken = False

    def get_code(self):
        return f"{DF_NEW} = len({DF_OLD})" if self.broken else self.code()

    def column(self):
        columns = list(self.get_df().columns)
        return columns[self.position % len(columns)] if columns else None

    def get_description(self):
        # Raw text on purpose: the exported comment must survive any label.
        return f"<b>{type(self).__name__}</b> {self.column()} {self.label}"


class AssignColumn(Step):
    def code(self):
        return f"""
            {DF_NEW} = {DF_OLD}.copy()
            {DF_NEW}[{string_to_code(self.label)}] = 1
        """


class FilterRows(Step):
    def code(self):
        column = self.column()
        if column is None:
            return f"{DF_NEW} = {DF_OLD}.iloc[::2]"
        return f"{DF_NEW} = {DF_OLD}[{DF_OLD}[{string_to_code(column)}].notna()]"


class SetIndex(Step):
    def code(self):
        column = self.column()
        if column is None:
            return f"{DF_NEW} = {DF_OLD}.set_index(pd.Index(range(len({DF_OLD})), name='index'))"
        return f"{DF_NEW} = {DF_OLD}.set_index({string_to_code(column)}, drop={self.position % 2 == 0})"


class ValueCounts(Step):
    def code(self):
        column = self.column()
        if column is None:
            return f"{DF_NEW} = {DF_OLD}.index.value_counts()"
        return f"{DF_NEW} = {DF_OLD}[{string_to_code(column)}].value_counts()"


class GroupAggregate(Step):
    def code(self):
        column = self.column()
        if len(self.get_df().columns) < 2:  # nothing beside the key to aggregate
            return f"{DF_NEW} = pd.DataFrame({{('rows', 'count'): [len({DF_OLD})]}})"
        return (f"{DF_NEW} = {DF_OLD}.groupby({string_to_code(column)}, observed=True)"
                f".agg(['count', 'nunique'])")


class PickColumn(Step):
    def code(self):
        column = self.column()
        if column is None:
            return f"{DF_NEW} = pd.Series(range(len({DF_OLD})))"
        return f"{DF_NEW} = {DF_OLD}[{string_to_code(column)}]"


class DoubleColumns(Step):
    def code(self):
        return f"{DF_NEW} = pd.concat([{DF_OLD}, {DF_OLD}], axis=1)"


STEP_CLASSES = [AssignColumn, FilterRows, SetIndex, ValueCounts, GroupAggregate, PickColumn, DoubleColumns]
NAMES = ["data", "data_1", "result", "fresh"]

step_settings = st.fixed_dictionaries({
    "position": st.integers(0, 5), "label": texts, "new_name": st.sampled_from(NAMES),
    "broken": st.integers(0, 7).map(lambda n: n == 0)})
# New steps come most often, so that undo, redo and re-runs meet several steps.
actions = st.tuples(st.sampled_from(["step", "step", "step", "undo", "redo", "rerun"]),
                    st.sampled_from(STEP_CLASSES), step_settings)


# ---------------------------------------------------------------- the checks


def assert_namespace_is_true(keeper, before):
    symbols = keeper.symbols
    live = {}
    for step in keeper.transformations:
        live[step.result["new_df_name"]] = step.result["result_df"]
    for name, frame in live.items():
        if frame is not None:  # a step outside the undo window keeps what its name held
            # The name holds a frame of the user's with the step's result, never the kept frame.
            assert symbols[name] is not frame, name
            pd.testing.assert_frame_equal(symbols[name], frame)
    if not keeper.transformations:
        assert symbols[keeper._original_df_name] is keeper._original_df
    for name in symbols.keys() - live.keys():
        assert name in before and symbols[name] is before[name], name




def configure(step, settings_):
    step.position, step.label = settings_["position"], settings_["label"]
    step.broken = settings_.get("broken", False)
    step.new_df_name_input.value = settings_["new_name"]


def keeper_state(keeper):
    steps = list(keeper.transformations)
    return (steps, list(keeper.redo_transformations), [step.result for step in steps],
            [dict(step.result) for step in steps], dict(keeper.symbols))


def assert_same_state(before, after):
    assert after[0] == before[0] and after[1] == before[1]
    assert all(a is b for a, b in zip(after[2], before[2]))  # the very record objects
    for record_after, record_before in zip(after[3], before[3]):
        assert all(record_after[key] is record_before[key] for key in record_before)
    assert after[4].keys() == before[4].keys()
    assert all(after[4][name] is before[4][name] for name in before[4])


def run_step(keeper, step):
    """Run a step as its Execute button does; a broken one is refused and changes nothing."""
    before = keeper_state(keeper)
    if not step.broken:
        step._execute_internal()
        return
    with pytest.raises(ZorvexError, match="did not create a dataframe"):
        step._execute_internal()
    assert_same_state(before, keeper_state(keeper))


@pytest.fixture(autouse=True)
def synchronous(monkeypatch):
    monkeypatch.setattr(_environment, "DEACTIVATE_ASYNC_CALLS", True)


@settings(max_examples=80, deadline=None, derandomize=True, database=None,
          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large,
                                 HealthCheck.function_scoped_fixture])
@given(start=frames(), undo_levels=st.integers(0, 3), plan=st.lists(actions, min_size=1, max_size=8))
def test_exported_code_and_namespace_follow_every_action(exported_result, start, undo_levels, plan):
    def assert_oracle(keeper):
        pd.testing.assert_frame_equal(exported_result(keeper), keeper.get_current_df())

    config.set_option("global.undo_levels", undo_levels)
    user_result = object()
    symbols = {"data": start, "result": user_result}
    before = dict(symbols)
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        keeper = FrameKeeper(start, symbols, df_name="data")
        assert_oracle(keeper)
        for action in plan:
            kind, step_class, step_settings_ = action
            if kind == "step":
                step = step_class(frame_keeper=keeper)
                configure(step, step_settings_)
                run_step(keeper, step)
            elif kind == "undo":
                keeper.undo()
            elif kind == "redo":
                keeper.redo()
            elif keeper.transformations and keeper.get_penultimate_df() is not None:
                # "Edit last step": the newest step's form changed and run again.
                newest = keeper.transformations[-1]
                configure(newest, step_settings_)
                run_step(keeper, newest)
            assert_oracle(keeper)
            assert_namespace_is_true(keeper, before)
        config.reset_options()


@pytest.mark.parametrize("step_class", STEP_CLASSES, ids=lambda cls: cls.__name__)
def test_every_step_over_the_shared_table(hostile_frame, step_class, exported_result):
    symbols = {"data": hostile_frame, "result": 5}
    before = dict(symbols)
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        warnings.simplefilter("error", DeprecationWarning)
        keeper = FrameKeeper(hostile_frame, symbols, df_name="data")
        first = AssignColumn(frame_keeper=keeper)
        configure(first, {"position": 0, "label": "new\n'col'", "new_name": "data_1"})
        first._execute_internal()
        step = step_class(frame_keeper=keeper)
        for number, position in enumerate([0, 1]):
            # the second run is "Edit last step": another column and the user's name `result`
            configure(step, {"position": position, "label": "x", "new_name": ["fresh", "result"][number]})
            step._execute_internal()
            pd.testing.assert_frame_equal(exported_result(keeper), keeper.get_current_df())
            assert_namespace_is_true(keeper, before)
        for action in (keeper.undo, keeper.undo, keeper.redo, keeper.redo):
            action()
            pd.testing.assert_frame_equal(exported_result(keeper), keeper.get_current_df())
            assert_namespace_is_true(keeper, before)
