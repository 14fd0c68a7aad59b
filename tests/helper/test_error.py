import pytest

from zorvex.helper.error import ZorvexError


def test_message_is_readable_three_ways():
    error = ZorvexError("<b>bad</b> name")
    assert error.args[0] == error.message == str(error) == "<b>bad</b> name"
    assert isinstance(error, Exception)
    with pytest.raises(ZorvexError, match="bad"):
        raise error
