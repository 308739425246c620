#pragma once

#include "platform/desktop.h"

#include <QString>

#include <memory>

// The composition root's choice of platform implementations. The widgets reach the platform only
// through these calls (and the interfaces they return), never by calling platform:: themselves.
namespace app {

// Prepares the process for the platform's capture threads. Called first, before the Qt application
// object is made (see platform::prepare_process).
void prepare_process();

// Installs the platform's start-at-login store and its protection of the stored API key. Called once at
// start-up, before the window is built.
void install_platform_services();

// Only the protection of the stored API key, for programs that read llm_config.json without the window
// (the command line): without it a key the program protected would be taken for a plain one.
void install_key_protection();

// The desktop this build watches.
std::unique_ptr<platform::Desktop> make_desktop();

// Brings the window of another running copy to the front. True when one was found.
bool activate_existing_window();

// Opens a folder in the desktop's file manager. False when nothing could be started.
bool open_folder(const QString &path);

// What this system's program file names end with (".exe" on Windows, nothing elsewhere).
QString executable_suffix();

// A descriptor that becomes readable when the process is asked to end (SIGTERM, SIGHUP, SIGINT), or -1
// where the system has none; clear_termination_requests() empties it after a wake-up.
int termination_request_fd();
void clear_termination_requests();

}  // namespace app
