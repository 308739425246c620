/*
 * Builds the statistics dialog and fills it with figures read from the library, either at once on
 * the calling thread or on a worker thread. make_texts and build run once in the constructor.
 * show_figures and load_figures both end in apply, which stores the figures and hands each part to
 * its chart or label. generation_ counts the readings asked for, so a worker's result is shown
 * only if no newer reading began meanwhile. workers_ holds the threads not yet cleaned up, and the
 * destructor waits for them.
 */
#include "ui/stats_view.h"

#include "core/library/database.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QThread>
#include <QVBoxLayout>

#include <memory>

namespace {

QLocale locale_of(const I18n &i18n) {
    // Only the language code "zh" picks Chinese; any other language gets US English for day and
    // month names.
    return i18n.current_lang() == QLatin1String("zh") ? QLocale(QLocale::Chinese, QLocale::China)
                                                      : QLocale(QLocale::English, QLocale::UnitedStates);
}

int percent(qint64 part, qint64 whole) {
    // Rounds half up: 1 of 3 gives 33, and 2 of 3 gives (200 + 1) / 3 = 67; a zero whole gives 0.
    // Rounded shares need not add up to 100.
    return whole == 0 ? 0 : int((part * 100 + whole / 2) / whole);
}

QGroupBox *group(const QString &title, QWidget *content, QWidget *parent) {
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    // Adding the content to the layout reparents it into the box.
    layout->addWidget(content);
    return box;
}

}  // namespace

StatsView::StatsView(const I18n &i18n, PromptStorage &storage, QWidget *parent)
    : BaseDialog(i18n, parent), storage_(storage) {
    setWindowTitle(i18n.t("stats_title"));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    // The texts are filled before the charts are built, and every chart keeps a reference to
    // texts_.
    make_texts();
    build();
}

