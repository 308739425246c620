#include "core/library/library_file.h"
#include "core/settings/app_settings.h"
#include "on_windows.h"

#include "core/common/app_paths.h"
#include "core/common/json_file.h"
#include "core/library/database.h"
#include "core/settings/sync_settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

#include <memory>

using app_settings::AppSettings;
using app_settings::Map;

// Compares two JSON values by their text, which is also what a failure shows.
#define QCOMPARE_JSON(actual, expected) \
    QCOMPARE(QString::fromStdString(Map(actual).dump()), QString::fromStdString(Map(expected).dump()))

namespace {

QByteArray read_bytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool write_bytes(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

Map file_json() {
    return Map::parse(read_bytes(app_settings::settings_path()).toStdString());
}

// A library file with the given rows; is_deleted: 0, 1 or -1 for NULL.
void make_library(const QString &path, const QList<int> &is_deleted, bool with_table = true) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    QString sql = with_table ? QStringLiteral(
                                   "CREATE TABLE prompts (id INTEGER PRIMARY KEY, content TEXT, "
                                   "is_deleted BOOLEAN DEFAULT 0);")
                             : QStringLiteral("CREATE TABLE other (x);");
    for (const int d : is_deleted) {
        sql += QStringLiteral("INSERT INTO prompts (content, is_deleted) VALUES ('p', %1);")
                   .arg(d < 0 ? QStringLiteral("NULL") : QString::number(d));
    }
    QCOMPARE(sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

void exec_on(const QString &path, const char *sql) {
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

class TestAppSettings : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> root_;

    QString path(const QString &rel) const { return root_->filePath(rel); }

private Q_SLOTS:
    // Every test gets its own application-data folder.
    void init() {
        root_ = std::make_unique<QTemporaryDir>();
        QVERIFY(root_->isValid());
        qputenv("APPDATA", QFile::encodeName(path(QStringLiteral("roaming"))));
    }

    void settingsFileLocation() {
        QCOMPARE(app_settings::settings_path(), path(QStringLiteral("roaming/Quillnest/app_settings.json")));
        QCOMPARE(app_settings::default_data_dir(), path(QStringLiteral("roaming/Quillnest/data")));
        QVERIFY(QFileInfo(app_settings::default_data_dir()).isDir());
    }

    // The guard against secrets is read from the file at every call; only false or 0 turn it off.
    void blockSensitiveFollowsTheFile_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no file
        QTest::addColumn<bool>("blocking");
        QTest::newRow("as first written") << QByteArray() << true;
        QTest::newRow("malformed") << QByteArrayLiteral("{\"capture_block") << true;
        QTest::newRow("key missing") << QByteArrayLiteral("{\"capture_all_apps\": true}") << true;
        QTest::newRow("false") << QByteArrayLiteral("{\"capture_block_sensitive\": false}") << false;
        QTest::newRow("zero") << QByteArrayLiteral("{\"capture_block_sensitive\": 0}") << false;
        QTest::newRow("true") << QByteArrayLiteral("{\"capture_block_sensitive\": true}") << true;
        QTest::newRow("text") << QByteArrayLiteral("{\"capture_block_sensitive\": \"no\"}") << true;
        QTest::newRow("empty text") << QByteArrayLiteral("{\"capture_block_sensitive\": \"\"}") << true;
    }
    void blockSensitiveFollowsTheFile() {
        QFETCH(QByteArray, content);
        QFETCH(bool, blocking);
        const AppSettings before;  // an instance made earlier does not hide a later change
        if (!content.isEmpty()) {
            QVERIFY(write_bytes(app_settings::settings_path(), content));
        }
        QCOMPARE(app_settings::block_sensitive(), blocking);
        QCOMPARE(AppSettings().values().capture_block_sensitive, blocking);
    }

    void typedKeysReadTheStoredValues() {
        QVERIFY(write_bytes(app_settings::settings_path(),
                            QByteArray("{\"autostart\": 0, \"sync_enabled\": 1, \"sync_auto\": \"\", "
                                       "\"sync_dir\": \" /tmp/cloud \", \"capture_include_excluded\": true, "
                                       "\"sync_interval_min\": \"15\"}")));
        const AppSettings settings;
        QVERIFY(!settings.values().autostart);
        QVERIFY(settings.values().sync_enabled);
        QVERIFY(!settings.values().sync_auto);
        QCOMPARE(settings.values().sync_dir, QStringLiteral(" /tmp/cloud "));
        QVERIFY(settings.values().capture_include_excluded);
        QCOMPARE(settings.values().sync_interval_min, 15);
        QVERIFY(settings.values().capture_block_sensitive);
        // Defaults where the file is silent.
        QVERIFY(!settings.values().capture_all_apps);
    }

    void syncIdentityKeys() {
        // Entries that are not text are left out; a value that is not a list gives none.
        QVERIFY(write_bytes(
            app_settings::settings_path(),
            QByteArray("{\"sync_snapshot_digests\": [\"a1\", 7, null, \"b2\"], \"lang\": \"en\"}")));
        QCOMPARE(sync_settings::snapshot_digests(),
                 (QStringList{QStringLiteral("a1"), QStringLiteral("b2")}));
        QVERIFY(app_settings::set_value("sync_snapshot_digests", "a1"));
        QVERIFY(sync_settings::snapshot_digests().isEmpty());

        QVERIFY(sync_settings::set_snapshot_digests({QStringLiteral("c3")}));
        QCOMPARE(sync_settings::snapshot_digests(), QStringList{QStringLiteral("c3")});
        const QString old_id = app_settings::device_id();
        const QString renewed = sync_settings::renew_device_id();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$")).match(renewed).hasMatch());
        QVERIFY(renewed != old_id);
        QCOMPARE(QString::fromStdString(file_json()["device_id"].get<std::string>()), renewed);
        // The digests belonged to the old id's snapshot; other keys stay.
        QVERIFY(sync_settings::snapshot_digests().isEmpty());
        QCOMPARE_JSON(file_json()["lang"], Map("en"));
    }

    void badFileGivesDefaults_data() {
        QTest::addColumn<QByteArray>("content");  // empty with "missing": no file at all
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing") << QByteArray() << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("not json") << QByteArray("autostart = false") << false;
        QTest::newRow("cut off") << QByteArray("{\"autostart\": false, \"lang\": ") << false;
        QTest::newRow("array") << QByteArray("[{\"autostart\": false}]") << false;
        QTest::newRow("string") << QByteArray("\"autostart\"") << false;
        QTest::newRow("null") << QByteArray("null") << false;
        QTest::newRow("invalid utf-8") << QByteArray("{\"lang\": \"\xff\xfe\"}") << false;
    }
    void badFileGivesDefaults() {
        QFETCH(QByteArray, content);
        QFETCH(bool, missing);
        if (!missing) {
            QVERIFY(write_bytes(app_settings::settings_path(), content));
        }
        QCOMPARE_JSON(app_settings::load(), app_settings::DEFAULTS);
        QCOMPARE_JSON(app_settings::get("autostart"), Map(true));
        QCOMPARE_JSON(app_settings::get("no_such_key", 7), Map(7));

        AppSettings settings;  // must not throw; rewrites the file as a whole object
        QCOMPARE(settings.values().capture_range(), std::make_pair(30, 2000));
        QVERIFY(app_settings::set_value("lang", "en"));
        const Map saved = file_json();
        QCOMPARE_JSON(saved["lang"], Map("en"));
        QCOMPARE_JSON(saved["autostart"], Map(true));
        QCOMPARE_JSON(saved["_defaults_version"], Map(2));
    }

    // The exact bytes: two-space indent, non-ASCII as itself, DEFAULTS order then the other keys in the
    // order the file had them; a wrongly typed value and unknown keys survive a save of another key.
    void savedBytes() {
        QVERIFY(write_bytes(app_settings::settings_path(),
                            "{\"zzz\": {\"a\": [1, 2], \"b\": {}}, \"lang\": \"zh\", "
                            "\"capture_min_chars\": \"abc\", \"sync_dir\": \"D:\\\\\\u4e91\\u76d8\"}"));
        QVERIFY(app_settings::set_value("device_name", "书房 PC"));
        const QByteArray expected = QStringLiteral(
                                        "{\n"
                                        "  \"dedupe_enabled\": true,\n"
                                        "  \"dedupe_exact\": true,\n"
                                        "  \"dedupe_containment\": true,\n"
                                        "  \"dedupe_absorb\": true,\n"
                                        "  \"dedupe_similar\": false,\n"
                                        "  \"dedupe_threshold\": 0.92,\n"
                                        "  \"dedupe_cross_source\": false,\n"
                                        "  \"capture_all_apps\": false,\n"
                                        "  \"capture_min_chars\": \"abc\",\n"
                                        "  \"capture_max_chars\": 2000,\n"
                                        "  \"capture_include_excluded\": false,\n"
                                        "  \"capture_block_sensitive\": true,\n"
                                        "  \"data_dir\": \"\",\n"
                                        "  \"autostart\": true,\n"
                                        "  \"sync_enabled\": false,\n"
                                        "  \"sync_dir\": \"D:\\\\云盘\",\n"
                                        "  \"sync_auto\": true,\n"
                                        "  \"sync_interval_min\": 10,\n"
                                        "  \"sync_last_time\": \"\",\n"
                                        "  \"sync_last_msg\": \"\",\n"
                                        "  \"device_id\": \"\",\n"
                                        "  \"device_name\": \"书房 PC\",\n"
                                        "  \"zzz\": {\n"
                                        "    \"a\": [\n"
                                        "      1,\n"
                                        "      2\n"
                                        "    ],\n"
                                        "    \"b\": {}\n"
                                        "  },\n"
                                        "  \"lang\": \"zh\"\n"
                                        "}")
                                        .toUtf8();
        QCOMPARE(read_bytes(app_settings::settings_path()), expected);
        QVERIFY(!QFileInfo::exists(app_settings::settings_path() + QStringLiteral(".tmp")));
    }

    void wrongTypesFallBackAndSurviveSaves() {
        const QByteArray content =
            "{\"capture_min_chars\": null, \"capture_max_chars\": 1e300, \"dedupe_threshold\": \"high\", "
            "\"sync_interval_min\": 99999999999999999999, \"dedupe_enabled\": \"\", \"_defaults_version\": "
            "2}";
        QVERIFY(write_bytes(app_settings::settings_path(), content));
        AppSettings settings;
        QCOMPARE(settings.values().capture_range(), std::make_pair(30, 50000));
        QVERIFY(!settings.values().dedupe_rules().exact);  // "" reads as false: de-duplication off
        QVERIFY(settings.update(Map{{"autostart", false}}));
        const Map saved = file_json();
        QVERIFY(saved["capture_min_chars"].is_null());
        QCOMPARE(saved["capture_max_chars"].get<double>(), 1e300);
        QCOMPARE_JSON(saved["dedupe_threshold"], Map("high"));
        QCOMPARE(saved["sync_interval_min"].get<double>(), 1e20);
        QCOMPARE_JSON(saved["autostart"], Map(false));
    }

    void clamps_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::newRow("below") << QStringLiteral("3") << 5 << 200;
        QTest::newRow("above min range") << QStringLiteral("5000") << 1000 << 5000;
        QTest::newRow("above max range") << QStringLiteral("60000") << 1000 << 50000;
        QTest::newRow("fraction cut") << QStringLiteral("12.7") << 12 << 200;
        QTest::newRow("negative fraction cut toward zero") << QStringLiteral("-0.9") << 5 << 200;
        QTest::newRow("in range") << QStringLiteral("300") << 300 << 300;
        QTest::newRow("decimal text") << QStringLiteral("\" 42 \"") << 42 << 200;
        QTest::newRow("signed text") << QStringLiteral("\"+700\"") << 700 << 700;
        QTest::newRow("fraction as text") << QStringLiteral("\"12.7\"") << 30 << 2000;
        QTest::newRow("word") << QStringLiteral("\"abc\"") << 30 << 2000;
        QTest::newRow("empty text") << QStringLiteral("\"\"") << 30 << 2000;
        QTest::newRow("null") << QStringLiteral("null") << 30 << 2000;
        QTest::newRow("bool") << QStringLiteral("true") << 30 << 2000;
        QTest::newRow("array") << QStringLiteral("[40]") << 30 << 2000;
        QTest::newRow("huge float") << QStringLiteral("1e300") << 1000 << 50000;
        QTest::newRow("huge negative") << QStringLiteral("-1e300") << 5 << 200;
        QTest::newRow("beyond 64 bits") << QStringLiteral("99999999999999999999") << 1000 << 50000;
        QTest::newRow("beyond 64 bits as text") << QStringLiteral("\"-99999999999999999999\"") << 5 << 200;
    }
    void clamps() {
        QFETCH(QString, json);
        QFETCH(int, min);
        QFETCH(int, max);
        const Map value = Map::parse(json.toStdString());
        QCOMPARE(app_settings::clamp_min_chars(value), min);
        QCOMPARE(app_settings::clamp_max_chars(value), max);
    }

    void captureRange_data() {
        QTest::addColumn<QString>("minJson");
        QTest::addColumn<QString>("maxJson");
        QTest::addColumn<int>("shortest");
        QTest::addColumn<int>("longest");
        QTest::newRow("defaults") << QStringLiteral("30") << QStringLiteral("2000") << 30 << 2000;
        QTest::newRow("max below min") << QStringLiteral("800") << QStringLiteral("500") << 800 << 8000;
        QTest::newRow("raised to 200") << QStringLiteral("15") << QStringLiteral("10") << 15 << 200;
        QTest::newRow("equal") << QStringLiteral("300") << QStringLiteral("300") << 300 << 3000;
        QTest::newRow("both clamped") << QStringLiteral("5000") << QStringLiteral("900") << 1000 << 10000;
        QTest::newRow("both garbage") << QStringLiteral("\"x\"") << QStringLiteral("null") << 30 << 2000;
    }
    void captureRange() {
        QFETCH(QString, minJson);
        QFETCH(QString, maxJson);
        QFETCH(int, shortest);
        QFETCH(int, longest);
        AppSettings settings;
        settings.update(Map{{"capture_min_chars", Map::parse(minJson.toStdString())},
                            {"capture_max_chars", Map::parse(maxJson.toStdString())}});
        QCOMPARE(settings.values().capture_range(), std::make_pair(shortest, longest));
        QCOMPARE(AppSettings().values().capture_range(), std::make_pair(shortest, longest));  // as saved
    }

    void threshold_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<double>("expected");
        QTest::newRow("low") << QStringLiteral("0.5") << 0.8;
        QTest::newRow("high") << QStringLiteral("1.5") << 0.99;
        QTest::newRow("in range") << QStringLiteral("0.9") << 0.9;
        QTest::newRow("number text") << QStringLiteral("\"0.85\"") << 0.85;
        QTest::newRow("word") << QStringLiteral("\"high\"") << 0.92;
        QTest::newRow("nan text") << QStringLiteral("\"nan\"") << 0.92;
        QTest::newRow("null") << QStringLiteral("null") << 0.92;
        QTest::newRow("bool") << QStringLiteral("true") << 0.92;
        QTest::newRow("huge") << QStringLiteral("1e300") << 0.99;
    }
    void threshold() {
        QFETCH(QString, json);
        QFETCH(double, expected);
        AppSettings settings;
        settings.update(Map{{"dedupe_threshold", Map::parse(json.toStdString())}});
        QCOMPARE(settings.values().dedupe_rules().threshold, expected);
    }

