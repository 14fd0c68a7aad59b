import sys

import pytest

from zorvex.setup import user_names


@pytest.fixture(autouse=True)
def no_substitute():
    user_names.set_user_names(None)
    yield
    user_names.set_user_names(None)


def test_substituted_namespace_is_returned_itself():
    names = {"a": 1}
    user_names.set_user_names(names)
    assert user_names.get_user_names() is names


def test_without_shell_the_main_module_namespace_is_live():
    names = user_names.get_user_names()
    assert names is user_names.get_user_names()
    try:
        from IPython import get_ipython
        shell = get_ipython()
    except ImportError:
        shell = None
    expected = shell.user_ns if shell is not None else sys.modules["__main__"].__dict__
    assert names is expected


def test_substitute_must_be_a_dict():
    with pytest.raises(TypeError):
        user_names.set_user_names([("a", 1)])
