// zorvex.views.cross_table: the view CrossTable, a tab of the data grid. Its rows (config_items.cpp)
// are added through the "Add property" search and removed by their delete buttons; the code area
// shows the generated code with copy and hide buttons; a notice offers a reset after the frame's
// columns changed. Evaluating the code and showing its result is evaluation.cpp's part.
#include "cross_table.hpp"

#include <algorithm>
#include <string>

namespace cross_table {
namespace {

void view_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::reject_positional("CrossTable.__init__", args);
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("symbols") = self.attr("frame_keeper").attr("symbols");
    self.attr("initialize_view")();
}

// The view's boxes are made once, at the first initialize_view; a reset empties them and closes
// what the old table showed in them (its rows, search, notices, code and result), so the tab shows
// the same boxes for its whole life and nothing of the old table stays open.
void make_boxes(py::object self) {
    py::object widgets = G("widgets");
    py::list spacers;
    for (int i = 0; i < 15; ++i) spacers.append(self.attr("spacer"));
    self.attr("big_spacer") = widgets.attr("VBox")(spacers);
    self.attr("top_notification_outlet") = widgets.attr("VBox")();
    py::object pivot_outlet = widgets.attr("HBox")();
    pivot_outlet.attr("add_class")("zorvex-pivot-html");
    self.attr("pivot_outlet") = pivot_outlet;
    self.attr("code_outlet") = widgets.attr("VBox")();
    py::object search = widgets.attr("HBox")();
    search.attr("add_class")("zorvex-overflow-visible");
    self.attr("config_outlet_for_search") = search;
    py::object items = widgets.attr("VBox")();
    items.attr("add_class")("zorvex-overflow-visible");
    self.attr("config_outlet_for_items") = items;
}

void empty_boxes(py::object self) {
    for (const char* box : {"top_notification_outlet", "pivot_outlet", "code_outlet", "config_outlet_for_search",
                            "config_outlet_for_items"}) {
        show_in(self, self.attr(box), py::list());
    }
    // Rows removed earlier left their box already (remove_config closed them).
    for (py::handle item : py::list(self.attr("config_items"))) zvx::close_widgets(item);
}

void initialize_view(py::object self) {
    py::object df = self.attr("frame_keeper").attr("get_current_df")();
    self.attr("df") = df;
    self.attr("old_df_columns") = py::list(df.attr("columns"));
    if (py::hasattr(self, "big_spacer")) {
        empty_boxes(self);
    } else {
        make_boxes(self);
    }
    // The render counter never goes back: a reset moves it on, so that no evaluation handed off
    // before the reset can show its result in the fresh view.
    py::object previous = py::getattr(self, "_current_render_id", py::none());
    self.attr("_current_render_id") = previous.is_none() ? py::int_(0) : py::int_(previous + py::int_(1));
    self.attr("rendered_config_classes") = py::list();
    self.attr("config_items") = py::list();
    self.attr("_render_config_search")("focus_after_init"_a = true);
    self.attr("update_output")();
}

void view_render(py::object self) {
    self.attr("set_title")("Cross Table");
    self.attr("set_content")(self.attr("top_notification_outlet"), self.attr("config_outlet_for_items"),
                             self.attr("config_outlet_for_search"), self.attr("code_outlet"),
                             self.attr("pivot_outlet"));
    self.attr("update_output")();
    self.attr("_update_top_notification_outlet")();
}

void reset_view(py::object self) {
    self.attr("initialize_view")();
    self.attr("render")();
}

void render_config_search(py::object self, py::object focus_after_init) {
    py::list options;
    py::object rendered = self.attr("rendered_config_classes");
    for (py::handle config_class : G("PIVOT_CONFIGS")) {
        if (rendered.contains(config_class)) continue;
        options.append(py::make_tuple(config_class.attr("name"), config_class));
    }
    py::object outlet = self.attr("config_outlet_for_search");
    if (py::len(options) == 0) {
        show_in(self, outlet, py::list());
        return;
    }
    self.attr("label") = widgets_attr("HTML")(
        "value"_a = "Add property:", "layout"_a = widgets_attr("Layout")("width"_a = G("LABEL_WIDTH")));
    self.attr("config_search") = G("Singleselect")(
        "options"_a = options, "placeholder"_a = "Add property", "focus_after_init"_a = focus_after_init,
        "width"_a = "lg", "set_soft_value"_a = false, "on_change"_a = self.attr("_config_search_changed"));
    py::list children;
    children.append(self.attr("label"));
    children.append(self.attr("config_search"));
    // The search a row was just picked in is closed here, from its own change callback: it has
    // done its work once its callback runs.
    show_in(self, outlet, children);
}

void config_search_changed(py::object self, py::object /*ignored*/) {
    py::object config_class = self.attr("config_search").attr("value");
    if (config_class.is_none()) return;
    self.attr("_add_config")(config_class);
}

void add_config(py::object self, py::object config_class, py::object was_added_automatically) {
    py::list classes = self.attr("rendered_config_classes");
    classes.append(config_class);
    py::object item;
    try {
        item = config_class(self, "was_added_automatically"_a = was_added_automatically);
    } catch (...) {
        classes.attr("remove")(config_class);  // keep the classes and the rows in step
        throw;
    }
    self.attr("config_items").attr("append")(item);
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
}

void remove_config(py::object self, py::object item) {
    try {
        self.attr("config_items").attr("remove")(item);
        self.attr("rendered_config_classes").attr("remove")(py::type::of(item));
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        return;
    }
    self.attr("_render_config_outlet")();
    self.attr("_render_config_search")();
    self.attr("update_output")();
}

void render_config_outlet(py::object self, py::args, py::kwargs) {
    py::list items(self.attr("config_items"));
    for (py::handle item : items) item.attr("render")();
    // A row just removed leaves the box and is closed.
    show_in(self, self.attr("config_outlet_for_items"), items);
}

void copy_code_clicked(py::object view, py::object /*button*/) {
    G("log_action")("export", view, "click copy code");
}

void toggle_hide_or_show(py::object view, py::object /*button*/) {
    zvx::import("zorvex.views.cross_table").attr("SHOW_CODE") = py::bool_(!zvx::truthy(G("SHOW_CODE")));
    view.attr("_render_code_outlet")();
}

void render_code_outlet(py::object self) {
    py::object code_string = self.attr("get_code")();
    py::object clipboard = G("ClipboardButton")(
        "copy_string"_a = code_string, "style"_a = "primary",
        "on_click"_a = zvx::partial(zvx::function("copy_code_clicked", copy_code_clicked), self));
    bool show = zvx::truthy(G("SHOW_CODE"));
    py::object toggle = G("Button")(
        "description"_a = show ? "Hide code" : "Show code",
        "on_click"_a = zvx::partial(zvx::function("toggle_hide_or_show", toggle_hide_or_show), self));
    py::list buttons;
    buttons.append(clipboard);
    buttons.append(toggle);
    py::list children;
    children.append(widgets_attr("HBox")(buttons));
    if (show) children.append(self.attr("_get_widget_with_code")(code_string));
    show_in(self, self.attr("code_outlet"), children);
}

// A fenced code block whose fence is longer than any run of backquotes in the code, so that no
// text in the code (a column name with backquotes) can end the block and be read as markup.
py::object widget_with_code(py::object /*self*/, py::object code_string) {
    std::size_t longest = 0;
    for (py::handle run : zvx::import("re").attr("findall")("`+", code_string)) {
        longest = std::max(longest, static_cast<std::size_t>(py::len(run)));
    }
    py::str fence(std::string(std::max<std::size_t>(3, longest + 1), '`'));
    py::object markdown = G("Markdown")(
        zvx::concat({py::str("\n"), fence, py::str("python\n"), code_string, py::str("\n"), fence, py::str("\n")}));
    py::object output = widgets_attr("Output")();
    output.attr("append_display_data")(markdown);
    output.attr("add_class")("zorvex-output-wrap-text");
    return output;
}

py::bool_ df_columns_did_change(py::object self) {
    py::list current(self.attr("frame_keeper").attr("get_current_df")().attr("columns"));
    return py::bool_(current.not_equal(self.attr("old_df_columns")));
}

void reset_clicked(py::object view, py::object /*button*/) { view.attr("reset_view")(); }

void update_top_notification_outlet(py::object self) {
    py::list children;
    if (zvx::truthy(self.attr("_df_columns_did_change")())) {
        children.append(G("notification")("The columns of the dataframe did change. You might want to reset the UI:"));
        children.append(reset_button(self));
        children.append(widgets_attr("HTML")("<br>"));
    }
    show_in(self, self.attr("top_notification_outlet"), children);
}

py::dict get_metainfos(py::object self) {
    py::dict metainfos;
    for (py::handle item : self.attr("config_items")) {
        metainfos[zvx::concat({py::str("cross_table_config_"), py::type::of(item).attr("__name__")})] = py::bool_(true);
    }
    return metainfos;
}

void set_list_property(py::object self, const char* class_name, py::object names) {
    self.attr("config_search").attr("value") = G(class_name);
    self.attr("config_items")[py::int_(-1)].attr("columns_list").attr("value") = names;
}

}  // namespace

