"""The support library (zvx) and the domain library, checked where they are made: each test drives
one helper through the probe extension (zvx_probe.cpp), which uses it as the package's modules do."""

import contextlib
import sys
import types
import warnings

import ipywidgets
import pandas as pd
import pytest
import traitlets

from zorvex.helper.error import ZorvexError


# --------------------------------------------------------------------------- classes


def test_a_widget_class_is_made_through_its_metaclass_with_its_traits(zvx_probe):
    cls = zvx_probe.ProbeWidget
    assert isinstance(cls, traitlets.MetaHasTraits) and issubclass(cls, ipywidgets.DOMWidget)
    assert cls.__module__ == "zvx_probe" and cls.__qualname__ == "ProbeWidget"
    assert cls.__doc__ == "A widget made by the probe."
    traits = cls.class_traits()
    assert traits["title"].help == "The title." and traits["title"].metadata["sync"] is True
    assert traits["active"].default_value is True
    assert (traits["_view_name"].default_value, traits["_model_name"].default_value) == ("ProbeView", "ProbeModel")
    assert traits["_view_module"].default_value == traits["_model_module"].default_value == "zorvex"
    import zorvex
    assert traits["_view_module_version"].default_value == zorvex.__widgets_version__
    # ipywidgets knows the class under its front-end names
    version = zorvex.__widgets_version__
    assert ipywidgets.Widget.widget_types.get(
        "zorvex", version, "ProbeModel", "zorvex", version, "ProbeView") is cls


def test_the_constructor_calls_its_base_and_takes_keywords(zvx_probe, comm_messages):
    widget = zvx_probe.ProbeWidget("hello", layout=ipywidgets.Layout(width="10px"))
    assert widget.title == "hello" and widget.layout.width == "10px"
    assert comm_messages.synced(widget, "title")[-1] == "hello"
    assert type(widget).__init__.__name__ == "_init"  # pybind11 never sees a constructor
    with pytest.raises(TypeError):
        zvx_probe.ProbeWidget("a", "b")


@pytest.mark.parametrize("title, shown", [
    ("a\ud800 b\udfff", "a\\ud800 b\\udfff"),   # lone surrogates, which UTF-8 cannot carry
    ("emoji \U0001F600 \\ud800", "emoji \U0001F600 \\ud800"),
])
def test_a_synced_text_reaches_the_browser_while_the_kernel_keeps_it(zvx_probe, comm_messages, title, shown):
    widget = zvx_probe.ProbeWidget(title)
    widget.title = title + "!"
    assert comm_messages.synced(widget, "title")[-2:] == [shown, shown + "!"]
    assert widget.title == title + "!"
    assert zvx_probe.sendable(title) == shown and zvx_probe.sendable(5) == 5


def test_methods_properties_and_callbacks(zvx_probe, comm_messages):
    widget = zvx_probe.ProbeWidget(title="t")
    assert widget.label() == "[t]" and zvx_probe.ProbeWidget.label.__doc__ == "The title in brackets."
    widget.size = 4
    assert widget.size == 4 and widget.doubled == 8
    assert zvx_probe.ProbeWidget.size.__doc__ == "A read-write property."
    with pytest.raises(AttributeError):
        widget.doubled = 1
    clicked = []
    widget.on_click(clicked.append)
    comm_messages.receive(widget, {"method": "custom", "content": {"type": "on_click"}})
    comm_messages.receive(widget, {"method": "custom", "content": {}})  # no type: nothing happens
    assert clicked == [widget]
    widget.on_click(clicked.append, remove=True)
    comm_messages.receive(widget, {"method": "custom", "content": {"type": "on_click"}})
    assert clicked == [widget]
    assert zvx_probe.ProbeWidget.on_click.__doc__ == "Register a click callback."


def test_class_attributes_are_made_once_and_shared(zvx_probe):
    a, b = zvx_probe.ProbeWidget(), zvx_probe.ProbeWidget()
    assert a.shared_default is b.shared_default is zvx_probe.ProbeWidget.shared_default


