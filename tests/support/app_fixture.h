#pragma once

#include "app/application.h"

#include <QDir>
#include <QStringList>
#include <QtGlobal>

#include <memory>

// An application as the tests drive it: the given desktop and clock (none: the system clock), and the
// polling thread and keyboard capture left stopped so that the test feeds the captures itself.
inline app::Application::Options test_app_options(platform::Desktop &desktop, const Clock *clock = nullptr) {
    app::Application::Options options;
    options.desktop = &desktop;
    options.clock = clock;
    options.start_capture = false;
    return options;
}

inline std::unique_ptr<app::Application> make_test_app(platform::Desktop &desktop,
                                                       const Clock *clock = nullptr) {
    return std::make_unique<app::Application>(test_app_options(desktop, clock));
}

// Empties the APPDATA folder ctest gives every test (<build>/.../sandbox/<test>/appdata). Touches nothing
// and answers false for any other APPDATA: unset (the empty path would name the working directory) or the
// user's own, as when a test program is started by hand on Windows.
inline bool clear_appdata_sandbox() {
    const QString appdata = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    const QStringList parts = QDir::cleanPath(appdata).split(QLatin1Char('/'));
    const bool is_sandbox = parts.size() >= 3 && parts.at(parts.size() - 1) == QLatin1String("appdata") &&
                            parts.at(parts.size() - 3) == QLatin1String("sandbox");
    if (!is_sandbox) {
        return false;
    }
    return QDir(appdata).removeRecursively();
}
