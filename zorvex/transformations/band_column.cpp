// zorvex.transformations.band_column: bin one numeric column into labelled bins.
//
// The form reads as one sentence: a column "into" a binning kind (a fixed number of bins, bins of a
// fixed width, custom named intervals, quantiles) "with" a label style "and make" a cut style, then
// the new column's name. Each binning kind is a provider box that writes the right-hand side of the
// step, a `pd.cut` or `pd.qcut` expression; the label and cut-style sections add their keyword
// fragments (empty, or beginning with ", ") to it.
//
// Every typed number (counts, widths, limits, precision, the first label) is read by the domain
// library's numeric reader: numbers and small calculations of numbers, never code. The values it
// reads enter the code as literals. Work is bounded before it starts: no kind makes more than
// MAX_BINS bins.
#include <cmath>
#include <limits>

#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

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

// No binning kind makes more bins than this: pandas would spend minutes and gigabytes on a count
// that no table of bins can show, and fixed-interval edges go into the code one by one.
constexpr std::int64_t MAX_BINS = 10000;

py::object widgets() { return G("widgets"); }
py::object text_input() { return G("Text"); }

const char* const COUNT_OR_EDGES_HINT =
    "Please type a whole number of bins from 1 to 10,000, e.g. 10, or a list of increasing bin edges, "
    "e.g. [0, 18, 65, 120]";
const char* const QUANTILES_HINT =
    "Please type a whole number of quantiles from 1 to 10,000, e.g. 4, or a list of increasing "
    "fractions from 0 to 1, e.g. [0, 0.25, 0.5, 1]";
const char* const LIMIT_HINT =
    "Please type a number, e.g. 10, 2.5 or -inf, or a calculation of numbers with + - * / // % **, "
    "parentheses, inf, min(), max(), abs() and round()";

// pandas labels bins by rounding their edges to a few significant digits, which fails for an edge
// as close to 0 as 5e-324 (numpy warns, then pandas refuses the intervals it made). No sensible
// edge is that close: an edge other than 0 must be at least this far from it.
const double SMALLEST_EDGE = 1e-200;
const char* const SMALLEST_EDGE_TEXT = "1e-200";

bool too_close_to_zero(py::handle number) {
    if (!py::isinstance<py::float_>(number)) return false;
    double value = number.cast<double>();
    return value != 0 && std::fabs(value) < SMALLEST_EDGE;
}

// `problem` is HTML.
[[noreturn]] void refuse(py::handle text, const domain::NumberInput& input, py::str problem) {
    zvx::raise_zorvex_error(zvx::html("The {} <b>{}</b> {}.<br><br>{}", zvx::markup(py::str(input.what)), text,
                                      zvx::markup(problem), zvx::markup(py::str(input.hint))));
}

[[noreturn]] void refuse(py::handle text, const domain::NumberInput& input, const char* problem) {
    refuse(text, input, py::str(problem));
}

// A typed number of bins or of quantiles: a whole number from 1 to MAX_BINS, or a list (or tuple)
// of increasing edges; for quantiles the edges are fractions from 0 to 1. Returns the number or the
// list as read.
py::object count_or_edges(py::handle text, bool quantiles) {
    domain::NumberInput input{quantiles ? "number of quantiles" : "number of bins",
                           quantiles ? QUANTILES_HINT : COUNT_OR_EDGES_HINT};
    input.lists = true;
    input.finite = false;
    py::object value = domain::read_number(text, input);
    if (!py::isinstance<py::list>(value) && !py::isinstance<py::tuple>(value)) {
        domain::NumberInput count = input;
        count.whole = true;
        count.at_least = 1;
        count.at_most = MAX_BINS;
        return domain::read_number(text, count);
    }
    std::size_t size = py::len(value);
    if (size < 2) refuse(text, input, "holds fewer than two edges");
    if (size > static_cast<std::size_t>(MAX_BINS) + 1) refuse(text, input, "holds more than 10,001 edges");
    py::object previous = py::none();
    for (py::handle edge : value) {
        if (too_close_to_zero(edge)) {
            refuse(text, input, zvx::html("holds {}, which is too close to 0: {} must be 0 or at least {} away from 0",
                                          zvx::builtins("repr")(edge), zvx::markup(py::str(quantiles ? "a fraction" : "an edge")),
                                          zvx::markup(py::str(SMALLEST_EDGE_TEXT))));
        }
        if (quantiles && (edge < py::int_(0) || edge > py::int_(1))) {
            refuse(text, input, "holds a fraction outside 0 to 1");
        }
        if (!previous.is_none() && !(previous < edge)) refuse(text, input, "does not increase from edge to edge");
        previous = py::reinterpret_borrow<py::object>(edge);
    }
    return value;
}

