/*
 * Tests llm_config::load and llm_config::save together with api_key::Vault. The cases cover the
 * exact JSON layout written, the defaults and normalisation applied on load, and the three ways
 * the key is stored. It may be kept in plain text, sealed by a backend and written as Base64, or
 * replaced by the keyring marker. Other cases cover the fallback path used when the base folder
 * cannot be made, and file permissions. Each test works in one temporary folder that init empties,
 * and Report tells where the file went and where the key ended up.
 */
#include "core/analysis/llm_config.h"
#include "on_windows.h"

#include "platform/secret.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

namespace {

using api_key::Where;

// Returns an empty array when the file cannot be opened.
QByteArray read_all(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Succeeds only when every byte is written.
bool write_all(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A stand-in for the operating system's protection: reversible, recognisable, and refusing what it
// did not produce.
std::shared_ptr<api_key::Backend> fake_protection() {
    // Sealing prefixes "P:" to the reversed text. Opening refuses anything without that prefix and
    // reverses the rest, dropping the two prefix characters: "ab" seals to "P:ba" and opens back
    // to "ab".
    return api_key::make_protected_backend(
        [](const std::string &plain) -> std::optional<std::string> {
            return "P:" + std::string(plain.rbegin(), plain.rend());
        },
        [](const std::string &sealed) -> std::optional<std::string> {
            // rfind starting at position 0 can only match at the start, so this is a prefix test.
            if (sealed.rfind("P:", 0) != 0) {
                return std::nullopt;
            }
            return std::string(sealed.rbegin(), sealed.rend() - 2);
        });
}

// Every file under the folders whose bytes hold the needle.
QStringList files_holding(const QStringList &folders, const QByteArray &needle) {
    QStringList found;
    for (const QString &folder : folders) {
        // Hidden and system files are included and subfolders are walked, so no copy of the needle
        // is missed.
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (read_all(path).contains(needle)) {
                found.append(path);
            }
        }
    }
    return found;
}

}  // namespace

class TestLlmConfig : public QObject {
    Q_OBJECT
private:
    // One temporary folder serves the whole test object; init empties it before each test
    // function.
    QTemporaryDir dir_;
    // base_file is tried first and fallback_file under appdata second. Only base is created by
    // init, so save must make the appdata folder itself.
    llm_config::Paths paths() const {
        return {dir_.filePath(QStringLiteral("base/llm_config.json")),
                dir_.filePath(QStringLiteral("appdata/llm_config.json"))};
    }

private Q_SLOTS:
    void init() {
        // Removes the folder itself as well as its content, then recreates only base, so no file
        // carries over between tests.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.filePath(QStringLiteral("base")));
    }

    void fileFormAndRoundTrip() {
        LLMConfig config(LLMConfigFields{.base_url = QStringLiteral("https://example.test/v1/"),
                                         .api_key = QStringLiteral("sk-明文"),
                                         .model = QStringLiteral("模型-1"),
                                         .temperature = 1.0,
                                         .max_tokens = 4096,
                                         .timeout = 60,
                                         .system_prompt = QStringLiteral("系统"),
                                         .prompt_template = QStringLiteral("说明\n"),
                                         .preset = QStringLiteral("deepseek")});
        // A vault with no backends leaves the key in the file in plain form, which report records.
        api_key::Vault no_keeper;
        llm_config::Report report;
        // An earlier file readable by everyone is replaced by one for the user alone.
        QVERIFY(write_all(paths().base_file, "{}"));
        // Opens the earlier file to group and others, so the permission check below proves save
        // narrowed them.
        QVERIFY(QFile::setPermissions(paths().base_file, QFile::permissions(paths().base_file) |
                                                             QFileDevice::ReadGroup |
                                                             QFileDevice::ReadOther));
        QVERIFY(llm_config::save(config, paths(), no_keeper, &report));
        QCOMPARE(report.path, paths().base_file);
        QVERIFY(report.key_in_plain_file());

        // The exact bytes: CRLF line ends, two-space indent and a fixed member order. The trailing
        // slash of the base URL is trimmed, and temperature is written as 1.0. The newline inside
        // a string is escaped, while non-ASCII text stays raw UTF-8.
        const QByteArray expected =
            "{\r\n"
            "  \"base_url\": \"https://example.test/v1\",\r\n"
            "  \"api_key\": \"sk-明文\",\r\n"
            "  \"model\": \"模型-1\",\r\n"
            "  \"temperature\": 1.0,\r\n"
            "  \"max_tokens\": 4096,\r\n"
            "  \"timeout\": 60,\r\n"
            "  \"system_prompt\": \"系统\",\r\n"
            "  \"prompt_template\": \"说明\\n\",\r\n"
            "  \"preset\": \"deepseek\"\r\n"
            "}";
        QCOMPARE(read_all(paths().base_file), expected);
        // A key in plain form: the file is the user's alone. (Windows has no such bits: there the folder
        // under the user's profile is private by the rights it inherits.)
        if (!on_windows()) {
            const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther |
                                QFileDevice::WriteOther;
            QCOMPARE(QFile::permissions(paths().base_file) & others, QFileDevice::Permissions());
        }

        // Comparing the to_dict dumps checks every field at once after the round trip.
        const LLMConfig loaded = llm_config::load(paths(), no_keeper, &report);
        QCOMPARE(QString::fromStdString(loaded.to_dict().dump()),
                 QString::fromStdString(config.to_dict().dump()));
        QCOMPARE(report.key_where, Where::File);
    }