def test_python_subclasses_override_methods_and_super_reaches_the_defining_class(zvx_probe):
    class Grandchild(zvx_probe.ProbeChild):
        def name(self):
            return "grandchild, " + super().name()

    assert zvx_probe.ProbeBase().describe() == "base sees base"
    assert zvx_probe.ProbeChild().describe() == "base sees child of base"
    # super_ takes the class being defined: a subclass one level further does not recurse
    assert Grandchild().describe() == "base sees grandchild, child of base"


def test_abstract_methods_raise_the_bare_not_implemented_error(zvx_probe):
    probe = zvx_probe.ProbeBase()
    with pytest.raises(NotImplementedError) as raised:
        probe.get_code()
    assert raised.value.args == ()
    with pytest.raises(NotImplementedError):
        probe.get_anything(1, key=2)
    with pytest.raises(TypeError):
        probe.get_code(1)

    class Concrete(zvx_probe.ProbeBase):
        def get_code(self):
            return "code"

    assert Concrete().get_code() == "code"


# --------------------------------------------------------------------------- Python helpers


def test_from_import_behaves_like_the_statement(zvx_probe):
    assert zvx_probe.from_import("os", "path") is sys.modules["os"].path
    assert zvx_probe.from_import("zorvex", "helper") is sys.modules["zorvex.helper"]  # a submodule
    with pytest.raises(ImportError, match="cannot import name 'nothing_here' from 'zorvex'") as raised:
        zvx_probe.from_import("zorvex", "nothing_here")
    assert type(raised.value) is ImportError and raised.value.name == "zorvex"


def test_names_are_read_from_the_module_at_each_use(zvx_probe, monkeypatch):
    names = types.ModuleType("zvx_probe_names")
    names.value = 1
    monkeypatch.setitem(sys.modules, "zvx_probe_names", names)
    assert zvx_probe.read_name("value") == 1
    names.value = 2
    assert zvx_probe.read_name("value") == 2


class Manager:
    def __init__(self, swallow=False):
        self.events, self.swallow, self.handed = [], swallow, None

    def __enter__(self):
        self.events.append("enter")

    def __exit__(self, kind, value, trace):
        self.events.append(("exit", kind))
        self.handed = (kind, value, trace)
        return self.swallow


def python_with(manager, body):
    """What Python's own statement does: the body's result, or the error that leaves the block."""
    result = None
    try:
        with manager:
            result = body()
    except Exception as error:
        return ("raised", type(error))
    return ("returned", result)


def probe_with(zvx_probe, manager, body):
    try:
        return ("returned", zvx_probe.within(manager, body))
    except Exception as error:
        return ("raised", type(error))


def missing_key():
    return {}["missing"]


@pytest.mark.parametrize("body", [lambda: 5, missing_key], ids=["finishes", "raises"])
@pytest.mark.parametrize("swallow", [False, True, 0, "yes", None])
def test_within_is_a_with_block(zvx_probe, body, swallow):
    # __exit__ gets the error and may swallow it with any true value, as with Python's statement
    expected_manager, manager = Manager(swallow), Manager(swallow)
    assert probe_with(zvx_probe, manager, body) == python_with(expected_manager, body)
    assert manager.events == expected_manager.events
    if body is missing_key:
        kind, value, trace = manager.handed
        assert kind is KeyError and isinstance(value, KeyError)
        while trace.tb_next:  # the traceback of the error, down to where it was raised
            trace = trace.tb_next
        assert trace.tb_frame.f_code is missing_key.__code__


def test_within_hands_an_error_raised_in_cpp_without_a_traceback(zvx_probe):
    manager = Manager()
    with pytest.raises(ValueError, match="raised in C") as raised:
        zvx_probe.within_raising(manager)
    assert manager.events == ["enter", ("exit", ValueError)]
    assert manager.handed == (ValueError, raised.value, None)


