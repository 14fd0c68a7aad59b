// Loader, the base of the forms whose code creates the first frame (e.g. reading a CSV file).
//
// Running a loader executes its code in the user's namespace, creates a FrameKeeper for the new
// frame and replaces the content of its parent outlet by a tab section with the loader and the data
// grid; the section of an earlier read is closed. It runs as a Transformation does (view_kit.hpp).
#include "view_kit.hpp"

namespace view_kit {
namespace {

void init(py::object cls, py::object self, py::args args, py::object symbols,
          py::object parent_outlet, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(*args, **kwargs);
    // Defaults are made per loader: the user's namespace and a box of its own.
    if (symbols.is_none()) {
        symbols = zvx::from_import("zorvex.setup.user_names", "get_user_names")();
    }
    if (parent_outlet.is_none()) {
        parent_outlet = G("widgets").attr("VBox")();
        self.attr("_default_parent_outlet") = parent_outlet;
    }
    self.attr("symbols") = symbols;
    self.attr("_parent_outlet") = parent_outlet;
    self.attr("frame_keeper") = py::none();
    self.attr("new_df_name_input") =
        G("Text")("value"_a = self.attr("new_df_name_placeholder"),
                  "description"_a = "Dataframe name", "width"_a = "lg", "execute"_a = self);
    self.attr("new_df_name_group") = G("widgets").attr("VBox")(
        py::make_tuple(self.attr("spacer"), self.attr("new_df_name_input")));
    self.attr("execute_button") = G("Button")("description"_a = "Execute", "style"_a = "primary",
                                              "on_click"_a = execute_callback(self));
}

void execute_internal(py::object self, py::args, py::kwargs) {
    // The typed name goes into code that runs in the user's namespace: check it before anything.
    self.attr("_if_new_df_name_is_invalid_raise_error")();
    py::object keeper = self.attr("frame_keeper");
    py::object initial_user_code =
        keeper.is_none() ? py::object(py::none()) : keeper.attr("get_initial_user_code")();
    py::object new_name = self.attr("_get_new_df_name")();
    py::object code = self.attr("get_final_code")();
    py::object df = G("exec_code")(code, "symbols"_a = self.attr("symbols"),
                                   "result_name"_a = new_name, "manipulate_symbols"_a = true);

    py::object FrameKeeper = zvx::from_import("zorvex.frame_keeper", "FrameKeeper");
    py::object Wrangler = zvx::from_import("zorvex.wrangler", "Wrangler");
    py::object new_keeper = FrameKeeper(df, self.attr("symbols"), "setup_code"_a = code,
                                        "df_name"_a = new_name,
                                        "initial_user_code"_a = initial_user_code);
    self.attr("frame_keeper") = new_keeper;
    py::object section = G("TabSection")(new_keeper);
    section.attr("add_tab")(self, "closable"_a = false);
    py::object wrangler = Wrangler("frame_keeper"_a = new_keeper, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    // The section of an earlier read (and the start window's windows) give way for good.
    G("replace_by_section")(self.attr("_parent_outlet"), section);
}

py::object get_final_code(py::object self) {
    py::object code = G("textwrap").attr("dedent")(self.attr("get_code")());
    return G("replace_code_placeholder")(code, "new_df_name"_a = self.attr("_get_new_df_name")());
}

void display(py::object self, py::args, py::kwargs) {
    self.attr("symbols") = zvx::from_import("zorvex.setup.user_names", "get_user_names")();
    py::object window = G("WindowWithLoaderAndErrorModal")();
    // The box the constructor made for a loader given no parent outlet shows nothing any more.
    py::object default_box = py::getattr(self, "_default_parent_outlet", py::none());
    if (!default_box.is_none() && default_box.is(self.attr("_parent_outlet"))) zvx::close_replaced(default_box);
    self.attr("_parent_outlet") = window;
    self.attr("render_in")(window);
    G("display")(window);
}

const char* const kLoaderDoc = R"doc(The base class of loaders: forms that execute code resulting in a DataFrame, e.g. reading a
CSV file.

A loader has a visual representation of its state (it is a Viewable): a name for the new
dataframe and an Execute button. Running it executes `get_code()` in the user's namespace, creates
a FrameKeeper for the new frame and replaces the content of its parent outlet by a tab section
with the loader and the data grid.

The class is exposed to plugin authors as `LoaderPlugin`. The plugin documentation of the package
`zorvex.plugins` gives an overview of the most important methods and attributes; the CSV and Excel
loaders of the start screen (`zorvex.views.source_loader`) are complete loader examples.)doc";

}  // namespace

void register_loader(py::module_& m) {
    zvx::Class loader(m, "Loader", m.attr("TabViewable"), kLoaderDoc);
    loader.attr("new_df_name_placeholder", py::str("data"));
    loader
        .init_cls(init, py::arg("symbols") = py::none(), py::arg("parent_outlet") = py::none())
        .method("execute", execute,
                py::doc("Run the loader: directly while "
                        "zorvex._environment.DEACTIVATE_ASYNC_CALLS is true, otherwise behind a "
                        "loader that shows errors in the outlet."));
    loader.attr("_execute_asynchronously_and_with_error_catching", decorated_execute(m));
    loader.method("_execute_internal", execute_internal)
        .method("_get_new_df_name", get_new_df_name)
        .method("_if_new_df_name_is_invalid_raise_error", check_new_df_name)
        .method("get_code", zvx::abstract_method_any_args,
                py::doc("SHOULD BE OVERRIDEN\n\nReturn the loader's code as a string; it assigns "
                        "the new frame to the placeholder DF_NEW."))
        .method("get_final_code", get_final_code,
                py::doc("The loader's code, dedented, with the new name in place of DF_NEW."))
        .method("_ipython_display_", display,
                py::doc("Called by Jupyter when trying to display the object: sets up all the "
                        "surrounding classes that are needed for displaying the loader."));
    loader.attr("_notebook_display_", loader.type().attr("__dict__")["_ipython_display_"]);
}

}  // namespace view_kit
