/*
 * Checks the dedupe library's text measures, normalization, timestamp parsing, rule parsing and
 * Deduper decisions, both against a JSON file of reference vectors and against hand-built tables.
 * The reference data is loaded once and shared by the first three tests. Hand-built decision rows
 * use a fixed "now" and records stamped a set number of minutes before it. Every decision runs
 * through both the raw-text and the prepared overload of decide, so the two paths must agree on
 * every row.
 */
#include "core/common/text_utils.h"
#include "core/library/dedupe.h"
#include "core/library/dedupe_detail.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

#include <nlohmann/json.hpp>

#include <random>

using dedupe::DedupeCandidate;
using dedupe::Deduper;

// Registers these types with Qt's metatype system so that QTest columns and QFETCH can carry them
// in decide_data and timeWindow_data.
Q_DECLARE_METATYPE(std::vector<DedupeCandidate>)
Q_DECLARE_METATYPE(std::optional<double>)

namespace {

using Json = nlohmann::ordered_json;

// Passes an explicit byte length, so multi-byte characters from the JSON vectors decode whole and
// no terminator is needed.
QString qs(const std::string &utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
// Gives the std::u32string form that the measures take, converting through QString and
// text::to_u32.
std::u32string u32(const std::string &utf8) {
    return text::to_u32(qs(utf8));
}
// Overload for text that is already a QString, such as the `ALPHA` fragments and data-row strings.
std::u32string u32(const QString &s) {
    return text::to_u32(s);
}

// The function-local static is initialised on first call, so the file is read and parsed once for
// all reference tests. If the file can't be opened, a null Json is returned. Malformed content
// makes Json::parse throw.
const Json &vectors() {
    static const Json v = [] {
        QFile f(QStringLiteral(QUILLNEST_TEST_DATA_DIR "/dedupe_vectors.json"));
        if (!f.open(QIODevice::ReadOnly)) {
            return Json();
        }
        const QByteArray bytes = f.readAll();
        return Json::parse(bytes.begin(), bytes.end());
    }();
    return v;
}

// A library timestamp `minutes` before 2025-03-07 12:00:00.000 local time.
QString ts_before(int minutes) {
    // Built in Qt::LocalTime and formatted in the library's millisecond form. For example,
    // ts_before(5) is 11:55:00.000 and ts_before(120) is 10:00:00.000 on the same day as NOW.
    const QDateTime base(QDate(2025, 3, 7), QTime(12, 0), Qt::LocalTime);
    return base.addSecs(-60LL * minutes).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
// Equals ts_before(0) as text, and is passed as the new timestamp in decide(), so a record's
// minutes_ago is exactly the age the decision sees.
const QString NOW = QStringLiteral("2025-03-07 12:00:00.000");

// Leaves the stored norm hash empty. The "exact by stored hash" row is the only hand-built case
// that fills it.
DedupeCandidate rec(qint64 id, const QString &content, int minutes_ago) {
    return {id, content, QString(), ts_before(minutes_ago)};
}

// Runs decide on the raw strings with source "app", then prepares the new text and each candidate
// and runs the prepared overload with the timestamp parsed to seconds. The outcome is returned
// only when both calls agree on outcome and target. Otherwise a message is returned that matches
// no expected outcome, so the caller's comparison fails and shows both outcomes. `target` is
// always taken from the raw call.
QString both_overloads(const Deduper &d, const QString &new_text,
                       const std::vector<DedupeCandidate> &existing, int max_candidates,
                       const QString &new_ts, std::optional<qint64> &target) {
    const auto raw = d.decide(new_text, QStringLiteral("app"), existing, max_candidates, new_ts);
    std::vector<dedupe::PreparedCandidate> prepared;
    for (const auto &c : existing) {
        prepared.push_back(dedupe::prepare_candidate(c));
    }
    const auto fast = d.decide(dedupe::prepare(new_text), prepared, max_candidates, dedupe::parse_ts(new_ts));
    target = raw.target;
    // Targets are compared as std::optional, so "no target" on one side and a value on the other
    // counts as a difference.
    if (fast.outcome != raw.outcome || fast.target != raw.target) {
        return QStringLiteral("overloads differ: %1 vs %2").arg(raw.outcome, fast.outcome);
    }
    return raw.outcome;
}

// Text material for the decision table: 40 distinct characters (no repeats, so covers are predictable).
const QString ALPHA = QStringLiteral("请帮我写函数计算和并解释步骤abcdefghijklmnopqrstuvwxyz");

// Rules travel through QTest columns as serialized bytes, and decide() parses them back with
// Json::parse.
QByteArray rules_json(const Json &j) {
    return QByteArray::fromStdString(j.dump());
}

}  // namespace

// QTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot of
// the same name.
class TestDedupe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // ---- reference vectors ------------------------------------------------------------------------

    void measuresMatchReferenceBitForBit() {
        // Every measure must equal the stored double with ==, not a fuzzy compare, so any change
        // in rounding or summation order fails here. The set-based jaccard, gram_jaccard and the
        // prepared forms must all reproduce the same stored value.
        const Json &pairs = vectors()["pairs"];
        // The size floor catches a truncated or empty vectors file that would otherwise pass with
        // no iterations.
        QVERIFY(pairs.size() >= 200);
        for (const auto &p : pairs) {
            const std::u32string a = u32(p["a"].get<std::string>());
            const std::u32string b = u32(p["b"].get<std::string>());
            // Labels a failure with the pair's tag and both lengths. The QByteArray is a
            // temporary, and its constData stays valid until the end of the QVERIFY2 statement
            // that uses it.
            const auto where = [&](const char *what) {
                return QStringLiteral("%1 (%2, len %3/%4)")
                    .arg(QLatin1String(what), qs(p["tag"].get<std::string>()))
                    .arg(a.size())
                    .arg(b.size())
                    .toUtf8();
            };
            QVERIFY2(dedupe::similarity(a, b) == p["similarity"].get<double>(),
                     where("similarity").constData());
            QVERIFY2(dedupe::sequence_ratio(a, b, true) == p["ratio"].get<double>(),
                     where("ratio").constData());
            QVERIFY2(dedupe::sequence_ratio(a, b, false) == p["ratio_plain"].get<double>(),
                     where("plain").constData());
            QVERIFY2(dedupe::absorb_cover(a, b) == p["absorb_cover"].get<double>(),
                     where("absorb_cover").constData());
            QVERIFY2(dedupe::prefix_cover(a, b) == p["prefix_cover"].get<double>(),
                     where("prefix_cover").constData());
            QVERIFY2(dedupe::gram_jaccard(a, b) == p["jaccard"].get<double>(),
                     where("gram_jaccard").constData());
            QVERIFY2(dedupe::jaccard(dedupe::grams(a), dedupe::grams(b)) == p["jaccard"].get<double>(),
                     where("jaccard").constData());
            // Each text is prepared once, and both jaccard and similarity on the prepared forms
            // must match the raw-string results bit for bit.
            const auto pa = dedupe::prepare_normalized(a);
            const auto pb = dedupe::prepare_normalized(b);
            QVERIFY2(dedupe::jaccard(pa, pb) == p["jaccard"].get<double>(),
                     where("prepared jaccard").constData());
            QVERIFY2(dedupe::similarity(pa, pb) == p["similarity"].get<double>(),
                     where("prepared similarity").constData());
        }
    }

    void normalizationMatchesReference() {
        const Json &texts = vectors()["normalize"];
        QVERIFY(texts.size() >= 30);
        for (const auto &t : texts) {
            const QString in = qs(t["text"].get<std::string>());
            const QString want = qs(t["normalized"].get<std::string>());
            QCOMPARE(dedupe::normalize(in), want);
            // The QString and u32string overloads of normalize must give the same text, and
            // norm_hash must match the stored string exactly.
            QCOMPARE(dedupe::normalize(u32(in)), u32(want));
            QCOMPARE(dedupe::norm_hash(in), qs(t["norm_hash"].get<std::string>()));
        }
    }

    void decisionsMatchReference() {
        const Json &cases = vectors()["decisions"];
        QVERIFY(cases.size() >= 100);
        int i = 0;
        for (const auto &c : cases) {
            std::vector<DedupeCandidate> existing;
            for (const auto &r : c["existing"]) {
                // norm_hash is optional in the vectors; when absent, value() supplies an empty
                // string.
                existing.push_back({r["id"].get<qint64>(), qs(r["content"].get<std::string>()),
                                    qs(r.value("norm_hash", std::string())),
                                    qs(r["created_at"].get<std::string>())});
            }
            // Each case carries its own rules, so one file covers many rule combinations.
            const Deduper d(dedupe::DedupeRules::from_json(c["rules"]));
            std::optional<qint64> target;
            const QString outcome =
                both_overloads(d, qs(c["new_text"].get<std::string>()), existing,
                               c["max_candidates"].get<int>(), qs(c["new_ts"].get<std::string>()), target);
            // The running case index labels target failures. It advances for every case, so it
            // matches the case's position in the array.
            const QByteArray where = QByteArray::number(i++);
            QCOMPARE(outcome, qs(c["outcome"].get<std::string>()));
            // A JSON null target means the decision must name no record.
            if (c["target"].is_null()) {
                QVERIFY2(!target.has_value(), where.constData());
            } else {
                QVERIFY2(target == c["target"].get<qint64>(), where.constData());
            }
        }
    }

    // The decision skips the matcher when the longest common subsequence is already too short, so that
    // bound must never fall below the matching total: checked against the textbook table on texts that
    // span several 64-bit words.
    void subsequenceBoundIsExact() {
        // The fixed seed makes all 300 rounds reproducible.
        std::mt19937 rng(5);
        for (int round = 0; round < 300; ++round) {
            const auto make = [&](std::size_t n) {
                std::u32string t;
                for (std::size_t i = 0; i < n; ++i) {
                    // A six-symbol alphabet that mixes ASCII, CJK, an emoji and a space produces
                    // many repeated matches, which stresses the bound.
                    t.push_back(U"ab笔巢😀 "[rng() % 6]);
                }
                return t;
            };
            // Lengths range from 0 to 199, so empty inputs and texts spanning several 64-bit words
            // both occur.
            const std::u32string a = make(rng() % 200), b = make(rng() % 200);
            // The textbook O(n·m) table: dp[i][j] is the LCS length of the first i characters of a
            // and the first j of b.
            std::vector<std::vector<std::size_t>> dp(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
            for (std::size_t i = 1; i <= a.size(); ++i) {
                for (std::size_t j = 1; j <= b.size(); ++j) {
                    dp[i][j] =
                        a[i - 1] == b[j - 1] ? dp[i - 1][j - 1] + 1 : std::max(dp[i - 1][j], dp[i][j - 1]);
                }
            }
            const std::size_t lcs = dedupe::detail::lcs_length(a.data(), a.size(), b.data(), b.size());
            QCOMPARE(lcs, dp[a.size()][b.size()]);
            // The bound holds only if the matcher's total never exceeds the LCS. If it did,
            // skipping on a short LCS could drop real matches.
            QVERIFY(dedupe::matching_total(a, b, false) <= lcs);
        }
    }

    // ---- measures ---------------------------------------------------------------------------------

    void normalizeFoldsSpacingOnly_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<bool>("same");
        // Rows that differ only in blanks, line breaks or ideographic space are expected to
        // normalize the same. Changes in letter case and zero-width characters are expected to
        // survive.
        const QString t = QStringLiteral("写 一个 prompt");
        QTest::newRow("double blank") << t << QStringLiteral("写  一个 prompt") << true;
        QTest::newRow("trailing line break") << t << t + QStringLiteral("\n") << true;
        QTest::newRow("carriage return") << t << QStringLiteral("写\r\n一个 prompt") << true;
        QTest::newRow("ideographic space") << t << QStringLiteral("写\u3000一个 prompt") << true;
        QTest::newRow("letter case") << t << QStringLiteral("写 一个 Prompt") << false;
        QTest::newRow("zero width is kept") << t << QStringLiteral("写 一个\u200b prompt") << false;
    }
    void normalizeFoldsSpacingOnly() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(bool, same);
        QCOMPARE(dedupe::normalize(a) == dedupe::normalize(b), same);
        QCOMPARE(dedupe::norm_hash(a) == dedupe::norm_hash(b), same);
        // The test requires every norm_hash to be 16 characters long.
        QCOMPARE(dedupe::norm_hash(a).size(), 16);
    }

