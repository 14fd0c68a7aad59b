// zorvex.setup.disk_log: the persistent error log of zorvex.
//
// Importing the module prepares the logger "zorvex.disk_log" (level DEBUG) with a file handler on
// "ERROR_LOGS" in the per-user configuration folder. The package's error-reporting code writes its
// records through that logger; this module writes at most one record, about its own set-up failure.
//
// A configuration folder that cannot be used (no permission, a read-only file system, a file where
// the folder should be) never makes the import fail: the logger then works without its file
// handler, and the failure is reported once through the logging system while the option
// "global.log_errors" is on.
#include "zvx/zvx.hpp"

namespace {

const zvx::Globals G{"zorvex.setup.disk_log"};

const char* const kFormat = "%(asctime)s %(levelname)s %(message)s";

void print_log_contents() {
    py::object contents;
    zvx::within(zvx::builtins("open")(G("ERROR_LOG_FILE"), "r"),
                [&](py::object file) { contents = file.attr("read")(); });
    zvx::builtins("print")(contents);
}

const char* const kPrintLogContentsDoc = R"doc(Prints all the contents of the log file.

During error diagnosis, call it as zvx.setup.disk_log.print_log_contents()

If that does not work, read the file without importing zorvex:

    from pathlib import Path
    with open(Path.home() / ".zorvex" / "ERROR_LOGS", "r") as file:
        print(file.read()))doc";

// Attach the file handler. Returns normally, or reports the failure (see the module comment).
void set_up_file_handler(py::module_& m) {
    py::object logging = m.attr("logging");
    py::object disk_log = m.attr("disk_log");
    try {
        m.attr("ZORVEX_LIBRARY_CONFIG_PATH").attr("mkdir")("parents"_a = true, "exist_ok"_a = true);
        // UTF-8 whatever the locale; a text that UTF-8 cannot carry (a lone surrogate from a column
        // label or a typed text in an error's message) is written as its escape, where the strict
        // default would make logging print its own traceback instead of the record.
        m.attr("handler") = logging.attr("FileHandler")(m.attr("ERROR_LOG_FILE"), "encoding"_a = "utf-8",
                                                        "errors"_a = "backslashreplace");
        m.attr("formatter") = logging.attr("Formatter")(kFormat);
        m.attr("handler").attr("setFormatter")(m.attr("formatter"));
        disk_log.attr("addHandler")(m.attr("handler"));
    } catch (py::error_already_set& error) {
        // PermissionError, and every other failure of the file system (read-only file system,
        // a file where the folder should be, a folder where the file should be).
        if (!error.matches(PyExc_OSError)) throw;
        if (zvx::truthy(m.attr("get_option")("global.log_errors"))) {
            py::object type = error.type();
            py::str message = zvx::concat(
                {type.attr("__name__"),
                 py::str(" when trying to set the FileHandler for the disk_logg")});
            py::object exception = error.value();
            if (!error.trace().is_none()) exception.attr("__traceback__") = error.trace();
            disk_log.attr("error")(message, "exc_info"_a = exception);
        }
    }
}

}  // namespace

PYBIND11_MODULE(disk_log, m) {
    m.doc() =
        "The error log of zorvex: the file ERROR_LOGS in the configuration folder (~/.zorvex), "
        "written through the logger 'zorvex.disk_log'.";

    m.attr("logging") = zvx::import("logging");
    m.attr("ZORVEX_LIBRARY_CONFIG_PATH") =
        zvx::from_import("zorvex._path", "ZORVEX_LIBRARY_CONFIG_PATH");
    m.attr("get_option") = zvx::from_import("zorvex.config", "get_option");

    m.attr("ERROR_LOG_FILE") = m.attr("ZORVEX_LIBRARY_CONFIG_PATH").attr("__truediv__")("ERROR_LOGS");
    py::object disk_log = m.attr("logging").attr("getLogger")("zorvex.disk_log");
    disk_log.attr("setLevel")(m.attr("logging").attr("DEBUG"));
    m.attr("disk_log") = disk_log;

    set_up_file_handler(m);

    zvx::def(m, "print_log_contents", print_log_contents, py::doc(kPrintLogContentsDoc));
}
