"""The built-in transformations of zorvex.

``MENU`` lists the transformations that the data grid's menu offers, in menu order: the label the
user sees, the module and the class. The label is the title of the form it opens, so that the menu,
the form and the step history name a step alike; other words a user may search for are listed
with the menu (``zorvex.transformation_menu.SEARCH_WORDS``). A module is imported when the user opens its
entry, so opening the menu costs no imports. Transformation plugins are listed by the plugin
registry (``zorvex.plugins.get_plugins``), not here.
"""

MENU = [
    # ("Label", "zorvex.transformations.module", "ClassName"),
    ("Create new column from formula", "zorvex.transformations.expression_column", "ExpressionColumn"),
    ("Change data type", "zorvex.transformations.column_type_change", "ColumnTypeChange"),
    ("Clone Dataframe", "zorvex.transformations.clone_dataframe", "CloneDataframe"),
    ("Clone Column", "zorvex.transformations.clone_column", "CloneColumn"),
    ("Select or drop columns", "zorvex.transformations.pick_columns", "PickColumns"),
    ("Change column order", "zorvex.transformations.reorder_columns", "ReorderColumns"),
    ("Datetime attributes", "zorvex.transformations.date_parts_transformer", "DatePartsTransformer"),
    ("Resample dates", "zorvex.transformations.resample_dates", "ResampleDates"),
    ("Fill missing values", "zorvex.transformations.fill_missing_values", "FillMissingValues"),
    ("Drop missing values", "zorvex.transformations.drop_missing_transformation", "DropMissingTransformation"),
    ("Set values by conditions", "zorvex.transformations.assign_values_transformation", "AssignValuesTransformation"),
    ("Remove Duplicates", "zorvex.transformations.discard_duplicates", "DiscardDuplicatesTransformer"),
    ("Replace exact values", "zorvex.transformations.swap_value_transformation", "SwapValueTransformation"),
    ("Filter rows", "zorvex.transformations.row_filter", "RowFilter"),
    ("Aggregate/Group by", "zorvex.transformations.group_aggregate", "GroupbyWithMultiselect"),
    ("Group by with column rename", "zorvex.transformations.group_aggregate_named", "GroupAggregateNamed"),
    ("Pivot long to wide format", "zorvex.transformations.reshape_wide", "ReshapeWide"),
    ("Unpivot / Melt wide to long format", "zorvex.transformations.reshape_long", "ReshapeLong"),
    ("Band column", "zorvex.transformations.band_column", "BandColumn"),
    ("Category codes", "zorvex.transformations.category_codes", "CategoryCodes"),
    ("One Hot Encode column(s)", "zorvex.transformations.indicator_columns", "IndicatorColumns"),
]
