#pragma once

#include "core/library/prompt_record.h"

#include <QMetaType>
#include <QString>
#include <Qt>

#include <utility>
#include <vector>

Q_DECLARE_METATYPE(PromptRecord)

// What the rows of the main window's list show and answer: the data roles, the header and tooltip
// texts and the in-memory filter test. The rows themselves are PromptListModel's.
namespace prompt_list {

inline constexpr int ROLE_PROMPT = Qt::UserRole;     // record row: the PromptRecord
inline constexpr int ROLE_KIND = Qt::UserRole + 1;   // KIND_HEADER or KIND_ITEM
inline constexpr int ROLE_DATE = Qt::UserRole + 2;   // header row: "yyyy-MM-dd"
inline constexpr int ROLE_COUNT = Qt::UserRole + 3;  // header row: record rows under it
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

// Whether the record passes the filters; decided in memory the way the library's search decides.
bool matches_filters(const PromptRecord &record, const Filters &filters);

// "name:count" of the first four sources, joined with ", "; "-" for none.
QString top_sources_text(const std::vector<std::pair<QString, qint64>> &stats);

}  // namespace prompt_list
