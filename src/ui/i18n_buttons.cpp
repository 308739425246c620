/*
 * Sets the captions of standard buttons on a dialog button box or a message box from the
 * translation table. Each function builds a table that pairs a standard button with its translated
 * caption, then walks it and sets the text only on the buttons the box actually holds. A null box
 * returns at once, and running a function again sets the captions from the current translations.
 */
#include "ui/i18n_buttons.h"

#include "core/settings/i18n.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>

namespace i18n {

void btns(const I18n &i18n, QDialogButtonBox *box) {
    if (box == nullptr) {
        return;
    }
    // The table is rebuilt on every call, so each caption comes from the translation table as it
    // stands at that moment; Open shares the OK caption.
    const struct {
        QDialogButtonBox::StandardButton button;
        QString caption;
    } captions[] = {
        {QDialogButtonBox::Ok, i18n.t(QStringLiteral("dlg_ok"))},
        {QDialogButtonBox::Cancel, i18n.t(QStringLiteral("dlg_cancel"))},
        {QDialogButtonBox::Close, i18n.t(QStringLiteral("dlg_close"))},
        {QDialogButtonBox::Yes, i18n.t(QStringLiteral("dlg_yes"))},
        {QDialogButtonBox::No, i18n.t(QStringLiteral("dlg_no"))},
        {QDialogButtonBox::Save, i18n.t(QStringLiteral("btn_save_config"))},
        {QDialogButtonBox::Open, i18n.t(QStringLiteral("dlg_ok"))},
    };
    for (const auto &entry : captions) {
        // button() gives null for a standard button the box does not hold, so a box with only Ok
        // and Cancel has just those two recaptioned and the other entries are skipped.
        if (QPushButton *button = box->button(entry.button)) {
            button->setText(entry.caption);
        }
    }
}

void msgbox_btns(const I18n &i18n, QMessageBox *box) {
    if (box == nullptr) {
        return;
    }
    const struct {
        QMessageBox::StandardButton button;
        QString caption;
    } captions[] = {
        {QMessageBox::Ok, i18n.t(QStringLiteral("dlg_ok"))},
        {QMessageBox::Cancel, i18n.t(QStringLiteral("dlg_cancel"))},
        {QMessageBox::Close, i18n.t(QStringLiteral("dlg_close"))},
        {QMessageBox::Yes, i18n.t(QStringLiteral("dlg_yes"))},
        {QMessageBox::No, i18n.t(QStringLiteral("dlg_no"))},
    };
    // Save and Open have no entry here, so a message box showing them keeps Qt's own captions for
    // those two.
    for (const auto &entry : captions) {
        if (QAbstractButton *button = box->button(entry.button)) {
            button->setText(entry.caption);
        }
    }
}

}  // namespace i18n
