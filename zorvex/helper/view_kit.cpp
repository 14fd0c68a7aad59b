// zorvex.helper.view_kit: the classes that views, transformations and loaders derive from.
//
// Viewable is the base of every view: it renders into an outlet (a window of
// zorvex.helper.window_frames) through set_title and set_content. TabViewable lives in a tab of a
// TabSection and re-renders lazily after a frame change. Transformation generates pandas code from a
// form, previews it, runs it against a copy of the frame keeper's frame and records the step.
// Loader runs code that creates a first frame and opens it in a tab section. TabSection shows the
// views of one frame keeper as tabs; OutletManager is its pool of content boxes.
//
// Names bound at load (display, log_view, DEBUG_CODE, Window, ...) live in this module's namespace
// and are read from there at each use, so a test or a plugin that rebinds them is obeyed. Every hook
// is called through the instance, so Python subclasses override it.
#include "zvx/zvx.hpp"

#include <string>

namespace {

// ---------------------------------------------------------------- module namespace and helpers

constexpr const char* kModule = "zorvex.helper.view_kit";

// A name of this module's namespace, read now.
py::object G(const char* name) { return py::module_::import(kModule).attr(name); }

// Python truth of `value`, as `if value:` would judge it. PyObject_IsTrue returns 1 or 0, or -1
// with a Python error already set; that error is rethrown as error_already_set so Python code
// receives the original exception.
bool truthy(py::handle value) {
    int result = PyObject_IsTrue(value.ptr());
    if (result < 0) throw py::error_already_set();
    return result == 1;
}

// Raise the ZorvexError bound in this module with an HTML message.
[[noreturn]] void raise_zorvex_error(const py::object& message) {
    // The exception class is read from the module namespace at each raise, so a rebound
    // ZorvexError is the one raised. All callers pass an HTML string that may contain <br>.
    py::object error = G("ZorvexError")(message);
    // The error is set from the instance's own type, so a subclass bound as ZorvexError keeps its
    // type for callers that catch it.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
    throw py::error_already_set();
}

// Applied before code_to_html, so the <br> and &nbsp; that function inserts are not themselves
// escaped. html.escape also turns quotes into entities by default.
py::object html_escape(py::handle text) { return zvx::import("html").attr("escape")(text); }

// Both Transformation and Loader bind this, through _if_new_df_name_is_invalid_raise_error, to the
// stripped text of their name input. It returns nothing, so it can only stop a run by raising.
void raise_if_invalid_name(py::handle name) { zvx::check_variable_name(name); }

// Escaped code as HTML: each line break becomes <br> and leading blanks stay visible.
std::string code_to_html(const std::string& escaped) {
    std::string html;
    // The extra 16 bytes are only a first guess; each <br> or &nbsp; lengthens the text and the
    // string grows as needed.
    html.reserve(escaped.size() + 16);
    // Only spaces before a line's first other character become &nbsp;. Example: the escaped text "
    // x = 1\n    y &lt; 2" becomes "&nbsp;&nbsp;x = 1<br>&nbsp;&nbsp;&nbsp;&nbsp;y &lt; 2", and
    // the inner spaces stay plain.
    bool line_start = true;
    for (char c : escaped) {
        if (c == '\n') {
            html += "<br>";
            line_start = true;
        } else if (c == ' ' && line_start) {
            html += "&nbsp;";
        } else {
            html += c;
            line_start = false;
        }
    }
    return html;
}

// Widget callbacks are these plain functions bound to their objects with functools.partial, so
// the garbage collector sees what a callback holds.
void run_execute(py::object target, py::args /*clicked widget*/) { target.attr("execute")(); }

// Registered with on_did_render in Transformation's init, so the preview is refreshed after every
// render. It goes through the method that keeps the old preview when the form cannot give code
// yet.
void refresh_preview_after_render(py::object view) { view.attr("_maybe_update_code_preview")(); }

// The tab widget passes itself to the click callback; it is ignored because the partial already
// binds the section and the tab window.
void activate_tab_window(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("activate_tab")(tab_window);
}

// Same binding as the click callback. Closing a tab runs the section's remove_tab, which also
// picks a new active tab.
void remove_tab_window(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("remove_tab")(tab_window);
}

// `run_execute` bound to `target`: a click or Enter callback that calls `target.execute()`.
py::object execute_callback(py::object target) {
    // zvx::function makes the C++ function a Python callable named _run_execute. The partial puts
    // `target` first, and whatever the widget passes (the clicked button) falls into the ignored
    // *args.
    return zvx::partial(zvx::function("_run_execute", run_execute), target);
}

// A new tab section on `keeper` whose first, unclosable tab is the data grid view; returns both.
std::pair<py::object, py::object> section_with_data_grid(py::object keeper) {
    // Wrangler is imported at each call, when a section is built, not at module load.
    py::object Wrangler = zvx::from_import("zorvex.wrangler", "Wrangler");
    py::object section = G("TabSection")(keeper);
    // The grid view gets `parent_tabs` pointing at the section it is about to be added to. It is
    // added before any other tab and without a close control.
    py::object wrangler = Wrangler("frame_keeper"_a = keeper, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    return {section, wrangler};
}

// ---------------------------------------------------------------- Viewable

void viewable_init(py::object self, py::args args, py::object frame_keeper, py::object df,
                   py::object symbols, py::kwargs kwargs) {
    // Positional arguments are refused with the subclass's own name, e.g. "MyView only accepts
    // keyword arguments, e.g. MyView(df=df)".
    if (!args.empty()) {
        std::string name = zvx::str(py::type::of(self).attr("__name__"));
        throw py::value_error(name + " only accepts keyword arguments, e.g. " + name + "(df=df)");
    }
    // A df takes precedence over frame_keeper. A new FrameKeeper wraps it together with `symbols`,
    // and any frame_keeper that was passed is dropped.
    if (!df.is_none()) {
        // pd is the pandas module bound at load. Any other type, such as a Series, is rejected
        // with its type named in the message.
        if (!py::isinstance(df, G("pd").attr("DataFrame"))) {
            throw py::value_error(
                "The df keyword-argument needs to be a pandas.DataFrame or None but it is a " +
                zvx::str(py::type::of(df)));
        }
        py::object FrameKeeper = zvx::from_import("zorvex.frame_keeper", "FrameKeeper");
        frame_keeper = FrameKeeper(df, "symbols"_a = symbols);
    }
    self.attr("frame_keeper") = frame_keeper;
    // The keyword arguments the signature does not name stay on the view as `kwargs`.
    self.attr("kwargs") = kwargs;
    // A single spacer widget per view. Transformation places this same object in its preview
    // group, both rename groups and below the form content.
    self.attr("spacer") = G("VSpace")("lg");
    // The dispatcher is called with the view by _start_render_lifecycle, and then it runs each
    // callback registered through on_did_render.
    self.attr("_did_render_callbacks") = G("widgets").attr("CallbackDispatcher")();
}

// There is no default body. Until a subclass defines render, every _start_render_lifecycle call
// fails here.
void viewable_render(py::object /*self*/, py::args, py::kwargs) { zvx::raise_not_implemented(); }

// None selects the caller's default error message; subclasses return a widget instead.
py::object viewable_get_exception_message(py::object /*self*/, py::object /*exception*/) {
    return py::none();
}

// Order matters. The did-render callbacks run after render has finished and the view was logged,
// so they see the finished widgets, as the code preview refresh needs.
void viewable_start_render_lifecycle(py::object self, py::args args, py::kwargs kwargs) {
    self.attr("render")(*args, **kwargs);
    G("log_view")("views", self, "render view");
    self.attr("_did_render_callbacks")(self);
}

void viewable_setup_outlet(py::object self, py::object outlet, py::args args, py::object push,
                           py::kwargs kwargs) {
    // The outlet is stored before rendering because set_title and set_content, called from render,
    // write to self.outlet.
    self.attr("outlet") = outlet;
    // With push the outlet keeps its earlier views beneath this one; without it, show_view
    // replaces what the outlet showed.
    if (truthy(push)) {
        outlet.attr("push_view")(self);
    } else {
        outlet.attr("show_view")(self);
    }
    // Extra positional and keyword arguments go on to render. The outlet is shown only after the
    // view's content is in place.
    self.attr("_start_render_lifecycle")(*args, **kwargs);
    outlet.attr("show")();
}

void viewable_on_did_render(py::object self, py::object callback, py::object remove) {
    self.attr("_did_render_callbacks").attr("register_callback")(callback, "remove"_a = remove);
}

void viewable_render_in(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    self.attr("_setup_outlet")(outlet, *args, **kwargs);
}

void viewable_add_to(py::object self, py::object outlet, py::args args, py::kwargs kwargs) {
    // add_to always passes push=True. A caller's own push would collide with it, so the error
    // Python gives for a doubled keyword is raised first.
    if (kwargs.contains("push")) {
        throw py::type_error("_setup_outlet() got multiple values for keyword argument 'push'");
    }
    self.attr("_setup_outlet")(outlet, *args, "push"_a = true, **kwargs);
}

void viewable_update(py::object self) {
    // A view that its outlet does not currently display is not rendered; it is rendered once it is
    // shown again through render_in or add_to.
    if (truthy(self.attr("is_displayed")())) self.attr("_start_render_lifecycle")();
}

void viewable_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    // The widgets are stacked top to bottom in a new VBox. Extra keyword arguments are accepted
    // and ignored.
    py::object box = G("widgets").attr("VBox")(py::list(embeddables));
    self.attr("outlet").attr("set_content")(box);
}

void viewable_set_title(py::object self, py::object title) {
    self.attr("outlet").attr("set_title")(title);
}

void viewable_hide(py::object self) { self.attr("outlet").attr("hide")(); }

py::object viewable_is_displayed(py::object self) {
    // The outlet is asked about this view in particular, since after add_to pushes another view
    // the same outlet can hold several.
    return self.attr("outlet").attr("does_display")(self);
}

py::object viewable_is_visible(py::object self) {
    py::object displayed = self.attr("is_displayed")();
    // When the view is not displayed, the falsy answer itself is returned and the outlet's
    // visibility is not asked.
    if (!truthy(displayed)) return displayed;
    return self.attr("outlet").attr("is_visible")();
}

py::object viewable_get_df(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    // Views built without df or frame_keeper have no keeper. For them get_df raises ZorvexError
    // instead of failing on None.
    if (keeper.is_none()) {
        raise_zorvex_error(py::str(
            "get_df() is not available because this viewable does not have a DataframeManager"));
    }
    return keeper.attr("get_current_df")();
}

// ---------------------------------------------------------------- TabViewable

void tab_viewable_init(py::object cls, py::object self, py::args args, py::object parent_tabs,
                       py::kwargs kwargs) {
    // `cls` is the TabViewable class captured at registration. Super from it reaches Viewable's
    // init, which gets every argument except parent_tabs.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    self.attr("parent_tabs") = parent_tabs;
    // The flag starts false: the first render comes from render_in, not from a tab selection.
    self.attr("_df_is_outdated") = false;
}

// Only a mark is set here. A frame change costs nothing for tabs that are not looked at.
void tab_viewable_df_did_change(py::object self) { self.attr("_df_is_outdated") = true; }

void tab_viewable_tab_got_selected(py::object self) {
    if (truthy(self.attr("_df_is_outdated"))) {
        // The flag is cleared before rendering, so several frame changes between two selections
        // cause a single render.
        self.attr("_df_is_outdated") = false;
        self.attr("render")();
    }
}

void tab_viewable_render_in(py::object cls, py::object self, py::object outlet) {
    // Window is read from the module namespace, so a rebound Window class decides the test.
    if (py::isinstance(outlet, G("Window"))) {
        zvx::super_(cls, self).attr("render_in")(outlet);
    } else {
        // Any other outlet is treated as a TabSection. Its add_tab builds a TabWindow for this
        // view and calls render_in again with that window.
        outlet.attr("add_tab")(self);
    }
}

void tab_viewable_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    py::object box = G("widgets").attr("VBox")(py::list(embeddables));
    // The only difference from Viewable.set_content is this CSS class on the content box.
    box.attr("add_class")("zorvex-min-height-for-tab-viewables");
    self.attr("outlet").attr("set_content")(box);
}

