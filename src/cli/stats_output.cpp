/*
 * Renders library_stats Figures, together with the Filters that produced them, either as a single
 * JSON object (figures_json) or as plain-text tables (print_figures). Both walk the same sections
 * in the same order: the total and per-day counts, counts by source per week or month, a
 * weekday-by-hour grid, a length histogram with medians by source, and habits. The private helpers
 * keep the two forms consistent. The catch-all source OTHER is shown as "(other)" in text and as
 * null in JSON, and bucket bounds come from LENGTH_BOUNDS.
 */
#include "cli/stats_output.h"

#include <algorithm>

namespace cli {

namespace {

using namespace library_stats;

// Index 0 is Monday. The grid in week_hours is read in this order in both outputs.
const char *const WEEKDAYS[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

QString source_name(const QString &source) {
    return source == OTHER ? QStringLiteral("(other)") : source;
}

QString bucket_name(size_t i) {
    // Each bucket runs from its own bound up to one below the next bound, and the last is
    // open-ended. With bounds 0, 100 and 500 the labels are "0-99", "100-499" and "500+".
    const qint64 from = LENGTH_BOUNDS[i];
    return i + 1 < LENGTH_BOUNDS.size() ? QStringLiteral("%1-%2").arg(from).arg(LENGTH_BOUNDS[i + 1] - 1)
                                        : QStringLiteral("%1+").arg(from);
}

QString period_name(SourceSeries::Period period) {
    return period == SourceSeries::Period::Week ? QStringLiteral("week") : QStringLiteral("month");
}

QString percent(qint64 part, qint64 whole) {
    // An empty whole gives "0%" instead of dividing by zero. Otherwise one decimal is shown; part
    // 1 of whole 3 gives "33.3%".
    return whole == 0 ? QStringLiteral("0%")
                      : QStringLiteral("%1%").arg(double(part) * 100.0 / double(whole), 0, 'f', 1);
}

Json filters_json(const Filters &filters) {
    Json out = Json::object();
    const auto put = [&](const char *key, const QString &value) {
        // An unset filter is written as null, so JSON readers can tell it apart from a given
        // value.
        out[key] = value.isEmpty() ? Json(nullptr) : Json(u8(value));
    };
    put("source", filters.source);
    put("since", filters.since);
    put("until", filters.until);
    return out;
}

QString filters_text(const Filters &filters) {
    QStringList parts;
    if (!filters.source.isEmpty()) {
        parts << QStringLiteral("source ") + filters.source;
    }
    if (!filters.since.isEmpty()) {
        parts << QStringLiteral("since ") + filters.since;
    }
    if (!filters.until.isEmpty()) {
        parts << QStringLiteral("until ") + filters.until;
    }
    // With no filter set, the heading names the whole library.
    return parts.isEmpty() ? QStringLiteral("the whole library") : parts.join(QStringLiteral(", "));
}

// Left-aligned first column, right-aligned numbers.
void print_row(const QString &head, int head_width, const QStringList &cells, int cell_width) {
    // leftJustified and rightJustified pad but do not cut. A head or cell longer than its width
    // pushes the rest of that row out of line.
    QString line = QStringLiteral("  ") + head.leftJustified(head_width);
    for (const QString &cell : cells) {
        line += QLatin1Char(' ') + cell.rightJustified(cell_width);
    }
    print_line(line);
}

}  // namespace

Json figures_json(const Figures &figures, const Filters &filters) {
    Json days = Json::object();
    for (auto it = figures.per_day.constBegin(); it != figures.per_day.constEnd(); ++it) {
        days[u8(it.key())] = it.value();
    }
    const SourceSeries &series = figures.series;
    Json sources = Json::array();
    for (const QString &source : series.sources) {
        // The catch-all source becomes null here, while the text output prints "(other)".
        sources.push_back(source == OTHER ? Json(nullptr) : Json(u8(source)));
    }
    Json periods = Json::array();
    for (qsizetype p = 0; p < series.periods.size(); ++p) {
        // Each period carries its counts row, read in the same order as the sources array.
        periods.push_back({{"period", u8(series.periods[p])}, {"counts", series.counts[size_t(p)]}});
    }
    Json grid = Json::object();
    for (size_t d = 0; d < 7; ++d) {
        grid[WEEKDAYS[d]] = figures.week_hours[d];
    }
    Json histogram = Json::array();
    for (size_t i = 0; i < LENGTH_BOUNDS.size(); ++i) {
        Json bucket = {{"from", LENGTH_BOUNDS[i]}};
        // The last bucket has no upper bound, so "to" is null.
        bucket["to"] = i + 1 < LENGTH_BOUNDS.size() ? Json(LENGTH_BOUNDS[i + 1] - 1) : Json(nullptr);
        bucket["count"] = figures.lengths.buckets[i];
        histogram.push_back(bucket);
    }
    Json medians = Json::object();
    for (const auto &[source, median] : figures.lengths.median_by_source) {
        medians[u8(source)] = median;
    }
    Json reused = Json::array();
    for (const Reused &r : figures.habits.reused) {
        reused.push_back({{"count", r.count}, {"last_used", u8(r.last_used)}, {"preview", u8(r.preview)}});
    }
    const Habits &h = figures.habits;
    Json streak = {{"days", h.longest_streak}};
    // Without a streak there is no start date, and "from" is null.
    streak["from"] = h.streak_start.isEmpty() ? Json(nullptr) : Json(u8(h.streak_start));
    return {{"filters", filters_json(filters)},
            {"total", figures.total},
            {"days", days},
            {"sources_over_time",
             {{"period", u8(period_name(series.period))}, {"sources", sources}, {"periods", periods}}},
            {"week_hours", grid},
            {"lengths", {{"histogram", histogram}, {"median_by_source", medians}}},
            {"habits",
             {{"reused", reused},
              {"longest_streak", streak},
              {"languages", {{"chinese", h.chinese}, {"english", h.english}, {"other", h.other}}}}}};
}

void print_figures(const Figures &figures, const Filters &filters) {
    print_line(QStringLiteral("figures for %1: %2 prompts on %3 days")
                   .arg(filters_text(filters))
                   .arg(figures.total)
                   .arg(figures.per_day.size()));
    const SourceSeries &series = figures.series;
    // With no periods the whole source table, header included, is skipped.
    if (!series.periods.isEmpty()) {
        print_line();
        print_line(QStringLiteral("by source and %1:").arg(period_name(series.period)));
        // Columns are at least 6 wide and grow to the longest source name, so every count lines up
        // under its header.
        int width = 6;
        QStringList names;
        for (const QString &source : series.sources) {
            names << source_name(source);
            width = std::max(width, int(names.back().size()));
        }
        print_row(period_name(series.period), 10, names, width);
        for (qsizetype p = 0; p < series.periods.size(); ++p) {
            QStringList cells;
            for (const qint64 count : series.counts[size_t(p)]) {
                cells << QString::number(count);
            }
            print_row(series.periods[p], 10, cells, width);
        }
    }
    print_line();
    print_line(QStringLiteral("by day of the week and hour:"));
    QStringList hours;
    for (int h = 0; h < 24; ++h) {
        // Hours are zero-padded to two digits, "00" to "23", each in a column 3 wide.
        hours << QStringLiteral("%1").arg(h, 2, 10, QLatin1Char('0'));
    }
    // The empty head, 3 wide, leaves room for the three-letter weekday names below.
    print_row(QString(), 3, hours, 3);
    for (size_t d = 0; d < 7; ++d) {
        QStringList cells;
        for (const qint64 count : figures.week_hours[d]) {
            cells << QString::number(count);
        }
        print_row(QString::fromLatin1(WEEKDAYS[d]), 3, cells, 3);
    }
    print_line();
    print_line(QStringLiteral("lengths (characters):"));
    for (size_t i = 0; i < LENGTH_BOUNDS.size(); ++i) {
        print_row(bucket_name(i), 10, {QString::number(figures.lengths.buckets[i])}, 8);
    }
    if (!figures.lengths.median_by_source.empty()) {
        print_line();
        print_line(QStringLiteral("median length by source:"));
        for (const auto &[source, median] : figures.lengths.median_by_source) {
            print_line(QStringLiteral("%1  %2").arg(median, 8, 'f', 1).arg(source));
        }
    }
    const Habits &h = figures.habits;
    print_line();
    print_line(QStringLiteral("habits:"));
    // A streak of 0 prints "none" rather than a streak with an empty start date.
    print_line(
        h.longest_streak == 0
            ? QStringLiteral("  longest streak: none")
            : QStringLiteral("  longest streak: %1 days from %2").arg(h.longest_streak).arg(h.streak_start));
    // Each language share is a percentage of the filtered total, so a total of 0 prints 0% for all
    // three.
    print_line(QStringLiteral("  Chinese %1 (%2), English %3 (%4), other %5 (%6)")
                   .arg(h.chinese)
                   .arg(percent(h.chinese, figures.total))
                   .arg(h.english)
                   .arg(percent(h.english, figures.total))
                   .arg(h.other)
                   .arg(percent(h.other, figures.total)));
    if (!h.reused.empty()) {
        print_line(QStringLiteral("  typed again most often:"));
        for (const Reused &r : h.reused) {
            // The count is right-aligned in 6 characters, and only the first 10 characters of
            // last_used are shown. The date and the preview go through one multi-argument arg
            // call, which fills both in a single pass, so a preview that contains "%1" is printed
            // as it is.
            print_line(QStringLiteral("%1x  %2  %3").arg(r.count, 6).arg(r.last_used.left(10), r.preview));
        }
    }
}

}  // namespace cli
