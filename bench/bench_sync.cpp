// Sync at library scale, in processor time of this thread (the machine is shared: compare the ratios).
// - BM_MergeVsFloor: one merge pass, 3 other devices' snapshots of 20,000 records each merged into a
//   library of 20,000 and the own snapshot written, beside its floor, the same distinct records
//   inserted into the real schema in one transaction; alternately, in the same run. `ratio` = pass /
//   floor; `peak_mb` = the process's peak resident memory during the pass (the fixture's records
//   included), `pass_peak_mb` = that peak above what the process held before the pass.
// - BM_CliSyncVsFloor: the same pass as `quillnest-cli sync` in a process of its own, in the child's
//   processor time, beside the same floor; `peak_mb` = the child's peak resident memory, the whole
//   process (no fixture inside it).
// - BM_HostileSnapshot: a pass meeting one snapshot of 1,000,000 records (over the per-file bound):
//   the file must be skipped, cheaply (`ratio` = this pass / the ordinary pass's floor).
// - BM_NoChangePass: a pass with nothing new after a 100,000-record snapshot was merged.
// - BM_Import: `quillnest-cli import` of 50,000 records, beside the insert floor of the same records.
#include "core/common/json_file.h"
#include "core/library/database.h"
#include "core/settings/app_settings.h"
#include "core/sync/sync.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QProcess>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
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

