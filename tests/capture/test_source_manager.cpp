/*
 * Exercises SourceManager with Qt Test, and each slot builds a fresh Fixture so no test sees
 * another's settings. Data-driven slots, the ones with a _data twin, add one row per case and
 * fetch the columns by name. Other slots first seed the settings file with JSON, then act through
 * add and remove calls, then read the file back. This separates what is saved from what lives only
 * for the run. The built-in tables are pinned by counts and positions, so changing them means
 * updating those numbers here.
 */
#include "core/capture/source_manager.h"
#include "core/common/json_file.h"
#include "fake_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Lets QTest keep an Answer in a data column; addColumn<SourceManager::Answer> and QFETCH both
// need it.
Q_DECLARE_METATYPE(SourceManager::Answer)

namespace {

// Decodes the literal as UTF-8 explicitly, so the Chinese names and titles in the rows reach
// QString intact.
QString s(const char *utf8) {
    return QString::fromUtf8(utf8);
}

// JSON written with single quotes, for legibility.
QByteArray json(const char *text) {
    // Every single quote becomes a double quote, so the text may hold no apostrophes of its own:
    // {'a': 1} becomes {"a": 1}.
    return QByteArray(text).replace('\'', '"');
}

// A manager on its own file in a temporary folder.
struct Fixture {
    // QTemporaryDir deletes the folder and all it holds when the Fixture goes out of scope.
    QTemporaryDir dir;
    // The Quillnest subfolder does not exist at the start; the saves that succeed in these tests
    // show it is created on write.
    QString path = dir.filePath(QStringLiteral("Quillnest/source_settings.json"));
    // Never written, so make() never finds an old file to copy in.
    QString nowhere = dir.filePath(QStringLiteral("no-legacy.json"));

    // Every call loads the file as it stands now; tests call it a second time to act as a restart.
    std::unique_ptr<SourceManager> make() const { return std::make_unique<SourceManager>(path, nowhere); }
    // A failing QVERIFY here returns from write only and marks the test failed, while the calling
    // slot carries on.
    void write(const QByteArray &bytes) const { QVERIFY(json_file::write_bytes_atomic(path, bytes)); }
    // A missing or unparsable file gives a default Json instead of an empty optional.
    json_file::Json read() const { return json_file::read(path).value_or(json_file::Json()); }
};

}  // namespace

