#include "core/library/library_stats.h"

#include "core/common/text_utils.h"

#include <algorithm>
#include <map>

namespace library_stats {

namespace {

// Parameters of the filters; numbered high so that a figure's own parameters never meet them.
constexpr int P_SOURCE = 101;
constexpr int P_SINCE = 102;
constexpr int P_UNTIL = 103;
constexpr int P_SEARCH = 104;

// The conditions of the filters, joined to the live rows. Only fixed fragments are joined; every
// value is a bound parameter.
std::string where_clause(const Filters &filters) {
    // "+is_deleted" without a source: nearly every row is live, and idx_deleted would read them all
    // from the table (as in the library's own counts).
    std::string sql = filters.source.isEmpty() ? " WHERE +is_deleted = 0" : " WHERE is_deleted = 0";
    sql += " AND created_at IS NOT NULL AND created_at <> ''";
    if (!filters.source.isEmpty()) {
        sql += " AND source_app = ?" + std::to_string(P_SOURCE);
    }
    if (!filters.since.isEmpty()) {
        sql += " AND created_at >= ?" + std::to_string(P_SINCE);
    }
    if (!filters.until.isEmpty()) {
        sql += " AND created_at < ?" + std::to_string(P_UNTIL);
    }
    if (!filters.search.isEmpty()) {
        const std::string p = "?" + std::to_string(P_SEARCH);
        sql += " AND (content LIKE " + p + " OR source_app LIKE " + p + " OR window_title LIKE " + p + ")";
    }
    return sql;
}

void bind_filters(sqlite::Statement &s, const Filters &filters) {
    if (!filters.source.isEmpty()) {
        s.bind(P_SOURCE, filters.source);
    }
    if (!filters.since.isEmpty()) {
        s.bind(P_SINCE, filters.since);
    }
    if (!filters.until.isEmpty()) {
        // Above every timestamp that begins with the last day.
        s.bind(P_UNTIL, QString(filters.until + QString::fromUcs4(U"\U0010FFFF", 1)));
    }
    if (!filters.search.isEmpty()) {
        s.bind(P_SEARCH, QString(QLatin1Char('%') + filters.search + QLatin1Char('%')));
    }
}

QDate day_of(const QString &text) {
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// Monday of the day's week, or the month, as the period's key.
QString period_of(const QDate &day, SourceSeries::Period period) {
    if (period == SourceSeries::Period::Month) {
        return day.toString(QStringLiteral("yyyy-MM"));
    }
    return day.addDays(1 - day.dayOfWeek()).toString(QStringLiteral("yyyy-MM-dd"));
}

// What a text is written in: true for Chinese characters (the unified ideographs and extension A),
// else whether it holds a Latin letter. Reads UTF-8 as SQLite stores it.
enum class Script { Chinese, English, Other };
Script script_of(QByteArrayView utf8) {
    bool latin = false;
    const auto *p = reinterpret_cast<const unsigned char *>(utf8.data());
    const qsizetype n = utf8.size();
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            latin = latin || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
        } else if ((b & 0xF0) == 0xE0 && i + 2 < n) {
            const char32_t cp = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            if (cp >= 0x3400 && cp <= 0x9FFF) {
                return Script::Chinese;
            }
            i += 2;
        }
    }
    return latin ? Script::English : Script::Other;
}

}  // namespace

std::pair<int, QString> longest_streak(const QStringList &days) {
    std::vector<QDate> dates;
    dates.reserve(size_t(days.size()));
    for (const QString &day : days) {
        const QDate date = day_of(day);
        if (date.isValid()) {
            dates.push_back(date);
        }
    }
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    int best = 0;
    QDate best_start;
    int run = 0;
    QDate start;
    for (size_t i = 0; i < dates.size(); ++i) {
        if (i > 0 && dates[i - 1].daysTo(dates[i]) == 1) {
            ++run;
        } else {
            run = 1;
            start = dates[i];
        }
        if (run > best) {
            best = run;
            best_start = start;
        }
    }
    return {best, best_start.isValid() ? best_start.toString(QStringLiteral("yyyy-MM-dd")) : QString()};
}

