// Importing other services' histories: what each reader takes and skips, the library's gates, a second
// import, cancel, and the bad files that must change nothing.

#include "core/history/history_error.h"
#include "core/history/history_file.h"
#include "core/library/database.h"
#include "core/library/history_import.h"
#include "zip_writer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace history;
using namespace Qt::StringLiterals;

namespace {

QString data(const QString &name) {
    return QStringLiteral(QUILLNEST_TEST_DATA_DIR "/history/") + name;
}
QString data(const char *name) {
    return data(QString::fromUtf8(name));
}

// Returns an empty array when the fixture cannot be opened, so a missing file shows up later as a
// failed comparison or a refused read rather than failing here.
QByteArray read_data(const char *name) {
    QFile file(data(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Turns on all three dedupe rules; the tests that use them expect the earlier version of the
// edited ChatGPT question to be folded rather than added.
dedupe::DedupeRules folding_rules() {
    dedupe::DedupeRules rules;
    rules.exact = true;
    rules.containment = true;
    rules.similar = true;
    return rules;
}

// Sorts the contents so comparisons do not depend on the order all_prompts returns them in.
QStringList contents(PromptStorage &store) {
    QStringList all;
    for (const PromptRecord &record : store.all_prompts()) {
        all << record.content;
    }
    all.sort();
    return all;
}

}  // namespace

// Each test builds its own database or archive under a distinct name in dir_, so no test sees
// another's stored prompts.
class TestHistoryImport : public QObject {
    Q_OBJECT

private:
    // Scratch directory for generated databases, zips and broken files; QTemporaryDir removes it
    // with its contents when the test object is destroyed.
    QTemporaryDir dir_;

    QString path(const char *name) const { return dir_.filePath(QString::fromUtf8(name)); }

    // Packs the given bytes as conversations.json next to a chat.html, the layout of a downloaded
    // export, and returns the zip's path so it can be read like a fixture.
    QString zip_of(const char *name, const QByteArray &conversations) {
        ZipWriter zip;
        zip.add("chat.html", "<html></html>");
        zip.add("conversations.json", conversations);
        const QString file = path(name);
        zip.write(file);
        return file;
    }

private Q_SLOTS:
    // Every later test writes into dir_, so an unusable temporary directory stops the run here.
    void initTestCase() { QVERIFY(dir_.isValid()); }

    // What each reader takes from its fixture, in the order of the conversation.
    void readersTakeTheUsersPrompts_data() {
        // In starts, an empty entry means that row's content must be empty; any other entry is a
        // prefix the row must begin with. In sources, each distinct source_app appears once, in
        // the order it is first seen.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QStringList>("starts");
        QTest::addColumn<QStringList>("sources");
        QTest::addColumn<int>("non_text");
        QTest::addColumn<int>("unknown_type");
        // Seven rows, two with empty content, while the reader counts two non-text parts and one
        // part of unknown type.
        QTest::addRow("chatgpt")
            << u"chatgpt_conversations.json"_s << u"chatgpt"_s
            << QStringList{u"How do I sort a list of dictionaries by the value of one key in Python"_s,
                           u"How do I sort a list of dictionaries by the value of one key in "
                           "Python, newest first?"_s,
                           u"rows = sorted("_s,
                           u"请根据这张照片"_s,
                           QString(),
                           QString(),
                           u"This message claims"_s}
            << QStringList{u"ChatGPT"_s} << 2 << 1;
        QTest::addRow("claude") << u"claude_conversations.json"_s << u"claude"_s
                                << QStringList{u"Please refactor this parser"_s, u"能不能再加上中文的注释"_s,
                                               u""_s, u"short"_s, u"A message whose time"_s}
                                << QStringList{u"Claude"_s} << 1 << 0;
        // One JSON Lines file can yield several sources; the three names are listed in the order
        // their rows first appear.
        QTest::addRow("jsonl") << u"plain.jsonl"_s << u"jsonl"_s
                               << QStringList{u"Write a haiku"_s, u"Explain the difference"_s,
                                              u"Summarise this article"_s}
                               << QStringList{u"DeepSeek"_s, u"Imported"_s, u"Kimi"_s} << 0 << 0;
        // The second prompt must come back as one field, with its comma, quotes and line break
        // kept inside it.
        QTest::addRow("csv") << u"plain.csv"_s << u"csv"_s
                             << QStringList{u"Write a haiku"_s,
                                            u"A prompt with a comma, a \"quote\" and\na second line"_s}
                             << QStringList{u"DeepSeek"_s, u"Imported"_s} << 0 << 0;
    }
    void readersTakeTheUsersPrompts() {
        QFETCH(QString, file);
        QFETCH(QString, format);
        QFETCH(QStringList, starts);
        QFETCH(QStringList, sources);
        QFETCH(int, non_text);
        QFETCH(int, unknown_type);
        // Empty options use the reader's default caps and no source override.
        const ReadResult result = read_history(data(file), {});
        QCOMPARE(format_name(result.format), format);
        // The row count must match exactly, so a reader that drops or adds a row fails here before
        // any prefix is checked.
        QCOMPARE(qsizetype(result.rows.size()), starts.size());
        QStringList seen_sources;
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const HistoryRow &row = result.rows[std::size_t(i)];
            QVERIFY2(starts[i].isEmpty() ? row.content.isEmpty() : row.content.startsWith(starts[i]),
                     qPrintable(row.content));
            // Collecting first-seen names keeps the order of the conversation, which the expected
            // sources list relies on.
            if (!seen_sources.contains(row.source_app)) {
                seen_sources << row.source_app;
            }
        }
        QCOMPARE(seen_sources, sources);
        QCOMPARE(result.counts.non_text, non_text);
        QCOMPARE(result.counts.unknown_type, unknown_type);
    }

    void servicesTimesAreRead() {
        const ReadResult claude = read_history(data("claude_conversations.json"), {});
        QCOMPARE(claude.rows[0].time, QDateTime(QDate(2024, 5, 2), QTime(8, 15, 31), Qt::UTC));
        // Compared after toUTC because this time may be read with a different offset while naming
        // the same instant.
        QCOMPARE(claude.rows[1].time.toUTC(), QDateTime(QDate(2024, 5, 2), QTime(8, 20, 0), Qt::UTC));
        QCOMPARE(claude.rows[0].title, QStringLiteral("Refactor the parser"));
        // The fifth Claude row has no usable time; gatesAndFolding counts it as bad_time.
        QVERIFY(!claude.rows[4].time.isValid());
        const ReadResult chatgpt = read_history(data("chatgpt_conversations.json"), {});
        // The trailing 500 shows the half second of the service's time is kept, not rounded to
        // whole seconds.
        QCOMPARE(chatgpt.rows[0].time.toMSecsSinceEpoch(), 1714557600500);
        QCOMPARE(chatgpt.rows[3].title, QStringLiteral("旅行计划 ✈️"));
        QVERIFY(!chatgpt.rows[6].time.isValid());  // past the year 9999
    }

    // The zip as downloaded gives what its conversations.json gives; --source renames every prompt.
    void zipAndSourceOverride() {
        const QString zip = zip_of("claude.zip", read_data("claude_conversations.json"));
        ReadOptions options;
        // The override replaces the service name on every row, checked below for all five.
        options.source = QStringLiteral("Claude Desktop");
        const ReadResult result = read_history(zip, options);
        // Five rows, the same count the plain claude_conversations.json gives.
        QCOMPARE(result.rows.size(), std::size_t(5));
        for (const HistoryRow &row : result.rows) {
            QCOMPARE(row.source_app, QStringLiteral("Claude Desktop"));
        }
    }

    // Every gate of capture, counted per reason; the library gets the service's time and the title.
    void gatesAndFolding() {
        PromptStorage store(path("gates.db"));
        store.set_dedupe_rules(folding_rules());
        ImportOptions options;
        ImportSummary summary =
            import_rows(store, read_history(data("chatgpt_conversations.json"), {}).rows, options);
        // Summaries are keyed by source name, so each service's counts are read separately.
        const ImportCounts &c = summary.per_source.at(QStringLiteral("ChatGPT"));
        QCOMPARE(c.added, 3);   // the edited question, the code, the Chinese text
        QCOMPARE(c.folded, 1);  // the first version of the edited question
        QCOMPARE(c.empty, 2);   // an empty message and one holding only an image
        // Worked total: 3 added + 1 folded + 2 empty + 1 bad_time accounts for all seven ChatGPT
        // rows.
        QCOMPARE(c.bad_time, 1);
        summary = import_rows(store, read_history(data("claude_conversations.json"), {}).rows, options);
        const ImportCounts &d = summary.per_source.at(QStringLiteral("Claude"));
        // Claude's five rows split as 2 added, 1 too_short (the "short" message), 1 empty and 1
        // bad_time.
        QCOMPARE(d.added, 2);
        QCOMPARE(d.too_short, 1);
        QCOMPARE(d.empty, 1);
        QCOMPARE(d.bad_time, 1);

        // Filtered to Claude; since records come newest first, back() is the earliest Claude
        // prompt, the one the conversation opened with.
        const std::vector<PromptRecord> records = store.all_prompts(QStringLiteral("Claude"));
        QCOMPARE(records.size(), std::size_t(2));
        const PromptRecord &first = records.back();  // newest first
        // The stored time is the service's own time converted by library_timestamp, not the time
        // of the import.
        QCOMPARE(first.created_at,
                 library_timestamp(QDateTime(QDate(2024, 5, 2), QTime(8, 15, 31), Qt::UTC)));
        QCOMPARE(first.window_title, QStringLiteral("Refactor the parser"));
        // The later, longer version of the edited question is the one kept after folding.
        QVERIFY(contents(store).contains(QStringLiteral(
            "How do I sort a list of dictionaries by the value of one key in Python, newest first?")));
    }

    void lengthAndSecretGates() {
        PromptStorage store(path("secrets.db"));
        const QDateTime t(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        // Five rows aimed at one gate each: a secret, padded text, 3000 characters, a date before
        // since, and a 1999 date.
        std::vector<HistoryRow> rows{
            {QStringLiteral("my password is Hunter2-Secret-Pass! please remember it for the login form"),
             t,
             u"X"_s,
             {},
             u"a"_s},
            {QStringLiteral("   a prompt long enough to pass the shortest length gate   "),
             t,
             u"X"_s,
             {},
             u"a"_s},
            {QString(3000, QLatin1Char('y')), t, u"X"_s, {}, u"a"_s},
            {QStringLiteral("a prompt from before the since date, long enough to keep"),
             t.addYears(-1),
             u"X"_s,
             {},
             u"b"_s},
            {QStringLiteral("a prompt dated in 1999, long enough to be kept otherwise"),
             QDateTime(QDate(1999, 1, 1), QTime(0, 0), Qt::UTC),
             u"X"_s,
             {},
             u"c"_s},
        };
        ImportOptions options;
        // since is 2023-12-31 12:00 UTC, so the row dated 2023-01-01 counts as older while the
        // 1999 row is counted as bad_time rather than older.
        options.since = t.addDays(-1);
        ImportSummary summary = import_rows(store, rows, options);
        QCOMPARE(summary.total.sensitive, 1);
        QCOMPARE(summary.total.too_long, 1);
        QCOMPARE(summary.total.older, 1);
        QCOMPARE(summary.total.bad_time, 1);
        QCOMPARE(summary.total.added, 1);
        // The padded prompt is the only one stored, and it is stored with its surrounding spaces
        // trimmed.
        QCOMPARE(contents(store), QStringList{u"a prompt long enough to pass the shortest length gate"_s});

        // With the secret gate off, the password row is added and the padded row is found already
        // stored, so the second run adds exactly one.
        options.block_sensitive = false;
        summary = import_rows(store, rows, options);
        QCOMPARE(summary.total.added, 1);
        QCOMPARE(summary.total.already, 1);
    }

    // Importing the same export twice adds nothing; a dry run writes nothing.
    void secondImportAddsNothing() {
        PromptStorage store(path("twice.db"));
        store.set_dedupe_rules(folding_rules());
        const QString zip = zip_of("twice.zip", read_data("chatgpt_conversations.json"));
        ImportOptions dry;
        dry.dry_run = true;
        // A dry run still reports what it would add, three rows, yet the store stays empty.
        QCOMPARE(import_rows(store, read_history(zip, {}).rows, dry).total.added, 3);
        QCOMPARE(store.total_count(), 0);
        QCOMPARE(import_rows(store, read_history(zip, {}).rows, {}).total.added, 3);
        const ImportSummary again = import_rows(store, read_history(zip, {}).rows, {});
        QCOMPARE(again.total.added, 0);
        // Re-reading the same zip gives the same three prompts, now each counted as already
        // present.
        QCOMPARE(again.total.already, 3);
        QCOMPARE(store.total_count(), 3);
    }

    // Cancel between batches: what was committed stays whole, nothing after it is written.
    void cancelKeepsCommittedBatches() {
        PromptStorage store(path("cancel.db"));
        std::vector<HistoryRow> rows;
        const QDateTime t(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < 10; ++i) {
            // Each prompt differs and carries its own second, so no row is folded or rejected and
            // all ten would be added without cancelling.
            rows.push_back({QStringLiteral("prompt number %1 of a long history, each one different").arg(i),
                            t.addSecs(i),
                            u"X"_s,
                            {},
                            QString::number(i)});
        }
        ImportOptions options;
        options.batch_size = 4;
        const ImportSummary summary =
            import_rows(store, rows, options, [](qint64 done, qint64) { return done < 8; });
        QVERIFY(summary.cancelled);
        QCOMPARE(summary.total.added, 8);
        QCOMPARE(store.total_count(), 8);
    }

    // Bad files: a clear reason, and nothing read.
    void badFilesAreRefused_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<qint64>("max_bytes");
        QTest::addColumn<QString>("reason");
        // Fixture bytes reused below to make truncated and checksum-broken copies.
        const QByteArray chatgpt = read_data("chatgpt_conversations.json");

        ZipWriter no_conversations;
        no_conversations.add("chat.html", "<html></html>");
        no_conversations.write(path("empty.zip"));
        QTest::addRow("zip without conversations.json")
            << path("empty.zip") << (qint64(1) << 30) << u"no conversations.json"_s;

        QFile cut(path("cut.json"));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        // Half the fixture ends mid-structure and must be reported as cut short, not as a
        // different format.
        cut.write(chatgpt.left(chatgpt.size() / 2));
        cut.close();
        QTest::addRow("truncated JSON") << path("cut.json") << (qint64(1) << 30) << u"cut short"_s;
        // Dropping only the last three bytes inside a zip must give the same reason as a truncated
        // plain file.
        zip_of("cut.zip", chatgpt.left(chatgpt.size() - 3));
        QTest::addRow("truncated JSON in a zip") << path("cut.zip") << (qint64(1) << 30) << u"cut short"_s;

        QTest::addRow("file over the cap")
            << data("chatgpt_conversations.json") << qint64(1000) << u"larger than"_s;

        ZipWriter bomb;
        // 8 << 20 is 8,388,608 spaces; inside the zip they take little room, but once read they
        // pass the 1 << 20 (1 MiB) cap, hence the "once read" reason.
        bomb.add("conversations.json", "[" + QByteArray(8 << 20, ' ') + "]");
        bomb.write(path("bomb.zip"));
        QTest::addRow("zip bomb") << path("bomb.zip") << (qint64(1) << 20) << u"larger than 1 MB once read"_s;

        ZipWriter crc;
        crc.add("conversations.json", chatgpt);
        // The extra argument to write produces an archive this row expects to be refused with a
        // checksum reason.
        crc.write(path("crc.zip"), true);
        QTest::addRow("checksum") << path("crc.zip") << (qint64(1) << 30) << u"checksum"_s;

        QFile garbage(path("garbage.zip"));
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        // Starts with the zip local-header signature but holds no valid archive after it.
        garbage.write("PK\x03\x04 and then nothing a zip should hold");
        garbage.close();
        QTest::addRow("damaged zip") << path("garbage.zip") << (qint64(1) << 30) << u"damaged"_s;

        QFile other(path("other.json"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        // A valid JSON array whose items match neither service's export shape.
        other.write(R"([{"messages": []}])");
        other.close();
        QTest::addRow("another program's JSON")
            << path("other.json") << (qint64(1) << 30) << u"neither a ChatGPT"_s;

        QFile csv(path("notext.csv"));
        QVERIFY(csv.open(QIODevice::WriteOnly));
        // A CSV with a header row but no "text" column has nothing the reader can take as a
        // prompt.
        csv.write("prompt,when\nhello,2024-01-01\n");
        csv.close();
        QTest::addRow("CSV without text column")
            << path("notext.csv") << (qint64(1) << 30) << u"no \"text\" column"_s;

        QFile jsonl(path("bad.jsonl"));
        QVERIFY(jsonl.open(QIODevice::WriteOnly));
        jsonl.write("{\"text\": \"fine\", \"time\": 1}\n{\"text\": \"cut\n");
        jsonl.close();
        QTest::addRow("bad JSON line") << path("bad.jsonl") << (qint64(1) << 30) << u"line 2"_s;
    }
    void badFilesAreRefused() {
        QFETCH(QString, file);
        QFETCH(qint64, max_bytes);
        QFETCH(QString, reason);
        ReadOptions options;
        options.max_bytes = max_bytes;
        try {
            read_history(file, options);
            QFAIL("read without an error");
        } catch (const HistoryError &error) {
            // Only a substring is checked, so each message can say more than the expected reason.
            QVERIFY2(error.message().contains(reason), qPrintable(error.message()));
        }
    }

    // One conversation over the cap stops the reading; the memory never holds more than the cap.
    void conversationCap() {
        ReadOptions options;
        // 512 bytes is below the size of at least one fixture conversation, so reading must throw
        // rather than keep the oversized item.
        options.max_item_bytes = 512;
        QVERIFY_THROWS_EXCEPTION(HistoryError, read_history(data("chatgpt_conversations.json"), options));
    }

    void readingCanBeCancelled() {
        QByteArray many = "[";
        for (int i = 0; i < 200; ++i) {
            // Two hundred conversations with no messages give the reader many items and so chances
            // to ask the callback whether to go on.
            many += (i ? "," : "") + QByteArray(R"({"uuid": "u", "name": "n", "chat_messages": []})");
        }
        QFile file(path("many.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(many + "]");
        file.close();
        // The callback always answers false, so reading must stop by throwing ReadCancelled
        // instead of returning an empty result.
        QVERIFY_THROWS_EXCEPTION(ReadCancelled,
                                 read_history(path("many.json"), {}, [](qint64, qint64) { return false; }));
    }
};

// Runs the tests under a QCoreApplication, with no GUI application needed.
QTEST_GUILESS_MAIN(TestHistoryImport)
#include "test_history_import.moc"
