"""The drilldown tables: distinct values of a second column per value (or bin) of a first column,
and the subset that selected rows open."""

import html
import warnings

import ipywidgets as widgets
import numpy as np
import pandas as pd
import pytest

from zorvex.grid import Grid


@pytest.fixture(autouse=True)
def quiet_interact():
    """ipywidgets' interact looks for matplotlib figures on every call; once matplotlib is loaded
    (by other views in the same process) that look-up goes through a deprecated ipykernel module."""
    warnings.filterwarnings("ignore", message=".*ipykernel.pylab.backend_inline", category=DeprecationWarning)


def fruit_frame():
    return pd.DataFrame({
        "fruit": ["pear", "apple", "pear", "fig", None, "apple", "pear", "fig"],
        "shop": ["s1", "s2", "s2", None, "s3", "s2", "s3", None],
        "price": [1, 2, 3, 4, 5, 6, 7, 8],
    })


def table_of(view):
    grid, subset = view.children
    return grid, subset


def test_overview_table_per_value_of_the_first_column(ex):
    grid, subset = table_of(ex.cat_to_cat_uniques_table(fruit_frame(), "fruit", "shop", y_is_high_cat=True))
    assert isinstance(grid, Grid)
    expected = pd.DataFrame({
        "fruit": ["apple", "fig", "pear"],
        "Unique values of shop": [1, 0, 3],
        "Subset row count": [2, 2, 3],
    })
    pd.testing.assert_frame_equal(grid.df.reset_index(drop=True), expected, check_dtype=False)
    notice, = subset.children
    assert notice.value == "Click on a row in the interactive table to see the distribution of shop in the selected subset."


def test_unused_categories_make_no_rows(ex):
    df = pd.DataFrame({"c": pd.Categorical(["a", "b", "a"], categories=["a", "b", "zz"]), "y": [1, 2, 3]})
    grid, _ = table_of(ex.cat_to_cat_uniques_table(df, "c", "y"))
    assert list(grid.df["c"]) == ["a", "b"] and list(grid.df["Subset row count"]) == [2, 1]


def test_selected_rows_open_their_subset_under_the_expression_that_selects_it(ex, find):
    df = fruit_frame()
    grid, subset = table_of(ex.cat_to_cat_uniques_table(df, "fruit", "shop"))
    grid.select_rows([2, 0])
    header, tabs = subset.children
    expression = "df[df['fruit'].isin(['pear', 'apple'])]"
    assert header.value == "<h3>Selected subset:</h3><br>" + html.escape(expression)
    assert [tabs.get_title(i) for i in range(2)] == ["Subset shop", "Raw data view"]
    tabs.selected_index = 1
    raw = find(tabs.children[1], Grid)[0].df
    pd.testing.assert_frame_equal(raw, eval(expression)[["fruit", "shop", "price"]])
    # the summary of the second column on the subset
    assert "s2" in "".join(w.value for w in find(tabs.children[0], widgets.HTML))

    grid.select_rows([])
    assert subset.children == (header, tabs)
    grid.select_rows([1])
    assert subset.children[0].value.endswith(html.escape("df[df['fruit'].isin(['fig'])]"))


@pytest.mark.parametrize("values, shown", [
    ([1, 2, 1, 3], "[2, 1]"),
    (["it's", 'say "x"', "it's", "c"], "[\"it's\", 'c']"),
    ([0.5, 1.5, 1.5, 2.5], "[1.5, 0.5]"),
])
def test_the_expression_writes_values_as_literals_and_selects_what_it_shows(ex, values, shown):
    df = pd.DataFrame({"k": values, "y": ["p", "q", "r", "s"]})
    grid, subset = table_of(ex.cat_to_cat_uniques_table(df, "k", "y"))
    grid.set_changed_df(grid.df.iloc[::-1])   # the user sorted the table the other way round
    grid.select_rows([1, 2])
    expression = html.unescape(subset.children[0].value.split("<br>", 1)[1])
    assert expression == "df[df['k'].isin(" + shown + ")]"
    visible = grid.get_changed_df().iloc[[1, 2]]["k"]
    pd.testing.assert_frame_equal(eval(expression), df[df["k"].isin(visible)])


