#include "platform/stdio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/file_system.h"
#include "platform/native_path_posix.h"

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

BOOL CStdioFile::ReadString(CString& line) { return ReadString(line, kWholeLine); }

BOOL CStdioFile::ReadString(CString& line, std::size_t maxLength) {
  line.Empty();
  if (!file_) return FALSE;
  std::FILE* file = file_.get();
  // One character more than asked for tells the caller that the line is too long; the
  // rest of it is left unread.
  const std::size_t keep = maxLength >= kWholeLine - 1 ? kWholeLine : maxLength + 1;
  std::string bytes;
  bool sawLineEnd = false;
  int ch;
  // The reader belongs to one thread at a time, so the unlocked form is safe and keeps
  // long lines cheap.
  while ((ch = getc_unlocked(file)) != EOF) {
    if (ch == '\n') {
      sawLineEnd = true;
      break;
    }
    bytes.push_back(static_cast<char>(ch));
    if (bytes.size() < keep) continue;
    // A CR that ends the kept characters may still be the start of the line end.
    if (bytes.back() == '\r') {
      const int next = getc_unlocked(file);
      if (next == '\n') {
        sawLineEnd = true;
      } else if (next != EOF) {
        (void)std::ungetc(next, file);
      }
    }
    if (!sawLineEnd) {
      line = FromLatin1(bytes);
      return TRUE;
    }
    break;
  }
  if (!sawLineEnd) {
    // A half-read line is not trusted after a read error.
    if (std::ferror(file) != 0 || bytes.empty()) return FALSE;
  } else if (!bytes.empty() && bytes.back() == '\r') {
    bytes.pop_back();
  }
  line = FromLatin1(bytes);
  return TRUE;
}

void CStdioFile::Close() { file_.reset(); }
