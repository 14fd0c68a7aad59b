// Transformation, the base of every transformation form.
//
// A transformation generates pandas code for one step from its form (`get_code`, written with the
// placeholders DF_OLD and DF_NEW), previews that code, runs it on the frame keeper's frame (a
// read-only view of it, or a copy when the code may write into its data) in a copy of the user's
// namespace and hands the step record to the frame keeper. The run
// entry points (`execute`, the decorated run, the new name and its check) are shared with Loader.
#include "view_kit.hpp"

namespace view_kit {

// ---------------------------------------------------------------- shared with Loader

void execute(py::object self, py::args args, py::kwargs kwargs) {
    if (zvx::truthy(G("env").attr("DEACTIVATE_ASYNC_CALLS"))) {
        self.attr("_execute_internal")(*args, **kwargs);
    } else {
        self.attr("_execute_asynchronously_and_with_error_catching")(*args, **kwargs);
    }
}

namespace {

py::object execute_with_error_catching(py::object self, py::args args, py::kwargs kwargs) {
    return self.attr("_execute_internal")(*args, **kwargs);
}

// Widget callbacks are plain functions bound to their objects with functools.partial, so the
// garbage collector sees what a callback holds.
void run_execute(py::object target, py::args /*clicked widget*/) { target.attr("execute")(); }

}  // namespace

py::object decorated_execute(py::module_& m) {
    return m.attr("show_loader_and_maybe_error_modal")(
        zvx::function("_execute_asynchronously_and_with_error_catching",
                      execute_with_error_catching, py::arg("self")));
}

py::object execute_callback(py::object target) {
    return zvx::partial(zvx::function("_run_execute", run_execute), target);
}

py::object get_new_df_name(py::object self) {
    return self.attr("new_df_name_input").attr("value").attr("strip")();
}

void check_new_df_name(py::object self) {
    zvx::check_variable_name(self.attr("_get_new_df_name")());
}

namespace {

// ---------------------------------------------------------------- the form

void refresh_preview_after_render(py::object view) { view.attr("_maybe_update_code_preview")(); }

// Steps start from frames the keeper owns: when the first form opens on a keeper, it takes its own
// copy of the frame it was given (a keeper that only shows a frame never pays for one).
void own_start_frame(py::handle keeper) {
    if (!keeper.is_none() && py::hasattr(keeper, "_own_start_frame")) keeper.attr("_own_start_frame")();
}

void init(py::object cls, py::object self, py::args args, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    own_start_frame(py::getattr(self, "frame_keeper", py::none()));
    py::object widgets = G("widgets");
    py::object Text = G("Text");
    py::object Button = G("Button");
    py::object spacer = self.attr("spacer");

    self.attr("result") = py::none();
    self.attr("_zvx_transformation_insight_outlet") = widgets.attr("VBox")();
    self.attr("code_preview_outlet") = widgets.attr("HTML")();
    self.attr("code_preview_update_button") =
        Button("icon"_a = "refresh", "on_click"_a = self.attr("update_code_preview"));
    py::object heading = widgets.attr("HTML")("value"_a = "<b>Code preview:</b>");
    py::object preview_row =
        widgets.attr("HBox")(py::make_tuple(self.attr("code_preview_update_button"), heading));
    self.attr("code_preview_group") = widgets.attr("VBox")(
        py::make_tuple(spacer, preview_row, self.attr("code_preview_outlet")));

    self.attr("new_df_name_input") =
        Text("value"_a = self.attr("get_name_of_df")(), "description"_a = "New dataframe name",
             "on_change"_a = self.attr("_maybe_update_code_preview"), "width"_a = "lg",
             "execute"_a = self);
    self.attr("rename_df_group") =
        widgets.attr("VBox")(py::make_tuple(spacer, self.attr("new_df_name_input")));
    self.attr("new_column_name_input") =
        Text("description"_a = "New column name",
             "on_change"_a = self.attr("_maybe_update_code_preview"), "width"_a = "lg",
             "execute"_a = self);
    self.attr("rename_column_group") =
        widgets.attr("VBox")(py::make_tuple(spacer, self.attr("new_column_name_input")));

    self.attr("execute_button") = Button("description"_a = "Execute", "style"_a = "primary",
                                         "on_click"_a = execute_callback(self));
    self.attr("on_did_render")(
        zvx::function("_refresh_preview_after_render", refresh_preview_after_render));
}

void set_column(py::object self, py::object column) {
    self.attr("column") = column;
    self.attr("new_column_name_input").attr("value") = column;
}

py::object get_name_of_df(py::object self) { return self.attr("_get_old_df_name")(); }

void set_content(py::object self, py::args embeddables, py::kwargs /*ignored*/) {
    py::list items(embeddables);
    items.append(self.attr("spacer"));
    items.append(self.attr("execute_button"));
    py::object box = G("widgets").attr("VBox")(items);
    py::object AttentionFrame =
        zvx::from_import("zorvex.widgets.attention_frame", "AttentionFrame");
    py::list frame_children;
    frame_children.append(box);
    self.attr("outlet").attr("set_content")(AttentionFrame(frame_children));
}

// ---------------------------------------------------------------- the code preview

void update_code_preview(py::object self, py::args, py::kwargs) {
    self.attr("code_preview_outlet").attr("value") = self.attr("_get_code_preview_value")();
}

void maybe_update_code_preview(py::object self, py::args, py::kwargs) {
    try {
        self.attr("update_code_preview")();
    } catch (py::error_already_set& error) {
        // A form that cannot give its code yet keeps the previous preview.
        if (!error.matches(PyExc_Exception)) throw;
    }
}

// The final code as text inside a code element: escaped, so that column names and typed text
// cannot add markup to the page, with its line breaks and indentation kept.
py::str get_code_preview_value(py::object self) {
    py::str code = zvx::code_as_html(self.attr("get_final_code")());
    return zvx::html("<code>{}</code>", zvx::markup(code));
}

py::object get_type(py::object self) { return py::type::of(self).attr("__name__"); }

void display(py::object self, py::args, py::kwargs) {
    auto [section, wrangler] = section_with_data_grid(self.attr("frame_keeper"));
    wrangler.attr("display_transformation")(self);
    G("display")(section);
}

// ---------------------------------------------------------------- hooks

py::object is_valid_transformation(py::object /*self*/) { return py::bool_(true); }

py::object get_metainfos(py::object /*self*/) { return py::dict(); }

py::object reset_preview_columns_selection(py::object /*self*/) { return py::bool_(false); }

py::object get_preview_columns_selection(py::object self) {
    if (zvx::truthy(self.attr("reset_preview_columns_selection")())) return py::none();
    return self.attr("frame_keeper").attr("get_preview_columns_selection")();
}

py::object get_transformation_insight(py::object /*self*/) { return G("widgets").attr("VBox")(); }

// ---------------------------------------------------------------- the run

// The keeper holds each step as its transformation object and reads the step from its `result`:
// one object can be one step only. A transformation that is still an older step of its keeper
// cannot become a second step, since the new record would rewrite the earlier one.
void raise_if_an_older_step(py::object self) {
    if (self.attr("result").is_none()) return;
    py::object keeper = self.attr("frame_keeper");
    if (keeper.is_none()) return;
    for (py::handle step : keeper.attr("transformations")) {
        if (step.is(self)) {
            zvx::raise_zorvex_error(py::str(
                "This step is no longer the newest step, so it cannot be run again."
                "<br><br>Please add a new transformation instead."));
        }
    }
}

// Inside a catch block: rethrow the exception being handled, a Python error marked as leaving the
// step applied (the error box then says so).
[[noreturn]] void mark_step_kept_and_rethrow() {
    try {
        throw;
    } catch (py::error_already_set& error) {
        domain::mark_step_kept(error.value());
        throw;
    }
}

bool holds_step(py::handle keeper, py::handle transformation) {
    if (keeper.is_none()) return false;
    for (py::handle step : keeper.attr("transformations")) {
        if (step.is(transformation)) return true;
    }
    return false;
}

// What the keeper's write-back says about changes of the user's it replaced (a keeper of a plugin's
// own making may not say anything).
py::list replaced_user_changes_notes(py::handle keeper, const char* act) {
    if (keeper.is_none() || !py::hasattr(keeper, "_replaced_user_changes_notes")) return py::list();
    return py::list(keeper.attr("_replaced_user_changes_notes")(act));
}

py::bool_ execute_internal(py::object self, py::args, py::kwargs) {
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    if (!zvx::truthy(self.attr("is_valid_transformation")())) return py::bool_(false);
    bool is_update = zvx::truthy(self.attr("_is_update")());
    if (!is_update) raise_if_an_older_step(self);

    py::dict record;
    py::object result_df = self.attr("get_result_df")();
    // Only a frame (or a Series, which the keeper turns into one) can be a step's result: anything
    // else is refused before the step, the usage event or the keeper see it.
    domain::check_step_result(result_df, self.attr("_get_new_df_name")());
    record["result_df"] = result_df;
    // The record is the result's one holder from here: the keeper counts references to it to learn
    // whether anything else can reach it.
    result_df = py::none();
    record["description"] = self.attr("get_description")();
    record["code"] = self.attr("get_code")();
    record["type"] = self.attr("_get_type")();
    record["old_df_name"] = self.attr("_get_old_df_name")();
    record["new_df_name"] = self.attr("_get_new_df_name")();
    record["preview_columns_selection"] = self.attr("get_preview_columns_selection")();
    py::object previous = self.attr("result");
    py::object keeper = self.attr("frame_keeper");
    bool was_a_step = holds_step(keeper, self);
    self.attr("result") = record;
    try {
        self.attr("_log_metainfos")("is_update"_a = is_update);
        keeper.attr("update_transformation")(self);
    } catch (...) {
        // The keeper reads the step from `result`: a step it did not take keeps its previous
        // record, so a failed re-run of the newest step leaves that step as it was. A new step the
        // keeper took before the failure (in telling the views) keeps the record it was taken
        // with, so that the keeper never holds a step without one, and the error says that the
        // step stays applied. It is not taken back: the keeper has already let go of the undone
        // steps and of the frame that left the undo window, and undoing would tell the views again.
        if (!was_a_step && holds_step(keeper, self)) mark_step_kept_and_rethrow();
        self.attr("result") = previous;
        throw;
    }
    try {
        py::list insight;
        // The user's changes to frames the write-back replaced come first: they are gone.
        for (py::handle note : replaced_user_changes_notes(keeper, "step")) {
            insight.append(G("notification")(note, "type"_a = "warning"));
        }
        insight.append(self.attr("get_transformation_insight")());
        self.attr("_zvx_transformation_insight_outlet").attr("children") = insight;
    } catch (...) {
        mark_step_kept_and_rethrow();   // the keeper holds the step already
    }
    return py::bool_(true);
}

py::bool_ is_update(py::object self) {
    // A run updates the keeper's newest step only when this transformation is that step. A step
    // run again after an undo, or an older step, runs on the current frame as a new step.
    if (self.attr("result").is_none()) return py::bool_(false);
    py::object keeper = self.attr("frame_keeper");
    if (keeper.is_none()) return py::bool_(false);
    return py::bool_(!zvx::truthy(keeper.attr("is_new_transformation")(self)));
}

py::object get_old_df_name(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    if (zvx::truthy(self.attr("_is_update")())) return keeper.attr("get_penultimate_df_name")();
    return keeper.attr("get_current_df_name")();
}

py::bool_ df_was_renamed(py::object self) {
    py::object old_name = self.attr("_get_old_df_name")();
    py::object new_name = self.attr("_get_new_df_name")();
    return py::bool_(old_name.not_equal(new_name));
}

py::object get_df(py::object self) {
    py::object keeper = self.attr("frame_keeper");
    own_start_frame(keeper);
    if (!zvx::truthy(self.attr("_is_update")())) return keeper.attr("get_current_df")();
    py::object df = keeper.attr("get_penultimate_df")();
    if (df.is_none()) {
        // The keeper dropped the frame before its newest step (outside the undo window).
        zvx::raise_zorvex_error(py::str(
            "The data before this step is no longer kept, so the step cannot be run again."
            "<br><br>Please add a new transformation instead."));
    }
    return df;
}

py::object get_final_code(py::object self) {
    py::object code = G("textwrap").attr("dedent")(self.attr("get_code")());
    py::object old_name = self.attr("_get_old_df_name")();
    py::object new_name = self.attr("_get_new_df_name")();
    return G("replace_code_placeholder")(code, "old_df_name"_a = old_name,
                                          "new_df_name"_a = new_name);
}

// A copy of the keeper's namespace with pandas and numpy bound, for running step code.
py::dict step_symbols(py::object self) {
    py::dict symbols = self.attr("frame_keeper").attr("symbols").attr("copy")();
    symbols["pd"] = G("pd");
    symbols["np"] = G("np");
    return symbols;
}

// Run the final code in a copy of the namespace in which the old name holds `input`; what it
// bound to the new name.
py::object run_step_code(py::object self, py::object input, py::object code) {
    py::dict symbols = step_symbols(self);
    symbols[self.attr("_get_old_df_name")()] = input;
    zvx::builtins("exec")(code, symbols, symbols);
    return symbols[self.attr("_get_new_df_name")()];
}

// The step never writes into the keeper's frame, and gets a frame of its own objects (manager,
// blocks, arrays, labels with caches of their own, categorical dtypes, sparse indexes) on every
// path: pandas' copy() would share the index's cached values and the categories with the keeper's
// frame, which code could change. Code that only reads it, adds, replaces or drops whole columns or
// builds a new frame runs on a read-only view of it and copies nothing, so the result shares its
// unchanged columns with the frame before. Code that may write into the data runs on a full copy,
// and so does code that failed on the view only because the view is read-only (pandas writes into
// some input it was given); any other error of the code is the user's and reaches them from the one
// run.
py::object get_result_df(py::object self) {
    py::object df = self.attr("get_df")();
    py::object code = self.attr("get_final_code")();
    if (zvx::truthy(G("DEBUG_CODE"))) G("display")(code);
    // Code that cannot reach the notebook is refused before it runs.
    domain::check_code_can_be_sent(code);
    if (!domain::code_may_write_into_its_data(code, self.attr("_get_old_df_name")(),
                                           self.attr("_get_new_df_name")())) {
        try {
            return run_step_code(self, domain::read_only_view(df, domain::TextArrays::shared), code);
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception) || !domain::is_read_only_error(error.value())) throw;
        }
    }
    return run_step_code(self, domain::own_copy(df), code);
}