sqlite::Statement LibraryStats::select(const std::string &head, const Filters &filters,
                                       const std::string &tail) {
    auto statement = db_.cached(head + where_clause(filters) + tail);
    bind_filters(statement, filters);
    return statement;
}

qint64 LibraryStats::total(const Filters &filters) {
    auto query = select("SELECT COUNT(*) FROM prompts", filters);
    return query.step() ? query.int64(0) : 0;
}

QMap<QString, qint64> LibraryStats::per_day(const Filters &filters) {
    auto query =
        select("SELECT substr(created_at, 1, 10) AS day, COUNT(*) FROM prompts", filters, " GROUP BY day");
    QMap<QString, qint64> days;
    while (query.step()) {
        days.insert(query.text(0), query.int64(1));
    }
    return days;
}

SourceSeries LibraryStats::per_source(const Filters &filters, std::optional<SourceSeries::Period> period) {
    struct Cell {
        QString source;
        QDate day;
        qint64 count;
    };
    std::vector<Cell> cells;
    std::map<QString, qint64> totals;
    QDate first;
    QDate last;
    {
        auto query = select("SELECT source_app, substr(created_at, 1, 10) AS day, COUNT(*) FROM prompts",
                            filters, " GROUP BY source_app, day");
        while (query.step()) {
            const QDate day = day_of(query.text(1));
            if (!day.isValid()) {
                continue;
            }
            cells.push_back({query.text(0), day, query.int64(2)});
            totals[cells.back().source] += cells.back().count;
            first = first.isValid() ? std::min(first, day) : day;
            last = last.isValid() ? std::max(last, day) : day;
        }
    }
    SourceSeries series;
    if (cells.empty()) {
        series.period = period.value_or(SourceSeries::Period::Month);
        return series;
    }
    series.period = period.value_or(first.daysTo(last) < WEEKLY_UP_TO_DAYS ? SourceSeries::Period::Week
                                                                           : SourceSeries::Period::Month);
    std::vector<std::pair<QString, qint64>> ranked(totals.begin(), totals.end());
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QMap<QString, int> column;
    for (const auto &[source, count] : ranked) {
        if (series.sources.size() == TOP_SOURCES && ranked.size() > size_t(TOP_SOURCES)) {
            series.sources.append(OTHER);
            break;
        }
        column.insert(source, int(series.sources.size()));
        series.sources.append(source);
    }
    // Every period from the first to the last, empty ones included, so that the bars keep time.
    QMap<QString, int> row;
    for (QDate day = first; day <= last; day = day.addDays(1)) {
        const QString key = period_of(day, series.period);
        if (!row.contains(key)) {
            row.insert(key, int(series.periods.size()));
            series.periods.append(key);
        }
    }
    series.counts.assign(size_t(series.periods.size()),
                         std::vector<qint64>(size_t(series.sources.size()), 0));
    const int other = int(series.sources.size()) - 1;
    for (const Cell &cell : cells) {
        const int c = column.value(cell.source, other);
        series.counts[size_t(row.value(period_of(cell.day, series.period)))][size_t(c)] += cell.count;
    }
    return series;
}

WeekHourGrid LibraryStats::week_hours(const Filters &filters) {
    WeekHourGrid grid{};
    auto query =
        select("SELECT substr(created_at, 1, 13) AS hour, COUNT(*) FROM prompts", filters, " GROUP BY hour");
    while (query.step()) {
        const QString stamp = query.text(0);
        const QDate day = day_of(stamp);
        bool ok = false;
        const int hour = stamp.mid(11, 2).toInt(&ok);
        if (day.isValid() && ok && hour >= 0 && hour < 24) {
            grid[size_t(day.dayOfWeek() - 1)][size_t(hour)] += query.int64(1);
        }
    }
    return grid;
}

