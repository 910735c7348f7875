// The running program's own file, as the system names it.
#pragma once

#include "platform/cstring.h"

// The executable's file name without its extension ("tarvello" for /usr/bin/tarvello and
// for C:\card\tarvello.exe); `fallback` when the system does not tell.
CString ExecutableBaseName(const char16_t* fallback);
