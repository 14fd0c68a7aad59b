"""The error that forms raise for invalid user input."""


class ZorvexError(Exception):
    """An error for the user, carrying one HTML message.

    The message is readable as ``args[0]``, as ``message`` and as ``str(error)``.
    """

    def __init__(self, message):
        super().__init__(message)
        self.message = message

    def __str__(self):
        return str(self.message)
