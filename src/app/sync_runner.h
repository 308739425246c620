#pragma once

#include "core/sync/sync.h"

#include <QObject>
#include <QString>

class Clock;
class QThread;

namespace app {

// Runs sync passes on a thread of their own, with a library connection of their own: a cloud folder that
// is slow, large or stuck never freezes the window. One pass at a time; its outcome arrives on the
// thread that owns the runner.
class SyncRunner : public QObject {
    Q_OBJECT
public:
    struct Job {
        QString library_path;
        QString device_id;
        QString sync_dir;
        QString app_version;
        const Clock *clock = nullptr;  // none: the system clock
    };

    explicit SyncRunner(QObject *parent = nullptr) : QObject(parent) {}
    // Waits for a pass under way: it holds the library and the settings file.
    ~SyncRunner() override;
    SyncRunner(const SyncRunner &) = delete;
    SyncRunner &operator=(const SyncRunner &) = delete;

    bool running() const { return thread_ != nullptr; }
    // Starts a pass; false (and nothing started) while one is under way.
    bool start(const Job &job);
    // Returns once no pass is under way; a pass that ends here still reports.
    void wait();

Q_SIGNALS:
    // The pass ran (result.ok tells whether it succeeded).
    void finished(const SyncResult &result);
    // The pass could not run (the library could not be opened); `why` is for the user.
    void failed(const QString &why);

private:
    void end_pass();

    QThread *thread_ = nullptr;
    SyncResult result_;
    QString error_;
    quint64 passes_ = 0;
};

}  // namespace app
