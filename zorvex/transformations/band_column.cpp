// zorvex.transformations.band_column: bin one numeric column into labelled bins.
//
// The form reads as one sentence: a column "into" a binning kind (a fixed number of bins, bins of a
// fixed width, custom named intervals, quantiles) "with" a label style "and make" a cut style, then
// the new column's name. Each binning kind is a provider box that writes the right-hand side of the
// step, a `pd.cut` or `pd.qcut` expression; the label and cut-style sections add their keyword
// fragments (empty, or beginning with ", ") to it.
//
// Limits typed for interval bins are Python expressions. They are evaluated in a namespace of their
// own that holds `np`, `pd` and a few numeric built-ins, never the module's or the notebook's names,
// and the evaluated values enter the code as literals.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.transformations.band_column"};

const char* const FIXED_NUMBER_OF_BINS = "A fixed number of bins";
const char* const FIXED_INTERVAL_BINS = "Fixed-interval bins";
const char* const CUSTOM_INTERVAL_BINS = "Custom, named intervals";
const char* const QUANTILE_BINS = "Quantile bins";
const char* const DEFAULT_LABELS = "Default labels";
const char* const RANGE_LABELS = "Custom Range labels, e.g. (0, 1]";
const char* const ASCENDING_COUNT_LABELS = "Ascending count, e.g. 1, 2, ...";
const char* const DESCENDING_COUNT_LABELS = "Descending count, e.g. 10, 9, ...";
const char* const LOWER_BOUND_INCLUSIVE = "Lower bound inclusive, e.g. [0, 1)";
const char* const UPPER_BOUND_INCLUSIVE = "Upper bound inclusive, e.g. (0, 1]";

// The built-ins a limit expression may call, besides the names `np` and `pd`.
const char* const LIMIT_BUILTINS[] = {"int", "float", "abs", "round", "min", "max"};

// Fixed-interval bins refuse a bin width that would give more bins than this: the edges go into
// the code (and its preview) one by one.
constexpr long MAX_FIXED_INTERVAL_BINS = 10000;

py::object widgets() { return G("widgets"); }
py::object text_input() { return G("Text"); }

// A typed count, list of bin edges or precision as code: the literal of what the text says. A text
// that is not a number (or, where lists are allowed, a list of numbers) never reaches the code.
py::str typed_number_code(py::handle text, const char* what, bool lists_allowed) {
    auto is_number = [](py::handle value) {
        return (py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value)) ||
               py::isinstance<py::float_>(value);
    };
    py::object value;
    try {
        value = zvx::import("ast").attr("literal_eval")(py::str(text).attr("strip")());
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    bool valid = value && is_number(value);
    if (value && lists_allowed && (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) &&
        py::len(value) > 0) {
        valid = true;
        for (py::handle item : value) valid = valid && is_number(item);
    }
    if (!valid) {
        zvx::raise_zorvex_error(zvx::html(
            "The {} <b>{}</b> is not {}.<br><br>Please type {}", zvx::markup(py::str(what)), text,
            zvx::markup(py::str(lists_allowed ? "a number or a list of numbers" : "a whole number")),
            zvx::markup(py::str(lists_allowed ? "a number, e.g. 10, or a list, e.g. [0, 18, 65]"
                                              : "a whole number, e.g. 3"))));
    }
    if (!lists_allowed && !py::isinstance<py::int_>(value)) {
        zvx::raise_zorvex_error(zvx::html(
            "The {} <b>{}</b> is not a whole number.<br><br>Please type a whole number, e.g. 3",
            zvx::markup(py::str(what)), text));
    }
    return zvx::literal(value);
}
py::object literal(py::handle value) { return G("string_to_code")(value); }

py::list one(py::handle widget) {
    py::list children;
    children.append(widget);
    return children;
}

// ---------------------------------------------------------------- limit expressions

