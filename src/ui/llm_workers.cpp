#include "ui/llm_workers.h"

#include "core/common/text_utils.h"

#include <exception>
#include <utility>

LLMWorkerBase::LLMWorkerBase(LLMConfig config) : QThread(nullptr), config_(std::move(config)) {
    connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void LLMWorkerBase::stop() {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (client_ != nullptr) {
        client_->abort();
    }
}

bool LLMWorkerBase::is_stopped() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_;
}

bool LLMWorkerBase::attach(LLMClient *client) {
    const std::lock_guard<std::mutex> lock(mutex_);
    client_ = stopped_ ? nullptr : client;
    return !stopped_;
}

LLMWorker::LLMWorker(LLMConfig config, QString text, QString instruction, QString system)
    : LLMWorkerBase(std::move(config)),
      text_(std::move(text)),
      instruction_(std::move(instruction)),
      system_(std::move(system)) {}

void LLMWorker::run() {
    QString reply;
    QString error;
    bool ok = false;
    const bool live = with_client([&](LLMClient &client) {
        try {
            reply = client.analyze_text(text_, instruction_, system_);
            ok = true;
        } catch (const LLMError &e) {
            error = e.text();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    });
    if (!live) {
        return;
    }
    if (!ok) {
        Q_EMIT failed(error);
    } else if (text::trimmed(reply).isEmpty()) {
        Q_EMIT failed(EMPTY);
    } else {
        Q_EMIT finished(reply);
    }
}

LLMTestWorker::LLMTestWorker(LLMConfig config) : LLMWorkerBase(std::move(config)) {}

void LLMTestWorker::run() {
    std::pair<bool, QString> result;
    const bool live = with_client([&](LLMClient &client) {
        try {
            result = client.test_connection();
        } catch (const std::exception &e) {
            result = {false, QString::fromUtf8(e.what())};
        }
    });
    if (live) {
        Q_EMIT done(result.first, result.second);
    }
}