def test_labels_of_the_expression_are_literals_too(ex):
    df = pd.DataFrame({"it's": ["a", "b"], 7: [1, 2]})
    grid, subset = table_of(ex.cat_to_cat_uniques_table(df, "it's", 7))
    grid.select_rows([0])
    expression = html.unescape(subset.children[0].value.split("<br>", 1)[1])
    assert expression == "df[df[\"it's\"].isin(['a'])]"
    assert subset.children[1].get_title(0) == "Subset 7"


def test_without_the_expression_the_header_is_the_heading(ex):
    grid, subset = table_of(ex.cat_to_cat_uniques_table(fruit_frame(), "fruit", "shop", False))
    grid.select_rows([0])
    assert subset.children[0].value == "<h3>Selected subset:</h3>"


def test_boolean_group_labels_are_labels(ex):
    df = pd.DataFrame({True: ["a", "b", "a"], False: [1, 2, 2]})
    grid, subset = table_of(ex.cat_to_cat_uniques_table(df, True, False))
    assert list(grid.df.columns) == [True, "Unique values of False", "Subset row count"]
    grid.select_rows([0])
    assert subset.children[1].get_title(0) == "Subset False"


# ---------------------------------------------------------------- binned drilldown

def numbers_frame():
    rng = np.random.default_rng(2)
    return pd.DataFrame({"amount": rng.uniform(0, 100, 200), "city": rng.choice([f"c{i}" for i in range(30)], 200)})


def slider_of(bin_slider):
    return next(w for w in bin_slider.children if isinstance(w, widgets.IntSlider))


def test_binned_drilldown_with_its_slider(ex, find):
    df = numbers_frame()
    before = df.copy()
    slider_box, outlet = ex.numeric_to_cat_drilldown(df, "amount", "city", frame_keeper=None).children
    slider = slider_of(slider_box)
    assert (slider.value, slider.min, slider.max, slider.step, slider.description) == (10, 2, 100, 1, "bins")
    grid = find(outlet, Grid)[0]
    table = grid.df
    assert list(table.columns) == ["binned amount", "Unique values of city", "Subset row count"]
    assert len(table) == 10 and table["Subset row count"].sum() == 200
    assert all(interval.closed == "left" for interval in table["binned amount"])
    pd.testing.assert_frame_equal(df, before)

    grid.select_rows([0])
    assert outlet.children[0].children[1].children[0].value == "<h3>Selected subset:</h3>"
    tabs = outlet.children[0].children[1].children[1]
    tabs.selected_index = 1
    raw = find(tabs.children[1], Grid)[0].df
    assert list(raw.columns) == ["binned amount", "city", "amount"]

    slider.value = 3
    assert len(find(outlet, Grid)[0].df) == 3 and find(outlet, Grid)[0] is not grid
    assert "Documentation" not in (ex.numeric_to_cat_drilldown.__doc__ or "")
    assert ex.numeric_to_cat_drilldown.__doc__.startswith("Interactive widget. Create a slider")


def test_binned_drilldown_leaves_the_callers_column_of_that_name(ex, find):
    df = numbers_frame()
    df["binned amount"] = "mine"
    ex.numeric_to_cat_drilldown(df, "amount", "city")
    assert (df["binned amount"] == "mine").all()


def test_infinite_values_belong_to_no_bin(ex, find):
    df = pd.DataFrame({"v": [1.0, 2.0, np.inf, 4.0, -np.inf, 10.0, np.nan], "y": list("abcdefg")})
    slider_box, outlet = ex.numeric_to_cat_drilldown(df, "v", "y").children
    table = find(outlet, Grid)[0].df
    assert table["Subset row count"].sum() == 4
    assert table["binned v"].iloc[0].left == pytest.approx(1.0, abs=0.01)
    slider_of(slider_box).value = 2
    assert len(find(outlet, Grid)[0].df) == 2