Lengths LibraryStats::lengths(const Filters &filters) {
    Lengths lengths;
    // Rows written before the column existed have no char_count: SQLite's length() counts characters.
    const std::string n = "COALESCE(char_count, length(content))";
    std::string bucket = "CASE";
    for (size_t i = LENGTH_BOUNDS.size() - 1; i > 0; --i) {
        bucket += " WHEN " + n + " >= " + std::to_string(LENGTH_BOUNDS[i]) + " THEN " + std::to_string(i);
    }
    bucket += " ELSE 0 END";
    {
        auto query =
            select("SELECT " + bucket + " AS bucket, COUNT(*) FROM prompts", filters, " GROUP BY bucket");
        while (query.step()) {
            const qint64 b = query.int64(0);
            if (b >= 0 && b < qint64(lengths.buckets.size())) {
                lengths.buckets[size_t(b)] = query.int64(1);
            }
        }
    }
    // The middle one or two lengths of each source, as ranked by a window over that source's rows.
    auto query = select("SELECT source_app, AVG(n), MAX(total) FROM (SELECT source_app, " + n +
                            " AS n, ROW_NUMBER() OVER (PARTITION BY source_app ORDER BY " + n +
                            ") AS rank, COUNT(*) OVER (PARTITION BY source_app) AS total FROM prompts",
                        filters,
                        ") WHERE rank IN ((total + 1) / 2, (total + 2) / 2) GROUP BY source_app "
                        "ORDER BY MAX(total) DESC, source_app");
    while (query.step()) {
        lengths.median_by_source.emplace_back(query.text(0), query.real(1));
    }
    return lengths;
}

Habits LibraryStats::habits(const Filters &filters, const QMap<QString, qint64> *days) {
    Habits habits;
    {
        std::vector<std::pair<QString, Reused>> repeated;
        auto query =
            select("SELECT norm_hash, COUNT(*) AS n, MAX(created_at) AS newest FROM prompts", filters,
                   " AND norm_hash IS NOT NULL AND norm_hash <> '' GROUP BY norm_hash HAVING n > 1 "
                   "ORDER BY n DESC, newest DESC LIMIT " +
                       std::to_string(REUSED_LIMIT));
        while (query.step()) {
            repeated.push_back({query.text(0), Reused{{}, query.int64(1), query.text(2)}});
        }
        query.reset();
        for (auto &[hash, reused] : repeated) {
            auto newest = select("SELECT content FROM prompts", filters,
                                 " AND norm_hash = ?1 ORDER BY created_at DESC LIMIT 1");
            newest.bind(1, hash);
            if (newest.step()) {
                const QString line = newest.text(0).simplified();
                reused.preview = text::length(line) > PREVIEW_CHARS
                                     ? text::left(line, PREVIEW_CHARS - 1) + QChar(0x2026)
                                     : line;
            }
            habits.reused.push_back(std::move(reused));
        }
    }
    const QMap<QString, qint64> read = days ? QMap<QString, qint64>() : per_day(filters);
    const auto streak = longest_streak((days ? *days : read).keys());
    habits.longest_streak = streak.first;
    habits.streak_start = streak.second;
    auto query = select("SELECT content FROM prompts", filters);
    while (query.step()) {
        switch (script_of(query.utf8(0))) {
            case Script::Chinese:
                ++habits.chinese;
                break;
            case Script::English:
                ++habits.english;
                break;
            case Script::Other:
                ++habits.other;
                break;
        }
    }
    return habits;
}

Figures LibraryStats::all(const Filters &filters) {
    Figures figures;
    figures.per_day = per_day(filters);
    for (const qint64 count : figures.per_day) {
        figures.total += count;
    }
    figures.series = per_source(filters);
    figures.week_hours = week_hours(filters);
    figures.lengths = lengths(filters);
    figures.habits = habits(filters, &figures.per_day);
    return figures;
}

}  // namespace library_stats
