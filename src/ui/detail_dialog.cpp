/*
 * Shows one record's captured text read-only under a row of metadata labels, and offers copying it
 * to the clipboard or exporting it as a Markdown file. An export builds a heading, a time line and
 * a fenced block, and exported_file_bytes turns that into CR LF UTF-8. write_exported_file then
 * writes it, and any error text it returns is shown in a warning through the presenter.
 */
#include "ui/detail_dialog.h"

#include "core/common/json_file.h"
#include "core/common/text_utils.h"
#include "core/settings/i18n.h"
#include "ui/presenter.h"

#include <QClipboard>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Shows "-" for empty metadata, so neither the labels nor the export show a blank after the colon.
QString or_dash(const QString &value) {
    return value.isEmpty() ? QStringLiteral("-") : value;
}

}  // namespace

QByteArray exported_file_bytes(const QString &text) {
    QString crlf = text;
    // Each line feed becomes CR LF, so "a\nb" becomes "a\r\nb".
    crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return crlf.toUtf8();
}

QString write_exported_file(const QString &path, const QByteArray &bytes) {
    return json_file::write_file(path, bytes);
}

qsizetype DetailDialog::line_count(const QString &content) {
    // "a\nb" has one line feed and so 2 lines; "a\n" also counts 2, the empty last line included.
    return content.isEmpty() ? 0 : content.count(QLatin1Char('\n')) + 1;
}

QString DetailDialog::export_file_name(const PromptRecord &record) {
    // An empty source falls back to "prompt", so record 7 with no source gives "prompt_7.md".
    const QString source = record.source_app.isEmpty() ? QStringLiteral("prompt") : record.source_app;
    return source + QLatin1Char('_') + QString::number(record.id) + QStringLiteral(".md");
}

QByteArray DetailDialog::export_bytes(const PromptRecord &record, const I18n &i18n) {
    // The source becomes the heading and the translated time label comes before the creation time,
    // each shown as a dash when empty; the content goes between the fence lines as is.
    const QString text = QStringLiteral("# ") + or_dash(record.source_app) + QStringLiteral("\n\n- ") +
                         i18n.tr("detail_time") + QStringLiteral(": ") + or_dash(record.created_at) +
                         QStringLiteral("\n\n```\n") + record.content + QStringLiteral("\n```\n");
    return exported_file_bytes(text);
}

DetailDialog::DetailDialog(QWidget *parent, const I18n &i18n, const PromptRecord &record,
                           std::function<void(const QString &)> set_status)
    : QDialog(parent), i18n_(i18n), record_(record), set_status_(std::move(set_status)) {
    setWindowTitle(i18n.tr("detail_title"));
    resize(760, 560);
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(10);
    layout->setContentsMargins(15, 15, 15, 15);

    auto *meta = new QHBoxLayout;
    const auto add_meta = [this, meta](const QString &text) {
        auto *label = new QLabel(text, this);
        label->setStyleSheet(QStringLiteral("color:#57606a; font-size:11px;"));
        meta->addWidget(label);
    };
    const QString sep = QStringLiteral(": ");
    add_meta(i18n.tr("detail_source") + sep + or_dash(record.source_app));
    add_meta(i18n.tr("detail_time") + sep + or_dash(record.created_at));
    add_meta(i18n.tr("detail_chars") + sep + QString::number(text::length(record.content)));
    add_meta(i18n.tr("detail_lines") + sep + QString::number(line_count(record.content)));
    meta->addStretch();
    layout->addLayout(meta);

    // The window label appears only when the record has a title, and PlainText makes markup in
    // that title show as literal text.
    if (!record.window_title.isEmpty()) {
        auto *window = new QLabel(i18n.tr("detail_window") + sep + record.window_title, this);
        window->setObjectName(QStringLiteral("detail_window"));
        window->setTextFormat(Qt::PlainText);
        window->setWordWrap(true);
        window->setStyleSheet(QStringLiteral("color:#8c959f; font-size:10px;"));
        layout->addWidget(window);
    }

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);

    text_ = new QPlainTextEdit(this);
    text_->setReadOnly(true);
    // NoWrap keeps lines as captured, so the visible lines match line_count.
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setPlainText(record.content);
    QFont font;
    // The families are tried in order, so glyphs the first font lacks come from the later ones.
    font.setFamilies({QStringLiteral("Consolas"), QStringLiteral("Microsoft YaHei UI"),
                      QStringLiteral("Microsoft YaHei")});
    font.setPointSize(11);
    text_->setFont(font);
    text_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background:#ffffff; color:#24292f; border:1px solid "
                       "#d0d7de; border-radius:6px; padding:10px; }"));
    layout->addWidget(text_, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *copy = new QPushButton(QStringLiteral("📋 ") + i18n.tr("btn_copy"), this);
    auto *save = new QPushButton(QStringLiteral("💾 ") + i18n.tr("ctx_export"), this);
    auto *close = new QPushButton(i18n.tr("btn_close"), this);
    // Only Close is the default button, so Enter closes the dialog rather than copying or
    // exporting.
    copy->setAutoDefault(false);
    save->setAutoDefault(false);
    close->setDefault(true);
    connect(copy, &QPushButton::clicked, this, &DetailDialog::copy_text);
    connect(save, &QPushButton::clicked, this, &DetailDialog::export_to_file);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(copy);
    buttons->addWidget(save);
    buttons->addWidget(close);
    layout->addLayout(buttons);
}

void DetailDialog::copy_text() {
    // Any exception from the clipboard or the status callback is swallowed; the dialog stays open
    // and no status is shown.
    try {
        QGuiApplication::clipboard()->setText(record_.content);
        if (set_status_) {
            set_status_(i18n_.tr("status_copied"));
        }
    } catch (...) {
    }
}

void DetailDialog::export_to_file() {
    const QString path =
        ui::presenter().choose_save_file(this, i18n_.tr("dialog_export_title"), export_file_name(record_),
                                         QStringLiteral("Markdown (*.md);;Text (*.txt);;All Files (*)"));
    // An empty path writes nothing and shows no message.
    if (path.isEmpty()) {
        return;
    }
    const QString error = write_exported_file(path, export_bytes(record_, i18n_));
    // Only a non-empty error text brings up the warning; a successful write is silent.
    if (!error.isEmpty()) {
        ui::presenter().message(this, ui::MessageIcon::Warning, i18n_.tr("dlg_warning"), error);
    }
}
