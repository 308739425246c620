// quillnest-cli: the prompt library from a terminal. Reads the same settings and library as the
// program, never captures keys and never needs a display.

#include "app/platform_services.h"
#include "cli/cli_common.h"
#include "core/common/version.h"
#include "platform/binary_stdout.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <exception>

namespace {

using namespace cli;

const QString APP = QStringLiteral("quillnest-cli");

std::vector<Command> all_commands() {
    std::vector<Command> all;
    for (auto group : {query_commands, save_commands, manage_commands, exchange_commands, analyze_commands,
                       history_commands}) {
        for (Command &command : group()) {
            all.push_back(std::move(command));
        }
    }
    return all;
}

void add_global_options(QCommandLineParser &parser) {
    parser.addOption({QStringLiteral("data-dir"),
                      QStringLiteral("Library folder to use instead of the one in the settings."),
                      QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("json"), QStringLiteral("Print one JSON value instead of text.")});
    parser.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help.")});
    parser.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Show the version.")});
}

// The parser's option list, under our own usage line.
QString options_text(const QCommandLineParser &parser) {
    const QString text = parser.helpText();
    const qsizetype options = text.indexOf(QStringLiteral("Options:"));
    return options < 0 ? QString() : text.mid(options);
}

QString main_help(const std::vector<Command> &commands) {
    QCommandLineParser parser;
    add_global_options(parser);
    QString text = QStringLiteral(
        "Usage: quillnest-cli [--data-dir DIR] [--json] <command> [options] [arguments]\n\n"
        "The Quillnest prompt library from a terminal.\n\nCommands:\n");
    for (const Command &command : commands) {
        text += QStringLiteral("  ") + command.name.leftJustified(15) + command.summary + QLatin1Char('\n');
    }
    text += QLatin1Char('\n') + options_text(parser);
    text += QStringLiteral(
        "\nRun 'quillnest-cli <command> --help' for a command's options.\n"
        "Exit status: 0 success, 1 the request could not be done, 2 a usage error.\n");
    return text;
}

QString command_help(const Command &command, const QCommandLineParser &parser) {
    return QStringLiteral("Usage: quillnest-cli ") + command.name + QLatin1Char(' ') + command.syntax +
           QStringLiteral("\n\n") + command.summary + QStringLiteral("\n\n") + options_text(parser);
}

// Whether errors go out as JSON: --json among the options, before any "--".
bool json_errors = false;

// One error on standard error: a line of text, or under --json one object with the message and the
// exit status.
int report_error(const QString &message, int code, const QString &hint = QString()) {
    if (json_errors) {
        write_err(QByteArray::fromStdString(Json{{"error", u8(message)}, {"exit_code", code}}.dump()) + '\n');
        return code;
    }
    QString text = APP + QStringLiteral(": ") + message + QLatin1Char('\n');
    if (!hint.isEmpty()) {
        text += QStringLiteral("Try '") + hint + QStringLiteral("'.\n");
    }
    write_err(text.toUtf8());
    return code;
}

int usage_error(const QString &message, const QString &command = QString()) {
    QString hint = APP + QStringLiteral(" --help");
    if (!command.isEmpty()) {
        hint = APP + QLatin1Char(' ') + command + QStringLiteral(" --help");
    }
    return report_error(message, EXIT_USAGE, hint);
}

// The parser's complaint, unless it would repeat a text given on the command line: an argument that
// begins with "-" but does not look like an option name is most likely a prompt, and is never echoed.
QString parse_error(const QCommandLineParser &parser) {
    static const QRegularExpression option_name(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9-]{0,30}$"));
    const QStringList unknown = parser.unknownOptionNames();
    const bool names_only = std::all_of(unknown.begin(), unknown.end(), [](const QString &name) {
        return option_name.match(name).hasMatch();
    });
    if (unknown.size() > 1 || !names_only) {
        return QStringLiteral(
            "an argument that starts with '-' is not a known option (give a text that starts with '-' "
            "after '--')");
    }
    return parser.errorText();
}

// False when an argument is not UTF-8: the decoded list would carry replacement characters in its
// place. Only arguments that came through with one are checked against their bytes, so a system that
// hands arguments over in UTF-16 is never second-guessed.
bool arguments_are_utf8(int argc, char *argv[], const QStringList &decoded) {
    if (decoded.size() != argc) {
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        if (decoded[i].contains(QChar::ReplacementCharacter) && !decode_utf8(QByteArray(argv[i]))) {
            return false;
        }
    }
    return true;
}

// Index of the command word: the first argument that is not an option or the value of --data-dir.
qsizetype command_index(const QStringList &args) {
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--")) {
            return i + 1 < args.size() ? i + 1 : -1;
        }
        if (arg == QLatin1String("--data-dir")) {
            ++i;  // its value
            continue;
        }
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            return i;
        }
    }
    return -1;
}

