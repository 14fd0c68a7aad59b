#!/usr/bin/env python3
"""Make the package data of zorvex: the two example datasets and the two reshape pictures.

    python scripts/make_package_data.py            # writes all four files
    python scripts/make_package_data.py datasets   # only zorvex/datasets/*.csv
    python scripts/make_package_data.py pictures   # only zorvex/assets/img/*.png (needs matplotlib)

The data is synthetic, drawn from a seeded random generator, so the files come out the same on
every run. The passenger list has the usual columns of the well-known passenger table (891 rows);
the sales table has order dates, regions, products and amounts.
"""

import os
import sys

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATASETS = os.path.join(ROOT, "zorvex", "datasets")
PICTURES = os.path.join(ROOT, "zorvex", "assets", "img")

FIRST_NAMES_MALE = [
    "John", "William", "James", "Charles", "George", "Thomas", "Henry", "Edward", "Joseph", "Frederick",
    "Arthur", "Albert", "Walter", "Harry", "Robert", "Alfred", "Richard", "Samuel", "Frank", "Ernest",
    "Patrick", "Michael", "Karl", "Johan", "Ivan", "Leo", "Hans", "Anders", "Nils", "Olaf",
]
FIRST_NAMES_FEMALE = [
    "Mary", "Anna", "Margaret", "Elizabeth", "Helen", "Alice", "Ellen", "Emily", "Kate", "Bridget",
    "Ida", "Hilda", "Marion", "Edith", "Florence", "Jane", "Agnes", "Martha", "Clara", "Bertha",
    "Maria", "Elsa", "Karin", "Sofia", "Louise", "Nora", "Grace", "Ruth", "Violet", "Rose",
]
LAST_NAMES = [
    "Smith", "Brown", "Johnson", "Andersson", "Williams", "Taylor", "Kelly", "Murphy", "Sullivan",
    "Carlsson", "Nilsson", "Hansen", "Olsen", "Larsen", "Davies", "Evans", "Wilson", "Thomas",
    "Roberts", "Walker", "Wright", "Hughes", "Green", "Hall", "Wood", "Jackson", "Clarke", "Moran",
    "Lindqvist", "Berg", "Svensson", "Petersen", "Mayer", "Becker", "Dupont", "Laurent", "Rossi",
    "Hickey", "Quinn", "Byrne", "Doyle", "Fleming", "Harper", "Lane", "Nolan", "Palmer", "Reed",
    "Shaw", "Turner", "Ward",
]


