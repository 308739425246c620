/*
 * Qt Test suite for the smaller dialogs: the record detail view, the date picker, help and share.
 * It checks them through their static helpers, their public actions and the child widgets it
 * finds. sample() builds a fixed PromptRecord, and label_texts gathers every label's text so a
 * test can check that a line is present without knowing the layout. Save dialogs and notices go to
 * a ScriptedPresenter, which records each request and returns preset paths. cleanup runs after
 * each test and resets the translation directory, so the temporary tables written by the FAQ test
 * do not reach later tests.
 */
#include "core/capture/source_manager.h"
#include "core/settings/i18n.h"
#include "scripted_presenter.h"
#include "ui/date_pick_dialog.h"
#include "ui/detail_dialog.h"
#include "ui/help_dialog.h"
#include "ui/presenter.h"
#include "ui/share_dialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>

#include <nlohmann/json.hpp>

namespace {

// Fixes id 42 and the source name, which the export tests expect to see in the suggested file name
// and in the heading.
PromptRecord sample(const QString &content, const QString &window_title = {}) {
    PromptRecord r;
    r.id = 42;
    r.content = content;
    r.source_app = QStringLiteral("ChatGPT");
    r.created_at = QStringLiteral("2026-05-02 09:15:00.123");
    r.window_title = window_title;
    return r;
}

// Collects the text of every QLabel descendant in findChildren order, for containment checks only.
QStringList label_texts(const QWidget &w) {
    QStringList out;
    for (const QLabel *label : w.findChildren<QLabel *>()) {
        out << label->text();
    }
    return out;
}

}  // namespace

class TestSmallDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function. An empty path resets the directory that
    // helpFaqStopsWhereTheTableEnds pointed elsewhere.
    void cleanup() { i18n::set_translation_dir({}); }

    void detailCounts_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("chars");
        QTest::addColumn<QString>("lines");
        // "one\n\ntwo\n\nthree" is 3+1+1+3+1+1+5 = 15 characters, and its 4 line breaks give 5
        // lines. Empty content counts as 0 lines, not 1.
        QTest::newRow("three paragraphs") << QStringLiteral("one\n\ntwo\n\nthree")
                                          << QStringLiteral("Characters: 15") << QStringLiteral("Lines: 5");
        QTest::newRow("empty") << QString() << QStringLiteral("Characters: 0") << QStringLiteral("Lines: 0");
        // The emoji takes two UTF-16 units but is counted as one character, so the total is 2
        // where QString::size would give 3.
        QTest::newRow("emoji counts once")
            << QStringLiteral("😀中") << QStringLiteral("Characters: 2") << QStringLiteral("Lines: 1");
    }
    void detailCounts() {
        QFETCH(QString, content);
        QFETCH(QString, chars);
        QFETCH(QString, lines);
        I18n i18n(QStringLiteral("en"));
        DetailDialog dialog(nullptr, i18n, sample(content));
        const QStringList labels = label_texts(dialog);
        QVERIFY2(labels.contains(chars), qPrintable(labels.join(QLatin1Char('|'))));
        QVERIFY(labels.contains(lines));
        QVERIFY(labels.contains(QStringLiteral("Source: ChatGPT")));
        QCOMPARE(dialog.text_area()->toPlainText(), content);
        // When the record has no window title, no detail_window label is created.
        QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("detail_window")));
    }

    void detailShowsWindowTitleAndScrollsSideways() {
        I18n i18n(QStringLiteral("en"));
        const QString long_line = QString(600, QLatin1Char('w'));
        // The title keeps its markup characters exactly as given in the label text.
        DetailDialog dialog(nullptr, i18n, sample(long_line, QStringLiteral("Chat <b>page</b>")));
        const QLabel *title = dialog.findChild<QLabel *>(QStringLiteral("detail_window"));
        QVERIFY(title);
        QCOMPARE(title->text(), QStringLiteral("Window title: Chat <b>page</b>"));
        // The dialog must be shown and exposed before layout sets the scroll range. The
        // 600-character line must then stay one unwrapped line with a horizontal scroll range.
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.text_area()->document()->lineCount(), 1);
        QVERIFY(dialog.text_area()->horizontalScrollBar()->maximum() > 0);
    }

    void detailCopyAndExport() {
        I18n i18n(QStringLiteral("en"));
        QTemporaryDir dir;
        QString status;
        DetailDialog dialog(nullptr, i18n, sample(QStringLiteral("a\n\nb")),
                            [&](const QString &s) { status = s; });
        dialog.copy_text();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("a\n\nb"));
        QCOMPARE(status, QStringLiteral("Copied to clipboard"));

        ui::ScriptedPresenter presenter;
        ui::PresenterScope scope(presenter);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("one.md"));
        // Queues the path that the scripted save dialog will return. The first request's text is
        // the suggested name, built from the source and the id.
        presenter.paths.push_back(path);
        dialog.export_to_file();
        QCOMPARE(presenter.requests[0].text, QStringLiteral("ChatGPT_42.md"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The export is a heading with the source, a time line and a fenced block with the
        // content, all with CRLF line endings, including the blank line inside the content.
        QCOMPARE(file.readAll(),
                 QByteArray(
                     "# ChatGPT\r\n\r\n- Time: 2026-05-02 09:15:00.123\r\n\r\n```\r\na\r\n\r\nb\r\n```\r\n"));

        // This folder does not exist, so the second save fails. After its save request comes a
        // notice titled Warning.
        presenter.paths.push_back(QDir(dir.path()).filePath(QStringLiteral("missing/folder/x.md")));
        dialog.export_to_file();
        QCOMPARE(presenter.kinds(),
                 (QStringList{QStringLiteral("save"), QStringLiteral("save"), QStringLiteral("message")}));
        QCOMPARE(presenter.requests[2].title, QStringLiteral("Warning"));
    }

    // With no source, the name falls back to prompt_<id>.md and the heading to "-". This holds
    // under the zh table too.
    void detailExportWithoutSource() {
        I18n i18n(QStringLiteral("zh"));
        PromptRecord r;
        r.id = 7;
        r.content = QStringLiteral("x");
        QCOMPARE(DetailDialog::export_file_name(r), QStringLiteral("prompt_7.md"));
        QVERIFY(DetailDialog::export_bytes(r, i18n).startsWith("# -\r\n\r\n- "));
    }

    // An empty current day with OK yields today's date. Clear is accepted but yields a null
    // string. Cancel rejects the dialog and yields no value at all.
    void dateDialogResults_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("expected");
        // Computed when the rows are built and compared when the row runs.
        const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QTest::newRow("OK untouched, no current day: today")
            << QString() << QStringLiteral("ok") << true << today;
        QTest::newRow("OK with a current day")
            << QStringLiteral("2025-02-03") << QStringLiteral("ok") << true << QStringLiteral("2025-02-03");
        QTest::newRow("clear with a day selected: empty")
            << QStringLiteral("2025-02-03") << QStringLiteral("clear") << true << QString();
        QTest::newRow("cancel: no value")
            << QStringLiteral("2025-02-03") << QStringLiteral("cancel") << false << QString();
    }
    void dateDialogResults() {
        QFETCH(QString, current);
        QFETCH(QString, action);
        QFETCH(bool, accepted);
        QFETCH(QString, expected);
        I18n i18n(QStringLiteral("en"));
        DatePickDialog dialog(nullptr, i18n, {}, current);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Filter by date"));
        QDialogButtonBox *box = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(box);
        if (action == QLatin1String("ok")) {
            box->button(QDialogButtonBox::Ok)->click();
        } else if (action == QLatin1String("cancel")) {
            box->button(QDialogButtonBox::Cancel)->click();
        } else {
            // The Clear button has no standard role, so it is found by its translated caption.
            for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
                if (b->text() == i18n.tr("date_clear")) {
                    b->click();
                }
            }
        }
        QCOMPARE(dialog.result() == QDialog::Accepted, accepted);
        QCOMPARE(dialog.result_day().has_value(), accepted);
        if (accepted) {
            QCOMPARE(*dialog.result_day(), expected);
            // Separates a null QString from an empty one, since the clear row must give a null
            // string.
            QCOMPARE(dialog.result_day()->isNull(), expected.isNull());
        }
    }

    void dateDialogMarksDaysWithRecords() {
        I18n i18n(QStringLiteral("en"));
        const DatePickDialog::DayCounts counts{{QStringLiteral("2025-02-03"), 4},
                                               {QStringLiteral("2025-13-40"), 1},
                                               {QStringLiteral("not-a-day"), 2}};
        // Only the well-formed key gets a format. Its tooltip joins the day and its count.
        DatePickDialog dialog(nullptr, i18n, counts);
        const QTextCharFormat marked = dialog.calendar()->dateTextFormat(QDate(2025, 2, 3));
        QCOMPARE(marked.fontWeight(), int(QFont::Bold));
        QCOMPARE(marked.background().color(), QColor(QStringLiteral("#ddf4ff")));
        QCOMPARE(marked.foreground().color(), QColor(QStringLiteral("#0969da")));
        QCOMPARE(marked.toolTip(), QStringLiteral("2025-02-03: 4"));
        QCOMPARE(dialog.calendar()->dateTextFormat().size(), 1);  // the malformed days are skipped
    }

    void helpFaqStopsWhereTheTableEnds() {
        // Tables that define only five questions: the last page shows five pairs.
        QTemporaryDir dir;
        // Five question and answer pairs are written under both language files, so the help page
        // count does not depend on the language.
        nlohmann::ordered_json table;
        for (int i = 1; i <= 5; ++i) {
            table["help_faq_q" + std::to_string(i)] = "Q" + std::to_string(i);
            table["help_faq_a" + std::to_string(i)] = "A" + std::to_string(i);
        }
        for (const char *lang : {"zh", "en"}) {
            QFile file(QDir(dir.path()).filePath(QLatin1String(lang) + QStringLiteral(".json")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray::fromStdString(table.dump()));
        }
        // Points every I18n built after this at the temporary tables. cleanup resets it.
        i18n::set_translation_dir(dir.path());
        I18n i18n(QStringLiteral("en"));
        const QStringList pages = HelpDialog::pages(i18n, {});
        // Six pages remain, and the FAQ page stops after five pairs instead of showing empty
        // entries.
        QCOMPARE(pages.size(), 6);
        QCOMPARE(pages[5].count(QStringLiteral(">Q：")), 5);
        QVERIFY(pages[5].contains(QStringLiteral(">Q：Q5</div>")));
        QVERIFY(pages[5].contains(QStringLiteral(">A：A5</div>")));
    }

    void helpNamesEachOnce() {
        // Two executables share one display name.
        const sources::NameTable table{{QStringLiteral("wechat.exe"), QStringLiteral("微信")},
                                       {QStringLiteral("weixin.exe"), QStringLiteral("微信")},
                                       {QStringLiteral("qq.exe"), QStringLiteral("QQ")},
                                       {QStringLiteral("dingtalk.exe"), QStringLiteral("钉钉")}};
        // The shared name appears once in the joined result.
        QCOMPARE(HelpDialog::joined_names(table), QStringLiteral("QQ、微信、钉钉"));
        I18n i18n(QStringLiteral("zh"));
        SourceManager::ExcludedGroups groups;
        groups.chat = table;
        // Page 1 is the capture page. The shared name must appear exactly once more than in the
        // chat note text, so the list repeats it only once.
        const QString capture = HelpDialog::pages(i18n, groups)[1];
        QCOMPARE(capture.count(QStringLiteral("微信")),
                 i18n.tr("help_cap_note_chat").count(QStringLiteral("微信")) + 1);
        // The numbers 30 and 2000 are present and no raw {min} placeholder is left, so the
        // placeholders in the page text are filled.
        QVERIFY(capture.contains(QStringLiteral("30")));
        QVERIFY(capture.contains(QStringLiteral("2000")));
        QVERIFY(!capture.contains(QStringLiteral("{min}")));
    }

    void helpFollowsLanguage() {
        // Runs in both languages: the title, all six tab captions from tab_keys and the Close
        // button must come from the current table.
        for (const QString &lang : {QStringLiteral("zh"), QStringLiteral("en")}) {
            I18n i18n(lang);
            SourceManager sources;
            HelpDialog dialog(nullptr, i18n, &sources);
            QCOMPARE(dialog.windowTitle(), i18n.tr("help_title"));
            const QTabWidget *tabs = dialog.findChild<QTabWidget *>();
            QCOMPARE(tabs->count(), 6);
            for (int i = 0; i < 6; ++i) {
                // An "&" in a caption is doubled so it shows as itself, not as a shortcut mark.
                QCOMPARE(tabs->tabText(i).replace(QStringLiteral("&&"), QStringLiteral("&")),
                         i18n.tr(HelpDialog::tab_keys()[i]));
                // After the doubled pairs are removed, no single "&" may remain that Qt would read
                // as a shortcut mark.
                QVERIFY(!tabs->tabText(i).remove(QStringLiteral("&&")).contains(u'&'));
            }
            QCOMPARE(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Close)->text(),
                     i18n.tr("dlg_close"));
        }
    }

    void shareTexts() {
        I18n i18n(QStringLiteral("en"));
        ShareDialog dialog(nullptr, i18n);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Share Quillnest"));
        QCOMPARE(dialog.text(), ShareDialog::share_text(QStringLiteral("en")));
        QVERIFY(dialog.text().startsWith(QStringLiteral("I've been using a small tool called Quillnest")));
        QVERIFY(dialog.text().endsWith(QStringLiteral("quiet and private")));
        // The stock English text has exactly 10 line breaks.
        QCOMPARE(dialog.text().count(QLatin1Char('\n')), 10);

        // The language switch buttons are found by their captions. Clicking the one for Chinese
        // swaps in the zh stock text.
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("中文")) {
                b->click();
            }
        }
        QCOMPARE(dialog.text(), ShareDialog::share_text(QStringLiteral("zh")));
        QVERIFY(dialog.text().startsWith(QStringLiteral("我在用一个叫「笔巢」的小工具，推荐给你。\n\n")));
    }

    void shareCopiesEditedTextOnEnter() {
        I18n i18n(QStringLiteral("zh"));
        ui::ScriptedPresenter presenter;
        ui::PresenterScope scope(presenter);
        ShareDialog dialog(nullptr, i18n);
        // The edited text, not the stock text, is what must be copied.
        dialog.findChild<QPlainTextEdit *>()->setPlainText(QStringLiteral("my own words"));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.copy_button()->setFocus();
        for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
            if (b->text() == QStringLiteral("English")) {
                // Focus is moved to the English switch button to show that Return copies even when
                // focus is on another button.
                b->setFocus();  // outside the text box, on another button: Enter still copies
            }
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("my own words"));
        // The copy raises one notice with the share_copied text.
        QCOMPARE(presenter.kinds(), QStringList{QStringLiteral("message")});
        QCOMPARE(presenter.requests[0].text, i18n.tr("share_copied"));

        // copy_url puts site_url on the clipboard, and its notice is the second request.
        dialog.copy_url();
        QCOMPARE(QGuiApplication::clipboard()->text(), ShareDialog::site_url());
        QCOMPARE(presenter.requests[1].text, i18n.tr("share_url_copied"));
    }
};

// Creates the QApplication that the clipboard and the shown windows need, then runs every private
// slot.
QTEST_MAIN(TestSmallDialogs)
#include "test_small_dialogs.moc"
