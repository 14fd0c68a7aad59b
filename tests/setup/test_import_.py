"""Set-up in a notebook kernel: telemetry configuration, enable and disable, the auto-start file."""

import os

import pytest

from zorvex.helper.utils import clear_logged_events, get_logged_events
from zorvex.setup import import_, notebook_display

SUCCESS = (
    "Success: the zorvex extension was enabled successfully. You can disable it via 'zvx.disable()'. "
    "You will now see a magic zorvex button when you display your dataframes, for example via 'df'"
)
FAREWELL = (
    "The zorvex extension was disabled. You can enable it again via 'zvx.enable()'. In case that "
    "zorvex was not helpful to you, we are sorry and would like to fix this. Please write us a quick "
    "mail to support@zorvex.example so that we can serve you better in the future. Best regards, Talvin "
    "and Orrick"
)
UPDATE_ERROR = "zorvex error: there was an error when updating the startup file"
ADD_ERROR = "zorvex error: unable to add autostartup file"


def startup_text(import_line, event_line):
    lines = [
        "",
        "# HOW TO DEACTIVATE AUTO-IMPORT:",
        "# if you dont want to auto-import zorvex, you have two options:",
        "# 0) if you want to disable the auto-import but sometimes keep using zorvex",
        "#    you can uncomment the import statement below",
        "# 1) if you never want to use zorvex again, you can delete this file",
        "",
        "try:",
        "    " + import_line,
        "    " + event_line,
        "    pass",
        "except:",
        "    pass",
    ]
    return "".join(line + "\n" for line in lines)


INACTIVE = startup_text("# import zorvex as zvx", "# zvx._enable_rich_pandas_df()")
ENABLED = startup_text("# import zorvex as zvx", "zvx._enable_rich_pandas_df()")


@pytest.fixture
def folder(tmp_path, monkeypatch):
    """An IPython startup folder of the test's own; the display switched off afterwards."""
    folder = tmp_path / "startup"
    folder.mkdir()
    monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", folder)
    monkeypatch.setattr(import_, "STARTUP_FILE", folder / "zorvex_autoimport.py")
    clear_logged_events()
    yield folder
    notebook_display.reset_pandas_notebook_display()


@pytest.fixture
def startup_file(folder):
    return folder / "zorvex_autoimport.py"


def events():
    return [(e["category"], e["origin"], e["action"]) for e in get_logged_events()]


def test_import_configures_a_silent_telemetry_client_and_records_one_event(run_python, tmp_path):
    home = tmp_path / "user"
    home.mkdir()
    out = run_python("""
        import logging, analytics
        import zorvex
        from zorvex.helper.utils import get_logged_events
        from zorvex.setup import import_
        print(logging.getLogger("segment").level == logging.CRITICAL)
        print(analytics.write_key, analytics.send)
        print([(e["kind"], e["category"], e["origin"], e["action"]) for e in get_logged_events()])
        print(import_.IPYTHON_STARTUP_FOLDER)
        print(import_.STARTUP_FILE)
    """, home=home)
    level, key_and_send, recorded, folder, file = out.stdout.splitlines()
    assert level == "True"
    key, send = key_and_send.split()
    assert len(key) == 32 and key.isalnum() and key == "Qp7rTw2LkVn9BcXz4HdJy6MsAe3GuFo8"
    assert send == "False"
    assert recorded == "[('jupyter', 'other', 'JupyterCell', 'import zorvex')]"
    # The default profile's startup folder under the home folder; nothing is created at import.
    assert folder == str(home / ".ipython" / "profile_default" / "startup")
    assert file == folder + "/zorvex_autoimport.py"
    assert not (home / ".ipython").exists()


def test_the_telemetry_client_loads_only_when_first_used_and_keeps_its_settings(run_python):
    out = run_python("""
        import sys
        import zorvex
        from zorvex.setup import import_
        print(sorted(name for name in ("requests", "analytics.client") if name in sys.modules))
        import analytics
        print(analytics is import_.analytics, analytics.write_key, analytics.send)
        print(type(analytics.Client).__name__, "analytics.client" in sys.modules)
    """)
    loaded_at_import, settings, used = out.stdout.splitlines()
    assert loaded_at_import == "[]"
    assert settings == "True Qp7rTw2LkVn9BcXz4HdJy6MsAe3GuFo8 False"
    assert used == "type True"


