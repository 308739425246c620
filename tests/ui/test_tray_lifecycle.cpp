/*
 * Tests TrayController wrapped around a plain QWidget. Closing the window hides it to the tray
 * with a balloon message and runs no shutdown. The exit entry runs the shutdown callback once,
 * even if the callback throws, and ends the event loop with 0. show_from_tray and
 * ensure_visible_if_offscreen bring the window back on screen in its normal state. The menu's
 * entries follow the current language after build_tray_menu, even when that rebuild runs from the
 * menu's own click.
 */
#include "core/settings/i18n.h"
#include "ui/tray_controller.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

class TestTrayLifecycle : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Without this, hiding or closing a test window could end the application. With it, only the
    // exit entry quits.
    void initTestCase() { QApplication::setQuitOnLastWindowClosed(false); }

    void closeHidesToTray() {
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        TrayController tray(&window, i18n);
        tray.create_tray();
        window.show();
        QSignalSpy balloon(&tray, &TrayController::message_shown);
        QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);
        int steps = 0;
        // The callback only counts its calls. The hide_tray function it receives goes unused here.
        tray.set_shutdown([&](const std::function<void()> &) { ++steps; });

        // close() returns false because the close is refused; the window is hidden instead.
        QVERIFY(!window.close());  // refused
        QVERIFY(window.isHidden());
        QCOMPARE(balloon.size(), 1);
        QCOMPARE(balloon[0][0].toString(), i18n.tr("tray_running_title"));
        QCOMPARE(balloon[0][1].toString(), i18n.tr("tray_running_msg"));
        // The shutdown callback has not run, so capture keeps going.
        QCOMPARE(steps, 0);  // capture goes on

        const QPoint before = window.pos();
        // Entry 0 shows the window again at its old position.
        tray.menu()->actions().at(0)->trigger();  // the show entry
        QVERIFY(window.isVisible());
        QCOMPARE(window.pos(), before);
    }

    // The exit entry stops everything in order, even past a failing step, and ends the event loop.
    void exitEndsTheLoop() {
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        TrayController tray(&window, i18n);
        tray.create_tray();
        window.show();
        QStringList order;
        // The callback records two steps, hides the tray between them, and then throws. The test
        // expects the exception not to escape exec() and the exit code to stay 0.
        tray.set_shutdown([&](const std::function<void()> &hide_tray) {
            order << QStringLiteral("capture");
            hide_tray();
            order << QStringLiteral("library");
            throw std::runtime_error("disk gone");
        });
        // exec() blocks, so the exit entry is triggered from inside the loop by a zero-delay
        // timer.
        QTimer::singleShot(0, &tray, [&] { tray.menu()->actions().constLast()->trigger(); });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        // If the loop hangs, the watchdog ends it after 10 s with 99, which fails the comparison
        // instead of blocking the run.
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(tray.force_quit());
        QVERIFY(!window.isVisible());
        QVERIFY(!tray.tray()->isVisible());
        // The program's shutdown ran once, past its failure.
        QCOMPARE(order, (QStringList{QStringLiteral("capture"), QStringLiteral("library")}));
        // A second call to shutdown must not run the callback again.
        tray.shutdown();  // a second run does nothing
        QCOMPARE(order.size(), 2);
    }

    // Columns: where the window frame starts, and where it must be after show_from_tray. Frames
    // off to the left, above, or past x 4000 are moved to (120, 90). (4000, 4000) is left alone,
    // so the boundary is 4000 kept and 4001 moved.
    void showFromTrayPullsBackOnScreen_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("left of the primary screen") << QPoint(-600, 50) << QPoint(120, 90);
        QTest::newRow("above it") << QPoint(50, -30) << QPoint(120, 90);
        QTest::newRow("far right") << QPoint(4001, 50) << QPoint(120, 90);
        QTest::newRow("on screen") << QPoint(300, 200) << QPoint(300, 200);
        QTest::newRow("at the limit") << QPoint(4000, 4000) << QPoint(4000, 4000);
    }
    void showFromTrayPullsBackOnScreen() {
        QFETCH(QPoint, at);
        QFETCH(QPoint, expected);
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        window.resize(300, 200);
        TrayController tray(&window, i18n);
        window.move(at);
        // Showing and then hiding gives a hidden window with a placed frame, as when it sits in
        // the tray.
        window.show();
        window.hide();
        // Some window systems (Qt on wine) place the frame a few pixels off the point asked for: ask
        // again, corrected by that much.
        const QPoint off = window.frameGeometry().topLeft() - at;
        if (!off.isNull()) {
            window.move(at - off);
            window.show();
            window.hide();
        }
        // If the window system will not place the frame where asked, the case cannot be set up, so
        // it is skipped rather than failed.
        if (window.frameGeometry().topLeft() != at) {
            QSKIP(qPrintable(QStringLiteral("the window system placed the window at %1,%2")
                                 .arg(window.frameGeometry().x())
                                 .arg(window.frameGeometry().y())));
        }
        tray.show_from_tray();
        QVERIFY(window.isVisible());
        QCOMPARE(window.frameGeometry().topLeft(), expected);
        // Moving back on screen keeps the size.
        QCOMPARE(window.size(), QSize(300, 200));
    }

    void maximisedComesBackNormal() {
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        TrayController tray(&window, i18n);
        // A window hidden while maximised must come back from the tray neither maximised nor
        // minimised.
        window.showMaximized();
        window.hide();
        tray.show_from_tray();
        QVERIFY(!window.isMaximized());
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
    }

    // Columns: the position, whether the window is minimised there, and whether recovery should
    // apply. Only a minimised window at (-32000, -32000) is recovered. Being minimised at (-1000,
    // -1000), or off screen without being minimised, is left as it is.
    void offscreenMinimisedIsRecovered_data() {
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("recovered");
        QTest::newRow("parked by the system") << QPoint(-32000, -32000) << true << true;
        QTest::newRow("minimised on screen") << QPoint(100, 100) << true << false;
        QTest::newRow("off screen, not minimised") << QPoint(-32000, -32000) << false << false;
        QTest::newRow("just inside the edge") << QPoint(-1000, -1000) << true << false;
    }
    void offscreenMinimisedIsRecovered() {
        QFETCH(QPoint, at);
        QFETCH(bool, minimised);
        QFETCH(bool, recovered);
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        TrayController tray(&window, i18n);
        window.move(at);
        if (minimised) {
            window.showMinimized();
        } else {
            window.show();
        }
        tray.ensure_visible_if_offscreen();
        // The window ends up un-minimised if it was recovered or was never minimised. It sits at
        // (120, 90) only if it was recovered.
        QCOMPARE(!window.isMinimized(), recovered || !minimised);
        QCOMPARE(window.frameGeometry().topLeft() == QPoint(120, 90), recovered);
    }

    void menuFollowsLanguage() {
        I18n i18n(QStringLiteral("zh"));
        QWidget window;
        QLineEdit search(&window);
        search.setText(QStringLiteral("abc"));
        TrayController tray(&window, i18n);
        // The search box is attached before the menu is built, so the search entry can act on it.
        tray.set_search_box(&search);
        tray.create_tray();
        QCOMPARE(tray.tray()->toolTip(), i18n.tr("tray_tooltip"));
        const auto texts = [&tray] {
            QStringList out;
            for (const QAction *a : tray.menu()->actions()) {
                out << (a->isSeparator() ? QStringLiteral("-") : a->text());
            }
            return out;
        };
        // The expected menu order, given by translation keys, with "-" for the separator. The
        // tests below use index 0 for show, 1 for search and 2 for language.
        const QStringList keys{QStringLiteral("tray_show"),
                               QStringLiteral("tray_search"),
                               QStringLiteral("tray_lang"),
                               QStringLiteral("tray_help"),
                               QStringLiteral("tray_share"),
                               QStringLiteral("tray_stats"),
                               QStringLiteral("tray_settings"),
                               QStringLiteral("tray_import_history"),
                               QStringLiteral("-"),
                               QStringLiteral("tray_exit")};
        const auto expected = [&] {
            QStringList out;
            for (const QString &k : keys) {
                out << (k == QLatin1String("-") ? k : i18n.tr(k));
            }
            return out;
        };
        QCOMPARE(texts(), expected());
        const QString tooltip = tray.tray()->toolTip();

        QSignalSpy lang(&tray, &TrayController::language_switch_requested);
        tray.menu()->actions().at(2)->trigger();
        QCOMPARE(lang.size(), 1);
        QSignalSpy stats(&tray, &TrayController::stats_requested);
        tray.menu()->actions().at(int(keys.indexOf(QStringLiteral("tray_stats"))))->trigger();
        QCOMPARE(stats.size(), 1);
        // After switching the language, build_tray_menu must relabel every entry. The tooltip
        // keeps the text set when the tray was created.
        i18n.load_language(QStringLiteral("en"));
        tray.build_tray_menu();
        QCOMPARE(texts(), expected());
        QCOMPARE(texts().at(0), QStringLiteral("Open Quillnest"));
        QCOMPARE(tray.tray()->toolTip(), tooltip);  // set once

        // Marking settings as unavailable disables their entry. The second argument's effect is
        // not checked.
        tray.set_settings_available(false, QStringLiteral("later"));
        QVERIFY(!tray.menu()->actions().at(int(keys.indexOf(QStringLiteral("tray_settings"))))->isEnabled());

        // The search entry shows the window and selects the whole text already in the box.
        tray.menu()->actions().at(1)->trigger();  // search: shows the window, selects the search text
        QVERIFY(window.isVisible());
        QCOMPARE(search.selectedText(), QStringLiteral("abc"));
    }

    // The language entry chosen in the open menu switches the language, which rebuilds the menu's texts
    // while that very menu is still handling the click. It must come through alive, twice over, and the
    // entries must read in the new language each time.
    void languageEntryFromTheOpenMenu() {
        I18n i18n(QStringLiteral("en"));
        QWidget window;
        TrayController tray(&window, i18n);
        QPointer<QMenu> clicked;  // the menu that handles the click
        bool survived = false;
        // The handler switches the language and rebuilds the menu synchronously, while the clicked
        // menu is still handling its click. The QPointer goes null if that menu was deleted, so
        // survived records that it is still alive.
        connect(&tray, &TrayController::language_switch_requested, &tray, [&] {
            i18n.load_language(i18n.current_lang() == QLatin1String("en") ? QStringLiteral("zh")
                                                                          : QStringLiteral("en"));
            tray.build_tray_menu();
            survived = !clicked.isNull();
        });
        tray.create_tray();
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            QMenu *menu = tray.menu();
            clicked = menu;
            survived = false;
            menu->popup(QPoint(200, 200));
            QVERIFY(QTest::qWaitForWindowExposed(menu));
            // Entry 2 is the language entry. Its centre is clicked through real mouse events, not
            // through trigger().
            QAction *entry = menu->actions().at(2);
            const QPoint at = menu->actionGeometry(entry).center();
            QTest::mouseMove(menu, at);
            QTest::mouseClick(menu, Qt::LeftButton, {}, at);
            QVERIFY(survived);  // still there while its own click is handled
            QTRY_VERIFY(!tray.menu()->isVisible());
            // Deletions queued by the rebuild run here, before tray.menu() is read again.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // The language toggles: English to Chinese in the first round, and back to English in
            // the second.
            QCOMPARE(i18n.current_lang(), lang);
            QCOMPARE(tray.menu()->actions().at(0)->text(), i18n.tr("tray_show"));
            QCOMPARE(tray.menu()->actions().at(2)->text(), i18n.tr("tray_lang"));
        }
    }
};

QTEST_MAIN(TestTrayLifecycle)
#include "test_tray_lifecycle.moc"
