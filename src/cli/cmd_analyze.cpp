// analyze: an AI analysis of chosen prompts through the saved LLM configuration.

#include "cli/cli_common.h"
#include "core/analysis/analysis_modes.h"
#include "core/analysis/analysis_privacy.h"
#include "core/analysis/llm_client.h"
#include "core/analysis/llm_config.h"
#include "core/common/text_utils.h"
#include "core/settings/i18n.h"
#include "core/settings/lang.h"

namespace cli {

namespace {

// Only the content, the source app and the creation time go into the analysis record; no other
// field of the prompt is sent.
analysis_modes::AnalysisRecord analysis_record(const PromptRecord &record) {
    return {record.content, record.source_app, record.created_at};
}

int run_analyze(Context &context) {
    // The command line is checked in full before the LLM configuration is loaded or the library is
    // opened, so a malformed call touches neither.
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("analyze takes no arguments (use --ids or --scope)"));
    }
    const QString mode = context.is_set(QStringLiteral("mode")) ? context.value(QStringLiteral("mode"))
                                                                : QStringLiteral("polish");
    if (!analysis_modes::MODES.contains(mode)) {
        throw UsageError(QStringLiteral("unknown mode '") + mode + QStringLiteral("' (one of ") +
                         analysis_modes::MODES.join(QStringLiteral(", ")) + QStringLiteral(")"));
    }
    // --ids left unset yields an empty string, and so no ids.
    const std::vector<qint64> ids = parse_ids({context.value(QStringLiteral("ids"))});
    QString scope = context.value(QStringLiteral("scope"));
    if (scope.isEmpty()) {
        if (ids.empty()) {
            throw UsageError(QStringLiteral("analyze needs --ids or --scope"));
        }
        // With no --scope the scope follows from the ids: "--ids 7" gives current, "--ids 4,9"
        // gives checked.
        scope = ids.size() == 1 ? QStringLiteral("current") : QStringLiteral("checked");
    }
    if (!analysis_modes::SCOPES.contains(scope)) {
        throw UsageError(QStringLiteral("unknown scope '") + scope + QStringLiteral("' (one of ") +
                         analysis_modes::SCOPES.join(QStringLiteral(", ")) + QStringLiteral(")"));
    }
    // An explicit current or checked scope without ids is refused; the other scopes can run
    // without them.
    if ((scope == QLatin1String("current") || scope == QLatin1String("checked")) && ids.empty()) {
        throw UsageError(QStringLiteral("the scope ") + scope + QStringLiteral(" needs --ids"));
    }

    llm_config::Report report;
    const LLMConfig config = LLMConfig::load(&report);
    if (!config.is_ready()) {
        throw UserError(
            QStringLiteral("no LLM configuration: set the base URL and model in Quillnest's AI "
                           "analysis dialog first"));
    }
    // Refused only when the key is also empty; a keyring that did not answer does not matter when
    // the configuration still holds a key.
    if (report.key_unavailable && config.api_key.isEmpty()) {
        throw UserError(
            QStringLiteral("the system keyring did not answer, so the saved API key could not be "
                           "read; unlock the keyring (or enter the key again in the AI analysis "
                           "dialog) and try again"));
    }

    // Checked before the library is opened, so that without --allow-insecure neither the key nor a
    // prompt goes over plain http to another computer.
    if (analysis_privacy::is_plain_remote(config.base_url) &&
        !context.is_set(QStringLiteral("allow-insecure"))) {
        throw UserError(
            QStringLiteral("the base URL %1 is plain http to another computer: the API key and the prompts "
                           "would cross the network unencrypted. Use https, or give --allow-insecure if "
                           "you accept that")
                .arg(analysis_privacy::origin_of(config.base_url)));
    }

    auto store = context.open_library_read_only();
    std::vector<analysis_modes::AnalysisRecord> chosen;
    // The ids are looked up in the order given; the first unknown id stops the command before
    // anything is sent, and a repeated id stays a separate entry.
    for (const qint64 id : ids) {
        const std::optional<PromptRecord> record = store->prompt_by_id(id);
        if (!record) {
            throw UserError(QStringLiteral("no record with id %1").arg(id));
        }
        chosen.push_back(analysis_record(*record));
    }
    const analysis_modes::LibraryQuery library = [&store](const QString &date, int limit) {
        std::vector<analysis_modes::AnalysisRecord> found;
        // The first argument to all_prompts is always empty here; date and limit are chosen by
        // scope_prompts.
        for (const PromptRecord &record : store->all_prompts(QString(), date, limit)) {
            found.push_back(analysis_record(record));
        }
        return found;
    };
    // The first chosen record is the current one; with no ids there is none.
    const std::optional<analysis_modes::AnalysisRecord> current =
        chosen.empty() ? std::nullopt : std::optional(chosen.front());
    std::vector<analysis_modes::AnalysisRecord> records =
        analysis_modes::scope_prompts(scope, library, current, chosen);
    // Counted before secrets are removed, so the message below reads "left out 2 of 5".
    const qsizetype in_scope = qsizetype(records.size());

