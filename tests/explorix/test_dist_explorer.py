"""The histogram explorer: state and bin-width ladder, interactions, controls, figure and code."""

import ast
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import plotly.graph_objs as go
import pytest
import seaborn

from zorvex.explorix import dist_explorer
from zorvex.explorix.dist_explorer import DistExplorer
from zorvex.helper import utils

STATE_KEYS = [
    "series", "plotting_backend", "rendering_id", "undo_zoom_disabled", "zoom_history", "limit_min",
    "limit_max", "bin_width_value", "bin_width_min", "bin_width_max", "bin_width_step", "number_of_bins",
    "code_export", "rendering",
]


class Keeper:
    """A frame keeper as the explorer sees it: the frame's current name and the user's imports."""

    def __init__(self, name="df", imported=()):
        self.name = name
        self.imported = list(imported)

    def get_current_df_name(self):
        return self.name

    def user_imported(self, module):
        return any(module is m for m in self.imported)


@pytest.fixture
def queued():
    """Figure updates are stored until the test runs them."""
    utils.queue_asynchronous_calls(True)
    yield utils
    utils.queue_asynchronous_calls(False)


def explorer(values, column="price", keeper=None, **kwargs):
    df = pd.DataFrame({column: values})
    return DistExplorer(df, column, frame_keeper=keeper or Keeper(), **kwargs)


def view(e, *keys):
    return tuple(e._state[k] for k in keys)


def typed(number, kind):
    return type(number) is kind


# ---------------------------------------------------------------- construction and derived state


def test_construction_of_an_integer_column():
    e = explorer(np.arange(101))
    state = e._state
    assert list(state) == STATE_KEYS
    assert state["plotting_backend"] == "plotly" and state["rendering_id"] == 0 and state["rendering"] is False
    assert state["limit_min"] == 0 and state["limit_max"] == 100
    assert typed(state["limit_min"], int) and typed(state["limit_max"], int)
    assert (state["bin_width_value"], state["number_of_bins"]) == (5.0, 20)
    assert (state["bin_width_min"], state["bin_width_max"], state["bin_width_step"]) == (1.0, 10, 1.0)
    assert typed(state["bin_width_max"], int) and typed(state["bin_width_min"], float)
    assert state["zoom_history"] == [[0, 100]] and state["undo_zoom_disabled"] is True
    assert state["series"].tolist() == list(range(101))
    assert e.df["price"].tolist() == list(range(101)) and e.column == "price"


def test_construction_of_a_constant_column_and_missing_values():
    e = explorer([3.0, np.nan, 3.0])
    assert view(e, "limit_min", "limit_max", "number_of_bins", "bin_width_value") == (3.0, 4.0, 20, 0.05)
    assert view(e, "bin_width_min", "bin_width_max") == (0.01, 0.1)
    assert e._state["series"].tolist() == [3.0, 3.0] and list(e._state["series"].index) == [0, 2]


def test_a_label_shared_by_two_columns_explores_the_first():
    df = pd.DataFrame([[1.0, 10.0], [2.0, 20.0], [4.0, 40.0]], columns=["a", "a"])
    e = DistExplorer(df, "a", frame_keeper=Keeper())
    assert e._state["series"].tolist() == [1.0, 2.0, 4.0] and view(e, "limit_min", "limit_max") == (1.0, 4.0)


@pytest.mark.parametrize("limits, step, largest, value, bins", [
    ([0, 100], 1.0, 10, 5.0, 20),
    ([0, 1], 0.01, 0.1, 0.05, 20),
    ([0, 5], 0.1, 1, 0.3, 17),
    ([0, 7], 0.1, 1, 0.4, 18),
    ([-5.5, 37.25], 0.5, 5.0, 2.5, 18),
    ([0, 12345], 100.0, 1000.0, 700.0, 18),
])
def test_derived_state_keeps_twenty_bins_as_far_as_the_rounding_allows(limits, step, largest, value, bins):
    e = explorer(np.arange(101))
    state = e._state
    state["limit_min"], state["limit_max"] = limits
    state["number_of_bins"] = 20
    e._calculate_and_set_new_derived_state()
    assert view(e, "bin_width_step", "bin_width_min", "bin_width_max", "bin_width_value", "number_of_bins") == (
        step, step, largest, value, bins)
    assert typed(state["bin_width_max"], type(largest)) and typed(state["number_of_bins"], int)
    assert typed(state["bin_width_value"], float) and state["zoom_history"][-1] == limits


