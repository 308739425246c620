#pragma once

#include <string>

namespace platform::ibus {

// The engine IBus types with, asked over IBus's own bus; empty when IBus does not run here.
// IBus writes its bus address to $XDG_CONFIG_HOME/ibus/bus/<machine id>-unix-<display number> (or
// IBUS_ADDRESS names it).
std::string global_engine();

// Whether letters typed now go to an input method that composes them: an IBus engine other than a
// plain keyboard layout ("xkb:..."). Its own English mode cannot be read, so an active Chinese engine
// counts as composing, as on Windows.
bool letters_belong_to_input_method();

}  // namespace platform::ibus
