/*
 * Implements what every quillnest-cli command shares: output that turns a failed write into a
 * UserError, settings read on first use, the data directory, opening the library, and checks of
 * arguments and input. Both open functions pass through inspect_recovering, which rolls back an
 * interrupted write before PromptStorage::inspect classifies the file, so a foreign file is
 * refused before a connection is made, and an empty one unless `create` is given. Storage failures
 * reach the user through raise_open and raise_storage, with a damage hint only for a corrupt file
 * or one that is not a database. Standard input is read up to a byte ceiling, decoded strictly as
 * UTF-8, then checked against the record length limit.
 */
#include "cli/cli_common.h"

#include "core/common/field_limits.h"
#include "core/common/json_file.h"
#include "core/common/size_limits.h"
#include "core/common/text_utils.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cli {

// The message is kept as a QString as well as handed to runtime_error, so message() returns the
// text as given, without a round trip through what().
UserError::UserError(const QString &message) : std::runtime_error(message.toStdString()), message_(message) {}

void write_out(const QByteArray &bytes) {
    // errno is cleared first so that output_failure reports this write's error and not one left by
    // an earlier call; a short write and a failed flush both count as failure.
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0) {
        throw UserError(output_failure());
    }
}

QString output_failure() {
    // errno is read at once, before the string work below can change it; zero, where the call set
    // no code, falls back to the plain "write error".
    const int error = errno;
    return QStringLiteral("cannot write to standard output: %1; the output is incomplete")
        .arg(error != 0 ? QString::fromLocal8Bit(std::strerror(error)) : QStringLiteral("write error"));
}

bool close_stdout() {
    errno = 0;
    // The flush and the error flag are checked before fclose, and fclose runs even when they fail,
    // so the stream is closed in every case and a late error from a pipe or a full disk still
    // turns the result false.
    const bool flushed = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    return std::fclose(stdout) == 0 && flushed;
}