@pytest.mark.parametrize("range_size, largest, smallest", [
    (1, 0.1, 0.01), (1.2, 0.1, 0.01), (2, 0.25, 0.025), (3, 0.5, 0.05), (5, 1, 0.1), (10, 1, 0.1),
    (11, 1.0, 0.1), (20, 2.5, 0.25), (25, 5.0, 0.5), (50, 10, 1.0), (100, 10, 1.0), (101, 10.0, 1.0),
    (1000, 100, 10.0), (12345, 1000.0, 100.0),
])
def test_bin_width_ladder(range_size, largest, smallest):
    e = explorer([0.0, 1.0])
    assert e._get_max_bin_width(range_size) == largest and typed(e._get_max_bin_width(range_size), type(largest))
    assert e._get_min_bin_width(range_size) == smallest and typed(e._get_min_bin_width(range_size), float)


@pytest.mark.parametrize("args, expected", [
    ((1234.5,), 1200.0), ((0.123456,), 0.12), ((12.3456, 15.5454), 12.0), ((27.891, 15.5454), 28.0),
    ((1250,), 1200), ((1350,), 1400), ((7, 0), 7), ((2.675, 1), 2.67), ((1.25,), 1.2),
    ((0.30000000000000004,), 0.3), ((123, 1, 4), 123),
])
def test_round_relatively_is_pythons_round(args, expected):
    result = explorer([0.0, 1.0]).round_relatively(*args)
    assert result == expected and type(result) is type(expected)


@pytest.mark.parametrize("values, backend", [
    (np.arange(100000) % 7, "plotly"),
    (np.arange(100001) % 7, "seaborn"),
    ([0, 1000000000], "plotly"),
    ([0, 1000000001], "seaborn"),
    ([0.0, np.nan] * 60000, "plotly"),
])
def test_backend_choice(values, backend):
    assert explorer(values)._state["plotting_backend"] == backend


# ---------------------------------------------------------------- interactions


def test_walk_through_zoom_typed_limit_undo_and_reset():
    e = explorer(np.arange(101))
    e._zoom_histogram(None, [12.3456, 27.891])
    assert view(e, "limit_min", "limit_max", "number_of_bins", "bin_width_value") == (12.0, 28.0, 16, 1.0)
    assert e._state["zoom_history"] == [[0, 100], [12.0, 28.0]] and e._state["undo_zoom_disabled"] is False
    assert e.undo_zoom_button.disabled is False and e._state["rendering_id"] == 1

    e.min_value_input.value = 14
    assert view(e, "limit_min", "limit_max", "number_of_bins", "bin_width_value") == (14.0, 28.0, 14, 1.0)
    assert len(e._state["zoom_history"]) == 3 and e._state["rendering_id"] == 2

    e.undo_zoom_button.click()
    assert view(e, "limit_min", "limit_max", "number_of_bins", "bin_width_value") == (12.0, 28.0, 14, 1.2)
    assert len(e._state["zoom_history"]) == 2 and e.min_value_input.value == 12.0

    e.undo_zoom_button.click()
    assert view(e, "limit_min", "limit_max", "number_of_bins", "bin_width_value") == (0, 100, 13, 8.0)
    assert e._state["undo_zoom_disabled"] is True and e.undo_zoom_button.disabled is True

    e.undo_zoom_button.click()  # one entry: nothing changes, but the pass still counts
    assert view(e, "limit_min", "limit_max", "number_of_bins") == (0, 100, 13) and e._state["rendering_id"] == 5

    e._zoom_histogram(None, [20, 60])
    e._zoom_histogram(None, [30, 40])
    e.reset_zoom_button.click()
    assert view(e, "limit_min", "limit_max", "zoom_history", "undo_zoom_disabled") == (0, 100, [[0, 100]], True)
    assert e.undo_zoom_button.disabled is True and e.reset_zoom_button.disabled is False


