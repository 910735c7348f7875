#include "platform/files/stdio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files/file_system.h"
#include "platform/files/native_path_posix.h"

BOOL CStdioFile::Open(const char16_t* path, UINT /*flags*/) {
  Close();
  if (path == nullptr) return FALSE;
  tarvello_posix::NativeLocation location;
  if (tarvello_posix::OpenLocation(CString(path), &location) != 0) return FALSE;
  // Non-blocking, so that a FIFO or a device in the file's place cannot hold the caller in
  // open(); only a regular file is read, so neither can an endless one like /dev/zero.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (location.links == tarvello_posix::LinkPolicy::DoNotFollow) flags |= O_NOFOLLOW;
  tarvello_posix::UniqueFd fd(::openat(location.folder.get(), location.name.c_str(), flags));
  if (!fd) return FALSE;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return FALSE;
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return FALSE;
  // Binary on purpose: ReadString splits lines itself, the same way on every platform.
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.get(), "rb"));
  if (!file) return FALSE;
  (void)fd.release();
  file_ = std::move(file);
  return TRUE;
}
