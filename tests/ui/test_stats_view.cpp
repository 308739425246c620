// The statistics view on a small seeded library: every figure paints its data in the highlight's hue
// (and nothing of it without data), every figure answers with its numbers on hover, and a click on a
// day of the calendar asks for that day.

#include "core/library/database.h"
#include "core/settings/i18n.h"
#include "manual_clock.h"
#include "ui/stats_view.h"

#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Renders the widget off screen into a transparent image of its own size and counts the pixels
// whose colour matches exactly. Blended edge pixels do not count, so a chart passes only if some
// area is filled with the pure shade.
qint64 pixels_of(QWidget *w, const QColor &colour) {
    QImage image(w->size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    w->render(&image);
    qint64 n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            n += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
        }
    }
    return n;
}

// Every tooltip the chart gives, sampled over its area.
QSet<QString> tips_of(const stats_charts::Chart *chart) {
    // Samples every second pixel in both directions and keeps each distinct non-empty tooltip. An
    // area narrower than two pixels could be missed.
    QSet<QString> tips;
    for (int y = 0; y < chart->height(); y += 2) {
        for (int x = 0; x < chart->width(); x += 2) {
            const QString tip = chart->tip_at(QPointF(x, y));
            if (!tip.isEmpty()) {
                tips.insert(tip);
            }
        }
    }
    return tips;
}

// Reads the figures straight from the store's connection with an empty filter. This serves as the
// reference that the view's own reading must equal.
library_stats::Figures stats_of(PromptStorage &store) {
    return library_stats::LibraryStats(store.connection()).all({});
}

}  // namespace

class TestStatsView : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The store stamps prompts with this clock, so save() can place each prompt on a chosen day
    // and hour.
    ManualClock clock_;
    std::unique_ptr<PromptStorage> store_;
    // A fixed "today", so the calendar's extent and its today cell do not depend on the real date.
    const QDate today_{2025, 3, 14};  // a Friday

    void save(const QDate &day, int hour, const QString &source, const QString &text) {
        clock_.set(QDateTime(day, QTime(hour, 0)));
        store_->save_prompt(text, source, std::nullopt, {}, {}, true);
    }

    // One prompt of Kimi on Monday 10 March and one of Cursor the day after, both at 9 o'clock.
    void save_kimi_and_cursor() {
        save(QDate(2025, 3, 10), 9, QStringLiteral("Kimi"),
             QStringLiteral("A prompt for Kimi about the weekly report."));
        save(QDate(2025, 3, 11), 9, QStringLiteral("Cursor"),
             QStringLiteral("A prompt for Cursor about the parser code."));
    }

