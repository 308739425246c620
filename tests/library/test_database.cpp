/*
 * Exercises PromptStorage, a library of prompts kept in an SQLite file: saving, timestamps, tags,
 * search, soft deletion, de-duplication on save, schema migration, refusal of unusable files,
 * read-only and locked libraries, and tidying of existing records. Qt Test runs init before every
 * test function, so each test opens its store on a fresh temporary file and uses a clock that
 * starts at the same local time and advances one millisecond per reading. Because readings are
 * predictable, tests call peek just before an operation to learn the exact timestamp it will
 * write. The larger tests replay a seeded random run and compare the store's decisions with a
 * plain reference computed straight from the rows through dedupe::Deduper.
 */
#include "core/common/text_utils.h"
#include "core/library/database.h"
#include "core/library/dedupe.h"
#include "manual_clock.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>

using dedupe::DedupeRules;

namespace {

// A clock that starts at a fixed local time and moves on by a millisecond at every reading.
struct SteppedClock : ManualClock {
    // Every reading advances the time by the 1 ms step. Two stamps therefore differ unless a test
    // sets step_ms to 0, and tests set time directly when they need particular days or gaps.
    SteppedClock() : ManualClock(QDateTime(QDate(2025, 3, 7), QTime(9, 0, 0)), 1) {}
    // Formats the current time without taking a reading, so the clock does not move. The result is
    // the stamp the next reading will return, which lets a test know a save's timestamp before
    // making the save.
    QString peek() const { return library_timestamp(time); }
};

// Exact, containment and absorb checks are on and similarity is off. Tests that switch similarity
// on also set their own threshold, so 0.92 has an effect only if a caller enables similar without
// changing it.
DedupeRules default_rules() {
    DedupeRules r;
    r.exact = true;
    r.containment = true;
    r.absorb = true;
    r.similar = false;
    r.threshold = 0.92;
    return r;
}

// Binds the single parameter ?1 to id and returns the first column of the first row. "<no row>"
// makes a missing row show up in a QCOMPARE as a readable mismatch instead of an empty string.
// Queries that need no id end in "AND ?1" and are given 1, so the bind still has a placeholder.
QString column_text(PromptStorage &store, const char *sql, qint64 id) {
    auto s = store.connection().prepare(sql);
    s.bind(1, id);
    return s.step() ? s.text(0) : QStringLiteral("<no row>");
}

// Builds exactly n code points from mixed Han, ASCII and a non-BMP emoji. The emoji is one code
// point but two UTF-16 units. One cycle of the four pieces is 5 + 15 + 1 + 6 = 27 code points. The
// loop stops once the count reaches n, and text::left then cuts the surplus by code points, as the
// 50000 char_count check below expects.
QString long_text(int n) {
    QString s;
    const QString pieces[] = {QStringLiteral("写一个函数"), QStringLiteral(" parse the log "),
                              QStringLiteral("😀"), QStringLiteral("并解释原因。")};
    int count = 0;
    for (int i = 0; count < n; ++i) {
        const QString &p = pieces[i % 4];
        s += p;
        count += int(text::length(p));
    }
    return text::left(s, n);
}

// An old library: the table as first released, without the five later columns.
void write_old_library(const QString &path, int rows) {
    // Writes the eleven original columns only. Opening this file through PromptStorage must then
    // add the later columns in place.
    sqlite::Database db;
    db.open(path);
    db.exec(
        "CREATE TABLE prompts (id INTEGER PRIMARY KEY AUTOINCREMENT, content TEXT NOT NULL, source_app TEXT "
        "NOT NULL, "
        "window_title TEXT, process_name TEXT, char_count INTEGER, content_hash TEXT UNIQUE, "
        "created_at DATETIME DEFAULT CURRENT_TIMESTAMP, tags TEXT, starred BOOLEAN DEFAULT 0, "
        "is_deleted BOOLEAN DEFAULT 0)");
    for (int i = 0; i < rows; ++i) {
        auto ins = db.prepare(
            "INSERT INTO prompts (content, source_app, char_count, content_hash, created_at, tags, "
            "is_deleted) "
            "VALUES (?1, 'Cursor', 10, ?2, ?3, '[]', ?4)");
        // Each row gets a different content, so content_hash, which is UNIQUE in this schema,
        // never collides between rows.
        const QString content = QStringLiteral("old prompt number %1  with  spaces").arg(i);
        ins.bind(1, content)
            .bind(2, content_hash(content, QStringLiteral("Cursor")))
            .bind(3, QStringLiteral("2024-01-0%1 10:00:00").arg(i % 9 + 1))
            .bind(4, qint64(i == 0 ? 1 : 0))
            .run();
    }
}

}  // namespace

// Each test function builds its own store through open(). The only state shared between tests is
// the temporary directory and the clock, and init resets both.
class TestDatabase : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Stores opened with this clock stamp created_at, updated_at and deleted_at from it. A test
    // can set time or step_ms directly to place records on chosen days or to make stamps equal.
    SteppedClock clock_;

    // Every store in a test, including second connections, opens this same file, so they all see
    // each other's rows.
    QString path() const { return dir_->filePath(QStringLiteral("prompts.db")); }
    // Tests need no flush to disk at every commit (it costs tens of milliseconds on some machines).
    std::unique_ptr<PromptStorage> open() {
        // The store is built around the test's clock, so all of its timestamps are predictable.
        auto store = std::make_unique<PromptStorage>(path(), clock_);
        store->connection().exec("PRAGMA synchronous = OFF");
        return store;
    }