py::object reset_button(py::object view) {
    return G("Button")("description"_a = "Reset UI",
                       "on_click"_a = zvx::partial(zvx::function("reset_clicked", reset_clicked), view));
}

void register_view(py::module_& m) {
    zvx::Class(m, "CrossTable", m.attr("TabViewable"),
               "The cross table tab: property rows build a pd.pivot_table call whose styled result and "
               "code are shown.")
        .init_cls(view_init)
        .method("initialize_view", initialize_view, py::doc("Build (or rebuild) the view's state and widgets."))
        .method("render", view_render, py::doc("Show the tab: notice, rows, \"Add property\", code, result."))
        .method("reset_view", reset_view, py::doc("Start a new cross table: initialize_view, then render."))
        .method("_render_config_search", render_config_search, py::arg("focus_after_init") = false)
        .method("_config_search_changed", config_search_changed, py::arg("_") = py::none())
        .method("_add_config", add_config, py::arg("config_class"), py::arg("was_added_automatically") = false)
        .method("remove_config", remove_config, py::arg("item"), py::doc("Remove a property row."))
        .method("_render_config_outlet", render_config_outlet)
        .method("_render_code_outlet", render_code_outlet)
        .method("_get_widget_with_code", widget_with_code, py::arg("code_string"))
        .method("_df_columns_did_change", df_columns_did_change)
        .method("_update_top_notification_outlet", update_top_notification_outlet)
        .method("get_metainfos", get_metainfos, py::doc("One usage field per property row."))
        .method("test_set_columns", [](py::object self, py::object names) { set_list_property(self, "Columns", names); },
                py::arg("column_names"), py::doc("Add a \"Columns\" row choosing `column_names` (for scripted use)."))
        .method("test_set_rows", [](py::object self, py::object names) { set_list_property(self, "Rows", names); },
                py::arg("row_names"), py::doc("Add a \"Rows\" row choosing `row_names` (for scripted use)."))
        .method("get_code", get_code, py::doc("The generated code: one pd.pivot_table expression, styled."))
        .method("_cross_table_returns_a_series", returns_a_series, py::arg("df_name"), py::arg("kwargs_code"))
        .method("update_output", update_output,
                py::doc("Show \"Loading ...\" and evaluate the code off the interface flow; only the newest "
                        "evaluation shows its result."))
        .method("_get_error_output", get_error_output, py::arg("exception"))
        .method("_get_stacktrace", get_stacktrace, py::arg("exception"));
}

}  // namespace cross_table
