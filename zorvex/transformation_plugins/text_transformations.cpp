// zorvex.transformation_plugins.text_transformations: the plugins that work on text columns.
//
// StringTransformation is the kind guard: it finds the frame's text columns once, at construction,
// and builds and shows a plugin's form only when there is one. Nine plugins derive from it and
// from TransformationPlugin: splitting a column, six one-call conversions (lower, upper, title,
// capitalize, strip, length), finding and replacing, and extracting by position.
//
// Every text typed by the user enters the generated code as a Python literal of its exact value and
// the history line only escaped.
#include "zvx/zvx.hpp"
#include "domain/domain.hpp"
#include "domain/typed_numbers.hpp"

#include <string>

namespace {

const zvx::Globals G{"zorvex.transformation_plugins.text_transformations"};

// Builds an ipywidgets HTML widget from a fixed C string. The name is resolved through G at each
// call, so the module must already hold "widgets".
py::object html_widget(const char* text) { return G("widgets").attr("HTML")(text); }

// ---------------------------------------------------------------- the kind guard

void string_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    // The base constructor runs first because get_df and the other members used below depend on
    // the state it sets up.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list include;
    include.append("object");
    include.append("string");
    // Columns of both the object and the string dtype count as text, so a column of mixed Python
    // objects is offered as well.
    py::object texts = self.attr("get_df")().attr("select_dtypes")("include"_a = include);
    self.attr("string_columns") = py::list(texts.attr("columns"));
    // The hook runs only when at least one text column exists. In a frame without text, the
    // plugin's input widgets are never created, and render must not reach them.
    if (zvx::truthy(self.attr("has_string_columns")())) self.attr("init_string_transformation")();
}

py::bool_ has_string_columns(py::object self) {
    return py::bool_(py::len(self.attr("string_columns")) > 0);
}

// Dispatches on the same test as the constructor. With no text columns, the error notification
// goes into the outlet, and render_string_transformation, which would read inputs that were never
// built, is not called.
void string_render(py::object self) {
    if (zvx::truthy(self.attr("has_string_columns")())) {
        self.attr("render_string_transformation")();
        return;
    }
    py::object message = G("notification")(
        "<b>Error:</b> Currently, the dataframe contains no columns with data type string.",
        "type"_a = "error");
    self.attr("outlet").attr("set_content")(message);
}

void hook_does_nothing(py::object /*self*/) {}

// The options of the plugins that open on one column (SplitString, FindAndReplaceText): the column
// chosen beforehand and whether its input takes the focus. Read before the base constructor, which
// builds the form from them.
void take_column_options(py::object self, py::object options) {
    self.attr("selected_column_name") = options.attr("get")("selected_column_name", py::none());
    // Without the option, the column input takes the focus (default true).
    self.attr("focus_after_init") = options.attr("get")("focus_column_input_after_init", true);
}

// The new column is named after the chosen column (empty without one).
void name_after_column(py::object self, py::object column) {
    // None becomes the empty string so that set_column always receives text. For example, choosing
    // "city" names the new column "city", and clearing the chooser names it "".
    self.attr("set_column")(column.is_none() ? py::object(py::str("")) : column);
}

// ---------------------------------------------------------------- the six one-call conversions

