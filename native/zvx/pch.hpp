// Precompiled header shared by every module: pybind11 is the bulk of each module's compile time.
#pragma once
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <string>
#include <vector>
#include "zvx/zvx.hpp"
