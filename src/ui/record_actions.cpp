/*
 * Carries out the prompt list's record actions and decides which records they act on. Choice
 * starts in checked_prompts, which walks the list model's check marks; selected_prompts falls back
 * to the view's highlighted rows when nothing is checked. Each action turns the chosen (row,
 * record) pairs into records and then works through PromptStorage, the clipboard or the
 * presenter's dialogs. Results go back through the status_message, records_changed, cleared and
 * analysis_requested signals. Failures that arrive as std::exception end in a warning box rather
 * than leaving a slot. The export and clipboard text come from the static markdown_bytes and
 * copy_text, which need no instance.
 */
#include "ui/record_actions.h"

#include "core/common/clock.h"
#include "core/library/database.h"
#include "core/settings/i18n.h"
#include "ui/check_tracker.h"
#include "ui/detail_dialog.h"
#include "ui/presenter.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSignalBlocker>

#include <map>
#include <stdexcept>

namespace {

// Filter string for the save dialog; Markdown comes first, matching the .md name that
// export_to_file proposes.
const QString EXPORT_FILTER = QStringLiteral("Markdown (*.md);;Text (*.txt);;All Files (*)");
// Placed between the blocks when more than one record is copied, so pasted text shows where each
// record ends.
const QString COPY_SEPARATOR = QStringLiteral("\n\n========================================\n\n");

}  // namespace

// The list is the QObject parent, so these actions are destroyed with the list; window_ is a
// QPointer and becomes null if the window is destroyed first.
RecordActions::RecordActions(PromptListView *list, CheckTracker &checks, PromptStorage &storage,
                             const I18n &i18n, QWidget *window)
    : QObject(list), list_(list), checks_(checks), storage_(&storage), i18n_(i18n), window_(window) {
    // Qt emits customContextMenuRequested only under this policy, so without it the second
    // connection below would never fire.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &PromptListView::record_activated, this, &RecordActions::view_prompt);
    connect(list_, &PromptListView::customContextMenuRequested, this, &RecordActions::context_menu);
}

int RecordActions::checked_count() const {
    return checks_.count();
}

void RecordActions::reset_checked() {
    checks_.reset();
}

RecordActions::Chosen RecordActions::checked_prompts() const {
    Chosen chosen;
    const PromptListModel &rows = list_->rows();
    // Skips the row walk entirely when the model reports nothing checked.
    if (rows.checked_count() == 0) {
        return chosen;
    }
    // Walking every row keeps the result in top-to-bottom order; rows the model does not report as
    // checked are left out.
    for (int row = 0, n = rows.rowCount(); row < n; ++row) {
        if (rows.is_checked(row)) {
            chosen.emplace_back(row, *rows.record_at(row));
        }
    }
    return chosen;
}

RecordActions::Chosen RecordActions::selected_prompts() const {
    // Checks take priority: with even one checked record, the highlighted rows are ignored.
    Chosen chosen = checked_prompts();
    if (!chosen.empty()) {
        return chosen;
    }
    // Reached only when nothing is checked; selected_item_rows gives the rows, and record_at gives
    // the record of each.
    for (int row : list_->selected_item_rows()) {
        chosen.emplace_back(row, *list_->record_at(row));
    }
    return chosen;
}

std::vector<PromptRecord> RecordActions::records_of(const Chosen &chosen) {
    std::vector<PromptRecord> records;
    records.reserve(chosen.size());
    for (const auto &entry : chosen) {
        records.push_back(entry.second);
    }
    return records;
}

void RecordActions::set_all_checked(bool checked) {
    checks_.set_all(checked);
}

std::unique_ptr<QMenu> RecordActions::context_menu_at(const QPoint &pos) {
    // indexAt gives row -1 on empty space, so is_item decides both that case and header rows.
    if (!list_->rows().is_item(list_->indexAt(pos).row())) {
        return nullptr;
    }
    // Parented to the list for placement, but owned by the returned pointer, which deletes it once
    // the caller is done.
    auto menu = std::make_unique<QMenu>(list_);
    menu->addAction(i18n_.tr("ctx_view"), this, &RecordActions::view_selected);
    menu->addAction(i18n_.tr("ctx_copy"), this, &RecordActions::copy_selected);
    menu->addAction(i18n_.tr("ctx_export"), this, &RecordActions::export_selected);
    menu->addAction(i18n_.tr("ctx_ai"), this, &RecordActions::ai_analyze);
    menu->addSeparator();
    menu->addAction(i18n_.tr("ctx_delete"), this, &RecordActions::delete_selected);
    return menu;
}

