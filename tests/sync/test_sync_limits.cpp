// What a pass takes in from other devices' files, and what it hands on: the per-file bounds, the one
// validation of records, the limits on every field and NUL characters, on every way into the library.
#include "core/common/field_limits.h"
#include "core/common/json_file.h"
#include "core/library/database.h"
#include "core/library/record_checks.h"
#include "core/sync/snapshot_reader.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using Json = SyncRecord;
using field_limits::Field;

// Builds a complete record as another device's snapshot would carry it, with all thirteen fields
// filled. Created and updated times share one value, deleted_at is empty text, and tags is JSON
// text rather than an array. Tests then change only the uuid, the content, the time or single
// fields.
Json record(const std::string &uuid, const std::string &content,
            const std::string &updated_at = "2025-03-07 09:05:03.042") {
    return Json{{"uuid", uuid},
                {"content", content},
                {"source_app", "ChatGPT"},
                {"window_title", "chat"},
                {"process_name", "a.exe"},
                {"char_count", 0},
                {"created_at", updated_at},
                {"updated_at", updated_at},
                {"deleted_at", ""},
                {"is_deleted", 0},
                {"starred", 0},
                {"tags", "[]"},
                {"device_id", "bbbbbbbbbbbb"}};
}

// Wraps the records in an object with schema 1 and a records array, and returns the dumped text as
// the bytes of one snapshot file.
QByteArray snapshot(const SyncRecords &records) {
    return QByteArray::fromStdString(json_file::dump(Json{{"schema", 1}, {"records", records}}, -1));
}

// On failure the QVERIFY2 and QCOMPARE macros return from this helper alone, but the failure is
// still recorded against the calling test. Comparing the write count against the size catches a
// short write.
void write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// One column of the row with this uuid; null when there is no such row.
QString column(PromptStorage &store, const QString &uuid, const char *name) {
    // The column name is spliced into the SQL text because a column cannot be a bound parameter.
    // Only the uuid goes in as ?1, and callers pass literal names only.
    auto q = store.connection().prepare(std::string("SELECT ") + name + " FROM prompts WHERE uuid = ?1");
    q.bind(1, uuid);
    // A null QString when there is no row, as opposed to empty text, lets
    // filesPastTheBoundsAreSkippedByName prove a record never arrived.
    return q.step() ? q.text(0) : QString();
}

qint64 rows(PromptStorage &store) {
    auto q = store.connection().prepare("SELECT COUNT(*) FROM prompts");
    // -1 can never equal a real count, so a failed step cannot pass a QCOMPARE by accident.
    return q.step() ? q.int64(0) : -1;
}

// A library whose longest prompts (1,000,000 characters of three UTF-8 bytes) fill more than a
// snapshot may hold.
class BigStore : public SyncRecordStore {
public:
    // Each prompt is MAX_RECORD_CHARS copies of a three-byte character, so one record's content
    // alone is 3 × MAX_RECORD_CHARS bytes.
    SyncRecords all_records_for_sync() override {
        SyncRecords out;
        std::string prompt;
        for (qsizetype i = 0; i < size_limits::MAX_RECORD_CHARS; ++i) {
            prompt += "笔";
        }
        // Pushes one record for every i with i × 3 × MAX_RECORD_CHARS ≤ MAX_FILE_BYTES, so the
        // records' content totals more than the bound. For example, with a bound of 10 and 3 bytes
        // per record, i = 0 to 3 pass and i = 4 stops: four records and 12 bytes.
        for (qint64 i = 0; i * 3 * size_limits::MAX_RECORD_CHARS <= snapshot_reader::MAX_FILE_BYTES; ++i) {
            out.push_back(record("big" + std::to_string(i), prompt));
        }
        return out;
    }
    // Every incoming record is refused. The test using this store only needs it as the source of
    // an oversized export.
    MergeOutcome upsert_sync_record(const SyncRecord &) override { return MergeOutcome::Bad; }
};

// A library in a temporary folder and a sync folder beside it.
struct Setup {
    // Members are initialised in declaration order, and that order matters. The temporary folder
    // must exist before the store opens a file in it. The store and the cloud path must exist
    // before the sync object takes them.
    QTemporaryDir dir;
    PromptStorage store{dir.filePath(QStringLiteral("library.db"))};
    QString cloud = dir.filePath(QStringLiteral("cloud"));
    CloudFolderSync sync{store, QStringLiteral("me"), cloud};

