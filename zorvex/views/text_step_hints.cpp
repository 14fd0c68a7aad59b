// zorvex.views.text_step_hints: for a text highlighted in a cell of a column, three ready
// transformations filled in from it: find and replace it, split the column at it, keep the rows that
// contain it. The highlighted text and the column name are shown escaped.
#include "zvx/zvx.hpp"

namespace {

// Defines a hints view built from one highlighted string and its column. At construction it makes
// three entries, each a button above an HTML explanation. Each button's click handler is bound
// with functools.partial to the view, a transformation class, a target outlet and the entry's own
// keywords. On a click, the handler instantiates the transformation with the view's frame keeper
// and column, adds it to the target outlet and, when that outlet differs from the view's own,
// hides the view's outlet one second later. render only arranges the three prebuilt entries,
// separated by small vertical spaces.
const zvx::Globals G{"zorvex.views.text_step_hints"};

// Click handler of one entry (bound with functools.partial to the hints view, the transformation
// class, the outlet it goes to and the entry's own keywords).
void render_transformation_and_close_current_view(py::object view, py::object transformer,
                                                  py::object target_outlet, py::dict entry_kwargs,
                                                  py::object /*button*/) {
    // The frame keeper and column go in first, so an entry's own keywords can override them.
    py::dict kwargs;
    kwargs["frame_keeper"] = view.attr("frame_keeper");
    kwargs["column"] = view.attr("column");
    for (auto item : entry_kwargs) kwargs[item.first] = item.second;
    transformer(**kwargs).attr("add_to")(target_outlet);
    py::object own_outlet = view.attr("outlet");
    // When the transformation went into the outlet that shows these hints, the handler returns
    // without hiding it, so the new transformation stays visible.
    if (own_outlet.equal(target_outlet)) return;
    // The pause blocks the handler for one second before the hints' outlet is hidden.
    G("time").attr("sleep")(1);
    own_outlet.attr("hide")();
}

py::object make_button(py::object self, py::object description, py::object transformer, py::object new_outlet,
                       py::kwargs kwargs) {
    // A new_outlet of None selects the side window outlet that was stored at construction.
    py::object target = new_outlet.is_none() ? py::object(self.attr("side_window_outlet")) : new_outlet;
    py::object on_click = zvx::partial(
        zvx::function("render_transformation_and_close_current_view", render_transformation_and_close_current_view),
        self, transformer, target, py::dict(kwargs));
    return G("Button")("description"_a = description, "on_click"_a = on_click);
}

// The button stands above the explanation, which is HTML already escaped by zvx::html.
py::object entry(py::object button, py::object explanation) {
    py::list children;
    children.append(button);
    children.append(G("widgets").attr("HTML")(explanation));
    return G("widgets").attr("VBox")(children);
}

void init(py::object cls, py::object self, py::object side_window_outlet, py::object column, py::object string_,
          py::kwargs kwargs) {
    // Only keywords reach the base constructor; the three named arguments are taken by this
    // signature.
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("side_window_outlet") = side_window_outlet;
    self.attr("column") = column;
    // The button maker is looked up on the instance, so an overriding _make_button is used for all
    // three entries.
    py::object make = self.attr("_make_button");

    py::dict split_options;
    split_options["selected_column_name"] = column;
    split_options["selected_pattern"] = string_;
    // The split form opens without taking focus for its column input; the same holds for the
    // replace form below.
    split_options["focus_column_input_after_init"] = false;
    // The argument order is column then string here, and string then column in the other two
    // explanations. For column city and string ", ", this reads "Split text in 'city' based on the
    // delimiter ', '".
    self.attr("split_string") = entry(
        make("Split string", G("SplitString"), "default_manipulation_options"_a = split_options),
        zvx::html("Split text in '{}' based on the delimiter '{}'", column, string_));

    py::dict replace_options;
    replace_options["selected_column_name"] = column;
    replace_options["find"] = string_;
    replace_options["focus_column_input_after_init"] = false;
    self.attr("replace") = entry(
        make("Find and replace text", G("FindAndReplaceText"), "default_manipulation_options"_a = replace_options),
        zvx::html("Find and replace text '{}' in '{}'", string_, column));

    // The row filter opens with the CONTAINS filter preselected, and the highlighted text is its
    // value.
    py::dict filter_kwargs;
    filter_kwargs["value"] = string_;
    self.attr("contains") = entry(
        make("Filter rows", G("RowFilter"), "default_filter"_a = G("CONTAINS"), "default_filter_kwargs"_a = filter_kwargs),
        zvx::html("Filter rows that contain '{}' in '{}'", string_, column));
}

void render(py::object self) {
    py::object spacer = G("VSpace")("sm");
    self.attr("set_title")("Suggestions");
    // The display order differs from the construction order: replace comes first, then split, then
    // filter.
    self.attr("set_content")(self.attr("replace"), spacer, self.attr("split_string"), spacer, self.attr("contains"));
}

}  // namespace

PYBIND11_MODULE(text_step_hints, m) {
    m.doc() = "Suggestions for a text highlighted in a cell: find and replace, split, filter rows.";
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("time") = zvx::import("time");
    m.attr("Viewable") = zvx::from_import("zorvex.helper", "Viewable");
    m.attr("VSpace") = zvx::from_import("zorvex.helper", "VSpace");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("RowFilter") = zvx::from_import("zorvex.transformations.row_filter", "RowFilter");
    m.attr("CONTAINS") = zvx::from_import("zorvex.transformations.row_filter", "CONTAINS");
    m.attr("SplitString") = zvx::from_import("zorvex.transformation_plugins.text_transformations", "SplitString");
    m.attr("FindAndReplaceText") =
        zvx::from_import("zorvex.transformation_plugins.text_transformations", "FindAndReplaceText");

    // new_outlet defaults to None, so _make_button can fall back to the side window outlet at call
    // time.
    zvx::Class(m, "TextStepHints", m.attr("Viewable"),
               "Suggestions for a text highlighted in a column: find and replace it, split the column at it, "
               "or keep the rows that contain it.")
        .init_cls(init, py::arg("side_window_outlet"), py::arg("column"), py::arg("string_"))
        .method("render", render, py::doc("Show the three suggestions under the title \"Suggestions\"."))
        .method("_make_button", make_button, py::arg("description"), py::arg("transformer"),
                py::arg("new_outlet") = py::none(),
                py::doc("A button labelled `description` that opens the transformation class `transformer` "
                        "for the view's frame keeper and column, with `kwargs`, in `new_outlet` (default: "
                        "the side window outlet); hints shown in another outlet close a second later."));
}