@pytest.mark.parametrize("kind, python_type", [
    ("runtime_error", RuntimeError), ("out_of_range", IndexError), ("key_error", KeyError),
    ("probe", "ProbeFailure"),  # a translator the module registered
])
def test_within_hands_a_cpp_exception_as_the_python_error_pybind11_raises(zvx_probe, kind, python_type):
    if isinstance(python_type, str):
        python_type = getattr(zvx_probe, python_type)
    manager = Manager()
    with pytest.raises(python_type) as raised:
        zvx_probe.within_throwing(manager, kind)
    assert type(raised.value) is python_type and raised.value.args == ("thrown in C++",)
    assert manager.handed == (python_type, raised.value, None)  # the error raised is the one handed
    swallowing = Manager(swallow=True)
    assert zvx_probe.within_throwing(swallowing, kind) == "finished"
    assert swallowing.events == ["enter", ("exit", python_type)]


def test_within_lets_a_manager_roll_back_or_suppress_a_cpp_exception(zvx_probe):
    log = []

    @contextlib.contextmanager
    def update():
        try:
            yield
        except Exception as error:
            log.append(("rolled back", type(error)))
            raise
        log.append("committed")

    with pytest.raises(RuntimeError, match="thrown in C"):
        zvx_probe.within_throwing(update(), "runtime_error")
    assert log == [("rolled back", RuntimeError)]  # a failed update is never committed
    assert zvx_probe.within_throwing(contextlib.suppress(IndexError), "out_of_range") == "finished"
    with pytest.raises(RuntimeError):
        zvx_probe.within_throwing(contextlib.suppress(IndexError), "runtime_error")


def test_an_error_of_exit_replaces_the_error_of_the_block(zvx_probe):
    class Failing(Manager):
        def __exit__(self, kind, value, trace):
            super().__exit__(kind, value, trace)
            raise LookupError("exit failed")

    for run in (lambda m: zvx_probe.within(m, missing_key), lambda m: zvx_probe.within_throwing(m, "runtime_error")):
        manager = Failing()
        with pytest.raises(LookupError, match="exit failed"):
            run(manager)
        assert manager.events[-1][0] == "exit" and manager.events[-1][1] is not None


def test_within_hands_the_body_what_enter_returned(zvx_probe, tmp_path):
    path = tmp_path / "text"
    path.write_text("kept")
    handle = open(path)
    assert zvx_probe.within_target(handle, lambda file: (file is handle, file.read())) == (True, "kept")
    assert handle.closed
    handle = open(path)
    with pytest.raises(ZeroDivisionError):
        zvx_probe.within_target(handle, lambda file: 1 / 0)
    assert handle.closed


def test_method_wrapper_binds_like_a_method_made_by_def(zvx_probe):
    class Counted:
        calls = 0

        @zvx_probe.counting
        def add(self, a, b=0):
            return (self, a + b)

    one, two = Counted(), Counted()
    assert one.add(1, b=2) == (one, 3) and two.add(5) == (two, 5) and one.add(0) == (one, 0)
    assert (one.calls, two.calls) == (2, 1)
    assert Counted.add.__name__ == "counting_wrapper" and not Counted.add.__doc__
    assert Counted.add(one, 4) == (one, 4)  # read from the class: the plain function


def test_column_of_takes_the_first_of_a_repeated_label(zvx_probe):
    frame = pd.DataFrame([[1, 2, 3]], columns=["a", "b", "a"])
    pd.testing.assert_series_equal(zvx_probe.column_of(frame, "b"), frame["b"])
    first = zvx_probe.column_of(frame, "a")
    assert isinstance(first, pd.Series) and first.tolist() == [1]
    with pytest.raises(KeyError):
        zvx_probe.column_of(frame, "z")


def test_partial_functions_and_docstrings(zvx_probe):
    add = zvx_probe.partial(lambda a, b: a + b, 1)
    assert add(2) == 3 and type(add).__name__ == "partial"
    assert zvx_probe.documented.__doc__ == "Kept as written." and zvx_probe.documented() == 1


@pytest.mark.parametrize("value, text, expected", [
    ("a", "a", True), ("a", "b", False), (1, "1", False), (None, "None", False),
])
def test_equals_is_pythons_comparison(zvx_probe, value, text, expected):
    assert zvx_probe.equals(value, text) is expected