    void gramsOfShortTexts() {
        using Set = std::set<std::u32string>;
        // A text shorter than two characters yields one gram, the whole text. An emoji followed by
        // a letter is two characters and gives a single 2-gram.
        QCOMPARE(dedupe::grams(U""), Set{U""});
        QCOMPARE(dedupe::grams(U"笔"), Set{U"笔"});
        QCOMPARE(dedupe::grams(U"😀x"), Set{U"😀x"});
        // Repeated grams collapse: "abab" has the 2-grams ab, ba, ab, which make a two-element
        // set.
        QCOMPARE(dedupe::grams(U"abab"), (Set{U"ab", U"ba"}));
        // An empty set against a non-empty one gives 0, not a division error.
        QCOMPARE(dedupe::jaccard({}, Set{U"ab"}), 0.0);
        QCOMPARE(dedupe::gram_jaccard(U"ab", U"xaby"), 1.0 / 3.0);  // {ab} against {xa, ab, by}
        // "a" gives {a} and "ab" gives {ab}; with no shared element the result is 0.
        QCOMPARE(dedupe::gram_jaccard(U"a", U"ab"), 0.0);
    }

    // The band is inclusive at a ratio of 1.35 in either direction. With 74 and 100, 100/74 ≈
    // 1.351 falls just outside, as does 14/10 = 1.4, and a zero length is always refused.
    void lengthBand_data() {
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::addColumn<bool>("ok");
        QTest::newRow("zero") << 0 << 5 << false;
        QTest::newRow("1.35 exactly") << 27 << 20 << true;
        QTest::newRow("1/1.35 exactly") << 20 << 27 << true;
        QTest::newRow("1.4") << 14 << 10 << false;
        QTest::newRow("just below the lower bound") << 74 << 100 << false;
    }
    void lengthBand() {
        QFETCH(int, a);
        QFETCH(int, b);
        QFETCH(bool, ok);
        QCOMPARE(dedupe::len_ok(a, b), ok);
        // Both texts are all 'x', so only the length ratio can make similarity zero.
        const std::u32string ta(std::size_t(a), U'x');
        const std::u32string tb = std::u32string(std::size_t(b), U'x');
        // Skips the zero-length row, where similarity is zero for any reason, and equal lengths,
        // which no row uses.
        if (a > 0 && a != b) {
            QCOMPARE(dedupe::similarity(ta, tb) > 0.0, ok);  // alike texts are still refused outside it
        }
    }