def make_titanic(rng, rows=891):
    """A synthetic passenger list with the usual columns and missing values."""
    pclass = rng.choice([1, 2, 3], size=rows, p=[0.24, 0.21, 0.55])
    sex = rng.choice(["male", "female"], size=rows, p=[0.65, 0.35])
    # Children are more common in third class; first class passengers are older.
    base_age = np.select([pclass == 1, pclass == 2], [38.0, 30.0], 25.0)
    age = np.clip(rng.normal(base_age, 13.0), 0.42, 80.0)
    child = rng.random(rows) < 0.08
    age[child] = rng.uniform(0.42, 12.0, size=child.sum())
    age = np.where(age < 1, np.round(age, 2), np.floor(age))
    age[rng.random(rows) < 0.2] = np.nan

    sibsp = rng.choice([0, 1, 2, 3, 4, 5, 8], size=rows, p=[0.68, 0.235, 0.031, 0.018, 0.02, 0.006, 0.01])
    parch = rng.choice([0, 1, 2, 3, 4, 5, 6], size=rows, p=[0.76, 0.132, 0.09, 0.006, 0.004, 0.006, 0.002])
    parch[child] = np.maximum(parch[child], 1)

    fare_base = np.select([pclass == 1, pclass == 2], [60.0, 18.0], 9.0)
    fare = np.round(fare_base * rng.lognormal(0.0, 0.55, size=rows) * (1 + 0.15 * (sibsp + parch)), 4)
    fare[rng.random(rows) < 0.017] = 0.0

    # Survival: women and children first, first class before third.
    logit = -1.4 + 2.5 * (sex == "female") + 0.9 * (pclass == 1) + 0.3 * (pclass == 2) - 0.6 * (pclass == 3)
    logit += 1.2 * child - 0.25 * np.maximum(sibsp - 2, 0)
    survived = (rng.random(rows) < 1 / (1 + np.exp(-logit))).astype(int)

    names = []
    for i in range(rows):
        last = LAST_NAMES[rng.integers(len(LAST_NAMES))]
        if sex[i] == "male":
            first = FIRST_NAMES_MALE[rng.integers(len(FIRST_NAMES_MALE))]
            title = "Master." if (not np.isnan(age[i]) and age[i] < 13) else "Mr."
            if title == "Mr." and rng.random() < 0.02:
                title = rng.choice(["Dr.", "Rev."])
            names.append(f"{last}, {title} {first}")
        else:
            first = FIRST_NAMES_FEMALE[rng.integers(len(FIRST_NAMES_FEMALE))]
            married = (sibsp[i] > 0 or parch[i] > 0) and (np.isnan(age[i]) or age[i] >= 18) and rng.random() < 0.7
            if married:
                husband = FIRST_NAMES_MALE[rng.integers(len(FIRST_NAMES_MALE))]
                names.append(f"{last}, Mrs. {husband} ({first} {LAST_NAMES[rng.integers(len(LAST_NAMES))]})")
            else:
                names.append(f"{last}, Miss. {first}")

    prefixes = np.array(["", "", "", "PC ", "A/5 ", "STON/O2. ", "C.A. ", "SC/PARIS "])
    tickets = [prefixes[rng.integers(len(prefixes))] + str(rng.integers(1000, 400000)) for _ in range(rows)]

    decks = np.select([pclass == 1, pclass == 2], ["C", "E"], "F")
    cabin_letter = np.where(rng.random(rows) < 0.5, decks, rng.choice(list("ABCDEFG"), size=rows))
    cabin = np.array([f"{letter}{rng.integers(1, 130)}" for letter in cabin_letter], dtype=object)
    has_cabin = rng.random(rows) < np.select([pclass == 1, pclass == 2], [0.8, 0.08], 0.03)
    cabin[~has_cabin] = None

    embarked = rng.choice(["S", "C", "Q"], size=rows, p=[0.72, 0.19, 0.09]).astype(object)
    embarked[rng.choice(rows, size=2, replace=False)] = None

    return pd.DataFrame({
        "PassengerId": np.arange(1, rows + 1),
        "Survived": survived,
        "Pclass": pclass,
        "Name": names,
        "Sex": sex,
        "Age": age,
        "SibSp": sibsp,
        "Parch": parch,
        "Ticket": tickets,
        "Fare": fare,
        "Cabin": cabin,
        "Embarked": embarked,
    })


PRODUCTS = {
    # product: (category, list price)
    "Laptop": ("Electronics", 899.0),
    "Monitor": ("Electronics", 229.0),
    "Headphones": ("Electronics", 79.0),
    "Keyboard": ("Accessories", 49.0),
    "Mouse": ("Accessories", 25.0),
    "USB Cable": ("Accessories", 9.5),
    "Office Chair": ("Furniture", 189.0),
    "Desk": ("Furniture", 349.0),
    "Notebook": ("Stationery", 4.2),
    "Pen Set": ("Stationery", 12.9),
}
REGIONS = ["North", "South", "East", "West"]
CHANNELS = ["Online", "Store", "Partner"]


def make_sales(rng, rows=1200):
    """A synthetic sales table: one row per order line, 2023 and 2024."""
    days = pd.date_range("2023-01-01", "2024-12-31", freq="D")
    # More orders towards the end of the year.
    weights = 1.0 + 0.6 * (days.month >= 10) + 0.1 * (days.year == 2024)
    dates = np.sort(rng.choice(days.values, size=rows, p=weights / weights.sum()))
    product = rng.choice(list(PRODUCTS), size=rows, p=[0.08, 0.09, 0.12, 0.1, 0.14, 0.14, 0.06, 0.04, 0.13, 0.1])
    category = np.array([PRODUCTS[p][0] for p in product])
    price = np.array([PRODUCTS[p][1] for p in product])
    region = rng.choice(REGIONS, size=rows, p=[0.3, 0.2, 0.28, 0.22])
    channel = rng.choice(CHANNELS, size=rows, p=[0.5, 0.35, 0.15])
    units = rng.integers(1, 6, size=rows) * np.where(price < 30, rng.integers(1, 5, size=rows), 1)
    discount = rng.choice([0.0, 0.05, 0.1, 0.15], size=rows, p=[0.6, 0.2, 0.15, 0.05])
    amount = np.round(units * price * (1 - discount), 2)
    customer = np.array([f"C{n:04d}" for n in rng.integers(1, 400, size=rows)], dtype=object)
    customer[rng.random(rows) < 0.03] = None  # anonymous store sales
    return pd.DataFrame({
        "order_id": np.arange(100001, 100001 + rows),
        "date": pd.DatetimeIndex(dates).strftime("%Y-%m-%d"),
        "region": region,
        "channel": channel,
        "customer_id": customer,
        "product": product,
        "category": category,
        "units": units,
        "unit_price": price,
        "discount": discount,
        "amount": amount,
    })


