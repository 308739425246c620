/*
 * Drives RecordActions against a real PromptStorage in a temporary folder and the list view the
 * window uses. It checks which records an action takes and what ends up on the clipboard, in
 * exported Markdown and in the library, and which dialogs are requested. Each test builds its own
 * Fixture, where four stored records spread over two days become rows 0 to 5: day headers at rows
 * 0 and 3, records at 1, 2, 4 and 5. Dialogs go to a ScriptedPresenter installed by a
 * PresenterScope, which keeps every request and answers from queued answers and paths. Checked
 * rows take precedence over highlighted ones, and a CheckTracker mirrors the count into a label.
 */
#include "core/library/database.h"
#include "core/settings/i18n.h"
#include "scripted_presenter.h"
#include "ui/check_tracker.h"
#include "ui/presenter.h"
#include "ui/prompt_list.h"
#include "ui/prompt_list_model.h"
#include "ui/prompt_list_view.h"
#include "ui/record_actions.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace prompt_list;

namespace {

// Builds a record in memory only, for markdown_bytes, which takes records directly with no library
// behind them. An empty source or created time is allowed and comes out as empty brackets and an
// empty day heading.
PromptRecord record(qint64 id, const QString &content, const QString &source, const QString &created) {
    PromptRecord r;
    r.id = id;
    r.content = content;
    r.source_app = source;
    r.created_at = created;
    return r;
}

}  // namespace

// The list as the window builds it: a header per day, then its records, filled from a real library.
class Fixture {
public:
    // English is fixed so label, menu and status texts can be compared with English literals.
    Fixture() : i18n(QStringLiteral("en")) {
        // The library file lives inside dir, so each Fixture starts empty and leaves nothing
        // behind. dir is declared before storage, so the folder exists first and outlives the
        // library.
        storage = std::make_unique<PromptStorage>(QDir(dir.path()).filePath(QStringLiteral("prompts.db")));
        const QStringList texts{QStringLiteral("first prompt with enough characters to be kept"),
                                QStringLiteral("second prompt, also long enough to be kept"),
                                QStringLiteral("third prompt\n\nwith a blank line inside it"),
                                QStringLiteral("fourth prompt written on another day entirely")};
        // Every text is saved under the same source, which is why each copied block below opens
        // with that one name in brackets.
        for (const QString &text : texts) {
            storage->save_prompt(text, QStringLiteral("ChatGPT"), std::nullopt, {}, {}, true);
        }
        auto all = storage->all_prompts();  // newest first; two days of two records each
        const char *days[] = {"2026-01-02 10:00:00.000", "2026-01-02 09:00:00.000", "2026-01-01 10:00:00.000",
                              "2026-01-01 09:00:00.000"};
        // Times are set only on the in-memory copies, so the rows always group under two day
        // headers whenever the test runs. Indexes 0 and 1 share the later day, 2 and 3 the earlier
        // one.
        for (std::size_t i = 0; i < all.size(); ++i) {
            all[i].created_at = QString::fromLatin1(days[i]);
        }
        // Filling the model builds header, record, record, header, record, record, which is where
        // the row numbers used by every test come from.
        list.rows().reset(std::move(all));
        // The tracker writes its count into label, which the tests read as the visible selection
        // text.
        checks = std::make_unique<CheckTracker>(&list, &label, i18n);
        // Built after checks, which it holds by reference; the list is also passed as its QObject
        // parent.
        actions = std::make_unique<RecordActions>(&list, *checks, *storage, i18n, &list);
    }

