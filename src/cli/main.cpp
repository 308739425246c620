// quillnest-cli: the prompt library from a terminal. Reads the same settings and library as the
// program, never captures keys and never needs a display.

#include "cli/cli_common.h"
#include "core/common/version.h"
#include "platform/binary_stdout.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

namespace {

using namespace cli;

const QString APP = QStringLiteral("quillnest-cli");

std::vector<Command> all_commands() {
    std::vector<Command> all;
    for (auto group : {query_commands, save_commands, manage_commands, exchange_commands, analyze_commands}) {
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
        text += QStringLiteral("  ") + command.name.leftJustified(10) + command.summary + QLatin1Char('\n');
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

int usage_error(const QString &message, const QString &command = QString()) {
    QString hint = APP + QStringLiteral(" --help");
    if (!command.isEmpty()) {
        hint = APP + QLatin1Char(' ') + command + QStringLiteral(" --help");
    }
    write_err(
        (APP + QStringLiteral(": ") + message + QStringLiteral("\nTry '") + hint + QStringLiteral("'.\n"))
            .toUtf8());
    return EXIT_USAGE;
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
    const std::vector<Command> commands = all_commands();
    const qsizetype index = command_index(args);
    if (index < 0) {
        // No command: only the global --help and --version make sense.
        QCommandLineParser parser;
        add_global_options(parser);
        if (!parser.parse(args)) {
            return usage_error(parser.errorText());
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

    const QString name = args[index];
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
        return usage_error(parser.errorText(), name);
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
        write_err((APP + QStringLiteral(": ") + error.message() + QLatin1Char('\n')).toUtf8());
        return EXIT_USER;
    } catch (const StorageError &error) {
        try {
            raise_storage(error);
        } catch (const UserError &user) {
            write_err((APP + QStringLiteral(": ") + user.message() + QLatin1Char('\n')).toUtf8());
        }
        return EXIT_USER;
    } catch (const std::exception &error) {
        write_err(
            (APP + QStringLiteral(": ") + QString::fromUtf8(error.what()) + QLatin1Char('\n')).toUtf8());
        return EXIT_USER;
    }
}

}  // namespace

int main(int argc, char *argv[]) {
    platform::set_binary_stdout();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(APP);
    QCoreApplication::setApplicationVersion(QLatin1String(version::VERSION));
    return run(QCoreApplication::arguments());
}
