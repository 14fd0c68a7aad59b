"""The feature wish tab with its prepared mail link."""

import re
import urllib.parse

from zorvex.helper import TabViewable, Window
from zorvex.helper.utils import Notification
from zorvex.views import wish_form
from zorvex.views.wish_form import WishForm

INDENT = "\n" + " " * 16


def test_wish_tab_shows_one_message_with_the_mail_link(keeper, ui):
    window = Window()
    view = WishForm(frame_keeper=keeper, parent_tabs=None)
    assert isinstance(view, TabViewable)
    view.render_in(window)
    assert ui.title(window) == "Not found what you're looking for?"
    (message,) = ui.shown(window)
    assert type(message) is Notification and message.type == "info"
    assert "zorvex-min-height-for-tab-viewables" in window.content_outlet.children[0]._dom_classes
    text = message.message
    address = wish_form.FEEDBACK_EMAIL
    assert address.endswith(".example")  # a neutral placeholder, no real mailbox
    assert text.startswith(INDENT + "Let us know so that we can build it for you!<br>" + INDENT + "<br>"
                           + "\n" + INDENT + "Send us an email to <b><a href=\"mailto:" + address + "?")
    assert text.endswith("\">" + address + "</a></b>" + INDENT)
    href = re.search(r'href="([^"]*)"', text).group(1)
    url = urllib.parse.urlsplit(href)
    assert url.scheme == "mailto" and url.path == address
    query = dict(part.split("=", 1) for part in url.query.split("&"))
    assert query["subject"] == "Did not find what I was looking for"
    body = urllib.parse.unquote(query["body"])
    assert body.startswith("I used zorvex and searched for [PLEASE FILL IN] because I wanted to do [PLEASE FILL IN].\r\n")
    assert body.count("[PLEASE FILL IN]") == 2
    assert "For example: I searched for 'drop NA' because I wanted to 'delete missing values'" in body


def test_wish_tab_renders_the_same_again(keeper, run_step, ui):
    from zorvex.helper import DF_NEW, DF_OLD

    window = Window()
    view = WishForm(frame_keeper=keeper)
    view.render_in(window)
    (first,) = ui.shown(window)
    run_step(keeper, f"{DF_NEW} = {DF_OLD}.head(1)")
    view.df_did_change()
    view.tab_got_selected()
    (second,) = ui.shown(window)
    assert second is not first and second.message == first.message and ui.title(window) == "Not found what you're looking for?"
