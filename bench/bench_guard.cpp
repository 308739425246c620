// The secret guard on long texts: each case is 50,000 characters, and each must stay well under 5 ms.
// The hard cases are the inputs that make careless patterns backtrack: long runs of digits, of Base64,
// of separated digit groups and of near-miss assignments. A realistic 20 KB prompt (code, configuration,
// a stack trace and prose in two languages, no secret) must stay under 2 ms.

#include "core/common/sensitive.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int LENGTH = 50'000;

QString repeated(const QString &piece) {
    QString text;
    while (text.size() < LENGTH) {
        text += piece;
    }
    text.truncate(LENGTH);
    return text;
}

QString pseudo_random(const char *alphabet) {
    const QString set = QString::fromLatin1(alphabet);
    QString text;
    std::uint64_t state = 42;
    for (int i = 0; i < LENGTH; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        text += set[int((state >> 33) % std::uint64_t(set.size()))];
    }
    return text;
}

void run(benchmark::State &state, const QString &text, bool expected) {
    if (sensitive::is_sensitive(text) != expected) {  // also compiles the patterns before timing
        state.SkipWithError("unexpected verdict");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sensitive::is_sensitive(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * LENGTH * 2);
}

void BM_GuardProse(benchmark::State &state) {
    run(state,
        repeated(QStringLiteral(
            "Please review the password policy and the api key rotation plan; 订单 12345678 已发货。")),
        false);
}
BENCHMARK(BM_GuardProse)->Unit(benchmark::kMillisecond);

void BM_GuardDigitRun(benchmark::State &state) {
    run(state, QString(LENGTH, QLatin1Char('7')), false);
}
BENCHMARK(BM_GuardDigitRun)->Unit(benchmark::kMillisecond);

void BM_GuardDigitGroups(benchmark::State &state) {
    run(state, repeated(QStringLiteral("1234 ")), false);
}
BENCHMARK(BM_GuardDigitGroups)->Unit(benchmark::kMillisecond);

void BM_GuardBase64Run(benchmark::State &state) {
    run(state, pseudo_random("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), false);
}
BENCHMARK(BM_GuardBase64Run)->Unit(benchmark::kMillisecond);

void BM_GuardNearMissAssignments(benchmark::State &state) {
    run(state, repeated(QStringLiteral("password = req.body.password; token: none; sk-your-key ")), false);
}
BENCHMARK(BM_GuardNearMissAssignments)->Unit(benchmark::kMillisecond);

void BM_GuardSecretAtTheEnd(benchmark::State &state) {
    QString text = repeated(QStringLiteral("Explain the code below line by line. "));
    text.chop(30);
    text += QStringLiteral("DB_PASSWORD=Xq7#pL2m9Kd4vR");
    run(state, text, true);
}
BENCHMARK(BM_GuardSecretAtTheEnd)->Unit(benchmark::kMillisecond);

// What people paste into a chat: a question around code, configuration and a log, 20 KB in all.
QString prompt_20kb() {
    const QString piece = QStringLiteral(
        "帮我看看这段代码为什么登录总是失败，报错在下面。\n"
        "```ts\n"
        "export async function login(user: string, password: string): Promise<Session> {\n"
        "  const res = await fetch(`${API_BASE}/auth/login`, {\n"
        "    method: 'POST', headers: { 'Content-Type': 'application/json' },\n"
        "    body: JSON.stringify({ user, password }),\n"
        "  });\n"
        "  if (!res.ok) throw new Error(`login failed: ${res.status}`);\n"
        "  const { token, nextPageToken } = await res.json();\n"
        "  return { token, expires: Date.now() + 3600_000 };\n"
        "}\n"
        "```\n"
        "services:\n  db:\n    image: postgres:16\n    environment:\n"
        "      POSTGRES_PASSWORD_FILE: /run/secrets/db_password\n      PGDATA: /var/lib/postgresql/data\n"
        "<label for=\"pw\">Password:</label><input id=\"pw\" type=\"password\"/>\n"
        "Traceback (most recent call last):\n  File \"/srv/app/auth.py\", line 42, in verify\n"
        "    raise AuthError(\"token expired at 2024-06-30T12:00:00Z\")\n"
        "Tests: Pass: 1532, Fail: 3, Skipped: 12. 请用中文解释原因，并给出修改建议。\n\n");
    QString text;
    while (text.size() < 20'000) {
        text += piece;
    }
    text.truncate(20'000);
    return text;
}

void BM_GuardPrompt20KB(benchmark::State &state) {
    const QString text = prompt_20kb();
    if (sensitive::is_sensitive(text)) {
        state.SkipWithError("unexpected verdict");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(sensitive::is_sensitive(text));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_GuardPrompt20KB)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
