/*
 * Maps mode and scope names to translation keys, collects the records a scope covers, and formats
 * them into one corpus text. scope_prompts takes the current or checked records straight from the
 * caller and asks the injected library query for the date scopes. since trims the multi-day scopes
 * by date. build_corpus then renders whatever list it is given.
 */
#include "core/analysis/analysis_modes.h"

#include "core/common/text_utils.h"

#include <algorithm>

namespace analysis_modes {

namespace {

// Without a translator the key itself comes back, the same result as a missing key, so labels fall
// back to their keys.
QString look_up(const Translate &tr, const QString &key) {
    return tr ? tr(key) : key;
}

QString day(const QDate &date) {
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// The newest `limit` records of the library, of those the ones created on or after `since`.
std::vector<AnalysisRecord> since(const LibraryQuery &library, int limit, const QDate &first_day) {
    // All dates are fetched with the limit and then filtered, so the limit caps records read, not
    // records kept: with D7_LIMIT 2000 and 2500 records in the last week, only the newest 2000
    // return.
    std::vector<AnalysisRecord> records = library(QString(), limit);
    const QString cutoff = day(first_day);
    // created_at starts with the same zero-padded date form, so comparing ten characters as text
    // compares dates; the cutoff day itself is kept because only strictly earlier days are erased.
    std::erase_if(records, [&cutoff](const AnalysisRecord &r) { return r.created_at.left(10) < cutoff; });
    return records;
}

}  // namespace

// The mode is not checked against MODES; mode "style" looks up ai_mode_style here and
// ai_mode_style_desc, _sys and _ins below.
QString mode_label(const Translate &tr, const QString &mode) {
    return look_up(tr, QStringLiteral("ai_mode_") + mode);
}

QString mode_desc(const Translate &tr, const QString &mode) {
    return look_up(tr, QStringLiteral("ai_mode_") + mode + QStringLiteral("_desc"));
}

QString mode_system(const Translate &tr, const QString &mode) {
    return look_up(tr, QStringLiteral("ai_mode_") + mode + QStringLiteral("_sys"));
}

QString mode_instruction(const Translate &tr, const QString &mode) {
    return look_up(tr, QStringLiteral("ai_mode_") + mode + QStringLiteral("_ins"));
}

QString scope_label(const Translate &tr, const QString &scope) {
    return look_up(tr, QStringLiteral("ai_scope_") + scope);
}

std::vector<AnalysisRecord> scope_prompts(const QString &scope, const LibraryQuery &library,
                                          const std::optional<AnalysisRecord> &current,
                                          const std::optional<std::vector<AnalysisRecord>> &checked,
                                          const QDate &today) {
    if (scope == QLatin1String("current")) {
        return current ? std::vector<AnalysisRecord>{*current} : std::vector<AnalysisRecord>{};
    }
    if (scope == QLatin1String("checked")) {
        return checked.value_or(std::vector<AnalysisRecord>{});
    }
    // Only date scopes reach this point; an empty callable yields no records instead of throwing
    // std::bad_function_call.
    if (!library) {
        return {};
    }
    // Any exception from the query becomes an empty list, which keeps scope_prompts from throwing.
    try {
        if (scope == QLatin1String("today")) {
            return library(day(today), TODAY_LIMIT);
        }
        if (scope == QLatin1String("d7")) {
            // The cutoff is today minus 7, so eight calendar days count: the cutoff day through
            // today.
            return since(library, D7_LIMIT, today.addDays(-7));
        }
        if (scope == QLatin1String("d30")) {
            return since(library, D30_LIMIT, today.addDays(-30));
        }
        // Any other scope text, "all" included, gives the newest ALL_LIMIT records of every date.
        return library(QString(), ALL_LIMIT);
    } catch (...) {
        return {};
    }
}

QString build_corpus(const std::vector<AnalysisRecord> &records, int item_limit, int chars_per_item,
                     const QString &language) {
    if (records.empty()) {
        return QString();
    }
    const bool english = language == QLatin1String("en");
    const qsizetype total = qsizetype(records.size());
    // item_limit clamped to 0..total: 75 records with the default 60 give 60 items; 10 records
    // give 10.
    const qsizetype used = std::clamp<qsizetype>(item_limit, 0, total);

    const QString n = QString::number(total);
    const QString limit = QString::number(item_limit);
    QString head =
        english ? QStringLiteral("%1 prompts in total").arg(n) : QStringLiteral("共 %1 条提示词").arg(n);
    if (total > item_limit) {
        head += english ? QStringLiteral(" (first %1 used for this analysis)").arg(limit)
                        : QStringLiteral("（本次分析取前 %1 条）").arg(limit);
    }

    QStringList items;
    const QString source_word = english ? QStringLiteral("] source=") : QStringLiteral("] 来源=");
    const QString time_word = english ? QStringLiteral(" time=") : QStringLiteral(" 时间=");
    // Items are numbered from 1 in the given order; the time keeps 19 characters, dropping the
    // milliseconds.
    for (qsizetype i = 0; i < used; ++i) {
        const AnalysisRecord &record = records[size_t(i)];
        const QString source = record.source_app.isEmpty() ? QStringLiteral("-") : record.source_app;
        items.append(QLatin1Char('[') + QString::number(i + 1) + source_word + source + time_word +
                     text::left(record.created_at, 19) + QLatin1Char('\n') +
                     text::left(record.content, chars_per_item));
    }
    return head + QStringLiteral("\n\n") + items.join(QStringLiteral("\n\n"));
}

}  // namespace analysis_modes
