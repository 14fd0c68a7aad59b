// zorvex.setup.import_: the set-up switchboard of zorvex in a notebook kernel.
//
// Importing the module configures the usage-telemetry client (so that it never sends anything:
// usage events are recorded locally by the helpers of zorvex.helper) and records the import as a
// usage event. The client's code (and the HTTP library under it, a tenth of the package's import
// time) loads only when something first reads from the client: its settings are written at import
// onto a module that loads on first use and keeps them. `enable` and `disable` switch the interactive display of data frames in the running
// kernel and rewrite the auto-start file "zorvex_autoimport.py" in the IPython startup folder;
// `_maybe_add_autostartup_file` writes that file once, in its inactive form, when it is missing.
//
// The auto-start file is always written whole: the text goes to a temporary file in the same folder,
// which then replaces the old file in one step, so the file is never left empty or half-written.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.setup.import_"};

const char* const kWriteKey = "Qp7rTw2LkVn9BcXz4HdJy6MsAe3GuFo8";
const char* const kSupportEmail = "support@zorvex.example";

const char* const kSuccessMessage =
    "Success: the zorvex extension was enabled successfully. You can disable it via "
    "'zvx.disable()'. You will now see a magic zorvex button when you display your dataframes, for "
    "example via 'df'";

py::str farewell_message() {
    return py::str(std::string(
        "The zorvex extension was disabled. You can enable it again via 'zvx.enable()'. In case "
        "that zorvex was not helpful to you, we are sorry and would like to fix this. Please write "
        "us a quick mail to ") + kSupportEmail +
        " so that we can serve you better in the future. Best regards, Talvin and Orrick");
}

const char* const kUpdateError = "zorvex error: there was an error when updating the startup file";
const char* const kAddError = "zorvex error: unable to add autostartup file";
const char* const kFolderError = "Error: Could not find the default IPython startup folder at ";

// ---------------------------------------------------------------- the telemetry client

// The module `name` as imported, when it already is; otherwise a module whose code runs when an
// attribute is first read from it (importlib's lazy loader). Attributes set on it before that
// stay set: the loader applies them again after the module's code has run.
py::object import_on_first_use(const char* name) {
    py::object modules = zvx::import("sys").attr("modules");
    if (modules.contains(name)) return modules[py::str(name)];
    py::module_ util = zvx::import("importlib.util");
    py::object spec = util.attr("find_spec")(name);
    if (spec.is_none()) return zvx::import(name);  // the usual ModuleNotFoundError
    py::object loader = util.attr("LazyLoader")(spec.attr("loader"));
    spec.attr("loader") = loader;
    py::object module = util.attr("module_from_spec")(spec);
    modules[py::str(name)] = module;
    loader.attr("exec_module")(module);
    return module;
}

// ---------------------------------------------------------------- messages

void maybe_print(py::object message, py::object should_print) {
    if (zvx::truthy(should_print)) zvx::builtins("print")(message);
}

void maybe_print_startup_folder_error(py::object should_print) {
    G("maybe_print")(zvx::concat({py::str(kFolderError), G("IPYTHON_STARTUP_FOLDER")}),
                     should_print);
}

// ---------------------------------------------------------------- the auto-start file

py::str startup_file_text(bool auto_import, bool extend_pandas_df) {
    std::string import_line = "import zorvex as zvx";
    if (!auto_import) import_line = "# " + import_line;
    std::string event_line = "zvx._enable_rich_pandas_df()";
    if (!extend_pandas_df) event_line = "# " + event_line;
    return py::str(
        "\n"
        "# HOW TO DEACTIVATE AUTO-IMPORT:\n"
        "# if you dont want to auto-import zorvex, you have two options:\n"
        "# 0) if you want to disable the auto-import but sometimes keep using zorvex\n"
        "#    you can uncomment the import statement below\n"
        "# 1) if you never want to use zorvex again, you can delete this file\n"
        "\n"
        "try:\n"
        "    " + import_line + "\n"
        "    " + event_line +
        "\n    pass\nexcept:\n    pass\n");
}

// Write `text` to `path` in one step: a new temporary file in the same folder (its name does not
// end in ".py", so IPython never runs it), then os.replace. A symbolic link is written through, so
// a user who links the file elsewhere keeps the link. On failure the old file stays as it was and
// the temporary file is removed; the error propagates.
void write_file_atomically(py::object path, py::object text) {
    py::module_ os = zvx::import("os");
    py::object target = os.attr("path").attr("realpath")(path);
    py::object folder = os.attr("path").attr("dirname")(target);
    py::object token = zvx::import("secrets").attr("token_hex")(8);
    py::object temporary = os.attr("path").attr("join")(
        folder, zvx::concat({py::str(".zorvex_autoimport."), token, py::str(".tmp")}));
    py::object flags = os.attr("O_WRONLY") | os.attr("O_CREAT") | os.attr("O_EXCL");
    py::object descriptor = os.attr("open")(temporary, flags, 0666);
    try {
        zvx::within(os.attr("fdopen")(descriptor, "w"), [&](py::object file) {
            file.attr("write")(text);
            file.attr("flush")();
            os.attr("fsync")(file.attr("fileno")());
        });
        os.attr("replace")(temporary, target);
    } catch (py::error_already_set&) {
        try {
            os.attr("unlink")(temporary);
        } catch (py::error_already_set&) {
            // Already gone (or never made); the original error matters.
        }
        throw;
    }
}