    void dedupeRules() {
        AppSettings settings;
        settings.update(Map{{"dedupe_exact", false},
                            {"dedupe_containment", 1},
                            {"dedupe_absorb", false},
                            {"dedupe_similar", true},
                            {"dedupe_cross_source", "yes"},
                            {"dedupe_threshold", 0.95}});
        dedupe::DedupeRules rules = settings.values().dedupe_rules();
        QVERIFY(!rules.exact);
        QVERIFY(rules.containment);
        QCOMPARE(rules.absorb, std::optional<bool>(false));
        QVERIFY(rules.similar);
        QVERIFY(rules.cross_source);
        QCOMPARE(rules.threshold, 0.95);
        QVERIFY(!rules.window_min.has_value());

        // Master switch off: every rule off and the threshold 1.0, whatever the other keys say.
        settings.update(Map{{"dedupe_enabled", false}, {"dedupe_exact", true}, {"dedupe_absorb", true}});
        rules = settings.values().dedupe_rules();
        QVERIFY(!rules.exact && !rules.containment && !rules.similar && !rules.cross_source);
        QCOMPARE(rules.absorb, std::optional<bool>(false));
        QCOMPARE(rules.threshold, 1.0);
    }

    void defaultsMigration_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("min");  // as JSON after the first start
        QTest::addColumn<QString>("max");
        QTest::newRow("earlier defaults")
            << QStringLiteral("{\"capture_min_chars\": 10, \"capture_max_chars\": 20000}")
            << QStringLiteral("30") << QStringLiteral("2000");
        QTest::newRow("earlier defaults as floats")
            << QStringLiteral("{\"capture_min_chars\": 10.0, \"capture_max_chars\": 20000.0}")
            << QStringLiteral("30") << QStringLiteral("2000");
        QTest::newRow("user's own values")
            << QStringLiteral("{\"capture_min_chars\": 50, \"capture_max_chars\": 5000}")
            << QStringLiteral("50") << QStringLiteral("5000");
        QTest::newRow("no values") << QStringLiteral(
                                          "{\"capture_min_chars\": null, \"capture_max_chars\": null}")
                                   << QStringLiteral("30") << QStringLiteral("2000");
        QTest::newRow("text kept") << QStringLiteral("{\"capture_min_chars\": \"10\"}")
                                   << QStringLiteral("\"10\"") << QStringLiteral("2000");
        QTest::newRow("older version")
            << QStringLiteral(
                   "{\"capture_min_chars\": 10, \"capture_max_chars\": 20000, \"_defaults_version\": 1}")
            << QStringLiteral("30") << QStringLiteral("2000");
        QTest::newRow("already migrated")
            << QStringLiteral(
                   "{\"capture_min_chars\": 10, \"capture_max_chars\": 20000, \"_defaults_version\": 2}")
            << QStringLiteral("10") << QStringLiteral("20000");
    }
    void defaultsMigration() {
        QFETCH(QString, file);
        QFETCH(QString, min);
        QFETCH(QString, max);
        QVERIFY(write_bytes(app_settings::settings_path(), file.toUtf8()));
        {
            AppSettings settings;
            QCOMPARE_JSON(settings.all().value("capture_min_chars", Map()), Map::parse(min.toStdString()));
        }
        Map saved = file_json();
        QCOMPARE_JSON(saved["capture_min_chars"], Map::parse(min.toStdString()));
        QCOMPARE_JSON(saved["capture_max_chars"], Map::parse(max.toStdString()));
        QCOMPARE_JSON(saved["_defaults_version"], Map(2));

        // At most once: a value the user sets to 10 later stays 10.
        app_settings::set_value("capture_min_chars", 10);
        AppSettings again;
        QCOMPARE_JSON(again.all().value("capture_min_chars", Map()), Map(10));
    }

    void deviceId() {
        AppSettings first;
        const Map id = first.all().value("device_id", Map());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{12}$"))
                    .match(QString::fromStdString(id.get<std::string>()))
                    .hasMatch());
        QCOMPARE_JSON(file_json()["device_id"], id);
        QCOMPARE_JSON(AppSettings().all().value("device_id", Map()), id);  // never changes
        QCOMPARE(app_settings::device_id().toStdString(), id.get<std::string>());

        // The module function generates and saves one when the file has none.
        QVERIFY(QFile::remove(app_settings::settings_path()));
        const QString generated = app_settings::device_id();
        QCOMPARE(generated.size(), 12);
        QCOMPARE(app_settings::device_id(), generated);
        QVERIFY(generated.toStdString() != id.get<std::string>());
    }

    // Instances do not reread the file, and each write merges only its own keys.
    void instancesMergeTheirWrites() {
        AppSettings a;
        AppSettings b;
        QVERIFY(a.update(Map{{"lang", "en"}}));
        QVERIFY(b.update(Map{{"autostart", false}}));
        QVERIFY(b.all().value("lang", Map()).is_null());
        const Map saved = file_json();
        QCOMPARE_JSON(saved["lang"], Map("en"));
        QCOMPARE_JSON(saved["autostart"], Map(false));
        QCOMPARE_JSON(AppSettings().all().value("lang", Map()), Map("en"));
        QVERIFY(!a.update(Map::array()));  // only an object is a set of keys
    }

    void failedWriteKeepsValueForTheRun() {
        // A folder where the file should be: nothing can be read or written there.
        QVERIFY(QDir().mkpath(app_settings::settings_path()));
        AppSettings settings;
        QVERIFY(!settings.update(Map{{"lang", "en"}}));
        QCOMPARE_JSON(settings.all().value("lang", Map()), Map("en"));
        QVERIFY(!app_settings::save(Map{{"lang", "zh"}}));
        QCOMPARE_JSON(app_settings::get("lang", "none"), Map("none"));
    }

    // A settings file that cannot be read is the user's data folder, sync folder and device id: it is
    // kept beside itself before anything is written over it, and the program hears of it once.
    void damagedFileIsKeptBeforeItIsReplaced_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("cut off") << QByteArray("{\"data_dir\": \"/home/me/prompts\", \"sync_dir\": ");
        QTest::newRow("not an object") << QByteArray("[\"data_dir\"]");
        QTest::newRow("binary") << QByteArray("\x00\x01\xff{", 4);
    }
    void damagedFileIsKeptBeforeItIsReplaced() {
        QFETCH(QByteArray, content);
        const QString file = app_settings::settings_path();
        QVERIFY(write_bytes(file, content));
        AppSettings settings;  // writes the device id: the damaged file is kept first
        QCOMPARE(app_settings::take_damaged_copy(), file + QStringLiteral(".bad"));
        QCOMPARE(app_settings::take_damaged_copy(), QString());  // told once
        QFile bad(file + QStringLiteral(".bad"));
        QVERIFY(bad.open(QIODevice::ReadOnly));
        QCOMPARE(bad.readAll(), content);
        QVERIFY(file_json().is_object());

        // A later damage does not overwrite the first copy.
        QVERIFY(write_bytes(file, "{broken again"));
        QVERIFY(app_settings::set_value("lang", "en"));
        QCOMPARE(app_settings::take_damaged_copy(), file + QStringLiteral(".bad.2"));
        QVERIFY(bad.seek(0));
        QCOMPARE(bad.readAll(), content);

        // A readable file is simply saved over.
        QVERIFY(app_settings::set_value("lang", "zh"));
        QCOMPARE(app_settings::take_damaged_copy(), QString());
    }

    // Settings that cannot be written: the device id stays the same for the run, and says it is unsaved.
    void unsavedDeviceIdStaysTheSame() {
        QVERIFY(write_bytes(path(QStringLiteral("blocked")), "a file where the folder should be"));
        qputenv("APPDATA", QFile::encodeName(path(QStringLiteral("blocked"))));
        AppSettings settings;
        const QString id = app_settings::device_id();
        QCOMPARE(id.size(), 12);
        QCOMPARE(QString::fromStdString(settings.all().value("device_id", Map()).get<std::string>()), id);
        QCOMPARE(app_settings::device_id(), id);
        QVERIFY(!app_settings::device_id_saved());

        // Once the settings can be written, that same id is saved.
        qputenv("APPDATA", QFile::encodeName(path(QStringLiteral("roaming"))));
        QCOMPARE(app_settings::device_id(), id);
        QVERIFY(app_settings::device_id_saved());
        QCOMPARE(QString::fromStdString(file_json()["device_id"].get<std::string>()), id);
    }

    // What the user typed is readable by the user alone: the folders 0700, the files 0600.
    void filesAreOwnerOnly() {
        if (on_windows()) {
            QSKIP("the user's profile keeps these private on Windows");
        }
        AppSettings settings;
        QVERIFY(settings.update(Map{{"lang", "en"}}));
        {
            PromptStorage library(settings.db_path());
            library.save_prompt(QStringLiteral("a prompt nobody else may read"), QStringLiteral("Kimi"));
        }
        const QString exported = path(QStringLiteral("roaming/export.md"));
        QVERIFY(json_file::write_bytes_atomic(exported, "# prompts"));
        const auto others = QFileDevice::Permissions(0x0077);  // group and others, in Qt's bits
        for (const QString &item : {app_paths::app_data_dir(), app_settings::default_data_dir(),
                                    app_settings::settings_path(), settings.db_path(), exported}) {
            QVERIFY2(QFileInfo::exists(item), qPrintable(item));
            QVERIFY2((QFileInfo(item).permissions() & others) == 0, qPrintable(item));
        }
    }

    void resolveDataDir_data() {
        QTest::addColumn<QString>("custom");    // {root} is the test's folder
        QTest::addColumn<QString>("expected");  // {default} is the default data directory
        QTest::newRow("empty") << QString() << QStringLiteral("{default}");
        QTest::newRow("blanks") << QStringLiteral(" \t ") << QStringLiteral("{default}");
        QTest::newRow("missing folders are created")
            << QStringLiteral("{root}/a/b/c") << QStringLiteral("{root}/a/b/c");
        QTest::newRow("trimmed") << QStringLiteral("  {root}/lib  ") << QStringLiteral("{root}/lib");
        QTest::newRow("under a file") << QStringLiteral("{root}/file/lib") << QStringLiteral("{default}");
        QTest::newRow("probe name taken by a folder")
            << QStringLiteral("{root}/taken") << QStringLiteral("{default}");
    }
    void resolveDataDir() {
        QFETCH(QString, custom);
        QFETCH(QString, expected);
        QVERIFY(write_bytes(path(QStringLiteral("file")), "x"));
        QVERIFY(QDir().mkpath(path(QStringLiteral("taken/.qn_write_test"))));
        const auto fill = [&](QString s) {
            return s.replace(QStringLiteral("{root}"), root_->path())
                .replace(QStringLiteral("{default}"), app_settings::default_data_dir());
        };
        const QString result = app_settings::resolve_data_dir(fill(custom));
        QCOMPARE(result, fill(expected));
        QVERIFY(QFileInfo(result).isDir());
        QVERIFY(!QFileInfo::exists(QDir(result).filePath(QStringLiteral(".qn_write_test"))));
    }

    void dataDirOfInstance() {
        AppSettings settings;
        const QString def = app_settings::default_data_dir();
        QCOMPARE(settings.data_dir(), def);
        QCOMPARE(settings.db_path(), def + QStringLiteral("/prompts.db"));
        QVERIFY(!settings.using_custom_data_dir());

        // The default folder spelled another way is not a custom one.
        settings.set(&app_settings::Settings::data_dir,
                     QStringLiteral(" ") + def + QStringLiteral("/../data/ "));
        QVERIFY(!settings.using_custom_data_dir());

        const QString custom = path(QStringLiteral("library"));
        settings.update(Map{{"data_dir", custom.toStdString()}});
        QVERIFY(settings.using_custom_data_dir());
        QCOMPARE(settings.db_path(), custom + QStringLiteral("/prompts.db"));

        // A custom folder that cannot be written falls back, silently; the setting keeps its value.
        QVERIFY(write_bytes(path(QStringLiteral("file")), "x"));
        settings.update(Map{{"data_dir", path(QStringLiteral("file/library")).toStdString()}});
        QCOMPARE(settings.data_dir(), def);
        QVERIFY(settings.using_custom_data_dir());
        QCOMPARE_JSON(app_settings::get("data_dir"), Map(path(QStringLiteral("file/library")).toStdString()));
    }

    void countLiveRows() {
        make_library(path(QStringLiteral("a.db")), {0, -1, 1, 0});
        QCOMPARE(library_file::count_live_rows(path(QStringLiteral("a.db"))), 3);
        make_library(path(QStringLiteral("b.db")), {}, false);
        QCOMPARE(library_file::count_live_rows(path(QStringLiteral("b.db"))), -1);
        QVERIFY(write_bytes(path(QStringLiteral("c.db")), QByteArray(4096, 'x')));
        QCOMPARE(library_file::count_live_rows(path(QStringLiteral("c.db"))), -1);
        QCOMPARE(library_file::count_live_rows(path(QStringLiteral("missing.db"))), -1);
        QVERIFY(!QFileInfo::exists(path(QStringLiteral("missing.db"))));
    }

    void legacyMove_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<bool>("moved");
        QTest::newRow("live rows") << QStringLiteral("live") << true;
        QTest::newRow("only tombstones") << QStringLiteral("tombstones") << false;
        QTest::newRow("no prompts table") << QStringLiteral("no table") << false;
        QTest::newRow("not a database") << QStringLiteral("garbage") << false;
        QTest::newRow("no old library") << QStringLiteral("none") << false;
        QTest::newRow("custom data dir set") << QStringLiteral("custom") << false;
        QTest::newRow("library already in place") << QStringLiteral("present") << false;
        QTest::newRow("copy lost a row") << QStringLiteral("copy short") << false;
        QTest::newRow("copy unreadable") << QStringLiteral("copy broken") << false;
    }
    void legacyMove() {
        QFETCH(QString, situation);
        QFETCH(bool, moved);
        const QString legacy = path(QStringLiteral("old install"));
        const QString old_db = legacy + QStringLiteral("/prompts.db");
        const QString new_db = app_settings::default_data_dir() + QStringLiteral("/prompts.db");
        std::function<void(const QString &)> after_copy;

        if (situation == QLatin1String("tombstones")) {
            make_library(old_db, {1, 1});
        } else if (situation == QLatin1String("no table")) {
            make_library(old_db, {}, false);
        } else if (situation == QLatin1String("garbage")) {
            QVERIFY(write_bytes(old_db, QByteArray(8192, 'x')));
        } else if (situation == QLatin1String("none")) {
            QDir().mkpath(legacy);
        } else {
            make_library(old_db, {0, -1, 1});
        }
        if (situation == QLatin1String("custom")) {
            app_settings::set_value("data_dir", "  x  ");
        } else if (situation == QLatin1String("present")) {
            make_library(new_db, {0});
        } else if (situation == QLatin1String("copy short")) {
            after_copy = [](const QString &copy) { exec_on(copy, "DELETE FROM prompts WHERE id = 1"); };
        } else if (situation == QLatin1String("copy broken")) {
            after_copy = [](const QString &copy) { write_bytes(copy, QByteArray(4096, 'y')); };
        }
        const QByteArray old_bytes = read_bytes(old_db);
        const QByteArray new_bytes = read_bytes(new_db);

        const Map result = app_settings::migrate_legacy_data_dir(legacy, after_copy);

        QCOMPARE_JSON(result["moved"], Map(moved));
        QCOMPARE(read_bytes(old_db), old_bytes);  // the old file is never changed
        if (moved) {
            QCOMPARE_JSON(result["from"], Map(old_db.toStdString()));
            QCOMPARE_JSON(result["to"], Map(new_db.toStdString()));
            QCOMPARE_JSON(result["count"], Map(2));
            QCOMPARE(library_file::count_live_rows(new_db), 2);
        } else {
            QCOMPARE(result.size(), std::size_t(1));
            QCOMPARE(read_bytes(new_db), new_bytes);  // a copy that does not verify is gone again
        }
    }
};

QTEST_GUILESS_MAIN(TestAppSettings)
#include "test_app_settings.moc"
