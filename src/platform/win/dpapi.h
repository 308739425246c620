#pragma once

#include <optional>
#include <string>

// The current user's data protection (DPAPI): bytes that only this user on this machine can read back.
namespace platform::win {

// The protected blob, or none when the system refused.
std::optional<std::string> dpapi_protect(const std::string &plain);

// The bytes behind a blob, or none when it does not unprotect (tampered, another user's, not a blob).
std::optional<std::string> dpapi_unprotect(const std::string &blob);

}  // namespace platform::win
