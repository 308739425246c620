#pragma once

#include "core/common/clock.h"

#include <utility>

// A clock the test sets: it reads `time`, then moves on by `step_ms` (0: it stands still until set).
class ManualClock : public Clock {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 7), QTime(9, 0)), qint64 step = 0)
        : time(std::move(start)), step_ms(step) {}

    QDateTime now() const override {
        const QDateTime reading = time;
        time = time.addMSecs(step_ms);
        return reading;
    }
    void set(const QDateTime &at) { time = at; }

    mutable QDateTime time;
    qint64 step_ms = 0;
};
