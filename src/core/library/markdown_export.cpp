/*
 * Builds the Markdown export as bytes. render groups the records by the first ten characters of
 * created_at and orders those days newest first, with undated records last. It then writes a
 * title, a count and one fenced block per record, and finally turns every bare LF into CR LF.
 * write passes the finished bytes to json_file::write_bytes_atomic.
 */
#include "core/library/markdown_export.h"

#include "core/common/json_file.h"

#include <QStringList>

#include <algorithm>
#include <map>

namespace markdown_export {

namespace {

// Only the exact code "en" counts as English; any other code, including an empty one, gets the
// Chinese wording.
bool english(const QString &language) {
    return language == QLatin1String("en");
}

// Every line end of `text` as CR LF; a CR LF already there stays one line end.
QByteArray crlf(const QString &text) {
    QByteArray bytes = text.toUtf8();
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 16);
    // Scanning bytes is enough because LF and CR bytes never occur inside a multi-byte UTF-8
    // sequence. An LF at the start, or after anything but CR, gains a CR, so "a\r\nb" stays as it
    // is while "a\nb" becomes "a\r\nb".
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            out += '\r';
        }
        out += c;
    }
    return out;
}

}  // namespace

QString title(const QString &language) {
    return english(language) ? QStringLiteral("Quillnest export") : QStringLiteral("笔巢导出");
}

QByteArray render(const std::vector<PromptRecord> &records, const QString &language, const QDateTime &now) {
    // Day -> records in the order given; the empty day (no date) sorts last.
    std::vector<QString> days;
    std::map<QString, std::vector<const PromptRecord *>> by_day;
    for (const PromptRecord &record : records) {
        // The day is the "yyyy-MM-dd" prefix; a record with an empty created_at lands in the empty
        // day.
        const QString day = record.created_at.left(10);
        auto &list = by_day[day];
        // The first record of a day registers that day, so days holds each distinct day once.
        if (list.empty()) {
            days.push_back(day);
        }
        list.push_back(&record);
    }
    // Non-empty days compare as text, which for yyyy-MM-dd is date order; reversing it puts the
    // newest first, and the empty day goes after all others.
    std::sort(days.begin(), days.end(), [](const QString &a, const QString &b) {
        if (a.isEmpty() != b.isEmpty()) {
            return b.isEmpty();
        }
        return a > b;
    });

    const int count = int(records.size());
    QString text;
    text += QStringLiteral("# ") + title(language) + QLatin1Char(' ') +
            now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n');
    text += QLatin1Char('\n');
    text += english(language)
                ? QString(QString::number(count) + QStringLiteral(" prompts\n"))
                : QString(QStringLiteral("共 ") + QString::number(count) + QStringLiteral(" 条\n"));
    for (const QString &day : days) {
        text += QStringLiteral("\n## ") + day + QLatin1Char('\n');
        for (const PromptRecord *record : by_day[day]) {
            text += QStringLiteral("\n### [") + record->source_app + QStringLiteral("] ") +
                    record->created_at.mid(11, 8) + QLatin1Char('\n');
            text += QStringLiteral("\n```text\n");
            text += record->content;
            text += QStringLiteral("\n```\n");
        }
        text += QStringLiteral("\n---\n");
    }
    return crlf(text);
}

bool write(const QString &path, const std::vector<PromptRecord> &records, const QString &language,
           const QDateTime &now) {
    return json_file::write_bytes_atomic(path, render(records, language, now));
}

}  // namespace markdown_export
