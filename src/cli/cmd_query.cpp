// list, show, stats: reading the library.

#include "cli/cli_common.h"
#include "cli/stats_output.h"
#include "core/common/text_utils.h"

namespace cli {

namespace {

// The first line of a text, cut to `width` code points.
QString preview(const QString &content, qsizetype width) {
    // Runs the read-only commands list, show and stats, each of which opens the library with
    // open_library_read_only. List runs the library search with the filters given and prints one
    // line per record, which list_line builds from a shortened first line of the content. Show
    // prints one record's fields and then its whole content. Stats prints totals per source and
    // per day, then the library_stats figures limited by source and date. Every command prints
    // JSON instead when --json is set.
    QString line = content.section(QLatin1Char('\n'), 0, 0).trimmed();
    // Widths are counted in code points. A first line of 75 code points with width 60 becomes 59
    // of them plus an ellipsis, 60 in all.
    if (text::length(line) > width) {
        line = text::left(line, width - 1) + QChar(0x2026);
    }
    return line;
}

QString list_line(const PromptRecord &record) {
    // The id is right-aligned in 6 columns, only the first 19 characters of created_at are shown,
    // and " *" after the source marks a starred record.
    return QStringLiteral("%1  %2  [%3]%4  %5")
        .arg(record.id, 6)
        .arg(record.created_at.left(19), record.source_app, record.starred ? QStringLiteral(" *") : QString(),
             preview(record.content, 60));
}

int run_list(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("list takes no arguments"));
    }
    const QString date = parse_date(context.value(QStringLiteral("date")));
    std::optional<int> limit;
    if (context.is_set(QStringLiteral("limit"))) {
        // Without --limit, search_prompts gets no limit; the help text names DEFAULT_LIMIT as the
        // default.
        limit = parse_count(QStringLiteral("limit"), context.value(QStringLiteral("limit")));
    }
    auto store = context.open_library_read_only();
    const std::vector<PromptRecord> records = store->search_prompts(
        context.value(QStringLiteral("search")), context.value(QStringLiteral("source")), date,
        context.is_set(QStringLiteral("starred")), limit);
    if (context.json()) {
        Json array = Json::array();
        for (const PromptRecord &record : records) {
            array.push_back(record_json(record));
        }
        print_json(array);
    } else {
        for (const PromptRecord &record : records) {
            print_line(list_line(record));
        }
    }
    return EXIT_OK;
}

int run_show(Context &context) {
    const QStringList args = context.positionals();
    if (args.size() != 1) {
        throw UsageError(QStringLiteral("show needs exactly one record id"));
    }
    const qint64 id = parse_id(args.front());
    auto store = context.open_library_read_only();
    const std::optional<PromptRecord> record = store->prompt_by_id(id);
    if (!record) {
        throw UserError(QStringLiteral("no record with id %1").arg(id));
    }
    if (context.json()) {
        print_json(record_json(*record));
        return EXIT_OK;
    }
    print_line(QStringLiteral("id:           %1").arg(record->id));
    print_line(QStringLiteral("source:       ") + record->source_app);
    print_line(QStringLiteral("created:      ") + record->created_at);
    print_line(QStringLiteral("updated:      ") + record->updated_at);
    // Window and process lines appear only when they hold text.
    if (!record->window_title.isEmpty()) {
        print_line(QStringLiteral("window:       ") + record->window_title);
    }
    if (!record->process_name.isEmpty()) {
        print_line(QStringLiteral("process:      ") + record->process_name);
    }
    print_line(QStringLiteral("characters:   %1").arg(record->char_count));
    print_line(QStringLiteral("starred:      ") +
               (record->starred ? QStringLiteral("yes") : QStringLiteral("no")));
    if (!record->tags.isEmpty()) {
        print_line(QStringLiteral("tags:         ") + record->tags.join(QStringLiteral(", ")));
    }
    print_line(QStringLiteral("uuid:         ") + record->uuid);
    // A blank line separates the fields from the content, which is printed in full and not
    // shortened.
    print_line();
    print_line(record->content);
    return EXIT_OK;
}

