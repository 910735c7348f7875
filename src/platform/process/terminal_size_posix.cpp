#include "platform/process/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

int TerminalColumns(std::FILE* stream) {
  if (stream == nullptr) return 0;
  const int fd = fileno(stream);
  if (fd < 0) return 0;
  winsize size{};
  // A terminal whose size nobody has set answers 0 columns: unknown as well.
  if (ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}
