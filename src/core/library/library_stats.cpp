/*
 * Computes the figures of the prompt library over live rows that have a time, narrowed by optional
 * source, date range and search text. One pass, scan, reads the indexed columns into a Scan: the
 * total, counts per day and per source, a weekday-by-hour grid, length buckets and counts per
 * normalised hash. A second query measures rows that lack char_count. Each public figure runs its
 * own scan, while all shares one Scan across series_of, habits_of and lengths_of; lengths_of
 * reorders each source's lengths, so it runs last. Reused texts and language counts go back to the
 * table under the same filters.
 */
#include "core/library/library_stats.h"

#include "core/common/text_utils.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>
#include <unordered_map>

namespace library_stats {

namespace {

// Parameters of the filters; numbered high so that a figure's own parameters never meet them.
constexpr int P_SOURCE = 101;
constexpr int P_SINCE = 102;
constexpr int P_UNTIL = 103;
constexpr int P_SEARCH = 104;

// The conditions of the filters, joined to the live rows. Only fixed fragments are joined; every
// value is a bound parameter.
std::string where_clause(const Filters &filters, bool table_scan = false) {
    // Live rows in time order lead idx_stats, which holds every column a figure counts.
    std::string sql = table_scan ? " WHERE +is_deleted = 0" : " WHERE is_deleted = 0";
    // Rows without a time are left out of every figure, since the day and hour are read from
    // created_at.
    sql += " AND created_at IS NOT NULL AND created_at <> ''";
    // Appended piece by piece: a literal plus a temporary string trips a false overflow warning of GCC 12
    // at -O3.
    const auto parameter = [](int index) { return std::string("?").append(std::to_string(index)); };
    if (!filters.source.isEmpty()) {
        sql.append(" AND source_app = ").append(parameter(P_SOURCE));
    }
    if (!filters.since.isEmpty()) {
        sql.append(" AND created_at >= ").append(parameter(P_SINCE));
    }
    if (!filters.until.isEmpty()) {
        sql.append(" AND created_at < ").append(parameter(P_UNTIL));
    }
    // One numbered parameter stands three times; SQLite gives every use of ?104 the same bound
    // value, so one bind covers all three columns.
    if (!filters.search.isEmpty()) {
        const std::string p = parameter(P_SEARCH);
        sql.append(" AND (content LIKE ").append(p).append(" OR source_app LIKE ").append(p);
        sql.append(" OR window_title LIKE ").append(p).append(")");
    }
    return sql;
}

// Binds exactly the parameters that where_clause added; each test here mirrors its counterpart
// there, so every placeholder in the statement gets a value.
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
        // Wrapped in % so LIKE finds the text anywhere in the column.
        s.bind(P_SEARCH, QString(QLatin1Char('%') + filters.search + QLatin1Char('%')));
    }
}

// Reads the leading yyyy-MM-dd of a timestamp; the QDate is invalid when those ten characters are
// not a date.
QDate day_of(const QString &text) {
    return QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
}

// Monday of the day's week, or the month, as the period's key.
QString period_of(const QDate &day, SourceSeries::Period period) {
    if (period == SourceSeries::Period::Month) {
        return day.toString(QStringLiteral("yyyy-MM"));
    }
    // dayOfWeek runs from 1 for Monday to 7 for Sunday, so a Wednesday (3) moves back 2 days to
    // its Monday and a Monday stays where it is.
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
        // ASCII: OR with 0x20 folds upper case into lower, so 'A' (0x41) becomes 'a' (0x61) and
        // one range test covers both cases.
        if (b < 0x80) {
            latin = latin || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z');
        } else if ((b & 0xF0) == 0xE0 && i + 2 < n) {
            // For example, bytes E4 B8 AD give 0x4 << 12 | 0x38 << 6 | 0x2D = 0x4E2D, which lies
            // inside the range.
            const char32_t cp = char32_t(b & 0x0F) << 12 | char32_t(p[i + 1] & 0x3F) << 6 | (p[i + 2] & 0x3F);
            if (cp >= 0x3400 && cp <= 0x9FFF) {
                // The first Chinese character decides at once, even when Latin letters came before
                // it.
                return Script::Chinese;
            }
            // Steps over the two continuation bytes just decoded.
            i += 2;
        }
    }
    return latin ? Script::English : Script::Other;
}

}  // namespace

// Sorts and de-duplicates the valid days, then measures runs of consecutive days; for days 1, 2,
// 3, 5, 6 the runs are 3 and 2, which gives 3 and the first day. Only a strictly longer run
// replaces the best, so the earliest of equal runs wins. Empty or all-invalid input gives 0 and an
// empty string.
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

