// The main window's list: capture intake (incremental insert and its fallbacks), the full load, the
// filters, the statistics line and the check bookkeeping. The window runs on a null desktop with
// capture stopped; captures are handed to the intake slot directly, and the library's clock is stepped.

#include "app_fixture.h"
#include "core/settings/i18n.h"
#include "core/settings/lang.h"
#include "manual_clock.h"
#include "platform/null/null_desktop.h"
#include "ui/main_window.h"
#include "ui/prompt_delegate.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace prompt_list;

namespace {

// Appends a fixed tail to the stem, so distinct stems give distinct texts that all clear the
// library's length bar; the stem stays at the front, which the keyword tests search for.
QString long_text(const QString &stem) {
    return stem + QStringLiteral(" — a prompt long enough to be kept by the library, surely.");
}

// One list row flattened for comparison: a header carries its day and record count, a record row
// its content with count 0, so a whole model compares as one QList<Row>.
struct Row {
    QString kind;
    QString date_or_content;
    qint64 count = 0;
    // The defaulted equality compares all three fields memberwise, which QCOMPARE on QList<Row>
    // relies on.
    bool operator==(const Row &) const = default;
};

// Reads the model through its public roles rather than its storage, so the checks see what a view
// sees: headers answer ROLE_DATE and ROLE_COUNT, record rows the PromptRecord under ROLE_PROMPT.
QList<Row> rows(const PromptListModel &model) {
    QList<Row> out;
    for (int i = 0; i < model.rowCount(); ++i) {
        const QModelIndex index = model.index(i);
        if (model.is_header(i)) {
            out.append({KIND_HEADER, index.data(ROLE_DATE).toString(), index.data(ROLE_COUNT).toLongLong()});
        } else {
            out.append({KIND_ITEM, index.data(ROLE_PROMPT).value<PromptRecord>().content, 0});
        }
    }
    return out;
}

}  // namespace

namespace QTest {
// Lets QCOMPARE print a mismatching Row as kind|text|count; QTest frees the returned string with
// delete[], hence the qstrdup of a temporary byte array.
template <>
char *toString(const Row &row) {
    return qstrdup(
        qPrintable(QString(row.kind + u'|' + row.date_or_content + u'|' + QString::number(row.count))));
}
}  // namespace QTest

// Each test builds a fresh library and main window over a hand-stepped clock, feeds captures
// through app_->take_capture or saves straight into storage, then reads the model, the status text
// and the source combo.
class TestMainWindow : public QObject {
    Q_OBJECT

    platform::NullDesktop desktop_;
    // Handed to the app, so at() decides the created_at of every record saved afterwards and with
    // it the day header the record falls under.
    ManualClock clock_;
    // Declared before window_, so members are destroyed window first; the window is built over
    // *app_ and must not outlive it.
    std::unique_ptr<app::Application> app_;
    std::unique_ptr<MainWindow> window_;

    // Rebuilds the window on the current sandbox library, window torn down before app as the
    // member order requires; tests call it again after filling the library so the window starts
    // from a load of those records.
    MainWindow &make_window() {
        window_.reset();
        app_.reset();
        app_ = make_test_app(desktop_, &clock_);
        window_ = std::make_unique<MainWindow>(*app_);
        return *window_;
    }
    // The list view and its model are reached through the window's widgets, so they change
    // whenever make_window runs.
    PromptListView &list() { return *window_->widgets().prompt_list; }
    PromptListModel &model() { return list().rows(); }
    // The display text of a row; for a header it ends with "(n)", its record count.
    QString row_text(int row) { return model().index(row).data().toString(); }
    // Expects the ISO form with a 'T' between date and time, for example "…T10:00:00"; a malformed
    // stamp would give an invalid QDateTime.
    void at(const char *stamp) { clock_.set(QDateTime::fromString(QString::fromLatin1(stamp), Qt::ISODate)); }
    // Texts in the window's current language, so expectations still hold after toggle_language.
    QString ui_text(const char *key, const i18n::Args &args = {}) { return window_->i18n().tr(key, args); }

private Q_SLOTS:
    // Every test starts on an emptied sandbox, the default language and the clock at ten in the
    // morning of the first test day; the window is built last so it loads that empty library.
    void init() {
        window_.reset();
        app_.reset();
        QVERIFY2(clear_appdata_sandbox(), "run through ctest, which gives APPDATA a sandbox folder");
        lang::reset();
        at("2025-03-01T10:00:00");
        make_window();
    }
    // Window before app, for the same reason as in make_window.
    void cleanup() {
        window_.reset();
        app_.reset();
    }

    // ---- capture intake ----

    void firstCaptureMakesTodaysHeader() {
        // The first capture on an empty list inserts a header for the clock's day, count 1, above
        // the record, rather than reloading.
        app_->take_capture(long_text(QStringLiteral("first")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()), (QList<Row>{{KIND_HEADER, QStringLiteral("2025-03-01"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("first")), 0}}));
        QVERIFY(row_text(0).endsWith(QStringLiteral("(1)")));
        QCOMPARE(window_->status_text(), ui_text("status_captured", {{"n", 1}}));
        QCOMPARE(window_->capture_count(), 1);
        // Row 0 is the header, so the inserted record is at row 1 and the window's newest loaded
        // id is its id.
        QCOMPARE(window_->loaded_max_id(), list().record_at(1)->id);
        // The source filter learnt the new source.
        QVERIFY(window_->widgets().source_combo->findData(QStringLiteral("ChatGPT")) > 0);
    }

