#pragma once

#include "core/common/clock.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

// What an AI analysis can be asked to do (modes) and on which prompts (scopes), and the corpus text
// that joins several prompts into one request. Every wording comes from the translation tables.
//
// Seams: the module needs neither the library class nor the translation table itself. Translations
// come in as a lookup callable (I18n::tr without values); the library comes in as a query callable
// with the arguments of its all_prompts (date or empty, limit); the corpus language is a
// parameter (the dialog passes the current language code).
namespace analysis_modes {

// The three fields of a prompt record that an analysis reads.
struct AnalysisRecord {
    QString content;
    QString source_app;
    QString created_at;  // library timestamp: "YYYY-MM-DD hh:mm:ss.zzz"
};

// Text for a translation key; a missing key comes back as the key itself.
using Translate = std::function<QString(const QString &key)>;

// Live records of the library, newest first: those of one local date ("YYYY-MM-DD") or, with an empty
// date, of every date; at most `limit`. May throw: a failure counts as no records.
using LibraryQuery = std::function<std::vector<AnalysisRecord>(const QString &date, int limit)>;

inline const QStringList MODES = {QStringLiteral("polish"), QStringLiteral("style"), QStringLiteral("talent"),
                                  QStringLiteral("workflow"), QStringLiteral("custom")};
inline const QStringList SCOPES = {QStringLiteral("current"), QStringLiteral("checked"),
                                   QStringLiteral("today"),   QStringLiteral("d7"),
                                   QStringLiteral("d30"),     QStringLiteral("all")};

inline constexpr int CORPUS_MAX_ITEMS = 60;
inline constexpr int CORPUS_MAX_CHARS = 1200;
inline constexpr int TODAY_LIMIT = 500;
inline constexpr int D7_LIMIT = 2000;
inline constexpr int D30_LIMIT = 3000;
inline constexpr int ALL_LIMIT = 1000;

QString mode_label(const Translate &tr, const QString &mode);
QString mode_desc(const Translate &tr, const QString &mode);
QString mode_system(const Translate &tr, const QString &mode);
QString mode_instruction(const Translate &tr, const QString &mode);
QString scope_label(const Translate &tr, const QString &scope);

// The records of a scope. `current` and `checked` serve the scopes of those names; the date scopes ask
// the library (none: no records), counting days back from `today`, the local date. Never throws.
std::vector<AnalysisRecord> scope_prompts(const QString &scope, const LibraryQuery &library,
                                          const std::optional<AnalysisRecord> &current,
                                          const std::optional<std::vector<AnalysisRecord>> &checked,
                                          const QDate &today = system_clock().today());

// The corpus: a head line with the count, then numbered items with source and time. English when
// `language` is "en", Chinese otherwise (also when empty). Lengths count code points.
QString build_corpus(const std::vector<AnalysisRecord> &records, int item_limit = CORPUS_MAX_ITEMS,
                     int chars_per_item = CORPUS_MAX_CHARS, const QString &language = QString());

}  // namespace analysis_modes
