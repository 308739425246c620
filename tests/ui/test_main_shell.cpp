// The program's shell: every button and tray entry reaches its real action or dialog, and none is left
// waiting for one.

#include "app_fixture.h"
#include "core/settings/lang.h"
#include "platform/null/null_desktop.h"
#include "scripted_presenter.h"
#include "ui/detail_dialog.h"
#include "ui/llm_dialog.h"
#include "ui/main_shell.h"
#include "ui/presenter.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"
#include "ui/settings_dialog.h"
#include "ui/startup.h"
#include "ui/stats_view.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

class TestMainShell : public QObject {
    Q_OBJECT

    platform::NullDesktop desktop_;
    std::unique_ptr<MainShell> shell_;

    // Runs `open` and, once a modal dialog is up, hands it to `inspect` and closes it; false when no
    // dialog came up.
    static bool with_modal(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect) {
        bool seen = false;
        QTimer::singleShot(0, qApp, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (dialog != nullptr) {
                seen = true;
                inspect(dialog);
                dialog->close();
            }
        });
        open();
        return seen;
    }

private Q_SLOTS:
    void init() {
        shell_.reset();
        QVERIFY2(clear_appdata_sandbox(), "run through ctest, which gives APPDATA a sandbox folder");
        lang::reset();
        shell_ = std::make_unique<MainShell>(test_app_options(desktop_));
        for (int i = 0; i < 2; ++i) {
            shell_->window().storage().save_prompt(
                QStringLiteral("Prompt %1 asks for a careful review of the attached design notes.").arg(i),
                QStringLiteral("ChatApp"));
        }
        shell_->window().load_data();
    }
    void cleanup() { shell_.reset(); }

    void noButtonWaitsForItsAction() {
        const auto buttons = shell_->window().findChildren<QPushButton *>();
        QVERIFY(!buttons.isEmpty());
        for (const QPushButton *button : buttons) {
            QVERIFY2(!button->property("quillnest_coming").toBool(), qPrintable(button->text()));
        }
        QVERIFY(shell_->window().widgets().settings_btn->isEnabled());
        QVERIFY(shell_->window().widgets().ai_btn->isEnabled());
    }

    // The statistics open from the button and the tray (one view, brought back), under the window's
    // filters; a day clicked there shows that day in the window.
    void statisticsOpenAndShowADay() {
        MainWindow &window = shell_->window();
        window.widgets().stats_btn->click();
        QPointer<StatsView> view = shell_->stats_view();
        QVERIFY(view && view->isVisible());
        QTRY_VERIFY(!view->loading());
        QCOMPARE(view->figures().total, 2);
        view->hide();
        Q_EMIT shell_->tray().stats_requested();
        QCOMPARE(shell_->stats_view(), view.data());
        QVERIFY(view->isVisible());
        QTRY_VERIFY(!view->loading());

        const QDate today = QDate::currentDate();
        stats_charts::CalendarChart *calendar = view->charts().calendar;
        QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->centre_of(today).toPoint());
        QCOMPARE(window.filters().date, today.toString(Qt::ISODate));
        QVERIFY(window.isVisible());
        QCOMPARE(window.widgets().prompt_list->model()->rowCount(), 3);  // the day's header and its two rows

        // Another language closes the view: its texts are those of the old one.
        window.toggle_language();
        QTRY_VERIFY(!view);
    }

    void settingsOpenFromButtonAndTray() {
        const auto is_settings = [](QWidget *dialog) { QVERIFY(qobject_cast<SettingsDialog *>(dialog)); };
        QVERIFY(with_modal([this] { shell_->window().widgets().settings_btn->click(); }, is_settings));
        QVERIFY(with_modal([this] { Q_EMIT shell_->tray().settings_requested(); }, is_settings));
    }

    // The program's message boxes are captioned in the interface language, and follow a switch: someone
    // who reads only English must be able to tell which button deletes.
    void messageBoxesFollowTheLanguage() {
        MainWindow &window = shell_->window();
        if (window.i18n().current_lang() != QLatin1String("en")) {
            window.toggle_language();
        }
        const auto captions = [] {
            QStringList out;
            const bool seen = with_modal(
                [] { ui::presenter().ask(nullptr, QStringLiteral("t"), QStringLiteral("q")); },
                [&](QWidget *dialog) {
                    auto *box = qobject_cast<QMessageBox *>(dialog);
                    QVERIFY(box != nullptr);
                    out << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
                });
            return seen ? out : QStringList();
        };
        QCOMPARE(captions(), (QStringList{QStringLiteral("Yes"), QStringLiteral("No")}));
        window.toggle_language();
        QCOMPARE(window.i18n().current_lang(), QStringLiteral("zh"));
        QCOMPARE(captions(), (QStringList{window.i18n().t("dlg_yes"), window.i18n().t("dlg_no")}));
        QVERIFY(captions().constFirst() != QLatin1String("Yes"));
    }

    // The keyboard reaches the record actions: Ctrl+F and Escape for the search, and in the list Enter,
    // Ctrl+C, Ctrl+A and Delete on the highlighted or checked records. The search box keeps its own keys.
    void keyboardShortcuts() {
        MainWindow &window = shell_->window();
        PromptListView *list = window.widgets().prompt_list;
        QLineEdit *search = window.widgets().search_input;
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        ui::ScriptedPresenter presenter;
        ui::PresenterScope scope(presenter);

        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(search->hasFocus());
        QTest::keyClicks(search, QStringLiteral("Prompt"));
        QTest::keyClick(search, Qt::Key_A, Qt::ControlModifier);  // the box's own select-all
        QCOMPARE(search->selectedText(), QStringLiteral("Prompt"));
        QCOMPARE(shell_->actions().checked_count(), 0);
        QTest::keyClick(search, Qt::Key_Escape);
        QVERIFY(search->text().isEmpty());

        list->setFocus();
        int first = -1;
        for (int row = 0; row < list->count() && first < 0; ++row) {
            if (list->rows().flags(list->rows().index(row)) & Qt::ItemIsSelectable) {
                first = row;
            }
        }
        QVERIFY(first >= 0);
        list->setCurrentIndex(list->rows().index(first));
        const QString content = list->record_at(first)->content;
        QVERIFY(with_modal([&] { QTest::keyClick(list, Qt::Key_Return); },
                           [&](QWidget *dialog) { QVERIFY(qobject_cast<DetailDialog *>(dialog)); }));
        // The offscreen platform gives the activation back to no window when the dialog closes; a
        // desktop gives it back to the main window.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        list->setFocus();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), content);

        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(shell_->actions().checked_count(), 2);
        presenter.answers = {true};
        QTest::keyClick(list, Qt::Key_Delete);
        QCOMPARE(presenter.kinds(), QStringList{QStringLiteral("ask")});
        QCOMPARE(window.storage().total_count(), qint64(0));
    }

    // The tray's exit, the session's end and a quit request on the wake channel all run the one orderly
    // shutdown, its steps in the same order, once, and end the event loop.
    void everyWayOutRunsTheSameShutdown_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("tray exit") << QStringLiteral("tray");
        QTest::newRow("session end") << QStringLiteral("session");
        QTest::newRow("quit request") << QStringLiteral("quit");
    }
    void everyWayOutRunsTheSameShutdown() {
        QFETCH(QString, way);
        QStringList steps;
        connect(&shell_->application(), &app::Application::shut_down_step, this,
                [&steps](const QString &step) { steps << step; });
        QSignalSpy shown_again(&shell_->application(), &app::Application::show_requested);
        startup::follow_the_way_out(*qobject_cast<QApplication *>(qApp), shell_.get());
        shell_->take_wake_request("wakeup");  // a plain wake shows the window and ends nothing
        QCOMPARE(shown_again.count(), 1);
        QVERIFY(steps.isEmpty());

        QTimer::singleShot(0, qApp, [&] {
            if (way == QStringLiteral("tray")) {
                shell_->tray().menu()->actions().constLast()->trigger();
            } else if (way == QStringLiteral("session")) {
                shell_->save_input_in_progress();  // what the session manager asks first
                QCoreApplication::quit();
            } else {
                shell_->take_wake_request(" quit\n");
            }
        });
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        watchdog.start(10000);
        QCOMPARE(QCoreApplication::exec(), 0);

        QCOMPARE(steps, (QStringList{QStringLiteral("instance"), QStringLiteral("polling"),
                                     QStringLiteral("keyboard"), QStringLiteral("windows"),
                                     QStringLiteral("library")}));
        QVERIFY(shell_->application().shut_down_done());
        QVERIFY(!shell_->window().storage().is_open());
        QVERIFY(!shell_->tray().tray()->isVisible());
        shell_->shut_down();  // the later calls do nothing
        QCOMPARE(steps.size(), 5);
    }

    void analysisOpensOverTheCheckedRecords() {
        ui::ScriptedPresenter presenter;
        ui::PresenterScope scope(presenter);
        // Nothing chosen: a note, no dialog.
        shell_->window().widgets().ai_btn->click();
        QCOMPARE(presenter.kinds(), QStringList{QStringLiteral("message")});

        shell_->actions().set_all_checked(true);
        QString scope_key;
        QVERIFY(with_modal([this] { shell_->window().widgets().ai_btn->click(); },
                           [&](QWidget *dialog) {
                               auto *analysis = qobject_cast<LLMDialog *>(dialog);
                               QVERIFY(analysis != nullptr);
                               scope_key = analysis->scope_key();
                           }));
        QCOMPARE(scope_key, QStringLiteral("checked"));
    }
};

QTEST_MAIN(TestMainShell)
#include "test_main_shell.moc"
