"""quantis: the predictive power score of one column of a data frame for another.

Not built yet: ``score`` raises NotImplementedError until the library lands.
"""

__all__ = ["score"]


def score(df, x, y, invalid_score=0, random_seed=None, catch_errors=True):
    """The score record of feature ``x`` predicting target ``y`` in ``df``."""
    raise NotImplementedError("quantis.score is not available yet")