def test_truthy_is_pythons_bool_and_passes_its_errors_on(zvx_probe):
    assert [zvx_probe.truthy(v) for v in (0, 1, "", "x", [], [0], None)] == [False, True, False, True, False, True, False]
    with pytest.raises(ValueError, match="ambiguous"):
        zvx_probe.truthy(pd.Series([1, 2]))


def test_exact_str(zvx_probe):
    class Text(str):
        pass

    assert zvx_probe.is_exact_str("a") and not zvx_probe.is_exact_str(Text("a"))
    assert not zvx_probe.is_exact_str(b"a")


# --------------------------------------------------------------------------- text


AWKWARD = ["", "plain", "quote ' and \" and \\", "line\nbreak", "nul\x00", "lone \ud800 surrogate",
           "\udfff", "emoji \U0001F600", "ä\u0301"]


@pytest.mark.parametrize("text", AWKWARD)
def test_text_survives_as_code_points(zvx_probe, text):
    assert zvx_probe.round_trip(text) == text
    assert zvx_probe.code_points(text) == len(text)


def test_code_points_refuse_what_is_no_text(zvx_probe):
    with pytest.raises(TypeError):
        zvx_probe.code_points(b"bytes")


def test_concat_joins_printed_forms_without_losing_characters(zvx_probe):
    assert zvx_probe.concat("a\ud800", 1, None) == "a\ud8001None"


@pytest.mark.parametrize("value", AWKWARD + [1, 2.5, float("nan"), None, True, ["a", 1]])
def test_code_templates_enter_values_as_literals(zvx_probe, value):
    code = zvx_probe.code("x = {}", value)
    namespace = {}
    exec(code, {"pd": pd}, namespace)
    assert namespace["x"] == value or (value != value and namespace["x"] != namespace["x"])


def test_code_templates_placeholders_raw_fragments_and_braces(zvx_probe):
    from zorvex.helper import DF_NEW, DF_OLD

    assert zvx_probe.code("{DF_NEW} = {DF_OLD}[{}]", "a") == f"{DF_NEW} = {DF_OLD}['a']"
    assert zvx_probe.code_with_raw("{{{}: {}}}", "k", "len(x)") == "{'k': len(x)}"


def test_html_templates_escape_values_and_keep_markup(zvx_probe):
    assert zvx_probe.html("<b>{}</b>", "<i>&'") == "<b>&lt;i&gt;&amp;&#x27;</b>"
    assert zvx_probe.html_with_markup("{} {}", "<", "<br>") == "&lt; <br>"
    assert zvx_probe.html("{}", "\ud800") == "\ud800"  # the text stays a Python str throughout
    assert zvx_probe.escape(5) == "5" and zvx_probe.literal("a'b") == repr("a'b")


def test_code_shown_as_html(zvx_probe):
    assert zvx_probe.code_as_html("if x < 1:\n    y = '\ud800'") == (
        "if x &lt; 1:<br>&nbsp;&nbsp;&nbsp;&nbsp;y = &#x27;\\ud800&#x27;")


# --------------------------------------------------------------------------- errors


def test_errors_carry_python_text(zvx_probe):
    with pytest.raises(ValueError) as raised:
        zvx_probe.raise_value_error("bad \ud800")
    assert raised.value.args == ("bad \ud800",)
    with pytest.raises(NotImplementedError) as raised:
        zvx_probe.raise_not_implemented()
    assert raised.value.args == ()
    with pytest.raises(ZorvexError) as raised:
        zvx_probe.raise_zorvex_error("<b>no</b>")
    assert str(raised.value) == "<b>no</b>"


def test_positional_arguments_are_refused_as_python_phrases_it(zvx_probe):
    zvx_probe.reject_positional("Widget.__init__")
    with pytest.raises(TypeError, match=r"^Widget.__init__\(\) takes 1 positional argument but 3 were given$"):
        zvx_probe.reject_positional("Widget.__init__", 1, 2)
    zvx_probe.reject_extra("Tab.__init__", 2)
    with pytest.raises(TypeError, match=r"^Tab.__init__\(\) takes from 1 to 3 positional arguments but 4 were given$"):
        zvx_probe.reject_extra("Tab.__init__", 2, "extra")


# --------------------------------------------------------------------------- small widgets and names


