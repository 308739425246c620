#pragma once

#include <QString>

#include <stdexcept>

namespace history {

// A history file that cannot be read; the message says why, for the user, and nothing was imported.
class HistoryError : public std::runtime_error {
public:
    explicit HistoryError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    const QString &message() const { return message_; }

private:
    QString message_;
};

// The user stopped the reading.
class ReadCancelled : public std::runtime_error {
public:
    ReadCancelled() : std::runtime_error("cancelled") {}
};

}  // namespace history
