/*
 * Reads the foreground window from the desktop and rejects it when it is absent, has no process
 * name, or, with skip_own, belongs to this process. Otherwise it classifies the lowercased process
 * name and the title through the source manager's tables.
 */
#include "ui/front_app.h"

#include "core/capture/source_manager.h"
#include "platform/desktop.h"

#include <QCoreApplication>

namespace ui {

std::optional<FrontApp> front_app(platform::Desktop &desktop, const SourceManager &sources, bool skip_own) {
    const std::optional<platform::ForegroundWindow> window = desktop.foreground_window();
    if (!window || window->window == 0 || window->process_name.empty()) {
        return std::nullopt;
    }
    // A pid of 0 never matches, so an unknown pid is not taken for this process.
    if (skip_own && window->pid != 0 && qint64(window->pid) == QCoreApplication::applicationPid()) {
        return std::nullopt;
    }
    FrontApp app;
    app.process_name = QString::fromUtf8(window->process_name).toLower();
    const QString title = QString::fromUtf8(window->title);
    const SourceManager::Answer answer = sources.is_ai_app(app.process_name, title);
    app.captured = answer.yes;
    app.source_name = answer.source_name;
    app.display_name = sources.display_name_for(app.process_name, title);
    return app;
}

}  // namespace ui