// Evaluate a typed limit in a fresh namespace: `np`, `pd`, the numeric built-ins above and the
// given local names. Errors of the expression (syntax, unknown names, arithmetic) pass through.
py::object evaluate_limit(py::handle text, py::dict locals) {
    py::dict allowed;
    for (const char* name : LIMIT_BUILTINS) allowed[name] = zvx::builtins(name);
    py::dict names;
    names["__builtins__"] = allowed;
    names["np"] = G("np");
    names["pd"] = G("pd");
    return zvx::builtins("eval")(text, names, locals);
}

// ---------------------------------------------------------------- label options

void label_option_init(py::object cls, py::object self, py::object transformation, py::args args,
                       py::object focus_after_init, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("transformation") = transformation;
    self.attr("focus_after_init") = focus_after_init;
}


py::str empty_get_label_kwargs(py::object /*self*/) { return py::str(""); }

void range_precision_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("precision") = text_input()(
        "description"_a = "Bin label precision", "value"_a = "3", "width"_a = "lg",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = self.attr("transformation"));
    self.attr("children") = one(self.attr("precision"));
}

py::str range_precision_get_label_kwargs(py::object self) {
    return zvx::concat({py::str(", precision="),
                        typed_number_code(self.attr("precision").attr("value"), "precision", false)});
}

void count_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("min_count") = text_input()(
        "description"_a = "Start counting at", "placeholder"_a = "Min count", "value"_a = "1",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = self.attr("transformation"));
    self.attr("children") = one(self.attr("min_count"));
}

// Python's int() of a text: an optionally signed whole number; anything else raises ValueError.
py::object to_int(py::handle text) { return zvx::builtins("int")(text); }

py::object bin_count(py::object option) {
    return to_int(option.attr("transformation").attr("bin_provider").attr("get_bin_count")());
}

py::str ascending_get_label_kwargs(py::object self) {
    py::object n = bin_count(self);
    py::object s = to_int(self.attr("min_count").attr("value"));
    return zvx::concat({py::str(", labels=np.arange("), s, py::str(", "), s + n, py::str(", 1)")});
}

py::str descending_get_label_kwargs(py::object self) {
    py::object s = to_int(self.attr("min_count").attr("value"));
    py::object n = bin_count(self);
    py::object one_ = py::int_(1);
    return zvx::concat(
        {py::str(", labels=np.arange("), n + s - one_, py::str(", "), s - one_, py::str(", -1)")});
}

// ---------------------------------------------------------------- LabelConfiguration

void label_configuration_init(py::object cls, py::object self, py::object transformation,
                              py::object /*focus_after_init: the first option never takes it*/) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    py::list options;
    for (const char* label : {DEFAULT_LABELS, RANGE_LABELS, ASCENDING_COUNT_LABELS, DESCENDING_COUNT_LABELS}) {
        options.append(py::str(label));
    }
    self.attr("labels_type") =
        G("Singleselect")("options"_a = options, "placeholder"_a = "Label style", "set_soft_value"_a = true,
                          "width"_a = "lg", "on_change"_a = self.attr("update_config_option"));
    self.attr("config_outlet") = widgets().attr("HBox")();
    self.attr("update_config_option")("focus_after_init"_a = false);
    py::list children;
    children.append(self.attr("labels_type"));
    children.append(self.attr("config_outlet"));
    self.attr("children") = children;
}

void update_config_option(py::object self, py::args /*dropdown*/, py::object focus_after_init) {
    py::object option_class = G("LABEL_CONFIGURATIONS")[self.attr("labels_type").attr("value")];
    self.attr("config_option") =
        option_class(self.attr("transformation"), "focus_after_init"_a = focus_after_init);
    self.attr("config_outlet").attr("children") = one(self.attr("config_option"));
}

py::object label_configuration_get_label_kwargs(py::object self) {
    return self.attr("config_option").attr("get_label_kwargs")();
}

// ---------------------------------------------------------------- CutLimitsConfiguration

