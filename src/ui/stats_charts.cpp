/*
 * Paints the four statistics charts and answers their tooltips and clicks. Each chart stores the
 * data handed to set_data, derives its largest count there and asks for a repaint. paintEvent and
 * tip_at then recompute the same geometry from the widget's current size through one helper per
 * chart (cell, segment or bar), so what is drawn and what answers the pointer line up. Chart turns
 * Qt's tooltip events into calls to tip_at. Every colour comes from shade(), which level() feeds
 * for the heat-map charts.
 */
#include "ui/stats_charts.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace stats_charts {

namespace {

// Pixels left empty between neighbouring cells or bars.
constexpr double GAP = 2.0;
// Format of the day keys in the per-day map and of the day_clicked signal; as text it sorts in
// date order.
const QString DAY_FORMAT = QStringLiteral("yyyy-MM-dd");

// Linear blend per RGB channel: t = 0 gives a, t = 1 gives b, 0.5 the midpoint; the result is
// opaque whatever the inputs' alpha.
QColor mix(const QColor &a, const QColor &b, double t) {
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// 0 for nothing, else a step from a light share of the hue up to the full hue, so that one prompt
// already stands apart from none.
double level(qint64 n, qint64 max) {
    // Example: n = 1 of max 4 gives 0.25 + 0.75 × 0.25 = 0.4375, and n = max gives 1.0.
    return n <= 0 || max <= 0 ? 0.0 : 0.25 + 0.75 * double(n) / double(max);
}

QColor text_colour(const QWidget *w) {
    return w->palette().color(QPalette::WindowText);
}

void small_font(QPainter &p) {
    QFont font = p.font();
    // Labels use 85 % of the painter's current point size.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    p.setFont(font);
}

}  // namespace

QColor shade(const QPalette &palette, double t) {
    if (t <= 0.0) {
        // An empty cell: a faint mark on the window's own background, seen in light and dark themes.
        return mix(palette.color(QPalette::Window), palette.color(QPalette::WindowText), 0.10);
    }
    // Above zero, t is clamped to 1, so a level of 0.25 moves a quarter of the way from Base
    // toward Highlight.
    return mix(palette.color(QPalette::Base), palette.color(QPalette::Highlight), std::clamp(t, 0.0, 1.0));
}

// The chart keeps a reference to texts, so that Texts object must outlive it. Mouse tracking lets
// tooltips follow the pointer with no button held.
Chart::Chart(const Texts &texts, QWidget *parent) : QWidget(parent), texts_(texts) {
    setMouseTracking(true);
}

bool Chart::event(QEvent *event) {
    if (event->type() == QEvent::ToolTip) {
        // Qt delivers ToolTip events as QHelpEvent, which makes this downcast valid.
        auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = tip_at(help->pos());
        // Where tip_at has nothing, a tooltip already showing is hidden and the event is ignored;
        // either way it is consumed here and not passed to QWidget.
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            QToolTip::showText(help->globalPos(), tip, this);
        }
        return true;
    }
    return QWidget::event(event);
}

// ---- calendar ----

void CalendarChart::set_data(const QMap<QString, qint64> &per_day, const QDate &today) {
    per_day_ = per_day;
    today_ = today;
    max_ = 0;
    // Only days from the first drawn Monday on count toward max_, so older entries in the map do
    // not dim the visible squares; lowerBound works on the string keys because yyyy-MM-dd sorts
    // like the dates.
    const QString first = first_day().toString(DAY_FORMAT);
    for (auto it = per_day_.lowerBound(first); it != per_day_.end(); ++it) {
        max_ = std::max(max_, it.value());
    }
    update();
}

QSize CalendarChart::sizeHint() const {
    // At this hint each square is 16 px (14 drawn plus the gap): 28 + 53 × 16 = 876 wide, 18 + 7 ×
    // 16 = 130 high.
    return {int(LEFT + WEEKS * 16), int(TOP + 7 * 16)};
}

QDate CalendarChart::first_day() const {
    // First the Monday of today's week (dayOfWeek runs from 1 for Monday to 7 for Sunday), then 52
    // weeks back, so column 52 is the current, possibly partial, week. A Wednesday steps back 2
    // days, then 364.
    return today_.addDays(1 - today_.dayOfWeek()).addDays(-7 * static_cast<qint64>(WEEKS - 1));
}

