// TabSection, the views of one frame keeper shown as tabs, and OutletManager, its pool of boxes.
#include "view_kit.hpp"

namespace view_kit {
namespace {

// Tab callbacks are these plain functions bound to their objects with functools.partial, so the
// garbage collector sees what a callback holds.
void activate_tab_window(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("activate_tab")(tab_window);
}

void remove_tab_window(py::object section, py::object tab_window, py::object /*tab*/) {
    section.attr("remove_tab")(tab_window);
}

// ---------------------------------------------------------------- TabSection

void section_init(py::object cls, py::object self, py::object frame_keeper) {
    zvx::super_(cls, self).attr("__init__")();
    self.attr("add_class")("zorvex-ui");
    self.attr("frame_keeper") = frame_keeper;
    try {
        frame_keeper.attr("register_tab_section")(self);
    } catch (py::error_already_set&) {
        // Refused (no keeper): the section is not made, and its widget does not stay open.
        self.attr("layout").attr("close")();
        zvx::super_(cls, self).attr("close")();
        throw;
    }
    self.attr("tab_windows") = py::list();
    self.attr("active_window") = py::none();
    py::object header = G("widgets").attr("HBox")();
    header.attr("add_class")("zorvex-tab-header");
    self.attr("header") = header;
    self.attr("main_outlet") = G("OutletManager")();
    self.attr("render")();
    self.attr("children") = py::make_tuple(header, self.attr("main_outlet"));
}

void section_render(py::object self) {
    py::list tabs;
    py::object windows = self.attr("tab_windows");
    for (py::handle window : windows) tabs.append(window.attr("tab"));
    py::object header = self.attr("header");
    header.attr("children") = tabs;
    if (py::len(windows) <= 1) {
        header.attr("add_class")("zorvex-hidden");
    } else {
        header.attr("remove_class")("zorvex-hidden");
    }
}

void section_activate_tab(py::object self, py::object tab_window) {
    py::object active = self.attr("active_window");
    if (zvx::truthy(active)) {
        active.attr("tab").attr("remove_class")("zorvex-tab-active");
        active.attr("outlet").attr("add_class")("zorvex-hidden");
    }
    tab_window.attr("tab").attr("add_class")("zorvex-tab-active");
    tab_window.attr("outlet").attr("remove_class")("zorvex-hidden");
    tab_window.attr("tab_got_selected")();
    self.attr("active_window") = tab_window;
    self.attr("render")();
}

py::object section_get_new_active_tab_window(py::object self, py::object closed_tab_window) {
    py::object windows = self.attr("tab_windows");
    py::object index = windows.attr("index")(closed_tab_window);
    py::int_ count(py::len(windows));
    // The only tab has no neighbour to take its place.
    if (count < py::int_(2)) return py::none();
    py::int_ last = count - py::int_(1);
    if (index >= last) return windows[last - py::int_(1)];
    return windows[index + py::int_(1)];
}

void section_remove_tab(py::object self, py::object tab_window) {
    if (tab_window.equal(self.attr("active_window"))) {
        py::object next = self.attr("_get_new_active_tab_window")(tab_window);
        if (next.is_none()) {
            tab_window.attr("tab").attr("remove_class")("zorvex-tab-active");
            self.attr("active_window") = py::none();
        } else {
            self.attr("activate_tab")(next);
        }
    }
    tab_window.attr("outlet").attr("children") = py::list();
    try {
        self.attr("tab_windows").attr("remove")(tab_window);
    } catch (py::error_already_set& error) {
        // A tab window that was never registered has nothing to remove.
        if (!error.matches(PyExc_Exception)) throw;
    }
    self.attr("render")();
    // The closed tab's window goes with its view: closing it releases the view and closes the
    // window's own widgets (its box stays in the pool for the next tab).
    if (py::hasattr(tab_window, "close")) tab_window.attr("close")();
}

// A widget of the section's own, closed with its layout (a widget of its own too).
void close_with_layout(py::handle widget) {
    py::object layout = py::getattr(widget, "layout", py::none());
    if (!layout.is_none()) layout.attr("close")();
    widget.attr("close")();
}

void section_close(py::object cls, py::object self) {
    // Once: a later call, or one after the widget's plain close, does nothing.
    if (self.attr("comm").is_none()) return;
    py::list windows(self.attr("tab_windows"));
    self.attr("tab_windows") = py::list();
    self.attr("active_window") = py::none();
    // Each tab goes as closing it does: its box emptied, its window closed (the view released,
    // unless another window shows it now, as the loader shows in the section of its new read).
    for (py::handle window : windows) {
        window.attr("outlet").attr("children") = py::list();
        window.attr("close")();
    }
    py::object pool = self.attr("main_outlet");
    close_with_layout(self.attr("header"));
    for (py::handle box : pool.attr("outlets")) close_with_layout(box);
    close_with_layout(pool);
    self.attr("layout").attr("close")();
    zvx::super_(cls, self).attr("close")();
    // Undo, redo and "Edit last step" lived here: nothing shows the keeper's steps again.
    py::object keeper = self.attr("frame_keeper");
    if (py::getattr(keeper, "tab_section", py::none()).is(self)) G("release_steps")(keeper);
}

void section_del(py::object self) {
    // Collected with nothing left referring to it: only its own comm is closed.
    G("widgets").attr("VBox").attr("close")(self);
}

void section_add_tab(py::object self, py::object viewable, py::object closable) {
    py::object Tab = zvx::from_import("zorvex.widgets", "Tab");
    py::object tab = Tab("closable"_a = closable);
    py::object box = self.attr("main_outlet").attr("get_new_outlet")();
    py::object tab_window = G("TabWindow")(self, viewable, tab, box);
    tab.attr("on_click")(zvx::partial(zvx::function("_activate_tab_window", activate_tab_window),
                                      self, tab_window));
    tab.attr("on_close")(
        zvx::partial(zvx::function("_remove_tab_window", remove_tab_window), self, tab_window));
    viewable.attr("render_in")(tab_window);
}

void section_register_window(py::object self, py::object tab_window) {
    self.attr("tab_windows").attr("append")(tab_window);
}

void section_df_did_change(py::object self) {
    py::list windows(self.attr("tab_windows"));
    for (py::handle window : windows) window.attr("df_did_change")();
}

void section_show_ui(py::object self) {
    py::object active = self.attr("active_window");
    if (zvx::truthy(active)) active.attr("tab_got_selected")();
}

// ---------------------------------------------------------------- OutletManager

constexpr int kPoolGrowth = 10;

void pool_init(py::object cls, py::object self) {
    zvx::super_(cls, self).attr("__init__")();
    py::object outlets = self.attr("_new_outlets")();
    self.attr("outlets") = outlets;
    self.attr("children") = outlets;
}

py::object pool_get_new_outlet(py::object self) {
    py::object index = self.attr("_get_index_of_empty_outlet")();
    py::object outlets = self.attr("outlets");
    if (index.equal(py::int_(py::len(outlets)) - py::int_(1))) {
        // The last free box becomes the container of the next boxes: nothing on screen is redrawn.
        py::object more = self.attr("_new_outlets")();
        outlets[index].attr("children") = more;
        self.attr("outlets") = outlets + more;
        index = index + py::int_(1);
    }
    return self.attr("outlets")[index];
}

py::list pool_new_outlets(py::object /*self*/) {
    py::object VBox = G("widgets").attr("VBox");
    py::list outlets;
    for (int i = 0; i < kPoolGrowth; ++i) outlets.append(VBox());
    return outlets;
}

py::object pool_get_index_of_empty_outlet(py::object self) {
    py::ssize_t index = 0;
    for (py::handle box : self.attr("outlets")) {
        if (py::len(box.attr("children")) == 0) return py::int_(index);
        ++index;
    }
    return py::none();
}

// ---------------------------------------------------------------- documentation

const char* const kTabSectionDoc = R"doc(The views of one FrameKeeper, shown as tabs.

A header row of tab headers sits above the content area of the active tab. The section registers
itself with its frame keeper and passes every frame change on to all of its tabs. Closing the
section closes every tab's window, as closing the tab does, and the section's own widgets, and
releases the keeper's steps, which nothing shows again.)doc";

const char* const kOutletManagerDoc = R"doc(The content area of a TabSection: a pool of boxes, one handed to each new tab.

The pool grows by giving a box that is still empty ten new empty boxes as its children, never by
reassigning the children of a box in use. Reason: no flickering when a widget is assigned to an
outlet's children.)doc";

}  // namespace

void register_tab_section(py::module_& m) {
    zvx::Class(m, "TabSection", zvx::widgets("VBox"), kTabSectionDoc)
        .init_cls(section_init, py::arg("frame_keeper"))
        .method("render", section_render, py::doc("Redraw the row of tab headers."))
        .method("activate_tab", section_activate_tab, py::arg("tab_window"),
                py::doc("Make `tab_window` the active tab."))
        .method("_get_new_active_tab_window", section_get_new_active_tab_window,
                py::arg("closed_tab_window"))
        .method("remove_tab", section_remove_tab, py::arg("tab_window"),
                py::doc("Close the tab of `tab_window`."))
        .method("add_tab", section_add_tab, py::arg("viewable"), py::arg("closable") = true,
                py::doc("Show `viewable` in a new tab."))
        .method("register_window", section_register_window, py::arg("tab_window"),
                py::doc("Add `tab_window` to the section's tabs."))
        .method("df_did_change", section_df_did_change,
                py::doc("Notify all tabs that the frame changed."))
        .method("show_ui", section_show_ui, py::doc("Show the user interface."))
        .method_cls("close", section_close,
                    py::doc("Close the section for good: every tab's window (releasing its view), "
                            "the header row and the pool of boxes; the keeper's steps are "
                            "released."))
        .method("__del__", section_del);

    zvx::Class(m, "OutletManager", zvx::widgets("VBox"), kOutletManagerDoc)
        .init_cls(pool_init)
        .method("get_new_outlet", pool_get_new_outlet, py::doc("Return a free box."))
        .method("_new_outlets", pool_new_outlets)
        .method("_get_index_of_empty_outlet", pool_get_index_of_empty_outlet);
}

}  // namespace view_kit