py::str simple_code(py::object plugin, py::object function_name) {
    // The name goes into the generated code unquoted, through zvx::raw, so anything that is not a
    // str forming a single identifier is refused before any line is built.
    if (!py::isinstance<py::str>(function_name) || !zvx::truthy(function_name.attr("isidentifier")())) {
        zvx::raise(PyExc_ValueError,
                   py::str("string_function_name must be the name of a method of the .str accessor"));
    }
    py::object suffix = plugin.attr("new_column_name_suffix_input").attr("value");
    py::object columns = plugin.attr("columns_input").attr("value");
    // A new column takes a name that no column of the frame holds yet (a_lower_2 when a_lower
    // exists); an empty suffix converts the columns in place, as the user asks by clearing it.
    py::set taken;
    // Without get_df, the set starts empty, and only names produced in this call are kept apart.
    if (py::hasattr(plugin, "get_df")) taken = py::set(plugin.attr("get_df")().attr("columns"));
    py::list lines;
    // With no columns chosen, the loop adds nothing, and the result is the empty string.
    for (py::handle column : columns) {
        // For example, column "a" and suffix "_lower" give "a_lower". With an empty suffix, the
        // result equals the column, so the column is overwritten.
        py::object new_column = zvx::concat({py::reinterpret_borrow<py::object>(column), suffix});
        // Only a genuinely new name is made free. An in-place conversion keeps the column's own
        // name, even though that name is taken.
        if (!new_column.equal(column)) new_column = domain::free_column_name(taken, new_column);
        // Each name given out is recorded, so two chosen columns whose names plus the suffix
        // collide still get distinct target columns.
        taken.add(new_column);
        // The column names go in as literals, while the method name goes in raw, because it must
        // appear as an attribute and not as a string.
        lines.append(zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].str.{}()", new_column, column,
                               zvx::raw(function_name)));
    }
    return py::str("\n").attr("join")(lines);
}

// One row of kSimple describes a complete one-call conversion plugin. define_simple turns each row
// into a class whose methods read that row.
struct Simple {
    // The Python class name under which the plugin is registered in the module.
    const char* cls;
    // The plugin's display name, stored as its "name" attribute.
    const char* name;
    // The middle part of the plugin's description, which description_of places between the
    // module's prefix and suffix.
    const char* phrase;
    const char* doc;           // nullptr: no documentation text
    const char* title;
    const char* notice;        // a plain notification above the form, or nullptr
    const char* before;        // the text before the column input
    const char* after;         // the text after it, or nullptr
    const char* description;   // the history line; {} stands for the list of columns
    const char* function;      // the method of the .str accessor
    const char* suffix;        // the default suffix of the new columns
    const char* hook;          // the method for scripted use, or nullptr
    // When true, the scripted hook also takes a suffix and writes it into the suffix input.
    // Otherwise, the hook sets only the columns.
    bool hook_sets_suffix;
};

// Six rows, one per class. Only the first row has hook_sets_suffix set, and only the last has no
// hook or sets a notice.
const Simple kSimple[] = {
    {"ToLowercase", "Convert to lowercase", ": convert text to lowercase ", nullptr, "To lower case",
     nullptr, "Convert", "to lowercase", "Convert {} to <b>lowercase</b>", "lower", "_lower",
     "test_set_to_lowercase_input", true},
    {"ToUppercase", "Convert to uppercase", ": convert text to uppercase ", nullptr, "To uppercase",
     nullptr, "Convert", "to uppercase", "Convert {} to <b>uppercase</b>", "upper", "_upper",
     "test_set_to_uppercase_input", false},
    {"ToTitle", "Capitalize every word", ": put a capital letter at the beginning of each new word ",
     nullptr, "Capitalize every word", nullptr, "Capitalize every word in", nullptr,
     "<b>Capitalize every word</b> in {}", "title", "_title", "test_set_to_title_input", false},
    {"Capitalize", "Capitalize", ": put a capital letter at the beginning of each cell ",
     "Put a capital letter at the beginning of each string in a cell.", "Capitalize text", nullptr,
     "Capitalize text in", nullptr, "<b>Capitalize</b> text in {}", "capitalize", "_capitalize",
     "test_set_capitalize_input", false},
    {"RemoveLeadingAndTrailingWhitespaces", "Remove leading and trailing whitespaces",
     ": remove leading and trailing whitespaces in text column ", nullptr,
     "Remove leading and trailing whitespaces", nullptr, "Remove leading and trailing whitespaces in",
     nullptr, "<b>Remove leading and trailing whitespaces</b> in {}", "strip", "_stripped",
     "test_set_remove_whitespaces_input", false},
    {"LengthOfString", "Count the characters in text",
     ": count the characters in text (including spaces and punctuation) ", nullptr, "Count characters",
     "Spaces and punctuation will also be counted", "Count the characters in", nullptr,
     "<b>Count characters</b> in {}", "len", "_length", nullptr, false},
};