void RecordActions::context_menu(const QPoint &pos) {
    if (std::unique_ptr<QMenu> menu = context_menu_at(pos)) {
        // The menu opens at the global cursor position rather than at pos; exec blocks until an
        // action runs or the menu closes, and the menu is then deleted as menu leaves scope.
        menu->exec(QCursor::pos());
    }
}

void RecordActions::view_prompt(int row) {
    const PromptRecord *record = list_->record_at(row);
    if (!record) {
        return;
    }
    // The dialog passes its own status texts through this lambda, so they reach the window's
    // status line like the other actions' messages.
    DetailDialog dialog(window_, i18n_, *record,
                        [this](const QString &text) { Q_EMIT status_message(text); });
    dialog.exec();
}

void RecordActions::view_selected() {
    const Chosen chosen = selected_prompts();
    if (!chosen.empty()) {
        // Only the topmost chosen record is opened, even when several are chosen.
        view_prompt(chosen.front().first);
    }
}

QString RecordActions::copy_text(const std::vector<PromptRecord> &records) {
    // A single record is copied bare, with no header line; zero records fall through to an empty
    // join and yield an empty string.
    if (records.size() == 1) {
        return records.front().content;
    }
    QStringList blocks;
    for (const PromptRecord &record : records) {
        // Each block reads: [source_app] created_at, a newline, then the content.
        blocks << QLatin1Char('[') + record.source_app + QStringLiteral("] ") + record.created_at +
                      QLatin1Char('\n') + record.content;
    }
    return blocks.join(COPY_SEPARATOR);
}

void RecordActions::copy_selected() {
    const Chosen chosen = selected_prompts();
    if (chosen.empty()) {
        return;
    }
    try {
        // An exception from building or setting the text becomes a warning, and the status line
        // reports only success.
        QGuiApplication::clipboard()->setText(copy_text(records_of(chosen)));
        Q_EMIT status_message(i18n_.tr("status_copied"));
    } catch (const std::exception &e) {
        warn(QString::fromUtf8(e.what()));
    }
}

QByteArray RecordActions::markdown_bytes(const std::vector<PromptRecord> &records, const QString &lang,
                                         const QDateTime &now) {
    // Any language other than "en" gets the Chinese title and count line.
    const bool english = lang == QLatin1String("en");
    const QString count = QString::number(records.size());
    QString text = QStringLiteral("# ");
    text.append(english ? QStringLiteral("Quillnest export") : QStringLiteral("笔巢导出"));
    text.append(QLatin1Char(' '));
    text.append(now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    text.append(QStringLiteral("\n\n"));
    if (english) {
        text.append(count).append(QStringLiteral(" prompts\n"));
    } else {
        text.append(QStringLiteral("共 ")).append(count).append(QStringLiteral(" 条\n"));
    }

    // Newest day first; records without a date form the empty day, which sorts last.
    std::map<QString, std::vector<const PromptRecord *>, std::greater<>> days;
    for (const PromptRecord &record : records) {
        // left(10) takes the yyyy-MM-dd part of a created_at shaped yyyy-MM-dd HH:mm:ss; records
        // keep their input order within a day, and the pointers stay valid because records
        // outlives days.
        days[record.created_at.left(10)].push_back(&record);
    }
    for (const auto &[day, group] : days) {
        text.append(QStringLiteral("\n## ")).append(day).append(QLatin1Char('\n'));
        for (const PromptRecord *record : group) {
            text.append(QStringLiteral("\n### [")).append(record->source_app).append(QStringLiteral("] "));
            // mid(11, 8) takes the HH:mm:ss part of that same shape; a shorter created_at gives an
            // empty or partial time.
            text.append(record->created_at.mid(11, 8)).append(QStringLiteral("\n\n```text\n"));
            text.append(record->content).append(QStringLiteral("\n```\n"));
        }
        // A rule closes every day section, including the last.
        text += QStringLiteral("\n---\n");
    }
    return exported_file_bytes(text);
}

void RecordActions::write_md(const QString &path, const std::vector<PromptRecord> &records) const {
    const QString error =
        write_exported_file(path, markdown_bytes(records, i18n_.current_lang(), system_clock().now()));
    if (!error.isEmpty()) {
        throw std::runtime_error(error.toStdString());
    }
}

void RecordActions::export_to_file(const std::vector<PromptRecord> &records, const QString &prefix) {
    // An empty list shows the no-data box instead of opening the file chooser.
    if (records.empty()) {
        info(i18n_.tr("dlg_no_data"), i18n_.tr("msg_no_prompts"));
        return;
    }
    const QString proposed =
        prefix + system_clock().now().toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".md");
    const QString path =
        ui::presenter().choose_save_file(window_, i18n_.tr("dialog_export_title"), proposed, EXPORT_FILTER);
    // An empty path ends the export without any message.
    if (path.isEmpty()) {
        return;
    }
    try {
        write_md(path, records);
    } catch (const std::exception &e) {
        warn(QString::fromUtf8(e.what()));
        return;
    }
    // Reached only after write_md returned without throwing.
    Q_EMIT status_message(i18n_.tr("status_exported"));
}

