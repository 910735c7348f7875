// Windows side of the file-system calls. Application paths are resolved once by
// tarvello_win32::Resolve (the folders below the current directory checked and held on the
// way); the call is then made on the entry's path while they are held.
#include "platform/files/file_system.h"

#include <string>

#include "platform/files/native_file_win32.h"

namespace {

using tarvello_win32::EntryInfo;
using tarvello_win32::LinkPolicy;
using tarvello_win32::Location;
using tarvello_win32::Resolution;

constexpr bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
constexpr bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }

}  // namespace

bool ToNativePath(const CString& path, std::string* native) {
  std::u16string wide;
  if (!tarvello_win32::NativePath(path.str(), &wide)) return false;
  // A Windows name may hold a lone surrogate; UTF-8 has no form for one.
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (IsHighSurrogate(wide[i]) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(wide[i]) || IsLowSurrogate(wide[i])) {
      return false;
    }
  }
  *native = ToUtf8(wide);
  return true;
}

CString GetCurrentDirectoryString() {
  std::u16string current;
  if (!tarvello_win32::CurrentDirectory(&current)) return CString();
  tarvello_win32::RememberCurrentDirectory(current);
  return CString(std::move(current));
}

DWORD GetFileAttributesW(const char16_t* path) {
  if (path == nullptr) return INVALID_FILE_ATTRIBUTES;
  Location location;
  EntryInfo info;
  switch (tarvello_win32::Resolve(path, &location)) {
    case Resolution::Found:
      if (!tarvello_win32::QueryEntry(location.path(), location.links, &info)) return INVALID_FILE_ATTRIBUTES;
      break;
    case Resolution::Refused: {
      // A root, and the current directory itself, have no folder of their own to look in.
      std::u16string native;
      if (!tarvello_win32::NativePath(path, &native) || !tarvello_win32::IsTopFolder(native) ||
          !tarvello_win32::QueryEntry(native, LinkPolicy::Follow, &info))
        return INVALID_FILE_ATTRIBUTES;
      break;
    }
    case Resolution::Unreachable:
      return INVALID_FILE_ATTRIBUTES;
  }
  // Below the current directory a link is an entry of its own, never a folder.
  if (info.link) return FILE_ATTRIBUTE_NORMAL;
  if (info.directory) return FILE_ATTRIBUTE_DIRECTORY;
  return info.readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(const char16_t* path, SECURITY_ATTRIBUTES* /*security*/) {
  if (path == nullptr) return FALSE;
  Location location;
  if (tarvello_win32::Resolve(path, &location) != Resolution::Found) return FALSE;
  return tarvello_win32::MakeFolder(location.path()) ? TRUE : FALSE;
}

BOOL DeleteFileW(const char16_t* path) {
  if (path == nullptr) return FALSE;
  Location location;
  if (tarvello_win32::Resolve(path, &location) != Resolution::Found) return FALSE;
  return tarvello_win32::RemoveFile(location.path()) ? TRUE : FALSE;
}

BOOL RemoveDirectoryW(const char16_t* path) {
  if (path == nullptr) return FALSE;
  Location location;
  if (tarvello_win32::Resolve(path, &location) != Resolution::Found) return FALSE;
  return tarvello_win32::RemoveFolder(location.path()) ? TRUE : FALSE;
}