void cut_limits_init(py::object cls, py::object self, py::object transformation) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("transformation") = transformation;
    py::list options;
    options.append(G("UPPER_BOUND_INCLUSIVE"));
    options.append(G("LOWER_BOUND_INCLUSIVE"));
    self.attr("dropdown") = G("Singleselect")("options"_a = options, "placeholder"_a = "Bin cutting style",
                                              "set_soft_value"_a = true, "width"_a = "lg");
    self.attr("children") = one(self.attr("dropdown"));
}

bool upper_bound_inclusive(py::object cut_limits_config) {
    py::object value = cut_limits_config.attr("dropdown").attr("value");
    return value.equal(G("UPPER_BOUND_INCLUSIVE"));
}

py::str get_bin_cut_kwargs(py::object self, py::object consider_lowest) {
    py::str maybe_include_lowest(zvx::truthy(consider_lowest) ? ", include_lowest=True" : "");
    if (upper_bound_inclusive(self)) return maybe_include_lowest;
    return py::str(", right=False");
}

// ---------------------------------------------------------------- BinProvider

void bin_provider_init(py::object cls, py::object self, py::object transformation, py::args args,
                       py::object focus_after_init, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("transformation") = transformation;
    self.attr("focus_after_init") = focus_after_init;
}


// The parts every provider's expression starts with: "pd.cut(" DF_OLD "[" column "]".
py::object column_code(py::object provider) {
    py::object column = provider.attr("transformation").attr("column_selector").attr("value");
    return zvx::concat({G("DF_OLD"), py::str("["), literal(column), py::str("]")});
}

// ---------------------------------------------------------------- NumberOfBinsBinning

void number_of_bins_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("number_of_bins") =
        text_input()("placeholder"_a = "Number of bins, e.g. 10", "focus_after_init"_a = self.attr("focus_after_init"),
                     "width"_a = "lg", "execute"_a = self.attr("transformation"));
    self.attr("children") = one(self.attr("number_of_bins"));
}

py::str number_of_bins_get_code(py::object self) {
    py::object transformation = self.attr("transformation");
    py::object column = column_code(self);
    py::object bin_cut = transformation.attr("get_bin_cut_kwargs")("consider_lowest"_a = false);
    py::object labels = transformation.attr("label_config").attr("get_label_kwargs")();
    py::object bins = typed_number_code(self.attr("number_of_bins").attr("value"), "number of bins", true);
    return zvx::concat({py::str("pd.cut("), column, py::str(", bins="), bins, bin_cut, labels, py::str(")")});
}

py::object number_of_bins_get_bin_count(py::object self) { return self.attr("number_of_bins").attr("value"); }

// ---------------------------------------------------------------- QuantileBinning

void quantile_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("number_of_quantiles") =
        text_input()("description"_a = "Number of quantiles", "placeholder"_a = "Quantiles, e.g. 10",
                     "focus_after_init"_a = true, "width"_a = "lg", "execute"_a = self.attr("transformation"));
    self.attr("children") = one(self.attr("number_of_quantiles"));
}

py::str quantile_get_code(py::object self) {
    py::object column = column_code(self);
    py::object labels = self.attr("transformation").attr("label_config").attr("get_label_kwargs")();
    py::object quantiles =
        typed_number_code(self.attr("number_of_quantiles").attr("value"), "number of quantiles", true);
    return zvx::concat({py::str("pd.qcut("), column, py::str(", q="), quantiles, labels, py::str(")")});
}

py::object quantile_get_bin_count(py::object self) { return self.attr("number_of_quantiles").attr("value"); }

// ---------------------------------------------------------------- FixedIntervalBinning

