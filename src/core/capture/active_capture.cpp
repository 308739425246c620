#include "core/capture/active_capture.h"

#include "core/common/sensitive.h"

#include <QCoreApplication>

#include <utility>

ActiveCapture::ActiveCapture(platform::Desktop &desktop, SourceManager *sources, Options options)
    : desktop_(desktop), sources_(sources) {
    if (sources_ == nullptr) {
        own_sources_ = std::make_unique<SourceManager>();
        sources_ = own_sources_.get();
    }
    capture::CaptureRules rules;
    rules.should_capture = [this](const std::string &process, const std::string &title, bool all,
                                  bool excluded) {
        const SourceManager::Answer answer = sources_->should_capture(
            QString::fromStdString(process), QString::fromStdString(title), all, excluded);
        return capture::CaptureDecision{answer.yes, answer.source_name.toStdString(),
                                        SourceManager::is_browser(QString::fromStdString(process))};
    };
    rules.is_sensitive = options.is_sensitive
                             ? std::move(options.is_sensitive)
                             : std::function<bool(const std::string &)>(sensitive::is_sensitive_utf8);
    rules.block_sensitive = options.block_sensitive ? std::move(options.block_sensitive)
                                                    : std::function<bool()>([] { return true; });
    rules.clock = std::move(options.clock);
    // This program's own windows (the search box, the dialogs, the file choosers) are never a source.
    rules.own_pid = static_cast<std::uint32_t>(QCoreApplication::applicationPid());
    keyboard_ = std::make_unique<capture::KeyboardCapture>(
        desktop, std::move(rules),
        [this](const std::string &text, const std::string &source) { enqueue(text, source); }, MIN_CHARS,
        IDLE_TIMEOUT);
}

ActiveCapture::~ActiveCapture() {
    keyboard_.reset();
}

void ActiveCapture::start_keyboard_capture() {
    keyboard_->start();
}

void ActiveCapture::stop_keyboard_capture() {
    keyboard_->stop();
}

void ActiveCapture::set_capture_all(bool flag, std::optional<bool> include_excluded) {
    try {
        keyboard_->set_capture_all(flag, include_excluded);
    } catch (...) {
    }
}

void ActiveCapture::enqueue(const std::string &text, const std::string &source_name) {
    PendingCapture pending{QString::fromStdString(text), QString::fromStdString(source_name)};
    std::lock_guard guard(lock_);
    pending_saves_.push_back(std::move(pending));
}

std::optional<PendingCapture> ActiveCapture::pending_save() {
    std::lock_guard guard(lock_);
    if (pending_saves_.empty()) {
        return std::nullopt;
    }
    PendingCapture oldest = std::move(pending_saves_.front());
    pending_saves_.pop_front();
    return oldest;
}

void ActiveCapture::capture_current_input() {
    try {
        const std::optional<platform::ForegroundWindow> window = desktop_.foreground_window();
        const std::uint32_t pid = window ? window->pid : 0;
        if (last_foreground_pid_ != 0 && pid != last_foreground_pid_) {
            keyboard_->flush_now();
        }
        last_foreground_pid_ = pid;
        QString process = window ? QString::fromStdString(window->process_name).toLower() : QString();
        if (process.isEmpty()) {
            process = QString::fromStdString(capture::KeyboardCapture::UNKNOWN_PROCESS);
        }
        // The capturer's own decision, so the live line never names a window it would not capture.
        const capture::CaptureDecision decision =
            window ? keyboard_->decide(*window) : capture::CaptureDecision{};
        std::lock_guard guard(lock_);
        current_process_name_ = process;
        current_source_name_ = decision.capture ? QString::fromStdString(decision.source_name) : QString();
    } catch (...) {
    }
}

std::pair<QString, QString> ActiveCapture::current_window_info() const {
    std::lock_guard guard(lock_);
    return {current_process_name_, current_source_name_};
}

QString ActiveCapture::live_buffer() const {
    return QString::fromStdString(keyboard_->current_buffer());
}