@pytest.mark.parametrize("box, value", [
    ("min_value_input", 100.0), ("min_value_input", 150.0), ("max_value_input", 0.0),
    ("min_value_input", float("-inf")), ("max_value_input", float("nan")),
])
def test_invalid_limits_are_written_back(box, value, queued):
    e = explorer(np.arange(101))
    getattr(e, box).value = value
    assert view(e, "limit_min", "limit_max", "zoom_history", "rendering_id") == (0, 100, [[0, 100]], 1)
    assert (e.min_value_input.value, e.max_value_input.value) == (0.0, 100.0)
    assert [fn for fn, _ in queued.queued_calls()] == [e._update_figure_widget]


def test_bin_width_changes():
    e = explorer(np.arange(101))
    for width in (0.0, -2.0):
        e.bin_width_input.value = width
        assert view(e, "bin_width_value", "number_of_bins") == (5.0, 20)
        assert (e.bin_width_input.value, e.bin_width_slider.value) == (5.0, 5.0)
    e.bin_width_input.value = 3.0
    assert view(e, "bin_width_value", "number_of_bins", "bin_width_min", "bin_width_max") == (3.0, 34, 1.0, 10)
    assert e._state["zoom_history"] == [[0, 100]] and e.bin_width_slider.value == 3.0
    e._zoom_histogram(None, [0, 50])
    assert view(e, "bin_width_value", "number_of_bins") == (2.0, 25)
    e.bin_width_slider.value = 4.0
    assert view(e, "bin_width_value", "number_of_bins") == (4.0, 13)


def test_a_tiny_typed_bin_width_keeps_the_number_of_bins_bounded():
    e = explorer(np.arange(101))
    e.bin_width_input.value = 1e-9
    assert e._state["bin_width_value"] == pytest.approx(0.1) and e._state["number_of_bins"] <= 1001
    assert e.bin_width_input.value == pytest.approx(0.1)
    e._zoom_histogram(None, [0, 50])  # the count to keep stays bounded too
    assert e._state["number_of_bins"] <= 1001


def test_zoom_to_an_empty_or_reversed_range_is_ignored():
    e = explorer(np.arange(101))
    e._zoom_histogram(None, [5, 5])
    e._zoom_histogram(None, [30.5, 20.25])
    assert view(e, "limit_min", "limit_max", "zoom_history") == (0, 100, [[0, 100]])


def test_interactions_are_dropped_while_rendering():
    e = explorer(np.arange(101))
    e._state["rendering"] = True
    e._zoom_histogram(None, [10, 20])
    e._change_bin_width({"new": 3.0})
    assert view(e, "limit_min", "limit_max", "bin_width_value", "rendering_id") == (0, 100, 5.0, 0)


def test_decorated_methods_bind_like_python_functions():
    calls = []

    class Sub(DistExplorer):
        @dist_explorer.triggers_rendering
        def _poke(self, *args, **kwargs):
            calls.append((args, kwargs))
            return "ignored"

    e = Sub(pd.DataFrame({"a": [0.0, 10.0]}), "a", frame_keeper=Keeper())
    assert e._poke(1, b=2) is None
    assert calls == [((1,), {"b": 2})] and e._state["rendering_id"] == 1
    assert type(vars(DistExplorer)["_change_limits"]) is type(vars(Sub)["_poke"])


# ---------------------------------------------------------------- controls