    void similarityRefusesLongTextsWithoutCommonGrams() {
        std::u32string a;
        // 300 consecutive, pairwise distinct code points.
        for (char32_t c = 0x4E00; a.size() < 300; ++c) {
            a.push_back(c);
        }
        // Reversing turns each 2-gram xy into yx. Because every character is distinct, none of the
        // reversed grams occurs in a.
        const std::u32string b(a.rbegin(), a.rend());  // same characters, no 2-gram in common
        QCOMPARE(dedupe::gram_jaccard(a, b), 0.0);
        // Single characters still match, so the sequence ratio is positive, yet similarity is
        // expected to be 0 because the gram Jaccard is 0.
        QVERIFY(dedupe::sequence_ratio(a, b) > 0.0);
        QCOMPARE(dedupe::similarity(a, b), 0.0);
        QCOMPARE(dedupe::similarity(a, a), 1.0);
        QCOMPARE(dedupe::similarity(std::u32string(), a), 0.0);
        // "bcd" matches, giving 2·3/(4+4) = 0.75.
        QCOMPARE(dedupe::sequence_ratio(U"abcd", U"bcde"), 0.75);
    }

    void coversOfDraftAndFullText() {
        // full is all 40 characters of ALPHA, and half is its first 20.
        const std::u32string full = u32(ALPHA);
        const std::u32string half = full.substr(0, 20);
        QCOMPARE(dedupe::prefix_cover(half, full), 1.0);
        QCOMPARE(dedupe::absorb_cover(half, full), 1.0);
        std::u32string typo = half;
        // One change at index 10: the prefix cover stops at the mismatch (10/20 = 0.5), while the
        // absorb cover still counts 19 of 20 characters (0.95).
        typo[10] = U'X';
        QCOMPARE(dedupe::prefix_cover(typo, full), 0.5);
        QCOMPARE(dedupe::absorb_cover(typo, full), 0.95);
        // The absorb cover is 0 unless the second text is strictly longer, so swapped or
        // equal-length arguments score nothing.
        QCOMPARE(dedupe::absorb_cover(full, half), 0.0);  // the longer one must come second
        QCOMPARE(dedupe::absorb_cover(half, half), 0.0);
        QCOMPARE(dedupe::prefix_cover(std::u32string(), full), 0.0);
    }

