// quillnest-cli as a user runs it: the built executable against real libraries in temporary folders.

#include "../support/secret_corpus.h"
#include "core/analysis/api_key_store.h"
#include "core/analysis/llm_config.h"
#include "core/common/json_file.h"
#include "core/common/text_utils.h"
#include "core/common/version.h"
#include "core/library/database.h"
#include "core/library/dedupe.h"
#include "core/library/markdown_export.h"
#include "core/settings/app_settings.h"
#include "fake_http_server.h"
#include "manual_clock.h"
#include "on_windows.h"
#include "platform/secret.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <algorithm>

#include <sqlite3.h>

using Json = nlohmann::ordered_json;

// QCOMPARE cannot take JSON values; this shows both sides when they differ.
#define JSON_COMPARE(actual, expected)                                                        \
    do {                                                                                      \
        const Json actual_ = (actual);                                                        \
        const Json expected_ = (expected);                                                    \
        QVERIFY2(actual_ == expected_, (actual_.dump() + " != " + expected_.dump()).c_str()); \
    } while (false)

namespace {

// The outcome of one run of the CLI, filled in by cli() and cli_into(); an empty Result means the
// program never started.
struct Result {
    // Stays -1 when the program could not be started or did not exit normally, so a crash never
    // matches an expected 0, 1 or 2.
    int code = -1;
    QByteArray out;
    QByteArray err;
    // Parses all of standard output as one JSON document; nlohmann::json::parse throws on empty or
    // non-JSON output, so tests call this only where the command was given --json or writes JSON.
    Json json() const { return Json::parse(out.toStdString()); }
};

// Runs the CLI and waits for it. `appdata` replaces the application-data folder (another "device").
Result cli(const QStringList &args, const QByteArray &input = {}, const QString &appdata = {}) {
    // A fresh process per call: nothing carries over between runs except the files on disk.
    QProcess process;
    // Starts from this process's environment, so unless `appdata` is given the CLI reads the same
    // APPDATA that app_settings::save and the llm_config.json writes in this test use.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!appdata.isEmpty()) {
        env.insert(QStringLiteral("APPDATA"), appdata);
    }
    // The environment must be set before start(); changing it afterwards would not reach the
    // child.
    process.setProcessEnvironment(env);
    // Native separators: wine runs a program named by a path with forward slashes as a Unix program.
    process.start(QDir::toNativeSeparators(QStringLiteral(QUILLNEST_CLI_PATH)), args);
    // A program that does not start within 10 s gives the default Result (code -1, empty output),
    // so the test fails on its comparisons instead of hanging.
    if (!process.waitForStarted(10000)) {
        return {};
    }
    // Input is written in one go and the channel closed right after, so a command reading standard
    // input (add with no text, or "-") sees end of file; with empty input it sees end of file at
    // once.
    process.write(input);
    process.closeWriteChannel();
    // The result of the wait is not checked; a run that overruns 60 s shows up as a wrong code or
    // missing output in the comparisons.
    process.waitForFinished(60000);
    // Messages end their lines the system's way (CRLF on Windows); the tests compare them in one form.
    QByteArray err = process.readAllStandardError();
    // Only standard error is rewritten; standard output is returned as the raw bytes the program
    // wrote.
    err.replace("\r\n", "\n");
    // A crash or kill gives -1 rather than whatever exit code QProcess reports for it.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), err};
}

// A file that cannot be opened reads as empty, so a missing file and an empty one give the same
// bytes; badLibrary relies on that for its "missing" and "empty" setups.
QByteArray read_file(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only if the file opened and every byte was written; an empty array creates or truncates the
// file to zero bytes, which is how the "zero" library is made.
bool write_file(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Runs the CLI with its standard output going to `target` (a file or a device such as /dev/full).
Result cli_into(const QString &target, const QStringList &args) {
    // Unlike cli(), no input, no APPDATA override and no line-ending rewrite; `out` stays empty
    // because the output went to `target`.
    QProcess process;
    // The redirection must be set before start() for the child to inherit it as its standard
    // output.
    process.setStandardOutputFile(target);
    process.start(QDir::toNativeSeparators(QStringLiteral(QUILLNEST_CLI_PATH)), args);
    if (!process.waitForStarted(10000)) {
        return {};
    }
    // The child gets end of file on standard input straight away, so a command that reads it
    // cannot wait for a test that never writes.
    process.closeWriteChannel();
    process.waitForFinished(60000);
    // The same -1 rule for abnormal exits as cli().
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            {},
            process.readAllStandardError()};
}

// A shell command for the special files a test needs (FIFOs, device nodes); false when it failed.
bool shell(const QString &program, const QStringList &args) {
    // QProcess::execute returns -2 when the program cannot start and -1 when it crashes, so only a
    // clean exit code 0 counts as success.
    return QProcess::execute(program, args) == 0;
}

// FULL begins with exactly this text, which is what makes the upgrade, skip_contained and tidy
// cases work: FRAGMENT is a first part of FULL.
const QString FRAGMENT = QStringLiteral("Explain how a hash map resolves collisions");
// The complete prompt that FRAGMENT is the start of; text::length(FULL) is compared against
// char_count and norm_len below.
const QString FULL =
    QStringLiteral("Explain how a hash map resolves collisions, with open addressing and chaining examples");
// Non-ASCII text with nothing in common with the other two; it holds 秋天, the substring the Chinese
// search row looks for.
const QString OTHER = QStringLiteral("写一首关于秋天的诗，要求七言绝句，押韵");

}  // namespace

// Test slots run in declaration order inside one object, so tmp_, dir_ and clock_ are shared by
// every test and every data row.
class TestCli : public QObject {
    Q_OBJECT

    QTemporaryDir tmp_;
    // Overwritten by each library() call; in_lib() and total() use whichever library was made
    // last, which is why syncPasses copies it into dir_a and dir_b.
    QString dir_;  // data directory of the current test's library
    // One manual clock for every storage the test opens; library() resets it, and tests step it
    // with addSecs/addDays to give records chosen created_at values.
    ManualClock clock_;

    // A library in a fresh folder; its clock is clock_, which the test moves.
    std::unique_ptr<PromptStorage> library(const QString &name = QStringLiteral("lib")) {
        // The folder name is the only thing that differs between libraries; calling library()
        // twice with the same name gives the same path.
        dir_ = tmp_.filePath(name);
        // Removing the folder first means a library left by an earlier data row or test never
        // leaks into this one.
        QDir(dir_).removeRecursively();  // every test starts from an empty folder
        QDir().mkpath(dir_);
        // Every library starts at 2025-03-07 09:00:00; for example one step of 3600 s gives the
        // second record its created_at of 2025-03-07 10:00:00.000.
        clock_.set(QDateTime(QDate(2025, 3, 7), QTime(9, 0, 0)));
        // The returned storage stays open until the caller closes or drops it; the tests close it
        // before running the CLI so the CLI's connection is the only one on the file.
        return std::make_unique<PromptStorage>(QDir(dir_).filePath(QStringLiteral("prompts.db")), clock_);
    }
    // --data-dir goes after the command's own arguments, so these calls also check that the CLI
    // accepts it in that position.
    QStringList in_lib(QStringList args) const {
        args << QStringLiteral("--data-dir") << dir_;
        return args;
    }
    // Opens a separate storage without the manual clock on each call; the counts asserted after
    // deletions show that tombstones are not counted.
    qint64 total() const {
        return PromptStorage(QDir(dir_).filePath(QStringLiteral("prompts.db"))).total_count();
    }

private Q_SLOTS:
    // The language is saved into the settings under this process's APPDATA, which cli() passes on,
    // so every later run without an APPDATA override reads "en".
    void initTestCase() {
        QVERIFY(tmp_.isValid());
        // The path is baked in at build time; without the executable every later test would fail
        // with code -1.
        QVERIFY(QFileInfo::exists(QStringLiteral(QUILLNEST_CLI_PATH)));
        // English exports and corpora, whatever the machine's locale.
        QVERIFY(app_settings::save(app_settings::Map{{"lang", "en"}}));
    }