void simple_init(const Simple& s, py::object self) {
    // The chooser lists the text columns found at construction and allows several to be picked.
    // simple_code reads its value as the list of columns to convert.
    self.attr("columns_input") =
        G("Multiselect")("options"_a = self.attr("string_columns"), "placeholder"_a = "Choose column(s)",
                         "focus_after_init"_a = true, "width"_a = "lg");
    // The suffix input starts at the row's default, for example "_lower". Clearing it makes the
    // generated code overwrite the chosen columns.
    self.attr("new_column_name_suffix_input") =
        G("Text")("description"_a = G("NEW_COLUMN_NAME_SUFFIX_INPUT_DESCRIPTION"), "value"_a = s.suffix,
                  "placeholder"_a = G("NEW_COLUMN_NAME_SUFFIX_INPUT_PLACEHOLDER"), "execute"_a = self,
                  "width"_a = "lg");
}

// The content is assembled in this order: an optional notice, the leading text, the column
// chooser, the optional trailing text, and then the suffix input.
void simple_render(const Simple& s, py::object self) {
    py::list content;
    if (s.notice) content.append(G("notification")(s.notice));
    content.append(html_widget(s.before));
    content.append(self.attr("columns_input"));
    if (s.after) content.append(html_widget(s.after));
    content.append(self.attr("new_column_name_suffix_input"));
    self.attr("set_title")(s.title);
    self.attr("set_content")(*content);
}

py::str simple_description(const Simple& s, py::object self) {
    // list_to_string escapes the names itself.
    py::object columns = G("list_to_string")(self.attr("columns_input").attr("value"));
    // The list string is passed as markup so it is not escaped a second time, and it fills the {}
    // of the row's description. For example, the lowercase row with columns a and b yields
    // "Convert a, b to lowercase" in bold style, in whatever form list_to_string gives the list.
    return zvx::html(s.description, zvx::markup(columns));
}

// Both arguments are checked before either input is touched, so a rejected argument leaves the
// form as it was.
void simple_hook(const Simple& s, py::object self, py::object column_names, py::object suffix) {
    domain::require_list_or_none(column_names, s.hook, "column_names");
    if (s.hook_sets_suffix) domain::require_text_or_none(suffix, s.hook, "suffix");
    self.attr("columns_input").attr("value") = column_names;
    if (s.hook_sets_suffix) self.attr("new_column_name_suffix_input").attr("value") = suffix;
}

// For example, the lowercase row gives "Change text" + ": convert text to lowercase " + "(string
// transformation)".
py::object description_of(py::module_& m, const char* phrase) {
    return zvx::concat({m.attr("STRING_TRANSFORMATION_DESCRIPTION_PREFIX"), py::str(phrase),
                        m.attr("STRING_TRANSFORMATION_DESCRIPTION_SUFFIX")});
}

// StringTransformation comes first, so its constructor and render are found before
// TransformationPlugin's in the method resolution order.
py::tuple plugin_bases(py::module_& m) {
    return py::make_tuple(m.attr("StringTransformation"), m.attr("TransformationPlugin"));
}

void define_simple(py::module_& m, const Simple& s) {
    // The pointer targets a row of the static kSimple array, which lives as long as the module, so
    // every lambda below can keep it.
    const Simple* p = &s;
    zvx::Class c(m, s.cls, plugin_bases(m), s.doc);
    c.attr("name", py::str(s.name))
        .attr("description", description_of(m, s.phrase))
        .method("init_string_transformation", [p](py::object self) { simple_init(*p, self); })
        .method("render_string_transformation", [p](py::object self) { simple_render(*p, self); })
        .method("get_description", [p](py::object self) { return simple_description(*p, self); })
        .method("get_code", [p](py::object self) {
            // The code is produced by the module's own get_simple_string_transformation_code,
            // looked up at call time, with the row's .str method name.
            return G("get_simple_string_transformation_code")(self, p->function);
        });
    // Rows without a hook (LengthOfString) get no scripted setter.
    if (!s.hook) return;
    if (s.hook_sets_suffix) {
        // The suffix parameter defaults to the row's own suffix, so a call that gives only the
        // columns restores the default suffix.
        c.method(s.hook,
                 [p](py::object self, py::object column_names, py::object suffix) {
                     simple_hook(*p, self, column_names, suffix);
                 },
                 py::arg("column_names"), py::arg("suffix") = s.suffix,
                 py::doc("Choose the columns and the suffix (for scripted use)."));
    } else {
        c.method(s.hook,
                 [p](py::object self, py::object column_names) {
                     simple_hook(*p, self, column_names, py::none());
                 },
                 py::arg("column_names"), py::doc("Choose the columns (for scripted use)."));
    }
}