// The expression sees a read-only view of the input frame: it may drop or add columns of that
// view, never change the keeper's frame. A write into the data is refused in words.
py::object eval_code(py::object self, py::object code) {
    py::dict symbols = step_symbols(self);
    py::object old_name = self.attr("_get_old_df_name")();
    symbols[old_name] = domain::read_only_view(self.attr("get_df")(), domain::TextArrays::shared);
    py::object user_code = G("replace_code_placeholder")(code, "old_df_name"_a = old_name);
    try {
        return zvx::builtins("eval")(user_code, symbols, symbols);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception) || !domain::is_read_only_error(error.value())) throw;
        zvx::raise_zorvex_error(py::str(
            "The code tried to change the data of the frame it reads, which belongs to the "
            "interface.<br>Please work on a copy of it, e.g. DF_OLD.copy()"));
    }
}

void log_metainfos(py::object self, py::object is_update) {
    const char* action = zvx::truthy(is_update) ? "execute update" : "execute first time";
    py::object metainfo = self.attr("get_metainfos")();
    metainfo["renamed_df"] = self.attr("df_was_renamed")();
    py::object type = self.attr("result")["type"];
    G("log_action")("transformation", type, action, **py::dict(metainfo));
}

const char* const kTransformationDoc = R"doc(The base class of every transformation form.

