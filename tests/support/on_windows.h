#pragma once

#include <QString>
#include <QSysInfo>

// Whether the test runs on Windows (natively or under wine), asked at run time as the code under test
// asks it: the cases whose meaning differs there branch on this.
inline bool on_windows() {
    return QSysInfo::productType() == QLatin1String("windows");
}
