#pragma once

#include "models/prompt_record.h"

#include <QListWidgetItem>
#include <QString>
#include <QVariant>

#include <optional>

// The data roles of the prompt list's two row kinds: a header per day and a row per record.
namespace prompt_roles {

inline constexpr int ROLE_PROMPT = Qt::UserRole;       // record row: the PromptRecord
inline constexpr int ROLE_KIND = Qt::UserRole + 1;     // "header" or "item"
inline constexpr int ROLE_DATE = Qt::UserRole + 2;     // header row: the day, yyyy-MM-dd
inline constexpr int ROLE_COUNT = Qt::UserRole + 3;    // header row: records under it
inline constexpr int ROLE_CHECKED = Qt::UserRole + 4;  // record row: the check state last counted

inline const QString KIND_HEADER = QStringLiteral("header");
inline const QString KIND_ITEM = QStringLiteral("item");

inline bool is_record_row(const QListWidgetItem *item) {
    return item != nullptr && item->data(ROLE_KIND).toString() == KIND_ITEM;
}

// The record of a record row; none for a header row or a row without one.
inline std::optional<PromptRecord> record_of(const QListWidgetItem *item) {
    if (!is_record_row(item)) {
        return std::nullopt;
    }
    const QVariant value = item->data(ROLE_PROMPT);
    if (!value.canConvert<PromptRecord>()) {
        return std::nullopt;
    }
    return value.value<PromptRecord>();
}

}  // namespace prompt_roles
