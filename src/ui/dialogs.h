#pragma once

#include "core/settings/i18n.h"

#include <QDialog>
#include <QDialogButtonBox>

// The base of the program's own dialogs: the translation lookup, a captioned button box, and message
// boxes that go through the presenter (ui/presenter.h).
class QLabel;

// A word-wrapped label with its own style sheet, the dialogs' hint and note lines.
QLabel *wrapped_label(const QString &text, const QString &style, QWidget *parent);

class BaseDialog : public QDialog {
    Q_OBJECT
public:
    BaseDialog(const I18n &i18n, QWidget *parent = nullptr);

    const I18n &i18n() const { return i18n_; }

protected:
    // A button box with the given standard buttons in order, captioned in the current language; its
    // accepted signal accepts the dialog and its rejected signal rejects it.
    QDialogButtonBox *button_box(const QList<QDialogButtonBox::StandardButton> &buttons);
    void info(const QString &title, const QString &text);
    void warn(const QString &title, const QString &text);
    // True only when the user answers Yes; No is the default.
    bool ask(const QString &title, const QString &text);

private:
    const I18n &i18n_;
};