void fixed_interval_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object transformation = self.attr("transformation");
    py::object Text = text_input();
    self.attr("bin_width") = Text("description"_a = "Bin width", "placeholder"_a = "Bin width, e.g. 10",
                                  "focus_after_init"_a = true, "width"_a = "lg", "execute"_a = transformation);
    self.attr("min_value") = Text("description"_a = "Min value, empty for MIN(column)",
                                  "placeholder"_a = "Min value, optional", "execute"_a = transformation);
    self.attr("max_value") = Text("description"_a = "Max value, empty for MAX(column)",
                                  "placeholder"_a = "Max value, optional", "execute"_a = transformation);
    py::list children;
    for (const char* name : {"bin_width", "min_value", "max_value"}) children.append(self.attr(name));
    self.attr("children") = children;
}

// The edges of equally wide bins: from the minimum in steps of the bin width, then the maximum.
// Edges at or above the maximum (np.arange may overshoot it by rounding) are left out, so the
// edges always increase up to the maximum.
py::list fixed_interval_edges(py::object self) {
    py::object width_text = self.attr("bin_width").attr("value");
    if (zvx::equals(width_text, "")) {
        zvx::raise_zorvex_error(py::str("The bin width is empty.<br>Please specify the bin width"));
    }
    py::object min_text = self.attr("min_value").attr("value");
    py::object max_text = self.attr("max_value").attr("value");
    py::object minimum = zvx::equals(min_text, "")
                             ? py::object(self.attr("transformation").attr("get_series")().attr("min")())
                             : evaluate_limit(min_text, py::dict());
    py::object maximum;
    if (zvx::equals(max_text, "")) {
        maximum = self.attr("transformation").attr("get_series")().attr("max")();
    } else {
        py::dict locals;
        locals["min_value"] = minimum;  // so that a maximum may read "min_value + 100"
        maximum = evaluate_limit(max_text, locals);
    }
    py::object width = evaluate_limit(width_text, py::dict());

    // Refuse a width that would give an unreasonable number of edges before any is made. A
    // computation that fails here is left to np.arange, which reports it in its own words.
    bool too_many = false;
    try {
        py::object count = zvx::builtins("float")((maximum - minimum) / width);
        too_many = count > py::float_(static_cast<double>(MAX_FIXED_INTERVAL_BINS));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    if (too_many) {
        zvx::raise_zorvex_error(zvx::html(
            "The bin width gives more than {} bins.<br>Please specify a larger bin width",
            py::str("{:,}").attr("format")(MAX_FIXED_INTERVAL_BINS)));
    }

    py::object steps = G("np").attr("arange")(minimum, maximum, width).attr("tolist")();
    py::list edges;
    for (py::handle edge : steps) {
        if (py::reinterpret_borrow<py::object>(edge) < maximum) edges.append(edge);
    }
    edges.append(maximum);
    return edges;
}

py::object fixed_interval_get_range_code(py::object self) { return literal(fixed_interval_edges(self)); }

py::str fixed_interval_get_bin_count(py::object self) {
    return py::str(py::int_(py::len(fixed_interval_edges(self)) - 1));
}

py::str fixed_interval_get_code(py::object self) {
    py::object transformation = self.attr("transformation");
    py::object column = column_code(self);
    py::object bins = self.attr("_get_range_code")();
    py::object bin_cut = transformation.attr("get_bin_cut_kwargs")();
    py::object labels = transformation.attr("label_config").attr("get_label_kwargs")();
    return zvx::concat({py::str("pd.cut("), column, py::str(", bins="), bins, bin_cut, labels, py::str(")")});
}

// ---------------------------------------------------------------- Interval

void interval_init(py::object cls, py::object self, py::args args, py::object transformation,
                   py::object focus_after_init, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object Text = text_input();
    self.attr("from_") = Text("placeholder"_a = "From", "width"_a = "xxs", "focus_after_init"_a = focus_after_init,
                              "execute"_a = transformation);
    self.attr("to_") = Text("placeholder"_a = "To", "width"_a = "xxs", "execute"_a = transformation);
    self.attr("label") = Text("placeholder"_a = "Label", "width"_a = "sm", "execute"_a = transformation);
    py::list children;
    for (const char* name : {"from_", "to_", "label", "delete_selector_button"}) children.append(self.attr(name));
    self.attr("children") = children;
}

py::tuple interval_get_interval(py::object self) {
    py::object from_text = self.attr("from_").attr("value");
    py::object to_text = self.attr("to_").attr("value");
    if (zvx::equals(from_text, "") || zvx::equals(to_text, "")) {
        zvx::raise_zorvex_error(py::str("There is an empty interval limit.<br>Please specify all interval limits"));
    }
    return py::make_tuple(evaluate_limit(from_text, py::dict()), evaluate_limit(to_text, py::dict()));
}

py::object interval_get_label(py::object self) {
    py::object label = self.attr("label").attr("value");
    if (zvx::equals(label, "")) {
        zvx::raise_zorvex_error(py::str("There is an empty interval label.<br>Please specify all interval labels"));
    }
    return label;
}

// ---------------------------------------------------------------- CustomIntervalBinning

void custom_interval_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("init_selector_group")("add_button_text"_a = "add interval");
    py::list children;
    children.append(self.attr("selector_group"));
    children.append(self.attr("add_selector_button"));
    self.attr("children") = children;
}