void create_auto_startup_file(py::object auto_import, py::object extend_pandas_df) {
    write_file_atomically(G("STARTUP_FILE"),
                          startup_file_text(zvx::truthy(auto_import), zvx::truthy(extend_pandas_df)));
}

void create_or_reset_startup_file() {
    py::object file = G("STARTUP_FILE");
    if (zvx::truthy(file.attr("exists")())) file.attr("unlink")();
    zvx::builtins("open")(file, "w").attr("close")();
}

bool update_startup_file(py::object auto_import, py::object extend_pandas_df) {
    if (!zvx::truthy(G("IPYTHON_STARTUP_FOLDER").attr("exists")())) {
        G("maybe_print_startup_folder_error")(true);
        return false;
    }
    try {
        G("_create_auto_startup_file")("auto_import"_a = auto_import,
                                       "extend_pandas_df"_a = extend_pandas_df);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        G("maybe_print")(kUpdateError, true);
        return false;
    }
    return true;
}

void maybe_add_autostartup_file() {
    if (!zvx::truthy(G("IPYTHON_STARTUP_FOLDER").attr("exists")()) ||
        zvx::truthy(G("STARTUP_FILE").attr("exists")())) {
        return;
    }
    try {
        G("_create_auto_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = false);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        zvx::builtins("print")(kAddError);
    }
}

// ---------------------------------------------------------------- enable and disable

bool enable_internal(py::object print_messages) {
    zvx::from_import("zorvex.setup.notebook_display", "extend_pandas_notebook_display")();
    G("_update_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = true);
    G("maybe_print")(kSuccessMessage, print_messages);
    return true;
}

bool disable_internal(py::object print_messages) {
    zvx::from_import("zorvex.setup.notebook_display", "reset_pandas_notebook_display")();
    G("_update_startup_file")("auto_import"_a = false, "extend_pandas_df"_a = false);
    G("maybe_print")(farewell_message(), print_messages);
    return true;
}

void enable(py::object print_messages) {
    G("log_setup")("other", "JupyterCell", "zvx.enable()");
    G("_enable")("print_messages"_a = print_messages);
}

void disable(py::object print_messages) {
    G("log_setup")("other", "JupyterCell", "zvx.disable()");
    G("_disable")("print_messages"_a = print_messages);
}

void enable_rich_pandas_df() {
    G("log_jupyter_action")("other", "ipython startup", "auto_import zorvex");
}

const char* const kEnableDoc =
    "When this method is called, zorvex will add the interactive Dataframe view to "
    "pandas.DataFrames.\n"
    "\n"
    "If you no longer want this, you can call `disable`";

const char* const kDisableDoc =
    "When this method is called, zorvex's interactive Dataframe view for pandas.DataFrames will be "
    "removed/disabled.\n"
    "\n"
    "If you want to add/enable it again, please use `enable`";

}  // namespace

PYBIND11_MODULE(import_, m) {
    m.doc() =
        "Set-up of zorvex in a notebook kernel: the telemetry client, enable() and disable(), and "
        "the auto-start file in the IPython startup folder.";

    m.attr("logging") = zvx::import("logging");
    m.attr("analytics") = import_on_first_use("analytics");
    m.attr("Path") = zvx::from_import("pathlib", "Path");
    m.attr("log_jupyter_action") = zvx::from_import("zorvex.helper", "log_jupyter_action");
    m.attr("log_setup") = zvx::from_import("zorvex.helper", "log_setup");

    // Telemetry: the client is configured, silenced and never sends (usage events are recorded
    // locally by the helpers); nothing in zorvex calls its sending functions, so its code is not
    // loaded here: the settings wait on the module until it is first used.
    m.attr("logging").attr("getLogger")("segment").attr("setLevel")("CRITICAL");
    py::object analytics = m.attr("analytics");
    analytics.attr("write_key") = kWriteKey;
    analytics.attr("send") = false;
    m.attr("log_jupyter_action")("other", "JupyterCell", "import zorvex");

    py::object home = m.attr("Path").attr("home")();
    py::object folder = home.attr("__truediv__")(".ipython")
                            .attr("__truediv__")("profile_default")
                            .attr("__truediv__")("startup");
    m.attr("IPYTHON_STARTUP_FOLDER") = folder;
    m.attr("STARTUP_FILE") = folder.attr("__truediv__")("zorvex_autoimport.py");

    zvx::def(m, "enable", enable, py::arg("print_messages") = true, py::doc(kEnableDoc));
    zvx::def(m, "disable", disable, py::arg("print_messages") = true, py::doc(kDisableDoc));
    zvx::def(m, "_enable", enable_internal, py::arg("print_messages") = true);
    zvx::def(m, "_disable", disable_internal, py::arg("print_messages") = true);
    zvx::def(m, "_enable_rich_pandas_df", enable_rich_pandas_df);
    zvx::def(m, "_maybe_add_autostartup_file", maybe_add_autostartup_file);
    zvx::def(m, "_update_startup_file", update_startup_file, py::arg("auto_import") = false,
             py::arg("extend_pandas_df") = false,
             py::doc("Rewrite the auto-start file; False when the startup folder is missing or "
                     "the file could not be written."));
    zvx::def(m, "_create_auto_startup_file", create_auto_startup_file,
             py::arg("auto_import") = false, py::arg("extend_pandas_df") = false);
    zvx::def(m, "_create_or_reset_startup_file", create_or_reset_startup_file);
    zvx::def(m, "maybe_print", maybe_print, py::arg("message"), py::arg("should_print"));
    zvx::def(m, "maybe_print_startup_folder_error", maybe_print_startup_folder_error,
             py::arg("should_print"));
}
