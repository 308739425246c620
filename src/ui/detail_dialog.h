#pragma once

#include "core/library/prompt_record.h"

#include <QByteArray>
#include <QDialog>

#include <functional>

class I18n;
class QPlainTextEdit;

// One record's full text exactly as captured, with its source, time, size and window title; copies or
// exports that one record.
class DetailDialog : public QDialog {
    Q_OBJECT
public:
    // set_status: the main window's status line, told after a copy; may be empty.
    DetailDialog(QWidget *parent, const I18n &i18n, const PromptRecord &record,
                 std::function<void(const QString &)> set_status = {});

    // The bytes of the single-record export file (UTF-8, no byte-order mark, CR LF line ends).
    static QByteArray export_bytes(const PromptRecord &record, const I18n &i18n);
    // The proposed file name: <source or "prompt">_<id>.md
    static QString export_file_name(const PromptRecord &record);
    // Number of lines as shown: line feeds plus one, or 0 for an empty text.
    static qsizetype line_count(const QString &content);

    QPlainTextEdit *text_area() const { return text_; }

    void copy_text();
    void export_to_file();

private:
    const I18n &i18n_;
    PromptRecord record_;
    std::function<void(const QString &)> set_status_;
    QPlainTextEdit *text_ = nullptr;
};

// Turns every line feed into CR LF and encodes as UTF-8 without a byte-order mark: the form of every
// file the user exports.
QByteArray exported_file_bytes(const QString &text);

// Writes exported bytes to `path` whole; the error text, or empty on success.
QString write_exported_file(const QString &path, const QByteArray &bytes);
