#pragma once

#include "core/library/prompt_record.h"

#include <QMetaType>
#include <QString>
#include <Qt>

#include <utility>
#include <vector>

class QListWidget;
class QListWidgetItem;

Q_DECLARE_METATYPE(PromptRecord)

// The rows of the main window's list: one header row per day, record rows below it, newest first.
// The full load and the capture intake build rows with the same functions, so both give the same rows.
namespace prompt_list {

inline constexpr int ROLE_PROMPT = Qt::UserRole;       // record row: the PromptRecord
inline constexpr int ROLE_KIND = Qt::UserRole + 1;     // KIND_HEADER or KIND_ITEM
inline constexpr int ROLE_DATE = Qt::UserRole + 2;     // header row: "yyyy-MM-dd"
inline constexpr int ROLE_COUNT = Qt::UserRole + 3;    // header row: record rows under it
inline constexpr int ROLE_CHECKED = Qt::UserRole + 4;  // record row: the check state last counted
inline const QString KIND_HEADER = QStringLiteral("header");
inline const QString KIND_ITEM = QStringLiteral("item");
inline constexpr int TOOLTIP_LIMIT = 300;

// The current filters; an empty member filters nothing.
struct Filters {
    QString search;  // trimmed keyword
    QString source;  // exact source name
    QString date;    // "yyyy-MM-dd"
};

// The first ten characters of created_at.
QString day_of(const PromptRecord &record);
// Line ends as LF, the first `limit` characters, and a line feed and "…" when the text was longer.
QString tooltip(const QString &text, int limit = TOOLTIP_LIMIT);
QString header_text(const QString &day, qint64 count);

QListWidgetItem *make_header(const QString &day, qint64 count);
QListWidgetItem *make_item(const PromptRecord &record);
QListWidgetItem *make_item(PromptRecord &&record);

bool is_header(const QListWidgetItem *item);
bool is_item(const QListWidgetItem *item);
PromptRecord record_of(const QListWidgetItem *item);
// Puts a new version of a row's record (and its tooltip) in place.
void replace_record(QListWidgetItem *item, const PromptRecord &record);

// Whether the record passes the filters; decided in memory the way the library's search decides.
bool matches_filters(const PromptRecord &record, const Filters &filters);

// Appends the records (newest first, as the library returns them) grouped under day headers, newest
// day first and the undated group last. Returns the highest record id, 0 for none. The caller blocks
// signals and painting around it.
qint64 fill(QListWidget &list, const std::vector<PromptRecord> &records);
// The same, moving the records into the rows (the vector is left with empty records).
qint64 fill(QListWidget &list, std::vector<PromptRecord> &&records);

// Puts a new record at the top of its day when that day is the top header's or a later one, with the
// list's signals blocked and painting suspended. False (list unchanged) when the record's day lies
// before the top header's: the caller then reloads.
bool insert_record(QListWidget &list, const PromptRecord &record);

// The first record row holding the id, or nullptr.
QListWidgetItem *find_item(const QListWidget &list, qint64 id);

// "name:count" of the first four sources, joined with ", "; "-" for none.
QString top_sources_text(const std::vector<std::pair<QString, qint64>> &stats);

// Blocks a list's signals and suspends its painting until the scope ends (also when it is left by an
// exception); a scope inside another leaves the outer state as it found it.
class FreezeScope {
public:
    explicit FreezeScope(QListWidget &list);
    ~FreezeScope();
    FreezeScope(const FreezeScope &) = delete;
    FreezeScope &operator=(const FreezeScope &) = delete;

private:
    QListWidget &list_;
    bool was_blocked_;
    bool was_enabled_;
};

}  // namespace prompt_list
