// delete, tidy, star, unstar and tag: changing the library.

#include "cli/cli_common.h"
#include "core/common/text_utils.h"

#include <algorithm>

namespace cli {

namespace {

// Runs the commands that change the library: delete, tidy, star, unstar and tag. Each one parses
// its arguments and opens the library with open_library(false). The commands that take ids check
// that every named id finds a record before changing anything, so one unknown id aborts the whole
// command with nothing changed. Star and unstar share set_star, which only toggles the records
// whose star differs from the one asked for. Tag replaces a record's tag list, or with --clear
// empties it, and prints the tags as stored afterwards. Results print as JSON or as text.
int run_delete(Context &context) {
    const QStringList args = context.positionals();
    if (args.isEmpty()) {
        throw UsageError(QStringLiteral("delete needs at least one record id"));
    }
    const std::vector<qint64> ids = parse_ids(args);
    auto store = context.open_library(false);
    // Every id must name a live record before anything is deleted.
    for (const qint64 id : ids) {
        // All ids are checked first, so "delete 3 99" with no record 99 deletes nothing, not even
        // record 3.
        if (!store->prompt_by_id(id)) {
            throw UserError(QStringLiteral("no record with id %1; nothing deleted").arg(id));
        }
    }
    // The count printed is the one the storage reports, which need not match the number of ids
    // given.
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
        // Each pair holds the id of the shorter record and the id of the longer one it was merged
        // into.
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

void add_id_list(QCommandLineParser &parser) {
    parser.addPositionalArgument(QStringLiteral("ID"),
                                 QStringLiteral("Record ids, separated by blanks or commas."),
                                 QStringLiteral("ID..."));
}

// Sets the star of every record named; each must be a live record before anything changes.
int set_star(Context &context, bool starred) {
    const QStringList args = context.positionals();
    if (args.isEmpty()) {
        throw UsageError(context.command() + QStringLiteral(" needs at least one record id"));
    }
    const std::vector<qint64> ids = parse_ids(args);
    auto store = context.open_library(false);
    std::vector<qint64> to_change;
    for (const qint64 id : ids) {
        const std::optional<PromptRecord> record = store->prompt_by_id(id);
        if (!record) {
            throw UserError(QStringLiteral("no record with id %1; nothing changed").arg(id));
        }
        if (record->starred != starred &&
            std::find(to_change.begin(), to_change.end(), id) == to_change.end()) {
            to_change.push_back(id);
        }
    }
    for (const qint64 id : to_change) {
        store->toggle_star(id);
    }
    if (context.json()) {
        // changed counts the records actually flipped, while ids echoes the parsed list,
        // duplicates included.
        print_json(Json{{"starred", starred}, {"changed", to_change.size()}, {"ids", ids}});
    } else {
        print_line(QStringLiteral("%1 %2 record(s)")
                       .arg(starred ? QStringLiteral("starred") : QStringLiteral("unstarred"))
                       .arg(to_change.size()));
    }
    return EXIT_OK;
}

int run_tag(Context &context) {
    QStringList args = context.positionals();
    const bool clear = context.is_set(QStringLiteral("clear"));
    // --clear takes exactly the id. Without it, an id and at least one name are needed.
    if (args.isEmpty() || (clear && args.size() > 1) || (!clear && args.size() < 2)) {
        throw UsageError(
            QStringLiteral("tag needs a record id and one or more tag names (or --clear and an id)"));
    }
    const qint64 id = parse_id(args.takeFirst());
    QStringList names;
    for (const QString &arg : args) {
        // Arguments split on commas as well. An empty piece such as the middle of "a,,b" is
        // refused, and repeated names keep their first place: "x x,y" gives x, y.
        for (const QString &part : arg.split(QLatin1Char(','))) {
            const QString name = text::trimmed(part);
            if (name.isEmpty()) {
                throw UsageError(QStringLiteral("a tag name is empty"));
            }
            if (!names.contains(name)) {
                names << name;
            }
        }
    }
    auto store = context.open_library(false);
    if (!store->prompt_by_id(id)) {
        throw UserError(QStringLiteral("no record with id %1; nothing changed").arg(id));
    }
    // With --clear, names is empty here, so the record's tags are replaced by none.
    store->update_tags(id, names);
    // The record is read again so the output shows the tags as the library now holds them. If the
    // record cannot be read, the tag list printed is empty.
    const QStringList now = store->prompt_by_id(id).value_or(PromptRecord{}).tags;
    if (context.json()) {
        Json tags = Json::array();
        for (const QString &name : now) {
            tags.push_back(u8(name));
        }
        print_json(Json{{"id", id}, {"tags", tags}});
    } else {
        print_line(now.isEmpty()
                       ? QStringLiteral("record %1 has no tags").arg(id)
                       : QStringLiteral("record %1 tags: %2").arg(id).arg(now.join(QStringLiteral(", "))));
    }
    return EXIT_OK;
}

}  // namespace

// star and unstar wrap set_star in lambdas, and the commands that take ids share add_id_list for
// their positional help.
std::vector<Command> manage_commands() {
    return {
        {QStringLiteral("delete"), QStringLiteral("[options] ID..."),
         QStringLiteral("Delete records (kept as deletions that sync passes on)."), add_id_list, run_delete},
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
        {QStringLiteral("star"), QStringLiteral("[options] ID..."), QStringLiteral("Star records."),
         add_id_list, [](Context &context) { return set_star(context, true); }},
        {QStringLiteral("unstar"), QStringLiteral("[options] ID..."),
         QStringLiteral("Remove the star of records."), add_id_list,
         [](Context &context) { return set_star(context, false); }},
        {QStringLiteral("tag"), QStringLiteral("[options] ID NAME..."),
         QStringLiteral("Set the tags of a record (names separated by blanks or commas)."),
         [](QCommandLineParser &parser) {
             parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The record's id."));
             parser.addPositionalArgument(QStringLiteral("NAME"),
                                          QStringLiteral("Tag names; they replace the record's tags."),
                                          QStringLiteral("NAME..."));
             parser.addOption({QStringLiteral("clear"), QStringLiteral("Remove every tag of the record.")});
         },
         run_tag},
    };
}

}  // namespace cli
