// Timing of the dedupe measures and decision on realistic prompt texts (mixed Chinese and English,
// 30 to 600 characters). Run: build/<preset>/bench/bench_dedupe
#include "core/common/text_utils.h"
#include "core/library/dedupe.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

// A user's vocabulary: a few thousand Chinese words (1-4 characters from the 2,500 commonest-looking
// code points) and English words (2-10 letters), drawn with Zipf-like frequencies, plus punctuation
// and line breaks. Prompts are Chinese, English or mixed.
class TextMaker {
public:
    explicit TextMaker(unsigned seed) : rng_(seed) {
        std::mt19937 vocab_rng(20261216);
        for (int i = 0; i < 4000; ++i) {
            QString w;
            const int len = 1 + int(vocab_rng() % 4);
            for (int k = 0; k < len; ++k) {
                w += QChar(char16_t(0x4E00 + vocab_rng() % 2500));
            }
            han_.push_back(w);
        }
        for (int i = 0; i < 4000; ++i) {
            QString w;
            const int len = 2 + int(vocab_rng() % 9);
            for (int k = 0; k < len; ++k) {
                w += QLatin1Char(char('a' + vocab_rng() % 26));
            }
            en_.push_back(w + QLatin1Char(' '));
        }
    }

    QString prompt(int chars) {
        static const QString punct[] = {QStringLiteral("，"), QStringLiteral("。"), QStringLiteral("\n"),
                                        QStringLiteral(", "), QStringLiteral(". "), QStringLiteral("？")};
        const unsigned style = rng_() % 3;  // Chinese, English, mixed
        QString out;
        while (text::length(out) < chars) {
            const bool han = style == 0 || (style == 2 && rng_() % 2 == 0);
            out += han ? han_[zipf()] : en_[zipf()];
            if (rng_() % 8 == 0) {
                out += punct[rng_() % std::size(punct)];
            }
        }
        return text::left(out, chars);
    }

    // A copy with a few characters changed, inserted or removed.
    QString edit(const QString &s, int edits) {
        std::u32string t = text::to_u32(s);
        for (int i = 0; i < edits && !t.empty(); ++i) {
            const std::size_t at = rng_() % t.size();
            switch (rng_() % 3) {
                case 0:
                    t[at] = U'改';
                    break;
                case 1:
                    t.insert(at, 1, U'x');
                    break;
                default:
                    t.erase(at, 1);
            }
        }
        return text::from_u32(t);
    }

    int between(int lo, int hi) { return lo + static_cast<int>(rng_() % static_cast<unsigned>(hi - lo + 1)); }

private:
    // Rank with probability about 1/rank over 4,000 words.
    std::size_t zipf() {
        const double u = std::uniform_real_distribution<double>(0.0, 1.0)(rng_);
        return std::min<std::size_t>(3999, static_cast<std::size_t>(std::exp(u * std::log(4000.0))) - 1);
    }

    std::mt19937 rng_;
    std::vector<QString> han_, en_;
};

