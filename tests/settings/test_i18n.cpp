/*
 * Exercises translation lookup and language choice through the i18n and lang interfaces. Each test
 * writes its own zh and en tables into a temporary folder and points i18n at it. APPDATA is
 * redirected to a second temporary folder, so the settings file that holds the language choice
 * lands there. init deletes that file and calls lang::reset before every test and data row, so a
 * cached code never carries over. The tests fix the expected behaviour: fallback to Chinese only,
 * placeholder filling, tolerance of broken files, tables read once per process, and how a saved
 * choice and the locale pick the startup language.
 */
#include "core/common/version.h"
#include "core/settings/i18n.h"
#include "core/settings/lang.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

namespace {

// Parent folders are created first because settings_path nests one level below the APPDATA folder.
// A failing QVERIFY or QCOMPARE returns only from this helper, not from the calling test.
void write_file(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The text that {ver} is expected to expand to. It is taken from version::VERSION, so the
// expectations follow the build.
const QString kVersion = QString::fromUtf8(version::VERSION);

// JSON written with single quotes, for readable fixtures.
QByteArray js(const char *text) {
    // Every single quote becomes a double quote, so a fixture text cannot contain an apostrophe.
    // For example, js("{'a': 'b'}") gives {"a": "b"}.
    return QByteArray(text).replace('\'', '"');
}

}  // namespace

class TestI18n : public QObject {
    Q_OBJECT

    QTemporaryDir tables_;
    // initTestCase points APPDATA at this folder. saved_appdata_ keeps the earlier value so that
    // cleanupTestCase can restore it.
    QTemporaryDir appdata_;
    QByteArray saved_appdata_;

    // For example, "en" maps to en.json inside tables_.
    QString table_path(const QString &code) const { return tables_.filePath(code + QStringLiteral(".json")); }
    // The settings file that the tests expect lang to read and write, under the redirected
    // APPDATA.
    QString settings_path() const { return appdata_.filePath(QStringLiteral("Quillnest/app_settings.json")); }

    // Fresh tables for each test: the cache is emptied and the files rewritten.
    void use_tables(const QByteArray &zh, const QByteArray &en) {
        // The folder is wiped so that a null argument really means no file. A null QByteArray
        // skips the write, while an empty non-null one writes an empty file; the "empty file" row
        // depends on that difference.
        QDir(tables_.path()).removeRecursively();
        QDir().mkpath(tables_.path());
        if (!zh.isNull()) {
            write_file(table_path(QStringLiteral("zh")), zh);
        }
        if (!en.isNull()) {
            write_file(table_path(QStringLiteral("en")), en);
        }
        // Called after the files are written, so the next lookup reads the new contents.
        i18n::set_translation_dir(tables_.path());
    }

    void write_settings(const QByteArray &bytes) { write_file(settings_path(), bytes); }

    // Returns an empty object when the file is missing or does not hold a JSON object, so a
    // missing "lang" reads as an empty string.
    QJsonObject read_settings() const {
        QFile file(settings_path());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QJsonDocument::fromJson(file.readAll()).object();
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tables_.isValid());
        QVERIFY(appdata_.isValid());
        // APPDATA must be redirected before any test reaches lang, otherwise the real settings
        // file would be read and overwritten.
        saved_appdata_ = qgetenv("APPDATA");
        qputenv("APPDATA", QFile::encodeName(appdata_.path()));
    }

    void cleanupTestCase() {
        // An empty folder sends lookups back to the default location, the same state that
        // shippedTranslationFileIsFound relies on.
        i18n::set_translation_dir(QString());
        qputenv("APPDATA", saved_appdata_);
    }

    void init() {
        QFile::remove(settings_path());
        // lang::code caches its result (see codeIsWorkedOutOnce), so it is reset here to make each
        // test derive the code again.
        lang::reset();
    }

    // Every row uses the tables written in lookupFallsBackOnlyToChinese. For example, en with key
    // zh_only misses in en and falls back to the zh text. zh with key en_only misses in zh and
    // returns the key itself.
    void lookupFallsBackOnlyToChinese_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");

