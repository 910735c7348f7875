#include "platform/process/terminal_size.h"

#include <io.h>
#include <windows.h>

int TerminalColumns(std::FILE* stream) {
  if (stream == nullptr) return 0;
  const int fd = _fileno(stream);
  if (fd < 0) return 0;
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return 0;
  // The window's width, not the buffer's: the buffer may be far wider than what shows, and
  // a line that fits the buffer still runs past the window's edge.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}
