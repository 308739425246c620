// The record exchange of the library and whole merge passes between libraries in separate folders:
// last-write-wins with tombstones, the tie-breaks, and convergence whatever the order of passes.
#include "core/common/json_file.h"
#include "core/library/database.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <map>
#include <memory>

namespace {

using Json = SyncRecord;

// Three change times one millisecond apart, with T0 < T1 < T2. They share a fixed-width format, so
// text order is time order.
const std::string T1 = "2025-03-07 09:05:03.042";
const std::string T2 = "2025-03-07 09:05:03.043";
const std::string T0 = "2025-03-07 09:05:03.041";

// A record as another device exports it. created_at is always T0. A deleted record takes its
// change time as deleted_at with is_deleted 1; a live one has empty deleted_at. The default device
// id is twelve 'a's.
Json remote(const std::string &uuid, const std::string &content, const std::string &updated_at,
            bool deleted = false, const std::string &device = "aaaaaaaaaaaa") {
    return Json{{"uuid", uuid},
                {"content", content},
                {"source_app", "ChatGPT"},
                {"window_title", "remote title"},
                {"process_name", "chatgpt.exe"},
                {"char_count", 0},
                {"created_at", T0},
                {"updated_at", updated_at},
                {"deleted_at", deleted ? updated_at : std::string()},
                {"is_deleted", deleted ? 1 : 0},
                {"starred", 0},
                {"tags", "[\"a\"]"},
                {"device_id", device}};
}

// Records travel through the data tables as dumped JSON bytes, which also lets two JSON values be
// compared byte for byte.
QByteArray bytes(const Json &j) {
    return QByteArray::fromStdString(j.dump());
}

// One column of the row with that uuid, as text ("<null>" for SQL NULL, "<none>" when no row).
QString column(PromptStorage &store, const QString &uuid, const char *name) {
    auto q = store.connection().prepare(std::string("SELECT ") + name + " FROM prompts WHERE uuid = ?1");
    q.bind(1, uuid);
    if (!q.step()) {
        return QStringLiteral("<none>");
    }
    // Data rows expect empty text for the deleted_at of live records. Empty text differs from
    // "<null>", so a row that wrongly stores NULL fails the compare.
    return q.is_null(0) ? QStringLiteral("<null>") : q.text(0);
}

qint64 row_count(PromptStorage &store) {
    auto q = store.connection().prepare("SELECT count(*) FROM prompts");
    // COUNT always yields one row, so the step result is not checked.
    q.step();
    return q.int64(0);
}

// What must agree between devices: per uuid its text, source, deletion and change times.
std::map<std::string, std::string> state_of(PromptStorage &store) {
    std::map<std::string, std::string> out;
    for (const Json &r : store.all_records_for_sync()) {
        out[r["uuid"].get<std::string>()] =
            Json::array({r["content"], r["source_app"], r["is_deleted"], r["deleted_at"], r["updated_at"]})
                .dump();
    }
    return out;
}

// The system clock shifted by a number of seconds.
class OffsetClock final : public Clock {
public:
    // A negative number of seconds gives a clock that reads earlier than the system clock.
    explicit OffsetClock(qint64 seconds) : seconds_(seconds) {}
    QDateTime now() const override { return QDateTime::currentDateTime().addSecs(seconds_); }

private:
    qint64 seconds_;
};

// unique_ptr keeps each object's address fixed when a Device moves within the vector, so the
// references held by store and sync stay valid. Members are destroyed in reverse order: sync goes
// before the store it uses, and the store before its clock.
struct Device {
    QString id;
    std::unique_ptr<Clock> clock;
    std::unique_ptr<PromptStorage> store;
    std::unique_ptr<CloudFolderSync> sync;
};

// Libraries in separate folders that share one sync folder.
class Fleet {
public:
    // `clock_offsets` shifts each device's wall clock by that many seconds: devices in other time zones
    // (library timestamps are local times) or with a clock that is wrong.
    explicit Fleet(int devices, const std::vector<qint64> &clock_offsets = {}) {
        for (int i = 0; i < devices; ++i) {
            Device d;
            // "d" plus the index plus ten copies of the index digit, twelve characters in all.
            // Device 1 becomes "d11111111111", the snapshot name used in
            // unchangedSnapshotsAreNotReadAgain. The digit arithmetic only holds for fewer than
            // ten devices.
            d.id = QStringLiteral("d%1").arg(i) + QString(10, QLatin1Char('0' + i));
            QDir().mkpath(root_.filePath(d.id));
            // Devices beyond the given offsets run on the unshifted clock.
            const qint64 offset = size_t(i) < clock_offsets.size() ? clock_offsets[size_t(i)] : 0;
            d.clock = std::make_unique<OffsetClock>(offset);
            d.store = std::make_unique<PromptStorage>(root_.filePath(d.id + QStringLiteral("/prompts.db")),
                                                      *d.clock);
            d.store->set_device_id(d.id);
            d.sync =
                std::make_unique<CloudFolderSync>(*d.store, d.id, root_.filePath(QStringLiteral("cloud")));
            devices_.push_back(std::move(d));
        }
        // Created after every device is set up and before any pass runs.
        QDir().mkpath(root_.filePath(QStringLiteral("cloud")));
    }
    PromptStorage &operator[](int i) { return *devices_[size_t(i)].store; }
    SyncResult pass(int i) { return devices_[size_t(i)].sync->sync(); }
    int size() const { return int(devices_.size()); }
    // Taken from device 0 because every device was given the same cloud path.
    QString folder() const { return devices_[0].sync->folder(); }

