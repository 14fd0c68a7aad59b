// zorvex.setup.startup_screen: the start window shown when the package object is displayed.
//
// The package's top-level module calls `setup_startup_screen(__name__)` once it has defined its
// attributes: the module table's entry of the package becomes a `ZorvexModuleWrapper`, a snapshot
// of every attribute of the package plus IPython's display hook. Displaying it (`zvx` as the last
// expression of a cell) shows a `ZorvexModuleWindow`: a column of buttons that open loaders (Read
// CSV file, Read Excel file, one button per loader plugin), the package version and the module's
// text form. A loader opens in the window's modal outlet; when it has read a frame it replaces the
// whole window by the tab section of its new frame keeper (and a new read that section).
//
// ReadCSV and ReadExcel are the two built-in loaders: tab views around the file-reading forms of
// zorvex.views.source_loader.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.setup.startup_screen"};

// ---------------------------------------------------------------- ZorvexModuleWrapper

void wrapper_init(py::object cls, py::object self, py::object module) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("__original_module__") = module;
    self.attr("__user_names__") = py::dict();
    py::object dir = zvx::builtins("dir");
    for (py::handle name : dir(module)) {
        py::setattr(self, name, py::getattr(module, name));
    }
}

void wrapper_display(py::object self, py::args, py::kwargs) {
    self.attr("__user_names__") = G("get_user_names")();
    G("display")(G("ZorvexModuleWindow")(self));
}

void setup_startup_screen(py::object module_name) {
    py::object modules = zvx::import("sys").attr("modules");
    py::object module = modules[module_name];
    modules[module_name] = G("ZorvexModuleWrapper")(module);
}

// ---------------------------------------------------------------- ZorvexModuleWindow

// The modal outlet's show and hide callables: they look the main window up when they run.
void hide_main_window(py::object window) { window.attr("main_window").attr("hide")(); }
void show_main_window(py::object window) { window.attr("main_window").attr("show")(); }

void window_init(py::object cls, py::object self, py::object module_wrapper) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("add_class")("zorvex-ui");
    py::list css_classes;
    css_classes.append("zorvex-window-without-border");
    self.attr("main_window") = G("Window")("show_header"_a = false, "css_classes"_a = css_classes);
    self.attr("modal_outlet") = G("WindowWithLoaderAndErrorModal")(
        "show_header"_a = true,
        "on_show"_a = zvx::partial(zvx::function("hide_main_window", hide_main_window), self),
        "on_hide"_a = zvx::partial(zvx::function("show_main_window", show_main_window), self));
    py::list children;
    children.append(self.attr("main_window"));
    children.append(self.attr("modal_outlet"));
    self.attr("children") = children;
    G("Overview")(module_wrapper, self).attr("render_in")(self.attr("main_window"));
}

// ---------------------------------------------------------------- Overview

void overview_init(py::object cls, py::object self, py::object module_wrapper,
                   py::object module_outlet, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr("_module_wrapper") = module_wrapper;
    self.attr("_module_outlet") = module_outlet;
    self.attr("modal_outlet") = module_outlet.attr("modal_outlet");
}

// The module's text form with "&", "<" and ">" escaped, so the angle brackets show.
py::object module_text(py::object self) {
    py::object text = py::str(self.attr("_module_wrapper").attr("__original_module__"));
    return zvx::import("html").attr("escape")(text, "quote"_a = false);
}

void overview_render(py::object self, py::args, py::kwargs) {
    py::object text = module_text(self);
    py::list buttons;
    for (py::handle entry : self.attr("_get_plugins")()) {
        buttons.append(self.attr("_create_plugin_button")(entry));
    }
    self.attr("set_content")(
        G("widgets").attr("VBox")(buttons), G("VSpace")("xxl"),
        self.attr("_grey_html")(zvx::concat({py::str("zorvex version "), G("__version__")})),
        self.attr("_grey_html")(text));
}

py::object overview_grey_html(py::object /*self*/, py::object text) {
    return G("widgets").attr("HTML")(
        zvx::html("<p style='color:#808080'>{}</p>", zvx::markup(text)));
}

// A plugin button's click: the entry's loader is read when the button is clicked.
void open_entry(py::object overview, py::object entry, py::object /*button*/) {
    overview.attr("_open_plugin")(entry["loader"]);
}

py::object overview_create_plugin_button(py::object self, py::object plugin) {
    return G("Button")("description"_a = plugin["name"], "style"_a = plugin["style"],
                       "on_click"_a = zvx::partial(zvx::function("open_entry", open_entry), self,
                                                   plugin));
}

