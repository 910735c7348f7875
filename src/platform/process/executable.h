// The running program's own file, as the system names it. (Plain standard types only: the
// Windows side includes the system's headers, which clash with ours.)
#pragma once

#include <string>

// The executable's file name without its extension ("tarvello" for /usr/bin/tarvello and
// for C:\card\tarvello.exe), as UTF-16; `fallback` when the system does not tell.
std::u16string ExecutableBaseName(const char16_t* fallback);
