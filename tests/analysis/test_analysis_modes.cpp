/*
 * Checks the prompt-analysis helpers against a fake library query that returns records in stored
 * order and logs each call as "date|limit". The tests cover the translation keys built from mode
 * and scope names, which records each scope picks and with what query, and the text corpus built
 * from the picked records. Date scopes run against a fixed day, so the window edges can be hit to
 * the millisecond. The corpus tests check the header in both languages, the item cap, and the
 * per-item cut counted in code points.
 */
#include "core/analysis/analysis_modes.h"

#include <QTest>

#include <stdexcept>

using analysis_modes::AnalysisRecord;
using Records = std::vector<AnalysisRecord>;

// Lets a vector of records serve as a QTest data column.
Q_DECLARE_METATYPE(Records)

namespace {

// Records differ only by created_at unless content or source is given. The selection tests use
// single letters as created_at to tell records apart.
AnalysisRecord record(const QString &created_at, const QString &content = QStringLiteral("x"),
                      const QString &source = QStringLiteral("cursor")) {
    return {content, source, created_at};
}

// A library of the given records (newest first) that remembers how it was asked.
struct FakeLibrary {
    Records records;
    QStringList calls;

    // Takes records in stored order, keeping those whose created_at starts with `date` (an empty
    // date keeps all), and stops at `limit` matches. The limit therefore counts matching records,
    // not all records.
    analysis_modes::LibraryQuery query() {
        return [this](const QString &date, int limit) {
            // Logged so tests can check the date prefix and limit that scope_prompts asked for.
            calls.append(date + QLatin1Char('|') + QString::number(limit));
            Records out;
            for (const AnalysisRecord &r : records) {
                if (int(out.size()) == limit) {
                    break;
                }
                if (date.isEmpty() || r.created_at.startsWith(date)) {
                    out.push_back(r);
                }
            }
            return out;
        };
    }
};

// Results are compared by created_at alone.
QStringList created(const Records &records) {
    QStringList out;
    for (const AnalysisRecord &r : records) {
        out.append(r.created_at);
    }
    return out;
}

}  // namespace