    // Members left out take their defaults, and a file that is not JSON or not an object gives a
    // default config. One member of the wrong type discards the whole file: the "m" model is lost
    // along with the numeric base_url.
    void load_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("api_key");
        QTest::addColumn<QString>("system_prompt");
        QTest::addColumn<int>("max_tokens");
        QTest::newRow("only a model") << QByteArray("{\"model\": \"qwen-plus\"}") << QString()
                                      << QStringLiteral("qwen-plus") << QString() << DEFAULT_SYSTEM << 2048;
        QTest::newRow("not JSON") << QByteArray("{model: qwen") << QString() << QString() << QString()
                                  << DEFAULT_SYSTEM << 2048;
        QTest::newRow("not an object")
            << QByteArray("[\"model\"]") << QString() << QString() << QString() << DEFAULT_SYSTEM << 2048;
        QTest::newRow("base URL not text") << QByteArray("{\"base_url\": 5, \"model\": \"m\"}") << QString()
                                           << QString() << QString() << DEFAULT_SYSTEM << 2048;
        // Trailing slashes are trimmed, an empty system_prompt reverts to DEFAULT_SYSTEM, and the
        // unknown member is ignored.
        QTest::newRow("normalised, extras ignored")
            << QByteArray(
                   "{\"base_url\": \"http://h/v1///\", \"system_prompt\": \"\", \"max_tokens\": 100, "
                   "\"x\": 1}")
            << QStringLiteral("http://h/v1") << QString() << QString() << DEFAULT_SYSTEM << 100;
        // A plain key is taken as it stands, because the backend refuses to open it.
        QTest::newRow("plain key of an older file")
            << QByteArray("{\"api_key\": \"sk-old-plain\", \"system_prompt\": \"S\"}") << QString()
            << QString() << QStringLiteral("sk-old-plain") << QStringLiteral("S") << 2048;
    }

    void load() {
        QFETCH(QByteArray, content);
        QFETCH(QString, base_url);
        QFETCH(QString, model);
        QFETCH(QString, api_key);
        QFETCH(QString, system_prompt);
        QFETCH(int, max_tokens);
        QVERIFY(write_all(paths().base_file, content));
        api_key::Vault vault({fake_protection()});
        const LLMConfig config = llm_config::load(paths(), vault);
        QCOMPARE(config.base_url, base_url);
        QCOMPARE(config.model, model);
        QCOMPARE(config.api_key, api_key);
        QCOMPARE(config.system_prompt, system_prompt);
        QCOMPARE(config.max_tokens, max_tokens);
        // No row sets these fields, so each must come back with its default.
        QCOMPARE(config.prompt_template, DEFAULT_PROMPT);
        QCOMPARE(config.temperature, 0.7);
        QCOMPARE(config.timeout, 120);
        QCOMPARE(config.preset, QStringLiteral("custom"));
    }

