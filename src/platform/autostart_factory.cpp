#include "platform/autostart.h"

#include "platform/null/null_autostart.h"
#include "platform/xdg/xdg_autostart.h"

#if defined(_WIN32)
#include "platform/win/win_autostart.h"
#endif

namespace platform {

std::unique_ptr<AutostartStore> make_autostart_store() {
#if defined(_WIN32)
    return std::make_unique<WinAutostartStore>();
#elif defined(__APPLE__)
    return std::make_unique<NullAutostartStore>();
#else
    return std::make_unique<XdgAutostartStore>();
#endif
}

std::unique_ptr<AutostartStore> make_null_autostart_store() {
    return std::make_unique<NullAutostartStore>();
}

}  // namespace platform