private Q_SLOTS:
    void init() {
        // Data rows share a test function name and therefore the same file. The old store is
        // closed before the file is deleted, so each row starts from an empty library.
        store_.reset();
        const QString path =
            dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".db"));
        QFile::remove(path);
        store_ = std::make_unique<PromptStorage>(path, clock_);
    }
    void cleanup() { store_.reset(); }

    void figuresDrawTheirData_data() {
        QTest::addColumn<QString>("lang");
        QTest::newRow("en") << QStringLiteral("en");
        QTest::newRow("zh") << QStringLiteral("zh");
    }
    // Six prompts in all: three on Monday at 9 and three on Tuesday. The text "again" is saved
    // twice, and one text is Chinese.
    void figuresDrawTheirData() {
        QFETCH(QString, lang);
        const QString again =
            QStringLiteral("Summarise the meeting notes below in five short bullet points.");
        // Three prompts on Monday 10 March at 9 o'clock, one the day after, one Chinese.
        for (int i = 0; i < 3; ++i) {
            save(QDate(2025, 3, 10), 9, QStringLiteral("Kimi"),
                 QStringLiteral("Prompt %1 about the release plan, long enough to keep.").arg(i));
        }
        save(QDate(2025, 3, 11), 14, QStringLiteral("Cursor"), again);
        save(QDate(2025, 3, 11), 15, QStringLiteral("Kimi"), again);
        save(QDate(2025, 3, 11), 16, QStringLiteral("Kimi"),
             QStringLiteral("请把下面这段会议记录整理成五条简短的要点，谢谢。"));

        I18n i18n(lang);
        StatsView view(i18n, *store_);
        view.resize(1100, 820);
        view.show_figures({}, today_);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const StatsView::Charts &c = view.charts();
        // The full-strength highlight shade, the colour each chart is expected to use for its
        // data.
        const QColor full = stats_charts::shade(view.palette(), 1.0);
        for (QWidget *chart :
             std::initializer_list<QWidget *>{c.calendar, c.sources, c.week_hours, c.lengths}) {
            // The class name labels which chart failed.
            QVERIFY2(pixels_of(chart, full) > 0, chart->metaObject()->className());
        }
        QVERIFY(c.summary->text().contains(QStringLiteral("6")));
        // Monday and Tuesday are consecutive days with prompts, so the streak is 2 and starts on
        // 10 March.
        QCOMPARE(c.streak->text(),
                 i18n.tr("stats_streak", {{"n", 2}, {"day", QStringLiteral("2025-03-10")}}));
        // One Chinese prompt out of six is 16.7 %, shown rounded as 17 %.
        QVERIFY(c.languages->text().contains(QStringLiteral("17%")));  // one Chinese prompt of six
        QCOMPARE(c.reused->count(), 1);
        // Only the twice-saved text repeats, so the list has one entry, counted "2×".
        QVERIFY(c.reused->item(0)->text().startsWith(QStringLiteral("2×")));

        // Numbers on hover, in the view's language.
        const QString monday = QStringLiteral("2025-03-10");
        QCOMPARE(c.calendar->tip_at(c.calendar->centre_of(QDate(2025, 3, 10))),
                 i18n.tr("stats_day_tip", {{"day", monday}, {"n", 3}}));
        // Today has no prompts but is still drawn, with a count of 0.
        QCOMPARE(c.calendar->tip_at(c.calendar->centre_of(today_)),
                 i18n.tr("stats_day_tip", {{"day", today_.toString(Qt::ISODate)}, {"n", 0}}));
        // centre_of gives a negative x for a day that is not drawn.
        QVERIFY(c.calendar->centre_of(today_.addDays(1)).x() < 0);  // the future is not drawn
        // The period labelled 10 March holds all five prompts of that source: three from Monday
        // and two from Tuesday. So the period spans more than one day.
        QVERIFY(tips_of(c.sources).contains(
            i18n.tr("stats_period_tip", {{"period", monday}, {"source", QStringLiteral("Kimi")}, {"n", 5}})));
        const QLocale locale =
            lang == QLatin1String("zh") ? QLocale(QLocale::Chinese) : QLocale(QLocale::English);
        // Monday at hour 09 holds the three Monday prompts. The day name follows the view's
        // language.
        QVERIFY(
            tips_of(c.week_hours)
                .contains(i18n.tr("stats_hour_tip",
                                  {{"day", locale.dayName(1)}, {"hour", QStringLiteral("09")}, {"n", 3}})));
        // The English texts are 53 and 62 characters long, so all five fall in the 50–99 band. The
        // Chinese one is shorter and falls below it.
        QVERIFY(
            tips_of(c.lengths).contains(i18n.tr("stats_length_tip", {{"from", 50}, {"to", 99}, {"n", 5}})));
    }

    void emptyLibraryDrawsNoData() {
        I18n i18n(QStringLiteral("en"));
        StatsView view(i18n, *store_);
        view.resize(1100, 820);
        // The view is never shown here: rendering through pixels_of must work on a hidden widget.
        view.show_figures({}, today_);
        const QColor full = stats_charts::shade(view.palette(), 1.0);
        const StatsView::Charts &c = view.charts();
        for (QWidget *chart :
             std::initializer_list<QWidget *>{c.calendar, c.sources, c.week_hours, c.lengths}) {
            QCOMPARE(pixels_of(chart, full), 0);
        }
        // With no prompts, the summary and streak fall back to their empty texts.
        QCOMPARE(c.summary->text(), i18n.t("stats_empty"));
        QCOMPARE(c.streak->text(), i18n.t("stats_streak_none"));
    }

    void clickOnADayAsksForIt() {
        save(QDate(2025, 3, 12), 9, QStringLiteral("Kimi"),
             QStringLiteral("A prompt written on a Wednesday morning."));
        I18n i18n(QStringLiteral("en"));
        StatsView view(i18n, *store_);
        view.resize(1100, 820);
        view.show_figures({}, today_);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy chosen(&view, &StatsView::day_chosen);
        stats_charts::CalendarChart *calendar = view.charts().calendar;
        // A left click on a drawn day emits day_chosen once, with that day's ISO date.
        QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->centre_of(QDate(2025, 3, 12)).toPoint());
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.at(0).at(0).toString(), QStringLiteral("2025-03-12"));
        // Between the squares and beyond today nothing is asked for.
        QTest::mouseClick(calendar, Qt::LeftButton, {}, QPoint(2, 2));
        // A right click on the same day must not emit either.
        QTest::mouseClick(calendar, Qt::RightButton, {}, calendar->centre_of(QDate(2025, 3, 12)).toPoint());
        QCOMPARE(chosen.size(), 1);
    }

    // Read on a worker thread: the window shows that it reads, then the same figures as a reading on
    // the GUI thread; of two readings asked for in a row only the newest shows.
    void loadsOffTheGuiThread() {
        save_kimi_and_cursor();
        I18n i18n(QStringLiteral("en"));
        StatsView view(i18n, *store_);
        QSignalSpy shown(&view, &StatsView::figures_shown);
        // The first load is filtered to one source and is at once superseded by an unfiltered one.
        view.load_figures({QStringLiteral("Kimi"), {}, {}, {}}, today_);
        view.load_figures({}, today_);
        QVERIFY(view.loading());
        // Until the worker finishes, the summary shows the loading text.
        QCOMPARE(view.charts().summary->text(), i18n.t("stats_loading"));
        QTRY_VERIFY(!view.loading());
        // Only one figures_shown signal comes through. A total of 2 proves the newer, unfiltered
        // load won, because the filtered one would give 1.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(view.figures().total, 2);
        QCOMPARE(view.figures().per_day, stats_of(*store_).per_day);
        QCOMPARE(view.charts().summary->text(), i18n.tr("stats_total", {{"n", 2}, {"days", 2}}));
    }

    void filtersNarrowTheView() {
        save_kimi_and_cursor();
        I18n i18n(QStringLiteral("en"));
        StatsView view(i18n, *store_);
        // Filtering to the other source leaves one prompt and one series, and the summary states
        // that a filter is applied.
        view.show_figures({QStringLiteral("Cursor"), {}, {}, {}}, today_);
        QCOMPARE(view.figures().total, 1);
        QCOMPARE(view.figures().series.sources, QStringList{QStringLiteral("Cursor")});
        QVERIFY(view.charts().summary->text().contains(i18n.t("stats_filter_note")));
    }
};

QTEST_MAIN(TestStatsView)
#include "test_stats_view.moc"