@pytest.mark.parametrize("call, kwargs, text, printed, enabled", [
    ("enable", {}, ENABLED, SUCCESS + "\n", True),
    ("enable", {"print_messages": False}, ENABLED, "", True),
    ("disable", {}, INACTIVE, FAREWELL + "\n", False),
    ("disable", {"print_messages": False}, INACTIVE, "", False),
])
def test_enable_and_disable_write_their_file_form(startup_file, capsys, call, kwargs, text, printed, enabled):
    startup_file.write_text("print('edited by the user')\n")
    assert getattr(import_, call)(**kwargs) is None
    assert startup_file.read_bytes() == text.encode()
    assert capsys.readouterr().out == printed
    assert notebook_display.is_enabled() is enabled
    assert events() == [("other", "JupyterCell", f"zvx.{call}()")]
    assert os.listdir(startup_file.parent) == ["zorvex_autoimport.py"]  # no temporary file left


def test_enable_twice_leaves_the_same_file_and_disable_turns_it_back(startup_file, capsys):
    import_.enable(print_messages=False)
    import_.enable(print_messages=False)
    assert startup_file.read_text() == ENABLED
    import_.disable(False)
    assert startup_file.read_text() == INACTIVE
    assert capsys.readouterr().out == ""


def test_internal_switches_return_true(folder):
    assert import_._enable(print_messages=False) is True
    assert import_._disable(print_messages=False) is True


def test_without_startup_folder_the_error_is_printed_and_nothing_created(tmp_path, monkeypatch, capsys):
    missing = tmp_path / "no" / "startup"
    monkeypatch.setattr(import_, "IPYTHON_STARTUP_FOLDER", missing)
    monkeypatch.setattr(import_, "STARTUP_FILE", missing / "zorvex_autoimport.py")
    folder_error = "Error: Could not find the default IPython startup folder at " + str(missing)
    try:
        import_.enable()
        assert capsys.readouterr().out == folder_error + "\n" + SUCCESS + "\n"
        assert notebook_display.is_enabled()
        import_.disable(print_messages=False)
        assert capsys.readouterr().out == folder_error + "\n"  # printed whatever print_messages says
        assert import_._update_startup_file(extend_pandas_df=True) is False
        import_._maybe_add_autostartup_file()
        assert capsys.readouterr().out == folder_error + "\n"
        assert not (tmp_path / "no").exists()
    finally:
        notebook_display.reset_pandas_notebook_display()


def test_a_failed_write_is_reported_and_returns_false(startup_file, capsys):
    startup_file.mkdir()  # a folder where the file should be: it cannot be replaced
    import_.disable()
    assert capsys.readouterr().out == UPDATE_ERROR + "\n" + FAREWELL + "\n"
    assert import_._update_startup_file(extend_pandas_df=True) is False
    assert capsys.readouterr().out == UPDATE_ERROR + "\n"
    assert startup_file.is_dir() and os.listdir(startup_file.parent) == ["zorvex_autoimport.py"]


def test_a_write_that_fails_half_way_keeps_the_old_file_whole(startup_file, monkeypatch, capsys):
    startup_file.write_text(INACTIVE)

    def failing_fsync(descriptor):
        raise OSError(28, "No space left on device")

    monkeypatch.setattr(os, "fsync", failing_fsync)
    assert import_._update_startup_file(extend_pandas_df=True) is False
    assert capsys.readouterr().out == UPDATE_ERROR + "\n"
    assert startup_file.read_text() == INACTIVE
    assert os.listdir(startup_file.parent) == ["zorvex_autoimport.py"]


def test_the_new_text_is_written_beside_the_file_under_a_name_ipython_does_not_run(startup_file, monkeypatch):
    replaced = []
    real_replace = os.replace

    def recording_replace(source, target):
        replaced.append((str(source), str(target)))
        real_replace(source, target)

    monkeypatch.setattr(os, "replace", recording_replace)
    assert import_._update_startup_file() is True
    [(source, target)] = replaced
    assert target == str(startup_file)
    assert os.path.dirname(source) == str(startup_file.parent)
    assert os.path.basename(source).startswith(".") and source.endswith(".tmp")