QRectF CalendarChart::cell(int week, int weekday) const {
    // Squares stay square: the side is the smaller of the room per week and per weekday, never
    // below 4 px. At 876 × 130 both give 16.
    const double size = std::max(4.0, std::min((width() - LEFT) / WEEKS, (height() - TOP) / 7));
    // Centred in the room the layout gives.
    const double left = LEFT + std::max(0.0, (width() - LEFT - WEEKS * size) / 2);
    return {left + week * size, TOP + weekday * size, size - GAP, size - GAP};
}

QDate CalendarChart::day_at(QPointF pos) const {
    if (!today_.isValid()) {
        return {};
    }
    // A linear scan of all 371 squares; the first one containing pos wins, and a day after today,
    // which is not drawn, gives an invalid date.
    for (int week = 0; week < WEEKS; ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            if (cell(week, weekday).contains(pos)) {
                const QDate day = first_day().addDays(7 * week + weekday);
                return day <= today_ ? day : QDate();
            }
        }
    }
    return {};
}

QPointF CalendarChart::centre_of(const QDate &day) const {
    // Example: the Wednesday of the second column is 9 days after first_day, giving week 1,
    // weekday 2. Days before first_day or after today fall outside.
    const qint64 offset = today_.isValid() ? first_day().daysTo(day) : -1;
    if (offset < 0 || day > today_) {
        return {-1, -1};
    }
    return cell(int(offset / 7), int(offset % 7)).center();
}

QString CalendarChart::tip_at(QPointF pos) const {
    const QDate day = day_at(pos);
    if (!day.isValid()) {
        return {};
    }
    const QString key = day.toString(DAY_FORMAT);
    // A day missing from the map counts as 0.
    return texts_.day(key, per_day_.value(key));
}

void CalendarChart::paintEvent(QPaintEvent *) {
    // Until the first set_data there is no today, so nothing is drawn.
    if (!today_.isValid()) {
        return;
    }
    QPainter p(this);
    small_font(p);
    p.setPen(Qt::NoPen);
    const QDate first = first_day();
    int last_month = 0;
    for (int week = 0; week < WEEKS; ++week) {
        for (int weekday = 0; weekday < 7; ++weekday) {
            const QDate day = first.addDays(7 * week + weekday);
            // Only the last column reaches past today; leaving the inner loop there stops the
            // squares but still lets that column's month label run.
            if (day > today_) {
                break;
            }
            p.setBrush(shade(palette(), level(per_day_.value(day.toString(DAY_FORMAT)), max_)));
            p.drawRect(cell(week, weekday));
        }
        // The month's short name over the week that holds its first day.
        const QDate monday = first.addDays(7 * static_cast<qint64>(week));
        // The week's Sunday decides: if it falls on day 1 to 7 of its month, this column holds
        // that month's first day. last_month keeps the same month from being labelled twice in a
        // row.
        const int month = monday.addDays(6).month();
        if (month != last_month && monday.addDays(6).day() <= 7) {
            p.setPen(text_colour(this));
            // Baseline 13 sits inside the 18 px TOP band.
            p.drawText(QPointF(cell(week, 0).left(), 13), texts_.month_name(month));
            p.setPen(Qt::NoPen);
            last_month = month;
        }
    }
    p.setPen(text_colour(this));
    // Only rows 0, 2 and 4 are named (Monday, Wednesday and Friday, with weekday 0 as Monday), in
    // the LEFT band beside the first column.
    for (const int weekday : {0, 2, 4}) {
        const QRectF row = cell(0, weekday);
        p.drawText(QRectF(row.left() - LEFT, row.top() - 2, LEFT - 2, row.height() + 4),
                   Qt::AlignVCenter | Qt::AlignLeft, texts_.weekday_name(weekday));
    }
}

void CalendarChart::mouseReleaseEvent(QMouseEvent *event) {
    // Only a left-button release over a drawn day emits; the event goes on to QWidget in every
    // case.
    const QDate day = day_at(event->position());
    if (event->button() == Qt::LeftButton && day.isValid()) {
        Q_EMIT day_clicked(day.toString(DAY_FORMAT));
    }
    QWidget::mouseReleaseEvent(event);
}

// ---- prompts per source over time ----

void SourceBarsChart::set_data(const library_stats::SourceSeries &series) {
    series_ = series;
    max_ = 0;
    // The scale is the tallest stacked bar, a period's sum over all sources, not the largest
    // single count.
    for (const auto &row : series_.counts) {
        qint64 sum = 0;
        for (const qint64 n : row) {
            sum += n;
        }
        max_ = std::max(max_, sum);
    }
    update();
}

