"""The error log file: set up at import in the configuration folder; an unusable folder never
makes the import fail."""

import logging
import re

import pytest

from zorvex.setup import disk_log

MESSAGE_TAIL = " when trying to set the FileHandler for the disk_logg"
RECORD = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} ERROR (.*)$")

# Imports the error log with a bare stand-in for the package (so nothing else of the start-up runs
# first), after the given preparation, and reports what it set up.
BARE_IMPORT = """
import importlib.util, logging, pathlib, sys, types
package = types.ModuleType("zorvex")
package.__path__ = importlib.util.find_spec("zorvex").submodule_search_locations
sys.modules["zorvex"] = package
{prepare}
from zorvex.setup import disk_log
print("handlers", [type(h).__name__ for h in disk_log.disk_log.handlers])
print("attributes", hasattr(disk_log, "handler"), hasattr(disk_log, "formatter"))
print("level", disk_log.disk_log.level == logging.DEBUG, disk_log.disk_log.propagate)
"""


def test_import_creates_the_folder_and_an_empty_log(run_python, tmp_path):
    home = tmp_path / "user"
    home.mkdir()
    out = run_python(BARE_IMPORT.format(prepare=""), home=home)
    log = home / ".zorvex" / "ERROR_LOGS"
    assert log.is_file() and log.read_bytes() == b""
    assert "handlers ['FileHandler']" in out.stdout
    assert "attributes True True" in out.stdout and "level True True" in out.stdout
    assert out.stderr == ""


def test_records_are_appended_in_the_log_format(run_python, tmp_path):
    home = tmp_path / "user"
    (home / ".zorvex").mkdir(parents=True)
    log = home / ".zorvex" / "ERROR_LOGS"
    log.write_text("an old line\n")
    run_python("""
        import logging
        import zorvex
        from zorvex.setup import disk_log
        import zorvex.setup.disk_log as again
        assert again is disk_log
        handlers = [h for h in logging.getLogger("zorvex.disk_log").handlers
                    if isinstance(h, logging.FileHandler)]
        assert handlers == [disk_log.handler], handlers
        logging.getLogger("zorvex.disk_log").error("x")
        try:
            1 / 0
        except ZeroDivisionError:
            disk_log.disk_log.exception("with trace")
    """, home=home)
    lines = log.read_text().splitlines()
    assert lines[0] == "an old line"
    assert RECORD.match(lines[1]).group(1) == "x"
    assert RECORD.match(lines[2]).group(1) == "with trace"
    assert lines[3] == "Traceback (most recent call last):" and lines[-1].startswith("ZeroDivisionError")


def test_a_text_that_utf8_cannot_carry_is_written_escaped(run_python, tmp_path):
    # a lone surrogate (from a column label or a typed text) in a message and in an error's text
    home = tmp_path / "user"
    out = run_python("""
        import zorvex
        from zorvex.setup import disk_log
        try:
            raise ValueError("col \\ud800")
        except ValueError:
            disk_log.disk_log.exception("failed on \\udc80 \u00e4")
    """, home=home)
    assert out.stderr == ""
    lines = (home / ".zorvex" / "ERROR_LOGS").read_text(encoding="utf-8").splitlines()
    assert RECORD.match(lines[0]).group(1) == "failed on \\udc80 \u00e4"
    assert lines[-1] == "ValueError: col \\ud800"


# Each preparation makes the configuration folder unusable in its own way.
PERMISSION = """
def refuse(self, *args, **kwargs):
    raise PermissionError(13, "Permission denied", str(self))
pathlib.Path.mkdir = refuse
"""
READ_ONLY = """
def refuse(self, *args, **kwargs):
    raise OSError(30, "Read-only file system", str(self))
pathlib.Path.mkdir = refuse
"""
FILE_AS_FOLDER = """
(pathlib.Path.home() / ".zorvex").write_text("not a folder")
"""
FOLDER_AS_FILE = """
(pathlib.Path.home() / ".zorvex" / "ERROR_LOGS").mkdir(parents=True)
"""


@pytest.mark.parametrize("prepare, error", [
    (PERMISSION, "PermissionError"),
    (READ_ONLY, "OSError"),
    (FILE_AS_FOLDER, "FileExistsError"),
    (FOLDER_AS_FILE, "IsADirectoryError"),
])
def test_an_unusable_folder_is_reported_once_and_the_import_succeeds(run_python, prepare, error):
    out = run_python(BARE_IMPORT.format(prepare=prepare))
    assert "handlers []" in out.stdout
    lines = out.stderr.splitlines()
    assert lines[0] == error + MESSAGE_TAIL
    assert lines[1] == "Traceback (most recent call last):"
    assert lines[-1].startswith(error)
    assert sum(line.endswith(MESSAGE_TAIL) for line in lines) == 1


def test_permission_error_message_and_silence_when_errors_are_not_logged(run_python):
    prepare = PERMISSION + "\nimport zorvex.config\nzorvex.config.set_option('global.log_errors', False)\n"
    out = run_python(BARE_IMPORT.format(prepare=prepare))
    assert "handlers []" in out.stdout and out.stderr == ""
    out = run_python(BARE_IMPORT.format(prepare=PERMISSION))
    assert out.stderr.splitlines()[0] == "PermissionError when trying to set the FileHandler for the disk_logg"


def test_the_package_imports_with_a_file_where_the_folder_should_be(run_python, tmp_path):
    home = tmp_path / "user"
    home.mkdir()
    (home / ".zorvex").write_text("not a folder")
    out = run_python("import zorvex as zvx\nprint(zvx.__version__)", home=home)
    assert out.stdout == "0.1.0\n"
    assert out.stderr.startswith("FileExistsError" + MESSAGE_TAIL)


def test_module_names():
    assert disk_log.disk_log is logging.getLogger("zorvex.disk_log")
    assert disk_log.ERROR_LOG_FILE == disk_log.ZORVEX_LIBRARY_CONFIG_PATH / "ERROR_LOGS"
    assert disk_log.formatter._fmt == "%(asctime)s %(levelname)s %(message)s"
    assert disk_log.handler.formatter is disk_log.formatter and disk_log.handler.level == logging.NOTSET


def test_print_log_contents(tmp_path, monkeypatch, capsys):
    log = tmp_path / "ERROR_LOGS"
    monkeypatch.setattr(disk_log, "ERROR_LOG_FILE", log)
    log.write_text("")
    assert disk_log.print_log_contents() is None
    assert capsys.readouterr().out == "\n"
    log.write_text("one\ntwo\n")
    disk_log.print_log_contents()
    assert capsys.readouterr().out == "one\ntwo\n\n"
    log.unlink()
    with pytest.raises(FileNotFoundError):
        disk_log.print_log_contents()


def test_print_log_contents_help_names_both_ways():
    doc = disk_log.print_log_contents.__doc__
    assert "zvx.setup.disk_log.print_log_contents()" in doc
    assert 'Path.home() / ".zorvex" / "ERROR_LOGS"' in doc and '"r"' in doc and "file.read()" in doc
