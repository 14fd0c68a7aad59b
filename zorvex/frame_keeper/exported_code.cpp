// The exported code: the code of the start frame's normalisation and of every step, which the code
// listing, the data grid and the live code export show, and the live code export message.

#include "frame_keeper.hpp"

namespace frame_keeper {

py::object remove_html_tags(py::object raw_html) {
    py::object pattern = zvx::import("re").attr("compile")("<.*?>");
    return pattern.attr("sub")("", raw_html);
}

namespace {

// One line of a description as comment text that Python compiles: a lone surrogate becomes its
// escape (backslashreplace), and so does NUL, which no Python source may hold.
py::object comment_text(py::handle line) {
    py::object text = line.attr("encode")("utf-8", "backslashreplace").attr("decode")("utf-8");
    return text.attr("replace")(py::str("\0", 1), "\\x00");
}

// "# Step: " and the description as plain text: without markup, its character references read
// (&#x27; is '); every further line of it is commented too (a line is whatever str.splitlines()
// breaks at), so that a line break can never turn its rest into code.
py::object step_comment(py::object description) {
    py::object text = G("remove_html_tags")(zvx::builtins("str")(description));
    text = zvx::import("html").attr("unescape")(text);
    py::list lines = text.attr("splitlines")();
    if (lines.empty()) lines.append(py::str(""));
    py::object comment = py::str("# Step: ");
    bool first = true;
    for (py::handle line : lines) {
        if (!first) comment = comment + py::str("# ");
        comment = comment + comment_text(line) + py::str("\n");
        first = false;
    }
    return comment;
}

}  // namespace

py::object get_transformations_code(py::object self) {
    py::object replace = G("replace_code_placeholder");
    py::object code = self.attr("_maybe_add_initial_normalization_code")(py::str(""));
    code = replace(code, "old_df_name"_a = self.attr("_original_df_name"));
    for (py::handle step : py::list(self.attr("transformations"))) {
        py::object record = step.attr("result");
        py::object step_code = record["code"];
        py::object new_code = step_code + py::str("\n");
        new_code = replace(new_code, "old_df_name"_a = record["old_df_name"],
                           "new_df_name"_a = record["new_df_name"]);
        if (zvx::truthy(G("get_option")("global.export_transformation_descriptions"))) {
            new_code = step_comment(record["description"]) + new_code + py::str("\n");
        }
        code = code + new_code;
    }
    return code;
}

void update_jupyter_cell(py::object self) {
    py::object code = py::str("");
    if (zvx::truthy(self.attr("show_live_code_export"))) {
        py::object setup_code = self.attr("_setup_code");
        code = setup_code + self.attr("get_transformations_code")();
        if (py::len(code) > 0) code = code + py::str(self.attr("get_current_df_name")());
    }
    py::object wrangler = self.attr("wrangler");
    if (wrangler.is_none()) return;
    py::dict message;
    message["type"] = "zvx_live_code_export";
    message["code_export"] = code;
    message["initial_user_code"] = self.attr("_initial_user_code");
    wrangler.attr("grid").attr("send")(message);
}

}  // namespace frame_keeper
