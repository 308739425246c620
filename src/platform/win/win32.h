#pragma once

// The Windows headers as every file of this backend includes them: the lean set, no min/max macros,
// and the wide (W) entry points named explicitly everywhere, so nothing depends on UNICODE.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