void overview_open_plugin(py::object self, py::object loader) {
    py::object view = loader("symbols"_a = self.attr("_module_wrapper").attr("__user_names__"),
                             "parent_outlet"_a = self.attr("_module_outlet"));
    view.attr("render_in")(self.attr("modal_outlet"));
}

py::dict loader_entry(py::object name, py::object loader, const char* style) {
    py::dict entry;
    entry["name"] = name;
    entry["loader"] = loader;
    entry["style"] = style;
    return entry;
}

py::list overview_get_plugins(py::object self) {
    py::list plugins;
    plugins.append(loader_entry(py::str("Read CSV file"), G("ReadCSV"), "primary"));
    plugins.append(loader_entry(py::str("Read Excel file"), G("ReadExcel"), "secondary"));
    for (py::handle entry : self.attr("_get_loader_plugins")()) plugins.append(entry);
    return plugins;
}

py::list overview_get_loader_plugins(py::object /*self*/) {
    py::list entries;
    for (py::handle plugin : G("LoaderPlugin").attr("get_plugins")()) {
        try {
            py::object name = plugin.attr("name");
            // A label the button cannot show would break the whole window: leave the plugin out.
            if (!name.is_none() && !py::isinstance<py::str>(name)) continue;
            entries.append(loader_entry(name, py::reinterpret_borrow<py::object>(plugin),
                                        "secondary"));
        } catch (py::error_already_set& error) {
            if (!error.matches(PyExc_Exception)) throw;
        }
    }
    return entries;
}

// ---------------------------------------------------------------- ReadCSV and ReadExcel

// What tells the two loaders apart.
struct LoaderKind {
    const char* form_attribute;   // csv_loader / excel_loader
    const char* form_class;       // CSVLoader / ExcelLoader
    const char* options_class;    // CSVOptions / ExcelOptions
    const char* callback;         // open_csv / open_excel
    const char* title;            // Read CSV / Read Excel
};

const LoaderKind kCsv{"csv_loader", "CSVLoader", "CSVOptions", "open_csv", "Read CSV"};
const LoaderKind kExcel{"excel_loader", "ExcelLoader", "ExcelOptions", "open_excel", "Read Excel"};

void loader_init(const LoaderKind& kind, py::object cls, py::object self, py::object symbols,
                 py::object parent_outlet, py::kwargs kwargs) {
    zvx::super_(cls, self).attr("__init__")(**kwargs);
    self.attr(kind.form_attribute) =
        G(kind.form_class)(G(kind.options_class), "on_open_file"_a = self.attr(kind.callback));
    self.attr("symbols") = symbols;
    self.attr("_parent_outlet") = parent_outlet;
    self.attr("frame_keeper") = py::none();
}

void loader_render(const LoaderKind& kind, py::object self) {
    self.attr("set_title")(kind.title);
    self.attr("set_content")(self.attr(kind.form_attribute));
}

// Read the file: run the setup code, make the frame keeper, and put a new tab section with the
// loader and the data grid into the parent outlet.
void open_file(py::object self, py::object df_name, py::object code) {
    // The name goes into code that runs in the user's namespace: check it before anything runs.
    zvx::check_variable_name(df_name, "dataframe");
    py::object keeper = self.attr("frame_keeper");
    py::object initial_user_code =
        keeper.is_none() ? py::object(py::none()) : keeper.attr("get_initial_user_code")();
    py::str setup_code = zvx::code("import pandas as pd\n{} = {}\n", zvx::raw(df_name), zvx::raw(code));
    // The code runs in the user's namespace itself, so the new frame is there under its name,
    // as after running the exported code in the notebook.
    py::object df = G("exec_code")(setup_code, "symbols"_a = self.attr("symbols"),
                                   "result_name"_a = df_name, "manipulate_symbols"_a = true);
    py::object new_keeper = G("FrameKeeper")(df, self.attr("symbols"), "setup_code"_a = setup_code,
                                             "df_name"_a = df_name,
                                             "initial_user_code"_a = initial_user_code);
    self.attr("frame_keeper") = new_keeper;
    py::object section = G("TabSection")(new_keeper);
    section.attr("add_tab")(self, "closable"_a = false);
    py::object wrangler = G("Wrangler")("frame_keeper"_a = new_keeper, "parent_tabs"_a = section);
    section.attr("add_tab")(wrangler, "closable"_a = false);
    // The start window's own windows (its buttons, the modal the loader opened in), or the section
    // of an earlier read, give way to the section for good and are closed; the loader, shown in the
    // section now, stays.
    G("replace_by_section")(self.attr("_parent_outlet"), section);
}

