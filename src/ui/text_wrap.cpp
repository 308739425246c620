#include "ui/text_wrap.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace text_wrap {

namespace {

bool is_blank(QStringView ch) {
    return ch.size() == 1 && (ch[0] == u' ' || ch[0] == u'\t');
}

// The line being built: its text, its length in code points, and where its last blank is.
struct Line {
    QString text;
    qsizetype chars = 0;
    qsizetype last_blank_char = -1;  // code-point index
    qsizetype last_blank_unit = -1;  // UTF-16 index

    void append(QStringView ch) {
        if (is_blank(ch)) {
            last_blank_char = chars;
            last_blank_unit = text.size();
        }
        text.append(ch);
        ++chars;
    }
    void reset_to(QStringView rest) {
        text.clear();
        chars = 0;
        last_blank_char = last_blank_unit = -1;
        for (qsizetype i = 0; i < rest.size();) {
            const qsizetype n = (rest[i].isHighSurrogate() && i + 1 < rest.size()) ? 2 : 1;
            append(rest.mid(i, n));
            i += n;
        }
    }
};

}  // namespace

Measure Measure::from(const QFontMetrics &metrics) {
    return Measure{
        [metrics](const QString &s) { return metrics.horizontalAdvance(s); },
        [metrics](const QString &s, int width) { return metrics.elidedText(s, Qt::ElideRight, width); }};
}

QStringList wrap(const QString &input, int width, const Measure &measure, int line_limit, int max_chars) {
    QString text = input;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    bool truncated = false;
    // Cut at max_chars code points.
    qsizetype chars = 0;
    qsizetype end = 0;
    while (end < text.size() && chars < max_chars) {
        end +=
            (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    if (end < text.size()) {
        text.truncate(end);
        truncated = true;
    }

    const qsizetype limit = line_limit > 0 ? line_limit : NO_LINE_LIMIT;
    QStringList lines;
    Line cur;
    bool stopped = false;
    for (qsizetype i = 0; i < text.size() && !stopped;) {
        const qsizetype n =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, n);
        i += n;
        if (ch[0] == u'\n') {
            lines.append(cur.text);
            cur.reset_to({});
            if (lines.size() >= limit) {
                truncated = stopped = true;
            }
            continue;
        }
        QString tried = cur.text;
        tried.append(ch);
        if (cur.chars > 0 && measure.advance(tried) > width) {
            qsizetype split = cur.text.size();
            if (!is_blank(ch) && cur.last_blank_char >= 0 &&
                cur.last_blank_char >=
                    std::max<qsizetype>(1, static_cast<qsizetype>(std::floor(0.6 * cur.chars)))) {
                split = cur.last_blank_unit + 1;
            }
            lines.append(cur.text.left(split));
            QString rest = cur.text.mid(split);
            rest.append(ch);
            cur.reset_to(rest);
            if (lines.size() >= limit) {
                truncated = stopped = true;
            }
            continue;
        }
        cur.append(ch);
    }
    if (lines.size() < limit && (cur.chars > 0 || lines.isEmpty())) {
        lines.append(cur.text);
    }
    if (truncated && !lines.isEmpty()) {
        lines.last() = measure.elide_right(lines.last() + ELLIPSIS_SUFFIX, width);
    }
    if (lines.isEmpty()) {
        lines.append(QString());
    }
    return lines;
}

}  // namespace text_wrap
