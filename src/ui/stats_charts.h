#pragma once

#include "core/library/library_stats.h"

#include <QDate>
#include <QWidget>

#include <functional>

// The figures of the statistics view, each a small widget that paints itself with QPainter in logical
// coordinates (sharp at any display scale). Colours come from one hue, the palette's highlight, mixed
// into the window's base colour: light and dark themes alike, and no reliance on telling hues apart.
// Every number shows on hover.
namespace stats_charts {

// The tooltip texts of the charts, in the window's language.
struct Texts {
    std::function<QString(const QString &day, qint64 n)> day;
    std::function<QString(const QString &period, const QString &source, qint64 n)> period;
    std::function<QString(int weekday, int hour, qint64 n)> hour;  // weekday 0 = Monday
    std::function<QString(size_t bucket, qint64 n)> length;
    std::function<QString(int weekday)> weekday_name;  // short
    std::function<QString(int month)> month_name;      // short, 1..12
    QString other;                                     // the folded sources
};

// Share t (0..1) of the highlight mixed into the base colour; t = 0 is the colour of an empty cell.
QColor shade(const QPalette &palette, double t);

// A chart: the tooltip of the point under the mouse, and its preferred size.
class Chart : public QWidget {
    Q_OBJECT
public:
    explicit Chart(const Texts &texts, QWidget *parent = nullptr);
    // What the tooltip says at `pos` (widget coordinates); empty where nothing is.
    virtual QString tip_at(QPointF pos) const = 0;

protected:
    bool event(QEvent *event) override;
    const Texts &texts_;
};

// One square per day of the last 53 weeks up to `today`, a column per week from Monday to Sunday,
// shaded by the day's count; a click on a day reports it.
class CalendarChart : public Chart {
    Q_OBJECT
public:
    static constexpr int WEEKS = 53;
    static constexpr double LEFT = 28;  // room for the names of the days
    static constexpr double TOP = 18;   // room for the names of the months
    using Chart::Chart;
    void set_data(const QMap<QString, qint64> &per_day, const QDate &today);
    // The day drawn at `pos`, or an invalid date.
    QDate day_at(QPointF pos) const;
    // Where the day is drawn (its square's centre), for tests; (-1, -1) outside the calendar.
    QPointF centre_of(const QDate &day) const;
    QString tip_at(QPointF pos) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void day_clicked(const QString &day);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QRectF cell(int week, int weekday) const;
    QDate first_day() const;
    QMap<QString, qint64> per_day_;
    QDate today_;
    qint64 max_ = 0;
};

// Stacked bars, one per period, a segment per source (most prompts at the bottom), with a legend.
class SourceBarsChart : public Chart {
    Q_OBJECT
public:
    using Chart::Chart;
    void set_data(const library_stats::SourceSeries &series);
    QString tip_at(QPointF pos) const override;
    QSize sizeHint() const override { return {460, 240}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF plot() const;
    QRectF segment(int period, int source) const;
    QString source_name(int source) const;
    library_stats::SourceSeries series_;
    qint64 max_ = 0;
};

// Seven rows (Monday first) of 24 hours, shaded by count.
class WeekHoursChart : public Chart {
    Q_OBJECT
public:
    using Chart::Chart;
    void set_data(const library_stats::WeekHourGrid &grid);
    QString tip_at(QPointF pos) const override;
    QSize sizeHint() const override { return {460, 190}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF cell(int weekday, int hour) const;
    library_stats::WeekHourGrid grid_{};
    qint64 max_ = 0;
};

// A bar per length bucket.
class LengthChart : public Chart {
    Q_OBJECT
public:
    using Chart::Chart;
    void set_data(const library_stats::Lengths &lengths);
    QString tip_at(QPointF pos) const override;
    QSize sizeHint() const override { return {460, 190}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRectF bar(size_t bucket) const;
    library_stats::Lengths lengths_;
    qint64 max_ = 0;
};

}  // namespace stats_charts