void tab_viewable_display(py::object self, py::args, py::kwargs) {
    // The grid view is the section's first tab; this view is added after it, also without a close
    // control.
    py::object section = section_with_data_grid(self.attr("frame_keeper")).first;
    section.attr("add_tab")(self, "closable"_a = false);
    G("display")(section);
}

// ---------------------------------------------------------------- Transformation: the form

void transformation_init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    // The base init must run first, because the widgets below read self.spacer and the keeper
    // behind get_name_of_df.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    py::object widgets = G("widgets");
    py::object Text = G("Text");
    py::object Button = G("Button");
    py::object spacer = self.attr("spacer");

    // result must be None before the name input is built. get_name_of_df goes through
    // _get_old_df_name to _is_update, which reads result; with None the default name is the
    // keeper's current frame name.
    self.attr("result") = py::none();
    self.attr("_zvx_transformation_insight_outlet") = widgets.attr("VBox")();
    self.attr("code_preview_outlet") = widgets.attr("HTML")();
    // The button calls the bound update_code_preview with the clicked button, which its *args
    // takes in.
    self.attr("code_preview_update_button") =
        Button("icon"_a = "refresh", "on_click"_a = self.attr("update_code_preview"));
    py::object heading = widgets.attr("HTML")("value"_a = "<b>Code preview:</b>");
    py::object preview_row =
        widgets.attr("HBox")(py::make_tuple(self.attr("code_preview_update_button"), heading));
    self.attr("code_preview_group") = widgets.attr("VBox")(
        py::make_tuple(spacer, preview_row, self.attr("code_preview_outlet")));

    // Each edit of the name refreshes the preview through the tolerant method. execute=self is
    // passed so the field can start a run, in the same way as the Execute button.
    self.attr("new_df_name_input") =
        Text("value"_a = self.attr("get_name_of_df")(), "description"_a = "New dataframe name",
             "on_change"_a = self.attr("_maybe_update_code_preview"), "width"_a = "lg",
             "execute"_a = self);
    self.attr("rename_df_group") =
        widgets.attr("VBox")(py::make_tuple(spacer, self.attr("new_df_name_input")));
    // The column name field starts empty; set_column fills it.
    self.attr("new_column_name_input") =
        Text("description"_a = "New column name",
             "on_change"_a = self.attr("_maybe_update_code_preview"), "width"_a = "lg",
             "execute"_a = self);
    self.attr("rename_column_group") =
        widgets.attr("VBox")(py::make_tuple(spacer, self.attr("new_column_name_input")));

    // Clicks go through the functools.partial of _run_execute, so execute is looked up on the
    // instance and a subclass's override is the one called.
    self.attr("execute_button") = Button("description"_a = "Execute", "style"_a = "primary",
                                         "on_click"_a = execute_callback(self));
    self.attr("on_did_render")(
        zvx::function("_refresh_preview_after_render", refresh_preview_after_render));
}

