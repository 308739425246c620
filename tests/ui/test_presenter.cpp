/*
 * Qt Test cases check that BaseDialog's prompt helpers route through whichever ui::Presenter is
 * currently installed, that PresenterScope installs a presenter and restores the previous one, and
 * that button_box wires buttons to accept and reject. ProbeDialog only re-exports BaseDialog's
 * protected helpers so the tests can call them. ScriptedPresenter replays scripted answers and
 * records each request in call order, which the assertions index into.
 */
#include "core/settings/i18n.h"
#include "scripted_presenter.h"
#include "ui/dialogs.h"
#include "ui/presenter.h"

#include <QPushButton>
#include <QTest>

namespace {

// Widens access to the protected BaseDialog members; adds no behaviour.
class ProbeDialog : public BaseDialog {
public:
    using BaseDialog::ask;
    using BaseDialog::BaseDialog;
    using BaseDialog::button_box;
    using BaseDialog::info;
    using BaseDialog::warn;
};

}  // namespace

class TestPresenter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void baseDialogGoesThroughTheInstalledPresenter() {
        ui::ScriptedPresenter scripted;
        // Two scripted answers for three asks; the third ask runs past the script and is expected
        // to return false.
        scripted.answers = {true, false};
        ui::PresenterScope scope(scripted);
        const I18n i18n(QStringLiteral("en"));
        ProbeDialog dialog(i18n);
        QVERIFY(dialog.ask(QStringLiteral("T"), QStringLiteral("first")));
        QVERIFY(!dialog.ask(QStringLiteral("T"), QStringLiteral("second")));
        QVERIFY(!dialog.ask(QStringLiteral("T"), QStringLiteral("unanswered: No")));
        dialog.info(QStringLiteral("I"), QStringLiteral("info text"));
        dialog.warn(QStringLiteral("W"), QStringLiteral("warn text"));
        // Records are kept in call order, so indexes 3 and 4 below are the info and warn calls.
        QCOMPARE(scripted.kinds(),
                 (QStringList{QStringLiteral("ask"), QStringLiteral("ask"), QStringLiteral("ask"),
                              QStringLiteral("message"), QStringLiteral("message")}));
        QCOMPARE(int(scripted.requests[3].icon), int(ui::MessageIcon::Information));
        QCOMPARE(int(scripted.requests[4].icon), int(ui::MessageIcon::Warning));
        QCOMPARE(scripted.requests[4].text, QStringLiteral("warn text"));
    }

    void scopeRestoresThePreviousPresenter() {
        ui::ScriptedPresenter outer;
        ui::ScriptedPresenter inner;
        ui::PresenterScope a(outer);
        {
            // While b lives, presenter() must return inner; b's destruction at the closing brace
            // must hand back outer.
            ui::PresenterScope b(inner);
            QCOMPARE(&ui::presenter(), static_cast<ui::Presenter *>(&inner));
        }
        QCOMPARE(&ui::presenter(), static_cast<ui::Presenter *>(&outer));
        outer.paths = {QStringLiteral("/tmp/x.md")};
        // Only outer is scripted here, which proves calls reach the restored presenter.
        QCOMPARE(ui::presenter().choose_save_file(nullptr, QStringLiteral("t"), QString(), QString()),
                 QStringLiteral("/tmp/x.md"));
        QCOMPARE(ui::presenter().choose_folder(nullptr, QStringLiteral("t"), QString()),
                 QString());  // cancelled
    }

    void buttonBoxAcceptsRejectsAndIsCaptioned() {
        const I18n i18n(QStringLiteral("en"));
        ProbeDialog dialog(i18n);
        QDialogButtonBox *box = dialog.button_box({QDialogButtonBox::Ok, QDialogButtonBox::Cancel});
        QCOMPARE(box->buttons().size(), 2);
        QCOMPARE(box->button(QDialogButtonBox::Ok)->text(), i18n.t("dlg_ok"));
        // Each click happens while the dialog is open, so Cancel and then Ok each set a fresh
        // result.
        dialog.open();
        box->button(QDialogButtonBox::Cancel)->click();
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        dialog.open();
        box->button(QDialogButtonBox::Ok)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestPresenter)
#include "test_presenter.moc"