    void timestampsReadAsLocalTime_data() {
        QTest::addColumn<QString>("ts");
        QTest::addColumn<bool>("known");
        // Space and T separators, with or without milliseconds, must all read as the same local
        // second. Anything unreadable, date-only or on a nonexistent day must give 0.
        QTest::newRow("library form") << QStringLiteral("2025-03-07 09:05:03.042") << true;
        QTest::newRow("T form") << QStringLiteral("2025-03-07T09:05:03.042") << true;
        QTest::newRow("no milliseconds") << QStringLiteral("2025-03-07 09:05:03") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("date only") << QStringLiteral("2025-03-07") << false;
        QTest::newRow("no such day") << QStringLiteral("2025-02-30 09:05:03") << false;
        QTest::newRow("garbage") << QStringLiteral("yesterday at noon, roughly") << false;
    }
    void timestampsReadAsLocalTime() {
        QFETCH(QString, ts);
        QFETCH(bool, known);
        const qint64 secs = dedupe::parse_ts(ts);
        if (known) {
            // Building the expected value in Qt::LocalTime keeps the test valid whatever time zone
            // the machine uses.
            const QDateTime want(QDate(2025, 3, 7), QTime(9, 5, 3), Qt::LocalTime);
            QCOMPARE(secs, want.toSecsSinceEpoch());
        } else {
            QCOMPARE(secs, qint64(0));
        }
    }

