// Free names: for the temporary variables that generated code assigns (`tmp_condition = ...`) and
// for the new columns whose names the forms make up (`d_year`, `name_lower`).
#include "domain/domain.hpp"

#include <string>

namespace domain {

namespace {

// `base` while `taken` does not hold it, else the first of base_2, base_3, ... that it does not.
py::str first_free(const py::set& taken, py::str base) {
    py::str name = base;
    for (int number = 2; taken.contains(name); ++number) {
        name = zvx::concat({base, py::str("_" + std::to_string(number))});
    }
    return name;
}

// Every name the step's code must leave alone: the user's namespace, and every frame name the
// keeper knows (the original frame, each step's old and new frame, this step's two names).
py::set taken_names(py::handle step) {
    py::set taken;
    py::object keeper = py::getattr(step, "frame_keeper", py::none());
    if (keeper.is_none()) return taken;
    py::object symbols = py::getattr(keeper, "symbols", py::none());
    if (!symbols.is_none()) {
        for (py::handle name : symbols) taken.add(name);
    }
    taken.add(keeper.attr("_original_df_name"));
    for (py::handle earlier : py::list(keeper.attr("transformations"))) {
        py::object record = earlier.attr("result");
        if (record.is_none()) continue;
        taken.add(record["old_df_name"]);
        taken.add(record["new_df_name"]);
    }
    taken.add(step.attr("_get_old_df_name")());
    taken.add(step.attr("_get_new_df_name")());
    return taken;
}

}  // namespace

py::str free_temporary_name(py::handle step, const char* base, py::handle also_taken) {
    py::set taken = taken_names(step);
    if (!also_taken.is_none()) {
        for (py::handle name : also_taken) taken.add(name);
    }
    return first_free(taken, py::str(base));
}

py::str free_column_name(py::handle taken, py::handle name) {
    py::set labels;
    for (py::handle label : taken) labels.add(label);
    return first_free(labels, py::str(name));
}

}  // namespace domain