int run(const QStringList &args) {
    const auto end = std::find(args.begin(), args.end(), QStringLiteral("--"));
    json_errors = std::find(args.begin(), end, QStringLiteral("--json")) != end;
    const std::vector<Command> commands = all_commands();
    const qsizetype index = command_index(args);
    if (index < 0) {
        // No command: only the global --help and --version make sense.
        QCommandLineParser parser;
        add_global_options(parser);
        if (!parser.parse(args)) {
            return usage_error(parse_error(parser));
        }
        if (parser.isSet(QStringLiteral("version"))) {
            print_line(APP + QLatin1Char(' ') + QLatin1String(version::VERSION));
            return EXIT_OK;
        }
        if (parser.isSet(QStringLiteral("help"))) {
            write_out(main_help(commands).toUtf8());
            return EXIT_OK;
        }
        return usage_error(QStringLiteral("no command given"));
    }

    const QString &name = args[index];
    const auto found = std::find_if(commands.begin(), commands.end(),
                                    [&](const Command &command) { return command.name == name; });
    if (found == commands.end()) {
        return usage_error(QStringLiteral("unknown command '") + name + QStringLiteral("'"));
    }
    QCommandLineParser parser;
    add_global_options(parser);
    found->add_options(parser);
    QStringList rest = args;
    rest.removeAt(index);
    if (!parser.parse(rest)) {
        return usage_error(parse_error(parser), name);
    }
    if (parser.isSet(QStringLiteral("help"))) {
        write_out(command_help(*found, parser).toUtf8());
        return EXIT_OK;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print_line(APP + QLatin1Char(' ') + QLatin1String(version::VERSION));
        return EXIT_OK;
    }
    Context context(parser, name);
    try {
        return found->run(context);
    } catch (const UsageError &error) {
        return usage_error(error.message(), name);
    } catch (const UserError &error) {
        return report_error(error.message(), EXIT_USER);
    } catch (const StorageError &error) {
        try {
            raise_storage(error);
        } catch (const UserError &user) {
            return report_error(user.message(), EXIT_USER);
        }
    } catch (const std::exception &error) {
        return report_error(QString::fromUtf8(error.what()), EXIT_USER);
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    platform::set_binary_stdout();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APP);
    QCoreApplication::setApplicationVersion(QLatin1String(version::VERSION));
    const QStringList args = QCoreApplication::arguments();
    if (!arguments_are_utf8(argc, argv, args)) {
        json_errors = args.contains(QStringLiteral("--json"));
        return usage_error(QStringLiteral("an argument is not UTF-8 text; nothing done"));
    }
    app::install_key_protection();
    const int code = run(args);
    // What is still buffered goes out now: a full disk or a closed pipe must not pass for success.
    // A command that already failed has said so once.
    if (!close_stdout() && code == EXIT_OK) {
        return report_error(output_failure(), EXIT_USER);
    }
    return code;
}