void transformation_set_column(py::object self, py::object column) {
    // The chosen column also becomes the default new column name, so the step writes into that
    // column unless the user types another name.
    self.attr("column") = column;
    self.attr("new_column_name_input").attr("value") = column;
}

py::object transformation_get_name_of_df(py::object self) {
    return self.attr("_get_old_df_name")();
}

// The form widgets come first, then the spacer and the Execute button, so every transformation
// keeps the button at the bottom of its form.
void transformation_set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    py::list items(embeddables);
    items.append(self.attr("spacer"));
    items.append(self.attr("execute_button"));
    py::object box = G("widgets").attr("VBox")(items);
    // The whole box is wrapped in an AttentionFrame before it reaches the outlet.
    py::object AttentionFrame =
        zvx::from_import("zorvex.widgets.attention_frame", "AttentionFrame");
    py::list frame_children;
    frame_children.append(box);
    self.attr("outlet").attr("set_content")(AttentionFrame(frame_children));
}

void transformation_update_code_preview(py::object self, py::args, py::kwargs) {
    self.attr("code_preview_outlet").attr("value") = self.attr("_get_code_preview_value")();
}

void transformation_maybe_update_code_preview(py::object self, py::args, py::kwargs) {
    // Only subclasses of Exception are swallowed; KeyboardInterrupt and SystemExit still pass.
    try {
        self.attr("update_code_preview")();
    } catch (py::error_already_set& error) {
        // A form that cannot give its code yet keeps the previous preview.
        if (!error.matches(PyExc_Exception)) throw;
    }
}

// Example: get_final_code "df[df['a'] < 1]" is escaped to "df[df[&#x27;a&#x27;] &lt; 1]" and
// returned inside <code>…</code>, with each line break as <br>.
py::str transformation_get_code_preview_value(py::object self) {
    // The code comes from column names and user text: escaped, it cannot add markup to the page.
    py::object escaped = html_escape(py::str(self.attr("get_final_code")()));
    return py::str("<code>" + code_to_html(zvx::str(escaped)) + "</code>");
}

py::object transformation_get_type(py::object self) {
    // The class name of the concrete subclass, e.g. "DropNa" for a subclass of that name. It is
    // stored as the record's "type" and logged as the action's target.
    return py::type::of(self).attr("__name__");
}

void transformation_display(py::object self, py::args, py::kwargs) {
    // Unlike TabViewable's display, the transformation is not added as its own tab; the data grid
    // view is asked to show it.
    auto [section, wrangler] = section_with_data_grid(self.attr("frame_keeper"));
    wrangler.attr("display_transformation")(self);
    G("display")(section);
}

// The default lets every run go ahead.
py::object transformation_is_valid(py::object /*self*/) { return py::bool_(true); }

// A fresh empty dict on each call; _log_metainfos adds renamed_df to whatever dict is returned.
py::object transformation_get_metainfos(py::object /*self*/) { return py::dict(); }

// False keeps the grid's preview columns selection across the step.
py::object transformation_reset_preview_columns_selection(py::object /*self*/) {
    return py::bool_(false);
}

py::object transformation_get_preview_columns_selection(py::object self) {
    // When the subclass asks for a reset, None is recorded instead of the keeper's current
    // selection.
    if (truthy(self.attr("reset_preview_columns_selection")())) return py::none();
    return self.attr("frame_keeper").attr("get_preview_columns_selection")();
}

py::object transformation_get_transformation_insight(py::object /*self*/) {
    // The default insight is an empty box, so the insight outlet is cleared after a run.
    return G("widgets").attr("VBox")();
}

// ---------------------------------------------------------------- Transformation: execution

void transformation_execute(py::object self, py::args args, py::kwargs kwargs) {
    // The environment flag is read at every run, so tests can switch to synchronous runs at any
    // time. Both paths end in _execute_internal.
    if (truthy(G("env").attr("DEACTIVATE_ASYNC_CALLS"))) {
        self.attr("_execute_internal")(*args, **kwargs);
    } else {
        self.attr("_execute_asynchronously_and_with_error_catching")(*args, **kwargs);
    }
}

// The body that the decorator of window_frames wraps at module init; it only forwards, so a
// subclass's _execute_internal is used.
py::object execute_with_error_catching(py::object self, py::args args, py::kwargs kwargs) {
    return self.attr("_execute_internal")(*args, **kwargs);
}