py::object whole_number(py::handle text, const char* what, const char* hint, std::int64_t at_least,
                        std::int64_t at_most) {
    domain::NumberInput input{what, hint};
    input.whole = true;
    input.at_least = at_least;
    input.at_most = at_most;
    return domain::read_number(text, input);
}

// A limit of an interval: a number or a calculation; inf and -inf where `finite` is false.
py::object limit(py::handle text, const char* what, bool finite, py::dict names = py::dict()) {
    domain::NumberInput input{what, LIMIT_HINT};
    input.finite = finite;
    py::object value = domain::read_number(text, input, names);
    if (too_close_to_zero(value)) {
        zvx::raise_zorvex_error(zvx::html("The {} <b>{}</b> is too close to 0 for a bin edge.<br><br>Please type 0, or a "
                                          "number at least {} away from 0",
                                          zvx::markup(py::str(what)), text, zvx::markup(py::str(SMALLEST_EDGE_TEXT))));
    }
    return value;
}


py::list one(py::handle widget) {
    py::list children;
    children.append(widget);
    return children;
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
    py::object precision = whole_number(self.attr("precision").attr("value"), "bin label precision",
                                        "Please type a whole number of digits from 0 to 20, e.g. 3", 0, 20);
    return zvx::code(", precision={}", precision);
}

void count_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("min_count") = text_input()(
        "description"_a = "Start counting at", "placeholder"_a = "Min count", "value"_a = "1",
        "focus_after_init"_a = self.attr("focus_after_init"), "execute"_a = self.attr("transformation"));
    self.attr("children") = one(self.attr("min_count"));
}

// The first label of the counting styles: a whole number, small enough that the labels stay
// within what numpy counts with.
py::object first_label(py::object option) {
    constexpr std::int64_t LIMIT = 1000000000000000;
    return whole_number(option.attr("min_count").attr("value"), "start of the count",
                        "Please type a whole number, e.g. 1 or 0", -LIMIT, LIMIT);
}

// The number of bins of the current kind: its count, or the number of edges less one.
py::object bin_count(py::object option) {
    py::object count = option.attr("transformation").attr("bin_provider").attr("get_bin_count")();
    domain::NumberInput input{"number of bins", COUNT_OR_EDGES_HINT};
    input.lists = true;
    input.finite = false;
    py::object value = domain::read_number(count, input);
    if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) return py::int_(py::len(value) - 1);
    input.whole = true;
    input.at_least = 0;
    input.at_most = MAX_BINS;
    return domain::read_number(count, input);
}

py::str ascending_get_label_kwargs(py::object self) {
    py::object n = bin_count(self);
    py::object s = first_label(self);
    return zvx::code(", labels=np.arange({}, {}, 1)", zvx::raw(s), zvx::raw(s + n));
}

