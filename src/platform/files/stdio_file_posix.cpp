#include "platform/files/stdio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

#include "platform/core/diagnostics.h"
#include "platform/files/file_system.h"
#include "platform/files/native_path_posix.h"

BOOL CStdioFile::Open(const char16_t* path, UINT /*flags*/, std::string* cause) {
  Close();
  if (path == nullptr) return FALSE;
  // Why the open failed, in words only for a caller that asked.
  auto fail = [cause](int error, const std::string& stoppedAt = {}) {
    if (cause == nullptr) return FALSE;
    if (error == ENOTDIR && !stoppedAt.empty()) {
      *cause = FileInTheWay(stoppedAt);
    } else if (error == EINVAL) {
      *cause = "the path names no file";
    } else {
      *cause = SystemErrorText(error);
    }
    return FALSE;
  };
  auto refuse = [cause](std::string_view reason) {
    if (cause != nullptr) *cause = reason;
    return FALSE;
  };
  tarvello_posix::NativeLocation location;
  std::string stoppedAt;
  if (const int error = tarvello_posix::OpenLocation(CString(path), &location, &stoppedAt); error != 0)
    return fail(error, stoppedAt);
  // Non-blocking, so that a FIFO or a device in the file's place cannot hold the caller in
  // open(); only a regular file is read, so neither can an endless one like /dev/zero.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;
  if (location.links == tarvello_posix::LinkPolicy::DoNotFollow) flags |= O_NOFOLLOW;
  tarvello_posix::UniqueFd fd(::openat(location.folder.get(), location.name.c_str(), flags));
  if (!fd) return fail(errno);
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return fail(errno);
  if (S_ISDIR(info.st_mode)) return refuse(kFolderInTheWay);
  if (!S_ISREG(info.st_mode)) return refuse(kNoRegularFile);
  const int status = ::fcntl(fd.get(), F_GETFL);
  if (status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0) return fail(errno);
  // Binary on purpose: ReadString splits lines itself, the same way on every platform.
  std::unique_ptr<std::FILE, FileCloser> file(::fdopen(fd.get(), "rb"));
  if (!file) return fail(errno);
  (void)fd.release();
  file_ = std::move(file);
  return TRUE;
}