    Setup() {
        // The sync folder is created before prepare() runs against it.
        QDir().mkpath(cloud);
        sync.prepare();
    }
    // Paths are built from sync.folder() rather than from cloud, so test files land in the folder
    // the pass actually reads.
    QString file(const QString &name) const { return QDir(sync.folder()).filePath(name); }
};

}  // namespace

class TestSyncLimits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row is a timestamp text and whether is_library_time accepts it. Empty text is accepted.
    // The calendar is checked, so 2100 is not a leap year. Years 1969 and 9999 fall outside the
    // accepted range while 2999 is inside. Any trailing character is refused.
    void libraryTimes_data() {
        QTest::addColumn<QByteArray>("time");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QByteArray("") << true;
        QTest::newRow("millis") << QByteArray("2025-03-07 09:05:03.042") << true;
        QTest::newRow("seconds") << QByteArray("2025-03-07 09:05:03") << true;
        QTest::newRow("T form") << QByteArray("2025-03-07T09:05:03") << true;
        QTest::newRow("leap day") << QByteArray("2024-02-29 23:59:59.999") << true;
        QTest::newRow("far ahead, still a time") << QByteArray("2999-12-31 00:00:00") << true;
        QTest::newRow("month 13") << QByteArray("2026-13-45 00:00:00") << false;
        QTest::newRow("day 45") << QByteArray("2026-12-45 00:00:00") << false;
        QTest::newRow("no leap day") << QByteArray("2025-02-29 10:00:00") << false;
        QTest::newRow("century no leap") << QByteArray("2100-02-29 10:00:00") << false;
        QTest::newRow("year 9999") << QByteArray("9999-12-31 23:59:59.999") << false;
        QTest::newRow("year 1969") << QByteArray("1969-12-31 23:59:59") << false;
        QTest::newRow("hour 24") << QByteArray("2025-03-07 24:00:00") << false;
        QTest::newRow("second 60") << QByteArray("2025-03-07 23:59:60") << false;
        QTest::newRow("date only") << QByteArray("2025-03-07") << false;
        QTest::newRow("dot, no digits") << QByteArray("2025-03-07 09:05:03.") << false;
        QTest::newRow("ten digits") << QByteArray("2025-03-07 09:05:03.0123456789") << false;
        QTest::newRow("letters") << QByteArray("zzzz-03-07 09:05:03") << false;
        // A trailing '~' would sort after every valid time in a text comparison, so it must be
        // refused.
        QTest::newRow("sorts after all") << QByteArray("2025-03-07 09:05:03~") << false;
    }
    void libraryTimes() {
        QFETCH(QByteArray, time);
        QFETCH(bool, valid);
        QCOMPARE(record_checks::is_library_time(time.toStdString()), valid);
    }

    // An empty field means the record stays as record() builds it. Otherwise the value column is
    // JSON text, parsed and put over that field.
    void recordValidation_data() {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QByteArray>("value");  // JSON
        QTest::addColumn<bool>("valid");
        QTest::newRow("as written") << QByteArray() << QByteArray() << true;
        QTest::newRow("time null") << QByteArray("deleted_at") << QByteArray("null") << true;
        QTest::newRow("time number") << QByteArray("created_at") << QByteArray("5") << false;
        QTest::newRow("impossible date")
            << QByteArray("updated_at") << QByteArray("\"2026-13-45 00:00:00\"") << false;
        QTest::newRow("year 9999") << QByteArray("deleted_at") << QByteArray("\"9999-01-01 00:00:00\"")
                                   << false;
        // A count given as text is accepted even when it does not parse as a number. A negative
        // one is refused whether it is a number or text.
        QTest::newRow("count as text") << QByteArray("char_count") << QByteArray("\"23\"") << true;
        QTest::newRow("count not a number") << QByteArray("char_count") << QByteArray("\"many\"") << true;
        QTest::newRow("negative count") << QByteArray("char_count") << QByteArray("-5") << false;
        QTest::newRow("negative count text") << QByteArray("char_count") << QByteArray("\"-5\"") << false;
        // One past 1,000,000, the longest prompt the merge tests store.
        QTest::newRow("count past any prompt") << QByteArray("char_count") << QByteArray("1000001") << false;
        // 101 characters, one past what a uuid may hold.
        QTest::newRow("uuid too long")
            << QByteArray("uuid") << QByteArray("\"" + QByteArray(101, 'u') + "\"") << false;
    }
    void recordValidation() {
        QFETCH(QByteArray, field);
        QFETCH(QByteArray, value);
        QFETCH(bool, valid);
        Json r = record("u", "a prompt");
        if (!field.isEmpty()) {
            r[field.toStdString()] = Json::parse(value.toStdString());
        }
        // The standalone check and the library's own merge are held to the same expectation. Each
        // row uses a fresh database, so an earlier row's record cannot change the outcome.
        QCOMPARE(record_checks::is_valid(r), valid);
        // The library refuses what the check refuses, whoever calls it.
        QTemporaryDir dir;
        PromptStorage store(dir.filePath(QStringLiteral("v.db")));
        QCOMPARE(store.upsert_sync_record(r) != MergeOutcome::Bad, valid);
    }

    // Impossible records never take part in settling: a valid version from another device wins instead
    // of being shadowed, and the pass says how many it left out.
    void passRefusesImpossibleRecords() {
        Setup s;
        // Under last-write-wins, this year-9999 version would beat the valid one in b.json for the
        // same uuid u if it were allowed to take part.
        Json impossible = record("u", "stamped by a broken clock", "9999-12-31 23:59:59.999");
        Json negative = record("n", "a negative count");
        negative["char_count"] = -3;
        write_file(s.file(QStringLiteral("a.json")), snapshot({impossible, negative}));
        write_file(s.file(QStringLiteral("b.json")), snapshot({record("u", "the real version")}));
        const SyncResult r = s.sync.sync();
        QVERIFY2(r.ok, qPrintable(r.msg));
        // Both records of a.json are counted as refused. Only b.json's record is added, so the row
        // u holds its text and n never appears.
        QCOMPARE(r.refused, 2);
        QCOMPARE(r.added, 1);
        QCOMPARE(column(s.store, QStringLiteral("u"), "content"), QStringLiteral("the real version"));
        QCOMPARE(rows(s.store), qint64(1));
        QVERIFY2(r.msg.contains(QStringLiteral("2 条记录")), qPrintable(r.msg));
    }

    // A file past the per-pass bounds is skipped, named in the message, and merges nothing; the other
    // files of the pass still merge.
    void filesPastTheBoundsAreSkippedByName() {
        Setup s;
        // A bare JSON array whose first element is a real record, followed by MAX_FILE_RECORDS
        // empty objects. That makes one element past the bound. If the file were read at all,
        // "in-big" would reach the library.
        QByteArray many = "[" + QByteArray::fromStdString(record("in-big", "from the big file").dump());
        for (qint64 i = 0; i < snapshot_reader::MAX_FILE_RECORDS; ++i) {
            many += ", {}";
        }
        many += "]";
        write_file(s.file(QStringLiteral("many.json")), many);
        {
            // Past the byte bound without a byte of JSON written (a sparse file).
            QFile huge(s.file(QStringLiteral("huge.json")));
            QVERIFY(huge.open(QIODevice::WriteOnly));
            // Resize extends the file with zero bytes to one past MAX_FILE_BYTES. The pass must
            // skip it on size alone.
            QVERIFY(huge.resize(snapshot_reader::MAX_FILE_BYTES + 1));
        }
        write_file(s.file(QStringLiteral("ok.json")), snapshot({record("fine", "an ordinary record")}));
        const SyncResult r = s.sync.sync();
        QVERIFY2(r.ok, qPrintable(r.msg));
        // Skipped files are listed by name in sorted order. They are not counted as read files or
        // as unreadable ones; only ok.json counts.
        QCOMPARE(r.over_budget, QStringList({QStringLiteral("huge.json"), QStringLiteral("many.json")}));
        QCOMPARE(r.files, 1);
        QCOMPARE(r.unreadable, 0);
        QVERIFY(column(s.store, QStringLiteral("in-big"), "content").isNull());
        QCOMPARE(rows(s.store), qint64(1));
        QVERIFY2(r.msg.contains(QStringLiteral("huge.json 超过")), qPrintable(r.msg));
        QVERIFY2(r.msg.contains(QStringLiteral("many.json 超过")), qPrintable(r.msg));
    }

    // A device whose snapshot is damaged is read through its backup, and the message says so.
    void backupFallbackIsReported() {
        Setup s;
        // Truncated JSON, so the primary file cannot be parsed.
        write_file(s.file(QStringLiteral("dev.json")), "{\"records\": [{\"uuid\": ");
        write_file(s.file(QStringLiteral("dev.json.bak")), snapshot({record("old", "from the backup")}));
        const SyncResult r = s.sync.sync();
        QVERIFY2(r.ok, qPrintable(r.msg));
        // The fallback is reported under the primary file's name, not under the backup's.
        QCOMPARE(r.from_backup, QStringList{QStringLiteral("dev.json")});
        QCOMPARE(r.added, 1);
        QVERIFY2(r.msg.contains(QStringLiteral("dev.json 无法读取，已改用其备份 dev.json.bak")),
                 qPrintable(r.msg));
    }

    // The own snapshot never grows past what a peer reads: the last one stays and the pass says why.
    void ownSnapshotPastTheBoundsIsNotWritten() {
        QTemporaryDir cloud;
        BigStore store;
        // The folder holds nothing but the own snapshot written below, so the pass has no other
        // device's file to merge.
        CloudFolderSync sync(store, QStringLiteral("me"), cloud.path(), false);
        QVERIFY(sync.prepare());
        const QString own = sync.own_snapshot_path();
        const QByteArray before = snapshot({record("kept", "the last good snapshot")});
        write_file(own, before);
        const SyncResult r = sync.sync();
        // The export of BigStore is larger than a peer may read, so the pass fails instead of
        // writing it.
        QVERIFY(!r.ok);
        QVERIFY2(r.msg.contains(QStringLiteral("上限")), qPrintable(r.msg));
        QFile after(own);
        QVERIFY(after.open(QIODevice::ReadOnly));
        // The old snapshot is left byte for byte, and no file with a .tmp suffix is left beside
        // it.
        QCOMPARE(after.readAll(), before);
        QVERIFY(!QFile::exists(own + QStringLiteral(".tmp")));
    }

    // Fields past their limits are cut when merged, and NUL characters taken out; what the library then
    // hands on is within the limits too.
    void oversizedFieldsAreCappedFromSnapshots() {
        Setup s;
        // The length argument keeps the embedded NUL: 8 characters, the NUL, then 11 more, 20 in
        // all. A plain char pointer would stop at the NUL.
        Json r = record("u", std::string("a prompt\0 with a NUL", 20));
        r["window_title"] = std::string(200'000, 't');
        r["source_app"] = std::string(10'000, 's');
        r["process_name"] = std::string(10'000, 'p');
        r["device_id"] = std::string(10'000, 'd');
        Json tags = Json::array();
        for (int i = 0; i < 1000; ++i) {
            // 1000 tags, each two CJK characters followed by 200 letters.
            tags.push_back("标签" + std::string(200, char('a' + i % 26)));
        }
        r["tags"] = tags.dump();
        write_file(s.file(QStringLiteral("other.json")), snapshot({r}));
        const SyncResult result = s.sync.sync();
        QVERIFY2(result.ok, qPrintable(result.msg));
        QCOMPARE(result.added, 1);
        const QString u = QStringLiteral("u");
        // The NUL is removed and the characters on both sides are kept, so exactly one space
        // remains.
        QCOMPARE(column(s.store, u, "content"), QStringLiteral("a prompt with a NUL"));
        for (const auto &[key, field] : {std::pair{"window_title", Field::WindowTitle},
                                         {"source_app", Field::SourceApp},
                                         {"process_name", Field::ProcessName},
                                         {"device_id", Field::DeviceId}}) {
            // Each field comes back cut to exactly its limit. The record is not refused.
            QCOMPARE(column(s.store, u, key).size(), field_limits::max_chars(field));
        }
        const QString stored_tags = column(s.store, u, "tags");
        QVERIFY(!stored_tags.isEmpty() && stored_tags.size() <= field_limits::max_chars(Field::Tags));
        const Json names = Json::parse(stored_tags.toStdString());
        QVERIFY(names.is_array() && !names.empty());
        // The first tag keeps its two CJK characters plus 98 letters, 100 characters in all. The
        // limit counts characters, not bytes.
        QCOMPARE(names[0].get<std::string>(), "标签" + std::string(98, 'a'));

        // The pass has written the own snapshot by now. It must hold the one merged record and
        // need no further cleaning.
        const std::optional<SyncRecords> pushed = CloudFolderSync::load_file(s.sync.own_snapshot_path());
        QVERIFY(pushed && pushed->size() == 1);
        QVERIFY(!record_checks::needs_cleaning(pushed->front()));
    }

    // Rows stored before the limits existed are handed on within them.
    void oldOversizedRowsArePublishedCapped() {
        Setup s;
        QVERIFY(s.store.save_prompt(QStringLiteral("an old prompt"), QStringLiteral("A")) > 0);
        // Raw SQL goes around the save limits to mimic a row stored earlier. In SQLite's printf,
        // the precision on %c is a repeat count, so this writes 5000 'w's.
        s.store.connection().exec("UPDATE prompts SET window_title = printf('%.*c', 5000, 'w')");
        const SyncRecords out = s.store.all_records_for_sync();
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(qsizetype(sync_record::text(out[0], "window_title").size()),
                 field_limits::max_chars(Field::WindowTitle));
    }

    // What capture and the command line save goes through the same limits.
    void savedFieldsAreCapped() {
        QTemporaryDir dir;
        PromptStorage store(dir.filePath(QStringLiteral("s.db")));
        // 3000 characters against a window title limit of 1000. Each one is a single UTF-16 unit.
        const QString title = QString(3000, QChar(0x7B14));  // 笔, one character each
        QStringList tags;
        for (int i = 0; i < 80; ++i) {
            // 80 tags of about 155 characters each. Both the tag count and every tag name exceed
            // their limits.
            tags << QStringLiteral("tag%1").arg(i) + QString(150, QLatin1Char('x'));
        }
        const qint64 id =
            store.save_prompt(QStringLiteral("a prompt\u0000 typed"), QString(500, QLatin1Char('s')), title,
                              QString(400, QLatin1Char('p')), tags, true);
        QVERIFY(id > 0);
        const std::optional<PromptRecord> saved = store.prompt_by_id(id);
        QVERIFY(saved);
        // The NUL inside the literal is dropped, as on the merge path.
        QCOMPARE(saved->content, QStringLiteral("a prompt typed"));
        QCOMPARE(saved->source_app.size(), field_limits::max_chars(Field::SourceApp));
        QCOMPARE(saved->window_title, QString(1000, QChar(0x7B14)));
        QCOMPARE(saved->process_name.size(), field_limits::max_chars(Field::ProcessName));
        // The tag list is cut to MAX_TAGS entries, and each kept name is cut to the TagName limit.
        QCOMPARE(saved->tags.size(), field_limits::MAX_TAGS);
        QCOMPARE(saved->tags.front().size(), field_limits::max_chars(Field::TagName));

        // Changing the tags later goes through the same cut: 300 characters become 100.
        store.update_tags(id, {QString(300, QLatin1Char('n'))});
        QCOMPARE(store.prompt_by_id(id)->tags, QStringList{QString(100, QLatin1Char('n'))});
    }

    void cutsKeepWholeCharacters() {
        // 😀 is two UTF-16 units and four UTF-8 bytes: a cut never splits it.
        QCOMPARE(field_limits::capped(Field::WindowTitle, QStringLiteral("😀").repeated(1200)),
                 QStringLiteral("😀").repeated(1000));
        const std::string utf8 = QStringLiteral("😀").repeated(1200).toStdString();
        // The UTF-8 overload cuts at the same character count, each emoji being four bytes.
        QCOMPARE(field_limits::capped(Field::WindowTitle, utf8),
                 QStringLiteral("😀").repeated(1000).toStdString());
        // A null input stays null rather than becoming empty text.
        QVERIFY(field_limits::capped(Field::WindowTitle, QString()).isNull());
        // The prompt is never cut: a prompt too long is refused whole where it comes in.
        QCOMPARE(field_limits::capped(Field::Content, QString(2'000'000, QLatin1Char('c'))).size(),
                 2'000'000);
    }
};

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestSyncLimits)
#include "test_sync_limits.moc"
