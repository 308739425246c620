#include "core/analysis/api_key_store.h"

#include <qt6keychain/keychain.h>

#include <QEventLoop>
#include <QTimer>

// The keyring backend on the desktop's Secret Service (or KWallet), through QtKeychain. Each job runs
// to its end in a local event loop: callers are on the GUI thread, which keeps painting meanwhile, and
// a keyring that shows an unlock prompt gets the time-out to be answered.
namespace api_key {

namespace {

enum class Outcome { Ok, Failed, NoAnswer };

// Runs a job to its end, or until the time-out.
Outcome run(QKeychain::Job &job, int timeout_ms) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&done, &loop] {
        done = true;
        loop.quit();
    });
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeout_ms);
    job.start();
    if (!done) {
        loop.exec();
    }
    if (!done) {
        // A late answer must not reach the destroyed loop.
        QObject::disconnect(&job, nullptr, &loop, nullptr);
        return Outcome::NoAnswer;
    }
    return job.error() == QKeychain::NoError ? Outcome::Ok : Outcome::Failed;
}

// A job that has not answered may still do so later: it then deletes itself.
void release(QKeychain::Job *job, Outcome outcome) {
    if (outcome == Outcome::NoAnswer) {
        job->setAutoDelete(true);
    } else {
        delete job;
    }
}

class KeyringBackend : public Backend {
public:
    KeyringBackend(QString service, QString entry, int timeout_ms)
        : service_(std::move(service)), entry_(std::move(entry)), timeout_ms_(timeout_ms) {}

    Where where() const override { return Where::Keyring; }

    std::optional<QString> seal(const QString &key) override {
        auto *job = new QKeychain::WritePasswordJob(service_);
        job->setKey(entry_);
        job->setTextData(key);
        const Outcome outcome = run(*job, timeout_ms_);
        release(job, outcome);
        if (outcome != Outcome::Ok) {
            return std::nullopt;
        }
        return KEYRING_MARKER;
    }

    std::optional<QString> open(const QString &stored, bool *unavailable) override {
        if (stored != KEYRING_MARKER) {
            return std::nullopt;
        }
        auto *job = new QKeychain::ReadPasswordJob(service_);
        job->setKey(entry_);
        const Outcome outcome = run(*job, timeout_ms_);
        const QString key = outcome == Outcome::Ok ? job->textData() : QString();
        release(job, outcome);
        if (outcome != Outcome::Ok && unavailable != nullptr) {
            *unavailable = true;
        }
        return key;
    }

    void forget() override {
        auto *job = new QKeychain::DeletePasswordJob(service_);
        job->setKey(entry_);
        release(job, run(*job, timeout_ms_));
    }

private:
    QString service_;
    QString entry_;
    int timeout_ms_;
};

}  // namespace

std::shared_ptr<Backend> make_keyring_backend(const QString &service, const QString &entry, int timeout_ms) {
    return std::make_shared<KeyringBackend>(service, entry, timeout_ms);
}

}  // namespace api_key