int run_stats(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("stats takes no arguments"));
    }
    const library_stats::Filters filters{context.value(QStringLiteral("source")),
                                         parse_date(context.value(QStringLiteral("since"))),
                                         parse_date(context.value(QStringLiteral("until"))), QString()};
    // The days compare as strings. parse_date gives yyyy-MM-dd text, so string order matches date
    // order, for example "2023-12-31" < "2024-01-02".
    if (!filters.since.isEmpty() && !filters.until.isEmpty() && filters.since > filters.until) {
        throw UsageError(QStringLiteral("--since ") + filters.since + QStringLiteral(" is after --until ") +
                         filters.until);
    }
    auto store = context.open_library_read_only();
    // The total, the per-source counts and the per-day counts ignore the filters; only the figures
    // use them.
    const qint64 total = store->total_count();
    const auto sources = store->source_stats();
    const QMap<QString, qint64> dates = store->dates();
    const library_stats::Figures figures = library_stats::LibraryStats(store->connection()).all(filters);
    if (context.json()) {
        Json by_source = Json::object();
        for (const auto &[name, count] : sources) {
            by_source[u8(name)] = count;
        }
        Json by_day = Json::object();
        // QMap keys ascend, so walking back from the end lists the newest day first. An empty map
        // skips the loop.
        for (auto it = dates.constEnd(); it != dates.constBegin();) {
            --it;
            by_day[u8(it.key())] = it.value();
        }
        print_json(Json{{"total", total},
                        {"sources", by_source},
                        {"days", by_day},
                        {"figures", figures_json(figures, filters)}});
        return EXIT_OK;
    }
    print_line(QStringLiteral("total: %1").arg(total));
    print_line();
    print_line(QStringLiteral("by source:"));
    for (const auto &[name, count] : sources) {
        // Counts are right-aligned in 8 columns ahead of the source name.
        print_line(QStringLiteral("%1  %2").arg(count, 8).arg(name));
    }
    print_line();
    print_line(QStringLiteral("by day (newest first):"));
    for (auto it = dates.constEnd(); it != dates.constBegin();) {
        --it;
        print_line(QStringLiteral("%1  %2").arg(it.value(), 8).arg(it.key()));
    }
    print_line();
    print_figures(figures, filters);
    return EXIT_OK;
}

}  // namespace

// Registers list, show and stats; the --limit help reads PromptStorage::DEFAULT_LIMIT, so it
// follows any change to that value.
std::vector<Command> query_commands() {
    return {
        {QStringLiteral("list"), QStringLiteral("[options]"),
         QStringLiteral("List records, newest first, as the library's search finds them."),
         [](QCommandLineParser &parser) {
             parser.addOption({QStringLiteral("search"),
                               QStringLiteral("Text found in content, source or window title (% and _ are "
                                              "wildcards, ASCII letters ignore case)."),
                               QStringLiteral("TEXT")});
             parser.addOption({QStringLiteral("source"), QStringLiteral("Only this source application."),
                               QStringLiteral("NAME")});
             parser.addOption({QStringLiteral("date"), QStringLiteral("Only records created that day."),
                               QStringLiteral("YYYY-MM-DD")});
             parser.addOption({QStringLiteral("starred"), QStringLiteral("Only starred records.")});
             parser.addOption(
                 {QStringLiteral("limit"),
                  QStringLiteral("At most N records (default %1).").arg(PromptStorage::DEFAULT_LIMIT),
                  QStringLiteral("N")});
         },
         run_list},
        {QStringLiteral("show"), QStringLiteral("[options] ID"), QStringLiteral("Show one record."),
         [](QCommandLineParser &parser) {
             parser.addPositionalArgument(QStringLiteral("ID"), QStringLiteral("The record's id."));
         },
         run_show},
        {QStringLiteral("stats"), QStringLiteral("[options]"),
         QStringLiteral("Count records in total, per source and per day, then the statistics' figures."),
         [](QCommandLineParser &parser) {
             parser.addOption({QStringLiteral("source"),
                               QStringLiteral("Figures of this source application only."),
                               QStringLiteral("NAME")});
             parser.addOption({QStringLiteral("since"), QStringLiteral("Figures from this day on."),
                               QStringLiteral("YYYY-MM-DD")});
             parser.addOption({QStringLiteral("until"), QStringLiteral("Figures up to this day, included."),
                               QStringLiteral("YYYY-MM-DD")});
         },
         run_stats},
    };
}

}  // namespace cli
