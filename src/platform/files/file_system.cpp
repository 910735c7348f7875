// The file-system calls that are the same on every system, built on the system's own
// (file_system_posix.cpp, file_system_win32.cpp).
#include "platform/files/file_system.h"

#include <string>

DWORD GetCurrentDirectoryW(DWORD bufferLength, char16_t* buffer) {
  const CString text = GetCurrentDirectoryString();
  const std::u16string& wide = text.str();
  if (wide.empty() || wide.size() >= 0xFFFFFFFFu) return 0;
  const auto length = static_cast<DWORD>(wide.size());
  if (buffer == nullptr || bufferLength < length + 1) return length + 1;
  wide.copy(buffer, wide.size());
  buffer[wide.size()] = u'\0';
  return length;
}

std::string PathForCauses(const CString& path) {
  std::string native;
  return ToNativePath(path, &native) ? native : ToUtf8(path.str());
}