    // A second capture an hour later on the same day goes under the existing header and above the
    // older record; the count goes from 1 to 2 and the header's text ends "(2)", with no
    // modelReset.
    void sameDayLandsOnTopAndCounts() {
        app_->take_capture(long_text(QStringLiteral("one")), QStringLiteral("ChatGPT"));
        // The spy is armed after the first capture, so only the second capture's handling is
        // watched.
        QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
        at("2025-03-01T11:00:00");
        app_->take_capture(long_text(QStringLiteral("two")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()), (QList<Row>{{KIND_HEADER, QStringLiteral("2025-03-01"), 2},
                                            {KIND_ITEM, long_text(QStringLiteral("two")), 0},
                                            {KIND_ITEM, long_text(QStringLiteral("one")), 0}}));
        QVERIFY(row_text(0).endsWith(QStringLiteral("(2)")));
        QVERIFY2(resets.isEmpty(), "the list was rebuilt");
        QCOMPARE(window_->status_text(), ui_text("status_captured", {{"n", 2}}));
    }

    // A capture on the next day is newer than the top header's day, so a new header is inserted at
    // row 0 and the older day moves down with its record, still without a reset.
    void newDayGetsItsOwnHeader() {
        app_->take_capture(long_text(QStringLiteral("monday")), QStringLiteral("ChatGPT"));
        QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
        at("2025-03-02T08:00:00");
        app_->take_capture(long_text(QStringLiteral("tuesday")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()), (QList<Row>{{KIND_HEADER, QStringLiteral("2025-03-02"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("tuesday")), 0},
                                            {KIND_HEADER, QStringLiteral("2025-03-01"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("monday")), 0}}));
        QVERIFY2(resets.isEmpty(), "the list was rebuilt");
    }

    // The clock moves back a day before the second capture, so the new record belongs under a day
    // older than the top one; the window falls back to a full reload, which the reset spy sees,
    // and ids end at 2.
    void clockMovedBackReloads() {
        at("2025-03-02T08:00:00");
        app_->take_capture(long_text(QStringLiteral("later day")), QStringLiteral("ChatGPT"));
        QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
        at("2025-03-01T09:00:00");
        app_->take_capture(long_text(QStringLiteral("earlier day")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()), (QList<Row>{{KIND_HEADER, QStringLiteral("2025-03-02"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("later day")), 0},
                                            {KIND_HEADER, QStringLiteral("2025-03-01"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("earlier day")), 0}}));
        QVERIFY2(!resets.isEmpty(), "expected a full reload");
        QCOMPARE(window_->loaded_max_id(), 2);
    }

    // The same text thirty seconds later is deduplicated: the status says so, the capture count
    // stays 1 and the list keeps its one header and one record.
    void repeatChangesNothing() {
        const QString text = long_text(QStringLiteral("same"));
        app_->take_capture(text, QStringLiteral("ChatGPT"));
        at("2025-03-01T10:00:30");
        app_->take_capture(text, QStringLiteral("ChatGPT"));
        QCOMPARE(window_->status_text(), ui_text("status_deduped"));
        QCOMPARE(window_->capture_count(), 1);
        QCOMPARE(list().count(), 2);
        QCOMPARE(model().header_count(0), 1);
    }

    // After the first two captures the rows are header, "other", then the hash-map prompt at row
    // 2; a longer text starting with that prompt replaces it: same id, same row, new content and
    // tooltip, header count still 2, no reset.
    void upgradeReplacesTheRowInPlace() {
        app_->take_capture(QStringLiteral("Explain how a hash map grows when it fills up"),
                           QStringLiteral("ChatGPT"));
        app_->take_capture(long_text(QStringLiteral("other")), QStringLiteral("ChatGPT"));
        const qint64 old_id = list().record_at(2)->id;
        QSignalSpy resets(&model(), &QAbstractItemModel::modelReset);
        const QString longer =
            QStringLiteral("Explain how a hash map grows when it fills up, and what the load factor means");
        app_->take_capture(longer, QStringLiteral("ChatGPT"));

        QCOMPARE(list().count(), 3);
        QCOMPARE(model().header_count(0), 2);
        QVERIFY2(resets.isEmpty(), "the list was rebuilt");
        QCOMPARE(list().record_at(2)->id, old_id);
        QCOMPARE(list().record_at(2)->content, longer);
        QCOMPARE(model().index(2).data(Qt::ToolTipRole).toString(), longer);
    }

    // With the filter on the first source, a capture from another source is stored but not shown:
    // the rows and loaded_max_id stay, the status counts both captures, and the combo learns the
    // new source while keeping its selection.
    void filteredOutCaptureIsNotShown() {
        app_->take_capture(long_text(QStringLiteral("claude one")), QStringLiteral("Claude"));
        QComboBox &combo = *window_->widgets().source_combo;
        combo.setCurrentIndex(combo.findData(QStringLiteral("Claude")));
        QCOMPARE(window_->filters().source, QStringLiteral("Claude"));
        const qint64 max_before = window_->loaded_max_id();

        app_->take_capture(long_text(QStringLiteral("gpt one")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()).size(), 2);
        QCOMPARE(window_->loaded_max_id(), max_before);
        QCOMPARE(window_->status_text(), ui_text("status_captured", {{"n", 2}}));
        QVERIFY(combo.findData(QStringLiteral("ChatGPT")) > 0);
        QCOMPARE(combo.currentData().toString(), QStringLiteral("Claude"));  // the filter stays
    }

    // The box's text is trimmed into the filter, and "abc" matches "ABC" in the stem, so only that
    // capture shows; clearing the search brings back the header and both records, three rows.
    void keywordFilterIgnoresCase() {
        window_->widgets().search_input->setText(QStringLiteral("  abc  "));
        QCOMPARE(window_->filters().search, QStringLiteral("abc"));
        app_->take_capture(long_text(QStringLiteral("has ABC inside")), QStringLiteral("ChatGPT"));
        app_->take_capture(long_text(QStringLiteral("has nothing")), QStringLiteral("ChatGPT"));
        QCOMPARE(rows(model()), (QList<Row>{{KIND_HEADER, QStringLiteral("2025-03-01"), 1},
                                            {KIND_ITEM, long_text(QStringLiteral("has ABC inside")), 0}}));
        window_->widgets().search_input->clear();
        QCOMPARE(list().count(), 3);
    }

