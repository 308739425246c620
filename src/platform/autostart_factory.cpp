#include "platform/autostart.h"

#include "platform/null/null_autostart.h"
#include "platform/xdg/xdg_autostart.h"

namespace platform {

std::unique_ptr<AutostartStore> make_autostart_store() {
#if defined(_WIN32)
    // The Run value under HKEY_CURRENT_USER comes with the Windows backend; until it is there, a
    // Windows build registers nothing.
    return std::make_unique<NullAutostartStore>();
#elif defined(__APPLE__)
    return std::make_unique<NullAutostartStore>();
#else
    return std::make_unique<XdgAutostartStore>();
#endif
}

}  // namespace platform
