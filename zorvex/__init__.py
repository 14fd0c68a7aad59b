"""zorvex: an interactive user interface for pandas data frames in Jupyter notebooks.

The package's top level binds the version strings first: every widget module reads
``__widgets_version__`` from here when it loads.
"""

__version__ = "0.1.0"
# Version under which the front-end module "zorvex" is published; the widget models name it.
__widgets_version__ = "0.1.0"
