#pragma once

#include <QDialog>
#include <QString>

class I18n;
class QPlainTextEdit;
class QPushButton;

// A ready-made recommendation in Chinese or English that the user can edit and copy, and the
// product's web address. Prepares clipboard text and nothing else.
class ShareDialog : public QDialog {
    Q_OBJECT
public:
    ShareDialog(QWidget *parent, const I18n &i18n);

    // The recommendation text of "zh" or "en" (anything else gives Chinese).
    static QString share_text(const QString &lang);
    // The product's web address, copied by the address button.
    static QString site_url();

    QString text() const;
    QPushButton *copy_button() const { return copy_; }

    void switch_language(const QString &lang);
    void copy_text();
    void copy_url();

private:
    const I18n &i18n_;
    QPlainTextEdit *edit_ = nullptr;
    QPushButton *copy_ = nullptr;
};
