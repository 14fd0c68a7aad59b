"""The entries of the data grid's transformation menu: every form of
``zorvex.transformations.MENU`` and every transformation plugin, each found by its label,
description and further search words.
"""

import importlib

__all__ = ["MenuEntry", "menu_entries", "SEARCH_WORDS"]


# Further words the search finds each transformation by, under its class name: the other names
# users know a step by (bin, bucket; dedupe; dummies ...), the pandas method it writes, and the
# title of a plugin's form where it differs from the plugin's name.
SEARCH_WORDS = {
    "ExpressionColumn": "new column add column formula expression calculate compute derive math assign",
    "ColumnTypeChange": "dtype data type convert cast astype to numeric to string to datetime to category",
    "CloneDataframe": "copy duplicate frame dataframe",
    "CloneColumn": "copy duplicate column",
    "PickColumns": "keep remove delete drop select columns subset",
    "ReorderColumns": "reorder move sort arrange columns order",
    "DatePartsTransformer": "extract date parts year quarter month week day weekday hour minute datetime attributes",
    "ResampleDates": "resample frequency time series period dates aggregate",
    "FillMissingValues": "fillna impute missing nan null na empty mean median mode forward fill backward fill",
    "DropMissingTransformation": "dropna remove delete missing nan null na empty rows",
    "AssignValuesTransformation": "set/update values update assign where condition if else",
    "DiscardDuplicatesTransformer": "dedupe deduplicate drop duplicates remove duplicated rows distinct unique",
    "SwapValueTransformation": "replace swap map recode exact values",
    "RowFilter": "filter query where condition subset keep rows select rows",
    "GroupbyWithMultiselect": "groupby group by aggregate aggregation summarize sum mean count agg",
    "GroupAggregateNamed": "groupby group by aggregate aggregation named rename agg",
    "ReshapeWide": "pivot reshape long to wide spread unstack",
    "ReshapeLong": "melt unpivot reshape wide to long gather stack",
    "BandColumn": "bin bins binning band bucket buckets bucketize discretize cut qcut quantiles intervals ranges",
    "CategoryCodes": "label encoding encode category codes factorize ordinal integer codes",
    "IndicatorColumns": "one-hot one hot encoding dummies dummy indicator columns get_dummies",
    "MultiTypeChange": "dtype data type convert cast astype several columns bulk",
    "SplitString": "split string text delimiter separator string manipulations",
    "ToLowercase": "lower case lowercase string manipulations",
    "ToUppercase": "upper case uppercase string manipulations",
    "ToTitle": "title case capitalize string manipulations",
    "Capitalize": "capitalize capital letter string manipulations",
    "RemoveLeadingAndTrailingWhitespaces": "strip trim whitespace blanks spaces string manipulations",
    "LengthOfString": "length len count characters string manipulations",
    "FindAndReplaceText": "find and replace text substring regex string manipulations",
    "ExtractText": "extract substring slice position string manipulations",
    "PercentageChange": "pct_change percent change running window growth",
    "CumulativeProduct": "cumprod cumulative product running window",
    "CumulativeSum": "cumsum cumulative sum running total window",
    "DropSparseColumns": "drop sparse columns missing empty remove columns",
}


class MenuEntry:
    """One entry of the transformation menu: a label, a description, further search words and how
    to get the class."""

    def __init__(self, label, description="", cls=None, module=None, class_name=None, search_words=""):
        self.label = str(label)
        self.description = str(description or "")
        self.search_words = str(search_words or "")
        self._cls = cls
        self.module = module
        self.class_name = class_name

    def load(self):
        """The transformation class (imports its module on first use)."""
        if self._cls is None:
            self._cls = getattr(importlib.import_module(self.module), self.class_name)
        return self._cls

    def key(self):
        """What identifies the entry: its label and its class (or module and class name)."""
        return (self.label, self._cls if self.module is None else (self.module, self.class_name))

    def matches(self, query):
        """True when every word of ``query`` occurs in the label, the description or the search
        words (any case)."""
        text = " ".join((self.label, self.description, self.search_words)).casefold()
        return all(word in text for word in str(query).casefold().split())

    def __repr__(self):
        return f"MenuEntry({self.label!r})"


def menu_entries():
    """The entries of the transformation menu: the entries of ``MENU``, then every transformation
    plugin. Read anew on every call."""
    from zorvex import transformations
    from zorvex.plugins import TransformationPlugin

    entries = [MenuEntry(label, module=module, class_name=class_name,
                         search_words=SEARCH_WORDS.get(class_name, ""))
               for label, module, class_name in list(getattr(transformations, "MENU", []))]
    for plugin in TransformationPlugin.get_plugins():
        label = getattr(plugin, "name", None) or plugin.__name__
        entries.append(MenuEntry(label, getattr(plugin, "description", ""), cls=plugin,
                                 search_words=SEARCH_WORDS.get(plugin.__name__, "")))
    return entries
