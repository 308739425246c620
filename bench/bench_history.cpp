// History import benchmark.
// - BM_ImportHistoryVsFloor: a ChatGPT export of 50,000 prompts (10,000 conversations, answers between
//   them, deflated in a zip) read and imported into an empty library, beside the library's insert floor
//   for the same 50,000 records (one transaction, the same columns and hashes). Processor time of this
//   thread; `ratio` = import / floor, the target is at most 1.5. `peak_mb` = the peak resident memory
//   of the import (the rows it holds, never the whole file).
// Run: build the bench preset and start build/bench/bench/bench_history.

#include "bench_prompts.h"
#include "core/history/history_file.h"
#include "core/library/database.h"
#include "core/library/dedupe.h"
#include "core/library/history_import.h"
#include "zip_writer.h"

#include <QTemporaryDir>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>
#include <random>
#include <string>

namespace {

constexpr int CONVERSATIONS = 10000;
constexpr int PROMPTS_EACH = 5;

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double peak_mb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

// Starts a new peak for VmHWM.
void reset_peak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct Export {
    QTemporaryDir dir;
    QString zip = dir.filePath(QStringLiteral("export.zip"));
    std::vector<history::HistoryRow> rows;  // what the floor inserts

    Export() {
        std::mt19937 rng(5);
        nlohmann::json all = nlohmann::json::array();
        const double start = 1700000000.0;
        for (int c = 0; c < CONVERSATIONS; ++c) {
            nlohmann::json mapping = nlohmann::json::object();
            const std::string root = std::to_string(c) + "-r";
            mapping[root] = {{"id", root},
                             {"parent", nullptr},
                             {"children", nlohmann::json::array()},
                             {"message", nullptr}};
            std::string parent = root;
            const QString title = QStringLiteral("conversation %1").arg(c);
            for (int p = 0; p < PROMPTS_EACH * 2; ++p) {
                const bool user = p % 2 == 0;
                const std::string id = std::to_string(c) + "-" + std::to_string(p);
                const QString text = bench_prompts::make_prompt(rng, user ? 40 : 200, user ? 400 : 1200);
                const double time = start + c * 600.0 + p * 30.0;
                mapping[id] = {{"id", id},
                               {"parent", parent},
                               {"children", nlohmann::json::array()},
                               {"message",
                                {{"author", {{"role", user ? "user" : "assistant"}}},
                                 {"create_time", time},
                                 {"content", {{"content_type", "text"}, {"parts", {text.toStdString()}}}}}}};
                mapping[parent]["children"].push_back(id);
                parent = id;
                if (user) {
                    rows.push_back({text, QDateTime::fromMSecsSinceEpoch(qint64(time * 1000), Qt::UTC),
                                    QStringLiteral("ChatGPT"), title, QString::number(c)});
                }
            }
            all.push_back({{"title", title.toStdString()},
                           {"create_time", start + c * 600.0},
                           {"id", std::to_string(c) + "-c"},
                           {"mapping", std::move(mapping)}});
        }
        ZipWriter writer;
        writer.add("conversations.json", QByteArray::fromStdString(all.dump()));
        writer.write(zip);
    }
};

Export &the_export() {
    static Export e;
    return e;
}

// The same records inserted into an empty library in one transaction, as the library writes a row.
double insert_floor(const std::vector<history::HistoryRow> &rows, const QString &path) {
    PromptStorage store(path);
    sqlite::Database &db = store.connection();
    const double start = thread_cpu_ms();
    sqlite::Transaction tx(db);
    auto insert = db.cached(
        "INSERT INTO prompts (content, source_app, window_title, process_name, char_count, content_hash, "
        "created_at, tags, starred, is_deleted, uuid, updated_at, norm_hash, device_id) "
        "VALUES (?1, ?2, ?3, '', ?4, ?5, ?6, '[]', 0, 0, ?7, ?6, ?8, '')");
    for (const history::HistoryRow &row : rows) {
        insert.reset();
        insert.bind(1, row.content)
            .bind(2, row.source_app)
            .bind(3, row.title)
            .bind(4, qint64(row.content.size()))
            .bind(5, content_hash(row.content, row.source_app))
            .bind(6, library_timestamp(row.time))
            .bind(7, QUuid::createUuid().toString(QUuid::Id128))
            .bind(8, dedupe::norm_hash(row.content))
            .run();
    }
    tx.commit();
    return thread_cpu_ms() - start;
}

void BM_ImportHistoryVsFloor(benchmark::State &state) {
    Export &e = the_export();
    int n = 0;
    for (auto _ : state) {
        ++n;
        PromptStorage store(e.dir.filePath(QStringLiteral("import%1.db").arg(n)));
        dedupe::DedupeRules rules;
        rules.exact = true;
        rules.containment = true;
        store.set_dedupe_rules(rules, QStringLiteral("bench0000001"));
        reset_peak();
        const double start = thread_cpu_ms();
        history::ReadResult read = history::read_history(e.zip, {});
        const history::ImportSummary summary = history::import_rows(store, std::move(read.rows), {});
        const double import_ms = thread_cpu_ms() - start;
        const double import_peak_mb = peak_mb();
        const double floor_ms = insert_floor(e.rows, e.dir.filePath(QStringLiteral("floor%1.db").arg(n)));
        state.SetIterationTime((import_ms + floor_ms) / 1e3);
        state.counters["added"] = double(summary.total.added);
        state.counters["import_ms"] = import_ms;
        state.counters["floor_ms"] = floor_ms;
        state.counters["ratio"] = import_ms / floor_ms;
        state.counters["peak_mb"] = import_peak_mb;
    }
}
BENCHMARK(BM_ImportHistoryVsFloor)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
