// The snapshot files of the cloud-folder sync: names, the upload filter, reading with the backup
// fallback, the replacing write, conflict settling and the messages of a pass.
#include "core/common/json_file.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

using Json = SyncRecord;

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
    SyncRecords rows;
    SyncRecords merged;
    bool fail_export = false;

    SyncRecords all_records_for_sync() override {
        if (fail_export) {
            throw std::runtime_error("disk I/O error");
        }
        return rows;
    }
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
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray read_file(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray bytes(const Json &j) {
    return QByteArray::fromStdString(j.dump());
}

QByteArray snapshot_bytes(const SyncRecords &records) {
    Json s = Json::object();
    s["schema"] = 1;
    s["records"] = records;
    return QByteArray::fromStdString(json_file::dump(s, -1));
}

}  // namespace

class TestSyncFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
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

    void sensitiveContent_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sensitive");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("plain") << QStringLiteral("请帮我写一封邮件给客户，说明交付时间") << false;
        QTest::newRow("api key") << QStringLiteral("key sk-abcdefghijklmnop end") << true;
        QTest::newRow("api key too short") << QStringLiteral("sk-abcdefghijklmno") << false;
        QTest::newRow("api key with dashes") << QStringLiteral("sk-proj-ab_cd-ef12345678") << true;
        QTest::newRow("token") << QStringLiteral("ghp_abcdefghij0123456789") << true;
        QTest::newRow("token other kinds") << QStringLiteral("gho_abcdefghij0123456789 ghs_x") << true;
        QTest::newRow("token short") << QStringLiteral("ghp_abcdefghij012345678") << false;
        QTest::newRow("token unknown kind") << QStringLiteral("ghx_abcdefghij0123456789") << false;
        QTest::newRow("bearer") << QStringLiteral("Authorization: Bearer abc.def-12") << true;
        QTest::newRow("bearer wide space") << QStringLiteral("Bearer\u3000abcdefgh") << true;
        QTest::newRow("bearer lower case") << QStringLiteral("bearer abcdefgh") << false;
        QTest::newRow("bearer short") << QStringLiteral("Bearer abcdefg") << false;
        QTest::newRow("pem rsa") << QStringLiteral("x\n-----BEGIN RSA PRIVATE KEY-----\nMII") << true;
        QTest::newRow("pem plain") << QStringLiteral("-----BEGIN PRIVATE KEY-----") << true;
        QTest::newRow("pem openssh") << QStringLiteral("-----BEGIN OPENSSH PRIVATE KEY-----") << true;
        QTest::newRow("pem public") << QStringLiteral("-----BEGIN PUBLIC KEY-----") << false;
        QTest::newRow("password") << QStringLiteral("my Password: hunter2") << true;
        QTest::newRow("pwd full-width colon") << QStringLiteral("PWD：x") << true;
        QTest::newRow("passwd no blank") << QStringLiteral("passwd:x") << true;
        QTest::newRow("chinese password") << QStringLiteral("数据库密码： abc") << true;
        QTest::newRow("password nothing after") << QStringLiteral("password:   ") << false;
        QTest::newRow("passwort not listed") << QStringLiteral("Passwort: geheim") << false;
        QTest::newRow("12 digits") << QStringLiteral("order 123456789012 shipped") << false;
        QTest::newRow("13 digits") << QStringLiteral("card 1234567890123") << true;
        QTest::newRow("19 digits") << QStringLiteral("1234567890123456789") << true;
        QTest::newRow("20 digits") << QStringLiteral("12345678901234567890") << false;
        QTest::newRow("13 between letters") << QStringLiteral("ab1234567890123cd") << true;
        QTest::newRow("13 full-width digits") << QStringLiteral("１２３４５６７８９０１２３") << true;
        QTest::newRow("full-width digit extends run")
            << QStringLiteral("１２３４５６７８９０１２３45678901") << false;
        QTest::newRow("digits split by blank") << QStringLiteral("1234 5678 9012 3456") << false;
    }
    void sensitiveContent() {
        QFETCH(QString, text);
        QFETCH(bool, sensitive);
        QCOMPARE(CloudFolderSync::is_sensitive(text), sensitive);
    }

    void sanitizeLeavesOutOnlySensitiveContent() {
        ListStore store;
        SyncRecords records{record("u1", "fine text"), record("u2", "key sk-abcdefghijklmnopqrst"),
                            record("u3", "密码：123456")};
        records.push_back(Json::object({{"uuid", "u4"}, {"content", 42}}));  // unreadable content stays
        records.push_back(Json("not a record"));
        const auto [upload, left_out] =
            CloudFolderSync(store, QStringLiteral("d"), QString()).sanitize(records);
        QCOMPARE(left_out, 2);
        QCOMPARE(bytes(upload), bytes(SyncRecords{records[0], records[3], records[4]}));
        const auto [all, none] =
            CloudFolderSync(store, QStringLiteral("d"), QString(), false).sanitize(records);
        QCOMPARE(none, 0);
        QCOMPARE(bytes(all), bytes(records));
    }

    // What one file yields: -1 for no value, else the number of records.
    void loadOneFile_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("records");
        QTest::newRow("empty file") << QByteArray() << -1;
        QTest::newRow("blank") << QByteArray("  \n") << -1;
        QTest::newRow("bare array") << QByteArray("[{\"uuid\": \"a\"}, {\"uuid\": \"b\"}]") << 2;
        QTest::newRow("empty array") << QByteArray("[]") << 0;
        QTest::newRow("records empty") << QByteArray("{\"schema\": 1, \"records\": []}") << 0;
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
        QTest::newRow("trailing garbage") << QByteArray("{\"records\": []} x") << -1;
        QTest::newRow("not utf-8 in text") << QByteArray("[{\"content\": \"\xff\xfe\"}]") << -1;
        QTest::newRow("latin-1 file") << QByteArray("[{\"content\": \"caf\xe9\"}]") << -1;
        QTest::newRow("utf-8 text") << QByteArray("[{\"content\": \"笔巢 😀\"}]") << 1;
    }
    void loadOneFile() {
        QFETCH(QByteArray, bytes);
        QFETCH(int, records);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        write_file(path, bytes);
        const auto got = CloudFolderSync::_load(path);
        QCOMPARE(got.has_value() ? int(got->size()) : -1, records);
    }

    void loadMissingOrDirectoryGivesNoValue() {
        QTemporaryDir dir;
        QVERIFY(!CloudFolderSync::_load(dir.filePath(QStringLiteral("missing.json"))).has_value());
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("dir.json")));
        QVERIFY(!CloudFolderSync::_load(dir.filePath(QStringLiteral("dir.json"))).has_value());
        // A directory named like a snapshot falls back to the backup beside it.
        write_file(dir.filePath(QStringLiteral("dir.json.bak")), snapshot_bytes({record("u1", "x")}));
        QCOMPARE(CloudFolderSync::_read_snapshot(dir.filePath(QStringLiteral("dir.json"))).size(), size_t(1));
    }

    // A snapshot cut off at any byte never reads as fewer records: it falls back to the backup, and
    // with no backup it yields nothing.
    void cutOffSnapshotFallsBackToBackup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        const QByteArray full =
            snapshot_bytes({record("u1", "第一条 first"), record("u2", "second"), record("u3", "3")});
        const SyncRecords older{record("u0", "older")};
        for (int cut = 0; cut < full.size(); ++cut) {
            QFile::remove(path + QStringLiteral(".bak"));
            write_file(path, full.left(cut));
            QVERIFY2(CloudFolderSync::_read_snapshot(path).empty(), qPrintable(QString::number(cut)));
            write_file(path + QStringLiteral(".bak"), snapshot_bytes(older));
            QVERIFY2(CloudFolderSync::_read_snapshot(path) == older, qPrintable(QString::number(cut)));
        }
        write_file(path, full);
        QCOMPARE(CloudFolderSync::_read_snapshot(path).size(), size_t(3));
    }

    void emptySnapshotDoesNotReadBackup() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("d.json"));
        write_file(path, QByteArray("{\"schema\": 1, \"count\": 0, \"records\": []}"));
        write_file(path + QStringLiteral(".bak"), snapshot_bytes({record("u1", "x")}));
        QVERIFY(CloudFolderSync::_read_snapshot(path).empty());
    }

    void writeProducesExactBytesAndKeepsBackup() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QStringLiteral("0123456789ab"), dir.path(), true,
                             QStringLiteral("1.13.9"));
        const QString own = sync.own_snapshot_path();
        QCOMPARE(own, dir.filePath(QStringLiteral("QuillnestSync/0123456789ab.json")));
        QVERIFY(!sync.last_pushed_count().has_value());

        Json first = record("u1", "笔巢 \"quoted\" 😀");
        QVERIFY(sync._write_snapshot({first}));
        const QByteArray bytes = read_file(own);
        QVERIFY(!bytes.contains('\n'));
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
        const QByteArray written_at = bytes.mid(head.size(), bytes.size() - head.size() - tail.size());
        QVERIFY2(QDateTime::fromString(QString::fromLatin1(written_at), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     .isValid(),
                 written_at.constData());
        QVERIFY(!QFile::exists(own + QStringLiteral(".bak")));  // nothing good to back up yet

        {
            QFile f(own);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addDays(-3), QFileDevice::FileModificationTime));
        }
        const QDateTime first_time = QFileInfo(own).lastModified();
        QVERIFY(sync._write_snapshot({first, record("u2", "two")}));
        QCOMPARE(read_file(own + QStringLiteral(".bak")), bytes);
        QCOMPARE(QFileInfo(own + QStringLiteral(".bak")).lastModified(), first_time);
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(2));
        QCOMPARE(QDir(sync.folder()).entryList(QDir::Files, QDir::Name),
                 QStringList({QStringLiteral("0123456789ab.json"), QStringLiteral("0123456789ab.json.bak")}));

        // A damaged own snapshot is never copied over the good backup.
        write_file(own, QByteArray("{\"records\": [tru"));
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(1));  // read through the backup
        QVERIFY(sync._write_snapshot({record("u3", "three")}));
        QCOMPARE(read_file(own + QStringLiteral(".bak")), bytes);
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(1));
    }

    void emptyDeviceIdWritesUnknown() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QString(), dir.path());
        QCOMPARE(sync.device_id(), QStringLiteral("unknown"));
        QVERIFY(sync._write_snapshot({}));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("QuillnestSync/unknown.json"))));
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(0));
    }

    void writeThatCannotReplaceLeavesEverythingAsItWas() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QStringLiteral("dev"), dir.path());
        // A non-empty directory where the snapshot belongs cannot be replaced by a file.
        QVERIFY(QDir().mkpath(sync.own_snapshot_path() + QStringLiteral("/held")));
        QVERIFY(!sync._write_snapshot({record("u1", "x")}));
        QVERIFY(!QFile::exists(sync.own_snapshot_path() + QStringLiteral(".tmp")));
        QVERIFY(QFileInfo(sync.own_snapshot_path()).isDir());
        QVERIFY(!CloudFolderSync(store, QStringLiteral("dev"), QString())._write_snapshot({}));
    }

    void activeAndPrepare() {
        QTemporaryDir dir;
        ListStore store;
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), QString()).active());
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), QString()).prepare());
        CloudFolderSync deep(store, QStringLiteral("d"), dir.filePath(QStringLiteral("a/b")));
        QVERIFY(deep.active());
        QVERIFY(deep.prepare());
        QVERIFY(deep.prepare());  // existing folder is fine
        QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/QuillnestSync"))).isDir());
        write_file(dir.filePath(QStringLiteral("file")), "x");
        QVERIFY(!CloudFolderSync(store, QStringLiteral("d"), dir.filePath(QStringLiteral("file"))).prepare());
    }

    // Which version of a uuid is merged: uuids listed under `a` and `b` compete; `winner` names the one
    // that must come out, in both orders of arrival.
    void settleConflicts_data() {
        QTest::addColumn<QByteArray>("a_bytes");
        QTest::addColumn<QByteArray>("b_bytes");
        QTest::addColumn<QString>("winner");
        const std::string t1 = "2025-01-01 10:00:00.000";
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
        QTest::newRow("content in code points")
            << bytes(record("u", "\uffff", t1)) << bytes(record("u", "😀", t1)) << QStringLiteral("b");
        Json created_only = record("u", "c", "");
        created_only["created_at"] = "2025-01-02 00:00:00.000";
        QTest::newRow("created_at counts when nothing else")
            << bytes(created_only) << bytes(record("u", "d", t2)) << QStringLiteral("a");
        Json deletion_time = record("u", "x", t1, 1);
        deletion_time["deleted_at"] = "2025-01-03 00:00:00.000";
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
        QCOMPARE(bytes(CloudFolderSync::_resolve_conflicts({a, b})), bytes(SyncRecords{expected}));
        QCOMPARE(bytes(CloudFolderSync::_resolve_conflicts({b, a})), bytes(SyncRecords{expected}));
    }

    void settleOrderAndOddElements() {
        Json no_uuid = record("", "first");
        Json numeric_uuid = record("", "second");
        numeric_uuid["uuid"] = 7;
        Json exact_twin = record("m", "x");
        exact_twin["starred"] = 1;  // equal key: the first seen stays
        const SyncRecords got = CloudFolderSync::_resolve_conflicts({record("z", "z"), Json("text"), no_uuid,
                                                                     Json(3), record("m", "x"), numeric_uuid,
                                                                     record("a", "a"), exact_twin});
        QCOMPARE(bytes(got), bytes(SyncRecords{no_uuid, numeric_uuid, record("a", "a"), record("m", "x"),
                                               record("z", "z")}));
    }

    void fieldsOfTheWrongTypeReadAsMissing() {
        const Json r = Json::parse(R"({"uuid": 5, "content": ["x"], "char_count": "12", "is_deleted": "1",
                                       "starred": "0", "deleted_at": 1, "updated_at": "t", "device_id": null})");
        QCOMPARE(sync_record::uuid(r), std::string());
        QCOMPARE(sync_record::text(r, "content"), std::string());
        QCOMPARE(sync_record::integer(r, "char_count"), 12LL);
        QVERIFY(sync_record::flag(r, "is_deleted"));
        QVERIFY(!sync_record::flag(r, "starred"));
        QVERIFY(!sync_record::flag(r, "missing"));
        QCOMPARE(sync_record::change_time(r), std::string("t"));
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": 1e300})"), "n"), 0LL);
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": 3.9})"), "n"), 3LL);
        QCOMPARE(sync_record::integer(Json::parse(R"({"n": "3x"})"), "n"), 0LL);
        QVERIFY(sync_record::flag(Json::parse(R"({"n": true})"), "n"));
        QVERIFY(sync_record::flag(Json::parse(R"({"n": 0.5})"), "n"));
        QVERIFY(!sync_record::flag(Json::array({1}), "n"));
    }

    void passStopsEarlyWithItsMessage() {
        QTemporaryDir dir;
        ListStore store;
        store.rows = {record("u1", "x")};
        SyncResult r = CloudFolderSync(store, QStringLiteral("d"), QString()).sync();
        QCOMPARE(r.msg, QStringLiteral("未设置同步目录"));
        QVERIFY(!r.ok);

        const QString gone = dir.filePath(QStringLiteral("no/such/drive"));
        r = CloudFolderSync(store, QStringLiteral("d"), gone).sync();
        QCOMPARE(r.msg, QStringLiteral("同步目录不存在: ") + gone);
        QVERIFY(!QFileInfo::exists(gone));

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
        QCOMPARE(r.files, 0);
        QCOMPARE(r.pushed, 2);
        QCOMPARE(r.skipped, 1);
        QCOMPARE(r.msg, QStringLiteral("新增 0，更新 0，上传 2 条（1 条含敏感内容未上传）"));
        QCOMPARE(bytes(CloudFolderSync::_read_snapshot(sync.own_snapshot_path())),
                 bytes(SyncRecords{store.rows[0], store.rows[2]}));
        // The own snapshot is never read as another device's, even when it is the only file.
        const SyncResult again = sync.sync();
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
        write_file(folder.filePath(QStringLiteral("b.json")),
                   snapshot_bytes({record("b1", "from b"), record("", "no uuid")}));
        write_file(folder.filePath(QStringLiteral("c.json")),
                   QByteArray("{\"records\": [{\"uuid\": \"c1\", \"con"));
        write_file(folder.filePath(QStringLiteral("c.json.bak")),
                   snapshot_bytes({record("c0", "from c's backup")}));
        write_file(folder.filePath(QStringLiteral("d.json")), QByteArray());
        write_file(folder.filePath(QStringLiteral("e.JSON")), snapshot_bytes({}));
        write_file(folder.filePath(QStringLiteral("f.json.tmp")),
                   snapshot_bytes({record("f1", "half written")}));
        write_file(folder.filePath(QStringLiteral("g.json.bak")),
                   snapshot_bytes({record("g1", "orphan backup")}));
        write_file(folder.filePath(QStringLiteral("h.json")),
                   QByteArray("{\"records\": {\"uuid\": \"h1\"}}"));
        QVERIFY(folder.mkdir(QStringLiteral("i.json")));
        write_file(folder.filePath(QStringLiteral("me.json.bak")),
                   snapshot_bytes({record("m1", "own backup")}));

        const SyncResult r = sync.sync();
        QVERIFY(r.ok);
        QCOMPARE(r.files, 2);
        QCOMPARE(r.added, 2);
        QCOMPARE(r.msg, QStringLiteral("新增 2，更新 0，上传 1 条"));
        QCOMPARE(bytes(store.merged),
                 bytes(SyncRecords{record("b1", "from b"), record("c0", "from c's backup")}));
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
        QCOMPARE(r.added, 1);
        QCOMPARE(r.msg, QStringLiteral("读取本地数据失败: disk I/O error"));
        QVERIFY(!QFileInfo::exists(sync.own_snapshot_path()));
    }

    void writeFailureIsReported() {
        QTemporaryDir dir;
        ListStore store;
        CloudFolderSync sync(store, QStringLiteral("me"), dir.path());
        QVERIFY(QDir().mkpath(sync.own_snapshot_path() + QStringLiteral("/held")));
        write_file(QDir(sync.folder()).filePath(QStringLiteral("b.json")),
                   snapshot_bytes({record("b1", "x")}));
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        QCOMPARE(r.added, 1);
        QCOMPARE(r.pushed, 0);
        QCOMPARE(r.msg, QStringLiteral("写入同步文件失败（网盘忙或被占用？）"));
    }
};

QTEST_GUILESS_MAIN(TestSyncFiles)
#include "test_sync_files.moc"