    void protectedKey() {
        api_key::Vault vault({fake_protection()});
        LLMConfig config(LLMConfigFields{.api_key = QStringLiteral("sk-secret-密钥")});
        llm_config::Report report;
        QVERIFY(llm_config::save(config, paths(), vault, &report));
        QCOMPARE(report.key_where, Where::Protected);

        const QByteArray file = read_all(paths().base_file);
        QVERIFY(!file.contains("sk-secret"));
        // toStdString gives UTF-8, the same bytes the backend received; this rebuilds the expected
        // Base64 blob by hand.
        const std::string utf8 = config.api_key.toStdString();
        const QByteArray sealed =
            QByteArray::fromStdString("P:" + std::string(utf8.rbegin(), utf8.rend())).toBase64();
        QVERIFY(file.contains(QByteArray("\"api_key\": \"" + sealed + "\",")));
        QCOMPARE(llm_config::load(paths(), vault, &report).api_key, QStringLiteral("sk-secret-密钥"));
        QCOMPARE(report.key_where, Where::Protected);

        // Base64 that does not unprotect is a plain key; an empty key stays an empty text.
        QVERIFY(write_all(paths().base_file, "{\"api_key\": \"QUJD\"}"));
        // Base64 that the backend will not open is kept as a plain key, not dropped.
        QCOMPARE(llm_config::load(paths(), vault).api_key, QStringLiteral("QUJD"));
        // An empty key is reported as stored nowhere and written as an empty string.
        QVERIFY(llm_config::save(LLMConfig(), paths(), vault, &report));
        QCOMPARE(report.key_where, Where::Nowhere);
        QVERIFY(read_all(paths().base_file).contains("\"api_key\": \"\","));
    }

    // The operating system's own protection (the current user's data protection on Windows), as the
    // program installs it at start-up: the file holds a blob that only that protection opens.
    void systemProtection() {
        // protect_secret fails where the platform offers no per-user protection, so the test is
        // skipped there.
        if (!platform::protect_secret("probe")) {
            QSKIP("this platform has no per-user secret protection");
        }
        api_key::Vault vault(
            {api_key::make_protected_backend(&platform::protect_secret, &platform::unprotect_secret)});
        const QString key = QStringLiteral("sk-live-密钥-0123456789");
        llm_config::Report report;
        QVERIFY(llm_config::save(LLMConfig(LLMConfigFields{.api_key = key}), paths(), vault, &report));
        QCOMPARE(report.key_where, Where::Protected);

        const QByteArray file = read_all(paths().base_file);
        QVERIFY(!file.contains("sk-live"));
        QVERIFY(!file.contains(key.toUtf8()));
        // Reads api_key with Qt's own JSON parser, Base64-decodes it and opens it with the
        // platform call directly. This proves the file holds that protection's blob.
        const QString stored =
            QJsonDocument::fromJson(file).object().value(QStringLiteral("api_key")).toString();
        const auto opened =
            platform::unprotect_secret(QByteArray::fromBase64(stored.toLatin1()).toStdString());
        QVERIFY(opened.has_value());
        QCOMPARE(QString::fromStdString(*opened), key);
        QCOMPARE(llm_config::load(paths(), vault, &report).api_key, key);
        QCOMPARE(report.key_where, Where::Protected);
    }

    void fallbackWhereTheBaseFolderIsNotWritable() {
        api_key::Vault vault;
        // A base folder that cannot be made: its parent is a file (permissions do not stop root).
        QVERIFY(write_all(dir_.filePath(QStringLiteral("blocked")), "x"));
        // The parent of this base path is a regular file, so the folder cannot be created even by
        // a user with every permission. Both Paths share the same fallback file.
        const llm_config::Paths blocked{dir_.filePath(QStringLiteral("blocked/llm_config.json")),
                                        paths().fallback_file};
        llm_config::Report report;
        QVERIFY(llm_config::save(LLMConfig(LLMConfigFields{.model = QStringLiteral("first")}), blocked, vault,
                                 &report));
        // Save falls back to the second path, and load then finds it there.
        QCOMPARE(report.path, blocked.fallback_file);
        QCOMPARE(llm_config::load(blocked, vault).model, QStringLiteral("first"));

        // A copy that came with the program is read while the user has none of their own.
        QVERIFY(write_all(paths().base_file, "{\"model\": \"shipped\"}"));
        QVERIFY(QFile::remove(paths().fallback_file));
        // With only the base file present, load reads it.
        QCOMPARE(llm_config::load(paths(), vault).model, QStringLiteral("shipped"));

        // The user's own copy wins over it; a later save to a writable base folder retires that copy.
        QVERIFY(
            llm_config::save(LLMConfig(LLMConfigFields{.model = QStringLiteral("mine")}), blocked, vault));
        // The fallback copy wins over the base file when both exist.
        QCOMPARE(llm_config::load(paths(), vault).model, QStringLiteral("mine"));
        QVERIFY(llm_config::save(LLMConfig(LLMConfigFields{.model = QStringLiteral("again")}), paths(), vault,
                                 &report));
        QCOMPARE(report.path, paths().base_file);
        // A successful save to the base folder deletes the fallback copy, so it cannot shadow
        // later saves.
        QVERIFY(!QFile::exists(paths().fallback_file));
        QCOMPARE(llm_config::load(paths(), vault).model, QStringLiteral("again"));

        // Neither folder writable: false, nothing thrown.
        QVERIFY(!llm_config::save(
            LLMConfig(), {blocked.base_file, dir_.filePath(QStringLiteral("blocked/x.json"))}, vault));
    }