private Q_SLOTS:
    // Qt Test calls this before each test function. A new QTemporaryDir means every test starts on
    // a file that does not exist yet.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // Reuses the start time from a freshly built SteppedClock, undoing any time a previous
        // test set.
        clock_.set(SteppedClock().time);
        // keptCandidatesDecideAsThePlainQuery sets the step to 0 for a while, so the step is
        // restored here as well.
        clock_.step_ms = 1;
    }

    void timestampFormat_data() {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("text");
        // The milliseconds are padded to three digits: 42 ms is written as ".042".
        QTest::newRow("padded") << QDateTime(QDate(2025, 3, 7), QTime(9, 5, 3, 42))
                                << QStringLiteral("2025-03-07 09:05:03.042");
        QTest::newRow("end of year") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999))
                                     << QStringLiteral("2024-12-31 23:59:59.999");
        QTest::newRow("whole second")
            << QDateTime(QDate(2025, 1, 1), QTime(0, 0)) << QStringLiteral("2025-01-01 00:00:00.000");
    }
    void timestampFormat() {
        QFETCH(QDateTime, time);
        QFETCH(QString, text);
        QCOMPARE(library_timestamp(time), text);
        // The UTC form of the same instant must produce the same local-time text, so
        // library_timestamp converts to local time before formatting.
        QCOMPARE(library_timestamp(time.toUTC()), text);  // always written as local time
    }

    // Texts of every awkward kind are stored exactly and counted in code points; only a NUL, which no
    // field of a text control holds and C strings would cut at, is taken out.
    void saveKeepsTextExactly_data() {
        // content is what is saved; chars is the expected char_count in code points; stored is the
        // exact text read back.
        QTest::addColumn<QString>("content");
        QTest::addColumn<qint64>("chars");
        QTest::addColumn<QString>("stored");
        // An empty text is still saved as a record: the test checks that id > 0 and that
        // char_count is 0.
        QTest::newRow("empty") << QStringLiteral("") << qint64(0) << QStringLiteral("");
        // Five code points, including the ideographic space U+3000. The text is stored unchanged
        // and is not trimmed.
        QTest::newRow("all blank") << QStringLiteral(" \t\n\u3000 ") << qint64(5)
                                   << QStringLiteral(" \t\n\u3000 ");
        // The NUL is removed before storing, so the count is 6 + 5 = 11. The content hash is
        // checked against the text without the NUL.
        QTest::newRow("NUL inside") << (QStringLiteral("before") + QChar(0) + QStringLiteral("after"))
                                    << qint64(11) << QStringLiteral("beforeafter");
        // 13 code points, while the QString holds 15 UTF-16 units because 😀 and 𠀀 each take two
        // units.
        QTest::newRow("outside BMP") << QStringLiteral("😀𠀀 emoji 与 汉字") << qint64(13)
                                     << QStringLiteral("😀𠀀 emoji 与 汉字");
        QTest::newRow("50000 characters") << long_text(50000) << qint64(50000) << long_text(50000);
    }
    // What explain shows is what the save then does, also between records of the same time.
    void explainedDecisionIsTheSaves() {
        // Exercises explain_save with two candidates that share a creation time.
        auto store = open();
        store->set_dedupe_rules(default_rules(), QStringLiteral("abcdef012345"));
        const QString head = QStringLiteral("Please review the attached design notes for the parser module");
        const qint64 a = store->save_prompt(head + QStringLiteral(" today"), QStringLiteral("ChatGPT"));
        const qint64 b = store->save_prompt(head + QStringLiteral(" soon"), QStringLiteral("ChatGPT"));
        QVERIFY(a > 0 && b > 0);
        // Gives both records the same created_at, so the two candidates cannot be ordered by time.
        store->connection().exec("UPDATE prompts SET created_at = (SELECT MAX(created_at) FROM prompts)");
        // head is a prefix of both saved texts, so both records are candidates for a containment
        // decision.
        const QString fresh = head;  // contained in both
        const PromptStorage::SaveExplanation explained =
            store->explain_save(fresh, QStringLiteral("ChatGPT"));
        // explain_save reports both rows as candidates.
        QCOMPARE(explained.candidates.size(), std::size_t{2});
        dedupe::DedupeDecision decided;
        // The false argument leaves de-duplication on (true skips it elsewhere in this file), and
        // the decision actually taken is written to decided.
        store->save_prompt(fresh, QStringLiteral("ChatGPT"), std::nullopt, QString(), {}, false, &decided);
        // Outcome and target must match, so explain_save and save_prompt choose the same record
        // even when creation times tie.
        QCOMPARE(explained.decision.outcome, decided.outcome);
        QCOMPARE(explained.decision.target, decided.target);
    }

    // Checks every stored field after a first save of the data row's text.
    void saveKeepsTextExactly() {
        QFETCH(QString, content);
        QFETCH(qint64, chars);
        QFETCH(QString, stored);
        auto store = open();
        // The second argument becomes the device_id of new records, as the check below shows.
        store->set_dedupe_rules(default_rules(), QStringLiteral("abcdef012345"));
        const qint64 id = store->save_prompt(content, QStringLiteral("ChatGPT"));
        QVERIFY(id > 0);
        const auto rec = store->prompt_by_id(id);
        QVERIFY(rec);
        QCOMPARE(rec->content, stored);
        QCOMPARE(rec->char_count, chars);
        // The hash is computed on the stored text, so after NUL removal it matches the hash of the
        // text without the NUL.
        QCOMPARE(rec->content_hash, content_hash(stored, QStringLiteral("ChatGPT")));
        QCOMPARE(rec->norm_hash, dedupe::norm_hash(stored));
        // The uuid is 32 lowercase hex digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(rec->uuid).hasMatch());
        // 23 characters is the "yyyy-MM-dd hh:mm:ss.zzz" form shown in timestampFormat.
        QCOMPARE(rec->created_at.size(), 23);
        // On a first save the change time equals the creation time.
        QCOMPARE(rec->updated_at, rec->created_at);
        QVERIFY(rec->deleted_at.isEmpty());
        QCOMPARE(rec->device_id, QStringLiteral("abcdef012345"));
        // A missing process name is stored as an empty string, while the window title stays null.
        QCOMPARE(rec->process_name, QStringLiteral(""));
        QVERIFY(rec->window_title.isNull());
        // The same text again is the same record, never a second one.
        QCOMPARE(store->save_prompt(content, QStringLiteral("ChatGPT"), std::nullopt, {}, {}, true), id);
        QCOMPARE(store->total_count(), qint64(1));
    }

    // The expected value pins the hash format. Any change to it would stop rows saved before the
    // change from matching new saves of the same text and source.
    void contentHashIsTextAndSource() {
        // sha256("abc|Cursor"), first 16 hex digits
        QCOMPARE(content_hash(QStringLiteral("abc"), QStringLiteral("Cursor")),
                 QStringLiteral("121f29a2b4bbcbc7"));
    }

    // A repeat save of the same text and source reuses the row and updates its stamps and
    // metadata.
    void resaveRefreshesTheSameRow() {
        auto store = open();
        const QString text = QStringLiteral("请帮我把这段 Python 代码改写成 C++ 并保持行为一致");
        const qint64 id = store->save_prompt(
            text, QStringLiteral("Cursor"), QStringLiteral("main.py - Cursor"), QStringLiteral("cursor.exe"));
        // The first save took its own readings, so peek now gives the stamp of the repeat save.
        const QString second_time = clock_.peek();
        QCOMPARE(store->save_prompt(text, QStringLiteral("Cursor")), id);
        auto rec = store->prompt_by_id(id);
        // created_at moves to the time of the repeat save; it is not kept from the first save.
        QCOMPARE(rec->created_at, second_time);
        QCOMPARE(rec->updated_at, second_time);
        QCOMPARE(rec->window_title, QStringLiteral("main.py - Cursor"));  // no title given: kept
        QCOMPARE(rec->process_name, QStringLiteral("cursor.exe"));        // empty name given: kept
        // An explicit empty title and a new process name, to set against the kept values above.
        store->save_prompt(text, QStringLiteral("Cursor"), QStringLiteral(""), QStringLiteral("cursor"));
        rec = store->prompt_by_id(id);
        QCOMPARE(rec->window_title, QStringLiteral(""));  // a given title replaces, even an empty one
        QCOMPARE(rec->process_name, QStringLiteral("cursor"));

        // The source is part of the content hash, so the same text from another application gets a
        // new row.
        const qint64 other = store->save_prompt(text, QStringLiteral("Claude"));
        QVERIFY(other != id);
        QCOMPARE(store->total_count(), qint64(2));
    }

    // A repeat save of a deleted record's text revives that row instead of creating a new one.
    void resaveRevivesTombstone() {
        auto store = open();
        const QString text = QStringLiteral("summarise the meeting notes below in five bullet points");
        const qint64 id = store->save_prompt(text, QStringLiteral("ChatGPT"));
        // The star is set before deletion to check that it survives the tombstone.
        store->toggle_star(id);
        const QString uuid = store->prompt_by_id(id)->uuid;
        QCOMPARE(store->delete_prompt(id), 1);
        QVERIFY(!store->prompt_by_id(id));
        store->set_dedupe_rules(default_rules());  // tombstones are never candidates: no skip
        const QString revived_at = clock_.peek();
        // Returns the tombstone's id: the row is revived by its content hash.
        QCOMPARE(store->save_prompt(text, QStringLiteral("ChatGPT")), id);
        const auto rec = store->prompt_by_id(id);
        QVERIFY(rec);
        // Revival keeps the uuid, so other devices still see the same record.
        QCOMPARE(rec->uuid, uuid);
        QVERIFY(rec->deleted_at.isNull());
        QVERIFY(rec->starred);
        // The revived record is stamped as created at the time of revival.
        QCOMPARE(rec->created_at, revived_at);
    }

    // Tags include Han, a comma, a non-BMP emoji and a double quote, which test both the JSON
    // column and the comma-joined tag_list.
    void tagsAreLinkedAndStoredAsJson() {
        auto store = open();
        const qint64 id = store->save_prompt(
            QStringLiteral("tagged prompt text for testing"), QStringLiteral("Kimi"), std::nullopt, {},
            {QStringLiteral("笔"), QStringLiteral("a,b"), QStringLiteral("😀"), QStringLiteral("q\"x")});
        QCOMPARE(column_text(*store, "SELECT tags FROM prompts WHERE id = ?1", id),
                 QStringLiteral("[\"\\u7b14\", \"a,b\", \"\\ud83d\\ude00\", \"q\\\"x\"]"));
        auto rec = store->prompt_by_id(id);
        QCOMPARE(rec->tags, (QStringList{QStringLiteral("笔"), QStringLiteral("a,b"), QStringLiteral("😀"),
                                         QStringLiteral("q\"x")}));
        // tag_list is a plain comma join, so "a,b" cannot be told from two tags there. Only tags
        // keeps the boundaries.
        QCOMPARE(rec->tag_list, QStringLiteral("笔,a,b,😀,q\"x"));

        const QString updated = rec->updated_at;
        // Replaces the tags with a new list.
        store->update_tags(id, {QStringLiteral("😀"), QStringLiteral("new")});
        rec = store->prompt_by_id(id);
        QCOMPARE(rec->tags, (QStringList{QStringLiteral("😀"), QStringLiteral("new")}));
        // Changing tags does not move updated_at.
        QCOMPARE(rec->updated_at, updated);
        // The raw JSON column still begins with the first tag given at save, while prompt_by_id
        // returns the new list. The tags read back therefore do not come from this column.
        QVERIFY(column_text(*store, "SELECT tags FROM prompts WHERE id = ?1", id)
                    .startsWith(QStringLiteral("[\"\\u7b14")));

        const qint64 plain =
            store->save_prompt(QStringLiteral("no tags on this one at all"), QStringLiteral("Kimi"));
        rec = store->prompt_by_id(plain);
        QVERIFY(rec->tags.isEmpty());
        // With no tags, tag_list is null, not empty. to_json mirrors this with an empty array and
        // a JSON null.
        QVERIFY(rec->tag_list.isNull());
        QCOMPARE(column_text(*store, "SELECT tags FROM prompts WHERE id = ?1", plain), QStringLiteral("[]"));
        QCOMPARE(rec->to_json()["tags"].size(), size_t(0));
        QVERIFY(rec->to_json()["tag_list"].is_null());
    }

    // ---- queries --------------------------------------------------------------------------------

    void search_data() {
        // Each row gives the filters and the letters of the records expected, newest first.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<int>("limit");         // -1: none given
        QTest::addColumn<QString>("expected");  // record keys, newest first
        const auto row = [](const char *name, const char *query, const char *source, const char *date,
                            bool starred, int limit, const char *expected) {
            QTest::newRow(name) << QString::fromUtf8(query) << QString::fromUtf8(source)
                                << QString::fromUtf8(date) << starred << limit << QString::fromUtf8(expected);
        };
        // All five live records. X is deleted and never listed.
        row("everything", "", "", "", false, -1, "E D C B A");
        // X also contains 数据库 but is a tombstone, so only B matches.
        row("part of a Chinese sentence", "数据库", "", "", false, -1, "B");
        // The match ignores ASCII case: C has "SQLITE" and B has "SQLite".
        row("lower case finds capitals", "sqlite", "", "", false, -1, "C B");
        // % in the query acts as a wildcard for any run of characters: 写%测试 matches A's 写一个单元测试.
        row("percent is a wildcard", "写%测试", "", "", false, -1, "A");
        // _ stands for exactly one character, so SQ_ite matches SQLite and SQLITE.
        row("underscore is a wildcard", "SQ_ite", "", "", false, -1, "C B");
        // The search also covers window titles: only D's title contains notes.md, and X's title
        // does not count because X is deleted.
        row("window title", "notes.md", "", "", false, -1, "D");
        // The search also covers source names, matched regardless of case.
        row("source name", "claude", "", "", false, -1, "E C");
        // The source filter is exact and combines with the day filter: C is the only Claude record
        // on that day.
        row("source and date", "", "Claude", "2025-03-08", false, -1, "C");
        // The day filter matches the day part of created_at: C and D were saved on that day, and E
        // a day later.
        row("date only", "", "", "2025-03-08", false, -1, "D C");
        row("source only", "", "Claude", "", false, -1, "E C");
        // Only A and D were starred.
        row("starred only", "", "", "", true, -1, "D A");
        // The limit keeps the newest records.
        row("limit", "", "", "", false, 2, "E D");
        // A limit of 0 returns nothing; it does not mean "no limit".
        row("limit zero", "", "", "", false, 0, "");
        row("no match", "不存在", "", "", false, -1, "");
    }
    // Saves six records at chosen times, deletes one, runs the data row's query, and compares the
    // records found by letter.
    void search() {
        QFETCH(QString, query);
        QFETCH(QString, source);
        QFETCH(QString, date);
        QFETCH(bool, starred);
        QFETCH(int, limit);
        QFETCH(QString, expected);
        auto store = open();
        // Maps each saved id to its letter, so the result can be compared as a string like "E D".
        std::map<qint64, QString> key_of;
        const auto save = [&](const char *key, const char *text, const char *src, const char *title,
                              const QDateTime &at) {
            // Setting the time directly gives each record the creation time chosen for it.
            clock_.time = at;
            const qint64 id =
                store->save_prompt(QString::fromUtf8(text), QString::fromUtf8(src), QString::fromUtf8(title));
            key_of[id] = QString::fromUtf8(key);
            return id;
        };
        const QDate d7(2025, 3, 7), d8(2025, 3, 8);
        store->toggle_star(save("A", "帮我写一个单元测试用例", "ChatGPT", "", QDateTime(d7, QTime(9, 0))));
        save("B", "这个数据库查询在 SQLite 里很慢", "ChatGPT", "", QDateTime(d7, QTime(10, 0)));
        save("C", "Explain SQLITE locking", "Claude", "", QDateTime(d8, QTime(9, 0)));
        store->toggle_star(
            save("D", "Rewrite the intro", "Cursor", "notes.md - Cursor", QDateTime(d8, QTime(10, 0))));
        save("E", "Draft a reply", "Claude", "", QDateTime(d8.addDays(1), QTime(11, 0)));
        // X matches several of the queries, so only the exclusion of tombstones keeps it out of
        // those results.
        store->delete_prompt(
            save("X", "tombstone with 数据库 and SQLite", "Claude", "notes.md", QDateTime(d8, QTime(12, 0))));

        const auto found = store->search_prompts(query, source, date, starred,
                                                 limit < 0 ? std::nullopt : std::optional<int>(limit));
        QStringList keys;
        for (const auto &r : found) {
            QVERIFY(!r.is_deleted);
            keys << key_of[r.id];
        }
        QCOMPARE(keys.join(QLatin1Char(' ')), expected);
    }

    // Deleted rows are left out of counts, day totals and per-source statistics.
    void tombstonesAreNeverCounted() {
        auto store = open();
        clock_.time = QDateTime(QDate(2025, 3, 7), QTime(9, 0));
        const qint64 a =
            store->save_prompt(QStringLiteral("first live prompt in the library"), QStringLiteral("Kimi"));
        const qint64 b =
            store->save_prompt(QStringLiteral("second prompt, deleted later"), QStringLiteral("Kimi"));
        clock_.time = QDateTime(QDate(2025, 3, 9), QTime(9, 0));
        const qint64 c =
            store->save_prompt(QStringLiteral("third prompt from another app"), QStringLiteral("Cursor"));
        store->save_prompt(QStringLiteral("fourth prompt from another app"), QStringLiteral("Cursor"));
        // Deletes b (first day, Kimi) and c (later day, Cursor), leaving one Kimi and one Cursor
        // record, one on each day.
        store->delete_prompts({b, c});
        QCOMPARE(store->total_count(), qint64(2));
        QVERIFY(!store->prompt_by_id(b));
        QVERIFY(store->prompt_by_id(a));
        QCOMPARE(store->search_prompts().size(), size_t(2));
        // One live record per day remains: a on the first day and the fourth prompt on the later
        // one.
        QMap<QString, qint64> dates{{QStringLiteral("2025-03-07"), 1}, {QStringLiteral("2025-03-09"), 1}};
        QCOMPARE(store->dates(), dates);
        QCOMPARE(store->dates(QStringLiteral("Cursor")),
                 (QMap<QString, qint64>{{QStringLiteral("2025-03-09"), 1}}));
        const std::vector<std::pair<QString, qint64>> stats{{QStringLiteral("Cursor"), 1},
                                                            {QStringLiteral("Kimi"), 1}};
        // With equal counts of 1 each, Cursor is listed before Kimi.
        QCOMPARE(store->source_stats(), stats);
        store->save_prompt(QStringLiteral("fifth prompt from Kimi, making it the largest"),
                           QStringLiteral("Kimi"));
        // After a second Kimi record, Kimi comes first with 2, so the list is ordered by count,
        // largest first.
        QCOMPARE(store->source_stats().front(), std::make_pair(QStringLiteral("Kimi"), qint64(2)));
    }

    // Covers empty, repeated, unknown and bulk deletions, and clear_all.
    void deletionIsSoftAndKeepsFirstTime() {
        auto store = open();
        // An empty selection and clearing an empty library both report 0.
        QCOMPARE(store->delete_prompts({}), 0);
        QCOMPARE(store->clear_all(), 0);
        const qint64 id =
            store->save_prompt(QStringLiteral("a prompt that will be deleted twice"), QStringLiteral("Kimi"));
        // The stamp that the deletion below will write.
        const QString deleted_at = clock_.peek();
        // A repeated id in the selection is counted once.
        QCOMPARE(store->delete_prompts({id, id}), 1);
        // Deleting again reports 0 and leaves deleted_at as first written, as the next check
        // confirms.
        QCOMPARE(store->delete_prompt(id), 0);
        QCOMPARE(column_text(*store, "SELECT deleted_at FROM prompts WHERE id = ?1", id), deleted_at);
        QCOMPARE(column_text(*store, "SELECT updated_at FROM prompts WHERE id = ?1", id), deleted_at);
        QCOMPARE(column_text(*store, "SELECT is_deleted FROM prompts WHERE id = ?1", id),
                 QStringLiteral("1"));

        // A selection larger than one statement's batch is deleted in one call.
        std::vector<qint64> ids;
        for (int i = 0; i < 1200; ++i) {
            ids.push_back(
                store->save_prompt(QStringLiteral("bulk prompt %1").arg(i), QStringLiteral("Kimi")));
        }
        // 1200 real ids plus one that matches no row. The count returned covers only rows actually
        // deleted.
        ids.push_back(999999);  // unknown ids change nothing
        QCOMPARE(store->delete_prompts(ids), 1200);
        QCOMPARE(store->total_count(), qint64(0));

        store->save_prompt(QStringLiteral("live one"), QStringLiteral("A"));
        store->save_prompt(QStringLiteral("live two"), QStringLiteral("B"));
        // The stamp that clear_all will write.
        const QString cleared_at = clock_.peek();
        QCOMPARE(store->clear_all(), 2);
        QCOMPARE(store->total_count(), qint64(0));
        auto rows = store->connection().prepare(
            "SELECT COUNT(*) FROM prompts WHERE is_deleted = 1 AND deleted_at = ?1 AND updated_at = ?1");
        rows.bind(1, cleared_at);
        QVERIFY(rows.step());
        QCOMPARE(rows.int64(0), qint64(2));  // one reading of the clock for all of them
    }

    // Toggling a star does not count as a change to the record.
    void starFlipsWithoutTouchingChangeTime() {
        auto store = open();
        const qint64 id = store->save_prompt(QStringLiteral("star me please, twice"), QStringLiteral("Kimi"));
        const QString updated = store->prompt_by_id(id)->updated_at;
        store->toggle_star(id);
        QVERIFY(store->prompt_by_id(id)->starred);
        QCOMPARE(store->prompt_by_id(id)->updated_at, updated);
        store->delete_prompt(id);
        store->toggle_star(id);  // tombstones flip too
        // Two toggles, one before and one after the deletion, leave the flag back at 0.
        QCOMPARE(column_text(*store, "SELECT starred FROM prompts WHERE id = ?1", id), QStringLiteral("0"));
    }

    // ---- de-duplication on save -----------------------------------------------------------------

    void dedupeOnSave() {
        auto store = open();
        // Records saved from now on carry this device id.
        store->set_dedupe_rules(default_rules(), QStringLiteral("dev000000001"));
        const QString half = QStringLiteral("帮我写一个 Python 脚本，批量重命名文件夹里的照片");
        const QString whole = half + QStringLiteral("，按拍摄日期排序，并且保留原始扩展名");
        const qint64 id =
            store->save_prompt(half, QStringLiteral("ChatGPT"), QStringLiteral("t1"), QStringLiteral("p1"));
        const auto before = *store->prompt_by_id(id);

        // Spacing only: skipped, nothing written.
        QCOMPARE(
            store->save_prompt(QStringLiteral("  ") + half + QStringLiteral("\n"), QStringLiteral("ChatGPT")),
            0);
        // The same text in another application is a record of its own.
        const qint64 other = store->save_prompt(half, QStringLiteral("Kimi"));
        // A new row, numbered after the first.
        QVERIFY(other > id);

        // Five minutes pass, so the upgrade is stamped later than the original save.
        clock_.time = clock_.time.addSecs(300);
        // whole extends half from the same source, so the existing row takes the longer text and
        // keeps its id.
        QCOMPARE(store->save_prompt(whole, QStringLiteral("ChatGPT")), id);
        // After the save's last reading the clock had moved one step further, so one step back
        // gives that reading.
        const QString upgraded_at = library_timestamp(clock_.time.addMSecs(-1));  // the latest reading
        const auto after = *store->prompt_by_id(id);
        QCOMPARE(after.content, whole);
        QCOMPARE(after.uuid, before.uuid);
        // An upgrade keeps the creation time and uuid. A repeat save of identical text, by
        // contrast, moves created_at.
        QCOMPARE(after.created_at, before.created_at);
        QCOMPARE(after.updated_at, upgraded_at);
        QCOMPARE(after.char_count, text::length(whole));
        QCOMPARE(after.content_hash, content_hash(whole, QStringLiteral("ChatGPT")));
        QCOMPARE(after.norm_hash, dedupe::norm_hash(whole));
        // The upgrade gave no title or process name, so the old ones are kept.
        QCOMPARE(after.window_title, QStringLiteral("t1"));
        QCOMPARE(after.process_name, QStringLiteral("p1"));
        // The upgraded row and the Kimi row.
        QCOMPARE(store->total_count(), qint64(2));

        // A piece of what is stored is skipped however old the record is.
        clock_.time = clock_.time.addDays(3);
        // Returns 0: a 20-code-point prefix of a stored text is skipped even three days after the
        // record was saved.
        QCOMPARE(store->save_prompt(text::left(whole, 20), QStringLiteral("ChatGPT")), 0);
    }

    // With cross_source on, records from every application are candidates.
    void dedupeAcrossSources() {
        auto store = open();
        DedupeRules rules = default_rules();
        rules.cross_source = true;
        store->set_dedupe_rules(rules);
        const QString text = QStringLiteral("Refactor this React component to use hooks instead of classes");
        const qint64 id = store->save_prompt(text, QStringLiteral("ChatGPT"));
        // The same text from another source is skipped.
        QCOMPARE(store->save_prompt(text, QStringLiteral("Claude")), 0);
        // A longer text from Claude upgrades the ChatGPT row and also takes over its source.
        QCOMPARE(store->save_prompt(text + QStringLiteral(" and add tests"), QStringLiteral("Claude")), id);
        QCOMPARE(store->prompt_by_id(id)->source_app, QStringLiteral("Claude"));
        QCOMPARE(store->total_count(), qint64(1));
    }

    // Only the newest records, up to the scope limit, are candidates on save. The default scope is
    // 500, as the last row of keptCandidatesDecideAsThePlainQuery_data names it.
    void dedupeScopeIsTheNewest500() {
        auto store = open();
        store->set_dedupe_rules(default_rules());
        const QString oldest = QStringLiteral("the very first prompt, later pushed out of the scope");
        const qint64 first = store->save_prompt(oldest, QStringLiteral("Cursor"));
        // 500 fillers saved with de-duplication skipped. Multiplying by 7919 keeps the texts
        // distinct; after them the oldest record is the 501st newest.
        for (int i = 0; i < 500; ++i) {
            store->save_prompt(QStringLiteral("filler prompt %1 with enough text to count").arg(i * 7919),
                               QStringLiteral("Cursor"), std::nullopt, {}, {}, true);
        }
        // A piece of the oldest record is skipped while it is in scope, added once it is the 501st.
        const QString piece = text::left(oldest, 30);
        // A scope of 501 still includes the oldest record, so the prefix is skipped.
        store->set_dedupe_scope_limit(501);
        QCOMPARE(store->save_prompt(piece, QStringLiteral("Cursor")), 0);
        // At 500 the oldest record drops out, so the same prefix is added as a new row.
        store->set_dedupe_scope_limit(500);
        QVERIFY(store->save_prompt(piece, QStringLiteral("Cursor")) > first);
    }

    // Prepared candidates are kept between saves: every change, here or through another connection,
    // must reach the next decision.
    void dedupeSeesEveryChangeBetweenSaves() {
        // Candidates kept between saves must reflect changes made outside the store as well as its
        // own.
        auto store = open();
        store->set_dedupe_rules(default_rules());
        const QString src = QStringLiteral("Cursor");
        const QString whole =
            QStringLiteral("explain the difference between a mutex and a semaphore in detail");
        const QString piece = text::left(whole, 40);
        const qint64 id = store->save_prompt(whole, src);
        QCOMPARE(store->save_prompt(piece, src), 0);  // candidates prepared and kept

        // Another connection rewrites the row: the piece no longer lies inside any record.
        {
            // A second connection to the same file, without the test clock.
            PromptStorage other(path());
            auto edit = other.connection().prepare(
                "UPDATE prompts SET content = 'something else entirely', norm_hash = '', content_hash = 'x' "
                "WHERE id = ?1");
            edit.bind(1, id).run();
        }
        const qint64 piece_id = store->save_prompt(piece, src);
        // With the original text gone, the piece is added as a new row.
        QVERIFY(piece_id > id);

        // This store's own upgrade replaces the piece's text; a part of the new text is then skipped.
        clock_.time = clock_.time.addSecs(60);
        // whole extends the piece, so the new row takes the whole text.
        QCOMPARE(store->save_prompt(whole, src), piece_id);
        // A 50-code-point prefix of the new text is skipped, so the kept candidates picked up the
        // upgraded content.
        QCOMPARE(store->save_prompt(text::left(whole, 50), src), 0);

        // A deletion here takes the record out of the candidates.
        store->delete_prompt(piece_id);
        // After deletion, the same prefix has no live container and is added.
        QVERIFY(store->save_prompt(text::left(whole, 50), src) > piece_id);
    }

    // The candidates kept between saves must give the decision the plain query gives, whatever
    // happened in between: saves and their upgrades, deletions, stars, saves without de-duplication,
    // another connection's saves and edits, equal creation times and a clock that goes back.
    void keptCandidatesDecideAsThePlainQuery_data() {
        // Two scopes and both grouping modes. Scope 12 is small enough that old rows drop out of
        // the candidates often.
        QTest::addColumn<bool>("cross_source");
        QTest::addColumn<int>("scope");
        QTest::newRow("per source, scope 12") << false << 12;
        QTest::newRow("across sources, scope 12") << true << 12;
        QTest::newRow("per source, default scope") << false << 500;
    }
    void keptCandidatesDecideAsThePlainQuery() {
        QFETCH(bool, cross_source);
        QFETCH(int, scope);
        // Similarity is switched on at 0.8, so the similar outcomes are exercised as well as
        // containment.
        DedupeRules rules = default_rules();
        rules.similar = true;
        rules.threshold = 0.8;
        rules.cross_source = cross_source;
        auto store = open();
        store->set_dedupe_rules(rules);
        store->set_dedupe_scope_limit(scope);
        // This connection does the reference queries, the edits and the foreign saves. It has no
        // clock of the test's, and no rules are installed on it.
        PromptStorage other(path());  // another connection to the same file, no de-duplication

        // Reference decision: reads the live candidates newest first, up to the scope, from the
        // same source unless cross_source is on, and asks a fresh Deduper with no kept state. The
        // result is compared with the store's own save.
        const auto plain = [&](const QString &content, const QString &source, const QString &now) {
            auto select = other.connection().prepare(
                cross_source ? "SELECT id, content, norm_hash, created_at FROM prompts WHERE is_deleted = 0 "
                               "ORDER BY created_at DESC LIMIT ?1"
                             : "SELECT id, content, norm_hash, created_at FROM prompts "
                               "WHERE source_app = ?2 AND is_deleted = 0 ORDER BY created_at DESC LIMIT ?1");
            select.bind(1, qint64(scope));
            if (!cross_source) {
                select.bind(2, source);
            }
            std::vector<dedupe::DedupeCandidate> candidates;
            while (select.step()) {
                candidates.push_back({select.int64(0), select.text(1), select.text(2), select.text(3)});
            }
            return dedupe::Deduper(rules).decide(content, source, candidates, 200, now);
        };
        // One of the newest live rows (those the decisions see).
        const auto live_id = [&](std::mt19937 &rng) {
            auto q = other.connection().prepare(
                "SELECT id FROM prompts WHERE is_deleted = 0 ORDER BY id DESC LIMIT 1 OFFSET ?1");
            q.bind(1, qint64(rng() % 16));
            return q.step() ? q.int64(0) : qint64(0);
        };

        // A fixed seed makes every run replay the same 700 operations.
        std::mt19937 rng(4242);
        const QStringList sources = {QStringLiteral("Cursor"), QStringLiteral("Kimi"), QString()};
        const QStringList bases = {
            QStringLiteral("帮我写一个 Python 脚本，批量重命名文件夹里的照片，按拍摄日期排序"),
            QStringLiteral("Explain the difference between a mutex and a semaphore with examples"),
            QStringLiteral("把这段英文翻译成中文 and keep the code blocks unchanged please"),
            QStringLiteral("Refactor this React component to use hooks instead of classes"), long_text(260)};
        int saves = 0;
        QStringList outcomes;
        int tied = 0;
        for (int step = 0; step < 700; ++step) {
            const int op = int(rng() % 100);
            // Nine times in ten one of Cursor and Kimi, otherwise the null source.
            const QString source = sources[int(rng() % 10) < 9 ? int(rng() % 2) : 2];
            // tied counts the remaining steps with equal stamps. When it reaches 0, the step goes
            // back to 1 ms.
            if (tied > 0 && --tied == 0) {
                clock_.step_ms = 1;
            }
            // 84 in 100 operations are checked saves; the remaining 16 change the state between
            // them.
            if (op < 84) {
                const QString &base = bases[int(rng() % bases.size())];
                const qsizetype len = text::length(base);
                QString content;
                switch (rng() % 5) {
                    case 0:
                        content = base;
                        break;
                    case 1:
                        // A prefix of 10 to len - 1 code points; for the 260-code-point long_text,
                        // 10 + (0..249).
                        content = text::left(base, 10 + qsizetype(rng() % quint32(len - 10)));
                        break;
                    case 2:
                        content = base + QStringLiteral(" v%1").arg(rng() % 50);
                        break;
                    case 3:
                        // A numbered lead-in followed by the first half of the base, so the text
                        // is not a prefix of anything stored.
                        content = QStringLiteral("第%1条 ").arg(rng() % 1000) + text::left(base, len / 2);
                        break;
                    default:
                        content = QStringLiteral("fresh prompt %1 about nothing else").arg(rng());
                        break;
                }
                // The stamp the save is about to write, so the reference decides at the same
                // moment.
                const QString now = clock_.peek();
                // Computed before the save, because the save itself changes the rows.
                const dedupe::DedupeDecision expected = plain(content, source, now);
                dedupe::DedupeDecision got;
                store->save_prompt(content, source, std::nullopt, {}, {}, false, &got);
                ++saves;
                outcomes << got.outcome;
                QCOMPARE(got.outcome, expected.outcome);
                QCOMPARE(got.target, expected.target);
            } else if (op < 86) {
                if (const qint64 id = live_id(rng)) {
                    store->delete_prompt(id);
                }
            } else if (op < 87) {
                if (const qint64 id = live_id(rng)) {
                    store->toggle_star(id);
                }
            } else if (op < 89) {
                store->save_prompt(QStringLiteral("unchecked save %1").arg(step), source, std::nullopt, {},
                                   {}, true);
            } else if (op < 91) {
                other.save_prompt(bases[int(rng() % bases.size())] + QStringLiteral(" (other %1)").arg(step),
                                  source);
            } else if (op < 93) {
                if (const qint64 id = live_id(rng)) {
                    auto edit = other.connection().prepare(
                        "UPDATE prompts SET content = ?1, norm_hash = '' WHERE id = ?2");
                    edit.bind(1, QStringLiteral("edited elsewhere %1").arg(step)).bind(2, id).run();
                }
            } else if (op < 96) {
                clock_.step_ms = 0;  // equal creation times for the next few steps
                tied = 4;
            } else if (op < 98) {
                clock_.time = clock_.time.addSecs(-90);  // the clock goes back
            } else {
                clock_.time = clock_.time.addSecs(qint64(rng() % 7200));
            }
        }
        // The kept lists served most saves, and the decisions were not all "add".
        QVERIFY2(store->save_candidate_reads() < saves / 2,
                 qPrintable(
                     QStringLiteral("%1 reads for %2 saves").arg(store->save_candidate_reads()).arg(saves)));
        QVERIFY(outcomes.contains(dedupe::Deduper::SKIP_EXACT));
        QVERIFY(outcomes.contains(dedupe::Deduper::UPGRADE) ||
                outcomes.contains(dedupe::Deduper::UPGRADE_ABSORB));
        QVERIFY(outcomes.contains(dedupe::Deduper::ADD));
    }

    // A save undone with its caller's transaction must not live on in the candidates kept for the
    // next decision (a rollback moves no stamp).
    void rolledBackSaveIsNoCandidate() {
        // Checks that a save rolled back with its caller's transaction leaves no trace in the kept
        // candidates.
        auto store = open();
        store->set_dedupe_rules(default_rules());
        const QString src = QStringLiteral("Kimi");
        // This save builds the kept candidates before the transaction below.
        store->save_prompt(QStringLiteral("an earlier prompt that fills the kept candidates"), src);
        const QString text = QStringLiteral("undone together with the caller's transaction");
        {
            // Destroying the transaction without commit rolls back the save made inside it.
            sqlite::Transaction outer(store->connection());
            QVERIFY(store->save_prompt(text, src) > 0);
        }
        dedupe::DedupeDecision decided;
        // If the rolled-back row were still a candidate, this save would be an exact skip
        // returning 0, not an ADD.
        QVERIFY(store->save_prompt(text, src, std::nullopt, {}, {}, false, &decided) > 0);
        QCOMPARE(decided.outcome, dedupe::Deduper::ADD);
    }

    // A tombstone is not a candidate for containment, but a full-text match still revives it.
    void upgradeOntoTombstoneRevivesIt() {
        auto store = open();
        store->set_dedupe_rules(default_rules());
        const QString whole = QStringLiteral("translate the following paragraph into formal Japanese please");
        const qint64 tomb = store->save_prompt(whole, QStringLiteral("DeepSeek"));
        store->delete_prompt(tomb);
        // A prefix of the deleted text is added, because tombstones are never candidates.
        const qint64 half = store->save_prompt(text::left(whole, 30), QStringLiteral("DeepSeek"));
        // Identical text and source match the tombstone by content hash, so that row is revived;
        // half is not upgraded.
        QCOMPARE(store->save_prompt(whole, QStringLiteral("DeepSeek")), tomb);
        QCOMPARE(store->prompt_by_id(half)->content, text::left(whole, 30));  // target left as it was
        QVERIFY(store->prompt_by_id(tomb));
        // The revived row and the prefix row.
        QCOMPARE(store->total_count(), qint64(2));
    }

    // ---- files: migration and bad input ---------------------------------------------------------

    void migratesOldLibrary() {
        // Five rows in the first schema, row 0 a tombstone.
        write_old_library(path(), 5);
        QStringList uuids;
        {
            auto store = open();
            QStringList columns;
            auto info = store->connection().prepare("PRAGMA table_info(prompts)");
            while (info.step()) {
                columns << info.text(1);
            }
            // The original eleven columns are kept in order, and the five later ones are appended
            // in this order.
            QCOMPARE(
                columns.join(QLatin1Char(' ')),
                QStringLiteral(
                    "id content source_app window_title process_name char_count content_hash "
                    "created_at tags starred is_deleted uuid updated_at deleted_at norm_hash device_id"));
            auto rows = store->connection().prepare(
                "SELECT uuid, norm_hash, content, updated_at FROM prompts ORDER BY id");
            while (rows.step()) {
                // Every row receives a 32-character uuid during migration.
                QCOMPARE(rows.text(0).size(), 32);
                // norm_hash is filled from the existing content.
                QCOMPARE(rows.text(1), dedupe::norm_hash(rows.text(2)));
                QVERIFY(rows.is_null(3));  // change time falls back to created_at
                uuids << rows.text(0);
            }
            QCOMPARE(uuids.size(), 5);
            // removeDuplicates returns how many it dropped, so 0 means all five uuids differ.
            QCOMPARE(uuids.removeDuplicates(), 0);
            QCOMPARE(store->total_count(), qint64(4));  // the old tombstone stays one
            // The uuid index exists after migration.
            QCOMPARE(column_text(*store, "SELECT name FROM sqlite_master WHERE name = 'idx_uuid' AND ?1", 1),
                     QStringLiteral("idx_uuid"));
            // A save after migration must work on the upgraded table.
            store->save_prompt(QStringLiteral("a new prompt after the upgrade"), QStringLiteral("Cursor"));
        }
        auto again = open();  // a second opening changes nothing
        QStringList second;
        auto rows = again->connection().prepare("SELECT uuid FROM prompts ORDER BY id LIMIT 5");
        while (rows.step()) {
            second << rows.text(0);
        }
        // The first five uuids are unchanged by reopening.
        QCOMPARE(second, uuids);
        // Four old live rows plus the one saved after migration.
        QCOMPARE(again->total_count(), qint64(5));
    }

    // A file whose rows already share one uuid opens without losing any row.
    void repeatedUuidsKeepEveryRow() {
        write_old_library(path(), 3);
        {
            sqlite::Database db;
            db.open(path());
            // Adds a uuid column by hand and gives every row the same value.
            db.exec("ALTER TABLE prompts ADD COLUMN uuid TEXT; UPDATE prompts SET uuid = 'same'");
        }
        auto store = open();
        // All three rows keep the repeated uuid; migration neither drops nor renumbers them.
        QCOMPARE(column_text(*store, "SELECT COUNT(*) FROM prompts WHERE uuid = 'same' AND ?1", 1),
                 QStringLiteral("3"));
        // The first index name found for the prefix is idx_uuid2, not idx_uuid.
        QCOMPARE(column_text(*store, "SELECT name FROM sqlite_master WHERE name LIKE 'idx_uuid%' AND ?1", 1),
                 QStringLiteral("idx_uuid2"));
    }

    void refusesForeignFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        // Each row is written raw to the library path before opening.
        QTest::newRow("text file") << QByteArray("my notes, not a database\n");
        // Three bytes, shorter than an SQLite header.
        QTest::newRow("short") << QByteArray("SQL");
        QTest::newRow("json") << QByteArray("{\"prompts\": []}");
        // One 4096-byte page of a single repeated byte.
        QTest::newRow("binary page") << QByteArray(4096, '\x5a');
    }
    void refusesForeignFile() {
        QFETCH(QByteArray, bytes);
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        // Opening must throw; reaching QFAIL means the file was accepted.
        try {
            PromptStorage store(path(), clock_);
            QFAIL("a foreign file was opened");
        } catch (const StorageError &e) {
            // The error carries SQLite's own code and message for a file that is not a database.
            QCOMPARE(e.code(), SQLITE_NOTADB);
            QVERIFY(e.message().contains(QStringLiteral("not a database")));
        }
        // The refused file is left byte for byte as it was.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
        // No journal or other file is left next to the refused one.
        QCOMPARE(QDir(dir_->path()).entryList(QDir::Files), QStringList{QStringLiteral("prompts.db")});
    }

    // A directory, and a path whose parent directories do not exist, both throw StorageError.
    void unopenablePathsFailClearly() {
        QVERIFY_THROWS_EXCEPTION(StorageError, PromptStorage(dir_->path(), clock_));
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 PromptStorage(dir_->filePath(QStringLiteral("no/such/dir/p.db"))));
    }

    // A read-only store answers queries but every write throws.
    void readOnlyLibraryReadsButNeverWrites() {
        {
            auto store = open();
            store->save_prompt(QStringLiteral("kept safely in a read-only library"), QStringLiteral("Kimi"));
        }
        // The file was just written by a normal store, so only the mode keeps this store from
        // writing.
        PromptStorage ro(path(), clock_, PromptStorage::OpenMode::ReadOnly);
        QVERIFY(ro.is_read_only());
        QCOMPARE(ro.search_prompts().size(), size_t(1));
        try {
            ro.save_prompt(QStringLiteral("cannot be written here"), QStringLiteral("Kimi"));
            QFAIL("a read-only library accepted a write");
        } catch (const StorageError &e) {
            // The error reports SQLite's read-only code.
            QCOMPARE(e.code(), SQLITE_READONLY);
        }
        QVERIFY_THROWS_EXCEPTION(StorageError, ro.clear_all());
        // A library that cannot be written is an error of its own, never a run of malformed records
        // or a tidy that found nothing to merge.
        const SyncRecords incoming{SyncRecord{
            {"uuid", "u-ro"}, {"content", "from another device"}, {"updated_at", "2025-03-07 10:00:00.000"}}};
        // Both sync paths and tidying throw, rather than reporting a Bad outcome or zero merges.
        QVERIFY_THROWS_EXCEPTION(StorageError, ro.upsert_sync_records(incoming));
        QVERIFY_THROWS_EXCEPTION(StorageError, ro.upsert_sync_record(incoming.front()));
        QVERIFY_THROWS_EXCEPTION(StorageError, ro.dedupe_existing());
        // A malformed record is still just that.
        PromptStorage rw(path(), clock_);
        // On a writable store, a record without a uuid yields one Bad outcome.
        QCOMPARE(int(rw.upsert_sync_records(SyncRecords{SyncRecord{{"content", "no uuid"}}}).front()),
                 int(MergeOutcome::Bad));
        // The Bad record wrote nothing.
        QCOMPARE(ro.total_count(), qint64(1));
    }

    // A file the user cannot write opens in read-only mode without being asked for.
    void readOnlyFileOpensReadOnly() {
        {
            auto store = open();
            store->save_prompt(QStringLiteral("a prompt in a write-protected file"), QStringLiteral("Kimi"));
        }
        // Read permission only, for owner and group.
        QFile::setPermissions(path(), QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        QFile probe(path());
        // If the file can still be opened for writing, the read-only case cannot be produced and
        // the test is skipped.
        if (probe.open(QIODevice::ReadWrite)) {
            QSKIP("this user can write any file (root): a write-protected file cannot be simulated");
        }
        // Opening succeeds, but the store falls back to read-only.
        auto store = open();
        QVERIFY(store->is_read_only());
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 store->save_prompt(QStringLiteral("x"), QStringLiteral("Kimi")));
        // The refused save left the count unchanged.
        QCOMPARE(store->total_count(), qint64(1));
    }

    // Another connection's exclusive transaction blocks writes until the busy timeout runs out.
    void lockedLibraryFailsAfterTimeout() {
        auto store = open();
        store->save_prompt(QStringLiteral("saved before the lock was taken"), QStringLiteral("Kimi"));
        sqlite::Database other;
        other.open(path());
        // Holds the write lock for the whole file.
        other.exec("BEGIN EXCLUSIVE");
        // 50 ms keeps the wait short before SQLITE_BUSY is reported.
        store->set_busy_timeout(50);
        const QString text = QStringLiteral("saved while another program holds the lock");
        try {
            store->save_prompt(text, QStringLiteral("Kimi"));
            QFAIL("a locked library accepted a write");
        } catch (const StorageError &e) {
            QCOMPARE(e.code(), SQLITE_BUSY);
            // The message is SQLite's own text for a busy database.
            QCOMPARE(e.message(), QStringLiteral("database is locked"));
        }
        // Releases the lock.
        other.exec("ROLLBACK");
        QVERIFY(store->save_prompt(text, QStringLiteral("Kimi")) > 0);  // the store is still usable
        QCOMPARE(store->total_count(), qint64(2));
    }

    // Saves join a transaction the caller has open, so they are committed or rolled back with it.
    void operationsNestInsideACallersTransaction() {
        auto store = open();
        {
            sqlite::Transaction outer(store->connection());
            store->save_prompt(QStringLiteral("kept by the outer commit"), QStringLiteral("Kimi"));
            // Committed, so this row stays.
            outer.commit();
        }
        {
            // This transaction ends without commit, so the save inside it is rolled back at the
            // end of the scope.
            sqlite::Transaction outer(store->connection());
            const qint64 id =
                store->save_prompt(QStringLiteral("undone with the outer scope"), QStringLiteral("Kimi"));
            // Inside the transaction, the uncommitted row is visible to the same connection.
            QVERIFY(store->prompt_by_id(id));
        }
        // Only the committed row remains.
        QCOMPARE(store->total_count(), qint64(1));
        QCOMPARE(store->search_prompts().front().content, QStringLiteral("kept by the outer commit"));
    }

    // Calling close twice does not throw; any use after closing throws StorageError.
    void closedStoreThrows() {
        auto store = open();
        store->close();
        store->close();
        QVERIFY(!store->is_open());
        QVERIFY_THROWS_EXCEPTION(StorageError, store->total_count());
        QVERIFY_THROWS_EXCEPTION(StorageError, store->save_prompt(QStringLiteral("x"), QStringLiteral("y")));
    }

    // ---- tidying --------------------------------------------------------------------------------

    void tidy_data() {
        QTest::addColumn<QStringList>("rows");  // "minutes|source|text", oldest first
        QTest::addColumn<bool>("cross_source");
        QTest::addColumn<double>("window");  // 0: none
        QTest::addColumn<QString>("pairs");  // "shorter>longer" by row number, in order made
        // frag is a prefix of draft, which is a prefix of full: 13, 20 and 38 code points.
        const QString frag = QStringLiteral("帮我优化这段 SQL 查询");
        const QString draft = frag + QStringLiteral("，表有一百万行");
        const QString full = draft + QStringLiteral("，需要在一秒内返回结果并解释执行计划");
        // A single record has nothing to merge with.
        QTest::newRow("one record") << QStringList{QStringLiteral("0|A|") + full} << false << 0.0
                                    << QString();
        // Six hours apart. Without a window, the fragment still merges into the full text.
        QTest::newRow("morning and afternoon, no window")
            << QStringList{QStringLiteral("0|A|") + frag, QStringLiteral("360|A|") + full} << false << 0.0
            << QStringLiteral("0>1");
        // With a 30-minute window, the 360-minute gap prevents the merge.
        QTest::newRow("morning and afternoon, 30 minute window")
            << QStringList{QStringLiteral("0|A|") + frag, QStringLiteral("360|A|") + full} << false << 30.0
            << QString();
        // Row 2 has 13 + 9 = 22 code points and row 0 has 38. The fragment goes to row 2, the
        // shorter container, matching the plain rule below, which tries longer records shortest
        // first.
        QTest::newRow("fragment in two longer records")
            << QStringList{QStringLiteral("0|A|") + full, QStringLiteral("1|A|") + frag,
                           QStringLiteral("2|A|") + frag + QStringLiteral(" 用索引还是分区好")}
            << false << 0.0 << QStringLiteral("1>2");
        // Each step falls inside the 30-minute window: frag merges into draft, and draft into
        // full.
        QTest::newRow("chain") << QStringList{QStringLiteral("0|A|") + frag, QStringLiteral("5|A|") + draft,
                                              QStringLiteral("9|A|") + full}
                               << false << 30.0 << QStringLiteral("0>1 1>2");
        // Records are grouped by source, so A and B never merge unless cross_source is on.
        QTest::newRow("other source")
            << QStringList{QStringLiteral("0|A|") + frag, QStringLiteral("1|B|") + full} << false << 0.0
            << QString();
        QTest::newRow("other source, across sources")
            << QStringList{QStringLiteral("0|A|") + frag, QStringLiteral("1|B|") + full} << true << 0.0
            << QStringLiteral("0>1");
        // A shorter record of 7 code points is below the minimum of 8 that the plain rule also
        // skips.
        QTest::newRow("seven characters never merge")
            << QStringList{QStringLiteral("0|A|abcdefg"),
                           QStringLiteral("1|A|abcdefg and more text after it")}
            << false << 0.0 << QString();
        QTest::newRow("eight characters merge")
            << QStringList{QStringLiteral("0|A|abcdefgh"),
                           QStringLiteral("1|A|abcdefgh and more text after it")}
            << false << 0.0 << QStringLiteral("0>1");
        // An empty source name forms its own group and merges like any other source.
        QTest::newRow("empty source counts as one")
            << QStringList{QStringLiteral("0||") + frag, QStringLiteral("1||") + full} << false << 0.0
            << QStringLiteral("0>1");
    }
    // Saves the data rows at the given minutes, runs dedupe_existing, and checks the pairs, counts
    // and kept creation time.
    void tidy() {
        QFETCH(QStringList, rows);
        QFETCH(bool, cross_source);
        QFETCH(double, window);
        QFETCH(QString, pairs);
        auto store = open();
        const QDateTime start = clock_.time;
        std::vector<qint64> ids;
        for (const QString &row : rows) {
            const QStringList f = row.split(QLatin1Char('|'));
            // Minutes from the start set each row's creation time.
            clock_.time = start.addSecs(f[0].toLongLong() * 60);
            // De-duplication is skipped on save, so every row exists before tidying.
            ids.push_back(store->save_prompt(f[2], f[1], std::nullopt, {}, {}, true));
        }
        // A window of 0 in the data is passed as no window.
        const TidyResult r =
            store->dedupe_existing(cross_source, PromptStorage::DEFAULT_TIDY_LIMIT,
                                   window > 0 ? std::optional<double>(window) : std::nullopt);
        // Every live row was scanned.
        QCOMPARE(r.scanned, int(rows.size()));
        QStringList made;
        for (const auto &[s, l] : r.pairs) {
            // Turns ids back into row numbers for the "shorter>longer" notation.
            const auto index = [&](qint64 id) {
                return int(std::find(ids.begin(), ids.end(), id) - ids.begin());
            };
            made << QStringLiteral("%1>%2").arg(index(s)).arg(index(l));
            // The shorter record of each pair is no longer live.
            QVERIFY(!store->prompt_by_id(s));
        }
        QCOMPARE(made.join(QLatin1Char(' ')), pairs);
        QCOMPARE(r.merged, int(r.pairs.size()));
        QCOMPARE(store->total_count(), qint64(rows.size() - r.pairs.size()));
        // The record that stays carries the earliest creation time of what it absorbed.
        if (!r.pairs.empty()) {
            const auto kept = store->prompt_by_id(r.pairs.back().second);
            QVERIFY(kept);
            QString earliest = kept->created_at;
            for (const auto &[s, l] : r.pairs) {
                Q_UNUSED(l);
                // The timestamps are zero-padded and fixed-width, so comparing strings orders them
                // by time.
                earliest = std::min(earliest,
                                    column_text(*store, "SELECT created_at FROM prompts WHERE id = ?1", s));
            }
            QCOMPARE(kept->created_at, earliest);
        }
    }

    // dedupe_existing uses the rules installed with set_dedupe_rules.
    void tidyFollowsInstalledRules() {
        auto store = open();
        store->save_prompt(QStringLiteral("帮我优化这段 SQL 查询"), QStringLiteral("A"), std::nullopt, {}, {},
                           true);
        store->save_prompt(QStringLiteral("帮我优化这段 SQL 查询，表有一百万行"), QStringLiteral("A"),
                           std::nullopt, {}, {}, true);
        DedupeRules off;  // what the settings install when de-duplication is switched off
        off.threshold = 1.0;
        off.absorb = false;
        store->set_dedupe_rules(off);
        // With these rules installed the prefix pair is not merged.
        QCOMPARE(store->dedupe_existing().merged, 0);
        store->set_dedupe_rules(std::nullopt);
        // With no rules installed, the same pair merges.
        QCOMPARE(store->dedupe_existing().merged, 1);
    }

    // The quick pre-checks of tidying must never change an outcome: compare with asking the decision
    // for every pair, on a corpus of fragments, corrected drafts and unrelated prompts.
    void tidyMatchesPlainPairwiseRule_data() {
        QTest::addColumn<bool>("similar");
        QTest::addColumn<double>("window");
        QTest::addColumn<bool>("cross_source");
        QTest::newRow("defaults, no window") << false << 0.0 << false;
        QTest::newRow("defaults, 30 minutes") << false << 30.0 << false;
        QTest::newRow("similar on, across sources") << true << 0.0 << true;
    }
    // Builds a random corpus, computes the expected merges with a plain pairwise rule, and
    // compares them with dedupe_existing.
    void tidyMatchesPlainPairwiseRule() {
        QFETCH(bool, similar);
        QFETCH(double, window);
        QFETCH(bool, cross_source);
        // A window of 0 in the data means no window.
        const std::optional<double> win = window > 0 ? std::optional<double>(window) : std::nullopt;
        DedupeRules rules = default_rules();
        rules.similar = similar;
        rules.threshold = 0.85;

        // A fixed seed makes the corpus the same on every run.
        std::mt19937 rng(20250307);
        const QStringList words = {
            QStringLiteral("请"),    QStringLiteral("帮我"),     QStringLiteral("写"),
            QStringLiteral("一个"),  QStringLiteral("函数"),     QStringLiteral("代码"),
            QStringLiteral("the"),   QStringLiteral("function"), QStringLiteral("returns"),
            QStringLiteral("list"),  QStringLiteral("并"),       QStringLiteral("解释"),
            QStringLiteral("error"), QStringLiteral("😀"),        QStringLiteral(" "),
            QStringLiteral("，"),    QStringLiteral("data")};
        // Joins n randomly chosen words; the list mixes Han, ASCII, an emoji, spaces and a
        // full-width comma.
        const auto sentence = [&](int n) {
            QString s;
            for (int i = 0; i < n; ++i) {
                s += words[int(rng() % words.size())];
            }
            return s;
        };
        auto store = open();
        store->set_dedupe_rules(rules);
        const QDateTime start = clock_.time;
        QStringList bases;
        // Creation times are drawn at random within two hours of the start, so creation order
        // differs from id order.
        for (int i = 0; i < 160; ++i) {
            clock_.time = start.addSecs(qint64(rng() % 7200));
            QString body;
            // About one record in three is a new base; the rest are variants of an earlier base.
            if (bases.isEmpty() || rng() % 3 == 0) {
                body = sentence(8 + int(rng() % 40));
                bases << body;
            } else {
                const QString &base = bases[int(rng() % bases.size())];
                const qsizetype len = text::length(base);
                switch (rng() % 4) {
                    case 0:
                        // A prefix of 30% to 90% of the base, at least 1 code point; for a
                        // 40-code-point base, 12 to 36.
                        body = text::left(base, std::max<qsizetype>(1, len * qsizetype(3 + rng() % 7) / 10));
                        break;
                    case 1:
                        body = base + sentence(1 + int(rng() % 12));
                        break;
                    case 2:
                        body = base;
                        // size() counts UTF-16 units, so the replaced position is one unit chosen
                        // among all units.
                        body[int(rng() % body.size())] = QLatin1Char('x');
                        break;
                    default:
                        // text::left counts code points, and its size() gives the matching UTF-16
                        // offset, so mid continues exactly where the first half ended.
                        body = text::left(base, len / 2) + sentence(2) +
                               base.mid(text::left(base, len / 2).size());
                }
            }
            // A random source, with de-duplication skipped so every variant is stored.
            store->save_prompt(body, rng() % 2 ? QStringLiteral("A") : QStringLiteral("B"), std::nullopt, {},
                               {}, true);
        }

        // The plain rule, on the rows as they are before tidying.
        struct Plain {
            // A row's id, normalised text, source, creation time and code-point length; dead marks
            // a row already absorbed as a shorter record.
            qint64 id;
            QString norm, source, created_at;
            qint64 len;
            bool dead = false;
        };
        std::vector<Plain> rows;
        // Ordered by creation time and then id, so that rows of equal length keep this order after
        // the stable sort.
        auto read = store->connection().prepare(
            "SELECT id, content, source_app, created_at FROM prompts WHERE is_deleted = 0 ORDER BY "
            "created_at, id");
        while (read.step()) {
            const QString norm = dedupe::normalize(read.text(1));
            rows.push_back({read.int64(0), norm, read.text(2), read.text(3), text::length(norm)});
        }
        DedupeRules with_window = rules;
        // The outer optional is always set here and carries win, which is empty when no window is
        // used.
        with_window.window_min = std::optional<std::optional<double>>(win);
        const dedupe::Deduper deduper(with_window);
        // One group per source, or a single group under the empty key when cross_source is on.
        std::map<QString, std::vector<Plain *>> groups;
        for (Plain &p : rows) {
            groups[cross_source ? QString() : p.source].push_back(&p);
        }
        std::vector<std::pair<qint64, qint64>> expected;
        for (auto &[key, group] : groups) {
            Q_UNUSED(key);
            // Shortest first. Equal lengths keep the creation order from the query.
            std::stable_sort(group.begin(), group.end(), [](Plain *a, Plain *b) { return a->len < b->len; });
            for (size_t i = 0; i < group.size(); ++i) {
                // Already absorbed rows and rows under 8 code points never become the shorter side
                // of a pair.
                if (group[i]->dead || group[i]->len < 8) {
                    continue;
                }
                for (size_t j = i + 1; j < group.size(); ++j) {
                    Plain &s = *group[i];
                    Plain &l = *group[j];
                    // Only strictly longer, live records may absorb the shorter one.
                    if (l.dead || l.len <= s.len) {
                        continue;
                    }
                    // The longer row is treated as a new save with the shorter row as its only
                    // candidate, decided at the longer row's creation time.
                    const auto d = deduper.decide(l.norm, l.source,
                                                  {{s.id, s.norm, dedupe::norm_hash(s.norm), s.created_at}},
                                                  200, l.created_at);
                    if ((d.outcome == dedupe::Deduper::UPGRADE ||
                         d.outcome == dedupe::Deduper::UPGRADE_ABSORB) &&
                        d.target == s.id) {
                        // The first, shortest container that upgrades onto the shorter row takes
                        // it. The longer row stays live and may absorb more rows.
                        s.dead = true;
                        expected.emplace_back(s.id, l.id);
                        break;
                    }
                }
            }
        }
        // Tidies the same rows, which are unchanged since they were read.
        const TidyResult r = store->dedupe_existing(cross_source, PromptStorage::DEFAULT_TIDY_LIMIT, win);
        auto made = r.pairs;
        // Both lists are sorted, because the order in which pairs are made is not compared.
        std::sort(made.begin(), made.end());
        std::sort(expected.begin(), expected.end());
        QVERIFY(expected.size() >= 10);  // the corpus really exercises merges
        QCOMPARE(made, expected);
    }
};

// Runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestDatabase)
#include "test_database.moc"
