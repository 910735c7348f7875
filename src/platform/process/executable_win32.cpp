/*
 * Gives the running program's base name on Windows from its module path, growing the buffer until
 * the whole path fits.
 */
#include "platform/process/executable.h"

#include <windows.h>

#include <string>

std::u16string ExecutableBaseName(const char16_t* fallback) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return fallback;
    // A result as long as the buffer means the path was cut short, so the buffer doubles from 260
    // up to 33280 characters before the fallback is returned.
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    if (path.size() >= 32768) return fallback;
    path.resize(path.size() * 2);
  }
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  size_t dot = name.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > 0) name.resize(dot);
  return std::u16string(name.begin(), name.end());
}
