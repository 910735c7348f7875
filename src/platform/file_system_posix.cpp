// POSIX side of the file-system calls: application paths are translated once by
// ToNativePath and then handed to the C library unchanged.
#include "platform/file_system.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "platform/text_convert.h"

namespace {

constexpr bool IsSeparator(char16_t ch) { return ch == u'\\' || ch == u'/'; }

// The current directory as UTF-8, whatever its length; false when the system cannot
// tell (the directory was removed, a parent is not readable, ...).
bool CurrentDirectoryUtf8(std::string* out) {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::char_traits<char>::length(buffer.c_str()));
      *out = std::move(buffer);
      return true;
    }
    if (errno != ERANGE) return false;
    // Grow until the whole name fits; a runaway size means something is wrong.
    if (buffer.size() > (std::string::size_type{1} << 24)) return false;
    buffer.resize(buffer.size() * 2);
  }
}

bool NativeFromPointer(const char16_t* path, std::string* native) {
  if (path == nullptr) return false;
  return ToNativePath(CString(path), native);
}

}  // namespace

bool ToNativePath(const CString& path, std::string* native) {
  const std::u16string& text = path.str();
  if (text.find(u'\0') != std::u16string::npos) return false;
  std::u16string joined;
  joined.reserve(text.size());
  for (char16_t ch : text) {
    if (IsSeparator(ch)) {
      if (!joined.empty() && joined.back() == u'/') continue;
      joined.push_back(u'/');
    } else {
      joined.push_back(ch);
    }
  }
  *native = Utf16ToUtf8(joined);
  return true;
}

DWORD GetCurrentDirectoryW(DWORD bufferLength, char16_t* buffer) {
  std::string utf8;
  if (!CurrentDirectoryUtf8(&utf8)) return 0;
  const std::u16string wide = Utf8ToUtf16(utf8);
  if (wide.empty() || wide.size() >= 0xFFFFFFFFu) return 0;
  const auto length = static_cast<DWORD>(wide.size());
  if (buffer == nullptr || bufferLength < length + 1) return length + 1;
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = u'\0';
  return length;
}

CString GetCurrentDirectoryString() {
  std::string utf8;
  if (!CurrentDirectoryUtf8(&utf8)) return CString();
  return FromUtf8(utf8);
}

DWORD GetFileAttributesW(const char16_t* path) {
  std::string native;
  if (!NativeFromPointer(path, &native)) return INVALID_FILE_ATTRIBUTES;
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) return INVALID_FILE_ATTRIBUTES;
  if (S_ISDIR(info.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  return (info.st_mode & S_IWUSR) != 0 ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
}

BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* /*security*/) {
  std::string native;
  if (!NativeFromPointer(path, &native)) return FALSE;
  return ::mkdir(native.c_str(), 0777) == 0 ? TRUE : FALSE;
}

BOOL DeleteFileW(const char16_t* path) {
  std::string native;
  if (!NativeFromPointer(path, &native)) return FALSE;
  return ::unlink(native.c_str()) == 0 ? TRUE : FALSE;
}
