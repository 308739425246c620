// export, import and sync: records in and out of the library.

#include "app/sync_identity.h"
#include "cli/cli_common.h"
#include "core/common/clock.h"
#include "core/common/json_file.h"
#include "core/common/sensitive.h"
#include "core/common/size_limits.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "core/library/markdown_export.h"
#include "core/library/record_checks.h"
#include "core/settings/lang.h"
#include "core/sync/sync.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <limits>

namespace cli {

namespace {

// Runs the export, import and sync commands, which move records between the library and files,
// standard input or a sync folder. Export either renders live prompts as Markdown or dumps every
// sync record as a JSON array, with linked tag names written into each record's tags text. Import
// reads one file under a size cap, requires UTF-8 and a JSON array within the depth bound, and
// drops records that fail record_checks. It upserts the rest, then links tag names to the records
// that were newly added. Sync runs a single CloudFolderSync pass, and exchange_commands ties each
// command to its options and run function.
QByteArray read_input_file(const QString &path) {
    const qint64 cap = size_limits::MAX_RECORDS_FILE_BYTES;
    // "-" is read through read_stdin, under the same byte cap as a named file.
    if (path == QLatin1String("-")) {
        return read_stdin(cap, QStringLiteral("standard input"));
    }
    // A pipe or device under a file name would block or never end; standard input is "-".
    const QFileInfo info(path);
    // A path that does not exist falls through to open(), so the user sees the system's own error
    // text. Directories, pipes and devices are refused here.
    if (info.exists() && !info.isFile()) {
        throw UserError(path + QStringLiteral(" is not a regular file (for a pipe, give '-' and send it to "
                                              "standard input); nothing imported"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw UserError(QStringLiteral("cannot read ") + path + QStringLiteral(": ") + file.errorString());
    }
    // The reported size is checked before any byte is read, so an oversized file fails at once.
    if (file.size() > cap) {
        throw UserError(
            QStringLiteral("%1 is larger than %2; nothing imported").arg(path, size_limits::describe(cap)));
    }
    QByteArray bytes = size_limits::read_at_most(file, cap);
    // The file can change between size() and the read, so the bytes actually read are checked
    // against the cap again.
    if (bytes.size() > cap) {
        throw UserError(
            QStringLiteral("%1 is larger than %2; nothing imported").arg(path, size_limits::describe(cap)));
    }
    return bytes;
}

// What an import holds that the user should hear about: records whose text holds a secret (kept all
// the same: they are the user's own) and records too long to be a prompt (left out).
struct ImportNotes {
    // Records kept although their content holds a secret.
    int sensitive = 0;
    // Records whose content is over MAX_RECORD_CHARS.
    int too_long = 0;
};

ImportNotes notes_on(const SyncRecords &records) {
    ImportNotes notes;
    for (const SyncRecord &record : records) {
        const QString content = QString::fromStdString(sync_record::text(record, "content"));
        // The else-if means a record counts once at most: a too-long text that also holds a key
        // counts only as too_long.
        if (text::length(content) > size_limits::MAX_RECORD_CHARS) {
            ++notes.too_long;
        } else if (sensitive::is_sensitive(content)) {
            ++notes.sensitive;
        }
    }
    return notes;
}

// The tag names a record carries: its "tags" text holds a JSON array of names.
QStringList tag_names_of(const Json &record) {
    QStringList names;
    // A tags text that is missing, not valid JSON or not an array gives no names. Only non-empty
    // strings are kept, and duplicates stay: ["a", "", 3, "b"] gives a, b.
    const std::optional<Json> array = json_file::parse_bounded(sync_record::text(record, "tags")).value;
    if (array && array->is_array()) {
        for (const Json &name : *array) {
            if (name.is_string() && !name.get<std::string>().empty()) {
                names << QString::fromStdString(name.get<std::string>());
            }
        }
    }
    return names;
}

// A record new to this library gets its tag names linked, as the program's tags are.
void link_tags(PromptStorage &store, const Json &record, const QStringList &names) {
    // An empty list returns before any lookup, so it never clears tags.
    if (names.isEmpty()) {
        return;
    }
    // The uuid leads back to the row the upsert just wrote. If no row matches, nothing is linked.
    if (const std::optional<qint64> id =
            store.id_for_uuid(QString::fromStdString(sync_record::uuid(record)))) {
        store.update_tags(*id, names);
    }
}

// Exported records carry the names of the tags linked to them (the tags column only holds the names
// given when the text was first saved), in the same JSON array text.
void with_linked_tags(PromptStorage &store, SyncRecords &records) {
    // One lookup fetches the linked names of every record. When nothing is linked at all, records
    // go out with their stored tags text.
    const QHash<QString, QStringList> linked = store.tag_names_by_uuid();
    if (linked.isEmpty()) {
        return;
    }
    for (SyncRecord &record : records) {
        const auto names = linked.constFind(QString::fromStdString(sync_record::uuid(record)));
        if (names != linked.constEnd()) {
            // Only records that have linked names get their tags text replaced; the rest keep the
            // stored column.
            record["tags"] = tags_json_text(*names).toStdString();
        }
    }
}

int run_export(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("export takes no arguments (use --output FILE)"));
    }
    // Without --format the export is Markdown.
    const QString format = context.is_set(QStringLiteral("format")) ? context.value(QStringLiteral("format"))
                                                                    : QStringLiteral("md");
    if (format != QLatin1String("md") && format != QLatin1String("json")) {
        throw UsageError(QStringLiteral("--format is md or json, not '") + format + QStringLiteral("'"));
    }
    const bool to_file = context.is_set(QStringLiteral("output"));
    const QString output = context.value(QStringLiteral("output"));
    // to_file comes from is_set, so "--output" with an empty value is refused rather than falling
    // back to standard output.
    if (to_file && output.isEmpty()) {
        throw UsageError(QStringLiteral("--output needs a file name"));
    }
    std::optional<int> limit;
    if (context.is_set(QStringLiteral("limit"))) {
        limit = parse_count(QStringLiteral("limit"), context.value(QStringLiteral("limit")));
    }
    auto store = context.open_library_read_only();

    QByteArray bytes;
    qsizetype count = 0;
    Json records = Json::array();
    if (format == QLatin1String("md")) {
        // Every live record unless a limit is given; the program's window shows only the newest few
        // thousand, an export from here is for the whole library.
        const std::vector<PromptRecord> prompts =
            store->all_prompts({}, {}, limit.value_or(std::numeric_limits<int>::max()));
        count = qsizetype(prompts.size());
        // The Markdown uses the current language code and the time of this run.
        bytes = markdown_export::render(prompts, lang::code(), system_clock().now());
    } else {
        SyncRecords all = store->all_records_for_sync();
        // Linked tags are filled in before the limit trims the list. Trimming does not change
        // which names a kept record carries.
        with_linked_tags(*store, all);
        if (limit && all.size() > size_t(*limit)) {
            // Keeps the last *limit entries. For example, 10 records with --limit 3 erases the
            // first 7 and keeps the 3 highest ids.
            all.erase(all.begin(), all.end() - *limit);  // the newest rows: ids ascend
        }
        for (SyncRecord &record : all) {
            records.push_back(std::move(record));
        }
        count = qsizetype(records.size());
        // Indented by 2, with a trailing newline so the file ends on a full line.
        bytes = QByteArray::fromStdString(json_file::dump(records, 2)) + '\n';
    }

    if (to_file) {
        write_user_file(output, bytes);
        // Writing to a file prints only a summary, as JSON or as text.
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
    const QString &path = args.front();
    // Bytes that are not valid UTF-8 give no text and stop the import.
    const std::optional<QString> text = decode_utf8(read_input_file(path));
    if (!text) {
        throw UserError(path + QStringLiteral(" is not UTF-8 text; nothing imported"));
    }
    const json_file::Parsed parsed = json_file::parse_bounded(text->toStdString());
    // Depth is checked before value so that a too-deep file gets its own message and not the
    // generic invalid-JSON one.
    if (parsed.too_deep) {
        throw UserError(path + QStringLiteral(" nests arrays or objects more than %1 deep, which no record "
                                              "does; nothing imported")
                                   .arg(json_file::MAX_DEPTH));
    }
    if (!parsed.value) {
        throw UserError(path + QStringLiteral(" is not valid JSON; nothing imported"));
    }
    const Json &records = *parsed.value;
    if (!records.is_array()) {
        throw UserError(path + QStringLiteral(" does not hold a JSON array of records; nothing imported"));
    }
    // The notes cover every element of the array before validation, so they may count records that
    // are refused just below.
    const ImportNotes notes = notes_on(records.get_ref<const SyncRecords &>());
    // Records a library could not order or count are refused here, before they can win a merge.
    SyncRecords valid;
    // Runs in step with valid: tags[i] holds the names parsed from valid[i].
    std::vector<QStringList> tags;
    int bad = 0;
    for (const Json &record : records) {
        if (!record_checks::is_valid(record)) {
            ++bad;
            continue;
        }
        // Tag names are parsed from the incoming record here, since after the upsert only the
        // library's copy is at hand.
        tags.push_back(tag_names_of(record));
        valid.push_back(record);
    }
    auto store = context.open_library(true);
    int added = 0;
    int updated = 0;
    int kept = 0;
    // Outcomes are read by index into valid and tags, and the loop is bounded by outcomes.size().
    const std::vector<MergeOutcome> outcomes = store->upsert_sync_records(valid);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        switch (outcomes[i]) {
            case MergeOutcome::Added:
                ++added;
                // Only Added records get the incoming tag names linked; Updated and Kept records
                // keep the library's links.
                link_tags(*store, valid[i], tags[i]);
                break;
            case MergeOutcome::Updated:
                ++updated;
                break;
            case MergeOutcome::Kept:
                ++kept;
                break;
            case MergeOutcome::Bad:
                // Records the upsert rejects join those refused by record_checks in one bad count.
                ++bad;
                break;
        }
    }
    if (context.json()) {
        // total is the size of the raw array, invalid elements included.
        print_json(Json{{"total", records.size()},
                        {"added", added},
                        {"updated", updated},
                        {"kept", kept},
                        {"bad", bad},
                        {"sensitive", notes.sensitive},
                        {"too_long", notes.too_long}});
    } else {
        print_line(QStringLiteral("%1 record(s): added %2, updated %3, kept %4, bad %5")
                       .arg(records.size())
                       .arg(added)
                       .arg(updated)
                       .arg(kept)
                       .arg(bad));
        if (notes.sensitive > 0) {
            print_line(
                QStringLiteral("%1 record(s) hold a password, key or card number; they were imported as "
                               "they are")
                    .arg(notes.sensitive));
        }
        if (notes.too_long > 0) {
            print_line(QStringLiteral("%1 record(s) longer than %2 characters were left out (counted as bad)")
                           .arg(notes.too_long)
                           .arg(size_limits::MAX_RECORD_CHARS));
        }
    }
    return EXIT_OK;
}

// Converts each string to UTF-8 for the JSON report; an empty list gives [].
Json string_list(const QStringList &list) {
    Json out = Json::array();
    for (const QString &s : list) {
        out.push_back(u8(s));
    }
    return out;
}

int run_sync(Context &context) {
    if (!context.positionals().isEmpty()) {
        throw UsageError(QStringLiteral("sync takes no arguments (use --dir DIR)"));
    }
    QString dir = context.value(QStringLiteral("dir"));
    if (!context.is_set(QStringLiteral("dir"))) {
        // Without --dir, the folder saved in the settings is used.
        dir = context.settings().values().sync_dir;
    }
    auto store = context.open_library(true, true);
    // Checked after the library is opened. If the device id cannot be persisted, the run stops
    // before any sync work starts.
    if (!app_settings::device_id_saved()) {
        throw UserError(QStringLiteral("this device's id cannot be saved in ") +
                        app_settings::settings_path() +
                        QStringLiteral(", so every run would sync as a new device; sync is off until that "
                                       "file can be written"));
    }
    // The library's device id, the folder and the program version go to the sync.
    CloudFolderSync sync(*store, store->device_id(), dir, true, QLatin1String(version::VERSION));
    // The identity has to be set before sync() runs the pass.
    sync.set_identity(settings_sync_identity());
    const SyncResult result = sync.sync();
    if (context.json()) {
        print_json(Json{{"ok", result.ok},
                        {"added", result.added},
                        {"updated", result.updated},
                        {"kept", result.kept},
                        {"pushed", result.pushed},
                        {"skipped", result.skipped},
                        {"files", result.files},
                        {"unreadable", result.unreadable},
                        {"not_files", string_list(result.not_files)},
                        {"refused", result.refused},
                        {"over_budget", string_list(result.over_budget)},
                        {"from_backup", string_list(result.from_backup)},
                        {"new_device_id", u8(result.new_device_id)},
                        {"msg", u8(result.msg)}});
        // In JSON mode a failed pass still prints the whole result and returns EXIT_USER, instead
        // of throwing as text mode does.
        return result.ok ? EXIT_OK : EXIT_USER;
    }
    if (!result.ok) {
        throw UserError(result.msg);
    }
    print_line(result.msg);
    return EXIT_OK;
}

}  // namespace

// Each entry holds the name, a usage line, a description, a callback that declares options, and
// the run function.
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
             // "-o" is a short alias for --output.
             parser.addOption({{QStringLiteral("o"), QStringLiteral("output")},
                               QStringLiteral("Write to FILE instead of standard output."),
                               QStringLiteral("FILE")});
             parser.addOption({QStringLiteral("limit"),
                               QStringLiteral("Only the newest N records (default: every record)."),
                               QStringLiteral("N")});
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
