// zorvex.plugins._extension_bases: the classes plugin authors derive from.
//
// TransformationPlugin, LoaderPlugin and ViewPlugin are thin layers over the view framework's
// Transformation, Loader and TabViewable: two class attributes (`name`, `description`), default
// `render` methods and the hooks a plugin must supply. Each class passes through the package's
// plugin class factory, which makes its subclasses listable with `get_plugins()`.
#include "zvx/zvx.hpp"

namespace {

// The default render of TransformationPlugin and ViewPlugin: the name as title above empty content.
void render_name_only(py::object self, py::args, py::kwargs) {
    // name is the class attribute set by make_plugin_base; it stays None unless the subclass sets
    // it, and that None is passed to set_title.
    self.attr("set_title")(self.attr("name"));
    // Called with no widgets, so the plugin shows only its title until a subclass overrides
    // render.
    self.attr("set_content")();
}

// ---------------------------------------------------------------- TransformationPlugin

// The name's string form (str(), not format()) between bold tags, escaped: the step history shows
// it as text, never as markup. None gives "<b>None</b>".
py::str transformation_get_description(py::object self, py::args, py::kwargs) {
    // For example, a name of 'Drop <na>' gives '<b>Drop &lt;na&gt;</b>'.
    return zvx::html("<b>{}</b>", self.attr("name"));
}

// ---------------------------------------------------------------- LoaderPlugin

void loader_render(py::object self, py::args, py::kwargs) {
    // Same title as the other plugin bases.
    self.attr("set_title")(self.attr("name"));
    // These three widgets are read from the instance and are not defined in this module; an
    // instance lacking any of them raises AttributeError here.
    self.attr("set_content")(self.attr("new_df_name_group"), self.attr("spacer"),
                             self.attr("execute_button"));
}

// Build one plugin base, hand it to the factory and bind the factory's result under its name.
template <typename Define>
void make_plugin_base(py::module_& m, py::object factory, const char* name, py::object base,
                      const char* doc, Define define) {
    // The class is built on the framework base passed in, so a plugin derived from it inherits all
    // of that base's hooks.
    zvx::Class cls(m, name, base, doc);
    // Defaults that a subclass overrides with class attributes of its own.
    cls.attr("name", py::none());
    cls.attr("description", py::str(""));
    // The lambda adds the methods before the factory runs, so the factory receives the finished
    // class.
    define(cls);
    // The module binds whatever the factory returns, not the class built here, so plugin authors
    // derive from the factory's result.
    m.attr(name) = factory(cls.type());
}

// Docstring of TransformationPlugin; it names DF_OLD and DF_NEW as the placeholders that get_code
// must use.
const char* const TRANSFORMATION_PLUGIN_DOC =
    "Base class for transformation plugins.\n"
    "\n"
    "Derive from it to add a custom transformation to zorvex. The topic is large: see the plugin\n"
    "documentation of zorvex and the transformation plugin examples, such as the built-in plugins\n"
    "of zorvex.transformation_plugins.\n"
    "\n"
    "A transformation plugin must override `get_code`, returning pandas code written with the\n"
    "placeholders DF_OLD (the input frame) and DF_NEW (the result frame). It usually overrides\n"
    "`render` to show its inputs with `set_title` and `set_content`, and may override\n"
    "`get_description`, `is_valid_transformation`, `get_metainfos` and the other hooks of\n"
    "Transformation. A constructor of its own calls the base constructor first.\n"
    "\n"
    "Class attributes: `name`, the plugin's display name; `description`, a text about it.";

// Docstring of LoaderPlugin; a loader has no input frame, so only DF_NEW is named.
const char* const LOADER_PLUGIN_DOC =
    "Base class for loader plugins.\n"
    "\n"
    "Derive from it to add a custom loader (code that results in a DataFrame, such as reading a\n"
    "file) to zorvex. The topic is large: see the plugin documentation of zorvex and the loader\n"
    "examples.\n"
    "\n"
    "A loader plugin must override `get_code`, returning code that assigns the new frame to the\n"
    "placeholder DF_NEW. It may override `render` and set `new_df_name_placeholder`.\n"
    "\n"
    "Class attributes: `name`, the plugin's display name (the label of its start-screen button);\n"
    "`description`, a text about it.";

// Docstring of ViewPlugin; it asks only for render, the one method that base defines.
const char* const VIEW_PLUGIN_DOC =
    "Base class for view plugins.\n"
    "\n"
    "Derive from it to add a custom view (a tab of the data grid's tab section) to zorvex. The topic\n"
    "is large: see the plugin documentation of zorvex and the view examples.\n"
    "\n"
    "A view plugin overrides `render` to show its content with `set_title` and `set_content`.\n"
    "\n"
    "Class attributes: `name`, the plugin's display name; `description`, a text about it.";

}  // namespace

