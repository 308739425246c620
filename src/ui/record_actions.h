#pragma once

#include "core/library/prompt_record.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class CheckTracker;
class I18n;
class PromptStorage;
class PromptListView;
class QMenu;
class QPoint;
class QWidget;

// The prompt list's choosing and the actions on the chosen records: the row menu, view, copy, Markdown
// export, delete and clear-all. Actions work on the checked record rows when there are any, else on the
// highlighted ones; header rows never count. The checks are counted by the list's CheckTracker.
//
// It connects itself to the list (double-clicks, the context-menu request). Message boxes and file choosers
// go through the presenter (ui/presenter.h).
class RecordActions : public QObject {
    Q_OBJECT
public:
    // The chosen records with their rows, top to bottom.
    using Chosen = std::vector<std::pair<int, PromptRecord>>;

    // window: parent of the dialogs; checks: the list's check bookkeeping.
    RecordActions(PromptListView *list, CheckTracker &checks, PromptStorage &storage, const I18n &i18n,
                  QWidget *window);

    int checked_count() const;
    // The library the actions work on, when the window opened another one.
    void set_storage(PromptStorage &storage) { storage_ = &storage; }
    // After a full load: nothing is checked any more.
    void reset_checked();

    Chosen checked_prompts() const;
    Chosen selected_prompts() const;
    void set_all_checked(bool checked);

    // The row menu for a position in the list, or null on empty space or a header row.
    std::unique_ptr<QMenu> context_menu_at(const QPoint &pos);
    void context_menu(const QPoint &pos);

    // The detail dialog of a record row (nothing for a header row).
    void view_prompt(int row);
    void view_selected();
    void copy_selected();
    void export_selected();
    void export_all();
    // Throws std::runtime_error with the reason when the file cannot be written.
    void write_md(const QString &path, const std::vector<PromptRecord> &records) const;
    void delete_selected();
    void clear_all();
    void ai_analyze();

    void info(const QString &title, const QString &text);
    void warn(const QString &text);
    bool ask(const QString &title, const QString &text);

    // The Markdown export of `records` as written to disk, titled for `lang` at the time `now`.
    static QByteArray markdown_bytes(const std::vector<PromptRecord> &records, const QString &lang,
                                     const QDateTime &now);
    // The clipboard text for the records: one record's text alone, or headed blocks with separators.
    static QString copy_text(const std::vector<PromptRecord> &records);

Q_SIGNALS:
    // A message for the window's status line.
    void status_message(const QString &text);
    // Records were deleted or cleared: the window reloads fully and refills its source filter.
    void records_changed();
    // Clear-all ran; the window resets its capture count.
    void cleared(int count);
    // AI analysis of the chosen records (the first is the current one).
    void analysis_requested(const std::vector<PromptRecord> &records);

private:
    void export_to_file(const std::vector<PromptRecord> &records, const QString &prefix);
    static std::vector<PromptRecord> records_of(const Chosen &chosen);

    PromptListView *list_;
    CheckTracker &checks_;
    PromptStorage *storage_;
    const I18n &i18n_;
    QPointer<QWidget> window_;
};
