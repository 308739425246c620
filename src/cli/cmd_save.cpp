// add and explain: saving a text, and showing why the de-duplication would add, skip or merge it.

#include "cli/cli_common.h"
#include "core/common/sensitive.h"
#include "core/common/text_utils.h"
#include "core/library/dedupe.h"
#include "core/settings/app_settings.h"

namespace cli {

namespace {

const QString DEFAULT_SOURCE = QStringLiteral("CLI");

// One existing record the decision looks at, with the measures that decide its fate.
struct CandidateReport {
    qint64 id = 0;
    QString created_at;
    qsizetype norm_len = 0;
    double similarity = 0;
    double prefix_cover = 0;
    double absorb_cover = 0;
    bool in_window = true;
};

struct Explanation {
    dedupe::DedupeRules rules;
    dedupe::DedupeDecision decision;
    std::vector<CandidateReport> candidates;
};

// The measures that decide each candidate's fate against `content`.
std::vector<CandidateReport> candidate_reports(const std::vector<dedupe::NormalizedCandidate> &rows,
                                               const QString &content, const QString &now,
                                               const dedupe::DedupeRules &rules) {
    std::vector<CandidateReport> out;
    const std::u32string fresh = dedupe::normalize(text::to_u32(content));
    // A window set in the rules takes precedence; otherwise dedupe::ABSORB_WINDOW_MIN is passed to
    // within_window for every row.
    const std::optional<double> window =
        rules.window_min ? *rules.window_min : std::optional<double>(dedupe::ABSORB_WINDOW_MIN);
    for (const dedupe::NormalizedCandidate &row : rows) {
        const std::u32string &old = row.text;
        // On equal lengths the old record counts as the shorter one. For example, an old text of
        // 10 and a fresh text of 10 give shorter = old and longer = fresh, so both covers are
        // always asked of the shorter text against the longer one.
        const bool old_shorter = old.size() <= fresh.size();
        const std::u32string &shorter = old_shorter ? old : fresh;
        const std::u32string &longer = old_shorter ? fresh : old;
        CandidateReport report;
        report.id = row.id;
        report.created_at = row.created_at;
        // The length is that of the stored text after normalisation, not of its raw form.
        report.norm_len = qsizetype(old.size());
        report.similarity = dedupe::similarity(old, fresh);
        report.prefix_cover = dedupe::prefix_cover(shorter, longer);
        report.absorb_cover = dedupe::absorb_cover(shorter, longer);
        // The row's creation time is compared with the `now` reported by the same explain_save
        // call, so every row is judged against one instant.
        report.in_window = dedupe::within_window(now, row.created_at, window);
        out.push_back(report);
    }
    return out;
}

// The decision on save for `content` from `source`, taken by the save's own path over the records it reads.
Explanation explain(PromptStorage &store, const QString &content, const QString &source) {
    Explanation result;
    // When the store has no rules of its own, a default-constructed DedupeRules is reported and
    // used for the window.
    result.rules = store.dedupe_rules().value_or(dedupe::DedupeRules{});
    // The decision and the rows come from one explain_save call, so the report and the outcome
    // rest on the same reads.
    const PromptStorage::SaveExplanation save = store.explain_save(content, source);
    result.decision = save.decision;
    result.candidates = candidate_reports(save.candidates, content, save.now, result.rules);
    return result;
}

Json candidates_json(const std::vector<CandidateReport> &candidates) {
    Json array = Json::array();
    for (const CandidateReport &c : candidates) {
        array.push_back(Json{{"id", c.id},
                             {"created_at", u8(c.created_at)},
                             {"norm_len", c.norm_len},
                             {"similarity", c.similarity},
                             {"prefix_cover", c.prefix_cover},
                             {"absorb_cover", c.absorb_cover},
                             {"in_window", c.in_window}});
    }
    return array;
}

Json target_json(const std::optional<qint64> &target) {
    // No target becomes JSON null rather than 0.
    return target ? Json(*target) : Json(nullptr);
}

void print_candidates(const std::vector<CandidateReport> &candidates) {
    // An empty candidate list prints one line instead of an empty table with only a header.
    if (candidates.empty()) {
        print_line(QStringLiteral("no existing records compared"));
        return;
    }
    // The header and the rows share the widths 6, 19, 8, 10, 12 and 12. The negative width
    // left-aligns the date, and the numbers are right-aligned.
    print_line(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                   .arg(QStringLiteral("id"), 6)
                   .arg(QStringLiteral("created"), -19)
                   .arg(QStringLiteral("norm_len"), 8)
                   .arg(QStringLiteral("similarity"), 10)
                   .arg(QStringLiteral("prefix_cover"), 12)
                   .arg(QStringLiteral("absorb_cover"), 12)
                   .arg(QStringLiteral("window")));
    for (const CandidateReport &c : candidates) {
        print_line(QStringLiteral("%1  %2  %3  %4  %5  %6  %7")
                       .arg(c.id, 6)
                       .arg(c.created_at.left(19), -19)
                       .arg(c.norm_len, 8)
                       .arg(c.similarity, 10, 'f', 4)
                       .arg(c.prefix_cover, 12, 'f', 4)
                       .arg(c.absorb_cover, 12, 'f', 4)
                       .arg(c.in_window ? QStringLiteral("in") : QStringLiteral("out")));
    }
}

QString source_of(Context &context) {
    // Without --source the record is attributed to DEFAULT_SOURCE.
    return context.is_set(QStringLiteral("source")) ? context.value(QStringLiteral("source"))
                                                    : DEFAULT_SOURCE;
}

int run_explain(Context &context) {
    const QString content = input_text(context);
    const QString source = source_of(context);
    // The library is opened read-only, so explaining can never change a record.
    auto store = context.open_library_read_only();
    const Explanation result = explain(*store, content, source);
    if (context.json()) {
        print_json(Json{{"outcome", u8(result.decision.outcome)},
                        {"target", target_json(result.decision.target)},
                        {"source_app", u8(source)},
                        {"norm_len", text::length(dedupe::normalize(content))},
                        {"rules", result.rules.to_json()},
                        {"candidates", candidates_json(result.candidates)}});
        return EXIT_OK;
    }
    QString line = QStringLiteral("outcome: ") + result.decision.outcome;
    if (result.decision.target) {
        line += QStringLiteral(" (target id %1)").arg(*result.decision.target);
    }
    print_line(line);
    // The rules appear as their compact JSON dump on a single line.
    print_line(QStringLiteral("rules: ") + QString::fromStdString(result.rules.to_json().dump()));
    print_line(QStringLiteral("normalised length: %1").arg(text::length(dedupe::normalize(content))));
    print_candidates(result.candidates);
    return EXIT_OK;
}

int run_add(Context &context) {
    const QString content = input_text(context);
    const QString source = source_of(context);
    const std::optional<QString> title = context.is_set(QStringLiteral("title"))
                                             ? std::optional<QString>(context.value(QStringLiteral("title")))
                                             : std::nullopt;
    const QString process = context.value(QStringLiteral("process"));
    const bool no_dedupe = context.is_set(QStringLiteral("no-dedupe"));
    // The same guard as capture, under the same setting: a secret is not stored unless asked for.
    if (!context.is_set(QStringLiteral("allow-sensitive")) && app_settings::block_sensitive()) {
        const QString rule = sensitive::find_sensitive(content);
        if (!rule.isEmpty()) {
            // Under --json the refusal is also printed as an object with id 0. The thrown
            // UserError then reports the message on standard error with the user exit status.
            if (context.json()) {
                print_json(Json{{"outcome", "sensitive"}, {"id", 0}, {"rule", u8(rule)}});
            }
            throw UserError(
                QStringLiteral("not saved: the text holds a secret (%1); --allow-sensitive saves it "
                               "anyway")
                    .arg(rule));
        }
    }
    auto store = context.open_library(true, true);

    // The library decides once, while saving; the measures per candidate are only for the JSON report
    // and are taken from the rows as they were before the save.
    Explanation result;
    // This decision stands for the outcome if save_prompt leaves it unchanged.
    result.decision = {dedupe::Deduper::ADD, std::nullopt};
    // Candidate measures are gathered only when they will be printed and de-duplication is on.
    // Otherwise the JSON candidates array is empty. explain_save has to run before save_prompt for
    // the rows to predate the save.
    if (!no_dedupe && context.json()) {
        result.rules = store->dedupe_rules().value_or(dedupe::DedupeRules{});
        const PromptStorage::SaveExplanation before = store->explain_save(content, source);
        result.candidates = candidate_reports(before.candidates, content, before.now, result.rules);
    }
    // save_prompt returns the new or updated record's id, or 0 when nothing was written, and fills
    // result.decision through the pointer.
    const qint64 id = store->save_prompt(content, source, title, process, {}, no_dedupe, &result.decision);
    QString outcome = result.decision.outcome;
    const bool upgrade = outcome == dedupe::Deduper::UPGRADE || outcome == dedupe::Deduper::UPGRADE_ABSORB;
    // An upgrade is believed only when the returned id is its target. Any other non-add outcome
    // with a non-zero id is reported as ADD. For example, UPGRADE with target 7 but id 12 becomes
    // ADD. With id 0 the decision's own outcome is kept.
    if (id != 0 && (upgrade ? result.decision.target != id : outcome != dedupe::Deduper::ADD)) {
        outcome = dedupe::Deduper::ADD;  // the library fell back to an ordinary save
    }
    if (context.json()) {
        print_json(Json{{"outcome", u8(outcome)},
                        {"id", id},
                        {"target", target_json(result.decision.target)},
                        {"candidates", candidates_json(result.candidates)}});
        return EXIT_OK;
    }
    // Id 0 means nothing was stored. The target is the record that already covers the text, or 0
    // if the decision names none.
    if (id == 0) {
        print_line(QStringLiteral("skipped (%1): record %2 already covers it")
                       .arg(outcome)
                       .arg(result.decision.target.value_or(0)));
    } else if (outcome == dedupe::Deduper::ADD) {
        print_line(QStringLiteral("saved as id %1").arg(id));
    } else {
        print_line(QStringLiteral("merged into id %1 (%2)").arg(id).arg(outcome));
    }
    return EXIT_OK;
}

// Both commands share --source and the TEXT argument; the global options are added elsewhere.
void add_text_options(QCommandLineParser &parser) {
    parser.addOption({QStringLiteral("source"),
                      QStringLiteral("Source application name (default %1).").arg(DEFAULT_SOURCE),
                      QStringLiteral("NAME")});
    parser.addPositionalArgument(
        QStringLiteral("TEXT"),
        QStringLiteral("The prompt text; '-' or nothing reads standard input (UTF-8)."));
}

}  // namespace

// Two commands are registered: add, with its extra storage options, and explain, which takes only
// the shared text options.
std::vector<Command> save_commands() {
    return {
        {QStringLiteral("add"), QStringLiteral("[options] [TEXT | -]"),
         QStringLiteral(
             "Save a prompt with the settings' de-duplication rules; prints the outcome and the id."),
         [](QCommandLineParser &parser) {
             add_text_options(parser);
             parser.addOption(
                 {QStringLiteral("title"), QStringLiteral("Window title to store."), QStringLiteral("T")});
             parser.addOption(
                 {QStringLiteral("process"), QStringLiteral("Process name to store."), QStringLiteral("P")});
             parser.addOption({QStringLiteral("no-dedupe"), QStringLiteral("Save without de-duplication.")});
             parser.addOption({QStringLiteral("allow-sensitive"),
                               QStringLiteral("Save a text that holds a password, key or card number all the "
                                              "same (otherwise refused while capture blocks such texts).")});
         },
         run_add},
        {QStringLiteral("explain"), QStringLiteral("[options] [TEXT | -]"),
         QStringLiteral("Show how de-duplication would judge a text, without saving it."),
         [](QCommandLineParser &parser) { add_text_options(parser); }, run_explain},
    };
}

}  // namespace cli
