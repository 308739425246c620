#pragma once

#include <optional>
#include <string>

// Per-user protection of small secrets by the operating system (on Windows the current user's data
// protection). Plain C++: bytes in, bytes out. A platform without it answers none for both calls, and
// the caller keeps the secret elsewhere.
namespace platform {

// The protected form of the bytes, or none when the platform cannot protect them.
std::optional<std::string> protect_secret(const std::string &plain);

// The bytes behind a protected form, or none when it does not unprotect (tampered, another user's,
// not a protected form at all).
std::optional<std::string> unprotect_secret(const std::string &protected_bytes);

}  // namespace platform