def test_controls_and_layout():
    e = explorer(np.arange(101))
    heading, buttons, loader, figure, boxes = e.children
    assert heading.value == "<h4>Histogram</h4>"
    assert buttons is e.top_buttons and buttons.layout.margin == "0 0 0 42px"
    assert list(buttons.children) == [e.copy_code_button, e.undo_zoom_button, e.reset_zoom_button]
    assert e.copy_code_button.description == "Copy code" and e.copy_code_button.copy_string == ""
    assert loader is e.loader_outlet and loader.children == () and figure is e.fig_widget
    assert list(boxes.children) == [e.limit_box, e.bin_width_box]
    assert list(e.limit_box.children) == [e.min_value_input, e.max_value_input]
    assert list(e.bin_width_box.children) == [e.bin_width_input, e.bin_width_slider]
    for box, description in ((e.min_value_input, "Min:"), (e.max_value_input, "Max:"), (e.bin_width_input, "Bin width:")):
        assert isinstance(box, widgets.FloatText) and box.description == description
        assert list(box._dom_classes) == ["zorvex-input", "zorvex-float-text", "zorvex-input-md"]
    slider = e.bin_width_slider
    assert (slider.description, slider.continuous_update, slider.readout) == ("Bin width:", False, False)
    assert (slider.min, slider.max, slider.step, slider.value) == (1.0, 10.0, 1.0, 5.0)
    assert list(slider._dom_classes) == ["zorvex-input-md", "zorvex-hide-label"]
    assert e.undo_zoom_button.description == "Undo zoom" and e.undo_zoom_button.disabled is True


@pytest.mark.parametrize("new_max", [100000.0, 1.5])
def test_slider_bounds_move_without_crossing(new_max):
    e = explorer(np.arange(101))
    e.max_value_input.value = new_max
    e.max_value_input.value = 100.0  # and back
    slider = e.bin_width_slider
    assert (slider.min, slider.max) == (1.0, 10.0) and e._state["limit_max"] == 100.0
    e.max_value_input.value = new_max
    assert (slider.min, slider.max) == (e._state["bin_width_min"], e._state["bin_width_max"])


def test_refresh_writes_no_second_pass_and_respects_the_flag(queued):
    e = explorer(np.arange(101))
    e.max_value_input.value = 50.0
    assert e._state["rendering_id"] == 1 and len(queued.queued_calls()) == 1
    e._state["rendering"] = True
    e._update_gui(1)  # a refresh while rendering does nothing at all
    assert len(queued.queued_calls()) == 1 and e._state["rendering"] is True
    e._state["rendering"] = False
    e._update_gui(0)  # an outdated pass writes the controls but schedules nothing
    assert len(queued.queued_calls()) == 1 and e._state["rendering"] is False


def test_the_rendering_flag_is_cleared_after_an_error(monkeypatch):
    import zorvex.helper

    e = explorer(np.arange(101))

    def broken(*args):
        raise RuntimeError("scheduler down")

    monkeypatch.setattr(zorvex.helper, "execute_asynchronously", broken)
    with pytest.raises(RuntimeError, match="scheduler down"):
        e._zoom_histogram(None, [10, 20])
    assert e._state["rendering"] is False
    monkeypatch.undo()
    e._zoom_histogram(None, [12, 18])  # the explorer still answers
    assert view(e, "limit_min", "limit_max", "rendering_id") == (12.0, 18.0, 2)


# ---------------------------------------------------------------- interactive figure


def test_plotly_figure_before_and_after_the_first_update(queued):
    e = explorer(np.arange(101))
    assert isinstance(e.fig_widget, go.FigureWidget) and e.histogram_trace is e.fig_widget.data[0]
    assert e.histogram_trace.xbins.to_plotly_json() == {"start": -5.0, "end": 105.0, "size": 5.0}
    assert list(e.histogram_trace.x) == list(range(101))
    assert e.fig_widget.layout.yaxis.title.text == "Count" and e.fig_widget.layout.yaxis.fixedrange is True
    assert (e.fig_widget.layout.width, e.fig_widget.layout.height, e.fig_widget.layout.bargap) == (500, 300, 0.05)
    assert e.fig_widget.layout.margin.to_plotly_json() == {"l": 0, "r": 0, "b": 0, "t": 0}
    assert e.fig_widget.layout.xaxis.range is None and e.copy_code_button.copy_string == ""

    e.max_value_input.value = 50.0
    queued.run_all_queued_calls()
    assert e.fig_widget.layout.xaxis.range == (0, 50.0)
    assert e.histogram_trace.xbins.to_plotly_json() == {"start": 0, "end": 50.0, "size": 3.0}
    assert e.copy_code_button.copy_string == e._state["code_export"] and "go.Figure(" in e._state["code_export"]