def test_checkbox(zvx_probe):
    box = zvx_probe.checkbox("Keep <all>")
    assert isinstance(box, ipywidgets.Checkbox) and box.value is False
    assert box.description == "Keep <all>" and "zorvex-checkbox" in box._dom_classes


def test_replace_children_closes_what_no_longer_shows(zvx_probe):
    spacer, kept_inside, old = ipywidgets.HTML("spacer"), ipywidgets.HTML("kept"), ipywidgets.HTML("old")
    old_box = ipywidgets.VBox([old, kept_inside])
    box = ipywidgets.VBox([old_box, spacer])
    new = ipywidgets.VBox([kept_inside])
    zvx_probe.replace_children(box, [new], keep=[spacer])
    assert box.children == (new,)
    assert old_box.comm is None and old.comm is None and old.layout.comm is None
    assert kept_inside.comm is not None and spacer.comm is not None  # shown again, kept
    zvx_probe.replace_children(box, [spacer])
    assert new.comm is None and kept_inside.comm is None and box.children == (spacer,)
    zvx_probe.close_widgets(box)
    assert box.comm is None and spacer.comm is None and spacer.layout.comm is None


@pytest.mark.parametrize("name, valid, keyword", [
    ("df", True, True), ("result_2", True, True), ("Ｄf", False, False), ("ﬁx", False, False),
    ("2df", False, False), ("a b", False, False), ("class", False, False), ("", False, False),
    ("pd", False, True), ("np", False, True), ("print", False, True), ("__debug__", False, False),
    ("__builtins__", False, True), ("_oh", False, True), ("Out", False, True),
    ("\ud800", False, False), (5, False, False),
])
def test_names_for_new_variables_and_keywords(zvx_probe, name, valid, keyword):
    assert zvx_probe.is_valid_variable_name(name) is valid
    assert zvx_probe.is_keyword_argument(name) is keyword
    if valid:
        zvx_probe.check_variable_name(name, "dataframe")
    else:
        with pytest.raises(ZorvexError, match="The name of the new column"):
            zvx_probe.check_variable_name(name, "column")


# --------------------------------------------------------------------------- domain


def test_step_results_must_be_frames(zvx_probe):
    zvx_probe.check_step_result(pd.DataFrame(), "df")
    zvx_probe.check_step_result(pd.Series(dtype=float), "df")
    with pytest.raises(ZorvexError, match=r"<b>df</b> is a <b>builtins.int</b>"):
        zvx_probe.check_step_result(5, "df")
    with pytest.raises(ZorvexError, match=r"<b>&lt;x&gt;</b>"):
        zvx_probe.check_step_result(None, "<x>")


def test_aggregation_choices_are_label_and_name_pairs(zvx_probe):
    choices = zvx_probe.aggregation_choices()
    assert choices[0] == ("Count (size)", "size") and ("Sum", "sum") in choices
    assert len({name for _, name in choices}) == len(choices) and "ngroup" not in dict(choices).values()
    assert zvx_probe.aggregation_choices() == choices and zvx_probe.aggregation_choices() is not choices


# Columns of every kind, each as it may come: values in every group, one group of values only,
# missing values only, no rows. The aggregations pandas refuses for a kind must be known before
# pandas runs; one it computes must never be refused.
AGGREGATED = {
    "int": [1, 2, 3, 4],
    "bool": [True, False, True, True],
    "boolean": pd.array([True, None, False, True], dtype="boolean"),
    "Int64": pd.array([1, None, 3, 4], dtype="Int64"),
    "text": pd.array(["a", None, "c", "d"], dtype="string"),
    "texts": ["a", "b", "c", "d"],
    "texts and missing": ["a", None, "c", "d"],
    "numbers as objects": pd.Series([1, None, 3, 4], dtype=object),
    "categories": pd.Categorical(["u", None, "v", "u"]),
    "ordered categories": pd.Categorical(["u", None, "v", "u"], ordered=True),
    "numbered categories": pd.Categorical([1, None, 2, 1]),
    "dates": pd.to_datetime(["2024-01-01", None, "2024-01-03", "2024-01-05"]),
    "dates with time zone": pd.to_datetime(["2024-01-01", None, "2024-01-03", "2024-01-05"]).tz_localize("UTC"),
    "durations": pd.to_timedelta(["1D", None, "2D", "3D"]),
    "periods": pd.period_range("2024-01", periods=4, freq="M"),
    "intervals": pd.interval_range(0, 4),
    "missing": [None] * 4,
}
HOLDS = {"text": "text", "texts": "text", "texts and missing": "text", "categories": "categories without an order",
         "numbered categories": "categories without an order", "ordered categories": "categories",
         "dates": "dates", "dates with time zone": "dates", "durations": "durations", "periods": "periods",
         "intervals": "intervals"}