void write_err(const QByteArray &bytes) {
    // Failures here are ignored: there is nowhere left to report them.
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void print_line(const QString &line) {
    write_out(line.toUtf8() + '\n');
}

void print_json(const Json &value) {
    write_out(QByteArray::fromStdString(json_file::dump(value, 2)) + '\n');
}

Context::Context(QCommandLineParser &parser, QString command)
    : parser_(parser), command_(std::move(command)), json_(parser.isSet(QStringLiteral("json"))) {}

app_settings::AppSettings &Context::settings() {
    // The settings are built on first use and kept in the optional, so later calls return the same
    // object, and a command that never asks for them never reads the file.
    if (!settings_) {
        settings_.emplace();
    }
    return *settings_;
}

QString Context::data_dir() {
    if (!parser_.isSet(QStringLiteral("data-dir"))) {
        // Without --data-dir the settings' directory is returned as it stands; the existence check
        // below applies only to a given one.
        return settings().data_dir();
    }
    const QString dir = parser_.value(QStringLiteral("data-dir"));
    // A blank value is a usage error (exit 2), while a path that is not an existing directory is a
    // user error (exit 1); "--data-dir ' '" gives the usage message.
    if (dir.trimmed().isEmpty()) {
        throw UsageError(QStringLiteral("--data-dir needs a directory"));
    }
    if (!QFileInfo(dir).isDir()) {
        throw UserError(QStringLiteral("data directory does not exist: ") + dir);
    }
    // Made absolute so that the paths built from it do not depend on the working directory.
    return QDir(dir).absolutePath();
}

QString Context::db_path() {
    return QDir(data_dir()).filePath(QLatin1String(app_settings::DB_FILE_NAME));
}

namespace {

// What to do about a library file that is damaged or not a database at all; empty for other failures.
QString damage_hint(const StorageError &error) {
    // Only SQLITE_CORRUPT and SQLITE_NOTADB get the hint; its leading ". " lets it follow the
    // storage message directly.
    if (error.code() != SQLITE_CORRUPT && error.code() != SQLITE_NOTADB) {
        return {};
    }
    return QStringLiteral(
        ". The file is damaged or is no library; nothing was changed. Keep a copy of it, then put back a "
        "backup, or move it aside so that a new library is started (a sync pass brings back what the "
        "sync folder holds)");
}

// A failure to open as the user reads it; a locked library keeps its own wording.
[[noreturn]] void raise_open(const QString &path, const StorageError &error) {
    // A busy or locked file goes through raise_storage, so the user reads the message about
    // waiting instead of "cannot open".
    if (error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED) {
        raise_storage(error);
    }
    throw UserError(QStringLiteral("cannot open the library ") + path + QStringLiteral(": ") +
                    error.message() + damage_hint(error));
}

// Says on standard error what the command did beyond what was asked (a line, or under --json an
// object with a "note" member).
void note(const Context &context, const QString &text) {
    if (context.json()) {
        // Under --json the note is a one-line JSON object on standard error, which leaves standard
        // output holding only the command's own JSON.
        write_err(QByteArray::fromStdString(Json{{"note", u8(text)}}.dump()) + '\n');
    } else {
        write_err(QStringLiteral("quillnest-cli: note: %1\n").arg(text).toUtf8());
    }
}

// What the file holds. A writer that was stopped mid-change (a crash, kill -9, a power cut) leaves a
// journal that only a connection allowed to write can roll back; read-only, every read would fail,
// so the change is rolled back here first, when the folder allows it.
PromptStorage::FileKind inspect_recovering(const Context &context, const QString &path) {
    // Recovery runs before inspect so that inspect reads the file without a pending change.
    // NeedsWrite stops the command; Recovered only adds a note and goes on.
    switch (PromptStorage::recover_interrupted_write(path)) {
        case PromptStorage::Recovery::NotNeeded:
            break;
        case PromptStorage::Recovery::Recovered:
            note(context, QStringLiteral("the library held an unfinished change from a program that "
                                         "stopped mid-write; it was rolled back, and everything saved "
                                         "before it is kept"));
            break;
        case PromptStorage::Recovery::NeedsWrite:
            throw UserError(
                QStringLiteral("the library %1 holds an unfinished change from a program that stopped "
                               "mid-write, and it can only be rolled back by a program allowed to write "
                               "to its folder; nothing was changed. Make the folder and the file "
                               "writable (or run this once as their owner), then try again")
                    .arg(path));
    }
    return PromptStorage::inspect(path);
}

// The refusal for a file inspect classes as Foreign, shared by both open functions.
QString not_ours(const QString &path) {
    return QStringLiteral(
               "%1 is not a Quillnest library (another program's database?); it was left untouched")
        .arg(path);
}

}  // namespace

std::unique_ptr<PromptStorage> Context::open_library(bool create, bool own_device) {
    const QString dir = data_dir();
    const QString path = QDir(dir).filePath(QLatin1String(app_settings::DB_FILE_NAME));
    const QFileInfo info(path);
    // A folder or other non-file under the library's name is refused before anything tries to open
    // it.
    if (info.exists() && !info.isFile()) {
        throw UserError(QStringLiteral("not a library file: ") + path);
    }
    // A missing file is an error without `create`; with it, inspection is skipped and the
    // PromptStorage constructor gets the path directly.
    if (!info.exists() && !create) {
        throw UserError(QStringLiteral("no library in ") + dir + QStringLiteral(" (") +
                        QLatin1String(app_settings::DB_FILE_NAME) + QStringLiteral(" not found)"));
    }
    std::unique_ptr<PromptStorage> store;
    try {
        if (info.exists()) {
            // Looked at read-only first: tables are only ever added to our own file or an empty one.
            const PromptStorage::FileKind kind = inspect_recovering(*this, path);
            if (kind == PromptStorage::FileKind::Foreign) {
                throw UserError(not_ours(path));
            }
            // An empty file is accepted only with `create`.
            if (kind == PromptStorage::FileKind::Empty && !create) {
                throw UserError(QStringLiteral("no library in ") + dir + QStringLiteral(" (") + path +
                                QStringLiteral(" is empty)"));
            }
        }
        store = std::make_unique<PromptStorage>(path);
    } catch (const StorageError &error) {
        raise_open(path, error);
    }
    // Without own_device the store gets an empty device id.
    store->set_dedupe_rules(settings().values().dedupe_rules(),
                            own_device ? app_settings::device_id() : QString());
    return store;
}

std::unique_ptr<PromptStorage> Context::open_library_read_only() {
    const QString dir = data_dir();
    const QString path = QDir(dir).filePath(QLatin1String(app_settings::DB_FILE_NAME));
    const QFileInfo info(path);
    if (!info.exists()) {
        throw UserError(QStringLiteral("no library in ") + dir + QStringLiteral(" (") +
                        QLatin1String(app_settings::DB_FILE_NAME) + QStringLiteral(" not found)"));
    }
    if (!info.isFile()) {
        throw UserError(QStringLiteral("not a library file: ") + path);
    }
    std::unique_ptr<PromptStorage> store;
    try {
        // Each FileKind has its case; only Library goes on to open the file.
        switch (inspect_recovering(*this, path)) {
            case PromptStorage::FileKind::Library:
                break;
            case PromptStorage::FileKind::Empty:
                throw UserError(QStringLiteral("no library in ") + dir + QStringLiteral(" (") + path +
                                QStringLiteral(" is empty)"));
            case PromptStorage::FileKind::Foreign:
                throw UserError(not_ours(path));
        }
        // Opened ReadOnly with the system clock; a missing file never gets here, since it was
        // refused above.
        store = std::make_unique<PromptStorage>(path, system_clock(), PromptStorage::OpenMode::ReadOnly);
    } catch (const StorageError &error) {
        raise_open(path, error);
    }
    // No device id is passed here, unlike open_library with own_device.
    store->set_dedupe_rules(settings().values().dedupe_rules());
    return store;
}

void write_user_file(const QString &path, const QByteArray &bytes) {
    const QFileInfo info(path);
    // The folder is looked at on its own so that the message can name it; a missing folder and a
    // non-folder get different wording.
    const QFileInfo folder(info.absolutePath());
    if (!folder.exists()) {
        throw UserError(QStringLiteral("cannot write %1: the folder %2 does not exist")
                            .arg(path, QDir::toNativeSeparators(folder.filePath())));
    }
    if (!folder.isDir()) {
        throw UserError(QStringLiteral("cannot write %1: %2 is not a folder")
                            .arg(path, QDir::toNativeSeparators(folder.filePath())));
    }
    if (info.isDir()) {
        throw UserError(QStringLiteral("cannot write %1: it is a folder").arg(path));
    }
    // Only a regular file is replaced: a device, pipe or socket under the name (or a link to one)
    // would be swapped for a file of prompts, and as root a device node would be gone.
    if (info.exists() && !info.isFile()) {
        throw UserError(
            QStringLiteral("cannot write %1: it is not a regular file (a device, pipe or socket?); "
                           "give the name of a file or a new name")
                .arg(path));
    }
    // An export holds what the user typed: the owner's only, whatever the umask, and put in place whole.
    if (const QString error = json_file::write_file(path, bytes); !error.isEmpty()) {
        throw UserError(QStringLiteral("cannot write %1: %2").arg(path, error));
    }
}

void raise_storage(const StorageError &error) {
    if (error.code() == SQLITE_BUSY || error.code() == SQLITE_LOCKED) {
        // The seconds come from DEFAULT_BUSY_TIMEOUT_MS by integer division, so a timeout of 2500
        // ms would read "waited 2 s".
        throw UserError(
            QStringLiteral("the library is locked by another program (is Quillnest writing to it?); "
                           "waited %1 s, try again in a moment")
                .arg(PromptStorage::DEFAULT_BUSY_TIMEOUT_MS / 1000));
    }
    throw UserError(QStringLiteral("library error: ") + error.message() + damage_hint(error));
}

// Surrounding white space is allowed; zero, negative or non-numeric text is refused, so " 42 "
// gives 42 while "0" and "4x" throw.
qint64 parse_id(const QString &text) {
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    if (!ok || id <= 0) {
        throw UsageError(QStringLiteral("not a record id: '") + text + QStringLiteral("'"));
    }
    return id;
}

// Each argument may hold a comma-separated list with empty pieces skipped: {"3,,5", "7"} gives 3,
// 5, 7. Order and duplicates are kept, and an empty text gives no ids.
std::vector<qint64> parse_ids(const QStringList &texts) {
    std::vector<qint64> ids;
    for (const QString &text : texts) {
        for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            ids.push_back(parse_id(part));
        }
    }
    return ids;
}

