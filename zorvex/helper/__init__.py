"""Helpers of zorvex: utilities, the error class, the outlets and the view framework.

The utility, error and window names are bound before the view framework is imported: the view
framework and the frame keeper import names from this package while it is still initialising.
"""

from zorvex.helper.utils import (
    DF_OLD,
    DF_NEW,
    DEBUG_CODE,
    replace_code_placeholder,
    exec_code,
    guess_dataframe_name,
    string_to_code,
    list_to_string,
    safe_cast,
    VSpace,
    notification,
    collapsible_notification,
    return_styled_df_as_widget,
    log_action,
    log_view,
    log_error,
    log_setup,
    log_jupyter_action,
    execute_asynchronously,
)
from zorvex.helper.error import ZorvexError

from zorvex.helper.window_frames import (
    Window,
    WindowWithLoaderAndErrorModal,
    FullParentModal,
    show_loader_and_maybe_error_modal,
)

from zorvex.helper.view_kit import (
    Viewable,
    TabViewable,
    Transformation,
    Loader,
    TabSection,
)
