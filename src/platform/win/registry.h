#pragma once

#include <optional>
#include <string>
#include <vector>

// The current user's registry (HKEY_CURRENT_USER): single string values, and the uninstall entries.
namespace platform::win {

// A REG_SZ (or REG_EXPAND_SZ, unexpanded) value; no value when the key or value is missing, of another
// type, or unreadable.
std::optional<std::string> read_user_string(const std::string &key, const std::string &value_name);
// Writes a REG_SZ value, creating the key when missing. True on success.
bool write_user_string(const std::string &key, const std::string &value_name, const std::string &data);
// Deletes a value. True on success, also when the value or the key is not there.
bool delete_user_value(const std::string &key, const std::string &value_name);

struct UninstallEntry {
    std::string display_name;      // as stored, untrimmed
    std::string install_location;  // as stored, untrimmed
};

// Every sub-key of the current user's Uninstall keys (the native one, then the 32-bit one) that has both
// a DisplayName and an InstallLocation, in enumeration order. A key that does not exist is skipped; an
// error that stops the enumeration is described in `*error` (the entries read until then are kept).
std::vector<UninstallEntry> user_uninstall_entries(std::string *error);

}  // namespace platform::win
