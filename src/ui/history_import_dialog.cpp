/*
 * Runs a history-file import on a worker thread behind a progress dialog. The worker reads the
 * file, then imports the rows into a storage opened on the job's database path, emitting progress
 * that the dialog maps to thousandths on the bar. Each progress callback returns false once the
 * shared cancel flag is set. When finished arrives, the dialog joins the thread, deletes the
 * worker, shows the summary with a Close button and emits the added count.
 */
#include "ui/history_import_dialog.h"

#include "core/history/history_error.h"
#include "core/settings/i18n.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

namespace {

// The bar counts in thousandths: a file of gigabytes does not fit the bar's int.
int permille(qint64 done, qint64 total) {
    // 500 of 2000 gives 250. A done beyond total is clamped to 1000, and a zero or negative total
    // gives 0.
    return total <= 0 ? 0 : int(std::min<qint64>(1000, done * 1000 / total));
}

}  // namespace

void HistoryImportWorker::run() {
    try {
        history::ReadResult read =
            history::read_history(job_.file, job_.read, [this](qint64 done, qint64 total) {
                Q_EMIT reading(done, total);
                return !cancel_.load();
            });
        // The read counts are kept before the rows are moved into import_rows, because the summary
        // adds the reader's non-text and unknown-type counts.
        read_counts = read.counts;
        PromptStorage store(job_.db_path);
        store.set_busy_timeout(PromptStorage::DEFAULT_BUSY_TIMEOUT_MS);
        store.set_dedupe_rules(job_.rules, job_.device_id);
        summary =
            history::import_rows(store, std::move(read.rows), job_.import, [this](qint64 done, qint64 total) {
                Q_EMIT importing(done, total);
                return !cancel_.load();
            });
        // A cancel during the import comes back as summary.cancelled, while a cancel during
        // reading is caught as ReadCancelled.
        outcome = summary.cancelled ? Outcome::Cancelled : Outcome::Done;
    } catch (const history::ReadCancelled &) {
        outcome = Outcome::Cancelled;
    } catch (const history::HistoryError &e) {
        error = e.message();
    } catch (const StorageError &e) {
        error = e.message();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    }
    // finished follows the try block whether the run succeeded, was cancelled or caught one of the
    // handled errors.
    Q_EMIT finished();
}

HistoryImportDialog::HistoryImportDialog(QWidget *parent, const I18n &i18n, HistoryImportJob job)
    : QDialog(parent), i18n_(i18n), job_(std::move(job)) {
    setWindowTitle(i18n_.t("history_title"));
    setMinimumWidth(460);
    auto *layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    result_ = new QLabel(this);
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_->hide();
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Cancel, this);
    buttons_->button(QDialogButtonBox::Cancel)->setText(i18n_.t("dlg_cancel"));
    connect(buttons_, &QDialogButtonBox::rejected, this, &HistoryImportDialog::reject);
    layout->addWidget(status_);
    layout->addWidget(bar_);
    layout->addWidget(result_);
    layout->addWidget(buttons_);
}

HistoryImportDialog::~HistoryImportDialog() {
    // Destroying the dialog mid-run raises the cancel flag and waits for the thread, so the run
    // stops before the dialog goes away.
    if (thread_ != nullptr) {
        cancel_ = true;
        thread_->quit();
        thread_->wait();
    }
}

void HistoryImportDialog::start() {
    status_->setText(i18n_.tr("history_reading", {{"file", QFileInfo(job_.file).fileName()}}));
    thread_ = new QThread(this);
    // The worker gets no parent, since a QObject with a parent cannot be moved to another thread;
    // on_finished deletes it.
    worker_ = new HistoryImportWorker(job_, cancel_);
    worker_->moveToThread(thread_);
    // Starting run from the thread's started signal makes it execute in the worker thread, and its
    // progress signals reach the lambdas here as queued calls in the dialog's thread.
    connect(thread_, &QThread::started, worker_, &HistoryImportWorker::run);
    connect(worker_, &HistoryImportWorker::reading, this,
            [this](qint64 done, qint64 total) { bar_->setValue(permille(done, total)); });
    connect(worker_, &HistoryImportWorker::importing, this, [this](qint64 done, qint64 total) {
        if (!cancel_) {
            status_->setText(i18n_.tr("history_importing", {{"done", done}, {"total", total}}));
        }
        bar_->setValue(permille(done, total));
    });
    connect(worker_, &HistoryImportWorker::finished, this, &HistoryImportDialog::on_finished);
    thread_->start();
}

void HistoryImportDialog::cancel() {
    // The flag is set only once. A repeat, or a cancel with no run, does nothing, and disabling
    // the buttons stops further presses.
    if (thread_ != nullptr && !cancel_) {
        cancel_ = true;
        status_->setText(i18n_.t("history_cancelling"));
        buttons_->setEnabled(false);
    }
}

void HistoryImportDialog::reject() {
    if (thread_ != nullptr) {
        cancel();  // closes once the worker has stopped
        return;
    }
    QDialog::reject();
}

void HistoryImportDialog::on_finished() {
    // Joins the thread before the worker is read and deleted, so none of its code is still
    // running; the summary text and added count are taken before the delete.
    thread_->quit();
    thread_->wait();
    const HistoryImportWorker &worker = *worker_;
    result_->setText(summary_text(worker));
    const qint64 added = worker.summary.total.added;
    delete worker_;  // its thread has ended
    thread_->deleteLater();
    thread_ = nullptr;
    worker_ = nullptr;
    status_->setText(i18n_.t("history_title"));
    bar_->hide();
    result_->show();
    buttons_->setEnabled(true);
    // Replaces Cancel with a Close button of the reject role; with thread_ now null, reject closes
    // the dialog.
    buttons_->clear();
    buttons_->addButton(i18n_.t("btn_close"), QDialogButtonBox::RejectRole);
    Q_EMIT import_finished(added);
}

QString HistoryImportDialog::summary_text(const HistoryImportWorker &worker) const {
    using Outcome = HistoryImportWorker::Outcome;
    if (worker.outcome == Outcome::Failed) {
        return i18n_.tr("history_failed", {{"error", worker.error}});
    }
    QStringList lines;
    if (worker.outcome == Outcome::Cancelled) {
        lines << i18n_.t("history_cancelled");
    }
    const auto counts = [this](const char *key, const history::ImportCounts &c, i18n::Args args) {
        args << i18n::Arg("added", c.added) << i18n::Arg("folded", c.folded)
             << i18n::Arg("already", c.already);
        return i18n_.tr(key, args);
    };
    const history::ImportCounts &t = worker.summary.total;
    lines << counts("history_done", t, {});
    // The skipped total adds the reader's non-text and unknown-type rows to the import's own
    // skips, and the line reports those two counts under "empty".
    const qint64 skipped = t.skipped() + worker.read_counts.non_text + worker.read_counts.unknown_type;
    if (skipped > 0) {
        lines << i18n_.tr("history_skipped",
                          {{"short", t.too_short},
                           {"long", t.too_long},
                           {"sensitive", t.sensitive},
                           {"empty", t.empty + worker.read_counts.non_text + worker.read_counts.unknown_type},
                           {"time", t.bad_time + t.older}});
    }
    for (const auto &[source, c] : worker.summary.per_source) {
        // A source with nothing added, folded or already present gets no line.
        if (c.added + c.folded + c.already > 0) {
            lines << counts("history_source_line", c, {{"source", source}});
        }
    }
    return lines.join(QLatin1Char('\n'));
}

QString HistoryImportDialog::result_text() const {
    return result_->isVisible() || !result_->text().isEmpty() ? result_->text() : QString();
}
