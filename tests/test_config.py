import numpy as np
import pytest

from zorvex import config


@pytest.fixture(autouse=True)
def fresh_options():
    config.reset_options()
    yield
    config.reset_options()


def test_defaults():
    assert config.get_option("global.undo_levels") == 10
    assert config.get_option("global.show_live_code_export") is True
    assert config.get_option("global.export_transformation_descriptions") is True
    assert config.get_option("global.log_errors") is True
    assert isinstance(config.get_option("global.random_seed"), int)
    assert config.get_option("plotly.row_limit") == 10000


def test_set_and_reset():
    config.set_option("global.undo_levels", 2)
    assert config.get_option("global.undo_levels") == 2
    config.reset_options()
    assert config.get_option("global.undo_levels") == 10


@pytest.mark.parametrize("call", [lambda: config.get_option("global.nope"),
                                  lambda: config.set_option("nope", 1)])
def test_unknown_key_raises_key_error(call):
    with pytest.raises(KeyError):
        call()


@pytest.mark.parametrize("key, value, error", [
    ("global.undo_levels", -1, ValueError),
    ("global.undo_levels", True, TypeError),
    ("global.undo_levels", 2.0, TypeError),
    ("global.undo_levels", "3", TypeError),
    ("global.undo_levels", None, TypeError),
    ("plotly.row_limit", -5, ValueError),
    ("global.random_seed", 2**32, ValueError),
    ("global.show_live_code_export", "no", TypeError),
    ("global.export_transformation_descriptions", 1, TypeError),
])
def test_a_wrong_value_is_refused_and_the_option_keeps_its_value(key, value, error):
    before = config.get_option(key)
    with pytest.raises(error, match=key.replace(".", r"\.")):
        config.set_option(key, value)
    assert config.get_option(key) == before


@pytest.mark.parametrize("key, value, stored", [
    ("global.undo_levels", 0, 0),
    ("global.undo_levels", np.int64(3), 3),
    ("global.random_seed", 0, 0),
    ("global.log_errors", False, False),
])
def test_a_right_value_is_stored(key, value, stored):
    config.set_option(key, value)
    assert config.get_option(key) == stored and type(config.get_option(key)) is type(stored)
