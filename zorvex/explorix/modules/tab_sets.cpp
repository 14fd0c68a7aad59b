// The tab sets of the 16 pairs of the kinds numeric, cat2, cat10 and cat300, and the filter that
// cuts a predicting column of many values to its most frequent ones.
//
// A builder only names its tabs and their calls: each tab holds a lazy widget whose view runs when
// the tab is first selected (the first at once). Every tab call gets the builder's further
// keywords after its own fixed keyword.
#include "pairs.hpp"

#include <vector>

namespace {

using explorix::G;

// Fixed titles come from Tab::title. TopA and TopB build their titles from the breakpoint constant
// each time a tab set is built.
enum class Title { Fixed, TopA, TopB };
// This is the one extra keyword a tab call gets: KindHex adds kind="hex", and HighCardinality adds
// y_is_high_cat=True.
enum class Keyword { None, KindHex, HighCardinality };

struct Tab {
    Title title_kind;
    const char* title;      // for Title::Fixed
    const char* function;   // the view, or the base plot of the top-values filter
    bool top_values;        // the view goes through cat300_downsample_cat10_plot
    // At most one fixed keyword per tab, placed before the builder's keywords.
    Keyword keyword;
};

// first and second become the parameter names of the defined function. Every view still receives
// them positionally as x and y.
struct TabSet {
    const char* name;
    std::vector<Tab> tabs;
    const char* first = "x";
    const char* second = "y";
};

// The tab set of two numeric columns.
TabSet numeric_tab_set() {
    // This set is registered on its own by register_numeric_tab_set, apart from the 15 sets below.
    return {"_relation_numeric_to_numeric",
            {{Title::Fixed, "Density plot", "hexbin", false, Keyword::KindHex},
             {Title::Fixed, "Predictive Power Plot", "numeric_to_numeric_ppplot", false,
              Keyword::None},
             {Title::Fixed, "Scatter", "scatter", false, Keyword::None}}};
}

// The tab sets of the other pairs, in the order in which the module defines them.
std::vector<TabSet> tab_sets() {
    // Entries with top_values set pass their function as the base plot of
    // cat300_downsample_cat10_plot. That filter always cuts the first column of the pair.
    return {
        {"_relation_cat2_to_numeric",
         {{Title::Fixed, "Box Plot", "boxplot", false, Keyword::None}}},
        {"_relation_numeric_to_cat10",
         {{Title::Fixed, "Stacked Histogram", "stacked_histogram", false, Keyword::None}}},
        {"_relation_numeric_to_cat2",
         {{Title::Fixed, "Stacked Histogram", "stacked_histogram", false, Keyword::None},
          {Title::Fixed, "Predictive Power Plot", "numeric_to_cat2_ppplot", false, Keyword::None}}},
        {"_relation_cat10_to_numeric",
         {{Title::Fixed, "Boxplot", "boxplot", false, Keyword::None}}},
        {"_relation_cat2_to_cat2", {{Title::Fixed, "Mosaic", "mosaic_plot", false, Keyword::None}}},
        {"_relation_cat2_to_cat10",
         {{Title::Fixed, "Predictive Power Plot", "cat2_to_cat10_ppplot", false, Keyword::None}}},
        {"_relation_cat10_to_cat2",
         {{Title::Fixed, "Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", false, Keyword::None},
          {Title::Fixed, "Predictive Power Plot", "cat10_to_cat2_ppplot", false, Keyword::None}}},
        {"_relation_cat10_to_cat10",
         {{Title::Fixed, "Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", false, Keyword::None},
          {Title::Fixed, "Predictive Power Plot", "cat10_to_cat10_ppplot", false, Keyword::None}}},
        {"_relation_numeric_to_cat300",
         {{Title::Fixed, "Drilldown", "numeric_to_cat_drilldown", false, Keyword::None}}},
        {"_relation_cat300_to_numeric", {{Title::TopA, nullptr, "boxplot", true, Keyword::None}}},
        {"_relation_cat2_to_cat300",
         {{Title::Fixed, "Drilldown", "cat_to_cat_uniques_table", false, Keyword::HighCardinality}}},
        {"_relation_cat300_to_cat2",
         {{Title::Fixed, "Stacked Bar Chart", "stacked_bar_chart_sorted_by_x", true, Keyword::None},
          {Title::TopB, nullptr, "cat10_to_cat2_ppplot", true, Keyword::None}}},
        {"_relation_cat300_to_cat10",
         {{Title::TopA, nullptr, "cat10_to_cat10_ppplot", true, Keyword::None}}},
        {"_relation_cat10_to_cat300",
         {{Title::Fixed, "Drilldown", "cat_to_cat_uniques_table", false, Keyword::None}}},
        {"_relation_cat300_to_cat300",
         {{Title::Fixed, "Drilldown", "cat_to_cat_uniques_table", true, Keyword::None}},
         "cat300_a",
         "cat300_b"},
    };
}

// TopA joins "Top" and the breakpoint with no space. TopB yields "Top <breakpoint> PP Plot".
py::str title_of(const Tab& tab) {
    py::str breakpoint(G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT"));
    switch (tab.title_kind) {
        case Title::TopA: return zvx::concat({py::str("Top"), breakpoint});
        case Title::TopB: return zvx::concat({py::str("Top "), breakpoint, py::str(" PP Plot")});
        case Title::Fixed: break;
    }
    return py::str(tab.title);
}

// The tab's fixed keyword followed by the builder's keywords; a keyword given twice is Python's
// duplicate-keyword error.
py::dict call_keywords(const Tab& tab, const py::kwargs& kwargs) {
    // The fixed keyword is entered first, so a builder keyword with the same name is caught as a
    // duplicate.
    py::dict keywords;
    if (tab.keyword == Keyword::KindHex) keywords["kind"] = "hex";
    if (tab.keyword == Keyword::HighCardinality) keywords["y_is_high_cat"] = true;
    for (auto item : kwargs) {
        if (keywords.contains(item.first)) {
            // The error message names new_lazy_widget_decorator, the call these keywords are meant
            // for.
            zvx::raise(PyExc_TypeError,
                       zvx::concat({py::str("new_lazy_widget_decorator() got multiple values for "
                                            "keyword argument "),
                                    zvx::builtins("repr")(item.first)}));
        }
        keywords[item.first] = item.second;
    }
    return keywords;
}

// Each tab becomes a lazy widget with the same df, x and y, plus that tab's merged keywords.
// lazy_tabs takes the list of pairs::tab_entry results in table order.
py::object build_tabs(const std::vector<Tab>& tabs, py::object df, py::object x, py::object y,
                      const py::kwargs& kwargs) {
    py::list contents;
    for (const Tab& tab : tabs) {
        py::str title = title_of(tab);
        py::object lazy = G("new_lazy_widget_decorator");
        py::dict keywords = call_keywords(tab, kwargs);
        py::object content;
        if (tab.top_values) {
            // Here the filter is the lazy view. The base plot is its first argument and only
            // receives the keywords after filtering.
            content = lazy(G("cat300_downsample_cat10_plot"), G(tab.function), df, x, y, **keywords);
        } else {
            content = lazy(G(tab.function), df, x, y, **keywords);
        }
        contents.append(pairs::tab_entry(title, content));
    }
    return G("lazy_tabs")(contents);
}

// The docstring lists the tab functions in order: for the numeric pair, "The tabs of the pair:
// hexbin, numeric_to_numeric_ppplot, scatter."
void define_tab_set(py::module_& m, const TabSet& set) {
    std::string doc = std::string("The tabs of the pair: ");
    for (std::size_t i = 0; i < set.tabs.size(); ++i) {
        doc += (i ? ", " : "") + std::string(set.tabs[i].function);
    }
    doc += ".";
    // The lambda gets its own copy of the tabs, because the TabSet from tab_sets() is a temporary
    // that is gone after registration.
    std::vector<Tab> tabs = set.tabs;
    explorix::define(
        m, set.name, {"embeddable_plain_blocking"},
        [tabs](py::object df, py::object x, py::object y, py::kwargs kwargs) {
            return build_tabs(tabs, df, x, y, kwargs);
        },
        py::arg("df"), py::arg(set.first), py::arg(set.second), py::doc(doc.c_str()));
}

// ---------------------------------------------------------------- top values

py::tuple cat300_downsample_cat10_plot(py::object base_plot, py::object df, py::object x,
                                       py::object y, py::kwargs kwargs) {
    py::object breakpoint = G("CATEGORICAL_WITH_HIGH_CARDINALITY_BREAKPOINT");
    py::str message_html = zvx::html(
        "The column '{}' has many unique values. In order to provide a suitable analysis, we "
        "filtered the {} most common values of '{}'",
        pairs::text(x), py::str(breakpoint), pairs::text(x));
    py::object top_hint = G("notification")(message_html, "type"_a = "warning");

    py::object column = explorix::column_of(df, x);
    // value_counts sorts values by descending frequency and leaves out missing values. Slicing to
    // the breakpoint keeps the most common ones, or all of them if there are fewer.
    py::list counted = column.attr("value_counts")().attr("index").attr("tolist")();
    py::object top_list = counted[zvx::builtins("slice")(py::none(), breakpoint)];
    // Rows whose x is not among the kept values drop out, including rows where x is missing.
    py::object top_df = df.attr("loc")[column.attr("isin")(top_list)];
    // Returns the warning and the base plot's result as a pair, with the builder's keywords passed
    // to the base plot only.
    return py::make_tuple(top_hint, base_plot(top_df, x, y, **kwargs));
}

// Two two-valued columns reuse the cat10 predictive power plot, which is looked up through the
// module when called.
py::object cat2_to_cat2_ppplot(py::object df, py::object x, py::object y, py::kwargs kwargs) {
    return G("cat10_to_cat10_ppplot")(df, x, y, **kwargs);
}

}  // namespace

// ---------------------------------------------------------------- definitions

namespace explorix {

void register_numeric_tab_set(py::module_& m) { define_tab_set(m, numeric_tab_set()); }

// Registers the 15 non-numeric tab sets in the order tab_sets() lists them.
void register_tab_sets(py::module_& m) {
    for (const TabSet& set : tab_sets()) define_tab_set(m, set);
}

void register_cat2_pair_plot(py::module_& m) {
    explorix::define(m, "cat2_to_cat2_ppplot", {"embeddable_plain_blocking"}, cat2_to_cat2_ppplot,
                     py::arg("df"), py::arg("x"), py::arg("y"),
                     py::doc("The predictive power plot of two two-valued columns."));
}

void register_top_values(py::module_& m) {
    explorix::define(m, "cat300_downsample_cat10_plot", {"embeddable_plain_blocking"},
                     cat300_downsample_cat10_plot, py::arg("base_plot"), py::arg("df"),
                     py::arg("x"), py::arg("y"),
                     py::doc("The view of base_plot on the rows of the most frequent values of "
                             "column x, below a warning that says so."));
}

}  // namespace explorix
