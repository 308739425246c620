#pragma once

#include "core/library/database.h"
#include "core/settings/app_settings.h"

#include <QByteArray>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

// The shared parts of quillnest-cli: errors with their exit status, output, argument checks and
// opening the library the way the program does.
namespace cli {

using Json = nlohmann::ordered_json;

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_USER = 1;   // bad input or state: a one-line message on standard error
inline constexpr int EXIT_USAGE = 2;  // the command line itself is wrong

// Something the user asked for cannot be done (unknown id, no library, locked library, ...).
class UserError : public std::runtime_error {
public:
    explicit UserError(const QString &message);
    QString message() const { return message_; }

private:
    QString message_;
};

// The command line is malformed (unknown command or option, missing or malformed argument).
class UsageError : public UserError {
public:
    using UserError::UserError;
};

// Writes bytes to standard output / standard error unchanged. A write to standard output that fails
// (a full disk, a closed pipe) throws UserError: a command must never seem to succeed then.
void write_out(const QByteArray &bytes);
// Why the last write to standard output failed, from errno.
QString output_failure();
// Flushes and closes standard output; false when anything written could not be delivered.
bool close_stdout();
void write_err(const QByteArray &bytes);
// A line of text (UTF-8) with a line feed.
void print_line(const QString &line = QString());
// One JSON value, two blanks of indentation, UTF-8 unescaped, shortest round-trip numbers.
void print_json(const Json &value);

// Text of a QString for a JSON member.
inline std::string u8(const QString &s) {
    return s.toStdString();
}

// What every command gets: its parsed command line and the global options.
class Context {
public:
    Context(QCommandLineParser &parser, QString command);

    QCommandLineParser &parser() { return parser_; }
    const QString &command() const { return command_; }
    bool json() const { return json_; }
    QStringList positionals() const { return parser_.positionalArguments(); }
    bool is_set(const QString &option) const { return parser_.isSet(option); }
    QString value(const QString &option) const { return parser_.value(option); }

    // The settings, read once.
    app_settings::AppSettings &settings();
    // The data directory: --data-dir, else the settings' one. A given directory must exist.
    QString data_dir();
    QString db_path();

    // Opens the library with the settings' de-duplication rules installed. `create` allows making a
    // new library in an existing data directory; without it a missing library is an error. `own_device`
    // gives the store this device's id (saved in the settings when there is none yet). Another
    // program's database of the same name is refused and left as it is.
    std::unique_ptr<PromptStorage> open_library(bool create, bool own_device = false);
    // The library for a command that only reads: opened read-only, so the file is never written (no
    // schema, no migration); a missing, empty or foreign file is refused.
    std::unique_ptr<PromptStorage> open_library_read_only();

private:
    QCommandLineParser &parser_;
    QString command_;
    bool json_ = false;
    std::optional<app_settings::AppSettings> settings_;
};

// Writes a file the user named: its folder must exist already; any failure says why.
void write_user_file(const QString &path, const QByteArray &bytes);

// A library failure as the user reads it; a busy or locked database gets its own wording.
[[noreturn]] void raise_storage(const StorageError &error);

// Argument checks; each throws UsageError with a message naming the bad value.
qint64 parse_id(const QString &text);
std::vector<qint64> parse_ids(const QStringList &texts);
int parse_count(const QString &option, const QString &text);
// YYYY-MM-DD that names a real day; empty stays empty.
QString parse_date(const QString &text);

// The text of a command: the one positional argument, or standard input when it is "-" or absent.
// Standard input must be UTF-8. Surrounding white space is removed, as capture does. A text longer than
// a record may be is refused.
QString input_text(Context &context);
// Reads all of standard input; UserError naming `what` when it holds more than max_bytes.
QByteArray read_stdin(qint64 max_bytes, const QString &what);
// Reads all of standard input as UTF-8, at most the bytes of the longest record; UserError when it is
// not UTF-8 or too long.
QString read_stdin_utf8();
// Decodes UTF-8 strictly; no value when the bytes are not UTF-8.
std::optional<QString> decode_utf8(const QByteArray &bytes);

// The record as JSON (the prompt record's field names). Every text field is a string, empty when the
// library holds no value, so a field never changes its type between records or commands.
Json record_json(const PromptRecord &record);

// One subcommand.
struct Command {
    QString name;
    QString syntax;   // what follows the name in the usage line, e.g. "[options] ID"
    QString summary;  // one line for the command list
    std::function<void(QCommandLineParser &)> add_options;
    std::function<int(Context &)> run;
};

// Every command, in the order the help lists them; each group lives in its own file.
std::vector<Command> query_commands();     // list, show, stats
std::vector<Command> save_commands();      // add, explain
std::vector<Command> manage_commands();    // delete, tidy, star, unstar, tag
std::vector<Command> exchange_commands();  // export, import, sync
std::vector<Command> analyze_commands();   // analyze
std::vector<Command> history_commands();   // import-history

}  // namespace cli