// What one pass over the rows counts.
struct LibraryStats::Scan {
    // A source's counts per date and every length measured for it, kept whole for the median.
    struct Source {
        std::map<QDate, qint64> days;
        std::vector<qint64> lengths;
    };
    struct Norm {
        qint64 count = 0;
        std::array<char, 23> newest{};  // the newest record's created_at
        // Bytes of newest in use; a stamp longer than 23 bytes is cut to 23, the size of
        // yyyy-MM-dd HH:mm:ss.zzz.
        size_t length = 0;
    };
    qint64 total = 0;
    std::map<QString, qint64> per_day;
    std::map<QString, Source> sources;
    WeekHourGrid week_hours{};
    std::array<qint64, LENGTH_BOUNDS.size()> buckets{};
    std::unordered_map<quint64, Norm> norms;  // by norm_hash (16 hexadecimal digits)

    // Walks down from the last bound to the first that n reaches, or to bucket 0; with ascending
    // bounds 0, 50, 200 a length of 120 stops at bucket 1.
    void add_length(Source &source, qint64 n) {
        size_t bucket = LENGTH_BOUNDS.size() - 1;
        while (bucket > 0 && n < LENGTH_BOUNDS[bucket]) {
            --bucket;
        }
        ++buckets[bucket];
        source.lengths.push_back(n);
    }
};

// Caches head, the filter conditions and tail as one statement and binds the filter values; the
// caller binds its own parameters, numbered below 101.
sqlite::Statement LibraryStats::select(const std::string &head, const Filters &filters,
                                       const std::string &tail) {
    auto statement = db_.cached(head + where_clause(filters) + tail);
    bind_filters(statement, filters);
    return statement;
}

LibraryStats::Scan LibraryStats::scan(const Filters &filters) {
    Scan scan;
    scan.norms.reserve(1 << 12);
    // Every column here is in idx_stats, which SQLite then reads alone, live rows in time order. The
    // per-row work stays small: sources are found among the few seen so far by their bytes, and the
    // counts of the current day per source go to the maps only when the day changes.
    auto query = select("SELECT created_at, source_app, char_count, norm_hash FROM prompts", filters);
    std::vector<std::pair<QByteArray, Scan::Source *>> seen;
    std::vector<qint64> today;  // the current day's count per entry of `seen`
    QByteArray last_day;
    QDate date;
    // Points into scan.per_day for the current day; std::map nodes keep their address, so the
    // pointer stays valid as other days are inserted.
    qint64 *day_count = nullptr;
    // Moves each source's count for the day in `date` into its days map and zeroes it; it must run
    // before `date` changes and once after the loop, or that day's counts are lost.
    const auto flush = [&] {
        for (size_t i = 0; i < today.size(); ++i) {
            if (today[i] != 0) {
                seen[i].second->days[date] += today[i];
                today[i] = 0;
            }
        }
    };
    while (query.step()) {
        const QByteArrayView stamp = query.utf8(0);
        // A stamp shorter than a date is skipped entirely and counted nowhere, not even in the
        // total.
        if (stamp.size() < 10) {
            continue;
        }
        // The day is parsed again only when the first ten bytes differ from the current day's; a
        // row whose day does not parse is skipped and the current day stays in place.
        if (day_count == nullptr || stamp.first(10) != QByteArrayView(last_day)) {
            const QDate day = day_of(QString::fromUtf8(stamp.first(10)));
            if (!day.isValid()) {
                continue;
            }
            flush();
            last_day = stamp.first(10).toByteArray();
            date = day;
            day_count = &scan.per_day[QString::fromLatin1(last_day)];
        }
        const QByteArrayView source_name = query.utf8(1);
        size_t index = 0;
        // Linear search by bytes; found sources keep their index in both `seen` and `today`.
        while (index < seen.size() && QByteArrayView(seen[index].first) != source_name) {
            ++index;
        }
        if (index == seen.size()) {
            // The Source pointer stays valid as more sources are inserted, because map nodes do
            // not move.
            seen.emplace_back(source_name.toByteArray(), &scan.sources[QString::fromUtf8(source_name)]);
            today.push_back(0);
        }
        Scan::Source &source = *seen[index].second;
        ++today[index];
        ++scan.total;
        ++*day_count;
        // The hour comes from bytes 11 and 12, as in "yyyy-MM-dd HH"; "09" gives 9. The row goes
        // into the grid at its weekday's row, Monday first, and an hour above 23 stays out of the
        // grid only.
        if (stamp.size() >= 13 && std::isdigit(uchar(stamp[11])) && std::isdigit(uchar(stamp[12]))) {
            const int hour = (stamp[11] - '0') * 10 + (stamp[12] - '0');
            if (hour < 24) {
                ++scan.week_hours[size_t(date.dayOfWeek() - 1)][size_t(hour)];
            }
        }
        // A NULL char_count is left here; those rows are measured by the query below.
        if (!query.is_null(2)) {
            scan.add_length(source, query.int64(2));
        }
        bool hex = false;
        const QByteArrayView norm = query.utf8(3);
        // Only a 16-character value that parses wholly as hexadecimal is grouped; toULongLong
        // leaves hex false otherwise, so missing or malformed hashes are not counted as repeats.
        const quint64 key = norm.size() == 16 ? norm.toULongLong(&hex, 16) : 0;
        if (hex) {
            Scan::Norm &entry = scan.norms[key];
            ++entry.count;
            const QByteArrayView newest(entry.newest.data(), qsizetype(entry.length));
            // Timestamps of one format compare by bytes in time order, so newest keeps the
            // greatest created_at seen for the hash.
            if (stamp > newest) {
                entry.length = std::min(entry.newest.size(), size_t(stamp.size()));
                std::copy_n(stamp.data(), entry.length, entry.newest.data());
            }
        }
    }
    flush();
    query.reset();
    // Rows written before the column existed have no char_count: SQLite's length() counts characters.
    auto unmeasured =
        select("SELECT source_app, length(content) FROM prompts", filters, " AND char_count IS NULL");
    while (unmeasured.step()) {
        scan.add_length(scan.sources[unmeasured.text(0)], unmeasured.int64(1));
    }
    return scan;
}

