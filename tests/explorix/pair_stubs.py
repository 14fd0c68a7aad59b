"""Stand-ins for the neighbours of the relation views, every call recorded: the score sentence,
the bivariate trend chart, and lazy widgets that record their call without running it."""

import ipywidgets as widgets


class ScoreSentences:
    """Stands in for ``_model_score_html_statement(df, target, feature=..., **kwargs)``."""

    def __init__(self):
        self.calls = []

    def __call__(self, df, target, feature=None, **kwargs):
        self.calls.append({"df": df, "target": target, "feature": feature, "kwargs": kwargs})
        return widgets.HTML(f"score of {feature} for {target}")


class TrendCharts:
    """Stands in for ``BivariateTrendChart``: each construction gives a new box, recorded."""

    def __init__(self):
        self.calls = []

    def __call__(self, *args, **kwargs):
        self.calls.append((args, kwargs))
        box = widgets.VBox([widgets.HTML("trend chart")])
        box.trend_args = args
        return box


class LazyCalls:
    """Stands in for ``new_lazy_widget_decorator``: the pair (placeholder, load) whose load only
    records that it ran; ``calls`` lists (function, args, kwargs) in the order of the lazy widgets."""

    def __init__(self):
        self.calls = []
        self.loaded = []

    def __call__(self, function, *args, **kwargs):
        index = len(self.calls)
        self.calls.append((function, args, kwargs))
        placeholder = widgets.VBox()
        placeholder.lazy_index = index

        def load():
            self.loaded.append(index)

        return placeholder, load


def tab_titles(tab):
    return [tab.get_title(i) for i in range(len(tab.children))]
