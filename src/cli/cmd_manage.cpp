// delete and tidy: changing the library.

#include "cli/cli_common.h"

namespace cli {

namespace {

int run_delete(Context &context) {
    const QStringList args = context.positionals();
    if (args.isEmpty()) {
        throw UsageError(QStringLiteral("delete needs at least one record id"));
    }
    const std::vector<qint64> ids = parse_ids(args);
    auto store = context.open_library(false);
    // Every id must name a live record before anything is deleted.
    for (const qint64 id : ids) {
        if (!store->get_prompt_by_id(id)) {
            throw UserError(QStringLiteral("no record with id %1; nothing deleted").arg(id));
        }
    }
    const int deleted = store->delete_prompts(ids);
    if (context.json()) {
        print_json(Json{{"deleted", deleted}, {"ids", ids}});
    } else {
        print_line(QStringLiteral("deleted %1 record(s)").arg(deleted));
    }
    return EXIT_OK;
}

int run_tidy(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("tidy takes no arguments"));
    }
    const bool cross_source = context.is_set(QStringLiteral("cross-source"));
    const std::optional<double> window =
        context.is_set(QStringLiteral("no-window")) ? std::nullopt : std::optional<double>(30.0);
    auto store = context.open_library(false);
    const TidyResult result = store->dedupe_existing(cross_source, PromptStorage::DEFAULT_TIDY_LIMIT, window);
    if (context.json()) {
        Json pairs = Json::array();
        for (const auto &[shorter, longer] : result.pairs) {
            pairs.push_back(Json::array({shorter, longer}));
        }
        print_json(Json{{"scanned", result.scanned}, {"merged", result.merged}, {"pairs", pairs}});
        return EXIT_OK;
    }
    print_line(QStringLiteral("scanned %1, merged %2").arg(result.scanned).arg(result.merged));
    for (const auto &[shorter, longer] : result.pairs) {
        print_line(QStringLiteral("  %1 -> %2").arg(shorter).arg(longer));
    }
    return EXIT_OK;
}

}  // namespace

std::vector<Command> manage_commands() {
    return {
        {QStringLiteral("delete"), QStringLiteral("[options] ID..."),
         QStringLiteral("Delete records (kept as deletions that sync passes on)."),
         [](QCommandLineParser &parser) {
             parser.addPositionalArgument(QStringLiteral("ID"),
                                          QStringLiteral("Record ids, separated by blanks or commas."),
                                          QStringLiteral("ID..."));
         },
         run_delete},
        {QStringLiteral("tidy"), QStringLiteral("[options]"),
         QStringLiteral("Merge fragments into the longer records that cover them."),
         [](QCommandLineParser &parser) {
             parser.addOption({QStringLiteral("cross-source"),
                               QStringLiteral("Compare records of every source together.")});
             parser.addOption(
                 {QStringLiteral("no-window"),
                  QStringLiteral("Merge regardless of time (default: only records within 30 minutes).")});
         },
         run_tidy},
    };
}

}  // namespace cli
