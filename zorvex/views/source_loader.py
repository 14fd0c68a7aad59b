"""The file-reading forms of the start window: ``CSVLoader`` and ``ExcelLoader``.

A form is one widget: a file path, the reader's options (its options class: ``CSVOptions`` with the
separator, ``ExcelOptions`` with the sheet), the name of the new dataframe and an "Open file" button.
When the user confirms (the button, or Enter in a field), the form checks its fields and calls
``on_open_file(df_name, code)``: the name, and a pandas read expression that evaluates to a
DataFrame where ``pd`` is pandas. The path and the options enter that expression as Python literals.

Test hook: ``form.test_open(path, df_name="df", **options)`` fills in the form and confirms it.
"""

import html
import keyword

import ipywidgets as widgets

from zorvex._path import ZORVEX_LIBRARY_ROOT_PATH
from zorvex.helper.utils import notification, string_to_code
from zorvex.widgets import Button, Text

__all__ = ["CSVLoader", "ExcelLoader", "CSVOptions", "ExcelOptions", "EXAMPLE_DATASETS"]

# The example files shipped with the package, offered by the CSV form: (file name, frame name).
EXAMPLE_DATASETS = (("titanic.csv", "titanic"), ("sales.csv", "sales"))

DEFAULT_DF_NAME = "df"


def _name_problem(name):
    """An HTML message when ``name`` cannot name a new variable, else None."""
    if not name:
        return "The name of the new dataframe is empty.<br><br>Please enter a name, e.g. <b>df</b>."
    if not name.isidentifier() or keyword.iskeyword(name):
        return (
            "The name of the new dataframe <b>" + html.escape(name) + "</b> is not a valid name for a "
            "Python variable.<br><br>Please use letters, digits and underscores only, not starting "
            "with a digit, e.g. <b>df</b> or <b>sales_2024</b>."
        )
    return None


class LoaderOptions(widgets.VBox):
    """The reader's options of a form: a box of fields; ``get_kwargs()`` gives the keyword
    arguments that the read expression passes to the pandas reader (values as typed)."""

    # The pandas function the form calls: pd.<reader>(path, **kwargs).
    reader = None

    def get_kwargs(self):
        return {}

    def set_options(self, **options):
        """Test hook: set the option fields by name (e.g. ``separator=";"``)."""
        for name, value in options.items():
            field = getattr(self, name + "_input", None)
            if field is None:
                raise TypeError(f"{type(self).__name__} has no option {name!r}")
            field.value = value


class CSVOptions(LoaderOptions):
    """Options of ``pd.read_csv``: the separator (the default "," is left out of the code)."""

    reader = "read_csv"

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.separator_input = Text(description="Separator", value=",", width="sm")
        self.children = [self.separator_input]

    def get_kwargs(self):
        separator = self.separator_input.value
        return {} if separator in ("", ",") else {"sep": separator}


class ExcelOptions(LoaderOptions):
    """Options of ``pd.read_excel``: the sheet by name (empty: the first sheet)."""

    reader = "read_excel"

    def __init__(self, **kwargs):
        super().__init__(**kwargs)
        self.sheet_input = Text(description="Sheet name", value="", placeholder="first sheet", width="md")
        self.children = [self.sheet_input]

    def get_kwargs(self):
        sheet = self.sheet_input.value
        return {} if sheet == "" else {"sheet_name": sheet}


class _FileLoader(widgets.VBox):
    """A file-reading form; ``options_class`` is the class of its options box."""

    path_placeholder = "path/to/file"

    def __init__(self, options_class, on_open_file=None, **kwargs):
        super().__init__(**kwargs)
        self.add_class("zorvex-source-loader")
        self.on_open_file = on_open_file
        self.options = options_class()
        self.path_input = Text(description="File path", value="", placeholder=self.path_placeholder,
                               width="xl", focus_after_init=True, execute=self)
        self.df_name_input = Text(description="Dataframe name", value=DEFAULT_DF_NAME, width="lg",
                                  execute=self)
        self.open_button = Button(description="Open file", style="primary", on_click=self._on_open_click)
        self.message_outlet = widgets.VBox()
        self.children = self._fields() + [self.options, self.df_name_input, self.open_button,
                                          self.message_outlet]

    def _fields(self):
        return [self.path_input]

    # --- the read expression ------------------------------------------------------------------

    def get_path(self):
        return self.path_input.value.strip()

    def get_df_name(self):
        return self.df_name_input.value.strip()

    def get_code(self):
        """The pandas read expression: the path and the options as Python literals."""
        arguments = [string_to_code(self.get_path())]
        arguments += [f"{key}={string_to_code(value)}" for key, value in self.options.get_kwargs().items()]
        return f"pd.{self.options.reader}({', '.join(arguments)})"

    # --- confirming ----------------------------------------------------------------------------

    def show_message(self, message):
        """Show ``message`` (HTML) in the form; None removes it. The message shown before is
        closed."""
        from zorvex.helper.window_frames import replace_children

        replace_children(self.message_outlet, [] if message is None else [notification(message, type="error")])

    def get_message(self):
        """The HTML of the message shown in the form, or None."""
        children = self.message_outlet.children
        return children[0].value if children else None

    def execute(self):
        """Confirm the form: check the fields, then hand the name and the read expression on."""
        if not self.get_path():
            self.show_message("No file is given.<br><br>Please enter the path of the file to read.")
            return
        problem = _name_problem(self.get_df_name())
        if problem is not None:
            self.show_message(problem)
            return
        self.show_message(None)
        if self.on_open_file is not None:
            self.on_open_file(self.get_df_name(), self.get_code())

    def _on_open_click(self, button=None):
        self.execute()

    def test_open(self, path, df_name=DEFAULT_DF_NAME, **options):
        """Test hook: fill in the path, the name and options, then confirm."""
        self.path_input.value = str(path)
        self.df_name_input.value = df_name
        self.options.set_options(**options)
        self.execute()


class CSVLoader(_FileLoader):
    """The form that reads a CSV file; it also offers the package's example datasets."""

    path_placeholder = "path/to/file.csv"

    def __init__(self, options_class, on_open_file=None, **kwargs):
        self.example_buttons = [
            Button(description=file_name, on_click=self._example_click_handler(file_name, name))
            for file_name, name in EXAMPLE_DATASETS
        ]
        super().__init__(options_class, on_open_file=on_open_file, **kwargs)

    def _fields(self):
        label = widgets.HTML("Example data:")
        label.add_class("zorvex-text-label")
        return [self.path_input, widgets.HBox([label] + self.example_buttons)]

    def _example_click_handler(self, file_name, df_name):
        def handler(button=None):
            self.use_example(file_name, df_name)

        return handler

    def use_example(self, file_name, df_name):
        """Fill in the path of one of the package's example files and its frame name."""
        self.path_input.value = str(ZORVEX_LIBRARY_ROOT_PATH / "datasets" / file_name)
        self.df_name_input.value = df_name


class ExcelLoader(_FileLoader):
    """The form that reads an Excel file."""

    path_placeholder = "path/to/file.xlsx"
