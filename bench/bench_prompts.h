#pragma once

// Realistic libraries for the benchmarks: prompts in mixed Chinese and English as people type them
// into chat and code assistants, written straight into a library in one transaction.

#include "core/common/text_utils.h"
#include "core/library/database.h"
#include "core/library/dedupe.h"

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

#include <algorithm>
#include <random>
#include <vector>

namespace bench_prompts {

// Realistic prompts: clauses of everyday Chinese and of the English of programming and writing,
// mixed as people type them into chat and code assistants. The vocabulary is wide enough that two
// unrelated prompts share few character pairs, as real ones do.
inline const char16_t CJK[] =
    u"的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面"
    u"而方后多"
    u"定行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开"
    u"它合还因由"
    u"其些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只"
    u"没结解问意"
    u"建月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路"
    u"级少图山统"
    u"接知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领"
    u"七海口东导"
    u"器压志世金增争济阶油思术极交受联什认六共权收证改清美再采转更单风切打白教速花带安场身车例真务具万每目至"
    u"达走积示议"
    u"声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持"
    u"音众书布复"
    u"容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率"
    u"族维划选标"
    u"写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严函"
    u"码测试优";
inline const char *const WORDS[] = {
    "the",       "a",           "function",   "returns", "list",      "error",     "please",    "explain",
    "why",       "this",        "code",       "fails",   "when",      "input",     "is",        "empty",
    "write",     "test",        "for",        "each",    "case",      "React",     "component", "state",
    "render",    "Python",      "script",     "file",    "folder",    "rename",    "photos",    "by",
    "date",      "SQL",         "query",      "index",   "table",     "join",      "slow",      "million",
    "rows",      "Rust",        "thread",     "share",   "struct",    "safely",    "Qt",        "widget",
    "signal",    "slot",        "compile",    "MSVC",    "linker",    "undefined", "reference", "translate",
    "paragraph", "into",        "formal",     "English", "summarise", "meeting",   "notes",     "bullet",
    "points",    "tone",        "friendlier", "short",   "email",     "customer",  "refund",    "policy",
    "API",       "endpoint",    "JSON",       "schema",  "validate",  "field",     "missing",   "regex",
    "match",     "phone",       "number",     "Docker",  "image",     "size",      "reduce",    "layer",
    "cache",     "Kubernetes",  "pod",        "restart", "loop",      "memory",    "leak",      "profile",
    "CPU",       "usage",       "graph",      "chart",   "axis",      "label",     "blog",      "post",
    "title",     "alternative", "three",      "five",    "steps",     "plan",      "trip",      "Tokyo",
    "budget",    "recipe",      "vegetarian", "dinner",  "guests",    "Excel",     "formula",   "column",
    "sum",       "filter",      "pivot",      "resume",  "cover",     "letter",    "job",       "interview",
    "questions", "answer",      "STAR",       "method",  "example",
};
inline constexpr int WORD_COUNT = int(sizeof(WORDS) / sizeof(WORDS[0]));
inline const char *const SOURCES[] = {"ChatGPT",   "Claude", "Cursor", "DeepSeek", "Kimi",
                                      "WorkBuddy", "Chrome", "Edge",   "VS Code",  "Trae"};

inline QString make_prompt(std::mt19937 &rng, int min_chars, int max_chars) {
    const int target = min_chars + int(rng() % unsigned(max_chars - min_chars + 1));
    const qsizetype cjk_count = qsizetype(sizeof(CJK) / sizeof(CJK[0])) - 1;
    QString s;
    // Mostly Chinese, with English terms and now and then an English sentence; common characters
    // come up more often than rare ones, as in real text.
    while (text::length(s) < target) {
        if (rng() % 10 < 7) {
            const int n = 6 + int(rng() % 20);
            for (int i = 0; i < n; ++i) {
                const auto r = double(rng() % 10000) / 10000.0;
                s += QChar(CJK[qsizetype(r * r * double(cjk_count))]);
            }
            s += rng() % 3 ? QStringLiteral("，") : QStringLiteral("。");
        } else {
            const int n = 1 + int(rng() % (rng() % 4 ? 3 : 12));
            for (int i = 0; i < n; ++i) {
                s += QString::fromUtf8(WORDS[rng() % WORD_COUNT]) + QLatin1Char(' ');
            }
            if (rng() % 5 == 0) {
                s += QStringLiteral("\n");
            }
        }
    }
    return text::left(s, target);
}

// Fills a library with rows as saving would write them, in one transaction (saving one by one would
// spend the set-up on disk flushes). Returns the texts written.
inline std::vector<QString> fill(PromptStorage &store, int rows, int sources, std::mt19937 &rng,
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

// A library of 50,000 prompts from ten sources over about three years, made once per benchmark program
// in a temporary folder.
struct BigLibrary {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prompts.db"));
    BigLibrary() {
        PromptStorage store(path);
        std::mt19937 rng(7);
        fill(store, 50000, 10, rng);
    }
};

inline BigLibrary &big_library() {
    static BigLibrary library;
    return library;
}

}  // namespace bench_prompts