    // Passes in the given order, round after round, until a whole round changes nothing.
    bool settle(const std::vector<int> &order) {
        for (int round = 0; round < 6; ++round) {
            const auto before = states();
            for (int i : order) {
                if (!pass(i).ok) {
                    return false;
                }
            }
            if (states() == before && converged()) {
                return true;
            }
        }
        return false;
    }
    // One state per device, in device order, so two calls compare device by device.
    std::vector<std::map<std::string, std::string>> states() {
        std::vector<std::map<std::string, std::string>> out;
        for (int i = 0; i < size(); ++i) {
            out.push_back(state_of((*this)[i]));
        }
        return out;
    }
    bool converged() {
        const auto s = states();
        // Every device is compared against device 0.
        return std::all_of(s.begin(), s.end(), [&](const auto &x) { return x == s[0]; });
    }

private:
    // Declared before devices_, so it is destroyed after them. Every database is closed before the
    // temporary folder is removed.
    QTemporaryDir root_;
    std::vector<Device> devices_;
};

// Starts from the sorted order 0..n-1, so next_permutation visits all n! orders: 2 for n = 2 and 6
// for n = 3.
std::vector<std::vector<int>> every_order(int n) {
    std::vector<int> order(static_cast<size_t>(n), 0);
    for (int i = 0; i < n; ++i) {
        order[size_t(i)] = i;
    }
    std::vector<std::vector<int>> out;
    do {
        out.push_back(order);
    } while (std::next_permutation(order.begin(), order.end()));
    return out;
}

qint64 id_of(PromptStorage &store, const QString &content) {
    // A search may return rows that merely contain the text, so only an exact match counts. The
    // tests take 0 to mean the text is not live on that device.
    for (const PromptRecord &r : store.search_prompts(content)) {
        if (r.content == content) {
            return r.id;
        }
    }
    return 0;
}

}  // namespace

class TestSyncMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test function. All library files of the object live in dir_.
    void init() { QVERIFY(dir_.isValid()); }

    // One remote record against the local row of the same uuid. `local` is merged first (empty: no
    // local row); then `incoming`, which must give `outcome` and leave the row's content, deletion
    // time and flag as listed.
    void mergeOneRecord_data() {
        QTest::addColumn<QByteArray>("local");
        QTest::addColumn<QByteArray>("incoming");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("deleted_at");
        QTest::addColumn<QString>("is_deleted");
        QTest::addColumn<int>("again");  // the outcome of merging the same record a second time
        // Outcomes are held as ints in the table and compared as ints.
        const auto added = int(MergeOutcome::Added), updated = int(MergeOutcome::Updated),
                   kept = int(MergeOutcome::Kept);
        const QString t1 = QString::fromStdString(T1);
        QTest::newRow("new record") << QByteArray() << bytes(remote("u", "new", T1)) << added << "new"
                                    << ""
                                    << "0" << kept;
        QTest::newRow("new tombstone")
            << QByteArray() << bytes(remote("u", "gone", T1, true)) << added << "gone" << t1 << "1" << kept;
        QTest::newRow("newer wins") << bytes(remote("u", "old", T1)) << bytes(remote("u", "new", T2))
                                    << updated << "new"
                                    << ""
                                    << "0" << kept;
        QTest::newRow("older loses") << bytes(remote("u", "new", T2)) << bytes(remote("u", "old", T1)) << kept
                                     << "new"
                                     << ""
                                     << "0" << kept;
        QTest::newRow("equal live kept")
            << bytes(remote("u", "same", T1)) << bytes(remote("u", "same", T1)) << kept << "same"
            << ""
            << "0" << kept;
        QTest::newRow("equal: deletion beats edit")
            << bytes(remote("u", "x", T1)) << bytes(remote("u", "x", T1, true)) << updated << "x" << t1 << "1"
            << kept;
        QTest::newRow("equal: edit does not revive")
            << bytes(remote("u", "x", T1, true)) << bytes(remote("u", "x", T1)) << kept << "x" << t1 << "1"
            << kept;
        QTest::newRow("equal tombstones kept")
            << bytes(remote("u", "x", T1, true)) << bytes(remote("u", "x", T1, true)) << kept << "x" << t1
            << "1" << kept;
        // The greater device id wins although its content "aaa" is the smaller text, so device is
        // compared before content.
        QTest::newRow("equal: greater device wins")
            << bytes(remote("u", "zzz", T1, false, "aaaaaaaaaaaa"))
            << bytes(remote("u", "aaa", T1, false, "bbbbbbbbbbbb")) << updated << "aaa"
            << ""
            << "0" << kept;
        QTest::newRow("equal: smaller device loses")
            << bytes(remote("u", "aaa", T1, false, "bbbbbbbbbbbb"))
            << bytes(remote("u", "zzz", T1, false, "aaaaaaaaaaaa")) << kept << "aaa"
            << ""
            << "0" << kept;
        QTest::newRow("equal: greater content wins")
            << bytes(remote("u", "abc", T1)) << bytes(remote("u", "abd", T1)) << updated << "abd"
            << ""
            << "0" << kept;
        // Both times are emptied, so the incoming record carries no time at all.
        Json timeless = remote("u", "remote", "");
        timeless["created_at"] = "";
        QTest::newRow("empty incoming time replaces once")
            << bytes(remote("u", "local", T2)) << bytes(timeless) << updated << "remote"
            << ""
            << "0" << kept;
        QTest::newRow("newer deletion") << bytes(remote("u", "x", T1)) << bytes(remote("u", "x", T2, true))
                                        << updated << "x" << QString::fromStdString(T2) << "1" << kept;
        // A newer live version clears both the deletion time and the flag.
        QTest::newRow("newer edit revives")
            << bytes(remote("u", "x", T1, true)) << bytes(remote("u", "y", T2)) << updated << "y"
            << ""
            << "0" << kept;
    }
    void mergeOneRecord() {
        QFETCH(QByteArray, local);
        QFETCH(QByteArray, incoming);
        QFETCH(int, outcome);
        QFETCH(QString, content);
        QFETCH(QString, deleted_at);
        QFETCH(QString, is_deleted);
        QFETCH(int, again);
        // A fresh library file per row, so rows cannot see each other's records.
        PromptStorage store(fresh_db(QStringLiteral("merge")));
        if (!local.isEmpty()) {
            // The local version must itself arrive as a new record. Otherwise the row under test
            // would not be in the expected starting state.
            QCOMPARE(int(store.upsert_sync_record(Json::parse(local.toStdString()))),
                     int(MergeOutcome::Added));
        }
        QCOMPARE(int(store.upsert_sync_record(Json::parse(incoming.toStdString()))), outcome);
        const QString u = QStringLiteral("u");
        QCOMPARE(column(store, u, "content"), content);
        QCOMPARE(column(store, u, "deleted_at"), deleted_at);
        QCOMPARE(column(store, u, "is_deleted"), is_deleted);
        // Whatever the outcome, the same uuid never gains a second row.
        QCOMPARE(row_count(store), qint64(1));
        QCOMPARE(int(store.upsert_sync_record(Json::parse(incoming.toStdString()))), again);
    }

    // Each row is malformed in one way. The library must answer Bad and write nothing.
    void badRecordsWriteNothing_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("not an object") << QByteArray("\"text\"");
        QTest::newRow("array") << QByteArray("[1]");
        QTest::newRow("no uuid") << QByteArray("{\"content\": \"x\"}");
        QTest::newRow("empty uuid") << QByteArray("{\"uuid\": \"\", \"content\": \"x\"}");
        QTest::newRow("numeric uuid") << QByteArray("{\"uuid\": 12, \"content\": \"x\"}");
        QTest::newRow("no content") << QByteArray("{\"uuid\": \"u\"}");
        QTest::newRow("empty content") << QByteArray("{\"uuid\": \"u\", \"content\": \"\"}");
        QTest::newRow("content not text") << QByteArray("{\"uuid\": \"u\", \"content\": [\"x\"]}");
    }
    void badRecordsWriteNothing() {
        QFETCH(QByteArray, record);
        PromptStorage store(fresh_db(QStringLiteral("bad")));
        QCOMPARE(int(store.upsert_sync_record(Json::parse(record.toStdString()))), int(MergeOutcome::Bad));
        QCOMPARE(row_count(store), qint64(0));
    }

    void insertFillsMissingFieldsAndUpdateKeepsLocalOnes() {
        PromptStorage store(fresh_db(QStringLiteral("fields")));
        // A record with only four fields. Its char_count is not a number, and starred is a JSON
        // boolean.
        const Json minimal{
            {"uuid", "m"}, {"content", "笔巢😀"}, {"char_count", "not a number"}, {"starred", true}};
        QCOMPARE(int(store.upsert_sync_record(minimal)), int(MergeOutcome::Added));
        const QString m = QStringLiteral("m");
        // Recomputed from the content: two CJK characters and one emoji make 3. The count is in
        // code points, although the emoji is two UTF-16 units.
        QCOMPARE(column(store, m, "char_count"), QStringLiteral("3"));
        QCOMPARE(column(store, m, "tags"), QStringLiteral("[]"));
        QCOMPARE(column(store, m, "window_title"), QString());
        QCOMPARE(column(store, m, "deleted_at"), QString());
        QCOMPARE(column(store, m, "device_id"), QString());
        QCOMPARE(column(store, m, "starred"), QStringLiteral("1"));
        // 23 is the length of a millisecond library time such as T1. With no incoming time, both
        // times are set to the same moment.
        QCOMPARE(column(store, m, "created_at").size(), 23);
        QCOMPARE(column(store, m, "updated_at"), column(store, m, "created_at"));
        QCOMPARE(column(store, m, "content_hash"), content_hash(QStringLiteral("笔巢😀"), QString()));
        QCOMPARE(column(store, m, "norm_hash"), dedupe::norm_hash(QStringLiteral("笔巢😀")));

        QCOMPARE(int(store.upsert_sync_record(remote("u", "first", T1, false, "aaaaaaaaaaaa"))),
                 int(MergeOutcome::Added));
        const QString u = QStringLiteral("u");
        const QString hash = column(store, u, "content_hash");
        Json newer = remote("u", "second", T2, false, "bbbbbbbbbbbb");
        newer["window_title"] = "";
        newer["tags"] = "[\"other\"]";
        newer["process_name"] = "other.exe";
        newer["created_at"] = T2;
        // A newer version from another device, with an empty window title and different tags,
        // process name, device id and creation time.
        QCOMPARE(int(store.upsert_sync_record(newer)), int(MergeOutcome::Updated));
        QCOMPARE(column(store, u, "content"), QStringLiteral("second"));
        // The update takes the new content and recounts its characters ("second" is 6). It keeps
        // the local window title, tags, process name, device id, creation time and content hash.
        QCOMPARE(column(store, u, "window_title"), QStringLiteral("remote title"));  // empty title leaves it
        QCOMPARE(column(store, u, "tags"), QStringLiteral("[\"a\"]"));
        QCOMPARE(column(store, u, "process_name"), QStringLiteral("chatgpt.exe"));
        QCOMPARE(column(store, u, "device_id"), QStringLiteral("aaaaaaaaaaaa"));
        QCOMPARE(column(store, u, "created_at"), QString::fromStdString(T0));
        QCOMPARE(column(store, u, "content_hash"), hash);
        QCOMPARE(column(store, u, "char_count"), QStringLiteral("6"));
    }

    void rowWithoutChangeTimeIsReplaced() {
        PromptStorage store(fresh_db(QStringLiteral("old")));
        QVERIFY(store.save_prompt(QStringLiteral("from an old version"), QStringLiteral("Kimi")) > 0);
        auto &db = store.connection();
        // Raw SQL makes the row look like one from before change times: an empty updated_at and a
        // NULL deleted_at. A record stamped in the year 2000 must still replace it.
        db.exec("UPDATE prompts SET uuid = 'old', updated_at = '', deleted_at = NULL");
        QCOMPARE(int(store.upsert_sync_record(remote("old", "remote text", "2000-01-01 00:00:00.000"))),
                 int(MergeOutcome::Updated));
        QCOMPARE(column(store, QStringLiteral("old"), "content"), QStringLiteral("remote text"));
    }

    void sameTextUnderAnotherUuidTakesTheIncomingUuid() {
        PromptStorage store(fresh_db(QStringLiteral("twin")));
        const qint64 id =
            store.save_prompt(QStringLiteral("both devices saved this"), QStringLiteral("ChatGPT"));
        const QString before = store.prompt_by_id(id)->updated_at;
        // An hour ahead of this device, so the incoming version is newer by its stamp.
        const std::string later = library_timestamp(QDateTime::currentDateTime().addSecs(3600)).toStdString();
        Json twin = remote("theirs", "both devices saved this", later);
        // The first merge only moves the local row, with the same id, under the incoming uuid. Its
        // change time is untouched and the result is Kept.
        QCOMPARE(int(store.upsert_sync_record(twin)), int(MergeOutcome::Kept));
        QCOMPARE(row_count(store), qint64(1));
        QCOMPARE(column(store, QStringLiteral("theirs"), "id"), QString::number(id));
        QCOMPARE(column(store, QStringLiteral("theirs"), "updated_at"), before);
        // The second merge of the same record compares change times.
        QCOMPARE(int(store.upsert_sync_record(twin)), int(MergeOutcome::Updated));
        QCOMPARE(column(store, QStringLiteral("theirs"), "updated_at"), QString::fromStdString(later));
    }

    // A change time from a clock far ahead never replaces a row; a new record keeps its times capped
    // near this device's clock, and merging it again settles (no "updated" at every pass).
    void farFutureTimesAreBounded() {
        PromptStorage store(fresh_db(QStringLiteral("future")));
        // A local row at T1 that a year-2999 stamp must not replace.
        QCOMPARE(int(store.upsert_sync_record(remote("u", "local", T1))), int(MergeOutcome::Added));
        QCOMPARE(int(store.upsert_sync_record(remote("u", "from 2999", "2999-01-01 00:00:00.000"))),
                 int(MergeOutcome::Kept));
        QCOMPARE(column(store, QStringLiteral("u"), "content"), QStringLiteral("local"));

        const Json future = remote("f", "stamped far ahead", "2999-01-01 00:00:00.000", true);
        QCOMPARE(int(store.upsert_sync_record(future)), int(MergeOutcome::Added));
        const QString bound = column(store, QStringLiteral("f"), "updated_at");
        // The stored time lies below the 2999 stamp but beyond now plus two days, both compared as
        // text. The cap therefore sits more than two days ahead of this device's clock.
        QVERIFY2(bound < QStringLiteral("2999") &&
                     bound > library_timestamp(QDateTime::currentDateTime().addDays(2)),
                 qPrintable(bound));
        // The deletion time is capped along with the change time.
        QCOMPARE(column(store, QStringLiteral("f"), "deleted_at"), bound);
        // The stored time is capped while the incoming one still reads 2999. The second merge must
        // nevertheless be Kept, or every pass would count it as updated.
        QCOMPARE(int(store.upsert_sync_record(future)), int(MergeOutcome::Kept));
    }

    // A local change is stamped after the state it replaces, so a deletion made on a device whose clock
    // reads earlier (another time zone, or another device's clock ahead) reaches every device.
    void localChangesWinOverClocksAhead_data() {
        QTest::addColumn<qint64>("saver_offset");
        QTest::addColumn<qint64>("deleter_offset");
        // The saver's clock reads 13 hours ahead of the deleter's. In the next row the difference
        // is 26 hours.
        QTest::newRow("UTC+8 saves, UTC-5 deletes") << qint64(8 * 3600) << qint64(-5 * 3600);
        QTest::newRow("UTC+14 saves, UTC-12 deletes") << qint64(14 * 3600) << qint64(-12 * 3600);
        QTest::newRow("saver's clock an hour fast") << qint64(3600) << qint64(0);
        QTest::newRow("same clock") << qint64(0) << qint64(0);
    }
    void localChangesWinOverClocksAhead() {
        QFETCH(qint64, saver_offset);
        QFETCH(qint64, deleter_offset);
        Fleet fleet(2, {saver_offset, deleter_offset});
        const QString text = QStringLiteral("a prompt saved far east and deleted far west");
        QVERIFY(fleet[0].save_prompt(text, QStringLiteral("Kimi")) > 0);
        QVERIFY(fleet.settle({0, 1}));
        const qint64 there = id_of(fleet[1], text);
        QVERIFY(there > 0);
        // The deleter's wall clock reads earlier than the save stamp it replaces. After settling,
        // the deletion must still hold on both devices.
        QCOMPARE(fleet[1].delete_prompt(there), 1);
        QVERIFY(fleet.settle({1, 0}));
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(fleet[i].search_prompts(text).size(), size_t(0));
        }
        // And the text saved again afterwards on the device with the earlier clock comes back everywhere.
        QVERIFY(fleet[1].save_prompt(text, QStringLiteral("Kimi")) > 0);
        // Saving the same text again after the deletion must also win, and bring one live row back
        // on device 0.
        QVERIFY(fleet.settle({1, 0}));
        QCOMPARE(fleet[0].search_prompts(text).size(), size_t(1));
    }

    void exportGivesEveryRowWithStableUuids() {
        PromptStorage store(fresh_db(QStringLiteral("export")));
        const qint64 a = store.save_prompt(QStringLiteral("first prompt"), QStringLiteral("ChatGPT"),
                                           QString(), QString(), {QStringLiteral("t")});
        const qint64 b = store.save_prompt(QStringLiteral("second prompt"), QStringLiteral("Cursor"));
        QCOMPARE(store.delete_prompt(b), 1);
        // Raw SQL removes the uuids and one change time to mimic rows stored earlier.
        store.connection().exec("UPDATE prompts SET uuid = NULL");  // rows from before uuids existed
        store.connection().exec("UPDATE prompts SET updated_at = NULL WHERE id = 1");
        const SyncRecords first = store.all_records_for_sync();
        QCOMPARE(first.size(), size_t(2));
        QCOMPARE(bytes(first[0]["content"]), bytes(Json("first prompt")));
        // A uuid is generated for each row: 32 characters, and distinct between the rows.
        QCOMPARE(first[0]["uuid"].get<std::string>().size(), size_t(32));
        QVERIFY(first[0]["uuid"] != first[1]["uuid"]);
        // With no change time, the export falls back to the creation time.
        QCOMPARE(bytes(first[0]["updated_at"]), bytes(first[0]["created_at"]));
        QCOMPARE(bytes(first[0]["tags"]), bytes(Json("[\"t\"]")));
        QCOMPARE(bytes(first[1]["is_deleted"]), QByteArray("1"));
        QCOMPARE(first[1]["deleted_at"].get<std::string>().size(), size_t(23));
        std::vector<std::string> keys;
        for (const auto &item : first[0].items()) {
            keys.push_back(item.key());
        }
        // Thirteen keys in this order, which is not alphabetical, so the Json type keeps insertion
        // order.
        QCOMPARE(keys,
                 (std::vector<std::string>{"uuid", "content", "source_app", "window_title", "process_name",
                                           "char_count", "created_at", "updated_at", "deleted_at",
                                           "is_deleted", "starred", "tags", "device_id"}));
        // A second export is identical, so the uuids generated by the first were stored.
        QCOMPARE(bytes(Json(store.all_records_for_sync())), bytes(Json(first)));  // the given uuid stayed
        Q_UNUSED(a);
    }

    void purgedTombstoneComesBackAsTombstone() {
        PromptStorage store(fresh_db(QStringLiteral("purge")));
        const qint64 id = store.save_prompt(QStringLiteral("to be deleted"), QStringLiteral("ChatGPT"),
                                            QString(), QString(), {QStringLiteral("tag")});
        store.save_prompt(QStringLiteral("stays"), QStringLiteral("ChatGPT"));
        store.delete_prompt(id);
        // The export lists rows in id order, so index 0 is the deleted prompt, captured as a
        // tombstone before the purge.
        const Json tombstone = store.all_records_for_sync()[0];
        QCOMPARE(store.purge_deleted(), 1);
        QCOMPARE(row_count(store), qint64(1));
        auto links = store.connection().prepare("SELECT count(*) FROM prompt_tags");
        links.step();
        // The purge also removes the row's tag links.
        QCOMPARE(links.int64(0), qint64(0));
        // With the row gone, the tombstone arrives as a new record. It stays deleted and does not
        // raise the live count above the one remaining prompt.
        QCOMPARE(int(store.upsert_sync_record(tombstone)), int(MergeOutcome::Added));
        QCOMPARE(column(store, QString::fromStdString(tombstone["uuid"]), "is_deleted"), QStringLiteral("1"));
        QVERIFY(store.prompt_by_id(id + 2) == std::nullopt);  // a new id, still not live
        QCOMPARE(store.total_count(), qint64(1));
    }

    // Merging many records in one transaction gives exactly what merging them one by one gives, also
    // when one of them fails inside the database.
    void batchMergeEqualsOneByOne() {
        SyncRecords records;
        // Appended, not inserted in front: GCC 12 at -O3 warns falsely on a string inserted before a
        // temporary.
        const auto numbered = [](const char *prefix, int i) {
            return std::string(prefix).append(std::to_string(i));
        };
        for (int i = 0; i < 50; ++i) {
            // 50 records, u0 to u49. Every fifth one (i % 5 == 0) is a tombstone.
            records.push_back(remote(numbered("u", i), numbered("text ", i), T1, i % 5 == 0));
        }
        // Index 50 is a newer u3 and should update it. Index 51 is blocked by the trigger, 52 has
        // no uuid, and 53 repeats u7's text under another uuid.
        records.push_back(remote("u3", "newer text 3", T2));
        records.push_back(remote("boom", "boom", T1));
        records.push_back(Json{{"content", "no uuid"}});
        records.push_back(remote("twin", "text 7", T2));
        const auto fail_on_boom = [](PromptStorage &s) {
            // A TEMP trigger belongs to one connection, so each store gets its own. It turns the
            // insert of 'boom' into a database error in the middle of the batch.
            s.connection().exec(
                "CREATE TEMP TRIGGER fail_boom BEFORE INSERT ON prompts WHEN NEW.content = 'boom' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
        };
        PromptStorage batch(fresh_db(QStringLiteral("batch")));
        PromptStorage single(fresh_db(QStringLiteral("single")));
        fail_on_boom(batch);
        fail_on_boom(single);
        const std::vector<MergeOutcome> got = batch.upsert_sync_records(records);
        std::vector<MergeOutcome> expected;
        for (const Json &r : records) {
            expected.push_back(single.upsert_sync_record(r));
        }
        QVERIFY(got == expected);
        // The database failure surfaces as Bad for that record alone. The records after it still
        // merge, and no transaction is left open.
        QCOMPARE(int(got[51]), int(MergeOutcome::Bad));
        QCOMPARE(int(got[53]), int(MergeOutcome::Kept));
        QVERIFY(!batch.connection().in_transaction());
        QCOMPARE(state_of(batch), state_of(single));
        // 50 rows: "boom" and the uuid-less record add nothing, and the twin joins an existing
        // row.
        QCOMPARE(row_count(batch), qint64(50));
    }

    // Merges stay when the pass fails afterwards.
    void mergesStayWhenTheWriteFails() {
        QTemporaryDir cloud;
        const QString path = fresh_db(QStringLiteral("stay"));
        PromptStorage store(path);
        CloudFolderSync sync(store, QStringLiteral("me"), cloud.path());
        // A folder is created at the own snapshot path, so writing the own snapshot there has to
        // fail.
        QVERIFY(QDir().mkpath(sync.own_snapshot_path() + QStringLiteral("/held")));
        json_file::write_bytes_atomic(
            QDir(sync.folder()).filePath(QStringLiteral("other.json")),
            QByteArray::fromStdString(Json::array({remote("r", "remote", T1)}).dump()));
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        // The merge of other.json is reported as done although the pass failed. Reopening the
        // library shows it was committed.
        QCOMPARE(r.added, 1);
        store.close();
        PromptStorage reopened(path);
        QCOMPARE(reopened.total_count(), qint64(1));
    }

    // Another device's snapshot with records of the wrong shape: what can be read is merged, the rest
    // is passed over, and the counts say what happened.
    void passMergesWhatItCanOfOddRecords() {
        QTemporaryDir cloud;
        PromptStorage store(fresh_db(QStringLiteral("odd")));
        CloudFolderSync sync(store, QStringLiteral("me"), cloud.path());
        QVERIFY(sync.prepare());
        Json strings = remote("s", "numbers written as text", T1, true);
        strings["is_deleted"] = "1";
        strings["starred"] = "0";
        strings["char_count"] = "23";
        // 1,000,000 characters, exactly the length the count check accepts.
        const std::string big(1'000'000, 'x');  // the longest text a record may hold
        const Json records =
            Json::array({"a record as text", 42, nullptr, Json{{"content", "no uuid"}}, strings,
                         remote("big", big, T1), Json{{"uuid", "empty"}, {"content", ""}}});
        QVERIFY(json_file::write_bytes_atomic(QDir(sync.folder()).filePath(QStringLiteral("odd.json")),
                                              QByteArray::fromStdString(Json{{"records", records}}.dump())));
        const SyncResult r = sync.sync();
        QVERIFY(r.ok);
        QCOMPARE(r.files, 1);
        QCOMPARE(r.added, 2);
        QCOMPARE(r.updated + r.kept, 0);
        // The uploaded count is 2 because the export carries the tombstone as well as the live big
        // record.
        QCOMPARE(r.msg, QStringLiteral("新增 2，更新 0，上传 2 条"));
        QCOMPARE(column(store, QStringLiteral("s"), "is_deleted"), QStringLiteral("1"));
        // 23 is also the length of that record's text.
        QCOMPARE(column(store, QStringLiteral("s"), "char_count"), QStringLiteral("23"));
        QCOMPARE(column(store, QStringLiteral("big"), "char_count"), QString::number(1'000'000));
        QCOMPARE(sync.last_pushed_count(), std::optional<qsizetype>(2));
    }

    // A library that cannot be used fails the pass at its first step, the merge, and nothing is written.
    void closedLibraryReportsTheFailure() {
        QTemporaryDir cloud;
        PromptStorage store(fresh_db(QStringLiteral("closed")));
        // Closed before the sync object is made, so the pass meets the unusable library at its
        // merge step.
        store.close();
        CloudFolderSync sync(store, QStringLiteral("me"), cloud.path());
        const SyncResult r = sync.sync();
        QVERIFY(!r.ok);
        // The fixed prefix is ten characters. Anything longer means an error detail follows it.
        QVERIFY2(r.msg.startsWith(QStringLiteral("写入本地数据失败: ")) && r.msg.size() > 10,
                 qPrintable(r.msg));
        QVERIFY(!QFileInfo::exists(sync.own_snapshot_path()));
    }

    void libraries_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<QList<int>>("order_list");
        // Every order for 2 and for 3 devices: 2 + 6 = 8 rows, named like "3 devices, order 2 0
        // 1".
        for (int n : {2, 3}) {
            for (const std::vector<int> &order : every_order(n)) {
                QString name = QStringLiteral("%1 devices, order").arg(n);
                for (int i : order) {
                    name += QLatin1Char(' ') + QString::number(i);
                }
                QTest::newRow(qPrintable(name)) << n << QList<int>(order.begin(), order.end());
            }
        }
    }
    // Libraries that saved, shared and deleted on their own converge to one set of live records and
    // tombstones; later deletions and revivals reach every device.
    void libraries() {
        // An exception from library code becomes a failure of this row instead of ending the whole
        // run. QFETCH works in the body because it runs inside the test function.
        try {
            libraries_body();
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
    }

    // Versions of one record with the same change time end the same on every device, whatever order
    // the passes run in and however the folder lists the files.
    void equalChangeTimes_data() {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("content");
        QTest::addColumn<int>("deleted");
        QTest::newRow("deletion beats edit")
            << bytes(remote("x", "edited", T1, false)) << bytes(remote("x", "kept", T1, true)) << "kept" << 1;
        QTest::newRow("content and device disagree")
            << bytes(remote("x", "zzz", T1, false, "aaaaaaaaaaaa"))
            << bytes(remote("x", "aaa", T1, false, "bbbbbbbbbbbb")) << "aaa" << 0;
        QTest::newRow("greater content")
            << bytes(remote("x", "version 2", T1)) << bytes(remote("x", "version 1", T1)) << "version 2" << 0;
    }
    void equalChangeTimes() {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, content);
        QFETCH(int, deleted);
        // Which device holds which version changes the order in which the folder lists their
        // snapshot files.
        for (const bool swapped : {false, true}) {  // which device's file the folder lists first
            for (const std::vector<int> &order : every_order(3)) {
                // Twelve fleets per data row: two placements times six pass orders.
                Fleet fleet(3);
                // Devices 0 and 1 each hold one version locally; device 2 has neither.
                const QByteArray &on_0 = swapped ? second : first;
                const QByteArray &on_1 = swapped ? first : second;
                // The versions are merged straight into each library without a pass, so they start
                // out as local rows.
                QCOMPARE(int(fleet[0].upsert_sync_record(Json::parse(on_0.toStdString()))),
                         int(MergeOutcome::Added));
                QCOMPARE(int(fleet[1].upsert_sync_record(Json::parse(on_1.toStdString()))),
                         int(MergeOutcome::Added));
                QVERIFY(fleet.settle(order));
                for (int i = 0; i < 3; ++i) {
                    QCOMPARE(column(fleet[i], QStringLiteral("x"), "content"), content);
                    QCOMPARE(column(fleet[i], QStringLiteral("x"), "is_deleted").toInt(), deleted);
                }
            }
        }
    }

    void sensitiveRecordStaysLocal() {
        Fleet fleet(2);
        QVERIFY(fleet[0].save_prompt(QStringLiteral("deploy with token ghp_abcdefghij0123456789 today"),
                                     QStringLiteral("Cursor")) > 0);
        QVERIFY(fleet[0].save_prompt(QStringLiteral("an ordinary prompt about cooking rice"),
                                     QStringLiteral("Kimi")) > 0);
        const SyncResult first = fleet.pass(0);
        // The prompt with the token-like string is held back, and only the other one is uploaded.
        QCOMPARE(first.msg, QStringLiteral("新增 0，更新 0，上传 1 条（1 条含敏感内容未上传）"));
        QCOMPARE(fleet[0].total_count(), qint64(2));
        const SyncResult second = fleet.pass(1);
        QCOMPARE(second.msg, QStringLiteral("新增 1，更新 0，上传 1 条"));
        QCOMPARE(second.files, 1);
        QCOMPARE(fleet[1].total_count(), qint64(1));
    }

    // A pass reads again only what changed since the last one: an unchanged snapshot is not merged
    // again and an unchanged library does not write its snapshot again; any change brings both back.
    void unchangedSnapshotsAreNotReadAgain() {
        Fleet fleet(2);
        QVERIFY(fleet[0].save_prompt(QStringLiteral("first prompt from device zero"),
                                     QStringLiteral("Kimi")) > 0);
        QVERIFY(fleet.pass(0).ok);
        QCOMPARE(fleet.pass(1).added, 1);
        // Device 1's own snapshot in the shared folder.
        const QString own = QDir(fleet.folder()).filePath(QStringLiteral("d11111111111.json"));
        QFile file(own);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray written = file.readAll();
        file.close();
        QVERIFY(!written.isEmpty());
        // A write of the own snapshot leaves a .bak of the previous file. Removing it here lets
        // the test see whether the next pass wrote.
        QFile::remove(own + QStringLiteral(".bak"));

        // Nothing new anywhere: the other snapshot is not merged (no record counted), nothing written.
        SyncResult again = fleet.pass(1);
        QVERIFY(again.ok);
        // An unchanged snapshot is not merged, so no record is counted even as kept. The file
        // still counts as seen.
        QCOMPARE(again.kept, 0);
        QCOMPARE(again.files, 1);
        QCOMPARE(again.pushed, 1);
        QCOMPARE(again.msg, QStringLiteral("新增 0，更新 0，上传 1 条"));
        QVERIFY(!QFile::exists(own + QStringLiteral(".bak")));

        // The other device adds a record: merged; the library changed, so the snapshot is written.
        QVERIFY(fleet[0].save_prompt(QStringLiteral("second prompt from device zero"),
                                     QStringLiteral("Kimi")) > 0);
        QVERIFY(fleet.pass(0).ok);
        again = fleet.pass(1);
        QCOMPARE(again.added, 1);
        // The other snapshot changed, so it is merged again whole: the old record counts as kept
        // and the new one as added.
        QCOMPARE(again.kept, 1);
        QCOMPARE(again.pushed, 2);
        QVERIFY(QFile::exists(own + QStringLiteral(".bak")));

        // A local change alone writes the snapshot again.
        QVERIFY(fleet[1].save_prompt(QStringLiteral("a prompt of device one"), QStringLiteral("Kimi")) > 0);
        QCOMPARE(fleet.pass(1).pushed, 3);
        QCOMPARE(CloudFolderSync::read_snapshot(own).size(), size_t(3));

        // The own snapshot changed behind this device's back (a cloud client restored an old copy):
        // written again although the library did not change.
        QVERIFY(json_file::write_bytes_atomic(own, written));
        QCOMPARE(fleet.pass(1).pushed, 3);
        QCOMPARE(CloudFolderSync::read_snapshot(own).size(), size_t(3));

        // Tombstones removed for good: the snapshots are merged again, as they always were.
        const qint64 id = fleet[1].search_prompts(QStringLiteral("first prompt")).front().id;
        fleet[1].delete_prompt(id);
        QVERIFY(fleet.pass(1).ok);
        // After the purge the tombstone is gone. The unchanged snapshot of device 0 is merged
        // again, and the deleted prompt comes back as added.
        QCOMPARE(fleet[1].purge_deleted(), 1);
        again = fleet.pass(1);
        QCOMPARE(again.added, 1);
        QCOMPARE(again.kept, 1);
    }