    // Each row gives the arguments, the exit status, and '|'-separated pieces that standard output
    // and standard error must each contain; an empty column checks nothing.
    void commandLine_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("err");
        // An empty string split with SkipEmptyParts yields no pieces, so `none` means "no check on
        // this stream".
        const QString none;
        // The pieces are command names that the help text must list somewhere, not a fixed layout.
        QTest::newRow("help lists every command")
            << QStringList{QStringLiteral("--help")} << 0
            << QStringLiteral("list|show|stats|add|explain|delete|export|import|tidy|sync|analyze") << none;
        QTest::newRow("version") << QStringList{QStringLiteral("--version")} << 0
                                 << QStringLiteral("quillnest-cli ") + QLatin1String(version::VERSION)
                                 << none;
        QTest::newRow("command help")
            << QStringList{QStringLiteral("list"), QStringLiteral("--help")} << 0
            << QStringLiteral("quillnest-cli list|--search|--starred|--data-dir|--json") << none;
        // Exit status 2 is the status for a command line the CLI refuses, as opposed to 1 for a
        // command that failed while running.
        QTest::newRow("no command") << QStringList{} << 2 << none << QStringLiteral("no command");
        QTest::newRow("unknown command") << QStringList{QStringLiteral("frobnicate")} << 2 << none
                                         << QStringLiteral("unknown command 'frobnicate'");
        QTest::newRow("unknown option") << QStringList{QStringLiteral("list"), QStringLiteral("--bogus")} << 2
                                        << none << QStringLiteral("bogus");
        QTest::newRow("show without id")
            << QStringList{QStringLiteral("show")} << 2 << none << QStringLiteral("exactly one record id");
        QTest::newRow("id not a number") << QStringList{QStringLiteral("show"), QStringLiteral("abc")} << 2
                                         << none << QStringLiteral("not a record id: 'abc'");
        QTest::newRow("limit not a number")
            << QStringList{QStringLiteral("list"), QStringLiteral("--limit"), QStringLiteral("ten")} << 2
            << none << QStringLiteral("--limit");
        QTest::newRow("date not a day")
            << QStringList{QStringLiteral("list"), QStringLiteral("--date"), QStringLiteral("2025-02-30")}
            << 2 << none << QStringLiteral("invalid date '2025-02-30'");
        QTest::newRow("date in another form")
            << QStringList{QStringLiteral("list"), QStringLiteral("--date"), QStringLiteral("7.3.2025")} << 2
            << none << QStringLiteral("invalid date");
        QTest::newRow("unknown export format")
            << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("pdf")} << 2
            << none << QStringLiteral("md or json");
        QTest::newRow("unknown analysis mode")
            << QStringList{QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("1"),
                           QStringLiteral("--mode"), QStringLiteral("poem")}
            << 2 << none << QStringLiteral("unknown mode 'poem'");
        QTest::newRow("analysis without records")
            << QStringList{QStringLiteral("analyze")} << 2 << none << QStringLiteral("--ids or --scope");
    }
    // Runs without --data-dir, so these rows check only argument handling, help and version
    // output.
    void commandLine() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(QString, out);
        QFETCH(QString, err);
        const Result result = cli(args);
        QCOMPARE(result.code, code);
        // Each piece is matched on its own, so their order in the output is free.
        for (const QString &part : out.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            QVERIFY2(QString::fromUtf8(result.out).contains(part), qPrintable(part));
        }
        for (const QString &part : err.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
            QVERIFY2(QString::fromUtf8(result.err).contains(part), result.err.constData());
        }
        // On any refusal standard output must stay empty: messages go only to standard error.
        if (code != 0) {
            QVERIFY(result.out.isEmpty());
        }
    }

    // The fixture in listShowStats has id 1 (FRAGMENT, first source, 03-07 09:00, starred), id 2
    // (FULL, first source, 03-07 10:00, tagged), id 3 (OTHER, second source, 03-08 10:00) and a
    // deleted id 4 (first source, 03-08); the lists give the expected ids in output order.
    void listShowStats_data() {
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QList<qint64>>("ids");
        // Newest first: 3, 2, 1, with the tombstone 4 left out although it is the newest of all.
        QTest::newRow("all, newest first") << QStringList{} << QList<qint64>{3, 2, 1};
        // Id 4 shares this source but is deleted, so only 2 and 1 remain.
        QTest::newRow("source") << QStringList{QStringLiteral("--source"), QStringLiteral("Cursor")}
                                << QList<qint64>{2, 1};
        QTest::newRow("date") << QStringList{QStringLiteral("--date"), QStringLiteral("2025-03-08")}
                              << QList<qint64>{3};
        // The search text is upper case while the records hold "hash map", so the match must
        // ignore ASCII case.
        QTest::newRow("search ignores ASCII case")
            << QStringList{QStringLiteral("--search"), QStringLiteral("HASH MAP")} << QList<qint64>{2, 1};
        QTest::newRow("search Chinese substring")
            << QStringList{QStringLiteral("--search"), QStringLiteral("秋天")} << QList<qint64>{3};
        // Only id 1 was starred, by toggle_star(1).
        QTest::newRow("starred") << QStringList{QStringLiteral("--starred")} << QList<qint64>{1};
        // The limit keeps the two newest records, 3 and 2.
        QTest::newRow("limit") << QStringList{QStringLiteral("--limit"), QStringLiteral("2")}
                               << QList<qint64>{3, 2};
    }
    void listShowStats() {
        QFETCH(QStringList, filters);
        QFETCH(QList<qint64>, ids);
        // The same library is rebuilt for every data row, since library() empties the folder
        // first.
        auto store = library();
        store->save_prompt(FRAGMENT, QStringLiteral("Cursor"));
        // One hour later: id 2 gets created_at 2025-03-07 10:00:00.
        clock_.set(clock_.time.addSecs(3600));
        store->save_prompt(FULL, QStringLiteral("Cursor"), QStringLiteral("main.py"),
                           QStringLiteral("cursor"));
        // One day later: ids 3 and 4 fall on 2025-03-08, which the date and stats checks rely on.
        clock_.set(clock_.time.addDays(1));
        store->save_prompt(OTHER, QStringLiteral("Kimi"));
        // Star and tags are set through the storage, so the CLI is only read from in this test.
        store->toggle_star(1);
        store->update_tags(2, {QStringLiteral("code"), QStringLiteral("algo")});
        // Saved under the same source and day as records that filters do return, so any filter
        // that let tombstones through would show id 4.
        const qint64 deleted = store->save_prompt(QStringLiteral("a record that the user deleted later on"),
                                                  QStringLiteral("Cursor"));
        store->delete_prompt(deleted);
        store->close();

        // --json comes before the command here, as a global option.
        const Result listed =
            cli(in_lib(QStringList{QStringLiteral("--json"), QStringLiteral("list")} + filters));
        QCOMPARE(listed.code, 0);
        QList<qint64> got;
        for (const Json &record : listed.json()) {
            got.push_back(record.at("id").get<qint64>());
        }
        QCOMPARE(got, ids);

        // The checks below need only one library, so they run for the first data row only.
        if (QTest::currentDataTag() != QByteArrayLiteral("all, newest first")) {
            return;
        }
        // The record's own field names and types.
        const Json second =
            cli(in_lib({QStringLiteral("show"), QStringLiteral("2"), QStringLiteral("--json")})).json();
        QCOMPARE(second.at("content").get<std::string>(), FULL.toStdString());
        QCOMPARE(second.at("source_app").get<std::string>(), std::string("Cursor"));
        QCOMPARE(second.at("window_title").get<std::string>(), std::string("main.py"));
        QCOMPARE(second.at("process_name").get<std::string>(), std::string("cursor"));
        // Compared with the library's own text::length rather than QString::size, so the count
        // unit is whatever text::length uses.
        QCOMPARE(second.at("char_count").get<qint64>(), text::length(FULL));
        // 09:00 plus the 3600 s step, written with milliseconds.
        QCOMPARE(second.at("created_at").get<std::string>(), std::string("2025-03-07 10:00:00.000"));
        JSON_COMPARE(second.at("tags"), Json::array({"code", "algo"}));
        JSON_COMPARE(second.at("starred"), Json(false));
        JSON_COMPARE(second.at("is_deleted"), Json(false));
        // Only the length of the uuid is fixed; its content differs on every run.
        QCOMPARE(second.at("uuid").get<std::string>().size(), size_t(32));

        const Result shown = cli(in_lib({QStringLiteral("show"), QStringLiteral("3")}));
        QCOMPARE(shown.code, 0);
        QVERIFY(QString::fromUtf8(shown.out).contains(OTHER));

        const Result stats = cli(in_lib({QStringLiteral("stats"), QStringLiteral("--json")}));
        QCOMPARE(stats.code, 0);
        // The counts come first as they always have; the figures follow.
        Json counts = stats.json();
        // The figures are taken out before the comparison so the older top-level fields can be
        // compared exactly.
        const Json figures = counts.at("figures");
        counts.erase("figures");
        // Json is ordered_json, whose equality compares keys in order, so this also pins the key
        // order: total, sources, days, with days newest first; total 3 leaves out the tombstone.
        JSON_COMPARE(counts, Json::parse("{\"total\": 3, \"sources\": {\"Cursor\": 2, \"Kimi\": 1}, "
                                         "\"days\": {\"2025-03-08\": 1, \"2025-03-07\": 2}}"));
        // Unfiltered figures cover the same three live records.
        QCOMPARE(figures.at("total").get<qint64>(), 3);
        JSON_COMPARE(figures.at("sources_over_time").at("sources"), Json::array({"Cursor", "Kimi"}));
        // The records fall on 03-07 and 03-08, two days in a row, which makes the longest streak
        // 2.
        QCOMPARE(figures.at("habits").at("longest_streak").at("days").get<int>(), 2);
        // Filtered: the counts stay those of the library, the figures follow the filters.
        const Result kimi =
            cli(in_lib({QStringLiteral("stats"), QStringLiteral("--json"), QStringLiteral("--source"),
                        QStringLiteral("Kimi"), QStringLiteral("--since"), QStringLiteral("2025-03-08")}));
        QCOMPARE(kimi.code, 0);
        // With filters the top-level total is still the whole library's 3, while the figures count
        // only id 3, the one record from the second source on or after 03-08.
        QCOMPARE(kimi.json().at("total").get<qint64>(), 3);
        // The filter values are echoed back; "until" was not given and comes out as null.
        QCOMPARE(kimi.json().at("figures").at("total").get<qint64>(), 1);
        JSON_COMPARE(kimi.json().at("figures").at("filters"),
                     Json::parse("{\"source\": \"Kimi\", \"since\": \"2025-03-08\", \"until\": null}"));
        // Text output starts with the whole-library total, then a line describing the filtered
        // figures.
        const Result table =
            cli(in_lib({QStringLiteral("stats"), QStringLiteral("--since"), QStringLiteral("2025-03-08")}));
        QCOMPARE(table.code, 0);
        const QString text = QString::fromUtf8(table.out);
        QVERIFY(text.startsWith(QStringLiteral("total: 3\n")));
        QVERIFY(text.contains(QStringLiteral("figures for since 2025-03-08: 1 prompts on 1 days")));
        // A --since later than --until is refused as a command-line error.
        const Result backwards =
            cli(in_lib({QStringLiteral("stats"), QStringLiteral("--since"), QStringLiteral("2025-03-08"),
                        QStringLiteral("--until"), QStringLiteral("2025-03-07")}));
        // Status 2, not 1: the dates are rejected before the library is used.
        QCOMPARE(backwards.code, 2);

        // A tombstone is no record for the user.
        const Result gone = cli(in_lib({QStringLiteral("show"), QString::number(deleted)}));
        // The tombstone's id is refused as if it never existed, with status 1.
        QCOMPARE(gone.code, 1);
        // The id in the message is 4 because the deleted record was the fourth save in this fresh
        // library.
        QCOMPARE(gone.err, QByteArray("quillnest-cli: no record with id 4\n"));
    }

    // Read commands never create a library; every refusal changes nothing.
    void badLibrary_data() {
        // Setup names how the data folder is prepared: "missing" (no folder), "empty" (folder, no
        // prompts.db), "garbage", "zero", "damaged" and "foreign" (described in badLibrary).
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("err");
        // Folder checks come before any file is opened, so the reason names the folder.
        QTest::newRow("missing folder") << QStringLiteral("missing") << QStringList{QStringLiteral("list")}
                                        << QStringLiteral("data directory does not exist");
        QTest::newRow("folder without library, list")
            << QStringLiteral("empty") << QStringList{QStringLiteral("list")}
            << QStringLiteral("no library in");
        QTest::newRow("folder without library, stats")
            << QStringLiteral("empty") << QStringList{QStringLiteral("stats")}
            << QStringLiteral("no library in");
        QTest::newRow("folder without library, export")
            << QStringLiteral("empty") << QStringList{QStringLiteral("export")}
            << QStringLiteral("no library in");
        QTest::newRow("folder without library, tidy")
            << QStringLiteral("empty") << QStringList{QStringLiteral("tidy")}
            << QStringLiteral("no library in");
        // Even add, which creates a library in an existing folder, must not create the data folder
        // itself.
        QTest::newRow("missing folder, add")
            << QStringLiteral("missing") << QStringList{QStringLiteral("add"), FULL}
            << QStringLiteral("data directory does not exist");
        // A damaged file gets a next step, not only SQLite's word for it.
        const QString next_step =
            QStringLiteral("nothing was changed. Keep a copy of it, then put back a backup");
        // All pieces must appear, so the message names both the failure and the next step.
        QTest::newRow("not a database") << QStringLiteral("garbage") << QStringList{QStringLiteral("list")}
                                        << QStringLiteral("cannot open the library|") + next_step;
        QTest::newRow("damaged library, list")
            << QStringLiteral("damaged") << QStringList{QStringLiteral("list")}
            << QStringLiteral("cannot open the library|") + next_step;
        QTest::newRow("damaged library, add")
            << QStringLiteral("damaged") << QStringList{QStringLiteral("add"), FULL}
            << QStringLiteral("cannot open the library|") + next_step;
        // A read never writes: an empty file stays empty, another program's database gets no tables.
        const QString empty_file = QStringLiteral("is empty");
        const QString not_ours = QStringLiteral("is not a Quillnest library");
        // A zero-byte prompts.db must be reported, not turned into a new library by a read.
        QTest::newRow("empty file, list")
            << QStringLiteral("zero") << QStringList{QStringLiteral("list")} << empty_file;
        QTest::newRow("empty file, show")
            << QStringLiteral("zero") << QStringList{QStringLiteral("show"), QStringLiteral("1")}
            << empty_file;
        QTest::newRow("empty file, explain")
            << QStringLiteral("zero") << QStringList{QStringLiteral("explain"), FULL} << empty_file;
        QTest::newRow("empty file, delete")
            << QStringLiteral("zero") << QStringList{QStringLiteral("delete"), QStringLiteral("1")}
            << empty_file;
        // A valid SQLite file with another program's table must be named as not a library, by
        // writing commands too.
        QTest::newRow("foreign database, list")
            << QStringLiteral("foreign") << QStringList{QStringLiteral("list")} << not_ours;
        QTest::newRow("foreign database, stats")
            << QStringLiteral("foreign") << QStringList{QStringLiteral("stats")} << not_ours;
        QTest::newRow("foreign database, json export")
            << QStringLiteral("foreign")
            << QStringList{QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json")}
            << not_ours;
        QTest::newRow("foreign database, add")
            << QStringLiteral("foreign") << QStringList{QStringLiteral("add"), FULL} << not_ours;
        QTest::newRow("foreign database, star")
            << QStringLiteral("foreign") << QStringList{QStringLiteral("star"), QStringLiteral("1")}
            << not_ours;
    }
    // Each data row gets its own "bad-<tag>" folder under the shared temporary folder, so rows
    // never see each other's files.
    void badLibrary() {
        QFETCH(QString, setup);
        QFETCH(QStringList, args);
        QFETCH(QString, err);
        // Data tags are ASCII text here, so fromLatin1 gives the folder name unchanged.
        const QString dir =
            tmp_.filePath(QStringLiteral("bad-") + QString::fromLatin1(QTest::currentDataTag()));
        const QString db = QDir(dir).filePath(QStringLiteral("prompts.db"));
        // Only the "missing" row leaves the folder absent.
        if (setup != QLatin1String("missing")) {
            QVERIFY(QDir().mkpath(dir));
        }
        // Plain text where the database should be, so SQLite itself rejects the file.
        const QByteArray garbage = "this is a text file, not a library\n";
        if (setup == QLatin1String("garbage")) {
            // write_file fails the test if the file could not be written in full.
            QVERIFY(write_file(db, garbage));
        } else if (setup == QLatin1String("zero")) {
            // An empty array writes a zero-byte file.
            QVERIFY(write_file(db, {}));
        } else if (setup == QLatin1String("damaged")) {
            // SQLite's header, then a first page of noise where the schema should be.
            QByteArray page = QByteArray("SQLite format 3", 16) + QByteArray("\x10\x00\x01\x01", 4);
            // The 16-byte string and 4 fixed bytes are followed by repeated text until the file is
            // 8192 bytes long.
            while (page.size() < 8192) {
                page += "noise where pages were ";
            }
            QVERIFY(write_file(db, page));
        } else if (setup == QLatin1String("foreign")) {
            // A real SQLite database made by another program, with one table and one row; the CLI
            // must not add its own tables to it.
            sqlite3 *other = nullptr;
            QCOMPARE(sqlite3_open(db.toUtf8().constData(), &other), SQLITE_OK);
            QCOMPARE(sqlite3_exec(other,
                                  "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); "
                                  "INSERT INTO notes (body) VALUES ('keep me')",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(other);
        }
        // The file as it was before the run; for "missing" and "empty" this is empty.
        const QByteArray before = read_file(db);
        const Result result = cli(args + QStringList{QStringLiteral("--data-dir"), dir});
        // Every row fails at run time, so the status is 1, never the usage status 2.
        QCOMPARE(result.code, 1);
        for (const QString &part : err.split(QLatin1Char('|'))) {
            QVERIFY2(QString::fromUtf8(result.err).contains(part), result.err.constData());
        }
        // The message is exactly one line of standard error.
        QCOMPARE(result.err.count('\n'), 1);
        // The folder exists afterwards only if the test made it; a missing folder is never
        // created.
        QCOMPARE(QFileInfo::exists(dir), setup != QLatin1String("missing"));
        // No library file may appear where there was none, even for read commands.
        if (setup == QLatin1String("missing") || setup == QLatin1String("empty")) {
            QVERIFY(!QFileInfo::exists(db));
        } else {
            // The file's bytes are unchanged, byte for byte.
            QVERIFY(read_file(db) == before);
            // Only prompts.db is left in the folder: no journal, log or other file was created
            // beside it.
            QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{QStringLiteral("prompts.db")});
        }
    }

    void addReportsOutcome() {
        // Creating and dropping the storage leaves an empty folder with a fresh prompts.db in it.
        library().reset();
        // true shows the file existed; removing it means the first add runs against a folder with
        // no library.
        QCOMPARE(QFile::remove(QDir(dir_).filePath(QStringLiteral("prompts.db"))),
                 true);  // add makes its own

        // The title given here is kept on the record through the upgrade checked below.
        const Result first = cli(
            in_lib({QStringLiteral("add"), QStringLiteral("--json"), QStringLiteral("--source"),
                    QStringLiteral("Cursor"), QStringLiteral("--title"), QStringLiteral("t.py"), FRAGMENT}));
        QCOMPARE(first.code, 0);
        JSON_COMPARE(first.json().at("outcome"), Json("add"));
        // The id of the only record, which the later outcomes refer to.
        const qint64 id = first.json().at("id").get<qint64>();
        QVERIFY(id > 0);

        // The same text with other spacing, from standard input: skipped, nothing written.
        const Result again = cli(in_lib({QStringLiteral("add"), QStringLiteral("--json"),
                                         QStringLiteral("--source"), QStringLiteral("Cursor")}),
                                 QByteArray("  " + FRAGMENT.toUtf8()).replace(" how ", "  how\n ") + "\n");
        // The input is "  Explain  how\n a hash map resolves collisions\n": FRAGMENT with changed
        // spacing, which the library takes as the same text and reports as skip_exact with id 0
        // and the existing record as target.
        QCOMPARE(again.code, 0);
        JSON_COMPARE(again.json().at("outcome"), Json("skip_exact"));
        // id 0 marks that nothing was written; the existing record is reported under "target".
        JSON_COMPARE(again.json().at("id"), Json(0));
        JSON_COMPARE(again.json().at("target"), Json(id));
        // Still one record after the skip.
        QCOMPARE(total(), 1);

        // The whole prompt right after its first part: the record grows in place.
        const Result grown =
            cli(in_lib({QStringLiteral("add"), QStringLiteral("--json"), QStringLiteral("--source"),
                        QStringLiteral("Cursor"), QStringLiteral("-")}),
                FULL.toUtf8());
        // FULL begins with the saved FRAGMENT, so the existing record grows in place and keeps its
        // id.
        JSON_COMPARE(grown.json().at("outcome"), Json("upgrade"));
        JSON_COMPARE(grown.json().at("id"), Json(id));
        const Json shown =
            cli(in_lib({QStringLiteral("show"), QString::number(id), QStringLiteral("--json")})).json();
        QCOMPARE(shown.at("content").get<std::string>(), FULL.toStdString());
        // The window title from the first add survives, though this add gave none.
        QCOMPARE(shown.at("window_title").get<std::string>(), std::string("t.py"));

        // Text output, and de-duplication switched off for one save.
        const Result plain = cli(in_lib({QStringLiteral("add"), QStringLiteral("--source"),
                                         QStringLiteral("Cursor"), QStringLiteral("--no-dedupe"), FRAGMENT}));
        // With --no-dedupe FRAGMENT is saved again beside the record that now holds FULL.
        QCOMPARE(plain.code, 0);
        QVERIFY(plain.out.startsWith("saved as id "));
        QCOMPARE(total(), 2);
        // This text lies inside FULL without being its start, and dedupe is on again, so it is
        // skipped as contained; text output names the outcome in brackets.
        const Result skipped =
            cli(in_lib({QStringLiteral("add"), QStringLiteral("--source"), QStringLiteral("Cursor"),
                        QStringLiteral("hash map resolves collisions")}));
        // The raw output is shown on failure, since the outcome text is part of it.
        QVERIFY2(skipped.out.startsWith("skipped (skip_contained)"), skipped.out.constData());
    }

    void addRefusesBadText_data() {
        // Each row is standard input for add, with a piece of the expected message.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("err");
        // Lone high bytes that are not valid UTF-8 sequences.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9 au lait, s'il vous pla\xeet, with two sugars")
                                   << QStringLiteral("standard input is not UTF-8");
        // Each of these two characters takes three bytes in UTF-8, so four bytes hold the first
        // character and only the first byte of the second.
        QTest::newRow("cut inside a character") << QByteArray("秋天").left(4) << QStringLiteral("not UTF-8");
        // Space, newline, tab and U+3000, all counted as blank, so nothing is left once the text
        // is trimmed.
        QTest::newRow("only blanks") << QByteArray(" \n\t\u3000") << QStringLiteral("the text is empty");
    }
    void addRefusesBadText() {
        QFETCH(QByteArray, input);
        QFETCH(QString, err);
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("CLI"));
        store->close();
        // add with no text reads standard input.
        const Result result = cli(in_lib({QStringLiteral("add")}), input);
        // A refused text fails with status 1, not a usage error.
        QCOMPARE(result.code, 1);
        QVERIFY2(QString::fromUtf8(result.err).contains(err), result.err.constData());
        // The one existing record is untouched and nothing was added.
        QCOMPARE(total(), 1);
    }

    // The measures of every candidate, in full precision, and the decision they lead to.
    void explainShowsMeasures() {
        auto store = library();
        // Starts like FULL but with one wrong letter and cut off, so it is neither an exact prefix
        // nor identical.
        const QString typo =
            QStringLiteral("Explain hov a hash map resolves coll");  // a first part with a typo
        // 09:00 for this record, 09:01 for the next two.
        const qint64 near = store->save_prompt(typo, QStringLiteral("Cursor"));
        clock_.set(clock_.time.addSecs(60));
        const qint64 other = store->save_prompt(OTHER, QStringLiteral("Cursor"));
        // Same text as the new one but from another source, so it must not be measured at all.
        store->save_prompt(FULL, QStringLiteral("Kimi"));  // another source: not a candidate
        store->close();

        // Measured from now: the records are old, outside the 30-minute window.
        const Result result = cli(in_lib({QStringLiteral("explain"), QStringLiteral("--json"),
                                          QStringLiteral("--source"), QStringLiteral("Cursor"), FULL}));
        // The CLI compares against the real current time, not the manual clock, so records dated
        // 2025 are outside the window.
        QCOMPARE(result.code, 0);
        const Json json = result.json();
        JSON_COMPARE(json.at("outcome"), Json("add"));
        // No target because the outcome is a plain add.
        JSON_COMPARE(json.at("target"), Json(nullptr));
        QCOMPARE(json.at("norm_len").get<qint64>(), text::length(FULL));
        const Json &candidates = json.at("candidates");
        // Two candidates: the two records from the requested source, and not the one from the
        // other source.
        QCOMPARE(candidates.size(), size_t(2));
        // OTHER was saved after the typo record, so it comes first.
        JSON_COMPARE(candidates[0].at("id"), Json(other));  // newest first
        JSON_COMPARE(candidates[1].at("id"), Json(near));

        const std::u32string full = text::to_u32(FULL);
        const std::u32string part = text::to_u32(typo);
        const Json &c = candidates[1];
        // The candidate's length is measured the same way as the new text's, by text::length.
        QCOMPARE(c.at("norm_len").get<qint64>(), text::length(typo));
        // QCOMPARE on doubles is a fuzzy comparison; exactness comes from the byte check on the
        // dump further down.
        QCOMPARE(c.at("similarity").get<double>(), dedupe::similarity(part, full));
        QCOMPARE(c.at("prefix_cover").get<double>(), dedupe::prefix_cover(part, full));
        QCOMPARE(c.at("absorb_cover").get<double>(), dedupe::absorb_cover(part, full));
        JSON_COMPARE(c.at("in_window"), Json(false));
        // The typo keeps the typo record from counting as a first part, yet it is absorbed enough;
        // the outcome stays "add" only because in_window is false.
        QVERIFY(c.at("prefix_cover").get<double>() < dedupe::ABSORB_MIN_COVER);
        QVERIFY(c.at("absorb_cover").get<double>() >= dedupe::ABSORB_MIN_COVER);
        // The numbers are written so that they read back exactly.
        QVERIFY(
            result.out.contains(QByteArray::fromStdString(Json(dedupe::absorb_cover(part, full)).dump())));

        // The new text is the shorter one: covers are measured from it against the record.
        const Json shorter = cli(in_lib({QStringLiteral("explain"), QStringLiteral("--json"),
                                         QStringLiteral("--source"), QStringLiteral("Kimi"), FRAGMENT}))
                                 .json();
        // Against the second source's FULL record (id 3), FRAGMENT is the shorter text and a first
        // part of it, so the new text is skipped as contained.
        JSON_COMPARE(shorter.at("outcome"), Json("skip_contained"));
        JSON_COMPARE(shorter.at("candidates")[0].at("prefix_cover"), Json(1.0));
        JSON_COMPARE(shorter.at("candidates")[0].at("similarity"), Json(0.0));  // outside the length band

        // The same decision in text form; the target id is shown in brackets.
        const Result text = cli(in_lib(
            {QStringLiteral("explain"), QStringLiteral("--source"), QStringLiteral("Kimi"), FRAGMENT}));
        // Id 3 is the record holding FULL under the second source.
        QVERIFY(text.out.startsWith("outcome: skip_contained (target id 3)\n"));
        // Three records before and after: explain only measures.
        QCOMPARE(total(), 3);  // explaining saves nothing
    }

    void deleteRecords() {
        auto store = library();
        // Three different sources, so FRAGMENT and FULL do not deduplicate into one record.
        store->save_prompt(FRAGMENT, QStringLiteral("A"));
        store->save_prompt(FULL, QStringLiteral("B"));
        store->save_prompt(OTHER, QStringLiteral("C"));
        store->close();

        // One unknown id: nothing is deleted.
        const Result refused =
            cli(in_lib({QStringLiteral("delete"), QStringLiteral("1"), QStringLiteral("99")}));
        // The whole request is refused because one id is unknown; id 1 stays.
        QCOMPARE(refused.code, 1);
        QVERIFY(refused.err.contains("no record with id 99; nothing deleted"));
        QCOMPARE(total(), 3);

        // Ids may be given as one comma-separated argument.
        const Result done =
            cli(in_lib({QStringLiteral("delete"), QStringLiteral("--json"), QStringLiteral("1,2")}));
        QCOMPARE(done.code, 0);
        JSON_COMPARE(done.json(), Json::parse("{\"deleted\": 2, \"ids\": [1, 2]}"));
        QCOMPARE(total(), 1);
        // A deletion stays a tombstone that sync carries.
        PromptStorage reopened(QDir(dir_).filePath(QStringLiteral("prompts.db")));
        // In the sync form the tombstone's is_deleted is the integer 1, while show gives a
        // boolean.
        JSON_COMPARE(reopened.all_records_for_sync()[0].at("is_deleted"), Json(1));

        // Deleting an already deleted record fails, since a tombstone counts as no record.
        QCOMPARE(cli(in_lib({QStringLiteral("delete"), QStringLiteral("1")})).code, 1);
    }

    void exportMarkdown_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("count");
        QTest::newRow("en") << QStringLiteral("en") << QByteArray("# Quillnest export ")
                            << QByteArray("3 prompts");
        QTest::newRow("zh") << QStringLiteral("zh") << QByteArray("# 笔巢导出 ") << QByteArray("共 3 条");
    }
    void exportMarkdown() {
        QFETCH(QString, language);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, count);
        // Three records: a multi-line one with fences and a trailing newline at 09:00:00, one with
        // CRLF at 09:01:01, and OTHER one day later at 09:01:01.
        auto store = library();
        store->save_prompt(QStringLiteral("first line\n\nthird line with ```fences``` kept\n"),
                           QStringLiteral("Cursor"));
        clock_.set(clock_.time.addSecs(61));
        store->save_prompt(QStringLiteral("windows line\r\nend"), QStringLiteral("Kimi"));
        clock_.set(clock_.time.addDays(1));
        store->save_prompt(OTHER, QStringLiteral("Kimi"));
        store->close();
        // The language is saved into the settings this process's APPDATA holds, which the CLI
        // reads on its next run.
        QVERIFY(app_settings::save(app_settings::Map{{"lang", language.toStdString()}}));

        // One file per language so the rows do not overwrite each other's output.
        const QString file = tmp_.filePath(QStringLiteral("export-") + language + QStringLiteral(".md"));
        const Result result = cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"), file}));
        // Restored before the checks: a failing QCOMPARE returns from the test at once, and
        // restoring after it would leave every later test in the other language.
        QVERIFY(app_settings::save(app_settings::Map{{"lang", "en"}}));
        QCOMPARE(result.code, 0);
        // The text report names the count and the path exactly as given.
        QCOMPARE(result.out, QByteArray("exported 3 record(s) to ") + file.toUtf8() + "\n");

        // The file must start with the heading bytes themselves.
        const QByteArray bytes = read_file(file);
        QVERIFY(bytes.startsWith(head));  // no byte-order mark
        // The first CRLF ends the title line.
        const qsizetype title_end = bytes.indexOf("\r\n");
        // The export time follows the heading and is 19 bytes long, as in "2025-03-07 09:00:00";
        // only its length is checked because it is the real current time.
        QCOMPARE(title_end, head.size() + 19);  // the time of export, to the second
        // Days newest first and, inside a day, the newer record first; every line ends in CRLF, a
        // stored CRLF stays one CRLF, inner fences are kept as they are, and the first record's
        // trailing newline shows as an empty line before its closing fence.
        const QByteArray expected =
            "\r\n" + count +
            "\r\n"
            "\r\n## 2025-03-08\r\n"
            "\r\n### [Kimi] 09:01:01\r\n"
            "\r\n```text\r\n" +
            OTHER.toUtf8() +
            "\r\n```\r\n"
            "\r\n---\r\n"
            "\r\n## 2025-03-07\r\n"
            "\r\n### [Kimi] 09:01:01\r\n"
            "\r\n```text\r\nwindows line\r\nend\r\n```\r\n"
            "\r\n### [Cursor] 09:00:00\r\n"
            "\r\n```text\r\nfirst line\r\n\r\nthird line with ```fences``` kept\r\n\r\n```\r\n"
            "\r\n---\r\n";
        // Everything after the title line must match byte for byte.
        QCOMPARE(bytes.mid(title_end + 2), expected);
    }

    // The JSON export is the sync records; importing it elsewhere gives the same library, tombstones too.
    void exportImportRoundTrip() {
        // A separate folder name, so the target library below is a different one.
        auto store = library(QStringLiteral("source-lib"));
        store->save_prompt(FRAGMENT, QStringLiteral("A"));
        store->save_prompt(OTHER, QStringLiteral("B"));
        store->delete_prompt(1);
        // Taken before deletion is lost from sight: the snapshot includes id 1's tombstone.
        const SyncRecords before = store->all_records_for_sync();
        store->close();
        const QString file = tmp_.filePath(QStringLiteral("records.json"));
        // Export to a file and to standard output must give the same bytes.
        QCOMPARE(cli(in_lib({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json"),
                             QStringLiteral("--output"), file}))
                     .code,
                 0);
        // Without --output the JSON goes to standard output.
        const Result piped =
            cli(in_lib({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json")}));
        // The JSON export equals the storage's own sync records, tombstone included.
        JSON_COMPARE(piped.json(), Json(before));
        // File and standard output carry identical bytes.
        QCOMPARE(read_file(file), piped.out);

        // Only the folder is made; import creates the library in it.
        const QString target = tmp_.filePath(QStringLiteral("target-lib"));
        QVERIFY(QDir().mkpath(target));
        // --json placed after the command and file, --data-dir last.
        const QStringList import_args{QStringLiteral("import"), QStringLiteral("--json"), file,
                                      QStringLiteral("--data-dir"), target};
        // A fresh library receives both records, the tombstone counted as added.
        const Result imported = cli(import_args);
        QCOMPARE(imported.code, 0);
        // Key order matters in this comparison, since Json is ordered_json.
        JSON_COMPARE(imported.json(),
                     Json::parse("{\"total\": 2, \"added\": 2, \"updated\": 0, \"kept\": 0, \"bad\": 0, "
                                 "\"sensitive\": 0, \"too_long\": 0}"));
        // The new library's sync records equal the source's, uuids and times included.
        PromptStorage copy(QDir(target).filePath(QStringLiteral("prompts.db")));
        // The storage is closed before the next CLI run writes to the same file.
        JSON_COMPARE(Json(copy.all_records_for_sync()), Json(before));
        copy.close();
        // Importing the same file again keeps both records unchanged.
        JSON_COMPARE(cli(import_args).json().at("kept"), Json(2));
    }

    // The command line exports the whole library, past the window's list limit, unless told a limit; a
    // file in a folder that does not exist is refused with the reason, and the folder is not made.
    void exportEverything() {
        // The default limit plus three, so a limit applied by mistake would drop records.
        auto store = library();
        const int n = PromptStorage::DEFAULT_LIMIT + 3;
        // Rows go straight into the prompts table in one transaction, outside the storage's save
        // path.
        sqlite::Database &db = store->connection();
        // One transaction for all rows instead of one per insert.
        db.exec("BEGIN");
        // Each row i gets its own content, hash and uuid, and a time on 2025-03-01 made from i
        // seconds: i = 3661 gives 01:01:01, so a larger i is always a later time.
        const std::string rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
            ") INSERT INTO prompts (content, source_app, char_count, content_hash, created_at, starred, "
            "is_deleted, uuid, updated_at) SELECT 'prompt number ' || i, 'A', 8, 'h' || i, "
            "printf('2025-03-01 %02d:%02d:%02d.000', i / 3600, i / 60 % 60, i % 60), 0, 0, 'u' || i, "
            "'2025-03-01 10:00:00.000' FROM n";
        // The statement string outlives the call, so c_str() stays valid for it.
        db.exec(rows.c_str());
        db.exec("COMMIT");
        store->close();

        // The same file is written twice below; the second export replaces it.
        const QString file = tmp_.filePath(QStringLiteral("all.md"));
        const Result all = cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"), file}));
        QCOMPARE(all.code, 0);
        QCOMPARE(all.out,
                 QByteArray("exported ") + QByteArray::number(n) + " record(s) to " + file.toUtf8() + "\n");
        // One fenced block per record: all n were exported.
        QCOMPARE(read_file(file).count("```text"), qsizetype(n));
        // With --limit and -o, the JSON report counts only the two exported records.
        const Result some =
            cli(in_lib({QStringLiteral("export"), QStringLiteral("--json"), QStringLiteral("--limit"),
                        QStringLiteral("2"), QStringLiteral("-o"), file}));
        JSON_COMPARE(some.json().at("count"), Json(2));
        // Without -o the records themselves are printed.
        const Json newest =
            cli(in_lib({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json"),
                        QStringLiteral("--limit"), QStringLiteral("2")}))
                .json();
        // The limit keeps two records.
        QCOMPARE(newest.size(), size_t(2));
        // The last element is prompt n, the newest; the limited set is the newest two, ordered
        // with the newest last.
        JSON_COMPARE(newest.back().at("content"), Json("prompt number " + std::to_string(n)));

        // A path inside a folder that does not exist.
        const QString missing = tmp_.filePath(QStringLiteral("no-such-folder"));
        const Result refused = cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"),
                                           QDir(missing).filePath(QStringLiteral("out.md"))}));
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("does not exist"), refused.err.constData());
        QVERIFY(!QFileInfo::exists(missing));
        // The temporary folder itself as the output path.
        const Result onto_folder = cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"), tmp_.path()}));
        QCOMPARE(onto_folder.code, 1);
        QVERIFY2(onto_folder.err.contains("it is a folder"), onto_folder.err.constData());
    }

    // Records whose times a library cannot order, or whose count is negative, are bad and stay out:
    // "zzzz" would otherwise win every later comparison.
    void importValidatesRecords() {
        // Creates and drops an empty library for the import.
        library().reset();
        // Each record starts valid; `key` replaces one field with a bad or odd value, and the uuid
        // added to the content keeps the records from being the same text.
        const auto record = [](const char *uuid, const char *key, const Json &value) {
            Json r = Json::parse(R"({"content": "a prompt from another device", "source_app": "A",
                                     "created_at": "2025-03-01 10:00:00.000", "updated_at": "2025-03-01 10:00:00"})");
            r["uuid"] = uuid;
            r["content"] = std::string("a prompt from another device ") + uuid;
            if (key != nullptr) {
                r[key] = value;
            }
            return r;
        };
        // Bad: the T separator, "zzzz", 30 February, a number as deleted_at, a negative count,
        // month 13. Accepted: "good", year 9999 and the NUL record, giving 3 added and 6 bad.
        const Json records = Json::array(
            {record("good", nullptr, {}), record("t-like", "created_at", "2025-03-01T10:00:00"),
             record("zzzz", "updated_at", "zzzz"), record("no-day", "created_at", "2025-02-30 10:00:00"),
             record("number", "deleted_at", 5), record("negative", "char_count", -5),
             record("month-13", "updated_at", "2026-13-45 10:00:00"),
             record("year-9999", "deleted_at", "9999-01-01 00:00:00"),
             record("nul", "content", std::string("a prompt\0 from another device", 30))});
        // The file sits in the shared temporary folder; it is rewritten on every run.
        const QString file = tmp_.filePath(QStringLiteral("bad-records.json"));
        QVERIFY(write_file(file, QByteArray::fromStdString(records.dump())));
        // The import succeeds although most records are bad.
        const Result result = cli(in_lib({QStringLiteral("import"), QStringLiteral("--json"), file}));
        QCOMPARE(result.code, 0);
        // Every record is counted once, either added or bad.
        JSON_COMPARE(
            result.json(),
            Json::parse(R"({"total": 9, "added": 3, "updated": 0, "kept": 0, "bad": 6, "sensitive": 0,
                                  "too_long": 0})"));
        // Only the three accepted records are stored.
        QCOMPARE(total(), 3);
        // A NUL is no part of a stored prompt, whichever way it comes.
        {
            // A separate storage inside a block, so it is closed before the next CLI run.
            PromptStorage store(QDir(dir_).filePath(QStringLiteral("prompts.db")));
            // The record is found by its uuid since its id is not known here.
            const std::optional<qint64> id = store.id_for_uuid(QStringLiteral("nul"));
            QVERIFY(id);
            // The 30 bytes include the literal's closing NUL, so the content held two NULs; both
            // are gone from the stored text.
            QCOMPARE(store.prompt_by_id(*id)->content, QStringLiteral("a prompt from another device"));
        }
        // Two NULs and a space: with the NULs dropped only a blank is left.
        const Result only_nul =
            cli(in_lib({QStringLiteral("add"), QStringLiteral("-")}), QByteArray("\0\0 ", 3));
        // Status 1 and the empty-text message, as for any blank input.
        QCOMPARE(only_nul.code, 1);
        QVERIFY2(only_nul.err.contains("the text is empty"), only_nul.err.constData());
    }

    // Stars and tags from the command line; tag names travel through export and import.
    void starsAndTags() {
        // Two records from different sources, ids 1 and 2.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("A"));
        store->save_prompt(OTHER, QStringLiteral("B"));
        store->close();
        // Both were unstarred, so both change.
        QCOMPARE(cli(in_lib({QStringLiteral("star"), QStringLiteral("1,2")})).out,
                 QByteArray("starred 2 record(s)\n"));
        // Already starred: the count is of records changed, here 0.
        QCOMPARE(cli(in_lib({QStringLiteral("star"), QStringLiteral("1")})).out,
                 QByteArray("starred 0 record(s)\n"));
        // Record 2 is unstarred again; record 1 stays starred.
        QCOMPARE(cli(in_lib({QStringLiteral("unstar"), QStringLiteral("2")})).code, 0);
        // One unknown id refuses the whole request.
        const Result unknown =
            cli(in_lib({QStringLiteral("unstar"), QStringLiteral("1"), QStringLiteral("9")}));
        QCOMPARE(unknown.code, 1);
        QVERIFY(unknown.err.contains("no record with id 9; nothing changed"));
        // Only record 1 is still starred.
        const Json starred =
            cli(in_lib({QStringLiteral("--json"), QStringLiteral("list"), QStringLiteral("--starred")}))
                .json();
        QCOMPARE(starred.size(), size_t(1));
        JSON_COMPARE(starred[0].at("id"), Json(1));

        // Tags may be comma-separated inside one argument or given as separate arguments.
        const Result tagged =
            cli(in_lib({QStringLiteral("tag"), QStringLiteral("--json"), QStringLiteral("1"),
                        QStringLiteral("code,算法"), QStringLiteral("review")}));
        QCOMPARE(tagged.code, 0);
        // Three tags in the order given, the non-ASCII one kept as is.
        JSON_COMPARE(tagged.json(), Json::parse(R"({"id": 1, "tags": ["code", "算法", "review"]})"));
        // Record 2 gets one tag, which --clear removes next.
        QCOMPARE(cli(in_lib({QStringLiteral("tag"), QStringLiteral("2"), QStringLiteral("draft")})).code, 0);
        QCOMPARE(cli(in_lib({QStringLiteral("tag"), QStringLiteral("--clear"), QStringLiteral("2")})).out,
                 QByteArray("record 2 has no tags\n"));
        // An id without tags is a usage error, not a request to clear.
        QCOMPARE(cli(in_lib({QStringLiteral("tag"), QStringLiteral("1")})).code, 2);

        // Export the tagged, starred library as JSON for the import below.
        const QString file = tmp_.filePath(QStringLiteral("tagged.json"));
        QCOMPARE(cli(in_lib({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json"),
                             QStringLiteral("-o"), file}))
                     .code,
                 0);
        // A fresh target folder, emptied first.
        const QString target = tmp_.filePath(QStringLiteral("tag-target"));
        QDir(target).removeRecursively();
        QVERIFY(QDir().mkpath(target));
        // Plain import without --json.
        QCOMPARE(cli({QStringLiteral("import"), file, QStringLiteral("--data-dir"), target}).code, 0);
        // Record 1 in the new library carries the source's tags and star.
        const Json copy = cli({QStringLiteral("--json"), QStringLiteral("show"), QStringLiteral("1"),
                               QStringLiteral("--data-dir"), target})
                              .json();
        // Tags travel by name, the non-ASCII one included.
        JSON_COMPARE(copy.at("tags"), Json::parse(R"(["code", "算法", "review"])"));
        JSON_COMPARE(copy.at("starred"), Json(true));
    }

    // Every text field of a record is a string in every command; errors under --json are one JSON
    // object on standard error; a text that starts with "-" goes after "--" and is never echoed back.
    void jsonAndArguments() {
        // A record saved without window title, process name or tags.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("A"));  // no window title, not deleted
        store->close();
        // The list entry and the show output must hold the same string fields.
        const Json listed = cli(in_lib({QStringLiteral("--json"), QStringLiteral("list")})).json();
        const Json shown =
            cli(in_lib({QStringLiteral("--json"), QStringLiteral("show"), QStringLiteral("1")})).json();
        // Both forms are checked against one set of keys.
        for (const Json &record : {listed.at(0), shown}) {
            for (const char *key : {"window_title", "process_name", "deleted_at", "tag_list", "device_id"}) {
                JSON_COMPARE(record.at(key), Json(""));
            }
        }

        // An unknown id with --json.
        const Result missing =
            cli(in_lib({QStringLiteral("--json"), QStringLiteral("show"), QStringLiteral("7")}));
        QCOMPARE(missing.code, 1);
        QVERIFY(missing.out.isEmpty());
        // The error is one JSON object on standard error carrying the message and the exit status.
        JSON_COMPARE(Json::parse(missing.err.toStdString()),
                     Json::parse(R"({"error": "no record with id 7", "exit_code": 1})"));

        // A text that starts with "-" and so looks like an option.
        const QString secret = QStringLiteral("-p hunter2 is my password");
        // Without "--" the text is parsed as options and refused as a usage error.
        const Result dashed = cli(in_lib({QStringLiteral("add"), secret}));
        QCOMPARE(dashed.code, 2);
        QVERIFY2(dashed.err.contains("'--'"), dashed.err.constData());
        // The refusal points to '--' and repeats no part of the text.
        QVERIFY(!dashed.err.contains("hunter2") && !dashed.err.contains("p, "));
        // With --json the refusal is a JSON object on standard error, still without the text.
        const Result dashed_json = cli(in_lib({QStringLiteral("add"), QStringLiteral("--json"), secret}));
        QCOMPARE(dashed_json.code, 2);
        QCOMPARE(Json::parse(dashed_json.err.toStdString()).at("exit_code").get<int>(), 2);
        QVERIFY(!dashed_json.err.contains("hunter2"));
        // Options come before "--"; everything after it is the text, leading dashes kept.
        const Result after_dashes =
            cli({QStringLiteral("add"), QStringLiteral("--data-dir"), dir_, QStringLiteral("--"),
                 QStringLiteral("-- a list item that starts with dashes, kept whole")});
        QCOMPARE(after_dashes.code, 0);
        QCOMPARE(total(), 2);
        // The unknown option is named in the message when --data-dir is also given.
        QCOMPARE(cli(in_lib({QStringLiteral("list"), QStringLiteral("--bogus")})).err.contains("bogus"),
                 true);

        // An argument that is not UTF-8 is refused, as standard input is; nothing is saved. (Windows hands
        // programs their arguments in UTF-16: there is no such argument to give.)
        if (on_windows()) {
            // Skips the rest on Windows, as the existing comment explains.
            return;
        }
        // A shell builds the argument: printf turns the octal escapes into single bytes, and "$0"
        // and "$1" are the CLI path and the data folder passed after the script.
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"),
                    {QStringLiteral("-c"),
                     QStringLiteral("exec \"$0\" add \"$(printf 'caf\\351 ol\\351')\" --data-dir \"$1\""),
                     QStringLiteral(QUILLNEST_CLI_PATH), dir_});
        QVERIFY(shell.waitForFinished(60000));
        // An argument that is not UTF-8 is a usage error (status 2), unlike standard input, which
        // gives 1.
        QCOMPARE(shell.exitCode(), 2);
        QVERIFY2(shell.readAllStandardError().contains("not UTF-8"), "no UTF-8 complaint");
        QCOMPARE(total(), 2);
    }

    // The capture guard through add, on the shared table: every secret refused and nothing of it
    // stored, every look-alike saved.
    void addRefusesTheSecretsOfTheCorpus() {
        // The storage is dropped at once; only the empty library file is needed.
        library();
        // Counts the cases that must be saved, for the total at the end.
        qint64 saved = 0;
        // Each case is added through standard input.
        for (const corpus::Case &c : corpus::cases()) {
            // --no-dedupe keeps similar look-alikes from being skipped as duplicates of one
            // another.
            const Result r =
                cli(in_lib({QStringLiteral("add"), QStringLiteral("--json"), QStringLiteral("--no-dedupe")}),
                    c.text.toUtf8());
            // A secret is refused with status 1; anything else is saved with 0.
            QVERIFY2(r.code == (c.secret ? 1 : 0), c.name);
            // Standard output holds the JSON outcome even when the text is refused.
            QVERIFY2((r.json().at("outcome") == "sensitive") == c.secret, c.name);
            if (c.secret) {
                QVERIFY2(r.err.contains("not saved: the text holds a secret") &&
                             r.err.contains("--allow-sensitive"),
                         c.name);
            } else {
                ++saved;
            }
        }
        // Only the non-secret cases were stored.
        QCOMPARE(total(), saved);
    }

    // The guard gives way when asked to, and when the user switched blocking off in the settings.
    void addSavesASecretWhenAllowed() {
        // An empty library, storage dropped at once.
        library();
        // The password is generated, so nothing of it appears in this file.
        corpus::Faker f;
        // A line in the form of an environment setting.
        const QByteArray secret = "DB_PASSWORD=" + f.password().toUtf8();
        const QStringList add = in_lib({QStringLiteral("add"), QStringLiteral("--no-dedupe")});
        // Refused by default.
        QCOMPARE(cli(add, secret).code, 1);
        // Saved when allowed for this one run.
        QCOMPARE(cli(QStringList(add) << QStringLiteral("--allow-sensitive"), secret).code, 0);
        // The setting is written into this process's APPDATA, which the CLI reads.
        QVERIFY(app_settings::save(app_settings::Map{{"capture_block_sensitive", false}}));
        const Result off = cli(add, secret + " again");
        // Restored before the checks, so a failing compare cannot leave blocking off for later
        // tests.
        QVERIFY(app_settings::save(app_settings::Map{{"capture_block_sensitive", true}}));
        QCOMPARE(off.code, 0);
        // The allowed save and the save with blocking off.
        QCOMPARE(total(), qint64(2));
    }

    // Inputs beyond any prompt's size end in a message, not in a long wait and gigabytes of memory.
    void addRefusesOversizedText_data() {
        // Each row gives an input larger than a prompt may be and the message it must produce.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("err");
        // One character over the 1,000,000-character limit.
        QTest::newRow("one character too many")
            << QByteArray(1'000'001, 'a')
            << QStringLiteral("the text has 1000001 characters; a prompt may have at most 1000000");
        // Above the 4,000,000-byte cap on standard input.
        QTest::newRow("more bytes than any record")
            << QByteArray(4'000'001, 'a') << QStringLiteral("standard input is larger than 4000000 bytes");
    }
    void addRefusesOversizedText() {
        QFETCH(QByteArray, input);
        QFETCH(QString, err);
        // An empty library, storage dropped at once.
        library();
        // add reads the text from standard input.
        const Result r = cli(in_lib({QStringLiteral("add")}), input);
        QCOMPARE(r.code, 1);
        QVERIFY2(QString::fromUtf8(r.err).contains(err), r.err.constData());
        // Nothing was saved.
        QCOMPARE(total(), qint64(0));
    }

    // An import keeps the user's own records, secrets too, but says how many hold one; a record longer
    // than any prompt is left out and named.
    void importCountsSecretsAndOversizedRecords() {
        // An empty library, storage dropped at once.
        library();
        corpus::Faker f;
        // Only uuid, content and created_at; every other field is left to the import.
        const auto rec = [](const char *uuid, const QString &content) {
            return Json{{"uuid", uuid},
                        {"content", content.toStdString()},
                        {"created_at", "2025-03-07 09:00:00.000"}};
        };
        // a holds a generated password, b is ordinary, c has 1,000,001 characters.
        const Json records = Json::array({rec("a", QStringLiteral("PASSWORD=") + f.password()),
                                          rec("b", QStringLiteral("an ordinary prompt about the weather")),
                                          rec("c", QString(1'000'001, QLatin1Char('x')))});
        const QString file = tmp_.filePath(QStringLiteral("with-secrets.json"));
        QVERIFY(write_file(file, QByteArray::fromStdString(records.dump())));
        // The password record is added and counted as sensitive; the long one is counted both as
        // bad and as too_long.
        const Result json = cli(in_lib({QStringLiteral("import"), QStringLiteral("--json"), file}));
        QCOMPARE(json.code, 0);
        // Two added, one left out.
        JSON_COMPARE(json.json(), Json::parse("{\"total\": 3, \"added\": 2, \"updated\": 0, \"kept\": 0, "
                                              "\"bad\": 1, \"sensitive\": 1, \"too_long\": 1}"));
        QCOMPARE(total(), qint64(2));
        // The text report of the same file gives the two counts in words.
        const Result text = cli(in_lib({QStringLiteral("import"), file}));
        QVERIFY2(text.out.contains("1 record(s) hold a password, key or card number") &&
                     text.out.contains("1 record(s) longer than 1000000 characters were left out"),
                 text.out.constData());
    }

    // A chat export imported twice: the second time adds nothing and says so. A file cut short changes
    // nothing and exits as import does.
    void importHistoryTwiceAddsNothing() {
        // Creates an empty library and closes it at once.
        library()->close();
        // A chat export kept with the tests, holding three prompts.
        const QString export_file =
            QStringLiteral(QUILLNEST_TEST_DATA_DIR "/history/chatgpt_conversations.json");
        // The format is detected from the file's content, as no --format is given.
        const Result first =
            cli(in_lib({QStringLiteral("--json"), QStringLiteral("import-history"), export_file}));
        QCOMPARE(first.code, 0);
        // The detected format name and the per-source counts appear in the JSON report.
        JSON_COMPARE(first.json()["format"], "chatgpt");
        JSON_COMPARE(first.json()["sources"]["ChatGPT"]["added"], 3);
        // The same file again in text form.
        const Result second = cli(in_lib({QStringLiteral("import-history"), export_file}));
        QCOMPARE(second.code, 0);
        QVERIFY2(second.out.startsWith("0 added,") && second.out.contains("3 already in the library"),
                 second.out.constData());
        QCOMPARE(total(), 3);

        // The same export cut to its first 700 bytes.
        const QString cut = tmp_.filePath(QStringLiteral("cut.json"));
        // read_file of the export and left(700) give the first 700 bytes.
        QVERIFY(write_file(cut, read_file(export_file).left(700)));
        // A cut file is refused whole, with status 1.
        const Result bad = cli(in_lib({QStringLiteral("import-history"), cut}));
        QCOMPARE(bad.code, 1);
        QVERIFY2(bad.err.contains("cut short") && bad.err.contains("nothing imported"), bad.err.constData());
        // --format=xml is a usage error, status 2.
        const Result usage =
            cli(in_lib({QStringLiteral("import-history"), cut, QStringLiteral("--format=xml")}));
        // Still the three records from the first import.
        QCOMPARE(usage.code, 2);
        QCOMPARE(total(), 3);
    }

    void importRefusesBadFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("err");
        // The top level must be an array of records, not an object.
        QTest::newRow("object") << QByteArray("{\"records\": []}") << QStringLiteral("not hold a JSON array");
        QTest::newRow("number") << QByteArray("42") << QStringLiteral("not hold a JSON array");
        QTest::newRow("cut off") << QByteArray("[{\"uuid\": \"ab\", \"content\": \"x\"")
                                 << QStringLiteral("not valid JSON");
        // 0xFF never occurs in UTF-8, so the file is refused before any record is read.
        QTest::newRow("not UTF-8") << QByteArray("[{\"uuid\": \"ab\", \"content\": \"\xff\"}]")
                                   << QStringLiteral("not UTF-8");
    }
    void importRefusesBadFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, err);
        // One record that must be unchanged after each refusal.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("A"));
        // The sync form of the library before the import.
        const SyncRecords before = store->all_records_for_sync();
        store->close();
        const QString file = tmp_.filePath(QStringLiteral("bad.json"));
        QVERIFY(write_file(file, bytes));
        // Status 1 and "nothing imported" for each bad file.
        const Result result = cli(in_lib({QStringLiteral("import"), file}));
        QCOMPARE(result.code, 1);
        QVERIFY2(QString::fromUtf8(result.err).contains(err), result.err.constData());
        QVERIFY(result.err.contains("nothing imported"));
        // Same records and fields as before.
        PromptStorage after(QDir(dir_).filePath(QStringLiteral("prompts.db")));
        JSON_COMPARE(Json(after.all_records_for_sync()), Json(before));
    }

    void tidy_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<bool>("same_source");
        QTest::addColumn<int>("merged");
        // FRAGMENT and FULL saved two hours apart: with the window on they are too far apart to
        // merge.
        QTest::newRow("two hours apart, window on") << QStringList{} << true << 0;
        // Without the window the pair merges.
        QTest::newRow("two hours apart, no window")
            << QStringList{QStringLiteral("--no-window")} << true << 1;
        // Different sources are not compared by default.
        QTest::newRow("other source") << QStringList{QStringLiteral("--no-window")} << false << 0;
        // --cross-source lets records from different sources merge.
        QTest::newRow("other source, across sources")
            << QStringList{QStringLiteral("--no-window"), QStringLiteral("--cross-source")} << false << 1;
    }
    void tidy() {
        QFETCH(QStringList, options);
        QFETCH(bool, same_source);
        QFETCH(int, merged);
        auto store = library();
        store->save_prompt(FRAGMENT, QStringLiteral("Cursor"));
        // FULL is saved 7200 s after FRAGMENT.
        clock_.set(clock_.time.addSecs(7200));
        store->save_prompt(FULL, same_source ? QStringLiteral("Cursor") : QStringLiteral("Kimi"));
        store->close();
        // The options are appended to "tidy --json".
        const Result result =
            cli(in_lib(QStringList{QStringLiteral("tidy"), QStringLiteral("--json")} + options));
        QCOMPARE(result.code, 0);
        // A merge is reported as the pair of ids [1, 2].
        const Json expected = merged ? Json::parse("{\"scanned\": 2, \"merged\": 1, \"pairs\": [[1, 2]]}")
                                     : Json::parse("{\"scanned\": 2, \"merged\": 0, \"pairs\": []}");
        JSON_COMPARE(result.json(), expected);
        // A merge leaves one record.
        QCOMPARE(total(), 2 - merged);
    }

    // Two devices (two application-data folders) meeting in one sync folder.
    void syncPasses() {
        // The shared sync folder both devices use.
        const QString folder = tmp_.filePath(QStringLiteral("cloud"));
        QVERIFY(QDir().mkpath(folder));
        // Device A has two records; device B starts empty.
        auto a = library(QStringLiteral("device-a"));
        a->save_prompt(FRAGMENT, QStringLiteral("A"));
        a->save_prompt(OTHER, QStringLiteral("A"));
        a->close();
        // dir_ is overwritten by the next library() call, so each device's folder is kept here.
        const QString dir_a = dir_;
        // A second library in a separate folder.
        auto b = library(QStringLiteral("device-b"));
        b->close();
        // Device B's folder.
        const QString dir_b = dir_;

        // Each device gets its own application-data folder, so their settings, including the
        // device id, differ.
        const Result first = cli(
            {QStringLiteral("sync"), QStringLiteral("--dir"), folder, QStringLiteral("--data-dir"), dir_a},
            {}, tmp_.filePath(QStringLiteral("appdata-a")));
        QCOMPARE(first.code, 0);
        // Device A pushes its two records: added 0, updated 0, pushed 2. With APPDATA replaced,
        // the lang setting this process saved is not in the folder the CLI reads.
        QCOMPARE(QString::fromUtf8(first.out), QStringLiteral("新增 0，更新 0，上传 2 条\n"));

        // Device B with --json.
        const Result second = cli({QStringLiteral("sync"), QStringLiteral("--json"), QStringLiteral("--dir"),
                                   folder, QStringLiteral("--data-dir"), dir_b},
                                  {}, tmp_.filePath(QStringLiteral("appdata-b")));
        QCOMPARE(second.code, 0);
        // B reads A's one file, adds both records, then pushes them itself.
        JSON_COMPARE(second.json(),
                     Json::parse("{\"ok\": true, \"added\": 2, \"updated\": 0, \"kept\": 0, \"pushed\": 2, "
                                 "\"skipped\": 0, \"files\": 1, \"unreadable\": 0, \"not_files\": [], "
                                 "\"refused\": 0, \"over_budget\": [], "
                                 "\"from_backup\": [], \"new_device_id\": \"\", "
                                 "\"msg\": \"新增 2，更新 0，上传 2 条\"}"));

        // A folder that is not there, and no folder at all: the pass's own message, exit status 1.
        const QString missing = tmp_.filePath(QStringLiteral("unplugged-drive"));
        // A sync folder that does not exist.
        const Result absent = cli(
            {QStringLiteral("sync"), QStringLiteral("--dir"), missing, QStringLiteral("--data-dir"), dir_b},
            {}, tmp_.filePath(QStringLiteral("appdata-b")));
        QCOMPARE(absent.code, 1);
        QCOMPARE(QString::fromUtf8(absent.err),
                 QStringLiteral("quillnest-cli: 同步目录不存在: ") + missing + QLatin1Char('\n'));
        // No --dir and no folder in device B's settings.
        const Result unset =
            cli({QStringLiteral("sync"), QStringLiteral("--json"), QStringLiteral("--data-dir"), dir_b}, {},
                tmp_.filePath(QStringLiteral("appdata-b")));
        QCOMPARE(unset.code, 1);
        // Standard output holds the JSON report with "ok": false, though the status is 1.
        JSON_COMPARE(unset.json().at("ok"), Json(false));
        JSON_COMPARE(unset.json().at("msg"), Json("未设置同步目录"));
    }

    // The program holds the library's write lock: every command that writes waits, then says so with
    // exit status 1 and changes nothing. None of them may report success or count records as bad.
    void lockedLibrary_data() {
        // One row per writing command.
        QTest::addColumn<QString>("command");
        QTest::newRow("add") << QStringLiteral("add");
        QTest::newRow("import") << QStringLiteral("import");
        QTest::newRow("tidy") << QStringLiteral("tidy");
        QTest::newRow("sync") << QStringLiteral("sync");
    }
    void lockedLibrary() {
        QFETCH(QString, command);
        // Two records before the lock; the count must stay 2.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("A"));
        // A second record saved with extra arguments; both records exist, which the total of 2
        // confirms.
        store->save_prompt(FRAGMENT, QStringLiteral("A"), std::nullopt, {}, {}, true);
        store->close();
        // Input for the import row.
        const QString records = tmp_.filePath(QStringLiteral("records.json"));
        // One record that the locked import must not add.
        QVERIFY(write_file(records,
                           "[{\"uuid\": \"u-1\", \"content\": \"imported while locked\", "
                           "\"updated_at\": \"2025-03-07 10:00:00.000\"}]"));
        const QString folder = tmp_.filePath(QStringLiteral("locked-cloud"));
        QVERIFY(QDir().mkpath(folder));
        // Each command gets what it needs to have something to write.
        QStringList args{command};
        if (command == QLatin1String("add")) {
            args << OTHER;
        } else if (command == QLatin1String("import")) {
            args << records;
        } else if (command == QLatin1String("sync")) {
            args << QStringLiteral("--dir") << folder;
            // Sync reads other devices' files from this subfolder.
            QDir().mkpath(QDir(folder).filePath(QStringLiteral("QuillnestSync")));
            // Another device's file holding one record that a locked sync must not add.
            QVERIFY(write_file(QDir(folder).filePath(QStringLiteral("QuillnestSync/other.json")),
                               "{\"schema_version\": 1, \"device_id\": \"other\", \"records\": "
                               "[{\"uuid\": \"u-2\", \"content\": \"from another device\", "
                               "\"updated_at\": \"2025-03-07 10:00:00.000\"}]}"));
        }
        // A separate SQLite connection that holds the lock while the CLI runs.
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(QDir(dir_).filePath(QStringLiteral("prompts.db")).toUtf8().constData(), &db),
                 SQLITE_OK);
        // Another writer's lock: reading goes on, writing waits.
        QCOMPARE(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        // The CLI must give up on its own; it runs to the end while the lock is held.
        const Result result = cli(in_lib(args), {}, tmp_.filePath(QStringLiteral("appdata-locked")));
        // The lock is released only after the CLI has returned.
        QCOMPARE(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        // Status 1, one line naming the lock, nothing on standard output.
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains("locked"), result.err.constData());
        // One line only.
        QCOMPARE(result.err.count('\n'), 1);
        QCOMPARE(result.out, QByteArray());
        // Both records and nothing more.
        QCOMPARE(total(), 2);
    }

    // Settings that cannot be written: the device id would be new on every run, so sync refuses.
    void syncRefusesWithoutASavedDeviceId() {
        // An empty library.
        auto store = library();
        store->close();
        const QString folder = tmp_.filePath(QStringLiteral("cloud-no-id"));
        QVERIFY(QDir().mkpath(folder));
        // APPDATA points to a file, so no settings folder can be made under it.
        const QString blocker = tmp_.filePath(QStringLiteral("appdata-is-a-file"));
        QVERIFY(write_file(blocker, "not a folder"));
        // Sync with that APPDATA.
        const Result result =
            cli(in_lib({QStringLiteral("sync"), QStringLiteral("--dir"), folder}), {}, blocker);
        QCOMPARE(result.code, 1);
        // The reason is named.
        QVERIFY2(result.err.contains("device's id cannot be saved"), result.err.constData());
        // The sync folder's subfolder has no file from this device.
        QVERIFY(QDir(QDir(folder).filePath(QStringLiteral("QuillnestSync"))).isEmpty());
    }

    void analyze_data() {
        // `sent` is how the user message must end; the records are FRAGMENT (id 1, first source,
        // 09:00) and FULL (id 2, second source, 09:01).
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("sent");  // what the user message ends with
        // One record is sent as its text alone.
        QTest::newRow("one record as it stands")
            << QStringList{QStringLiteral("--ids"), QStringLiteral("2")} << FULL;
        // Several records are sent as a numbered corpus with source and time of each.
        QTest::newRow("several as a corpus")
            << QStringList{QStringLiteral("--ids"), QStringLiteral("1,2"), QStringLiteral("--mode"),
                           QStringLiteral("style")}
            << QStringLiteral("2 prompts in total\n\n[1] source=Cursor time=2025-03-07 09:00:00\n") +
                   FRAGMENT + QStringLiteral("\n\n[2] source=Kimi time=2025-03-07 09:01:00\n") + FULL;
        // With "all" the message ends with block [2] holding FRAGMENT, the older record: the scope
        // lists records newest first.
        QTest::newRow("a date scope")
            << QStringList{QStringLiteral("--scope"), QStringLiteral("all")}
            << QStringLiteral("[2] source=Cursor time=2025-03-07 09:00:00\n") + FRAGMENT;
    }
    void analyze() {
        QFETCH(QStringList, args);
        QFETCH(QString, sent);
        auto store = library();
        // Two records a minute apart.
        store->save_prompt(FRAGMENT, QStringLiteral("Cursor"));
        clock_.set(clock_.time.addSecs(60));
        store->save_prompt(FULL, QStringLiteral("Kimi"));
        store->close();

        // A local HTTP server that records each request.
        FakeHttpServer server;
        // One fixed reply whose content the CLI must print.
        server.route(
            "POST /v1/chat/completions",
            {200, "OK",
             "{\"choices\": [{\"message\": {\"role\": \"assistant\", \"content\": \"评分 88：清楚\"}}]}"});
        // The configuration goes under this process's APPDATA, which the CLI inherits.
        const QString config =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/llm_config.json"));
        const Json settings{{"base_url", QString(server.base_url() + QStringLiteral("/v1")).toStdString()},
                            {"api_key", "sk-test"},
                            {"model", "test-model"}};
        // Written in one step so the CLI never reads a half-written file.
        QVERIFY(json_file::write_bytes_atomic(config, QByteArray::fromStdString(settings.dump())));

        // analyze followed by the row's arguments and the data folder.
        const Result result = cli(in_lib(QStringList{QStringLiteral("analyze")} + args));
        // Removed before the checks, so a failing compare cannot leave it for later tests.
        QFile::remove(config);
        QCOMPARE(result.code, 0);
        QCOMPARE(QString::fromUtf8(result.out), QStringLiteral("评分 88：清楚\n"));
        // Exactly one request for one analysis.
        QCOMPARE(server.requests().size(), size_t(1));
        const RecordedRequest request = server.requests().front();
        QCOMPARE(request.headers.value("authorization"), QByteArray("Bearer sk-test"));
        const Json body = Json::parse(request.body.toStdString());
        JSON_COMPARE(body.at("model"), Json("test-model"));
        // messages[1] is the message carrying the prompts.
        const QString user = QString::fromStdString(body.at("messages")[1].at("content").get<std::string>());
        QVERIFY2(user.endsWith(sent), qPrintable(user));
        // The user message is longer than the prompts alone.
        QVERIFY(user.size() > sent.size());  // the mode's instruction comes first
    }

    // A writer killed in the middle of a change leaves a journal (or a log) that only a connection
    // allowed to write can recover. Every command, the read-only ones first, must work right after it:
    // the unfinished change rolled back, what was committed kept, and a word on what was done.
    void worksAfterAKilledWriter_data() {
        // An empty journal value means the rollback journal, "wal" the write-ahead log.
        QTest::addColumn<QString>("journal");
        QTest::addColumn<QString>("command");
        QTest::newRow("rollback journal, list") << QString() << QStringLiteral("list");
        QTest::newRow("rollback journal, stats") << QString() << QStringLiteral("stats");
        QTest::newRow("rollback journal, add") << QString() << QStringLiteral("add");
        QTest::newRow("write-ahead log, list") << QStringLiteral("wal") << QStringLiteral("list");
    }
    void worksAfterAKilledWriter() {
        QFETCH(QString, journal);
        QFETCH(QString, command);
        // The writer is killed with SIGKILL, which Windows does not have.
        if (on_windows()) {
            QSKIP("the writer is killed with a Unix signal");
        }
        auto store = library();
        // Forty prompts an hour apart, all under one source; the gaps keep them out of the dedupe
        // window, so all 40 are stored.
        for (int i = 0; i < 40; ++i) {
            clock_.set(clock_.time.addSecs(3600));
            store->save_prompt(QStringLiteral("prompt number %1 about hash maps and their collisions").arg(i),
                               QStringLiteral("Cursor"));
        }
        store->close();
        const QString db = QDir(dir_).filePath(QStringLiteral("prompts.db"));

        // A helper program opens the library, starts a change and prints "ready".
        QProcess writer;
        // The journal mode is passed only in the log rows.
        writer.start(QStringLiteral(LIBRARY_WRITER_PATH),
                     journal.isEmpty() ? QStringList{db} : QStringList{db, journal});
        // Waits for the helper's first output, so the kill comes after the change began.
        QVERIFY(writer.waitForReadyRead(30000));
        QCOMPARE(writer.readAllStandardOutput(), QByteArray("ready\n"));
        writer.kill();  // SIGKILL: no rollback, no clean-up
        QVERIFY(writer.waitForFinished(10000));
        // The killed writer left its journal or log file beside the library.
        QVERIFY(QFileInfo::exists(db +
                                  (journal.isEmpty() ? QStringLiteral("-journal") : QStringLiteral("-wal"))));

        // The command under test, with text for add.
        QStringList args{command};
        if (command == QLatin1String("add")) {
            args << OTHER;
        }
        // --json is appended after the other arguments.
        const Result result = cli(in_lib(args << QStringLiteral("--json")));
        QVERIFY2(result.code == 0, result.err.constData());
        // The rollback case must say it rolled back the unfinished change.
        if (journal.isEmpty()) {
            QVERIFY2(result.err.contains("rolled back"), result.err.constData());
        }
        // The committed records survive and the unfinished change does not add any.
        if (command == QLatin1String("list")) {
            const Json listed = result.json();
            QCOMPARE(listed.size(), size_t(40));
            for (const Json &record : listed) {
                QVERIFY(QString::fromStdString(record.at("content").get<std::string>())
                            .startsWith(QStringLiteral("prompt number")));
                // In the log rows, every record shows the window title committed into the log
                // before the kill.
                if (!journal.isEmpty()) {
                    JSON_COMPARE(record.at("window_title"), Json("committed in the log"));
                }
            }
        }
        // add adds its one record to the forty.
        QCOMPARE(total(), command == QLatin1String("add") ? 41 : 40);
        // A separate connection checks the file after the CLI is done.
        sqlite3 *check = nullptr;
        QCOMPARE(sqlite3_open(db.toUtf8().constData(), &check), SQLITE_OK);
        sqlite3_stmt *stmt = nullptr;
        QCOMPARE(sqlite3_prepare_v2(check, "PRAGMA integrity_check", -1, &stmt, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(stmt), SQLITE_ROW);
        // sqlite3_column_text returns UTF-8 bytes; the cast only lets QByteArray take them.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))), QByteArray("ok"));
        sqlite3_finalize(stmt);
        sqlite3_close(check);
    }

    // A record nested a hundred thousand levels deep must be refused with a message, not blow the stack.
    void importRefusesDeepNesting_data() {
        // Each row is a whole import file.
        QTest::addColumn<QByteArray>("file");
        // 100,000 opening brackets and as many closing ones.
        const QByteArray deep = QByteArray(100000, '[') + QByteArray(100000, ']');
        // The nesting sits inside one record's field.
        QTest::newRow("in a field") << "[{\"uuid\": \"u-1\", \"content\": \"x\", \"extra\": " + deep + "}]";
        // The nesting makes up the file itself.
        QTest::newRow("as the file") << "[" + deep + "]";
    }
    void importRefusesDeepNesting() {
        QFETCH(QByteArray, file);
        auto store = library();
        store->close();
        const QString path = tmp_.filePath(QStringLiteral("deep.json"));
        // Written into the shared temporary folder.
        QVERIFY(write_file(path, file));
        const Result result = cli(in_lib({QStringLiteral("import"), path}));
        QCOMPARE(result.code, 1);
        // The limit of 64 levels is named in the one-line message.
        QVERIFY2(result.err.contains("nests arrays or objects more than 64 deep"), result.err.constData());
        // One line only.
        QCOMPARE(result.err.count('\n'), 1);
        QCOMPARE(total(), 0);
    }

    // Output that cannot be delivered (a full disk) is a failure with a message, never exit status 0.
    void fullDiskIsAFailure_data() {
        // Each row writes output to standard output.
        QTest::addColumn<QStringList>("args");
        QTest::newRow("list") << QStringList{QStringLiteral("list")};
        QTest::newRow("list --json") << QStringList{QStringLiteral("--json"), QStringLiteral("list")};
        QTest::newRow("show") << QStringList{QStringLiteral("show"), QStringLiteral("1")};
        QTest::newRow("export md") << QStringList{QStringLiteral("export")};
        QTest::newRow("export json") << QStringList{QStringLiteral("export"), QStringLiteral("--format"),
                                                    QStringLiteral("json")};
    }
    void fullDiskIsAFailure() {
        QFETCH(QStringList, args);
        // /dev/full fails every write with "No space left on device".
        if (!QFileInfo::exists(QStringLiteral("/dev/full"))) {
            QSKIP("no /dev/full here");
        }
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Cursor"));
        store->close();
        // Standard output goes to /dev/full.
        const Result result = cli_into(QStringLiteral("/dev/full"), in_lib(args));
        QCOMPARE(result.code, 1);
        // The message names standard output and the system's reason.
        QVERIFY2(
            result.err.contains("cannot write to standard output") && result.err.contains("No space left"),
            result.err.constData());
        // One line only.
        QCOMPARE(result.err.count('\n'), 1);
    }

    // An export never replaces a device, pipe or socket (as root a device node would be lost), nor
    // follows a link to one; a regular file or a new name is fine.
    void exportRefusesNonRegularTargets_data() {
        // The kind of special file the export is pointed at.
        QTest::addColumn<QString>("kind");
        QTest::newRow("device node") << QStringLiteral("device");
        QTest::newRow("fifo") << QStringLiteral("fifo");
        QTest::newRow("link to a device") << QStringLiteral("link");
    }
    void exportRefusesNonRegularTargets() {
        QFETCH(QString, kind);
        if (on_windows()) {
            QSKIP("device nodes and FIFOs are Unix files");
        }
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Cursor"));
        store->close();
        // A separate folder per kind, emptied first.
        const QString folder = tmp_.filePath(QStringLiteral("special-") + kind);
        // A leftover from an earlier run is removed.
        QDir(folder).removeRecursively();
        QVERIFY(QDir().mkpath(folder));
        const QString node = QDir(folder).filePath(QStringLiteral("node"));
        // A FIFO can be made without privileges.
        if (kind == QLatin1String("fifo")) {
            QVERIFY(shell(QStringLiteral("mkfifo"), {node}));
        } else if (!shell(QStringLiteral("mknod"),
                          {node, QStringLiteral("c"), QStringLiteral("1"), QStringLiteral("3")})) {
            // A device row is skipped when mknod fails without root.
            QSKIP("making a device node needs root");
        }
        // The node itself is the target, except in the link row.
        QString target = node;
        // The link row aims at a symbolic link to the device node.
        if (kind == QLatin1String("link")) {
            target = QDir(folder).filePath(QStringLiteral("link.md"));
            // A symbolic link named link.md.
            QVERIFY(QFile::link(node, target));
        }
        // Export to the special file or link.
        const Result result = cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"), target}));
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains("not a regular file"), result.err.constData());
        // The node is still a special file, not a regular file of prompts.
        const QFileInfo after(node);
        QVERIFY(after.exists() && !after.isFile());  // still the node, not a file of prompts
        // QDir::System lists special files and links too, so the count is the node, plus the link
        // in the link row, and nothing else.
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(),
                 kind == QLatin1String("link") ? 2 : 1);  // no temporary file left behind
        // The same export to a new name works.
        const QString fresh = QDir(folder).filePath(QStringLiteral("fresh.md"));
        // The same export to a new name.
        QCOMPARE(cli(in_lib({QStringLiteral("export"), QStringLiteral("-o"), fresh})).code, 0);
        QVERIFY(read_file(fresh).contains(FULL.toUtf8()));
    }

    // A pipe named as the import file would block for ever; standard input is the way to pipe.
    void importRefusesAFifo() {
        if (on_windows()) {
            QSKIP("FIFOs are Unix files");
        }
        auto store = library();
        store->close();
        // Created fresh in the shared temporary folder.
        const QString fifo = tmp_.filePath(QStringLiteral("records.fifo"));
        // A leftover from an earlier run would make mkfifo fail.
        QFile::remove(fifo);
        QVERIFY(shell(QStringLiteral("mkfifo"), {fifo}));
        // Opening a FIFO for reading blocks until a writer appears, so the file type must be
        // checked before it is read.
        const Result result = cli(in_lib({QStringLiteral("import"), fifo}));
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains("is not a regular file"), result.err.constData());
        QCOMPARE(total(), 0);
    }

    // Commands that only read leave the modes of the folders they read as they found them: a data
    // folder the user made read-only stays read-only.
    void readsKeepFolderModes() {
        if (on_windows()) {
            QSKIP("Unix modes");
        }
        // A whole application-data tree in which the CLI finds its library without --data-dir.
        const QString appdata = tmp_.filePath(QStringLiteral("appdata-modes"));
        const QString app = QDir(appdata).filePath(QStringLiteral("Quillnest"));
        const QString data = QDir(app).filePath(QStringLiteral("data"));
        // Emptied first.
        QDir(appdata).removeRecursively();
        // APPDATA/Quillnest/data is where these runs find prompts.db.
        QVERIFY(QDir().mkpath(data));
        {
            // A storage inside a block, so it is closed before the folders are made read-only.
            PromptStorage store(QDir(data).filePath(QStringLiteral("prompts.db")));
            store.save_prompt(FULL, QStringLiteral("Cursor"));
        }
        // English settings for this APPDATA.
        QVERIFY(write_file(QDir(app).filePath(QStringLiteral("app_settings.json")), "{\"lang\": \"en\"}"));
        // Read and search for owner and user, no write.
        const QFileDevice::Permissions read_only =
            QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::ExeUser;
        // The data folder first, then its parent.
        QVERIFY(QFile::setPermissions(data, read_only));
        QVERIFY(QFile::setPermissions(app, read_only));
        // Modes kept as hexadecimal strings for comparison.
        QStringList modes_before{QString::number(QFile::permissions(app), 16),
                                 QString::number(QFile::permissions(data), 16)};
        // Three read commands run without --data-dir.
        for (const QStringList &args :
             {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("stats")},
              QStringList{QStringLiteral("export")}}) {
            // The CLI runs with the read-only APPDATA.
            const Result result = cli(args, {}, appdata);
            QVERIFY2(result.code == 0, result.err.constData());
            // list and export print the record; stats need not.
            QVERIFY(result.out.contains("hash map") || args.front() == QLatin1String("stats"));
        }
        const QStringList modes_after{QString::number(QFile::permissions(app), 16),
                                      QString::number(QFile::permissions(data), 16)};
        // Write is given back before the comparison, so the temporary folder can be removed even
        // when the check fails.
        QFile::setPermissions(app, read_only | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        QFile::setPermissions(data, read_only | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        // Compares the modes after against before.
        QCOMPARE(modes_after, modes_before);
    }

    // A prompt that holds a secret stays on this computer: the analysis sends the others and says how
    // many it left out; with nothing else in the scope it sends nothing; --allow-sensitive sends it.
    void analyzeLeavesSecretsOut_data() {
        // Record 1 is FULL, record 2 the first secret case of the corpus.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("sent");         // prompts in the request, 0 for no request
        QTest::addColumn<QString>("message");  // part of standard error
        // Only record 1 is sent; the secret is counted as left out.
        QTest::newRow("one of two left out")
            << QStringList{QStringLiteral("--ids"), QStringLiteral("1,2")} << 0 << 1
            << QStringLiteral("left out 1 of 2 prompt(s) that hold a password, key or other secret");
        // Nothing else to send: status 1 and no request.
        QTest::newRow("only a secret") << QStringList{QStringLiteral("--ids"), QStringLiteral("2")} << 1 << 0
                                       << QStringLiteral("nothing was sent: left out 1 of 1");
        // The scope holds both records.
        QTest::newRow("a date scope") << QStringList{QStringLiteral("--scope"), QStringLiteral("all")} << 0
                                      << 1 << QStringLiteral("left out 1 of 2");
        // Both records are sent and nothing is reported.
        QTest::newRow("allowed") << QStringList{QStringLiteral("--ids"), QStringLiteral("1,2"),
                                                QStringLiteral("--allow-sensitive")}
                                 << 0 << 2 << QString();
    }
    void analyzeLeavesSecretsOut() {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QFETCH(int, sent);
        QFETCH(QString, message);
        // The shared corpus of secret and non-secret texts.
        const std::vector<corpus::Case> cases = corpus::cases();
        // The first case marked as a secret.
        const auto secret =
            std::find_if(cases.begin(), cases.end(), [](const corpus::Case &c) { return c.secret; });
        // Its text becomes record 2.
        const QString secret_text = secret->text;
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Cursor"));
        clock_.set(clock_.time.addSecs(60));
        store->save_prompt(secret_text, QStringLiteral("Cursor"));
        store->close();

        // A local server that answers every request with "ok".
        FakeHttpServer server;
        server.route("POST /v1/chat/completions",
                     {200, "OK", "{\"choices\": [{\"message\": {\"content\": \"ok\"}}]}"});
        // Under this process's APPDATA, which the CLI reads.
        const QString config =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/llm_config.json"));
        // No api_key in this configuration.
        const Json settings{{"base_url", QString(server.base_url() + QStringLiteral("/v1")).toStdString()},
                            {"model", "test-model"}};
        QVERIFY(json_file::write_bytes_atomic(config, QByteArray::fromStdString(settings.dump())));
        // A text run and a --json run; each sends a request when there is something to send.
        const Result result = cli(in_lib(QStringList{QStringLiteral("analyze")} + args));
        // The --json run reports left_out.
        const Result json =
            cli(in_lib(QStringList{QStringLiteral("analyze"), QStringLiteral("--json")} + args));
        // Removed before the checks.
        QFile::remove(config);

        QCOMPARE(result.code, code);
        QVERIFY2(result.err.contains(message.toUtf8()), result.err.constData());
        // Two requests when something is sent, one per run; none otherwise.
        QCOMPARE(server.requests().size(), size_t(sent > 0 ? 2 : 0));
        if (sent == 0) {
            return;
        }
        const QString user = QString::fromStdString(Json::parse(server.requests().front().body.toStdString())
                                                        .at("messages")[1]
                                                        .at("content")
                                                        .get<std::string>());
        // The secret is in the request only when allowed.
        QCOMPARE(user.contains(secret->text), sent == 2);
        QVERIFY(user.contains(FULL));
        // left_out is 1 when one record was sent and 0 when both were.
        JSON_COMPARE(json.json().at("left_out"), Json(2 - sent));
    }

    // Plain http to another computer would carry the key and the prompts unencrypted: refused, with
    // nothing sent, unless the user says --allow-insecure. This computer's own service is fine.
    void analyzeRefusesPlainHttpElsewhere() {
        // One record to analyse.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Cursor"));
        store->close();
        // Under this process's APPDATA.
        const QString config =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/llm_config.json"));
        // A name that never resolves (.invalid): should the refusal ever fail, no server is reached.
        const Json settings{
            {"base_url", "http://models.invalid:8080/v1"}, {"api_key", "sk-test"}, {"model", "m"}};
        // Written in one step.
        QVERIFY(json_file::write_bytes_atomic(config, QByteArray::fromStdString(settings.dump())));
        // The configured address is plain http to another host.
        const Result result =
            cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("1")}));
        QFile::remove(config);
        // Status 1, a message naming host, port and the option.
        QCOMPARE(result.code, 1);
        QVERIFY2(result.err.contains("http://models.invalid:8080 is plain http to another computer") &&
                     result.err.contains("--allow-insecure"),
                 result.err.constData());
        // One line only.
        QCOMPARE(result.err.count('\n'), 1);
    }

    // The program keeps the key with the system's per-user protection (DPAPI on Windows); the command
    // line must unprotect it and send the key itself, not its protected form.
    void analyzeWithProtectedKey() {
        // One record for the analysis.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Kimi"));
        store->close();
        FakeHttpServer server;
        server.route(
            "POST /v1/chat/completions",
            {200, "OK", "{\"choices\": [{\"message\": {\"role\": \"assistant\", \"content\": \"ok\"}}]}"});
        // The key that must reach the server as it is.
        const QString key = QStringLiteral("sk-kept-by-dpapi-0451");
        // Under this process's APPDATA.
        const QString config =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/llm_config.json"));
        // Saved as the program saves it, with only the platform's protection in front of the plain file.
        api_key::Vault vault(
            {api_key::make_protected_backend(&platform::protect_secret, &platform::unprotect_secret)});
        // The report says where the key ended up.
        llm_config::Report report;
        // The same path is given for both locations the save takes.
        QVERIFY(
            llm_config::save(LLMConfig(LLMConfigFields{.base_url = server.base_url() + QStringLiteral("/v1"),
                                                       .api_key = key,
                                                       .model = QStringLiteral("test-model")}),
                             {config, config}, vault, &report));
        // Without per-user protection the key is not kept protected; the file is removed before
        // skipping.
        if (report.key_where != api_key::Where::Protected) {
            QFile::remove(config);
            QSKIP("this platform has no per-user data protection");
        }
        // The file does not hold the key in plain text.
        QVERIFY(!read_file(config).contains(key.toUtf8()));

        // The CLI reads and unprotects the key.
        const Result result =
            cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("1")}));
        QFile::remove(config);
        QCOMPARE(result.code, 0);
        QCOMPARE(server.requests().size(), size_t(1));
        // The header holds the plain key.
        QCOMPARE(server.requests().front().headers.value("authorization"), "Bearer " + key.toUtf8());
    }

    void analyzeFailures() {
        // One record.
        auto store = library();
        store->save_prompt(FULL, QStringLiteral("Kimi"));
        store->close();
        // Under this process's APPDATA.
        const QString config =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/llm_config.json"));
        // No configuration for the first run.
        QFile::remove(config);

        // No configuration means no analysis.
        Result result =
            cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("1")}));
        QCOMPARE(result.code, 1);
        QVERIFY(result.err.contains("no LLM configuration"));

        FakeHttpServer server;
        // Every request is refused with 401.
        server.route("POST /v1/chat/completions",
                     {401, "Unauthorized", "{\"error\": {\"message\": \"bad key\"}}"});
        // A configuration that points at the refusing server.
        const Json settings{{"base_url", QString(server.base_url() + QStringLiteral("/v1")).toStdString()},
                            {"api_key", "sk-wrong"},
                            {"model", "test-model"}};
        QVERIFY(json_file::write_bytes_atomic(config, QByteArray::fromStdString(settings.dump())));
        // The server's refusal.
        result = cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("1")}));
        // An unknown id.
        const Result unknown =
            cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--ids"), QStringLiteral("7")}));
        // The record is dated 2025-03-07 by the manual clock, so "today" holds nothing.
        const Result empty_scope =
            cli(in_lib({QStringLiteral("analyze"), QStringLiteral("--scope"), QStringLiteral("today")}));
        // Removed before the checks.
        QFile::remove(config);
        QCOMPARE(result.code, 1);
        // One line, starting with the fixed prefix.
        QVERIFY2(result.err.startsWith("quillnest-cli: analysis failed: "), result.err.constData());
        QCOMPARE(result.err.count('\n'), 1);
        QCOMPARE(unknown.code, 1);
        QVERIFY(unknown.err.contains("no record with id 7"));
        QCOMPARE(empty_scope.code, 1);
        QVERIFY(empty_scope.err.contains("no prompts in the scope today"));
        // Only the 401 run reached the server: an unknown id and an empty scope send nothing.
        QCOMPARE(server.requests().size(), size_t(1));
    }
};

// Creates a QCoreApplication without a GUI and runs the private slots in declaration order,
// initTestCase first.
QTEST_GUILESS_MAIN(TestCli)
#include "test_cli.moc"
