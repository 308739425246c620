/*
 * Builds the list's display texts and its in-memory filter test from plain record fields; each
 * function stands alone and keeps no state.
 */
#include "ui/prompt_list.h"

#include "core/common/text_utils.h"
#include "core/library/search_match.h"

#include <QStringList>

namespace prompt_list {

QString day_of(const PromptRecord &record) {
    return record.created_at.left(10);
}

QString tooltip(const QString &text, int limit) {
    QString normal = text;
    // CRLF is turned into LF before lone CRs, because replacing CR first would make each CRLF pair
    // into two line feeds.
    normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    if (text::length(normal) <= limit) {
        return normal;
    }
    return text::left(normal, limit) + QStringLiteral("\n\u2026");
}

QString header_text(const QString &day, qint64 count) {
    return QStringLiteral("  \U0001F4C5 ") + day + QStringLiteral("   (") + QString::number(count) +
           QStringLiteral(")");
}

bool matches_filters(const PromptRecord &record, const Filters &filters) {
    if (!filters.source.isEmpty() && record.source_app != filters.source) {
        return false;
    }
    if (!filters.date.isEmpty() && day_of(record) != filters.date) {
        return false;
    }
    // Source and date must match exactly, while the keyword is trimmed here so that a search of
    // blanks alone filters nothing.
    const QString keyword = filters.search.trimmed();
    return keyword.isEmpty() || search_match::Fragment(keyword).matches(record);
}

QString top_sources_text(const std::vector<std::pair<QString, qint64>> &stats) {
    QStringList parts;
    // Only the first four pairs are used, in the order the caller gives them.
    for (std::size_t i = 0; i < stats.size() && i < 4; ++i) {
        parts.append(stats[i].first + u':' + QString::number(stats[i].second));
    }
    return parts.isEmpty() ? QStringLiteral("-") : parts.join(QStringLiteral(", "));
}

}  // namespace prompt_list
