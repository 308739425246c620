/*
 * Checks that i18n::btns and i18n::msgbox_btns relabel the standard buttons already in a
 * QDialogButtonBox or QMessageBox from a translation table, and add none. initTestCase writes a
 * small zh.json into a temporary directory and points i18n at that directory before any caption is
 * looked up. Each data row gives a set of button flags and the captions expected, read back in
 * ascending flag order. The message-box test relies on the same table to show how English falls
 * back and which buttons keep Qt's own caption.
 */
#include "core/settings/i18n.h"
#include "ui/i18n_buttons.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestI18nButtons : public QObject {
    Q_OBJECT

    QTemporaryDir tables_;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(tables_.isValid());
        QFile zh(tables_.filePath(QStringLiteral("zh.json")));
        QVERIFY(zh.open(QIODevice::WriteOnly));
        // Only these six keys exist, so any button whose caption shows a key outside them proves a
        // fallback or a shared key.
        zh.write(QStringLiteral("{\"dlg_ok\": \"好\", \"dlg_cancel\": \"算了\", \"dlg_close\": \"关\", "
                                "\"dlg_yes\": \"要\", \"dlg_no\": \"不要\", \"btn_save_config\": \"存\"}")
                     .toUtf8());
        zh.close();
        i18n::set_translation_dir(tables_.path());
    }

    void cleanupTestCase() { i18n::set_translation_dir(QString()); }

    void buttonBoxCaptions_data() {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("captions");  // in the order of the standard-button values

        QTest::newRow("ok and cancel only")
            << int(QDialogButtonBox::Ok | QDialogButtonBox::Cancel) << "好 算了";
        QTest::newRow("close") << int(QDialogButtonBox::Close) << "关";
        QTest::newRow("yes and no") << int(QDialogButtonBox::Yes | QDialogButtonBox::No) << "要 不要";
        // Open has no key of its own yet shows the OK caption, so btns maps Open onto dlg_ok; Save
        // comes first because its flag value is lower.
        QTest::newRow("save and open") << int(QDialogButtonBox::Save | QDialogButtonBox::Open) << "存 好";
        // Apply has no entry, so it keeps Qt's English caption while OK beside it is translated.
        QTest::newRow("others keep Qt's caption")
            << int(QDialogButtonBox::Ok | QDialogButtonBox::Apply) << "好 Apply";
    }
    void buttonBoxCaptions() {
        QFETCH(int, buttons);
        QFETCH(QString, captions);
        // The box is built from the flags alone, so it holds exactly the buttons the row names
        // before btns runs.
        QDialogButtonBox box{QDialogButtonBox::StandardButtons(buttons)};
        i18n::btns(I18n(QStringLiteral("zh")), &box);

        QStringList seen;
        // Doubling from FirstButton to LastButton visits every standard-button flag once in
        // ascending order, so the captions come out in flag order whatever the box's layout order
        // is.
        for (int flag = QDialogButtonBox::FirstButton; flag <= QDialogButtonBox::LastButton; flag <<= 1) {
            if (QPushButton *button = box.button(QDialogButtonBox::StandardButton(flag))) {
                // Ampersands are removed because Qt may add a mnemonic marker to a caption.
                seen.append(button->text().remove(u'&'));
            }
        }
        QCOMPARE(seen.join(u' '), captions);
        // If btns had created buttons, the box would hold more than the flags loop found.
        QCOMPARE(box.buttons().size(), seen.size());  // nothing was added
    }

    void messageBoxCaptions() {
        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("x"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Save);
        // English falls back to the Chinese table, which holds every caption here.
        i18n::msgbox_btns(I18n(QStringLiteral("en")), &box);
        // Yes and No take the Chinese captions through the English-to-Chinese fallback.
        QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("要"));
        QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("不要"));
        // Save keeps Qt's caption here even though the table has btn_save_config, so msgbox_btns
        // does not map Save the way btns does.
        QCOMPARE(box.button(QMessageBox::Save)->text().remove(u'&'), QStringLiteral("Save"));
        // No OK button was in the box, and msgbox_btns did not add one.
        QCOMPARE(box.button(QMessageBox::Ok), nullptr);
    }
};

QTEST_MAIN(TestI18nButtons)
#include "test_i18n_buttons.moc"
