/*
 * Finds on Windows the folder of the running program's module; the user's configuration folder is
 * always empty here.
 */
#include "platform/process/settings_places.h"

#include <windows.h>

#include <string>

std::u16string ProgramFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
  size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return {};
  // Cut at the last separator, so "E:\tarvello.exe" gives "E:" with no separator left.
  path.resize(separator);
  return std::u16string(path.begin(), path.end());
}

std::u16string UserConfigurationFolder() { return {}; }

const char16_t kPathSeparator = u'\\';
