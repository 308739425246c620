#pragma once

#include "platform/autostart.h"

namespace platform {

// Start at login through the current user's Run key: the value AUTOSTART_VALUE_NAME (REG_SZ) holding the
// executable's absolute path. No administrator rights are needed and other accounts are not touched.
class WinAutostartStore : public AutostartStore {
public:
    const char *name() const override { return "windows"; }
    AutostartEntry read() const override;
    bool write(const std::string &executable) override;
    bool remove() override;
};

}  // namespace platform
