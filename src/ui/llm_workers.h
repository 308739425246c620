#pragma once

#include "core/analysis/llm_client.h"

#include <QString>
#include <QThread>

#include <mutex>

// The threads on which the AI dialog talks to the service: one thread per call, each with its own
// configuration and its own LLMClient, sharing nothing mutable with the dialog. Outcomes leave through
// signals (queued to the GUI thread).
//
// Lifetime: a worker has no parent and deletes itself once its thread has ended (deleteLater on the
// thread's end), so a dialog that goes away while a worker still waits on the service leaves nothing
// dangling. stop() abandons the call in progress and silences the worker for good.
class LLMWorkerBase : public QThread {
    Q_OBJECT
public:
    explicit LLMWorkerBase(LLMConfig config);

    // Abandons the call in progress (the HTTP exchange ends at once) and keeps the worker from
    // reporting anything afterwards. Thread-safe; a second call does nothing more.
    void stop();
    bool is_stopped() const;

protected:
    // Makes the client for this run, runs `call` on it and forgets it again. False when the worker was
    // stopped, before or during the call: then nothing may be reported.
    template <typename Call>
    bool with_client(Call &&call) {
        LLMClient client(config_);
        if (!attach(&client)) {
            return false;
        }
        call(client);
        return attach(nullptr);
    }

    const LLMConfig &config() const { return config_; }

private:
    // Publishes the client that stop() must abort; false once stopped.
    bool attach(LLMClient *client);

    const LLMConfig config_;
    mutable std::mutex mutex_;
    LLMClient *client_ = nullptr;  // guarded by mutex_
    bool stopped_ = false;         // guarded by mutex_
};

// One analysis call: analyze_text with the text, the instruction (used even when empty) and the system
// text (empty: the configuration's).
class LLMWorker : public LLMWorkerBase {
    Q_OBJECT
public:
    // The marker `failed` carries for a reply that is empty or blank.
    static inline const QString EMPTY = QStringLiteral("EMPTY");

    LLMWorker(LLMConfig config, QString text, QString instruction, QString system);

Q_SIGNALS:
    // The reply text; distinct from the thread's own end-of-run notification (QThread::finished).
    void finished(const QString &reply);
    // The error's text, or EMPTY.
    void failed(const QString &error);

protected:
    void run() override;

private:
    const QString text_;
    const QString instruction_;
    const QString system_;
};

// One connection test.
class LLMTestWorker : public LLMWorkerBase {
    Q_OBJECT
public:
    explicit LLMTestWorker(LLMConfig config);

Q_SIGNALS:
    // ok with the number of models or "chat_ok"; not ok with the error's text.
    void done(bool ok, const QString &message);

protected:
    void run() override;
};
