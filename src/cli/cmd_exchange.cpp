// export, import and sync: records in and out of the library.

#include "cli/cli_common.h"
#include "core/common/json_file.h"
#include "core/common/version.h"
#include "core/library/markdown_export.h"
#include "core/settings/lang.h"
#include "core/sync/sync.h"

#include <QDateTime>
#include <QFile>

namespace cli {

namespace {

QByteArray read_input_file(const QString &path) {
    if (path == QLatin1String("-")) {
        QByteArray bytes;
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            bytes.append(buffer, qsizetype(n));
        }
        return bytes;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UserError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }
    return file.readAll();
}

int run_export(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("export takes no arguments (use --output FILE)"));
    }
    const QString format = context.is_set(QStringLiteral("format")) ? context.value(QStringLiteral("format"))
                                                                    : QStringLiteral("md");
    if (format != QLatin1String("md") && format != QLatin1String("json")) {
        throw UsageError(QStringLiteral("--format is md or json, not '") + format + QStringLiteral("'"));
    }
    const bool to_file = context.is_set(QStringLiteral("output"));
    const QString output = context.value(QStringLiteral("output"));
    if (to_file && output.isEmpty()) {
        throw UsageError(QStringLiteral("--output needs a file name"));
    }
    auto store = context.open_library(false);

    QByteArray bytes;
    qsizetype count = 0;
    Json records = Json::array();
    if (format == QLatin1String("md")) {
        const std::vector<PromptRecord> prompts = store->get_all_prompts();
        count = qsizetype(prompts.size());
        bytes = markdown_export::render(prompts, lang::code(), QDateTime::currentDateTime());
    } else {
        for (SyncRecord &record : store->all_records_for_sync()) {
            records.push_back(std::move(record));
        }
        count = qsizetype(records.size());
        bytes = QByteArray::fromStdString(json_file::dump(records, 2)) + '\n';
    }

    if (to_file) {
        if (!json_file::write_bytes_atomic(output, bytes)) {
            throw UserError(QStringLiteral("cannot write ") + output);
        }
        if (context.json()) {
            print_json(Json{{"format", u8(format)}, {"output", u8(output)}, {"count", count}});
        } else {
            print_line(QStringLiteral("exported %1 record(s) to %2").arg(count).arg(output));
        }
    } else if (context.json() && format == QLatin1String("md")) {
        print_json(Json{{"format", "md"}, {"count", count}, {"markdown", bytes.toStdString()}});
    } else {
        write_out(bytes);
    }
    return EXIT_OK;
}

int run_import(Context &context) {
    const QStringList args = context.positionals();
    if (args.size() != 1) {
        throw UsageError(QStringLiteral("import needs one file ('-' for standard input)"));
    }
    const QString path = args.front();
    const std::optional<QString> text = decode_utf8(read_input_file(path));
    if (!text) {
        throw UserError(path + QStringLiteral(" is not UTF-8 text; nothing imported"));
    }
    const Json records = Json::parse(text->toStdString(), nullptr, false);
    if (records.is_discarded()) {
        throw UserError(path + QStringLiteral(" is not valid JSON; nothing imported"));
    }
    if (!records.is_array()) {
        throw UserError(path + QStringLiteral(" does not hold a JSON array of records; nothing imported"));
    }
    auto store = context.open_library(true);
    int added = 0;
    int updated = 0;
    int kept = 0;
    int bad = 0;
    for (const MergeOutcome outcome : store->upsert_sync_records(records.get<SyncRecords>())) {
        switch (outcome) {
            case MergeOutcome::Added:
                ++added;
                break;
            case MergeOutcome::Updated:
                ++updated;
                break;
            case MergeOutcome::Kept:
                ++kept;
                break;
            case MergeOutcome::Bad:
                ++bad;
                break;
        }
    }
    if (context.json()) {
        print_json(Json{
            {"total", records.size()}, {"added", added}, {"updated", updated}, {"kept", kept}, {"bad", bad}});
    } else {
        print_line(QStringLiteral("%1 record(s): added %2, updated %3, kept %4, bad %5")
                       .arg(records.size())
                       .arg(added)
                       .arg(updated)
                       .arg(kept)
                       .arg(bad));
    }
    return EXIT_OK;
}

int run_sync(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("sync takes no arguments (use --dir DIR)"));
    }
    QString dir = context.value(QStringLiteral("dir"));
    if (!context.is_set(QStringLiteral("dir"))) {
        const Json saved = context.settings().get("sync_dir", "");
        dir = saved.is_string() ? QString::fromStdString(saved.get<std::string>()) : QString();
    }
    auto store = context.open_library(true, true);
    CloudFolderSync sync(*store, store->device_id(), dir, true, QLatin1String(version::VERSION));
    const SyncResult result = sync.sync();
    if (context.json()) {
        print_json(Json{{"ok", result.ok},
                        {"added", result.added},
                        {"updated", result.updated},
                        {"kept", result.kept},
                        {"pushed", result.pushed},
                        {"skipped", result.skipped},
                        {"files", result.files},
                        {"msg", u8(result.msg)}});
        return result.ok ? EXIT_OK : EXIT_USER;
    }
    if (!result.ok) {
        throw UserError(result.msg);
    }
    print_line(result.msg);
    return EXIT_OK;
}

}  // namespace

std::vector<Command> exchange_commands() {
    return {
        {QStringLiteral("export"), QStringLiteral("[options]"),
         QStringLiteral("Export every record: Markdown as the program exports, or JSON sync records."),
         [](QCommandLineParser &parser) {
             parser.addOption(
                 {QStringLiteral("format"),
                  QStringLiteral("md (live records, as the program's export) or json (every record, "
                                 "deletions included, as sync records). Default md."),
                  QStringLiteral("md|json")});
             parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                               QStringLiteral("Write to FILE instead of standard output."),
                               QStringLiteral("FILE")});
         },
         run_export},
        {QStringLiteral("import"), QStringLiteral("[options] FILE"),
         QStringLiteral("Merge a JSON array of sync records into the library (newest change wins)."),
         [](QCommandLineParser &parser) {
             parser.addPositionalArgument(QStringLiteral("FILE"),
                                          QStringLiteral("JSON file ('-' reads standard input)."));
         },
         run_import},
        {QStringLiteral("sync"), QStringLiteral("[options]"),
         QStringLiteral("Run one merge pass with the sync folder and print its result."),
         [](QCommandLineParser &parser) {
             parser.addOption({QStringLiteral("dir"),
                               QStringLiteral("Sync directory (default: the one in the settings)."),
                               QStringLiteral("DIR")});
         },
         run_sync},
    };
}

}  // namespace cli
