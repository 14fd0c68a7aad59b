// The fixed views of a pair that cannot be plotted: a column that is all-missing, empty, constant
// or an ID column, and a pair that has no view yet.
//
// Labels and values enter the notices escaped.
#include "pairs.hpp"

namespace {

using explorix::G;

// This contact text enters the notice through zvx::markup, while the column labels go through
// pairs::text.
constexpr const char* kSupportAddress = "support@zorvex.example";

// Unlike the outlet views below, this returns a new info notification and fills no outlet, which
// matches its plain registration without an outlet argument.
py::object has_no_visualization_yet(py::object /*df*/, py::object x, py::object y,
                                    py::kwargs /*ignored*/) {
    py::str message = zvx::html(
        "So far, we don't provide a visualization of '{}' and '{}' yet. If you need this kind of "
        "visualization, please contact us via {}",
        pairs::text(x), pairs::text(y), zvx::markup(py::str(kSupportAddress)));
    return G("notification")(message, "type"_a = "info");
}

// Replaces whatever the outlet showed with a single HTML widget and returns the same outlet.
py::object notice_view(py::object outlet, py::str message) {
    py::object title = explorix::widget("HTML")(message);
    outlet.attr("children") = explorix::list_of(title);
    return outlet;
}

// Only the label of the all-missing column is used. The frame and the other column are ignored.
py::object only_nans_to_any(py::object /*df*/, py::object only_nans_col, py::object /*any_col*/,
                            py::object outlet, py::object /*loading*/, py::kwargs /*ignored*/) {
    return notice_view(outlet, zvx::html("There are no reasonable visualizations because the "
                                         "column '{}' only contains missing values.",
                                         pairs::text(only_nans_col)));
}

py::object empty_to_any(py::object /*df*/, py::object empty_col, py::object /*any_col*/,
                        py::object outlet, py::object /*loading*/, py::kwargs /*ignored*/) {
    return notice_view(outlet, zvx::html("There are no reasonable visualizations because the "
                                         "column '{}' is empty. It contains no values.",
                                         pairs::text(empty_col)));
}

// dropna comes before iloc[0], so the value shown is the first non-missing one. A column with no
// non-missing value raises IndexError here.
py::object constant_to_any(py::object df, py::object constant_col, py::object /*any_col*/,
                           py::object outlet, py::object /*loading*/, py::kwargs /*ignored*/) {
    py::object value =
        explorix::column_of(df, constant_col).attr("dropna")().attr("iloc")[py::int_(0)];
    return notice_view(outlet, zvx::html("There are no reasonable visualizations because the "
                                         "column '{}' only has a single, constant value:<br>{}<br>",
                                         pairs::text(constant_col), pairs::text(value)));
}

// Puts the ID notice above a preview of the frame, with the ID column moved to the front and the
// other column next to it.
py::object id_view(py::object df, py::object id_col, py::object any_col, py::object outlet) {
    py::object title = G("_user_info_when_one_column_is_id")(id_col);
    py::object reordered = G("change_df_column_order")(df, explorix::list_of(id_col, any_col));
    outlet.attr("children") = explorix::list_of(title, G("preview")(reordered));
    return outlet;
}

py::object id_to_any(py::object df, py::object id_col, py::object any_col, py::object outlet,
                     py::object /*loading*/, py::kwargs /*ignored*/) {
    return id_view(df, id_col, any_col, outlet);
}

// The arguments are swapped before id_view, so the ID column comes first whichever side of the
// pair it is on.
py::object any_to_id(py::object df, py::object any_col, py::object id_col, py::object outlet,
                     py::object /*loading*/, py::kwargs /*ignored*/) {
    return id_view(df, id_col, any_col, outlet);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

// Each view is registered with its own two column parameter names. The second of these views takes
// the ID column as its second argument.
void register_special_views(py::module_& m) {
    pairs::define_outlet_view(m, "_relation_id_to_any", {"embeddable_with_outlet_blocking"},
                              id_to_any, "id_col", "any_col",
                              "The notice that the column is an ID column, above the frame's "
                              "rows with the ID column and the other column first.");
    pairs::define_outlet_view(m, "_relation_any_to_id", {"embeddable_with_outlet_blocking"},
                              any_to_id, "any_col", "id_col",
                              "The notice that the column is an ID column, above the frame's "
                              "rows with the ID column and the other column first.");
    pairs::define_outlet_view(m, "_relation_constant_to_any", {"embeddable_with_outlet_blocking"},
                              constant_to_any, "constant_col", "any_col",
                              "The notice that the column only has a single value, with that "
                              "value.");
    pairs::define_outlet_view(m, "_relation_empty_to_any", {"embeddable_with_outlet_blocking"},
                              empty_to_any, "empty_col", "any_col",
                              "The notice that the column is empty.");
    pairs::define_outlet_view(m, "_relation_only_nans_to_any", {"embeddable_with_outlet_blocking"},
                              only_nans_to_any, "only_nans_col", "any_col",
                              "The notice that the column only contains missing values.");
}

void register_no_view_yet(py::module_& m) {
    explorix::define(m, "_relation_has_no_visualization_yet", {"embeddable_plain_blocking"},
                     has_no_visualization_yet, py::arg("df"), py::arg("x"), py::arg("y"),
                     py::doc("The notice that the pair of columns has no view yet."));
}

}  // namespace explorix
