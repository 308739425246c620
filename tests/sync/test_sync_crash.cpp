// A snapshot write killed at any moment: the own snapshot, or failing that its backup, always reads as
// one whole earlier generation, and the next pass loses nothing.
#include "core/sync/sync.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <set>

namespace {

constexpr int BASE_RECORDS = 1500;  // about half a megabyte per snapshot

// The generation that the records hold, or -1 when they are not exactly one whole generation.
// The generation and count a record's text names ("generation G of N record I ..."), or {-1, -1}.
std::pair<int, int> generation_of(const SyncRecord &record) {
    int generation = -1;
    int count = -1;
    const std::string text = sync_record::text(record, "content");
    if (std::sscanf(text.c_str(), "generation %d of %d", &generation, &count) != 2) {
        return {-1, -1};
    }
    return {generation, count};
}

int whole_generation(const SyncRecords &records) {
    if (records.empty() || !records[0].is_object()) {
        return -1;
    }
    const auto [generation, count] = generation_of(records[0]);
    if (int(records.size()) != count || count != BASE_RECORDS + generation % 7) {
        return -1;
    }
    std::set<std::string> uuids;
    for (const SyncRecord &r : records) {
        if (generation_of(r).first != generation) {
            return -1;
        }
        uuids.insert(sync_record::uuid(r));
    }
    return int(uuids.size()) == count ? generation : -1;
}

class NoRows : public SyncRecordStore {
public:
    SyncRecords merged;
    SyncRecords all_records_for_sync() override { return {}; }
    MergeOutcome upsert_sync_record(const SyncRecord &r) override {
        merged.push_back(r);
        return MergeOutcome::Added;
    }
};

}  // namespace

class TestSyncCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killedWriterNeverLeavesAHalfSnapshot() {
        QTemporaryDir dir;
        const QString own = dir.filePath(QStringLiteral("QuillnestSync/writer.json"));
        const quint32 seed = QRandomGenerator::global()->generate();
        qInfo("seed %u", seed);
        QRandomGenerator random(seed);
        int written = 0;  // the last generation a writer reported as written
        int kills = 0;
        for (int round = 0; round < 20; ++round) {
            QProcess writer;
            writer.start(QStringLiteral(SYNC_WRITER_PATH),
                         {dir.path(), QStringLiteral("writer"), QString::number(BASE_RECORDS),
                          QString::number(written + 1)});
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
            // Let it write at least once, then kill it somewhere inside one of its next passes.
            QVERIFY(writer.waitForReadyRead(30000));
            QTest::qWait(int(random.bounded(0, 600)));
            if (writer.state() == QProcess::Running) {
                writer.kill();  // SIGKILL: no chance to tidy up
                ++kills;
            }
            QVERIFY(writer.waitForFinished(10000));
            for (const QByteArray &line : writer.readAllStandardOutput().split('\n')) {
                if (!line.isEmpty()) {
                    written = qMax(written, line.toInt());
                }
            }
            const auto current = CloudFolderSync::load_file(own);
            QVERIFY2(current.has_value(), "the own snapshot must always parse");
            const int generation = whole_generation(*current);
            QVERIFY2(generation > 0, "the own snapshot must be one whole generation");
            // Nothing reported as written is lost; at most the one pass cut short before its report is newer.
            QVERIFY(generation == written || generation == written + 1);
            written = generation;
            if (QFileInfo::exists(own + QStringLiteral(".bak"))) {
                const auto backup = CloudFolderSync::load_file(own + QStringLiteral(".bak"));
                QVERIFY2(backup.has_value(), "a backup that exists must be whole");
                const int older = whole_generation(*backup);
                QVERIFY2(older > 0 && older <= generation, "the backup must be one whole earlier generation");
            }
        }
        QVERIFY2(kills > 10, "most rounds must kill the writer in the middle of its work");

        // The next passes after a kill: another device reads one whole generation, and the writer's own
        // next write replaces the leftover temporary file.
        const int generation = whole_generation(CloudFolderSync::read_snapshot(own));
        QCOMPARE(generation, written);
        NoRows other;
        const SyncResult pass = CloudFolderSync(other, QStringLiteral("other"), dir.path()).sync();
        QVERIFY(pass.ok);
        QCOMPARE(pass.files, 1);
        QCOMPARE(whole_generation(other.merged), generation);

        NoRows same;
        QVERIFY(CloudFolderSync(same, QStringLiteral("writer"), dir.path()).sync().ok);
        QVERIFY(!QFileInfo::exists(own + QStringLiteral(".tmp")));
        QCOMPARE(whole_generation(*CloudFolderSync::load_file(own + QStringLiteral(".bak"))), generation);
    }
};

QTEST_GUILESS_MAIN(TestSyncCrash)
#include "test_sync_crash.moc"
