# Support library and module helper for zorvex's extension modules.
#
# Every module is built from its C++ sources into a Python extension module placed at its package
# path. With scikit-build-core (pip install) the modules are installed into the wheel; in a plain
# CMake build (development) they are written beside their sources, so the source tree imports them.

set(ZVX_DIR ${CMAKE_CURRENT_LIST_DIR})

# Compile flags shared by the support library and every module: they must match for the
# precompiled header to be reused.
add_library(zvx_flags INTERFACE)
target_link_libraries(zvx_flags INTERFACE pybind11::headers Python::Module)
target_include_directories(zvx_flags INTERFACE ${ZVX_DIR}/..)
target_compile_options(zvx_flags INTERFACE -Wall -Wextra -Winvalid-pch)
target_compile_definitions(zvx_flags INTERFACE PYBIND11_DETAILED_ERROR_MESSAGES)

add_library(zvx STATIC ${ZVX_DIR}/zvx.cpp ${ZVX_DIR}/text.cpp ${ZVX_DIR}/names.cpp)
target_link_libraries(zvx PUBLIC zvx_flags)
set_target_properties(zvx PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_precompile_headers(zvx PRIVATE ${ZVX_DIR}/pch.hpp)

# What the forms and views share about their subject (steps, aggregations, hooks), kept apart from
# the binding plumbing above; every module links it.
set(ZVX_DOMAIN_DIR ${ZVX_DIR}/../domain)
add_library(zvx_domain STATIC ${ZVX_DOMAIN_DIR}/steps.cpp ${ZVX_DOMAIN_DIR}/aggregations.cpp
            ${ZVX_DOMAIN_DIR}/frequencies.cpp
            ${ZVX_DOMAIN_DIR}/datetime_columns.cpp
            ${ZVX_DOMAIN_DIR}/frames.cpp
            ${ZVX_DOMAIN_DIR}/column_entries.cpp
            ${ZVX_DOMAIN_DIR}/free_names.cpp
            ${ZVX_DOMAIN_DIR}/warnings.cpp
            ${ZVX_DOMAIN_DIR}/numbers.cpp
            ${ZVX_DOMAIN_DIR}/python_source.cpp
            ${ZVX_DOMAIN_DIR}/typed_numbers.cpp
            ${ZVX_DOMAIN_DIR}/result_size.cpp
            ${ZVX_DOMAIN_DIR}/typed_values.cpp
            ${ZVX_DOMAIN_DIR}/messages.cpp)
target_link_libraries(zvx_domain PUBLIC zvx)
set_target_properties(zvx_domain PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_precompile_headers(zvx_domain REUSE_FROM zvx)

# zvx_add_module(<dotted.module.name> <source.cpp> [<more sources>...])
# A large module may be built from several sources (one per class family); the first holds
# PYBIND11_MODULE.
function(zvx_add_module name source)
  set(sources ${source} ${ARGN})
  foreach(s IN LISTS sources)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${s})
      message(FATAL_ERROR "zorvex: ${s}, a source of module ${name}, does not exist")
    endif()
  endforeach()
  string(REPLACE "." ";" parts ${name})
  list(POP_BACK parts leaf)
  list(JOIN parts "/" package_dir)
  Python_add_library(${name} MODULE WITH_SOABI ${sources})
  target_link_libraries(${name} PRIVATE zvx_domain zvx)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${leaf}
    POSITION_INDEPENDENT_CODE ON
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_precompile_headers(${name} REUSE_FROM zvx)
  if(SKBUILD)
    install(TARGETS ${name} LIBRARY DESTINATION ${package_dir})
  else()
    set_target_properties(${name} PROPERTIES
      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${package_dir})
  endif()
endfunction()