template <const LoaderKind& kind>
void define_loader(py::module_& m, const char* name, const char* doc) {
    zvx::Class loader(m, name, m.attr("TabViewable"), doc);
    py::object cls = loader.type();
    loader
        .init(
            [cls](py::object self, py::object symbols, py::object parent_outlet, py::kwargs kwargs) {
                loader_init(kind, cls, self, symbols, parent_outlet, kwargs);
            },
            py::arg("symbols"), py::arg("parent_outlet"))
        .method(
            "render", [](py::object self, py::args, py::kwargs) { loader_render(kind, self); },
            py::doc("Show the title and the file-reading form."));
    // The callback is wrapped once, when the class is made: the decorator shows a loader while
    // the file is read and an error box when reading fails.
    py::object callback = zvx::function(kind.callback, open_file, py::arg("self"),
                                        py::arg("df_name") = py::none(),
                                        py::arg("code") = py::none(),
                                        py::doc("Read the file: `df_name` is the name of the new "
                                                "dataframe, `code` the pandas read expression."));
    py::setattr(cls, kind.callback, m.attr("show_loader_and_maybe_error_modal")(callback));
}

}  // namespace

PYBIND11_MODULE(startup_screen, m) {
    m.doc() =
        "The start window of zorvex, shown when the package object is displayed, and its CSV and "
        "Excel loaders.";

    // Load-time imports, in order; the names stay in this module's namespace.
    m.attr("sys") = zvx::import("sys");
    m.attr("display") = zvx::from_import("IPython.display", "display");
    m.attr("widgets") = zvx::ipywidgets();
    m.attr("__version__") = zvx::from_import("zorvex", "__version__");
    m.attr("get_user_names") = zvx::from_import("zorvex.setup.user_names", "get_user_names");
    for (const char* name : {"Viewable", "TabViewable", "TabSection", "Window",
                             "WindowWithLoaderAndErrorModal", "VSpace", "exec_code",
                             "show_loader_and_maybe_error_modal"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("replace_by_section") =
        zvx::from_import("zorvex.helper.window_frames", "replace_by_section");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("LoaderPlugin") = zvx::from_import("zorvex.plugins", "LoaderPlugin");
    m.attr("FrameKeeper") = zvx::from_import("zorvex.frame_keeper", "FrameKeeper");
    m.attr("Wrangler") = zvx::from_import("zorvex.wrangler", "Wrangler");
    for (const char* name : {"CSVLoader", "ExcelLoader", "CSVOptions", "ExcelOptions"}) {
        m.attr(name) = zvx::from_import("zorvex.views.source_loader", name);
    }

    // ------------------------------------------------------------ the package wrapper
    zvx::Class wrapper(m, "ZorvexModuleWrapper", zvx::builtins("object"),
                       "The package object as the module table holds it after the start-up: a "
                       "copy of the package's attributes, taken when it was made, that shows the "
                       "start window when it is displayed.");
    wrapper.init_cls(wrapper_init, py::arg("module"))
        .method("_ipython_display_", wrapper_display,
                py::doc("Show the start window (IPython's display hook); the arguments are "
                        "ignored."));
    py::object wrapper_cls = wrapper.type();
    wrapper_cls.attr("_notebook_display_") = wrapper_cls.attr("__dict__")["_ipython_display_"];

    zvx::def(m, "setup_startup_screen", setup_startup_screen, py::arg("module_name"),
             py::doc("Replace the module `module_name` in sys.modules by a ZorvexModuleWrapper of "
                     "it."));

    // ------------------------------------------------------------ the start window
    zvx::Class(m, "ZorvexModuleWindow", zvx::widgets("VBox"),
               "The start window: the main window with the start content above the modal outlet "
               "in which a loader opens.")
        .init_cls(window_init, py::arg("module_wrapper"));

    zvx::Class(m, "Overview", m.attr("Viewable"),
               "The start content: one button per loader, the package version and the module.")
        .init_cls(overview_init, py::arg("module_wrapper"), py::arg("module_outlet"))
        .method("render", overview_render, py::doc("Show the loader buttons and the version."))
        .method("_grey_html", overview_grey_html, py::arg("text"))
        .method("_create_plugin_button", overview_create_plugin_button, py::arg("plugin"))
        .method("_open_plugin", overview_open_plugin, py::arg("loader"))
        .method("_get_plugins", overview_get_plugins)
        .method("_get_loader_plugins", overview_get_loader_plugins);

    // ------------------------------------------------------------ the built-in loaders
    define_loader<kCsv>(m, "ReadCSV", "The loader that reads a CSV file into a new dataframe.");
    define_loader<kExcel>(m, "ReadExcel",
                          "The loader that reads an Excel file into a new dataframe.");
}