// Counts with COUNT(*) under the same filters, without a scan.
qint64 LibraryStats::total(const Filters &filters) {
    auto query = select("SELECT COUNT(*) FROM prompts", filters);
    return query.step() ? query.int64(0) : 0;
}

QMap<QString, qint64> LibraryStats::per_day(const Filters &filters) {
    const Scan s = scan(filters);
    return QMap<QString, qint64>(s.per_day);
}

SourceSeries LibraryStats::per_source(const Filters &filters, std::optional<SourceSeries::Period> period) {
    return series_of(scan(filters), period);
}

// Ranks sources by their total, gives the first TOP_SOURCES their own columns and sums the rest
// into OTHER, then lays out one row for each period from the first to the last day seen.
SourceSeries LibraryStats::series_of(const Scan &s, std::optional<SourceSeries::Period> period) {
    SourceSeries series;
    QDate first;
    QDate last;
    std::vector<std::pair<QString, qint64>> ranked;
    for (const auto &[name, source] : s.sources) {
        qint64 total = 0;
        for (const auto &[day, count] : source.days) {
            total += count;
            first = first.isValid() ? std::min(first, day) : day;
            last = last.isValid() ? std::max(last, day) : day;
        }
        if (total > 0) {
            ranked.emplace_back(name, total);
        }
    }
    // With no dated rows the series has no columns or periods, only its period.
    if (ranked.empty()) {
        series.period = period.value_or(SourceSeries::Period::Month);
        return series;
    }
    // When no period is asked for, a span shorter than WEEKLY_UP_TO_DAYS days is shown by week and
    // a longer one by month.
    series.period = period.value_or(first.daysTo(last) < WEEKLY_UP_TO_DAYS ? SourceSeries::Period::Week
                                                                           : SourceSeries::Period::Month);
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QMap<QString, int> column;
    for (const auto &[source, count] : ranked) {
        // OTHER is added only when sources remain beyond TOP_SOURCES; for example, with
        // TOP_SOURCES 5 and 7 ranked sources there are 5 named columns plus OTHER, while with
        // exactly 5 there is no OTHER.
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
    // Sources without a column of their own fall back to this last column, OTHER.
    const int other = int(series.sources.size()) - 1;
    for (const auto &[name, source] : s.sources) {
        const int c = column.value(name, other);
        for (const auto &[day, count] : source.days) {
            // Every day from first to last was given its period's row above, so the lookup always
            // finds one.
            series.counts[size_t(row.value(period_of(day, series.period)))][size_t(c)] += count;
        }
    }
    return series;
}

WeekHourGrid LibraryStats::week_hours(const Filters &filters) {
    return scan(filters).week_hours;
}

Lengths LibraryStats::lengths(const Filters &filters) {
    Scan s = scan(filters);
    return lengths_of(s);
}

// nth_element puts the mid-th smallest at mid with the smaller values before it; for an even count
// the median averages it with the largest of that lower half, so 10, 20, 30, 40 gives mid 2
// holding 30, lower maximum 20 and a median of 25. This reorders the Scan's lengths.
Lengths LibraryStats::lengths_of(Scan &s) {
    Lengths lengths;
    lengths.buckets = s.buckets;
    std::vector<std::pair<size_t, std::pair<QString, double>>> medians;
    for (auto &[name, source] : s.sources) {
        auto &v = source.lengths;
        if (v.empty()) {
            continue;
        }
        const size_t mid = v.size() / 2;
        std::nth_element(v.begin(), v.begin() + qsizetype(mid), v.end());
        double median = double(v[mid]);
        if (v.size() % 2 == 0) {
            median = (median + double(*std::max_element(v.begin(), v.begin() + qsizetype(mid)))) / 2.0;
        }
        medians.push_back({v.size(), {name, median}});
    }
    // Most prompts first; equal counts by name (the map's order, kept by the stable sort).
    std::stable_sort(medians.begin(), medians.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    for (auto &[count, median] : medians) {
        lengths.median_by_source.push_back(std::move(median));
    }
    return lengths;
}

// Keeps the REUSED_LIMIT texts that repeat most, with equal counts ordered by the newer last use,
// and reads each one's newest content under the same filters to make its preview.
void LibraryStats::add_reused(const Filters &filters, const Scan &scan, Habits &habits) {
    std::vector<std::pair<quint64, const Scan::Norm *>> repeated;
    for (const auto &[key, norm] : scan.norms) {
        if (norm.count > 1) {
            repeated.emplace_back(key, &norm);
        }
    }
    const auto order = [](const auto &a, const auto &b) {
        return a.second->count != b.second->count
                   ? a.second->count > b.second->count
                   : QByteArrayView(a.second->newest.data(), qsizetype(a.second->length)) >
                         QByteArrayView(b.second->newest.data(), qsizetype(b.second->length));
    };
    const size_t kept = std::min(repeated.size(), size_t(REUSED_LIMIT));
    std::partial_sort(repeated.begin(), repeated.begin() + qsizetype(kept), repeated.end(), order);
    for (size_t i = 0; i < kept; ++i) {
        const Scan::Norm &norm = *repeated[i].second;
        Reused reused{{}, norm.count, QString::fromUtf8(norm.newest.data(), qsizetype(norm.length))};
        auto newest = select("SELECT content FROM prompts", filters,
                             " AND norm_hash = ?1 ORDER BY created_at DESC LIMIT 1");
        // Rebuilds the key as 16 hexadecimal digits, zero-padded, so a key of 0xabc is looked up
        // as 0000000000000abc.
        newest.bind(1, QStringLiteral("%1").arg(repeated[i].first, 16, 16, QLatin1Char('0')));
        if (newest.step()) {
            const QString line = newest.text(0).simplified();
            // A longer line is cut to PREVIEW_CHARS - 1 characters plus an ellipsis, so a preview
            // never exceeds PREVIEW_CHARS.
            reused.preview = text::length(line) > PREVIEW_CHARS
                                 ? text::left(line, PREVIEW_CHARS - 1) + QChar(0x2026)
                                 : line;
        }
        habits.reused.push_back(std::move(reused));
    }
}

void LibraryStats::count_languages(const Filters &filters, Habits &habits) {
    // The texts are in the table alone: one pass over it ("+is_deleted" keeps SQLite from walking an
    // index and looking every row up in the table).
    auto query = db_.cached("SELECT content FROM prompts" + where_clause(filters, true));
    bind_filters(query, filters);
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
}

Habits LibraryStats::habits(const Filters &filters) {
    return habits_of(filters, scan(filters));
}

// The streak is measured over the days that hold at least one filtered row, read from the keys of
// per_day.
Habits LibraryStats::habits_of(const Filters &filters, const Scan &s) {
    Habits habits;
    add_reused(filters, s, habits);
    QStringList days;
    for (const auto &[day, count] : s.per_day) {
        days.append(day);
    }
    std::tie(habits.longest_streak, habits.streak_start) = longest_streak(days);
    count_languages(filters, habits);
    return habits;
}

// One scan feeds every figure, and the same filters are read again only for reused texts and
// languages.
Figures LibraryStats::all(const Filters &filters) {
    Scan s = scan(filters);
    Figures figures;
    figures.total = s.total;
    figures.per_day = QMap<QString, qint64>(s.per_day);
    figures.series = series_of(s, std::nullopt);
    figures.week_hours = s.week_hours;
    figures.habits = habits_of(filters, s);
    figures.lengths = lengths_of(s);  // last: it reorders the lengths it keeps
    return figures;
}

}  // namespace library_stats
