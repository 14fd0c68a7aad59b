// The relation of two columns: plot and compare, the choice of the two relation functions by the
// semantic kinds of the columns, and the relation functions themselves.
//
// A relation function is named "relation_" + kind of the first column + "_to_" + kind of the
// second (or "any" on one side of a special kind) and is looked up by that name in the module when
// a pair is shown. The first column predicts the second: "A predicts B" runs the function of
// (kind A, kind B) on (A, B), "B predicts A" the function of (kind B, kind A) on (B, A).
//
// The views read a sample of at most "plotly.row_limit" rows, and the kinds are decided on that
// very sample, so a notice never speaks of a column as the sample does not hold it (a column that
// is constant on the whole frame may hold no value at all in the sample).
//
// Labels are tested with `is None`, never by their truth value: columns named 0 or "" are columns
// like any other.
#include "pairs.hpp"

#include <deque>
#include <string>

namespace {

using explorix::G;
using pairs::tab_entry;
using pairs::text;

const char* const kRegularKinds[] = {"numeric", "cat2", "cat10", "cat300"};
const char* const kSpecialKinds[] = {"id", "constant", "empty", "only_nans"};

// Names made while the module loads; pybind11 keeps pointers to argument names.
const char* keep(const std::string& name) {
    static std::deque<std::string>* names = new std::deque<std::string>();
    names->push_back(name);
    return names->back().c_str();
}

// ---------------------------------------------------------------- entry points

py::object plot(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    // The views below name a missing column themselves (the column summary, the relation of two
    // columns), each under its own heading: only the frame is checked here.
    py::object refusal =
        explorix::refusal_of_call("zvx.plot", "Error when trying to show the Plot:", df);
    if (!refusal.is_none()) return refusal;
    if (!x.is_none() && !y.is_none()) return G("compare")(df, x, y, **kwargs);
    if (!x.is_none()) return G("_column_summary")(df, x, **kwargs);
    if (!y.is_none()) return G("_column_summary")(df, y, **kwargs);
    return G("overview")(df, **kwargs);
}

// The function of the module bound to `name`; a name the module does not bind raises NameError.
py::object resolve(py::handle name) {
    py::dict names = zvx::import(explorix::kModule).attr("__dict__");
    if (!names.contains(name)) {
        zvx::raise(PyExc_NameError,
                   zvx::concat({py::str("name "), zvx::builtins("repr")(name),
                                py::str(" is not defined")}));
    }
    return names[name];
}

bool is_special(py::handle kind) {
    for (const char* special : kSpecialKinds) {
        if (zvx::equals(kind, special)) return true;
    }
    return false;
}

py::str relation_name(py::handle first, py::handle second) {
    return zvx::concat({py::str("relation_"), py::reinterpret_borrow<py::object>(first),
                        py::str("_to_"), py::reinterpret_borrow<py::object>(second)});
}

py::tuple get_compare_functions(py::object col_a_desc, py::object col_b_desc) {
    py::str any("any");
    py::str to_name, from_name;
    if (is_special(col_a_desc)) {
        to_name = relation_name(col_a_desc, any);
        from_name = relation_name(any, col_a_desc);
    } else if (is_special(col_b_desc)) {
        to_name = relation_name(any, col_b_desc);
        from_name = relation_name(col_b_desc, any);
    } else {
        to_name = relation_name(col_a_desc, col_b_desc);
        from_name = relation_name(col_b_desc, col_a_desc);
    }
    py::object compare_to_func = resolve(to_name);
    py::object compare_from_func = resolve(from_name);
    return py::make_tuple(compare_to_func, compare_from_func);
}

py::object kind_of(py::object frame, py::object column, py::object exclude_numeric) {
    return G("semantic_column_class")(explorix::column_of(frame, column),
                                      "exclude_numeric"_a = exclude_numeric);
}

// What the row sampler of compare shows for the sampled frame.
py::object render_relation(py::object x, py::object y, py::object directional,
                           py::object x_not_numeric, py::object y_not_numeric, py::dict kwargs,
                           py::object frame) {
    py::object x_desc = kind_of(frame, x, x_not_numeric);
    py::object y_desc = kind_of(frame, y, y_not_numeric);
    if (zvx::equals(x_desc, "datetime") || zvx::equals(y_desc, "datetime")) {
        return G("_datetime_bivariate_plot")(frame, x, y, x_desc, y_desc, **kwargs);
    }
    py::tuple functions = G("get_compare_functions")(x_desc, y_desc);
    py::object compare_to_func = functions[0];
    py::object compare_from_func = functions[1];
    if (zvx::truthy(directional)) return compare_to_func(frame, x, y, **kwargs);

    py::object lazy = G("new_lazy_widget_decorator");
    py::object summary = G("_column_summary");
    py::list contents;
    contents.append(tab_entry(py::str("A predicts B"), lazy(compare_to_func, frame, x, y, **kwargs)));
    contents.append(tab_entry(py::str("B predicts A"), lazy(compare_from_func, frame, y, x, **kwargs)));
    contents.append(tab_entry(text(x), lazy(summary, frame, x, **kwargs)));
    contents.append(tab_entry(text(y), lazy(summary, frame, y, **kwargs)));
    return G("lazy_tabs")(contents);
}

py::object compare(py::object df, py::object x, py::object y, py::object directional,
                   py::object x_not_numeric, py::object y_not_numeric, py::kwargs kwargs) {
    py::list both = explorix::list_of(x, y);
    if (zvx::truthy(G("columns_do_not_exist")(df, both))) {
        return G("columns_missing_error")(df, both,
                                          "Error when trying to show the Bivariate Plot:");
    }
    if (x.equal(y)) return G("_column_summary")(df, x, **kwargs);
    // The hint is made only where it is shown (a widget made and dropped would stay open).
    py::str code = zvx::code("zvx.plot({DF_OLD}, {}, {})", x, y);
    py::object function_hint_ = G("get_function_hint")(code, **kwargs);

    py::object on_render = explorix::bound("on_render", render_relation, x, y, directional,
                                           x_not_numeric, y_not_numeric, py::dict(kwargs));
    py::object sampler = G("RowsSampler")("df"_a = df,
                                          "max_rows"_a = G("get_option")("plotly.row_limit"),
                                          "on_render"_a = on_render);
    return py::make_tuple(function_hint_, sampler);
}

py::object datetime_bivariate_plot(py::object df, py::object x, py::object y, py::object x_desc,
                                   py::object y_desc, py::kwargs kwargs) {
    if (!zvx::equals(x_desc, "datetime")) {
        std::swap(x, y);
        std::swap(x_desc, y_desc);
    }
    py::tuple functions = G("get_compare_functions")(x_desc, y_desc);
    py::object compare_to_func = functions[0];
    py::object lazy = G("new_lazy_widget_decorator");

    py::list contents;
    if (zvx::equals(x_desc, "datetime") && zvx::equals(y_desc, "datetime")) {
        contents.append(tab_entry(py::str("A predicts B"), lazy(compare_to_func, df, x, y, **kwargs)));
        contents.append(tab_entry(py::str("B predicts A"), lazy(compare_to_func, df, y, x, **kwargs)));
    } else {
        contents.append(tab_entry(py::str("Over time"), lazy(compare_to_func, df, x, y, **kwargs)));
    }
    py::object summary = G("_column_summary");
    contents.append(tab_entry(text(x), lazy(summary, df, x, **kwargs)));
    contents.append(tab_entry(text(y), lazy(summary, df, y, **kwargs)));
    return G("lazy_tabs")(contents);
}

// ---------------------------------------------------------------- special relation functions

// relation_<special>_to_any and the others: the notice view of the special column, given the
// special column as `view` expects it.
struct SpecialRelation {
    const char* name;
    const char* view;
    bool swap;   // hand the view (df, y, x) instead of (df, x, y)
};

const SpecialRelation kSpecialRelations[] = {
    {"relation_id_to_id", "_relation_any_to_id", false},
    {"relation_id_to_any", "_relation_id_to_any", false},
    {"relation_any_to_id", "_relation_id_to_any", true},
    {"relation_constant_to_any", "_relation_constant_to_any", false},
    {"relation_constant_to_id", "_relation_constant_to_any", true},
    {"relation_any_to_constant", "_relation_constant_to_any", true},
    {"relation_empty_to_any", "_relation_empty_to_any", false},
    {"relation_any_to_empty", "_relation_empty_to_any", true},
    {"relation_only_nans_to_any", "_relation_only_nans_to_any", false},
    {"relation_any_to_only_nans", "_relation_only_nans_to_any", true},
};

// The notice view of the special column, given the special column as `view` expects it.
void define_special_relation(py::module_& m, const SpecialRelation& relation) {
    std::string doc = std::string("The notice view of the special column: ") + relation.view +
                      (relation.swap ? "(df, y, x)." : "(df, x, y).");
    explorix::define(
        m, relation.name, {"embeddable_plain_blocking"},
        [relation](py::object df, py::object x, py::object y, py::kwargs kwargs) {
            if (relation.swap) std::swap(x, y);
            return G(relation.view)(df, x, y, **kwargs);
        },
        py::arg("df"), py::arg("x"), py::arg("y"), py::doc(keep(doc)));
}

// ---------------------------------------------------------------- the 25 relation functions

// A pair of two regular kinds: the score sentence of the first column predicting the second,
// above the tab set of the pair.
void define_regular_relation(py::module_& m, const std::string& first, const std::string& second) {
    const char* name = keep("relation_" + first + "_to_" + second);
    const char* builder = keep("_" + std::string(name));
    const char* a = keep(first == second ? first + "_a" : first);
    const char* b = keep(first == second ? second + "_b" : second);
    const char* doc = keep("How the " + first + " column predicts the " + second +
                           " column: the predictive power score above the tabs of the pair.");
    explorix::define(
        m, name, {"embeddable_with_outlet_blocking"},
        [builder](py::object df, py::object first_column, py::object second_column,
                  py::object outlet, py::object /*loading*/, py::kwargs kwargs) {
            py::object score = G("_model_score_html_statement")(df, second_column,
                                                                "feature"_a = first_column);
            py::object tabs = G(builder)(df, first_column, second_column, **kwargs);
            outlet.attr("children") = explorix::list_of(score, tabs);
            return outlet;
        },
        py::arg("df"), py::arg(a), py::arg(b), py::arg("outlet") = py::none(),
        py::arg("loading") = py::none(), py::doc(doc));
}

// A pair with a datetime first column: the trend chart of the second column over the first.
void define_datetime_first_relation(py::module_& m, const std::string& second) {
    const char* name = keep("relation_datetime_to_" + second);
    explorix::define(
        m, name, {"embeddable_with_outlet_blocking"},
        [](py::object df, py::object x, py::object y, py::object outlet, py::object /*loading*/,
           py::kwargs kwargs) {
            py::object chart = G("BivariateTrendChart")(df, x, y, **kwargs);
            outlet.attr("children") = explorix::list_of(chart);
            return outlet;
        },
        py::arg("df"), py::arg("x"), py::arg("y"), py::arg("outlet") = py::none(),
        py::arg("loading") = py::none(),
        py::doc("The trend chart of column y over the datetime column x."));
}

// A pair with a datetime second column: the notice that there is no such view yet.
void define_datetime_second_relation(py::module_& m, const std::string& first) {
    const char* name = keep("relation_" + first + "_to_datetime");
    explorix::define(
        m, name, {"embeddable_plain_blocking"},
        [](py::object df, py::object x, py::object y, py::kwargs kwargs) {
            return G("_relation_has_no_visualization_yet")(df, x, y, **kwargs);
        },
        py::arg("df"), py::arg("x"), py::arg("y"),
        py::doc("The notice that no view of the column x predicting a datetime column y "
                "exists yet."));
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

// The relation functions: the special kinds, every pair of two regular kinds, the regular kinds
// to a datetime column, a datetime column to the regular kinds and to a datetime column.
void register_relation_functions(py::module_& m) {
    for (const SpecialRelation& relation : kSpecialRelations) define_special_relation(m, relation);
    for (const char* first : kRegularKinds) {
        for (const char* second : kRegularKinds) define_regular_relation(m, first, second);
    }
    for (const char* first : kRegularKinds) define_datetime_second_relation(m, first);
    for (const char* second : kRegularKinds) define_datetime_first_relation(m, second);
    define_datetime_first_relation(m, "datetime");
}

void register_datetime_pair_view(py::module_& m) {
    explorix::define(m, "_datetime_bivariate_plot", {"embeddable_plain_blocking"},
                     datetime_bivariate_plot, py::arg("df"), py::arg("x"), py::arg("y"),
                     py::arg("x_desc"), py::arg("y_desc"),
                     py::doc("The relation of a pair with a datetime column, the datetime column "
                             "first."));
}

void register_plot_and_compare(py::module_& m) {
    explorix::define(m, "get_compare_functions", {}, get_compare_functions, py::arg("col_a_desc"),
                     py::arg("col_b_desc"),
                     py::doc("The relation functions of the first kind to the second and back."));
    explorix::define(m, "plot",
                     {"user_exposed_function", "catch_empty_df", "embeddable_plain_blocking"}, plot,
                     py::arg("df"), py::arg("x") = py::none(), py::arg("y") = py::none(),
                     py::doc("Explore a frame: the relation of the columns x and y, the summary of "
                             "one column, or the overview of the frame."));
    explorix::define(m, "compare",
                     {"log_function", "maybe_show_notifications", "embeddable_plain_blocking"},
                     compare, py::arg("df"), py::arg("x"), py::arg("y"),
                     py::arg("directional") = false, py::arg("x_not_numeric") = false,
                     py::arg("y_not_numeric") = false,
                     py::doc("The relation of the columns x and y: how each predicts the other and "
                             "the summaries of both, as lazily loaded tabs on at most "
                             "'plotly.row_limit' rows."));
}

}  // namespace explorix
