// The trigram index behind search: the same rows as the LIKE scan, kept in step with every change,
// and built once for a library made before it existed.
#include "core/library/database.h"
#include "core/library/search_match.h"
#include "core/library/sync_record.h"
#include "manual_clock.h"

#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

// Record ids in the order returned, so comparisons check order as well as membership.
std::vector<qint64> ids(const std::vector<PromptRecord> &records) {
    std::vector<qint64> out;
    for (const PromptRecord &r : records) {
        out.push_back(r.id);
    }
    return out;
}

// What the plain scan answers: the search's own conditions without the index, with the source and
// day filters as the search applies them.
std::vector<qint64> scan(PromptStorage &store, const QString &query, int limit = 5000,
                         const QString &source = {}, const QString &day = {}) {
    // ?1 wraps the query in %, so any % or _ inside it keeps its LIKE meaning; SQLite's LIKE folds
    // case only for ASCII letters, which is why accented letters keep their case in these results.
    auto s = store.connection().prepare(
        "SELECT id FROM prompts WHERE is_deleted = 0 AND (content LIKE ?1 OR source_app LIKE ?1 OR "
        "window_title LIKE ?1) AND (?3 IS NULL OR source_app = ?3) AND (?4 IS NULL OR substr(created_at, 1, "
        "10) = ?4) ORDER BY created_at DESC LIMIT ?2");
    s.bind(1, QString(QLatin1Char('%') + query + QLatin1Char('%')))
        .bind(2, qint64(limit))
        .bind(3, source.isEmpty() ? QString() : source)
        .bind(4, day.isEmpty() ? QString() : day);
    std::vector<qint64> out;
    while (s.step()) {
        out.push_back(s.int64(0));
    }
    return out;
}

bool indexed(PromptStorage &store) {
    auto s = store.connection().prepare("SELECT count(*) FROM sqlite_master WHERE name = 'prompts_fts'");
    // True only when exactly one schema object is named prompts_fts.
    return s.step() && s.int64(0) == 1;
}

// A sync record with fixed source and creation time; only uuid, text and update time vary per
// call.
SyncRecord remote(const std::string &uuid, const std::string &content, const std::string &updated_at) {
    SyncRecord r = SyncRecord::object();
    r["uuid"] = uuid;
    r["content"] = content;
    r["source_app"] = "Kimi";
    r["created_at"] = "2025-01-01 00:00:00.000";
    r["updated_at"] = updated_at;
    return r;
}

}  // namespace

// Each search result is checked against the plain LIKE scan, on a new library file per test or
// data row.
class TestSearchIndex : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    // Counts the files made so far, so each call to fresh_path names a new library.
    int n_ = 0;
    QString fresh_path() { return dir_.filePath(QStringLiteral("lib%1.db").arg(n_++)); }