void StatsView::make_texts() {
    const I18n &t = i18n();
    const QLocale locale = locale_of(t);
    // These lambdas hold the dialog's I18n by reference, so it must outlive the dialog; the locale
    // is held by value.
    texts_.day = [&t](const QString &day, qint64 n) {
        return t.tr("stats_day_tip", {{"day", day}, {"n", n}});
    };
    texts_.period = [&t](const QString &period, const QString &source, qint64 n) {
        return t.tr("stats_period_tip", {{"period", period}, {"source", source}, {"n", n}});
    };
    // QLocale numbers days from 1 for Monday to 7 for Sunday, and the charts from 0 for Monday,
    // hence the + 1.
    texts_.weekday_name = [locale](int weekday) { return locale.dayName(weekday + 1, QLocale::ShortFormat); };
    texts_.month_name = [locale](int month) { return locale.monthName(month, QLocale::ShortFormat); };
    // Hours are zero-padded to two digits, so 7 becomes "07".
    texts_.hour = [&t, locale](int weekday, int hour, qint64 n) {
        return t.tr("stats_hour_tip", {{"day", locale.dayName(weekday + 1, QLocale::LongFormat)},
                                       {"hour", QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0'))},
                                       {"n", n}});
    };
    texts_.length = [&t](size_t bucket, qint64 n) {
        const auto &bounds = library_stats::LENGTH_BOUNDS;
        // Every bucket but the last is a closed range ending one below the next bound (bounds 0,
        // 50, 200 would make bucket 1 read 50 to 199); the last one has no upper end.
        if (bucket + 1 < bounds.size()) {
            return t.tr("stats_length_tip",
                        {{"from", bounds[bucket]}, {"to", bounds[bucket + 1] - 1}, {"n", n}});
        }
        return t.tr("stats_length_tip_open", {{"from", bounds[bucket]}, {"n", n}});
    };
    texts_.other = t.t("stats_other");
}

void StatsView::build() {
    // A two-column grid: the summary and the calendar each span both columns in rows 0 and 1; row
    // 2 holds sources and week hours, row 3 lengths with medians and the habits; rows 2 and 3
    // share the spare height.
    auto *layout = new QGridLayout(this);
    c_.summary = new QLabel(this);
    layout->addWidget(c_.summary, 0, 0, 1, 2);
    c_.calendar = new stats_charts::CalendarChart(texts_, this);
    // The calendar's signal is forwarded straight to this dialog's day_chosen.
    connect(c_.calendar, &stats_charts::CalendarChart::day_clicked, this, &StatsView::day_chosen);
    c_.calendar->setCursor(Qt::PointingHandCursor);
    // The calendar never gets shorter than its hint.
    c_.calendar->setMinimumHeight(c_.calendar->sizeHint().height());
    layout->addWidget(group(i18n().t("stats_calendar") + QStringLiteral(" · ") + i18n().t("stats_click_hint"),
                            c_.calendar, this),
                      1, 0, 1, 2);
    c_.sources = new stats_charts::SourceBarsChart(texts_, this);
    layout->addWidget(group(i18n().t("stats_sources"), c_.sources, this), 2, 0);
    c_.week_hours = new stats_charts::WeekHoursChart(texts_, this);
    layout->addWidget(group(i18n().t("stats_week_hours"), c_.week_hours, this), 2, 1);
    auto *length_box = new QWidget(this);
    auto *length_layout = new QVBoxLayout(length_box);
    length_layout->setContentsMargins(0, 0, 0, 0);
    c_.lengths = new stats_charts::LengthChart(texts_, length_box);
    c_.medians = new QLabel(length_box);
    c_.medians->setWordWrap(true);
    length_layout->addWidget(c_.lengths, 1);
    length_layout->addWidget(c_.medians);
    layout->addWidget(group(i18n().t("stats_lengths"), length_box, this), 3, 0);
    auto *habits = new QWidget(this);
    auto *habits_layout = new QVBoxLayout(habits);
    habits_layout->setContentsMargins(0, 0, 0, 0);
    c_.streak = new QLabel(habits);
    c_.languages = new QLabel(habits);
    c_.reused = new QListWidget(habits);
    c_.reused->setMinimumHeight(90);
    habits_layout->addWidget(c_.streak);
    habits_layout->addWidget(c_.languages);
    habits_layout->addWidget(new QLabel(i18n().t("stats_reused_head"), habits));
    habits_layout->addWidget(c_.reused, 1);
    layout->addWidget(group(i18n().t("stats_habits"), habits, this), 3, 1);
    layout->setRowStretch(2, 1);
    layout->setRowStretch(3, 1);
}

StatsView::~StatsView() {
    // A worker whose finished handler has run was already removed from the list; each one left is
    // waited for here so that no thread is deleted while running.
    for (QThread *worker : std::as_const(workers_)) {
        worker->wait();
        delete worker;
    }
}

void StatsView::show_figures(const library_stats::Filters &filters, const QDate &today) {
    // Bumping the generation drops any worker result still pending, so this reading stays on
    // screen.
    ++generation_;
    library_stats::Figures figures;
    QString error;
    try {
        // Runs on the calling thread through the dialog's own connection; on a StorageError the
        // figures stay default-built and the error is shown.
        figures = library_stats::LibraryStats(storage_.connection()).all(filters);
    } catch (const StorageError &e) {
        error = e.message();
    }
    apply(std::move(figures), error, filters, today);
}

void StatsView::load_figures(const library_stats::Filters &filters, const QDate &today) {
    struct Reading {
        library_stats::Figures figures;
        QString error;
    };
    const quint64 generation = ++generation_;
    loading_ = true;
    c_.summary->setText(i18n().t("stats_loading"));
    // The worker fills this and the finished handler reads it; the handler only runs after the
    // worker has ended.
    auto reading = std::make_shared<Reading>();
    QThread *worker = QThread::create([path = storage_.db_path(), filters, reading] {
        try {
            // The worker opens its own read-only PromptStorage on the same database path and does
            // not use storage_.
            PromptStorage library(path, system_clock(), PromptStorage::OpenMode::ReadOnly);
            reading->figures = library_stats::LibraryStats(library.connection()).all(filters);
        } catch (const StorageError &e) {
            reading->error = e.message();
        } catch (const std::exception &e) {
            reading->error = QString::fromUtf8(e.what());
        }
    });
    workers_.append(worker);
    // Delivered on this (the GUI) thread once the worker has ended.
    connect(worker, &QThread::finished, this, [this, worker, generation, reading, filters, today] {
        workers_.removeOne(worker);
        worker->deleteLater();
        if (generation == generation_) {
            apply(std::move(reading->figures), reading->error, filters, today);
        }
    });
    worker->start();
}

void StatsView::apply(library_stats::Figures figures, const QString &error,
                      const library_stats::Filters &filters, const QDate &today) {
    loading_ = false;
    figures_ = std::move(figures);
    // A null error means success; any non-null message, even an empty one, replaces the summary.
    if (!error.isNull()) {
        c_.summary->setText(i18n().tr("stats_load_fail", {{"err", error}}));
    }
    // If any of the four filters is set, a note is added that the figures cover only the rows the
    // filters let through.
    const bool filtered = !filters.source.isEmpty() || !filters.since.isEmpty() || !filters.until.isEmpty() ||
                          !filters.search.isEmpty();
    QString summary =
        figures_.total == 0
            ? i18n().t("stats_empty")
            : i18n().tr("stats_total", {{"n", figures_.total}, {"days", figures_.per_day.size()}});
    if (filtered) {
        summary += QStringLiteral("  ") + i18n().t("stats_filter_note");
    }
    if (error.isNull()) {
        c_.summary->setText(summary);
    }
    // The charts get data even after an error, and then show the default figures.
    c_.calendar->set_data(figures_.per_day, today);
    c_.sources->set_data(figures_.series);
    c_.week_hours->set_data(figures_.week_hours);
    c_.lengths->set_data(figures_.lengths);
    QStringList medians;
    for (const auto &[source, median] : figures_.lengths.median_by_source) {
        // Each entry is the source, a space, then its median rounded to a whole number.
        medians << QStringLiteral("%1 %2").arg(source).arg(qRound64(median));
    }
    c_.medians->setText(medians.isEmpty() ? QString()
                                          : i18n().t("stats_median_head") + QStringLiteral(" ") +
                                                medians.join(QStringLiteral(" · ")));
    show_habits();
    Q_EMIT figures_shown();
}

void StatsView::show_habits() {
    const library_stats::Habits &h = figures_.habits;
    // A streak of 0 has its own text rather than a zero count.
    c_.streak->setText(h.longest_streak == 0
                           ? i18n().t("stats_streak_none")
                           : i18n().tr("stats_streak", {{"n", h.longest_streak}, {"day", h.streak_start}}));
    // The three shares are taken of the sum of these three counts; with a sum of 0 each shows 0.
    const qint64 total = h.chinese + h.english + h.other;
    c_.languages->setText(i18n().tr("stats_languages", {{"zh", percent(h.chinese, total)},
                                                        {"en", percent(h.english, total)},
                                                        {"other", percent(h.other, total)}}));
    // The list is rebuilt on every call.
    c_.reused->clear();
    for (const library_stats::Reused &r : h.reused) {
        auto *item = new QListWidgetItem(
            i18n().tr("stats_reused_item", {{"n", r.count}, {"text", r.preview}}), c_.reused);
        // The tooltip shows the first ten characters of last_used.
        item->setToolTip(i18n().tr("stats_reused_tip", {{"day", r.last_used.left(10)}}));
    }
    // A single placeholder item stands in for an empty list.
    if (h.reused.empty()) {
        new QListWidgetItem(i18n().t("stats_reused_none"), c_.reused);
    }
}
