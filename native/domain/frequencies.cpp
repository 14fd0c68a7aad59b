// The units of the frequency choosers that resample dates and draw the trend charts.
#include "domain/domain.hpp"

namespace domain {

namespace {

constexpr double kNanosecondsPerSecond = 1e9;
constexpr double kDayNs = kSecondsPerDay * kNanosecondsPerSecond;

const Frequency kFrequencies[] = {
    // label, alias, pandas 1 alias, mean seconds, shortest length in nanoseconds
    {"Day(s)", "D", "D", kSecondsPerDay, kDayNs},
    // Seven calendar days over five business days, in double precision: 120959.99999999999.
    {"Business day(s) (weekday)", "B", "B", kSecondsPerDay * 1.4, kDayNs},
    {"Hour(s)", "h", "H", kSecondsPerHour, kSecondsPerHour * kNanosecondsPerSecond},
    {"Minute(s)", "min", "min", 60, 60 * kNanosecondsPerSecond},
    {"Second(s)", "s", "S", 1, kNanosecondsPerSecond},
    {"Week(s)", "W", "W", 7 * kSecondsPerDay, 7 * kDayNs},
    {"Month(s) (start)", "MS", "MS", kSecondsPerMonth, 28 * kDayNs},
    {"Month(s) (end date)", "ME", "M", kSecondsPerMonth, 28 * kDayNs},
    {"Semi month(s) (start)", "SMS", "SMS", kSecondsPerMonth / 2, 13 * kDayNs},
    {"Semi month(s) (end date)", "SME", "SM", kSecondsPerMonth / 2, 13 * kDayNs},
    {"Quarter(s) (start)", "QS", "QS", 3 * kSecondsPerMonth, 89 * kDayNs},
    {"Quarter(s) (end date)", "QE", "Q", 3 * kSecondsPerMonth, 89 * kDayNs},
    {"Year(s) (start)", "YS", "AS", kSecondsPerYear, 365 * kDayNs},
    {"Year(s) (end date)", "YE", "A", kSecondsPerYear, 365 * kDayNs},
    {"Millisecond(s)", "ms", "ms", 0.001, 1e6},
    {"Microsecond(s)", "us", "us", 1e-06, 1e3},
    {"Nanosecond(s)", "ns", "N", 1e-09, 1},
};

}  // namespace

py::list frequency_options(FrequencyAliases aliases) {
    py::list rows;
    for (const Frequency& f : kFrequencies) {
        rows.append(py::make_tuple(f.label, aliases == FrequencyAliases::current ? f.alias : f.pandas1_alias));
    }
    return rows;
}

py::list frequency_seconds() {
    py::list rows;
    for (const Frequency& f : kFrequencies) {
        // Whole numbers of seconds are ints, as Python would write them; the rest floats.
        double whole = static_cast<double>(static_cast<long long>(f.mean_seconds));
        py::object seconds = whole == f.mean_seconds ? py::object(py::int_(static_cast<long long>(whole)))
                                                     : py::object(py::float_(f.mean_seconds));
        rows.append(py::make_tuple(f.label, seconds));
    }
    return rows;
}

const Frequency* frequency_of_alias(py::handle alias) {
    for (const Frequency& f : kFrequencies) {
        if (zvx::equals(alias, f.alias) || zvx::equals(alias, f.pandas1_alias)) return &f;
    }
    return nullptr;
}

py::str current_alias(py::handle alias) {
    const Frequency* f = frequency_of_alias(alias);
    return f != nullptr ? py::str(f->alias) : py::str(alias);
}

}  // namespace domain
