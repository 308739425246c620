#pragma once

#include "app/application.h"

#include <QDir>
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

// Empties the APPDATA folder ctest gives every test. Touches nothing and answers false when APPDATA is
// unset: the empty path would name the working directory.
inline bool clear_appdata_sandbox() {
    if (qEnvironmentVariableIsEmpty("APPDATA")) {
        return false;
    }
    return QDir(qEnvironmentVariable("APPDATA")).removeRecursively();
}
