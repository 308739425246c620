#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QFont;

// Breaking a prompt's text into the lines a list row paints. The measure is injected, so the rule can
// be checked without fonts; the painter passes its font metrics.
namespace text_wrap {

inline constexpr int DEFAULT_MAX_CHARS = 20000;
inline constexpr int NO_LINE_LIMIT = 1000000000;
inline const QString ELLIPSIS_SUFFIX = QStringLiteral(" \u2026");

struct Measure {
    // Horizontal advance of a text in pixels.
    std::function<int(const QString &)> advance;
    // The text shortened at the right (with an ellipsis) so that it fits the width.
    std::function<QString(const QString &, int)> elide_right;
    // Advance of one character (one code point as its UTF-16 units). When set, a line's advance is the
    // sum of its characters' advances, rounded, and `advance` is not asked while wrapping: one lookup
    // per character instead of shaping the whole line again for every character.
    std::function<qreal(QStringView)> char_advance;

    // From a font's metrics: characters are measured once each and remembered for as long as this
    // measure (and its copies) live.
    static Measure from(const QFont &font);
};

// The lines of `text` at `width`:
// - CR LF and lone CR count as LF; every LF ends a line, so blank lines stay and a final LF adds none;
// - at most `max_chars` code points are wrapped (the rest is clipped);
// - a line is broken before the character that would make it wider than `width`; when that character
//   is not a blank and the line's last blank lies in its last 40 %, the break falls after the blank
//   (which stays on the upper line), else right before the character (text without blanks, such as
//   Chinese, breaks at whatever character overflows);
// - a single character is always placed, even when it alone is wider;
// - with `line_limit` above 0 at most that many lines; when anything was left out the last line ends
//   with " …", elided to the width.
// Never empty: an empty text gives one empty line.
QStringList wrap(const QString &text, int width, const Measure &measure, int line_limit = 0,
                 int max_chars = DEFAULT_MAX_CHARS);

}  // namespace text_wrap
