#pragma once

#include <QString>

#include <optional>

class SourceManager;
namespace platform {
class Desktop;
}

namespace ui {

// The application in front as the capture tables see it.
struct FrontApp {
    QString process_name;
    QString display_name;
    bool captured = false;
    QString source_name;
};

// The foreground window read through the desktop and looked up in the capture tables. No value when
// there is no window, its process cannot be read, or it belongs to this very process and `skip_own`
// is set (the dialogs asking are modal over the program's own windows).
std::optional<FrontApp> front_app(platform::Desktop &desktop, const SourceManager &sources, bool skip_own);

}  // namespace ui
