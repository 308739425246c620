/*
 * Paints the list's record rows and sizes them: a check box, a meta line (time, source, star) and
 * the wrapped body. Rows that are not records go to QStyledItemDelegate. Row heights are cached
 * per record id and checked against the content. They are exact, from text_wrap, for the first
 * EXACT_TOP_ROWS rows, and estimated from character widths below that. paint replaces an estimate
 * with the exact height and queues one sizeHintChanged, so the view lays the list out again.
 * Wrapped lines have their own cache, keyed by text, width and limits.
 */
#include "ui/prompt_delegate.h"

#include "core/library/prompt_record.h"
#include "ui/prompt_list.h"
#include "ui/prompt_list_model.h"
#include "ui/text_wrap.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const QColor SELECTED_BG(0xdd, 0xf4, 0xff);
const QColor HOVER_BG(0xf6, 0xf8, 0xfa);
const QColor ROW_LINE(0xf0, 0xf1, 0xf3);
const QColor CHECK_ON(0x09, 0x69, 0xda);
const QColor CHECK_OFF(0x8c, 0x95, 0x9f);
const QColor META_TEXT(0x57, 0x60, 0x6a);
const QColor BODY_TEXT(0x24, 0x29, 0x2f);
constexpr int CHECK_SIZE = 15;
constexpr int META_POINT_MIN = 8;

// The record of a record row, read in place from the list's model; null for a header row.
const PromptRecord *record_of(const QModelIndex &index) {
    // Any other model casts to null, so its rows count as non-record rows.
    const auto *rows = qobject_cast<const PromptListModel *>(index.model());
    return rows ? rows->record_at(index.row()) : nullptr;
}

bool is_record_row(const QModelIndex &index) {
    return record_of(index) != nullptr;
}

// Lines of a text from its characters' widths: each hard line (LF, CR LF or a lone CR ends one; a
// final one adds none) takes its width over `width` lines, at least one.
int estimate_lines(const QString &text, int width, qreal narrow, qreal wide, int line_limit) {
    // Example: "ab\ncd" at width 10 with narrow 6 gives ceil(12/10)=2 lines at the break and 2
    // more at the end, 4 in all. Empty text gives 1 line, and a trailing break adds none.
    int lines = 0;
    qreal advance = 0;
    bool open = true;  // a line has begun (the text's first, or one after a break)
    const auto end_line = [&] {
        // max(1, width) keeps a zero or negative width from dividing by zero.
        lines += std::max(1, static_cast<int>(std::ceil(advance / std::max(1, width))));
        advance = 0;
    };
    qsizetype chars = 0;
    // Only the first MAX_CHARS characters are counted; the rest of a long text does not raise the
    // estimate.
    for (qsizetype i = 0; i < text.size() && chars < PromptDelegate::MAX_CHARS; ++i, ++chars) {
        const char16_t ch = text[i].unicode();
        if (!open) {
            open = true;
        }
        if (ch == u'\n' || ch == u'\r') {
            // CR LF is one break: the LF is skipped so it does not end a second line.
            if (ch == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
                ++i;
            }
            end_line();
            open = false;
            continue;
        }
        if (QChar::isLowSurrogate(ch)) {
            // This keeps a surrogate pair to one step toward MAX_CHARS, and it adds no width of
            // its own.
            --chars;  // the second half of a character already counted
            continue;
        }
        // Code units below U+1100 take the average width; the others take the width measured from
        // U+4E2D.
        advance += ch < 0x1100 ? narrow : wide;
    }
    if (open) {
        end_line();
    }
    // A line_limit of zero or less means no cap.
    return line_limit > 0 ? std::min(lines, line_limit) : lines;
}

void draw_check_box(QPainter *painter, const QRect &row, bool checked) {
    // Sets the box 6 px in from the row's left edge, (HEAD_H - 16) / 2 below the top of the header
    // band.
    const int top = row.top() + PromptDelegate::PAD_T + (PromptDelegate::HEAD_H - 16) / 2;
    const QRectF box(row.left() + 6, top, CHECK_SIZE, CHECK_SIZE);
    painter->setPen(QPen(checked ? CHECK_ON : CHECK_OFF, 1));
    painter->setBrush(checked ? CHECK_ON : QColor(Qt::white));
    painter->drawRoundedRect(box, 3, 3);
    if (checked) {
        QPen tick(Qt::white, 2);
        tick.setCapStyle(Qt::RoundCap);
        painter->setPen(tick);
        painter->setBrush(Qt::NoBrush);
        const QPointF o = box.topLeft();
        const QPointF points[] = {o + QPointF(3, 8), o + QPointF(6, 11), o + QPointF(12, 4)};
        painter->drawPolyline(points, 3);
    }
}

