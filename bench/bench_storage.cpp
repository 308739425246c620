// Library benchmarks: saving into a large library, tidying one source, and a full-page search.
// Run: build the bench preset and start build/bench/bench/bench_storage (see docs/library.md).

#include "models/database.h"
#include "services/dedupe.h"
#include "services/text_utils.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>

namespace {

// Realistic prompts: Chinese and English phrases as people type them into chat and code assistants.
const char *const PHRASES[] = {
    "请帮我写一个 Python 脚本，",
    "把这段代码重构成更清晰的结构",
    "Explain why this React component re-renders on every keystroke",
    "并且给出单元测试",
    "用通俗的语言解释一下",
    "Write a SQL query that returns the top 10 customers by revenue",
    "这个报错是什么意思：TypeError: cannot read properties of undefined",
    "translate the following paragraph into formal English",
    "总结下面这篇文章的要点，分成三条",
    "make the tone friendlier but keep it short",
    "我在 Windows 上用 Qt 6 编译失败，",
    "error C2039: 'value' is not a member of 'std::optional'",
    "帮我优化这个 SQL 查询，表里有一百万行数据",
    "Give me three alternative titles for this blog post",
    "以产品经理的角度分析这个需求的优先级",
    "rewrite this function to avoid the nested loops",
    "请逐行解释下面的正则表达式",
    "and add type hints everywhere",
    "列出需要注意的边界情况",
    "in Rust, how do I share this struct between threads safely?",
};
constexpr int PHRASE_COUNT = int(sizeof(PHRASES) / sizeof(PHRASES[0]));
const char *const SOURCES[] = {"ChatGPT",   "Claude", "Cursor", "DeepSeek", "Kimi",
                               "WorkBuddy", "Chrome", "Edge",   "VS Code",  "Trae"};

QString make_prompt(std::mt19937 &rng, int min_chars, int max_chars) {
    const int target = min_chars + int(rng() % unsigned(max_chars - min_chars + 1));
    QString s;
    while (text::length(s) < target) {
        s += QString::fromUtf8(PHRASES[rng() % PHRASE_COUNT]);
        if (rng() % 4 == 0) {
            s += QStringLiteral(" #%1 ").arg(rng() % 100000);  // names, numbers, ids make texts differ
        }
    }
    return text::left(s, target);
}

// Fills a library with rows as saving would write them, in one transaction (saving one by one would
// spend the set-up on disk flushes). Returns the texts written.
std::vector<QString> fill(PromptStorage &store, int rows, int sources, std::mt19937 &rng,
                          int fragment_every = 0) {
    std::vector<QString> texts;
    QDateTime t(QDate(2024, 1, 1), QTime(8, 0));
    auto &db = store.connection();
    sqlite::Transaction tx(db);
    auto insert = db.prepare(
        "INSERT OR IGNORE INTO prompts (content, source_app, window_title, process_name, char_count, "
        "content_hash, "
        "created_at, tags, starred, is_deleted, uuid, updated_at, norm_hash, device_id) "
        "VALUES (?1, ?2, NULL, '', ?3, ?4, ?5, '[]', 0, 0, lower(hex(randomblob(16))), ?5, ?6, "
        "'bench0000001')");
    QString previous;
    for (int i = 0; i < rows; ++i) {
        QString content;
        if (fragment_every > 0 && !previous.isEmpty() && i % fragment_every == 0) {
            // A fragment captured during a pause and the whole prompt later: a tidying case.
            content = text::left(previous, std::max<qsizetype>(12, text::length(previous) / 2));
        } else {
            content = make_prompt(rng, 30, 600);
        }
        previous = content;
        t = t.addSecs(60 + qint64(rng() % 3600));
        const QString source = QString::fromUtf8(SOURCES[sources > 1 ? int(rng() % unsigned(sources)) : 0]);
        insert.bind(1, content)
            .bind(2, source)
            .bind(3, text::length(content))
            .bind(4, content_hash(content, source))
            .bind(5, library_timestamp(t))
            .bind(6, dedupe::norm_hash(content))
            .run();
        insert.reset();
        texts.push_back(content);
    }
    tx.commit();
    return texts;
}

dedupe::DedupeRules default_rules() {
    dedupe::DedupeRules r;
    r.exact = true;
    r.containment = true;
    r.absorb = true;
    return r;
}

struct BigLibrary {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prompts.db"));
    BigLibrary() {
        PromptStorage store(path);
        std::mt19937 rng(7);
        fill(store, 50000, 10, rng);
    }
};

BigLibrary &big_library() {
    static BigLibrary library;
    return library;
}

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// One save with de-duplication against the 500 newest records of its source, in a library of 50,000.
// durable: SQLite's default flushing to disk at every commit; otherwise only the work in this process.
void save_into_large_library(benchmark::State &state, bool durable) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prompts.db"));
    QFile::copy(big_library().path, path);
    PromptStorage store(path);
    store.set_dedupe_rules(default_rules(), QStringLiteral("bench0000001"));
    if (!durable) {
        store.connection().exec("PRAGMA synchronous = OFF");
    }
    std::mt19937 rng(11);
    std::vector<double> ms;
    for (auto _ : state) {
        const QString prompt = make_prompt(rng, 30, 600);
        const QString source = QString::fromUtf8(SOURCES[rng() % 10]);
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(store.save_prompt(prompt, source));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count());
        ms.push_back(took.count() * 1000.0);
    }
    state.counters["median_ms"] = percentile(ms, 0.5);
    state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK_CAPTURE(save_into_large_library, durable, true)
    ->UseManualTime()
    ->Iterations(400)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_into_large_library, in_process, false)
    ->UseManualTime()
    ->Iterations(1000)
    ->Unit(benchmark::kMillisecond);

// Tidying 4,000 records of one source, with and without the 30-minute window.
void tidy_one_source(benchmark::State &state) {
    QTemporaryDir dir;
    const QString master = dir.filePath(QStringLiteral("master.db"));
    {
        PromptStorage store(master);
        std::mt19937 rng(3);
        fill(store, 4000, 1, rng, 7);
    }
    const std::optional<double> window =
        state.range(0) ? std::optional<double>(double(state.range(0))) : std::nullopt;
    int merged = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString path = dir.filePath(QStringLiteral("run.db"));
        QFile::remove(path);
        QFile::copy(master, path);
        auto store = std::make_unique<PromptStorage>(path);
        state.ResumeTiming();
        merged = store->dedupe_existing(false, 4000, window).merged;
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    state.counters["merged"] = merged;
}
BENCHMARK(tidy_one_source)->Arg(0)->Arg(30)->Iterations(3)->Unit(benchmark::kMillisecond);

// The list's full refresh: the newest 5,000 live records of a 50,000-record library.
void search_5000(benchmark::State &state) {
    PromptStorage store(big_library().path);
    size_t rows = 0;
    for (auto _ : state) {
        rows = store.search_prompts().size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(search_5000)->Unit(benchmark::kMillisecond);

// A keyword search over the whole library (no index can serve a substring match).
void search_keyword(benchmark::State &state) {
    PromptStorage store(big_library().path);
    size_t rows = 0;
    for (auto _ : state) {
        rows = store.search_prompts(QStringLiteral("SQL 查询")).size();
    }
    state.counters["rows"] = double(rows);
}
BENCHMARK(search_keyword)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