// The keeper holds each step as its transformation object and reads the step from its `result`:
// one object can be one step only. A transformation that is still an older step of its keeper
// cannot become a second step, since the new record would rewrite the earlier one.
void raise_if_an_older_step(py::object self) {
    // A transformation that never ran cannot be an older step.
    if (self.attr("result").is_none()) return;
    py::object keeper = self.attr("frame_keeper");
    if (keeper.is_none()) return;
    // Identity is compared, not equality. The same object anywhere in the keeper's steps counts,
    // and _execute_internal only gets here when that object is not the keeper's newest step.
    for (py::handle step : keeper.attr("transformations")) {
        if (step.is(self)) {
            raise_zorvex_error(py::str(
                "This step is no longer the newest step, so it cannot be run again."
                "<br><br>Please add a new transformation instead."));
        }
    }
}

py::bool_ transformation_execute_internal(py::object self, py::args, py::kwargs) {
    // The name is checked before anything runs. A False from is_valid_transformation stops the run
    // silently, and the method returns False.
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    if (!truthy(self.attr("is_valid_transformation")())) return py::bool_(false);
    // is_update must be read before result is replaced below, because _is_update decides from the
    // old result.
    bool is_update = truthy(self.attr("_is_update")());
    if (!is_update) raise_if_an_older_step(self);

    // The record is built completely before it is stored. If get_result_df or any getter raises,
    // result keeps its previous value, and the keeper and the insight stay untouched.
    py::dict record;
    record["result_df"] = self.attr("get_result_df")();
    record["description"] = self.attr("get_description")();
    record["code"] = self.attr("get_code")();
    record["type"] = self.attr("_get_type")();
    record["old_df_name"] = self.attr("_get_old_df_name")();
    record["new_df_name"] = self.attr("_get_new_df_name")();
    record["preview_columns_selection"] = self.attr("get_preview_columns_selection")();
    // get_result_df is called first, so the step's code has already run on a copy when the
    // description and names are read.
    self.attr("result") = record;

    // Logging reads result["type"], so it must come after result is set.
    self.attr("_log_metainfos")("is_update"_a = is_update);
    // The keeper receives the object itself and reads the step from its result: it updates its
    // newest step when is_update is true, or else appends a new one.
    self.attr("frame_keeper").attr("update_transformation")(self);
    py::list insight;
    insight.append(self.attr("get_transformation_insight")());
    // The insight is computed after the keeper has the step, and replaces any earlier insight.
    self.attr("_zvx_transformation_insight_outlet").attr("children") = insight;
    return py::bool_(true);
}

void transformation_check_new_name(py::object self) {
    // The stripped name is checked, so a name with surrounding spaces passes when the rest is
    // valid.
    raise_if_invalid_name(self.attr("_get_new_df_name")());
}

py::bool_ transformation_is_update(py::object self) {
    // A run updates the keeper's newest step only when this transformation is that step. A step
    // run again after an undo, or an older step, runs on the current frame as a new step.
    if (self.attr("result").is_none()) return py::bool_(false);
    // Without a keeper, every run counts as a new step.
    py::object keeper = self.attr("frame_keeper");
    if (keeper.is_none()) return py::bool_(false);
    return py::bool_(!truthy(keeper.attr("is_new_transformation")(self)));
}

py::object transformation_get_old_df_name(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    // An update re-runs the newest step from the frame before it. Example: after the step turned
    // "df" into "df2", the keeper's current name is "df2" and its penultimate name is "df"; an
    // update starts from "df" again.
    if (truthy(self.attr("_is_update")())) return keeper.attr("get_penultimate_df_name")();
    return keeper.attr("get_current_df_name")();
}

py::object transformation_get_new_df_name(py::object self) {
    // Surrounding whitespace is dropped: "  df2 " gives "df2".
    return self.attr("new_df_name_input").attr("value").attr("strip")();
}

py::bool_ transformation_df_was_renamed(py::object self) {
    py::object old_name = self.attr("_get_old_df_name")();
    py::object new_name = self.attr("_get_new_df_name")();
    // Python's != decides, so comparing "df" with "df" is False and "df" with "df2" is True.
    return py::bool_(old_name.not_equal(new_name));
}

py::object transformation_get_df(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    // A new step starts from the keeper's current frame. The frame object is the keeper's own, not
    // a copy.
    if (!truthy(self.attr("_is_update")())) return keeper.attr("get_current_df")();
    // An update needs the frame before the newest step. The keeper returns None when it no longer
    // holds that frame.
    py::object df = keeper.attr("get_penultimate_df")();
    if (df.is_none()) {
        // The keeper dropped the frame before its newest step (outside the undo window).
        raise_zorvex_error(py::str(
            "The data before this step is no longer kept, so the step cannot be run again."
            "<br><br>Please add a new transformation instead."));
    }
    return df;
}

py::object transformation_get_final_code(py::object self) {
    // Subclasses may return indented triple-quoted code; dedent removes the common indentation
    // before the placeholders are replaced.
    py::object code = G("textwrap").attr("dedent")(self.attr("get_code")());
    py::object old_name = self.attr("_get_old_df_name")();
    py::object new_name = self.attr("_get_new_df_name")();
    // Both placeholders are replaced, so the same code reads "df2 = df.dropna()" for one name pair
    // and "df = df.dropna()" after a rename back.
    return G("replace_code_placeholder")(code, "old_df_name"_a = old_name,
                                          "new_df_name"_a = new_name);
}

// A copy of the keeper's namespace with pandas and numpy bound, for running step code.
py::dict step_symbols(py::object self) {
    // The copy keeps step code from adding names to the keeper's namespace. pd and np are set
    // after copying and override same-named entries.
    py::dict symbols = self.attr("frame_keeper").attr("symbols").attr("copy")();
    symbols["pd"] = G("pd");
    symbols["np"] = G("np");
    return symbols;
}

py::object transformation_get_result_df(py::object self) {
    py::dict symbols = step_symbols(self);
    // The step runs on a copy, so code that changes its input in place leaves the keeper's frame
    // as it was.
    py::object input = self.attr("get_df")().attr("copy")();
    symbols[self.attr("_get_old_df_name")()] = input;
    py::object code = self.attr("get_final_code")();
    if (truthy(G("DEBUG_CODE"))) G("display")(code);
    // The same dict serves as globals and locals, so names the code assigns, like the new frame,
    // end up in `symbols`.
    zvx::builtins("exec")(code, symbols, symbols);
    // Reading through __getitem__ raises KeyError when the code never assigned the new name.
    return symbols.attr("__getitem__")(self.attr("_get_new_df_name")());
}

