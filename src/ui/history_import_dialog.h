#pragma once

#include "core/history/history_file.h"
#include "core/library/dedupe.h"
#include "core/library/history_import.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <optional>

class I18n;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QThread;

// What one import needs: the file, the library file and how the library saves.
struct HistoryImportJob {
    QString file;
    QString db_path;
    std::optional<dedupe::DedupeRules> rules;
    QString device_id;
    history::ReadOptions read;
    history::ImportOptions import;
};

// Reads a history file and imports it on its own thread, with its own connection to the library, so
// the window never waits for it. Results are read once finished() has arrived.
class HistoryImportWorker : public QObject {
    Q_OBJECT

public:
    enum class Outcome { Done, Cancelled, Failed };

    HistoryImportWorker(HistoryImportJob job, std::atomic<bool> &cancel)
        : job_(std::move(job)), cancel_(cancel) {}

    void run();

    Outcome outcome = Outcome::Failed;
    QString error;  // for Failed
    history::ReadCounts read_counts;
    history::ImportSummary summary;

Q_SIGNALS:
    void reading(qint64 done, qint64 total);
    void importing(qint64 done, qint64 total);
    void finished();

private:
    HistoryImportJob job_;
    std::atomic<bool> &cancel_;
};

// The progress of an import with its cancel button, then its result: prompts added, folded into
// others, already in the library and skipped, per source.
class HistoryImportDialog : public QDialog {
    Q_OBJECT

public:
    HistoryImportDialog(QWidget *parent, const I18n &i18n, HistoryImportJob job);
    ~HistoryImportDialog() override;

    // Starts the work; the dialog shows its progress.
    void start();
    bool running() const { return thread_ != nullptr; }
    // The result text once the work is over.
    QString result_text() const;
    // Stops the work after the batch in hand; the dialog stays until the worker has stopped.
    void cancel();

Q_SIGNALS:
    // The work is over; `added` prompts are new in the library.
    void import_finished(qint64 added);

protected:
    void reject() override;

private:
    void on_finished();
    QString summary_text(const HistoryImportWorker &worker) const;

    const I18n &i18n_;
    HistoryImportJob job_;
    std::atomic<bool> cancel_{false};
    QThread *thread_ = nullptr;
    HistoryImportWorker *worker_ = nullptr;
    QLabel *status_ = nullptr;
    QProgressBar *bar_ = nullptr;
    QLabel *result_ = nullptr;
    QDialogButtonBox *buttons_ = nullptr;
};