    void timeWindow_data() {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<std::optional<double>>("window");
        QTest::addColumn<bool>("within");
        const QString t0 = QStringLiteral("2025-03-07 09:00:00.000");
        // This is 1800.999 s after t0 and is still expected within 30 minutes, consistent with
        // parse_ts returning whole seconds.
        const QString t1800 = QStringLiteral("2025-03-07 09:30:00.999");
        // Uses the T form to show the two formats compare against each other.
        const QString t1801 = QStringLiteral("2025-03-07T09:30:01.000");
        QTest::newRow("1800 s") << t0 << t1800 << std::optional<double>(30) << true;
        QTest::newRow("1801 s") << t0 << t1801 << std::optional<double>(30) << false;
        // Order doesn't matter: the gap is judged the same in both directions.
        QTest::newRow("1801 s reversed") << t1801 << t0 << std::optional<double>(30) << false;
        // A window of 0 and an absent window both impose no limit.
        QTest::newRow("window 0") << t0 << t1801 << std::optional<double>(0) << true;
        QTest::newRow("no window") << t0 << t1801 << std::optional<double>() << true;
        // An empty or unreadable timestamp makes the pair count as within the window rather than
        // outside it.
        QTest::newRow("empty a") << QString() << t1801 << std::optional<double>(30) << true;
        QTest::newRow("unreadable b") << t0 << QStringLiteral("soon") << std::optional<double>(30) << true;
        // 30.02 minutes is 1801.2 s, which covers the 1801 s gap.
        QTest::newRow("fractional window") << t0 << t1801 << std::optional<double>(30.02) << true;
    }
    void timeWindow() {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(std::optional<double>, window);
        QFETCH(bool, within);
        QCOMPARE(dedupe::within_window(a, b, window), within);
    }

    void rulesReadFromTheSettingsMap() {
        // With no keys present, every flag is false, absorb and window_min are unset, and
        // threshold falls back to 0.92.
        const auto missing = dedupe::DedupeRules::from_json(Json::object());
        QVERIFY(!missing.exact && !missing.containment && !missing.similar && !missing.cross_source);
        QVERIFY(!missing.absorb.has_value());
        QCOMPARE(missing.threshold, 0.92);
        QVERIFY(!missing.window_min.has_value());

        // A non-bool "similar" leaves the flag false, the integer threshold 1 reads as 1.0, a null
        // window_min counts as present, and the unknown "extra" key is ignored.
        const auto r = dedupe::DedupeRules::from_json(Json{{"exact", true},
                                                           {"absorb", false},
                                                           {"similar", "yes"},
                                                           {"threshold", 1},
                                                           {"window_min", nullptr},
                                                           {"extra", 3}});
        QVERIFY(r.exact && !r.similar);
        QCOMPARE(r.absorb, std::optional<bool>(false));
        QCOMPARE(r.threshold, 1.0);
        // window_min is an optional of an optional: the outer layer records whether the key was
        // present, and the inner layer holds its value.
        QVERIFY(r.window_min.has_value() && !r.window_min->has_value());  // present, no window
        // Reading back its own output must reproduce the same JSON, so a round trip through
        // settings is stable.
        QCOMPARE(dedupe::DedupeRules::from_json(r.to_json()).to_json().dump(), r.to_json().dump());
        // to_json writes all seven keys in this order with defaults filled in. Because Json is
        // ordered_json, the dump comparison also fixes the key order.
        const Json back =
            Json{{"exact", true},    {"containment", false},  {"absorb", false},      {"similar", false},
                 {"threshold", 1.0}, {"cross_source", false}, {"window_min", nullptr}};
        QCOMPARE(r.to_json().dump(), back.dump());
        QCOMPARE(dedupe::DedupeRules::from_json(Json{{"window_min", 45}}).window_min,
                 std::optional<std::optional<double>>(45.0));
        // A numeric string is not accepted as a window, so the key counts as absent.
        QVERIFY(!dedupe::DedupeRules::from_json(Json{{"window_min", "45"}}).window_min);
        // A non-object value yields the defaults rather than throwing.
        QVERIFY(!dedupe::DedupeRules::from_json(Json::array()).exact);
    }