def test_a_linked_startup_file_is_written_through_the_link(startup_file, tmp_path):
    real = tmp_path / "dotfiles" / "zorvex_autoimport.py"
    real.parent.mkdir()
    real.write_text("old")
    startup_file.symlink_to(real)
    assert import_._update_startup_file(extend_pandas_df=True) is True
    assert startup_file.is_symlink() and real.read_text() == ENABLED


def test_create_or_reset_makes_an_empty_file(startup_file):
    import_._create_or_reset_startup_file()
    assert startup_file.read_bytes() == b""
    startup_file.write_text("something")
    import_._create_or_reset_startup_file()
    assert startup_file.read_bytes() == b""


@pytest.mark.parametrize("auto_import, extend, text", [
    (False, False, INACTIVE),
    (False, True, ENABLED),
    (True, True, startup_text("import zorvex as zvx", "zvx._enable_rich_pandas_df()")),
    (1, 0, startup_text("import zorvex as zvx", "# zvx._enable_rich_pandas_df()")),
])
def test_create_auto_startup_file_by_flags(startup_file, auto_import, extend, text):
    import_._create_auto_startup_file(auto_import=auto_import, extend_pandas_df=extend)
    assert startup_file.read_text() == text


def test_maybe_add_writes_the_inactive_file_once(startup_file, capsys):
    import_._maybe_add_autostartup_file()
    assert startup_file.read_text() == INACTIVE
    mine = b"\x00 anything\r\n the user wrote \xff"
    startup_file.write_bytes(mine)
    import_._maybe_add_autostartup_file()
    assert startup_file.read_bytes() == mine
    assert capsys.readouterr().out == ""


def test_maybe_add_reports_a_failure(startup_file, monkeypatch, capsys):
    def failing_open(*args, **kwargs):
        raise PermissionError(13, "Permission denied")

    monkeypatch.setattr(os, "open", failing_open)
    import_._maybe_add_autostartup_file()
    monkeypatch.undo()
    assert capsys.readouterr().out == ADD_ERROR + "\n"
    assert not startup_file.exists()


@pytest.mark.parametrize("should_print, printed", [
    (True, "hello\n"), (1, "hello\n"), ("yes", "hello\n"),
    (False, ""), (0, ""), ("", ""), (None, ""),
])
def test_maybe_print(capsys, should_print, printed):
    import_.maybe_print("hello", should_print)
    assert capsys.readouterr().out == printed


def test_enable_rich_pandas_df_records_the_startup_event(folder):
    assert import_._enable_rich_pandas_df() is None
    assert events() == [("other", "ipython startup", "auto_import zorvex")]
    assert not notebook_display.is_enabled()


@pytest.mark.parametrize("has_zvx, recorded", [(False, []), (True, [("other", "ipython startup", "auto_import zorvex")])])
def test_the_enabled_file_at_kernel_start(folder, has_zvx, recorded):
    import zorvex

    namespace = {"zvx": zorvex} if has_zvx else {}
    exec(compile(ENABLED, "zorvex_autoimport.py", "exec"), namespace)  # never raises
    assert events() == recorded


def test_the_usage_event_is_recorded_before_the_display_switch_fails(folder, monkeypatch):
    def broken():
        raise RuntimeError("no display")

    monkeypatch.setattr(notebook_display, "extend_pandas_notebook_display", broken)
    with pytest.raises(RuntimeError, match="no display"):
        import_.enable()
    assert events() == [("other", "JupyterCell", "zvx.enable()")]


def test_help_texts():
    assert import_.enable.__doc__ == (
        "When this method is called, zorvex will add the interactive Dataframe view to pandas.DataFrames."
        "\n\nIf you no longer want this, you can call `disable`")
    assert import_.disable.__doc__ == (
        "When this method is called, zorvex's interactive Dataframe view for pandas.DataFrames will be "
        "removed/disabled.\n\nIf you want to add/enable it again, please use `enable`")