private:
    void libraries_body() {
        QFETCH(int, devices);
        QFETCH(QList<int>, order_list);
        // QList does not fit std::next_permutation's output directly, so the order is copied into
        // a vector for Fleet.
        const std::vector<int> order(order_list.begin(), order_list.end());
        Fleet fleet(devices);
        const QString shared = QStringLiteral("共享的提示词 saved on every device before the first sync");
        for (int i = 0; i < devices; ++i) {
            // Every device saves the same text with the same source. After settling, this counts
            // as one shared record.
            QVERIFY(fleet[i].save_prompt(shared, QStringLiteral("ChatGPT")) > 0);
            QVERIFY(fleet[i].save_prompt(QStringLiteral("only on device %1, kept").arg(i),
                                         QStringLiteral("Kimi")) > 0);
            const qint64 gone = fleet[i].save_prompt(QStringLiteral("only on device %1, deleted").arg(i),
                                                     QStringLiteral("Cursor"));
            QCOMPARE(fleet[i].delete_prompt(gone), 1);
        }
        // The same text with another source stays a separate record. For 3 devices: 1 + 3 + 1 = 5
        // live records and 8 exported with the 3 tombstones.
        QVERIFY(fleet[devices - 1].save_prompt(shared, QStringLiteral("Claude")) >
                0);  // same text, other source
        QVERIFY(fleet.settle(order));
        QCOMPARE(fleet[0].total_count(), qint64(devices + 2));
        QCOMPARE(qint64(fleet[0].all_records_for_sync().size()), qint64(2 * devices + 2));

        // Device 0 deletes what device 1 saved; the last device brings back device 0's deleted record.
        const QString victim = QStringLiteral("only on device 1, kept");
        QCOMPARE(fleet[0].delete_prompt(id_of(fleet[0], victim)), 1);
        QString victim_uuid;
        for (const Json &r : fleet[0].all_records_for_sync()) {
            // The victim's uuid is found by its content in device 0's export. A deleted row no
            // longer appears in searches.
            if (r["content"] == Json(victim.toStdString())) {
                victim_uuid = QString::fromStdString(r["uuid"]);
            }
        }
        const QString deleted_at = column(fleet[0], victim_uuid, "deleted_at");
        QCOMPARE(deleted_at.size(), 23);
        // Lets a few milliseconds pass, so the next save is not stamped in the same millisecond as
        // the deletion.
        QTest::qWait(2);
        // Saves text equal to device 0's deleted record. After settling, it is live on every
        // device.
        QVERIFY(fleet[devices - 1].save_prompt(QStringLiteral("only on device 0, deleted"),
                                               QStringLiteral("Cursor")) > 0);
        QVERIFY(fleet.settle(order));
        for (int i = 0; i < devices; ++i) {
            QCOMPARE(id_of(fleet[i], victim), qint64(0));
            // The deletion time is kept as device 0 stamped it, on every device.
            QCOMPARE(column(fleet[i], victim_uuid, "deleted_at"), deleted_at);
            QVERIFY(id_of(fleet[i], QStringLiteral("only on device 0, deleted")) > 0);
            // One record was lost and one revived, so the live count is unchanged.
            QCOMPARE(fleet[i].total_count(), qint64(devices + 2));
        }
    }

    // A library path no earlier test or data row has used.
    QString fresh_db(const QString &name) {
        // The counter keeps paths unique across data rows, such as merge-1.db and then merge-2.db,
        // because dir_ lives as long as the test object.
        return dir_.filePath(QStringLiteral("%1-%2.db").arg(name).arg(++counter_));
    }
    // Created with the test object and removed with it. init() checks it before each test.
    QTemporaryDir dir_;
    int counter_ = 0;
};

// Runs the test object without a GUI application object.
QTEST_GUILESS_MAIN(TestSyncMerge)
#include "test_sync_merge.moc"
