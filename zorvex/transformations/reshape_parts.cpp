// The explanation picture of the reshaping forms.
#include "reshape_parts.hpp"

namespace reshape {

py::object explanation_image(const zvx::Globals& G, const char* file_name) {
    py::object path = G("ZORVEX_LIBRARY_ROOT_PATH") / py::str("assets") / py::str("img") / py::str(file_name);
    py::object image = G("widgets").attr("Image")("value"_a = path.attr("read_bytes")(), "format"_a = "png");
    image.attr("add_class")("zorvex-hint-img");
    return image;
}

}  // namespace reshape