    // As a click in the check column does.
    void check(int r, bool on) {
        // Goes through the model's setData with the check role, so the tracker sees the same
        // change a user's click produces.
        list.rows().setData(list.rows().index(r), on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
    }
    // Dereferences without a check, so r must be a record row, not a header.
    const PromptRecord &record_at(int r) { return *list.record_at(r); }
    qint64 id_at(int r) { return record_at(r).id; }

    // Declared first so it is destroyed last, after the library whose file sits inside it.
    QTemporaryDir dir;
    I18n i18n;
    std::unique_ptr<PromptStorage> storage;
    PromptListView list;
    QLabel label;
    std::unique_ptr<CheckTracker> checks;
    std::unique_ptr<RecordActions> actions;
    // Declared before scope, so scope ends first and presenter is never left installed after it is
    // gone.
    ui::ScriptedPresenter presenter;
    ui::PresenterScope scope{presenter};
};

class TestRecordActions : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Rows 1 and 4 are checked and row 2 is only highlighted. The highlight is ignored, each
    // chosen pair holds a row index, in row order, and the label counts checks only.
    void checkedRowsWinOverHighlighted() {
        Fixture f;
        f.check(1, true);
        f.check(4, true);
        f.list.set_row_selected(2, true);
        const auto chosen = f.actions->selected_prompts();
        QCOMPARE(chosen.size(), size_t(2));
        QCOMPARE(chosen[0].first, 1);
        QCOMPARE(chosen[1].first, 4);
        QCOMPARE(f.label.text(), QStringLiteral("2 selected"));
    }

    void highlightedRowsCountWhenNothingChecked() {
        Fixture f;
        f.list.set_row_selected(0, true);  // a header cannot be selected, and never counts
        f.list.set_row_selected(1, true);
        f.list.set_row_selected(2, true);
        f.list.set_row_selected(5, true);
        // Rows 1, 2 and 5 count and row 0 does not: 3.
        QCOMPARE(f.actions->selected_prompts().size(), size_t(3));
        QCOMPARE(f.label.text(), QStringLiteral("3 selected"));
        // With nothing checked, clearing the highlight empties the label instead of showing a zero
        // count.
        f.list.clearSelection();
        QCOMPARE(f.label.text(), QString());
    }

    void checkBookkeeping() {
        Fixture f;
        // Checking all touches record rows only: four, with the two headers skipped.
        f.actions->set_all_checked(true);
        QCOMPARE(f.actions->checked_count(), 4);
        QCOMPARE(f.label.text(), QStringLiteral("4 selected"));
        f.check(2, false);  // as a click in the check column does
        QCOMPARE(f.actions->checked_count(), 3);
        QCOMPARE(f.label.text(), QStringLiteral("3 selected"));
        QVERIFY(!f.list.rows().is_checked(2));
        // Other data of a checked row changes (the intake replaced its record): the count stays.
        f.list.rows().replace_record(1, f.record_at(1));
        // Replacing a checked row's record changes its data but not its check state, so the count
        // must not move.
        QCOMPARE(f.actions->checked_count(), 3);
        f.actions->set_all_checked(false);
        QCOMPARE(f.actions->checked_count(), 0);
        QCOMPARE(f.label.text(), QString());
        f.check(1, false);  // no change of state: never below zero
        QCOMPARE(f.actions->checked_count(), 0);
    }

