#include "core/common/clock.h"

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

const Clock &system_clock() {
    static const SystemClock clock;
    return clock;
}
