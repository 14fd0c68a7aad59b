// zorvex.transformations.category_codes: integer codes of the values of the chosen columns.
//
// For each chosen column the step adds a column, named after it with a suffix, holding one integer
// code per distinct value (pandas' factorize) and a chosen code for missing values. With "Sort
// label codes" ticked the most common value gets 0, the next most common 1, and so on (values
// equally common in the order they first appear); cleared, the codes follow the order in which
// the values first appear.
#include "zvx/zvx.hpp"

#include "domain/domain.hpp"

#include <cstdint>
#include <limits>

namespace {

const zvx::Globals G{"zorvex.transformations.category_codes"};

// The missing-value code as an integer (Python's int() of the text, which evaluates nothing),
// or the form's error for a text that is none, or for a number beyond the codes' 64 bits.
py::object missing_value_code(py::object self) {
    py::object text = self.attr("na_sentinel").attr("value");
    try {
        py::object code = zvx::builtins("int")(text);
        py::int_ smallest(std::numeric_limits<std::int64_t>::min());
        py::int_ largest(std::numeric_limits<std::int64_t>::max());
        if (!(code < smallest) && !(code > largest)) return code;
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
    }
    zvx::raise_zorvex_error(zvx::html(
        "The code for the missing values needs to be an integer (e.g. 0, 1, -1, etc).<br>\n"
        "            It seems like the current value ({}) is not an integer.<br>\n"
        "            Please adjust the value",
        text));
}

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("columns") = G("ColumnPicker")("transformation"_a = self, "focus_after_init"_a = true,
                                             "set_all_columns_as_default"_a = false, "width"_a = py::none());
    py::object Text = G("Text");
    self.attr("na_sentinel") = Text("description"_a = "Code for missing values:", "value"_a = "-1", "execute"_a = self);
    self.attr("new_column_suffix") =
        Text("description"_a = "Suffix for new column name:", "value"_a = "_label", "execute"_a = self);
    py::object checkbox =
        G("widgets").attr("Checkbox")("description"_a = "Sort label codes (most common value = 0)", "value"_a = true);
    checkbox.attr("add_class")("zorvex-checkbox");
    self.attr("sort_label_codes") = checkbox;
}

void render(py::object self) {
    self.attr("set_title")("CategoryCodes");
    py::object HTML = G("widgets").attr("HTML");
    self.attr("set_content")(HTML("value"_a = "Encode the columns"), self.attr("columns"), HTML("value"_a = "<br>"),
                             self.attr("sort_label_codes"), self.attr("na_sentinel"), self.attr("new_column_suffix"));
}

py::bool_ is_valid_transformation(py::object self) {
    missing_value_code(self);
    return py::bool_(true);
}

py::str get_description(py::object /*self*/) { return py::str("CategoryCodes"); }

// The code of one column. `factorize` gives -1 for missing values; the chosen code replaces it.
py::object column_code(py::handle column, py::handle name, bool by_frequency, py::object missing_code) {
    py::str target = zvx::code("{DF_OLD}[{}]", name);
    py::str first = zvx::code("{0} = {DF_OLD}[{1}].factorize(sort=False)[0]", zvx::raw(target), column);
    if (by_frequency) {
        // Rank the codes by how often they occur (ties keep the order of first appearance).
        return zvx::code("{0}\n{1} = {1}.map({1}[{1} >= 0].value_counts(sort=False)"
                         ".rank(method='first', ascending=False) - 1).fillna({2}).astype('int64')",
                         zvx::raw(first), zvx::raw(target), missing_code);
    }
    if (missing_code.equal(py::int_(-1))) return first;
    return zvx::code("{0}\n{1} = {1}.replace(-1, {2})", zvx::raw(first), zvx::raw(target), missing_code);
}

// The name of a column's codes: the column's name with the suffix. A name that is already a
// column of the frame (or the codes of a column before) takes the first free name_2, name_3, ...:
// the codes never replace a column the user did not name. An empty suffix names the column itself,
// whose values the codes then replace, as the user asked.
py::object new_name(py::handle column, py::handle suffix, py::set& taken) {
    py::object name = py::reinterpret_borrow<py::object>(column) + suffix;
    if (zvx::equals(suffix, "")) return name;
    py::str free = domain::free_column_name(taken, name);
    taken.add(free);
    return free;
}

py::str get_code(py::object self) {
    py::list lines;
    py::set taken;
    for (py::handle label : self.attr("get_df")().attr("columns")) {
        if (py::isinstance<py::str>(label)) taken.add(label);
    }
    for (py::handle column : self.attr("columns").attr("value")) {
        py::object suffix = self.attr("new_column_suffix").attr("value");
        bool by_frequency = zvx::truthy(self.attr("sort_label_codes").attr("value"));
        lines.append(column_code(column, new_name(column, suffix, taken), by_frequency, missing_value_code(self)));
    }
    return py::str("\n").attr("join")(lines);
}

}  // namespace

PYBIND11_MODULE(category_codes, m) {
    m.doc() = "Integer codes of the values of the chosen columns, in new columns.";

    // Imports, in order.
    for (const char* name : {"string_to_code", "Transformation", "DF_OLD", "ZorvexError"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("ColumnPicker") = zvx::from_import("zorvex.transformations.column_picker", "ColumnPicker");

    zvx::Class(m, "CategoryCodes", m.attr("Transformation"),
               "Turn a categoric column into numeric integer codes (factorize).")
        .init_cls(init)
        .method("render", render)
        .method("is_valid_transformation", is_valid_transformation)
        .method("get_description", get_description)
        .method("get_code", get_code);
}
