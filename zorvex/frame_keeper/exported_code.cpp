// The exported code: the code of the start frame's normalisation and of every step, and the whole
// code that the code listing, the data grid and the live code export show (with its imports, the
// setup code and the current frame's name), and the live code export message.

#include "frame_keeper.hpp"

#include <array>
#include <iterator>
#include <string>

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

// The modules that steps' code uses without importing them (steps run with `pd` and `np` bound),
// each with its import line, in the order the lines are written.
struct ImportLine {
    const char* name;
    const char* line;
};
constexpr ImportLine kImportLines[] = {{"pd", "import pandas as pd\n"}, {"np", "import numpy as np\n"}};
constexpr std::size_t kImportCount = std::size(kImportLines);

// Reads Python code with Python's own parser (nothing of it runs) for the names that its statements
// read and bind in the module's namespace.
struct NameReader {
    py::module_ ast = zvx::import("ast");
    py::object walk = ast.attr("walk");
    py::object child_nodes = ast.attr("iter_child_nodes");
    py::object name = ast.attr("Name");
    py::object store = ast.attr("Store");
    py::object aug_assign = ast.attr("AugAssign");
    py::object imports = py::make_tuple(ast.attr("Import"), ast.attr("ImportFrom"));
    py::object except_handler = ast.attr("ExceptHandler");
    py::object definitions = py::make_tuple(ast.attr("FunctionDef"), ast.attr("AsyncFunctionDef"), ast.attr("ClassDef"));
    py::object own_scopes = py::make_tuple(ast.attr("Lambda"), ast.attr("ListComp"), ast.attr("SetComp"),
                                           ast.attr("DictComp"), ast.attr("GeneratorExp"));

    // Every name the statement reads, anywhere in it (also inside the functions and lambdas it
    // defines, which may run at once).
    py::set loaded(py::handle statement) const {
        py::set names;
        for (py::handle node : walk(statement)) {
            if (py::isinstance(node, name) && !py::isinstance(node.attr("ctx"), store)) names.add(node.attr("id"));
            if (py::isinstance(node, aug_assign) && py::isinstance(node.attr("target"), name)) {
                names.add(node.attr("target").attr("id"));
            }
        }
        return names;
    }

    // The names the statement binds in the module's namespace: assignment targets, imports, the
    // names of the functions and classes it defines, `except ... as`. The scopes it opens (function
    // and class bodies, lambdas, comprehensions) bind names of their own, not the module's.
    py::set bound(py::handle statement) const {
        py::set names;
        py::list pending;
        pending.append(statement);
        while (!pending.empty()) {
            py::object node = pending.attr("pop")();
            if (py::isinstance(node, name)) {
                if (py::isinstance(node.attr("ctx"), store)) names.add(node.attr("id"));
                continue;
            }
            if (py::isinstance(node, imports)) {
                for (py::handle alias : node.attr("names")) {
                    py::object as = alias.attr("asname");
                    names.add(as.is_none() ? alias.attr("name").attr("partition")(".")[py::int_(0)] : as);
                }
                continue;
            }
            if (py::isinstance(node, except_handler) && !node.attr("name").is_none()) names.add(node.attr("name"));
            if (py::isinstance(node, definitions)) {
                names.add(node.attr("name"));
                continue;
            }
            if (py::isinstance(node, own_scopes)) continue;
            for (py::handle child : child_nodes(node)) pending.append(child);
        }
        return names;
    }
};

py::str lines_of(const std::array<bool, kImportCount>& needed) {
    std::string lines;
    for (std::size_t i = 0; i < kImportCount; ++i) {
        if (needed[i]) lines += kImportLines[i].line;
    }
    return py::str(lines);
}

// The import lines `code` needs to run given only `given` (the name of the frame it starts from):
// one for each module name that a statement reads before any statement binds it. Code that does not
// parse (no code the keeper makes) gets the line of every name whose text it holds.
py::str import_lines(py::handle code, py::handle given) {
    std::array<bool, kImportCount> needed{};
    std::array<bool, kImportCount> decided{};   // needed, or bound before any statement reads it
    std::size_t open = 0;
    for (std::size_t i = 0; i < kImportCount; ++i) {
        // Code that does not hold the name's text does not read it: most steps need no parse.
        decided[i] = !code.attr("__contains__")(kImportLines[i].name).cast<bool>();
        if (!decided[i]) ++open;
    }
    if (open == 0) return lines_of(needed);

    NameReader reader;
    py::object tree;
    try {
        tree = reader.ast.attr("parse")(code);
    } catch (py::error_already_set& error) {
        if (!error.matches(PyExc_Exception)) throw;
        for (std::size_t i = 0; i < kImportCount; ++i) needed[i] = !decided[i];
        return lines_of(needed);
    }
    py::set bound;
    bound.add(given);
    // Decides every name still open that `names` holds: it is needed when `reading`, else bound.
    auto decide = [&](const py::set& names, bool reading) {
        for (std::size_t i = 0; i < kImportCount; ++i) {
            if (!decided[i] && names.contains(py::str(kImportLines[i].name))) {
                needed[i] = reading;
                decided[i] = true;
                --open;
            }
        }
    };
    decide(bound, false);
    for (py::handle statement : tree.attr("body")) {
        if (open == 0) break;
        decide(reader.loaded(statement), true);
        for (py::handle name : reader.bound(statement)) bound.add(name);
        decide(bound, false);
    }
    return lines_of(needed);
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

py::object get_exported_code(py::object self, bool with_setup_code, bool with_current_name) {
    py::object code = self.attr("get_transformations_code")();
    if (with_setup_code) code = py::object(self.attr("_setup_code")) + code;
    if (py::len(code) == 0) return py::str("");
    // The imports go first, before the setup code too: a loader's lines import pandas themselves,
    // and stay as they are.
    // The live export and the data grid ask for the same code after each change: the lines of the
    // last code asked for are kept.
    py::object given = self.attr("_original_df_name");
    py::tuple last = py::getattr(self, "_last_import_lines", py::tuple());
    py::object lines;
    if (last.size() == 3 && py::object(last[0]).equal(code) && py::object(last[1]).equal(given)) {
        lines = last[2];
    } else {
        lines = import_lines(code, given);
        self.attr("_last_import_lines") = py::make_tuple(code, given, lines);
    }
    code = lines + code;
    if (with_current_name) code = code + py::str(self.attr("get_current_df_name")());
    return code;
}

void update_jupyter_cell(py::object self) {
    py::object code = py::str("");
    if (zvx::truthy(self.attr("show_live_code_export"))) code = self.attr("get_exported_code")();
    py::object wrangler = self.attr("wrangler");
    if (wrangler.is_none()) return;
    py::dict message;
    message["type"] = "zvx_live_code_export";
    message["code_export"] = code;
    message["initial_user_code"] = self.attr("_initial_user_code");
    wrangler.attr("grid").attr("send")(message);
}

}  // namespace frame_keeper
