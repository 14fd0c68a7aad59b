"""A score library for the tests: scores set per (feature, target) pair, every call recorded."""


class FakeScores:
    """Stands in for ``quantis``. ``scores`` maps (feature, target) to a score; pairs not given
    score 0.5 (1 for a column with itself); pairs in ``invalid`` get an invalid record."""

    def __init__(self, scores=None, invalid=(), case="regression"):
        self.scores = dict(scores or {})
        self.invalid = set(invalid)
        self.case = case
        self.calls = []

    def score(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        x, y = kwargs["x"], kwargs["y"]
        if (x, y) in self.invalid:
            return {"x": x, "y": y, "quantis": kwargs.get("invalid_score", 0), "is_valid_score": False,
                    "case": "unknown_error", "metric": None, "model_score": None,
                    "baseline_score": None}
        value = self.scores.get((x, y), 1 if x == y else 0.5)
        return {"x": x, "y": y, "quantis": value, "is_valid_score": True, "case": self.case,
                "metric": "mean absolute error", "model_score": 1.0, "baseline_score": 2.0}

    @property
    def pairs(self):
        return [(kwargs["x"], kwargs["y"]) for _, kwargs in self.calls]