    // ---- the decision -----------------------------------------------------------------------------

    void decide_data() {
        // A target of 0 stands for no target, matching value_or(0) in decide().
        QTest::addColumn<QByteArray>("rules");
        QTest::addColumn<QString>("newText");
        QTest::addColumn<std::vector<DedupeCandidate>>("existing");
        QTest::addColumn<int>("maxCandidates");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<qint64>("target");  // 0: none

        // def enables everything except similar. sim adds similar. sim_only enables similar alone.
        // None of them sets window_min.
        const QByteArray def = rules_json({{"exact", true},
                                           {"containment", true},
                                           {"absorb", true},
                                           {"similar", false},
                                           {"threshold", 0.92},
                                           {"cross_source", false}});
        const QByteArray sim = rules_json({{"exact", true},
                                           {"containment", true},
                                           {"absorb", true},
                                           {"similar", true},
                                           {"threshold", 0.92}});
        const QByteArray sim_only = rules_json({{"similar", true}, {"threshold", 0.92}});
        const QString a36 = ALPHA.left(36);
        // a62 starts with a36 followed by 26 more characters. The length check guards the band and
        // cover arithmetic of the rows below.
        const QString a62 = a36 + QStringLiteral("再补充二十六个字符让它变长一些好不好呢对的就是这样吧");
        QVERIFY(text::length(a62) == 62);
        const QString full = ALPHA;  // 40 characters
        QString half_typo = ALPHA.left(24);
        half_typo[4] = QLatin1Char('#');  // prefix cover 4/24, absorb cover 23/24

        // Record 2 (600 minutes old) and record 3 both match after normalization, and the earlier
        // one in the list is chosen. Record 1 contains the text and comes first, yet the exact
        // match still wins.
        QTest::newRow("spacing only: skip_exact")
            << def << QStringLiteral("  ") + a36 + QStringLiteral("\n")
            << std::vector<DedupeCandidate>{rec(1, ALPHA, 1), rec(2, a36, 600), rec(3, a36, 1)} << 200
            << Deduper::SKIP_EXACT << qint64(2);
        // The stored hash alone decides, even though the content differs and the timestamp is
        // empty.
        QTest::newRow("exact by stored hash")
            << def << a36
            << std::vector<DedupeCandidate>{{4, QStringLiteral("other"), dedupe::norm_hash(a36), QString()}}
            << 200 << Deduper::SKIP_EXACT << qint64(4);
        // The record is a prefix of the new text and 5 minutes old, so it is upgraded. The same
        // pair 120 minutes apart is added instead, so upgrades depend on age even though def sets
        // no window_min.
        QTest::newRow("continued within window: upgrade")
            << def << a62 << std::vector<DedupeCandidate>{rec(5, a36, 5)} << 200 << Deduper::UPGRADE
            << qint64(5);
        QTest::newRow("continued two hours later: add")
            << def << a62 << std::vector<DedupeCandidate>{rec(5, a36, 120)} << 200 << Deduper::ADD
            << qint64(0);
        // A skip for an older, longer record happens at any age, here 100000 minutes.
        QTest::newRow("inside an old longer text: skip_contained")
            << def << a36 << std::vector<DedupeCandidate>{rec(6, a62, 100000)} << 200
            << Deduper::SKIP_CONTAINED << qint64(6);
        // Record 7 is a prefix but too old to upgrade, while record 8 still contains the new text
        // and causes a skip.
        QTest::newRow("window stops the upgrade, not the skip")
            << def << a36 << std::vector<DedupeCandidate>{rec(7, ALPHA.left(20), 120), rec(8, a62, 120)}
            << 200 << Deduper::SKIP_CONTAINED << qint64(8);
        // These two rows put the smallest record that containment considers at 8 characters.
        QTest::newRow("7-character record ignored")
            << def << a36 << std::vector<DedupeCandidate>{rec(9, ALPHA.left(7), 1)} << 200 << Deduper::ADD
            << qint64(0);
        QTest::newRow("8-character record contained")
            << def << a36 << std::vector<DedupeCandidate>{rec(9, ALPHA.left(8), 1)} << 200 << Deduper::UPGRADE
            << qint64(9);
        // Both records are prefixes of the new text; the first in list order wins, not the longer
        // one.
        QTest::newRow("first of several contained")
            << def << a62 << std::vector<DedupeCandidate>{rec(10, ALPHA.left(9), 1), rec(11, a36, 1)} << 200
            << Deduper::UPGRADE << qint64(10);
        QTest::newRow("typo in the first half: upgrade_absorb")
            << def << full << std::vector<DedupeCandidate>{rec(12, half_typo, 10)} << 200
            << Deduper::UPGRADE_ABSORB << qint64(12);
        QString two_typos = ALPHA.left(24);
        two_typos[4] = QLatin1Char('#');
        two_typos[9] = QLatin1Char('#');
        // Record 13 covers 22/24 and record 14 covers 23/24, so the higher cover wins even though
        // it comes later.
        QTest::newRow("greatest cover wins")
            << def << full << std::vector<DedupeCandidate>{rec(13, two_typos, 1), rec(14, half_typo, 1)}
            << 200 << Deduper::UPGRADE_ABSORB << qint64(14);
        // Equal covers go to the first record in the list, regardless of which is younger.
        QTest::newRow("first of equal covers")
            << def << full << std::vector<DedupeCandidate>{rec(15, half_typo, 1), rec(16, half_typo, 2)}
            << 200 << Deduper::UPGRADE_ABSORB << qint64(15);
        // 31 minutes old is outside the window the absorb upgrade needs, while the 10-minute row
        // above is inside it.
        QTest::newRow("absorb upgrade outside the window: add")
            << def << full << std::vector<DedupeCandidate>{rec(12, half_typo, 31)} << 200 << Deduper::ADD
            << qint64(0);
        QString new20 = ALPHA.left(20);
        new20[3] = QLatin1Char('#');
        QString draft14 = new20.left(14);  // would be upgraded (cover 13/14), but a later record covers new20
        draft14[10] = QLatin1Char('%');
        // Record 18 is longer than new20 and absorbs it with cover 19/20 (only the '#' differs).
        // It is returned ahead of the longer record 19, and the draft is not upgraded.
        QTest::newRow("shorter new text ends the search")
            << def << new20
            << std::vector<DedupeCandidate>{rec(17, draft14, 1), rec(18, ALPHA.left(30), 1),
                                            rec(19, ALPHA, 1)}
            << 200 << Deduper::SKIP_CONTAINED << qint64(18);
        QTest::newRow("draft alone: upgrade_absorb")
            << def << new20 << std::vector<DedupeCandidate>{rec(17, draft14, 1)} << 200
            << Deduper::UPGRADE_ABSORB << qint64(17);
        // The new text has '#' at index 3, so its covers are 10/11 here and 11/12 in the next row.
        // Only the 12-character text is absorbed into the 24-character record.
        QTest::newRow("11-character new text not absorbed")
            << def << new20.left(11) << std::vector<DedupeCandidate>{rec(20, ALPHA.left(24), 1)} << 200
            << Deduper::ADD << qint64(0);
        QTest::newRow("12-character new text absorbed")
            << def << new20.left(12) << std::vector<DedupeCandidate>{rec(20, ALPHA.left(24), 1)} << 200
            << Deduper::SKIP_CONTAINED << qint64(20);
        QString frag = ALPHA.left(12);
        frag[1] = QLatin1Char('#');  // prefix cover 1/12, absorb cover 11/12
        // x144 is 144 characters, exactly 12 times frag's 12. One more character passes that ratio
        // and ends absorption, but a true prefix record is still upgraded through containment.
        const QString x144 = ALPHA.left(12) + QString(132, QChar(u'。'));
        QTest::newRow("12 times as long: absorbed")
            << def << x144 << std::vector<DedupeCandidate>{rec(21, frag, 1)} << 200 << Deduper::UPGRADE_ABSORB
            << qint64(21);
        QTest::newRow("over 12 times as long: not absorbed")
            << def << x144 + QStringLiteral("。") << std::vector<DedupeCandidate>{rec(21, frag, 1)} << 200
            << Deduper::ADD << qint64(0);
        QTest::newRow("over 12 times as long: still contained")
            << def << x144 + QStringLiteral("。") << std::vector<DedupeCandidate>{rec(22, ALPHA.left(12), 1)}
            << 200 << Deduper::UPGRADE << qint64(22);
        // With exact and containment off, even an identical record and a containing record lead to
        // ADD.
        QTest::newRow("absorb alone adds everything")
            << rules_json({{"exact", false}, {"containment", false}, {"absorb", true}, {"similar", false}})
            << a36 << std::vector<DedupeCandidate>{rec(23, a36, 1), rec(24, a62, 1)} << 200 << Deduper::ADD
            << qint64(0);
        // The text normalizes to nothing, and it is added even though the existing record is also
        // blank.
        QTest::newRow("all-blank new text") << def << QStringLiteral(" \u3000\n")
                                            << std::vector<DedupeCandidate>{rec(25, QStringLiteral(" "), 1)}
                                            << 200 << Deduper::ADD << qint64(0);

        QString near = ALPHA;  // 40 characters, two changed: ratio 2*38/80 = 0.95
        near[5] = QLatin1Char('#');
        near[30] = QLatin1Char('#');
        // No window applies to similar matches here: the record is 1000 minutes old. Equal length
        // gives a skip, and one extra character gives an upgrade.
        QTest::newRow("similar, equal length: skip_similar")
            << sim << ALPHA << std::vector<DedupeCandidate>{rec(26, near, 1000)} << 200
            << Deduper::SKIP_SIMILAR << qint64(26);
        QTest::newRow("similar, one character longer: upgrade")
            << sim << ALPHA + QStringLiteral("!") << std::vector<DedupeCandidate>{rec(26, near, 1000)} << 200
            << Deduper::UPGRADE << qint64(26);
        QTest::newRow("similar off: add") << def << ALPHA << std::vector<DedupeCandidate>{rec(26, near, 1000)}
                                          << 200 << Deduper::ADD << qint64(0);
        // Equal ratios go to the first record in the list.
        QTest::newRow("similar: first of equal ratios")
            << sim << ALPHA << std::vector<DedupeCandidate>{rec(27, near, 1), rec(28, near, 1)} << 200
            << Deduper::SKIP_SIMILAR << qint64(27);
        QString closer = ALPHA;
        closer[5] = QLatin1Char('#');
        // closer has one change, giving 2·39/80 = 0.975, which beats near's 0.95 even though it
        // comes later.
        QTest::newRow("similar: a strictly higher ratio wins")
            << sim << ALPHA << std::vector<DedupeCandidate>{rec(27, near, 1), rec(29, closer, 1)} << 200
            << Deduper::SKIP_SIMILAR << qint64(29);
        // "short" is outside the length band and isn't counted. With a limit of 1, only record 27
        // is compared, so record 29's higher ratio is never seen.
        QTest::newRow("similar: only the first candidates of the band count")
            << sim << ALPHA
            << std::vector<DedupeCandidate>{rec(30, QStringLiteral("short"), 1), rec(27, near, 1),
                                            rec(29, closer, 1)}
            << 1 << Deduper::SKIP_SIMILAR << qint64(27);
        // near's 0.95 falls below the 0.96 threshold, so nothing matches.
        QTest::newRow("similar: below the threshold")
            << rules_json({{"similar", true}, {"threshold", 0.96}}) << ALPHA
            << std::vector<DedupeCandidate>{rec(27, near, 1)} << 200 << Deduper::ADD << qint64(0);
        // near wins the match for the 41-character text, but id 26 also has a 60-character record.
        // That record is longer than the new text, so the outcome is a skip instead of the upgrade
        // seen with near alone.
        QTest::newRow("similar: longest record of the winner's id decides")
            << sim_only << ALPHA + QStringLiteral("!")
            << std::vector<DedupeCandidate>{rec(26, near, 1), rec(26, QString(60, QLatin1Char('z')), 1)}
            << 200 << Deduper::SKIP_SIMILAR << qint64(26);
    }
    void decide() {
        QFETCH(QByteArray, rules);
        QFETCH(QString, newText);
        QFETCH(std::vector<DedupeCandidate>, existing);
        QFETCH(int, maxCandidates);
        QFETCH(QString, outcome);
        QFETCH(qint64, target);
        // Parses the serialized rules back into JSON before building the Deduper.
        const Deduper d(dedupe::DedupeRules::from_json(Json::parse(rules.toStdString())));
        std::optional<qint64> got;
        // NOW is the new timestamp, so each record's minutes_ago is its age at decision time.
        QCOMPARE(both_overloads(d, newText, existing, maxCandidates, NOW, got), outcome);
        // value_or(0) maps "no target" onto the 0 used in the target column.
        QCOMPARE(got.value_or(0), target);
    }
};

// Creates a non-GUI application object and runs every test slot of TestDedupe.
QTEST_GUILESS_MAIN(TestDedupe)
#include "test_dedupe.moc"