// Unlike parse_id, zero is accepted; `option` is the name without its dashes, which the message
// adds.
int parse_count(const QString &option, const QString &text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < 0) {
        throw UsageError(QStringLiteral("--") + option +
                         QStringLiteral(" needs a whole number of 0 or more, not '") + text +
                         QStringLiteral("'"));
    }
    return value;
}

QString parse_date(const QString &text) {
    // An empty text, meaning no date given, is returned without parsing.
    if (text.isEmpty()) {
        return text;
    }
    const QDate date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    // The length check demands exactly ten characters, a zero-padded year, month and day, and
    // isValid refuses a day that does not exist, such as the thirtieth of February.
    if (text.size() != 10 || !date.isValid()) {
        throw UsageError(QStringLiteral("invalid date '") + text + QStringLiteral("' (expected YYYY-MM-DD)"));
    }
    return text;
}

std::optional<QString> decode_utf8(const QByteArray &bytes) {
    // The whole buffer is decoded in one call, and hasError reports any invalid sequence, so a
    // single bad byte rejects all the input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    // Only a mark at the very start is removed; one further in stays in the text.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);  // a byte-order mark some editors write is not part of the text
    }
    return text;
}

QByteArray read_stdin(qint64 max_bytes, const QString &what) {
    QByteArray bytes;
    char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // The limit is checked before each append, so the buffer never grows past max_bytes, and
        // input of exactly max_bytes is accepted.
        if (bytes.size() + qint64(n) > max_bytes) {
            throw UserError(QStringLiteral("%1 is larger than %2; nothing was done")
                                .arg(what, size_limits::describe(max_bytes)));
        }
        bytes.append(buffer, qsizetype(n));
    }
    return bytes;
}