// ---------------------------------------------------------------- SplitString

void split_init(py::object cls, py::object self, py::args args, py::object options,
                py::kwargs kwargs) {
    // The column options and the pattern are stored before the base constructor runs, because that
    // constructor calls split_init_widgets, which reads them.
    take_column_options(self, options);
    self.attr("selected_pattern") = options.attr("get")("selected_pattern", "");
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
}

void split_init_widgets(py::object self) {
    // The chooser starts on the preselected column, or on None when none was given.
    self.attr("column_input") =
        G("Singleselect")("options"_a = self.attr("string_columns"), "value"_a = self.attr("selected_column_name"),
                          "placeholder"_a = "Choose column", "focus_after_init"_a = self.attr("focus_after_init"),
                          "width"_a = "lg");
    self.attr("pattern_input") = G("Text")("description"_a = "Separator", "value"_a = self.attr("selected_pattern"),
                                           "placeholder"_a = "", "execute"_a = self, "width"_a = "lg");
    // When unchecked, split_code escapes the separator so it is matched literally.
    self.attr("use_regular_expression") = zvx::checkbox("Use regular expression in Separator");
    // The limit is typed as text and read by split_limit only when code is generated. An empty
    // input means no limit.
    self.attr("max_number_of_splits") =
        G("Text")("description"_a = "Max number of splits, empty for no limit",
                  "placeholder"_a = "Max number of splits, optional", "execute"_a = self, "width"_a = "lg");
}

void split_render(py::object self) {
    self.attr("set_title")("Split string");
    self.attr("set_content")(self.attr("column_input"), self.attr("pattern_input"),
                             self.attr("use_regular_expression"), self.attr("max_number_of_splits"));
}

py::str split_description(py::object self) {
    // The column and separator are filled into the HTML template, which handles their escaping.
    return zvx::html("<b>Manipulate strings</b> of '{}' and perform a split on '{}'",
                     self.attr("column_input").attr("value"), self.attr("pattern_input").attr("value"));
}

// The characters that a regular expression reads as syntax (and white space, which the verbose
// flag would) get a backslash in front, in one pass: a backslash put in is never escaped again.
bool needs_escape(char32_t c) {
    static const std::u32string special = U"()[]{}?*+-|^$\\.&~# \t\n\r\v\f";
    return special.find(c) != std::u32string::npos;
}

py::str split_escape(py::object /*self*/, py::object string) {
    // Only str is accepted, and the error message follows the form of a Python argument type
    // error.
    if (!py::isinstance<py::str>(string)) {
        zvx::raise(PyExc_TypeError, py::str("_escape() argument 'string' must be str, not {}")
                                        .format(py::type::of(string).attr("__name__")));
    }
    std::u32string escaped;
    // The text is walked one code point at a time, so characters outside the basic plane are kept
    // whole.
    for (char32_t c : zvx::to_u32(string)) {
        if (needs_escape(c)) escaped.push_back(U'\\');
        escaped.push_back(c);
    }
    return zvx::from_u32(escaped);
}