    // A record that holds a secret stays on this computer unless the user asks otherwise; a command
    // line cannot ask, so it takes the answer that keeps the secret.
    int left_out = 0;
    if (!context.is_set(QStringLiteral("allow-sensitive"))) {
        analysis_privacy::SecretSplit split = analysis_privacy::split_secrets(records);
        records = std::move(split.clean);
        // With --allow-sensitive nothing is filtered and left_out stays 0.
        left_out = split.with_secret;
    }
    if (left_out > 0) {
        const QString what =
            QStringLiteral(
                "left out %1 of %2 prompt(s) that hold a password, key or other secret; they "
                "were not sent (--allow-sensitive sends them)")
                .arg(left_out)
                .arg(in_scope);
        // When every record in the scope held a secret, nothing is sent and the command fails.
        if (records.empty()) {
            throw UserError(QStringLiteral("nothing was sent: ") + what);
        }
        // Under --json the notice is not written; the count is in the "left_out" member.
        if (!context.json()) {
            write_err((QStringLiteral("quillnest-cli: ") + what + QLatin1Char('\n')).toUtf8());
        }
    }

    // As the analysis dialog does: one record goes as it stands, several as a numbered corpus.
    const QString language = lang::code();
    QString text;
    // No records leaves the text empty, which the check below turns into "no prompts in the
    // scope".
    if (records.size() == 1) {
        text = records.front().content;
    } else if (records.size() > 1) {
        text = analysis_modes::build_corpus(records, analysis_modes::CORPUS_MAX_ITEMS,
                                            analysis_modes::CORPUS_MAX_CHARS, language);
    }
    if (text.isEmpty()) {
        throw UserError(QStringLiteral("no prompts in the scope ") + scope);
    }

    QString system = config.system_prompt;
    QString instruction = config.prompt_template;
    // Mode custom keeps the saved system prompt and template; any other mode replaces both with
    // texts translated into the interface language.
    if (mode != QLatin1String("custom")) {
        const I18n i18n(language);
        const analysis_modes::Translate tr = [&i18n](const QString &key) { return i18n.tr(key); };
        system = analysis_modes::mode_system(tr, mode);
        instruction = analysis_modes::mode_instruction(tr, mode);
    }

    QString reply;
    try {
        // The client is built inside the try, so an LLMError from its construction is reported the
        // same way as one from the request.
        LLMClient client(config);
        reply = client.analyze_text(text, instruction, system);
    } catch (const LLMError &error) {
        throw UserError(QStringLiteral("analysis failed: ") + error.text());
    }
    // A reply of nothing but white space counts as empty; a reply that passes is printed as
    // received, untrimmed.
    if (text::trimmed(reply).isEmpty()) {
        throw UserError(QStringLiteral("the service gave an empty reply"));
    }
    if (context.json()) {
        print_json(Json{{"mode", u8(mode)},
                        {"scope", u8(scope)},
                        {"count", records.size()},
                        {"left_out", left_out},
                        {"model", u8(config.model)},
                        {"reply", u8(reply)}});
    } else {
        print_line(reply);
    }
    return EXIT_OK;
}

}  // namespace

std::vector<Command> analyze_commands() {
    return {
        {QStringLiteral("analyze"), QStringLiteral("[options]"),
         QStringLiteral(
             "Send prompts to the configured LLM service for analysis; the reply goes to standard output."),
         [](QCommandLineParser &parser) {
             // ids, mode and scope take a value; allow-sensitive and allow-insecure are plain
             // flags that run_analyze tests with is_set.
             parser.addOption({QStringLiteral("ids"),
                               QStringLiteral("The records to analyse, separated by commas."),
                               QStringLiteral("ID,...")});
             parser.addOption({QStringLiteral("mode"),
                               QStringLiteral("One of %1 (default polish).")
                                   .arg(analysis_modes::MODES.join(QStringLiteral(", "))),
                               QStringLiteral("MODE")});
             parser.addOption({QStringLiteral("scope"),
                               QStringLiteral("One of %1. Default: current for one id, checked for several.")
                                   .arg(analysis_modes::SCOPES.join(QStringLiteral(", "))),
                               QStringLiteral("SCOPE")});
             parser.addOption({QStringLiteral("allow-sensitive"),
                               QStringLiteral("Also send prompts that hold a password, key or other secret "
                                              "(left out by default).")});
             parser.addOption({QStringLiteral("allow-insecure"),
                               QStringLiteral("Allow a plain http:// base URL on another computer (the key "
                                              "and the prompts travel unencrypted).")});
         },
         run_analyze},
    };
}

}  // namespace cli
