#include "platform/console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

void UseExactStandardStreams() {
  (void)_setmode(_fileno(stdout), _O_BINARY);
  (void)_setmode(_fileno(stderr), _O_BINARY);
  // Only a console has a code page; for a pipe or a file this fails and changes nothing.
  if (IsTerminal(stdout) || IsTerminal(stderr)) (void)SetConsoleOutputCP(CP_UTF8);
}

bool IsTerminal(std::FILE* stream) {
  // _isatty is also true for the NUL device; a console handle answers GetConsoleMode.
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}
