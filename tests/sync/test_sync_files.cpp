// The snapshot files of the cloud-folder sync: names, the upload filter, reading with the backup
// fallback, the replacing write, conflict settling and the messages of a pass.
#include "../support/on_windows.h"
#include "../support/secret_corpus.h"
#include "core/common/json_file.h"
#include "core/common/sensitive.h"
#include "core/library/database.h"
#include "core/sync/snapshot_reader.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>
#include <chrono>
#include <future>
#include <set>
#include <stdexcept>

namespace {

using Json = SyncRecord;

// Builds a complete record with every field the writer serializes, in a fixed key order.
// `char_count` is the UTF-8 byte length of the content, and `deleted_at` copies `updated_at` only
// when `is_deleted` is nonzero, otherwise it stays empty. For example, `record("u", "x", t1, 1)`
// gives `is_deleted` 1 and `deleted_at` t1.
Json record(const std::string &uuid, const std::string &content,
            const std::string &updated_at = "2025-01-01 00:00:00.000", int is_deleted = 0,
            const std::string &device = "aaaaaaaaaaaa") {
    Json r = Json::object();
    r["uuid"] = uuid;
    r["content"] = content;
    r["source_app"] = "ChatGPT";
    r["window_title"] = "";
    r["process_name"] = "";
    r["char_count"] = content.size();
    r["created_at"] = "2025-01-01 00:00:00.000";
    r["updated_at"] = updated_at;
    r["deleted_at"] = is_deleted ? updated_at : std::string();
    r["is_deleted"] = is_deleted;
    r["starred"] = 0;
    r["tags"] = "[]";
    r["device_id"] = device;
    return r;
}

// A library stand-in: exports a fixed list, remembers what was merged, can fail its export.
class ListStore : public SyncRecordStore {
public:
    // The records each export returns, as a copy, so a pass never changes this list.
    SyncRecords rows;
    // Every record a pass handed to `upsert_sync_record` with a readable uuid, in order of
    // arrival, so tests can compare both content and order.
    SyncRecords merged;
    // When set, the export throws after any merges are done, which lets a test check a pass that
    // fails between merging and writing.
    bool fail_export = false;

    SyncRecords all_records_for_sync() override {
        if (fail_export) {
            throw std::runtime_error("disk I/O error");
        }
        return rows;
    }
    // A record whose uuid reads as empty (missing, or not text) is reported Bad and never kept.
    // Every other record counts as Added and never as updated, so `added` in a result equals the
    // number of uuid-bearing records merged.
    MergeOutcome upsert_sync_record(const SyncRecord &r) override {
        if (sync_record::uuid(r).empty()) {
            return MergeOutcome::Bad;
        }
        merged.push_back(r);
        return MergeOutcome::Added;
    }
};

void write_file(const QString &path, const QByteArray &bytes) {
    QFile f(path);
    // Fails the running test if the file cannot be opened, or if fewer bytes were written than
    // given.
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString &path) {
    QFile f(path);
    // A missing or unreadable file yields an empty array, so a byte comparison against expected
    // content fails instead of throwing.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bytes(const Json &j) {
    // Compact dump used to compare records and lists byte for byte, so key order, value types and
    // element order all have to match.
    return QByteArray::fromStdString(j.dump());
}

// A minimal snapshot holding only `schema` and `records`, with no count or device fields. The
// tests use it to plant other devices' files and backups.
QByteArray snapshot_bytes(const SyncRecords &records) {
    Json s = Json::object();
    s["schema"] = 1;
    s["records"] = records;
    return QByteArray::fromStdString(json_file::dump(s, -1));
}

// Pipes, the umask and file modes: Unix only (a Windows folder has neither; its links need rights a
// test does not have, so the cases below run on Unix).
bool make_pipe(const QString &path) {
#ifndef _WIN32
    // Creates a named pipe readable and writable only by the owner. It returns true only when
    // creation succeeded, and on Windows it always returns false.
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
#else
    Q_UNUSED(path);
    return false;
#endif
}
unsigned set_umask(unsigned mask) {
#ifndef _WIN32
    // Returns the previous mask, so the caller can restore it.
    return ::umask(mask);
#else
    // Does nothing on Windows and returns the given mask unchanged.
    return mask;
#endif
}
int mode_of(const QString &path) {
#ifndef _WIN32
    struct stat info {};
    // `lstat` reports a link's own mode rather than its target's. The mask keeps the permission
    // bits together with setuid, setgid and sticky, and -1 means the path could not be examined.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
#else
    Q_UNUSED(path);
    return -1;
#endif
}

// Runs a pass off the test's thread. A pass that is still blocked after a generous wait (on a pipe,
// when opening does not guard against one) fails the test instead of hanging it: an end opened on
// every pipe releases the blocked side.
SyncResult guarded_pass(CloudFolderSync &sync, const QStringList &pipes) {
    // Captures `sync` by reference. This is sound because both branches below wait for the future
    // before the function returns.
    auto pass = std::async(std::launch::async, [&sync] { return sync.sync(); });
    // Thirty seconds is far beyond a normal pass over these small folders, so only a pass stuck on
    // a pipe reaches the branch below.
    if (pass.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) {
#ifndef _WIN32
        std::vector<int> ends;
        for (const QString &pipe : pipes) {
            // Opening a pipe read-write without blocking does not wait for a partner, and it gives
            // the pipe both a reader and a writer. Failed opens leave -1, which the closing loop
            // skips.
            ends.push_back(::open(QFile::encodeName(pipe).constData(), O_RDWR | O_NONBLOCK));
        }
        // No time limit now: once released, the pass runs to its end while the extra ends are
        // still open.
        pass.wait();
        for (const int fd : ends) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
#else
        Q_UNUSED(pipes);
        pass.wait();
#endif
        // The message names the cause, so the test's `QVERIFY2` on `r.msg` shows why the pass was
        // discarded.
        SyncResult blocked;
        blocked.msg = QStringLiteral("blocked on a pipe");
        return blocked;
    }
    // Returns the pass's result, or rethrows whatever the pass threw.
    return pass.get();
}

}  // namespace

class TestSyncFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only the last extension decides, and case does not matter. So "x.tmp.json" is a snapshot
    // name, while "a.json.bak" and "A.JSON.TMP" are not, and an empty name never is.
    void snapshotNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("snapshot");
        QTest::newRow("own") << QStringLiteral("a.json") << true;
        QTest::newRow("upper case") << QStringLiteral("B.JSON") << true;
        QTest::newRow("backup") << QStringLiteral("a.json.bak") << false;
        QTest::newRow("temporary") << QStringLiteral("a.json.tmp") << false;
        QTest::newRow("temporary upper") << QStringLiteral("A.JSON.TMP") << false;
        QTest::newRow("other text") << QStringLiteral("notes.txt") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("json after tmp") << QStringLiteral("x.tmp.json") << true;
        QTest::newRow("cjk") << QStringLiteral("笔巢.json") << true;
    }
    void snapshotNames() {
        QFETCH(QString, name);
        QFETCH(bool, snapshot);
        QCOMPARE(CloudFolderSync::is_snapshot_file(name), snapshot);
    }

    // The upload filter is the capture guard: the shared table decides what stays on this device.
    void sanitizeHoldsBackExactlyTheSecretsOfTheCorpus() {
        ListStore store;
        SyncRecords records;
        SyncRecords lookalikes;
        int secrets = 0;
        // Each case becomes a bare record with only uuid and content. The non-secret ones, kept in
        // corpus order, form exactly the upload expected below.
        for (const corpus::Case &c : corpus::cases()) {
            const std::string uuid = std::string("u-") + c.name;
            records.push_back(Json::object({{"uuid", uuid}, {"content", c.text.toStdString()}}));
            if (c.secret) {
                ++secrets;
            } else {
                lookalikes.push_back(records.back());
            }
        }
        // `sanitize` reads no files, so an empty folder is enough here. It returns the kept
        // records and the number it left out.
        const auto [upload, left_out] =
            CloudFolderSync(store, QStringLiteral("d"), QString()).sanitize(records);
        QCOMPARE(left_out, secrets);
        // Comparing dumps also checks that kept records come through unchanged and in their
        // original order.
        QCOMPARE(bytes(upload), bytes(lookalikes));
    }

    // A whole pass over the same table: the snapshot holds exactly the records the guard lets
    // `add` save, and the message counts the rest.
    void passUploadsExactlyWhatTheGuardLetsThrough() {
        QTemporaryDir dir;
        ListStore store;
        std::set<std::string> expected;
        int held_back = 0;
        for (const corpus::Case &c : corpus::cases()) {
            const std::string uuid = std::string("u-") + c.name;
            store.rows.push_back(record(uuid, c.text.toStdString()));
            // Confirms that the corpus flags agree with `sensitive::is_sensitive` first, so a
            // mismatch in the corpus shows up before the pass counts are compared.
            QVERIFY2(sensitive::is_sensitive(c.text) == c.secret, c.name);
            if (c.secret) {
                ++held_back;
            } else {
                expected.insert(uuid);
            }
        }
        CloudFolderSync sync(store, QStringLiteral("dev"), dir.path());
        const SyncResult r = sync.sync();
        QVERIFY(r.ok);
        // `skipped` counts records held back by the guard, and `pushed` counts those written to
        // the own snapshot.
        QCOMPARE(r.skipped, held_back);
        QCOMPARE(r.pushed, int(expected.size()));
        std::set<std::string> uploaded;
        // Reads the own snapshot back through the same reader other devices use. Sets make the
        // comparison independent of order.
        for (const SyncRecord &rec : CloudFolderSync::read_snapshot(sync.own_snapshot_path())) {
            uploaded.insert(sync_record::uuid(rec));
        }
        QVERIFY(uploaded == expected);
    }

    void sanitizeLeavesOutOnlySensitiveContent() {
        ListStore store;
        // u2 holds a token-like string and u3 a password label followed by digits. Both count as
        // sensitive, which gives the two records left out below.
        SyncRecords records{record("u1", "fine text"), record("u2", "token ghp_abcdefghij0123456789"),
                            record("u3", "密码：123456")};
        // The guard inspects only text content, so a number in `content` is passed through
        // untouched.
        records.push_back(Json::object({{"uuid", "u4"}, {"content", 42}}));  // unreadable content stays
        // An element that is not an object is passed through as well, not dropped.
        records.push_back(Json("not a record"));
        const auto [upload, left_out] =
            CloudFolderSync(store, QStringLiteral("d"), QString()).sanitize(records);
        QCOMPARE(left_out, 2);
        // The kept elements are indexes 0, 3 and 4, still in their original order.
        QCOMPARE(bytes(upload), bytes(SyncRecords{records[0], records[3], records[4]}));
        const auto [all, none] =
            CloudFolderSync(store, QStringLiteral("d"), QString(), false).sanitize(records);
        QCOMPARE(none, 0);
        QCOMPARE(bytes(all), bytes(records));
    }

    // What one file yields: -1 for no value, else the number of records.
    void loadOneFile_data() {
        // An empty, missing or falsy `records` value (null, false, 0, "", {}) reads as zero
        // records. A non-empty object, text, a nonzero number, true, or any top-level value other
        // than an object or array makes the file unreadable.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QTest::newRow("empty file") << QByteArray() << -1;
        QTest::newRow("blank") << QByteArray("  \n") << -1;
        // A bare top-level array is accepted as the record list itself.
        QTest::newRow("bare array") << QByteArray("[{\"uuid\": \"a\"}, {\"uuid\": \"b\"}]") << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("records empty") << QByteArray("{\"schema\": 1, \"records\": []}") << 0;
        // `load_file` counts non-object elements too (3 here). The streaming reader yields only
        // objects, which is why the comparison below filters them out.
        QTest::newRow("records first") << QByteArray("{\"records\": [1, \"x\", {}], \"schema\": 1}") << 3;
        QTest::newRow("records missing") << QByteArray("{\"schema\": 1}") << 0;
        QTest::newRow("records null") << QByteArray("{\"records\": null}") << 0;
        QTest::newRow("records false") << QByteArray("{\"records\": false}") << 0;
        QTest::newRow("records zero") << QByteArray("{\"records\": 0}") << 0;
        QTest::newRow("records empty text") << QByteArray("{\"records\": \"\"}") << 0;
        QTest::newRow("records empty object") << QByteArray("{\"records\": {}}") << 0;
        QTest::newRow("records object") << QByteArray("{\"records\": {\"uuid\": \"a\"}}") << -1;
        QTest::newRow("records text") << QByteArray("{\"records\": \"[]\"}") << -1;
        QTest::newRow("records number") << QByteArray("{\"records\": 3}") << -1;
        QTest::newRow("records true") << QByteArray("{\"records\": true}") << -1;
        QTest::newRow("top-level text") << QByteArray("\"records\"") << -1;
        QTest::newRow("top-level number") << QByteArray("12") << -1;
        QTest::newRow("top-level null") << QByteArray("null") << -1;
        QTest::newRow("cut off") << QByteArray("{\"records\": [{\"uuid\": \"a\"}") << -1;
        // Anything after the closing brace other than whitespace makes the whole file unreadable,
        // not merely truncated.
        QTest::newRow("trailing garbage") << QByteArray("{\"records\": []} x") << -1;
        // Bytes that are not valid UTF-8 inside a string make the whole file unreadable.
        QTest::newRow("not utf-8 in text") << QByteArray("[{\"content\": \"\xff\xfe\"}]") << -1;
        // A lone Latin-1 byte is not valid UTF-8, so the file is rejected rather than read with a
        // guessed encoding.
        QTest::newRow("latin-1 file") << QByteArray("[{\"content\": \"caf\xe9\"}]") << -1;
        QTest::newRow("utf-8 text") << QByteArray("[{\"content\": \"笔巢 😀\"}]") << 1;
        // With duplicate `records` keys the last one decides: 3 followed by `[{}]` gives one
        // record.
        QTest::newRow("last records counts") << QByteArray("{\"records\": 3, \"records\": [{}]}") << 1;
        QTest::newRow("last records empty") << QByteArray("{\"records\": [{}, {}], \"records\": null}") << 0;
        // A last `true` makes the file unreadable, even though an earlier `records` key held a
        // valid list.
        QTest::newRow("last records bad") << QByteArray("{\"records\": [{}], \"records\": true}") << -1;
        // Nested values inside records do not change the count. A nested array element still
        // counts as one of the 2 records.
        QTest::newRow("nested fields")
            << QByteArray("[{\"uuid\": {\"a\": [1, {\"b\": 2}]}, \"x\": [[]]}, [{}]]") << 2;
    }
    void loadOneFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        write_file(path, bytes);
        // `load_file` parses the whole file with no backup fallback. No value means unreadable,
        // while an empty list means readable with zero records.
        const auto got = CloudFolderSync::load_file(path);
        QCOMPARE(got.has_value() ? int(got->size()) : -1, records);
        // The reader a pass uses, one record at a time, agrees: same files, same records and fields.
        const snapshot_reader::Survey survey = snapshot_reader::survey(bytes);
        QCOMPARE(survey.readable ? int(survey.records) : -1, records);
        SyncRecords streamed;
        // `for_each_record` hands each object record over by move, and uses the survey to skip a
        // file that is not readable.
        snapshot_reader::for_each_record(bytes, survey,
                                         [&](SyncRecord &&r) { streamed.push_back(std::move(r)); });
        SyncRecords objects;
        // `value_or` turns an unreadable file into an empty list, so both sides are empty and the
        // loop below does nothing.
        for (const SyncRecord &r : got.value_or(SyncRecords{})) {
            if (r.is_object()) {
                objects.push_back(r);
            }
        }
        QCOMPARE(streamed.size(), objects.size());
        for (size_t i = 0; i < objects.size(); ++i) {
            // The merge key and the uuid must match element by element, so the streaming reader
            // also keeps the order and the fields that settle conflicts.
            QVERIFY(sync_record::merge_key(streamed[i]) == sync_record::merge_key(objects[i]));
            QCOMPARE(sync_record::uuid(streamed[i]), sync_record::uuid(objects[i]));
        }
    }

    void loadMissingOrDirectoryGivesNoValue() {
        QTemporaryDir dir;
        // A missing path gives no value, not an empty list.
        QVERIFY(!CloudFolderSync::load_file(dir.filePath(QStringLiteral("missing.json"))).has_value());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.json")));
        // A directory also gives no value, even when it has a snapshot's name.
        QVERIFY(!CloudFolderSync::load_file(dir.filePath(QStringLiteral("dir.json"))).has_value());
        // A directory named like a snapshot falls back to the backup beside it.
        write_file(dir.filePath(QStringLiteral("dir.json.bak")), snapshot_bytes({record("u1", "x")}));
        // Unlike `load_file`, `read_snapshot` turns to the ".bak" file beside an unreadable
        // snapshot.
        QCOMPARE(CloudFolderSync::read_snapshot(dir.filePath(QStringLiteral("dir.json"))).size(), size_t(1));
    }

    // A snapshot cut off at any byte never reads as fewer records: it falls back to the backup, and
    // with no backup it yields nothing.
    void cutOffSnapshotFallsBackToBackup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        const QByteArray full =
            snapshot_bytes({record("u1", "第一条 first"), record("u2", "second"), record("u3", "3")});
        const SyncRecords older{record("u0", "older")};
        // Every proper prefix, from the empty file up to one byte short, must read as not a
        // snapshot. So no cut can parse as a shorter, valid list.
        for (int cut = 0; cut < full.size(); ++cut) {
            // Removing the backup first makes the first read show the no-fallback result: an empty
            // list.
            QFile::remove(path + QStringLiteral(".bak"));
            write_file(path, full.left(cut));
            QVERIFY2(CloudFolderSync::read_snapshot(path).empty(), qPrintable(QString::number(cut)));
            write_file(path + QStringLiteral(".bak"), snapshot_bytes(older));
            // With a backup present, its records come back exactly, in place of anything from the
            // cut file.
            QVERIFY2(CloudFolderSync::read_snapshot(path) == older, qPrintable(QString::number(cut)));
        }
        write_file(path, full);
        // The full bytes read as all three records, which confirms the prefixes failed only
        // because they were cut.
        QCOMPARE(CloudFolderSync::read_snapshot(path).size(), size_t(3));
    }

    void emptySnapshotDoesNotReadBackup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        // A whole snapshot with zero records is readable, so `read_snapshot` returns it as empty
        // and never consults the backup's one record.
        write_file(path, QByteArray("{\"schema\": 1, \"count\": 0, \"records\": []}"));
        write_file(path + QStringLiteral(".bak"), snapshot_bytes({record("u1", "x")}));
        QVERIFY(CloudFolderSync::read_snapshot(path).empty());
    }

    void writeProducesExactBytesAndKeepsBackup() {
        QTemporaryDir dir;
        ListStore store;
        // The fifth argument is written into the header as `app_version`. The device id names the
        // file inside the sync subfolder, as the next comparison shows.
        CloudFolderSync sync(store, QStringLiteral("0123456789ab"), dir.path(), true,
                             QStringLiteral("1.13.9"));
        const QString own = sync.own_snapshot_path();
        QCOMPARE(own, dir.filePath(QStringLiteral("QuillnestSync/0123456789ab.json")));
        // There is no own snapshot yet, so there is no count to report, which differs from a count
        // of zero.
        QVERIFY(!sync.last_pushed_count().has_value());

        // Content with CJK, escaped quotes and an emoji. `char_count` is its UTF-8 byte length: 6
        // + 1 + 8 + 1 + 4 = 20, as the expected tail shows.
        Json first = record("u1", "笔巢 \"quoted\" 😀");
        QVERIFY(sync.write_snapshot({first}));
        const QByteArray bytes = read_file(own);
        // The snapshot is a single line.
        QVERIFY(!bytes.contains('\n'));
        // Header keys come in a fixed order with ", " and ": " separators. `written_at` falls
        // between this head and the tail, followed by `count` and `records`.
        const QByteArray head =
            "{\"schema\": 1, \"app_version\": \"1.13.9\", \"device_id\": \"0123456789ab\", \"written_at\": "
            "\"";
        QVERIFY2(bytes.startsWith(head), bytes.constData());
        const QByteArray tail =
            "\", \"count\": 1, \"records\": [{\"uuid\": \"u1\", \"content\": \"笔巢 \\\"quoted\\\" 😀\", "
            "\"source_app\": \"ChatGPT\", \"window_title\": \"\", \"process_name\": \"\", \"char_count\": "
            "20, "
            "\"created_at\": \"2025-01-01 00:00:00.000\", \"updated_at\": \"2025-01-01 00:00:00.000\", "
            "\"deleted_at\": \"\", \"is_deleted\": 0, \"starred\": 0, \"tags\": \"[]\", "
            "\"device_id\": \"aaaaaaaaaaaa\"}]}";
        QVERIFY2(bytes.endsWith(tail), bytes.constData());
        // Everything between head and tail is the timestamp, which must parse as local date and
        // time to the second.
        const QByteArray written_at = bytes.mid(head.size(), bytes.size() - head.size() - tail.size());
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(written_at), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid(),
                 written_at.constData());
        // The first write leaves no backup.
        QVERIFY(!QFile::exists(own + QStringLiteral(".bak")));  // nothing good to back up yet

        {
            // Moves the snapshot's modification time three days back. A backup that kept it can
            // then be told apart from a fresh copy, which would carry the current time.
            QFile f(own);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        }
        const QDateTime first_time = QFileInfo(own).lastModified();
        // The second write turns the previous snapshot into the backup, byte for byte and with its
        // modification time kept.
        QVERIFY(sync.write_snapshot({first, record("u2", "two")}));
        QCOMPARE(read_file(own + QStringLiteral(".bak")), bytes);
        QCOMPARE(QFileInfo(own + QStringLiteral(".bak")).lastModified(), first_time);
        // The count comes from the own snapshot now on disk: 2 records.
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(2));
        // Only the snapshot and its backup remain, so the temporary file was removed after
        // replacing.
        QCOMPARE(QDir(sync.folder()).entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("0123456789ab.json"), QStringLiteral("0123456789ab.json.bak")}));

        // A damaged own snapshot is never copied over the good backup.
        write_file(own, QByteArray("{\"records\": [tru"));
        // The own file is unreadable, so the count is read from the backup, which holds the first
        // write's single record.
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(1));  // read through the backup
        QVERIFY(sync.write_snapshot({record("u3", "three")}));
        // The damaged own file was not moved over the backup, so the backup still holds the first
        // write's bytes.
        QCOMPARE(read_file(own + QStringLiteral(".bak")), bytes);
        // Here 1 comes from the new own snapshot (u3), which is readable again, not from the
        // backup.
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(1));
    }

    void emptyDeviceIdWritesUnknown() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QString(), dir.path());
        // An empty device id becomes "unknown", and that name is used for the file as well.
        QCOMPARE(sync.device_id(), QStringLiteral("unknown"));
        // An empty record list still writes a whole snapshot, with a count of 0.
        QVERIFY(sync.write_snapshot({}));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("QuillnestSync/unknown.json"))));
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(0));
    }

    void writeThatCannotReplaceLeavesEverythingAsItWas() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QStringLiteral("dev"), dir.path());
        // A non-empty directory where the snapshot belongs cannot be replaced by a file.
        QVERIFY(QDir().mkpath(sync.own_snapshot_path() + QStringLiteral("/held")));
        QVERIFY(!sync.write_snapshot({record("u1", "x")}));
        // The failed write cleans up its temporary file and leaves the directory in place.
        QVERIFY(!QFile::exists(sync.own_snapshot_path() + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo(sync.own_snapshot_path()).isDir());
        // With no folder chosen, writing fails at once.
        QVERIFY(!CloudFolderSync(store, QStringLiteral("dev"), QString()).write_snapshot({}));
    }

    // Every name in the sync folder may have been planted by another computer or its cloud client: a
    // link must never lead a pass to read or overwrite the file it points to, and a pipe must never
    // block it. Links and special files at other devices' names are reported and skipped.
    void plantedNamesAreNeverFollowed_data() {
        // Only another device's snapshot name is reported, whether a link or a pipe is planted
        // there. Planted backups and the device's own names are silently not followed.
        QTest::addColumn<QString>("name");  // relative to the folder; "me" is this device
        QTest::addColumn<QString>("kind");  // "link" or "pipe"
        QTest::addColumn<bool>("reported");
        QTest::newRow("link as the temporary file") << QStringLiteral("me.json.tmp") << "link" << false;
        QTest::newRow("link as the backup's temporary file")
            << QStringLiteral("me.json.bak.tmp") << "link" << false;
        QTest::newRow("link as the own snapshot") << QStringLiteral("me.json") << "link" << false;
        QTest::newRow("link as another device's snapshot") << QStringLiteral("peer.json") << "link" << true;
        QTest::newRow("link as another device's backup")
            << QStringLiteral("peer.json.bak") << "link" << false;
        QTest::newRow("pipe as another device's snapshot") << QStringLiteral("peer.json") << "pipe" << true;
        QTest::newRow("pipe as another device's backup")
            << QStringLiteral("peer.json.bak") << "pipe" << false;
        QTest::newRow("pipe as the own snapshot") << QStringLiteral("me.json") << "pipe" << false;
        QTest::newRow("pipe as the temporary file") << QStringLiteral("me.json.tmp") << "pipe" << false;
    }
    void plantedNamesAreNeverFollowed() {
        if (on_windows()) {
            QSKIP("Unix links and pipes");
        }
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, reported);
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("l1", "local")};
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        // A good own snapshot first, so the pass has a backup to make and the own-name rows
        // replace a real file.
        QVERIFY(sync.write_snapshot({record("l0", "earlier")}));  // a good snapshot to back up
        const QDir folder(sync.folder());
        // For the peer-backup rows a cut `peer.json` is planted, so that a pass would turn to the
        // planted backup beside it.
        if (name.startsWith(QStringLiteral("peer.json.bak"))) {
            write_file(folder.filePath(QStringLiteral("peer.json")), "{\"records\": [cut");
        }
        // Any file of the user's that the link could reach: a valid snapshot, so reading it would merge.
        const QString victim = dir.filePath(QStringLiteral("victim.json"));
        const QByteArray victim_bytes = snapshot_bytes({record("v1", "the victim's text")});
        write_file(victim, victim_bytes);
        const QString planted = folder.filePath(name);
        // Clears whatever is at the name first, such as the own snapshot, so the link or pipe can
        // be created there.
        QFile::remove(planted);
        if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(victim, planted));
        } else {
            QVERIFY(make_pipe(planted));
        }

        // Passes the planted path, so if the pass blocks on a pipe there, the guard can release
        // it.
        const SyncResult r = guarded_pass(sync, {planted});
        QVERIFY2(r.ok, qPrintable(r.msg));
        // The victim's bytes are unchanged, so no write went through a link.
        QCOMPARE(read_file(victim), victim_bytes);
        // The victim's record was never merged, so no read went through a link.
        for (const Json &merged : store.merged) {
            QVERIFY(sync_record::uuid(merged) != "v1");
        }
        // The backup must not hold the victim's content either, which would happen if the backup
        // step copied through a link at the own name.
        QVERIFY(!read_file(sync.own_snapshot_path() + QStringLiteral(".bak")).contains("victim"));
        // The own files are regular files again, written only here.
        QVERIFY(QFileInfo(sync.own_snapshot_path()).isFile() &&
                !QFileInfo(sync.own_snapshot_path()).isSymLink());
        // The own snapshot holds exactly the store's one row, l1.
        QCOMPARE(CloudFolderSync::read_snapshot(sync.own_snapshot_path()).size(), size_t(1));
        // `isFile` follows links, so this also fails if a link to the victim is still at the
        // temporary name.
        QVERIFY(!QFileInfo(sync.own_snapshot_path() + QStringLiteral(".tmp")).isFile());
        if (reported) {
            // `not_files` lists the name relative to the sync folder, just as the message does.
            QCOMPARE(r.not_files, QStringList{name});
            // The message ends with a note naming the skipped files that are not regular files.
            QVERIFY2(r.msg.endsWith(QStringLiteral("（已跳过不是普通文件的同步文件: ") + name +
                                    QStringLiteral("）")),
                     qPrintable(r.msg));
        } else {
            QVERIFY(r.not_files.isEmpty());
        }
    }

    // What the pass creates is its owner's only: the folder 0700, the snapshot and its backup 0600,
    // whatever the process's umask lets through.
    void syncFilesAreTheOwnersOnly() {
        if (on_windows()) {
            QSKIP("no Unix modes on Windows");
        }
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("l1", "local")};
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        // A zero mask means the modes below come from the pass itself and not from the process's
        // mask.
        const unsigned before = set_umask(0);
        const SyncResult first = sync.sync();
        // A second pass, after adding a row, writes again, so a backup exists whose mode can be
        // checked.
        store.rows.push_back(record("l2", "more"));
        const SyncResult second = sync.sync();
        // Restored before any check, so a failing check cannot leave the test process with a zero
        // mask.
        set_umask(before);
        QVERIFY(first.ok && second.ok);
        // 0700 for the folder and 0600 for both files.
        QCOMPARE(mode_of(sync.folder()), 0700);
        QCOMPARE(mode_of(sync.own_snapshot_path()), 0600);
        QCOMPARE(mode_of(sync.own_snapshot_path() + QStringLiteral(".bak")), 0600);
    }

    // A library that cannot be written keeps neither merges nor notes: the pass says so, even when
    // nothing needed merging, and publishes nothing.
    void readOnlyLibraryIsReported() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("prompts.db"));
        {
            // Writes one prompt through a normal, writable storage in its own scope, so it is
            // closed before being reopened read-only.
            PromptStorage(path).save_prompt(QStringLiteral("a prompt of this device"),
                                            QStringLiteral("ChatGPT"));
        }
        PromptStorage library(path, system_clock(), PromptStorage::OpenMode::ReadOnly);
        CloudFolderSync sync(library, QStringLiteral("me"), dir.filePath(QStringLiteral("drive")));
        // Creates the sync subfolder, so the pass gets past its folder checks and fails only on
        // the library.
        QVERIFY(QDir().mkpath(sync.sync_dir()));
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        // The message names the read-only library.
        QVERIFY2(r.msg.contains(QStringLiteral("只读")), qPrintable(r.msg));
        // Nothing is published while local changes cannot be kept.
        QVERIFY(!QFileInfo::exists(sync.own_snapshot_path()));
    }

    void activeAndPrepare() {
        QTemporaryDir dir;
        ListStore store;
        // Without a chosen folder the sync is inactive and cannot prepare.
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), QString()).active());
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), QString()).prepare());
        // Setting a folder is enough to make the sync active, even when that folder does not
        // exist.
        CloudFolderSync deep(store, QStringLiteral("d"), dir.filePath(QStringLiteral("a/b")));
        QVERIFY(deep.active());
        // A chosen folder that does not exist (an unmounted drive) is never created with its parents.
        QVERIFY(!deep.prepare());
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("a"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/b"))));
        // Once the chosen folder exists, `prepare` creates the sync subfolder inside it.
        QVERIFY(deep.prepare());
        QVERIFY(deep.prepare());  // existing folder is fine
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/QuillnestSync"))).isDir());
        write_file(dir.filePath(QStringLiteral("file")), "x");
        // A regular file as the chosen folder makes `prepare` fail.
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), dir.filePath(QStringLiteral("file"))).prepare());
    }

    // Which version of a uuid is merged: uuids listed under `a` and `b` compete; `winner` names the one
    // that must come out, in both orders of arrival.
    void settleConflicts_data() {
        // The rows together pin the order of precedence. Change time comes first, taken from
        // `deleted_at`, otherwise `updated_at`, otherwise `created_at`. A deletion wins a tie,
        // then the greater device id, then the greater content.
        QTest::addColumn<QByteArray>("a_bytes");
        QTest::addColumn<QByteArray>("b_bytes");
        QTest::addColumn<QString>("winner");
        const std::string t1 = "2025-01-01 10:00:00.000";
        // Times are fixed-width text, so t2 is later than t1 by one millisecond in plain string
        // order.
        const std::string t2 = "2025-01-01 10:00:00.001";
        QTest::newRow("later change")
            << bytes(record("u", "old", t1)) << bytes(record("u", "new", t2)) << QStringLiteral("b");
        QTest::newRow("deletion wins a tie")
            << bytes(record("u", "x", t1, 1)) << bytes(record("u", "x", t1, 0)) << QStringLiteral("a");
        QTest::newRow("later edit beats deletion")
            << bytes(record("u", "x", t1, 1)) << bytes(record("u", "y", t2)) << QStringLiteral("b");
        QTest::newRow("greater device")
            << bytes(record("u", "x", t1, 0, "bbbbbbbbbbbb"))
            << bytes(record("u", "x", t1, 0, "aaaaaaaaaaaa")) << QStringLiteral("a");
        QTest::newRow("greater content")
            << bytes(record("u", "abc", t1)) << bytes(record("u", "abd", t1)) << QStringLiteral("b");
        // U+FFFF against U+1F600: by code point the emoji is greater. In UTF-16 units its leading
        // surrogate sorts below U+FFFF, so this row would flip under that order.
        QTest::newRow("content in code points")
            << bytes(record("u", "\uffff", t1)) << bytes(record("u", "😀", t1)) << QStringLiteral("b");
        Json created_only = record("u", "c", "");
        created_only["created_at"] = "2025-01-02 00:00:00.000";
        // With `updated_at` and `deleted_at` both empty, `created_at` (January 2) decides, and it
        // is later than t2.
        QTest::newRow("created_at counts when nothing else")
            << bytes(created_only) << bytes(record("u", "d", t2)) << QStringLiteral("a");
        Json deletion_time = record("u", "x", t1, 1);
        deletion_time["deleted_at"] = "2025-01-03 00:00:00.000";
        // `deleted_at` (January 3) is read before `updated_at`, so the deletion wins over the
        // later edit t2.
        QTest::newRow("deleted_at first")
            << bytes(deletion_time) << bytes(record("u", "y", t2)) << QStringLiteral("a");
    }
    void settleConflicts() {
        QFETCH(QByteArray, a_bytes);
        QFETCH(QByteArray, b_bytes);
        QFETCH(QString, winner);
        const Json a = Json::parse(a_bytes.toStdString());
        const Json b = Json::parse(b_bytes.toStdString());
        const Json &expected = winner == QStringLiteral("a") ? a : b;
        // Both orders of arrival must give the same single winner, so settling does not depend on
        // which file was read first.
        QCOMPARE(bytes(CloudFolderSync::resolve_conflicts({a, b})), bytes(SyncRecords{expected}));
        QCOMPARE(bytes(CloudFolderSync::resolve_conflicts({b, a})), bytes(SyncRecords{expected}));
    }

    void settleOrderAndOddElements() {
        Json no_uuid = record("", "first");
        Json numeric_uuid = record("", "second");
        // A numeric uuid reads as missing, just like an empty one.
        numeric_uuid["uuid"] = 7;
        Json exact_twin = record("m", "x");
        exact_twin["starred"] = 1;  // equal key: the first seen stays
        // Elements that are not objects ("text", 3) are dropped. Records without a readable uuid
        // are kept in arrival order, ahead of the others, which come out sorted by uuid: a, m, z.
        const SyncRecords got = CloudFolderSync::resolve_conflicts({record("z", "z"), Json("text"), no_uuid,
                                                                    Json(3), record("m", "x"), numeric_uuid,
                                                                    record("a", "a"), exact_twin});
        // The twin's different `starred` value does not enter the comparison, so it ties with the
        // first "m" record, and the first one seen stays.
        QCOMPARE(bytes(got), bytes(SyncRecords{no_uuid, numeric_uuid, record("a", "a"), record("m", "x"),
                                               record("z", "z")}));
    }

    void fieldsOfTheWrongTypeReadAsMissing() {
        const Json r = Json::parse(R"({"uuid": 5, "content": ["x"], "char_count": "12", "is_deleted": "1",
                                       "starred": "0", "deleted_at": 1, "updated_at": "t", "device_id": null})");
        // A uuid of the wrong type reads as empty, and so does array content.
        QCOMPARE(sync_record::uuid(r), std::string());
        QCOMPARE(sync_record::text(r, "content"), std::string());
        // A whole number written as text is read as that number, so "12" gives 12.
        QCOMPARE(sync_record::integer(r, "char_count"), 12LL);
        QVERIFY(sync_record::flag(r, "is_deleted"));
        QVERIFY(!sync_record::flag(r, "starred"));
        QVERIFY(!sync_record::flag(r, "missing"));
        // `deleted_at` is a number and so reads as missing, and the change time falls back to
        // `updated_at`'s "t".
        QCOMPARE(sync_record::change_time(r), std::string("t"));
        // A value outside the 64-bit range reads as 0.
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": 1e300})"), "n"), 0LL);
        // A fractional value is cut toward zero: 3.9 gives 3.
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": 3.9})"), "n"), 3LL);
        // Text that is not a whole number reads as 0.
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": "3x"})"), "n"), 0LL);
        QVERIFY(sync_record::flag(Json::parse(R"({"n": true})"), "n"));
        // Any nonzero number counts as a set flag, so 0.5 does.
        QVERIFY(sync_record::flag(Json::parse(R"({"n": 0.5})"), "n"));
        // A record that is not an object has no flags.
        QVERIFY(!sync_record::flag(Json::array({1}), "n"));
    }

    void passStopsEarlyWithItsMessage() {
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("u1", "x")};
        SyncResult r = CloudFolderSync(store, QStringLiteral("d"), QString()).sync();
        // With no folder chosen, the pass stops at once with the "no sync folder set" message.
        QCOMPARE(r.msg, QStringLiteral("未设置同步目录"));
        QVERIFY(!r.ok);

        const QString gone = dir.filePath(QStringLiteral("no/such/drive"));
        r = CloudFolderSync(store, QStringLiteral("d"), gone).sync();
        QCOMPARE(r.msg, QStringLiteral("同步目录不存在: ") + gone);
        // A chosen folder that has gone missing is reported and not created.
        QVERIFY(!QFileInfo::exists(gone));

        // A regular file at the sync subfolder's name blocks its creation, and the pass reports a
        // permissions problem.
        write_file(dir.filePath(QStringLiteral("QuillnestSync")), "a file where the folder belongs");
        r = CloudFolderSync(store, QStringLiteral("d"), dir.path()).sync();
        QCOMPARE(r.msg, QStringLiteral("无法创建同步目录（检查权限）"));
        QVERIFY(!r.ok);
    }

    void firstDeviceWritesEverythingAndSkipsSensitive() {
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("u1", "one"), record("u2", "token ghp_abcdefghij0123456789"),
                      record("u3", "three")};
        CloudFolderSync sync(store, QStringLiteral("dev"), dir.path());
        const SyncResult r = sync.sync();
        QVERIFY(r.ok);
        // No other device has a file yet, so no files are read.
        QCOMPARE(r.files, 0);
        QCOMPARE(r.pushed, 2);
        QCOMPARE(r.skipped, 1);
        // The message counts added, updated and uploaded records, followed by the number held back
        // as sensitive.
        QCOMPARE(r.msg, QStringLiteral("新增 0，更新 0，上传 2 条（1 条含敏感内容未上传）"));
        // The snapshot holds rows 0 and 2 in order, without the held-back row.
        QCOMPARE(bytes(CloudFolderSync::read_snapshot(sync.own_snapshot_path())),
                 bytes(SyncRecords{store.rows[0], store.rows[2]}));
        // The own snapshot is never read as another device's, even when it is the only file.
        const SyncResult again = sync.sync();
        // The second pass reads nothing and merges nothing: the device's own file is never treated
        // as input.
        QCOMPARE(again.files, 0);
        QVERIFY(store.merged.empty());
        QCOMPARE(again.msg, QStringLiteral("新增 0，更新 0，上传 2 条（1 条含敏感内容未上传）"));
    }

    // Every other device's file is read, damaged ones through their backups, empty and broken ones
    // passed over; records without uuid reach the library first and count nowhere.
    void passReadsEveryOtherFileAndReportsHonestly() {
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("l1", "local")};
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        QVERIFY(sync.prepare());
        const QDir folder(sync.folder());
        // b holds a good record and one with an empty uuid. That record reaches the store, which
        // reports it Bad, and it is counted nowhere.
        write_file(folder.filePath(QStringLiteral("b.json")),
                   snapshot_bytes({record("b1", "from b"), record("", "no uuid")}));
        // c is cut off, so its backup is read instead and its note names both files.
        write_file(folder.filePath(QStringLiteral("c.json")),
                   QByteArray("{\"records\": [{\"uuid\": \"c1\", \"con"));
        write_file(folder.filePath(QStringLiteral("c.json.bak")),
                   snapshot_bytes({record("c0", "from c's backup")}));
        write_file(folder.filePath(QStringLiteral("d.json")), QByteArray());
        // e holds a whole, empty list. It is neither counted among the files read nor among the
        // unreadable ones.
        write_file(folder.filePath(QStringLiteral("e.JSON")), snapshot_bytes({}));
        // A temporary name is not a snapshot name, so its record is never read.
        write_file(folder.filePath(QStringLiteral("f.json.tmp")),
                   snapshot_bytes({record("f1", "half written")}));
        // A backup without its snapshot, and the device's own backup, are never read as input.
        write_file(folder.filePath(QStringLiteral("g.json.bak")),
                   snapshot_bytes({record("g1", "orphan backup")}));
        write_file(folder.filePath(QStringLiteral("h.json")),
                   QByteArray("{\"records\": {\"uuid\": \"h1\"}}"));
        QVERIFY(folder.mkdir(QStringLiteral("i.json")));
        write_file(folder.filePath(QStringLiteral("me.json.bak")),
                   snapshot_bytes({record("m1", "own backup")}));

        const SyncResult r = sync.sync();
        QVERIFY(r.ok);
        // b and c are the two files read, each adding one record: b1 and c0.
        QCOMPARE(r.files, 2);
        QCOMPARE(r.added, 2);
        // d (empty), h (records not a list) and i (a folder) give nothing, not even through a backup.
        QCOMPARE(r.unreadable, 3);
        QCOMPARE(r.msg, QStringLiteral("新增 2，更新 0，上传 1 条（3 个同步文件无法读取）"
                                       "（c.json 无法读取，已改用其备份 c.json.bak）"));
        QCOMPARE(r.from_backup, QStringList{QStringLiteral("c.json")});
        // The merge order follows b before c, and the record without a uuid is absent because the
        // store refused it.
        QCOMPARE(bytes(store.merged),
                 bytes(SyncRecords{record("b1", "from b"), record("c0", "from c's backup")}));
    }

    // The chosen folder vanishes during a pass (a cloud drive unmounted): the snapshot write fails and
    // nothing is created in its place.
    void folderThatVanishesIsNotCreatedAgain() {
        QTemporaryDir dir;
        const QString drive = dir.filePath(QStringLiteral("drive"));
        QVERIFY(QDir().mkpath(drive));
        struct VanishingStore : ListStore {
            QString drive;
            // Deletes the chosen folder during the export, that is, after reading and merging and
            // before the snapshot is written.
            SyncRecords all_records_for_sync() override {
                QDir(drive).removeRecursively();
                return rows;
            }
        } store;
        store.drive = drive;
        store.rows = {record("l1", "local")};
        const SyncResult r = CloudFolderSync(store, QStringLiteral("me"), drive).sync();
        QVERIFY(!r.ok);
        QCOMPARE(r.msg, QStringLiteral("写入同步文件失败（网盘忙或被占用？）"));
        // The failed write did not create the chosen folder again.
        QVERIFY(!QFileInfo::exists(drive));
    }

    // Two computers with one device id (a copied profile) overwrite one snapshot in turn. The one that
    // finds a snapshot it did not write takes a new id, and from then on each sees the other's records.
    void sharedDeviceIdIsDetectedAndRenewed() {
        QTemporaryDir dir;
        struct Memory {
            QStringList digests;
            QString next_id;
            // The three functions load the remembered snapshot digests, store a new list (always
            // reporting success), and supply the next device id.
            SyncIdentity identity() {
                return {[this] { return digests; },
                        [this](const QStringList &d) {
                            digests = d;
                            return true;
                        },
                        [this] { return next_id; }};
            }
        } memory_a, memory_b;
        memory_a.next_id = QStringLiteral("aaaaaaaaaaaa");
        ListStore a, b;
        a.rows = {record("a1", "written on the first computer")};
        b.rows = {record("b1", "written on the copy")};
        CloudFolderSync sync_a(a, QStringLiteral("shared"), dir.path());
        CloudFolderSync sync_b(b, QStringLiteral("shared"), dir.path());
        sync_a.set_identity(memory_a.identity());
        sync_b.set_identity(memory_b.identity());

        QVERIFY(sync_a.sync().ok);
        // After a's first write, a remembers the digest of exactly one snapshot: the one it wrote.
        QCOMPARE(memory_a.digests.size(), 1);
        QVERIFY(sync_b.sync().ok);  // knows no digest yet: takes the snapshot in place as its own
        // a finds a snapshot under the shared id whose digest it does not remember, so it takes
        // `next_id` as its new id.
        const SyncResult found = sync_a.sync();
        QVERIFY(found.ok);
        QCOMPARE(found.new_device_id, QStringLiteral("aaaaaaaaaaaa"));
        QCOMPARE(sync_a.device_id(), QStringLiteral("aaaaaaaaaaaa"));
        QVERIFY(found.msg.endsWith(
            QStringLiteral("（另一台电脑也在使用同一设备 ID，本机已改用新 ID aaaaaaaaaaaa）")));
        // After the switch, b's snapshot is read as another device's, so a merges b's one record.
        QCOMPARE(bytes(a.merged), bytes(SyncRecords{b.rows[0]}));
        const SyncResult other = sync_b.sync();
        QVERIFY(other.ok);
        // b keeps its id, because the snapshot under the shared name is one it wrote.
        QVERIFY(other.new_device_id.isEmpty());
        QCOMPARE(bytes(b.merged), bytes(SyncRecords{a.rows[0]}));
        // Both own snapshots are what their writers remember.
        for (CloudFolderSync *sync : {&sync_a, &sync_b}) {
            QFile own(sync->own_snapshot_path());
            QVERIFY(own.open(QIODevice::ReadOnly));
            // Digests are computed from the raw bytes of each own snapshot as it now stands on
            // disk.
            const QString digest = CloudFolderSync::snapshot_digest(own.readAll());
            QVERIFY((sync == &sync_a ? memory_a : memory_b).digests.contains(digest));
        }

        // A computer that cannot keep a new id stops instead of overwriting the other's snapshot.
        ListStore c;
        Memory memory_c;
        // c remembers a digest matching no file here and has an empty `next_id`, so it has no new
        // id to switch to.
        memory_c.digests = {QStringLiteral("not the digest of anything here")};
        CloudFolderSync sync_c(c, QStringLiteral("aaaaaaaaaaaa"), dir.path());
        sync_c.set_identity(memory_c.identity());
        const QByteArray before = read_file(sync_a.own_snapshot_path());
        const SyncResult refused = sync_c.sync();
        QVERIFY(!refused.ok);
        // The message names the id that another computer is already using.
        QVERIFY(refused.msg.startsWith(QStringLiteral("另一台电脑正在使用本机的设备 ID aaaaaaaaaaaa")));
        // The refused pass leaves a's snapshot byte for byte as it was.
        QCOMPARE(read_file(sync_a.own_snapshot_path()), before);
        // c also merges nothing before refusing.
        QVERIFY(c.merged.empty());
    }

    void exportFailureKeepsMergesAndWritesNothing() {
        QTemporaryDir dir;
        ListStore store;
        store.fail_export = true;
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        QVERIFY(sync.prepare());
        write_file(QDir(sync.folder()).filePath(QStringLiteral("b.json")),
                   snapshot_bytes({record("b1", "x")}));
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        // The merge done before the export failed is still counted.
        QCOMPARE(r.added, 1);
        // The message carries the exception's text.
        QCOMPARE(r.msg, QStringLiteral("读取本地数据失败: disk I/O error"));
        // No snapshot is written after a failed export.
        QVERIFY(!QFileInfo::exists(sync.own_snapshot_path()));
    }

    void writeFailureIsReported() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        // Blocks the snapshot path with a non-empty directory, so only the final write fails.
        QVERIFY(QDir().mkpath(sync.own_snapshot_path() + QStringLiteral("/held")));
        write_file(QDir(sync.folder()).filePath(QStringLiteral("b.json")),
                   snapshot_bytes({record("b1", "x")}));
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        // Merging happens before writing, so b1 is added even though nothing is pushed.
        QCOMPARE(r.added, 1);
        QCOMPARE(r.pushed, 0);
        QCOMPARE(r.msg, QStringLiteral("写入同步文件失败（网盘忙或被占用？）"));
    }
};

QTEST_GUILESS_MAIN(TestSyncFiles)
#include "test_sync_files.moc"