class TestAnalysisModes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The translator echoes keys, so each helper returns the key it asked for. Modes become
    // ai_mode_<name>, with _desc, _sys or _ins added; scopes become ai_scope_<name>. Each call
    // asks exactly once.
    void translationKeys() {
        QStringList asked;
        const analysis_modes::Translate tr = [&asked](const QString &key) {
            asked.append(key);
            return key;  // what a table without the key answers
        };
        QCOMPARE(analysis_modes::mode_label(tr, QStringLiteral("polish")), QStringLiteral("ai_mode_polish"));
        QCOMPARE(analysis_modes::mode_desc(tr, QStringLiteral("custom")),
                 QStringLiteral("ai_mode_custom_desc"));
        QCOMPARE(analysis_modes::mode_system(tr, QStringLiteral("style")),
                 QStringLiteral("ai_mode_style_sys"));
        QCOMPARE(analysis_modes::mode_instruction(tr, QStringLiteral("talent")),
                 QStringLiteral("ai_mode_talent_ins"));
        QCOMPARE(analysis_modes::scope_label(tr, QStringLiteral("d7")), QStringLiteral("ai_scope_d7"));
        QCOMPARE(asked.size(), 5);
        QCOMPARE(analysis_modes::MODES.first(), QStringLiteral("polish"));
        QCOMPARE(analysis_modes::MODES.last(), QStringLiteral("custom"));
    }

    void selectionScopes() {
        FakeLibrary library{{record(QStringLiteral("2025-03-10 08:00:00.000"))}, {}};
        const Records checked{record(QStringLiteral("b")), record(QStringLiteral("a"))};
        const auto current = std::optional<AnalysisRecord>(record(QStringLiteral("c")));

        // The current and checked scopes use only the passed selection: without one they give
        // nothing, and the library is never queried.
        QVERIFY(
            analysis_modes::scope_prompts(QStringLiteral("current"), library.query(), std::nullopt, checked)
                .empty());
        QVERIFY(
            analysis_modes::scope_prompts(QStringLiteral("checked"), library.query(), current, std::nullopt)
                .empty());
        QCOMPARE(created(analysis_modes::scope_prompts(QStringLiteral("current"), library.query(), current,
                                                       checked)),
                 QStringList{QStringLiteral("c")});
        QCOMPARE(created(analysis_modes::scope_prompts(QStringLiteral("checked"), library.query(), current,
                                                       checked)),
                 (QStringList{QStringLiteral("b"), QStringLiteral("a")}));
        QVERIFY(library.calls.isEmpty());
        // With an empty query function, the date scopes also give nothing instead of failing.
        for (const QString &scope : {QStringLiteral("today"), QStringLiteral("d7"), QStringLiteral("all")}) {
            QVERIFY(analysis_modes::scope_prompts(scope, {}, current, checked).empty());
        }
    }

    void dateScopes_data() {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<Records>("library");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QStringList>("expected");
        // Newest first, with records just inside and just outside each window's midnight edge. The
        // record with an empty created_at is dropped by every date window but kept by the
        // catch-all scope.
        const Records edges{record(QStringLiteral("2025-03-10 09:00:00.000")),
                            record(QStringLiteral("2025-03-03 00:00:00.000")),
                            record(QStringLiteral("2025-03-02 23:59:59.999")),
                            record(QString()),
                            record(QStringLiteral("2025-02-08 00:00:00.000")),
                            record(QStringLiteral("2025-02-07 23:59:59.999"))};
        // today asks the library for today's date prefix with a limit of 500, so the filtering
        // happens in the query.
        QTest::newRow("today") << QStringLiteral("today") << edges << QStringLiteral("2025-03-10|500")
                               << QStringList{QStringLiteral("2025-03-10 09:00:00.000")};
        // d7 and d30 query without a date, with limits of 2000 and 3000, and filter afterwards. d7
        // keeps records from midnight seven days back, so the record one millisecond earlier is
        // out: today plus seven earlier days, eight in all.
        QTest::newRow("d7: eight calendar days") << QStringLiteral("d7") << edges << QStringLiteral("|2000")
                                                 << QStringList{QStringLiteral("2025-03-10 09:00:00.000"),
                                                                QStringLiteral("2025-03-03 00:00:00.000")};
        // d30 works the same way from midnight thirty days back: the record at that midnight is
        // kept, and the one a millisecond before is not.
        QTest::newRow("d30") << QStringLiteral("d30") << edges << QStringLiteral("|3000")
                             << QStringList{QStringLiteral("2025-03-10 09:00:00.000"),
                                            QStringLiteral("2025-03-03 00:00:00.000"),
                                            QStringLiteral("2025-03-02 23:59:59.999"),
                                            QStringLiteral("2025-02-08 00:00:00.000")};
        // Any other scope name fetches up to 1000 records without a date and keeps every one.
        QTest::newRow("unknown key is all")
            << QStringLiteral("year") << edges << QStringLiteral("|1000") << created(edges);
    }

    void dateScopes() {
        QFETCH(QString, scope);
        QFETCH(Records, library);
        QFETCH(QString, call);
        QFETCH(QStringList, expected);
        FakeLibrary fake{library, {}};
        // The fixed day makes the windows independent of the day the test runs.
        const Records got = analysis_modes::scope_prompts(scope, fake.query(), std::nullopt, std::nullopt,
                                                          QDate(2025, 3, 10));
        QCOMPARE(created(got), expected);
        QCOMPARE(fake.calls, QStringList{call});
    }

    // The 2000 limit applies to the query, before the window filter, so 2100 recent records yield
    // 2000.
    void recordLimitComesBeforeTheDateFilter() {
        // 2,500 records, the newest 2,100 within the last seven days: only the newest 2,000 are looked at.
        FakeLibrary library;
        for (int i = 0; i < 2500; ++i) {
            library.records.push_back(record(i < 2100 ? QStringLiteral("2025-03-09 12:00:00.000")
                                                      : QStringLiteral("2025-01-01 12:00:00.000")));
        }
        QCOMPARE(analysis_modes::scope_prompts(QStringLiteral("d7"), library.query(), std::nullopt,
                                               std::nullopt, QDate(2025, 3, 10))
                     .size(),
                 size_t(2000));
    }

    // Every scope after the first two goes to the throwing query. Each must give an empty list, so
    // the exception never escapes scope_prompts.
    void failingLibraryGivesNothing() {
        const analysis_modes::LibraryQuery broken = [](const QString &, int) -> Records {
            throw std::runtime_error("database is locked");
        };
        for (const QString &scope : analysis_modes::SCOPES.mid(2)) {
            QVERIFY(analysis_modes::scope_prompts(scope, broken, std::nullopt, std::nullopt).empty());
        }
    }

    void corpusExample_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("expected");
        // A count header, then for each record a blank line, a "[n] source=… time=…" line, and the
        // content with its line breaks kept. Milliseconds are dropped from the time, and an empty
        // source prints as "-".
        QTest::newRow("en") << QStringLiteral("en")
                            << QStringLiteral(
                                   "2 prompts in total\n\n"
                                   "[1] source=Cursor time=2025-03-02 10:15:07\nfirst line\nsecond line\n\n"
                                   "[2] source=- time=2025-03-01 09:00:00\n第二条");
        QTest::newRow("zh") << QStringLiteral("zh")
                            << QStringLiteral(
                                   "共 2 条提示词\n\n"
                                   "[1] 来源=Cursor 时间=2025-03-02 10:15:07\nfirst line\nsecond line\n\n"
                                   "[2] 来源=- 时间=2025-03-01 09:00:00\n第二条");
        // An empty language gets the Chinese labels. The trailing '*' marks a row where only the
        // start is compared.
        QTest::newRow("no language is Chinese") << QString() << QStringLiteral("共 2 条提示词*");
    }

    void corpusExample() {
        QFETCH(QString, language);
        QFETCH(QString, expected);
        const Records records{
            {QStringLiteral("first line\nsecond line"), QStringLiteral("Cursor"),
             QStringLiteral("2025-03-02 10:15:07.123")},
            {QStringLiteral("第二条"), QString(), QStringLiteral("2025-03-01 09:00:00.000")}};
        // 60 is the item cap and 1200 the per-item cut, as the two tests below show.
        const QString corpus = analysis_modes::build_corpus(records, 60, 1200, language);
        if (expected.endsWith(QLatin1Char('*'))) {
            QVERIFY(corpus.startsWith(expected.chopped(1) + QStringLiteral("\n\n[1] 来源=")));
        } else {
            QCOMPARE(corpus, expected);
        }
    }

    void corpusLimits_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("head");
        QTest::addColumn<int>("items");
        // Above the cap, the header gives the total and how many items were used; at exactly the
        // cap it gives the total alone.
        QTest::newRow("75 en") << 75 << QStringLiteral("en")
                               << QStringLiteral("75 prompts in total (first 60 used for this analysis)")
                               << 60;
        QTest::newRow("75 zh") << 75 << QStringLiteral("zh")
                               << QStringLiteral("共 75 条提示词（本次分析取前 60 条）") << 60;
        QTest::newRow("exactly 60") << 60 << QStringLiteral("en") << QStringLiteral("60 prompts in total")
                                    << 60;
    }

    void corpusLimits() {
        QFETCH(int, count);
        QFETCH(QString, language);
        QFETCH(QString, head);
        QFETCH(int, items);
        Records records;
        for (int i = 1; i <= count; ++i) {
            records.push_back(
                record(QStringLiteral("2025-03-01 00:00:00.000"), QStringLiteral("p%1").arg(i)));
        }
        const QString corpus = analysis_modes::build_corpus(records, 60, 1200, language);
        QCOMPARE(corpus.section(QLatin1Char('\n'), 0, 0), head);
        // Each item begins with a blank line and then '[', so counting that pattern counts the
        // items. The corpus then ends with the last used item, p60.
        QCOMPARE(corpus.count(QStringLiteral("\n\n[")), items);
        QVERIFY(corpus.endsWith(QStringLiteral("\np%1").arg(items)));
    }

    void corpusCutsByCharacters() {
        // 5,000 characters mixing Chinese and characters outside the basic plane (two UTF-16 units each).
        QString content;
        // Each piece is three code points in four UTF-16 units. The loop runs until the content
        // holds at least 10000 units.
        while (content.size() < 10000) {
            content += QStringLiteral("字😀a");
        }
        const QString corpus = analysis_modes::build_corpus({record(QStringLiteral("t"), content)}, 60, 1200,
                                                            QStringLiteral("en"));
        // Starting at section 3 skips the header, the blank line and the "[1]" line, leaving only
        // the content.
        const QString item = corpus.section(QLatin1Char('\n'), 3);
        // The cut counts code points, not UTF-16 units, and the item that remains is a plain
        // prefix of the content.
        QCOMPARE(item.toUcs4().size(), 1200);
        QVERIFY(content.startsWith(item));
        // No records give an empty corpus, with no header at all.
        QCOMPARE(analysis_modes::build_corpus({}, 60, 1200, QStringLiteral("en")), QString());
    }
};

QTEST_GUILESS_MAIN(TestAnalysisModes)
#include "test_analysis_modes.moc"