        QTest::newRow("english text") << "en"
                                      << "both"
                                      << "Both";
        QTest::newRow("chinese text") << "zh"
                                      << "both"
                                      << "两者";
        QTest::newRow("english falls back to chinese") << "en"
                                                       << "zh_only"
                                                       << "只有中文";
        QTest::newRow("chinese never falls back to english") << "zh"
                                                             << "en_only"
                                                             << "en_only";
        QTest::newRow("absent everywhere gives the key") << "en"
                                                         << "nowhere"
                                                         << "nowhere";
        // The key is returned as is when nothing is found: its {ver} is not expanded.
        QTest::newRow("absent key is not filled") << "en"
                                                  << "{ver}_key"
                                                  << "{ver}_key";
        // A code with no table file still reports itself as current_lang but reads the Chinese
        // texts.
        QTest::newRow("code without a file reads chinese") << "fr"
                                                           << "both"
                                                           << "两者";
        // The en value '' counts as found, so the zh text '空' is not used.
        QTest::newRow("empty text is a text") << "en"
                                              << "empty"
                                              << "";
    }
    // Without arguments, tr and t must give the same text.
    void lookupFallsBackOnlyToChinese() {
        QFETCH(QString, code);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        use_tables(js("{'both': '两者', 'zh_only': '只有中文', 'empty': '空'}"),
                   js("{'both': 'Both', 'en_only': 'English only', 'empty': ''}"));
        const I18n tr(code);
        QCOMPARE(tr.current_lang(), code);
        QCOMPARE(tr.tr(key), expected);
        QCOMPARE(tr.t(key), expected);
    }

    // Once load_language switches to zh, translations() holds the two zh entries. After switching
    // back to en, key b still falls back to zh.
    void switchingLanguageKeepsTheFallbackRule() {
        use_tables(js("{'a': '甲', 'b': '乙'}"), js("{'a': 'A'}"));
        I18n tr(QStringLiteral("en"));
        QCOMPARE(tr.t("b"), QStringLiteral("乙"));
        tr.load_language(QStringLiteral("zh"));
        QCOMPARE(tr.t("a"), QStringLiteral("甲"));
        QCOMPARE(tr.translations().size(), 2);
        tr.load_language(QStringLiteral("en"));
        QCOMPARE(tr.t("a"), QStringLiteral("A"));
        QCOMPARE(tr.t("b"), QStringLiteral("乙"));
    }

    // The rows fix the filling rules. {ver} is filled even with no arguments. Doubled braces
    // become single only when the text is actually filled. A placeholder that has no value leaves
    // the whole text untouched, {ver} included. Unbalanced braces also leave it untouched.
    void filling_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<i18n::Args>("args");
        QTest::addColumn<QString>("expected");

        const i18n::Args none;
        const i18n::Args n3{{"n", 3}};
        QTest::newRow("ver without arguments") << "v{ver}" << none << QStringLiteral("v") + kVersion;
        QTest::newRow("ver beside doubled braces")
            << "{ver} {{x}}" << none << kVersion + QStringLiteral(" {x}");
        QTest::newRow("doubled braces around ver") << "{{ver}}" << none << "{ver}";
        // With no arguments but a non-ver placeholder, even {{x}} stays doubled, so the whole text
        // is left as is.
        QTest::newRow("no arguments leaves placeholders") << "{n} of {{x}}" << none << "{n} of {{x}}";
        QTest::newRow("named value") << "{n} 条" << n3 << "3 条";
        QTest::newRow("repeated placeholder") << "{n}/{n}" << n3 << "3/3";
        QTest::newRow("explicit ver wins") << "{ver}" << i18n::Args{{"ver", QStringLiteral("x")}} << "x";
        QTest::newRow("ver and a named value") << "{n} {ver}" << n3 << QStringLiteral("3 ") + kVersion;
        QTest::newRow("literal braces with a value") << "{{literal}} {n}" << n3 << "{literal} 3";
        QTest::newRow("unused argument ignored") << "a {{b}}" << n3 << "a {b}";
        // {a} has no value, so {n} stays unfilled as well: filling is all or nothing.
        QTest::newRow("missing argument: unfilled") << "{a} {n}" << n3 << "{a} {n}";
        QTest::newRow("missing argument keeps ver unfilled") << "{a} {ver}" << n3 << "{a} {ver}";
        QTest::newRow("unmatched opening brace") << "x { {n}" << n3 << "x { {n}";
        QTest::newRow("unclosed placeholder") << "x {n" << n3 << "x {n";
        QTest::newRow("lone closing brace") << "x } {n}" << n3 << "x } {n}";
        QTest::newRow("empty placeholder") << "{} {n}" << n3 << "{} {n}";
        // The value "{n}" is inserted verbatim and not scanned again, even though n has a value.
        QTest::newRow("text value with braces is not refilled")
            << "{app}" << i18n::Args{{"app", QStringLiteral("{n}")}, {"n", 1}} << "{n}";
        // Numbers print in their shortest form: the double 2.0 gives "2" and 0.92 stays "0.92".
        QTest::newRow("number forms")
            << "{a} {b} {c}" << i18n::Args{{"a", qsizetype(-7)}, {"b", 0.92}, {"c", 2.0}} << "-7 0.92 2";
    }
    void filling() {
        QFETCH(QString, text);
        QFETCH(i18n::Args, args);
        QFETCH(QString, expected);
        QCOMPARE(i18n::fill(text, args), expected);

        // tr fills the looked-up text the same way.
        QJsonObject table;
        // Built with QJsonObject rather than js, so quotes and braces in the text are escaped
        // correctly.
        table.insert(QStringLiteral("k"), text);
        // No en file is written; the lookup runs on a zh instance, so the text comes straight from
        // this one-key table.
        use_tables(QJsonDocument(table).toJson(), QByteArray());
        QCOMPARE(I18n(QStringLiteral("zh")).tr("k", args), expected);
    }

    // Each row must leave the en table empty while zh still loads: a missing file, truncated JSON,
    // a top-level array, bytes that are not UTF-8, and an empty file.
    void badTranslationFilesGiveEmptyTables_data() {
        QTest::addColumn<QByteArray>("english");

        QTest::newRow("missing file") << QByteArray();
        QTest::newRow("not json") << QByteArray("{\"k\": \"Text\",");
        QTest::newRow("json array") << QByteArray("[\"k\", \"Text\"]");
        QTest::newRow("invalid utf-8") << QByteArray("{\"k\": \"\xff\xfe\"}");
        QTest::newRow("empty file") << QByteArray("");
    }
    void badTranslationFilesGiveEmptyTables() {
        QFETCH(QByteArray, english);
        use_tables(js("{'k': '文字'}"), english);
        const I18n tr(QStringLiteral("en"));
        QVERIFY(tr.translations().isEmpty());
        // With an empty en table, the key falls back to the zh text.
        QCOMPARE(tr.t("k"), QStringLiteral("文字"));
    }

    // Only string members are kept. Of the three en members, only 'ok' survives, so the size is 1
    // and 'n' falls back to zh.
    void membersThatAreNotTextsAreSkipped() {
        use_tables(js("{'n': '数字'}"), js("{'n': 5, 'ok': 'Fine', 'obj': {'a': 'b'}}"));
        const I18n tr(QStringLiteral("en"));
        QCOMPARE(tr.t("n"), QStringLiteral("数字"));
        QCOMPARE(tr.t("ok"), QStringLiteral("Fine"));
        QCOMPARE(tr.translations().size(), 1);
    }

    // The first lookup loads zh and finds en missing. Both results stay cached, so the rewritten
    // files are ignored until set_translation_dir is called again.
    void tablesAreReadOncePerProcess() {
        use_tables(js("{'k': '旧'}"), QByteArray());
        QCOMPARE(I18n(QStringLiteral("en")).t("k"), QStringLiteral("旧"));
        // A file edited while the program runs takes effect at the next start only.
        write_file(table_path(QStringLiteral("zh")), js("{'k': '新'}"));
        write_file(table_path(QStringLiteral("en")), js("{'k': 'New'}"));
        QCOMPARE(I18n(QStringLiteral("zh")).t("k"), QStringLiteral("旧"));
        // A table found missing stays empty for the run as well.
        QCOMPARE(I18n(QStringLiteral("en")).t("k"), QStringLiteral("旧"));
        // Two calls return the same shared table object, not two equal copies.
        QCOMPARE(i18n::load_table(QStringLiteral("zh")), i18n::load_table(QStringLiteral("zh")));
    }

    // Eight threads ask for the zh table at once, and all must receive the same pointer. That
    // means one table is built and shared.
    void concurrentFirstUseReadsOneTable() {
        use_tables(js("{'k': '值'}"), QByteArray());
        // Sized beforehand so that each thread writes only its own slot and the vector never
        // reallocates. The threads are joined before the slots are read.
        std::vector<std::shared_ptr<const i18n::Table>> seen(8);
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < seen.size(); ++i) {
            threads.emplace_back([&seen, i] { seen[i] = i18n::load_table(QStringLiteral("zh")); });
        }
        for (std::thread &thread : threads) {
            thread.join();
        }
        for (const auto &table : seen) {
            QCOMPARE(table, seen.front());
        }
        QCOMPARE(seen.front()->value(QStringLiteral("k")), QStringLiteral("值"));
    }

    void shippedTranslationFileIsFound() {
        // Besides restoring the default folder, this drops the tables cached from the temporary
        // folder, so the shipped files are read.
        i18n::set_translation_dir(QString());
        // Canonical paths are compared so that relative paths or symlinks in either spelling still
        // match.
        QCOMPARE(QFileInfo(i18n::translation_file(QStringLiteral("en"))).canonicalFilePath(),
                 QFileInfo(QStringLiteral(QUILLNEST_SOURCE_DIR "/translations/en.json")).canonicalFilePath());
        QCOMPARE(I18n(QStringLiteral("en")).t("app_name"), QStringLiteral("Quillnest"));
        QCOMPARE(I18n(QStringLiteral("zh")).t("app_name"), QStringLiteral("笔巢"));
    }

    void languages() {
        // The list order is zh then en. An unknown code's name is the code itself.
        QCOMPARE(I18n::language_list(), (QStringList{QStringLiteral("zh"), QStringLiteral("en")}));
        QCOMPARE(I18n::language_name(QStringLiteral("zh")), QStringLiteral("中文"));
        QCOMPARE(I18n::language_name(QStringLiteral("en")), QStringLiteral("English"));
        QCOMPARE(I18n::language_name(QStringLiteral("fr")), QStringLiteral("fr"));
    }

    // Only exact forms are accepted. "English", "en-US" and "EN" map to en, while "de", "" and "
    // en" map to zh. A leading blank is not trimmed here, unlike a saved value in savedChoice.
    void setCodeNormalises_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "English"
                                 << "en";
        QTest::newRow("en-US") << "en-US"
                               << "en";
        QTest::newRow("upper case") << "EN"
                                    << "en";
        QTest::newRow("zh") << "zh"
                            << "zh";
        QTest::newRow("other language") << "de"
                                        << "zh";
        QTest::newRow("empty") << ""
                               << "zh";
        QTest::newRow("blank before en") << " en"
                                         << "zh";
    }
    void setCodeNormalises() {
        QFETCH(QString, value);
        QFETCH(QString, expected);
        lang::set_code(value);
        QCOMPARE(lang::code(), expected);
        // set_code must also persist the normalised code, not only change lang::code.
        QCOMPARE(read_settings().value(QStringLiteral("lang")).toString(), expected);
    }

    // Any locale starting with zh, in any case, gives zh. Everything else gives en, including "C"
    // and an empty locale.
    void localeDecidesWithoutSavedChoice_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        for (const char *name : {"zh_CN", "zh_TW", "zh_HK", "zh_SG", "ZH_cn"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << "zh";
        }
        for (const char *name : {"ja_JP", "de_DE", "en_US", "C", ""}) {
            // An empty locale string gets a readable row name.
            QTest::newRow(name[0] ? name : "unreadable") << QString::fromLatin1(name) << "en";
        }
    }
    void localeDecidesWithoutSavedChoice() {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        QCOMPARE(lang::language_for_locale(locale), expected);
        // init has removed the settings file, so startup_language has only the locale to go on.
        QCOMPARE(lang::startup_language(locale), expected);
    }

    // A recognised saved code wins over the locale after trimming and lowering case. An unknown or
    // non-text value, an absent key, a broken file or a missing file all leave the choice to the
    // locale.
    void savedChoice_data() {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");

        QTest::newRow("saved en") << js("{'lang': 'en'}") << "zh_CN"
                                  << "en";
        QTest::newRow("saved zh") << js("{'autostart': true, 'lang': 'zh'}") << "en_US"
                                  << "zh";
        QTest::newRow("upper case with blanks") << js("{'lang': '  EN '}") << "zh_CN"
                                                << "en";
        QTest::newRow("unknown code: locale zh") << js("{'lang': 'fr'}") << "zh_TW"
                                                 << "zh";
        QTest::newRow("unknown code: locale de") << js("{'lang': 'fr'}") << "de_DE"
                                                 << "en";
        QTest::newRow("not a text") << js("{'lang': 1}") << "zh_CN"
                                    << "zh";
        QTest::newRow("absent key") << js("{'autostart': false}") << "ja_JP"
                                    << "en";
        QTest::newRow("not json") << QByteArray("{\"lang\": \"en\"") << "zh_CN"
                                  << "zh";
        QTest::newRow("json array") << js("['lang', 'en']") << "zh_CN"
                                    << "zh";
        QTest::newRow("no file") << QByteArray() << "zh_CN"
                                 << "zh";
    }
    void savedChoice() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        // A null row means no file; init has already deleted any earlier one.
        if (!settings.isNull()) {
            write_settings(settings);
        }
        QCOMPARE(lang::startup_language(locale), expected);
    }

    // Each default-constructed instance reads the settings file as it stands, so the second one
    // sees zh.
    void instanceWithoutCodeUsesTheSavedChoice() {
        use_tables(js("{'k': '中'}"), js("{'k': 'En'}"));
        write_settings(js("{'lang': 'en'}"));
        QCOMPARE(I18n().current_lang(), QStringLiteral("en"));
        write_settings(js("{'lang': 'zh'}"));
        QCOMPARE(I18n().t("k"), QStringLiteral("中"));
    }

    // lang::code works out the code on its first call and keeps it until lang::reset, however the
    // file changes in between.
    void codeIsWorkedOutOnce() {
        write_settings(js("{'lang': 'en'}"));
        QCOMPARE(lang::code(), QStringLiteral("en"));
        write_settings(js("{'lang': 'zh'}"));
        QCOMPARE(lang::code(), QStringLiteral("en"));
        lang::reset();
        QCOMPARE(lang::code(), QStringLiteral("zh"));
    }

    void setCodeKeepsTheOtherSettings() {
        // The other members, including one that lang does not know, must survive a set_code.
        write_settings(js("{'autostart': false, 'sync_dir': 'D:/网盘', 'lang': 'zh', 'someone_elses': [1]}"));
        lang::set_code(QStringLiteral("en"));
        const QJsonObject saved = read_settings();
        QCOMPARE(saved.value(QStringLiteral("lang")).toString(), QStringLiteral("en"));
        QCOMPARE(saved.value(QStringLiteral("autostart")), QJsonValue(false));
        QCOMPARE(saved.value(QStringLiteral("sync_dir")).toString(), QStringLiteral("D:/网盘"));
        QCOMPARE(saved.value(QStringLiteral("someone_elses")), QJsonValue(QJsonArray{1}));
        QCOMPARE(lang::saved_choice(), QStringLiteral("en"));

        // An unreadable file is replaced rather than left in place, so the choice still gets
        // saved.
        write_settings("not json at all");
        lang::set_code(QStringLiteral("zh"));
        QCOMPARE(read_settings().value(QStringLiteral("lang")).toString(), QStringLiteral("zh"));
    }

    void setCodeSwitchesEvenWhenTheFileCannotBeWritten() {
        // A folder at the file's path makes the write fail.
        QVERIFY(QDir().mkpath(settings_path()));  // a folder where the file belongs
        lang::set_code(QStringLiteral("en"));
        QCOMPARE(lang::code(), QStringLiteral("en"));
        QVERIFY(QFileInfo(settings_path()).isDir());
        // Removed here because init's QFile::remove does not delete a folder, and later tests
        // would fail to write settings.
        QVERIFY(QDir().rmdir(settings_path()));
    }
};

// Runs the tests under QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestI18n)
#include "test_i18n.moc"
