import pytest

from zorvex.widgets.panel_stack import Block, PanelStack


class Tagged(Block):
    def __init__(self, *tags):
        super().__init__()
        self.renders = 0
        for tag in tags:
            self.add_tag(tag)

    def render(self):
        self.renders += 1
        self.set_content()


@pytest.fixture
def stack():
    s = PanelStack()
    s.b, s.d = Tagged("a", "b"), Tagged("a")
    s.add_block(s.b)
    s.add_block(s.d)
    return s


def test_add_to_empty_stack_renders_once(comm_messages):
    s = PanelStack()
    b = Tagged()
    s.add_block(b)
    assert s.children == (b,) and b.renders == 1
    assert comm_messages.updates(s) == [{"children": ["IPY_MODEL_" + b.model_id]}]


@pytest.mark.parametrize("position, expected", [
    (lambda s: {"index": 0}, lambda s, n: [n, s.b, s.d]),
    (lambda s: {"index": 0, "after": s.b}, lambda s, n: [s.b, n, s.d]),
    (lambda s: {"after": s.b, "before": s.b}, lambda s, n: [n, s.b, s.d]),
    (lambda s: {"index": -1}, lambda s, n: [s.b, n, s.d]),
    (lambda s: {"index": 99}, lambda s, n: [s.b, s.d, n]),
    (lambda s: {}, lambda s, n: [s.b, s.d, n]),
])
def test_add_block_positions(stack, position, expected):
    n = Tagged()
    stack.add_block(n, **position(stack))
    assert stack._blocks == expected(stack, n)
    assert list(stack.children) == expected(stack, n)


def test_add_block_errors(stack):
    with pytest.raises(ValueError):
        stack.add_block(Tagged(), after=Tagged())
    assert len(stack._blocks) == 2
    with pytest.raises(NotImplementedError) as error:
        stack.add_block(Block())
    assert error.value.args == ()  # the bare exception class
    assert len(stack._blocks) == 3 and len(stack.children) == 2


def test_get_all_blocks(stack):
    assert stack.get_all_blocks() is stack._blocks
    assert stack.get_all_blocks("b") == stack.get_all_blocks(["b"]) == [stack.b]
    every = stack.get_all_blocks([])
    assert every == stack._blocks and every is not stack._blocks
    assert stack.get_all_blocks(["a", "b"]) == [stack.b]


def test_get_block(stack):
    assert stack.get_block("b") is stack.b
    assert stack.get_block("a") is stack.b  # several: the first in stack order
    with pytest.raises(ValueError) as error:
        stack.get_block("missing")
    assert str(error.value) == "There is no block with the tags missing"
    with pytest.raises(ValueError) as error:
        stack.get_block(["x", "y"])
    assert str(error.value) == "There is no block with the tags ['x', 'y']"
    with pytest.raises(ValueError) as error:
        stack.get_block("lone \udc80 surrogate")  # any str, not only what UTF-8 can carry
    assert str(error.value) == "There is no block with the tags lone \udc80 surrogate"


def test_delete_block(stack):
    stack.delete_block(Tagged())  # not in the stack: nothing happens
    assert stack._blocks == [stack.b, stack.d]
    stack.delete_block(stack.b, render=False)
    assert stack._blocks == [stack.d] and stack.children == (stack.b, stack.d)
    stack.render()
    assert stack.children == (stack.d,)


def test_delete_block_swallows_render_errors(stack):
    def broken():
        raise RuntimeError("render failed")

    stack.render = broken
    stack.delete_block(stack.d)
    assert stack._blocks == [stack.b]


def test_replace_block(stack):
    n = Tagged()
    stack.replace_block(stack.b, n)
    assert stack._blocks == [n, stack.d] and stack.children == (n, stack.d)
    assert n.renders == 0
    with pytest.raises(ValueError):
        stack.replace_block(Tagged(), Tagged())
    assert stack._blocks == [n, stack.d]


def test_block_tags_and_content():
    import ipywidgets

    b = Block(children=[ipywidgets.HTML("x")])
    assert b.children == () and b.tags == []
    b.add_tag("a")
    b.add_tag("a")
    assert b.get_tags() is b.tags and b.tags == ["a", "a"]
    assert b.has_tags(["a"]) and b.has_tags([]) and not b.has_tags(["a", "b"])
    w1, w2 = ipywidgets.HTML("1"), ipywidgets.HTML("2")
    b.set_content(w1, w2)
    assert b.children == (w1, w2)
    b.set_content()
    assert b.children == ()
    assert PanelStack(children=[w1]).children == ()
