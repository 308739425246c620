// One merge pass at library scale: 3 other devices' snapshots of 20,000 records each merged into a
// library of 20,000, then the own snapshot written. Beside it the floor: the same distinct records
// inserted into an empty table in one transaction.
#include "core/common/json_file.h"
#include "core/library/database.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int RECORDS = 20000;
constexpr int SHARED = 15000;  // records every device holds; the rest are each device's own

std::string stamp(int ms) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "2025-03-07 %02d:%02d:%02d.%03d", 8 + ms / 3600000, ms / 60000 % 60,
                  ms / 1000 % 60, ms % 1000);
    return buf;
}

SyncRecord make_record(const std::string &uuid, int n, int version, const std::string &device) {
    SyncRecord r = SyncRecord::object();
    r["uuid"] = uuid;
    r["content"] = "请把下面这段需求整理成清晰的用户故事，并列出验收标准 #" + std::to_string(n) + " v" +
                   std::to_string(version) + " Please also point out anything that is ambiguous.";
    r["source_app"] = n % 3 == 0 ? "ChatGPT" : (n % 3 == 1 ? "Cursor" : "Kimi");
    r["window_title"] = "chat";
    r["process_name"] = "app.exe";
    r["char_count"] = 0;
    r["created_at"] = stamp(n);
    r["updated_at"] = stamp(n + version);
    r["deleted_at"] = "";
    r["is_deleted"] = 0;
    r["starred"] = 0;
    r["tags"] = "[]";
    r["device_id"] = device;
    return r;
}

// Device d (0 = this one) holds the shared records, every tenth of them in a newer version on the
// others, and its own RECORDS - SHARED.
SyncRecords device_records(int d) {
    SyncRecords out;
    out.reserve(RECORDS);
    const std::string device = "device" + std::to_string(d) + "00000";
    for (int i = 0; i < SHARED; ++i) {
        // A shared record carries the device that first saved it, the same everywhere.
        out.push_back(
            make_record("shared" + std::to_string(i), i, d > 0 && i % 10 == d ? 5 : 0, "device000000"));
    }
    for (int i = 0; i < RECORDS - SHARED; ++i) {
        out.push_back(make_record("own" + std::to_string(d) + "_" + std::to_string(i), 100000 * (d + 1) + i,
                                  0, device));
    }
    return out;
}

struct Fixture {
    QTemporaryDir dir;
    QString library_template;
    QString cloud;
    SyncRecords distinct;  // every record the pass merges, one per uuid

    Fixture() {
        library_template = dir.filePath(QStringLiteral("template.db"));
        cloud = dir.filePath(QStringLiteral("cloud"));
        {
            PromptStorage store(library_template);
            store.upsert_sync_records(device_records(0));
        }
        SyncRecords all;
        for (int d = 1; d <= 3; ++d) {
            SyncRecords records = device_records(d);
            SyncRecord snapshot = SyncRecord::object();
            snapshot["schema"] = 1;
            snapshot["count"] = records.size();
            snapshot["records"] = records;
            QDir().mkpath(cloud + QStringLiteral("/QuillnestSync"));
            json_file::write_bytes_atomic(cloud + QStringLiteral("/QuillnestSync/device%1.json").arg(d),
                                          QByteArray::fromStdString(json_file::dump(snapshot, -1)));
            all.insert(all.end(), records.begin(), records.end());
        }
        distinct = CloudFolderSync::_resolve_conflicts(std::move(all));
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_SyncPass(benchmark::State &state) {
    Fixture &f = fixture();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.dir.filePath(QStringLiteral("library%1.db").arg(n++));
        QFile::copy(f.library_template, path);
        auto store = std::make_unique<PromptStorage>(path);
        CloudFolderSync sync(*store, QStringLiteral("device000000"), f.cloud);
        state.ResumeTiming();

        const SyncResult result = sync.sync();

        state.PauseTiming();
        if (!result.ok) {
            state.SkipWithError(result.msg.toStdString().c_str());
        }
        state.counters["added"] = result.added;
        state.counters["updated"] = result.updated;
        state.counters["kept"] = result.kept;
        state.counters["pushed"] = result.pushed;
        store.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SyncPass)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The floor: the same distinct records inserted into an empty table in one transaction.
void BM_InsertFloor(benchmark::State &state) {
    Fixture &f = fixture();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = f.dir.filePath(QStringLiteral("floor%1.db").arg(n++));
        auto store = std::make_unique<PromptStorage>(path);
        sqlite::Database &db = store->connection();
        state.ResumeTiming();

        {
            sqlite::Transaction tx(db);
            auto insert = db.cached(
                "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, "
                "content_hash, "
                "created_at, tags, starred, is_deleted, uuid, updated_at, deleted_at, norm_hash, device_id) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
            for (const SyncRecord &r : f.distinct) {
                const QString content = QString::fromStdString(r["content"].get<std::string>());
                const QString source = QString::fromStdString(r["source_app"].get<std::string>());
                insert.reset();
                insert.bind(1, content)
                    .bind(2, source)
                    .bind(3, QString::fromStdString(r["window_title"].get<std::string>()))
                    .bind(4, QString::fromStdString(r["process_name"].get<std::string>()))
                    .bind(5, qint64(content.size()))
                    .bind(6, content_hash(content, source))
                    .bind(7, QString::fromStdString(r["created_at"].get<std::string>()))
                    .bind(8, QStringLiteral("[]"))
                    .bind(9, 0)
                    .bind(10, 0)
                    .bind(11, QString::fromStdString(r["uuid"].get<std::string>()))
                    .bind(12, QString::fromStdString(r["updated_at"].get<std::string>()))
                    .bind(13, QStringLiteral(""))
                    .bind(14, dedupe::norm_hash(content))
                    .bind(15, QString::fromStdString(r["device_id"].get<std::string>()))
                    .run();
            }
            tx.commit();
        }

        state.PauseTiming();
        state.counters["rows"] = double(f.distinct.size());
        store.reset();
        QFile::remove(path);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
