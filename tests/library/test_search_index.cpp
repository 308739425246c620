// The trigram index behind search: the same rows as the LIKE scan, kept in step with every change,
// and built once for a library made before it existed.
#include "core/library/database.h"
#include "core/library/sync_record.h"

#include <QTemporaryDir>
#include <QTest>

#include <vector>

namespace {

std::vector<qint64> ids(const std::vector<PromptRecord> &records) {
    std::vector<qint64> out;
    for (const PromptRecord &r : records) {
        out.push_back(r.id);
    }
    return out;
}

// What the plain scan answers: the search's own conditions without the index.
std::vector<qint64> scan(PromptStorage &store, const QString &query, int limit = 5000) {
    auto s = store.connection().prepare(
        "SELECT id FROM prompts WHERE is_deleted = 0 AND (content LIKE ?1 OR source_app LIKE ?1 OR "
        "window_title LIKE ?1) ORDER BY created_at DESC LIMIT ?2");
    s.bind(1, QString(QLatin1Char('%') + query + QLatin1Char('%'))).bind(2, qint64(limit));
    std::vector<qint64> out;
    while (s.step()) {
        out.push_back(s.int64(0));
    }
    return out;
}

bool indexed(PromptStorage &store) {
    auto s = store.connection().prepare("SELECT count(*) FROM sqlite_master WHERE name = 'prompts_fts'");
    return s.step() && s.int64(0) == 1;
}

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

class TestSearchIndex : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int n_ = 0;
    QString fresh_path() { return dir_.filePath(QStringLiteral("lib%1.db").arg(n_++)); }

private Q_SLOTS:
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
            store.save_prompt(
                t, i % 2 ? QStringLiteral("ChatGPT") : QStringLiteral("Cursor"),
                i == 3 ? std::optional<QString>(QStringLiteral("design doc - editor")) : std::nullopt);
            ++i;
        }
        const auto tomb = store.search_prompts(QStringLiteral("tombstone"));
        QCOMPARE(tomb.size(), size_t(1));
        store.delete_prompt(tomb.front().id);
        QCOMPARE(ids(store.search_prompts(query)), scan(store, query));
    }

    // A fragment that a thousand rows and more share takes the other way through the index (walking
    // the rows newest first); the rows and their order are still the scan's, up to the limit.
    void common_fragment_same_rows_as_the_scan() {
        QDateTime time(QDate(2025, 3, 7), QTime(9, 0));
        PromptStorage store(fresh_path(), [&time] { return time = time.addMSecs(7); });
        store.connection().exec("BEGIN");
        for (int i = 0; i < 1500; ++i) {
            store.save_prompt(QStringLiteral("Shared fragment, prompt %1 of many").arg(i),
                              QStringLiteral("Kimi"), std::nullopt, {}, {}, true);
        }
        store.connection().exec("COMMIT");
        store.delete_prompts({3, 700, 1499});
        for (const int limit : {10, 1200, 5000}) {
            QCOMPARE(ids(store.search_prompts(QStringLiteral("SHARED frag"), {}, {}, false, limit)),
                     scan(store, QStringLiteral("SHARED frag"), limit));
            QCOMPARE(ids(store.search_prompts(QStringLiteral("prompt 14_"), {}, {}, false, limit)),
                     scan(store, QStringLiteral("prompt 14_"), limit));
        }
    }

    // Every way a row's searched text changes reaches the index inside the change's own transaction.
    void index_follows_every_change() {
        PromptStorage store(fresh_path());
        const qint64 id =
            store.save_prompt(QStringLiteral("first draft about kittens"), QStringLiteral("Kimi"));
        QCOMPARE(ids(store.search_prompts(QStringLiteral("kitten"))), std::vector<qint64>{id});

        // A newer remote version replaces the text (an hour ahead: far-future times are not trusted).
        const std::string later = library_timestamp(QDateTime::currentDateTime().addSecs(3600)).toStdString();
        const auto uuid = [&] {
            auto s = store.connection().prepare("SELECT uuid FROM prompts WHERE id = ?1");
            s.bind(1, id);
            s.step();
            return s.text(0).toStdString();
        }();
        QCOMPARE(store.upsert_sync_record(remote(uuid, "all about puppies", later)), MergeOutcome::Updated);
        QVERIFY(store.search_prompts(QStringLiteral("kitten")).empty());
        QCOMPARE(ids(store.search_prompts(QStringLiteral("puppies"))), std::vector<qint64>{id});

        // A record that arrives by sync, and a removal for good.
        QCOMPARE(store.upsert_sync_record(remote("u-2", "ferrets too", later)), MergeOutcome::Added);
        QCOMPARE(store.search_prompts(QStringLiteral("ferret")).size(), size_t(1));
        store.delete_prompt(id);
        store.purge_deleted();
        auto rows =
            store.connection().prepare("SELECT count(*) FROM prompts_fts WHERE prompts_fts MATCH 'puppies'");
        QVERIFY(rows.step());
        QCOMPARE(rows.int64(0), qint64(0));

        // A write that fails changes neither the row nor the index.
        {
            sqlite::Transaction tx(store.connection());
            store.save_prompt(QStringLiteral("never committed hamsters"), QStringLiteral("Kimi"));
        }
        QVERIFY(store.search_prompts(QStringLiteral("hamster")).empty());
        QCOMPARE(ids(store.search_prompts(QStringLiteral("ferret"))), scan(store, QStringLiteral("ferret")));
    }

    // A library from before the index: opened once, it is indexed, and searches find its old rows.
    void older_library_is_indexed_once() {
        const QString path = fresh_path();
        {
            PromptStorage store(path);
            store.save_prompt(QStringLiteral("an old prompt about gardens"), QStringLiteral("Kimi"));
            store.connection().exec(
                "DROP TRIGGER prompts_fts_insert; DROP TRIGGER prompts_fts_delete; "
                "DROP TRIGGER prompts_fts_update; DROP TABLE prompts_fts");
            store.connection().exec(
                "INSERT INTO prompts (content, source_app, content_hash, is_deleted, created_at) "
                "VALUES ('written by an older version: orchards', 'Kimi', 'h2', 0, '2025-01-02 00:00:00')");
            QVERIFY(!indexed(store));
        }
        PromptStorage store(path);
        QVERIFY(indexed(store));
        QCOMPARE(store.search_prompts(QStringLiteral("gardens")).size(), size_t(1));
        QCOMPARE(store.search_prompts(QStringLiteral("ORCHARD")).size(), size_t(1));
        QVERIFY_THROWS_NO_EXCEPTION(
            store.connection().exec("INSERT INTO prompts_fts (prompts_fts) VALUES ('integrity-check')"));
    }
};

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_search_index.moc"
