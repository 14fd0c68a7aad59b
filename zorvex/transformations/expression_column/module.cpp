// zorvex.transformations.expression_column: a new column (or a column written anew) from a formula
// in which the frame's columns are written by their bare names.
//
// Before every run the formula is rewritten so that each column name becomes a column reference of
// the step's input frame (formula.hpp holds that text logic); the step's code assigns the result to
// the new column of that same frame.
#include "formula.hpp"
#include "zvx/zvx.hpp"

namespace {

namespace fx = zorvex::formula;

const zvx::Globals G{"zorvex.transformations.expression_column"};

const char* const kHelpText =
    "\n"
    "    <p>Write any valid python code (including lambdas). You can call columns directly by their "
    "name.</p><br>\n"
    "    <p><b>Example</b></p>\n"
    "    <ul>\n"
    "        <li><code>(num_col_1 + num_col_2) / (num_col_3 ** 2)</code></li>\n"
    "        <li><code>bool_col_1 & ~bool_col_2 | bool_col_3</code></li>\n"
    "        <li><code>str_col.apply(lambda x: x[:2])</code></li>\n"
    "        <li><code>str_col_1 + \"_\" + str_col_2</code></li>\n"
    "    </ul>\n";

// ---------------------------------------------------------------- formula rewrite

// How Python reads a name typed beyond ASCII: its NFKC form (`ｎａｍｅ` is name), when that is an
// identifier; else no name.
fx::Text read_name(const fx::Text& text) {
    py::object name = zvx::import("unicodedata").attr("normalize")("NFKC", zvx::from_u32(text));
    if (!zvx::truthy(name.attr("isidentifier")())) return {};
    return zvx::to_u32(name);
}

// The names of a list of column names as text (a label that is not a str by its printed form).
std::vector<fx::Text> name_texts(const py::list& column_names) {
    std::vector<fx::Text> texts;
    texts.reserve(column_names.size());
    for (py::handle name : column_names) {
        texts.push_back(zvx::to_u32(py::isinstance<py::str>(name) ? py::str(name)
                                                                  : py::str(zvx::builtins("str")(name))));
    }
    return texts;
}

py::list as_list(py::handle column_names) {
    if (!py::isinstance<py::list>(column_names)) throw py::type_error("column_names must be a list");
    return py::reinterpret_borrow<py::list>(column_names);
}

struct Placed {
    py::str formula;
    py::dict translation;  // placeholder -> column reference, in numbering order
};

// The first pass over the names in the list's order; references are made (with string_to_code)
// for the names that occur in the formula, the only ones that can be rewritten.
Placed place(py::handle formula_obj, const py::list& column_names) {
    fx::Text formula = zvx::to_u32(formula_obj);
    std::vector<fx::Text> names = name_texts(column_names);
    std::vector<bool> found = fx::occurring(formula, names, read_name);
    std::vector<py::str> references(names.size());
    std::vector<fx::Text> reference_texts(names.size());
    std::vector<const fx::Text*> avoid{&formula};
    for (std::size_t i = 0; i < names.size(); ++i) {
        avoid.push_back(&names[i]);
        if (!found[i]) continue;
        references[i] = zvx::code("{DF_OLD}[{}]", column_names[i]);
        reference_texts[i] = zvx::to_u32(references[i]);
        avoid.push_back(&reference_texts[i]);
    }
    fx::FirstStep step = fx::first_step(formula, names, fx::choose_alphabet(avoid), read_name);
    Placed placed{zvx::from_u32(step.formula), py::dict()};
    for (const auto& [mark, index] : step.placed) placed.translation[zvx::from_u32(mark)] = references[index];
    return placed;
}

py::str second_step(py::handle formula, py::handle translation_dict) {
    std::vector<std::pair<fx::Text, fx::Text>> translation;
    for (auto item : py::reinterpret_borrow<py::dict>(translation_dict)) {
        translation.emplace_back(zvx::to_u32(item.first), zvx::to_u32(item.second));
    }
    return zvx::from_u32(fx::second_step(zvx::to_u32(formula), translation));
}

py::str replace_column_names(py::object formula, py::object column_names_obj) {
    py::list column_names = as_list(column_names_obj);
    std::vector<std::size_t> order = fx::longest_first(name_texts(column_names));
    py::list sorted;
    for (std::size_t index : order) sorted.append(column_names[index]);
    if (PyList_SetSlice(column_names.ptr(), 0, PY_SSIZE_T_MAX, sorted.ptr()) != 0) {
        throw py::error_already_set();
    }
    Placed placed = place(formula, column_names);
    return second_step(placed.formula, placed.translation);
}

py::tuple first_replacement_step(py::object formula, py::object column_names) {
    Placed placed = place(formula, as_list(column_names));
    return py::make_tuple(placed.formula, placed.translation);
}

py::str replace_token(py::object string, py::object token, py::object replacement) {
    return zvx::from_u32(fx::replace_token_not_after_quote(zvx::to_u32(string), zvx::to_u32(token),
                                                           zvx::to_u32(replacement)));
}

// ---------------------------------------------------------------- ExpressionColumn

// Submit callback of the formula input: its argument (the input) is ignored.
void run_execute(py::object transformation, py::object /*widget*/) {
    transformation.attr("execute")();
}

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::list css_classes;
    css_classes.append("zorvex-new-column-name");
    self.attr("new_column_input") =
        G("Text")("focus_after_init"_a = true, "description"_a = "New column name", "width"_a = "lg",
                  "execute"_a = self, "css_classes"_a = css_classes);
    self.attr("column_names") = py::list(self.attr("get_df")().attr("columns"));
    self.attr("parsed_formula") = py::str("");
    py::object formula_input = G("ZvxAutocompleteTextV1")("column_names"_a = self.attr("column_names"));
    self.attr("formula_input") = formula_input;
    formula_input.attr("on_submit")(zvx::partial(zvx::function("run_execute", run_execute), self));
}