QFont meta_font(const QFont &row_font) {
    QFont font = row_font;
    const int points = row_font.pointSize();
    // pointSize() is -1 for a pixel-sized font, which gives META_POINT_MIN. Otherwise the size is
    // two points smaller with a floor: 12 gives 10, and 9 gives 8.
    font.setPointSize(points > 0 ? std::max(META_POINT_MIN, points - 2) : META_POINT_MIN);
    return font;
}

}  // namespace

PromptDelegate::PromptDelegate(QAbstractItemView *view, int line_limit)
    : QStyledItemDelegate(view), view_(view), line_limit_(line_limit) {}

QString PromptDelegate::meta_text(const QString &created_at, const QString &source_app, bool starred) {
    // Takes the eight characters from index 11. A string of 11 characters or fewer shows the
    // placeholder.
    const QString time = created_at.size() > 11 ? created_at.mid(11, 8) : QStringLiteral("--:--:--");
    const QString source = source_app.isEmpty() ? QStringLiteral("-") : QString(u'[' + source_app + u']');
    const QString line = time + QStringLiteral("   ") + source;
    return starred ? QString(QStringLiteral("\u2B50 ") + line) : line;
}

int PromptDelegate::content_width() const {
    int width = FALLBACK_VIEW_WIDTH;
    if (view_ && view_->viewport()) {
        width = view_->viewport()->width();
    }
    // Viewport width less the padding on both sides, the check column and 4 px, never below
    // MIN_CONTENT_WIDTH. FALLBACK_VIEW_WIDTH is used when there is no view or viewport.
    return std::max(MIN_CONTENT_WIDTH, width - 2 * PAD_X - CHECK_W - 4);
}

QStringList PromptDelegate::lines_for(const QFont &font, const QString &text, int width) const {
    // line_limit_ and max_chars_ are part of the key, so changing either misses the old entries.
    const Key key{text, width, line_limit_, max_chars_};
    const auto hit = cache_.constFind(key);
    if (hit != cache_.constEnd()) {
        return hit.value();
    }
    QStringList lines = text_wrap::wrap(text, width, measure_for(font), line_limit_, max_chars_);
    // The whole cache is dropped rather than single entries. The size is checked before the
    // insert, so it can reach CACHE_LIMIT + 1.
    if (cache_.size() > CACHE_LIMIT) {
        cache_.clear();
    }
    cache_.insert(key, lines);
    return lines;
}

const text_wrap::Measure &PromptDelegate::measure_for(const QFont &font) const {
    // Only the last font's Measure is kept; switching between two fonts rebuilds it each time.
    if (!measure_font_ || *measure_font_ != font) {
        measure_font_ = font;
        measure_ = text_wrap::Measure::from(font);
    }
    return measure_;
}

int PromptDelegate::row_height(const QFont &font, qsizetype lines) {
    // For example, with a line spacing of 18 and 3 lines: PAD_T + HEAD_H + 54 + PAD_B.
    return PAD_T + HEAD_H + QFontMetrics(font).lineSpacing() * static_cast<int>(lines) + PAD_B;
}

int PromptDelegate::estimated_lines(const QFont &font, const QString &text, int width, int line_limit) {
    const QFontMetricsF metrics(font);
    // Same estimator as sizeHint, but with metrics taken afresh instead of the cached advances.
    return estimate_lines(text, width, metrics.averageCharWidth(), metrics.horizontalAdvance(QChar(0x4E2D)),
                          line_limit);
}

QHash<qint64, PromptDelegate::Height> &PromptDelegate::heights_for(const QFont &font, int width) const {
    // A change of width or font, or an oversized cache, drops every height. It also refreshes
    // line_spacing_ and both advances, which sizeHint and paint read only after calling this.
    if (width != heights_width_ || !heights_font_ || *heights_font_ != font ||
        heights_.size() > HEIGHT_CACHE_LIMIT) {
        heights_.clear();
        heights_width_ = width;
        heights_font_ = font;
        const QFontMetricsF metrics(font);
        line_spacing_ = QFontMetrics(font).lineSpacing();
        narrow_advance_ = metrics.averageCharWidth();
        wide_advance_ = metrics.horizontalAdvance(QChar(0x4E2D));
    }
    return heights_;
}

