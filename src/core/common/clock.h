#pragma once

#include <QDate>
#include <QDateTime>

// The local wall-clock time as the program reads it wherever the time decides something: the stamps
// the library writes, the day a record belongs to, the day the built-in analysis counts its calls for.
// The program reads system_clock(); tests hand in a clock they set themselves.
class Clock {
public:
    Clock() = default;
    Clock(const Clock &) = delete;
    Clock &operator=(const Clock &) = delete;
    virtual ~Clock() = default;

    virtual QDateTime now() const = 0;
    QDate today() const { return now().date(); }
};

// The operating system's clock.
class SystemClock final : public Clock {
public:
    QDateTime now() const override;
};

// One system clock for the whole process; it lives as long as the process.
const Clock &system_clock();
