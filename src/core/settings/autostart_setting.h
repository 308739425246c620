#pragma once

#include "platform/autostart.h"

#include <QString>

#include <memory>

// Start at login, kept in line with the `autostart` setting. The registration names the running
// executable by its absolute path, so it is written again when the program has moved (an upgrade into
// another folder) or when the entry was edited into something that no longer starts this program.
// Every failure is absorbed: reads give false or empty text, writes give false.
//
// Each function comes twice: on a given store, and on the installed one.
namespace autostart {

// The store the functions without a store argument use. Start-up installs the platform's
// (platform::make_autostart_store()); until then they act on no store at all: reads give false or empty
// text, enable gives false.
void install_store(std::unique_ptr<platform::AutostartStore> store);

// The absolute path of the running executable, native separators (empty without an application object).
QString executable_path();

// True when the entry exists and its value is not empty after trimming blanks.
bool is_enabled();
bool is_enabled(const platform::AutostartStore &store);

// The entry's value (the Exec command on Linux), or empty text when there is none or it cannot be read.
QString current_value();
QString current_value(const platform::AutostartStore &store);

// Registers the running executable. True on success.
bool enable();
bool enable(platform::AutostartStore &store);

// Removes the entry; true on success, also when there was none.
bool disable();
bool disable(platform::AutostartStore &store);

bool set_enabled(bool flag);
bool set_enabled(platform::AutostartStore &store, bool flag);

// True when an entry exists and starts something other than the running executable (an odd entry
// counts as such).
bool needs_refresh();
bool needs_refresh(const platform::AutostartStore &store);

// Aligns the entry with the setting: off removes it; on writes it unless it is there and current.
bool sync_with_setting(bool flag);
bool sync_with_setting(platform::AutostartStore &store, bool flag);

}  // namespace autostart