py::object create_selector(py::object self, py::object show_delete_button, py::object focus_after_init,
                           py::kwargs /*dropped*/) {
    return G("Interval")("transformation"_a = self.attr("transformation"), "selector_group"_a = self,
                         "focus_after_init"_a = focus_after_init, "show_delete_button"_a = show_delete_button);
}

void ensure_labels_are_valid(py::object /*self*/, py::object labels) {
    if (py::len(zvx::builtins("set")(labels)) != py::len(labels)) {
        zvx::raise_zorvex_error(py::str(
            "There are currently duplicate interval labels.<br>Please make sure that all interval labels are unique"));
    }
}

// Whether each interval ends where the next one begins, so that the intervals are the bins
// between one list of edges.
bool intervals_touch(const py::list& intervals) {
    if (intervals.empty()) return false;
    for (std::size_t i = 1; i < intervals.size(); ++i) {
        py::object end = py::object(intervals[i - 1])[py::int_(1)];
        py::object start = py::object(intervals[i])[py::int_(0)];
        if (!end.equal(start)) return false;
    }
    return true;
}

// pd.cut applies `right=` and `include_lowest=` to a list of edges but not to an IntervalIndex,
// whose own `closed` side decides. Touching intervals therefore become a list of edges with the
// cut style's keywords; others an IntervalIndex closed on the side of the cut style.
py::str custom_interval_get_code(py::object self) {
    py::object transformation = self.attr("transformation");
    py::object column = column_code(self);
    py::list intervals;
    for (py::handle row : self.attr("get_selectors")()) intervals.append(row.attr("get_interval")());

    py::object bins;
    py::object bin_cut;
    if (intervals_touch(intervals)) {
        py::list edges;
        edges.append(py::object(intervals[0])[py::int_(0)]);
        for (py::handle interval : intervals) edges.append(interval[py::int_(1)]);
        bins = literal(edges);
        bin_cut = transformation.attr("get_bin_cut_kwargs")();
    } else {
        py::str closed(upper_bound_inclusive(transformation.attr("cut_limits_config")) ? "right" : "left");
        bins = zvx::concat({py::str("pd.IntervalIndex.from_tuples("), literal(intervals), py::str(", closed="),
                            literal(closed), py::str(")")});
        bin_cut = py::str("");
    }

    py::list labels_list;
    for (py::handle row : self.attr("get_selectors")()) labels_list.append(row.attr("get_label")());
    self.attr("_ensure_labels_are_valid")(labels_list);
    py::object labels = zvx::concat({py::str(".cat.rename_categories("), literal(labels_list), py::str(")")});
    return zvx::concat({py::str("pd.cut("), column, py::str(", bins="), bins, bin_cut, py::str(")"), labels});
}

