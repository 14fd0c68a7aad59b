// zorvex._environment: the process-wide run-time switches.
//
// Four plain booleans, all False when the module is first imported; code and notebook users read
// and assign them as module attributes (zorvex._environment.DEACTIVATE_ASYNC_CALLS = True). The
// module has no functions: readers import the module object and look a switch up at each use.
#include "zvx/zvx.hpp"

PYBIND11_MODULE(_environment, m) {
    m.doc() =
        "Run-time switches of zorvex.\n"
        "\n"
        "TESTING_MODE, DEACTIVATE_ASYNC_CALLS, SHOW_RAW_EXCEPTIONS and LOG_USER_BEHAVIOR are plain\n"
        "booleans, False at import. Assign them on this module; readers look them up at each use.\n"
        "DEACTIVATE_ASYNC_CALLS = True makes Transformation.execute and Loader.execute run the step\n"
        "directly, so that an exception reaches the caller instead of the error box.";

    py::module_ sys = zvx::import("sys");
    m.attr("sys") = sys;
    // The module object itself. While the module initialises it is not yet in sys.modules, so the
    // module being built stands in for the entry it is about to get there.
    py::object modules = sys.attr("modules");
    py::object name = m.attr("__name__");
    py::object self = modules.attr("get")(name, m);
    m.attr("this") = self;

    self.attr("TESTING_MODE") = false;
    self.attr("DEACTIVATE_ASYNC_CALLS") = false;
    self.attr("SHOW_RAW_EXCEPTIONS") = false;
    self.attr("LOG_USER_BEHAVIOR") = false;
}