private Q_SLOTS:
    // Queries over case, non-ASCII text, source and title, LIKE wildcards, queries too short for a
    // run of three characters, and a deleted row.
    void same_rows_as_the_scan_data() {
        QTest::addColumn<QString>("query");
        QTest::newRow("ascii, other case") << QStringLiteral("PYTHON");
        QTest::newRow("mixed case word") << QStringLiteral("Parse The");
        QTest::newRow("chinese") << QStringLiteral("用户故事");
        QTest::newRow("non-ascii letters keep their case") << QStringLiteral("ÉCOLE");
        QTest::newRow("emoji and text") << QStringLiteral("😀 go");
        QTest::newRow("in the source") << QStringLiteral("chatg");
        QTest::newRow("in the window title") << QStringLiteral("Design Doc");
        QTest::newRow("underscore matches any one") << QStringLiteral("pars_ the");
        QTest::newRow("percent inside") << QStringLiteral("write%python");
        QTest::newRow("two characters: the scan") << QStringLiteral("py");
        QTest::newRow("wildcards only") << QStringLiteral("%_%");
        QTest::newRow("no run of three") << QStringLiteral("ab_cd");
        QTest::newRow("nothing matches") << QStringLiteral("zzzqqq");
        QTest::newRow("deleted row not shown") << QStringLiteral("tombstone");
    }
    void same_rows_as_the_scan() {
        QFETCH(QString, query);
        PromptStorage store(fresh_path());
        // A library created now already has the index.
        QVERIFY(indexed(store));
        const QString texts[] = {
            QStringLiteral("Write Python code to parse the log"),
            QStringLiteral("write some python, please"),
            QStringLiteral("请把需求整理成用户故事"),
            QStringLiteral("école de design"),
            QStringLiteral("École"),
            QStringLiteral("😀 go home"),
            QStringLiteral("pars3 the file"),
            QStringLiteral("a tombstone row"),
            QStringLiteral("abXcd"),
        };
        int i = 0;
        for (const QString &t : texts) {
            // Sources alternate between two names; only the fourth text gets a window title, so
            // title matches can be told from content matches.
            store.save_prompt(
                t, i % 2 ? QStringLiteral("ChatGPT") : QStringLiteral("Cursor"),
                i == 3 ? std::optional<QString>(QStringLiteral("design doc - editor")) : std::nullopt);
            ++i;
        }
        // The tombstone row is found and deleted, so both the search and the scan must leave it
        // out.
        const auto tomb = store.search_prompts(QStringLiteral("tombstone"));
        QCOMPARE(tomb.size(), size_t(1));
        store.delete_prompt(tomb.front().id);
        // The same ids in the same order.
        QCOMPARE(ids(store.search_prompts(query)), scan(store, query));
    }

    // The in-memory test (search_match) keeps exactly the rows the library's search returns, with the
    // source and day filters as well: a list can then narrow its rows without asking the library.
    void in_memory_test_keeps_the_same_rows_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("day");
        // A null QString, meaning no filter for that column.
        const QString none;
        const QString day = QStringLiteral("2025-03-08");
        QTest::newRow("ascii, other case") << QStringLiteral("PyThOn") << none << none;
        QTest::newRow("chinese") << QStringLiteral("用户") << none << none;
        QTest::newRow("chinese and english") << QStringLiteral("整理 user") << none << none;
        QTest::newRow("accented letters keep their case") << QStringLiteral("école") << none << none;
        QTest::newRow("greek keeps its case") << QStringLiteral("σ") << none << none;
        QTest::newRow("full-width keeps its case") << QStringLiteral("ａｂ") << none << none;
        QTest::newRow("sharp s is not ss") << QStringLiteral("STRASSE") << none << none;
        QTest::newRow("emoji") << QStringLiteral("😀 G") << none << none;
        QTest::newRow("underscore: one character, emoji included") << QStringLiteral("x_y") << none << none;
        QTest::newRow("percent inside") << QStringLiteral("write%python") << none << none;
        QTest::newRow("wildcards only") << QStringLiteral("%_%") << none << none;
        QTest::newRow("trailing underscore") << QStringLiteral("ab_") << none << none;
        QTest::newRow("text after U+0000 is not searched") << QStringLiteral("hidden") << none << none;
        QTest::newRow("query with U+0000 ends there") << QStringLiteral("tail\u0000zz") << none << none;
        QTest::newRow("in the source") << QStringLiteral("chatg") << none << none;
        QTest::newRow("in the window title") << QStringLiteral("DESIGN doc") << none << none;
        QTest::newRow("with a source") << QStringLiteral("python") << QStringLiteral("Cursor") << none;
        QTest::newRow("with a day") << QStringLiteral("python") << none << day;
        QTest::newRow("with both") << QStringLiteral("o") << QStringLiteral("ChatGPT") << day;
        QTest::newRow("nothing matches") << QStringLiteral("zzzqqq") << none << none;
    }
    void in_memory_test_keeps_the_same_rows() {
        QFETCH(QString, query);
        QFETCH(QString, source);
        QFETCH(QString, day);
        // Starts 10 ms before midnight and moves 3 ms a reading; with the extra millisecond after
        // each save, later rows fall on the next day.
        ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59, 990)), 3);
        PromptStorage store(fresh_path(), clock);
        const QString texts[] = {
            QStringLiteral("Write Python code to parse the log"),
            QStringLiteral("write some PYTHON, please"),
            QStringLiteral("请把需求整理成用户故事 user story"),
            QStringLiteral("École de design"),
            QStringLiteral("école"),
            QStringLiteral("ΣΊΣΥΦΟΣ"),
            QStringLiteral("σίσυφος"),
            QStringLiteral("ＡＢ full width"),
            QStringLiteral("ａｂ full width"),
            QStringLiteral("straße"),
            QStringLiteral("😀 go home"),
            QStringLiteral("x😀y and xzy"),
            QStringLiteral("abc"),
            QStringLiteral("ab"),
            QStringLiteral("shown\u0000hidden"),
            QStringLiteral("a tail"),
            QStringLiteral("tail first"),
            QStringLiteral("50% off_sale"),
        };
        int i = 0;
        for (const QString &t : texts) {
            store.save_prompt(
                t, i % 3 ? QStringLiteral("ChatGPT") : QStringLiteral("Cursor"),
                i == 4 ? std::optional<QString>(QStringLiteral("design doc - editor")) : std::nullopt);
            clock.time = clock.time.addMSecs(1);  // the rows fall on two days
            ++i;
        }
        // Built from the query alone; usable() must hold for every query in the data.
        const search_match::Fragment fragment(query);
        QVERIFY(fragment.usable());
        std::vector<qint64> kept;
        // An empty query with the same source and day filters, after which the fragment alone
        // decides which rows stay.
        for (const PromptRecord &r : store.search_prompts({}, source, day)) {
            if (fragment.matches(r)) {
                kept.push_back(r.id);
            }
        }
        const std::vector<qint64> expected = ids(store.search_prompts(query, source, day));
        QCOMPARE(kept, expected);
        // The search itself also agrees with the plain scan, so all three ways give the same rows.
        QCOMPARE(expected, scan(store, query, 5000, source, day));
    }

    // A fragment that a thousand rows and more share takes the other way through the index (walking
    // the rows newest first); the rows and their order are still the scan's, up to the limit.
    void common_fragment_same_rows_as_the_scan() {
        const ManualClock clock(QDateTime(QDate(2025, 3, 7), QTime(9, 0, 0, 7)), 7);  // 7 ms a reading
        PromptStorage store(fresh_path(), clock);
        // One transaction around all 1500 saves, committed once at the end.
        store.connection().exec("BEGIN");
        for (int i = 0; i < 1500; ++i) {
            store.save_prompt(QStringLiteral("Shared fragment, prompt %1 of many").arg(i),
                              QStringLiteral("Kimi"), std::nullopt, {}, {}, true);
        }
        store.connection().exec("COMMIT");
        // Gaps near the oldest, in the middle and at the newest end, which a newest-first walk
        // must step over.
        store.delete_prompts({3, 700, 1499});
        // Limits below, inside and above the 1497 live rows.
        for (const int limit : {10, 1200, 5000}) {
            QCOMPARE(ids(store.search_prompts(QStringLiteral("SHARED frag"), {}, {}, false, limit)),
                     scan(store, QStringLiteral("SHARED frag"), limit));
            // The underscore stands for any one character after 14.
            QCOMPARE(ids(store.search_prompts(QStringLiteral("prompt 14_"), {}, {}, false, limit)),
                     scan(store, QStringLiteral("prompt 14_"), limit));
        }
    }

    // Every way a row's searched text changes reaches the index inside the change's own transaction.
    void index_follows_every_change() {
        PromptStorage store(fresh_path());
        const qint64 id =
            store.save_prompt(QStringLiteral("first draft about kittens"), QStringLiteral("Kimi"));
        // The substring kitten finds kittens.
        QCOMPARE(ids(store.search_prompts(QStringLiteral("kitten"))), std::vector<qint64>{id});

        // A newer remote version replaces the text (an hour ahead: far-future times are not trusted).
        const std::string later = library_timestamp(QDateTime::currentDateTime().addSecs(3600)).toStdString();
        // The record's uuid, so the remote version addresses the same row.
        const auto uuid = [&] {
            auto s = store.connection().prepare("SELECT uuid FROM prompts WHERE id = ?1");
            s.bind(1, id);
            s.step();
            return s.text(0).toStdString();
        }();
        QCOMPARE(store.upsert_sync_record(remote(uuid, "all about puppies", later)), MergeOutcome::Updated);
        // The old text is gone from the index and the new one is found.
        QVERIFY(store.search_prompts(QStringLiteral("kitten")).empty());
        QCOMPARE(ids(store.search_prompts(QStringLiteral("puppies"))), std::vector<qint64>{id});

        // A record that arrives by sync, and a removal for good.
        QCOMPARE(store.upsert_sync_record(remote("u-2", "ferrets too", later)), MergeOutcome::Added);
        QCOMPARE(store.search_prompts(QStringLiteral("ferret")).size(), size_t(1));
        store.delete_prompt(id);
        store.purge_deleted();
        // Queried on the index table itself, since search skips deleted rows anyway: after the
        // purge no entry for the old text may remain.
        auto rows =
            store.connection().prepare("SELECT count(*) FROM prompts_fts WHERE prompts_fts MATCH 'puppies'");
        QVERIFY(rows.step());
        QCOMPARE(rows.int64(0), qint64(0));

        // A write that fails changes neither the row nor the index.
        {
            // The transaction ends with the block without any commit.
            sqlite::Transaction tx(store.connection());
            store.save_prompt(QStringLiteral("never committed hamsters"), QStringLiteral("Kimi"));
        }
        QVERIFY(store.search_prompts(QStringLiteral("hamster")).empty());
        // The rows saved earlier still match the scan.
        QCOMPARE(ids(store.search_prompts(QStringLiteral("ferret"))), scan(store, QStringLiteral("ferret")));
    }

    // A library from before the index: opened once, it is indexed, and searches find its old rows.
    void older_library_is_indexed_once() {
        const QString path = fresh_path();
        {
            PromptStorage store(path);
            store.save_prompt(QStringLiteral("an old prompt about gardens"), QStringLiteral("Kimi"));
            // Drops the index table and its three triggers, leaving the library in the shape it
            // had before the index.
            store.connection().exec(
                "DROP TRIGGER prompts_fts_insert; DROP TRIGGER prompts_fts_delete; "
                "DROP TRIGGER prompts_fts_update; DROP TABLE prompts_fts");
            // Written straight into prompts, with no trigger left to index it.
            store.connection().exec(
                "INSERT INTO prompts (content, source_app, content_hash, is_deleted, created_at) "
                "VALUES ('written by an older version: orchards', 'Kimi', 'h2', 0, '2025-01-02 00:00:00')");
            QVERIFY(!indexed(store));
        }
        // Reopening builds the index, covering both the old row and the one inserted directly.
        PromptStorage store(path);
        QVERIFY(indexed(store));
        QCOMPARE(store.search_prompts(QStringLiteral("gardens")).size(), size_t(1));
        // An upper-case stem still finds orchards.
        QCOMPARE(store.search_prompts(QStringLiteral("ORCHARD")).size(), size_t(1));
        // FTS5's integrity-check command raises an error when the index and its content disagree;
        // here it must not.
        QVERIFY_THROWS_NO_EXCEPTION(
            store.connection().exec("INSERT INTO prompts_fts (prompts_fts) VALUES ('integrity-check')"));
    }
};

// Runs the test slots without a GUI application.
QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_search_index.moc"