A transformation shows a small form, generates pandas code for one step from the form's state
(`get_code`, written with the placeholders DF_OLD and DF_NEW), previews that code, runs it in a copy
of the user's namespace on the frame keeper's current frame (a read-only view of it, or a copy when
the code may write into its data) and hands the result to the frame keeper as a new step.

Subclasses override `render` (calling `set_title` and `set_content` with their form widgets and
`rename_df_group` or `rename_column_group`), `get_code` and `get_description`, and may override
`is_valid_transformation`, `get_metainfos`, `get_transformation_insight`,
`reset_preview_columns_selection` and `get_exception_message`. Services for subclasses: `get_df`,
`get_final_code`, `get_result_df`, `eval_code`, `set_column`, `spacer`, `execute_button`,
`new_df_name_input`, `new_column_name_input` and `frame_keeper`.

Plugin authors reach this class as the base of `TransformationPlugin`.)doc";

}  // namespace

void register_transformation(py::module_& m) {
    zvx::Class transformation(m, "Transformation", m.attr("Viewable"), kTransformationDoc);
    transformation.init_cls(init)
        .method("set_column", set_column, py::arg("column"),
                py::doc("Open the form for `column`: the step writes into that column by default."))
        .method("get_name_of_df", get_name_of_df,
                py::doc("The variable name of the frame the step starts from."))
        .method("set_content", set_content,
                py::doc("Show the form widgets, followed by a spacer and the Execute button."))
        .method("update_code_preview", update_code_preview, py::doc("Refresh the code preview."))
        .method("_maybe_update_code_preview", maybe_update_code_preview)
        .method("_get_code_preview_value", get_code_preview_value)
        .method("_get_type", get_type)
        .method("_ipython_display_", display,
                py::doc("Show a tab section whose data grid shows this transformation (IPython's "
                        "display hook)."))
        .method("get_code", zvx::abstract_method_any_args,
                py::doc("SHOULD BE OVERRIDEN\n\nReturn the pandas code of the step as a string, "
                        "written with the placeholders DF_OLD (the input frame) and DF_NEW (the "
                        "result frame)."))
        .method("get_description", zvx::abstract_method_any_args,
                py::doc("CAN BE OVERRIDEN\n\nReturn one line of HTML that describes the step in "
                        "the step history."))
        .method("is_valid_transformation", is_valid_transformation,
                py::doc("CAN BE OVERRIDEN\n\nReturn False to stop a run without a message, or "
                        "raise ZorvexError with an HTML message."))
        .method("get_metainfos", get_metainfos,
                py::doc("CAN BE OVERRIDEN\n\nReturn a dict of extra fields for the usage event of "
                        "a run."))
        .method("reset_preview_columns_selection", reset_preview_columns_selection,
                py::doc("CAN BE OVERRIDEN\n\nReturn True when the data grid's choice of preview "
                        "columns is not to be carried over after the step."))
        .method("get_preview_columns_selection", get_preview_columns_selection,
                py::doc("The preview columns selection recorded with the step."))
        .method("get_transformation_insight", get_transformation_insight,
                py::doc("CAN BE OVERRIDEN\n\nReturn a widget that tells something about the "
                        "finished step, e.g. how many rows it dropped."))
        .method("execute", execute,
                py::doc("Run the step: directly while zorvex._environment.DEACTIVATE_ASYNC_CALLS "
                        "is true, otherwise behind a loader that shows errors in the outlet."));
    transformation.attr("_execute_asynchronously_and_with_error_catching", decorated_execute(m));
    transformation.method("_execute_internal", execute_internal)
        .method("_if_new_df_name_is_invalid_raise_error", check_new_df_name)
        .method("_is_update", is_update)
        .method("_get_old_df_name", get_old_df_name)
        .method("_get_new_df_name", get_new_df_name)
        .method("df_was_renamed", df_was_renamed,
                py::doc("True when the step's result gets another name than its input."))
        .method("get_df", get_df,
                py::doc("The frame the step starts from (the frame keeper's own object)."))
        .method("get_final_code", get_final_code,
                py::doc("The step's code as a user would write it: dedented, with the frame "
                        "names in place of the placeholders."))
        .method("get_result_df", get_result_df,
                py::doc("Run the step's code on the input frame (a read-only view of it, or a "
                        "copy when the code may write into its data) and return the result."))
        .method("eval_code", eval_code, py::arg("code"),
                py::doc("Evaluate the expression `code`, in which DF_OLD stands for a read-only "
                        "view of the input frame."))
        .method("_log_metainfos", log_metainfos, py::arg("is_update") = false);
    transformation.attr("_notebook_display_",
                        transformation.type().attr("__dict__")["_ipython_display_"]);
}

}  // namespace view_kit