def test_the_figure_range_written_from_python_is_no_zoom(queued):
    e = explorer(np.arange(101))
    e.min_value_input.value = 14.37
    queued.run_all_queued_calls()
    assert e.fig_widget.layout.xaxis.range == (14.37, 100)
    assert view(e, "limit_min", "rendering_id") == (14.37, 1)
    assert e._state["zoom_history"] == [[0, 100], [14.37, 100]] and queued.queued_calls() == []

    # A range the user drags in the front end is a zoom.
    e.fig_widget.plotly_relayout({"xaxis.range": [20.123, 60.87]})
    assert view(e, "limit_min", "limit_max", "rendering_id") == (20.0, 61.0, 2)
    queued.run_all_queued_calls()
    assert e.fig_widget.layout.xaxis.range == (20.0, 61.0) and e._state["rendering_id"] == 2


# ---------------------------------------------------------------- code export


def plotly_text(name, column, lower, upper, width, imported=False):
    return (("" if imported else "import plotly.graph_objs as go\n")
            + "go.Figure(\n    data=[go.Histogram(x=" + name + "[" + column + "], xbins={\"start\": " + lower
            + ", \"end\": " + upper + ", \"size\": " + width + "})],\n    layout=go.Layout(title="
            + repr("Histogram of " + ast.literal_eval(column)) + ", yaxis={\"title\": \"Count\"}, bargap=0.05),\n    )")


def seaborn_text(name, column, filter_, lower, width, edges, imported=False):
    return (("" if imported else "import seaborn as sns\n") + "sns.histplot(" + name + filter_ + "[" + column
            + "],\n             bins=[" + lower + " + i*" + width + " for i in range(" + edges + ")])")


def test_code_export_texts():
    keeper = Keeper("df")
    e = explorer(np.linspace(0.0, 100.0, 11), keeper=keeper)
    assert e._state["code_export"] == plotly_text("df", "'price'", "0.0", "100.0", "5.0")
    assert e._state["code_export"].count("\n") == 4

    e._state["plotting_backend"] = "seaborn"
    e._update_code_export()
    assert e._state["code_export"] == seaborn_text("df", "'price'", "", "0.0", "5.0", "21")

    e._state["limit_min"], e._state["limit_max"] = 10.0, 50.0
    e._update_code_export()
    assert e._state["code_export"] == seaborn_text(
        "df", "'price'", ".loc[(df['price'] >= 10.0) & (df['price'] <= 50.0)]", "10.0", "5.0", "21")

    keeper.name, keeper.imported = "df2", [seaborn, go]  # a later step renamed the frame
    e._update_code_export()
    assert e._state["code_export"] == seaborn_text(
        "df2", "'price'", ".loc[(df2['price'] >= 10.0) & (df2['price'] <= 50.0)]", "10.0", "5.0", "21", imported=True)
    e._state["plotting_backend"] = "plotly"
    e._update_code_export()
    assert e._state["code_export"] == plotly_text("df2", "'price'", "10.0", "50.0", "5.0", imported=True)


def test_equality_with_the_extremes_is_numeric():
    e = explorer(np.arange(101))
    e._state["plotting_backend"] = "seaborn"
    e._state["limit_min"], e._state["limit_max"] = 0.0, 100.0
    e._update_code_export()
    assert ".loc[(" not in e._state["code_export"]


def test_the_seaborn_module_is_found_under_any_name():
    from zorvex.frame_keeper import FrameKeeper

    df = pd.DataFrame({"price": [1.0, 2.0]})
    e = DistExplorer(df, "price", frame_keeper=FrameKeeper(df, symbols={"df": df, "sb": seaborn}))
    e._state["plotting_backend"] = "seaborn"
    e._update_code_export()
    assert e._state["code_export"].startswith("sns.histplot(df['price'],")


def run_code(code, df):
    import matplotlib.pyplot as plt

    namespace = {"df": df}
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            exec(code, namespace)
        return namespace, [len(ax.patches) for ax in plt.gcf().axes]
    finally:
        plt.close("all")


