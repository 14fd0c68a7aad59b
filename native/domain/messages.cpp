// The messages a user reads when a step cannot run.
//
// A form refuses what it foresees itself, with a ZorvexError in its own words. What pandas, numpy
// or Python refuse while a step's code runs on the data (or while a form reads what the user
// typed) is translated here, in one table: each row names the error types it applies to, where
// the error arose, a pattern searched in the error's text and the message shown instead: what is
// wrong, then what to do. The named groups of the pattern enter the message escaped.
#include "domain/domain.hpp"

namespace domain {

namespace {

// Where an error arose: while the step's generated code ran (pandas meeting the data), while a form
// ran a step with its own code (reading a typed number, say), or either. Most refusals of pandas
// read the same wherever pandas ran; a failed int() reads differently on data and on typed text,
// and a NameError or SyntaxError in a form's own code is a fault of the form, not the user's.
enum class Origin { code, form, any };

struct Translation {
    const char* types;    // exception classes separated by blanks: built-in names, or module.name (re.error)
    Origin origin;
    const char* pattern;  // a Python regular expression, searched in str(error)
    const char* message;  // HTML; {name} is the pattern's group of that name, escaped
};

// First match wins: put the narrower rows first.
const Translation kTranslations[] = {
    // ------------------------------------------------------------ numbers
    {"ValueError", Origin::code, R"(^invalid literal for int\(\) with base 10: (?P<value>.*)$)",
     "The value <b>{value}</b> is not a whole number, so it cannot become one.<br>"
     "Please choose a type that holds every value, e.g. 'String/Text' or 'Float', or change such values "
     "first, e.g. with 'Replace exact values'."},
    {"ValueError", Origin::form, R"(^invalid literal for int\(\) with base 10: (?P<value>.*)$)",
     "<b>{value}</b> is not a whole number.<br>Please type a whole number, e.g. 5."},
    {"ValueError", Origin::code, R"(^could not convert string to float: (?P<value>.*)$)",
     "The value <b>{value}</b> is not a number, so the step cannot compute with it.<br>"
     "Please choose columns that hold numbers only, or change such values first, e.g. with 'Replace exact "
     "values'."},
    {"ValueError", Origin::form, R"(^could not convert string to float: (?P<value>.*)$)",
     "<b>{value}</b> is not a number.<br>Please type a number, e.g. 2.5."},
    {"ValueError", Origin::any,
     R"(Cannot convert non-finite values \(NA or inf\) to integer|^Cannot convert float NaN to integer|Integer column has NA values)",
     "The column has missing (or infinite) values, which a column of whole numbers cannot hold.<br>"
     "Please fill or drop the missing values first, e.g. with 'Fill missing values', or choose a type that "
     "can hold them, e.g. 'Float'."},
    {"ValueError OverflowError", Origin::form, R"(^cannot convert float (?:infinity|NaN) to integer$)",
     "A missing or infinite number cannot be used here.<br>Please type a finite number, e.g. 5."},
    {"TypeError", Origin::any, R"(^'float' object cannot be interpreted as an integer$)",
     "A number with decimals was given where a whole number is needed.<br>Please use a whole number, e.g. 5."},
    {"TypeError", Origin::any, R"(^cannot safely cast non-equivalent \w+ to (?P<dtype>\w+)$)",
     "Some values are not whole numbers, so the column cannot become <b>{dtype}</b>.<br>"
     "Please choose a type for decimal numbers, e.g. 'Float', or round the values first."},
    {"OverflowError", Origin::any, R"(^Python int too large to convert to C|^int too big to convert$)",
     "A number is too large for this step.<br>Please type a smaller number."},
    // pandas fitting a whole number beyond 64 bits into a column of whole numbers (replace(), say).
    {"ValueError", Origin::any, R"(^Invalid integer data type 'O'\.$)",
     "A whole number is too large for a column of whole numbers, which holds at most 64 bits.<br>"
     "Please use a smaller number, or change the column's type to 'Float' or 'String/Text' first, e.g. with "
     "'Change data type'."},
    {"ValueError MemoryError", Origin::any, R"(^Maximum allowed size exceeded$|^Unable to allocate )",
     "These numbers would make far more values than the computer can hold.<br>Please choose smaller numbers."},

    // ------------------------------------------------------------ types of columns
    {"TypeError", Origin::any, R"(^Invalid value (?P<value>.*) for dtype '?(?P<dtype>[^']*?)'?$)",
     "The value <b>{value}</b> does not fit a column of type <b>{dtype}</b>.<br>"
     "Please give a value of the column's kind (e.g. a whole number for Int64), or change the column's type "
     "first, e.g. with 'Change data type'."},
    {"TypeError", Origin::any,
     R"(^Cannot setitem on a Categorical with a new category \((?P<value>.*)\), set the categories first$)",
     "The value <b>{value}</b> is not one of the categories of the column.<br>"
     "Please use one of its categories, or change the column's type to 'String/Text' first."},
    {"TypeError", Origin::any, R"(^Cannot cast (?P<kind>\w+?)Array to dtype (?P<dtype>.+)$)",
     "Values of the kind <b>{kind}</b> cannot be converted to <b>{dtype}</b>.<br>"
     "Please choose another type, e.g. 'String/Text'."},
    {"TypeError", Origin::any, R"(^dtype (?P<source>.+?) cannot be converted to (?P<dtype>.+)$)",
     "Values of the type <b>{source}</b> cannot be converted to <b>{dtype}</b>.<br>"
     "Please choose another type, e.g. 'String/Text'."},
    {"TypeError", Origin::any, R"(^'values' contains non-numeric NA (?P<value>\w+)$)",
     "The column has missing values (<b>{value}</b>) that cannot be converted to this type.<br>"
     "Please fill or drop the missing values first, or choose another type."},
    {"TypeError", Origin::any, R"(^Unordered Categoricals can only compare equality or not$)",
     "The column holds categories without an order, so they can only be compared for equality.<br>"
     "Please compare with 'equals' or 'not equals', or change the column's type first."},
    {"TypeError", Origin::any,
     R"(^'[<>]=?' not supported between instances of '(?P<left>\w+)' and '(?P<right>\w+)'$)",
     "Values of the kinds <b>{left}</b> and <b>{right}</b> cannot be compared with each other.<br>"
     "Please choose a column whose values are of one kind, or change its type first, e.g. with 'Change "
     "data type'."},
    {"TypeError", Origin::any, R"(^Invalid comparison between dtype=(?P<dtype>.+) and (?P<kind>\w+)$)",
     "Values of the type <b>{dtype}</b> cannot be compared with a value of the kind <b>{kind}</b>.<br>"
     "Please compare with a value of the column's kind, or change the column's type first, e.g. with 'Change "
     "data type'."},
    {"TypeError", Origin::any, R"(^unhashable type: '(?P<kind>[\w.]+)'$)",
     "Some values are of the kind <b>{kind}</b> (lists, say), which cannot group rows, become columns or "
     "categories, or be told apart as keys.<br>Please choose columns without such values, or turn them into "
     "text first, e.g. with 'Change data type' to 'String/Text'."},
    // Aggregations that pandas refuses for a kind of column (the forms name most of them before pandas
    // runs, see domain::aggregation_refused).
    {"TypeError", Origin::any, R"(^agg function failed \[how->(?P<how>min|max),dtype->object\]$)",
     "The values cannot be put in order to find the <b>{how}</b>: texts stand beside missing values or "
     "numbers.<br>Please fill or drop the missing values first, e.g. with 'Fill missing values', or change the "
     "column's type to 'String/Text' first, e.g. with 'Change data type'."},
    {"TypeError", Origin::any, R"re(^can only concatenate str \(not "(?P<kind>\w+)"\) to str$)re",
     "A text cannot be added to a value of the kind <b>{kind}</b>: the values are of different kinds.<br>"
     "Please use values of one kind, e.g. change the column's type to 'String/Text' first with 'Change data "
     "type', or choose another calculation."},
    {"ValueError TypeError", Origin::any,
     R"(^setting an array element with a sequence|^complex\(\) first argument must be a string or a number, not 'list'$)",
     "Some values are lists (or other collections) where the calculation needs single values.<br>"
     "Please choose columns that hold single values, or turn such values into text first, e.g. with 'Change "
     "data type' to 'String/Text'."},
    // A product of durations is no duration: pandas refuses the running product of such a column.
    {"TypeError", Origin::any, R"(^cumprod not supported for Timedelta\.?$|^timedelta64 type does not support cumprod operations$)",
     "A cumulative product cannot be computed for durations: a duration times a duration is no duration.<br>"
     "Please choose a column of numbers, or another calculation for durations, e.g. the cumulative sum."},
    {"TypeError", Origin::any, R"(^(?P<dtype>\w+) type does not support (?P<how>\w+) operations$)",
     "The calculation <b>{how}</b> cannot be applied to values of the type <b>{dtype}</b>.<br>"
     "Please choose another calculation for such columns, e.g. count, first or last."},
    {"TypeError", Origin::any, R"(^category dtype does not support aggregation '(?P<how>\w+)'$)",
     "The calculation <b>{how}</b> cannot be applied to categories.<br>"
     "Please choose another calculation for such columns, e.g. count, first or last, or change the column's "
     "type first, e.g. with 'Change data type'."},
    {"TypeError", Origin::any, R"(^Cannot perform (?P<how>\w+) with non-ordered Categorical$)",
     "The calculation <b>{how}</b> needs an order of the values, but the categories of the column have none.<br>"
     "Please choose another calculation, e.g. count, first or last, or change the column's type first, e.g. "
     "with 'Change data type'."},
    {"TypeError", Origin::any, R"(^agg function failed \[how->(?P<how>\w+),dtype->(?P<dtype>[^\]]+)\]$)",
     "The calculation <b>{how}</b> cannot be applied to a column of the type <b>{dtype}</b>.<br>"
     "Please choose a calculation that fits every chosen column (e.g. count, first or last), or choose "
     "columns of numbers."},

    // ------------------------------------------------------------ dates and durations
    {"ValueError", Origin::any,
     R"(^Unknown datetime string format, unable to parse: (?P<value>.*?)(?:, at position \d+)?$)",
     "The value <b>{value}</b> cannot be read as a date.<br>"
     "Please choose a column that holds dates, or change such values first."},
    {"ValueError", Origin::any,
     R"(^time data (?P<value>.*?) doesn't match format (?P<format>.*?)(?:, at position \d+\..*)?$)",
     "The value <b>{value}</b> does not match the date format <b>{format}</b>.<br>"
     "Please check the format, or change such values first."},
    {"ValueError", Origin::any, R"(^'(?P<directive>.*)' is a bad directive in format '(?P<format>.*)'$)",
     "The date format <b>{format}</b> holds <b>%{directive}</b>, which is no directive of a date format.<br>"
     "Please correct the format, e.g. %Y-%m-%d for 2024-01-31 (%Y the year, %m the month, %d the day, %H the "
     "hour, %M the minute, %S the second)."},
    {"ValueError", Origin::any, R"(^stray % in format '(?P<format>.*)'$)",
     "The date format <b>{format}</b> ends with a % that starts no directive.<br>"
     "Please correct the format, e.g. %Y-%m-%d for 2024-01-31, and write %% for a % sign itself."},
    {"ValueError", Origin::any,
     R"(^Out of bounds nanosecond timestamp: (?P<value>.*?)(?:, at position \d+)?$)",
     "The date <b>{value}</b> lies outside the dates pandas can hold (the years 1677 to 2262).<br>"
     "Please change such values first."},
    // A local time that a time zone skips (clocks put forward) or has twice (clocks put back), met
    // where a typed date or a date of the data is put into a column with that time zone.
    {"pytz.exceptions.NonExistentTimeError", Origin::any, R"(^(?P<value>.*)$)",
     "The time <b>{value}</b> does not exist in the time zone of the column: the clocks skip it when "
     "daylight saving time begins.<br>Please give a time that exists there, e.g. one hour later, or give the "
     "time with its offset from UTC, e.g. +01:00."},
    {"pytz.exceptions.AmbiguousTimeError", Origin::any, R"(^Cannot infer dst time from (?P<value>.*?),)",
     "The time <b>{value}</b> occurs twice in the time zone of the column: the clocks go back over it when "
     "daylight saving time ends.<br>Please give the time with its offset from UTC, e.g. +01:00, to tell which "
     "of the two is meant."},
    {"pytz.exceptions.AmbiguousTimeError", Origin::any, R"()",
     "A time occurs twice in the time zone of the column: the clocks go back over it when daylight saving time "
     "ends.<br>Please give such times with their offset from UTC, e.g. +01:00, to tell which of the two is "
     "meant."},
    {"ValueError", Origin::any, R"(^invalid unit abbreviation: (?P<unit>.*)$|^unit abbreviation w/o a number$)",
     "The values cannot be read as durations.<br>"
     "Please choose a column of durations such as '1 days 02:00:00', or another type."},
    {"ValueError", Origin::any, R"(^index must be monotonic increasing or decreasing$)",
     "The dates are not in order (a missing date is out of order too), so the step cannot move between "
     "them.<br>Please drop the rows without a date first, e.g. with 'Drop missing values', or sort the rows "
     "by the date."},
    {"AttributeError", Origin::any, R"(^Can only use \.dt accessor with datetimelike values$)",
     "The column does not hold dates.<br>"
     "Please choose a column of dates, or change its type to 'Datetime' first, e.g. with 'Change data type'."},
    {"AttributeError", Origin::any, R"(^Can only use \.str accessor with string values)",
     "The column does not hold text.<br>"
     "Please choose a column of text, or change its type to 'String/Text' first, e.g. with 'Change data "
     "type'."},

    // ------------------------------------------------------------ the shape of the result
    {"ValueError", Origin::any, R"(^cannot insert (?P<name>.*), already exists$)",
     "The dataframe has a column <b>{name}</b> already.<br>"
     "Please choose another name for the new column, or rename or drop the existing column first."},
    {"ValueError", Origin::any,
     R"(^Length of values \((?P<values>\d+)\) does not match length of index \((?P<rows>\d+)\)$)",
     "The result has {values} values, but the dataframe has {rows} rows.<br>"
     "Please give one value per row, or one value for all rows."},
    {"ValueError", Origin::any, R"(^Columns must be same length as key$)",
     "The result has another number of columns than the columns it is written to.<br>"
     "Please make the result a single column, or write it to as many columns as it has."},
    {"ValueError", Origin::any, R"(^Cannot set a DataFrame with multiple columns to the single column (?P<name>.*)$)",
     "The result has several columns, but it fills the one column <b>{name}</b>.<br>"
     "Please make the result a single column."},

    {"pandas.errors.DataError", Origin::any, R"(^No numeric types to aggregate$)",
     "The calculation needs numbers, but the columns it is applied to hold none.<br>"
     "Please choose columns of numbers, or another calculation."},

    // ------------------------------------------------------------ bins
    {"ValueError", Origin::any, R"(^Cannot cut empty array$)",
     "The column has no values to put into bins.<br>Please choose a column that holds values."},
    {"ValueError", Origin::any, R"(^Bin edges must be unique)",
     "The edges of the bins are not distinct: the column may hold a single value, or missing values "
     "only.<br>Please give distinct edges, or choose another column."},
    {"ValueError", Origin::any, R"(^`bins` should be a positive integer)",
     "The number of bins must be a whole number above 0.<br>Please type a number of bins, e.g. 5."},
    // A number of bins spans the smallest to the largest value, which inf or -inf leaves without an end.
    {"ValueError", Origin::any, R"(^cannot specify integer `bins` when input data contains infinity)",
     "The column holds infinite values (inf or -inf), so it cannot be cut into a number of equally wide "
     "bins.<br>Please give the bin edges as a list instead, e.g. [0, 10, 100, inf], or replace the infinite "
     "values first, e.g. with 'Replace exact values'."},
    {"ValueError", Origin::any, R"(^bins must increase monotonically)",
     "The edges of the bins must increase from left to right.<br>Please list them in increasing order."},
    {"ValueError", Origin::any, R"(^Bin labels must be one fewer than the number of bin edges)",
     "There must be one label fewer than there are edges (each label names the bin between two edges).<br>"
     "Please give one label per bin."},

    // ------------------------------------------------------------ code the user typed
    {"SyntaxError", Origin::code, R"(^(?P<problem>.*?) \(<string>, line \d+\)$)",
     "What you typed cannot be read as Python code: <b>{problem}</b>.<br>"
     "Please check it for unclosed brackets or quotes and for characters that do not belong there; text "
     "needs quotes, e.g. 'text'."},
    {"NameError", Origin::code, R"(^name (?P<name>.*) is not defined$)",
     "The name <b>{name}</b> is not known.<br>"
     "Please check its spelling; text needs quotes, e.g. 'text'."},
    {"re.error", Origin::any, R"(^(?P<problem>.*?)(?: at position \d+)?(?: \(line \d+, column \d+\))?$)",
     "What was typed as a regular expression cannot be read: <b>{problem}</b>.<br>"
     "Please correct it, e.g. close every bracket, or write \\( to find a bracket itself."},
    {"ZeroDivisionError", Origin::code, R"(division by zero|modulo by zero)",
     "The step divides a number by zero.<br>Please check the divisions in what you typed."},
};

// The longest text of the data that a message repeats; longer texts are cut with an ellipsis.
constexpr long kMaxQuotedLength = 80;

// Whether the error arose in the step's generated code (run with exec/eval from a string) rather
// than in a form's own code: a traceback frame of "<string>", or a syntax error of such code.
bool arose_in_code(py::handle error) {
    if (py::isinstance(error, zvx::builtins("SyntaxError"))) {
        return zvx::equals(py::getattr(error, "filename", py::none()), "<string>");
    }
    py::object trace = py::getattr(error, "__traceback__", py::none());
    while (!trace.is_none()) {
        if (zvx::equals(trace.attr("tb_frame").attr("f_code").attr("co_filename"), "<string>")) return true;
        trace = trace.attr("tb_next");
    }
    return false;
}

// A class of a module that is not installed (pytz, which pandas 3 no longer needs) matches no error.
bool is_one_of(py::handle error, const char* types) {
    py::module_ python = zvx::import("builtins");
    for (py::handle name : py::str(types).attr("split")()) {
        py::list parts = name.attr("rsplit")(".", 1);
        py::object type;
        if (py::len(parts) == 1) {
            type = python.attr(name);
        } else {
            try {
                type = py::module_::import(py::str(parts[0]).cast<std::string>().c_str()).attr(parts[1]);
            } catch (py::error_already_set& missing) {
                if (!missing.matches(PyExc_ImportError)) throw;
                continue;
            }
        }
        if (py::isinstance(error, type)) return true;
    }
    return false;
}

py::str quoted(py::handle text) {
    py::str value = text.is_none() ? py::str("") : py::str(text);
    if (py::len(value) > static_cast<std::size_t>(kMaxQuotedLength)) {
        value = py::str(value[py::slice(0, kMaxQuotedLength, 1)]) + py::str("\u2026");
    }
    return zvx::escape(value);
}

}  // namespace

py::object explain_error(py::handle error, bool in_form) {
    if (py::isinstance(error, zvx::import("zorvex.helper.error").attr("ZorvexError"))) {
        py::tuple args = error.attr("args");
        return args.empty() ? py::str(error) : py::str(args[0]);
    }
    // DataFrame.astype adds the column to the message of the failed conversion: the rows match the
    // message itself.
    py::module_ re = zvx::import("re");
    py::str text = re.attr("sub")(R"(: Error while type casting for column .*$)", "", py::str(error), "flags"_a = re.attr("S"));
    // Outside a step's code, the rows for a form's own code apply only while a form runs a step:
    // elsewhere (a chart's calculation, say) nobody typed the text such an error names.
    const Origin origin = arose_in_code(error) ? Origin::code : in_form ? Origin::form : Origin::any;
    for (const Translation& row : kTranslations) {
        if (row.origin != Origin::any && row.origin != origin) continue;
        if (!is_one_of(error, row.types)) continue;
        py::object match = re.attr("search")(row.pattern, text);
        if (match.is_none()) continue;
        py::dict fields;
        for (auto item : py::dict(match.attr("groupdict")())) fields[item.first] = quoted(item.second);
        return py::str(row.message).attr("format")(**fields);
    }
    return py::none();
}

// The attribute that marks an error raised after the keeper took the step.
constexpr const char* kStepKeptMark = "_zorvex_step_kept";

void mark_step_kept(py::handle error) {
    try {
        py::setattr(error, kStepKeptMark, py::bool_(true));
        error.attr("add_note")("The step was applied: the frame keeper holds it. The error arose while "
                               "showing it.");
    } catch (py::error_already_set&) {
        // An exception object that takes no attribute stays as it is: the error itself must reach
        // the caller.
    }
}

bool step_was_kept(py::handle error) {
    return py::getattr(error, kStepKeptMark, py::bool_(false)).is(py::bool_(true));
}

py::str refusal_message(py::handle error, bool step) {
    if (step && step_was_kept(error)) {
        // The table tells why a step could not run; this one ran, and what failed was showing it.
        py::str own = py::isinstance(error, zvx::import("zorvex.helper.error").attr("ZorvexError"))
                          ? py::str(explain_error(error))
                          : zvx::html("<b>{}</b>: {}", py::type::handle_of(error).attr("__name__"), error);
        return py::str(own + py::str("<br><br>The step was applied and is kept (in the step history and "
                                     "the exported code), but showing it failed, so what is shown may "
                                     "be out of date.<br>Please click Undo to take the step back, or go "
                                     "on with the next step."));
    }
    py::object explained = explain_error(error, step);
    if (!explained.is_none()) return py::str(explained);
    py::str raw = zvx::html("<b>{}</b>: {}", py::type::handle_of(error).attr("__name__"), error);
    if (!step) return raw;
    return py::str(raw + py::str("<br><br>The step was not applied; the data is unchanged."));
}

py::list error_translations() {
    py::list rows;
    for (const Translation& row : kTranslations) {
        const char* origin = row.origin == Origin::code ? "code" : row.origin == Origin::form ? "form" : "any";
        rows.append(py::make_tuple(py::str(row.types), py::str(origin), py::str(row.pattern), py::str(row.message)));
    }
    return rows;
}

}  // namespace domain
