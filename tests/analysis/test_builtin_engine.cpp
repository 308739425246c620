/*
 * Exercises the builtin_engine helpers. The first is a keyed scramble that turns text into Base64
 * and back. The others check stored settings and decode them into an EngineConfig, read the
 * settings file, and keep a per-day usage counter in a small JSON file. Tests pass KEY and a
 * ManualClock explicitly, so results depend on neither the build's own key nor the wall clock. The
 * usage tests seed the file, read usage and quota left, consume once, then compare the file's
 * exact bytes. Every expectation fits a daily quota of 80: left is 80 minus usage, and never below
 * 0.
 */
#include "core/analysis/builtin_engine.h"
#include "manual_clock.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace builtin_engine;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file reads the same as an
// empty one.
QByteArray read_all(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when the file opens and every byte is written; a short write counts as failure.
bool write_all(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Builds the usage file's exact serialized form, date first and then count, so byte comparisons
// also check spacing and member order.
QByteArray usage_line(const char *date, int count) {
    return "{\"date\": \"" + QByteArray(date) + "\", \"count\": " + QByteArray::number(count) + "}";
}

// A fixed 16-byte key passed explicitly, so expected outputs do not depend on the key compiled
// into the build.
const QByteArray KEY = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");

}  // namespace

class TestBuiltinEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The second row is longer than the 16-byte key and holds multi-byte UTF-8 characters, so the
    // key must wrap and the round trip must keep whole characters.
    void scrambleRoundTrip_data() {
        QTest::addColumn<QString>("plain");
        QTest::newRow("url") << QStringLiteral("https://gateway.example.test/v1");
        QTest::newRow("longer than the key, non-ASCII")
            << QStringLiteral("sk-内置引擎的密钥-0123456789abcdef");
        QTest::newRow("empty") << QString();
    }

    void scrambleRoundTrip() {
        QFETCH(QString, plain);
        const QString stored = scramble(plain, KEY);
        // Scrambled text must differ from its input; only empty input may come back unchanged.
        QVERIFY(plain.isEmpty() || stored != plain);
        // Comparing with a filled optional checks both that unscramble succeeded and what it
        // returned.
        QCOMPARE(unscramble(stored, KEY), std::optional<QString>(plain));
        QCOMPARE(unscramble(scramble(plain)), std::optional<QString>(plain));  // this build's key
    }

    void scrambleForm() {
        // "AB" is 0x41 0x42; with key bytes 0x00 0x01 it becomes 0x41 0x43, Base64 "QUM=".
        QCOMPARE(scramble(QStringLiteral("AB"), KEY), QStringLiteral("QUM="));
        // Byte 16 is combined with key byte 0 again.
        QCOMPARE(QByteArray::fromBase64(scramble(QString(17, QLatin1Char('A')), KEY).toLatin1()).at(16), 'A');
        // The build's own key has the same 16-byte length as KEY, so the wrap-around checked above
        // applies to it too.
        QCOMPARE(scramble_key().size(), 16);
        // Text that is not Base64 makes unscramble return nullopt instead of decoding garbage.
        QCOMPARE(unscramble(QStringLiteral("not base64!"), KEY), std::nullopt);
        QCOMPARE(unscramble(QString::fromLatin1(QByteArray("\xff\xfe").toBase64()), QByteArray(16, '\0')),
                 std::nullopt);  // bytes that are not UTF-8
    }

    // configured() is false when the key or the model is empty. engine_config must also unscramble
    // every field, so a key that is not Base64 passes configured() yet yields no config.
    void configuredAndConfig_data() {
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("api_key");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("is_configured");
        QTest::addColumn<bool>("has_config");
        const QString url = scramble(QStringLiteral("https://g.test/v1"), KEY);
        const QString key = scramble(QStringLiteral("sk-built-in"), KEY);
        const QString model = scramble(QStringLiteral("engine-1"), KEY);
        QTest::newRow("complete") << url << key << model << true << true;
        QTest::newRow("no key") << url << QString() << model << false << false;
        QTest::newRow("no model") << url << key << QString() << false << false;
        QTest::newRow("key not Base64") << url << QStringLiteral("sk-plain!") << model << true << false;
    }

    void configuredAndConfig() {
        QFETCH(QString, base_url);
        QFETCH(QString, api_key);
        QFETCH(QString, model);
        QFETCH(bool, is_configured);
        QFETCH(bool, has_config);
        const StoredSettings settings{base_url, api_key, model};
        QCOMPARE(configured(settings), is_configured);
        const std::optional<EngineConfig> config = engine_config(settings, KEY);
        QCOMPARE(config.has_value(), has_config);
        if (config) {
            QCOMPARE(config->base_url, QStringLiteral("https://g.test/v1"));
            QCOMPARE(config->api_key, QStringLiteral("sk-built-in"));
            QCOMPARE(config->model, QStringLiteral("engine-1"));
            // The display name comes from engine_config itself, not from the stored settings.
            QCOMPARE(config->display, QStringLiteral("内置智能引擎"));
        }
    }

    // With no arguments both functions look at what this build carries, and each must report
    // nothing.
    void thisDeploymentCarriesNone() {
        QVERIFY(!configured());
        QVERIFY(!engine_config());
    }

    // A missing file and a file lacking any of the three members both give nullopt. Values are
    // kept as stored, still scrambled, as the unchanged api_key shows.
    void settingsFile() {
        QTemporaryDir dir;
        const QString path = dir.filePath(SETTINGS_FILE_NAME);
        QCOMPARE(read_settings_file(path).has_value(), false);
        QVERIFY(write_all(path, "{\"base_url\": \"QQ==\", \"api_key\": \"Qg==\", \"model\": \"Qw==\"}"));
        const auto settings = read_settings_file(path);
        QVERIFY(settings);
        QCOMPARE(settings->api_key, QStringLiteral("Qg=="));
        QVERIFY(write_all(path, "{\"base_url\": \"QQ==\", \"api_key\": \"Qg==\"}"));
        QCOMPARE(read_settings_file(path).has_value(), false);
    }

    // Each row gives the starting content (empty means no file is written), the expected usage and
    // quota left on the clock's day, and the file after one consume. A count from another day
    // reads as 0 and restarts at 1. Unreadable or malformed files act like no file and are
    // overwritten.
    void usageFile_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<int>("usage");
        QTest::addColumn<int>("left");
        QTest::addColumn<QByteArray>("after");  // the file after one consume
        QTest::newRow("no file") << QByteArray() << 0 << 80 << usage_line("2025-03-10", 1);
        QTest::newRow("yesterday, 80")
            << usage_line("2025-03-09", 80) << 0 << 80 << usage_line("2025-03-10", 1);
        // At the quota, left is 0, yet consume still raises the count to 81; consume itself does
        // not stop at the quota.
        QTest::newRow("today, 80") << usage_line("2025-03-10", 80) << 80 << 0 << usage_line("2025-03-10", 81);
        // A count above the quota is read as it stands, while quota_left stops at 0 instead of
        // going negative.
        QTest::newRow("today, 95 by hand")
            << usage_line("2025-03-10", 95) << 95 << 0 << usage_line("2025-03-10", 96);
        QTest::newRow("not JSON") << QByteArray("{date: today") << 0 << 80 << usage_line("2025-03-10", 1);
        QTest::newRow("not an object") << QByteArray("[1]") << 0 << 80 << usage_line("2025-03-10", 1);
        QTest::newRow("no count") << QByteArray("{\"date\": \"2025-03-10\"}") << 0 << 80
                                  << usage_line("2025-03-10", 1);
        // A count written as digit text, leading space allowed, is parsed: " 7" gives 7 used and
        // 73 left, and consume writes 8 back as a number.
        QTest::newRow("count in digits") << QByteArray("{\"count\": \" 7\", \"date\": \"2025-03-10\"}") << 7
                                         << 73 << usage_line("2025-03-10", 8);
        // Text that is not a whole number counts as 0 used, and consume then leaves the file byte
        // for byte as it was.
        const QByteArray wordy = "{\"date\": \"2025-03-10\", \"count\": \"seven\"}";
        QTest::newRow("count not a number: uncounted") << wordy << 0 << 80 << wordy;
        const QByteArray fraction = "{\"date\": \"2025-03-10\", \"count\": \"7.5\"}";
        QTest::newRow("count as decimal text: uncounted") << fraction << 0 << 80 << fraction;
    }

    void usageFile() {
        QFETCH(QByteArray, content);
        QFETCH(int, usage);
        QFETCH(int, left);
        QFETCH(QByteArray, after);
        QTemporaryDir dir;
        const QString path = dir.filePath(USAGE_FILE_NAME);
        if (!content.isEmpty()) {
            QVERIFY(write_all(path, content));
        }
        // Midday keeps every row well inside a single local day.
        const ManualClock clock(QDateTime(QDate(2025, 3, 10), QTime(12, 0)));
        const UsageCounter counter(path, clock);
        QCOMPARE(counter.usage_today(), usage);
        QCOMPARE(counter.quota_left(), left);
        counter.consume();
        QCOMPARE(read_all(path), after);
    }

    void countAcrossDays() {
        QTemporaryDir dir;
        // No folder yet: the first consume makes it.
        const QString path = dir.filePath(QStringLiteral("roaming/Quillnest/") + USAGE_FILE_NAME);
        // Not const, because set() moves it. Starting at 23:59 lets the two-minute step below
        // cross midnight.
        ManualClock clock(QDateTime(QDate(2025, 3, 10), QTime(23, 59)));
        const UsageCounter counter(path, clock);
        counter.consume();
        // consume(n) adds n, so 1 + 2 makes 3 used and 77 left.
        counter.consume(2);
        QCOMPARE(counter.usage_today(), 3);
        QCOMPARE(counter.quota_left(), 77);

        clock.set(clock.time.addSecs(120));  // past local midnight
        // The stored date no longer matches today, so usage reads 0 without the file being
        // rewritten.
        QCOMPARE(counter.usage_today(), 0);
        QCOMPARE(counter.quota_left(), 80);
        QCOMPARE(read_all(path), usage_line("2025-03-10", 3));  // untouched until the day's first call
        counter.consume();
        // The first consume of the new day replaces the old record instead of adding to it.
        QCOMPARE(read_all(path), usage_line("2025-03-11", 1));
    }

    // The default counter file sits in a fixed folder under APPDATA, and the free functions
    // consume, usage_today and quota_left use that same file.
    void defaultCounterLivesInTheApplicationDataFolder() {
        if (qEnvironmentVariable("APPDATA").isEmpty()) {
            QSKIP("run through CTest, which points APPDATA into the test's own folder");
        }
        const QString expected =
            QDir(qEnvironmentVariable("APPDATA")).filePath(QStringLiteral("Quillnest/ai_usage.json"));
        QCOMPARE(UsageCounter().path(), expected);
        // Removing any earlier file makes the count start from 0, so one consume gives 1 used and
        // 79 left.
        QFile::remove(expected);
        consume();
        QCOMPARE(usage_today(), 1);
        QCOMPARE(quota_left(), 79);
        // Must succeed, which proves consume created the file at the expected path.
        QVERIFY(QFile::remove(expected));
    }
};

QTEST_GUILESS_MAIN(TestBuiltinEngine)
#include "test_builtin_engine.moc"
