#pragma once

#include "core/library/library_stats.h"
#include "ui/dialogs.h"
#include "ui/stats_charts.h"

#include <QDate>
#include <QList>

class PromptStorage;
class QLabel;
class QListWidget;
class QThread;

// The statistics of the library in pictures: the calendar of the last twelve months, prompts per
// source over time, the hours of the week, the lengths and the habits. A window of its own beside
// the main window; a click on a day asks for that day in the main window.
//
// The figures come in one pass over an index and one over the texts (bench_stats measures them;
// docs/statistics.md).
class StatsView : public BaseDialog {
    Q_OBJECT
public:
    StatsView(const I18n &i18n, PromptStorage &storage, QWidget *parent = nullptr);
    // Waits for a reading still under way.
    ~StatsView() override;

    // Reads and shows the figures of the rows the filters let through; `today` ends the calendar.
    void show_figures(const library_stats::Filters &filters, const QDate &today = QDate::currentDate());
    // The same, read on a worker thread through a read-only connection of its own, so that the window
    // never waits for the library; the figures show when ready (figures_shown). A newer call wins.
    void load_figures(const library_stats::Filters &filters, const QDate &today = QDate::currentDate());
    bool loading() const { return loading_; }

    struct Charts {
        stats_charts::CalendarChart *calendar = nullptr;
        stats_charts::SourceBarsChart *sources = nullptr;
        stats_charts::WeekHoursChart *week_hours = nullptr;
        stats_charts::LengthChart *lengths = nullptr;
        QLabel *summary = nullptr;
        QLabel *medians = nullptr;
        QLabel *streak = nullptr;
        QLabel *languages = nullptr;
        QListWidget *reused = nullptr;
    };
    const Charts &charts() const { return c_; }
    const library_stats::Figures &figures() const { return figures_; }

Q_SIGNALS:
    // A day ("yyyy-MM-dd") of the calendar was clicked.
    void day_chosen(const QString &day);
    void figures_shown();

private:
    void build();
    void make_texts();
    void show_habits();
    // Shows figures read (or the error met reading them).
    void apply(library_stats::Figures figures, const QString &error, const library_stats::Filters &filters,
               const QDate &today);

    PromptStorage &storage_;
    stats_charts::Texts texts_;
    Charts c_;
    library_stats::Figures figures_;
    bool loading_ = false;
    quint64 generation_ = 0;  // of the newest reading asked for
    QList<QThread *> workers_;
};
