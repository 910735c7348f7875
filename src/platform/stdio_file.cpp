#include "platform/stdio_file.h"

#include <sys/stat.h>

#include <string>

#include "platform/file_system.h"

BOOL CStdioFile::Open(const char16_t* path, UINT /*flags*/) {
  Close();
  std::string native;
  if (path == nullptr || !ToNativePath(CString(path), &native)) return FALSE;
  // Binary on purpose: ReadString splits lines itself, the same way on every platform.
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(native.c_str(), "rb"));
  if (!file) return FALSE;
  // Linux lets a directory be opened for reading; every read would then fail, so refuse
  // it here where the caller expects failures to show.
  struct stat info {};
  if (::fstat(::fileno(file.get()), &info) != 0 || S_ISDIR(info.st_mode)) return FALSE;
  file_ = std::move(file);
  return TRUE;
}

BOOL CStdioFile::ReadString(CString& line) {
  line.Empty();
  if (!file_) return FALSE;
  std::FILE* file = file_.get();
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
