// Parts shared by the two type-change modules (zorvex.transformations.column_type_change and
// zorvex.transformation_plugins.multi_type_change). Each module defines its own classes and
// tables under the same names; the C++ behind the identical ones lives here once and reads the
// defining module's namespace through the `zvx::Globals` it is given.
#pragma once

#include "zvx/zvx.hpp"

namespace dtype_change {

// The key of the separator row of the type table.
inline constexpr const char* kAdvancedSectionSeparator = "advanced section separator";

// The message the separator row shows in place of options.
inline constexpr const char* kSeparatorHtml =
    "<b>This is a separator. Please select another data type</b>";

// The HTML help shown under the format input of the datetime panels.
py::str datetime_format_help_text();

// The option panels NoOptionsEmbeddable, HTMLEmbeddable, DatetimeOptionsEmbeddable and
// DatetimeToStringOptionsEmbeddable, defined in `m`. `G` names the module whose `widgets`,
// `Text` and `DATETIME_FORMAT_HELP_TEXT` the panels use (read when a panel is built); it must
// outlive the module (a namespace-scope constant).
void define_option_panels(py::module_& m, const zvx::Globals* G);

// `DefaultHandler.kwargs_to_string`: keyword-argument text of an option dict. Booleans give
// True/False, strings their Python literal (the module's `string_to_code`), other values nothing.
py::str kwargs_to_string(const zvx::Globals& G, py::handle kwargs);

// `template % (first, second)`, Python's printf-style substitution.
py::str percent_format(py::handle template_, py::handle first, py::handle second);

// DTYPE_TRANSFORMATION and DTYPE_CHOICES of `m`, from the handler classes bound in `m`.
void define_type_table(py::module_& m);

// `has_na`: whether any element of a Series (or cell of a DataFrame) is missing; its one
// parameter is named `parameter`.
void define_has_na(py::module_& m, const char* parameter);

// The three usage-log fields of a type change from `source_dtype` to the type key `target`.
py::dict metainfos(py::handle source_dtype, py::handle target);

}  // namespace dtype_change