QRectF SourceBarsChart::plot() const {
    // Margins: 36 px on the left for the scale label, 8 on top, 44 below for the period labels and
    // the legend.
    return QRectF(36, 8, width() - 44, height() - 8 - 44);
}

QRectF SourceBarsChart::segment(int period, int source) const {
    const QRectF area = plot();
    // With no data the empty rectangle has height 0, which both tip_at and paintEvent skip.
    if (max_ == 0 || series_.periods.isEmpty()) {
        return {};
    }
    const double slot = area.width() / double(series_.periods.size());
    // Each counts row is read at indices 0 to source, so it needs an entry for every name in
    // sources.
    const auto &row = series_.counts[size_t(period)];
    // Segments stack in source order from the axis up; those before source lie below it. Example:
    // max_ 100, plot height 188, row {50, 30}: unit 1.88, so source 1 starts 94 px above the axis
    // and is 56.4 px tall.
    qint64 below = 0;
    for (int s = 0; s < source; ++s) {
        below += row[size_t(s)];
    }
    const double unit = area.height() / double(max_);
    const double bottom = area.bottom() - double(below) * unit;
    const double h = double(row[size_t(source)]) * unit;
    // Bars 6 px wide or less lose their side gaps, and a segment is never under 1 px wide.
    const double inset = slot > 6 ? GAP / 2 : 0;
    return {area.left() + slot * period + inset, bottom - h, std::max(1.0, slot - 2 * inset), h};
}

QString SourceBarsChart::source_name(int source) const {
    const QString &name = series_.sources[source];
    // The folded bucket's key is shown as the translated name from Texts.
    return name == library_stats::OTHER ? texts_.other : name;
}

QString SourceBarsChart::tip_at(QPointF pos) const {
    for (int period = 0; period < series_.periods.size(); ++period) {
        for (int source = 0; source < series_.sources.size(); ++source) {
            const QRectF r = segment(period, source);
            if (r.height() > 0 && r.contains(pos)) {
                return texts_.period(series_.periods[period], source_name(source),
                                     series_.counts[size_t(period)][size_t(source)]);
            }
        }
    }
    return {};
}

void SourceBarsChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    small_font(p);
    const QRectF area = plot();
    const int n = int(series_.sources.size());
    // The biggest source takes the full hue, each next one a lighter step.
    const auto colour = [&](int source) {
        // With five sources t runs 1.0, 0.8, 0.6, 0.4, 0.2; a single source gets 1.0 because the
        // divisor is at least 1.
        return shade(palette(), 1.0 - 0.8 * double(source) / double(std::max(1, n - 1)));
    };
    p.setPen(text_colour(this));
    p.drawLine(area.bottomLeft(), area.bottomRight());
    // Only the top of the scale (max_) and the first and last periods are labelled.
    p.drawText(QRectF(0, area.top() - 6, 32, 14), Qt::AlignRight, QString::number(max_));
    if (!series_.periods.isEmpty()) {
        p.drawText(QRectF(area.left(), area.bottom() + 2, area.width() / 2, 14), Qt::AlignLeft,
                   series_.periods.front());
        p.drawText(QRectF(area.center().x(), area.bottom() + 2, area.width() / 2, 14), Qt::AlignRight,
                   series_.periods.back());
    }
    p.setPen(QPen(palette().color(QPalette::Base), 1));  // a thin line between neighbouring segments
    for (int period = 0; period < series_.periods.size(); ++period) {
        for (int source = 0; source < n; ++source) {
            const QRectF r = segment(period, source);
            if (r.height() > 0) {
                p.setBrush(colour(source));
                p.drawRect(r);
            }
        }
    }
    // The legend, in rows under the axis.
    double x = area.left();
    // The legend starts 20 px below the axis, under the period labels drawn from bottom + 2.
    double y = area.bottom() + 20;
    const QFontMetricsF metrics(p.font());
    for (int source = 0; source < n; ++source) {
        const QString name = source_name(source);
        // An entry takes its swatch lead of 14 px, the name, then 10 px of space.
        const double w = 14 + metrics.horizontalAdvance(name) + 10;
        // A new row starts when the entry would pass the right edge, except at the start of a row,
        // so a name wider than the widget still gets drawn on a row of its own.
        if (x + w > width() && x > area.left()) {
            x = area.left();
            y += 12;
        }
        p.setPen(Qt::NoPen);
        p.setBrush(colour(source));
        p.drawRect(QRectF(x, y + 1, 9, 9));
        p.setPen(text_colour(this));
        p.drawText(QPointF(x + 13, y + 9), name);
        x += w;
    }
}

