#pragma once

#include "platform/instance.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QObject;

// One running copy per user session: the instance lock, and the local wake channel through which a
// second start asks the running copy to show its window.
namespace single_instance {

inline constexpr const char *MUTEX_NAME = "Quillnest_Singleton_Mutex_v1";
inline constexpr const char *CHANNEL_BASE = "Quillnest_SingleInstance_v1";
inline constexpr int WAKE_TIMEOUT_MS = 400;
// How long a start waits for a copy on its way out (the lock still held, no one answering the wake).
inline constexpr int EXIT_WAIT_MS = 2500;
inline constexpr int EXIT_POLL_MS = 100;

// The wake channel's name for this user.
QString channel_name();

struct Check {
    bool may_run = true;
    // Held for the whole life of the process; empty when the test was off, failed or found another copy.
    std::unique_ptr<platform::InstanceLock> lock;
};

// The instance lock test. QUILLNEST_NO_SINGLETON=1 switches it off; a lock that cannot be tested is
// logged and lets this process run.
Check check_singleton();

// For a start that found the lock held and no copy answering the wake channel: a copy on its way out,
// which let the channel go first and lets the lock go when it ends. Tries the lock again until it is
// free or `wait_ms` have passed, and answers the last try.
Check wait_for_exiting_copy(int wait_ms = EXIT_WAIT_MS);

// Keeps this process's instance lock until `release`.
void hold(std::unique_ptr<platform::InstanceLock> lock);
// First thing on the way out: stops serving the wake channel and lets the lock go, so a start made
// while this copy finishes its shutdown becomes the running copy instead of waking this one. Safe to
// call more than once.
void release();

// True when a running copy accepted a wake request ("wakeup") on the channel within the time limits.
bool try_wake_existing(const QString &name = channel_name(), int timeout_ms = WAKE_TIMEOUT_MS);
// The same with another request (QUIT_REQUEST); true when the running copy took it.
bool send_request(const QByteArray &request, const QString &name = channel_name(),
                  int timeout_ms = WAKE_TIMEOUT_MS);

// What a wake request asks for: "quit" ends the running copy in order; anything else shows its window.
inline constexpr const char *QUIT_REQUEST = "quit";

// Listens on the channel and calls on_request with whatever data arrives on a connection.
// A socket file left behind by a copy that crashed is removed first (this process reaches here only
// after the wake test found no one listening). Null, after logging why, when it cannot listen.
QLocalServer *start_instance_server(const std::function<void(const QByteArray &request)> &on_request,
                                    QObject *parent = nullptr, const QString &name = channel_name());

}  // namespace single_instance