@pytest.mark.parametrize("column", ['say "hi"', "back\\slash\nline", 3, ("a", 1)])
def test_exported_code_names_any_column_with_a_literal(column):
    df = pd.DataFrame({column: [0.0, 1.0, 2.0, 3.0, 10.0], "other": 0})
    e = DistExplorer(df, column, frame_keeper=Keeper())
    e._zoom_histogram(None, [1.0, 3.0])
    namespace, _ = run_code(e._state["code_export"].replace("go.Figure(", "figure = go.Figure(", 1), df)
    trace = namespace["figure"].data[0]
    assert list(trace.x) == df[column].tolist() and trace.xbins.start == 1.0 and trace.xbins.end == 3.0
    e._state["plotting_backend"] = "seaborn"
    e._update_code_export()
    _, patches = run_code(e._state["code_export"], df)
    assert patches == [e._state["number_of_bins"]]


# ---------------------------------------------------------------- static picture


@pytest.fixture
def big():
    """A column for the static picture: 100001 values from 0 to 100."""
    return pd.DataFrame({"price": np.linspace(0.0, 100.0, 100001)})


def test_static_picture_is_drawn_at_construction(big, monkeypatch):
    import matplotlib.pyplot as plt

    drawn = []
    real = seaborn.histplot

    class Sns:
        def histplot(self, *args, **kwargs):
            drawn.append(kwargs)
            return real(*args, **kwargs)

    monkeypatch.setattr(dist_explorer, "sns", Sns())
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        e = DistExplorer(big, "price", frame_keeper=Keeper())
    assert isinstance(e.fig_widget, widgets.Output) and e.loader_outlet.children == ()
    (record,) = e.fig_widget.outputs
    assert list(record) == ["output_type", "data"] and record["output_type"] == "display_data"
    assert list(record["data"]) == ["image/svg+xml"] and record["data"]["image/svg+xml"].startswith("<?xml")
    assert e.copy_code_button.copy_string == e._state["code_export"]
    assert e._state["code_export"] == seaborn_text("df", "'price'", "", "0.0", "5.0", "21")
    assert plt.get_fignums() == []  # drawn on a figure of its own, not through pyplot's state

    # seaborn draws the counts of the bins, each column value counted once.
    kwargs = drawn[0]
    assert kwargs["weights"].sum() == 100001 and kwargs["bins"][0] == 0.0 and len(kwargs["bins"]) == 21
    assert kwargs["bins"][-1] == 0.0 + 20 * 5.0 and list(kwargs["x"]) == kwargs["bins"][:-1]

    e.min_value_input.value = 10.0
    e.max_value_input.value = 50.0
    kwargs = drawn[-1]
    assert kwargs["weights"].sum() == 40001
    assert kwargs["bins"][0] == 10.0 and ".loc[(df['price'] >= 10.0)" in e.copy_code_button.copy_string


def test_outdated_static_pictures_are_dropped(big, monkeypatch, queued):
    e = DistExplorer(big, "price", frame_keeper=Keeper())
    first = e.fig_widget.outputs
    e.max_value_input.value = 50.0
    e.max_value_input.value = 60.0
    (old, old_args), (new, new_args) = queued.queued_calls()
    queued.queue_asynchronous_calls(True)  # forget the stored calls; the test runs them itself
    old(*old_args)  # pass 1 is outdated: it does not even start
    assert e.fig_widget.outputs == first and e.loader_outlet.children == ()

    class Sns:
        def histplot(self, *args, **kwargs):
            e.max_value_input.value = 70.0  # a newer pass arrives while this one draws
            return seaborn.histplot(*args, **kwargs)

    monkeypatch.setattr(dist_explorer, "sns", Sns())
    new(*new_args)
    assert e.fig_widget.outputs == first  # stopped after drawing: the picture is not replaced
    assert len(e.loader_outlet.children) == 1 and "Loading ..." in e.loader_outlet.children[0].value
    monkeypatch.setattr(dist_explorer, "sns", seaborn)
    queued.run_all_queued_calls()
    assert e.fig_widget.outputs != first and e.loader_outlet.children == ()