// ---- day of the week and hour ----

void WeekHoursChart::set_data(const library_stats::WeekHourGrid &grid) {
    grid_ = grid;
    max_ = 0;
    // max_ is the busiest of the 7 × 24 cells.
    for (const auto &row : grid_) {
        for (const qint64 n : row) {
            max_ = std::max(max_, n);
        }
    }
    update();
}

QRectF WeekHoursChart::cell(int weekday, int hour) const {
    // The grid fills the widget apart from 36 px on the left for weekday names and 16 px on top
    // for hours; unlike the calendar's squares, the cells stretch to any shape.
    constexpr double left = 36;
    constexpr double top = 16;
    const double w = (width() - left) / 24.0;
    const double h = (height() - top) / 7.0;
    return {left + hour * w, top + weekday * h, w - GAP, h - GAP};
}

QString WeekHoursChart::tip_at(QPointF pos) const {
    for (int weekday = 0; weekday < 7; ++weekday) {
        for (int hour = 0; hour < 24; ++hour) {
            if (cell(weekday, hour).contains(pos)) {
                return texts_.hour(weekday, hour, grid_[size_t(weekday)][size_t(hour)]);
            }
        }
    }
    return {};
}

void WeekHoursChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    small_font(p);
    p.setPen(text_colour(this));
    // Hours 0, 3, … 21 are labelled above the first row.
    for (int hour = 0; hour < 24; hour += 3) {
        p.drawText(QPointF(cell(0, hour).left(), 12), QString::number(hour));
    }
    for (int weekday = 0; weekday < 7; ++weekday) {
        const QRectF row = cell(weekday, 0);
        p.drawText(QRectF(0, row.top(), 32, row.height()), Qt::AlignVCenter | Qt::AlignLeft,
                   texts_.weekday_name(weekday));
    }
    p.setPen(Qt::NoPen);
    for (int weekday = 0; weekday < 7; ++weekday) {
        for (int hour = 0; hour < 24; ++hour) {
            p.setBrush(shade(palette(), level(grid_[size_t(weekday)][size_t(hour)], max_)));
            p.drawRect(cell(weekday, hour));
        }
    }
}

// ---- lengths ----

void LengthChart::set_data(const library_stats::Lengths &lengths) {
    lengths_ = lengths;
    // Bars are scaled against the fullest bucket.
    max_ = *std::max_element(lengths_.buckets.begin(), lengths_.buckets.end());
    update();
}

QRectF LengthChart::bar(size_t bucket) const {
    // 36 px on the left for the scale label, 20 px below for the bucket bounds.
    const QRectF area(36, 8, width() - 44, height() - 8 - 20);
    const double slot = area.width() / double(lengths_.buckets.size());
    // Heights are proportional: a bucket half of max_ gets half the plot height, and with max_ 0
    // every bar is flat.
    const double h = max_ == 0 ? 0.0 : area.height() * double(lengths_.buckets[bucket]) / double(max_);
    return {area.left() + slot * double(bucket) + GAP, area.bottom() - h, slot - 2 * GAP, h};
}

QString LengthChart::tip_at(QPointF pos) const {
    for (size_t bucket = 0; bucket < lengths_.buckets.size(); ++bucket) {
        // The test below accepts any y from the widget's top down to the bar's base, within the
        // bar's drawn width; the gaps between bars answer nothing.
        const QRectF r = bar(bucket);
        // The whole column answers, so that an empty or low bar is easy to point at.
        if (pos.x() >= r.left() && pos.x() <= r.right() && pos.y() <= r.bottom() && pos.y() >= 0) {
            return texts_.length(bucket, lengths_.buckets[bucket]);
        }
    }
    return {};
}

void LengthChart::paintEvent(QPaintEvent *) {
    QPainter p(this);
    small_font(p);
    p.setPen(text_colour(this));
    p.drawText(QRectF(0, 2, 32, 14), Qt::AlignRight, QString::number(max_));
    for (size_t bucket = 0; bucket < lengths_.buckets.size(); ++bucket) {
        const QRectF r = bar(bucket);
        p.setPen(text_colour(this));
        p.drawText(QRectF(r.left() - GAP, r.bottom() + 2, r.width() + 2 * GAP, 16), Qt::AlignHCenter,
                   QString::number(library_stats::LENGTH_BOUNDS[bucket]));
        p.setPen(Qt::NoPen);
        p.setBrush(shade(palette(), level(lengths_.buckets[bucket], max_)));
        p.drawRect(r);
    }
}

}  // namespace stats_charts