// The typed limit of splits: empty for none, else a whole number (0 or less for none).
py::object split_limit(py::object self) {
    py::object text = self.attr("max_number_of_splits").attr("value");
    // Input that is empty or only white space gives 0, which split_code treats as no limit.
    if (py::len(text.attr("strip")()) == 0) return py::int_(0);
    domain::NumberInput input{"maximum number of splits",
                              "Please type a whole number, e.g. 2, or leave it empty to split at every separator"};
    input.whole = true;
    // Non-whole input raises the error that carries the hint above. For example, "2" gives 2, and
    // "2.5" is refused.
    return domain::read_number(text, input);
}

// The separator is a literal of its exact value: escaped first when it is meant literally (pandas
// reads a separator longer than one character as a regular expression), as typed otherwise.
py::str split_code(py::object self) {
    py::object separator = self.attr("pattern_input").attr("value");
    if (!zvx::truthy(self.attr("use_regular_expression").attr("value"))) {
        // The escaping goes through the _escape method rather than the free function, so it
        // follows whatever _escape the instance has.
        separator = self.attr("_escape")(separator);
    }
    py::object limit = split_limit(self);
    py::object splits = py::str("");
    // Only a positive limit adds the n argument. For example, "3" adds ", n=3", while empty, "0"
    // or "-1" add nothing, so pandas splits at every separator.
    if (limit > py::int_(0)) splits = zvx::code(", n={}", limit);
    py::object column = self.attr("column_input").attr("value");
    // The parts join the frame side by side, row for row: a join on the index would repeat rows
    // whose index label occurs more than once.
    zvx::Raw parts = zvx::raw(domain::free_temporary_name(self, "split_df"));
    // For column "name" split into three parts, the new columns are "name_0", "name_1" and
    // "name_2", appended to the right of the existing columns.
    return zvx::code(
        "{} = {DF_OLD}[{}].str.split({}{}, expand=True)\n"
        "{}.columns = [{} + f\"_{{id_}}\" for id_ in range(len({}.columns))]\n"
        "{DF_OLD} = pd.concat([{DF_OLD}, {}], axis=1)",
        parts, column, separator, zvx::raw(splits), parts, column, parts, parts);
}

void split_hook(py::object self, py::object column_name, py::object separator,
                py::object use_regular_expression, py::object max_number_of_splits) {
    // Named in the require_* messages, so a rejected argument points at this setter.
    const char* hook = "test_set_split_string_input";
    domain::require_text_or_none(column_name, hook, "column_name");
    domain::require_text_or_none(separator, hook, "separator");
    domain::require_text_or_none(max_number_of_splits, hook, "max_number_of_splits");
    self.attr("column_input").attr("value") = column_name;
    self.attr("pattern_input").attr("value") = separator;
    // The box and the limit are written as given. The limit is checked as text only, and its
    // number is read later, by split_limit.
    self.attr("use_regular_expression").attr("value") = use_regular_expression;
    self.attr("max_number_of_splits").attr("value") = max_number_of_splits;
}

// ---------------------------------------------------------------- FindAndReplaceText

void find_init(py::object cls, py::object self, py::args args, py::object options,
               py::kwargs kwargs) {
    // The preset find text is stored before the base constructor, because find_init_widgets reads
    // self.find to prefill the find input.
    take_column_options(self, options);
    self.attr("find") = options.attr("get")("find", "");
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
}

// The column chooser's change callback: `self` is bound, the chooser comes last.
void find_column_changed(py::object self, py::object chooser) {
    // The chooser's current value is passed on, so the rename logic sees the newly chosen column.
    self.attr("user_changed_column_input")(chooser.attr("value"));
}

void find_init_widgets(py::object self) {
    // The partial binds self first, so the widget's callback, which passes the chooser, arrives as
    // find_column_changed(self, chooser).
    py::object on_change = zvx::partial(zvx::function("_column_changed", find_column_changed), self);
    self.attr("column_input") =
        G("Singleselect")("options"_a = self.attr("string_columns"), "placeholder"_a = "Choose column",
                          "value"_a = self.attr("selected_column_name"),
                          "focus_after_init"_a = self.attr("focus_after_init"), "on_change"_a = on_change,
                          "width"_a = "lg");
    self.attr("find_input") = G("Text")("description"_a = "Find", "value"_a = self.attr("find"),
                                        "placeholder"_a = "", "execute"_a = self);
    self.attr("replace_input") = G("Text")("description"_a = "and replace with", "value"_a = "",
                                           "placeholder"_a = "", "execute"_a = self);
    self.attr("use_regular_expression") = zvx::checkbox("Use regular expression in find");
    // The callback does not fire for the initial value, so the new column name is set here once,
    // from the preselected column or empty without one. This must come after column_input exists.
    self.attr("user_changed_column_input")(self.attr("column_input").attr("value"));
}

