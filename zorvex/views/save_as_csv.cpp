// zorvex.views.save_as_csv: the side view that writes the frame keeper's current frame to a CSV file
// whose name or path the user types.
//
// A blank name is refused; an existing file is only replaced after the user confirmed it; after a
// save the view says which file was written.
#include "save_form.hpp"

namespace {

// The views and handlers here read `notification`, `Button` and `log_action` through G.
// PYBIND11_MODULE stores these on this module.
const zvx::Globals G{"zorvex.views.save_as_csv"};

// The form stores its input on `self.file_name_input`, with "df.csv" as the starting name and no
// placeholder. Both `execute` and `_save_as_csv` read that attribute.
const save_form::Form kForm{"Save as CSV", "Save as CSV file in local directory", "file_name_input",
                            "df.csv", nullptr};

// The file that a typed name stands for: "~" expanded, a relative path taken against the kernel's
// working directory now.
py::object target_path(py::handle name) {
    // For example, "~/out.csv" becomes the absolute path under the home directory. "out.csv" is
    // joined to the working directory current at this call.
    py::object path = zvx::import("os").attr("path");
    return path.attr("abspath")(path.attr("expanduser")(name));
}

// Records the path that the warning was shown for, then runs `execute` again through the instance,
// so the decorated version runs.
void confirm_overwrite(py::object view, py::object path, py::object /*button*/) {
    view.attr("_confirmed_overwrite") = path;
    view.attr("execute")();
}

py::bool_ execute(py::object self) {
    py::object name = self.attr("file_name_input").attr("value");
    // Only the test strips the name. A name of spaces is refused, but a non-blank name is used
    // with its spaces kept.
    if (!zvx::truthy(name.attr("strip")())) {
        save_form::show_message(G, self, py::str("The file/path name cannot be empty"), "error");
        return py::bool_(false);
    }
    py::object path = target_path(name);
    // The confirmation is read and cleared at once, so it counts for this run only. A later
    // Execute for the same existing file warns again.
    py::object confirmed = py::getattr(self, "_confirmed_overwrite", py::none());
    self.attr("_confirmed_overwrite") = py::none();
    // Example: the user is warned about a.csv, changes the input to b.csv, then clicks "Overwrite
    // file". The stored path no longer equals the new one. So b.csv is written only if it does not
    // exist; otherwise a fresh warning is shown for b.csv.
    if (zvx::truthy(zvx::import("os").attr("path").attr("lexists")(path)) && !confirmed.equal(path)) {
        py::list messages;
        messages.append(G("notification")(
            zvx::html("The file <b>{}</b> already exists.<br>Do you want to replace it with the current "
                      "dataframe?",
                      path),
            "type"_a = "warning"));
        py::object on_click =
            zvx::partial(zvx::function("confirm_overwrite", confirm_overwrite), self, path);
        messages.append(G("Button")("description"_a = "Overwrite file", "on_click"_a = on_click));
        save_form::show_messages(self, messages);
        // False means nothing was written; True follows a save.
        return py::bool_(false);
    }
    // `_save_as_csv` computes the path again from the input. If `to_csv` raises, `execute` leaves
    // before both the usage log and the success message.
    self.attr("_save_as_csv")();
    save_form::show_message(G, self, zvx::html("The current dataframe was saved as CSV file <b>{}</b>", path),
                            "info");
    return py::bool_(true);
}

void save_as_csv(py::object self) {
    py::object df = self.attr("frame_keeper").attr("get_current_df")();
    // Index=False leaves the frame's index out of the file, so only its columns are written.
    df.attr("to_csv")(target_path(self.attr("file_name_input").attr("value")), "index"_a = false);
    G("log_action")("export", self, "save as csv");
}

}  // namespace

PYBIND11_MODULE(save_as_csv, m) {
    m.doc() = "Saving the current dataframe as a CSV file.";
    // The helper names are copied onto this module so G can find them. This includes the decorator
    // that `decorate_execute` applies.
    for (const char* name : {"Viewable", "show_loader_and_maybe_error_modal", "log_action", "notification"}) {
        m.attr(name) = zvx::from_import("zorvex.helper", name);
    }
    m.attr("Text") = zvx::from_import("zorvex.widgets", "Text");
    m.attr("Button") = zvx::from_import("zorvex.widgets", "Button");
    m.attr("widgets") = zvx::ipywidgets();

    zvx::Class view(m, "SaveAsCSVView", m.attr("Viewable"),
                    "Writes the current dataframe, without its index, to a CSV file named by the user.");
    // The class-level None is what `_confirmed_overwrite` reads as before any warning was
    // confirmed.
    view.attr("_confirmed_overwrite", py::none())
        .method("render", [](py::object self) { save_form::render(G, kForm, self); },
                py::doc("Show the file name input (\"df.csv\" at first), a message area and the "
                        "\"Execute\" button."))
        .method("execute", execute,
                py::doc("Write the CSV file named in the input. A blank name is refused and an "
                        "existing file is only replaced once the user confirmed it; the message area "
                        "tells what happened. Runs behind the loader, which shows any error."))
        .method("_save_as_csv", save_as_csv,
                py::doc("Write the current dataframe to the named file without the index column and "
                        "record the usage event."));
    // Runs after `execute` is defined and replaces it on the class. The Execute button and the
    // "Overwrite file" button both then go through the loader decorator.
    save_form::decorate_execute(G, view.type());
}
