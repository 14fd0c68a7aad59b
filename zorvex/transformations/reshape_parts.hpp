// Parts shared by the two reshaping forms (zorvex.transformations.reshape_long and
// zorvex.transformations.reshape_wide). Compiled into both modules; neither imports the other.
#pragma once

#include "zvx/zvx.hpp"

namespace reshape {

// The form's explanation picture: the PNG `file_name` of the package's assets (under the module's
// ZORVEX_LIBRARY_ROOT_PATH, read now) in an ipywidgets Image (the module's `widgets`) with the
// hint style.
py::object explanation_image(const zvx::Globals& G, const char* file_name);

}  // namespace reshape
