#pragma once

#include "core/library/sqlite_db.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// Figures about the library for the statistics view and `quillnest-cli stats`: each one a SQL
// aggregate over the live rows, never a load of the records. Days and hours are those of the
// library timestamps as stored (the local wall-clock time of the device that saved the record), the
// way the list groups its days.
namespace library_stats {

// The rows a figure counts; an empty member filters nothing. Dates are "yyyy-MM-dd", both ends
// included. `search` matches content, source or window title as the list's search does (LIKE).
struct Filters {
    QString source;
    QString since;
    QString until;
    QString search;
};

// Prompts per source over time: the sources with most prompts (at most TOP_SOURCES, most first) and
// OTHER for the rest, one row of counts per period, oldest period first.
struct SourceSeries {
    enum class Period { Week, Month };
    Period period = Period::Month;
    QStringList sources;  // the last one is OTHER when any source was folded into it
    QStringList periods;  // the first day of each week ("yyyy-MM-dd", Monday) or the month ("yyyy-MM")
    std::vector<std::vector<qint64>> counts;  // [period][source]
};

// Prompts by day of the week (0 Monday .. 6 Sunday) and hour (0..23).
using WeekHourGrid = std::array<std::array<qint64, 24>, 7>;

// A histogram of prompt lengths in characters: bucket i holds lengths from LENGTH_BOUNDS[i] up to the
// next bound (the last bucket has no upper end).
inline constexpr std::array<qint64, 9> LENGTH_BOUNDS = {0, 30, 50, 100, 200, 500, 1000, 2000, 5000};

struct Lengths {
    std::array<qint64, LENGTH_BOUNDS.size()> buckets{};
    // Source -> median length, largest count of prompts first.
    std::vector<std::pair<QString, double>> median_by_source;
};

// A text typed again: how many live records hold it (de-duplication keeps repeats across sources and
// outside its window) and the newest one's first characters.
struct Reused {
    QString preview;
    qint64 count = 0;
    QString last_used;  // library timestamp of the newest
};

struct Habits {
    std::vector<Reused> reused;  // most repeated first
    int longest_streak = 0;      // consecutive days with a prompt
    QString streak_start;        // its first day, empty when none
    qint64 chinese = 0;          // prompts with Chinese characters
    qint64 english = 0;          // the others with Latin letters
    qint64 other = 0;            // neither
};

// Every figure of the view.
struct Figures {
    qint64 total = 0;
    QMap<QString, qint64> per_day;
    SourceSeries series;
    WeekHourGrid week_hours{};
    Lengths lengths;
    Habits habits;
};

inline constexpr int TOP_SOURCES = 8;
inline constexpr int REUSED_LIMIT = 10;
inline constexpr int PREVIEW_CHARS = 80;
// The key of the folded sources in SourceSeries::sources; the view and the CLI show their own word.
inline const QString OTHER = QStringLiteral("\u0001other");

// Weeks when the rows span at most this many days, months beyond.
inline constexpr int WEEKLY_UP_TO_DAYS = 26 * 7;

// The index that holds every column the figures count, live rows first in time order: each figure then
// reads this index alone, never the table (the languages, which read the texts, excepted).
inline constexpr const char *INDEX_SQL =
    "CREATE INDEX IF NOT EXISTS idx_stats ON prompts(is_deleted, created_at, source_app, char_count, "
    "norm_hash)";

// The longest run of consecutive days among `days` ("yyyy-MM-dd") and its first day.
std::pair<int, QString> longest_streak(const QStringList &days);

// Reads the figures from one library connection (the caller's thread only, like the library).
class LibraryStats {
public:
    explicit LibraryStats(sqlite::Database &db) : db_(db) {}

    qint64 total(const Filters &filters);
    // Day -> live prompts created that day.
    QMap<QString, qint64> per_day(const Filters &filters);
    // No period: weeks or months by the span of the rows.
    SourceSeries per_source(const Filters &filters, std::optional<SourceSeries::Period> period = {});
    WeekHourGrid week_hours(const Filters &filters);
    Lengths lengths(const Filters &filters);
    Habits habits(const Filters &filters);
    Figures all(const Filters &filters);

private:
    struct Scan;
    // One pass over the rows the filters let through, counting every figure but the languages and the
    // previews of the texts typed again.
    Scan scan(const Filters &filters);
    static SourceSeries series_of(const Scan &scan, std::optional<SourceSeries::Period> period);
    static Lengths lengths_of(Scan &scan);
    Habits habits_of(const Filters &filters, const Scan &scan);
    void count_languages(const Filters &filters, Habits &habits);
    void add_reused(const Filters &filters, const Scan &scan, Habits &habits);
    sqlite::Statement select(const std::string &head, const Filters &filters, const std::string &tail = {});

    sqlite::Database &db_;
};

}  // namespace library_stats