QString read_stdin_utf8() {
    // UTF-8 takes at most four bytes a character.
    const std::optional<QString> text =
        decode_utf8(read_stdin(qint64(size_limits::MAX_RECORD_CHARS) * 4, QStringLiteral("standard input")));
    if (!text) {
        throw UserError(QStringLiteral("standard input is not UTF-8 text"));
    }
    return *text;
}

QString input_text(Context &context) {
    const QStringList args = context.positionals();
    // Several positionals are refused rather than joined, so an unquoted text with spaces fails
    // instead of being silently glued together.
    if (args.size() > 1) {
        throw UsageError(
            QStringLiteral("give the text as one argument (quote it), or '-' to read standard input"));
    }
    // No positional, or a lone "-", reads standard input; any other single argument is the text
    // itself.
    const QString raw =
        (args.isEmpty() || args.front() == QLatin1String("-")) ? read_stdin_utf8() : args.front();
    // A NUL is no part of a prompt (no one types one); a text of nothing else is empty.
    QString text = text::trimmed(field_limits::without_nul(raw));
    if (text.isEmpty()) {
        throw UserError(QStringLiteral("the text is empty"));
    }
    const qsizetype length = text::length(text);
    // The limit is compared with text::length, not with the QString's UTF-16 size.
    if (length > size_limits::MAX_RECORD_CHARS) {
        throw UserError(
            QStringLiteral("the text has %1 characters; a prompt may have at most %2, so nothing was done")
                .arg(length)
                .arg(size_limits::MAX_RECORD_CHARS));
    }
    return text;
}

Json record_json(const PromptRecord &record) {
    Json json = record.to_json();
    for (auto it = json.begin(); it != json.end(); ++it) {
        // Only top-level null members become ""; nested values are left as they are.
        if (it->is_null()) {
            *it = "";
        }
    }
    return json;
}

}  // namespace cli