PYBIND11_MODULE(_extension_bases, m) {
    m.doc() = "The plugin base classes: TransformationPlugin, LoaderPlugin and ViewPlugin.";

    // Bound in the module's namespace, as the imports of a Python module would bind them.
    py::object transformation = zvx::from_import("zorvex.helper", "Transformation");
    // Imported before any base is built, because each make_plugin_base call below needs its
    // framework class.
    py::object loader = zvx::from_import("zorvex.helper", "Loader");
    py::object tab_viewable = zvx::from_import("zorvex.helper", "TabViewable");
    m.attr("Transformation") = transformation;
    m.attr("Loader") = loader;
    m.attr("TabViewable") = tab_viewable;
    // The factory is bound in the module as well; each of the three calls below receives this same
    // object.
    py::object factory = zvx::from_import("zorvex.plugins", "create_plugin_base_class");
    m.attr("create_plugin_base_class") = factory;

    // The bases are built one at a time; each is finished and bound before the next one starts.
    make_plugin_base(m, factory, "TransformationPlugin", transformation, TRANSFORMATION_PLUGIN_DOC,
                     [](zvx::Class& cls) {
                         // get_code is bound to a function that accepts any arguments, so an
                         // override may use any signature.
                         cls.method("get_code", zvx::abstract_method_any_args,
                                    py::doc("SHOULD BE OVERRIDEN\n"
                                            "\n"
                                            "Return the pandas code of the step as a string, "
                                            "written with the placeholders DF_OLD and DF_NEW.\n"
                                            "Several lines are allowed."));
                         // Same default render as ViewPlugin's: the title, then empty content.
                         cls.method("render", render_name_only,
                                    py::doc("CAN BE OVERRIDEN\n"
                                            "\n"
                                            "Show the plugin: set_title(self.name), then "
                                            "set_content(...) with the input widgets.\n"
                                            "The default shows the title above an empty form."));
                         // Overrides Transformation's description with the escaped name in bold.
                         cls.method("get_description", transformation_get_description,
                                    py::doc("CAN BE OVERRIDEN\n"
                                            "\n"
                                            "Return one HTML line describing the step for the step "
                                            "history; the default is the name in bold."));
                     });

    // A loader base has get_code and render, but neither get_description nor a name-only default
    // render.
    make_plugin_base(m, factory, "LoaderPlugin", loader, LOADER_PLUGIN_DOC, [](zvx::Class& cls) {
        cls.method("get_code", zvx::abstract_method_any_args,
                   py::doc("SHOULD BE OVERRIDEN\n"
                           "\n"
                           "Return the loader's code as a string; it assigns the new frame to the "
                           "placeholder DF_NEW."));
        // The default render shows the name input and the Execute button that every loader has.
        cls.method("render", loader_render,
                   py::doc("CAN BE OVERRIDEN\n"
                           "\n"
                           "Show the loader: its name as title, the 'Dataframe name' input, a "
                           "spacer and the Execute button."));
    });

    // ViewPlugin adds only render; it has neither get_code nor get_description.
    make_plugin_base(m, factory, "ViewPlugin", tab_viewable, VIEW_PLUGIN_DOC, [](zvx::Class& cls) {
        // The same function as TransformationPlugin's default render, bound again under a
        // different docstring.
        cls.method("render", render_name_only,
                   py::doc("TO BE OVERRIDEN\n"
                           "\n"
                           "Show the view: set_title(self.name), then set_content(...) with its "
                           "widgets. The default shows the title above empty content."));
    });
}