def write_datasets():
    rng = np.random.default_rng(1912)
    os.makedirs(DATASETS, exist_ok=True)
    make_titanic(rng).to_csv(os.path.join(DATASETS, "titanic.csv"), index=False, lineterminator="\n")
    make_sales(rng).to_csv(os.path.join(DATASETS, "sales.csv"), index=False, lineterminator="\n")


LONG = [
    ["date", "city", "temp"],
    ["Mon", "Oslo", "4"],
    ["Mon", "Rome", "15"],
    ["Tue", "Oslo", "6"],
    ["Tue", "Rome", "17"],
]
WIDE = [
    ["date", "Oslo", "Rome"],
    ["Mon", "4", "15"],
    ["Tue", "6", "17"],
]
# Colours: index columns grey, the column that becomes the new header blue, values orange.
GREY, BLUE, ORANGE, HEADER = "#e8e8e8", "#cfe2f3", "#fde3c8", "#4a4a4a"


def _cell_colours(table, kind):
    """Fill colours per cell: the role of each column in the reshape."""
    colours = []
    for row_index, row in enumerate(table):
        line = []
        for column_index, _ in enumerate(row):
            if row_index == 0 and kind == "long":
                line.append(HEADER)
            elif row_index == 0 and kind == "wide":
                line.append(HEADER if column_index == 0 else BLUE)
            elif column_index == 0:
                line.append(GREY)
            elif kind == "long":
                line.append(BLUE if column_index == 1 else ORANGE)
            else:
                line.append(ORANGE)
        colours.append(line)
    return colours


def _draw_table(ax, left, top, table, kind, cell_width=1.0, cell_height=0.5):
    from matplotlib.patches import Rectangle

    colours = _cell_colours(table, kind)
    for row_index, row in enumerate(table):
        for column_index, text in enumerate(row):
            x = left + column_index * cell_width
            y = top - (row_index + 1) * cell_height
            colour = colours[row_index][column_index]
            ax.add_patch(Rectangle((x, y), cell_width, cell_height, facecolor=colour,
                                   edgecolor="white", linewidth=2))
            header_text = row_index == 0 and colour == HEADER
            ax.text(x + cell_width / 2, y + cell_height / 2, text, ha="center", va="center",
                    fontsize=11, color="white" if header_text else "#222222",
                    fontweight="bold" if row_index == 0 else "normal")
    return left + len(table[0]) * cell_width


def _draw_reshape(path, source, source_kind, target, target_kind, label):
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    rows = max(len(source), len(target))
    height = rows * 0.5 + 0.4
    fig, ax = plt.subplots(figsize=(7.2, height), dpi=100)
    ax.set_xlim(0, 9.6)
    ax.set_ylim(0, height)
    ax.axis("off")
    middle = height / 2
    right = _draw_table(ax, 0.2, middle + len(source) * 0.25, source, source_kind)
    start = 9.4 - len(target[0]) * 1.0
    _draw_table(ax, start, middle + len(target) * 0.25, target, target_kind)
    ax.annotate("", xy=(start - 0.2, middle), xytext=(right + 0.2, middle),
                arrowprops=dict(arrowstyle="-|>", color="#555555", linewidth=2, mutation_scale=18))
    ax.text((right + start) / 2, middle + 0.25, label, ha="center", va="bottom", fontsize=11,
            color="#555555")
    fig.savefig(path, format="png", bbox_inches="tight", pad_inches=0.1,
                metadata={"Software": None})
    plt.close(fig)


def write_pictures():
    """The explanation pictures of the reshape forms: a long table becoming a wide one and back."""
    os.makedirs(PICTURES, exist_ok=True)
    _draw_reshape(os.path.join(PICTURES, "long_to_wide.png"), LONG, "long", WIDE, "wide", "to wide")
    _draw_reshape(os.path.join(PICTURES, "wide_to_long.png"), WIDE, "wide", LONG, "long", "to long")


if __name__ == "__main__":
    what = sys.argv[1:] or ["datasets", "pictures"]
    if "datasets" in what:
        write_datasets()
    if "pictures" in what:
        write_pictures()
