#include "app/sync_runner.h"

#include "app/sync_identity.h"
#include "core/common/clock.h"
#include "core/library/database.h"

#include <QThread>

#include <exception>
#include <memory>

namespace app {

namespace {

SyncResult run_pass(const SyncRunner::Job &job) {
    // A connection of this thread's own: the window's stays on its thread.
    PromptStorage library(job.library_path, job.clock != nullptr ? *job.clock : system_clock());
    library.set_device_id(job.device_id);
    CloudFolderSync sync(library, job.device_id, job.sync_dir, true, job.app_version);
    sync.set_identity(settings_sync_identity());
    return sync.sync();
}

}  // namespace

SyncRunner::~SyncRunner() {
    if (thread_ != nullptr) {
        thread_->wait();
        delete thread_;
    }
}

bool SyncRunner::start(const Job &job) {
    if (thread_ != nullptr) {
        return false;
    }
    result_ = SyncResult();
    error_.clear();
    thread_ = QThread::create([this, job] {
        try {
            result_ = run_pass(job);
        } catch (const std::exception &e) {
            error_ = QString::fromUtf8(e.what());
            if (error_.isEmpty()) {
                error_ = QStringLiteral("unknown error");
            }
        } catch (...) {
            error_ = QStringLiteral("unknown error");
        }
    });
    // Delivered on the runner's thread once the worker is done with result_ and error_.
    // A pass that wait() already reported is not reported again when its late notice arrives.
    const quint64 pass = ++passes_;
    connect(thread_, &QThread::finished, this, [this, pass] {
        if (pass == passes_) {
            end_pass();
        }
    });
    thread_->start(QThread::LowPriority);
    return true;
}

void SyncRunner::wait() {
    if (thread_ != nullptr) {
        thread_->wait();
        end_pass();
    }
}

void SyncRunner::end_pass() {
    if (thread_ == nullptr) {
        return;  // wait() already reported this pass
    }
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    if (!error_.isEmpty()) {
        Q_EMIT failed(error_);
    } else {
        Q_EMIT finished(result_);
    }
}

}  // namespace app