void find_render(py::object self) {
    self.attr("set_title")("Find and replace text");
    // rename_column_group is not created in this file. It must already exist on the instance by
    // the time render runs.
    self.attr("set_content")(self.attr("column_input"), self.attr("find_input"), self.attr("replace_input"),
                             self.attr("use_regular_expression"), self.attr("rename_column_group"));
}

// Split and extract without a chosen column (the chooser's empty entry): said before any code runs.
py::bool_ column_is_chosen(py::object self) {
    // An empty chooser value is None, and it stops the transformation with a ZorvexError before
    // get_code is reached.
    if (self.attr("column_input").attr("value").is_none()) {
        zvx::raise_zorvex_error(py::str("No column is selected.<br>Please select a column"));
    }
    return py::bool_(true);
}

py::bool_ find_is_valid(py::object self) {
    if (self.attr("column_input").attr("value").is_none()) {
        // The message is framed by a newline and indents of sixteen and twelve spaces, so its
        // layout is fixed by these counts.
        std::string indent(16, ' ');
        zvx::raise_zorvex_error(py::str(
            "\n" + indent + "You haven't specified the column in which you want to replace text.\n" +
            indent + "Please select a column.\n" + std::string(12, ' ')));
    }
    return py::bool_(true);
}

py::str find_description(py::object self) {
    return zvx::html("<b>Manipulate strings</b> of '{}' via Find '{}' and Replace with '{}'",
                     self.attr("column_input").attr("value"), self.attr("find_input").attr("value"),
                     self.attr("replace_input").attr("value"));
}

// Both texts are literals of their exact values: taken literally, or as a pattern and a
// replacement template (with its backreferences) when the box is checked.
py::str find_code(py::object self) {
    // The target column comes from new_column_name_input, which user_changed_column_input names
    // after the chosen column. The same name as the source overwrites it in place.
    return zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].str.replace({}, {}, regex={})",
                     self.attr("new_column_name_input").attr("value"),
                     self.attr("column_input").attr("value"), self.attr("find_input").attr("value"),
                     self.attr("replace_input").attr("value"),
                     zvx::raw(py::str(zvx::truthy(self.attr("use_regular_expression").attr("value"))
                                          ? "True" : "False")));
}

void find_hook(py::object self, py::object column_name, py::object find_string,
               py::object replace_string, py::object use_regular_expression) {
    // Named in the require_* messages, so a rejected argument points at this setter.
    const char* hook = "test_set_find_replace_input";
    domain::require_text_or_none(column_name, hook, "column_name");
    domain::require_text_or_none(find_string, hook, "find_string");
    domain::require_text_or_none(replace_string, hook, "replace_string");
    self.attr("column_input").attr("value") = column_name;
    self.attr("find_input").attr("value") = find_string;
    self.attr("replace_input").attr("value") = replace_string;
    // The box is written as given, without a type check, unlike the three texts.
    self.attr("use_regular_expression").attr("value") = use_regular_expression;
}

// ---------------------------------------------------------------- ExtractText

void extract_column_changed(py::object self, py::object chooser) {
    // Unlike FindAndReplaceText, no method sits in between, so the new column name is set directly
    // from the chooser's value.
    name_after_column(self, chooser.attr("value"));
}