py::object transformation_eval_code(py::object self, py::object code) {
    py::dict symbols = step_symbols(self);
    py::object old_name = self.attr("_get_old_df_name")();
    // Unlike get_result_df, the keeper's frame itself is bound, without a copy.
    symbols[old_name] = self.attr("get_df")();
    // Only DF_OLD is replaced, so the expression can refer to the input frame only.
    py::object user_code = G("replace_code_placeholder")(code, "old_df_name"_a = old_name);
    return zvx::builtins("eval")(user_code, symbols, symbols);
}

void transformation_log_metainfos(py::object self, py::object is_update) {
    // The action names tell a first run from an update.
    const char* action = truthy(is_update) ? "execute update" : "execute first time";
    py::object metainfo = self.attr("get_metainfos")();
    // The dict returned by get_metainfos is extended in place with renamed_df before it is sent as
    // keyword arguments.
    metainfo["renamed_df"] = self.attr("df_was_renamed")();
    py::object type = self.attr("result")["type"];
    G("log_action")("transformation", type, action, **py::dict(metainfo));
}

// ---------------------------------------------------------------- Loader

void loader_init(py::object cls, py::object self, py::args args, py::object symbols,
                 py::object parent_outlet, py::kwargs kwargs) {
    // The base init (TabViewable's) runs first, so spacer exists for the name group below.
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // Defaults are made per loader: the user's namespace and a box of its own.
    if (symbols.is_none()) {
        // Each loader gets its own defaults when none are passed: the user's namespace from
        // get_user_names and a new empty box as parent outlet.
        symbols = zvx::from_import("zorvex.setup.user_names", "get_user_names")();
    }
    if (parent_outlet.is_none()) parent_outlet = G("widgets").attr("VBox")();
    self.attr("symbols") = symbols;
    self.attr("_parent_outlet") = parent_outlet;
    // A loader starts without a keeper. The first run creates one, and later runs read its initial
    // user code.
    self.attr("frame_keeper") = py::none();
    self.attr("new_df_name_input") =
        G("Text")("value"_a = self.attr("new_df_name_placeholder"),
                  "description"_a = "Dataframe name", "width"_a = "lg", "execute"_a = self);
    self.attr("new_df_name_group") = G("widgets").attr("VBox")(
        py::make_tuple(self.attr("spacer"), self.attr("new_df_name_input")));
    self.attr("execute_button") = G("Button")("description"_a = "Execute", "style"_a = "primary",
                                              "on_click"_a = execute_callback(self));
}