    // Typing more of a search narrows the rows already shown when they are all the matches; the rows
    // must stay the library's own answer, also when the library changed between two keystrokes.
    void narrowingSearchShowsTheLibrarysRows() {
        // Five texts that probe the search: mixed case, non-ASCII letters, an underscore that LIKE
        // reads as a wildcard, and one text with no match.
        const QStringList texts = {
            QStringLiteral("Prompt about Python parsing"), QStringLiteral("prompt: 用户故事 PROMPT"),
            QStringLiteral("prompts for École"), QStringLiteral("pro_x and a proper test"),
            QStringLiteral("nothing related here")};
        // The first two fall on one day and the rest on the next, each one second after its day's
        // base time so the order within a day is fixed; odd indexes go to the second source.
        for (int i = 0; i < texts.size(); ++i) {
            at(i < 2 ? "2025-03-01T10:00:00" : "2025-03-02T09:00:00");
            clock_.time = clock_.time.addSecs(i);
            app_->take_capture(long_text(texts[i]),
                               i % 2 ? QStringLiteral("Kimi") : QStringLiteral("ChatGPT"));
        }
        // The ids the list shows, in row order; header rows are skipped because record_at gives
        // null for them.
        const auto shown = [this] {
            std::vector<qint64> ids;
            for (int row = 0; row < model().rowCount(); ++row) {
                if (const PromptRecord *r = model().record_at(row)) {
                    ids.push_back(r->id);
                }
            }
            return ids;
        };
        // The library's own answer for the window's current filters, queried afresh each time;
        // shown() must equal it exactly, order included.
        const auto expected = [this] {
            std::vector<qint64> ids;
            const Filters &f = window_->filters();
            for (const PromptRecord &r : app_->storage().search_prompts(f.search, f.source, f.date)) {
                ids.push_back(r.id);
            }
            return ids;
        };
        QLineEdit &search = *window_->widgets().search_input;
        // Each prefix of "PRO_ " is typed in turn: P, PR, PRO, PRO_ with its one-character
        // wildcard, and finally a trailing space, which the filter trims.
        const QString typed = QStringLiteral("PRO_ ");
        for (qsizetype n = 1; n <= typed.size(); ++n) {
            search.setText(typed.left(n));
            QCOMPARE(shown(), expected());
        }
        // Steps back to a shorter search, so the next keystroke, "prop", narrows rows shown before
        // the library changed.
        search.setText(QStringLiteral("pro"));
        QCOMPARE(shown(), expected());
        // This connection saves a match between two keystrokes.
        app_->storage().save_prompt(long_text(QStringLiteral("a PROPER new one")), QStringLiteral("Kimi"),
                                    std::nullopt, {}, {}, true);
        // The record saved straight into storage bypasses take_capture, is the newest and matches
        // "prop"; narrowing only the shown rows would miss it, so the two matches are it and the
        // "proper test" text.
        search.setText(QStringLiteral("prop"));
        QCOMPARE(shown(), expected());
        QCOMPARE(shown().size(), std::size_t(2));
        // Another connection changes a shown row so that it no longer matches.
        {
            // A second PromptStorage on the same database file, closed at the end of this block,
            // rewrites a shown record behind the window's back.
            PromptStorage other(app_->storage().db_path());
            auto edit = other.connection().prepare("UPDATE prompts SET content = 'gone' WHERE id = ?1");
            // shown().front() is the newest match, the record saved directly above.
            edit.bind(1, shown().front()).run();
        }
        // "propE" matches "proper" without regard to ASCII case; the rewritten record no longer
        // matches, which leaves one.
        search.setText(QStringLiteral("propE"));
        QCOMPARE(shown(), expected());
        QCOMPARE(shown().size(), std::size_t(1));
        // With a source chosen, narrowing keeps to it.
        QComboBox &combo = *window_->widgets().source_combo;
        // The search is widened to "p" before the source is picked, so the rows under that source
        // come from a wider search before "pr" and "prompt" narrow them.
        search.setText(QStringLiteral("p"));
        combo.setCurrentIndex(combo.findData(QStringLiteral("Kimi")));
        search.setText(QStringLiteral("pr"));
        QCOMPARE(shown(), expected());
        search.setText(QStringLiteral("prompt"));
        QCOMPARE(shown(), expected());
        // Under that source "prompt" still matches the odd-index "prompt: …" text, so the
        // comparison is not between two empty lists.
        QVERIFY(!shown().empty());
    }

