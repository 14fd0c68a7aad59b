"""The example datasets: package data read by pandas' defaults, keywords ignored."""

import pandas as pd
import pytest
from pandas.testing import assert_frame_equal

from zorvex._path import ZORVEX_LIBRARY_ROOT_PATH
from zorvex.datasets import sample_frames

TITANIC_COLUMNS = ["PassengerId", "Survived", "Pclass", "Name", "Sex", "Age", "SibSp", "Parch",
                   "Ticket", "Fare", "Cabin", "Embarked"]


def test_paths_point_into_the_package_datasets_folder():
    folder = ZORVEX_LIBRARY_ROOT_PATH / "datasets"
    assert sample_frames.titanic_csv == folder / "titanic.csv"
    assert sample_frames.sales_csv == folder / "sales.csv"
    assert sample_frames.titanic_csv.is_file() and sample_frames.sales_csv.is_file()
    assert sample_frames.__doc__ == "Exposes a bunch of toy data sets for the user to play with and for testing."


def test_titanic_has_the_usual_passenger_columns():
    df = sample_frames.get_titanic_df()
    assert list(df.columns) == TITANIC_COLUMNS
    assert len(df) == 891
    assert df["PassengerId"].is_unique
    assert set(df["Survived"]) == {0, 1} and set(df["Pclass"]) == {1, 2, 3}
    assert set(df["Sex"]) == {"male", "female"}
    # Realistic gaps: ages and cabins are often unknown, the port almost never.
    assert df["Age"].isna().any() and df["Cabin"].isna().mean() > 0.5 and df["Embarked"].isna().sum() < 5


def test_sales_has_dates_regions_products_and_amounts():
    df = sample_frames.get_sales_df()
    assert {"date", "region", "product", "amount"} <= set(df.columns)
    assert len(df) > 100
    assert pd.to_datetime(df["date"], format="%Y-%m-%d").notna().all()
    assert pd.api.types.is_float_dtype(df["amount"]) and (df["amount"] > 0).all()


@pytest.mark.parametrize("function", ["get_sales_df", "get_titanic_df"])
def test_keywords_are_ignored_and_positionals_refused(function):
    read = getattr(sample_frames, function)
    assert_frame_equal(read(sep=";", nrows=3), read())
    with pytest.raises(TypeError, match=rf"^{function}\(\) takes 0 positional arguments but 1 was given$"):
        read(1)


def test_every_call_reads_a_new_frame():
    first = sample_frames.get_titanic_df()
    first.loc[0, "Name"] = "changed"
    assert sample_frames.get_titanic_df().loc[0, "Name"] != "changed"


def test_million_rows_titanic_stacks_1211_copies_with_a_clean_index():
    titanic = sample_frames.get_titanic_df()
    big = sample_frames.get_1mio_rows_titanic_df(any_keyword=1)
    assert len(big) == 1211 * len(titanic) >= 1_000_000
    assert isinstance(big.index, pd.RangeIndex) and big.index.start == 0 and big.index.step == 1
    assert list(big.columns) == list(titanic.columns)
    assert_frame_equal(big.iloc[len(titanic) * 7: len(titanic) * 8].reset_index(drop=True), titanic)


def test_million_rows_uses_the_module_titanic_reader(monkeypatch):
    small = pd.DataFrame({"a": [1, 2]})
    monkeypatch.setattr(sample_frames, "get_titanic_df", lambda: small)
    big = sample_frames.get_1mio_rows_titanic_df()
    assert big.shape == (2422, 1)
