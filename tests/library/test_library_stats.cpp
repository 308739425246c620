// The statistics' aggregates against hand-made libraries: days and hours as the device saw them
// across time zones and daylight-saving changes, empty and one-record libraries, tombstones left out,
// the filters, the folding of small sources, the length figures and the habits.

#include "core/library/database.h"
#include "core/library/library_stats.h"
#include "manual_clock.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <memory>

using namespace library_stats;

namespace {

// One record that a data row saves: its instant, source and text, and whether it is deleted right
// after saving.
struct Saved {
    QDateTime at;  // an instant (UTC)
    QString source;
    QString text;
    bool deleted = false;
};

}  // namespace

// Lets QList<Saved> serve as a QTest data column.
Q_DECLARE_METATYPE(Saved)

namespace {

using DayCounts = QMap<QString, qint64>;
// (day of week 0 = Monday, hour) -> count
using HourCounts = QMap<QPair<int, int>, qint64>;

QDateTime utc(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::UTC);
}

QString long_text(int n) {
    return QStringLiteral("Prompt number %1 with enough words to be a real prompt.").arg(n);
}

// Builds Filters in the order source, since, until, search; an empty field filters nothing, as the
// calls with an empty source show.
Filters only(const QString &source, const QString &since = {}, const QString &until = {},
             const QString &search = {}) {
    return Filters{source, since, until, search};
}

// tzset makes the C runtime read TZ again, so local days and hours in this same process follow the
// new zone.
void set_zone(const QByteArray &zone) {
    qputenv("TZ", zone);
    tzset();
}

}  // namespace

// Each library is built by hand, record by record, at chosen instants and in a chosen zone, then
// read through LibraryStats.
class TestLibraryStats : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    ManualClock clock_;
    std::unique_ptr<PromptStorage> store_;
    // TZ as found at start; a null value means it was unset and must be unset again at the end.
    QByteArray old_zone_;

    // The file name joins test function and data tag so each data row gets its own library;
    // removing the file first drops anything an earlier run left there.
    PromptStorage &open() {
        store_.reset();
        const QString path =
            dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) +
                          QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".db"));
        QFile::remove(path);
        store_ = std::make_unique<PromptStorage>(path, clock_);
        return *store_;
    }
    // The clock is set before the save, so the record's time is exactly the given instant.
    qint64 save(const QDateTime &at, const QString &source, const QString &text) {
        clock_.set(at);
        return store_->save_prompt(text, source, std::nullopt, {}, {}, true);
    }
    // A fresh LibraryStats over the store's own connection, so each figure reflects the library as
    // it is at that moment.
    LibraryStats stats() { return LibraryStats(store_->connection()); }

