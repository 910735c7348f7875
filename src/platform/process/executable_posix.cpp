/*
 * Gives the running program's base name on Linux from the /proc/self/exe link, converted from
 * UTF-8 to UTF-16.
 */
#include "platform/process/executable.h"

#include <unistd.h>

#include <string>

#include "platform/core/text_convert.h"

std::u16string ExecutableBaseName(const char16_t* fallback) {
  std::string path(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
  if (n <= 0) return fallback;
  path.resize(static_cast<size_t>(n));
  std::string name = path.substr(path.find_last_of('/') + 1);
  size_t dot = name.find_last_of('.');
  // A leading dot is no extension: ".hidden" stays whole, while "a.b.c" becomes "a.b".
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return Utf8ToUtf16(name);
}
