// End to end on a real X session: real GTK applications and a small Qt window of our own
// (qt_entry_window.cpp), keys typed by xdotool, the accessibility bus, and the whole capture pipeline
// (Linux desktop, capturer, sources, polling worker). Runs inside tests/e2e/run_in_session.sh, which
// provides Xvfb, a D-Bus session and temporary home folders.
#include "core/capture/active_capture.h"
#include "core/capture/capture_worker.h"
#include "core/capture/source_manager.h"
#include "platform/desktop.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <memory>
#include <vector>

namespace {

QString run(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(15000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

class TestE2eLinuxCapture : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::Desktop> desktop_;
    std::unique_ptr<SourceManager> sources_;
    std::unique_ptr<ActiveCapture> capture_;
    std::unique_ptr<CaptureWorker> worker_;
    std::unique_ptr<QSignalSpy> spy_;
    std::vector<QProcess *> apps_;
    QTemporaryDir dir_;
    int profiles_ = 0;

    // Starts a program and waits for its window; gives the window id.
    QString open_window(const QString &program, const QStringList &args, const QString &title,
                        const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment()) {
        auto *p = new QProcess(this);
        p->setProcessEnvironment(env);
        p->start(program, args);
        if (!p->waitForStarted(10000)) {
            return {};
        }
        apps_.push_back(p);
        for (int i = 0; i < 1200; ++i) {  // browsers start slowly on a busy machine
            const QString id = run({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                    QStringLiteral("--name"), title})
                                   .section(QLatin1Char('\n'), 0, 0);
            if (!id.isEmpty()) {
                return id;
            }
            QTest::qWait(50);
        }
        return {};
    }

    // Gives the window the keyboard focus and waits until the desktop sees it in front.
    bool focus(const QString &window, qint64 pid) {
        run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        for (int i = 0; i < 100; ++i) {
            const auto fw = desktop_->foreground_window();
            if (fw && (pid == 0 || fw->pid == static_cast<std::uint32_t>(pid))) {
                QTest::qWait(400);  // let the accessibility focus event arrive
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }

    // The Qt window on the X display, publishing its text over the accessibility bus: always, or
    // (always_on false) because the capture set the bus flag before the window started.
    QString open_qt_window(const QString &title, const QStringList &options = {}, bool always_on = true) {
#ifdef QUILLNEST_QT_ENTRY_WINDOW
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"));
        if (always_on) {
            env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        return open_window(QStringLiteral(QUILLNEST_QT_ENTRY_WINDOW), QStringList{title} + options, title,
                           env);
#else
        Q_UNUSED(title);
        Q_UNUSED(options);
        Q_UNUSED(always_on);
        return {};
#endif
    }

    // A browser as its user starts it, on a page of tests/e2e/pages, with a profile of its own. Only what
    // this machine needs is added: no sandbox as root, no keyring, no first-run dialog, no GPU.
    QString open_browser(const QString &browser, const QString &page, const QString &title) {
        const QString profile = dir_.filePath(browser + QString::number(++profiles_));
        const QString url =
            QUrl::fromLocalFile(QStringLiteral(QUILLNEST_E2E_PAGES "/") + page).toString(QUrl::FullyEncoded);
        QStringList args;
        if (browser == QLatin1String("chromium")) {
            args = {QStringLiteral("--no-sandbox"),
                    QStringLiteral("--password-store=basic"),
                    QStringLiteral("--no-first-run"),
                    QStringLiteral("--disable-gpu"),
                    QStringLiteral("--user-data-dir=") + profile,
                    url};
        } else {
            QDir().mkpath(profile);
            args = {QStringLiteral("--no-remote"), QStringLiteral("--profile"), profile, url};
        }
        return open_window(browser, args, title);
    }
    bool browser_available(const QString &browser) {
        return !QStandardPaths::findExecutable(browser).isEmpty();
    }

    // The session's accessibility flag, which the capture set at its start. Off, a browser started now
    // publishes nothing: as one started before the program, which the flag reaches too late (Chromium
    // reads it once at start; Firefox follows it).
    static bool set_accessibility(bool on) {
        QProcess p;
        p.start(QStringLiteral("dbus-send"),
                {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                 QStringLiteral("--dest=org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                 QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                 QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                 on ? QStringLiteral("variant:boolean:true") : QStringLiteral("variant:boolean:false")});
        return p.waitForFinished(5000) && p.exitCode() == 0;
    }

    void type(const QString &text) {
        run({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("12"), text});
    }
    void key(const QString &name) {
        run({QStringLiteral("key"), name});
    }

    void close_apps() {
        for (QProcess *p : apps_) {
            const qint64 pid = p->processId();
            if (pid > 0) {  // never 0: that would signal our whole process group
                ::kill(static_cast<pid_t>(pid), SIGKILL);
            }
            p->waitForFinished(3000);
            delete p;
        }
        apps_.clear();
    }

    QStringList captured() {
        QStringList out;
        for (const auto &args : *spy_) {
            out << args.at(1).toString() + QStringLiteral("|") + args.at(0).toString();
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() {
        if (qEnvironmentVariableIsEmpty("QUILLNEST_E2E_ROOT")) {
            QSKIP("runs inside tests/e2e/run_in_session.sh only");
        }
        QVERIFY(!QStandardPaths::findExecutable(QStringLiteral("zenity")).isEmpty());
        desktop_ = platform::make_desktop();
        QCOMPARE(QString::fromLatin1(desktop_->name()), QStringLiteral("linux"));
        sources_ = std::make_unique<SourceManager>(dir_.filePath(QStringLiteral("source_settings.json")));
        QVERIFY(sources_->add_custom_source(QStringLiteral("zenity"), QStringLiteral("Zenity Chat")));
        QVERIFY(sources_->add_custom_source(QStringLiteral("qt_entry_window"), QStringLiteral("Qt Chat")));
        QVERIFY(sources_->add_custom_source(QStringLiteral("chromium"), QStringLiteral("Chromium Chat")));
        QVERIFY(sources_->add_custom_source(QStringLiteral("firefox-esr"), QStringLiteral("Firefox Chat")));
        ActiveCapture::Options options;
        options.block_sensitive = [] { return true; };
        capture_ = std::make_unique<ActiveCapture>(*desktop_, sources_.get(), options);
        worker_ = std::make_unique<CaptureWorker>(capture_.get(), 30, 10000, nullptr, 100);
        spy_ = std::make_unique<QSignalSpy>(worker_.get(), &CaptureWorker::captured);
        capture_->start_keyboard_capture();
        worker_->start();
        QTest::qWait(300);
    }

    void cleanup() {
        capture_->set_capture_all(false);
        close_apps();
        QTest::qWait(300);
        spy_->clear();
    }

    void cleanupTestCase() {
        if (worker_) {
            worker_->stop();
        }
        if (capture_) {
            capture_->stop_keyboard_capture();
        }
        close_apps();
    }

    // Enter closes the dialog at once, often before the last read: the keys typed since complete it.
    void enterHandsOverTheWholeText_data() {
        QTest::addColumn<QString>("prompt");
        QTest::newRow("short") << QStringLiteral("Explain the difference between TCP and UDP briefly");
        QTest::newRow("long") << QStringLiteral(
            "Draft a two paragraph note to the landlord about the broken heating, firm but polite, as a "
            "reply");
        QTest::newRow("ends in a blank and a letter")
            << QStringLiteral("List three day trips from Sydney along the coast of Australia and w");
    }
    void enterHandsOverTheWholeText() {
        QFETCH(QString, prompt);
        QProcess *app = nullptr;
        const QString win = open_window(QStringLiteral("zenity"),
                                        {QStringLiteral("--entry"), QStringLiteral("--title=Ask Entry")},
                                        QStringLiteral("Ask Entry"));
        QVERIFY(!win.isEmpty());
        app = apps_.back();
        QVERIFY(focus(win, app->processId()));
        type(prompt);
        key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), 1, 8000);
        QCOMPARE(captured().first(), QStringLiteral("Zenity Chat|") + prompt);
    }

    void shortTextIsNotHandedOver() {
        const QString win = open_window(QStringLiteral("zenity"),
                                        {QStringLiteral("--entry"), QStringLiteral("--title=Short Entry")},
                                        QStringLiteral("Short Entry"));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        type(QStringLiteral("hello there, short one"));  // 22 characters
        key(QStringLiteral("Return"));
        QTest::qWait(1500);
        QCOMPARE(captured(), QStringList());
    }

    void switchingApplicationSettlesUnderTheRightSource() {
        const QString chat = open_window(QStringLiteral("zenity"),
                                         {QStringLiteral("--entry"), QStringLiteral("--title=Chat Entry")},
                                         QStringLiteral("Chat Entry"));
        QVERIFY(!chat.isEmpty());
        const qint64 chat_pid = apps_.back()->processId();
        const QString editor = open_window(QStringLiteral("mousepad"), {}, QStringLiteral("Mousepad"));
        QVERIFY(!editor.isEmpty());
        QVERIFY(focus(chat, chat_pid));
        const QString prompt = QStringLiteral("Draft a polite reply declining the meeting invitation");
        type(prompt);
        QTest::qWait(300);
        QVERIFY(focus(editor, apps_.back()->processId()));  // a switch made without Enter
        QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), 1, 8000);
        QCOMPARE(captured().first(), QStringLiteral("Zenity Chat|") + prompt);
        type(QStringLiteral("typing in the editor is not captured at all, it is no source"));
        key(QStringLiteral("Return"));
        QTest::qWait(1500);
        QCOMPARE(spy_->size(), 1);
    }

    void passwordFieldDropsTheWholeInput() {
        const QString win =
            open_window(QStringLiteral("zenity"),
                        {QStringLiteral("--forms"), QStringLiteral("--title=Login Form"),
                         QStringLiteral("--add-entry=Name"), QStringLiteral("--add-password=Secret")},
                        QStringLiteral("Login Form"));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        type(QStringLiteral("someone-with-a-rather-long-user-name"));
        key(QStringLiteral("Tab"));
        QTest::qWait(400);
        type(QStringLiteral("correct horse battery staple 12345"));
        key(QStringLiteral("Return"));
        QTest::qWait(2000);
        QCOMPARE(captured(), QStringList());
    }

    // A terminal cannot tell when a prompt stops echoing: a password typed at `read -s` (or sudo, ssh)
    // looks like any other typing. Terminals are never a source, even with capture in every application.
    void aTerminalIsNeverASourceEvenWithCaptureInEveryApplication() {
        if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty()) {
            QSKIP("needs xterm (scripts/install-deps.sh installs it)");
        }
        capture_->set_capture_all(true, true);
        const QString win =
            open_window(QStringLiteral("xterm"),
                        {QStringLiteral("-title"), QStringLiteral("Terminal Window"), QStringLiteral("-e"),
                         QStringLiteral("bash"), QStringLiteral("--norc"), QStringLiteral("-c"),
                         QStringLiteral("read -s -p 'Password: ' p; echo; read -p 'Next: ' q; sleep 60")},
                        QStringLiteral("Terminal Window"));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        type(QStringLiteral("correct horse battery staple and a few more words"));
        key(QStringLiteral("Return"));
        type(QStringLiteral("an ordinary line typed at the prompt, long enough to keep"));
        key(QStringLiteral("Return"));
        QTest::qWait(2500);
        QCOMPARE(captured(), QStringList());
        QCOMPARE(capture_->current_window_info().second, QString());  // the live line names no source
    }

    // The Qt window empties its box on Enter, as a chat does, at the moment the key is recorded.
    void qtWindowHandsOverTheWholeText_data() {
        QTest::addColumn<QString>("already");  // in the box before typing
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("always_on");  // accessibility forced on, else only the bus flag
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        const QString prompt = QStringLiteral("Compare three ways to cache API responses");
        QTest::newRow("typed into an empty box")
            << QString() << false << true << prompt << QStringList{QStringLiteral("Qt Chat|") + prompt};
        // Only the control's text holds the words that were there before any key was typed.
        const QString already = QStringLiteral("Rewrite for a ten-year-old:");
        const QString more = QStringLiteral(" the water cycle and why it rains");
        const QStringList whole{QStringLiteral("Qt Chat|") + already + more};
        QTest::newRow("added to text already there") << already << false << true << more << whole;
        // (A text of its own: the worker drops a repeat of the last capture.)
        QTest::newRow("published on the bus flag alone")
            << QStringLiteral("Translate into French:") << false << false
            << QStringLiteral(" the meeting moved to Thursday")
            << QStringList{QStringLiteral("Qt Chat|Translate into French: the meeting moved to Thursday")};
        QTest::newRow("password box")
            << QString() << true << true << QStringLiteral("not-a-prompt-but-a-long-secret-passphrase")
            << QStringList();
    }

    void qtWindowHandsOverTheWholeText() {
        QFETCH(QString, already);
        QFETCH(bool, password);
        QFETCH(bool, always_on);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        QStringList options;
        if (!already.isEmpty()) {
            options << QStringLiteral("--text=") + already;
        }
        if (password) {
            options << QStringLiteral("--password");
        }
#ifndef QUILLNEST_QT_ENTRY_WINDOW
        QSKIP("the Qt window is built with the widget layer only");
#endif
        const QString win = open_qt_window(QStringLiteral("Qt Chat Window"), options, always_on);
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        type(typed);
        key(QStringLiteral("Return"));
        if (expected.isEmpty()) {
            QTest::qWait(2000);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), expected.size(), 8000);
            QTest::qWait(600);  // and nothing more comes
        }
        QCOMPARE(captured(), expected);
    }

    void switchIntoTheQtWindowSettlesEachUnderItsName() {
#ifndef QUILLNEST_QT_ENTRY_WINDOW
        QSKIP("the Qt window is built with the widget layer only");
#endif
        const QString chat = open_window(QStringLiteral("zenity"),
                                         {QStringLiteral("--entry"), QStringLiteral("--title=Left Entry")},
                                         QStringLiteral("Left Entry"));
        QVERIFY(!chat.isEmpty());
        const qint64 chat_pid = apps_.back()->processId();
        const QString qt = open_qt_window(QStringLiteral("Qt Switch Window"));
        QVERIFY(!qt.isEmpty());
        const qint64 qt_pid = apps_.back()->processId();
        QVERIFY(focus(chat, chat_pid));
        const QString first = QStringLiteral("List the pros and cons of remote work for a team");
        type(first);
        QTest::qWait(300);
        QVERIFY(focus(qt, qt_pid));
        const QString second = QStringLiteral("Now write the same list as a short haiku sequence");
        type(second);
        key(QStringLiteral("Return"));
        QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), 2, 8000);
        QTest::qWait(600);
        QCOMPARE(captured(),
                 QStringList({QStringLiteral("Zenity Chat|") + first, QStringLiteral("Qt Chat|") + second}));
    }

    void idleTimeSettlesTheInput() {
        const QString win = open_window(QStringLiteral("zenity"),
                                        {QStringLiteral("--entry"), QStringLiteral("--title=Idle Entry")},
                                        QStringLiteral("Idle Entry"));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        const QString prompt = QStringLiteral("Summarise the attached report in three bullet points");
        type(prompt);
        QTest::qWait(3000);
        QCOMPARE(spy_->size(), 0);  // not yet: five idle seconds have not passed
        QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), 1, 6000);
        QCOMPARE(captured().first(), QStringLiteral("Zenity Chat|") + prompt);
    }

    // A password typed into a page: nothing of it is kept, whether the browser publishes its fields
    // (Firefox, on the accessibility flag) or gives us its keys alone (Chromium), and whether the field
    // is left with Enter or with a click (a passphrase with blanks then reads like a prompt).
    void browserPasswordFieldKeepsNothing_data() {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<bool>("click");      // leave the field with a click, else Enter
        QTest::addColumn<bool>("published");  // started after the capture set the accessibility flag
        const QString passphrase = QStringLiteral("Tr0ub4dor-correct-horse-battery-staple-4242");  // 43
        const QString words = QStringLiteral("correct horse battery staple purple 4242");
        const QString user_tab = QStringLiteral("robert.smith.accounts\t");  // the sign-in form's user name
        const QString chromium = QStringLiteral("chromium");
        const QString firefox = QStringLiteral("firefox-esr");
        const QString login = QStringLiteral("login.html");
        const QString account = QStringLiteral("account.html");
        const QString title = QStringLiteral("Your Account");
        const QString profile = QStringLiteral("Your Profile");
        QTest::newRow("chromium") << chromium << login << title << passphrase << false << true;
        QTest::newRow("chromium, words left by a click")
            << chromium << login << title << words << true << true;
        QTest::newRow("firefox") << firefox << login << title << passphrase << false << true;
        // A browser started before the program: its fields cannot be read, and a passphrase with blanks
        // reads like a prompt.
        for (const bool published : {true, false}) {
            const char *as = published ? "published" : "unpublished";
            QTest::addRow("chromium, %s, user name, Tab, words", as)
                << chromium << account << profile << user_tab + words << false << published;
            QTest::addRow("firefox, %s, user name, Tab, words", as)
                << firefox << account << profile << user_tab + words << false << published;
        }
        QTest::newRow("chromium, unpublished, words left by a click")
            << chromium << login << title << words << true << false;
    }
    void browserPasswordFieldKeepsNothing() {
        QFETCH(QString, browser);
        QFETCH(QString, page);
        QFETCH(QString, title);
        QFETCH(QString, secret);
        QFETCH(bool, click);
        QFETCH(bool, published);
        if (!browser_available(browser)) {
            QSKIP("browser not installed (scripts/install-deps.sh installs it)");
        }
        QVERIFY(set_accessibility(published));
        const QString win = open_browser(browser, page, title);
        QVERIFY(set_accessibility(true));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, 0));
        QTest::qWait(1500);  // the page's own focus
        const QStringList parts = secret.split(QLatin1Char('\t'));
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0) {
                key(QStringLiteral("Tab"));
                QTest::qWait(300);
            }
            type(parts.at(i));
        }
        if (click) {
            run({QStringLiteral("click"), QStringLiteral("1")});
            QTest::qWait(7000);  // past the five idle seconds that would settle what was typed
        } else {
            key(QStringLiteral("Return"));
            QTest::qWait(2500);
        }
        for (const QString &c : captured()) {
            QVERIFY2(!c.contains(QStringLiteral("4242")) && !c.contains(QStringLiteral("•")), qPrintable(c));
        }
        QCOMPARE(captured(), QStringList());
    }

    // A chat page's prompt sent with Enter is kept whole under the browser's source when the browser
    // publishes its fields (started after the capture set the accessibility flag); one started before,
    // whose fields cannot be read, keeps nothing typed there: its keys alone could be a password.
    void browserChatBoxKeepsWhatWasTyped_data() {
        QTest::addColumn<QString>("browser");
        QTest::addColumn<bool>("published");
        QTest::addColumn<QStringList>("steps");  // text to type, or "key:NAME"
        QTest::addColumn<QString>("expected");   // empty: nothing kept
        const QString a = QStringLiteral("Please rewrite the following paragraph");
        const QString b = QStringLiteral(" in plain English for a child");
        const QString chromium = QStringLiteral("chromium");
        const QString firefox = QStringLiteral("firefox-esr");
        QTest::newRow("chromium, Ctrl+A adds no letter")
            << chromium << true << QStringList{a, QStringLiteral("key:ctrl+a"), QStringLiteral("key:End"), b}
            << QStringLiteral("Chromium Chat|") + a + b;
        QTest::newRow("chromium, Shift+Enter keeps both lines")
            << chromium << true << QStringList{a, QStringLiteral("key:shift+Return"), b.mid(1)}
            << QStringLiteral("Chromium Chat|") + a + QStringLiteral("\n") + b.mid(1);
        QTest::newRow("firefox") << firefox << true << QStringList{a + b}
                                 << QStringLiteral("Firefox Chat|") + a + b;
        QTest::newRow("chromium, unpublished") << chromium << false << QStringList{a + b} << QString();
    }
    void browserChatBoxKeepsWhatWasTyped() {
        QFETCH(QString, browser);
        QFETCH(bool, published);
        QFETCH(QStringList, steps);
        QFETCH(QString, expected);
        if (!browser_available(browser)) {
            QSKIP("browser not installed (scripts/install-deps.sh installs it)");
        }
        QVERIFY(set_accessibility(published));
        const QString win =
            open_browser(browser, QStringLiteral("chat.html"), QStringLiteral("Ask Anything"));
        QVERIFY(set_accessibility(true));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, 0));
        QTest::qWait(1500);
        for (const QString &step : steps) {
            if (step.startsWith(QLatin1String("key:"))) {
                key(step.mid(4));
            } else {
                type(step);
            }
        }
        key(QStringLiteral("Return"));
        if (expected.isEmpty()) {
            QTest::qWait(7000);  // past the five idle seconds
            QCOMPARE(captured(), QStringList());
            return;
        }
        if (browser == QLatin1String("chromium")) {
            // Chromium answers the accessibility bus once the flag is on at its start, but publishes a
            // page's fields only to a client that asks for them; the focus tracker listens and never asks,
            // so the chat box is never read and its keys alone are not kept (they could be a password).
            QEXPECT_FAIL("", "Chromium's page fields are not read yet on Linux", Abort);
        }
        QTRY_COMPARE_WITH_TIMEOUT(spy_->size(), 1, 8000);
        QTest::qWait(600);
        QVERIFY2(captured() == QStringList{expected}, qPrintable(captured().join(QStringLiteral(" || "))));
    }

    // With every application captured, a document typed in the editor never turns up under a window
    // opened afterwards, and that window's field is followed although it had its focus from the start.
    void newWindowNeverGetsAnotherApplicationsText() {
        capture_->set_capture_all(true);
        const QString editor = open_window(QStringLiteral("mousepad"), {}, QStringLiteral("Mousepad"));
        QVERIFY(!editor.isEmpty());
        QVERIFY(focus(editor, apps_.back()->processId()));
        const QString document = QStringLiteral("Minutes of the design review held on Tuesday morning");
        type(document);
        QTest::qWait(600);
        const QString win = open_window(QStringLiteral("zenity"),
                                        {QStringLiteral("--entry"), QStringLiteral("--title=Fresh Entry")},
                                        QStringLiteral("Fresh Entry"));
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        const QString prompt = QStringLiteral("Suggest five names for a bakery near the sea");
        type(prompt);
        key(QStringLiteral("Left"));
        key(QStringLiteral("Left"));
        key(QStringLiteral("BackSpace"));  // an edit in the middle: "sea" -> "ea"
        QTest::qWait(800);                 // keys typed after the caret moved cannot be placed: let it read
        key(QStringLiteral("Return"));
        QTRY_VERIFY_WITH_TIMEOUT(captured().size() >= 2, 8000);
        QTest::qWait(600);
        const QStringList got = captured();
        const QString all = got.join(QStringLiteral(" / "));
        QVERIFY2(got.size() >= 2, qPrintable(all));
        QVERIFY2(got.at(0).endsWith(QLatin1Char('|') + document), qPrintable(all));
        // A tracker behind the typing may hand the prompt over cut short first (a draft that de-duplication
        // folds into the whole one); nothing of the document may ever arrive under the new window.
        const QString zenity = QStringLiteral("Zenity Chat|");
        for (qsizetype i = 1; i < got.size(); ++i) {
            QVERIFY2(got.at(i).startsWith(zenity) && !got.at(i).contains(QStringLiteral("Minutes")),
                     qPrintable(all));
        }
        QCOMPARE(got.last(), zenity + QStringLiteral("Suggest five names for a bakery near the ea"));
    }

    // The window in front is kept between keys, yet a new name or another window in front is seen at once
    // (well before the answer would expire on its own).
    void windowInFrontFollowsRenameAndSwitch() {
        if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
            QSKIP("needs openbox (scripts/install-deps.sh installs it)");
        }
        // Only a window manager's active window is kept; this test's session has none until now.
        auto *wm = new QProcess(this);
        wm->start(QStringLiteral("openbox"), {});
        QVERIFY(wm->waitForStarted(10000));
        apps_.push_back(wm);
        const auto manager_ready = [] {
            QProcess xprop;
            xprop.start(QStringLiteral("xprop"),
                        {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
            xprop.waitForFinished(5000);
            return xprop.readAllStandardOutput().contains("window id");
        };
        QTRY_VERIFY_WITH_TIMEOUT(manager_ready(), 10000);
        const auto title_in_front = [this] {
            const auto fw = desktop_->foreground_window();
            return fw ? QString::fromStdString(fw->title) : QString();
        };
        const QString first = open_window(QStringLiteral("zenity"),
                                          {QStringLiteral("--entry"), QStringLiteral("--title=First Box")},
                                          QStringLiteral("First Box"));
        QVERIFY(focus(first, apps_.back()->processId()));
        QCOMPARE(title_in_front(), QStringLiteral("First Box"));
        run({QStringLiteral("set_window"), QStringLiteral("--name"), QStringLiteral("Renamed Box"), first});
        QTRY_COMPARE_WITH_TIMEOUT(title_in_front(), QStringLiteral("Renamed Box"), 400);
        const QString second = open_window(QStringLiteral("zenity"),
                                           {QStringLiteral("--entry"), QStringLiteral("--title=Second Box")},
                                           QStringLiteral("Second Box"));
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), second});
        QTRY_COMPARE_WITH_TIMEOUT(title_in_front(), QStringLiteral("Second Box"), 400);
        run({QStringLiteral("windowactivate"), QStringLiteral("--sync"), first});
        QTRY_COMPARE_WITH_TIMEOUT(title_in_front(), QStringLiteral("Renamed Box"), 400);
    }

    // Pinyin typed through IBus: the letters the engine consumes are never kept as text; what it commits
    // arrives through the field's text where the application publishes it.
    void inputMethodLettersAreNeverKept_data() {
        QTest::addColumn<bool>("accessible");
        QTest::newRow("field text published") << true;
        QTest::newRow("keys only") << false;
    }
    void inputMethodLettersAreNeverKept() {
        QFETCH(bool, accessible);
        if (QStandardPaths::findExecutable(QStringLiteral("ibus-daemon")).isEmpty() ||
            !QFile::exists(QStringLiteral("/usr/lib/x86_64-linux-gnu/gtk-3.0/3.0.0/immodules/im-ibus.so"))) {
            QSKIP("IBus with its GTK module is not installed");
        }
        auto *daemon = new QProcess(this);
        daemon->start(
            QStringLiteral("ibus-daemon"),
            {QStringLiteral("--replace"), QStringLiteral("--panel=disable"), QStringLiteral("--xim")});
        QVERIFY(daemon->waitForStarted(5000));
        apps_.push_back(daemon);
        // (`ibus engine NAME` sets the engine but may still answer 1.)
        QTRY_VERIFY_WITH_TIMEOUT((QProcess::execute(QStringLiteral("ibus"),
                                                    {QStringLiteral("engine"), QStringLiteral("libpinyin")}),
                                  desktop_->letters_belong_to_ime()),
                                 20000);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GTK_IM_MODULE"), QStringLiteral("ibus"));
        if (!accessible) {
            env.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        }
        const QString lead = QStringLiteral("Translate into English, keep the tone: ");
        const QString win = open_window(QStringLiteral("zenity"),
                                        {QStringLiteral("--entry"), QStringLiteral("--title=Pinyin Entry"),
                                         QStringLiteral("--entry-text=") + lead},
                                        QStringLiteral("Pinyin Entry"), env);
        QVERIFY(!win.isEmpty());
        QVERIFY(focus(win, apps_.back()->processId()));
        key(QStringLiteral("End"));
        for (const QString &word :
             {QStringLiteral("women"), QStringLiteral("jintian"), QStringLiteral("xiawu"),
              QStringLiteral("qu"), QStringLiteral("gongyuan"), QStringLiteral("sanbu")}) {
            type(word);
            key(QStringLiteral("space"));  // takes the first candidate
        }
        key(QStringLiteral("Return"));
        QTest::qWait(2500);
        const QStringList got = captured();
        for (const QString &c : got) {
            QVERIFY2(!c.contains(QStringLiteral("jintian")) && !c.contains(QStringLiteral("women")),
                     qPrintable(c));
        }
        if (accessible) {
            // A slow machine may pause long enough between words for an idle hand-over of a draft; the
            // last text handed over is the whole one.
            QVERIFY(!got.isEmpty());
            QVERIFY2(got.last().startsWith(QStringLiteral("Zenity Chat|") + lead.trimmed()),
                     qPrintable(got.last()));
            QVERIFY2(got.last().contains(QChar(0x4eca)), qPrintable(got.last()));  // 今 of 今天
        }
        QProcess::execute(QStringLiteral("ibus"), {QStringLiteral("exit")});
        QTRY_VERIFY_WITH_TIMEOUT(!desktop_->letters_belong_to_ime(), 3000);
    }
};

int main(int argc, char *argv[]) {
    platform::prepare_process();  // as the program does: the focus thread needs GLib's default context
    QCoreApplication app(argc, argv);
    TestE2eLinuxCapture test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "test_e2e_linux_capture.moc"