py::str descending_get_label_kwargs(py::object self) {
    py::object s = first_label(self);
    py::object n = bin_count(self);
    py::object one_ = py::int_(1);
    return zvx::code(", labels=np.arange({}, {}, -1)", zvx::raw(n + s - one_), zvx::raw(s - one_));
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
    py::object replaced = py::getattr(self, "config_option", py::none());
    self.attr("config_option") =
        option_class(self.attr("transformation"), "focus_after_init"_a = focus_after_init);
    self.attr("config_outlet").attr("children") = one(self.attr("config_option"));
    // The option of the label style chosen before goes with its input.
    zvx::close_replaced(replaced, self);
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


// The chosen column's name; a form without a chosen column (a frame without columns) says so.
py::object chosen_column(py::object transformation) {
    py::object column = transformation.attr("column_selector").attr("value");
    if (column.is_none()) {
        zvx::raise_zorvex_error(py::str("No column is selected.<br><br>Please choose the column to bin"));
    }
    return column;
}

py::object types() { return G("pd").attr("api").attr("types"); }

bool is_series(py::handle values) { return py::isinstance(values, G("pd").attr("Series")); }

bool complex_dtype(py::handle dtype) { return zvx::truthy(types().attr("is_complex_dtype")(dtype)); }

// Real numbers of numeric dtypes: booleans aside, and complex numbers, which have no order to cut
// them by (numpy refuses to floor them, and quantiles of them).
bool numeric_dtype(py::handle dtype) {
    return zvx::truthy(types().attr("is_numeric_dtype")(dtype)) && !zvx::truthy(types().attr("is_bool_dtype")(dtype)) &&
           !complex_dtype(dtype);
}

// Whether a column that is not of a numeric dtype holds numbers only (missing values aside): an
// object column of Python or numpy numbers or decimals, a categorical column of numbers. pandas
// cuts them once they are numbers (an object column with None it cannot compare), so the step's
// code converts them with pd.to_numeric first.
bool numbers_of_another_dtype(py::handle series) {
    py::object dtype = series.attr("dtype");
    if (py::isinstance(dtype, G("pd").attr("CategoricalDtype"))) {
        return numeric_dtype(dtype.attr("categories").attr("dtype"));
    }
    if (!zvx::truthy(types().attr("is_object_dtype")(dtype))) return false;
    // infer_dtype names the column after its first value that is not missing: a column that begins
    // with a text is never one of numbers, which that value tells without going through the column.
    if (py::len(series) > 0 && py::isinstance<py::str>(series.attr("iloc")[py::int_(0)])) return false;
    py::object kind = types().attr("infer_dtype")(series, "skipna"_a = true);
    for (const char* numbers : {"integer", "floating", "mixed-integer-float", "decimal"}) {
        if (zvx::equals(kind, numbers)) return true;
    }
    return false;
}

// The chosen column as one call of the form looks at it: the form's calls nest (the step's code
// asks its bin provider, whose label style asks for the count of bins, which builds the edges), and
// each would fetch the column, decide whether it holds numbers of another dtype and convert it
// again. The outermost call opens a Chosen; the calls within it on the same transformation share
// what it found, and it is gone when that call returns, so nothing outlives one call. The column
// is fetched and converted only when first needed, at the point where a call needs it.
struct ChosenColumn {
    py::object transformation;
    py::object series;     // as get_series gives it; null until fetched
    bool numbers = false;  // numbers held in another dtype
    py::object converted;  // the Series as numbers; null until converted
    int infinities = -1;   // INF_ABOVE | INF_BELOW as found; -1 until looked for
};

// The infinite values a column may hold: inf above every number, -inf below.
constexpr int INF_ABOVE = 1;
constexpr int INF_BELOW = 2;

thread_local ChosenColumn* current_column = nullptr;

class Chosen {
public:
    explicit Chosen(py::handle transformation) {
        if (current_column != nullptr && current_column->transformation.is(transformation)) {
            column_ = current_column;
            return;
        }
        own_.transformation = py::reinterpret_borrow<py::object>(transformation);
        previous_ = current_column;
        current_column = column_ = &own_;
        owner_ = true;
    }
    ~Chosen() {
        if (owner_) current_column = previous_;
    }
    Chosen(const Chosen&) = delete;
    Chosen& operator=(const Chosen&) = delete;

    py::object series() {
        if (!column_->series) {
            py::object series = column_->transformation.attr("get_series")();
            column_->numbers = is_series(series) && numbers_of_another_dtype(series);
            column_->series = series;
        }
        return column_->series;
    }

    // Whether the column holds numbers of another dtype.
    bool numbers() {
        series();
        return column_->numbers;
    }

    // The column as the step bins it: as numbers where it holds numbers of another dtype.
    py::object values() {
        if (!numbers()) return column_->series;
        if (!column_->converted) column_->converted = G("pd").attr("to_numeric")(column_->series);
        return column_->converted;
    }

    // Which infinite values the column holds as the step bins it (INF_ABOVE for inf, INF_BELOW for
    // -inf, 0 for none). Only floats hold them: plain, nullable (Float64), or read from objects and
    // categories of numbers (float('inf'), Decimal('Infinity')).
    int infinities() {
        if (column_->infinities < 0) {
            py::object values = this->values();
            int found = 0;
            if (is_series(values) && zvx::truthy(types().attr("is_float_dtype")(values.attr("dtype")))) {
                py::float_ inf(std::numeric_limits<double>::infinity());
                if (zvx::truthy(values.attr("eq")(inf).attr("any")())) found |= INF_ABOVE;
                py::float_ minus_inf(-std::numeric_limits<double>::infinity());
                if (zvx::truthy(values.attr("eq")(minus_inf).attr("any")())) found |= INF_BELOW;
            }
            column_->infinities = found;
        }
        return column_->infinities;
    }

private:
    ChosenColumn own_;
    ChosenColumn* column_ = nullptr;
    ChosenColumn* previous_ = nullptr;
    bool owner_ = false;
};

// The parts every provider's expression starts with: "pd.cut(" DF_OLD "[" column "]", the column
// converted to numbers where it holds numbers of another dtype.
py::object column_code(py::object provider, Chosen& chosen) {
    py::object column = chosen_column(provider.attr("transformation"));
    if (chosen.numbers()) return zvx::code("pd.to_numeric({DF_OLD}[{}])", column);
    return zvx::code("{DF_OLD}[{}]", column);
}

// Binning kinds that take their edges from the column's values (a number of equally wide bins,
// quantiles, fixed-interval bins from the column's minimum or maximum) cannot take them from inf
// or -inf: pandas refuses a number of bins, fails on quantiles with an error about missing values,
// and numpy cannot step to infinity. The form refuses such a kind in words before the step runs.
// Edges the user types (a list of edges, custom intervals, typed limits) bin as pandas bins: a
// value beyond them lands in no bin, and inf and -inf may be typed as the outer edges.
const char* infinite_values(int found) {
    if (found == (INF_ABOVE | INF_BELOW)) return "the values inf and -inf";
    return found == INF_ABOVE ? "the value inf" : "the value -inf";
}

// `why` and `todo` are HTML; `found` the infinite values that make the kind fail.
[[noreturn]] void refuse_infinity(py::object provider, int found, const char* why, const char* todo) {
    zvx::raise_zorvex_error(zvx::html("The column <b>{}</b> holds {}, so {}.<br>Please {}, or replace the infinite "
                                      "values first, e.g. with <b>Replace exact values</b>",
                                      chosen_column(provider.attr("transformation")),
                                      zvx::markup(py::str(infinite_values(found))), zvx::markup(py::str(why)),
                                      zvx::markup(py::str(todo))));
}

// Interval bins compare the column's values with typed numbers: a column of dates, times or text
// cannot be cut at them (pandas would fail, or today's edges would be written as code that does
// not run). The count and quantile kinds bin such columns.
void require_numbers(py::object provider, const char* kind, Chosen& chosen) {
    py::object column = chosen_column(provider.attr("transformation"));
    py::object series = chosen.series();
    if (is_series(series) && (numeric_dtype(series.attr("dtype")) || chosen.numbers())) {
        return;
    }
    zvx::raise_zorvex_error(zvx::html(
        "{} need a column of numbers, but <b>{}</b> holds {} values.<br><br>Please choose a column of numbers, "
        "or bin this column into a fixed number of bins or into quantile bins",
        zvx::markup(py::str(kind)), column,
        py::isinstance(series, G("pd").attr("Series")) ? py::object(series.attr("dtype")) : py::object(py::str("several"))));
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
    Chosen chosen(transformation);
    py::object column = column_code(self, chosen);
    py::object bin_cut = transformation.attr("get_bin_cut_kwargs")("consider_lowest"_a = false);
    py::object labels = transformation.attr("label_config").attr("get_label_kwargs")();
    py::object bins = count_or_edges(self.attr("number_of_bins").attr("value"), false);
    if (py::isinstance<py::int_>(bins) && chosen.infinities() != 0) {
        refuse_infinity(self, chosen.infinities(),
                        "it cannot be cut into a number of equally wide bins: the bins would never end",
                        "type the bin edges as a list instead, e.g. [0, 10, 100, inf]");
    }
    return zvx::code("pd.cut({}, bins={}{}{})", zvx::raw(column), bins, zvx::raw(bin_cut), zvx::raw(labels));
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

// How pandas cuts the column into `quantiles` (a count or a list of fractions): the number of bins it
// makes, fewer than asked where tied values (counts, flags, ratings) give equal quantile edges, of
// which pandas keeps one each when asked to; None when pandas cannot cut the column into quantiles
// at all (its run says why). `sound` is false where the edges went wrong, by failing, with numpy's
// warning of invalid values or as an edge that is no number: what quantiles that reach inf or -inf
// give (inf minus inf), though pandas then makes bins of some of them.
struct QuantileCut {
    py::object made;
    bool sound;
};

QuantileCut quantile_cut(py::object self, py::object quantiles) {
    QuantileCut cut{py::none(), false};
    py::object warnings = zvx::import("warnings");
    zvx::within(warnings.attr("catch_warnings")("record"_a = true), [&](py::object recorded) {
        warnings.attr("simplefilter")("always");
        try {
            Chosen chosen(self.attr("transformation"));
            py::object series = chosen.values();
            py::object edges = G("pd").attr("qcut")(series, quantiles, "retbins"_a = true, "duplicates"_a = "drop")[py::int_(1)];
            cut.made = py::int_(py::len(edges) - 1);
            cut.sound = py::len(recorded) == 0 && !zvx::truthy(G("pd").attr("isna")(edges).attr("any")());
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
        }
    });
    return cut;
}

// The quantiles typed, and what tied values make of them: the count asked for, the count made
// (None when unknown) and the fragment that lets pandas drop equal edges (empty when none are).
struct Quantiles {
    py::object typed;
    py::object asked;
    py::object made;
    py::str drop;
};

Quantiles read_quantiles(py::object self) {
    Chosen chosen(self.attr("transformation"));
    Quantiles q{count_or_edges(self.attr("number_of_quantiles").attr("value"), true), py::none(), py::none(), py::str("")};
    q.asked = py::isinstance<py::int_>(q.typed) ? q.typed : py::int_(py::len(q.typed) - 1);
    QuantileCut cut = quantile_cut(self, q.typed);
    // A whole number of quantiles always reaches the smallest and the largest value; fractions
    // may stay clear of the infinite ones.
    if (!cut.sound && chosen.infinities() != 0) {
        refuse_infinity(self, chosen.infinities(), "pandas cannot compute the quantile edges that reach infinity",
                        "type a list of fractions that stays clear of the infinite values (above 0 and below 1), "
                        "bin the column at edges you type");
    }
    q.made = cut.made;
    self.attr("_tied_quantiles") = py::none();
    if (!q.made.is_none() && q.made < q.asked) {
        py::object column = chosen_column(self.attr("transformation"));
        if (q.made.equal(py::int_(0))) {
            zvx::raise_zorvex_error(zvx::html(
                "The column <b>{}</b> has fewer than two distinct values, so it cannot be cut into quantiles."
                "<br><br>Please choose another column", column));
        }
        q.drop = py::str(", duplicates='drop'");
        self.attr("_tied_quantiles") = zvx::html(
            "The column <b>{}</b> has many equal values, so some of its quantile edges are equal: it was cut into "
            "{} bins instead of {}.", column, q.made, q.asked);
    }
    return q;
}

py::str quantile_get_code(py::object self) {
    Chosen chosen(self.attr("transformation"));
    py::object column = column_code(self, chosen);
    py::object labels = self.attr("transformation").attr("label_config").attr("get_label_kwargs")();
    Quantiles q = read_quantiles(self);
    return zvx::code("pd.qcut({}, q={}{}{})", zvx::raw(column), q.typed, zvx::raw(q.drop), zvx::raw(labels));
}

// The typed count (the empty text while nothing is typed, as the count kind gives it), or the
// count of bins made where tied values make fewer.
py::object quantile_get_bin_count(py::object self) {
    py::object typed = self.attr("number_of_quantiles").attr("value");
    if (zvx::equals(typed, "")) return typed;
    Quantiles q = read_quantiles(self);
    if (q.drop.equal(py::str(""))) return typed;
    return py::str(q.made);
}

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

// The column's minimum or maximum as a plain number, or the form's message for a column without
// values to take it from (all missing, or no rows: pandas gives NaN, which np.arange cannot step
// from).
py::object column_bound(py::object provider, const char* which, Chosen& chosen) {
    py::object value = domain::plain_number(chosen.values().attr(which)());
    if (value.is_none() || (py::isinstance<py::float_>(value) && std::isnan(value.cast<double>()))) {
        zvx::raise_zorvex_error(zvx::html(
            "The column <b>{}</b> has no values to take its {} from.<br><br>Please type the min and max value",
            chosen_column(provider.attr("transformation")), zvx::markup(py::str(std::string(which) == "min" ? "minimum" : "maximum"))));
    }
    if (py::isinstance<py::float_>(value) && std::isinf(value.cast<double>())) {
        bool maximum = std::string(which) == "max";
        refuse_infinity(provider, maximum ? INF_ABOVE : INF_BELOW,
                        maximum ? "its largest value cannot be the last edge of equally wide bins"
                                : "its smallest value cannot be the first edge of equally wide bins",
                        maximum ? "type a max value" : "type a min value");
    }
    return value;
}

// The edges of equally wide bins: from the minimum in steps of the bin width, then the maximum.
// Edges at or above the maximum (np.arange may overshoot it by rounding) are left out, so the
// edges always increase up to the maximum. Where the maximum is the column's own, its values must
// all land in a bin: with the lower bound inclusive ([a, b)) the last edge is the first step above
// the maximum, and a column of one value gets one bin of the given width.
py::list fixed_interval_edges(py::object self, Chosen& chosen) {
    py::object width_text = self.attr("bin_width").attr("value");
    if (zvx::equals(width_text, "")) {
        zvx::raise_zorvex_error(py::str("The bin width is empty.<br>Please specify the bin width"));
    }
    require_numbers(self, "Fixed-interval bins", chosen);
    py::object min_text = self.attr("min_value").attr("value");
    py::object max_text = self.attr("max_value").attr("value");
    py::object minimum = zvx::equals(min_text, "") ? column_bound(self, "min", chosen) : limit(min_text, "min value", true);
    bool column_maximum = zvx::equals(max_text, "");
    py::object maximum;
    if (column_maximum) {
        maximum = column_bound(self, "max", chosen);
    } else {
        py::dict names;
        names["min_value"] = minimum;  // so that a maximum may read "min_value + 100"
        maximum = limit(max_text, "max value", true, names);
    }
    domain::NumberInput width_input{"bin width", "Please type a number greater than 0, e.g. 10 or 0.5"};
    width_input.positive = true;
    py::object width = domain::read_number(width_text, width_input);

    // Refuse a width that would give an unreasonable number of edges before any is made.
    py::object count = zvx::builtins("float")((maximum - minimum) / width);
    if (count > py::float_(static_cast<double>(MAX_BINS))) {
        zvx::raise_zorvex_error(zvx::html(
            "The bin width gives more than {} bins.<br>Please specify a larger bin width",
            py::str("{:,}").attr("format")(MAX_BINS)));
    }

    py::object steps = G("np").attr("arange")(minimum, maximum, width).attr("tolist")();
    py::list edges;
    for (py::handle edge : steps) {
        if (py::reinterpret_borrow<py::object>(edge) < maximum) edges.append(edge);
    }
    bool lower_inclusive = !upper_bound_inclusive(self.attr("transformation").attr("cut_limits_config"));
    bool one_value = py::len(edges) == 0 && minimum.equal(maximum);
    if (column_maximum && (one_value || (lower_inclusive && py::len(edges) > 0))) {
        if (one_value) edges.append(minimum);
        // One or two steps at most: the maximum itself may be an edge, and rounding may leave a
        // step just below it. A width lost in the rounding of large values ends the search.
        py::object edge = py::object(edges[py::len(edges) - 1]) + width;
        for (int step = 0; edge <= maximum; ++step) {
            if (step == 3 || !(edge > py::object(edges[py::len(edges) - 1]))) {
                zvx::raise_zorvex_error(py::str(
                    "The bin width is too small for the size of the column's values.<br>Please specify a larger bin "
                    "width"));
            }
            edges.append(edge);
            edge = edge + width;
        }
        if (!(edge > py::object(edges[py::len(edges) - 1]))) {
            zvx::raise_zorvex_error(py::str(
                "The bin width is too small for the size of the column's values.<br>Please specify a larger bin width"));
        }
        edges.append(edge);
        return edges;
    }
    edges.append(maximum);
    return edges;
}

py::object fixed_interval_get_range_code(py::object self) {
    Chosen chosen(self.attr("transformation"));
    return zvx::literal(fixed_interval_edges(self, chosen));
}

py::str fixed_interval_get_bin_count(py::object self) {
    Chosen chosen(self.attr("transformation"));
    return py::str(py::int_(py::len(fixed_interval_edges(self, chosen)) - 1));
}

// Limits that cross (a minimum not below the maximum, each typed or the column's own) leave no bin
// between them: the edges are the maximum alone, and pd.cut would make every value missing without
// a word. The step is refused before it runs.
void require_a_bin(py::object self, const py::list& edges, Chosen& chosen) {
    if (py::len(edges) >= 2) return;
    py::object min_text = self.attr("min_value").attr("value");
    py::object max_text = self.attr("max_value").attr("value");
    py::object column = chosen_column(self.attr("transformation"));
    if (zvx::equals(max_text, "")) {
        zvx::raise_zorvex_error(zvx::html(
            "The min value <b>{}</b> is not below the largest value of the column <b>{}</b>, {}, so no bin lies between "
            "them.<br><br>Please type a smaller min value, or a max value above it",
            min_text, column, column_bound(self, "max", chosen)));
    }
    if (zvx::equals(min_text, "")) {
        zvx::raise_zorvex_error(zvx::html(
            "The max value <b>{}</b> is not above the smallest value of the column <b>{}</b>, {}, so no bin lies between "
            "them.<br><br>Please type a larger max value, or a min value below it",
            max_text, column, column_bound(self, "min", chosen)));
    }
    zvx::raise_zorvex_error(zvx::html(
        "The min value <b>{}</b> is not below the max value <b>{}</b>, so no bin lies between them.<br><br>Please type "
        "a min value below the max value",
        min_text, max_text));
}

py::str fixed_interval_get_code(py::object self) {
    py::object transformation = self.attr("transformation");
    Chosen chosen(transformation);
    py::object column = column_code(self, chosen);
    py::list edges = fixed_interval_edges(self, chosen);
    require_a_bin(self, edges, chosen);
    py::object bins = zvx::literal(edges);
    py::object bin_cut = transformation.attr("get_bin_cut_kwargs")();
    py::object labels = transformation.attr("label_config").attr("get_label_kwargs")();
    return zvx::code("pd.cut({}, bins={}{}{})", zvx::raw(column), zvx::raw(bins), zvx::raw(bin_cut), zvx::raw(labels));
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
    return py::make_tuple(limit(from_text, "lower limit", false), limit(to_text, "upper limit", false));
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
    Chosen chosen(transformation);
    py::object column = column_code(self, chosen);
    require_numbers(self, "Custom intervals", chosen);
    py::list intervals;
    for (py::handle row : self.attr("get_selectors")()) intervals.append(row.attr("get_interval")());

    py::object bins;
    py::object bin_cut;
    if (intervals_touch(intervals)) {
        py::list edges;
        edges.append(py::object(intervals[0])[py::int_(0)]);
        for (py::handle interval : intervals) edges.append(interval[py::int_(1)]);
        bins = zvx::literal(edges);
        bin_cut = transformation.attr("get_bin_cut_kwargs")();
    } else {
        py::str closed(upper_bound_inclusive(transformation.attr("cut_limits_config")) ? "right" : "left");
        bins = zvx::code("pd.IntervalIndex.from_tuples({}, closed={})", intervals, closed);
        bin_cut = py::str("");
    }

    py::list labels_list;
    for (py::handle row : self.attr("get_selectors")()) labels_list.append(row.attr("get_label")());
    self.attr("_ensure_labels_are_valid")(labels_list);
    return zvx::code("pd.cut({}, bins={}{}).cat.rename_categories({})", zvx::raw(column), zvx::raw(bins),
                     zvx::raw(bin_cut), labels_list);
}

// ---------------------------------------------------------------- BandColumn

// Whether values of `dtype` can be cut into bins as they are: numbers (booleans aside), dates and
// durations.
bool binnable_dtype(py::handle dtype) {
    return numeric_dtype(dtype) || zvx::truthy(types().attr("is_datetime64_any_dtype")(dtype)) ||
           zvx::truthy(types().attr("is_timedelta64_dtype")(dtype));
}

// The columns the form can bin, the only ones it offers: those of numbers (booleans aside) of any
// dtype, dates and durations, in the frame's order. Only the values of object and categorical
// columns are looked at.
py::list binnable_columns(py::object df) {
    py::list offered;
    py::object dtypes = df.attr("dtypes");
    py::list labels(df.attr("columns"));
    for (std::size_t i = 0; i < labels.size(); ++i) {
        py::object dtype = dtypes.attr("iloc")[py::int_(i)];
        bool offer = binnable_dtype(dtype);
        if (!offer && (zvx::truthy(types().attr("is_object_dtype")(dtype)) ||
                       py::isinstance(dtype, G("pd").attr("CategoricalDtype")))) {
            offer = numbers_of_another_dtype(zvx::at_positions(df, py::int_(i)));
        }
        if (offer) offered.append(labels[i]);
    }
    return offered;
}

// The new column's name for a chosen column: "<column>_bin", or the first free "<column>_bin_2",
// ... when the frame has such a column. The binned values never replace a column unless the user
// types its name.
py::object new_column_name(py::object self, py::object column) {
    return domain::free_column_name(self.attr("get_df")().attr("columns"),
                                    zvx::builtins("str")(column) + py::str("_bin"));
}

// Chooses the column: the base keeps it as `column`, and the new column's name follows it.
void use_column(py::object self, py::object column) {
    if (column.is_none()) {
        // A frame without columns: nothing to bin and no name to preset.
        self.attr("column") = column;
        return;
    }
    self.attr("set_column")(column);
    self.attr("new_column_name_input").attr("value") = new_column_name(self, column);
}

void column_changed(py::object self, py::object dropdown) { use_column(self, dropdown.attr("value")); }

// The form opens on the column picked in the data grid only where it can bin that column; any other
// (text, booleans) is not preset, and the form opens as it does without one.
void band_column_init(py::object cls, py::object self, py::args args, py::object column, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list offered = binnable_columns(self.attr("get_df")());
    if (!column.is_none() && !offered.contains(column)) column = py::none();
    bool focus_column = column.is_none();
    bool focus_binning = !focus_column;
    py::object Singleselect = G("Singleselect");
    self.attr("column_selector") = Singleselect(
        "options"_a = offered, "placeholder"_a = "Choose column",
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
    use_column(self, self.attr("column_selector").attr("value"));
}

void render(py::object self) {
    self.attr("set_title")("Band column");
    py::object HTML = widgets().attr("HTML");
    self.attr("set_content")(self.attr("column_selector"), HTML("value"_a = "into"), self.attr("binning_type"),
                             self.attr("bin_outlet"), self.attr("label_outlet"), self.attr("cut_limits_outlet"),
                             self.attr("rename_column_group"));
}

// A chosen column that the form cannot bin (text, booleans, complex numbers, mixed values) is
// refused in the form's words whatever the kind of bins: pandas would fail on it with numpy's type
// errors. The form offers none, but the frame a step runs on may have changed since the form was
// made (another step turned the column into text while the form stayed open).
void require_binnable(py::object self) {
    Chosen chosen(self);
    py::object column = chosen_column(self);
    py::object series = chosen.series();
    if (chosen.numbers()) {
        // Python's whole numbers have no bound; pd.to_numeric cannot make a float of one beyond 1.8e308.
        try {
            chosen.values();
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_OverflowError)) throw;
            zvx::raise_zorvex_error(zvx::html(
                "The column <b>{}</b> holds a whole number too large to be binned (beyond 1.8e308).<br><br>Please "
                "replace it first, for example with <b>Replace exact values</b>, or choose another column", column));
        }
        return;
    }
    if (!is_series(series) || binnable_dtype(series.attr("dtype"))) return;
    if (complex_dtype(series.attr("dtype"))) {
        zvx::raise_zorvex_error(zvx::html(
            "The column <b>{}</b> holds complex numbers ({}), which have no order, so they cannot be cut into bins."
            "<br>Please choose a column of real numbers, dates or durations", column, series.attr("dtype")));
    }
    zvx::raise_zorvex_error(zvx::html(
        "The column <b>{}</b> holds {} values, which cannot be cut into bins.<br><br>Please choose a column of "
        "numbers, dates or durations", column, series.attr("dtype")));
}

py::str band_column_get_code(py::object self) {
    Chosen chosen(self);
    require_binnable(self);
    return zvx::code("{DF_OLD}[{}] = {}", self.attr("new_column_name_input").attr("value"),
                     zvx::raw(self.attr("bin_provider").attr("get_code")()));
}

py::str band_column_get_description(py::object /*self*/) { return py::str("<b>Band column</b>"); }

// After a run: a note when tied values gave fewer quantile bins than were asked for.
py::object get_transformation_insight(py::object self) {
    py::list notes;
    py::object provider = self.attr("bin_provider");
    if (py::hasattr(provider, "_tied_quantiles") && !provider.attr("_tied_quantiles").is_none()) {
        notes.append(G("notification")(provider.attr("_tied_quantiles"), "type"_a = "info"));
    }
    return widgets().attr("VBox")(notes);
}

py::object get_series(py::object self) {
    return self.attr("get_df")()[self.attr("column_selector").attr("value")];
}

py::object band_column_get_bin_cut_kwargs(py::object self, py::kwargs kwargs) {
    return self.attr("cut_limits_config").attr("get_bin_cut_kwargs")(**kwargs);
}

void update_bin_provider(py::object self, py::args /*dropdown*/, py::object focus_after_init, py::kwargs /*kwargs*/) {
    py::object provider_class = G("BIN_PROVIDERS")[self.attr("binning_type").attr("value")];
    py::object replaced = self.attr("bin_provider");
    self.attr("bin_provider") = provider_class(self, "focus_after_init"_a = focus_after_init);
    self.attr("bin_outlet").attr("children") = one(self.attr("bin_provider"));
    // The inputs of the kind of bins chosen before go (a kind chosen again gets new ones).
    zvx::close_replaced(replaced, self);
    self.attr("_update_label_outlet")();
    self.attr("_update_cut_limits_outlet")();
}

// The word before an option row, made once for the form's life and shown whenever the row is.
py::object heading(py::object self, const char* attribute, const char* text) {
    py::object made = py::getattr(self, attribute, py::none());
    if (made.is_none()) {
        made = widgets().attr("HTML")("value"_a = text);
        self.attr(attribute) = made;
    }
    return made;
}

void update_label_outlet(py::object self) {
    py::list children;
    if (!py::object(self.attr("binning_type").attr("value")).equal(G("CUSTOM_INTERVAL_BINS"))) {
        children.append(heading(self, "_label_heading", "with"));
        children.append(self.attr("label_config"));
    }
    self.attr("label_outlet").attr("children") = children;
}

void update_cut_limits_outlet(py::object self) {
    py::list children;
    if (!py::object(self.attr("binning_type").attr("value")).equal(G("QUANTILE_BINS"))) {
        children.append(heading(self, "_cut_limits_heading", "and make"));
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
    for (const char* name : {"Transformation", "DF_OLD", "ZorvexError", "string_to_code", "notification"}) {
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
    // "Empty": the default label style, which adds no label arguments, so pandas labels the bins
    // with their intervals. The class name is public (the label chooser's table and plugins use it).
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
        .method("get_transformation_insight", get_transformation_insight)
        .method("get_bin_cut_kwargs", band_column_get_bin_cut_kwargs)
        .method("update_bin_provider", update_bin_provider, py::kw_only(), py::arg("focus_after_init") = true)
        .method("_update_label_outlet", update_label_outlet)
        .method("_update_cut_limits_outlet", update_cut_limits_outlet);
}