void loader_execute_internal(py::object self, py::args, py::kwargs) {
    // The typed name goes into code that runs in the user's namespace: check it before anything.
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    py::object keeper = self.attr("frame_keeper");
    // On a run after the first, the previous keeper's initial user code is carried into the new
    // keeper.
    py::object initial_user_code =
        keeper.is_none() ? py::object(py::none()) : keeper.attr("get_initial_user_code")();
    py::object new_name = self.attr("_get_new_df_name")();
    py::object code = self.attr("get_final_code")();
    // The code runs in the loader's namespace, not a copy, and the frame bound to the new name is
    // returned.
    py::object df = G("exec_code")(code, "symbols"_a = self.attr("symbols"),
                                   "result_name"_a = new_name, "manipulate_symbols"_a = true);

    py::object FrameKeeper = zvx::from_import("zorvex.frame_keeper", "FrameKeeper");
    py::object Wrangler = zvx::from_import("zorvex.wrangler", "Wrangler");
    // A new keeper replaces the old one on each run; the code and the name are recorded with it as
    // setup.
    py::object new_keeper = FrameKeeper(df, self.attr("symbols"), "setup_code"_a = code,
                                        "df_name"_a = new_name,
                                        "initial_user_code"_a = initial_user_code);
    self.attr("frame_keeper") = new_keeper;
    py::object section = G("TabSection")(new_keeper);
    // The loader becomes the section's first tab and the data grid the second; neither can be
    // closed.
    section.attr("add_tab")(self, "closable"_a = false);
    py::object wrangler = Wrangler("frame_keeper"_a = new_keeper, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    py::list children;
    children.append(section);
    // Everything the parent outlet showed, including an earlier section, is replaced by the new
    // section.
    self.attr("_parent_outlet").attr("children") = children;
}

py::object loader_get_final_code(py::object self) {
    py::object code = G("textwrap").attr("dedent")(self.attr("get_code")());
    // Only DF_NEW is replaced: a loader has no input frame.
    return G("replace_code_placeholder")(code, "new_df_name"_a = self.attr("_get_new_df_name")());
}

void loader_display(py::object self, py::args, py::kwargs) {
    // Displaying refreshes the namespace to the user's current names, whatever was passed to the
    // constructor.
    self.attr("symbols") = zvx::from_import("zorvex.setup.user_names", "get_user_names")();
    py::object window = G("WindowWithLoaderAndErrorModal")();
    // The window becomes the parent outlet, so a run replaces the window's content with the new
    // tab section.
    self.attr("_parent_outlet") = window;
    self.attr("render_in")(window);
    G("display")(window);
}

// ---------------------------------------------------------------- TabSection

void section_init(py::object cls, py::object self, py::object frame_keeper) {
    // The VBox base gets no children here; they are assigned once header and main_outlet exist.
    zvx::super_(cls, self).attr("__init__")();
    self.attr("add_class")("zorvex-ui");
    self.attr("frame_keeper") = frame_keeper;
    // The section registers itself with the keeper before its own fields exist.
    frame_keeper.attr("register_tab_section")(self);
    self.attr("tab_windows") = py::list();
    self.attr("active_window") = py::none();
    py::object header = G("widgets").attr("HBox")();
    header.attr("add_class")("zorvex-tab-header");
    self.attr("header") = header;
    self.attr("main_outlet") = G("OutletManager")();
    // render reads tab_windows and header, so both must be set before this call. With no tabs the
    // header starts hidden.
    self.attr("render")();
    self.attr("children") = py::make_tuple(header, self.attr("main_outlet"));
}

void section_render(py::object self) {
    py::list tabs;
    py::object windows = self.attr("tab_windows");
    for (py::handle window : windows) tabs.append(window.attr("tab"));
    py::object header = self.attr("header");
    header.attr("children") = tabs;
    // A header with zero tabs or one tab is hidden; it appears from the second tab on.
    if (py::len(windows) <= 1) {
        header.attr("add_class")("zorvex-hidden");
    } else {
        header.attr("remove_class")("zorvex-hidden");
    }
}

void section_activate_tab(py::object self, py::object tab_window) {
    py::object active = self.attr("active_window");
    // None counts as false, so the first activation only shows the new tab.
    if (truthy(active)) {
        active.attr("tab").attr("remove_class")("zorvex-tab-active");
        active.attr("outlet").attr("add_class")("zorvex-hidden");
    }
    tab_window.attr("tab").attr("add_class")("zorvex-tab-active");
    tab_window.attr("outlet").attr("remove_class")("zorvex-hidden");
    // tab_got_selected renders the view when its frame changed while the tab was hidden.
    tab_window.attr("tab_got_selected")();
    self.attr("active_window") = tab_window;
    self.attr("render")();
}

py::object section_get_new_active_tab_window(py::object self, py::object closed_tab_window) {
    py::object windows = self.attr("tab_windows");
    // index raises ValueError when the closed window is not in tab_windows.
    py::ssize_t index = windows.attr("index")(closed_tab_window).cast<py::ssize_t>();
    py::ssize_t count = static_cast<py::ssize_t>(py::len(windows));
    // The only tab has no neighbour to take its place.
    if (count < 2) return py::none();
    if (index >= count - 1) return windows[py::int_(count - 2)];
    return windows[py::int_(index + 1)];
}

void section_remove_tab(py::object self, py::object tab_window) {
    // The neighbour is chosen before the window leaves tab_windows, because the choice is made
    // from its position in that list.
    if (tab_window.equal(self.attr("active_window"))) {
        py::object next = self.attr("_get_new_active_tab_window")(tab_window);
        if (next.is_none()) {
            tab_window.attr("tab").attr("remove_class")("zorvex-tab-active");
            self.attr("active_window") = py::none();
        } else {
            self.attr("activate_tab")(next);
        }
    }
    // Emptying the box lets OutletManager hand it to a later tab, since it finds free boxes by
    // their empty children.
    tab_window.attr("outlet").attr("children") = py::list();
    try {
        self.attr("tab_windows").attr("remove")(tab_window);
    } catch (py::error_already_set& error) {
        // A tab window that was never registered has nothing to remove.
        if (!error.matches(PyExc_Exception)) throw;
    }
    self.attr("render")();
}

void section_add_tab(py::object self, py::object viewable, py::object closable) {
    // The tab and the content box are created here; the new tab window takes the section, the
    // view, the tab and the box.
    py::object Tab = zvx::from_import("zorvex.widgets", "Tab");
    py::object tab = Tab("closable"_a = closable);
    py::object box = self.attr("main_outlet").attr("get_new_outlet")();
    py::object tab_window = G("TabWindow")(self, viewable, tab, box);
    // Clicks activate and closes remove this tab window, through partials of plain functions that
    // hold the section and the window.
    tab.attr("on_click")(zvx::partial(zvx::function("_activate_tab_window", activate_tab_window),
                                      self, tab_window));
    tab.attr("on_close")(
        zvx::partial(zvx::function("_remove_tab_window", remove_tab_window), self, tab_window));
    // This method never appends to tab_windows itself; register_window does that. The view is
    // rendered into its tab window as the last step.
    viewable.attr("render_in")(tab_window);
}

void section_register_window(py::object self, py::object tab_window) {
    self.attr("tab_windows").attr("append")(tab_window);
}

void section_df_did_change(py::object self) {
    py::list windows(self.attr("tab_windows"));
    // Every tab is told, active or not; each one only marks itself outdated until it is selected.
    for (py::handle window : windows) window.attr("df_did_change")();
}

void section_show_ui(py::object self) {
    // Re-selecting the active tab renders it if the frame changed while the section was hidden.
    py::object active = self.attr("active_window");
    if (truthy(active)) active.attr("tab_got_selected")();
}

// ---------------------------------------------------------------- OutletManager

constexpr int kPoolGrowth = 10;

void pool_init(py::object cls, py::object self) {
    zvx::super_(cls, self).attr("__init__")();
    // outlets and children start as the same list of ten empty boxes.
    py::object outlets = self.attr("_new_outlets")();
    self.attr("outlets") = outlets;
    self.attr("children") = outlets;
}

py::object pool_get_new_outlet(py::object self) {
    py::object index = self.attr("_get_index_of_empty_outlet")();
    py::list outlets = self.attr("outlets");
    // When the free box is the last one, the pool grows. Example: with 10 boxes and box 9 free,
    // box 9 receives 10 new boxes as its children, outlets grows to 20 entries and box 10 is
    // returned.
    if (index.equal(py::int_(py::len(outlets) - 1))) {
        // The last free box becomes the container of the next boxes: nothing on screen is redrawn.
        py::object more = self.attr("_new_outlets")();
        // Nesting under a box that is still empty adds new widgets without reassigning the
        // children of any box in use.
        outlets[index].attr("children") = more;
        // The container box now has children, so later searches skip it and it is never handed
        // out.
        self.attr("outlets") = outlets + more;
        index = py::int_(index.cast<py::ssize_t>() + 1);
    }
    // The lookup uses self.outlets again, which after growth holds the combined list.
    return self.attr("outlets")[index];
}

py::list pool_new_outlets(py::object /*self*/) {
    py::object VBox = G("widgets").attr("VBox");
    py::list outlets;
    // kPoolGrowth boxes are made per call.
    for (int i = 0; i < kPoolGrowth; ++i) outlets.append(VBox());
    return outlets;
}

py::object pool_get_index_of_empty_outlet(py::object self) {
    py::ssize_t index = 0;
    for (py::handle box : self.attr("outlets")) {
        // The first box without children counts as free, in list order, so boxes emptied by
        // remove_tab are reused before later ones.
        if (py::len(box.attr("children")) == 0) return py::int_(index);
        ++index;
    }
    // None when every box has children.
    return py::none();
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

const char* const kTransformationDoc = R"doc(The base class of every transformation form.

A transformation shows a small form, generates pandas code for one step from the form's state
(`get_code`, written with the placeholders DF_OLD and DF_NEW), previews that code, runs it against
a copy of the frame keeper's current frame in a copy of the user's namespace and hands the result
to the frame keeper as a new step.

Subclasses override `render` (calling `set_title` and `set_content` with their form widgets and
`rename_df_group` or `rename_column_group`), `get_code` and `get_description`, and may override
`is_valid_transformation`, `get_metainfos`, `get_transformation_insight`,
`reset_preview_columns_selection` and `get_exception_message`. Services for subclasses: `get_df`,
`get_final_code`, `get_result_df`, `eval_code`, `set_column`, `spacer`, `execute_button`,
`new_df_name_input`, `new_column_name_input` and `frame_keeper`.

Plugin authors reach this class as the base of `TransformationPlugin`.)doc";

const char* const kLoaderDoc = R"doc(The base class of loaders: forms that execute code resulting in a DataFrame, e.g. reading a
CSV file.

A loader has a visual representation of its state (it is a Viewable): a name for the new
dataframe and an Execute button. Running it executes `get_code()` in the user's namespace, creates
a FrameKeeper for the new frame and replaces the content of its parent outlet by a tab section
with the loader and the data grid.

The class is exposed to plugin authors as `LoaderPlugin`. The plugin documentation of the package
`zorvex.plugins` gives an overview of the most important methods and attributes; the CSV and Excel
loaders of the start screen (`zorvex.views.source_loader`) are complete loader examples.)doc";

