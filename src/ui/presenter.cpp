/*
 * Message boxes and file choosers go through a replaceable presenter. A file-local pointer holds
 * the installed one. presenter() returns it, or else a QtPresenter with its own I18n, built on
 * first use. PresenterScope saves and restores that pointer. QtPresenter's boxes have their
 * buttons captioned through i18n::msgbox_btns, and its file choosers are Qt's static QFileDialog
 * calls.
 */
#include "ui/presenter.h"

#include "core/settings/i18n.h"
#include "ui/i18n_buttons.h"

#include <QFileDialog>
#include <QMessageBox>

#include <memory>

namespace ui {

namespace {

// Null while nothing is installed, and then presenter() uses the fallback. The pointer does not
// own its presenter.
Presenter *installed = nullptr;

QMessageBox::Icon qt_icon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Critical:
            return QMessageBox::Critical;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Information:
            // Information breaks out to the return below the switch, which also catches any value
            // outside the enum.
            break;
    }
    return QMessageBox::Information;
}

}  // namespace

void QtPresenter::message(QWidget *parent, MessageIcon icon, const QString &title, const QString &text) {
    QMessageBox box(qt_icon(icon), title, text, QMessageBox::Ok, parent);
    i18n::msgbox_btns(i18n_, &box);
    box.exec();
}

bool QtPresenter::ask(QWidget *parent, const QString &title, const QString &text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, parent);
    // With No as the default, Enter on the box does not answer Yes.
    box.setDefaultButton(QMessageBox::No);
    i18n::msgbox_btns(i18n_, &box);
    return box.exec() == QMessageBox::Yes;
}

QString QtPresenter::choose_folder(QWidget *parent, const QString &title, const QString &start) {
    return QFileDialog::getExistingDirectory(parent, title, start);
}

QString QtPresenter::choose_save_file(QWidget *parent, const QString &title, const QString &start,
                                      const QString &filter) {
    return QFileDialog::getSaveFileName(parent, title, start, filter);
}

QString QtPresenter::choose_open_file(QWidget *parent, const QString &title, const QString &start,
                                      const QString &filter) {
    return QFileDialog::getOpenFileName(parent, title, start, filter);
}

Presenter &presenter() {
    if (installed != nullptr) {
        return *installed;
    }
    // Both statics are built on the first call made with nothing installed, and they last for the
    // program's life. fallback_i18n is declared first, so it is constructed before the presenter
    // that refers to it and destroyed after it.
    static const I18n fallback_i18n;  // the start-up language
    static QtPresenter fallback(fallback_i18n);
    return fallback;
}

void install_presenter(Presenter *p) {
    installed = p;
}

// The destructor puts back the pointer captured here, so nested scopes must end in reverse order
// of creation, which stack objects do.
PresenterScope::PresenterScope(Presenter &p) : previous_(installed) {
    installed = &p;
}

PresenterScope::~PresenterScope() {
    installed = previous_;
}

}  // namespace ui