private Q_SLOTS:
    void initTestCase() { old_zone_ = qgetenv("TZ"); }
    void cleanupTestCase() {
        // The store is closed before the zone is put back.
        store_.reset();
        if (old_zone_.isNull()) {
            qunsetenv("TZ");
            tzset();
        } else {
            set_zone(old_zone_);
        }
    }

    void daysAndHours_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QList<Saved>>("saved");
        QTest::addColumn<DayCounts>("days");
        QTest::addColumn<HourCounts>("hours");
        const QString kimi = QStringLiteral("Kimi");

        QTest::newRow("empty") << QByteArray("UTC") << QList<Saved>{} << DayCounts{} << HourCounts{};
        // 09:00 UTC on a Friday gives day index 4, with Monday as 0, and hour 9.
        QTest::newRow("one prompt") << QByteArray("UTC")
                                    << QList<Saved>{{utc(2025, 3, 7, 9, 0), kimi, long_text(1)}}
                                    << DayCounts{{QStringLiteral("2025-03-07"), 1}}
                                    << HourCounts{{{4, 9}, 1}};
        // Of three records two are deleted, one of them on the same day as the live one; only the
        // live record is counted anywhere.
        QTest::newRow("tombstones left out")
            << QByteArray("UTC")
            << QList<Saved>{{utc(2025, 3, 7, 9, 0), kimi, long_text(1)},
                            {utc(2025, 3, 8, 10, 0), kimi, long_text(2), true},
                            {utc(2025, 3, 7, 11, 0), kimi, long_text(3), true}}
            << DayCounts{{QStringLiteral("2025-03-07"), 1}} << HourCounts{{{4, 9}, 1}};
        // Late in the evening west of Greenwich is the next day in UTC: the day is the device's.
        QTest::newRow("New York evening")
            << QByteArray("America/New_York") << QList<Saved>{{utc(2025, 3, 8, 4, 30), kimi, long_text(1)}}
            << DayCounts{{QStringLiteral("2025-03-07"), 1}} << HourCounts{{{4, 23}, 1}};
        // Shanghai is UTC+8: 16:30 UTC on a Friday is 00:30 on the Saturday, so the day counted is
        // the next one and the cell is day 5, hour 0.
        QTest::newRow("Shanghai past midnight")
            << QByteArray("Asia/Shanghai") << QList<Saved>{{utc(2025, 3, 7, 16, 30), kimi, long_text(1)}}
            << DayCounts{{QStringLiteral("2025-03-08"), 1}} << HourCounts{{{5, 0}, 1}};
        // Spring forward: 02:00 never happens; an hour apart in UTC is two hours apart on the wall.
        QTest::newRow("Berlin spring forward")
            << QByteArray("Europe/Berlin")
            << QList<Saved>{{utc(2025, 3, 30, 0, 30), kimi, long_text(1)},
                            {utc(2025, 3, 30, 1, 30), kimi, long_text(2)},
                            {utc(2025, 3, 30, 22, 30), kimi, long_text(3)}}
            << DayCounts{{QStringLiteral("2025-03-30"), 2}, {QStringLiteral("2025-03-31"), 1}}
            << HourCounts{{{6, 1}, 1}, {{6, 3}, 1}, {{0, 0}, 1}};
        // Fall back: 02:30 happens twice, both in the same hour of the same Sunday.
        QTest::newRow("Berlin fall back")
            << QByteArray("Europe/Berlin")
            << QList<Saved>{{utc(2025, 10, 26, 0, 30), kimi, long_text(1)},
                            {utc(2025, 10, 26, 1, 30), kimi, long_text(2)}}
            << DayCounts{{QStringLiteral("2025-10-26"), 2}} << HourCounts{{{6, 2}, 2}};
    }

    // Each data row sets the zone, opens a fresh library, saves and deletes as listed, then checks
    // every figure against the expected days and hours.
    void daysAndHours() {
        QFETCH(QByteArray, zone);
        QFETCH(QList<Saved>, saved);
        QFETCH(DayCounts, days);
        QFETCH(HourCounts, hours);
        // Only rows naming a zone other than UTC are skipped, and only when that environment
        // variable is set.
        if (!zone.isEmpty() && zone != "UTC" && qEnvironmentVariableIsSet("QUILLNEST_UNDER_WINE")) {
            // A Windows process takes its time zone from the system, not from TZ: the zone rows need a
            // system set to that zone, which a wine prefix made for the run is not.
            QSKIP("the time zone comes from the system on Windows, not from TZ");
        }
        // The zone is set before any save or read, so both see the same local time.
        set_zone(zone);
        open();
        for (const Saved &s : saved) {
            const qint64 id = save(s.at, s.source, s.text);
            if (s.deleted) {
                store_->delete_prompt(id);
            }
        }
        // Empty filters: the figures cover the whole library.
        const Figures figures = stats().all({});
        // In the New York row, 04:30 UTC is 23:30 the evening before at UTC−5, so the day counted
        // is the device's Friday and the cell is day 4, hour 23.
        QCOMPARE(figures.per_day, days);
        qint64 total = 0;
        // The expected total is the sum of the expected day counts.
        for (const qint64 n : days) {
            total += n;
        }
        QCOMPARE(figures.total, total);
        // total() on its own must agree with the total inside all().
        QCOMPARE(stats().total({}), total);
        // Only the non-zero cells of the 7 by 24 week grid go into the map, so it compares with
        // the sparse expected counts.
        HourCounts grid;
        for (int d = 0; d < 7; ++d) {
            for (int h = 0; h < 24; ++h) {
                if (figures.week_hours[size_t(d)][size_t(h)] != 0) {
                    grid.insert({d, h}, figures.week_hours[size_t(d)][size_t(h)]);
                }
            }
        }
        // In the spring row, 00:30, 01:30 and 22:30 UTC become 01:30 and 03:30 on the Sunday and
        // 00:30 on the Monday; in the fall row, 00:30 and 01:30 UTC both read 02:30, once before
        // and once after the clocks go back.
        QCOMPARE(grid, hours);
        qint64 in_buckets = 0;
        for (const qint64 n : figures.lengths.buckets) {
            in_buckets += n;
        }
        // Every counted record lands in exactly one length bucket.
        QCOMPARE(in_buckets, total);
        // Likewise each record is counted as exactly one of Chinese, English or other.
        QCOMPARE(figures.habits.chinese + figures.habits.english + figures.habits.other, total);
        QCOMPARE(figures.series.sources.isEmpty(), total == 0);
        // Every row's days are either a single day or two in a row, so the streak is 0 with no
        // records, 1 for a single day and 2 for the spring-forward pair.
        QCOMPARE(figures.habits.longest_streak, days.isEmpty() ? 0 : 1 + int(days.size() > 1));
    }

    // Four saves on four days in a row, two per source; each filter and combination must cut the
    // figures down to the matching records.
    void filtersNarrowEveryFigure() {
        set_zone("UTC");
        open();
        save(utc(2025, 3, 1, 8, 0), QStringLiteral("Kimi"), long_text(1));
        save(utc(2025, 3, 2, 9, 0), QStringLiteral("Kimi"),
             QStringLiteral("请帮我把这段话翻译成英文，语气要正式一些，谢谢你的帮助。"));
        save(utc(2025, 3, 3, 10, 0), QStringLiteral("Cursor"), long_text(3));
        save(utc(2025, 3, 4, 11, 0), QStringLiteral("Cursor"),
             QStringLiteral("Refactor the parser so that it "
                            "reads one token at a time."));
        QCOMPARE(stats().total(only(QStringLiteral("Kimi"))), 2);
        // Both ends of the since-until range are included: the second and third days give one
        // record each.
        QCOMPARE(stats().per_day(only({}, QStringLiteral("2025-03-02"), QStringLiteral("2025-03-03"))),
                 (DayCounts{{QStringLiteral("2025-03-02"), 1}, {QStringLiteral("2025-03-03"), 1}}));
        QCOMPARE(stats().total(only({}, {}, {}, QStringLiteral("parser"))), 1);
        // long_text(1) also contains the search word, but the source filter leaves only
        // long_text(3).
        QCOMPARE(stats().total(only(QStringLiteral("Cursor"), {}, {}, QStringLiteral("number"))), 1);
        // A search text is a value, never SQL.
        QCOMPARE(stats().total(only({}, {}, {}, QStringLiteral("' OR 1=1 --"))), 0);
        // The first source has one Chinese and one English text, saved on consecutive days, so its
        // streak is 2 from its first day.
        const Habits kimi = stats().habits(only(QStringLiteral("Kimi")));
        QCOMPARE(kimi.chinese, 1);
        QCOMPARE(kimi.english, 1);
        QCOMPARE(kimi.longest_streak, 2);
        QCOMPARE(kimi.streak_start, QStringLiteral("2025-03-01"));
        const SourceSeries cursor = stats().per_source(only(QStringLiteral("Cursor")));
        // With a source filter the series holds that source alone, with no folded column.
        QCOMPARE(cursor.sources, QStringList{QStringLiteral("Cursor")});
    }

    void smallSourcesFoldIntoOther() {
        set_zone("UTC");
        open();
        int n = 0;
        // Ten sources: S0 with 10 prompts down to S9 with 1; the two smallest fold into "other".
        for (int s = 0; s < 10; ++s) {
            for (int i = 0; i < 10 - s; ++i) {
                // Source s gets 10 − s saves at noon on consecutive days from a Monday, so S0
                // covers ten days and n ends at 55.
                save(utc(2025, 1, 6 + i, 12, 0), QStringLiteral("S%1").arg(s), long_text(++n));
            }
        }
        const SourceSeries series = stats().per_source({});
        // Ten days of data are grouped by weeks.
        QCOMPARE(series.period, SourceSeries::Period::Week);
        QCOMPARE(series.sources.size(), TOP_SOURCES + 1);
        QCOMPARE(series.sources.front(), QStringLiteral("S0"));
        // S8's 2 saves and S9's 1 fold into this last column.
        QCOMPARE(series.sources.back(), OTHER);
        // 2025-01-06 is a Monday: days 6..12 are one week, 13..15 the next.
        QCOMPARE(series.periods, (QStringList{QStringLiteral("2025-01-06"), QStringLiteral("2025-01-13")}));
        qint64 sum = 0;
        qint64 other = 0;
        for (const auto &row : series.counts) {
            for (const qint64 c : row) {
                sum += c;
            }
            // Each row is one period, and its last entry is the folded column.
            other += row.back();
        }
        // Folding loses nothing: all 55 saves are counted.
        QCOMPARE(sum, n);
        QCOMPARE(other, 2 + 1);
        // Asking for months explicitly puts all ten days into a single period.
        const SourceSeries months = stats().per_source({}, SourceSeries::Period::Month);
        QCOMPARE(months.periods, QStringList{QStringLiteral("2025-01")});

        // A span of more than half a year goes by months, empty months included.
        save(utc(2025, 9, 1, 12, 0), QStringLiteral("S0"), long_text(++n));
        // The new record lies eight months after the others, so the default switches to months:
        // nine periods from the first month to the ninth, and counts[4][0], S0 in the fifth month,
        // is an empty month kept as 0.
        const SourceSeries long_span = stats().per_source({});
        QCOMPARE(long_span.period, SourceSeries::Period::Month);
        QCOMPARE(long_span.periods.size(), 9);
        QCOMPARE(long_span.counts[4][0], 0);
    }

    void lengthsAndMedians() {
        set_zone("UTC");
        open();
        // A text of exactly chars ASCII letters.
        const auto text_of = [](int chars) { return QString(chars, QLatin1Char('x')); };
        // Kimi: 40, 60, 120 (median 60); Cursor: 35, 45 (median 40); a code point outside the BMP counts
        // once.
        for (const int chars : {40, 60, 120}) {
            // The hour only spreads the saves over the day.
            save(utc(2025, 3, 1, chars % 24, 0), QStringLiteral("Kimi"), text_of(chars));
        }
        // 34 letters plus one emoji make 36 UTF-16 units but 35 code points, which puts this text
        // in 30..49 beside 40 and 45.
        save(utc(2025, 3, 1, 1, 0), QStringLiteral("Cursor"),
             text_of(34) + QString::fromUcs4(U"\U0001F600", 1));
        save(utc(2025, 3, 1, 2, 0), QStringLiteral("Cursor"), text_of(45));
        const Lengths lengths = stats().lengths({});
        QCOMPARE(lengths.buckets[1], 3);  // 30..49: 35, 40, 45
        QCOMPARE(lengths.buckets[2], 1);  // 50..99
        QCOMPARE(lengths.buckets[3], 1);  // 100..199
        QCOMPARE(lengths.buckets[0], 0);
        // One median per source.
        QCOMPARE(lengths.median_by_source.size(), size_t(2));
        QCOMPARE(lengths.median_by_source[0].first, QStringLiteral("Kimi"));
        QCOMPARE(lengths.median_by_source[0].second, 60.0);
        // With two lengths the median is their mean: (35 + 45) / 2 = 40.
        QCOMPARE(lengths.median_by_source[1].second, 40.0);
    }

    // One text is shared by three sources on three days in a row; a deleted fourth copy and an
    // unrelated record follow.
    void repeatedTextsAndStreaks() {
        set_zone("UTC");
        open();
        const QString again = QStringLiteral("Summarise this article in five bullet points for me.");
        save(utc(2025, 3, 1, 9, 0), QStringLiteral("Kimi"), again);
        save(utc(2025, 3, 2, 9, 0), QStringLiteral("Cursor"), again);
        save(utc(2025, 3, 3, 9, 0), QStringLiteral("Claude"), again);
        // This copy is deleted, so it neither adds to the count nor becomes the last use.
        const qint64 gone = save(utc(2025, 3, 5, 9, 0), QStringLiteral("DeepSeek"), again);
        store_->delete_prompt(gone);
        save(utc(2025, 3, 6, 9, 0), QStringLiteral("Kimi"), long_text(1));
        const Habits habits = stats().habits({});
        QCOMPARE(habits.reused.size(), size_t(1));
        QCOMPARE(habits.reused[0].count, 3);
        QVERIFY(habits.reused[0].preview.contains(QStringLiteral("five bullet points")));
        // Last use is the third day, the latest live copy.
        QVERIFY(habits.reused[0].last_used.startsWith(QStringLiteral("2025-03-03")));
        // Days one to three form the streak; day four has no record, day five only the deleted
        // one, and day six stands alone.
        QCOMPARE(habits.longest_streak, 3);
        QCOMPARE(habits.streak_start, QStringLiteral("2025-03-01"));

        // No days: length 0 and a null start.
        QCOMPARE(longest_streak({}), (std::pair<int, QString>{0, QString()}));
        // Across a month's end and a leap day, repeated and unordered days.
        QCOMPARE(longest_streak({QStringLiteral("2024-03-01"), QStringLiteral("2024-02-28"),
                                 QStringLiteral("2024-02-29"), QStringLiteral("2024-02-29"),
                                 QStringLiteral("2024-01-01"), QStringLiteral("not a day")}),
                 (std::pair<int, QString>{3, QStringLiteral("2024-02-28")}));
    }
};

// Runs the test slots without a GUI application.
QTEST_GUILESS_MAIN(TestLibraryStats)
#include "test_library_stats.moc"