const char* const kTabSectionDoc = R"doc(The views of one FrameKeeper, shown as tabs.

A header row of tab headers sits above the content area of the active tab. The section registers
itself with its frame keeper and passes every frame change on to all of its tabs.)doc";

// The "ten" in the text is the value of kPoolGrowth.
const char* const kOutletManagerDoc = R"doc(The content area of a TabSection: a pool of boxes, one handed to each new tab.

The pool grows by giving a box that is still empty ten new empty boxes as its children, never by
reassigning the children of a box in use. Reason: no flickering when a widget is assigned to an
outlet's children.)doc";

}  // namespace

// The names set on `m` are read back through G at each use, so rebinding one of them later on the
// module changes the behaviour of every class below.
PYBIND11_MODULE(view_kit, m) {
    m.doc() =
        "The view framework of zorvex: Viewable, TabViewable, Transformation, Loader, TabSection "
        "and OutletManager.";

    // Load-time imports, in order; the names stay in this module's namespace.
    m.attr("textwrap") = zvx::import("textwrap");
    m.attr("display") = zvx::from_import("IPython.display", "display");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("pd") = zvx::pandas();
    m.attr("np") = zvx::numpy();
    m.attr("env") = zvx::from_import("zorvex", "_environment");
    for (const char* name : {"DEBUG_CODE", "log_action", "log_view", "replace_code_placeholder",
                             "VSpace", "exec_code"}) {
        m.attr(name) = zvx::from_import("zorvex.helper.utils", name);
    }
    m.attr("ZorvexError") = zvx::from_import("zorvex.helper.error", "ZorvexError");
    for (const char* name : {"show_loader_and_maybe_error_modal", "TabWindow", "Window",
                             "WindowToBeOverriden", "WindowWithLoaderAndErrorModal"}) {
        m.attr(name) = zvx::from_import("zorvex.helper.window_frames", name);
    }
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");

    // The decorator is applied once for Transformation and once for Loader, so each class gets its
    // own decorated function.
    py::object decorate = m.attr("show_loader_and_maybe_error_modal");
    // The decorated entry of a run: the body forwards to _execute_internal.
    auto decorated_execute = [&decorate]() {
        return decorate(zvx::function("_execute_asynchronously_and_with_error_catching",
                                      execute_with_error_catching, py::arg("self")));
    };

    // ------------------------------------------------------------ Viewable
    zvx::Class viewable(m, "Viewable", zvx::builtins("object"), kViewableDoc);
    // A class-level placeholder outlet. Each view shadows it with its own outlet in _setup_outlet.
    viewable.attr("outlet", m.attr("WindowToBeOverriden")());
    viewable
        .method("render", viewable_render,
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
    // The created Python type is kept so subclasses can name it as base and their inits can call
    // super from it.
    py::object viewable_cls = viewable.type();

    // ------------------------------------------------------------ TabViewable
    zvx::Class tab_viewable(m, "TabViewable", viewable_cls, kTabViewableDoc);
    py::object tab_viewable_cls = tab_viewable.type();
    tab_viewable
        .init(
            [tab_viewable_cls](py::object self, py::args args, py::object parent_tabs,
                               py::kwargs kwargs) {
                // The class is captured at registration, so super inside tab_viewable_init starts
                // from TabViewable even for instances of subclasses.
                tab_viewable_init(tab_viewable_cls, self, args, parent_tabs, kwargs);
            },
            py::arg("parent_tabs") = py::none())
        .method("df_did_change", tab_viewable_df_did_change,
                py::doc("The frame keeper's frame changed: render again when the tab is next "
                        "selected."))
        .method("tab_got_selected", tab_viewable_tab_got_selected,
                py::doc("The view's tab became active: render when the frame changed since."))
        .method(
            "render_in",
            [tab_viewable_cls](py::object self, py::object outlet) {
                tab_viewable_render_in(tab_viewable_cls, self, outlet);
            },
            py::arg("outlet"),
            py::doc("Show the view in a Window, or open it as a new tab of a TabSection."))
        .method("set_content", tab_viewable_set_content,
                py::doc("Show the given widgets, one below the other, as the tab's content."))
        .method("_ipython_display_", tab_viewable_display,
                py::doc("Show a tab section with the data grid and this view (IPython's display "
                        "hook)."));
    // The alias is taken from the class __dict__, so _notebook_display_ is the same function
    // object as _ipython_display_.
    tab_viewable.attr("_notebook_display_", tab_viewable_cls.attr("__dict__")["_ipython_display_"]);

    // ------------------------------------------------------------ Transformation
    zvx::Class transformation(m, "Transformation", viewable_cls, kTransformationDoc);
    py::object transformation_cls = transformation.type();
    transformation
        .init([transformation_cls](py::object self, py::args args,
                                   py::kwargs kwargs) {
            transformation_init(transformation_cls, self, args, kwargs);
        })
        .method("set_column", transformation_set_column, py::arg("column"),
                py::doc("Open the form for `column`: the step writes into that column by default."))
        .method("get_name_of_df", transformation_get_name_of_df,
                py::doc("The variable name of the frame the step starts from."))
        .method("set_content", transformation_set_content,
                py::doc("Show the form widgets, followed by a spacer and the Execute button."))
        .method("update_code_preview", transformation_update_code_preview,
                py::doc("Refresh the code preview."))
        .method("_maybe_update_code_preview", transformation_maybe_update_code_preview)
        .method("_get_code_preview_value", transformation_get_code_preview_value)
        .method("_get_type", transformation_get_type)
        .method("_ipython_display_", transformation_display,
                py::doc("Show a tab section whose data grid shows this transformation (IPython's "
                        "display hook)."))
        .method("get_code",
                [](py::object /*self*/, py::args, py::kwargs) { zvx::raise_not_implemented(); },
                py::doc("SHOULD BE OVERRIDEN\n\nReturn the pandas code of the step as a string, "
                        "written with the placeholders DF_OLD (the input frame) and DF_NEW (the "
                        "result frame)."))
        .method("get_description",
                [](py::object /*self*/, py::args, py::kwargs) { zvx::raise_not_implemented(); },
                py::doc("CAN BE OVERRIDEN\n\nReturn one line of HTML that describes the step in "
                        "the step history."))
        .method("is_valid_transformation", transformation_is_valid,
                py::doc("CAN BE OVERRIDEN\n\nReturn False to stop a run without a message, or "
                        "raise ZorvexError with an HTML message."))
        .method("get_metainfos", transformation_get_metainfos,
                py::doc("CAN BE OVERRIDEN\n\nReturn a dict of extra fields for the usage event of "
                        "a run."))
        .method("reset_preview_columns_selection",
                transformation_reset_preview_columns_selection,
                py::doc("CAN BE OVERRIDEN\n\nReturn True when the data grid's choice of preview "
                        "columns is not to be carried over after the step."))
        .method("get_preview_columns_selection", transformation_get_preview_columns_selection,
                py::doc("The preview columns selection recorded with the step."))
        .method("get_transformation_insight", transformation_get_transformation_insight,
                py::doc("CAN BE OVERRIDEN\n\nReturn a widget that tells something about the "
                        "finished step, e.g. how many rows it dropped."))
        .method("execute", transformation_execute,
                py::doc("Run the step: directly while zorvex._environment.DEACTIVATE_ASYNC_CALLS "
                        "is true, otherwise behind a loader that shows errors in the outlet."));
    // The decorated function is added as a plain class attribute, which makes it a method of each
    // instance.
    transformation.attr("_execute_asynchronously_and_with_error_catching", decorated_execute());
    transformation
        .method("_execute_internal", transformation_execute_internal)
        .method("_if_new_df_name_is_invalid_raise_error", transformation_check_new_name)
        .method("_is_update", transformation_is_update)
        .method("_get_old_df_name", transformation_get_old_df_name)
        .method("_get_new_df_name", transformation_get_new_df_name)
        .method("df_was_renamed", transformation_df_was_renamed,
                py::doc("True when the step's result gets another name than its input."))
        .method("get_df", transformation_get_df,
                py::doc("The frame the step starts from (the frame keeper's own object)."))
        .method("get_final_code", transformation_get_final_code,
                py::doc("The step's code as a user would write it: dedented, with the frame "
                        "names in place of the placeholders."))
        .method("get_result_df", transformation_get_result_df,
                py::doc("Run the step's code on a copy of the input frame and return the "
                        "result."))
        .method("eval_code", transformation_eval_code, py::arg("code"),
                py::doc("Evaluate the expression `code`, in which DF_OLD stands for the input "
                        "frame."))
        .method("_log_metainfos", transformation_log_metainfos, py::arg("is_update") = false);
    transformation.attr("_notebook_display_", transformation_cls.attr("__dict__")["_ipython_display_"]);

    // ------------------------------------------------------------ Loader
    zvx::Class loader(m, "Loader", tab_viewable_cls, kLoaderDoc);
    // The default name offered by the name field of every loader whose class does not set its own.
    loader.attr("new_df_name_placeholder", py::str("data"));
    py::object loader_cls = loader.type();
    loader
        .init(
            [loader_cls](py::object self, py::args args, py::object symbols,
                         py::object parent_outlet, py::kwargs kwargs) {
                loader_init(loader_cls, self, args, symbols, parent_outlet, kwargs);
            },
            py::arg("symbols") = py::none(), py::arg("parent_outlet") = py::none())
        .method("execute", transformation_execute,
                py::doc("Run the loader: directly while "
                        "zorvex._environment.DEACTIVATE_ASYNC_CALLS is true, otherwise behind a "
                        "loader that shows errors in the outlet."));
    loader.attr("_execute_asynchronously_and_with_error_catching", decorated_execute());
    // Loader also reuses the name getter and name check of Transformation; both read
    // new_df_name_input, which loader_init creates.
    loader.method("_execute_internal", loader_execute_internal)
        .method("_get_new_df_name", transformation_get_new_df_name)
        .method("_if_new_df_name_is_invalid_raise_error", transformation_check_new_name)
        .method("get_code",
                [](py::object /*self*/, py::args, py::kwargs) { zvx::raise_not_implemented(); },
                py::doc("SHOULD BE OVERRIDEN\n\nReturn the loader's code as a string; it assigns "
                        "the new frame to the placeholder DF_NEW."))
        .method("get_final_code", loader_get_final_code,
                py::doc("The loader's code, dedented, with the new name in place of DF_NEW."))
        .method("_ipython_display_", loader_display,
                py::doc("Called by Jupyter when trying to display the object: sets up all the "
                        "surrounding classes that are needed for displaying the loader."));
    loader.attr("_notebook_display_", loader_cls.attr("__dict__")["_ipython_display_"]);

    // ------------------------------------------------------------ TabSection
    zvx::Class section(m, "TabSection", zvx::widgets("VBox"), kTabSectionDoc);
    py::object section_cls = section.type();
    section
        .init([section_cls](py::object self,
                            py::object frame_keeper) { section_init(section_cls, self, frame_keeper); },
              py::arg("frame_keeper"))
        .method("render", section_render, py::doc("Redraw the row of tab headers."))
        .method("activate_tab", section_activate_tab, py::arg("tab_window"),
                py::doc("Make `tab_window` the active tab."))
        .method("_get_new_active_tab_window", section_get_new_active_tab_window,
                py::arg("closed_tab_window"))
        .method("remove_tab", section_remove_tab, py::arg("tab_window"),
                py::doc("Close the tab of `tab_window`."))
        .method("add_tab", section_add_tab, py::arg("viewable"), py::arg("closable") = true,
                py::doc("Show `viewable` in a new tab."))
        .method("register_window", section_register_window, py::arg("tab_window"),
                py::doc("Add `tab_window` to the section's tabs."))
        .method("df_did_change", section_df_did_change,
                py::doc("Notify all tabs that the frame changed."))
        .method("show_ui", section_show_ui, py::doc("Show the user interface."));

    // ------------------------------------------------------------ OutletManager
    zvx::Class pool(m, "OutletManager", zvx::widgets("VBox"), kOutletManagerDoc);
    py::object pool_cls = pool.type();
    // The pool has no constructor arguments. Its first ten boxes exist from the start, and growth
    // happens only in get_new_outlet.
    pool.init([pool_cls](py::object self) { pool_init(pool_cls, self); })
        .method("get_new_outlet", pool_get_new_outlet, py::doc("Return a free box."))
        .method("_new_outlets", pool_new_outlets)
        .method("_get_index_of_empty_outlet", pool_get_index_of_empty_outlet);
}