bool PromptDelegate::height_is_exact(const QModelIndex &index) const {
    const PromptRecord *record = record_of(index);
    if (!record) {
        return false;
    }
    // Reads heights_ without heights_for, so the answer is for whatever font and width were cached
    // last.
    const auto hit = heights_.constFind(record->id);
    return hit != heights_.constEnd() && hit->exact && hit->text == record->content;
}

QSize PromptDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    const PromptRecord *record = record_of(index);
    if (!record) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // Only the font matters here (record rows have none of their own); the full style option of the
    // row is not needed.
    const QFont &font = option.font;
    const int width = content_width();
    QHash<qint64, Height> &heights = heights_for(font, width);
    const bool top = index.row() < EXACT_TOP_ROWS;
    const auto hit = heights.constFind(record->id);
    // A cached height is reused when it is exact, or when the row is below the top rows, where an
    // estimate is enough. A top row holding only an estimate is measured again, and so is a record
    // whose content changed under the same id.
    if (hit != heights.constEnd() && (hit->exact || !top) && hit->text == record->content) {
        return {width, hit->height};
    }
    Height height{record->content, 0, top};
    const qsizetype lines =
        top ? lines_for(font, record->content, width).size()
            : estimate_lines(record->content, width, narrow_advance_, wide_advance_, line_limit_);
    height.height = PAD_T + HEAD_H + line_spacing_ * static_cast<int>(lines) + PAD_B;
    heights.insert(record->id, height);
    return {width, height.height};
}

void PromptDelegate::request_layout() const {
    // Coalesces the requests: however many rows paint in one pass, only one signal is queued. The
    // flag is cleared inside the queued call, before the emit, so later paints can ask again.
    if (layout_requested_) {
        return;
    }
    layout_requested_ = true;
    // The call comes from const paint; only the mutable flag and the signal are touched.
    auto *self = const_cast<PromptDelegate *>(this);
    QMetaObject::invokeMethod(
        self,
        [self] {
            self->layout_requested_ = false;
            // The invalid index names no single row.
            Q_EMIT self->sizeHintChanged(QModelIndex());
        },
        Qt::QueuedConnection);
}

void PromptDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                           const QModelIndex &index) const {
    if (!is_record_row(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    const QRect r = opt.rect;
    const PromptRecord &record = *record_of(index);
    const int text_width = content_width();
    const QStringList lines = lines_for(opt.font, record.content, text_width);
    // The row's exact height, now that its lines are known: a row laid out from an estimate that was
    // off has the list laid out again.
    QHash<qint64, Height> &heights = heights_for(opt.font, text_width);
    const auto known = heights.find(record.id);
    // The exact height is computed at most once per content. The list is laid out again only when
    // that height differs from the height the row was given.
    if (known == heights.end() || !known->exact || known->text != record.content) {
        const int exact = PAD_T + HEAD_H + line_spacing_ * static_cast<int>(lines.size()) + PAD_B;
        heights.insert(record.id, Height{record.content, exact, true});
        if (exact != r.height()) {
            request_layout();
        }
    }
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);

    if (opt.state & QStyle::State_Selected) {
        painter->fillRect(r, SELECTED_BG);
    } else if (opt.state & QStyle::State_MouseOver) {
        painter->fillRect(r, HOVER_BG);
    }
    painter->setPen(ROW_LINE);
    painter->drawLine(r.left(), r.bottom(), r.right(), r.bottom());

    draw_check_box(painter, r, index.data(Qt::CheckStateRole).toInt() == Qt::Checked);

    const int x = r.left() + PAD_X + CHECK_W;
    const int width = r.width() - 2 * PAD_X - CHECK_W;
    painter->setFont(meta_font(opt.font));
    painter->setPen(META_TEXT);
    painter->drawText(QRect(x, r.top() + PAD_T, width, HEAD_H), Qt::AlignLeft | Qt::AlignVCenter,
                      meta_text(record.created_at, record.source_app, record.starred));

    painter->setFont(opt.font);
    painter->setPen(BODY_TEXT);
    const QFontMetrics metrics(opt.font);
    const int spacing = metrics.lineSpacing();
    int y = r.top() + PAD_T + HEAD_H;
    // Each line takes one lineSpacing, the same step as the height formula, so the lines fill the
    // row that was laid out for them.
    for (const QString &line : lines) {
        painter->drawText(QRect(x, y, width, spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
    painter->restore();
}

bool PromptDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    // Non-record rows are left untouched and their events are not consumed.
    if (!is_record_row(index)) {
        return false;
    }
    // Only a release with its x at or left of the check column toggles the check. Returning true
    // marks the event as handled.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->position().x() <= CHECK_W + PAD_X) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