    // The keyring's marker saved back (its keyring did not answer when the file was read) leaves the
    // keyring alone: the key it holds is neither replaced nor forgotten.
    void markerSavedBackKeepsTheKeyringKey() {
        // Records seal and forget calls. Its open always reports the keyring as unavailable, as
        // when the keyring did not answer at load time.
        struct Recorder : api_key::Backend {
            QStringList calls;
            Where where() const override { return Where::Keyring; }
            std::optional<QString> seal(const QString &) override {
                calls << QStringLiteral("seal");
                return api_key::KEYRING_MARKER;
            }
            std::optional<QString> open(const QString &, bool *unavailable) override {
                *unavailable = true;
                return QString();
            }
            void forget() override { calls << QStringLiteral("forget"); }
        };
        auto recorder = std::make_shared<Recorder>();
        api_key::Vault vault({recorder});
        llm_config::Report report;
        QVERIFY(llm_config::save(
            LLMConfig(LLMConfigFields{.api_key = api_key::KEYRING_MARKER, .model = QStringLiteral("m")}),
            paths(), vault, &report));
        // Saving the marker itself calls neither seal nor forget, and the marker is written back
        // to the file unchanged.
        QCOMPARE(recorder->calls, QStringList());
        QCOMPARE(report.key_where, Where::Keyring);
        QVERIFY(read_all(paths().base_file).contains(api_key::KEYRING_MARKER.toUtf8()));

        // An empty key is still the user's way to drop it.
        QVERIFY(llm_config::save(LLMConfig(), paths(), vault));
        // An empty key triggers exactly one forget.
        QCOMPARE(recorder->calls, QStringList{QStringLiteral("forget")});
    }

    // Run through with_keyring.sh, which starts a private Secret Service; never the user's own keyring.
    void keyStaysInTheKeyring() {
        // Runs only when the environment flag is set, so a normal run never touches a real
        // keyring.
        if (qEnvironmentVariable("QUILLNEST_KEYRING_TEST") != QLatin1String("1")) {
            QSKIP("needs the private Secret Service of with_keyring.sh (CTest: test_llm_config_keyring)");
        }
        auto keyring = api_key::make_keyring_backend(QStringLiteral("Quillnest-test"),
                                                     QStringLiteral("llm_api_key"), 10000);
        // make_keyring_backend returns null when the build lacks keyring support. A failed probe
        // seal means no service answered.
        if (!keyring) {
            QSKIP("this build has no keyring library");
        }
        if (!keyring->seal(QStringLiteral("probe"))) {
            QSKIP(
                "no Secret Service answered in the test session (gnome-keyring-daemon and dbus-run-session)");
        }
        api_key::Vault vault({keyring});
        const QString key = QStringLiteral("sk-keyring-only-钥匙-7f3a");
        llm_config::Report report;
        QVERIFY(llm_config::save(LLMConfig(LLMConfigFields{.api_key = key, .model = QStringLiteral("m")}),
                                 paths(), vault, &report));
        QCOMPARE(report.key_where, Where::Keyring);
        QVERIFY(read_all(paths().base_file).contains(api_key::KEYRING_MARKER.toUtf8()));

        // Scans the temporary folder and the folder above home. Neither the raw key nor its Base64
        // form may appear in any file there.
        const QStringList folders{dir_.path(), QDir(QDir::homePath()).absoluteFilePath(QStringLiteral(".."))};
        QCOMPARE(files_holding(folders, key.toUtf8()), QStringList());
        QCOMPARE(files_holding(folders, key.toUtf8().toBase64()), QStringList());

        QCOMPARE(llm_config::load(paths(), vault, &report).api_key, key);
        QCOMPARE(report.key_where, Where::Keyring);

        // Saving an empty key removes the keyring's copy.
        QVERIFY(llm_config::save(LLMConfig(), paths(), vault));
        bool unavailable = false;
        // After the empty save the keyring no longer yields the key: open returns an empty text
        // and sets unavailable.
        QCOMPARE(keyring->open(api_key::KEYRING_MARKER, &unavailable), std::optional<QString>(QString()));
        QVERIFY(unavailable);
    }
};

QTEST_GUILESS_MAIN(TestLlmConfig)
#include "test_llm_config.moc"
