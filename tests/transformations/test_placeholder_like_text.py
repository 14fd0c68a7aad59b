"""Text that looks like the frame placeholders of generated code (column labels, typed names and
values) reaches the frame and the exported code exactly as written."""

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex.helper.utils import DF_NEW, DF_OLD
from zorvex.transformations.clone_column import CloneColumn
from zorvex.transformations.fill_missing_values import FillMissingValues
from zorvex.transformations.row_filter import CONTAINS, RowFilter

from step_helpers import choose, run_strictly

pytestmark = pytest.mark.usefixtures("sync")


@pytest.fixture
def frame():
    return pd.DataFrame({
        "price": [1.0, None, 3.0],
        DF_OLD: ["a", f"x {DF_NEW}", None],
        f"{DF_NEW} note": [f"{DF_OLD}", None, "c"],
    })


def test_placeholder_like_labels_names_and_values_stay_as_typed(keeper, frame, exported_result):
    clone = CloneColumn(frame_keeper=keeper)
    clone.column_to_copy.value = DF_OLD
    clone.new_column_name_input.value = DF_OLD + "_copy"
    run_strictly(clone)

    fill = FillMissingValues(frame_keeper=keeper)
    choose(fill.type_option.value, "string value", f"see {DF_NEW}")
    run_strictly(fill)

    keep = RowFilter(frame_keeper=keeper, column=DF_OLD, default_filter=CONTAINS,
                     default_filter_kwargs={"value": DF_NEW})
    keep.new_df_name_input.value = "kept"
    run_strictly(keep)

    result = keeper.get_current_df()
    filled = f"see {DF_NEW}"
    assert result.reset_index(drop=True).to_dict("list") == {
        "price": [filled, 3.0],
        DF_OLD: [f"x {DF_NEW}", filled],
        f"{DF_NEW} note": [filled, "c"],
        DF_OLD + "_copy": [f"x {DF_NEW}", filled],
    }
    assert_frame_equal(exported_result(keeper), result)
    code = keeper.get_transformations_code()
    assert "kept = df.loc[" in code and f"'see {DF_NEW}'" in code and f"df['{DF_OLD}_copy']" in code
    assert f"# Step: Filter rows where {DF_OLD} contains '{DF_NEW}'" in code
