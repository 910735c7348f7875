// The line reader on Windows: the file is opened with the wide call and checked to be a
// regular file on a disk, then read through the C library's stream on its handle.
#include "platform/stdio_file.h"

#include <fcntl.h>
#include <io.h>

#include <cstdint>
#include <string>

#include "platform/win32_files.h"

BOOL CStdioFile::Open(const char16_t* path, UINT /*flags*/) {
  Close();
  if (path == nullptr) return FALSE;
  tarvello_win32::Location location;
  if (tarvello_win32::Resolve(path, &location) != tarvello_win32::Resolution::Found) return FALSE;
  // A folder, a device (NUL, CON, COM1, ...) or a link in the file's place fails here, at
  // once, before anything could wait on it or read it forever.
  tarvello_win32::UniqueHandle handle;
  if (!tarvello_win32::OpenRegularFile(location.path(), location.links, &handle)) return FALSE;
  // Binary on purpose: ReadString splits lines itself, the same way on every platform.
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_RDONLY | _O_BINARY);
  if (fd < 0) return FALSE;
  (void)handle.release();  // the descriptor owns the handle now
  std::unique_ptr<std::FILE, FileCloser> file(::_fdopen(fd, "rb"));
  if (!file) {
    (void)::_close(fd);
    return FALSE;
  }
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
  while ((ch = std::getc(file)) != EOF) {
    if (ch == '\n') {
      sawLineEnd = true;
      break;
    }
    bytes.push_back(static_cast<char>(ch));
    if (bytes.size() < keep) continue;
    // A CR that ends the kept characters may still be the start of the line end.
    if (bytes.back() == '\r') {
      const int next = std::getc(file);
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
