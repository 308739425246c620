// The import dialog: its summary once the work is over, and cancel leaving whole batches only.

#include "core/library/database.h"
#include "core/settings/i18n.h"
#include "ui/history_import_dialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestHistoryImportDialog : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Opening and closing PromptStorage first means the dialog meets an existing library file.
    // Exact and containment matching are turned on, so the summary can report prompts folded into
    // existing ones rather than stored.
    HistoryImportJob job(const QString &file, const QString &db) {
        PromptStorage(dir_.filePath(db)).close();  // the library exists, as the window's does
        HistoryImportJob job;
        job.file = file;
        job.db_path = dir_.filePath(db);
        job.rules = dedupe::DedupeRules{};
        job.rules->exact = true;
        job.rules->containment = true;
        return job;
    }

    // Returns null unless the box holds exactly one button, which lets each check also confirm
    // that the running and finished states show a single button.
    static QPushButton *only_button(const HistoryImportDialog &dialog) {
        const auto buttons = dialog.findChild<QDialogButtonBox *>()->buttons();
        return buttons.size() == 1 ? qobject_cast<QPushButton *>(buttons.front()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(dir_.isValid()); }

    void summaryAfterImport() {
        const I18n i18n(QStringLiteral("en"));
        HistoryImportDialog dialog(
            nullptr, i18n,
            job(QStringLiteral(QUILLNEST_TEST_DATA_DIR "/history/chatgpt_conversations.json"),
                QStringLiteral("a.db")));
        // Minus one tells a signal that never fired apart from a report of zero added.
        qint64 reported = -1;
        connect(&dialog, &HistoryImportDialog::import_finished, this,
                [&](qint64 added) { reported = added; });
        dialog.show();
        dialog.start();
        // The import runs in the background; running() turning false marks the end, and the wait
        // gives it up to 20 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        // The ChatGPT sample gives three stored prompts and one folded into another, so the
        // library holds three afterwards, as the last check confirms.
        QCOMPARE(reported, 3);
        const QString text = dialog.result_text();
        QVERIFY2(text.contains(
                     QStringLiteral("3 added, 1 folded into existing prompts, 0 already in the library")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("ChatGPT: 3 added")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Skipped: 0 too short")), qPrintable(text));
        QCOMPARE(only_button(dialog)->text(), QStringLiteral("Close"));
        QCOMPARE(PromptStorage(dialog_db()).total_count(), 3);
    }

    void cancelKeepsWholeBatches() {
        const QString file = dir_.filePath(QStringLiteral("many.jsonl"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Every line has its own text and time, so no line is deduplicated. 3000 leaves a
        // remainder of 4 when divided by 7, so a finished import would fail the modulo check
        // below.
        const int total = 3000;
        for (int i = 0; i < total; ++i) {
            out.write(QStringLiteral(
                          "{\"text\": \"prompt %1 of a long history, each one of its own\", \"time\": %2}\n")
                          .arg(i)
                          .arg(1700000000 + i)
                          .toUtf8());
        }
        out.close();
        const I18n i18n(QStringLiteral("en"));
        HistoryImportJob many = job(file, QStringLiteral("b.db"));
        // With batches of 7, a cancel that only lands between committed batches leaves a multiple
        // of 7 rows, for example 428 batches giving 2996.
        many.import.batch_size = 7;
        HistoryImportDialog dialog(nullptr, i18n, many);
        dialog.show();
        dialog.start();
        // While the work runs, the single button is the cancel button.
        only_button(dialog)->click();
        QVERIFY(dialog.isVisible());  // stays until the worker has stopped
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QVERIFY2(dialog.result_text().startsWith(QStringLiteral("Import cancelled")),
                 qPrintable(dialog.result_text()));
        const qint64 stored = PromptStorage(dir_.filePath(QStringLiteral("b.db"))).total_count();
        QVERIFY(stored < total);
        // A partly written batch would leave a count such as 2999, which is not a multiple of 7.
        QCOMPARE(stored % 7, 0);
    }

    void badFileSaysWhy() {
        const QString file = dir_.filePath(QStringLiteral("cut.json"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The JSON is cut off mid-array, so parsing must fail and the summary must give the
        // reason.
        out.write("[{\"uuid\": \"x\", \"chat_messages\": [");
        out.close();
        // A Chinese locale checks that the failure summary is translated too.
        const I18n i18n(QStringLiteral("zh"));
        HistoryImportDialog dialog(nullptr, i18n, job(file, QStringLiteral("c.db")));
        dialog.start();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 20000);
        QVERIFY2(dialog.result_text().startsWith(QStringLiteral("未导入任何内容：")),
                 qPrintable(dialog.result_text()));
        QCOMPARE(PromptStorage(dir_.filePath(QStringLiteral("c.db"))).total_count(), 0);
    }

private:
    // Same path that summaryAfterImport's job built, so its row count can be read back after the
    // dialog is done.
    QString dialog_db() const { return dir_.filePath(QStringLiteral("a.db")); }
};

QTEST_MAIN(TestHistoryImportDialog)
#include "test_history_import_dialog.moc"