SHAPES = {"every group": slice(None), "one group": slice(0, 2), "missing only": slice(1, 2), "no rows": slice(0, 0)}
# What only the values decide: pandas refuses these for some values of the kind, not all.
DECIDED_BY_VALUES = {("texts and missing", "min"), ("texts and missing", "max"), ("texts", "prod"),
                     ("texts and missing", "prod")}


def pandas_refuses(run):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # numpy's mean of an empty group
        warnings.simplefilter("error", FutureWarning)
        try:
            run()
        except (TypeError, ValueError, NotImplementedError, FutureWarning):
            return True
    return False


@pytest.mark.parametrize("kind", AGGREGATED)
def test_the_aggregations_pandas_refuses_are_known_before_it_runs(zvx_probe, kind):
    names = [name for _, name in zvx_probe.aggregation_choices()]
    for shape, rows in SHAPES.items():
        frame = pd.DataFrame({"k": ["x", "x", "y", "y"], "v": AGGREGATED[kind]}).iloc[rows]
        for name in names:
            function = mad_of if name == "mad" else name
            refused = zvx_probe.aggregation_refused(frame["v"], name)
            grouped = pandas_refuses(lambda: frame.groupby("k").agg(r=("v", function)))
            case = (kind, shape, name)
            if refused is not None and refused.endswith("pandas 2.2 computes wrongly"):
                # the median of dates with a missing one in a group: pandas computes it, wrongly
                assert name == "median" and medians_differ(frame), case
                continue
            if refused is not None:  # never refused where pandas computes it
                assert grouped and pandas_refuses(
                    lambda: pd.pivot_table(frame, index="k", values="v", aggfunc=function)), case
                assert refused == HOLDS[kind], case
            elif shape == "every group" and (kind, name) not in DECIDED_BY_VALUES:
                assert not grouped, case


def medians_differ(frame):
    """Whether pandas' median of each group differs from the one its slow path computes."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)  # numpy's mean of an empty slice
        slow = frame.groupby("k")["v"].agg(lambda values: values.median())
    return frame.groupby("k")["v"].median().tolist() != slow.tolist()


def mad_of(values):
    return (values - values.mean()).abs().mean()


def test_a_refused_aggregation_names_the_column_and_the_aggregation(zvx_probe):
    frame = pd.DataFrame({"<d>": pd.to_datetime(["2024-01-01"]), "n": [1]})
    zvx_probe.refuse_aggregation(frame, "n", "sum")
    zvx_probe.refuse_aggregation(frame, "gone", "sum")  # left to the form
    with pytest.raises(ZorvexError) as error:
        zvx_probe.refuse_aggregation(frame, "<d>", "sum")
    assert error.value.args[0] == (
        "The aggregation <b>Sum</b> cannot be applied to the column <b>&lt;d&gt;</b>, which holds dates.<br>"
        "Please choose another aggregation for that column, e.g. count, first or last")


def test_hook_arguments_are_checked_before_anything_is_set(zvx_probe):
    zvx_probe.require_list_or_none(None)
    zvx_probe.require_list_or_none(["a"])
    zvx_probe.require_text_or_none("a")
    with pytest.raises(TypeError, match=r"^test_hook\(\) argument 'columns' must be list or None, not str$"):
        zvx_probe.require_list_or_none("a")
    with pytest.raises(TypeError, match=r"^test_hook\(\) argument 'name' must be str or None, not int$"):
        zvx_probe.require_text_or_none(1)