// ---------------------------------------------------------------- BandColumn

void column_changed(py::object self, py::object dropdown) { self.attr("set_column")(dropdown.attr("value")); }

void band_column_init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    bool focus_column = column.is_none();
    bool focus_binning = !focus_column;
    py::object Singleselect = G("Singleselect");
    self.attr("column_selector") = Singleselect(
        "options"_a = py::list(self.attr("get_df")().attr("columns")), "placeholder"_a = "Choose column",
        "value"_a = column, "focus_after_init"_a = focus_column, "set_soft_value"_a = true, "width"_a = "lg",
        "on_change"_a = zvx::partial(zvx::function("_column_changed", column_changed), self));
    py::list kinds;
    for (auto item : py::dict(G("BIN_PROVIDERS"))) kinds.append(item.first);
    self.attr("binning_type") = Singleselect("options"_a = kinds, "placeholder"_a = "Choose bin type",
                                             "set_soft_value"_a = true, "focus_after_init"_a = focus_binning,
                                             "width"_a = "lg", "on_change"_a = self.attr("update_bin_provider"));
    self.attr("bin_outlet") = widgets().attr("HBox")();
    self.attr("label_outlet") = widgets().attr("VBox")();
    self.attr("label_config") = G("LabelConfiguration")(self);
    self.attr("cut_limits_outlet") = widgets().attr("VBox")();
    self.attr("cut_limits_config") = G("CutLimitsConfiguration")(self);
    self.attr("bin_provider") = py::none();
    self.attr("update_bin_provider")("focus_after_init"_a = false);
    py::object chosen = self.attr("column_selector").attr("value");
    if (chosen.is_none()) {
        // A frame without columns: nothing to bin and no name to preset.
        self.attr("column") = chosen;
    } else {
        self.attr("set_column")(chosen);
    }
}

void render(py::object self) {
    self.attr("set_title")("Band column");
    py::object HTML = widgets().attr("HTML");
    self.attr("set_content")(self.attr("column_selector"), HTML("value"_a = "into"), self.attr("binning_type"),
                             self.attr("bin_outlet"), self.attr("label_outlet"), self.attr("cut_limits_outlet"),
                             self.attr("rename_column_group"));
}

py::str band_column_get_code(py::object self) {
    return zvx::concat({G("DF_OLD"), py::str("["), literal(self.attr("new_column_name_input").attr("value")),
                        py::str("] = "), self.attr("bin_provider").attr("get_code")()});
}

py::str band_column_get_description(py::object /*self*/) { return py::str("<b>Band column</b>"); }

py::object get_series(py::object self) {
    return self.attr("get_df")()[self.attr("column_selector").attr("value")];
}

py::object band_column_get_bin_cut_kwargs(py::object self, py::kwargs kwargs) {
    return self.attr("cut_limits_config").attr("get_bin_cut_kwargs")(**kwargs);
}

void update_bin_provider(py::object self, py::args /*dropdown*/, py::object focus_after_init, py::kwargs /*kwargs*/) {
    py::object provider_class = G("BIN_PROVIDERS")[self.attr("binning_type").attr("value")];
    self.attr("bin_provider") = provider_class(self, "focus_after_init"_a = focus_after_init);
    self.attr("bin_outlet").attr("children") = one(self.attr("bin_provider"));
    self.attr("_update_label_outlet")();
    self.attr("_update_cut_limits_outlet")();
}

void update_label_outlet(py::object self) {
    py::list children;
    if (!py::object(self.attr("binning_type").attr("value")).equal(G("CUSTOM_INTERVAL_BINS"))) {
        children.append(widgets().attr("HTML")("value"_a = "with"));
        children.append(self.attr("label_config"));
    }
    self.attr("label_outlet").attr("children") = children;
}

