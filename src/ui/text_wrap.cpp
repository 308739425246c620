/*
 * Breaks a text into lines that fit a pixel width, measured by a Measure that Measure::from can
 * build from a font. wrap normalises line ends, cuts the text at a count of code points, then
 * feeds characters one at a time into a Line, which tracks its text, length and last blank. When a
 * character would overflow, the line is split at that blank or at the overflow, and the rest
 * starts the next line. Hitting the line limit or the cut marks the result as truncated, and the
 * last line is then elided with a suffix.
 */
#include "ui/text_wrap.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QHash>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace text_wrap {

namespace {

bool is_blank(QStringView ch) {
    // Only a lone space or tab counts as a place to break.
    return ch.size() == 1 && (ch[0] == u' ' || ch[0] == u'\t');
}

// The line being built: its text, its length in code points, where its last blank is, and (with a
// per-character measure) the sum of its characters' advances.
struct Line {
    const Measure *measure = nullptr;
    QString text;
    qsizetype chars = 0;
    qsizetype last_blank_char = -1;  // code-point index
    qsizetype last_blank_unit = -1;  // UTF-16 index
    qreal advance = 0;

    // Without a per-character function every advance is 0, and tried_advance measures the whole
    // line instead.
    qreal char_advance(QStringView ch) const { return measure->char_advance ? measure->char_advance(ch) : 0; }
    void append(QStringView ch) { append(ch, char_advance(ch)); }
    void append(QStringView ch, qreal ch_advance) {
        if (is_blank(ch)) {
            // Both indices are taken before appending, so they point at the blank itself.
            last_blank_char = chars;
            last_blank_unit = text.size();
        }
        text.append(ch);
        ++chars;
        advance += ch_advance;
    }
    void reset_to(QStringView rest) {
        text.clear();
        chars = 0;
        last_blank_char = last_blank_unit = -1;
        advance = 0;
        for (qsizetype i = 0; i < rest.size();) {
            // A high surrogate followed by anything is taken as a pair; a lone one at the end
            // stands alone.
            const qsizetype n = (rest[i].isHighSurrogate() && i + 1 < rest.size()) ? 2 : 1;
            append(rest.mid(i, n));
            i += n;
        }
    }
};

// The advance of the current line with one more character.
int tried_advance(const Line &cur, QStringView ch, qreal ch_advance, const Measure &measure) {
    if (measure.char_advance) {
        // The per-character sum is rounded once for the whole line, not per character.
        return qRound(cur.advance + ch_advance);
    }
    QString tried = cur.text;
    tried.append(ch);
    return measure.advance(tried);
}

}  // namespace

namespace {

// Each character's advance in one font, measured once: a flat table for the Basic Multilingual
// Plane (where nearly every character of a prompt lies), a hash for the rest.
class CharAdvances {
public:
    explicit CharAdvances(const QFont &font) : metrics_(font) {}

    qreal operator()(QStringView ch) {
        if (ch.size() == 1) {
            // The 65 536-entry table is allocated on the first BMP character, not at construction.
            if (bmp_.empty()) {
                bmp_.assign(0x10000, UNKNOWN);
            }
            float &known = bmp_[ch[0].unicode()];
            // -1 marks a character not yet measured.
            if (known == UNKNOWN) {
                known = static_cast<float>(metrics_.horizontalAdvance(ch.toString()));
            }
            return known;
        }
        // Outside the BMP the view holds a surrogate pair, keyed here by its code point.
        const char32_t code = QChar::surrogateToUcs4(ch[0], ch[1]);
        auto it = other_.constFind(code);
        if (it == other_.constEnd()) {
            it = other_.insert(code, metrics_.horizontalAdvance(ch.toString()));
        }
        return it.value();
    }

private:
    static constexpr float UNKNOWN = -1.0f;
    QFontMetricsF metrics_;
    std::vector<float> bmp_;
    QHash<char32_t, qreal> other_;
};

}  // namespace

Measure Measure::from(const QFont &font) {
    const QFontMetrics metrics(font);
    // The cache sits behind a shared pointer, so every copy of the returned Measure shares one
    // table.
    auto advances = std::make_shared<CharAdvances>(font);
    return Measure{
        [metrics](const QString &s) { return metrics.horizontalAdvance(s); },
        [metrics](const QString &s, int width) { return metrics.elidedText(s, Qt::ElideRight, width); },
        [advances](QStringView ch) { return (*advances)(ch); }};
}

QStringList wrap(const QString &input, int width, const Measure &measure, int line_limit, int max_chars) {
    QString text = input;
    // CRLF is replaced first, then any lone CR, so "\r\n" becomes one line break, not two.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');

    bool truncated = false;
    // Cut at max_chars code points.
    qsizetype chars = 0;
    qsizetype end = 0;
    // Example: max_chars 3 on "a", a surrogate pair, then "bc": end advances by 1, 2 and 1 to 4
    // units, and the text is cut to those 4 and marked truncated.
    while (end < text.size() && chars < max_chars) {
        end +=
            (text[end].isHighSurrogate() && end + 1 < text.size() && text[end + 1].isLowSurrogate()) ? 2 : 1;
        ++chars;
    }
    if (end < text.size()) {
        text.truncate(end);
        truncated = true;
    }

    // A line_limit of 0 or less means no limit.
    const qsizetype limit = line_limit > 0 ? line_limit : NO_LINE_LIMIT;
    QStringList lines;
    Line cur;
    cur.measure = &measure;
    bool stopped = false;
    for (qsizetype i = 0; i < text.size() && !stopped;) {
        const qsizetype n =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        const QStringView ch = QStringView(text).mid(i, n);
        i += n;
        // A newline ends the line even when it is empty; reaching the limit stops the loop and
        // marks the result truncated, whether or not text remains.
        if (ch[0] == u'\n') {
            lines.append(cur.text);
            cur.reset_to({});
            if (lines.size() >= limit) {
                truncated = stopped = true;
            }
            continue;
        }
        const qreal ch_advance = cur.char_advance(ch);
        // A character always goes onto an empty line, even one wider than width, so the loop
        // always moves on.
        if (cur.chars > 0 && tried_advance(cur, ch, ch_advance, measure) > width) {
            qsizetype split = cur.text.size();
            // The break falls at the last blank only if the new character is not a blank and that
            // blank lies in the last 40 % of the line: with 10 characters it must be at index 6 or
            // later. The blank stays at the end of the emitted line; otherwise the line is emitted
            // whole and the character starts the next.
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
        cur.append(ch, ch_advance);
    }
    // The unfinished line is kept while under the limit; a trailing newline adds no empty line,
    // but an empty input yields one empty line.
    if (lines.size() < limit && (cur.chars > 0 || lines.isEmpty())) {
        lines.append(cur.text);
    }
    if (truncated && !lines.isEmpty()) {
        // The suffix is added before elide_right fits the line to width.
        lines.last() = measure.elide_right(lines.last() + ELLIPSIS_SUFFIX, width);
    }
    if (lines.isEmpty()) {
        // Callers always get at least one line.
        lines.append(QString());
    }
    return lines;
}

}  // namespace text_wrap
