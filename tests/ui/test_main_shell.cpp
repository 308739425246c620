// The program's shell: every button and tray entry reaches its real action or dialog, and none is left
// waiting for one.

#include "core/settings/lang.h"
#include "platform/null/null_desktop.h"
#include "scripted_presenter.h"
#include "ui/llm_dialog.h"
#include "ui/main_shell.h"
#include "ui/presenter.h"
#include "ui/settings_dialog.h"

#include <QApplication>
#include <QDir>
#include <QListWidget>
#include <QPushButton>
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
        QDir(qEnvironmentVariable("APPDATA")).removeRecursively();
        lang::reset();
        MainWindow::Options options;
        options.desktop = &desktop_;
        options.start_capture = false;
        shell_ = std::make_unique<MainShell>(options);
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

    void settingsOpenFromButtonAndTray() {
        const auto is_settings = [](QWidget *dialog) { QVERIFY(qobject_cast<SettingsDialog *>(dialog)); };
        QVERIFY(with_modal([this] { shell_->window().widgets().settings_btn->click(); }, is_settings));
        QVERIFY(with_modal([this] { Q_EMIT shell_->tray().settings_requested(); }, is_settings));
    }

    void analysisOpensOverTheCheckedRecords() {
        ui::ScriptedPresenter presenter;
        ui::PresenterScope scope(presenter);
        // Nothing chosen: a note, no dialog.
        shell_->window().widgets().ai_btn->click();
        QCOMPARE(presenter.kinds(), QStringList{QStringLiteral("message")});

        shell_->actions()._set_all_checked(true);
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
