// Viewable, the base of every view, and TabViewable, a view living in a tab of a TabSection.
//
// A view renders into an outlet (a window of zorvex.helper.window_frames) through set_title and
// set_content. Every hook is called through the instance, so Python subclasses override it.
#include "view_kit.hpp"

namespace view_kit {

// Builds the section before the Wrangler because the Wrangler is constructed with that section as
// its parent_tabs. Both names are resolved on each call rather than bound at load: Wrangler is
// imported here, and TabSection is read through G.
std::pair<py::object, py::object> section_with_data_grid(py::object keeper) {
    py::object Wrangler = zvx::from_import("zorvex.wrangler", "Wrangler");
    py::object section = G("TabSection")(keeper);
    py::object wrangler = Wrangler("frame_keeper"_a = keeper, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    return {section, wrangler};
}

namespace {

// ---------------------------------------------------------------- Viewable

void viewable_init(py::object self, py::args args, py::object frame_keeper, py::object df,
                   py::object symbols, py::kwargs kwargs) {
    // Any positional argument is rejected, and the message names the concrete class. For example,
    // MyView(df) raises "MyView only accepts keyword arguments, e.g. MyView(df=df)".
    if (!args.empty()) {
        py::object name = py::type::of(self).attr("__name__");
        zvx::raise(PyExc_ValueError,
                   zvx::concat({name, py::str(" only accepts keyword arguments, e.g. "), name,
                                py::str("(df=df)")}));
    }
    // A df takes precedence over frame_keeper: when both are given, the passed keeper is dropped
    // for a new FrameKeeper around df with the given symbols. When df is None, frame_keeper is
    // kept as passed, including None.
    if (!df.is_none()) {
        // Anything other than a DataFrame, such as a list or a Series, raises ValueError naming
        // its type.
        if (!py::isinstance(df, G("pd").attr("DataFrame"))) {
            zvx::raise(PyExc_ValueError,
                       zvx::concat({py::str("The df keyword-argument needs to be a "
                                            "pandas.DataFrame or None but it is a "),
                                    py::type::of(df)}));
        }
        py::object FrameKeeper = zvx::from_import("zorvex.frame_keeper", "FrameKeeper");
        frame_keeper = FrameKeeper(df, "symbols"_a = symbols);
    }
    // Stored even when None, so get_df can report the missing keeper instead of failing on a
    // missing attribute.
    self.attr("frame_keeper") = frame_keeper;
    // Any keyword arguments not matched by a parameter are kept on the instance as one dict.
    self.attr("kwargs") = kwargs;
    self.attr("spacer") = G("VSpace")("lg");
    // Each instance gets its own dispatcher, so callbacks registered with on_did_render on one
    // view never run for another.
    self.attr("_did_render_callbacks") = G("widgets").attr("CallbackDispatcher")();
}


// Returns None by default, which the docstring ties to the default error message; subclasses
// replace it through the instance.
py::object viewable_get_exception_message(py::object /*self*/, py::object /*exception*/) {
    return py::none();
}

// The order is render, then the log entry, then the did-render callbacks with the view as their
// argument. If render raises, neither the log entry nor the callbacks happen.
void viewable_start_render_lifecycle(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("render")(*args, **kwargs);
    G("log_view")("views", self, "render view");
    self.attr("_did_render_callbacks")(self);
}

// Shared by render_in and add_to. The outlet is stored before rendering, so set_title and
// set_content inside render reach this outlet and not the class-level placeholder. show comes only
// after rendering.
void viewable_setup_outlet(py::object self, py::object outlet, py::args args, py::object push,
                           py::kwargs kwargs) {
    self.attr("outlet") = outlet;
    if (zvx::truthy(push)) {
        outlet.attr("push_view")(self);
    } else {
        outlet.attr("show_view")(self);
    }
    self.attr("_start_render_lifecycle")(*args, **kwargs);
    outlet.attr("show")();
}

// With remove true, the dispatcher's register_callback is asked to drop the callback instead of
// adding it.
void viewable_on_did_render(py::object self, py::object callback, py::object remove) {
    self.attr("_did_render_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

// Extra positional and keyword arguments pass through _setup_outlet to render. push stays false
// unless it is given among the keywords.
void viewable_render_in(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    self.attr("_setup_outlet")(outlet, *args, **kwargs);
}

// push is forced to true. An explicit push keyword raises the TypeError Python itself gives for a
// duplicated keyword, so neither value silently wins.
void viewable_add_to(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    if (kwargs.contains("push")) {
        throw py::type_error("_setup_outlet() got multiple values for keyword argument 'push'");
    }
    self.attr("_setup_outlet")(outlet, *args, "push"_a = true, **kwargs);
}

// Does nothing while the outlet does not display this view. An update passes no arguments to
// render.
void viewable_update(py::object self) {
    if (zvx::truthy(self.attr("is_displayed")())) self.attr("_start_render_lifecycle")();
}

// Keyword arguments are accepted and dropped. The positional widgets go, in order, into one VBox
// that replaces the outlet's content.
void viewable_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    py::object box = G("widgets").attr("VBox")(py::list(embeddables));
    self.attr("outlet").attr("set_content")(box);
}

void viewable_set_title(py::object self, py::object title) {
    self.attr("outlet").attr("set_title")(title);
}

void viewable_hide(py::object self) { self.attr("outlet").attr("hide")(); }

// Before render_in or add_to, outlet is the class-level placeholder shared by all views, so the
// question goes to that placeholder.
py::object viewable_is_displayed(py::object self) {
    return self.attr("outlet").attr("does_display")(self);
}

// Short-circuits: when the view is not displayed, it returns the falsy is_displayed result itself
// and never asks the outlet.
py::object viewable_is_visible(py::object self) {
    py::object displayed = self.attr("is_displayed")();
    if (!zvx::truthy(displayed)) return displayed;
    return self.attr("outlet").attr("is_visible")();
}

// Reads the keeper's current frame at each call, so the result follows later changes of the
// keeper's frame.
py::object viewable_get_df(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    if (keeper.is_none()) {
        zvx::raise_zorvex_error(py::str(
            "get_df() is not available because this viewable does not have a DataframeManager"));
    }
    return keeper.attr("get_current_df")();
}

// ---------------------------------------------------------------- TabViewable

void tab_viewable_init(py::object cls, py::object self, py::args args, py::object parent_tabs,
                       py::kwargs kwargs) {
    // Everything except parent_tabs reaches Viewable's __init__, so positional arguments are still
    // rejected there. super_ is given the defining class, not the instance's type.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("parent_tabs") = parent_tabs;
    // A new view starts up to date; only df_did_change sets the flag.
    self.attr("_df_is_outdated") = false;
}

// Rendering is deferred to tab_got_selected, so several frame changes before the next selection
// lead to a single render.
void tab_viewable_df_did_change(py::object self) { self.attr("_df_is_outdated") = true; }

// Selecting an up-to-date tab does nothing. This calls render directly, not
// _start_render_lifecycle, so no log entry is written and no did-render callbacks run.
void tab_viewable_tab_got_selected(py::object self) {
    if (zvx::truthy(self.attr("_df_is_outdated"))) {
        self.attr("_df_is_outdated") = false;
        self.attr("render")();
    }
}

// Window is read through G. Any outlet that is not a Window is treated as a tab section:
// render_in(section) calls section.add_tab(view) and renders nothing here.
void tab_viewable_render_in(py::object cls, py::object self, py::object outlet) {
    if (py::isinstance(outlet, G("Window"))) {
        zvx::super_(cls, self).attr("render_in")(outlet);
    } else {
        outlet.attr("add_tab")(self);
    }
}

// Same as Viewable's set_content, but the box carries the zorvex-min-height-for-tab-viewables
// class.
void tab_viewable_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    py::object box = G("widgets").attr("VBox")(py::list(embeddables));
    box.attr("add_class")("zorvex-min-height-for-tab-viewables");
    self.attr("outlet").attr("set_content")(box);
}

// Arguments from the display call are ignored. Each display builds a fresh section with the data
// grid on the view's frame keeper, then adds this view as a second, unclosable tab.
void tab_viewable_display(py::object self, py::args, py::kwargs) {
    py::object section = section_with_data_grid(self.attr("frame_keeper")).first;
    section.attr("add_tab")(self, "closable"_a = false);
    G("display")(section);
}

// ---------------------------------------------------------------- documentation

const char* const kViewableDoc = R"doc(The base class of every view.

A view builds its widgets in `render` and hands them to the outlet it is shown in with
`set_title` and `set_content`. Show a view with `render_in(outlet)` (it replaces what the outlet
showed) or `add_to(outlet)` (it is pushed on top of the outlet's views).

Plugin authors override `render` (required) and may override `get_exception_message`. Offered to
subclasses: `set_content`, `set_title`, `on_did_render`, `update`, `hide`, `is_displayed`,
`is_visible` and `get_df`.

Views are constructed with keyword arguments only, e.g. `MyView(df=df)`: a `df` gives the view
a frame keeper of its own, `frame_keeper` one that exists already.)doc";

const char* const kTabViewableDoc = R"doc(A view that lives in a tab of a TabSection.

Its outlet should always be a TabWindow. A change of the frame keeper's frame only marks the view
outdated (`df_did_change`); it renders again when its tab is next selected (`tab_got_selected`).
Shown in a TabSection instead of a window, it opens itself as a new tab. Displayed as the value of
a notebook cell, it shows a tab section with the data grid and itself.)doc";

}  // namespace

// WindowToBeOverriden is read from m here, so it must already be bound there. TabViewable's base
// comes from viewable.type(), so Viewable has to be created first.
void register_viewable(py::module_& m) {
    zvx::Class viewable(m, "Viewable", zvx::builtins("object"), kViewableDoc);
    // The outlet every view shares until render_in or add_to gives it its own (window_frames).
    viewable.attr("outlet", m.attr("WindowToBeOverriden")());
    // Each hook's docstring opens with its marker line ("SHOULD BE OVERRIDEN", "CAN BE
    // OVERRIDEN", "TO BE OVERRIDEN"): plugin authors and their tools read these markers as they
    // are, spelling included.
    viewable
        .method("render", zvx::abstract_method_any_args,
                py::doc("TO BE OVERRIDEN\n\nBuild the view's widgets and hand them to the outlet "
                        "with set_title and set_content."))
        .method("get_exception_message", viewable_get_exception_message, py::arg("exception"),
                py::doc("CAN BE OVERRIDEN\n\nReturn a widget that explains `exception` to the "
                        "user, or None for the default error message."))
        .init(viewable_init, py::arg("frame_keeper") = py::none(),
              py::arg("df") = py::none(), py::arg("symbols") = py::dict())
        .method("_start_render_lifecycle", viewable_start_render_lifecycle)
        .method("_setup_outlet", viewable_setup_outlet, py::arg("outlet"), py::arg("push") = false)
        .method("on_did_render", viewable_on_did_render, py::arg("callback"),
                py::arg("remove") = false,
                py::doc("Add or remove a callback that runs with the view after each render."))
        .method("render_in", viewable_render_in, py::arg("outlet"),
                py::doc("Show the view in `outlet`, replacing what the outlet showed, and render "
                        "it."))
        .method("add_to", viewable_add_to, py::arg("outlet"),
                py::doc("Push the view on top of the views of `outlet` and render it."))
        .method("update", viewable_update,
                py::doc("Render the view again while its outlet displays it."))
        .method("set_content", viewable_set_content,
                py::doc("Show the given widgets, one below the other, as the view's content."))
        .method("set_title", viewable_set_title, py::arg("title"),
                py::doc("Show `title` at the top of the view's outlet."))
        .method("hide", viewable_hide, py::doc("Hide the view's outlet."))
        .method("is_displayed", viewable_is_displayed,
                py::doc("True while the view's outlet displays the view."))
        .method("is_visible", viewable_is_visible,
                py::doc("True while the view is displayed and its outlet is visible."))
        .method("get_df", viewable_get_df,
                py::doc("The current frame of the view's frame keeper."));

    zvx::Class tab_viewable(m, "TabViewable", viewable.type(), kTabViewableDoc);
    // init_cls and method_cls hand the bodies the class being defined as cls, which they pass to
    // zvx::super_ to reach Viewable's methods.
    tab_viewable.init_cls(tab_viewable_init, py::arg("parent_tabs") = py::none())
        .method("df_did_change", tab_viewable_df_did_change,
                py::doc("The frame keeper's frame changed: render again when the tab is next "
                        "selected."))
        .method("tab_got_selected", tab_viewable_tab_got_selected,
                py::doc("The view's tab became active: render when the frame changed since."))
        .method_cls("render_in", tab_viewable_render_in, py::arg("outlet"),
                    py::doc("Show the view in a Window, or open it as a new tab of a TabSection."))
        .method("set_content", tab_viewable_set_content,
                py::doc("Show the given widgets, one below the other, as the tab's content."))
        .method("_ipython_display_", tab_viewable_display,
                py::doc("Show a tab section with the data grid and this view (IPython's display "
                        "hook)."));
    // Binds the object stored under _ipython_display_ in the class __dict__ under a second name,
    // so both hooks run the same body. Using __dict__ takes the stored object itself, not whatever
    // attribute lookup would return.
    tab_viewable.attr("_notebook_display_",
                      tab_viewable.type().attr("__dict__")["_ipython_display_"]);
}

}  // namespace view_kit
