#include "platform/secret.h"
#include "platform/win/dpapi.h"

// Windows keeps small secrets with the current user's data protection (CryptProtectData).
namespace platform {

std::optional<std::string> protect_secret(const std::string &plain) {
    return win::dpapi_protect(plain);
}

std::optional<std::string> unprotect_secret(const std::string &protected_bytes) {
    return win::dpapi_unprotect(protected_bytes);
}

}  // namespace platform
