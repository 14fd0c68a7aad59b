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