    void contextMenu() {
        Fixture f;
        f.list.resize(400, 400);
        f.list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.list));
        // Row 3 is the second day header; a menu is refused there, just as in the empty space
        // below the last row.
        const QPoint on_header = f.list.visualRect(f.list.rows().index(3)).center();
        QVERIFY(!f.actions->context_menu_at(on_header));
        QVERIFY(!f.actions->context_menu_at(QPoint(5, 390)));  // empty space below the rows
        const auto menu = f.actions->context_menu_at(f.list.visualRect(f.list.rows().index(4)).center());
        QVERIFY(menu);
        QStringList texts;
        // Separators are written as a dash so the expected list also fixes where the menu splits
        // off Delete.
        for (const QAction *action : menu->actions()) {
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        }
        QCOMPARE(texts, (QStringList{QStringLiteral("View details"), QStringLiteral("Copy"),
                                     QStringLiteral("Export as Markdown"), QStringLiteral("AI analysis"),
                                     QStringLiteral("-"), QStringLiteral("Delete")}));
    }

    // The separator count is the number of blocks minus one: one record gives 0, three records
    // give 2.
    void copy_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<int>("separators");
        QTest::newRow("one record: its text alone") << QList<int>{4} << 0;
        QTest::newRow("three records: blocks") << QList<int>{1, 2, 4} << 2;
    }
    void copy() {
        QFETCH(QList<int>, rows);
        QFETCH(int, separators);
        Fixture f;
        // A known clipboard text makes a copy that did nothing visible.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QSignalSpy status(f.actions.get(), &RecordActions::status_message);
        // Rows are checked rather than highlighted, which selected_prompts prefers.
        for (int r : rows) {
            f.check(r, true);
        }
        f.actions->copy_selected();
        const QString copied = QGuiApplication::clipboard()->text();
        // A single record is copied bare, with no source or time line.
        if (rows.size() == 1) {
            QCOMPARE(copied, f.record_at(rows[0]).content);
        } else {
            QString expected;
            for (int i = 0; i < rows.size(); ++i) {
                const auto r = f.record_at(rows[i]);
                if (i > 0) {
                    // Blocks are joined by a blank line, a line of 40 equal signs and another
                    // blank line. Each block opens with the source in brackets, the created time
                    // as shown, then the content.
                    expected +=
                        QStringLiteral("\n\n") + QString(40, QLatin1Char('=')) + QStringLiteral("\n\n");
                }
                expected += QStringLiteral("[ChatGPT] ") + r.created_at + QLatin1Char('\n') + r.content;
            }
            QCOMPARE(copied, expected);
        }
        QCOMPARE(copied.count(QString(40, QLatin1Char('='))), separators);
        // Exactly one status message per copy.
        QCOMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toString(), QStringLiteral("Copied to clipboard"));
    }

    void copyWithNothingChosenDoesNothing() {
        Fixture f;
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        f.actions->copy_selected();
        // With nothing checked or highlighted the clipboard keeps its text and, unlike export or
        // delete, no dialog is requested.
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QVERIFY(f.presenter.requests.empty());
    }

    void markdownBytes_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QByteArray>("expected");
        // The body is the same in both languages; only the title and count lines are translated.
        // Records sharing a day sit under one day heading, and each day's section ends with a rule
        // line. Times drop milliseconds, so 09:15:00.123 becomes 09:15:00. Content stays inside
        // text fences, so a leading hash is no heading, and its line breaks become CRLF like every
        // other line.
        const QByteArray body =
            "\r\n## 2026-05-02\r\n"
            "\r\n### [Claude] 09:15:00\r\n\r\n```text\r\nline one\r\n\r\n  indented `code`\r\n```\r\n"
            "\r\n### [ChatGPT] 08:00:01\r\n\r\n```text\r\n# not a heading\r\n```\r\n"
            "\r\n---\r\n"
            "\r\n## 2026-05-01\r\n"
            "\r\n### [Kimi] 23:59:59\r\n\r\n```text\r\n中文 😀\r\n```\r\n"
            "\r\n---\r\n"
            "\r\n## \r\n"
            "\r\n### [] \r\n\r\n```text\r\nno date\r\n```\r\n"
            "\r\n---\r\n";
        // The title carries the export time passed in, to the second; the count is 4, including
        // the record with no date.
        QTest::newRow("English") << QStringLiteral("en")
                                 << QByteArray(
                                        "# Quillnest export 2026-05-03 10:20:30\r\n\r\n4 prompts\r\n") +
                                        body;
        QTest::newRow("Chinese") << QStringLiteral("zh")
                                 << QByteArray("# 笔巢导出 2026-05-03 10:20:30\r\n\r\n共 4 条\r\n") + body;
    }
    void markdownBytes() {
        QFETCH(QString, lang);
        QFETCH(QByteArray, expected);
        // Records 1 and 4 share a day but are not adjacent; the expected bytes put both under one
        // heading, record 1 first.
        const std::vector<PromptRecord> records{
            record(1, QStringLiteral("line one\n\n  indented `code`"), QStringLiteral("Claude"),
                   QStringLiteral("2026-05-02 09:15:00.123")),
            record(2, QStringLiteral("中文 😀"), QStringLiteral("Kimi"),
                   QStringLiteral("2026-05-01 23:59:59.000")),
            record(3, QStringLiteral("no date"), QString(), QString()),
            record(4, QStringLiteral("# not a heading"), QStringLiteral("ChatGPT"),
                   QStringLiteral("2026-05-02 08:00:01.000")),
        };
        const QByteArray bytes =
            RecordActions::markdown_bytes(records, lang, QDateTime(QDate(2026, 5, 3), QTime(10, 20, 30)));
        QCOMPARE(bytes, expected);
    }

    void exportThroughChooser() {
        Fixture f;
        f.check(1, true);
        const QString path = QDir(f.dir.path()).filePath(QStringLiteral("out.txt"));
        // One queued path answers the save chooser; the file is written there even though its
        // suffix differs from the suggested one.
        f.presenter.paths.push_back(path);
        QSignalSpy status(f.actions.get(), &RecordActions::status_message);
        f.actions->export_selected();
        QCOMPARE(f.presenter.kinds(), QStringList{QStringLiteral("save")});
        // The suggested name is prompts_, then eight digits, an underscore, six digits and .md.
        QVERIFY(QRegularExpression(QStringLiteral("^prompts_\\d{8}_\\d{6}\\.md$"))
                    .match(f.presenter.requests[0].text)
                    .hasMatch());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.startsWith("# Quillnest export "));
        // The count line counts only the single checked record.
        QVERIFY(bytes.contains("\r\n1 prompts\r\n"));
        QVERIFY(bytes.contains(f.record_at(1).content.toUtf8()));
        QCOMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toString(), QStringLiteral("Export finished"));

        f.actions->export_selected();  // the chooser is cancelled this time: nothing else happens
        // Still one status message: a cancelled chooser reports nothing.
        QCOMPARE(status.size(), 1);
    }

    void exportAllIgnoresTheList() {
        Fixture f;
        f.list.rows().clear();  // a filter that shows nothing: the export still takes the whole library
        f.presenter.paths.push_back(QDir(f.dir.path()).filePath(QStringLiteral("all.md")));
        f.actions->export_all();
        // The whole-library export suggests a name with its own prefix.
        QVERIFY(f.presenter.requests[0].text.startsWith(QStringLiteral("prompts_all_")));
        QFile file(QDir(f.dir.path()).filePath(QStringLiteral("all.md")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // All four stored records are written though the list shows none.
        QVERIFY(file.readAll().contains("\r\n4 prompts\r\n"));
    }

    // Export and delete share one explanation; AI analysis has its own.
    void nothingChosenExplains_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("export") << QStringLiteral("export") << QStringLiteral("msg_no_prompts");
        QTest::newRow("delete") << QStringLiteral("delete") << QStringLiteral("msg_no_prompts");
        QTest::newRow("ai") << QStringLiteral("ai") << QStringLiteral("ai_no_selection");
    }
    void nothingChosenExplains() {
        QFETCH(QString, action);
        QFETCH(QString, text);
        Fixture f;
        QSignalSpy analysis(f.actions.get(), &RecordActions::analysis_requested);
        if (action == QLatin1String("export")) {
            f.actions->export_selected();
        } else if (action == QLatin1String("delete")) {
            f.actions->delete_selected();
        } else {
            f.actions->ai_analyze();
        }
        // Exactly one message and no confirmation or chooser, titled in the current language.
        QCOMPARE(f.presenter.kinds(), QStringList{QStringLiteral("message")});
        QCOMPARE(f.presenter.requests[0].title, f.i18n.tr("dlg_no_data"));
        QCOMPARE(f.presenter.requests[0].text, f.i18n.tr(text));
        QCOMPARE(analysis.size(), 0);
        // The library is untouched: still four records.
        QCOMPARE(f.storage->total_count(), qint64(4));
    }

    void deleteAnsweredNoKeepsRecords() {
        Fixture f;
        f.check(1, true);
        QSignalSpy changed(f.actions.get(), &RecordActions::records_changed);
        // The queued false answers the confirmation with no.
        f.presenter.answers.push_back(false);
        f.actions->delete_selected();
        QCOMPARE(f.presenter.kinds(), QStringList{QStringLiteral("ask")});
        QCOMPARE(f.presenter.requests[0].title, QStringLiteral("Confirm deletion"));
        // One chosen record gets the singular confirmation text.
        QCOMPARE(f.presenter.requests[0].text, f.i18n.tr("msg_confirm_delete_one"));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(f.storage->total_count(), qint64(4));
    }

    void deleteAnsweredYesCountsWhatWasDeleted() {
        Fixture f;
        f.check(1, true);
        f.check(2, true);
        f.check(4, true);
        // The list still shows row 2 and it stays checked, so three records are offered but only
        // two can still be deleted.
        f.storage->delete_prompt(f.id_at(2));  // already gone through another device's sync
        QSignalSpy changed(f.actions.get(), &RecordActions::records_changed);
        QSignalSpy status(f.actions.get(), &RecordActions::status_message);
        f.presenter.answers.push_back(true);
        f.actions->delete_selected();
        // The confirmation counts the 3 chosen rows. The status counts the 2 the library removed,
        // leaving 4 - 1 - 2 = 1.
        QCOMPARE(f.presenter.requests[0].text, f.i18n.tr("msg_confirm_delete_n", {{"n", 3}}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(status[0][0].toString(), QStringLiteral("Deleted 2 prompts"));
        QCOMPARE(f.storage->total_count(), qint64(1));
    }

    void failedDeleteWarns() {
        Fixture f;
        f.check(1, true);
        // Closing the library makes the delete fail after the user answers yes.
        f.storage->close();
        QSignalSpy changed(f.actions.get(), &RecordActions::records_changed);
        f.presenter.answers.push_back(true);
        f.actions->delete_selected();
        QCOMPARE(f.presenter.kinds(), (QStringList{QStringLiteral("ask"), QStringLiteral("message")}));
        // The failure comes as a second, warning-level message, and records_changed is not
        // emitted.
        QCOMPARE(f.presenter.requests[1].icon, ui::MessageIcon::Warning);
        QCOMPARE(f.presenter.requests[1].title, QStringLiteral("Warning"));
        QCOMPARE(changed.size(), 0);
    }

    void clearAll() {
        Fixture f;
        QSignalSpy cleared(f.actions.get(), &RecordActions::cleared);
        QSignalSpy changed(f.actions.get(), &RecordActions::records_changed);
        // No confirmation is asked here: only the done message. Its count and the cleared signal's
        // argument are both the 4 records removed.
        f.actions->clear_all();
        QCOMPARE(f.presenter.kinds(), QStringList{QStringLiteral("message")});
        QCOMPARE(f.presenter.requests[0].text, f.i18n.tr("clear_done", {{"n", 4}}));
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared[0][0].toInt(), 4);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(f.storage->total_count(), qint64(0));
    }

    void aiAnalysisGetsChosenRecords() {
        Fixture f;
        // Rows 4 and 5, the earlier day's records; the signal carries them in row order.
        f.check(4, true);
        f.check(5, true);
        QSignalSpy analysis(f.actions.get(), &RecordActions::analysis_requested);
        f.actions->ai_analyze();
        QCOMPARE(analysis.size(), 1);
        const auto records = analysis[0][0].value<std::vector<PromptRecord>>();
        QCOMPARE(records.size(), size_t(2));
        QCOMPARE(records[0].id, f.id_at(4));
    }
};

// A full application object, needed for the widgets and the clipboard.
QTEST_MAIN(TestRecordActions)
#include "test_record_actions.moc"
