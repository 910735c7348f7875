// The line reader on Windows: the file is opened with the wide call, for this reader alone,
// and checked to be a regular file on a disk, then read through the C library's stream on
// its handle.
#include "platform/files/stdio_file.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>

#include "platform/files/native_file_win32.h"

BOOL CStdioFile::Open(const char16_t* path, UINT /*flags*/, std::string* cause) {
  Close();
  if (path == nullptr) return FALSE;
  tarvello_win32::Location location;
  switch (tarvello_win32::Resolve(path, &location, cause)) {
    case tarvello_win32::Resolution::Found:
      break;
    case tarvello_win32::Resolution::Refused:
      if (cause != nullptr) *cause = "the path names no file";
      return FALSE;
    case tarvello_win32::Resolution::Unreachable:
      return FALSE;
  }
  // A folder, a device (NUL, CON, COM1, ...) or a link in the file's place fails here, at
  // once, before anything could wait on it or read it forever. The file is not shared:
  // while the reader holds it, no other program can open it, change it or delete it under
  // the reader, and a file that someone else holds open is not read.
  tarvello_win32::UniqueHandle handle;
  if (!tarvello_win32::OpenRegularFile(location.path(), location.links, tarvello_win32::Sharing::WithNoOne, &handle,
                                       cause))
    return FALSE;
  // Binary on purpose: ReadString splits lines itself, the same way on every platform.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    if (cause != nullptr) *cause = "the C library could not take the file";
    return FALSE;
  }
  (void)handle.release();  // the descriptor owns the handle now
  std::unique_ptr<std::FILE, FileCloser> file(::_fdopen(fd, "rb"));
  if (!file) {
    if (cause != nullptr) *cause = "the C library could not take the file";
    (void)::_close(fd);
    return FALSE;
  }
  file_ = std::move(file);
  return TRUE;
}