void extract_init_widgets(py::object self) {
    // The partial binds self first, so the widget's call arrives as extract_column_changed(self,
    // chooser).
    py::object on_change = zvx::partial(zvx::function("_column_changed", extract_column_changed), self);
    self.attr("column_input") =
        G("Singleselect")("options"_a = self.attr("string_columns"), "placeholder"_a = "Choose column",
                          "focus_after_init"_a = true, "on_change"_a = on_change, "width"_a = "lg");
    self.attr("start_position") = G("Text")("description"_a = "Start position",
                                            "placeholder"_a = "from the beginning", "execute"_a = self,
                                            "width"_a = "lg");
    self.attr("stop_position") = G("Text")("description"_a = "Stop position", "placeholder"_a = "until the end",
                                           "execute"_a = self, "width"_a = "lg");
    // The name is seeded once from the chooser's starting value, because no change event reports
    // it.
    extract_column_changed(self, self.attr("column_input"));
}

void extract_render(py::object self) {
    self.attr("set_title")("Extract text based on position");
    self.attr("set_content")(self.attr("column_input"), self.attr("start_position"),
                             self.attr("stop_position"), self.attr("rename_column_group"));
}

// Shared by the start and stop fields. An empty field means an open end, and anything else must be
// a whole number.
py::object position_value(py::object /*self*/, py::object field) {
    py::object value = field.attr("value");
    // Only the exact empty string counts as empty here. A field holding only spaces goes on to
    // read_number.
    if (zvx::equals(value, "")) return py::none();
    domain::NumberInput input{"position", "Please type a whole number, e.g. 0, 3 or -1, or leave it empty"};
    input.whole = true;
    // Negative numbers are allowed and count from the end, as Python slicing does. For example,
    // start "0" with stop "-1" drops each value's last character.
    return domain::read_number(value, input);
}

py::str extract_description(py::object self) {
    // Both positions are read and checked here as well, so a non-whole entry fails while the
    // description is built.
    py::object start = self.attr("_get_start_position")();
    py::object stop = self.attr("_get_stop_position")();
    return zvx::html("<b>Extract text</b> from '{}' from the position '{}' until the position '{}'",
                     self.attr("column_input").attr("value"),
                     start.is_none() ? py::object(py::str("beginning")) : start,
                     stop.is_none() ? py::object(py::str("end")) : stop);
}

// A None position fills start or stop with an open end, so both fields left empty copy the whole
// text into the new column.
py::str extract_code(py::object self) {
    return zvx::code("{DF_OLD}[{}] = {DF_OLD}[{}].str.slice(start={}, stop={})",
                     self.attr("new_column_name_input").attr("value"),
                     self.attr("column_input").attr("value"), self.attr("_get_start_position")(),
                     self.attr("_get_stop_position")());
}

}  // namespace