void render(py::object self) {
    self.attr("set_title")("Create new column from formula");
    py::object VSpace = G("VSpace");
    self.attr("set_content")(self.attr("new_column_input"), VSpace("sm"),
                             G("widgets").attr("HTML")("Column formula"), self.attr("formula_input"),
                             VSpace("lg"), G("notification")(kHelpText));
}

void execute(py::object cls, py::object self) {
    self.attr("_parse_formula")();
    zvx::super_(cls, self).attr("execute")();
}

void parse_formula(py::object self, py::args /*ignored*/) {
    self.attr("parsed_formula") =
        G("_replace_column_names")(self.attr("formula_input").attr("value"), self.attr("column_names"));
}

py::str transformation_code(py::object self) {
    return zvx::code("{DF_OLD}[{}] = {}", self.attr("new_column_input").attr("value"),
                     zvx::raw(self.attr("parsed_formula")));
}

py::object get_code(py::object self) { return self.attr("_transformation_code")(); }

py::bool_ is_valid(py::object self) {
    if (zvx::equals(self.attr("new_column_input").attr("value"), "")) {
        zvx::raise_zorvex_error(py::str("The name for the new column is empty.<br>Please enter a 'New column name'"));
    }
    if (zvx::equals(self.attr("parsed_formula"), "")) {
        zvx::raise_zorvex_error(py::str("The formula is empty.<br>Please enter a 'Column formula'"));
    }
    // A column named in an f-string's field (as typed, or in a form Python reads as its name): the
    // f-string is one text, made once from whatever the name means in the notebook (a variable of
    // that name, say), never each row's value.
    py::list column_names(self.attr("column_names"));
    std::size_t found = fx::name_in_fstring_field(zvx::to_u32(self.attr("parsed_formula")),
                                                  name_texts(column_names), read_name);
    if (found != fx::Text::npos) {
        zvx::raise_zorvex_error(zvx::html(
            "The formula names the column '{}' inside an f-string, which makes one text for all rows, "
            "not one per row.<br>Please join the texts of each row with +, for example "
            "<code>first_name + \" \" + last_name</code>, and turn numbers into text with "
            "<code>.astype(str)</code>",
            column_names[found]));
    }
    return py::bool_(true);
}

py::str get_description(py::object self) {
    return zvx::html("<b>Create new column</b> {} from formula '{}'",
                     self.attr("new_column_input").attr("value"), self.attr("formula_input").attr("value"));
}

}  // namespace

PYBIND11_MODULE(expression_column, m) {
    m.doc() = "A new column from a formula in which the frame's columns are written by their names.";
    m.attr("widgets") = zvx::ipywidgets();
    for (const char* name : {"Transformation", "DF_OLD", "string_to_code", "ZorvexError", "notification", "VSpace"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    for (const char* name : {"Text", "ZvxAutocompleteTextV1"}) {
        m.attr(name) = zvx::from_import("zorvex.widgets", name);
    }

    zvx::def(m, "_replace_column_names", replace_column_names, py::arg("formula"), py::arg("column_names"),
             py::doc("The formula with every column name written as a column reference of DF_OLD. "
                     "Sorts `column_names` in place, longest first (names of equal length keep their "
                     "order)."));
    zvx::def(m, "_first_replacement_step", first_replacement_step, py::arg("formula"),
             py::arg("column_names"),
             py::doc("The formula with every column name found (in the order of `column_names`) "
                     "replaced by a numbered placeholder, and the dictionary from placeholder to "
                     "column reference."));
    zvx::def(m, "_replace_token_that_is_not_prefixed_with_quotation", replace_token, py::arg("string"),
             py::arg("token"), py::arg("replacement"),
             py::doc("`string` with each occurrence of `token` that does not directly follow a quote "
                     "replaced by `replacement`, from left to right without overlap."));
    zvx::def(m, "_second_replacement_step", second_step, py::arg("formula"), py::arg("translation_dict"),
             py::doc("The formula with every placeholder replaced by its column reference."));

    zvx::Class c(m, "ExpressionColumn", m.attr("Transformation"),
                 "Create a new column from a formula e.g. math expression.");
    py::object cls = c.type();
    c.init_cls(init)
        .method("render", render)
        .method("execute", [cls](py::object self) { execute(cls, self); },
                py::doc("Rewrite the formula, then run the step."))
        .method("_parse_formula", parse_formula)
        .method("_transformation_code", transformation_code)
        .method("get_code", get_code)
        .method("is_valid_transformation", is_valid)
        .method("get_description", get_description);
}