// Each private slot is one test case; a slot with a _data twin runs once per row.
class TestSourceManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void shouldCapture_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("all");
        QTest::addColumn<bool>("excluded");
        // Only yes and source_name are compared; A{} means refused with an empty name.
        QTest::addColumn<SourceManager::Answer>("answer");
        using A = SourceManager::Answer;
        // Blanks around the name and letter case are ignored, so this row matches the cursor.exe
        // entry.
        QTest::newRow("whitelisted, capitals and blanks")
            << s("  CURSOR.EXE ") << QString() << false << false << A{true, s("Cursor")};
        // The .exe suffix may be left off and still finds the table entry; the title plays no part
        // for a whitelisted app.
        QTest::newRow("linux name finds the .exe entry")
            << s("cursor") << s("x") << false << false << A{true, s("Cursor")};
        QTest::newRow("linux name with a blank")
            << s("cherry studio") << QString() << false << false << A{true, s("Cherry Studio")};
        // A browser is captured only when a browser pattern occurs in its title, and the answer is
        // named after the pattern found.
        QTest::newRow("chrome, pattern word in title")
            << s("chrome.exe") << s("豆包 - 字节跳动 - Google Chrome") << false << false
            << A{true, s("Browser (豆包)")};
        // No pattern in the title means refusal unless capture all is on; then the browser gets
        // its display name.
        QTest::newRow("chrome, unrelated title")
            << s("chrome.exe") << s("News - Google Chrome") << false << false << A{};
        QTest::newRow("chrome, unrelated, capture all")
            << s("chrome.exe") << s("News - Google Chrome") << true << false << A{true, s("Chrome")};
        QTest::newRow("linux chromium, host in title") << s("chromium") << s("claude.ai - Chromium") << false
                                                       << false << A{true, s("Browser (claude.ai)")};
        // The match ignores case: KIMI finds the pattern, and the name shows the pattern as
        // stored.
        QTest::newRow("linux firefox-esr, pattern case-blind")
            << s("firefox-esr") << s("KIMI chat") << false << false << A{true, s("Browser (kimi)")};
        // The title holds two patterns, but only chat.openai.com is reported, which is also the
        // front of browser_patterns().
        QTest::newRow("first pattern in order wins")
            << s("msedge.exe") << s("chat.openai.com / chatgpt.com") << false << false
            << A{true, s("Browser (chat.openai.com)")};
        // Brave has no known name, so display_name_for builds the process name, a middle dot and a
        // piece of the title.
        QTest::newRow("brave title piece")
            << s("brave.exe") << s("GitHub - Brave") << true << false << A{true, s("Brave · GitHub")};
        // The em dash splits like " - ", leaving Proton Mail; the letter after the hyphen is
        // raised too, unlike after the underscore in Foo_bar.
        QTest::newRow("linux brave-browser, em dash")
            << s("brave-browser") << s("Inbox — Proton Mail") << true << false
            << A{true, s("Brave-Browser · Proton Mail")};
        // A sign-in title refuses even a whitelisted app; the next row shows that "Design in
        // progress" is refused as well, even with both switches on.
        QTest::newRow("sign in on a whitelisted app")
            << s("cursor.exe") << s("Sign in to Cursor") << false << false << A{};
        QTest::newRow("design in progress")
            << s("cursor.exe") << s("Design in progress") << true << true << A{};
        // This non-Latin title refuses a whitelisted app too.
        QTest::newRow("chinese login title") << s("claude.exe") << s("登录") << false << false << A{};
        // The privacy table outranks both switches.
        QTest::newRow("privacy, even with every switch")
            << s("keepassxc") << QString() << true << true << A{};
        // Office programs need capture all and excluded together; either alone is refused.
        QTest::newRow("office without capture all") << s("winword.exe") << QString() << false << false << A{};
        QTest::newRow("office, capture all") << s("winword.exe") << QString() << true << false << A{};
        QTest::newRow("office, capture all and excluded")
            << s("winword.exe") << QString() << true << true << A{true, s("Word")};
        QTest::newRow("chat app, capture all and excluded")
            << s("telegram") << QString() << true << true << A{true, s("Telegram")};
        // Unknown apps pass only under capture all, named the way display_name_for names them.
        QTest::newRow("unknown app, capture all")
            << s("foo_bar.exe") << QString() << true << false << A{true, s("Foo_bar")};
        QTest::newRow("unknown app") << s("foo_bar.exe") << QString() << false << false << A{};
    }
    void shouldCapture() {
        QFETCH(QString, process);
        QFETCH(QString, title);
        QFETCH(bool, all);
        QFETCH(bool, excluded);
        QFETCH(SourceManager::Answer, answer);
        // A new manager per row keeps custom sources from other slots out of the answer.
        Fixture f;
        const auto sm = f.make();
        const SourceManager::Answer got = sm->should_capture(process, title, all, excluded);
        QCOMPARE(got.yes, answer.yes);
        QCOMPARE(got.source_name, answer.source_name);
    }

    void displayNameFor_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        // Whitelist names come first and match without regard to case.
        QTest::newRow("whitelist") << s("Code.exe") << QString() << s("VS Code");
        QTest::newRow("known") << s("wechat.exe") << QString() << s("微信");
        // The .exe is dropped and only the first letter is raised.
        QTest::newRow("first letter up, rest kept") << s("foo_bar.exe") << QString() << s("Foo_bar");
        // An empty process name gets a fixed fallback name.
        QTest::newRow("empty") << QString() << QString() << s("未知");
        // A bare .exe comes back unchanged rather than empty.
        QTest::newRow("only .exe") << s(".exe") << QString() << s(".exe");
        // Split at " - ": the last piece, here the browser's name, is dropped and the piece before
        // it kept.
        QTest::newRow("browser, dash keeps second to last")
            << s("opera.exe") << s("a - Docs - Opera") << s("Opera · Docs");
        // Split at " | ": the last piece is kept.
        QTest::newRow("browser, bar keeps last") << s("opera.exe") << s("Docs | Wiki") << s("Opera · Wiki");
        // With no separator the whole title is used, trimmed.
        QTest::newRow("browser, no separator") << s("opera.exe") << s("  Plain  ") << s("Opera · Plain");
        // The piece is cut to 24 characters: of 26 letters, a to x remain.
        QTest::newRow("browser, cut to 24")
            << s("opera.exe") << s("abcdefghijklmnopqrstuvwxyz") << s("Opera · abcdefghijklmnopqrstuvwx");
        // A blank title leaves only the browser name, without the dot.
        QTest::newRow("browser, blank title") << s("opera.exe") << s("   ") << s("Opera");
        // A known display name wins over the browser title rule.
        QTest::newRow("chrome is a known name") << s("chrome.exe") << s("A - B") << s("Chrome");
    }
    void displayNameFor() {
        QFETCH(QString, process);
        QFETCH(QString, title);
        QFETCH(QString, name);
        Fixture f;
        QCOMPARE(f.make()->display_name_for(process, title), name);
    }

    void customSourcesJoinTheWhitelistButNeverPassThePrivacyTable() {
        Fixture f;
        auto sm = f.make();
        QVERIFY(sm->add_custom_source(s("CMD.exe"), s("Shell")));
        QVERIFY(sm->add_custom_source(s("winword.exe"), s("My Word")));
        // The custom entry is stored, yet the privacy table still refuses cmd.exe.
        QCOMPARE(sm->should_capture(s("cmd.exe")).yes, false);
        // winword.exe is otherwise an excluded office program, but as a custom source it is
        // captured with default switches under its own name.
        QCOMPARE(sm->should_capture(s("winword.exe")).source_name, s("My Word"));
        // is_ai_app reports list membership only, so it and should_capture can disagree.
        QCOMPARE(sm->is_ai_app(s("cmd.exe")).yes, true);  // on the list, blocked by the capture decision
    }

    void terminalsAndPasswordToolsAreNeverCapturedOnEitherSystem_data() {
        QTest::addColumn<QString>("process");
        // The last name checks that blanks and capitals are ignored for the privacy table as well.
        for (const char *name :
             {"xterm", "gnome-terminal-server", "konsole", "alacritty", "kitty", "wezterm-gui", "terminator",
              "tilix", "xfce4-terminal", "windowsterminal.exe", "conhost.exe", "powershell_ise.exe",
              "mintty.exe", "keepassxc", "bitwarden", "pinentry-gnome3", "XTERM "}) {
            QTest::newRow(name) << s(name);
        }
    }
    void terminalsAndPasswordToolsAreNeverCapturedOnEitherSystem() {
        QFETCH(QString, process);
        Fixture f;
        const auto sm = f.make();
        QVERIFY(sm->is_privacy_blocked(process));
        QVERIFY(!sm->should_capture(process, QString(), true, true).yes);
        // Trimmed so the add gets a clean name; it succeeds, and the block still holds afterwards.
        QVERIFY(sm->add_custom_source(process.trimmed(), s("Mine")));  // not even when added as a source
        QVERIFY(!sm->should_capture(process, QString(), true, true).yes);
    }

    void linuxOfficeAndMailProgramsAreExcludedLikeTheirWindowsNames_data() {
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("name");
        // Linux process names land in the same office and chat groups as the Windows ones.
        QTest::newRow("libreoffice") << s("soffice.bin") << s("LibreOffice");
        QTest::newRow("evolution") << s("evolution") << s("Evolution");
        QTest::newRow("thunderbird") << s("thunderbird") << s("Thunderbird");
        QTest::newRow("telegram") << s("telegram-desktop") << s("Telegram");
    }
    void linuxOfficeAndMailProgramsAreExcludedLikeTheirWindowsNames() {
        QFETCH(QString, process);
        QFETCH(QString, name);
        Fixture f;
        const auto sm = f.make();
        QVERIFY(sm->is_excluded(process));
        // Capture all alone is refused; adding excluded lets the program through.
        QVERIFY(!sm->should_capture(process, QString(), true, false).yes);
        QVERIFY(sm->should_capture(process, QString(), true, true).yes);
        const auto groups = sm->excluded_groups();
        // lookup returns a null QString when the process is absent from a group.
        const bool listed = !sources::lookup(groups.office, process).isNull() ||
                            !sources::lookup(groups.chat, process).isNull();
        QVERIFY(listed);  // shown under its readable name where the exclusions are listed
        // Only one group holds the process, so joining the two lookups gives exactly its name.
        QCOMPARE(sources::lookup(groups.office, process) + sources::lookup(groups.chat, process), name);
    }

    void theUsersOwnExclusionsAreKeptBesideTheirSources() {
        Fixture f;
        // A file written before there were exclusions of the user's own.
        f.write(
            json("{'custom_sources': [{'process_name': 'mytool', 'display_name': 'My Tool', "
                 "'type': 'exe'}], 'custom_web_patterns': ['mychat.example'], "
                 "'last_scan_time': '2024-01-01T00:00:00'}"));
        auto sm = f.make();
        QVERIFY(sm->custom_exclusions().empty());
        // The privacy table lives in code, so files without the newer key are covered at once.
        QVERIFY(sm->is_privacy_blocked(s("xterm")));  // the built-in table reaches old files at once
        QVERIFY(sm->should_capture(s("myterm"), QString(), true, false).yes);
        // Stored trimmed and in lower case, as the file read below shows.
        QVERIFY(sm->add_exclusion(s(" MyTerm ")));
        // A repeat still returns true but adds nothing; the file ends up with two entries.
        QVERIFY(sm->add_exclusion(s("myterm")));  // once only
        QVERIFY(!sm->should_capture(s("myterm"), QString(), true, true).yes);
        QVERIFY(sm->add_exclusion(s("winterm.exe")));
        // Stored as winterm.exe, it still blocks the bare winterm, since lookups accept either
        // form.
        QVERIFY(!sm->should_capture(s("winterm"), QString(), true, true).yes);  // as the tables match
        const json_file::Json j = f.read();
        // The rewrite adds custom_excluded and leaves the older keys as they were.
        QVERIFY(j["custom_excluded"] == json_file::Json::parse(R"(["myterm", "winterm.exe"])"));
        QCOMPARE(j["custom_sources"][0]["process_name"].get<std::string>(), std::string("mytool"));
        QCOMPARE(j["custom_web_patterns"][0].get<std::string>(), std::string("mychat.example"));
        auto again = f.make();
        QCOMPARE(again->custom_exclusions(), (std::vector<QString>{s("myterm"), s("winterm.exe")}));
        // User exclusions are appended to the privacy group, with the process name as both parts
        // of the pair.
        QVERIFY(again->excluded_groups().privacy.back() ==
                std::make_pair(s("winterm.exe"), s("winterm.exe")));
        // Removal ignores case.
        QVERIFY(again->remove_exclusion(s("MYTERM")));
        QVERIFY(again->remove_exclusion(s("winterm.exe")));
        QVERIFY(again->should_capture(s("myterm"), QString(), true, false).yes);
        // Once the list is empty the key is left out instead of being saved as [].
        QVERIFY(!f.read().contains("custom_excluded"));  // none left: the key goes
    }

    void addAndRemoveFollowTheStoredList() {
        Fixture f;
        auto sm = f.make();
        // Adding a built-in's process renames the live built-in entry.
        QVERIFY(sm->add_custom_source(s("Cursor.exe"), s("My Cursor")));  // renames the built-in for this run
        QCOMPARE(sm->should_capture(s("cursor.exe")).source_name, s("My Cursor"));
        // A second add for the same process returns true but writes nothing, and the live name
        // stays My Cursor.
        QVERIFY(sm->add_custom_source(s("cursor.exe"), s("Renamed")));  // stored list only, no save
        QCOMPARE(sm->should_capture(s("cursor.exe")).source_name, s("My Cursor"));
        QCOMPARE(QString::fromStdString(f.read()["custom_sources"][0]["display_name"].get<std::string>()),
                 s("My Cursor"));
        // Removal ignores case and empties the stored list, but the live built-in keeps the new
        // name until a fresh manager loads.
        QVERIFY(sm->remove_custom_source(s("CURSOR.EXE")));
        QCOMPARE(sm->should_capture(s("cursor.exe")).source_name,
                 s("My Cursor"));  // built-in keeps the rename
        QVERIFY(f.read()["custom_sources"].empty());
        // After a restart the built-in name is back.
        QCOMPARE(f.make()->should_capture(s("cursor.exe")).source_name, s("Cursor"));

        // Saved as mytool.exe, the source is found by a new manager under the bare name.
        QVERIFY(sm->add_custom_source(s("mytool.exe"), s("My Tool")));
        QCOMPARE(f.make()->should_capture(s("mytool")).source_name, s("My Tool"));
        QVERIFY(sm->remove_custom_source(s("mytool.exe")));
        // Removing a source that is not built in refuses it from then on.
        QCOMPARE(sm->should_capture(s("mytool.exe")).yes, false);
    }

    void fileFormat() {
        Fixture f;
        auto sm = f.make();
        QVERIFY(sm->add_custom_source(s("MyAI.exe"), s("我的 AI")));
        QFile file(f.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        // Pins the layout: two-space indent, keys in this order, the process name lower-cased and
        // non-ASCII text written as UTF-8, not escaped.
        QVERIFY(text.startsWith(
            s("{\n  \"custom_sources\": [\n    {\n      \"process_name\": \"myai.exe\",\n"
              "      \"display_name\": \"我的 AI\",\n      \"type\": \"exe\",\n      \"added_at\": \"")));
        QVERIFY(text.contains(s("\n  \"custom_web_patterns\": [],\n  \"last_scan_time\": \"")));
        const json_file::Json j = f.read();
        // ISO date and time to the second, with an optional six-digit fraction.
        const QRegularExpression iso(s("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"));
        QVERIFY(iso.match(QString::fromStdString(j["last_scan_time"].get<std::string>())).hasMatch());
        QVERIFY(iso.match(QString::fromStdString(j["custom_sources"][0]["added_at"].get<std::string>()))
                    .hasMatch());
    }

    void loadAddsCustomSourcesAndPatternsWithoutRenamingBuiltIns() {
        Fixture f;
        f.write(
            json("{'custom_sources': ["
                 "{'process_name': 'cursor.exe', 'display_name': 'Other', 'type': 'exe', 'extra': 1},"
                 "{'process_name': 'tool.exe', 'type': 'exe'},"
                 "{'process_name': 'site', 'display_name': 'Site', 'type': 'web'}],"
                 "'custom_web_patterns': ['mychat.example', 'claude.ai']}"));
        auto sm = f.make();
        // A stored entry for a built-in's process does not rename it on load, unlike
        // add_custom_source during a run.
        QCOMPARE(sm->should_capture(s("cursor.exe")).source_name, s("Cursor"));
        // With no display_name the process name is used.
        QCOMPARE(sm->should_capture(s("tool.exe")).source_name,
                 s("tool.exe"));                                         // no display name: the process
        // The web-type entry is found through the stored list.
        QCOMPARE(sm->should_capture(s("site")).source_name, s("Site"));  // found through the stored list
        QCOMPARE(sm->should_capture(s("chrome.exe"), s("mychat.example")).source_name,
                 s("Browser (mychat.example)"));
        // A save writes back what was stored, unknown keys included, and only the non-built-in patterns.
        QVERIFY(sm->save_settings());
        const json_file::Json j = f.read();
        QCOMPARE(j["custom_sources"][0]["extra"].get<int>(), 1);
        QCOMPARE(j["custom_web_patterns"].size(), size_t(1));
        QCOMPARE(j["custom_web_patterns"][0].get<std::string>(), std::string("mychat.example"));
    }

    void aSourceWithoutProcessNameStopsTheLoadThere() {
        Fixture f;
        f.write(
            json("{'custom_sources': ["
                 "{'process_name': 'first.exe', 'display_name': 'First', 'type': 'exe'},"
                 "{'display_name': 'Broken', 'type': 'exe'},"
                 "{'process_name': 'third.exe', 'display_name': 'Third', 'type': 'exe'}],"
                 "'custom_web_patterns': ['mychat.example']}"));
        // The broken second entry makes the load log this warning.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^\\[SourceManager\\] 加载配置失败: ")));
        auto sm = f.make();
        // Loaded before the broken entry was reached.
        QCOMPARE(sm->should_capture(s("first.exe")).source_name, s("First"));
        // Not loaded into the live table, but the stored list keeps all three and should_capture
        // finds it there.
        QCOMPARE(sm->should_capture(s("third.exe")).source_name, s("Third"));  // through the stored list
        // 29 built-ins, one loaded source, and the three stored entries listed again.
        QCOMPARE(sm->all_ai_apps().size(), size_t(29 + 1 + 3));
        // The patterns come after the sources in the file, so the stopped load never reaches them.
        QCOMPARE(sm->should_capture(s("chrome.exe"), s("mychat.example")).yes, false);
        QCOMPARE(sm->should_capture(s("cursor.exe")).source_name, s("Cursor"));
    }

    void aMalformedFileLeavesTheBuiltInTables() {
        Fixture f;
        f.write(QByteArrayLiteral("{not json"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^\\[SourceManager\\] 加载配置失败: ")));
        auto sm = f.make();
        // A file that cannot be parsed leaves exactly the 29 built-in apps and 16 patterns.
        QCOMPARE(sm->all_ai_apps().size(), size_t(29));
        QCOMPARE(sm->browser_patterns().size(), size_t(16));
    }

    void legacyFileIsCopiedOnce() {
        Fixture f;
        const QString legacy = f.dir.filePath(QStringLiteral("_internal/source_settings.json"));
        QVERIFY(json_file::write_bytes_atomic(
            legacy,
            json("{'custom_sources': [{'process_name': 'old.exe', 'display_name': 'Old', 'type': 'exe'}]}")));
        QFile old(legacy);
        QVERIFY(old.open(QIODevice::ReadWrite));
        // A fixed modification time, so the test can see whether the copy keeps it.
        QVERIFY(
            old.setFileTime(QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)), QFileDevice::FileModificationTime));
        old.close();
        SourceManager first(f.path, legacy);
        QCOMPARE(first.should_capture(s("old.exe")).source_name, s("Old"));
        // The target carries the legacy file's time, so the file is copied as it is, not
        // rewritten.
        QCOMPARE(QFileInfo(f.path).lastModified(), QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
        QVERIFY(first.remove_custom_source(s("old.exe")));
        // The legacy file still lists old.exe; since second does not see it, the copy happens only
        // while the target is missing.
        SourceManager second(f.path, legacy);  // the target exists now: no second copy
        QCOMPARE(second.should_capture(s("old.exe")).yes, false);
    }

    void aFailedSaveIsReported() {
        Fixture f;
        // A folder at the file's path makes both the load and the save fail.
        QVERIFY(QDir().mkpath(f.path));  // a folder where the file should be
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^\\[SourceManager\\] 加载配置失败: ")));
        auto sm = f.make();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(s("^\\[SourceManager\\] 保存配置失败: ")));
        // The failed save is reported as false, yet the source stays for this run.
        QVERIFY(!sm->add_custom_source(s("x.exe"), s("X")));
        QCOMPARE(sm->should_capture(s("x.exe")).source_name, s("X"));  // kept for this run
    }

    void whitelistDisplayListsBuiltInsFirstByName() {
        Fixture f;
        auto sm = f.make();
        QVERIFY(sm->add_custom_source(s("zeta.exe"), s("Alpha")));
        QVERIFY(sm->add_custom_source(s("wechat.exe"), s("WeChat")));
        const auto list = sm->whitelist_display();
        // 29 built-ins plus the two custom entries, wechat.exe included although it is in an
        // excluded group.
        QCOMPARE(list.size(), size_t(31));
        QCOMPARE(list.front().display_name, s("AnythingLLM"));
        // Built-ins come first, sorted by name; custom entries follow in the order added, so Alpha
        // sits at 29.
        QCOMPARE(list[29].display_name, s("Alpha"));
        QVERIFY(!list[29].is_default);
        QCOMPARE(list[30].process_name, s("wechat.exe"));
        // The excluded flag marks a custom entry that falls in an excluded group.
        QVERIFY(list[30].excluded);
        // Equal names keep the table's order.
        const auto code = std::find_if(list.begin(), list.end(),
                                       [](const auto &e) { return e.display_name == s("VS Code"); });
        QCOMPARE(code->process_name, s("vscode.exe"));
        QCOMPARE((code + 1)->process_name, s("code.exe"));
        // Chinese names sort by code point, after the Latin ones.
        QCOMPARE(list[25].display_name, s("文心一言"));
        QCOMPARE(list[28].display_name, s("通义千问"));
    }

    void getAllAiAppsListsACustomSourceTwice() {
        Fixture f;
        auto sm = f.make();
        QVERIFY(sm->add_custom_source(s("cursor.exe"), s("Mine")));
        const auto all = sm->all_ai_apps();
        // 29 entries plus the custom one: the built-in appears renamed and marked default, and the
        // custom copy comes last.
        QCOMPARE(all.size(), size_t(30));
        QCOMPARE(all.front().display_name, s("Mine"));
        QVERIFY(all.front().is_default);
        QCOMPARE(all.back().process_name, s("cursor.exe"));
        QVERIFY(!all.back().is_default);
    }

    void browserPatternsAreTheSixteenInOrder() {
        Fixture f;
        const auto patterns = f.make()->browser_patterns();
        QCOMPARE(patterns.size(), size_t(16));
        // The order is fixed; shouldCapture's "first pattern" row depends on the front entry.
        QCOMPARE(patterns.front(), s("chat.openai.com"));
        QCOMPARE(patterns[8], s("文心一言"));
        QCOMPARE(patterns.back(), s("lmarena.ai"));
    }

    void scanKeepsEachProcessOnceAndAtMostTwoHundred() {
        fake::FakeDesktop desktop;
        platform::InstalledAppScan scan;
        // Both rows name the same process in different case, so only the first is kept, with its
        // name and path.
        scan.apps.push_back({"Cursor", "C:/reg/Cursor.exe", "cursor.exe"});
        scan.apps.push_back({"cursor", "C:/Program Files/Cursor/cursor.exe", "Cursor.exe"});
        for (int i = 0; i < 250; ++i) {
            scan.apps.push_back({"App" + std::to_string(i), "p", "app" + std::to_string(i) + ".exe"});
        }
        // The error is logged and handed back, yet the apps found are still returned.
        scan.error = "cannot list the Start menu";
        desktop.set_installed_apps(scan);
        Fixture f;
        QString error;
        QTest::ignoreMessage(QtWarningMsg, "[SourceManager] cannot list the Start menu");
        const auto found = f.make()->scan_installed_apps(desktop, &error);
        QCOMPARE(error, s("cannot list the Start menu"));
        // 251 distinct processes are cut to 200: Cursor, then app0 to app198.
        QCOMPARE(found.size(), size_t(200));
        QCOMPARE(found[0].name, s("Cursor"));  // the first place's name wins
        QCOMPARE(found[0].path, s("C:/reg/Cursor.exe"));
        QCOMPARE(found[1].process_name, s("app0.exe"));
        QCOMPARE(found.back().process_name, s("app198.exe"));
    }

    void autoDetect_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("process");
        QTest::addColumn<QString>("confidence");  // empty: not recommended
        // High when a keyword is in the app name, medium when only the process name has one.
        QTest::newRow("keyword in name") << s("Cursor") << s("cursor.exe") << s("high");
        // The keyword matches inside words: Mail contains ai.
        QTest::newRow("ai inside a word") << s("Mail Client") << s("mailer.exe") << s("high");
        QTest::newRow("only the process name") << s("Writer") << s("gptwriter.exe") << s("medium");
        QTest::newRow("nothing") << s("Notepad") << s("notepad.exe") << QString();
        // The first keyword found decides: "cursor" in the process name comes before "ai" in the name.
        QTest::newRow("first keyword decides") << s("Paint") << s("cursor.exe") << s("medium");
    }
    void autoDetect() {
        QFETCH(QString, name);
        QFETCH(QString, process);
        QFETCH(QString, confidence);
        // Static, so it needs no manager or settings file, only the scan entries.
        const auto recs = SourceManager::auto_detect_from_scan({{name, s("C:/x/") + process, process}});
        if (confidence.isEmpty()) {
            QVERIFY(recs.empty());
            return;
        }
        QCOMPARE(recs.size(), size_t(1));
        QCOMPARE(recs[0].confidence, confidence);
        QCOMPARE(recs[0].display_name, name);
        QCOMPARE(recs[0].process_name, process);
        QCOMPARE(recs[0].path, s("C:/x/") + process);
    }
};

QTEST_GUILESS_MAIN(TestSourceManager)
#include "test_source_manager.moc"