PYBIND11_MODULE(text_transformations, m) {
    m.doc() = "Transformation plugins for text columns: split, convert, strip, count, find and "
              "replace, extract.";
    // The names are imported into the module because G looks them up there at call time. They must
    // be present before any plugin is built.
    for (const char* name : {"TransformationPlugin", "DF_OLD", "Text", "Singleselect", "Multiselect"}) {
        m.attr(name) = zvx::from_import("zorvex.plugins", name);
    }
    for (const char* name : {"Transformation", "safe_cast", "notification", "list_to_string",
                             "string_to_code", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    // The HTML widgets used by html_widget come from this module attribute.
    m.attr("widgets") = zvx::ipywidgets();

    // These two constants frame every plugin's description in description_of, so they must be set
    // before any class below is defined.
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_PREFIX") = py::str("Change text");
    m.attr("STRING_TRANSFORMATION_DESCRIPTION_SUFFIX") = py::str("(string transformation)");
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_DESCRIPTION") =
        py::str("Suffix of new column name - empty for overwriting column(s)");
    m.attr("NEW_COLUMN_NAME_SUFFIX_INPUT_PLACEHOLDER") = py::str("Suffix of new column name(s)");

    // Exposed at module level, so each one-call plugin's get_code reaches it through G.
    zvx::def(m, "get_simple_string_transformation_code", simple_code,
             py::arg("string_transformation_object"), py::arg("string_function_name"),
             py::doc("The code of a one-call text conversion: for each chosen column of the plugin's "
                     "`columns_input`, one line that writes the column's values converted by the .str "
                     "method `string_function_name` into the column named by the column's name and the "
                     "suffix of `new_column_name_suffix_input`."));

    // Defined before every plugin class, because plugin_bases reads StringTransformation from the
    // module.
    zvx::Class(m, "StringTransformation", m.attr("Transformation"))
        .init_cls(string_init)
        .method("has_string_columns", has_string_columns,
                py::doc("Whether the frame has at least one text column."))
        .method("render", string_render)
        .method("init_string_transformation", hook_does_nothing,
                py::doc("Hook: build the plugin's inputs. Called once, by the constructor, when the "
                        "frame has text columns."))
        .method("render_string_transformation", hook_does_nothing,
                py::doc("Hook: set the title and the content. Called by render when the frame has "
                        "text columns."));

    py::dict no_options;  // made once, shared by every plugin given no options; only ever read
    zvx::Class(m, "SplitString", plugin_bases(m))
        .attr("name", py::str("Split text column"))
        .attr("description", description_of(m, ": split a column based on a delimiter "))
        .init_cls(split_init, py::arg("default_manipulation_options") = no_options)
        .method("init_string_transformation", split_init_widgets)
        .method("render_string_transformation", split_render)
        .method("is_valid_transformation", column_is_chosen)
        .method("get_description", split_description)
        .method("get_code", split_code)
        .method("_escape", split_escape, py::arg("string"),
                py::doc("`string` with a backslash before each character that a regular expression "
                        "reads as syntax, and before white space."))
        .method("test_set_split_string_input", split_hook, py::arg("column_name"), py::arg("separator"),
                py::arg("use_regular_expression") = false, py::arg("max_number_of_splits") = "0",
                py::doc("Set the column, the separator, the regular-expression box and the maximum "
                        "number of splits (for scripted use)."));

    // Runs after StringTransformation and TransformationPlugin are in the module, since each class
    // takes both as bases.
    for (const Simple& s : kSimple) define_simple(m, s);

    // FindAndReplaceText gets its own empty dict rather than sharing SplitString's.
    py::dict no_find_options;
    zvx::Class(m, "FindAndReplaceText", plugin_bases(m), "Find and replace a substring in a column")
        .attr("name", py::str("Find and replace text in column"))
        .attr("description", description_of(m, ": substitute (partial) text in a single column "))
        .init_cls(find_init, py::arg("default_manipulation_options") = no_find_options)
        .method("init_string_transformation", find_init_widgets)
        .method("user_changed_column_input", name_after_column, py::arg("column"),
                py::doc("Name the new column after the chosen `column` (empty without one)."))
        .method("render_string_transformation", find_render)
        .method("is_valid_transformation", find_is_valid)
        .method("get_description", find_description)
        .method("get_code", find_code)
        .method("test_set_find_replace_input", find_hook, py::arg("column_name"), py::arg("find_string"),
                py::arg("replace_string"), py::arg("use_regular_expression"),
                py::doc("Set the column, the find text, the replacement and the regular-expression box "
                        "(for scripted use)."));

    zvx::Class(m, "ExtractText", plugin_bases(m), "Extract text based on position")
        .attr("name", py::str("Extract text based on position"))
        .attr("description", description_of(m, ": extract a text from a column based on position of text "))
        .method("init_string_transformation", extract_init_widgets)
        .method("render_string_transformation", extract_render)
        .method("_get_position_value", position_value, py::arg("position_text_field"),
                py::doc("None for an empty input, else its text as a whole number (ZorvexError when "
                        "it is none)."))
        .method("_get_start_position",
                [](py::object self) { return self.attr("_get_position_value")(self.attr("start_position")); })
        .method("_get_stop_position",
                [](py::object self) { return self.attr("_get_position_value")(self.attr("stop_position")); })
        .method("is_valid_transformation", column_is_chosen)
        .method("get_description", extract_description)
        .method("get_code", extract_code);
}