    void matchesFilters_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("passes");
        QTest::newRow("no filters") << QString() << QString() << QString() << true;
        QTest::newRow("same source") << QString() << QStringLiteral("Kimi") << QString() << true;
        QTest::newRow("other source") << QString() << QStringLiteral("Claude") << QString() << false;
        QTest::newRow("same day") << QString() << QString() << QStringLiteral("2025-03-01") << true;
        QTest::newRow("other day") << QString() << QString() << QStringLiteral("2025-03-02") << false;
        QTest::newRow("keyword in content, any case")
            << QStringLiteral("WORLD") << QString() << QString() << true;
        // "kim" matches the source field, case apart, while the content has no such word.
        QTest::newRow("keyword in source") << QStringLiteral("kim") << QString() << QString() << true;
        // As the library's search decides: each field on its own, LIKE's wildcards, ASCII-only case.
        QTest::newRow("keyword across two fields matches neither")
            << QStringLiteral("world\nkimi") << QString() << QString() << false;
        // In LIKE an underscore stands for any one character, so "h_llo" finds "hello".
        QTest::newRow("underscore is any one character")
            << QStringLiteral("h_llo") << QString() << QString() << true;
        // The content holds lower-case "é" and case is folded for ASCII only, so "HÉLLO" does not
        // find "héllo", while "WORLD" does find "world".
        QTest::newRow("non-ASCII letters keep their case")
            << QStringLiteral("HÉLLO") << QString() << QString() << false;
        QTest::newRow("keyword missing") << QStringLiteral("absent") << QString() << QString() << false;
    }
    void matchesFilters() {
        QFETCH(QString, search);
        QFETCH(QString, source);
        QFETCH(QString, date);
        QFETCH(bool, passes);
        // Only content, source and time are set; the record's day is the date part of created_at,
        // which the date rows compare against.
        PromptRecord record;
        record.content = QStringLiteral("hello world héllo");
        record.source_app = QStringLiteral("Kimi");
        record.created_at = QStringLiteral("2025-03-01 10:00:00.000");  // window_title absent
        // The three filter fields go in as search, source and date, in that order.
        QCOMPARE(prompt_list::matches_filters(record, {search, source, date}), passes);
    }

    // ---- full load, filters, statistics ----

    void emptyLibraryStatistics() {
        // An empty library shows no rows, not even a header, and the status gives "-" for its
        // sources.
        QCOMPARE(list().count(), 0);
        QCOMPARE(window_->status_text(),
                 ui_text("stats_label", {{"count", 0}, {"sources", QStringLiteral("-")}}));
    }

    // A library larger than a screen starts with its newest screenful and fills the list, the source
    // filter and the status line in full right after the first paint, as a plain load would.
    void largeLibraryShowsTheNewestScreenFirst() {
        // Thirty more records than the first screen holds, so the start is cut and must be
        // completed.
        const int total = MainWindow::FIRST_SCREEN_ROWS + 30;
        {
            // Saved in one transaction straight into the library and before the window is rebuilt,
            // so none of them reaches the window's capture intake.
            PromptStorage &store = window_->storage();
            store.set_dedupe_rules(std::nullopt);
            sqlite::Transaction tx(store.connection());
            for (int i = 0; i < total; ++i) {
                // Records are ten minutes apart; every third index (0, 3, 6, …) goes to the second
                // source, the others to the first.
                clock_.time = clock_.time.addSecs(600);  // the records span a day and more
                store.save_prompt(long_text(QString::number(i)),
                                  i % 3 ? QStringLiteral("Kimi") : QStringLiteral("Claude"), std::nullopt, {},
                                  {}, true);
            }
            tx.commit();
        }
        // The rebuilt window loads the filled library, cut to FIRST_SCREEN_ROWS.
        make_window();
        QVERIFY(window_->showing_first_screen());
        QCOMPARE(model().records().size(), std::size_t(MainWindow::FIRST_SCREEN_ROWS));
        // Newest first: the last one saved, index total - 1, is on top.
        QCOMPARE(model().records().front().content, long_text(QString::number(total - 1)));
        QCOMPARE(window_->widgets().source_combo->count(), 1);  // "all sources" until the counts come

        // Until shown the window stays cut; after the exposure QTRY waits for the completion.
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QTRY_VERIFY(!window_->showing_first_screen());
        // The completed rows and status are kept and compared with a plain load_data below, so any
        // difference between the two paths fails the test.
        const QList<Row> started = rows(model());
        const QString status = window_->status_text();
        QCOMPARE(model().records().size(), std::size_t(total));
        QVERIFY(window_->widgets().source_combo->findData(QStringLiteral("Claude")) > 0);
        // The combo is refilled without losing its "all sources" entry as the current choice at
        // index 0.
        QCOMPARE(window_->widgets().source_combo->currentIndex(), 0);
        window_->load_data();
        QCOMPARE(rows(model()), started);
        QCOMPARE(window_->status_text(), status);
    }

    // A single record stays under the first-screen cut, so the window starts complete and the
    // combo already lists its source.
    void smallLibraryStartsComplete() {
        window_->storage().save_prompt(long_text(QStringLiteral("one")), QStringLiteral("Kimi"));
        make_window();
        QVERIFY(!window_->showing_first_screen());
        QCOMPARE(model().records().size(), std::size_t(1));
        QVERIFY(window_->widgets().source_combo->findData(QStringLiteral("Kimi")) > 0);
    }

    // Four stamped records over three days, then four more at ten on the middle day: eight records
    // under three headers, eleven rows.
    void fullLoadGroupsByDayNewestFirst() {
        PromptStorage &store = window_->storage();
        store.set_dedupe_rules(std::nullopt);
        const char *stamps[] = {"2025-03-01T09:00:00", "2025-03-03T09:00:00", "2025-03-02T09:00:00",
                                "2025-03-03T12:00:00"};
        int n = 0;
        for (const char *stamp : stamps) {
            at(stamp);
            ++n;
            // Sources alternate by n % 2: n = 1 and 3 get S1, n = 2 and 4 get S0, two records
            // each; the extras get T0 to T3, one each.
            store.save_prompt(long_text(QString::number(n)), QStringLiteral("S") + QString::number(n % 2));
        }
        at("2025-03-02T10:00:00");
        for (int i = 0; i < 4; ++i) {
            store.save_prompt(long_text(QStringLiteral("extra ") + QString::number(i)),
                              QStringLiteral("T") + QString::number(i));
        }
        // Everything is checked before the reload, and load_data clears the checks and the
        // selection label.
        window_->set_all_checked(true);
        window_->load_data();
        const QList<Row> got = rows(model());
        QCOMPARE(got.size(), 11);
        // The latest day holds n = 4 at noon, then n = 2 at nine, newest first.
        QCOMPARE(got[0], (Row{KIND_HEADER, QStringLiteral("2025-03-03"), 2}));
        QCOMPARE(got[1].date_or_content, long_text(QStringLiteral("4")));
        QCOMPARE(got[2].date_or_content, long_text(QStringLiteral("2")));
        // The middle day has n = 3 and the four extras, five records on rows 4 to 8; the first
        // day's header is row 9, with n = 1 under it.
        QCOMPARE(got[3], (Row{KIND_HEADER, QStringLiteral("2025-03-02"), 5}));
        QCOMPARE(got[9], (Row{KIND_HEADER, QStringLiteral("2025-03-01"), 1}));
        QCOMPARE(window_->checked_count(), 0);
        QVERIFY(window_->widgets().sel_label->text().isEmpty());
        // Four sources at most, most records first.
        QCOMPARE(
            window_->status_text(),
            ui_text("stats_label", {{"count", 8}, {"sources", QStringLiteral("S0:2, S1:2, T0:1, T1:1")}}));
        // A header row is neither enabled, selectable nor checkable.
        QCOMPARE(model().flags(model().index(0)), Qt::NoItemFlags);
        // Ids follow save order, so the highest one loaded is the eighth record's, 8.
        QCOMPARE(window_->loaded_max_id(), 8);
    }

    // The window fits a screen 1080 px wide at a scale of 1, and so a 1366 x 768 laptop at 125 % (1092
    // px of room), in both languages, with long source names and a long status text; choosing a day
    // does not widen it.
    void windowFitsSmallScreens() {
        PromptStorage &store = window_->storage();
        store.set_dedupe_rules(std::nullopt);
        for (int i = 0; i < 6; ++i) {
            store.save_prompt(long_text(QString::number(i)),
                              QStringLiteral("An assistant application with a rather long name %1").arg(i));
        }
        // These records were saved straight into the library, so the combo is refilled by hand;
        // the long source names are what could widen it.
        window_->refresh_sources();
        // Two rounds, the language switched at the end of each, so both languages are measured.
        for (int round = 0; round < 2; ++round) {
            window_->set_date_filter({});
            // A 400-character status, so the status text cannot be what sets the window's width.
            window_->set_status(QString(400, QLatin1Char('x')));
            const QSize before = window_->minimumSizeHint();
            // Choosing a day changes the date button's text; the minimum width must stay as it
            // was.
            window_->set_date_filter(QStringLiteral("2025-03-01"));
            QCOMPARE(window_->minimumSizeHint().width(), before.width());
            QVERIFY2(before.width() <= 1080,
                     qPrintable(window_->i18n().current_lang() + QStringLiteral(": ") +
                                QString::number(before.width())));
            // The height bound of 560 px holds in both languages.
            QVERIFY2(before.height() <= 560, qPrintable(QString::number(before.height())));
            window_->toggle_language();
        }
    }

    // A library larger than the list: the status says the rows are the newest of how many, and a source
    // filter counts that source alone; a search cannot know its total and says the matches are the newest.
    void statusSaysTheListIsCapped() {
        PromptStorage &store = window_->storage();
        const int limit = PromptStorage::DEFAULT_LIMIT;
        sqlite::Database &db = store.connection();
        db.exec("BEGIN");
        // Builds 2·limit records in one statement: i runs from 1 to 2·limit, each i divisible by 4
        // goes to B (limit/2 records), the rest to A (3·limit/2); created_at turns i into hours,
        // minutes and seconds on one day, i = 3661 giving 01:01:01, so a larger i is newer.
        const std::string rows =
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(limit * 2) +
            ") INSERT INTO prompts (content, source_app, char_count, content_hash, created_at, starred, "
            "is_deleted, uuid, updated_at) SELECT 'prompt ' || i, CASE WHEN i % 4 = 0 THEN 'B' ELSE 'A' END, "
            "8, "
            "'h' || i, printf('2025-03-01 %02d:%02d:%02d.000', i / 3600, i / 60 % 60, i % 60), 0, 0, 'u' || "
            "i, "
            "'2025-03-01 10:00:00.000' FROM n";
        db.exec(rows.c_str());
        db.exec("COMMIT");
        // The rows went in past the library's save path, so sources and list are refreshed by
        // hand.
        window_->refresh_sources();
        window_->load_data();
        // The top-sources text, A before B by record count; with a limit of 1000 it would read
        // "A:1500, B:500".
        const QString top = QStringLiteral("A:%1, B:%2").arg(limit * 3 / 2).arg(limit / 2);
        // With no filter the list holds limit of the 2·limit records, so the capped label names
        // both numbers.
        QCOMPARE(window_->status_text(),
                 ui_text("stats_label_capped", {{"count", limit}, {"total", limit * 2}, {"sources", top}}));
        window_->widgets().source_combo->setCurrentIndex(
            window_->widgets().source_combo->findData(QStringLiteral("A")));
        // Source A alone has 3·limit/2 records, more than the list holds: capped, with A's own
        // total.
        QCOMPARE(
            window_->status_text(),
            ui_text("stats_label_capped", {{"count", limit}, {"total", limit * 3 / 2}, {"sources", top}}));
        window_->widgets().source_combo->setCurrentIndex(
            window_->widgets().source_combo->findData(QStringLiteral("B")));
        // B's limit/2 records all fit, so the plain label with B's count.
        QCOMPARE(window_->status_text(), ui_text("stats_label", {{"count", limit / 2}, {"sources", top}}));
        // A search within B still finds all of its limit/2 records, so the label stays plain; QTRY
        // waits, as the label may be set after the edit returns.
        window_->widgets().search_input->setText(QStringLiteral("prompt"));
        QTRY_COMPARE(window_->status_text(),
                     ui_text("stats_label", {{"count", limit / 2}, {"sources", top}}));
        // A search over all sources fills the list to limit, and a search knows no total, so the
        // capped-search label carries only the count.
        window_->widgets().source_combo->setCurrentIndex(0);
        QTRY_COMPARE(window_->status_text(),
                     ui_text("stats_label_capped_search", {{"count", limit}, {"sources", top}}));
    }

    // The rows do not depend on the order the records come in: days newest first, the undated group
    // (no time, or an empty one) last, each day's records in the given order; copying and moving
    // the records build the same rows.
    void fillGroupsInAnyOrder_data() {
        // Each row is one list of stamps in record order: "" is an empty created_at and "null" a
        // null QString, both of them undated.
        QTest::addColumn<QStringList>("stamps");  // created_at per record; "null" for none
        QTest::newRow("as the query sorts") << QStringList{
            QStringLiteral("2025-03-03 12:00:00.000"), QStringLiteral("2025-03-03 09:00:00.000"),
            QStringLiteral("2025-03-01 09:00:00.000"), QStringLiteral(""), QStringLiteral("null")};
        QTest::newRow("days interleaved")
            << QStringList{QStringLiteral("2025-03-01 09:00:00.000"), QStringLiteral("null"),
                           QStringLiteral("2025-03-03 12:00:00.000"), QStringLiteral(""),
                           QStringLiteral("2025-03-03 09:00:00.000")};
    }
    void fillGroupsInAnyOrder() {
        QFETCH(QStringList, stamps);
        std::vector<PromptRecord> records;
        for (const QString &stamp : stamps) {
            PromptRecord record;
            // Ids 1 to 5 in stamp order and content "r<id>", so each expected row names its
            // record.
            record.id = static_cast<qint64>(records.size()) + 1;
            record.content = QStringLiteral("r") + QString::number(record.id);
            record.created_at = stamp == QStringLiteral("null") ? QString() : stamp;
            records.push_back(record);
        }
        // What each row must show: the days in descending order, then the records in the given order.
        QList<Row> expected;
        // The expected groups: the two days newest first, then the undated one under an empty day;
        // records keep their input order within each group.
        for (const QString &day : {QStringLiteral("2025-03-03"), QStringLiteral("2025-03-01"), QString()}) {
            QList<Row> group;
            for (const PromptRecord &record : records) {
                if (day_of(record) == day) {
                    group.append({KIND_ITEM, record.content, 0});
                }
            }
            // The header's count is the group's size, converted from qsizetype to the qint64 that
            // Row holds.
            expected.append({KIND_HEADER, day, group.size()});
            expected.append(group);
        }
        // Both reset overloads, copying and moving, are checked; each returns 5 for the five
        // records given and builds the same rows.
        PromptListModel copied;
        QCOMPARE(copied.reset(records), qint64(5));
        QCOMPARE(rows(copied), expected);
        PromptListModel moved;
        QCOMPARE(moved.reset(std::move(records)), qint64(5));
        QCOMPARE(rows(moved), expected);
    }

    // A record row answers its kind, its box, the tooltip of its text and its flags; a check and a
    // replaced record reach the view as changes, and a replaced record keeps its check.
    void recordRowRoles() {
        // 310 characters, more than the 300 a tooltip keeps.
        PromptRecord record;
        record.id = 7;
        record.content = QString(310, u'x');
        record.created_at = QStringLiteral("2025-03-01 10:00:00.000");
        PromptListModel rows;
        rows.reset({record});
        // Row 0 is the header made for the record's day, so the record sits at row 1.
        const QModelIndex row = rows.index(1);
        QCOMPARE(row.data(ROLE_KIND).toString(), KIND_ITEM);
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), tooltip(record.content));
        QCOMPARE(rows.flags(row), Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        // Armed before the check, so the spy sees two changes: one for the check and one for the
        // replaced record.
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        QVERIFY(rows.setData(row, Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(rows.checked_count(), 1);
        record.content = QStringLiteral("new text");
        // The row's content and tooltip change while its check, and so checked_count, stays.
        rows.replace_record(1, record);
        QCOMPARE(rows.record_at(1)->content, QStringLiteral("new text"));
        QCOMPARE(row.data(Qt::ToolTipRole).toString(), QStringLiteral("new text"));
        QCOMPARE(changes.size(), 2);
        QCOMPARE(row.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // A header row takes neither a check nor a record.
        QVERIFY(!rows.setData(rows.index(0), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(!rows.setData(rows.index(0), QVariant::fromValue(record), ROLE_PROMPT));
        QCOMPARE(rows.checked_count(), 1);
    }

    // The capture gives the combo a hint entry keyed by NO_DATA_MARKER, followed by an entry
    // ending " (0)" for a source without records; choosing that entry sets no source filter, keeps
    // the header and record, and shows the no-data message.
    void sourceWithoutRecordsShowsEverything() {
        app_->take_capture(long_text(QStringLiteral("x")), QStringLiteral("ChatGPT"));
        QComboBox &combo = *window_->widgets().source_combo;
        const int hint = combo.findData(MainWindow::NO_DATA_MARKER);
        QVERIFY(hint > 0);
        QCOMPARE(combo.itemText(hint), ui_text("filter_no_data_hint"));
        QVERIFY(combo.itemText(hint + 1).endsWith(QStringLiteral(" (0)")));
        combo.setCurrentIndex(hint + 1);
        QVERIFY(window_->filters().source.isEmpty());
        QCOMPARE(list().count(), 2);
        QCOMPARE(window_->status_text(), ui_text("filter_no_data_msg"));
    }

    // Two captures on consecutive days; the day filter keeps one header and its record, and
    // clearing it shows both days, four rows; the date button shows a calendar sign and the day,
    // or the "any" text.
    void dayFilterAndButtonText() {
        app_->take_capture(long_text(QStringLiteral("a")), QStringLiteral("ChatGPT"));
        at("2025-03-02T08:00:00");
        app_->take_capture(long_text(QStringLiteral("b")), QStringLiteral("ChatGPT"));
        window_->set_date_filter(QStringLiteral("2025-03-01"));
        QCOMPARE(window_->widgets().date_btn->text(), QStringLiteral("\U0001F4C5 2025-03-01"));
        QCOMPARE(rows(model()).size(), 2);
        window_->set_date_filter(QString());
        QCOMPARE(window_->widgets().date_btn->text(), ui_text("date_any"));
        QCOMPARE(rows(model()).size(), 4);
    }

    // The switch keeps the search and the list; the language button shows the new code
    // upper-cased, and the choice is stored as the saved one.
    void languageSwitchKeepsFilters() {
        app_->take_capture(long_text(QStringLiteral("abc")), QStringLiteral("ChatGPT"));
        window_->widgets().search_input->setText(QStringLiteral("abc"));
        const QString before = window_->i18n().current_lang();
        window_->toggle_language();
        QVERIFY(window_->i18n().current_lang() != before);
        QCOMPARE(window_->widgets().lang_btn->text(), window_->i18n().current_lang().toUpper());
        QCOMPARE(window_->widgets().sync_btn->text(), ui_text("btn_sync"));
        QCOMPARE(window_->filters().search, QStringLiteral("abc"));
        QCOMPARE(lang::saved_choice(), window_->i18n().current_lang());
        QCOMPARE(list().count(), 2);
    }

    // "\r\n" and a lone "\r" both become "\n"; 300 characters pass whole, and a 301st cuts the
    // text to its first 300 followed by a line feed and an ellipsis.
    void tooltipCutsLongTexts() {
        QCOMPARE(prompt_list::tooltip(QStringLiteral("a\r\nb\rc")), QStringLiteral("a\nb\nc"));
        const QString exact(300, u'x');
        QCOMPARE(prompt_list::tooltip(exact), exact);
        QCOMPARE(prompt_list::tooltip(exact + u'y'), QString(exact + QStringLiteral("\n\u2026")));
    }

    // ---- checks ----

    void checkBookkeepingAndLabel() {
        // Three records under one header: row 0 is the header, rows 1 to 3 the records.
        for (int i = 0; i < 3; ++i) {
            app_->take_capture(long_text(QString::number(i)), QStringLiteral("ChatGPT"));
        }
        window_->set_all_checked(true);
        QCOMPARE(window_->checked_count(), 3);
        // A click in the check column of the second record row unchecks it.
        PromptDelegate &delegate = window_->delegate();
        // Row 2 is the second record row.
        const QModelIndex index = list().model()->index(2, 0);
        // A release at x = 20 falls in the check column, so editorEvent handles it and flips the
        // check.
        QMouseEvent click(QEvent::MouseButtonRelease, QPointF(20, 5), QPointF(20, 5), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        QVERIFY(delegate.editorEvent(&click, list().model(), QStyleOptionViewItem(), index));
        QVERIFY(!model().is_checked(2));
        QCOMPARE(window_->checked_count(), 2);
        QCOMPARE(window_->widgets().sel_label->text(), ui_text("sel_hint", {{"n", 2}}));
        // Further right the click is not the delegate's; on a header row nothing is.
        QMouseEvent right(QEvent::MouseButtonRelease, QPointF(80, 5), QPointF(80, 5), Qt::LeftButton,
                          Qt::NoButton, Qt::NoModifier);
        // At x = 80 the release is past the check column and not handled; at row 0, a header, even
        // the check-column click is refused.
        QVERIFY(!delegate.editorEvent(&right, list().model(), QStyleOptionViewItem(), index));
        QVERIFY(!delegate.editorEvent(&click, list().model(), QStyleOptionViewItem(),
                                      list().model()->index(0, 0)));
        QCOMPARE(window_->checked_count(), 2);
        // Replacing a row's record is not a check change.
        model().replace_record(1, *model().record_at(1));
        QCOMPARE(window_->checked_count(), 2);
        window_->set_all_checked(false);
        QCOMPARE(window_->checked_count(), 0);
        QVERIFY(window_->widgets().sel_label->text().isEmpty());
    }

    // ---- the painter's measures ----

    void rowHeightFollowsLines() {
        // One capture: the header at row 0, the record at row 1.
        app_->take_capture(long_text(QStringLiteral("h")), QStringLiteral("ChatGPT"));
        PromptDelegate &delegate = window_->delegate();
        QStyleOptionViewItem option;
        option.font = list().font();
        const QFontMetrics metrics(option.font);
        PromptRecord empty;
        // The record is swapped through setData on ROLE_PROMPT; empty content still counts as one
        // line, so the height is 32 plus one line spacing, 48 with a 16 px spacing.
        model().setData(model().index(1), QVariant::fromValue(empty), ROLE_PROMPT);
        QCOMPARE(delegate.sizeHint(option, list().model()->index(1, 0)).height(), 32 + metrics.lineSpacing());
        PromptRecord three = empty;
        // "a\n\nb" is three lines with its blank middle kept: 32 plus three spacings, 80 at 16 px.
        three.content = QStringLiteral("a\n\nb");
        model().setData(model().index(1), QVariant::fromValue(three), ROLE_PROMPT);
        QCOMPARE(delegate.sizeHint(option, list().model()->index(1, 0)).height(),
                 32 + 3 * metrics.lineSpacing());
    }

    // CACHE_LIMIT + 5 distinct texts pass through lines_for; the cache may stand one above its
    // limit but must not grow with the count of texts, nor end up empty.
    void cacheIsBounded() {
        PromptDelegate &delegate = window_->delegate();
        for (int i = 0; i < PromptDelegate::CACHE_LIMIT + 5; ++i) {
            delegate.lines_for(list().font(), QString::number(i), 300);
        }
        QVERIFY(delegate.cache_size() <= PromptDelegate::CACHE_LIMIT + 1);
        QVERIFY(delegate.cache_size() > 0);
    }

    // Hard line breaks count in the estimate as the wrap counts them.
    void estimateCountsHardLines_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("final line feed") << QStringLiteral("a\n");
        QTest::newRow("blank line kept") << QStringLiteral("a\n\nb");
        QTest::newRow("CR LF and lone CR") << QStringLiteral("a\r\nb\rc");
        QTest::newRow("only breaks") << QStringLiteral("\n\n");
        QTest::newRow("emoji") << QStringLiteral("\U0001F600\n\U0001F600");
    }
    // At a width of 10000 nothing wraps, so the estimate must equal the exact count of hard lines
    // for each text, with CR LF counting once.
    void estimateCountsHardLines() {
        QFETCH(QString, text);
        const QFont font = list().font();
        const int wide = 10000;
        QCOMPARE(PromptDelegate::estimated_lines(font, text, wide),
                 static_cast<int>(window_->delegate().lines_for(font, text, wide).size()));
        // A long line takes its width over the column's, and a line limit caps it.
        const QString line(400, u'n');
        // 400 characters in a column 100 average widths wide make about four lines; the check asks
        // for at least three, and a limit of 2 caps the result at 2.
        const int width = QFontMetrics(font).averageCharWidth() * 100;
        QVERIFY(PromptDelegate::estimated_lines(font, line, width) >= 3);
        QCOMPARE(PromptDelegate::estimated_lines(font, line, width, 2), 2);
    }

    // Rows below the first screens are laid out from an estimate until they are shown; a shown row
    // gets its measured height, and the list is laid out again with it.
    void rowsAreMeasuredWhenShown() {
        PromptStorage &store = window_->storage();
        store.set_dedupe_rules(std::nullopt);
        // Wide letters in long words: an estimate from the font's average width is well short.
        const QString words = QStringLiteral("WWWWWWWWWWWW MMMMMMMMMMMM ").repeated(20);
        // Forty records beyond those measured up front, so the bottom rows start from an estimate.
        const int records = PromptDelegate::EXACT_TOP_ROWS + 40;
        store.connection().exec("BEGIN");
        for (int i = 0; i < records; ++i) {
            store.save_prompt(words + QString::number(i), QStringLiteral("ChatGPT"));
        }
        store.connection().exec("COMMIT");
        // A fixed size gives a known content width; after the exposure, load_data and
        // processEvents lay out the list.
        window_->resize(900, 700);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->load_data();
        QCoreApplication::processEvents();
        PromptDelegate &delegate = window_->delegate();
        const int last = list().count() - 1;
        const QModelIndex top = model().index(1);
        const QModelIndex bottom = model().index(last);
        // The height a row should have: its wrapped lines at the delegate's current content width,
        // passed through row_height.
        const auto measured = [&](const QModelIndex &index) {
            const QStringList lines = delegate.lines_for(
                list().font(), list().record_at(index.row())->content, delegate.content_width());
            return PromptDelegate::row_height(list().font(), lines.size());
        };
        QVERIFY(delegate.height_is_exact(top));
        QCOMPARE(list().visualRect(top).height(), measured(top));
        QVERIFY2(!delegate.height_is_exact(bottom), "a row never shown was measured");
        // Wide W and M wrap more than an average-width estimate allows, so the unshown bottom row
        // is laid out shorter than its measured height.
        QVERIFY(list().visualRect(bottom).height() < measured(bottom));
        // Scrolling shows the bottom row; QTRY waits for its measurement and the layout that
        // follows.
        list().scrollToBottom();
        QTRY_VERIFY(delegate.height_is_exact(bottom));
        QTRY_COMPARE(list().visualRect(bottom).height(), measured(bottom));
        window_->hide();
    }

    // Painting a row laid out from an estimate that was off asks the view for one new layout, however
    // often the row is painted, and the row's height is its measured one from then on.
    void paintingAnEstimatedRowAsksForOneLayout() {
        PromptStorage &store = window_->storage();
        store.set_dedupe_rules(std::nullopt);
        const QString words = QStringLiteral("WWWWWWWWWWWW MMMMMMMMMMMM ").repeated(20);
        // Two records beyond those measured up front, so the last record row starts from an
        // estimate.
        for (int i = 0; i < PromptDelegate::EXACT_TOP_ROWS + 2; ++i) {
            store.save_prompt(words + QString::number(i), QStringLiteral("ChatGPT"));
        }
        window_->load_data();
        QCoreApplication::processEvents();  // the list's style sheet, and with it its font, applies
        PromptDelegate &delegate = window_->delegate();
        const QModelIndex bottom = model().index(list().count() - 1);
        QStyleOptionViewItem option;
        option.font = list().font();
        // Taken before any paint, this is the estimated height.
        const int estimated = delegate.sizeHint(option, bottom).height();
        QVERIFY(!delegate.height_is_exact(bottom));
        // Armed before painting, so it counts every relayout the paints request.
        QSignalSpy relayouts(&delegate, &QAbstractItemDelegate::sizeHintChanged);
        QPixmap canvas(800, 400);
        QPainter painter(&canvas);
        option.rect = QRect(0, 0, 800, estimated);
        // Painted twice at the estimated height; the first paint measures the row, and the second
        // must not add a request.
        delegate.paint(&painter, option, bottom);
        delegate.paint(&painter, option, bottom);
        QVERIFY(delegate.height_is_exact(bottom));
        // The request may arrive queued, so QTRY waits for it, and a further processEvents shows
        // no second one follows.
        QTRY_COMPARE(relayouts.size(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(relayouts.size(), 1);
        // Once measured, sizeHint gives the measured height, taller than the estimate because the
        // wide letters wrap more.
        QVERIFY(delegate.sizeHint(option, bottom).height() > estimated);
    }

    // The meta line is the time as hh:mm:ss with the milliseconds dropped, three spaces, then the
    // source in brackets; a starred record gets a star and a space in front, a created_at without
    // a time shows "--:--:--", and a missing source shows "-" without brackets.
    void metaLine_data() {
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<QString>("meta");
        QTest::newRow("plain") << QStringLiteral("2025-03-01 14:23:05.120") << QStringLiteral("Kimi") << false
                               << QStringLiteral("14:23:05   [Kimi]");
        QTest::newRow("starred") << QStringLiteral("2025-03-01 14:23:05.120") << QStringLiteral("Kimi")
                                 << true << QStringLiteral("\u2B50 14:23:05   [Kimi]");
        QTest::newRow("no time, no source")
            << QStringLiteral("2025-03-01") << QString() << false << QStringLiteral("--:--:--   -");
    }
    void metaLine() {
        QFETCH(QString, createdAt);
        QFETCH(QString, source);
        QFETCH(bool, starred);
        QFETCH(QString, meta);
        QCOMPARE(PromptDelegate::meta_text(createdAt, source, starred), meta);
    }
};

// QTEST_MAIN builds the QApplication the widgets need and runs each private slot; the moc include
// supplies the Q_OBJECT code for a class defined in a .cpp.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
