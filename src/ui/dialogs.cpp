/*
 * Implements the shared dialog base. button_box adds the standard buttons, captions them through
 * i18n::btns and ties accepted and rejected to the dialog's accept and reject. info, warn and ask
 * hand their message boxes to the presenter with this dialog as parent.
 */
#include "ui/dialogs.h"

#include <QLabel>

#include "ui/i18n_buttons.h"
#include "ui/presenter.h"

BaseDialog::BaseDialog(const I18n &i18n, QWidget *parent) : QDialog(parent), i18n_(i18n) {}

QLabel *wrapped_label(const QString &text, const QString &style, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setStyleSheet(style);
    return label;
}

QDialogButtonBox *BaseDialog::button_box(const QList<QDialogButtonBox::StandardButton> &buttons) {
    auto *box = new QDialogButtonBox(this);
    for (const QDialogButtonBox::StandardButton button : buttons) {
        box->addButton(button);
    }
    // Captions are applied after every button has been added, so each button gets the current
    // language.
    i18n::btns(i18n_, box);
    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    return box;
}

void BaseDialog::info(const QString &title, const QString &text) {
    ui::presenter().message(this, ui::MessageIcon::Information, title, text);
}

void BaseDialog::warn(const QString &title, const QString &text) {
    ui::presenter().message(this, ui::MessageIcon::Warning, title, text);
}

bool BaseDialog::ask(const QString &title, const QString &text) {
    return ui::presenter().ask(this, title, text);
}
