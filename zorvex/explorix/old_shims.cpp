// zorvex.explorix.old_shims: an empty module kept so that the name still imports.
#include "zvx/zvx.hpp"

PYBIND11_MODULE(old_shims, m) {
    // pybind11 gives every module a docstring attribute of None; nothing else is defined here.
    (void)m;
}
