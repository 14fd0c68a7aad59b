"""The plugin transformations use the fixtures of the transformation forms: steps run directly, an
outlet that records what a form shows and ``form_of``."""

import importlib.util
import pathlib

_path = pathlib.Path(__file__).parent.parent / "transformations" / "conftest.py"
_spec = importlib.util.spec_from_file_location("_transformation_form_fixtures", _path)
_fixtures = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(_fixtures)

sync = _fixtures.sync
outlet = _fixtures.outlet
form_of = _fixtures.form_of
RecordingOutlet = _fixtures.RecordingOutlet
