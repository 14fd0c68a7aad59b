// zorvex.widgets.panel_stack: a vertical stack of tagged blocks, managed through methods instead of
// direct edits of `children`.
#include "zvx/zvx.hpp"

namespace {

// ---------------------------------------------------------------- PanelStack

void stack_init(py::object cls, py::object self, py::args /*args*/, py::kwargs /*kwargs*/) {
    // Arguments are accepted and dropped: the box always starts empty.
    zvx::super_(cls, self).attr("__init__")();
    // _blocks holds the block order. children is only a copy rebuilt by render, so changes must go
    // through the methods below to be shown.
    self.attr("_blocks") = py::list();
}

void add_block(py::object self, py::object block, py::object index, py::object after,
               py::object before) {
    py::list blocks = self.attr("_blocks");
    if (!after.is_none()) index = blocks.attr("index")(after) + py::int_(1);
    if (!before.is_none()) index = blocks.attr("index")(before);
    if (index.is_none()) index = py::int_(py::len(blocks));
    blocks.attr("insert")(index, block);
    // The new block renders itself before the stack copies _blocks into children.
    block.attr("render")();
    self.attr("render")();
}

py::object get_all_blocks(py::object self, py::object tags) {
    py::object blocks = self.attr("_blocks");
    // Without tags the internal list itself is returned, so changing it changes the stack's order
    // without a render.
    if (tags.is_none()) return blocks;
    // A single string is wrapped in a one-element list. Otherwise has_tags would iterate its
    // characters, e.g. "top" would require tags 't', 'o' and 'p'.
    if (py::isinstance<py::str>(tags)) {
        py::list single;
        single.append(tags);
        tags = single;
    }
    py::list found;
    for (py::handle block : blocks) {
        if (zvx::truthy(block.attr("has_tags")(tags))) found.append(block);
    }
    return found;
}

py::object get_block(py::object self, py::object tags) {
    // Takes the first match in stack order; several matches are not an error.
    py::list found = self.attr("get_all_blocks")("tags"_a = tags);
    if (py::len(found) == 0) {
        zvx::raise(PyExc_ValueError,
                   zvx::concat({py::str("There is no block with the tags "), tags}));
    }
    return found[0];
}

// list.remove raises ValueError for an absent block. The catch swallows that, and it also swallows
// any Python error raised by render, leaving the stack unrendered.
void delete_block(py::object self, py::object block, py::object render) {
    try {
        self.attr("_blocks").attr("remove")(block);
        if (zvx::truthy(render)) self.attr("render")();
    } catch (py::error_already_set&) {
        // Deleting never fails: a block that is not in the stack leaves it as it was.
    }
}

// The position is read before the deletion, so the new block takes the old slot. delete_block is
// told not to render, so the stack renders once, at the end. An old_block that is not in the stack
// makes index raise before anything changes. Unlike add_block, this does not call new_block's own
// render.
void replace_block(py::object self, py::object old_block, py::object new_block) {
    py::object position = self.attr("_blocks").attr("index")(old_block);
    self.attr("delete_block")(old_block, "render"_a = false);
    self.attr("_blocks").attr("insert")(position, new_block);
    self.attr("render")();
}

// children gets a new list copied from _blocks, so later edits of _blocks do not change what is
// shown until the next render.
void stack_render(py::object self) { self.attr("children") = py::list(self.attr("_blocks")); }

// ---------------------------------------------------------------- Block

void block_init(py::object cls, py::object self, py::args /*args*/, py::kwargs /*kwargs*/) {
    zvx::super_(cls, self).attr("__init__")();
    // Each block starts with its own empty tag list. add_tag appends without checking for
    // duplicates.
    self.attr("tags") = py::list();
}


// The content widgets come as separate positional arguments and are shown in the order given.
void set_content(py::object self, py::args content) { self.attr("children") = py::list(content); }

void add_tag(py::object self, py::object tag) { self.attr("tags").attr("append")(tag); }

py::object get_tags(py::object self) { return self.attr("tags"); }

// Returns true only if every requested tag is present, so an empty tags iterable matches every
// block. It reads tags through get_tags, so a subclass that overrides get_tags changes matching.
// Example: own tags [x, y] with tags [x] gives true; with [x, z] it gives false.
bool has_tags(py::object self, py::object tags) {
    py::object own = self.attr("get_tags")();
    for (py::handle tag : tags) {
        if (!own.contains(tag)) return false;
    }
    return true;
}

}  // namespace

PYBIND11_MODULE(panel_stack, m) {
    m.doc() = "The panel stack layout of zorvex: PanelStack and Block.";

    zvx::Class stack(m, "PanelStack", zvx::widgets("VBox"),
                     "A vertical stack of blocks, added, found, removed and replaced through its "
                     "methods.");
    stack.init_cls(stack_init)
        .method("add_block", add_block, py::arg("block"), py::arg("index") = py::none(),
                py::arg("after") = py::none(), py::arg("before") = py::none(),
                py::doc("Insert a block (before `before`, else after `after`, else at `index`, "
                        "else at the end), render it and the stack."))
        .method("get_all_blocks", get_all_blocks, py::arg("tags") = py::none(),
                py::doc("The stack's own block list without tags; otherwise a new list of the "
                        "blocks carrying every one of the tags."))
        .method("get_block", get_block, py::arg("tags"),
                py::doc("The block carrying the tags; ValueError when there is none."))
        .method("delete_block", delete_block, py::arg("block"), py::arg("render") = true,
                py::doc("Remove a block and render the stack; never raises."))
        .method("replace_block", replace_block, py::arg("old_block"), py::arg("new_block"),
                py::doc("Put new_block at the place of old_block and render the stack."))
        .method("render", stack_render, py::doc("Show the blocks, in order."));

    zvx::Class block(m, "Block", zvx::widgets("VBox"),
                     "A vertical box living in a PanelStack, found by its tags. Subclasses "
                     "implement render.");
    // render is abstract here. add_block calls it on every block it inserts, so each subclass must
    // define it.
    block.init_cls(block_init)
        .method("render", zvx::abstract_method,
                py::doc("TO BE OVERRIDEN\nBuild the block's widgets and hand them to set_content."))
        .method("set_content", set_content, py::doc("Show the given widgets, in order."))
        .method("add_tag", add_tag, py::arg("tag"))
        .method("get_tags", get_tags)
        .method("has_tags", has_tags, py::arg("tags"),
                py::doc("True when each of the tags is among the block's tags."));
}
