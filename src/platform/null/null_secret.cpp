#include "platform/secret.h"

namespace platform {

std::optional<std::string> protect_secret(const std::string &) {
    return std::nullopt;
}

std::optional<std::string> unprotect_secret(const std::string &) {
    return std::nullopt;
}

}  // namespace platform