def seaborn_picture(series, edges):
    """The SVG text of ``seaborn.histplot(series, bins=edges)`` drawn as the explorer draws it."""
    import io

    from matplotlib.figure import Figure

    figure = Figure(figsize=(5.12, 3.84))
    seaborn.histplot(series, bins=edges, ax=figure.subplots())
    figure.tight_layout()
    buffer = io.BytesIO()
    figure.savefig(buffer, format="svg")
    return buffer.getvalue().decode("utf-8")


@pytest.mark.parametrize("column, values", [
    ("price", np.random.default_rng(0).normal(size=3000)),
    (3, np.random.default_rng(1).integers(0, 50, 3000)),
    (("t", 1), pd.array(np.r_[np.arange(2000) % 17, [None] * 5], dtype="Int64")),
    (None, np.random.default_rng(2).exponential(size=3000).astype("float32")),
    ("wide", np.r_[np.zeros(10), np.full(2990, 2.0**60)]),
])
def test_the_static_picture_is_the_one_seaborn_draws_of_the_whole_column(monkeypatch, column, values):
    import matplotlib

    monkeypatch.setitem(matplotlib.rcParams, "svg.hashsalt", "zorvex")  # repeatable SVG ids
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "0")  # and a repeatable date
    e = explorer(values, column=column)
    e._zoom_histogram(None, [e._state["limit_min"], e._state["limit_max"] * 0.9])
    e._state["plotting_backend"] = "seaborn"
    e.fig_widget = widgets.Output()
    e._create_seaborn_svg(e._state["rendering_id"])
    (record,) = e.fig_widget.outputs
    state = e._state
    series = state["series"][(state["series"] >= state["limit_min"]) & (state["series"] <= state["limit_max"])]
    edges = [state["limit_min"] + i * state["bin_width_value"] for i in range(int(state["number_of_bins"]) + 1)]
    assert record["data"]["image/svg+xml"] == seaborn_picture(series, edges)


# ---------------------------------------------------------------- awkward columns


def test_infinite_values_are_left_out_and_said_so():
    df = pd.DataFrame({"x": [1.0, np.inf, 2.0, -np.inf, 3.0, np.nan]})
    e = DistExplorer(df, "x", frame_keeper=Keeper())
    assert view(e, "limit_min", "limit_max") == (1.0, 3.0) and e._state["series"].tolist() == [1.0, 2.0, 3.0]
    note = e.children[1]
    assert "2 infinite value(s)" in note.value and e.children[2] is e.top_buttons
    e._state["plotting_backend"] = "seaborn"
    e._update_code_export()
    assert ".loc[(df['x'] >= 1.0) & (df['x'] <= 3.0)]" in e._state["code_export"]
    _, patches = run_code(e._state["code_export"], df)
    assert patches == [20]


@pytest.mark.parametrize("values, notice", [
    ([np.inf, -np.inf], "no finite values"),
    ([np.nan, np.nan], "no finite values"),
    (pd.Series([], dtype=float), "no finite values"),
    ([-1e308, 1e308], "range too wide"),
])
def test_a_column_without_a_measurable_range_shows_a_notice(values, notice):
    e = DistExplorer(pd.DataFrame({"x": values}), "x", frame_keeper=Keeper())
    assert notice in e.children[1].value


def test_typed_limits_too_far_apart_are_refused():
    e = explorer(np.arange(101))
    e.min_value_input.value = -1e308
    e.max_value_input.value = 1e308
    assert view(e, "limit_min", "limit_max") == (-1e308, 100)


def test_extreme_integers_do_not_overflow():
    e = explorer(np.array([-(2**62), 0, 2**62], dtype="int64"))
    assert view(e, "limit_min", "limit_max", "plotting_backend") == (-(2**62), 2**62, "seaborn")
    assert e._state["limit_max"] - e._state["limit_min"] == 2**63 and e._state["number_of_bins"] >= 1


def test_nullable_integers_and_the_exploration_view(ex):
    df = pd.DataFrame({"n": pd.array([1, None, 5, 9], dtype="Int64")})
    outlet = ex.column_numeric_distribution(df, "n", target=None, frame_keeper=Keeper())
    (box,) = outlet.children
    e = box.children[0]
    assert isinstance(e, DistExplorer) and view(e, "limit_min", "limit_max") == (1, 9)
    assert typed(e._state["limit_min"], int)