void update_cut_limits_outlet(py::object self) {
    py::list children;
    if (!py::object(self.attr("binning_type").attr("value")).equal(G("QUANTILE_BINS"))) {
        children.append(widgets().attr("HTML")("value"_a = "and make"));
        children.append(self.attr("cut_limits_config"));
    }
    self.attr("cut_limits_outlet").attr("children") = children;
}

}  // namespace

PYBIND11_MODULE(band_column, m) {
    m.doc() = "Bin a numeric column: a fixed number of bins, fixed-interval bins, custom named intervals "
              "or quantile bins, with label and cut styles.";

    // Imports, in order.
    m.attr("pd") = zvx::pandas();
    m.attr("np") = zvx::numpy();
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "ZorvexError", "string_to_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Singleselect") = zvx::from_import("zorvex.widgets.selectize", "Singleselect");
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("SelectorGroupMixin") = zvx::from_import("zorvex.transformations.form_parts", "SelectorGroupMixin");
    m.attr("SelectorMixin") = zvx::from_import("zorvex.transformations.form_parts", "SelectorMixin");

    // The option labels: at the same time the values of the dropdowns and the keys of the tables.
    m.attr("FIXED_NUMBER_OF_BINS") = py::str(FIXED_NUMBER_OF_BINS);
    m.attr("FIXED_INTERVAL_BINS") = py::str(FIXED_INTERVAL_BINS);
    m.attr("CUSTOM_INTERVAL_BINS") = py::str(CUSTOM_INTERVAL_BINS);
    m.attr("QUANTILE_BINS") = py::str(QUANTILE_BINS);
    m.attr("DEFAULT_LABELS") = py::str(DEFAULT_LABELS);
    m.attr("RANGE_LABELS") = py::str(RANGE_LABELS);
    m.attr("ASCENDING_COUNT_LABELS") = py::str(ASCENDING_COUNT_LABELS);
    m.attr("DESCENDING_COUNT_LABELS") = py::str(DESCENDING_COUNT_LABELS);
    m.attr("LOWER_BOUND_INCLUSIVE") = py::str(LOWER_BOUND_INCLUSIVE);
    m.attr("UPPER_BOUND_INCLUSIVE") = py::str(UPPER_BOUND_INCLUSIVE);

    py::object VBox = zvx::widgets("VBox");

    // ---- label styles
    py::object LabelOption = zvx::Class(m, "LabelOption", VBox)
        .init_cls(label_option_init, py::arg("transformation"), py::kw_only(), py::arg("focus_after_init") = false)
        .method("get_label_kwargs", zvx::abstract_method);
    py::object Empty = zvx::Class(m, "Empty", LabelOption)
        .method("get_label_kwargs", empty_get_label_kwargs);
    py::object RangePrecision = zvx::Class(m, "RangePrecision", LabelOption)
        .init_cls(range_precision_init)
        .method("get_label_kwargs", range_precision_get_label_kwargs);
    py::object AscendingCount = zvx::Class(m, "AscendingCount", LabelOption)
        .init_cls(count_init)
        .method("get_label_kwargs", ascending_get_label_kwargs);
    py::object DescendingCount = zvx::Class(m, "DescendingCount", LabelOption)
        .init_cls(count_init)
        .method("get_label_kwargs", descending_get_label_kwargs);

    py::dict label_configurations;
    label_configurations[m.attr("DEFAULT_LABELS")] = Empty;
    label_configurations[m.attr("RANGE_LABELS")] = RangePrecision;
    label_configurations[m.attr("ASCENDING_COUNT_LABELS")] = AscendingCount;
    label_configurations[m.attr("DESCENDING_COUNT_LABELS")] = DescendingCount;
    m.attr("LABEL_CONFIGURATIONS") = label_configurations;

    zvx::Class(m, "LabelConfiguration", VBox)
        .init_cls(label_configuration_init, py::arg("transformation"), py::arg("focus_after_init") = false)
        .method("update_config_option", update_config_option, py::kw_only(), py::arg("focus_after_init") = true)
        .method("get_label_kwargs", label_configuration_get_label_kwargs);

    zvx::Class(m, "CutLimitsConfiguration", VBox)
        .init_cls(cut_limits_init, py::arg("transformation"))
        .method("get_bin_cut_kwargs", get_bin_cut_kwargs, py::arg("consider_lowest") = true);

    // ---- binning kinds
    py::object BinProvider =
        zvx::Class(m, "BinProvider", VBox,
                   "Interface for the type of binning, e.g. fixed number of bins, quantile bins, etc.")
            .init_cls(bin_provider_init, py::arg("transformation"), py::kw_only(), py::arg("focus_after_init") = false)
            .method("get_code", zvx::abstract_method)
            .method("get_bin_count", zvx::abstract_method);

    py::object NumberOfBins = zvx::Class(m, "NumberOfBinsBinning", BinProvider)
        .init_cls(number_of_bins_init)
        .method("get_code", number_of_bins_get_code)
        .method("get_bin_count", number_of_bins_get_bin_count);

    py::object FixedInterval =
        zvx::Class(m, "FixedIntervalBinning", BinProvider,
                   "Creates the final code when \"fixed-interval bins\" is selected.")
            .init_cls(fixed_interval_init)
            .method("get_code", fixed_interval_get_code)
            .method("get_bin_count", fixed_interval_get_bin_count)
            .method("_get_range_code", fixed_interval_get_range_code);

    zvx::Class(m, "Interval", py::make_tuple(m.attr("SelectorMixin"), zvx::widgets("HBox")),
               "Helper class for creating bin intervals.")
        .init_cls(interval_init, py::kw_only(), py::arg("transformation") = py::none(),
                  py::arg("focus_after_init") = false)
        .method("get_interval", interval_get_interval)
        .method("get_label", interval_get_label);

    py::object CustomInterval =
        zvx::Class(m, "CustomIntervalBinning", py::make_tuple(m.attr("SelectorGroupMixin"), BinProvider),
                   "Creates the final code when \"Custom, named intervals\" is selected.")
            .init_cls(custom_interval_init)
            .method("create_selector", create_selector, py::arg("show_delete_button") = py::none(),
                    py::arg("focus_after_init") = true)
            .method("_ensure_labels_are_valid", ensure_labels_are_valid, py::arg("labels"))
            .method("get_code", custom_interval_get_code);

    py::object Quantile = zvx::Class(m, "QuantileBinning", BinProvider)
        .init_cls(quantile_init)
        .method("get_code", quantile_get_code)
        .method("get_bin_count", quantile_get_bin_count);

    py::dict bin_providers;
    bin_providers[m.attr("FIXED_NUMBER_OF_BINS")] = NumberOfBins;
    bin_providers[m.attr("FIXED_INTERVAL_BINS")] = FixedInterval;
    bin_providers[m.attr("CUSTOM_INTERVAL_BINS")] = CustomInterval;
    bin_providers[m.attr("QUANTILE_BINS")] = Quantile;
    m.attr("BIN_PROVIDERS") = bin_providers;

    // ---- the transformation
    zvx::Class(m, "BandColumn", m.attr("Transformation"),
               "The actual transformation object that handles the whole binning process.")
        .init_cls(band_column_init, py::kw_only(), py::arg("column") = py::none())
        .method("render", render)
        .method("get_code", band_column_get_code)
        .method("get_description", band_column_get_description)
        .method("get_series", get_series)
        .method("get_bin_cut_kwargs", band_column_get_bin_cut_kwargs)
        .method("update_bin_provider", update_bin_provider, py::kw_only(), py::arg("focus_after_init") = true)
        .method("_update_label_outlet", update_label_outlet)
        .method("_update_cut_limits_outlet", update_cut_limits_outlet);
}
