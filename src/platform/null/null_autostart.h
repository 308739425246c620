#pragma once

#include "platform/autostart.h"

namespace platform {

// No start-at-login registration on this desktop: nothing is stored, so nothing can be written.
class NullAutostartStore : public AutostartStore {
public:
    const char *name() const override { return "null"; }
    AutostartEntry read() const override { return {}; }
    bool write(const std::string &) override { return false; }
    bool remove() override { return true; }
};

}  // namespace platform
