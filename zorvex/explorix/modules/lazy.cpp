// Lazy tabs and accordions: a tab row (or accordion) whose pages are computed when first opened.
//
// Each page's load callback runs on the first selection of its page and is marked loaded once it
// has returned; a loaded page is never loaded again. A callback that fails leaves its page
// unloaded and shows the error in the page with a button that tries again (selecting the page
// again tries again too), so a failing page is never blank and never breaks the container.
#include "explorix.hpp"

namespace {

using explorix::G;

void maybe_load_content(py::list placeholders, py::list callbacks, py::list loaded,
                        py::object index);

// The load function of one container, bound to its lists.
py::object loader(py::list placeholders, py::list callbacks, py::list loaded) {
    return explorix::bound("maybe_load_content", maybe_load_content, placeholders, callbacks,
                           loaded);
}

void retry_load(py::object load, py::object index, py::object /*button*/) { load(index); }

void maybe_load_content(py::list placeholders, py::list callbacks, py::list loaded,
                        py::object index) {
    // The index is none when no page is selected (an accordion's closed section).
    if (!py::isinstance<py::int_>(index)) return;
    py::ssize_t i = index.cast<py::ssize_t>();
    if (i < 0 || i >= static_cast<py::ssize_t>(loaded.size())) return;
    if (!loaded[i].is_none()) return;
    try {
        callbacks[i]();
    } catch (py::error_already_set& error) {
        py::object retry = explorix::bound("_retry_load", retry_load,
                                           loader(placeholders, callbacks, loaded), index);
        // The notice of an earlier failure (with its retry button) is closed.
        zvx::replace_children(placeholders[i],
                              explorix::list_of(explorix::load_error_notice(error, "lazy_collection", retry)));
        return;
    }
    loaded[i] = py::bool_(true);
}

void selected_index_change(py::object load, py::object change) { load(change["new"]); }

py::object lazy_collection(py::object collection_object, py::object contents,
                           py::object render_first_content, py::kwargs /*ignored*/) {
    py::list placeholders, callbacks, loaded;
    for (py::handle entry : contents) {
        py::object content = entry["content"];
        placeholders.append(content[py::int_(0)]);
        callbacks.append(content[py::int_(1)]);
        loaded.append(py::none());
    }
    py::object observer = explorix::bound("selected_index_change", selected_index_change,
                                          loader(placeholders, callbacks, loaded));
    py::object collection = collection_object();
    collection.attr("selected_index") = py::none();
    collection.attr("observe")(observer, "names"_a = "selected_index");
    collection.attr("children") = placeholders;
    py::ssize_t i = 0;
    for (py::handle entry : contents) collection.attr("set_title")(i++, entry["title"]);
    if (zvx::truthy(render_first_content)) collection.attr("selected_index") = 0;
    return collection;
}

py::object lazy_accordion(py::object contents, py::kwargs kwargs) {
    return G("lazy_collection")(explorix::widget("Accordion"), contents,
                                "render_first_content"_a = false, **kwargs);
}

py::object lazy_tabs(py::object contents, py::object render_first_content, py::kwargs kwargs) {
    return G("lazy_collection")(explorix::widget("Tab"), contents,
                                "render_first_content"_a = render_first_content, **kwargs);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_lazy_collections(py::module_& m) {
    explorix::define(m, "lazy_collection", {}, lazy_collection, py::arg("collection_object"),
                     py::arg("contents"), py::arg("render_first_content"),
                     py::doc("A container of `collection_object()` whose pages load "
                             "their content when first selected."));
    explorix::define(m, "lazy_accordion", {}, lazy_accordion, py::arg("contents"),
                     py::doc("An accordion of lazily loaded sections, all closed."));
    explorix::define(m, "lazy_tabs", {}, lazy_tabs, py::arg("contents"),
                     py::arg("render_first_content") = true,
                     py::doc("A tab row of lazily loaded pages; the first page "
                             "loads at once unless render_first_content is false."));
}

}  // namespace explorix
