// What the sources of the bivariate relation views share: tab entries, the safe selection of a
// pair of columns, plotly layout pieces and the figure's batch update.
#pragma once

#include "explorix.hpp"

namespace pairs {

using explorix::G;

// A tab entry of lazy_tabs: {"title": ..., "content": (placeholder, load)}, in this key order.
inline py::dict tab_entry(py::object title, py::object content) {
    py::dict entry;
    entry["title"] = title;
    entry["content"] = content;
    return entry;
}

// The plain text form of a label or value: Python's str().
inline py::str text(py::handle value) { return py::str(value); }

// The position of the column labelled `label` (its first occurrence when the label is repeated).
// A label the frame does not have raises pandas' KeyError.
inline py::object column_position(py::handle df, py::handle label) {
    py::object location = df.attr("columns").attr("get_loc")(label);
    if (py::isinstance<py::int_>(location)) return location;
    if (py::isinstance(location, zvx::builtins("slice"))) return location.attr("start");
    return G("np").attr("argmax")(location);   // a boolean mask of the repeated label
}

// The columns of `df` at the labels, in this order, as a frame with those labels. Selected by
// position, so boolean labels are never taken for a row mask and a repeated label gives one
// column (its first occurrence).
inline py::object select_columns(py::handle df, std::initializer_list<py::object> labels) {
    py::list positions;
    for (const py::object& label : labels) positions.append(column_position(df, label));
    py::object all_rows = zvx::builtins("slice")(py::none());
    return df.attr("iloc")[py::make_tuple(all_rows, positions)];
}

// The column at position `i` of a frame, as a series.
inline py::object nth_column(py::handle frame, int i) {
    py::object all_rows = zvx::builtins("slice")(py::none());
    return frame.attr("iloc")[py::make_tuple(all_rows, py::int_(i))];
}

// A dictionary of keyword pairs, in order.
inline py::dict dict_of(std::initializer_list<std::pair<const char*, py::object>> items) {
    py::dict result;
    for (const auto& item : items) result[item.first] = item.second;
    return result;
}

// The layout keywords with the transparent background (PLOTLY_BACKGROUND) merged in last.
inline py::dict with_background(py::dict layout) {
    for (auto item : py::dict(G("PLOTLY_BACKGROUND"))) layout[item.first] = item.second;
    return layout;
}

// {"color": MARGINAL_DENSITY_COLOR}
inline py::dict marginal_marker() { return dict_of({{"color", G("MARGINAL_DENSITY_COLOR")}}); }

// The axis of a marginal count band, `vertical` for a band above the main plot: at most three
// tick labels in the narrow band, each written beside its tick on the band's side (above it, or
// right of it), so the zero at the band's inner edge never covers the main axis' last label.
// (The numeric heatmaps' layout in zorvex.explorix.utils sets its count axes the same way.)
inline py::dict count_axis(std::initializer_list<std::pair<const char*, py::object>> items,
                           bool vertical) {
    py::dict axis = dict_of(items);
    axis["nticks"] = 3;
    axis["ticklabelposition"] = vertical ? "outside top" : "outside right";
    return axis;
}

// Run `body` inside `figure.batch_update()`, so the changes reach the front end together.
template <typename Body>
void batch_update(py::handle figure, Body body) {
    zvx::within(figure.attr("batch_update")(), body);
}

// numpy's rounding of a matrix to `digits` decimals (halves to even).
inline py::object rounded(py::handle matrix, int digits) {
    return G("np").attr("round")(matrix, digits);
}

// The `new` entry of a traitlets change notification.
inline py::object new_value(py::handle change) { return change.attr("new"); }

// Define the view `name` of a pair that fills an outlet: (df, first, second, outlet=None,
// loading=None), with its docstring, under `decorators`.
template <typename F>
void define_outlet_view(py::module_& m, const char* name, explorix::Decorators decorators, F f,
                        const char* first, const char* second, const char* doc) {
    explorix::define(m, name, decorators, f, py::arg("df"), py::arg(first), py::arg(second),
                     py::arg("outlet") = py::none(), py::arg("loading") = py::none(),
                     py::doc(doc));
}

}  // namespace pairs
