// import-history: the prompts of a ChatGPT or Claude data export, or of a plain list, into the library.

#include "cli/cli_common.h"
#include "core/history/history_error.h"
#include "core/history/history_file.h"
#include "core/library/history_import.h"

namespace cli {

namespace {

// Runs import-history, which turns a chat export or a plain list into library records.
// history::read_history reads the whole file into rows before the library is opened, so a file
// that fails to read changes nothing. history::import_rows then filters and stores those rows, or
// only counts them on a dry run. That filtering uses ImportOptions built from --since, the capture
// range in the settings and the sensitive-text setting. The rest of the file formats the
// ReadCounts and ImportSummary that come back, either as one JSON report or as a few text lines.
Json counts_json(const history::ImportCounts &c) {
    return Json{{"added", c.added},         {"folded", c.folded},     {"already", c.already},
                {"too_short", c.too_short}, {"too_long", c.too_long}, {"sensitive", c.sensitive},
                {"empty", c.empty},         {"bad_time", c.bad_time}, {"older", c.older}};
}

Json report_json(const QString &path, const history::ReadResult &read, const history::ImportSummary &summary,
                 bool dry_run) {
    Json sources = Json::object();
    for (const auto &[source, counts] : summary.per_source) {
        // Each source gets its own counts object, keyed by its name.
        sources[u8(source)] = counts_json(counts);
    }
    Json report{{"file", u8(path)},
                {"format", u8(history::format_name(read.format))},
                {"dry_run", dry_run},
                {"conversations", read.counts.conversations},
                {"prompts", read.counts.prompts},
                {"non_text", read.counts.non_text},
                {"unknown_type", read.counts.unknown_type}};
    const Json totals = counts_json(summary.total);
    // The totals go into the top level next to the read counts. None of their nine keys clashes
    // with "file", "format" or the read fields, so nothing is overwritten.
    for (const auto &[key, value] : totals.items()) {
        report[key] = value;
    }
    report["sources"] = std::move(sources);
    return report;
}

// "12 too short, 1 sensitive": the reasons that occurred, in the gates' order.
QString skipped_text(const history::ImportCounts &c, const history::ReadCounts &read) {
    // Reasons come from both the import counts and the read counts. Zero counts are left out, so
    // too_short 12 and sensitive 1 give "12 too short, 1 holding a secret".
    const std::pair<qint64, const char *> reasons[] = {
        {c.empty, "empty"},
        {read.non_text, "images or files"},
        {read.unknown_type, "not text"},
        {c.bad_time, "without a valid time"},
        {c.older, "before --since"},
        {c.too_short, "too short"},
        {c.too_long, "too long"},
        {c.sensitive, "holding a secret"},
    };
    QStringList parts;
    for (const auto &[count, reason] : reasons) {
        if (count > 0) {
            parts << QStringLiteral("%1 %2").arg(count).arg(QLatin1String(reason));
        }
    }
    // Returns an empty string when nothing was skipped, and print_report then prints no skipped
    // line.
    return parts.join(QStringLiteral(", "));
}

void print_report(const history::ReadResult &read, const history::ImportSummary &summary, bool dry_run) {
    const history::ImportCounts &t = summary.total;
    // On a dry run the line begins with a note that nothing was written.
    print_line(QStringLiteral("%1%2 added, %3 folded into other prompts, %4 already in the library")
                   .arg(dry_run ? QStringLiteral("dry run, nothing written: ") : QString())
                   .arg(t.added)
                   .arg(t.folded)
                   .arg(t.already));
    const QString skipped = skipped_text(t, read.counts);
    if (!skipped.isEmpty()) {
        print_line(QStringLiteral("skipped: ") + skipped);
    }
    // Lines per source are printed only when more than one source occurred; with one source they
    // would repeat the totals.
    if (summary.per_source.size() > 1) {
        for (const auto &[source, c] : summary.per_source) {
            print_line(QStringLiteral("  %1: %2 added, %3 folded, %4 already in the library")
                           .arg(source)
                           .arg(c.added)
                           .arg(c.folded)
                           .arg(c.already));
        }
    }
}

int run_import_history(Context &context) {
    const QStringList args = context.positionals();
    if (args.size() != 1) {
        throw UsageError(
            QStringLiteral("import-history needs one file (the export's .zip or the JSON inside it)"));
    }
    history::ReadOptions read_options;
    // Without --format, read_options keeps its default format.
    if (context.is_set(QStringLiteral("format"))) {
        const std::optional<history::Format> format =
            history::format_from_name(context.value(QStringLiteral("format")));
        if (!format) {
            throw UsageError(QStringLiteral("--format is auto, chatgpt, claude, jsonl or csv, not '") +
                             context.value(QStringLiteral("format")) + QStringLiteral("'"));
        }
        read_options.format = *format;
    }
    if (context.is_set(QStringLiteral("source"))) {
        // The name is trimmed, so a name made only of blanks is refused as empty.
        read_options.source = context.value(QStringLiteral("source")).trimmed();
        if (read_options.source.isEmpty()) {
            throw UsageError(QStringLiteral("--source needs a name"));
        }
    }
    history::ImportOptions options;
    options.dry_run = context.is_set(QStringLiteral("dry-run"));
    if (context.is_set(QStringLiteral("since"))) {
        const QString day = parse_date(context.value(QStringLiteral("since")));
        // --since becomes midnight at the start of that day, so prompts from the whole day are
        // included.
        options.since = QDateTime(QDate::fromString(day, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    }
    // The minimum and maximum lengths come from the capture range in the settings.
    std::tie(options.min_chars, options.max_chars) = context.settings().values().capture_range();
    // Secrets are blocked only while the setting asks for it and --allow-sensitive is absent.
    options.block_sensitive =
        !context.is_set(QStringLiteral("allow-sensitive")) && app_settings::block_sensitive();

    // The whole file is read before the library is opened: a bad file changes nothing.
    const QString &path = args.front();
    history::ReadResult read;
    try {
        read = history::read_history(path, read_options);
    } catch (const history::HistoryError &error) {
        // "; nothing imported" is added only when the reader's message does not already say so, so
        // the phrase never appears twice.
        throw UserError(path + QStringLiteral(": ") + error.message() +
                        (error.message().contains(QStringLiteral("nothing imported"))
                             ? QString()
                             : QStringLiteral("; nothing imported")));
    }
    // A dry run opens the library read-only.
    auto store = options.dry_run ? context.open_library_read_only() : context.open_library(true, true);
    // The rows are moved into the import, so read.rows is not used after this. The report relies
    // only on read.format and read.counts.
    const history::ImportSummary summary = history::import_rows(*store, std::move(read.rows), options);
    if (context.json()) {
        print_json(report_json(path, read, summary, options.dry_run));
    } else {
        print_report(read, summary, options.dry_run);
    }
    return EXIT_OK;
}

}  // namespace

// Registers import-history with its options, positional FILE and run function.
std::vector<Command> history_commands() {
    return {
        {QStringLiteral("import-history"), QStringLiteral("[options] FILE"),
         QStringLiteral(
             "Import the prompts of a ChatGPT or Claude data export (.zip or its conversations.json) "
             "or of a JSON Lines / CSV list."),
         [](QCommandLineParser &parser) {
             parser.addOption({QStringLiteral("format"),
                               QStringLiteral("auto (default), chatgpt, claude, jsonl or csv."),
                               QStringLiteral("FORMAT")});
             parser.addOption({QStringLiteral("source"),
                               QStringLiteral("Store every prompt under this source name."),
                               QStringLiteral("NAME")});
             parser.addOption({QStringLiteral("since"),
                               QStringLiteral("Only prompts from this day on (YYYY-MM-DD)."),
                               QStringLiteral("DATE")});
             parser.addOption({QStringLiteral("dry-run"), QStringLiteral("Count only; write nothing.")});
             parser.addOption(
                 {QStringLiteral("allow-sensitive"),
                  QStringLiteral("Import prompts that hold a password, key or card number all the same "
                                 "(otherwise left out while capture blocks such texts).")});
             parser.addPositionalArgument(QStringLiteral("FILE"),
                                          QStringLiteral("The export as downloaded."));
         },
         run_import_history},
    };
}

}  // namespace cli
