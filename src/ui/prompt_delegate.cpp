#include "ui/prompt_delegate.h"

#include "core/library/prompt_record.h"
#include "ui/prompt_list.h"
#include "ui/text_wrap.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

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

bool is_record_row(const QModelIndex &index) {
    return index.data(prompt_list::ROLE_KIND).toString() == prompt_list::KIND_ITEM;
}

// The record a row's data holds, read in place (no copy); an empty record when there is none.
const PromptRecord &record_in(const QVariant &data) {
    static const PromptRecord none;
    const auto *record = data.metaType() == QMetaType::fromType<PromptRecord>()
                             ? static_cast<const PromptRecord *>(data.constData())
                             : nullptr;
    return record ? *record : none;
}

// The row's font: the view's, resolved with the row's own font when it has one (as the style
// option of the row would have it).
QFont row_font(const QStyleOptionViewItem &option, const QModelIndex &index) {
    const QVariant own = index.data(Qt::FontRole);
    return own.isValid() ? qvariant_cast<QFont>(own).resolve(option.font) : option.font;
}

void draw_check_box(QPainter *painter, const QRect &row, bool checked) {
    const QRectF box(row.left() + 6, row.top() + PromptDelegate::PAD_T + (PromptDelegate::HEAD_H - 16) / 2,
                     CHECK_SIZE, CHECK_SIZE);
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
    font.setPointSize(points > 0 ? std::max(META_POINT_MIN, points - 2) : META_POINT_MIN);
    return font;
}

}  // namespace

PromptDelegate::PromptDelegate(QAbstractItemView *view, int line_limit)
    : QStyledItemDelegate(view), view_(view), line_limit_(line_limit) {}

QString PromptDelegate::meta_text(const QString &created_at, const QString &source_app, bool starred) {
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
    return std::max(MIN_CONTENT_WIDTH, width - 2 * PAD_X - CHECK_W - 4);
}

QStringList PromptDelegate::lines_for(const QFont &font, const QString &text, int width) const {
    const Key key{text, width, line_limit_, max_chars_};
    const auto hit = cache_.constFind(key);
    if (hit != cache_.constEnd()) {
        return hit.value();
    }
    const QStringList lines = text_wrap::wrap(text, width, measure_for(font), line_limit_, max_chars_);
    if (cache_.size() > CACHE_LIMIT) {
        cache_.clear();
    }
    cache_.insert(key, lines);
    return lines;
}

const text_wrap::Measure &PromptDelegate::measure_for(const QFont &font) const {
    if (!measure_font_ || *measure_font_ != font) {
        measure_font_ = font;
        measure_ = text_wrap::Measure::from(font);
    }
    return measure_;
}

QSize PromptDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    if (!is_record_row(index)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // Only the font matters here; the full style option of the row is not needed.
    const QFont font = row_font(option, index);
    const QFontMetrics metrics(font);
    const int width = content_width();
    const QVariant data = index.data(prompt_list::ROLE_PROMPT);
    const auto lines = lines_for(font, record_in(data).content, width);
    return {width, PAD_T + HEAD_H + metrics.lineSpacing() * static_cast<int>(lines.size()) + PAD_B};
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
    const QVariant data = index.data(prompt_list::ROLE_PROMPT);
    const PromptRecord &record = record_in(data);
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
    for (const QString &line : lines_for(opt.font, record.content, content_width())) {
        painter->drawText(QRect(x, y, width, spacing), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += spacing;
    }
    painter->restore();
}

bool PromptDelegate::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                 const QModelIndex &index) {
    if (!is_record_row(index)) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->position().x() <= CHECK_W + PAD_X) {
        const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        return true;
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}