QString ts_minutes_before(const QDateTime &now, int minutes) {
    return now.addSecs(-60LL * minutes).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void BM_similarity(benchmark::State &state) {
    TextMaker m(7);
    const std::u32string a = dedupe::normalize(text::to_u32(m.prompt(static_cast<int>(state.range(0)))));
    const std::u32string b =
        dedupe::normalize(text::to_u32(m.edit(text::from_u32(a), 1 + int(a.size()) / 100)));
    double r = 0;
    for (auto _ : state) {
        r = dedupe::similarity(a, b);
        benchmark::DoNotOptimize(r);
    }
    state.counters["ratio"] = r;
}
BENCHMARK(BM_similarity)->Arg(100)->Arg(500)->Arg(2000)->Unit(benchmark::kMicrosecond);

// The library's save path: 500 candidates of one source, newest first, one every ~6 minutes, with a
// few near copies of older prompts and, when asked, a draft of the new text among the newest. Without
// the draft the new text is a new prompt: every rule walks every candidate and the outcome is add.
struct SaveScenario {
    std::vector<dedupe::DedupeCandidate> existing;
    QString new_text;
    QString now;
};

SaveScenario save_scenario(int count, bool with_draft) {
    TextMaker m(11);
    SaveScenario s;
    const QDateTime now(QDate(2025, 3, 7), QTime(15, 0), Qt::LocalTime);
    s.now = now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    s.new_text = m.prompt(320);
    for (int i = 0; i < count; ++i) {
        QString content = m.prompt(m.between(30, 600));
        if (with_draft && i == 3) {
            content = m.edit(s.new_text.left(150), 2);  // an earlier draft with a typo
        } else if (i % 50 == 7) {
            content = m.edit(s.existing[std::size_t(i / 2)].content, 3);  // an older prompt typed again
        }
        s.existing.push_back(
            {1000 - i, content, dedupe::norm_hash(content), ts_minutes_before(now, 6 * i + 1)});
    }
    return s;
}

void run_decide(benchmark::State &state, const dedupe::DedupeRules &rules, bool with_draft = false) {
    const SaveScenario s = save_scenario(static_cast<int>(state.range(0)), with_draft);
    const dedupe::Deduper d(rules);
    dedupe::DedupeDecision r;
    for (auto _ : state) {
        r = d.decide(s.new_text, QStringLiteral("app"), s.existing, 200, s.now);
        benchmark::DoNotOptimize(r);
    }
    state.SetLabel(r.outcome.toStdString());
}

dedupe::DedupeRules default_rules() {
    dedupe::DedupeRules r;
    r.exact = r.containment = true;
    r.absorb = true;
    return r;
}

void BM_decide_default(benchmark::State &state) {
    run_decide(state, default_rules());
}
void BM_decide_similar(benchmark::State &state) {
    auto r = default_rules();
    r.similar = true;
    run_decide(state, r);
}
void BM_decide_default_draft(benchmark::State &state) {
    run_decide(state, default_rules(), true);
}
BENCHMARK(BM_decide_default)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decide_default_draft)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_decide_similar)->Arg(500)->Unit(benchmark::kMicrosecond);

// The tidying pass's inner loop: every record against every longer one of its group, on prepared
// forms, with the rules the tidying uses when none are installed (no window).
void BM_tidy_pairs(benchmark::State &state) {
    TextMaker m(13);
    const int count = static_cast<int>(state.range(0));
    std::vector<dedupe::PreparedCandidate> recs;
    for (int i = 0; i < count; ++i) {
        QString content = m.prompt(m.between(30, 600));
        if (i % 10 == 9) {
            content = recs[std::size_t(i - 1)].text.size() > 40
                          ? text::from_u32(recs[std::size_t(i - 1)].text.text)
                                .left(int(recs[std::size_t(i - 1)].text.size()) / 2)
                          : content;
        }
        recs.push_back(dedupe::prepare_candidate({i + 1, content, QString(), QString()}));
    }
    std::stable_sort(recs.begin(), recs.end(),
                     [](const auto &a, const auto &b) { return a.text.size() < b.text.size(); });
    dedupe::DedupeRules rules;
    rules.exact = rules.containment = true;
    rules.absorb = true;
    rules.threshold = 1.0;
    rules.window_min = std::optional<double>();
    const dedupe::Deduper d(rules);
    std::int64_t merges = 0;
    for (auto _ : state) {
        merges = 0;
        std::vector<char> gone(recs.size(), 0);
        for (std::size_t s = 0; s < recs.size(); ++s) {
            if (gone[s] || recs[s].text.size() < 8) {
                continue;
            }
            for (std::size_t l = s + 1; l < recs.size(); ++l) {
                if (gone[l] || recs[l].text.size() <= recs[s].text.size()) {
                    continue;
                }
                const auto r = d.decide(recs[l].text, std::span(&recs[s], 1), 200, 0);
                if (r.outcome == dedupe::Deduper::UPGRADE || r.outcome == dedupe::Deduper::UPGRADE_ABSORB) {
                    gone[s] = 1;
                    ++merges;
                    break;
                }
            }
        }
    }
    state.counters["merges"] = double(merges);
}
BENCHMARK(BM_tidy_pairs)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
