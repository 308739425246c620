#pragma once

// Standard output that passes bytes through unchanged. On Windows the C runtime opens standard output
// in text mode, which would turn every "\r\n" of an export into "\r\r\n"; elsewhere there is nothing
// to do.
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#endif

namespace platform {

inline void set_binary_stdout() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

}  // namespace platform
