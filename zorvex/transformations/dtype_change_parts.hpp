// Parts shared by the two type-change modules (zorvex.transformations.column_type_change and
// zorvex.transformation_plugins.multi_type_change). Each module defines its own classes and
// tables under the same names; the C++ behind the identical ones lives here once and reads the
// defining module's namespace through the `zvx::Globals` it is given.
//
// The modules differ in what they convert: one column, whose literal stands in the code, or the
// chosen columns, converted one by one in a loop over `column_name`. A `Module` says which.
#pragma once

#include "zvx/zvx.hpp"

namespace dtype_change {

// What differs between the two modules. Each keeps one, at namespace scope, for the life of the
// module (the bound methods refer to it).
struct Module {
    // The defining module's namespace.
    const zvx::Globals* G;
    // "column" or "columns": the handlers' first constructor parameter and the attribute under
    // which handlers and type selector keep what they convert.
    const char* subject;
    // The code that stands for the converted column in a handler's expression.
    py::object (*subject_code)(py::handle handler);
    // The docstring of DefaultHandler.
    const char* handler_doc;
    // The module's own code of ToString: `get_code(option_section)` and
    // `_get_datetime_code(date_format)`.
    py::object (*to_string_code)(py::object handler, py::object option_section);
    py::str (*datetime_to_string_code)(py::object handler, py::object date_format);
    // The module's own code of the sized integers (ToNullableInt and its subclasses).
    py::str (*sized_int_code)(py::object handler, py::object option_section, py::args, py::kwargs);
    // ToInt64's own code, or nullptr where ToInt64 is the sized integer of 64 bits.
    py::str (*int64_code)(py::object handler, py::object option_section, py::args, py::kwargs);
    // The widget the type selector shows above the option panel.
    py::object (*selector_header)(py::object selector);
};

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

// ---------------------------------------------------------------- handlers

// The handler classes of `m`: DefaultHandler, ToString, ToNullableInt, the integer handlers
// ToInt64 to ToInt8, the handlers that only fill their template, ToDatetime, ToTimedelta and
// AdvancedSection.
void define_handlers(py::module_& m, const Module* module);

// The keyword-argument text of the options the user set in `option_section`, through the
// handler's own `kwargs_to_string`.
py::str options_text(py::handle handler, py::handle option_section);

// `template % (first, second)`, Python's printf-style substitution.
py::str percent_format(py::handle template_, py::handle first, py::handle second);

// Whether the handler's source type is a datetime (the module's `is_datetime64_any_dtype`).
bool source_is_datetime(const zvx::Globals& G, py::handle handler);

// The format a conversion to datetime passes to pandas: the typed one; without one "mixed" where
// pandas cannot infer a format from the first date of a converted column (it would warn and read
// every value on its own), else None (pandas infers it). The columns are read from the frame the
// type selector gave the handler (`_frame`); a handler without one passes None.
py::object datetime_format_argument(const Module* module, py::handle handler,
                                    py::handle option_section);

// DTYPE_TRANSFORMATION and DTYPE_CHOICES of `m`, from the handler classes bound in `m`.
void define_type_table(py::module_& m);

// `has_na`: whether any element of a Series (or cell of a DataFrame) is missing; its one
// parameter is named `parameter`.
void define_has_na(py::module_& m, const char* parameter);

// ---------------------------------------------------------------- values the target type holds

// Whether values of the type `source_dtype` are texts (or other objects) to a conversion to
// Boolean, rather than numbers and booleans, which convert by their truth.
bool source_holds_texts(py::handle source_dtype);

// Whether a conversion to Boolean of the columns `labels` of `df` reads texts ("True", "False"):
// where any of them holds neither numbers nor booleans. Numbers and booleans alone, of one type
// or of several, convert by their truth.
bool booleans_from_text(py::handle df, py::handle labels);

// Refuse, before anything runs, a conversion of the columns `labels` of `df` to the type `key`
// that would change values without failing: numbers an integer type cannot hold (pandas wraps
// them around), fractions (truncated), missing values for an unsigned type, numbers too large for
// a 16- or 32-bit float (they become infinite), missing values or texts other than True and False
// for Boolean (read as texts where booleans_from_text says so). Raises ZorvexError naming the
// column and one such value; the check is vectorised.
void check_values_fit(const zvx::Globals& G, py::handle df, py::handle labels, py::handle key);

// The forms' get_result_df: the base's run of the step (`cls` is the form's class), with the
// warnings pandas gives while it runs kept from the notebook: a warning refuses the step with
// pandas' words, since its result is not what the user asked for. A conversion that pandas refuses
// is explained by the column and the value that stopped it, where they can be found.
py::object run_step(const Module* module, py::object cls, py::object form, py::handle labels);

// ---------------------------------------------------------------- the type selector

// Log the selector's source type (`old_column_dtype`) as a missing feature when the type table
// lacks it.
void report_unknown_source_type(const zvx::Globals& G, py::object selector);

// The selector's type dropdown over DTYPE_CHOICES; a change rebuilds the option panel, which then
// takes the focus.
py::object type_dropdown(const zvx::Globals& G, py::object selector, py::object focus_after_init);

// The selector's methods _update_options_section, get_description, get_code and get_metainfos.
void add_selector_methods(zvx::Class& selector, const Module* module);

// ---------------------------------------------------------------- the forms

// Show `selector` as the form's `dtype_selector`, the one child of its `dtype_selector_wrapper`.
void show_selector(py::object form, py::object selector);

// Refuse a run while the separator row is chosen (it is no type): nothing would happen, without
// a word.
void check_type_chosen(const zvx::Globals& G, py::object form);

// Refuse values of the columns `labels` that the form's chosen type cannot hold
// (check_values_fit on the form's frame, with its selector's choice and source type).
void check_chosen_values(const zvx::Globals& G, py::object form, py::handle labels);

// The form methods that hand over to its type selector: get_description and get_metainfos.
py::object form_get_description(py::object form);
py::object form_get_metainfos(py::object form);

// The hooks for scripted use shared by both forms.
void test_set_target_dtype(py::object form, py::object target_dtype);
void test_set_string_format(py::object form, py::object string_format);

}  // namespace dtype_change
