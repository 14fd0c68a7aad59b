// domain: what the forms and views of zorvex share about their subject (steps, aggregations,
// scripted hooks), apart from the binding plumbing of `zvx`. A module includes it beside zvx.hpp.
#pragma once

#include <functional>
#include <vector>

#include "zvx/zvx.hpp"

namespace domain {

// ---------------------------------------------------------------- step results

// Raise ZorvexError unless `result` (what a step's code left under the new name `name`) is a
// pandas DataFrame or Series: a Styler, a number, None, a list or an array is no frame.
void check_step_result(py::handle result, py::handle name);

// Raise ZorvexError unless a step's `code` can be sent to the notebook (and compiled): a lone
// surrogate cannot be encoded.
void check_code_can_be_sent(py::handle code);

// ---------------------------------------------------------------- frames over other buffers
//
// A frame's data lives in numpy buffers held by arrays of a few kinds; every road that makes a frame
// over the buffers of another (a read-only view, a deep copy, the keeper's frames) goes through the
// one walk below, so each kind of array is handled in one place.

// The kinds of array a block or an index holds, as far as their numpy buffers go.
enum class ArrayKind {
    numpy,    // a numpy array: its own buffer
    text,     // pandas' text array (dtype "string"): numpy-backed, `_ndarray`; pandas 2.2 makes
              // each slice of one through its constructor, which asks for a writeable buffer:
              // `values_over` has pandas make slices of one over read-only memory directly
    backed,   // pandas' other numpy-backed arrays (dates, durations, periods, categorical codes,
              // NumpyExtensionArray): one buffer, `_ndarray`
    masked,   // nullable numbers and booleans: `_data` and `_mask`
    sparse,   // sparse arrays: the stored values, and the arrays of the sparse index
    interval, // interval arrays: the left and right ends (numpy or numpy-backed)
    other,    // Arrow and others: no numpy buffer handled here
};
ArrayKind array_kind(py::handle values);
// The attributes of an array of `kind` that hold its numpy buffers directly: none for a numpy
// array (its own buffer), for sparse, interval and other arrays; `_ndarray` for text and
// numpy-backed arrays, `_data` and `_mask`.
const std::vector<const char*>& buffer_attributes(ArrayKind kind);
// The numpy buffers of `values`: the array itself, or those it holds (a sparse array's values and
// index arrays, an interval array's ends); none for other arrays.
std::vector<py::object> buffers_of(py::handle values);

// What a new frame holds in place of each part of the old: `buffer(b)` for each numpy buffer of a
// numpy, text, numpy-backed, nullable, sparse or interval array; `other(values)` for a whole array
// of another kind (Arrow ...), and, with `copy_text`, for a whole text array, which is then copied
// instead (a writeable copy of the new frame's own).
struct BufferMap {
    std::function<py::object(py::handle buffer)> buffer;
    std::function<py::object(py::handle values)> other;
    bool copy_text = false;
};

// An array of the same kind as `values` over the buffers `map` gives; a categorical array gets a
// dtype of its own, whose categories are labels of their own over mapped buffers, and a sparse
// array a sparse index of its own.
py::object values_over(py::handle values, const BufferMap& map);
// Labels (an index or the column labels) of their own: a new object of the same kind and name over
// the buffers `map` gives, with an empty cache (pandas caches arrays on an index, and a view of an
// index shares that cache); a range is a new range; multi-level labels are copied deeply.
py::object labels_over(py::handle labels, const BufferMap& map);
// A new DataFrame of its own objects (manager, blocks, arrays, labels, categorical dtypes, sparse
// indexes) over the buffers `map` gives for those of `df`; `df` keeps every object it had.
py::object frame_over(py::handle df, const BufferMap& map);
// The same in place: `df` keeps its identity (every reference to it sees the new data), and its
// blocks and labels are replaced by ones over the buffers `map` gives.
void refill(py::handle df, const BufferMap& map);

// What a read-only view does with pandas' text arrays: copies them (the view's own, writeable),
// or shares their memory read-only as the other arrays'.
enum class TextArrays { copied, shared };

// A new DataFrame over the same data as `df` through which pandas and numpy cannot write: its
// numpy buffers are read-only views (also inside dates, categorical, nullable, sparse and interval
// arrays, and text arrays unless `text` copies them), other arrays are copied, and its labels,
// categorical dtypes and sparse indexes are objects of its own. Adding, replacing or dropping
// whole columns of the view, naming its labels or categories, leaves `df` as it is; writing into
// its data through pandas or numpy raises. It is a guard against code that writes by accident, not
// a wall: each view's `.base` is the writeable array of `df`, which code reaching for it on purpose
// can still write into. Anything but a DataFrame is copied.
py::object read_only_view(py::handle df, TextArrays text = TextArrays::copied);

// An array of the same kind as `values` (one of pandas' numpy-backed arrays: dates, durations,
// periods, categorical, text ...) over the numpy array `ndarray` with `dtype`, made without the
// kind's constructor, which may write into the array it is given (the text array's does); the
// other attributes of `values` (a frequency) come along.
py::object backed_like(py::handle values, py::handle ndarray, py::handle dtype);

// A deep copy of `df` that shares no buffer and no label, dtype or sparse index object with it:
// its data, its index and column labels, the categories of its categorical columns and the sparse
// indexes of its sparse columns are copied (DataFrame.copy() shares the last three, and a range's
// cached values). Python objects held in object columns are shared, as DataFrame.copy() shares
// them. Anything but a DataFrame is copied deeply.
py::object own_copy(py::handle df);
// The map of a deep copy: every buffer and array copied.
const BufferMap& copying();

// Whether `error` (an exception object) failed because an array it wrote into was read-only: a
// ValueError or TypeError saying so (numpy's "assignment destination is read-only", "output array
// is read-only", a memory view's "buffer source array is read-only" ...), itself or the error it
// was raised from or while handling.
bool is_read_only_error(py::handle error);

// Whether step code (the final code, frame names in place) may write into the data of a frame it
// reads, judged from its text without running it: only plain assignments and expressions are
// read; targets must be names, whole columns (a label literal) or `.columns` / `.index`; no
// `inplace=`/`out=`, no writing methods (update, putmask, sort, ...), and no name from the user's
// namespace besides the two frames, pd and np (pandas may call what it is given). True when in
// doubt.
bool code_may_write_into_its_data(py::handle code, py::handle old_name, py::handle new_name);

// ---------------------------------------------------------------- warnings of step code

// Run `body` with the warnings Python gives meanwhile kept from the notebook, and return their
// messages (texts, each once, in order). A form shows them, or refuses its step with them, where
// they depend on the data and no spelling of the code avoids them. An error of `body` propagates.
py::list warnings_while(const std::function<void()>& body);

// A typed text that pandas reads as a time span where it meets a column of durations (a value set,
// found or filled there), written with a unit that pandas 2.2 still reads but is retiring ("1H",
// "5T", "2a"): pandas would warn each time the step's code runs. Refused, naming the units pandas
// keeps. `dtypes`: the dtypes of the columns the text meets; anything but a text passes.
void refuse_retired_time_unit(py::handle text, py::handle dtypes);

// A step's get_result_df that runs the base's (of `cls`, the step's class) with pandas' warnings
// kept from the notebook and left on the step as `_pandas_notes`; pandas_notes, bound as the
// step's get_transformation_insight, shows them in the form after the step (an empty box when
// there are none).
py::object run_noting_warnings(py::object cls, py::object step);
py::object pandas_notes(py::object step);

// ---------------------------------------------------------------- aggregations

// The aggregation functions the group-by forms and the cross table offer, as (label, pandas name)
// pairs in the order shown. The group number (ngroup) is no aggregation and is not offered.
py::list aggregation_choices();

// The label of the aggregation `name` (a pandas name of aggregation_choices), else `name` itself.
py::object aggregation_label(py::handle name);

// What the column `values` (a Series) holds when pandas refuses the aggregation `name` (a pandas
// name of aggregation_choices) for it whatever its groups: a few words for a message ("dates",
// "categories without an order", "text"); None when pandas computes it, or when only the values
// decide (an object column of texts beside numbers, say), so a form never refuses what pandas would
// compute. A column of text or intervals without any value is refused nothing. The median of dates,
// durations or periods is refused too where a group holds a missing value beside others, which pandas 2.2
// takes for the earliest date: `groups` is what Series.groupby takes (aligned with `values` by
// position, e.g. groups_of_keys), or None when the groups are unknown (then any such column).
py::object aggregation_refused(py::handle values, py::handle name, py::handle groups = py::none());

// The groups the key columns `keys` (labels of `df`) make, as aggregation_refused takes them; None
// without a key of `df`.
py::object groups_of_keys(py::handle df, py::handle keys);

// Raise the form's ZorvexError, naming the column and the aggregation, when pandas refuses the
// aggregation `name` for the column `column` of `df` (aggregation_refused), its rows grouped by the
// key columns `keys` (None: groups unknown); a label `df` lacks is left to the form.
void refuse_aggregation(py::handle df, py::handle column, py::handle name, py::handle keys = py::none());

// The mean absolute deviation around the mean (missing values skipped), offered under the name
// "mad", which pandas no longer computes itself.
bool is_mad(py::handle name);

// The code of a function computing it, with its parameter named `parameter`:
// lambda x: (x - x.mean()).abs().mean() for "x".
py::str mad_code(const char* parameter);

// The function itself, named "mad" (pandas labels its result so), for pandas' agg.
py::object mad_function();

// ---------------------------------------------------------------- frequencies of dates

// Period lengths in seconds: a year of 365.25 days and a twelfth of it.
inline constexpr long kSecondsPerYear = 31557600;
inline constexpr long kSecondsPerMonth = 2629800;
inline constexpr long kSecondsPerDay = 86400;
inline constexpr long kSecondsPerHour = 3600;

// One unit of the frequency choosers (resampling a frame, the trend charts): the label shown, the
// pandas offset alias, the alias pandas 1 knew it by ("H", "M", "AS" ...; the trend charts' chooser
// still offers those), the mean length of one period in seconds (a month of 30.4375 days) and its
// shortest length in nanoseconds (a month of 28 days).
struct Frequency {
    const char* label;
    const char* alias;
    const char* pandas1_alias;
    double mean_seconds;
    double shortest_nanoseconds;
};

enum class FrequencyAliases { current, pandas1 };

// The choosers' options: (label, alias) pairs with the current or the pandas 1 aliases, in the
// order shown: day, business day, hour, minute, second, week, the month, semi-month, quarter and
// year pairs (start before end date), the sub-second units.
py::list frequency_options(FrequencyAliases aliases);

// (label, mean seconds) pairs in the same order: whole numbers of seconds as ints, the business
// day (seven days over five, 120959.99999999999) and the sub-second units as floats.
py::list frequency_seconds();

// The unit of a current or pandas 1 alias, or nullptr.
const Frequency* frequency_of_alias(py::handle alias);

// The alias current pandas knows the unit of `alias` by ("H" gives "h", "AS" gives "YS"); any
// other text as it is.
py::str current_alias(py::handle alias);

// ---------------------------------------------------------------- forms on one datetime column

// What a form that works on one datetime column (date parts, resampling) says when it has none to
// work on, in its notice and when it refuses a run alike: the column `picked` beforehand (in the
// grid) holds no dates, and which of the frame's `datetime_columns` do, or that none does; with
// `picked` None, that no column is chosen, or that the frame has no datetime column. Each ends with
// what to do (choose one of them, or change a column's data type to Datetime). HTML, labels escaped.
py::str no_dates_message(py::handle picked, py::handle datetime_columns);

// ---------------------------------------------------------------- special entries of column dropdowns

// An entry that stands beside a frame's column names in a column dropdown and means a set of
// columns ("[All columns]"). It is a str that reads and prints as `text` and equals that text, so a
// choice made in code by the text keeps working; but where `columns` (the frame's labels) holds a
// label equal to `text`, the text means that column, and only the entry object itself is the entry.
// A user in the front end picks an option by its place, so the column and the entry never stand
// for each other there.
py::object special_entry(py::handle text, py::handle columns);

// Whether a chosen option value is a special entry (made by special_entry in this module).
bool is_special_entry(py::handle value);

// ---------------------------------------------------------------- free names

// The name of a temporary variable that a step's code assigns (`tmp_condition = ...`): `base`
// while it is free, else base_2, base_3, ... A name is taken when the user's namespace (the frame
// keeper's `symbols`) holds it, when a frame goes by it (the keeper's original frame, the old or new
// frame of any step the keeper holds, and the two frames of `step`, a Transformation), or when
// `also_taken` (an iterable of names, or None) holds it. So the exported code writes over no
// variable of the user and no frame that it reads later. Without a frame keeper only `also_taken`
// counts.
py::str free_temporary_name(py::handle step, const char* base, py::handle also_taken = py::none());

// The name of a new column whose name a form makes up (the source column's name and a suffix, such
// as d_year or name_lower): `name` while `taken` (the labels of the step's frame, and those of the
// columns the step writes before this one) does not hold it, else name_2, name_3, ... An existing
// column is never written over by a name the user did not type.
py::str free_column_name(py::handle taken, py::handle name);

// ---------------------------------------------------------------- typed values

// What a form does with a value typed as code: the word that names it in messages, and which
// shapes of value its pandas call cannot take, each with the reason (a phrase that completes
// "The value <b>None</b> cannot be used: ..."); a null reason lets that shape through.
struct ValueUse {
    const char* what = "value";
    const char* missing = nullptr;   // None
    const char* several = nullptr;   // a list, tuple or set of values
    const char* mapping = nullptr;   // a dict of values
};

// The value typed as code (a form's "non-string value") when Python's parser reads the text as a
// plain value (a number, True/False/None, a quoted text, a list, set or dict of such values,
// np.nan / np.inf / pd.NA / pd.NaT, a date or duration made from constants such as
// pd.Timestamp('2024-01-31'), or a calculation the numeric reader can do), made as the step's code
// would make it, and of a shape `use` takes. Anything else (an empty text, names, calls of other
// functions, several values separated by commas, a comment, a value its constructor refuses)
// raises ZorvexError naming `use.what` and saying what may be typed; nothing of the text runs.
py::object typed_value(py::handle typed, const ValueUse& use = ValueUse());

// The code of such a value: the stripped text, once typed_value() has let it through.
py::str value_code(py::handle typed, const ValueUse& use = ValueUse());
// The same, also setting `value` to what typed_value() made, for a form that needs both: the text
// is read once.
py::str value_code(py::handle typed, const ValueUse& use, py::object& value);

// ---------------------------------------------------------------- hooks for scripted use

// Raise Python's TypeError unless `value` is a list (or None): "hook() argument 'parameter' must
// be list or None, not str". Hooks call these before they set anything.
void require_list_or_none(py::handle value, const char* hook, const char* parameter);
// The same for a text: "... must be str or None, not int".
void require_text_or_none(py::handle value, const char* hook, const char* parameter);

// ---------------------------------------------------------------- refusals shown to the user
//
// What a user reads when a step cannot run (native/domain/messages.cpp). A form refuses what it
// foresees with its own ZorvexError; what pandas, numpy or Python refuse is translated by one
// table of messages (what is wrong, what to do), searched by error type, origin (the step's code
// or the form's own) and text.

// The message of `error` in the system's words (HTML): a ZorvexError's own message, or the
// translation of a refusal the table knows; None for an error nobody foresaw. `in_form`: the error
// arose while a form ran a step, so one raised outside the step's code comes from the form reading
// its inputs (a typed number that is none).
py::object explain_error(py::handle error, bool in_form = false);

// The HTML shown for `error`: explain_error's message, else the escaped type and text; for an
// unforeseen error of a step (`step` true) followed by a line saying that the step was not applied.
// An error that a step's run raised after the frame keeper took the step (marked with
// mark_step_kept) is no refusal: its own message or escaped type and text, then a line saying that
// the step was applied and only showing it failed.
py::str refusal_message(py::handle error, bool step);

// Mark `error`, raised by a step's run after the frame keeper took the step (while the keeper told
// the views, or while the form made its insight), as leaving that step applied; a traceback says
// so too. step_was_kept reads the mark.
void mark_step_kept(py::handle error);
bool step_was_kept(py::handle error);

// The table itself, for tests: (types, origin "code"/"form"/"any", pattern, message) per row.
py::list error_translations();

}  // namespace domain