void RecordActions::export_selected() {
    export_to_file(records_of(selected_prompts()), QStringLiteral("prompts_"));
}

void RecordActions::export_all() {
    std::vector<PromptRecord> records;
    try {
        // Reads the whole library from storage rather than the list rows, so the result does not
        // depend on what the list shows.
        records = storage_->all_prompts();
    } catch (const std::exception &e) {
        warn(QString::fromUtf8(e.what()));
        return;
    }
    export_to_file(records, QStringLiteral("prompts_all_"));
}

void RecordActions::delete_selected() {
    const Chosen chosen = selected_prompts();
    if (chosen.empty()) {
        info(i18n_.tr("dlg_no_data"), i18n_.tr("msg_no_prompts"));
        return;
    }
    const int n = static_cast<int>(chosen.size());
    // The plural text gets the chosen count as n.
    const QString question =
        n == 1 ? i18n_.tr("msg_confirm_delete_one") : i18n_.tr("msg_confirm_delete_n", {{"n", n}});
    if (!ask(i18n_.tr("confirm_delete_title"), question)) {
        return;
    }
    std::vector<qint64> ids;
    ids.reserve(chosen.size());
    for (const auto &entry : chosen) {
        // Deletion goes by record id; the row half of each pair is not used here.
        ids.push_back(entry.second.id);
    }
    int deleted = 0;
    try {
        deleted = storage_->delete_prompts(ids);
    } catch (const std::exception &e) {
        warn(QString::fromUtf8(e.what()));
        return;
    }
    // records_changed goes out before the status text, and the status uses the count storage
    // returned rather than n.
    Q_EMIT records_changed();
    Q_EMIT status_message(i18n_.tr("status_deleted", {{"n", deleted}}));
}

void RecordActions::clear_all() {
    int cleared_count = 0;
    try {
        // No confirmation is asked here; on failure none of the signals below is emitted.
        cleared_count = storage_->clear_all();
    } catch (const std::exception &e) {
        warn(QString::fromUtf8(e.what()));
        return;
    }
    // Order: cleared, then records_changed, then the status text; the information box comes last
    // and blocks until it is dismissed.
    Q_EMIT cleared(cleared_count);
    Q_EMIT records_changed();
    Q_EMIT status_message(i18n_.tr("status_cleared"));
    info(i18n_.tr("confirm_clear"), i18n_.tr("clear_done", {{"n", cleared_count}}));
}

void RecordActions::ai_analyze() {
    const Chosen chosen = selected_prompts();
    if (chosen.empty()) {
        info(i18n_.tr("dlg_no_data"), i18n_.tr("ai_no_selection"));
        return;
    }
    // Records go out in chosen order, so the first is the topmost chosen one.
    Q_EMIT analysis_requested(records_of(chosen));
}

// info, warn and ask all go through the presenter with window_ as parent; warn always uses the
// warning title.
void RecordActions::info(const QString &title, const QString &text) {
    ui::presenter().message(window_, ui::MessageIcon::Information, title, text);
}

void RecordActions::warn(const QString &text) {
    ui::presenter().message(window_, ui::MessageIcon::Warning, i18n_.tr("dlg_warning"), text);
}

bool RecordActions::ask(const QString &title, const QString &text) {
    return ui::presenter().ask(window_, title, text);
}