// Processor time of the calling thread, in milliseconds.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A line of /proc/self/status in MB: VmHWM, the peak resident memory since the last reset_peak, or
// VmRSS, the resident memory now; 0 when unknown.
double status_mb(const char *key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::stod(line.substr(std::strlen(key))) / 1024.0;
        }
    }
    return 0;
}
double peak_mb() {
    return status_mb("VmHWM:");
}
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The same distinct records inserted into an empty library in one transaction; returns the CPU ms.
double insert_floor(const SyncRecords &records, const QString &path) {
    auto store = std::make_unique<PromptStorage>(path);
    sqlite::Database &db = store->connection();
    const double start = thread_cpu_ms();
    {
        sqlite::Transaction tx(db);
        auto insert = db.cached(
            "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, "
            "content_hash, "
            "created_at, tags, starred, is_deleted, uuid, updated_at, deleted_at, norm_hash, device_id) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
        for (const SyncRecord &r : records) {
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
    const double took = thread_cpu_ms() - start;
    store.reset();
    QFile::remove(path);
    return took;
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
        distinct = CloudFolderSync::resolve_conflicts(std::move(all));
    }
};

Fixture &fixture() {
    static Fixture f;
    return f;
}

void BM_MergeVsFloor(benchmark::State &state) {
    Fixture &f = fixture();
    int n = 0;
    for (auto _ : state) {
        const QString path = f.dir.filePath(QStringLiteral("library%1.db").arg(n++));
        QFile::copy(f.library_template, path);
        QFile::remove(f.cloud + QStringLiteral("/QuillnestSync/device000000.json"));
        QFile::remove(f.cloud + QStringLiteral("/QuillnestSync/device000000.json.bak"));
        SyncResult result;
        double pass_ms = 0;
        double peak = 0;
        double base = 0;
        {
            auto store = std::make_unique<PromptStorage>(path);
            CloudFolderSync sync(*store, QStringLiteral("device000000"), f.cloud);
            reset_peak();
            base = status_mb("VmRSS:");
            const double start = thread_cpu_ms();
            result = sync.sync();
            pass_ms = thread_cpu_ms() - start;
            peak = peak_mb();
        }
        QFile::remove(path);
        if (!result.ok) {
            state.SkipWithError(result.msg.toStdString().c_str());
            break;
        }
        const double floor_ms = insert_floor(f.distinct, f.dir.filePath(QStringLiteral("floor%1.db").arg(n)));
        state.SetIterationTime((pass_ms + floor_ms) / 1e3);
        state.counters["pass_ms"] = pass_ms;
        state.counters["floor_ms"] = floor_ms;
        state.counters["ratio"] = pass_ms / floor_ms;
        state.counters["peak_mb"] = peak;
        state.counters["pass_peak_mb"] = peak - base;  // above what the process held before the pass
        state.counters["added"] = result.added;
        state.counters["updated"] = result.updated;
        state.counters["pushed"] = result.pushed;
    }
}
BENCHMARK(BM_MergeVsFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// A pass with nothing new: one other device's snapshot of 100,000 records, already merged by a first
// pass, and the own snapshot already written. `first_ms` is that first pass; `ratio` = this / first.
struct BigSnapshot {
    QTemporaryDir dir;
    QString cloud = dir.filePath(QStringLiteral("cloud"));
    std::unique_ptr<PromptStorage> store;
    double first_ms = 0;

    BigSnapshot() {
        SyncRecords records;
        records.reserve(100000);
        for (int i = 0; i < 100000; ++i) {
            records.push_back(make_record("big" + std::to_string(i), i, 0, "device100000"));
        }
        SyncRecord snapshot = SyncRecord::object();
        snapshot["schema"] = 1;
        snapshot["count"] = records.size();
        snapshot["records"] = std::move(records);
        QDir().mkpath(cloud + QStringLiteral("/QuillnestSync"));
        json_file::write_bytes_atomic(cloud + QStringLiteral("/QuillnestSync/device100000.json"),
                                      QByteArray::fromStdString(json_file::dump(snapshot, -1)));
        store = std::make_unique<PromptStorage>(dir.filePath(QStringLiteral("library.db")));
        CloudFolderSync sync(*store, QStringLiteral("device000000"), cloud);
        const double start = thread_cpu_ms();
        sync.sync();
        first_ms = thread_cpu_ms() - start;
    }
};

void BM_NoChangePass(benchmark::State &state) {
    static BigSnapshot big;
    for (auto _ : state) {
        CloudFolderSync sync(*big.store, QStringLiteral("device000000"), big.cloud);
        const double start = thread_cpu_ms();
        const SyncResult result = sync.sync();
        const double took = thread_cpu_ms() - start;
        if (!result.ok) {
            state.SkipWithError(result.msg.toStdString().c_str());
            break;
        }
        state.SetIterationTime(took / 1e3);
        state.counters["first_ms"] = big.first_ms;
        state.counters["ratio"] = took / big.first_ms;
        state.counters["pushed"] = result.pushed;
    }
}
BENCHMARK(BM_NoChangePass)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// Processor time of the children waited for so far, in milliseconds.
double children_cpu_ms() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return ms(r.ru_utime) + ms(r.ru_stime);
}

void BM_HostileSnapshot(benchmark::State &state) {
    Fixture &f = fixture();
    QTemporaryDir cloud;
    QDir().mkpath(cloud.filePath(QStringLiteral("QuillnestSync")));
    {
        // Written piece by piece: a tree of a million records is what this case must never hold.
        QFile file(cloud.filePath(QStringLiteral("QuillnestSync/hostile.json")));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("cannot write the hostile snapshot");
            return;
        }
        file.write("{\"schema\": 1, \"records\": [");
        for (int i = 0; i < 1000000; ++i) {
            file.write(QByteArray::fromStdString(
                (i > 0 ? ", " : "") +
                json_file::dump(make_record("h" + std::to_string(i), i, 0, "hostile000000"), -1)));
        }
        file.write("]}");
    }
    int n = 0;
    for (auto _ : state) {
        const QString path = f.dir.filePath(QStringLiteral("hostile%1.db").arg(n++));
        QFile::copy(f.library_template, path);
        SyncResult result;
        double pass_ms = 0;
        double peak = 0;
        {
            auto store = std::make_unique<PromptStorage>(path);
            CloudFolderSync sync(*store, QStringLiteral("device000000"), cloud.path());
            reset_peak();
            const double base = status_mb("VmRSS:");
            const double start = thread_cpu_ms();
            result = sync.sync();
            pass_ms = thread_cpu_ms() - start;
            peak = peak_mb() - base;
        }
        QFile::remove(path);
        if (!result.ok || result.over_budget.size() != 1) {
            state.SkipWithError(
                ("the hostile snapshot was not skipped: " + result.msg.toStdString()).c_str());
            break;
        }
        const double floor_ms =
            insert_floor(f.distinct, f.dir.filePath(QStringLiteral("hfloor%1.db").arg(n)));
        state.SetIterationTime(pass_ms / 1e3);
        state.counters["ratio"] = pass_ms / floor_ms;
        state.counters["pass_peak_mb"] = peak;
        state.counters["added"] = result.added;
    }
}
BENCHMARK(BM_HostileSnapshot)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// The command-line program: QUILLNEST_BENCH_CLI names another build of it (to compare two versions);
// else the one built with this benchmark, beside it in the build tree.
QString cli_program() {
    const QString other = qEnvironmentVariable("QUILLNEST_BENCH_CLI");
    if (!other.isEmpty()) {
        return other;
    }
#ifdef QUILLNEST_CLI
    return QStringLiteral(QUILLNEST_CLI);
#else
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget().section(QLatin1Char('/'), 0, -3) +
           QStringLiteral("/src/cli/quillnest-cli");
#endif
}

// `quillnest-cli sync` of the ordinary pass, a process of its own; its peak memory is the whole
// process's. Runs before any other child, so the children's peak is this one's.
void BM_CliSyncVsFloor(benchmark::State &state) {
    Fixture &f = fixture();
    int n = 0;
    for (auto _ : state) {
        QTemporaryDir appdata;
        QDir().mkpath(appdata.filePath(QStringLiteral("Quillnest")));
        QFile::copy(f.library_template, appdata.filePath(QStringLiteral("Quillnest/") +
                                                         QLatin1String(app_settings::DB_FILE_NAME)));
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        cli.setProcessEnvironment(env);
        const double before = children_cpu_ms();
        // Through time(1): the child's own peak (ru_maxrss of a forked child counts the parent's pages
        // it held before exec).
        const QString peak_file = appdata.filePath(QStringLiteral("peak.txt"));
        cli.start(QStringLiteral("/usr/bin/time"),
                  {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peak_file, cli_program(),
                   QStringLiteral("sync"), QStringLiteral("--dir"), f.cloud});
        cli.waitForFinished(-1);
        const double sync_ms = children_cpu_ms() - before;
        // The child's own snapshot is no part of the fixture.
        QDir folder(f.cloud + QStringLiteral("/QuillnestSync"));
        for (const QString &name : folder.entryList(QDir::Files)) {
            if (!name.startsWith(QStringLiteral("device")) || name.startsWith(QStringLiteral("device0"))) {
                folder.remove(name);
            }
        }
        if (cli.exitCode() != 0) {
            state.SkipWithError(cli.readAllStandardError().toStdString().c_str());
            break;
        }
        const double floor_ms =
            insert_floor(f.distinct, f.dir.filePath(QStringLiteral("cfloor%1.db").arg(n++)));
        state.SetIterationTime(sync_ms / 1e3);
        state.counters["floor_ms"] = floor_ms;
        state.counters["ratio"] = sync_ms / floor_ms;
        QFile peak(peak_file);
        state.counters["peak_mb"] =
            peak.open(QIODevice::ReadOnly) ? peak.readAll().trimmed().toDouble() / 1024.0 : 0;
    }
}
BENCHMARK(BM_CliSyncVsFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

#ifdef QUILLNEST_CLI
// `quillnest-cli import` of a file of 50,000 records into an empty library, in the processor time of
// the child process, beside the insert floor of the same records in this process.
void BM_Import(benchmark::State &state) {
    Fixture &f = fixture();
    SyncRecords records;
    for (int d = 0; d <= 2; ++d) {
        for (SyncRecord &r : device_records(d)) {
            if (records.size() < 50000) {
                records.push_back(std::move(r));
            }
        }
    }
    records = CloudFolderSync::resolve_conflicts(std::move(records));
    for (int i = 0; records.size() < 50000; ++i) {
        records.push_back(make_record("extra" + std::to_string(i), 900000 + i, 0, "device900000"));
    }
    const QString file = f.dir.filePath(QStringLiteral("import.json"));
    json_file::write_bytes_atomic(file, QByteArray::fromStdString(json_file::dump(SyncRecord(records), 2)));
    int n = 0;
    for (auto _ : state) {
        QTemporaryDir appdata;
        QProcess cli;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        cli.setProcessEnvironment(env);
        rusage before{};
        getrusage(RUSAGE_CHILDREN, &before);
        cli.start(QStringLiteral(QUILLNEST_CLI), {QStringLiteral("import"), file});
        cli.waitForFinished(-1);
        rusage after{};
        getrusage(RUSAGE_CHILDREN, &after);
        if (cli.exitCode() != 0) {
            state.SkipWithError(cli.readAllStandardError().toStdString().c_str());
            break;
        }
        const auto ms = [](const timeval &t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
        const double import_ms =
            ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime);
        const double floor_ms = insert_floor(records, f.dir.filePath(QStringLiteral("ifloor%1.db").arg(n++)));
        state.SetIterationTime(import_ms / 1e3);
        state.counters["floor_ms"] = floor_ms;
        state.counters["ratio"] = import_ms / floor_ms;
        state.counters["records"] = double(records.size());
    }
}
BENCHMARK(BM_Import)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
#endif

}  // namespace

BENCHMARK_MAIN();
